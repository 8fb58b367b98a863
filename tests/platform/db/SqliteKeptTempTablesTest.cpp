// What only SQLite shows of the kept tables: in steady use no statement of
// the connection is prepared again and the connection keeps the same
// statements (read from SQLite's own list of them).
#include "KeptTempTablesFixture.h"
#include "../../support/SqliteHandle.h"

#include "db/tsql/TsqlSession.h"

namespace {

using namespace kepttemp;

// Times SQLite prepared the connection's statements again (a schema change
// makes it prepare each one again at its next run).
long long preparedAgain(sqlite3* db) {
    long long n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
        n += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_REPREPARE, 0);
    return n;
}


// In steady use (the same batch, session after session on one pooled
// connection) nothing changes the schema: no statement is prepared again and
// the connection keeps the same statements and tables. What it keeps is
// bounded: beyond the bounds, tables are dropped as they were before.
TEST_F(KeptTempTablesTest, steady_use_changes_no_schema_and_what_is_kept_is_bounded) {
    if (testdb::onServer()) GTEST_SKIP() << "reads SQLite's own schema version and list of prepared statements";
    procedure("KtUse", "", "UPDATE kv_src SET v = v WHERE v IN (SELECT v FROM #kl)");
    const char* const step =
        "SET NOCOUNT ON DECLARE @ids TABLE (v int) INSERT INTO @ids SELECT v FROM kv_src "
        "IF OBJECT_ID('tempdb.dbo.#kl') IS NOT NULL DROP TABLE #kl CREATE TABLE #kl (v INT PRIMARY KEY) "
        "INSERT INTO #kl SELECT v FROM @ids IF EXISTS (SELECT 1 FROM #kl) EXEC KtUse SELECT COUNT(*) FROM #kl";
    krdb::engine::DriverConnection* handle = nullptr;
    auto session = [&](const std::string& sql) {
        std::unique_ptr<krdb::PooledConnection> c = krdb::acquireConnection();
        if (handle) {
            EXPECT_EQ(handle, c->handle());
        }
        handle = c->handle();
        std::string answer = batch(handle, sql);
        krdb::releaseConnection(std::move(c));
        return answer;
    };
    for (int i = 0; i < 3; ++i) ASSERT_EQ("2", session(step));
    sqlite3* const raw = sqlitetest::handleOf(handle);
    ASSERT_NE(nullptr, raw);
    const long long again = preparedAgain(raw), schema = number(handle, "PRAGMA temp.schema_version");
    const long long tables = number(handle, "SELECT COUNT(*) FROM sqlite_temp_master");
    size_t statements = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(raw, nullptr); s; s = sqlite3_next_stmt(raw, s)) ++statements;
    for (int i = 0; i < 50; ++i) ASSERT_EQ("2", session(step)) << "run " << i;
    EXPECT_EQ(schema, number(handle, "PRAGMA temp.schema_version")) << "a run changed the schema";
    EXPECT_EQ(again, preparedAgain(raw)) << "a run made statements be prepared again";
    EXPECT_EQ(tables, number(handle, "SELECT COUNT(*) FROM sqlite_temp_master"));
    size_t now = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(raw, nullptr); s; s = sqlite3_next_stmt(raw, s)) ++now;
    EXPECT_EQ(statements, now);

    // Many different table variables and #temp tables: the tables kept stay
    // within the bounds, and each answers as before.
    const size_t many = tsql::detail::Session::kPooledTables + tsql::detail::Session::kHiddenTemps + 8;
    for (size_t i = 0; i < many; ++i) {
        const std::string n = std::to_string(i);
        ASSERT_EQ(n, session("DECLARE @v" + n + " TABLE (c" + n + " int) INSERT INTO @v" + n + " VALUES (" + n +
                             ") CREATE TABLE #h" + n + " (c int) SELECT c" + n + " FROM @v" + n));
    }
    EXPECT_LE(number(handle, "SELECT COUNT(*) FROM sqlite_temp_master WHERE type = 'table' AND name LIKE '@%'"),
              static_cast<long long>(tsql::detail::Session::kPooledTables));
    EXPECT_LE(number(handle, "SELECT COUNT(*) FROM sqlite_temp_master WHERE type = 'table' AND name LIKE '#%'"),
              static_cast<long long>(tsql::detail::Session::kHiddenTemps));
    for (size_t i = 0; i < many; i += 7)
        EXPECT_EQ("NULL", session("SELECT OBJECT_ID('tempdb..#h" + std::to_string(i) + "')")) << i;
    EXPECT_EQ("2", session(step));
}

}  // namespace
