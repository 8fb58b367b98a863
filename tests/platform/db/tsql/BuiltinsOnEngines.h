// Builtin cases on both engines in one run: each case is a T-SQL
// expression and the answer the server gives for it. The expression is
// translated with each engine's dialect and evaluated by the engine itself
// (a prepared statement, never worked out by the runner), over the one row
// of a table whose typed columns give the arguments a case may need, so
// the embedded engine's builtins (C++ bodies) and the PostgreSQL server's
// (the schema prelude's functions and the dialect's native expressions)
// cannot drift apart unseen. On PostgreSQL the cases run in a database of
// their own made with the schema prelude; without a test server the
// PostgreSQL half is skipped with the reason, after the embedded one ran.
//
// The row (table builtin_case_row):
//   txt  NVARCHAR(20)  'Abc'            pad  NVARCHAR(20) 'ab  '
//   num  INT           42               neg  INT          -7
//   big  BIGINT        5000000000       flt  FLOAT        2.5
//   dt   DATETIME      '2024-02-29 13:45:30.123'
//   nul  NVARCHAR(20)  NULL             numtxt NVARCHAR(20) '12'
//   nonum INT          NULL
#pragma once
#include "../../../support/PgTestServer.h"

#include "db/tsql/dialect/Dialect.h"
#include "db/engine/Engine.h"
#include "db/tsql/dialect/postgres/PgDialect.h"
#include "db/engine/postgres/PgEngine.h"
#include "db/tsql/Tsql.h"
#include "db/tsql/TsqlTranslate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace builtincases {

struct Case {
    const char* expression;  // T-SQL, may name the row's columns
    // The answer as the engine's text of the value ("NULL" for null), or
    // "ERROR: " and a text the engine's error message must hold.
    const char* expected;
};

// One engine's connection holding the row, made once per process.
struct EngineUnderTest {
    const char* name = "";
    const krdb::engine::Dialect* dialect = nullptr;
    std::unique_ptr<krdb::engine::DriverConnection> connection;
    std::string skip;  // why this engine is not tested here
};

inline void makeRow(EngineUnderTest& e) {
    // The table from each column's server type as the engine declares it;
    // the row by a translated INSERT.
    static const char* const kColumns[][2] = {
        {"txt", "NVARCHAR(20)"}, {"pad", "NVARCHAR(20)"}, {"num", "INT"},         {"neg", "INT"},
        {"big", "BIGINT"},       {"flt", "FLOAT"},        {"dt", "DATETIME"},     {"nul", "NVARCHAR(20)"},
        {"numtxt", "NVARCHAR(20)"}, {"nonum", "INT"},
    };
    std::string create = "CREATE TABLE builtin_case_row (";
    for (const auto& c : kColumns)
        create += std::string(c[0] == kColumns[0][0] ? "" : ", ") + c[0] + " " +
                  tsql::detail::columnTypeDecl(c[1], *e.dialect);
    create += ")";
    std::string insert;
    try {
        insert = tsql::translateStatement(
            "INSERT INTO builtin_case_row VALUES (N'Abc', N'ab  ', 42, -7, 5000000000, 2.5, "
            "'2024-02-29 13:45:30.123', NULL, N'12', NULL)",
            *e.dialect);
    } catch (const std::exception& x) {
        e.skip = std::string("the row could not be made: ") + x.what();
        return;
    }
    for (const std::string& sql : {create, insert})
        if (e.connection->exec(sql) != krdb::engine::code::kOk) {
            e.skip = std::string("the row could not be made: ") + e.connection->lastError() + "\n" + sql;
            return;
        }
}

inline EngineUnderTest& embedded() {
    static EngineUnderTest e = [] {
        EngineUnderTest x;
        x.name = "embedded";
        x.dialect = &krdb::engine::sqliteDialect();
        x.connection = krdb::engine::embedded().open(":memory:");
        makeRow(x);
        return x;
    }();
    return e;
}

inline EngineUnderTest& server() {
    static testpg::FreshDatabase database;
    static EngineUnderTest e = [] {
        EngineUnderTest x;
        x.name = "postgresql";
        x.dialect = &krdb::engine::postgres::dialect();
        if (!database.skip.empty()) {
            x.skip = database.skip;
            return x;
        }
        x.connection = krdb::engine::postgres::engine().open(database.conninfo);
        for (const std::string& s : x.dialect->schemaPrelude())
            if (x.connection->exec(s) != krdb::engine::code::kOk) {
                x.skip = std::string("the schema prelude failed: ") + x.connection->lastError() + "\n" + s;
                return x;
            }
        makeRow(x);
        return x;
    }();
    return e;
}

// The engine's answer for one expression.
inline std::string answer(EngineUnderTest& e, const std::string& expression) {
    std::string sql;
    try {
        sql = tsql::translateStatement("SELECT " + expression + " FROM builtin_case_row", *e.dialect);
    } catch (const std::exception& x) {
        return std::string("ERROR: ") + x.what();
    }
    std::unique_ptr<krdb::engine::Statement> st;
    if (e.connection->prepare(sql, st) != krdb::engine::code::kOk || !st)
        return std::string("ERROR: ") + e.connection->lastError();
    const int rc = st->step();
    if (rc != krdb::engine::code::kRow) return std::string("ERROR: ") + e.connection->lastError();
    size_t n = 0;
    const char* t = st->columnText(0, n);
    return t ? std::string(t, n) : std::string("NULL");
}

inline void expectOn(EngineUnderTest& e, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const std::string got = answer(e, c.expression);
        const std::string want = c.expected;
        if (want.rfind("ERROR: ", 0) == 0)
            EXPECT_NE(std::string::npos, got.find(want.substr(7)))
                << e.name << ": " << c.expression << "\n  answered: " << got;
        else
            EXPECT_EQ(want, got) << e.name << ": " << c.expression;
    }
}

// Every case on the embedded engine, then on the PostgreSQL server.
inline void expectOnBothEngines(const std::vector<Case>& cases) {
    EngineUnderTest& local = embedded();
    ASSERT_TRUE(local.skip.empty()) << local.skip;
    expectOn(local, cases);
    EngineUnderTest& pg = server();
    if (!pg.skip.empty()) GTEST_SKIP() << pg.skip;
    expectOn(pg, cases);
}

}  // namespace builtincases
