// A SQLite database with the T-SQL layer's extensions, for the T-SQL layer
// tests: in memory, or in a file of its own.
#pragma once
#include "db/engine/sqlite/SqliteEngine.h"
#include "db/tsql/Tsql.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace tsqltest {

enum Storage { InMemory, OnFile };

class Db {
public:
    explicit Db(Storage where = InMemory) {
        if (where == OnFile) {
            static std::atomic<int> next{0};
            path_ = ::testing::TempDir() + "tsql-test-" + std::to_string(getpid()) + "-" + std::to_string(next++) + ".db";
            std::remove(path_.c_str());
        }
        EXPECT_EQ(SQLITE_OK, sqlite3_open(path_.empty() ? ":memory:" : path_.c_str(), &db_));
        krdb::engine::sqlite::registerExtensions(db_);
    }
    ~Db() {
        sqlite3_close(db_);
        if (!path_.empty()) std::remove(path_.c_str());
    }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    sqlite3* get() const { return db_; }

    void exec(const std::string& sql) {
        char* msg = nullptr;
        int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
        std::string m = msg ? msg : "";
        sqlite3_free(msg);
        ASSERT_EQ(SQLITE_OK, rc) << m << "\n" << sql;
    }

    // First column of the first row of a SQLite query, as text ("NULL" for null).
    std::string one(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            return std::string("ERROR: ") + sqlite3_errmsg(db_);
        std::string r = "NO ROW";
        int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            r = t ? reinterpret_cast<const char*>(t) : "NULL";
        } else if (rc != SQLITE_DONE) {
            r = std::string("ERROR: ") + sqlite3_errmsg(db_);
        }
        sqlite3_finalize(st);
        return r;
    }

private:
    std::string path_;  // empty in memory
    sqlite3* db_ = nullptr;
};

// A result set as text: rows separated by ';', values by ','; NULL as "NULL".
inline std::string rowsText(const tsql::ResultSet& rs) {
    std::string s;
    for (size_t r = 0; r < rs.rows.size(); ++r) {
        if (r) s += ";";
        for (size_t c = 0; c < rs.rows[r].size(); ++c) {
            if (c) s += ",";
            const tsql::Value& v = rs.rows[r][c];
            switch (v.type) {
            case tsql::Value::Type::Null: s += "NULL"; break;
            case tsql::Value::Type::Integer: s += std::to_string(v.i); break;
            case tsql::Value::Type::Real: {
                char b[64];
                snprintf(b, sizeof b, "%g", v.r);
                s += b;
                break;
            }
            default: s += v.s; break;
            }
        }
    }
    return s;
}

}  // namespace tsqltest
