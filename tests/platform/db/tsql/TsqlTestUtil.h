// A database of the engine of this process with the T-SQL layer's
// extensions, for the T-SQL layer tests: in memory, or in a file of its own.
// On the PostgreSQL test server (APPMGR_TEST_ENGINE=postgresql) a schema of
// its own in the process's copy of the template (whose public schema holds
// the collations and whose schema tsql the layer's builtins), first in the
// connection's search path, then public; dropped with the Db.
#pragma once
#include "../../../support/PgTestServer.h"
#include "../../../support/TestDatabase.h"
#include "db/tsql/dialect/Dialect.h"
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

// Embedded: in memory on the embedded engine whatever the process's engine,
// for SQL written in that engine's own dialect.
enum Storage { InMemory, OnFile, Embedded };

class Db {
public:
    explicit Db(Storage where = InMemory) {
        if (where == Embedded) {
            db_ = krdb::engine::embedded().open(":memory:");
            return;
        }
        if (testdb::onServer()) {
            openSchema();
            return;
        }
        if (where == OnFile) {
            static std::atomic<int> next{0};
            path_ = ::testing::TempDir() + "tsql-test-" + std::to_string(getpid()) + "-" + std::to_string(next++) + ".db";
            std::remove(path_.c_str());
        }
        // A database that cannot be opened stops the test (an exception the
        // test runner reports), never a null connection used later.
        db_ = krdb::engine::current().open(path_.empty() ? ":memory:" : path_);
    }
    ~Db() {
        if (!schema_.empty() && db_) {
            // A transaction the test left open or broken must not keep the drop out.
            db_->exec("ROLLBACK");
            if (db_->exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE") != krdb::engine::code::kOk)
                ADD_FAILURE() << "cannot drop the test's schema " << schema_ << ": " << db_->lastError();
        }
        db_.reset();
        if (!path_.empty()) std::remove(path_.c_str());
    }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    krdb::engine::DriverConnection* get() const { return db_.get(); }

    // Runs test SQL written in the embedded engine's SQL, rewritten by the
    // engine's dialect as fixture scripts are (Dialect::schemaScript).
    void exec(const std::string& sql) {
        std::string text;
        try {
            text = db_->dialect().schemaScript(sql);
        } catch (const std::exception& e) {
            FAIL() << e.what() << "\n" << sql;
        }
        int rc = db_->exec(text);
        ASSERT_EQ(krdb::engine::code::kOk, rc) << db_->lastError() << "\n" << text;
    }

    // The values of expr over the rows of a query, in its order, joined by
    // sep, as the engine's own aggregate writes it (NULL for no row).
    std::string joined(const std::string& expr, const std::string& from, const std::string& sep = ",") const {
        if (std::string(db_->dialect().name()) == "postgresql")
            return "SELECT string_agg(CAST(" + expr + " AS text), '" + sep + "') FROM " + from;
        return "SELECT group_concat(" + expr + ", '" + sep + "') FROM " + from;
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
    void openSchema() {
        const testdb::Template& t = testdb::engineTemplate();
        if (!t.error().empty()) throw std::runtime_error(t.error());
        const std::string schema = testpg::freshSchema();
        // In the connection string, so that the engine's open adds its own
        // schema of temporary tables after it, as it does for any search path.
        db_ = krdb::engine::current().open(t.path() + " options='-csearch_path=" + schema + ",public'");
        if (db_->exec("CREATE SCHEMA " + schema) != krdb::engine::code::kOk)
            throw std::runtime_error(std::string("cannot make the test's schema: ") + db_->lastError());
        schema_ = schema;
    }

    std::string path_;    // empty in memory
    std::string schema_;  // on the server: the Db's own schema
    std::unique_ptr<krdb::engine::DriverConnection> db_;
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
