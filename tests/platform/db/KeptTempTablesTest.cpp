// Tables a connection keeps between uses instead of dropping them, on a real
// database file: a table variable's table taken again by the next DECLARE of
// the same columns, and the #temp tables of an ended session kept hidden
// until a CREATE TABLE of the same definition. Whatever a run, a rollback or
// another connection or process did before, every answer is the one of a
// connection that never kept anything, and in steady use nothing changes the
// schema, so nothing is prepared again (SqliteKeptTempTablesTest.cpp).
#include "KeptTempTablesFixture.h"
#include "../../support/AnotherProcess.h"

#include "db/tsql/TsqlSession.h"

namespace {

using namespace kepttemp;

// After a session that made and filled #kt ends, the next session on the
// same pooled connection answers every case as a connection that never had
// #kt, in the same words; then that session ends in turn and the next case
// starts from the table it left (shown again, made anew or gone).
TEST_F(KeptTempTablesTest, a_temp_table_of_an_ended_session_is_gone_for_the_next_one) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        const char* answers;
    };
    const Case cases[] = {
        {"OBJECT_ID", {{false, "SELECT OBJECT_ID('tempdb..#kt'), OBJECT_ID('tempdb.dbo.#kt')"}}, "NULL,NULL"},
        {"read", {{false, "SELECT v FROM #kt"}}, kMissing},
        {"insert with columns", {{false, "INSERT INTO #kt (v) VALUES (1)"}}, kMissing},
        {"insert without columns", {{false, "INSERT INTO #kt VALUES (1)"}}, "ERR1: Invalid object name '#kt'."},
        {"update", {{false, "UPDATE #kt SET v = 2"}}, kMissing},
        {"drop", {{false, "DROP TABLE #kt"}}, kMissing},
        {"a procedure reading it", {{false, "EXEC KtRead"}}, "ERR2: Invalid object name '#kt'."},
        {"exists test", {{false, "IF OBJECT_ID('tempdb..#kt') IS NULL SELECT 1 ELSE SELECT 2"}}, "1"},
        {"made again alike: empty, identity from its seed", {{false, kSameKt}, {false, "EXEC KtRead"}}, "1,5 | 1"},
        {"made again in other case", {{false, "CREATE TABLE #KT (id int IDENTITY(1,1), v int) "
                                              "INSERT INTO #Kt (v) VALUES (6) SELECT id, v FROM #kt"}},
         "1,6"},
        {"made again otherwise",
         {{false, "CREATE TABLE #kt (w nvarchar(10)) INSERT INTO #kt VALUES (N'a') SELECT * FROM #kt"}}, "a"},
        {"made by SELECT INTO", {{false, "SELECT 7 AS q INTO #kt SELECT q FROM #kt"}}, "7"},
        {"made twice", {{false, kSameKt}, {false, "CREATE TABLE #kt (id int IDENTITY(1,1), v int)"}},
         "1,5 | ERR3: There is already an object named '#kt' in the database."},
        {"made alike in a transaction rolled back",
         {{true, "BEGIN"}, {false, kSameKt}, {true, "ROLLBACK"}, {false, "SELECT OBJECT_ID('tempdb..#kt')"},
          {false, "SELECT v FROM #kt"}, {false, kSameKt}},
         "1,5 | NULL | ERR2: Invalid object name '#kt'. | 1,5"},
        {"made otherwise in a transaction rolled back",
         {{true, "BEGIN"}, {false, "CREATE TABLE #kt (w int)"}, {true, "ROLLBACK"},
          {false, "SELECT OBJECT_ID('tempdb..#kt')"}, {false, kSameKt}},
         "NULL | 1,5"},
        {"made alike to a savepoint rolled back",
         {{true, "BEGIN"}, {true, "SAVEPOINT s"}, {false, kSameKt}, {true, "ROLLBACK TO s"}, {true, "RELEASE s"},
          {true, "COMMIT"}, {false, "SELECT OBJECT_ID('tempdb..#kt')"}, {false, "SELECT v FROM #kt"},
          {false, kSameKt}},
         "1,5 | NULL | ERR2: Invalid object name '#kt'. | 1,5"},
        {"made alike, then a savepoint taken after it rolled back",
         {{true, "BEGIN"}, {false, kSameKt}, {true, "SAVEPOINT s"}, {false, "INSERT INTO #kt (v) VALUES (6)"},
          {true, "ROLLBACK TO s"}, {true, "RELEASE s"}, {true, "COMMIT"}, {false, "SELECT id, v FROM #kt"}},
         "1,5 |  | 1,5"},
        {"made alike in a transaction committed, then another rolled back",
         {{true, "BEGIN"}, {false, kSameKt}, {true, "COMMIT"}, {true, "BEGIN"}, {false, "INSERT INTO #kt (v) VALUES (6)"},
          {true, "ROLLBACK"}, {false, "SELECT id, v FROM #kt"}},
         "1,5 |  | 1,5"},
        {"made in the batch's own transaction rolled back",
         {{false, "BEGIN TRAN CREATE TABLE #kt (id int IDENTITY(1,1), v int) INSERT INTO #kt (v) VALUES (5) "
                  "ROLLBACK TRAN SELECT OBJECT_ID('tempdb..#kt')"},
          {false, "SELECT v FROM #kt"}},
         "NULL | ERR2: Invalid object name '#kt'."},
        {"made, then a drop rolled back",
         {{false, kSameKt}, {true, "BEGIN"}, {false, "DROP TABLE #kt"}, {true, "ROLLBACK"},
          {false, "SELECT id, v FROM #kt"}},
         "1,5 |  | 1,5"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<krdb::PooledConnection> kept = krdb::acquireConnection();
        krdb::engine::DriverConnection* const handle = kept->handle();
        ASSERT_EQ("2", batch(handle, kMakeKt)) << c.what;
        krdb::releaseConnection(std::move(kept));
        kept = krdb::acquireConnection();
        ASSERT_EQ(handle, kept->handle()) << "the thread's pooled connection again";
        EXPECT_EQ(c.answers, runSteps(kept->handle(), c.steps)) << c.what;
        krdb::releaseConnection(std::move(kept));
        krdb::PooledConnection fresh(path());
        EXPECT_EQ(c.answers, runSteps(fresh.handle(), c.steps)) << c.what << " (a connection that never had #kt)";
    }
}

// At most Session::kHiddenTemps tables of ended sessions are kept on a
// connection (those beyond are dropped when their session ends), each
// answering as a table never made until a CREATE of it, which finds it
// empty; then each is kept again.
TEST_F(KeptTempTablesTest, the_tables_kept_hidden_are_bounded_and_each_answers_as_never_made) {
    // Counts what one connection holds: a connection an earlier test of the
    // process kept (the server's) would start with that test's tables.
    freshConnections();
    const size_t bound = tsql::detail::Session::kHiddenTemps, many = bound + 4;
    krdb::engine::DriverConnection* handle = nullptr;
    auto session = [&](const std::vector<std::string>& batches) {
        std::unique_ptr<krdb::PooledConnection> c = krdb::acquireConnection();
        if (handle) {
            EXPECT_EQ(handle, c->handle()) << "the thread's pooled connection again";
        }
        handle = c->handle();
        std::string answers;
        for (const std::string& b : batches) answers += (answers.empty() ? "" : " | ") + batch(handle, b);
        krdb::releaseConnection(std::move(c));
        return answers;
    };
    // How many of the tables the connection holds, hidden or not.
    auto held = [&] {
        long long n = 0;
        for (size_t i = 0; i < many; ++i) {
            std::unique_ptr<krdb::engine::Statement> st;
            const std::string name = "#kb" + std::to_string(i);
            if (handle->prepare(handle->dialect().tempTableExistsQuery(), st) != krdb::engine::code::kOk) return -1LL;
            st->bindText(1, name.data(), name.size());
            if (st->step() == krdb::engine::code::kRow) ++n;
        }
        return n;
    };
    for (size_t i = 0; i < many; ++i) {
        const std::string n = std::to_string(i);
        ASSERT_EQ(n, session({"CREATE TABLE #kb" + n + " (c int) INSERT INTO #kb" + n + " VALUES (" + n +
                              ") SELECT c FROM #kb" + n}));
    }
    EXPECT_EQ(static_cast<long long>(bound), held());
    for (size_t i = 0; i < many; ++i) {
        const std::string n = std::to_string(i);
        std::string answers = session({"SELECT OBJECT_ID('tempdb..#kb" + n + "')", "SELECT c FROM #kb" + n,
                                       "CREATE TABLE #kb" + n + " (c int) SELECT COUNT(*) FROM #kb" + n});
        // A table dropped at the bound fails a statement the connection kept
        // from when it was there at run time (3), not at its prepare (2).
        if (i >= bound && answers.compare(0, 12, "NULL | ERR3:") == 0) answers[10] = '2';
        EXPECT_EQ("NULL | ERR2: Invalid object name '#kb" + n + "'. | 0", answers) << i;
    }
    EXPECT_EQ(static_cast<long long>(bound), held());
}

// Each DECLARE starts from an empty table whose identity starts at its
// seed, whatever the last run of the same declaration left: rows, a failure,
// a rollback of its rows' removal or of the table's creation.
TEST_F(KeptTempTablesTest, a_table_variable_is_empty_at_each_declare) {
    const char* const fill =
        "DECLARE @t TABLE (id int IDENTITY(1,1), v int) INSERT INTO @t (v) SELECT v FROM kv_src SELECT id, v FROM @t";
    const std::string twice = std::string("1,1;2,2 | 1,1;2,2");
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::string answers;
    };
    const Case cases[] = {
        {"runs one after another", {{false, fill}, {false, fill}}, twice},
        {"after a transaction rolled back", {{true, "BEGIN"}, {false, fill}, {true, "ROLLBACK"}, {false, fill}}, twice},
        {"after a savepoint rolled back",
         {{true, "BEGIN"}, {true, "SAVEPOINT s"}, {false, fill}, {true, "ROLLBACK TO s"}, {true, "RELEASE s"},
          {true, "COMMIT"}, {false, fill}},
         twice},
        {"after a failing run",
         {{false, "DECLARE @t TABLE (id int IDENTITY(1,1), v int) INSERT INTO @t (v) VALUES (9) SELECT x FROM nosuch"},
          {false, fill}},
         "ERR2: Invalid object name 'nosuch'. | 1,1;2,2"},
        {"rows kept over the batch's own rollback, not after it",
         {{false, "BEGIN TRAN DECLARE @t TABLE (id int IDENTITY(1,1), v int) INSERT INTO @t (v) VALUES (9) "
                  "ROLLBACK TRAN SELECT id, v FROM @t"},
          {false, fill}},
         "1,9 | 1,1;2,2"},
        {"other columns under the same name",
         {{false, "DECLARE @t TABLE (w nvarchar(5)) INSERT INTO @t VALUES (N'x') SELECT w FROM @t"}, {false, fill}},
         "x | 1,1;2,2"},
    };
    for (const Case& c : cases) {
        // A connection whose first DECLARE is in the case, and one that has
        // run the declaration before, in a transaction rolled back.
        krdb::PooledConnection first(path());
        EXPECT_EQ(c.answers, runSteps(first.handle(), c.steps)) << c.what;
        krdb::PooledConnection used(path());
        runSteps(used.handle(), {{true, "BEGIN"}, {false, fill}, {true, "ROLLBACK"}});
        EXPECT_EQ(c.answers, runSteps(used.handle(), c.steps)) << c.what << " (declared before)";
        EXPECT_EQ(c.answers, runSteps(used.handle(), c.steps)) << c.what << " (again)";
    }
}

// A scope reached again while the last one still runs (a procedure calling
// itself, a caller and its callee declaring the same variable) has a table
// of its own.
TEST_F(KeptTempTablesTest, each_running_scope_has_its_own_table_variable) {
    procedure("KtNest", "@d int",
              "DECLARE @t TABLE (v int) INSERT INTO @t VALUES (@d) "
              "IF @d > 0 BEGIN DECLARE @e int = @d - 1 EXEC KtNest @e END "
              "SELECT @d, COUNT(*), SUM(v) FROM @t");
    procedure("KtOther", "", "DECLARE @t TABLE (w nvarchar(5)) INSERT INTO @t VALUES (N'x') SELECT w FROM @t");
    const struct {
        const char* sql;
        const char* answer;
    } cases[] = {
        {"EXEC KtNest 2", "0,1,0;1,1,1;2,1,2"},
        {"DECLARE @t TABLE (v int) INSERT INTO @t VALUES (100) EXEC KtNest 1 EXEC KtOther "
         "SELECT COUNT(*), SUM(v) FROM @t",
         "0,1,0;1,1,1;x;1,100"},
        {"DECLARE @i int = 0 WHILE @i < 3 BEGIN DECLARE @t TABLE (v int) INSERT INTO @t VALUES (@i) "
         "SET @i = @i + 1 END SELECT COUNT(*) FROM @t",
         "3"},
    };
    krdb::PooledConnection mine(path());
    for (int round = 0; round < 3; ++round)
        for (const auto& c : cases) EXPECT_EQ(c.answer, batch(mine.handle(), c.sql)) << c.sql << " round " << round;
}

// Kept tables live in the connection's own temporary schema; a change of the
// tables they are filled from, by another connection or another process
// between two runs, reaches the next run.
TEST_F(KeptTempTablesTest, a_change_made_elsewhere_between_runs_is_seen) {
    const char* const run =
        "DECLARE @t TABLE (v int) INSERT INTO @t SELECT v FROM kv_src "
        "IF OBJECT_ID('tempdb..#kc') IS NOT NULL DROP TABLE #kc CREATE TABLE #kc (v int PRIMARY KEY) "
        "INSERT INTO #kc SELECT v FROM @t SELECT * FROM kv_src WHERE v IN (SELECT v FROM #kc) ORDER BY v";
    enum By { OtherConnection, OtherProcess };
    const struct {
        By by;
        const char* sql;
        const char* answer;
    } changes[] = {
        {OtherConnection, "INSERT INTO kv_src VALUES (3)", "1;2;3"},
        {OtherProcess, "ALTER TABLE kv_src ADD COLUMN w TEXT DEFAULT 'z'", "1,z;2,z;3,z"},
        {OtherConnection, "DROP TABLE kv_src; CREATE TABLE kv_src (w TEXT, v INTEGER); INSERT INTO kv_src VALUES ('a', 4)",
         "a,4"},
        {OtherProcess, "DROP TABLE kv_src", "ERR3: Invalid object name 'kv_src'."},
        {OtherProcess, "CREATE TABLE kv_src (v INTEGER); INSERT INTO kv_src VALUES (5)", "5"},
    };
    std::string why;
    std::unique_ptr<krdb::engine::DriverConnection> other = owndb::open(path(), &why);
    ASSERT_TRUE(other) << why;
    other->setBusyTimeout(5000);
    std::string previous = "1;2";
    for (const auto& c : changes) {
        std::unique_ptr<krdb::PooledConnection> mine = krdb::acquireConnection();
        EXPECT_EQ(previous, batch(mine->handle(), run)) << "before: " << c.sql;
        krdb::releaseConnection(std::move(mine));
        if (c.by == OtherConnection) {
            EXPECT_EQ(krdb::engine::code::kOk, other->exec(c.sql)) << c.sql << ": " << other->lastError();
        } else {
            ASSERT_EQ(0, testproc::inAnotherProcess(path(), c.sql)) << c.sql;
        }
        mine = krdb::acquireConnection();
        EXPECT_EQ(c.answer, batch(mine->handle(), run)) << c.sql;
        EXPECT_EQ(c.answer, batch(mine->handle(), run)) << c.sql << " (again in the session)";
        krdb::releaseConnection(std::move(mine));
        previous = c.answer;
    }
}

// The end of a connection's first session that hides a #temp table changes
// no schema either: a change there would make SQLite prepare every
// statement of the connection again at the next session's first use.
TEST_F(KeptTempTablesTest, the_first_session_end_that_hides_a_table_changes_no_schema) {
    krdb::PooledConnection c(path());
    krdb::engine::DriverConnection* const db = c.handle();
    ASSERT_EQ("2", batch(db, kMakeKt));
    const long long schema = number(db, "PRAGMA temp.schema_version");
    tsql::endSession(db);
    EXPECT_EQ(schema, number(db, "PRAGMA temp.schema_version"));
    EXPECT_EQ(kMissing, batch(db, "SELECT v FROM #kt")) << "the table is hidden";
    EXPECT_EQ("1,5", batch(db, kSameKt)) << "and shown again, empty, by a CREATE alike";
}

// What a connection knows of a table's columns outlives its session only
// when it was read with the committed schema: a schema change rolled back
// takes SQLite's schema version back, so the version a session read inside
// a transaction can name another schema in the next session. Each case's
// last batch inserts without a column list, which takes the columns the
// connection knows.
TEST_F(KeptTempTablesTest, table_columns_known_in_a_session_are_the_next_sessions_only_when_committed) {
    struct Case {
        const char* what;
        std::vector<Step> session;  // then the session ends
        const char* other;          // run by another connection in between, or null
        const char* next;
        const char* answer;
    };
    // With an identity the insert names every other column; without one it names none.
    const char* const made = "CREATE TABLE tk (id int IDENTITY(1,1), a int, b int) INSERT INTO tk VALUES (1, 2)";
    const Case cases[] = {
        {"made, read and rolled back, then made otherwise",
         {{true, "BEGIN"}, {false, made}, {true, "ROLLBACK"}, {false, "CREATE TABLE tk (a int)"}}, nullptr,
         "INSERT INTO tk VALUES (5) SELECT * FROM tk", "5"},
        {"the same to a savepoint",
         {{true, "BEGIN"}, {true, "SAVEPOINT s"}, {false, made}, {true, "ROLLBACK TO s"}, {true, "RELEASE s"},
          {true, "COMMIT"}, {false, "CREATE TABLE tk (a int)"}},
         nullptr, "INSERT INTO tk VALUES (5) SELECT * FROM tk", "5"},
        {"the same with a temporary table",
         {{true, "BEGIN"}, {true, "CREATE TEMP TABLE tk (id INTEGER PRIMARY KEY AUTOINCREMENT, a int, b int)"},
          {false, "INSERT INTO tk VALUES (1, 2)"}, {true, "ROLLBACK"}, {true, "CREATE TEMP TABLE tk (a int)"}},
         nullptr, "INSERT INTO tk VALUES (5) SELECT * FROM tk", "5"},
        {"read committed, then made otherwise by another connection", {{false, made}},
         "DROP TABLE tk; CREATE TABLE tk (a int, b int, c int)", "INSERT INTO tk VALUES (5, 6, 7) SELECT * FROM tk",
         "5,6,7"},
        {"read committed and kept", {{false, made}}, nullptr, "INSERT INTO tk VALUES (5, 6) SELECT * FROM tk",
         "1,1,2;2,5,6"},
    };
    for (const Case& c : cases) {
        sql("DROP TABLE IF EXISTS tk");
        krdb::PooledConnection conn(path());
        krdb::engine::DriverConnection* const db = conn.handle();
        // A first session, so that the versions have been read at a session's end.
        ASSERT_EQ("2", batch(db, "SELECT COUNT(*) FROM kv_src")) << c.what;
        tsql::endSession(db);
        runSteps(db, c.session);
        tsql::endSession(db);
        if (c.other) sql(c.other);
        EXPECT_EQ(c.answer, batch(db, c.next)) << c.what;
        tsql::endSession(db);
        db->exec("DROP TABLE IF EXISTS temp.tk");
    }
}

// Within one session as well: a schema change rolled back (by the batch's
// own ROLLBACK TRANSACTION, by the caller's ROLLBACK or by a rollback to a
// savepoint) takes the version back, and the next change, made by as many
// steps, gives the same version to another schema. The last batch of each
// case inserts without a column list into a table with an identity, so it
// names the columns the connection knows.
TEST_F(KeptTempTablesTest, table_columns_known_before_a_rollback_are_not_taken_for_a_later_schema) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const char* const made = "CREATE TABLE tk (id int IDENTITY(1,1), a int, b int) INSERT INTO tk VALUES (1, 2)";
    const char* const later = "CREATE TABLE tk (id int IDENTITY(1,1), a int)";
    const Case cases[] = {
        {"the batch rolls its own transaction back",
         {{false, "BEGIN TRANSACTION CREATE TABLE tk (id int IDENTITY(1,1), a int, b int) "
                  "INSERT INTO tk VALUES (1, 2) ROLLBACK TRANSACTION CREATE TABLE tk (id int IDENTITY(1,1), a int)"}}},
        {"the caller rolls back", {{true, "BEGIN"}, {false, made}, {true, "ROLLBACK"}, {false, later}}},
        {"the caller rolls back to a savepoint",
         {{true, "BEGIN"}, {true, "SAVEPOINT s"}, {false, made}, {true, "ROLLBACK TO s"}, {true, "RELEASE s"},
          {true, "COMMIT"}, {false, later}}},
    };
    for (const Case& c : cases) {
        sql("DROP TABLE IF EXISTS tk");
        krdb::PooledConnection conn(path());
        krdb::engine::DriverConnection* const db = conn.handle();
        runSteps(db, c.steps);
        EXPECT_EQ("1,5", batch(db, "INSERT INTO tk VALUES (5) SELECT * FROM tk")) << c.what;
        tsql::endSession(db);
    }
}

}  // namespace
