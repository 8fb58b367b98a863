// A database of the engine of this process with the T-SQL layer's
// extensions, for the T-SQL layer tests: in memory, or in a file of its own.
#pragma once
#include "db/engine/Engine.h"
#include "db/tsql/Tsql.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>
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
        try {
            db_ = krdb::engine::current().open(path_.empty() ? ":memory:" : path_);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    ~Db() {
        db_.reset();
        if (!path_.empty()) std::remove(path_.c_str());
    }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    krdb::engine::Connection* get() const { return db_.get(); }

    void exec(const std::string& sql) {
        int rc = db_->exec(sql);
        ASSERT_EQ(krdb::engine::code::kOk, rc) << db_->lastError() << "\n" << sql;
    }

    // First column of the first row of a query in the engine's own SQL, as text ("NULL" for null).
    std::string one(const std::string& sql) {
        std::unique_ptr<krdb::engine::Statement> st;
        if (db_->prepare(sql, st) != krdb::engine::code::kOk || !st)
            return std::string("ERROR: ") + db_->lastError();
        std::string r = "NO ROW";
        int rc = st->step();
        if (rc == krdb::engine::code::kRow) {
            size_t n = 0;
            const char* t = st->columnText(0, n);
            r = t ? std::string(t) : "NULL";
        } else if (rc != krdb::engine::code::kDone) {
            r = std::string("ERROR: ") + db_->lastError();
        }
        return r;
    }

private:
    std::string path_;  // empty in memory
    std::unique_ptr<krdb::engine::Connection> db_;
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
