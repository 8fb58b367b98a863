// The batch runner and the procedure catalogue on whichever engine the suite
// runs (the embedded file, or the PostgreSQL server): a procedure redefined
// on another connection is the one the next call runs; one first read in a
// transaction that wrote stands once that transaction committed; SCOPE_IDENTITY(),
// @@IDENTITY and @@ROWCOUNT after an insert in a body; a cursor loop that
// updates the rows it fetches, and one that sees the changes made ahead of
// it; a statement that fails inside a body is undone
// alone and the caller's transaction goes on; OBJECT_ID of the database's
// and the connection's own tables; a table's columns looked up once per
// schema, and read anew when the connection's own DDL changed it (also
// rolled back) or another connection's did before the batch; the
// exchanges a body that inserts costs.
#include "../../support/TestDatabase.h"
#include "BatchOutcome.h"

#include "db/tsql/dialect/Dialect.h"
#include "db/engine/Engine.h"
#include "db/tsql/StatementCache.h"
#include "db/tsql/Tsql.h"
#include "db/tsql/TsqlValue.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using batchoutcome::text;

using batchoutcome::Kept;

class RunnerOnEnginesTest : public TestDatabase {};

// A call's answer as a case expects it ("ERR": any failure), and on a
// server its exchanges where the case counts them (0: not counted).
void expectCall(const std::string& answer, const char* expected, unsigned long long exchanges,
                unsigned long long expectedExchanges) {
    if (std::string(expected) == "ERR") {
        EXPECT_EQ(0u, answer.find("ERR")) << answer;
    } else {
        EXPECT_EQ(expected, answer);
    }
    const bool server = std::string(krdb::engine::current().name()) != "sqlite";
    if (server && expectedExchanges) {
        EXPECT_EQ(expectedExchanges, exchanges);
    }
}

// The kept plan of a procedure stands while the catalogue's version stays;
// a definition written on another connection moves it, and the next call
// here runs the new body (also when the body's length and parameters are
// those of the old one).
TEST_F(RunnerOnEnginesTest, a_procedure_redefined_on_another_connection_runs_anew_on_the_next_call) {
    Kept here(path()), other(path());
    ASSERT_TRUE(here.db && other.db);
    tsql::defineProcedure(other.db.get(), "RnShow", "@k int", "SELECT @k + 1");
    EXPECT_EQ("2", here.call("RnShow", {tsql::Value::integer(1)}));
    EXPECT_EQ("3", here.call("RnShow", {tsql::Value::integer(2)}));
    EXPECT_EQ(1u, here.cache->definitionsKept());
    tsql::defineProcedure(other.db.get(), "RnShow", "@k int", "SELECT @k + 7");
    EXPECT_EQ("9", here.call("RnShow", {tsql::Value::integer(2)}));
    // A write elsewhere that leaves the catalogue alone keeps the plan's answer.
    EXPECT_EQ("", other.batch("CREATE TABLE #w (k int) INSERT INTO #w VALUES (1)"));
    EXPECT_EQ("10", here.call("RnShow", {tsql::Value::integer(3)}));
    // Inside a transaction, before and after it read something, the call
    // runs the definition committed last.
    const char* bodies[] = {"SELECT @k + 20", "SELECT @k + 30"};
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        tsql::defineProcedure(other.db.get(), "RnShow", "@k int", body);
        ASSERT_EQ(krdb::engine::code::kOk, here.db->begin()) << here.db->lastError();
        if (body == bodies[1]) { EXPECT_EQ("1", here.batch("SELECT 1")); }
        EXPECT_EQ(body == bodies[0] ? "21" : "31", here.call("RnShow", {tsql::Value::integer(1)}));
        ASSERT_EQ(krdb::engine::code::kOk, here.db->commit()) << here.db->lastError();
    }
}

TEST_F(RunnerOnEnginesTest, scope_identity_identity_and_rowcount_follow_an_insert_in_a_body) {
    Kept here(path());
    ASSERT_TRUE(here.db);
    // Seed and increment of the declaration; a table variable's identity
    // starts again at each declaration; @@ROWCOUNT of the last insert.
    tsql::defineProcedure(here.db.get(), "RnAdd", "@n int",
                          "CREATE TABLE #t (id int IDENTITY(5, 2) PRIMARY KEY, v int) "
                          "DECLARE @i int = 0 WHILE @i < @n BEGIN INSERT INTO #t (v) VALUES (@i) SET @i = @i + 1 END "
                          "DECLARE @tv TABLE (id int IDENTITY(1, 1), v int) "
                          "INSERT INTO @tv (v) SELECT v FROM #t "
                          "DECLARE @r int = @@ROWCOUNT, @m int "
                          "SELECT @m = max(id) FROM #t "
                          "SELECT SCOPE_IDENTITY(), @@IDENTITY, @r, @m");
    EXPECT_EQ("3,3,3,9", here.call("RnAdd", {tsql::Value::integer(3)}));
    EXPECT_EQ("2,2,2,7", here.call("RnAdd", {tsql::Value::integer(2)}));
    // An insert that gives no identity leaves SCOPE_IDENTITY() as it was.
    EXPECT_EQ("7,7", here.batch("CREATE TABLE #s (id int IDENTITY(7, 1), v int) CREATE TABLE #n (v int) "
                                "INSERT INTO #s (v) VALUES (1) INSERT INTO #n (v) VALUES (2) "
                                "SELECT SCOPE_IDENTITY(), @@IDENTITY"));
}

TEST_F(RunnerOnEnginesTest, a_cursor_loop_updates_the_rows_it_fetches) {
    Kept here(path());
    ASSERT_TRUE(here.db);
    // Each fetched row is changed before the next fetch; the cursor's rows are
    // those OPEN read, each read again by its key (a row changed since shows
    // its new values, one deleted is skipped).
    EXPECT_EQ("1,11,2;2,22,2;4,44,2",
              here.batch("CREATE TABLE #c (k int PRIMARY KEY, v int, n int) "
                         "INSERT INTO #c VALUES (1, 1, 0), (2, 2, 0), (3, 3, 0), (4, 4, 0) "
                         "DECLARE @k int, @v int "
                         "DECLARE cur CURSOR LOCAL FORWARD_ONLY FOR SELECT k, v FROM #c ORDER BY k "
                         "OPEN cur FETCH NEXT FROM cur INTO @k, @v "
                         "WHILE @@FETCH_STATUS = 0 BEGIN "
                         "  UPDATE #c SET v = @v * 11, n = n + 1 WHERE k = @k "
                         "  IF @k = 2 DELETE FROM #c WHERE k = 3 "
                         "  UPDATE #c SET n = n + 1 WHERE k = @k "
                         "  FETCH NEXT FROM cur INTO @k, @v "
                         "END CLOSE cur DEALLOCATE cur "
                         "SELECT k, v, n FROM #c ORDER BY k"));
}

// A cursor over one table of the database reads each row again when it is
// fetched after a change: a row changed ahead of the cursor shows its new
// values, one deleted or no longer selected is skipped (named by the row id,
// or by the table's key where the engine's row id moves with a write).
TEST_F(RunnerOnEnginesTest, a_cursor_sees_the_changes_made_ahead_of_it) {
    Kept here(path());
    ASSERT_TRUE(here.db);
    EXPECT_EQ("", here.batch("INSERT INTO APP_InstanceName (id, name, status) VALUES (901, N'a', 1), (902, N'b', 2), "
                             "(903, N'c', 3), (904, N'd', 4), (905, N'e', 5)"));
    const struct {
        const char* from;
        const char* seen;
    } cases[] = {
        {"APP_InstanceName WITH (NOLOCK) WHERE id > 900 AND status < 100", "901:1;903:33;905:5;"},
        {"APP_InstanceName AS i WHERE i.id > 900 AND status < 100", "901:1;903:33;905:5;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ("", here.batch("DELETE FROM APP_InstanceName WHERE id > 900 "
                                 "INSERT INTO APP_InstanceName (id, name, status) VALUES (901, N'a', 1), "
                                 "(902, N'b', 2), (903, N'c', 3), (904, N'd', 4), (905, N'e', 5)"));
        EXPECT_EQ(c.seen,
                  here.batch(std::string("DECLARE @k int, @v int, @seen nvarchar(200) = N'' "
                                         "DECLARE cur CURSOR LOCAL FORWARD_ONLY FOR SELECT id, status FROM ") +
                             c.from +
                             " ORDER BY id "
                             "OPEN cur FETCH NEXT FROM cur INTO @k, @v "
                             "WHILE @@FETCH_STATUS = 0 BEGIN "
                             "  SET @seen = @seen + CAST(@k AS nvarchar(10)) + N':' + CAST(@v AS nvarchar(10)) + N';' "
                             "  IF @k = 901 BEGIN "
                             "    DELETE FROM APP_InstanceName WHERE id = 902 "
                             "    UPDATE APP_InstanceName SET status = 33 WHERE id = 903 "
                             "    UPDATE APP_InstanceName SET status = 400 WHERE id = 904 "
                             "  END "
                             "  FETCH NEXT FROM cur INTO @k, @v "
                             "END CLOSE cur DEALLOCATE cur "
                             "SELECT @seen"))
            << c.from;
    }
}

TEST_F(RunnerOnEnginesTest, a_statement_failing_in_a_body_is_undone_alone_and_the_transaction_goes_on) {
    Kept here(path());
    ASSERT_TRUE(here.db);
    EXPECT_EQ("", here.batch("CREATE TABLE #e (k int PRIMARY KEY, v int)"));
    tsql::defineProcedure(here.db.get(), "RnTwice", "@k int",
                          "INSERT INTO #e VALUES (@k + 100, 0) INSERT INTO #e VALUES (@k, 1), (@k + 1, 1)");
    ASSERT_EQ(krdb::engine::code::kOk, here.db->begin()) << here.db->lastError();
    EXPECT_EQ("", here.call("RnTwice", {tsql::Value::integer(1)}));
    // The second insert meets key 2: it fails whole, the first of the body stays.
    EXPECT_EQ(0u, here.call("RnTwice", {tsql::Value::integer(2)}).find("ERR"));
    EXPECT_EQ("", here.batch("INSERT INTO #e VALUES (9, 9)"));
    ASSERT_EQ(krdb::engine::code::kOk, here.db->commit()) << here.db->lastError();
    EXPECT_EQ("1;2;9;101;102", here.batch("SELECT k FROM #e ORDER BY k"));
}

// The exchanges with a database server a procedure call costs once its plan
// is kept (the engine's count; none on the embedded engine): the figures of
// today's layer, so that a change that adds one shows here. Outside a
// transaction the catalogue's version is read in the same exchange as the
// body's first statement, when that only reads. A body of more than one
// statement runs on the server as its routine, in one exchange, the
// routine checking its own definition; its BEGIN goes with it. Inside a
// transaction the same holds; the COMMIT of one that wrote nothing is not
// waited for, that of one that wrote is one more (on no transaction a body
// that writes with two statements runs as one unit, whose COMMIT is that
// one more). In a transaction that has written, a call costs what it costs
// outside one.
TEST_F(RunnerOnEnginesTest, a_kept_procedure_call_costs_the_exchanges_counted_here) {
    Kept here(path());
    ASSERT_TRUE(here.db);
    EXPECT_EQ("", here.batch("CREATE TABLE rn_trips (id int PRIMARY KEY, n int) "
                             "INSERT INTO rn_trips VALUES (1, 10), (2, 20)"));
    tsql::defineProcedure(here.db.get(), "RnOne", "@k int", "SELECT n FROM rn_trips WHERE id = @k");
    tsql::defineProcedure(here.db.get(), "RnAfter", "@k int",
                          "DECLARE @j int = @k + 1 SELECT n FROM rn_trips WHERE id = @j");
    tsql::defineProcedure(here.db.get(), "RnWrites", "@k int",
                          "UPDATE rn_trips SET n = n WHERE id = @k SELECT n FROM rn_trips WHERE id = @k");
    const krdb::engine::Engine& engine = krdb::engine::current();
    const bool server = std::string(engine.name()) != "sqlite";
    enum Scope { kNone, kBeginCommit, kAfterAWrite };
    struct Case {
        const char* work;
        const char* procedure;
        Scope scope;
        const char* answer;
        unsigned long long exchanges;  // on a server
    } cases[] = {
        {"a body of one SELECT", "RnOne", kNone, "10", 1},
        {"a body run by the runner (its DECLARE worked out by the layer)", "RnAfter", kNone, "20", 1},
        {"a body whose first statement writes (the call, the COMMIT)", "RnWrites", kNone, "10", 2},
        {"a body of one SELECT inside BEGIN and COMMIT", "RnOne", kBeginCommit, "10", 1},
        {"a body run by the runner inside BEGIN and COMMIT", "RnAfter", kBeginCommit, "20", 1},
        {"a body whose first statement writes inside BEGIN and COMMIT", "RnWrites", kBeginCommit, "10", 2},
        {"a body of one SELECT in a transaction that wrote", "RnOne", kAfterAWrite, "10", 1},
        {"a body run by the runner in a transaction that wrote", "RnAfter", kAfterAWrite, "20", 1},
        {"a body whose first statement writes in a transaction that wrote", "RnWrites", kAfterAWrite, "10", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.work);
        EXPECT_EQ(k.answer, here.call(k.procedure, {tsql::Value::integer(1)}));  // keeps the plan
        if (k.scope == kAfterAWrite) {
            ASSERT_EQ(krdb::engine::code::kOk, here.db->begin()) << here.db->lastError();
            EXPECT_EQ("", here.batch("UPDATE rn_trips SET n = n WHERE id = 2"));
        }
        const unsigned long long before = engine.roundTrips();
        if (k.scope == kBeginCommit) { ASSERT_EQ(krdb::engine::code::kOk, here.db->begin()) << here.db->lastError(); }
        EXPECT_EQ(k.answer, here.call(k.procedure, {tsql::Value::integer(1)}));
        if (k.scope == kBeginCommit) { ASSERT_EQ(krdb::engine::code::kOk, here.db->commit()) << here.db->lastError(); }
        EXPECT_EQ(server ? k.exchanges : 0u, engine.roundTrips() - before);
        if (k.scope == kAfterAWrite) { ASSERT_EQ(krdb::engine::code::kOk, here.db->commit()) << here.db->lastError(); }
    }
}

// A definition first read in a transaction that wrote is kept as that
// transaction's: once it committed, the next call in a transaction that
// wrote costs what a call kept from committed data costs (on a server one
// exchange, not the catalogue's version and the definition read again each
// time), also where a transaction that only read was rolled back in between,
// or a change outside any transaction committed.
// One the connection's own rolled-back transaction defined is never taken
// for committed: another connection's later definition, which brings the
// catalogue's version to the same number, is the one run.
TEST_F(RunnerOnEnginesTest, a_definition_read_in_a_transaction_that_wrote_stands_once_it_committed) {
    Kept here(path()), other(path());
    ASSERT_TRUE(here.db && other.db);
    EXPECT_EQ("", here.batch("CREATE TABLE rn_late (id int PRIMARY KEY, n int) INSERT INTO rn_late VALUES (1, 10)"));
    tsql::defineProcedure(other.db.get(), "RnLate", "@k int", "SELECT n FROM rn_late WHERE id = @k");
    const krdb::engine::Engine& engine = krdb::engine::current();
    const bool server = std::string(engine.name()) != "sqlite";
    // The call in a transaction of its own that wrote first; its exchanges.
    auto afterAWrite = [&](const std::function<void()>& more, bool commit) {
        EXPECT_EQ(krdb::engine::code::kOk, here.db->begin()) << here.db->lastError();
        EXPECT_EQ("", here.batch("UPDATE rn_late SET n = n WHERE id = 1"));
        if (more) more();
        const unsigned long long before = engine.roundTrips();
        const std::string answer = here.call("RnLate", {tsql::Value::integer(1)});
        const unsigned long long spent = engine.roundTrips() - before;
        EXPECT_EQ(krdb::engine::code::kOk, commit ? here.db->commit() : here.db->rollback()) << here.db->lastError();
        return std::make_pair(answer, spent);
    };
    EXPECT_EQ("10", afterAWrite(nullptr, true).first);  // read and kept inside the transaction
    // A transaction that only read, rolled back, and a change outside any
    // transaction, committed by its success: nothing written is undone.
    ASSERT_EQ(krdb::engine::code::kOk, here.db->begin()) << here.db->lastError();
    EXPECT_EQ("10", here.batch("SELECT n FROM rn_late WHERE id = 1"));
    ASSERT_EQ(krdb::engine::code::kOk, here.db->rollback()) << here.db->lastError();
    ASSERT_EQ(krdb::engine::code::kOk, here.db->exec("UPDATE rn_late SET n = n WHERE id = 1")) << here.db->lastError();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto call = afterAWrite(nullptr, true);
        EXPECT_EQ("10", call.first);
        if (server) { EXPECT_EQ(1u, call.second); }
    }
    // Defined anew here and rolled back, then a transaction that commits:
    // the body committed last runs next, also once another connection's
    // definition has given the count the number the rolled-back one had.
    EXPECT_EQ("110", afterAWrite([&] {
        tsql::defineProcedure(here.db.get(), "RnLate", "@k int", "SELECT n + 100 FROM rn_late WHERE id = @k");
    }, false).first);
    ASSERT_EQ(krdb::engine::code::kOk, here.db->begin()) << here.db->lastError();
    EXPECT_EQ("", here.batch("UPDATE rn_late SET n = n WHERE id = 1"));
    ASSERT_EQ(krdb::engine::code::kOk, here.db->commit()) << here.db->lastError();
    tsql::defineProcedure(other.db.get(), "RnLate", "@k int", "SELECT n + 200 FROM rn_late WHERE id = @k");
    EXPECT_EQ("210", afterAWrite(nullptr, true).first);
    // Defined anew here and committed: that body stands.
    EXPECT_EQ("310", afterAWrite([&] {
        tsql::defineProcedure(here.db.get(), "RnLate", "@k int", "SELECT n + 300 FROM rn_late WHERE id = @k");
    }, true).first);
    const auto call = afterAWrite(nullptr, true);
    EXPECT_EQ("310", call.first);
    if (server) { EXPECT_EQ(1u, call.second); }
}

// Rows a procedure answers go into the table INSERT ... EXEC names several
// to a statement, in order, each with its values and its identity, the last
// one's the call's SCOPE_IDENTITY(): on a server up to 16 rows cost what one
// costs, and each 16 more one exchange more.
TEST_F(RunnerOnEnginesTest, rows_of_insert_exec_go_over_several_to_a_statement) {
    Kept here(path());
    ASSERT_TRUE(here.db);
    EXPECT_EQ("", here.batch("CREATE TABLE rn_src (id int PRIMARY KEY, v nvarchar(20)) DECLARE @i int = 1 "
                             "WHILE @i <= 40 BEGIN INSERT INTO rn_src VALUES (@i, N'v' + CAST(@i AS nvarchar(10))) "
                             "SET @i = @i + 1 END"));
    tsql::defineProcedure(here.db.get(), "RnRows", "@n int", "SELECT id, v FROM rn_src WHERE id <= @n ORDER BY id");
    const krdb::engine::Engine& engine = krdb::engine::current();
    const bool server = std::string(engine.name()) != "sqlite";
    const struct {
        int rows;
        const char* answer;  // rows, the sum of ids, the identities in order, the last value, SCOPE_IDENTITY()
        unsigned long long more;  // exchanges beyond one row's, on a server
    } cases[] = {
        {1, "1|1|1|v1|1", 0},
        {3, "3|6|1|v3|3", 0},
        {16, "16|136|1|v16|16", 0},
        {17, "17|153|1|v17|17", 1},
        {40, "40|820|1|v40|40", 2},
    };
    unsigned long long one = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        // Counted on the second run, its statements prepared by the first.
        unsigned long long spent = 0;
        for (int run = 0; run < 2; ++run) {
            const unsigned long long before = engine.roundTrips();
            EXPECT_EQ(c.answer,
                      here.batch("DECLARE @t TABLE (k int IDENTITY(1,1), id int, v nvarchar(20)) "
                                 "INSERT INTO @t (id, v) EXEC RnRows " + std::to_string(c.rows) +
                                 " DECLARE @s int = SCOPE_IDENTITY() "
                                 "SELECT CAST(COUNT(*) AS nvarchar(10)) + N'|' + CAST(SUM(id) AS nvarchar(10)) + N'|' + "
                                 "CAST(MIN(CASE WHEN k = id THEN 1 ELSE 0 END) AS nvarchar(10)) + N'|' + "
                                 "(SELECT v FROM @t WHERE k = (SELECT MAX(k) FROM @t)) + N'|' + "
                                 "CAST(@s AS nvarchar(10)) FROM @t"));
            spent = engine.roundTrips() - before;
        }
        if (c.rows == 1) one = spent;
        if (server) { EXPECT_EQ(one + c.more, spent); }
    }
}

// A change whose outcome nothing reads before the next statement is held,
// inside a transaction, to go with that statement's exchange on a server.
// Should it fail, the next statement has not run: the change's failure is
// raised at its own place (ERROR_LINE() and ERROR_NUMBER() its own, the
// CATCH block taking it with the next statement never run), and outside
// TRY the flow goes on from there, running the next statement once; in the
// caller's transaction, in the body's own and in none alike. A next
// statement that reads @@ERROR sees the change's. On a server, a kept call
// in a transaction that wrote costs one exchange for the first read (with
// the definition's check and main's schema version) and one for the change
// and the insert.
TEST_F(RunnerOnEnginesTest, a_write_held_for_the_next_statement_fails_at_its_own_place) {
    Kept here(path());
    ASSERT_TRUE(here.db);
    EXPECT_EQ("", here.batch("CREATE TABLE rn_held (id int PRIMARY KEY, n int NOT NULL) "
                             "INSERT INTO rn_held VALUES (1, 10) CREATE TABLE rn_held_log (tag int)"));
    tsql::defineProcedure(here.db.get(), "RnHeld", "@v int, @tag int",
                          "IF NOT EXISTS (SELECT 1 FROM rn_held WHERE id = 1) RETURN\n"
                          "UPDATE rn_held SET n = @v WHERE id = 1\n"
                          "INSERT INTO rn_held_log (tag) VALUES (@tag)");
    tsql::defineProcedure(here.db.get(), "RnHeldTry", "@v int, @tag int",
                          "IF NOT EXISTS (SELECT 1 FROM rn_held WHERE id = 1) RETURN\n"
                          "BEGIN TRY\n"
                          "UPDATE rn_held SET n = @v WHERE id = 1\n"
                          "INSERT INTO rn_held_log (tag) VALUES (@tag)\n"
                          "END TRY\n"
                          "BEGIN CATCH\n"
                          "SELECT ERROR_NUMBER() AS num, ERROR_LINE() AS line\n"
                          "END CATCH");
    tsql::defineProcedure(here.db.get(), "RnHeldOwn", "@v int, @tag int",
                          "IF NOT EXISTS (SELECT 1 FROM rn_held WHERE id = 1) RETURN\n"
                          "BEGIN TRAN\n"
                          "UPDATE rn_held SET n = @v WHERE id = 1\n"
                          "INSERT INTO rn_held_log (tag) VALUES (@tag)\n"
                          "COMMIT TRAN");
    tsql::defineProcedure(here.db.get(), "RnHeldError", "@v int, @tag int",
                          "IF NOT EXISTS (SELECT 1 FROM rn_held WHERE id = 1) RETURN\n"
                          "UPDATE rn_held SET n = @v WHERE id = 1\n"
                          "INSERT INTO rn_held_log (tag) VALUES (@@ERROR)");
    const krdb::engine::Engine& engine = krdb::engine::current();
    const tsql::Value null, five = tsql::Value::integer(5);
    struct Case {
        const char* procedure;
        bool callersTransaction;
        bool fails;         // the update sets NULL
        const char* answer;  // "ERR": the statement's error, reported at the call's end
        const char* n;       // the row's value after
        const char* log;     // the tags logged
        unsigned long long exchanges;  // on a server, in the caller's transaction (0: not counted)
    } cases[] = {
        {"RnHeld", true, true, "ERR", "10", "7", 0},
        {"RnHeld", true, false, "", "5", "7", 2},
        {"RnHeld", false, true, "ERR", "10", "7", 0},
        {"RnHeldTry", true, true, "515,3", "10", "", 0},
        {"RnHeldTry", false, true, "515,3", "10", "", 0},
        {"RnHeldTry", true, false, "", "5", "7", 2},
        {"RnHeldOwn", false, true, "ERR", "10", "7", 0},
        {"RnHeldOwn", true, true, "ERR", "10", "7", 0},
        {"RnHeldOwn", false, false, "", "5", "7", 0},
        {"RnHeldError", true, true, "ERR", "10", "515", 0},
        {"RnHeldError", true, false, "", "5", "0", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.procedure) + (k.callersTransaction ? " in the caller's transaction" : "") +
                     (k.fails ? ", failing" : ""));
        const std::vector<tsql::Value> args{k.fails ? null : five, tsql::Value::integer(7)};
        EXPECT_EQ("", here.batch("DELETE FROM rn_held_log UPDATE rn_held SET n = 10 WHERE id = 1"));
        // Kept plans first, in a transaction undone.
        ASSERT_EQ(krdb::engine::code::kOk, here.db->begin()) << here.db->lastError();
        here.call(k.procedure, args);
        ASSERT_EQ(krdb::engine::code::kOk, here.db->rollback()) << here.db->lastError();
        if (k.callersTransaction) {
            ASSERT_EQ(krdb::engine::code::kOk, here.db->begin()) << here.db->lastError();
            EXPECT_EQ("", here.batch("UPDATE rn_held_log SET tag = tag"));
        }
        const unsigned long long before = engine.roundTrips();
        const std::string answer = here.call(k.procedure, args);
        const unsigned long long exchanges = engine.roundTrips() - before;
        if (k.callersTransaction) {
            ASSERT_EQ(krdb::engine::code::kOk, here.db->commit()) << here.db->lastError();
        }
        expectCall(answer, k.answer, exchanges, k.exchanges);
        EXPECT_EQ(k.n, here.batch("SELECT n FROM rn_held"));
        EXPECT_EQ(k.log, here.batch("SELECT tag FROM rn_held_log"));
    }
}

// A read the flow runs next (a SELECT into variables) goes with the
// exchange of the statement before it (an IF's query condition) on a
// server, and its rows stand only where the flow reaches it with the same
// values and nothing in between: a branch that returns never uses them
// (nor meets their failure: here a division by zero in a row the flow never
// reads), one that changes the read's input or writes what it reads has it
// run again, and a read that fails where the flow reaches it fails there.
// Outside a transaction, as a transaction's first statements (the BEGIN
// with them) and in one that wrote; the call costs one exchange where the
// read stands.
TEST_F(RunnerOnEnginesTest, a_read_sent_ahead_stands_only_where_the_flow_reaches_it_unchanged) {
    Kept here(path());
    ASSERT_TRUE(here.db);
    EXPECT_EQ("", here.batch("CREATE TABLE rn_ahead (id int PRIMARY KEY, n int) "
                             "INSERT INTO rn_ahead VALUES (1, 10), (2, 20), (3, 0), (4, 40) "
                             "CREATE TABLE rn_ahead_stop (id int) INSERT INTO rn_ahead_stop VALUES (3), (4)"));
    tsql::defineProcedure(here.db.get(), "RnAhead", "@k int, @how int",
                          "DECLARE @n int\n"
                          "IF EXISTS (SELECT 1 FROM rn_ahead_stop WHERE id = @k)\n"
                          "BEGIN\n"
                          "    IF @how = 1 RETURN\n"
                          "    IF @how = 2 SET @k = 2\n"
                          "    IF @how = 3 UPDATE rn_ahead SET n = 25 WHERE id = @k\n"
                          "END\n"
                          "SELECT @n = 100 / n FROM rn_ahead WHERE id = @k\n"
                          "SELECT @n AS n");
    const krdb::engine::Engine& engine = krdb::engine::current();
    enum Scope { kNone, kBeginCommit, kAfterAWrite };
    struct Case {
        int k, how;
        const char* answer;
        unsigned long long exchanges;  // on a server (0: not counted)
    } cases[] = {
        {1, 0, "10", 1},  // read where it was sent: its rows stand
        {3, 1, "", 0},    // the branch returns: the read (failing) never reached
        {3, 2, "5", 0},   // its input changed: read again (the one sent failed)
        {4, 2, "5", 0},   // its input changed: read again (the one sent stood)
        {4, 3, "4", 0},   // what it reads written in between: read again
        {3, 0, "ERR", 0},  // reached, it fails at its own place
    };
    for (Scope scope : {kNone, kBeginCommit, kAfterAWrite}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("scope " + std::to_string(scope) + ", k " + std::to_string(c.k) + ", how " +
                         std::to_string(c.how));
            const std::vector<tsql::Value> args{tsql::Value::integer(c.k), tsql::Value::integer(c.how)};
            EXPECT_EQ("", here.batch("UPDATE rn_ahead SET n = 40 WHERE id = 4"));
            here.call("RnAhead", {tsql::Value::integer(1), tsql::Value::integer(0)});  // keeps the plan
            if (scope != kNone) {
                ASSERT_EQ(krdb::engine::code::kOk, here.db->begin()) << here.db->lastError();
            }
            if (scope == kAfterAWrite) {
                EXPECT_EQ("", here.batch("UPDATE rn_ahead_stop SET id = id"));
            }
            const unsigned long long before = engine.roundTrips();
            const std::string answer = here.call("RnAhead", args);
            const unsigned long long exchanges = engine.roundTrips() - before;
            if (scope != kNone) here.db->rollback();
            expectCall(answer, c.answer, exchanges, c.exchanges);
        }
    }
}

// The exchanges a batch that makes a #temp table costs (as a cursor
// binding's text does) on a connection whose earlier session ended with that
// table kept hidden (the library ends a session when an operation gives its
// connection back), with that session's end: OBJECT_ID of the hidden table
// is worked out by the layer, the CREATE takes the table back with the next
// exchange, the statements that name it ask nothing more about it, and the
// end hides it again, emptied, with the next session's first exchange. Here:
// main's schema version (once per batch: the insert's look-up of its table
// asks it before the insert runs) with the take and the earlier session's
// hiding, the insert, the update, the count; inside BEGIN and COMMIT the
// COMMIT of a transaction that wrote is one more. The same again on every
// later call.
TEST_F(RunnerOnEnginesTest, a_temp_table_kept_over_sessions_costs_the_exchanges_counted_here) {
    Kept here(path());
    ASSERT_TRUE(here.db);
    EXPECT_EQ("", here.batch("CREATE TABLE rn_kept (id int PRIMARY KEY, n int) "
                             "INSERT INTO rn_kept VALUES (1, 10), (2, 20), (3, 30)"));
    tsql::endSession(here.db.get());
    const char* const work =
        "SET NOCOUNT ON "
        "IF OBJECT_ID('tempdb.dbo.#rn_ids') IS NOT NULL DROP TABLE #rn_ids "
        "CREATE TABLE #rn_ids (id int PRIMARY KEY) "
        "INSERT INTO #rn_ids SELECT id FROM rn_kept WHERE n >= 20 "
        "UPDATE rn_kept SET n = n WHERE id IN (SELECT id FROM #rn_ids) "
        "SELECT COUNT(*) FROM #rn_ids";
    const krdb::engine::Engine& engine = krdb::engine::current();
    const bool server = std::string(engine.name()) != "sqlite";
    const struct {
        const char* work;
        bool inTransaction;
        unsigned long long exchanges;  // on a server: the batch, then the session's end
    } cases[] = {
        {"outside a transaction", false, 4},
        {"inside BEGIN and COMMIT", true, 5},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.work);
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(round);
            const unsigned long long before = engine.roundTrips();
            if (k.inTransaction) { ASSERT_EQ(krdb::engine::code::kOk, here.db->begin()) << here.db->lastError(); }
            EXPECT_EQ("2", here.batch(work));
            if (k.inTransaction) { ASSERT_EQ(krdb::engine::code::kOk, here.db->commit()) << here.db->lastError(); }
            tsql::endSession(here.db.get());
            // The first rounds make the table and keep the statements.
            if (round >= 2) { EXPECT_EQ(server ? k.exchanges : 0u, engine.roundTrips() - before); }
        }
    }
}

// SCOPE_IDENTITY() and @@IDENTITY as the session goes on, where what is
// known of a table's identity must follow the table: one made again (with
// or without an identity) by this connection, in a transaction rolled back
// or to a savepoint, or by another connection between batches; an insert
// that failed or gave no identity, a rollback, a later batch of the session.
TEST_F(RunnerOnEnginesTest, the_identity_read_follows_the_tables_and_the_session) {
    struct Step {
        char who;  // 'h' a batch here, 'o' a batch on another connection; here: 'b' begin, 'r' rollback,
                   // 'c' commit, 's' a savepoint, 't' a rollback to it
        const char* sql;
        const char* answer;
        const char* onServer = nullptr;  // the answer on a server where it differs
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"a table made again with an identity in a transaction rolled back",
         {{'h', "CREATE TABLE rn_ia (id int, v int) INSERT INTO rn_ia VALUES (1, 1)", ""},
          {'b', "", ""},
          {'h', "DROP TABLE rn_ia CREATE TABLE rn_ia (id int IDENTITY(40, 1) PRIMARY KEY, v int) "
                "INSERT INTO rn_ia VALUES (7) SELECT SCOPE_IDENTITY(), @@IDENTITY", "40,40"},
          {'r', "", ""},
          {'h', "INSERT INTO rn_ia VALUES (2, 2) SELECT count(*), SCOPE_IDENTITY(), @@IDENTITY FROM rn_ia",
           "2,NULL,40"}}},
        {"the same within one batch",
         {{'h', "CREATE TABLE rn_ie (id int, v int) INSERT INTO rn_ie VALUES (1, 1)", ""},
          {'h', "INSERT INTO rn_ie VALUES (2, 2) BEGIN TRANSACTION DROP TABLE rn_ie "
                "CREATE TABLE rn_ie (id int IDENTITY(60, 1) PRIMARY KEY, v int) INSERT INTO rn_ie VALUES (7) "
                "ROLLBACK TRANSACTION INSERT INTO rn_ie VALUES (3, 3) SELECT count(*), SCOPE_IDENTITY() FROM rn_ie",
           "3,60"}}},
        {"a table made with an identity, rolled back to a savepoint, made again without one",
         {{'b', "", ""},
          {'s', "", ""},
          {'h', "CREATE TABLE rn_ib (id int IDENTITY(50, 1) PRIMARY KEY, v int) INSERT INTO rn_ib VALUES (7)", ""},
          {'t', "", ""},
          {'h', "CREATE TABLE rn_ib (id int, v int) INSERT INTO rn_ib VALUES (3, 3) "
                "SELECT count(*), max(id), SCOPE_IDENTITY(), @@IDENTITY FROM rn_ib", "1,3,NULL,50"},
          {'c', "", ""}}},
        {"a table another connection made again with an identity between batches",
         {{'h', "CREATE TABLE rn_ic (id int, v int) INSERT INTO rn_ic VALUES (1, 1)", ""},
          {'h', "INSERT INTO rn_ic VALUES (2, 2) SELECT count(*) FROM rn_ic", "2"},
          {'o', "DROP TABLE rn_ic CREATE TABLE rn_ic (id int IDENTITY(70, 1) PRIMARY KEY, v int)", ""},
          {'h', "INSERT INTO rn_ic VALUES (5) SELECT SCOPE_IDENTITY(), @@IDENTITY", "70,70"}}},
        {"an insert without identity, a failed one, a rollback, later batches",
         {{'h', "CREATE TABLE rn_id (id int IDENTITY(80, 1) PRIMARY KEY, v int NOT NULL) "
                "CREATE TABLE rn_ip (k int, v int) INSERT INTO rn_id VALUES (1) INSERT INTO rn_ip VALUES (1, 1)", ""},
          {'h', "SELECT SCOPE_IDENTITY(), @@IDENTITY", "NULL,80"},
          // The embedded engine's identity is the layer's: the failed insert
          // drew a value (noted), and the rollback gives back what it drew;
          // the server's is drawn for good, and noted only for an insert that ran.
          {'h', "INSERT INTO rn_id VALUES (NULL)", "ERR"},
          {'h', "SELECT @@IDENTITY", "81", "80"},
          {'b', "", ""},
          {'h', "INSERT INTO rn_id VALUES (2) INSERT INTO rn_ip VALUES (2, 2)", ""},
          {'r', "", ""},
          {'h', "SELECT @@IDENTITY, count(*) FROM rn_id", "81,1", "82,1"},
          {'h', "INSERT INTO rn_id VALUES (3) SELECT SCOPE_IDENTITY(), @@IDENTITY", "81,81", "83,83"}}},
        // A session that used no identity yet inserts no rows (nothing to
        // read: the server has no last value), in no transaction and in one
        // that then goes on past a failed insert.
        {"an insert of no rows first in the session, a failed insert in a transaction that goes on",
         {{'o', "CREATE TABLE rn_if (id int IDENTITY(1, 1) PRIMARY KEY, v int NOT NULL)", ""},
          {'h', "INSERT INTO rn_if (v) SELECT 1 WHERE 1 = 0 SELECT @@ROWCOUNT, SCOPE_IDENTITY(), @@IDENTITY",
           "0,NULL,NULL"},
          {'b', "", ""},
          {'h', "INSERT INTO rn_if (v) SELECT 1 WHERE 1 = 0 SELECT SCOPE_IDENTITY(), @@IDENTITY", "NULL,NULL"},
          {'h', "INSERT INTO rn_if (v) VALUES (5) SELECT SCOPE_IDENTITY(), @@IDENTITY", "1,1"},
          {'h', "INSERT INTO rn_if (v) VALUES (NULL)", "ERR"},
          {'h', "INSERT INTO rn_if (v) VALUES (6) SELECT SCOPE_IDENTITY(), @@IDENTITY, count(*) FROM rn_if", "3,3,2"},
          {'c', "", ""},
          {'h', "SELECT count(*), max(v) FROM rn_if", "2,6"}}},
    };
    const bool server = std::string(krdb::engine::current().name()) != "sqlite";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kept here(path()), other(path());
        ASSERT_TRUE(here.db && other.db);
        for (const Step& st : c.steps) {
            SCOPED_TRACE(st.sql);
            switch (st.who) {
            case 'b': ASSERT_EQ(krdb::engine::code::kOk, here.db->begin()) << here.db->lastError(); break;
            case 'r': ASSERT_EQ(krdb::engine::code::kOk, here.db->rollback()) << here.db->lastError(); break;
            case 'c': ASSERT_EQ(krdb::engine::code::kOk, here.db->commit()) << here.db->lastError(); break;
            case 's': ASSERT_EQ(krdb::engine::code::kOk, here.db->savepoint("rn_s")) << here.db->lastError(); break;
            case 't': ASSERT_EQ(krdb::engine::code::kOk, here.db->rollbackTo("rn_s")) << here.db->lastError(); break;
            case 'o': EXPECT_EQ(st.answer, other.batch(st.sql)); break;
            default: {
                const std::string got = here.batch(st.sql);
                const std::string answer = server && st.onServer ? st.onServer : st.answer;
                if (answer == "ERR") EXPECT_EQ(0u, got.find("ERR")) << got;
                else EXPECT_EQ(answer, got);
            }
            }
        }
    }
}

// A body whose first statement only reads and whose insert looks its table
// up, called as a procedure and run as a batch of the same text: on a
// server main's schema version goes along with that first statement once an
// earlier run's look-up asked for it, and a table another connection made
// again between runs (with an identity, then without) is read again, not
// answered from what was known of it.
TEST_F(RunnerOnEnginesTest, a_kept_body_sees_its_table_made_again_by_another_connection) {
    const char* const body = "DECLARE @n int SELECT @n = v FROM rn_ig WHERE v = @k - 1 "
                             "INSERT INTO rn_ig (v) VALUES (@k) SELECT @n, SCOPE_IDENTITY()";
    const krdb::engine::Engine& engine = krdb::engine::current();
    const bool server = std::string(engine.name()) != "sqlite";
    for (const bool asBatch : {false, true}) {
        SCOPED_TRACE(asBatch ? "a batch" : "a procedure");
        Kept here(path()), other(path());
        ASSERT_TRUE(here.db && other.db);
        EXPECT_EQ("", here.batch("IF OBJECT_ID('rn_ig') IS NOT NULL DROP TABLE rn_ig CREATE TABLE rn_ig (id int, v int)"));
        tsql::defineProcedure(here.db.get(), "RnReadsThenInserts", "@k int", body);
        const auto run = [&](int k) {
            if (!asBatch) return here.call("RnReadsThenInserts", {tsql::Value::integer(k)});
            tsql::ResultSet rs;
            std::string err;
            const int rc = tsql::runBatch(here.db.get(), body, {{"@k", tsql::Value::integer(k)}}, rs, err);
            return text(rc, rs, err);
        };
        EXPECT_EQ("NULL,NULL", run(1));  // keeps the plan, learns the look-up
        EXPECT_EQ("1,NULL", run(2));
        // The read with main's schema version (and a procedure's catalogue
        // version) in one exchange; the insert in another.
        const unsigned long long before = engine.roundTrips();
        EXPECT_EQ("2,NULL", run(3));
        // Called on no transaction, the procedure runs as one unit (it reads,
        // then writes): its COMMIT is an exchange of its own.
        EXPECT_EQ(server ? (asBatch ? 2u : 3u) : 0u, engine.roundTrips() - before);
        EXPECT_EQ("", other.batch("DROP TABLE rn_ig CREATE TABLE rn_ig (id int IDENTITY(70, 1) PRIMARY KEY, v int)"));
        EXPECT_EQ("NULL,70", run(4));
        EXPECT_EQ("4,71", run(5));
        EXPECT_EQ("", other.batch("DROP TABLE rn_ig CREATE TABLE rn_ig (v int, id int)"));
        EXPECT_EQ("NULL,NULL", run(6));
        EXPECT_EQ("6,NULL", here.batch("SELECT v, id FROM rn_ig"));
    }
}

// The exchanges of a kept body that inserts into a table with an identity
// and into one without: the table's columns and identity are known from the
// look-ups of the earlier call (no catalogue read per statement, main's
// schema version asked once per batch), and the identity the insert gave
// comes back in the insert's own exchange.
TEST_F(RunnerOnEnginesTest, a_body_that_inserts_costs_no_exchange_it_does_not_ask_for) {
    Kept here(path());
    ASSERT_TRUE(here.db);
    EXPECT_EQ("", here.batch("CREATE TABLE rn_idt (id int IDENTITY(1,1) PRIMARY KEY, n int) "
                             "CREATE TABLE rn_plain (k int, n int)"));
    tsql::defineProcedure(here.db.get(), "RnInserts", "@k int",
                          "INSERT INTO rn_idt (n) VALUES (@k) INSERT INTO rn_plain VALUES (@k, 1)");
    tsql::defineProcedure(here.db.get(), "RnInsertsRead", "@k int",
                          "INSERT INTO rn_idt (n) VALUES (@k) INSERT INTO rn_plain VALUES (@k, 1) "
                          "SELECT CAST(SCOPE_IDENTITY() AS int)");
    const krdb::engine::Engine& engine = krdb::engine::current();
    const bool server = std::string(engine.name()) != "sqlite";
    struct Case {
        const char* work;
        const char* procedure;
        bool inTransaction;
        unsigned long long exchanges;  // on a server
    } cases[] = {
        {"two inserts (the check, main's version, the inserts, the first with its identity, the unit's COMMIT)",
         "RnInserts", false, 5},
        {"two inserts, then the identity read, then the unit's COMMIT", "RnInsertsRead", false, 6},
        {"two inserts inside BEGIN and COMMIT", "RnInserts", true, 5},
        {"two inserts, then the identity read, inside BEGIN and COMMIT", "RnInsertsRead", true, 6},
    };
    int calls = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.work);
        here.call(k.procedure, {tsql::Value::integer(1)});  // keeps the plan
        ++calls;
        const unsigned long long before = engine.roundTrips();
        if (k.inTransaction) { ASSERT_EQ(krdb::engine::code::kOk, here.db->begin()) << here.db->lastError(); }
        const std::string answer = here.call(k.procedure, {tsql::Value::integer(1)});
        ++calls;
        if (k.inTransaction) { ASSERT_EQ(krdb::engine::code::kOk, here.db->commit()) << here.db->lastError(); }
        const unsigned long long spent = engine.roundTrips() - before;
        EXPECT_EQ(std::string(k.procedure) == "RnInsertsRead" ? std::to_string(calls) : "", answer);
        EXPECT_EQ(server ? k.exchanges : 0u, spent);
    }
}

// The server's #temp names are case-blind: a batch, the next batch of the
// session and a procedure may each spell the table otherwise.
TEST_F(RunnerOnEnginesTest, a_temp_table_is_found_whatever_case_names_it) {
    Kept here(path());
    ASSERT_TRUE(here.db);
    EXPECT_EQ("1,a", here.batch("CREATE TABLE #Kt (k int, v nvarchar(5)) INSERT INTO #KT (k, v) VALUES (1, N'a') "
                                "SELECT #kt.k, v FROM #kT"));
    EXPECT_EQ("2", here.batch("INSERT INTO #kt VALUES (2, N'b') SELECT count(*) FROM #KT"));
    EXPECT_EQ("1", here.batch("SELECT CASE WHEN OBJECT_ID('tempdb..#KT') IS NULL THEN 0 ELSE 1 END"));
    tsql::defineProcedure(here.db.get(), "RnCase", "",
                          "CREATE TABLE #Pt (k int) INSERT INTO #PT SELECT k FROM #KT SELECT sum(k) FROM #pt");
    EXPECT_EQ("3", here.call("RnCase"));
    EXPECT_EQ("", here.batch("DROP TABLE #KT"));
    EXPECT_EQ("0", here.batch("SELECT CASE WHEN OBJECT_ID('#kt') IS NULL THEN 0 ELSE 1 END"));
}

TEST_F(RunnerOnEnginesTest, object_id_finds_tables_of_the_database_and_of_the_connection_without_case) {
    Kept here(path());
    ASSERT_TRUE(here.db);
    struct Case {
        const char* name;
        bool found;
    } cases[] = {
        {"APP_Client", true}, {"dbo.app_client", true}, {"[dbo].[APP_CLIENT]", true}, {"no_such_table", false},
        {"#Mine", true},      {"tempdb..#MINE", true},  {"#other", false},
    };
    EXPECT_EQ("", here.batch("CREATE TABLE #mine (k int)"));
    for (const Case& c : cases)
        EXPECT_EQ(c.found ? "1" : "0",
                  here.batch(std::string("SELECT CASE WHEN OBJECT_ID('") + c.name + "') IS NULL THEN 0 ELSE 1 END"))
            << c.name;
    // The connection's own tables have numbers of their own (negative, as the server's).
    EXPECT_EQ("1", here.batch("SELECT CASE WHEN OBJECT_ID('#mine') < 0 AND OBJECT_ID('APP_Client') > 0 THEN 1 ELSE 0 END"));
}

// Counts the statements that read the engine's catalogue for a table's
// columns or its existence.
class CatalogueReads : public krdb::engine::StatementObserver {
public:
    explicit CatalogueReads(const krdb::engine::Dialect& d) {
        for (const char* q : {d.tableColumnsQuery(), d.tempTableExistsQuery()}) texts_.push_back(lower(q));
        krdb::engine::setStatementObserver(this);
    }
    ~CatalogueReads() override { krdb::engine::setStatementObserver(nullptr); }
    void running(const char* sql, int) override {
        const std::string s = lower(sql);
        for (const std::string& t : texts_)
            if (s.find(t) != std::string::npos) ++count;
    }
    int count = 0;

private:
    static std::string lower(std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    }
    std::vector<std::string> texts_;
};

// An INSERT without a column list into a table with an identity is written
// with the table's columns. Where the connection counts its own schema
// changes, the second look-up of the same #temp table reads neither its
// columns nor its existence again; a #temp table dropped and made again with other
// columns is read anew, also in a later batch and inside a transaction
// rolled back.
TEST_F(RunnerOnEnginesTest, table_columns_are_read_once_and_anew_after_the_connections_own_ddl) {
    Kept here(path());
    ASSERT_TRUE(here.db);
    int64_t ignored = 0;
    const bool counted = here.db->schemaChangeCount(ignored);
    EXPECT_EQ("", here.batch("CREATE TABLE #seen (id int IDENTITY(1,1), a int)\nINSERT INTO #seen VALUES (10)"));
    {
        CatalogueReads reads(here.db->dialect());
        EXPECT_EQ("", here.batch("INSERT INTO #seen VALUES (20)"));
        // Without the count a #temp table made in this session is read
        // again: the engine takes its version back on a rollback.
        if (counted) { EXPECT_EQ(0, reads.count); }
    }
    EXPECT_EQ("1,10;2,20", here.batch("SELECT id, a FROM #seen ORDER BY id"));
    struct Case {
        const char* name;
        const char* batch;
        const char* rows;
    } cases[] = {
        {"same batch",
         "DROP TABLE #seen\nCREATE TABLE #seen (id int IDENTITY(1,1), b nvarchar(10), c int)\n"
         "INSERT INTO #seen VALUES (N'x', 3)\nSELECT id, b, c FROM #seen",
         "1,x,3"},
        {"next batch", "DROP TABLE #seen\nCREATE TABLE #seen (id int IDENTITY(5,1), d int, e int, f int)",
         ""},
        {"its insert", "INSERT INTO #seen VALUES (7, 8, 9)\nSELECT id, d, e, f FROM #seen", "5,7,8,9"},
        {"rolled back",
         "BEGIN TRAN\nDROP TABLE #seen\nCREATE TABLE #seen (id int IDENTITY(1,1), g int)\n"
         "INSERT INTO #seen VALUES (1)\nROLLBACK",
         ""},
        {"after the rollback", "INSERT INTO #seen VALUES (1, 2, 3)\nSELECT id, d, e, f FROM #seen ORDER BY id",
         "5,7,8,9;6,1,2,3"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rows, here.batch(c.batch)) << c.name;
}

// Names are case-blind: a column a batch declares in mixed case (a #temp
// table, a table variable, its key, a bracketed name) is found by a
// reference, quoted or not, in any other case, on every engine; so are a
// database table's names.
TEST_F(RunnerOnEnginesTest, columns_declared_in_mixed_case_are_found_in_any_case) {
    Kept here(path());
    ASSERT_TRUE(here.db);
    struct Case {
        const char* name;
        const char* batch;
        const char* rows;
    } cases[] = {
        {"#temp table",
         "CREATE TABLE #mixed (agentId int, [OtherName] nvarchar(10))\n"
         "INSERT INTO #mixed (AGENTID, othername) VALUES (4, N'x')\nSELECT agentid, OTHERNAME FROM #mixed",
         "4,x"},
        {"table variable with a key and an identity",
         "DECLARE @e TABLE (seq int IDENTITY(1, 1), rowId int, PRIMARY KEY (rowId))\n"
         "INSERT INTO @e (ROWID) VALUES (7)\nINSERT INTO @e (rowid) VALUES (3)\n"
         "SELECT E.SEQ, E.ROWID FROM @e E ORDER BY E.rowid",
         "2,3;1,7"},
        // Quoted names compare without case too: [x] is the same name as x.
        {"quoted names of a #temp table's columns, an alias and a sort key",
         "CREATE TABLE #quoted (agentId int, [OtherName] nvarchar(10))\n"
         "INSERT INTO #quoted ([AGENTID], [othername]) VALUES (4, N'x'), (6, N'y'), (8, N'y')\n"
         "SELECT [Q].[AgentID] AS [Found] FROM #quoted [Q] WHERE [q].[OTHERNAME] = N'y' ORDER BY [FOUND] DESC",
         "8;6"},
        {"quoted names of a database table and its columns",
         "SELECT [C].[ID] FROM [dbo].[APP_Client] AS [C] WHERE [c].[Id] = 2", "2"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rows, here.batch(c.batch)) << c.name;
}

// SELECT ... INTO makes its table from the query's columns, computed ones
// too (an engine whose columns need a type gets the kind of each value),
// and copies the rows in with the engine's own parameters; INSERT ... EXEC
// copies a procedure's rows the same way.
TEST_F(RunnerOnEnginesTest, select_into_and_insert_exec_copy_computed_columns) {
    Kept here(path());
    ASSERT_TRUE(here.db);
    tsql::defineProcedure(here.db.get(), "RnPairs", "", "SELECT 1, N'one' UNION ALL SELECT 2, N'two'");
    struct Case {
        const char* name;
        const char* batch;
        const char* rows;
    } cases[] = {
        {"computed columns",
         "SELECT 2 + 3 AS n, N'a' + N'b' AS t, CAST(2.5 AS float) AS f, CAST(5000000000 AS bigint) AS big, "
         "CAST(7 AS decimal(5, 2)) AS d, NULL AS z INTO #made\n"
         "SELECT n + 1, t, f * 2, big + 1, z FROM #made WHERE t = N'AB'",
         "6,ab,5.000000,5000000001,NULL"},
        {"a table's columns beside computed ones, several rows",
         "CREATE TABLE #src (k int, w nvarchar(5))\nINSERT INTO #src VALUES (1, N'a'), (2, N'b'), (3, N'c')\n"
         "SELECT k, w, k * 10 AS tenfold INTO #copied FROM #src WHERE k > 1\n"
         "SELECT count(*), sum(tenfold), max(w) FROM #copied WHERE w = N'B' OR k = 3",
         "2,50,c"},
        {"no rows",
         "SELECT 1 AS n, N'x' AS t INTO #none WHERE 1 = 0\nINSERT INTO #none VALUES (4, N'y')\n"
         "SELECT n, t FROM #none",
         "4,y"},
        {"INSERT ... EXEC into a table variable",
         "DECLARE @r TABLE (k int, v nvarchar(10))\nINSERT INTO @r EXEC RnPairs\nSELECT k, v FROM @r ORDER BY k",
         "1,one;2,two"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rows, here.batch(c.batch)) << c.name;
}

}  // namespace

namespace {

// Every statement the engine runs while it is installed.
class StatementsRun : public krdb::engine::StatementObserver {
public:
    StatementsRun() { krdb::engine::setStatementObserver(this); }
    ~StatementsRun() override { krdb::engine::setStatementObserver(nullptr); }
    void running(const char* sql, int) override { texts.push_back(sql); }
    std::vector<std::string> texts;
};

// A result whole: its column names, then each value with its kind.
std::string shown(int rc, const tsql::ResultSet& rs, const std::string& err) {
    if (rc) return "ERR" + std::to_string(rc) + ": " + err;
    std::string s = "[";
    for (const auto& c : rs.columns) s += "<" + c + ">";
    s += "]";
    for (size_t r = 0; r < rs.rowCount(); ++r) {
        size_t width = 0;
        const tsql::Value* row = rs.row(r, width);
        s += r ? "; " : " ";
        for (size_t c = 0; c < width; ++c) {
            const tsql::Value& v = row[c];
            s += c ? ", " : "";
            switch (v.type) {
            case tsql::Value::Type::Null: s += "null"; break;
            case tsql::Value::Type::Integer: s += "int " + std::to_string(v.i); break;
            case tsql::Value::Type::Real: s += "real " + std::to_string(v.r); break;
            case tsql::Value::Type::Text: s += "text '" + v.s + "'"; break;
            case tsql::Value::Type::Blob: s += "blob " + std::to_string(v.s.size()); break;
            }
        }
    }
    return s;
}

}  // namespace

// A SELECT without FROM whose every item the layer works out from variables
// and literals hands on the row the engine would: the same column names
// (each engine names an item without a name its own way), values of the
// same kinds, NULLs, and @@ROWCOUNT 1 after it; only it runs no statement.
// The same list read from a one-row table is the engine's answer, and
// where an item is not the layer's to work out, the row is the engine's.
TEST_F(RunnerOnEnginesTest, a_row_of_values_alone_is_the_one_the_engine_would_hand_on) {
    Kept here(path());
    ASSERT_TRUE(here.db);
    const std::string declared =
        "DECLARE @t nvarchar(20), @n int, @b bigint, @none nvarchar(5), @nint int, @out nvarchar(max) "
        "SET @t = N'abc' SET @n = 7 SET @b = 9000000000 SET @out = N'<r>' ";
    const struct {
        const char* list;
        bool byLayer;
    } cases[] = {
        {"@out + N'</r>'", true},
        {"@t, @n, @b, @none", true},
        {"N'lit', 12", true},
        {"@t AS Named, @n AS [Mixed Case], @t [bare], n = @n", true},
        {"@t + @none AS joined, ISNULL(@none, N'z') AS chosen", true},
        {"LEN(@t), REPLACE(@t, N'b', N'<b>'), CAST(@n AS nvarchar(12))", true},
        {"CASE WHEN @none IS NULL THEN 1 ELSE 0 END", true},
        // Conditions in parentheses, a NULL among them; parentheses around a value.
        {"CASE WHEN @n = 1 OR (@n = 7 AND (@b = 3 OR @b = 9000000000)) THEN 1 ELSE 0 END", true},
        {"CASE WHEN (@nint = 1 OR @n = 7) AND NOT (@n = 8) THEN 1 ELSE 0 END", true},
        {"CASE WHEN (@nint = 1 OR @n = 6) THEN 1 ELSE 0 END, CASE WHEN (@n + 1) = 8 THEN 1 ELSE 0 END", true},
        {"ISNULL(@t, N'') + N'q', (@t)", true},
        {"@t AS x, @t AS x", true},
        {"@n + 1, @n * @b, CAST(@b - @n AS nvarchar(20)), @n + @nint, NULL", true},
        // The engine's: a division.
        {"@n / 2", false},
        {"@@ROWCOUNT", true},
        {"@@FETCH_STATUS, @@TRANCOUNT, @@ERROR, @@IDENTITY, SCOPE_IDENTITY()", true},
        {"@@ROWCOUNT + @n AS more", true},
    };
    const krdb::engine::Engine& engine = krdb::engine::current();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        tsql::ResultSet fromTable;
        std::string err;
        int rc = tsql::runBatch(here.db.get(),
                                declared + "SELECT " + c.list + " FROM (SELECT 1 AS one) AS one_row "
                                "SELECT @@ROWCOUNT AS counted", {}, fromTable, err);
        const std::string engines = shown(rc, fromTable, err);
        ASSERT_EQ(0, rc) << engines;
        StatementsRun seen;
        const unsigned long long before = engine.roundTrips();
        tsql::ResultSet alone;
        rc = tsql::runBatch(here.db.get(), declared + "SELECT " + c.list + " SELECT @@ROWCOUNT AS counted", {},
                            alone, err);
        EXPECT_EQ(engines, shown(rc, alone, err));
        // The @@ROWCOUNT after it is the layer's to read too.
        const size_t statements = c.byLayer ? 0 : 1;
        EXPECT_EQ(statements, seen.texts.size());
        if (c.byLayer) { EXPECT_EQ(0u, engine.roundTrips() - before); }
    }
    // Nobody reading the names: the row alone.
    tsql::ResultSet byPosition;
    byPosition.withColumns = false;
    std::string err;
    EXPECT_EQ("[] text 'abc', null",
              shown(tsql::runBatch(here.db.get(), declared + "SELECT @t AS t, @none", {}, byPosition, err),
                    byPosition, err));
}
// Two values compared under a collation given with COLLATE answer as the
// engine would compare them: each case's six comparisons are read once from
// a one-row table (the engine's answer) and once alone, where the layer
// works out those it can (none runs a statement) and hands the others to
// the engine. Case, accents, trailing blanks (which the embedded engine's
// collations ignore and the server's count), empty texts, NULLs, a number
// beside a text, the order of bytes, the collation given to the left, to
// the right or to both.
TEST_F(RunnerOnEnginesTest, a_collated_comparison_of_values_is_the_one_the_engine_would_make) {
    Kept here(path());
    ASSERT_TRUE(here.db);
    const bool server = std::string(krdb::engine::current().name()) != "sqlite";
    enum By { kLayer, kFileOnly, kEngine };  // who answers: the layer on every engine, on the file alone, nobody
    const struct {
        const char* a;  // the values, as T-SQL (declared nvarchar(20), or int where @n is named)
        const char* b;
        const char* collated;  // the comparison, of @a and @b, with <op> where the operator goes
        By by;
    } cases[] = {
        {"N'abc'", "N'abc'", "@a <op> @b COLLATE Latin1_General_CS_AS", kLayer},
        {"N'abc'", "N'abd'", "@a <op> @b COLLATE Latin1_General_CS_AS", kLayer},
        {"N'abc'", "N'ABC'", "@a <op> @b COLLATE Latin1_General_CS_AS", kLayer},
        {"N'Zebra'", "N'apple'", "@a <op> @b COLLATE Latin1_General_CS_AS", kLayer},
        {"N'ab'", "N'abc'", "@a <op> @b COLLATE Latin1_General_CS_AS", kLayer},
        {"N'\u00e9t\u00e9'", "N'ete'", "@a <op> @b COLLATE Latin1_General_CS_AS", kLayer},
        {"N'\u00e9'", "N'f'", "@a <op> @b COLLATE Latin1_General_BIN", kLayer},
        {"N'abc'", "N'abc  '", "@a <op> @b COLLATE Latin1_General_CS_AS", kLayer},
        {"N' abc'", "N'abc'", "@a <op> @b COLLATE Latin1_General_CS_AS", kLayer},
        {"N''", "N''", "@a <op> @b COLLATE Latin1_General_CS_AS", kLayer},
        {"N''", "N' '", "@a <op> @b COLLATE Latin1_General_CS_AS", kLayer},
        {"N'abc'", "N'ABC'", "@a COLLATE Latin1_General_CS_AS <op> @b", kLayer},
        {"N'abc'", "N'ABC'", "@a COLLATE Latin1_General_CS_AS <op> @b COLLATE Latin1_General_CS_AS", kLayer},
        {"NULL", "N'x'", "ISNULL(@a, N'') <op> ISNULL(@b, N'') COLLATE Latin1_General_CS_AS", kLayer},
        {"NULL", "NULL", "ISNULL(@a, N'') <op> ISNULL(@b, N'') COLLATE Latin1_General_CS_AS", kLayer},
        {"N'5'", "NULL", "@a <op> CAST(@n AS nvarchar(20)) COLLATE Latin1_General_CS_AS", kLayer},
        {"N'a'", "N'b'", "(@a + N'x') <op> (@b + N'x') COLLATE Latin1_General_CS_AS", kLayer},
        // Under the default and the accent-blind collation: the server's own order.
        {"N'abc'", "N'ABC'", "@a <op> @b COLLATE Latin1_General_CI_AS", kFileOnly},
        {"N'\u00e9t\u00e9'", "N'ETE'", "@a <op> @b COLLATE Latin1_General_CI_AI", kFileOnly},
        // A NULL, a number, two collations, a collation given inside a
        // joined text (which each engine passes on by its rules): the engine's.
        {"N'a'", "N'b'", "@a + N'x' <op> @b + N'x' COLLATE Latin1_General_CS_AS", kEngine},
        {"NULL", "N'x'", "@a <op> @b COLLATE Latin1_General_CS_AS", kEngine},
        {"N'x'", "NULL", "@a <op> @b COLLATE Latin1_General_CS_AS", kEngine},
        {"N'5'", "NULL", "@n <op> @a COLLATE Latin1_General_CS_AS", kEngine},
        {"N'abc'", "N'ABC'", "@a COLLATE Latin1_General_CI_AS <op> @b COLLATE Latin1_General_CS_AS", kEngine},
    };
    const char* const ops[] = {"=", "<>", "<", "<=", ">", ">="};
    const krdb::engine::Engine& engine = krdb::engine::current();
    for (const auto& c : cases) {
        std::string list;
        for (const char* op : ops) {
            std::string cond = c.collated;
            cond.replace(cond.find("<op>"), 4, op);
            list += std::string(list.empty() ? "" : ", ") + "CASE WHEN " + cond + " THEN 1 ELSE 0 END";
        }
        SCOPED_TRACE(list);
        const std::string declared = std::string("DECLARE @a nvarchar(20), @b nvarchar(20), @n int SET @a = ") + c.a +
                                     " SET @b = " + c.b + " SET @n = 5 ";
        tsql::ResultSet fromTable;
        std::string err;
        int rc = tsql::runBatch(here.db.get(), declared + "SELECT " + list + " FROM (SELECT 1 AS one) AS one_row", {},
                                fromTable, err);
        const std::string engines = shown(rc, fromTable, err);
        StatementsRun seen;
        const unsigned long long before = engine.roundTrips();
        tsql::ResultSet alone;
        rc = tsql::runBatch(here.db.get(), declared + "SELECT " + list, {}, alone, err);
        EXPECT_EQ(engines, shown(rc, alone, err));
        // The engine's answer may be its refusal (two collations on the
        // server), made before anything runs.
        const bool byLayer = c.by == kLayer || (c.by == kFileOnly && !server);
        if (byLayer || rc == 0) {
            EXPECT_EQ(byLayer ? 0u : 1u, seen.texts.size()) << ::testing::PrintToString(seen.texts);
        }
        if (byLayer) { EXPECT_EQ(0u, engine.roundTrips() - before); }
    }
}

namespace {

// The layer's own values (SCOPE_IDENTITY(), @@IDENTITY, @@ROWCOUNT) set into
// variables and selected cost no statement: a batch that reads them runs
// the statements of its insert alone, and answers what the engine would.
TEST_F(RunnerOnEnginesTest, the_layers_own_values_are_read_without_a_statement) {
    Kept here(path());
    ASSERT_TRUE(here.db);
    EXPECT_EQ("", here.batch("CREATE TABLE #own (id int IDENTITY(1,1) PRIMARY KEY, v int) INSERT INTO #own (v) VALUES (0)"));
    size_t insertAlone = 0;
    {
        StatementsRun seen;
        EXPECT_EQ("", here.batch("INSERT INTO #own (v) VALUES (1)"));
        insertAlone = seen.texts.size();
    }
    StatementsRun seen;
    EXPECT_EQ("3,1,3,3", here.batch("DECLARE @p int, @q int, @r bigint "
                                    "INSERT INTO #own (v) VALUES (2) "
                                    "SET @p = SCOPE_IDENTITY() SET @q = @@ROWCOUNT SET @r = @@IDENTITY "
                                    "SELECT @p, @q, @r, SCOPE_IDENTITY()"));
    EXPECT_EQ(insertAlone, seen.texts.size());
}

}  // namespace
