// A catalogue function (T-SQL CREATE FUNCTION, krdb_function) that another
// host replaces, drops or makes, while a connection here has called it, is
// the one that connection's next call runs: the functions a connection
// keeps serve only while the catalogue's version is the one they were read
// at. On whichever engine the suite runs, on a database this process made or
// another made; the change is written by another connection of this
// process, or by another process, as the catalogue's rows alone (as a
// database put back from a copy changes them).
#include "../../support/AnotherProcess.h"
#include "../../support/TestDatabase.h"
#include "BatchOutcome.h"

#include "db/engine/Engine.h"
#include "db/tsql/StatementCache.h"
#include "db/tsql/Tsql.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using batchoutcome::text;

using batchoutcome::Kept;

// Registered in C++ under the name the catalogue gains and loses: a call
// finds the catalogue's function first, this one while there is none.
const bool s_registered = (tsql::registerScalarFunction("XhAnswer", 1, [](const std::vector<tsql::Value>& a) {
                               return tsql::Value::integer(a[0].i + 1);
                           }),
                           true);

// The catalogue's rows, written as another host's plain SQL.
const char* kMade =
    "INSERT INTO krdb_function (name, params, returns, body) "
    "VALUES ('XhAnswer', '@x int', 'INT', 'BEGIN RETURN @x + 100 END')";
const char* kReplaced = "UPDATE krdb_function SET body = 'BEGIN RETURN @x + 200 END' WHERE name = 'XhAnswer'";
const char* kDropped = "DELETE FROM krdb_function WHERE name = 'XhAnswer'";

class CatalogFunctionsAcrossHosts : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // The catalogue's tables and its version, as a database that holds
        // procedure bodies has them.
        std::unique_ptr<krdb::engine::DriverConnection> c = owndb::open(path());
        ASSERT_TRUE(c);
        tsql::ensureProcedureCatalog(c.get());
    }
    // Runs sql on the database as another host: another connection of this
    // process, or another process.
    void elsewhere(bool anotherProcess, const char* sql) {
        if (anotherProcess) {
            ASSERT_EQ(0, testproc::inAnotherProcess(path(), sql)) << sql;
            return;
        }
        std::unique_ptr<krdb::engine::DriverConnection> c = owndb::open(path());
        ASSERT_TRUE(c);
        ASSERT_EQ(krdb::engine::code::kOk, c->exec(sql)) << c->lastError() << "\n" << sql;
    }
};

TEST_F(CatalogFunctionsAcrossHosts, a_function_made_replaced_or_dropped_elsewhere_is_seen_at_the_next_call) {
    Kept here(path());
    ASSERT_TRUE(here.db);
    EXPECT_EQ("", here.batch("CREATE TABLE xh_written (k int)"));
    // A call worked out alone, a call before a statement that reads, and a
    // call inside a condition of the flow.
    const char* calls[] = {
        "DECLARE @v int SET @v = dbo.XhAnswer(1) SELECT @v",
        "SELECT COUNT(*) + dbo.XhAnswer(1) FROM krdb_function WHERE name = 'nothing'",
        "IF dbo.XhAnswer(1) > 150 SELECT 'high' ELSE SELECT dbo.XhAnswer(1)",
    };
    // Where the call is made: on no transaction, in a transaction begun
    // after the change, and in one that has written before the call.
    enum Scope { kNone, kRead, kWritten };
    const struct {
        const char* change;  // by another host, before the call
        const char* answer[3];  // of each call
    } steps[] = {
        {nullptr, {"2", "2", "2"}},                      // none in the catalogue: the C++ body
        {kMade, {"101", "101", "101"}},                  // one made where there was none
        {kReplaced, {"201", "201", "high"}},             // its body replaced
        {kDropped, {"2", "2", "2"}},                     // dropped: the C++ body again
    };
    for (bool anotherProcess : {false, true}) {
        for (Scope scope : {kNone, kRead, kWritten}) {
            for (const auto& step : steps) {
                SCOPED_TRACE(std::string(anotherProcess ? "another process" : "another connection") +
                             (scope == kNone ? ", no transaction" : scope == kRead ? ", a transaction" : ", a transaction that wrote") +
                             ", after " + (step.change ? step.change : "nothing"));
                if (step.change) elsewhere(anotherProcess, step.change);
                for (size_t i = 0; i < 3; ++i) {
                    SCOPED_TRACE(calls[i]);
                    if (scope != kNone) { ASSERT_EQ(krdb::engine::code::kOk, here.db->begin()) << here.db->lastError(); }
                    if (scope == kWritten) { EXPECT_EQ("", here.batch("INSERT INTO xh_written VALUES (1)")); }
                    EXPECT_EQ(step.answer[i], here.batch(calls[i]));
                    // Again, with what the first call kept.
                    EXPECT_EQ(step.answer[i], here.batch(calls[i]));
                    if (scope != kNone) { ASSERT_EQ(krdb::engine::code::kOk, here.db->rollback()) << here.db->lastError(); }
                }
            }
        }
    }
}

// Inside a transaction the connection's own change of a function is the one
// its next call runs, also after a call in it (before or after the
// transaction wrote) found what was committed; a rollback (whole, or to a
// savepoint) puts the committed one back for the call after it.
TEST_F(CatalogFunctionsAcrossHosts, an_own_change_inside_a_transaction_is_seen_and_undone_with_it) {
    Kept here(path());
    ASSERT_TRUE(here.db);
    elsewhere(false, kMade);
    const char* call = "SELECT dbo.XhAnswer(1)";
    EXPECT_EQ("101", here.batch(call));  // kept
    const struct {
        const char* what;
        const char* change;
        const char* answer;  // after the change, in the transaction
    } cases[] = {
        {"replaced", "CREATE FUNCTION dbo.XhAnswer (@x int) RETURNS int AS BEGIN RETURN @x + 300 END", "301"},
        {"dropped", "DELETE FROM krdb_function WHERE name = 'XhAnswer'", "2"},
    };
    EXPECT_EQ("", here.batch("CREATE TABLE xh_own (k int)"));
    for (const auto& c : cases) {
        for (int variant = 0; variant < 4; ++variant) {
            const bool toSavepoint = variant & 1, wroteFirst = variant & 2;
            SCOPED_TRACE(std::string(c.what) + (toSavepoint ? ", rolled back to a savepoint" : ", rolled back") +
                         (wroteFirst ? ", in a transaction that wrote before" : ""));
            ASSERT_EQ(krdb::engine::code::kOk, here.db->begin()) << here.db->lastError();
            if (wroteFirst) { EXPECT_EQ("", here.batch("INSERT INTO xh_own VALUES (1)")); }
            EXPECT_EQ("101", here.batch(call));
            if (toSavepoint) { ASSERT_EQ(krdb::engine::code::kOk, here.db->savepoint("xh")) << here.db->lastError(); }
            EXPECT_EQ("", here.batch(c.change));
            EXPECT_EQ(c.answer, here.batch(call));
            EXPECT_EQ(c.answer, here.batch(call));
            if (toSavepoint) {
                ASSERT_EQ(krdb::engine::code::kOk, here.db->rollbackTo("xh")) << here.db->lastError();
                EXPECT_EQ("101", here.batch(call));
                ASSERT_EQ(krdb::engine::code::kOk, here.db->commit()) << here.db->lastError();
            } else {
                ASSERT_EQ(krdb::engine::code::kOk, here.db->rollback()) << here.db->lastError();
            }
            EXPECT_EQ("101", here.batch(call));
        }
    }
    // The change and the calls around it in one batch (in a transaction
    // rolled back first, then on none).
    for (bool inTransaction : {true, false}) {
        SCOPED_TRACE(inTransaction ? "one batch in a transaction" : "one batch");
        if (inTransaction) { ASSERT_EQ(krdb::engine::code::kOk, here.db->begin()) << here.db->lastError(); }
        EXPECT_EQ("101,2", here.batch("DECLARE @a int = dbo.XhAnswer(1) DELETE FROM krdb_function WHERE name = 'XhAnswer' "
                                      "SELECT @a, dbo.XhAnswer(1)"));
        if (inTransaction) {
            ASSERT_EQ(krdb::engine::code::kOk, here.db->rollback()) << here.db->lastError();
            EXPECT_EQ("101", here.batch(call));
        } else {
            EXPECT_EQ("2", here.batch(call));
        }
    }
}

// The exchanges with a database server a call of a kept function costs (the
// engine's count; none on the embedded engine): the check that the kept
// functions are current reads the catalogue's version once in a batch, unless
// the run already read it: in an exchange of its own (one more than when a
// connection trusted what it kept) where the call's arguments are worked out
// by the layer, along with the read of its arguments where the engine works
// them out (no more). A procedure's check of its definition, which goes with
// its body's first statement, reads it too, so a call in the body after that
// statement costs nothing more.
TEST_F(CatalogFunctionsAcrossHosts, a_kept_function_call_costs_the_exchanges_counted_here) {
    Kept here(path());
    ASSERT_TRUE(here.db);
    elsewhere(false, kMade);
    EXPECT_EQ("", here.batch("CREATE TABLE xh_rows (id int PRIMARY KEY, n int) INSERT INTO xh_rows VALUES (1, 101)"));
    tsql::defineProcedure(here.db.get(), "XhAfterRead", "@k int",
                          "DECLARE @n int SELECT @n = n FROM xh_rows WHERE id = @k SELECT @n + dbo.XhAnswer(@k)");
    // A body whose first work is a call of a function registered in C++
    // that answers from its arguments alone (none of the catalogue's).
    tsql::defineProcedure(here.db.get(), "XhComputeFirst", "@k int",
                          "DECLARE @t bigint SET @t = dbo.getUnixTime('2024-01-01') "
                          "SELECT n + @t - 1704067200 FROM xh_rows WHERE id = @k");
    const krdb::engine::Engine& engine = krdb::engine::current();
    const bool server = std::string(engine.name()) != "sqlite";
    const struct {
        const char* work;
        const char* batch;
        bool inTransaction;
        const char* answer;
        unsigned long long exchanges;  // on a server
    } cases[] = {
        {"a call worked out alone (the check)", "DECLARE @v int SET @v = dbo.XhAnswer(1) SELECT @v", false, "101", 1},
        {"a call before the statement that reads (the check, the statement)",
         "SELECT n FROM xh_rows WHERE n = dbo.XhAnswer(0) + 1", false, "101", 2},
        {"a call whose argument the engine works out (the check sent along with that read, the statement)",
         "SELECT n FROM xh_rows WHERE n = dbo.XhAnswer(ABS(-1))", false, "101", 2},
        {"two calls in one batch (one check)",
         "DECLARE @v int SET @v = dbo.XhAnswer(1) SELECT n + @v - dbo.XhAnswer(1) FROM xh_rows WHERE id = 1", false,
         "101", 2},
        {"a call in a transaction (the check with the BEGIN)", "DECLARE @v int SET @v = dbo.XhAnswer(1) SELECT @v", true,
         "101", 1},
        {"a call in a procedure's body after its first read (the read with the body's check, the closing SELECT)",
         "EXEC XhAfterRead 1", false, "202", 2},
        // Its check goes before the call, which then knows the version (the
        // check's own read, the body's read; one more than when a connection
        // trusted that the catalogue still held no function of the name).
        {"a call in a procedure's body before its first read (the check, the read)", "EXEC XhComputeFirst 1", false,
         "101", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.work);
        EXPECT_EQ(c.answer, here.batch(c.batch));  // what is kept is read before counting
        const unsigned long long before = engine.roundTrips();
        if (c.inTransaction) { ASSERT_EQ(krdb::engine::code::kOk, here.db->begin()) << here.db->lastError(); }
        EXPECT_EQ(c.answer, here.batch(c.batch));
        if (c.inTransaction) { ASSERT_EQ(krdb::engine::code::kOk, here.db->commit()) << here.db->lastError(); }
        EXPECT_EQ(server ? c.exchanges : 0u, engine.roundTrips() - before);
    }
}

}  // namespace
