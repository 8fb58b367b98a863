// The fixture and helpers of the kept-tables tests (KeptTempTablesTest.cpp,
// and SqliteKeptTempTablesTest.cpp for what only SQLite shows): a real
// database file with a small source table and a procedure reading #kt.
#pragma once
#include "../../support/TestDatabase.h"
#include "tsql/TsqlTestUtil.h"

#include "db/tsql/dialect/Dialect.h"
#include "db/layer/DBconnection.h"
#include "db/tsql/Tsql.h"

#include <memory>
#include <string>
#include <vector>

namespace kepttemp {


inline std::string batch(krdb::engine::DriverConnection* db, const std::string& sql) {
    tsql::ResultSet rs;
    std::string err;
    int rc = tsql::runBatch(db, sql, {}, rs, err);
    return rc ? "ERR" + std::to_string(rc) + ": " + err : tsqltest::rowsText(rs);
}

// A step of a case: a batch, or one of the engine's own statements (BEGIN,
// ROLLBACK and the like, as a caller's transaction runs them).
struct Step {
    bool own;
    const char* sql;
};

// The answers of the batch steps, " | " between them.
inline std::string runSteps(krdb::engine::DriverConnection* db, const std::vector<Step>& steps) {
    std::string out;
    for (const Step& s : steps) {
        if (s.own) {
            // Written in the embedded engine's SQL, as fixture scripts are.
            EXPECT_EQ(krdb::engine::code::kOk, db->exec(db->dialect().schemaScript(s.sql))) << s.sql << ": " << db->lastError();
            continue;
        }
        out += (out.empty() ? "" : " | ") + batch(db, s.sql);
    }
    return out;
}

inline long long number(krdb::engine::DriverConnection* db, const std::string& sql) {
    std::unique_ptr<krdb::engine::Statement> st;
    if (db->prepare(sql, st) == krdb::engine::code::kOk && st && st->step() == krdb::engine::code::kRow)
        return st->columnInt64(0);
    return -1;
}

class KeptTempTablesTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("CREATE TABLE kv_src (v INTEGER)");
        sql("INSERT INTO kv_src VALUES (1), (2)");
        procedure("KtRead", "", "SELECT COUNT(*) FROM #kt");
    }
};

inline const char* const kMakeKt =
    "CREATE TABLE #kt (id int IDENTITY(1,1), v int) INSERT INTO #kt (v) VALUES (10), (11) SELECT COUNT(*) FROM #kt";
inline const char* const kSameKt =
    "CREATE TABLE #kt (id int IDENTITY(1,1), v int) INSERT INTO #kt (v) VALUES (5) SELECT id, v FROM #kt";
inline const char* const kMissing = "ERR2: Invalid object name '#kt'.";

}  // namespace kepttemp

using kepttemp::KeptTempTablesTest;
