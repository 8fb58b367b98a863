// What a connection keeps of the procedures called on it (their plans: the
// parsed definition and its statements, prepared once and bound anew on each
// call) on a real database file: answers equal to those of a connection that
// keeps nothing, call after call; a kept plan follows every change of the
// definition or of the tables, made by this connection, by another one or by
// another process, and never one rolled back; what a connection keeps is
// bounded and its session ends with it.
#include "../../support/AnotherProcess.h"
#include "../../support/SqliteHandle.h"
#include "../../support/TestDatabase.h"
#include "BatchOutcome.h"

#include "db/layer/DBconnection.h"
#include "db/tsql/dialect/Dialect.h"
#include "db/tsql/StatementCache.h"
#include "db/tsql/Tsql.h"
#include "db/tsql/TsqlValue.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using testproc::inAnotherProcess;

using batchoutcome::text;

std::string call(krdb::engine::DriverConnection* db, const std::string& name, const std::vector<tsql::Value>& args) {
    tsql::ResultSet rs;
    std::string err;
    int rc = tsql::execProcedure(db, name, args, rs, err);
    return text(rc, rs, err);
}

// Reads the rows a call left on its statement into rs, after those read
// before it; false when a later row fails.
bool readRest(tsql::CachedStatement& rest, tsql::ResultSet& rs) {
    int step = krdb::engine::code::kRow;
    for (; step == krdb::engine::code::kRow; step = rest.get()->step()) {
        std::vector<tsql::Value> row(static_cast<size_t>(rest.get()->columnCount()));
        rest.get()->readRow(row.data(), row.size());
        if (rs.flat) rs.addRow(std::move(row));
        else rs.rows.push_back(std::move(row));
    }
    return step == krdb::engine::code::kDone;
}

// As call, into a flat result taking values by position, kept from call to
// call as a binding keeps its own (the cells of earlier rows written over).
// With leaveRest the last result may be left on its statement and is then
// read from there as it is fetched.
std::string callFlat(krdb::engine::DriverConnection* db, tsql::ResultSet& rs, const std::string& name, const std::vector<tsql::Value>& args,
                     bool leaveRest = false) {
    rs.flat = true;
    rs.withColumns = false;
    rs.clearRows();
    std::string err;
    tsql::CachedStatement rest;
    int rc = tsql::execProcedure(db, name, args, rs, err, nullptr, leaveRest ? &rest : nullptr);
    if (rc == 0 && rest && !readRest(rest, rs)) return "ERR on a later row: " + std::string(db->lastError());
    return text(rc, rs, err);
}

// As call, but the procedure may leave its last result on its statement:
// its rows are read from there, after those read before it.
std::string callLeavingRest(krdb::engine::DriverConnection* db, const std::string& name, const std::vector<tsql::Value>& args) {
    tsql::ResultSet rs;
    std::string err;
    tsql::CachedStatement rest;
    int rc = tsql::execProcedure(db, name, args, rs, err, nullptr, &rest);
    if (rc == 0 && rest && !readRest(rest, rs)) return "ERR on a later row: " + std::string(db->lastError());
    return text(rc, rs, err);
}

std::string batch(krdb::engine::DriverConnection* db, const std::string& sql) {
    tsql::ResultSet rs;
    std::string err;
    int rc = tsql::runBatch(db, sql, {}, rs, err);
    return text(rc, rs, err);
}

void exec(krdb::engine::DriverConnection* db, const std::string& sql) {
    ASSERT_EQ(krdb::engine::code::kOk, db->exec(sql)) << db->lastError() << "\n" << sql;
}

// Statements the connection has prepared and not finalised (as SQLite counts them).
using sqlitetest::statementsOf;

// A procedure of a table of cases and the arguments of its calls.
struct Proc {
    const char* name;
    const char* params;
    const char* body;
    std::vector<std::vector<tsql::Value>> calls;
};

// A connection with no statement cache (it keeps nothing between calls), on
// a database of its own at path (a second database of the test) made by the
// statements given (written as the schema scripts are, for every engine).
std::unique_ptr<krdb::engine::DriverConnection> openPlain(const std::string& path,
                                                   std::initializer_list<const char*> statements) {
    std::unique_ptr<krdb::engine::DriverConnection> plain = krdb::engine::current().open(path);
    for (const char* t : statements) exec(plain.get(), plain->dialect().schemaScript(t));
    return plain;
}

class ProcedurePlanTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("CREATE TABLE pl_t (v INTEGER)");
        sql("CREATE TABLE pl_u (k INTEGER PRIMARY KEY)");
        sql("CREATE TABLE pl_id (id INTEGER PRIMARY KEY AUTOINCREMENT, v INTEGER)");
        sql("CREATE TABLE pl_s (k INTEGER, name TEXT)");
        sql("INSERT INTO pl_s VALUES (1, 'a'), (2, 'b')");
    }
};

// The connection the library runs procedures on keeps their plans; a
// connection with no statement cache keeps nothing. Every procedure of the
// table runs on both, on two copies of one database, call after call, and
// answers the same each time.
TEST_F(ProcedurePlanTest, a_kept_plan_answers_as_a_connection_that_keeps_nothing_on_every_call) {
    using V = tsql::Value;
    const std::vector<Proc> procs = {
        {"PlLoop", "@n int",
         "DECLARE @i int = 0 WHILE @i < @n BEGIN INSERT INTO pl_t (v) VALUES (@i) SET @i = @i + 1 END "
         "SELECT COUNT(*), SUM(v) FROM pl_t",
         {{V::integer(3)}, {V::integer(0)}, {V::integer(2)}}},
        {"PlCursor", "@min int",
         "DECLARE @v int, @s int = 0 DECLARE c CURSOR LOCAL FOR SELECT v FROM pl_t WHERE v >= @min "
         "OPEN c FETCH NEXT FROM c INTO @v WHILE @@FETCH_STATUS = 0 BEGIN SET @s = @s + @v "
         "FETCH NEXT FROM c INTO @v END CLOSE c DEALLOCATE c SELECT @s, @@FETCH_STATUS",
         {{V::integer(1)}, {V::integer(2)}, {V::integer(9)}}},
        {"PlScoped", "@max int",
         "DECLARE @t TABLE (v int) INSERT INTO @t SELECT v FROM pl_t WHERE v < @max "
         "SELECT v INTO #x FROM @t SELECT COUNT(*) FROM #x",
         {{V::integer(2)}, {V::integer(1)}, {V::integer(5)}}},
        {"PlRecurse", "@d int",
         "IF @d > 0 BEGIN DECLARE @e int = @d - 1 EXEC PlRecurse @e END SELECT @d",
         {{V::integer(2)}, {V::integer(0)}, {V::integer(3)}}},
        // Values of other types (and none) in the same statement, call after call.
        {"PlTypes", "@a nvarchar(20) = NULL, @n int = NULL",
         "SELECT @a, @n, ISNULL(@a, N'none'), @n + 1",
         {{V::text("x"), V::null()}, {V::null(), V::integer(5)}, {}, {V::text("O'Brien"), V::integer(-1)}}},
        {"PlIdentity", "@v int",
         "INSERT INTO pl_id (v) VALUES (@v) SELECT @@ROWCOUNT, @@IDENTITY, SCOPE_IDENTITY(), @v",
         {{V::integer(7)}, {V::integer(8)}, {V::integer(9)}}},
        // Last results read as they are fetched: several rows, none, after a
        // result read before, with the procedure reached again from within.
        {"PlRows", "@k int",
         "IF @k < 0 BEGIN SELECT -1 RETURN END SELECT name FROM pl_s WHERE k = 1 SELECT k, name FROM pl_s "
         "WHERE k >= @k ORDER BY k",
         {{V::integer(1)}, {V::integer(2)}, {V::integer(9)}, {V::integer(-1)}}},
        {"PlNested", "@d int",
         "IF @d > 0 BEGIN DECLARE @e int = @d - 1 EXEC PlNested @e END SELECT k, @d FROM pl_s ORDER BY k",
         {{V::integer(0)}, {V::integer(2)}}},
        // Parameters given by position, by name (in other letter cases) and
        // by default, the procedure reached under another spelling of its
        // name from within; a variable one call declared is not there for
        // the next call that does not.
        {"PlNamed", "@First int, @second nvarchar(10) = N'd', @third bigint = 5",
         "IF @First > 1 BEGIN DECLARE @f int = @First - 1 EXEC [dbo].[PLNAMED] @second = N'in', @FIRST = @f END "
         "IF @First = 1 BEGIN DECLARE @z nvarchar(10) SET @z = @second END SELECT @First, @second, @third, @z",
         {{V::integer(1)}, {V::integer(0), V::text("x"), V::integer(7)}, {V::integer(3), V::null()}}},
        // A failing call leaves nothing behind for the next one.
        {"PlFails", "@k int",
         "INSERT INTO pl_u (k) VALUES (@k) IF @k < 0 SELECT @undeclared SELECT COUNT(*) FROM pl_u",
         {{V::integer(1)}, {V::integer(1)}, {V::integer(-1)}, {V::integer(2)}, {V::text("x")}}},
    };
    // The connection that keeps nothing works on a database of its own with the same tables and rows.
    std::unique_ptr<krdb::engine::DriverConnection> plainDb = openPlain(secondDatabase(),
                               {"CREATE TABLE pl_t (v INTEGER)", "CREATE TABLE pl_u (k INTEGER PRIMARY KEY)",
                                "CREATE TABLE pl_id (id INTEGER PRIMARY KEY AUTOINCREMENT, v INTEGER)",
                                "CREATE TABLE pl_s (k INTEGER, name TEXT)", "INSERT INTO pl_s VALUES (1, 'a'), (2, 'b')"});
    krdb::engine::DriverConnection* const plain = plainDb.get();
    krdb::PooledConnection kept(path());
    ASSERT_EQ(nullptr, tsql::StatementCache::of(plain));
    for (krdb::engine::DriverConnection* db : {plain, kept.handle()}) {
        tsql::ensureProcedureCatalog(db);
        for (const Proc& p : procs) tsql::defineProcedure(db, p.name, p.params, p.body);
    }
    for (int round = 0; round < 3; ++round)
        for (const Proc& p : procs)
            for (size_t i = 0; i < p.calls.size(); ++i) {
                EXPECT_EQ(call(plain, p.name, p.calls[i]), call(kept.handle(), p.name, p.calls[i]))
                    << p.name << " call " << i << " round " << round;
                EXPECT_EQ(callLeavingRest(plain, p.name, p.calls[i]), callLeavingRest(kept.handle(), p.name, p.calls[i]))
                    << p.name << " call " << i << " round " << round << ", its last result read as fetched";
            }
    EXPECT_EQ(procs.size(), kept.statements().definitionsKept());
    // Calling them again prepares nothing (but for the texts naming one
    // call's table variables, which are that call's alone).
    const size_t before = statementsOf(kept.handle());
    for (const Proc& p : procs)
        if (std::string(p.name) != "PlScoped")
            for (const auto& args : p.calls) {
                call(kept.handle(), p.name, args);
                callLeavingRest(kept.handle(), p.name, args);
            }
    EXPECT_EQ(before, statementsOf(kept.handle())) << "a call prepared its statements again";
}

// A body of one SELECT whose rows are the result (a look-up's procedure)
// answers into a flat result, call after call, as on a connection that keeps
// nothing: its parameters of every type converted, or failing, alike; a row
// that fails to convert fails the call whole; a body that is more than that
// SELECT answers as before; a definition changed by another process runs
// from the next call on.
TEST_F(ProcedurePlanTest, a_body_of_one_select_answers_into_a_flat_result_as_any_body) {
    using V = tsql::Value;
    const std::vector<Proc> procs = {
        {"PsTypes", "@i int, @b bigint, @t nvarchar(6), @c char(3), @d datetime, @m decimal(6,2), @f float",
         "SET NOCOUNT ON\nSELECT @i, @b, @t, @c, @d, @m, @f\nSET NOCOUNT OFF",
         {{V::integer(1), V::integer(int64_t(1) << 40), V::text("abc"), V::text("x"), V::text("2020-01-02 03:04:05"),
           V::text("1.5"), V::real(2.5)},
          {V::text("12"), V::text("7"), V::integer(5), V::integer(42), V::null(), V::integer(3), V::integer(1)},
          {V::null(), V::null(), V::text("O'Brien and more"), V::text("abcdef"), V::text("2021-12-31"),
           V::text("-0.125"), V::text("1e3")},
          {V::integer(int64_t(3000000000)), V::integer(1), V::null(), V::null(), V::null(), V::null(), V::null()},
          {V::text("x"), V::integer(1), V::null(), V::null(), V::null(), V::null(), V::null()},
          {V::integer(1), V::integer(1), V::null(), V::null(), V::text("not a date"), V::null(), V::null()},
          {},
          {V::integer(1), V::integer(2), V::null(), V::null(), V::null(), V::null(), V::null(), V::null()}}},
        {"PsRead", "@k int",
         "SET NOCOUNT ON\nSELECT k, name, CONVERT(varchar(20), k) FROM pl_s WHERE k >= @k ORDER BY k\nSET NOCOUNT OFF",
         {{V::integer(1)}, {V::integer(2)}, {V::integer(99)}, {V::null()}, {V::text("2")}}},
        // The second row fails to convert: the call fails, with none of its rows.
        {"PsLater", "@k int", "SELECT k, CONVERT(int, name) FROM pl_n WHERE k >= @k ORDER BY k",
         {{V::integer(3)}, {V::integer(1)}, {V::integer(2)}, {V::integer(9)}, {V::integer(3)}}},
        // Defaults, a parameter the statement does not read, one it reads twice.
        {"PsDefaults", "@a int = 4, @b nvarchar(5) = N'z', @unused int = NULL", "SELECT @b, @a, @a * 2",
         {{}, {V::integer(7)}, {V::integer(7), V::text("yy")}, {V::text("8"), V::integer(9), V::integer(1)}}},
        {"PsNoParams", "", "SELECT name FROM pl_s ORDER BY k DESC", {{}, {}, {V::integer(1)}}},
        // More than one SELECT, or what a runner holds: a variable, the layer's own values, a branch.
        {"PsTwo", "@k int", "SELECT @k SELECT name FROM pl_s WHERE k = @k", {{V::integer(1)}, {V::integer(5)}}},
        {"PsVariable", "@k int", "DECLARE @x int = @k + 1 SELECT @x, name FROM pl_s WHERE k = @k",
         {{V::integer(1)}, {V::integer(2)}}},
        {"PsLayer", "@k int", "SELECT @@ROWCOUNT, @@ERROR, @@TRANCOUNT, @k", {{V::integer(1)}, {V::integer(2)}}},
        {"PsBranch", "@k int", "IF @k > 1 SELECT name FROM pl_s WHERE k = @k ELSE SELECT -@k",
         {{V::integer(1)}, {V::integer(2)}}},
        {"PsFunction", "@k int", "SELECT dbo.PsTwice(k), @k FROM pl_s WHERE k >= @k ORDER BY k",
         {{V::integer(1)}, {V::integer(2)}}},
    };
    std::unique_ptr<krdb::engine::DriverConnection> plainDb =
        openPlain(secondDatabase(), {"CREATE TABLE pl_s (k INTEGER, name TEXT)", "INSERT INTO pl_s VALUES (1, 'a'), (2, 'b')"});
    krdb::engine::DriverConnection* const plain = plainDb.get();
    krdb::PooledConnection kept(path());
    const char* numbers = "CREATE TABLE pl_n (k INTEGER, name TEXT); INSERT INTO pl_n VALUES (1, '1'), (2, 'x'), (3, '3')";
    exec(plain, numbers);
    exec(kept.handle(), numbers);
    for (krdb::engine::DriverConnection* db : {plain, kept.handle()}) {
        tsql::ensureProcedureCatalog(db);
        tsql::defineFunction(db, "PsTwice", "@x int", "int", "BEGIN RETURN @x * 2 END");
        for (const Proc& p : procs) tsql::defineProcedure(db, p.name, p.params, p.body);
    }
    tsql::ResultSet plainRows, keptRows;
    for (int round = 0; round < 4; ++round) {
        if (round == 2) {
            // Changed by another process between two calls of the kept plan.
            const std::string change =
                "UPDATE krdb_procedure SET body = 'SELECT k * 10, name FROM pl_s WHERE k >= @k ORDER BY k' "
                "WHERE name = 'PsRead'";
            exec(plain, change);
            ASSERT_EQ(0, inAnotherProcess(path(), change));
        }
        for (const Proc& p : procs)
            for (size_t i = 0; i < p.calls.size(); ++i) {
                const std::string want = callFlat(plain, plainRows, p.name, p.calls[i]);
                EXPECT_EQ(want, callFlat(kept.handle(), keptRows, p.name, p.calls[i]))
                    << p.name << " call " << i << " round " << round;
                EXPECT_EQ(want, call(kept.handle(), p.name, p.calls[i])) << p.name << " call " << i << " round " << round;
                EXPECT_EQ(want, callFlat(plain, plainRows, p.name, p.calls[i], true))
                    << p.name << " call " << i << " round " << round << ", its last result read as fetched";
                EXPECT_EQ(want, callFlat(kept.handle(), keptRows, p.name, p.calls[i], true))
                    << p.name << " call " << i << " round " << round << ", its last result read as fetched";
            }
    }
    EXPECT_EQ("10,a;20,b", callFlat(kept.handle(), keptRows, "PsRead", {V::integer(1)}));
    EXPECT_EQ("ERR3: Conversion failed when converting the nvarchar value 'x' to data type int.",
              callFlat(kept.handle(), keptRows, "PsLater", {V::integer(1)}));
}

// Each change reaches the kept plan's next call, whoever made it; a change
// made while the caller reads in a transaction of its own shows after it.
TEST_F(ProcedurePlanTest, a_kept_plan_follows_every_change_of_the_definition_or_the_tables) {
    krdb::PooledConnection mine(path());
    krdb::engine::DriverConnection* db = mine.handle();
    tsql::ensureProcedureCatalog(db);
    tsql::defineProcedure(db, "PlShow", "@k int", "SELECT * FROM pl_s WHERE k = @k");
    std::unique_ptr<krdb::engine::DriverConnection> otherDb = krdb::engine::current().open(path());
    krdb::engine::DriverConnection* const other = otherDb.get();
    other->setBusyTimeout(5000);
    enum By { ThisConnection, OtherConnection, OtherProcess };
    struct Change {
        By by;
        const char* sql;
        const char* answer;  // of PlShow 1 after the change
    };
    const Change changes[] = {
        {OtherConnection, "", "1,a"},
        {OtherConnection, "UPDATE krdb_procedure SET body = 'SELECT name FROM pl_s WHERE k = @k' WHERE name = 'PlShow'",
         "a"},
        {OtherProcess, "UPDATE krdb_procedure SET body = 'SELECT k + 10 FROM pl_s WHERE k = @k' WHERE name = 'PlShow'",
         "11"},
        {OtherProcess, "UPDATE krdb_procedure SET body = 'SELECT * FROM pl_s WHERE k = @k' WHERE name = 'PlShow'",
         "1,a"},
        {OtherConnection, "ALTER TABLE pl_s ADD COLUMN extra TEXT DEFAULT 'z'", "1,a,z"},
        {OtherProcess, "DROP TABLE pl_s; CREATE TABLE pl_s (name TEXT, k INTEGER); INSERT INTO pl_s VALUES ('c', 1)",
         "c,1"},
        {OtherProcess, "DROP TABLE pl_s", "ERR: Invalid object name 'pl_s'."},
        {OtherProcess, "CREATE TABLE pl_s (k INTEGER, name TEXT); INSERT INTO pl_s VALUES (1, 'd')", "1,d"},
        {ThisConnection, "UPDATE krdb_procedure SET params = '@k bigint, @j int = 5', "
                         "body = 'SELECT @j, name FROM pl_s WHERE k = @k' WHERE name = 'PlShow'",
         "5,d"},
        {OtherProcess, "DELETE FROM krdb_procedure WHERE name = 'PlShow'",
         "ERR3: Could not find stored procedure 'PlShow'."},
        {OtherConnection, "INSERT INTO krdb_procedure (name, params, body) VALUES ('PlShow', '@k int', 'SELECT -@k')",
         "-1"},
    };
    tsql::ResultSet flatRows;
    for (const Change& c : changes) {
        if (c.by == ThisConnection) exec(db, c.sql);
        else if (c.by == OtherConnection) exec(other, c.sql);
        else ASSERT_EQ(0, inAnotherProcess(path(), c.sql)) << c.sql;
        std::string got = call(db, "PlShow", {tsql::Value::integer(1)});
        // "ERR: <message>": a failure with that message, whichever its code.
        const std::string answer = c.answer;
        if (answer.compare(0, 5, "ERR: ") == 0)
            EXPECT_TRUE(got.compare(0, 3, "ERR") == 0 && got.size() > 6 && got.substr(6) == answer.substr(5))
                << c.sql << "\n got: " << got;
        else
            EXPECT_EQ(answer, got) << c.sql;
        EXPECT_EQ(got, call(db, "PlShow", {tsql::Value::integer(1)})) << "called again after: " << c.sql;
        // Into a flat result, as a binding reads it, the same on every later call.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(got, callFlat(db, flatRows, "PlShow", {tsql::Value::integer(1)})) << "flat, after: " << c.sql;
            EXPECT_EQ(got, callFlat(db, flatRows, "PlShow", {tsql::Value::integer(1)}, true))
                << "flat, its last result read as fetched, after: " << c.sql;
        }
    }
    // Inside a read of its own the caller sees the definition of its snapshot.
    exec(db, db->dialect().beginText(false));
    EXPECT_EQ("-1", batch(db, "SELECT COUNT(*) FROM pl_s EXEC PlShow 1").substr(2));
    exec(other, "UPDATE krdb_procedure SET body = 'SELECT @k * 100' WHERE name = 'PlShow'");
    EXPECT_EQ("-1", call(db, "PlShow", {tsql::Value::integer(1)}));
    exec(db, "COMMIT");
    EXPECT_EQ("100", call(db, "PlShow", {tsql::Value::integer(1)}));
}

// A call on no transaction takes its kept plan at once and checks the
// definition after the body's first statement has read (or before anything
// else reaches the database). Whatever that first statement is, a commit that
// left the definition alone keeps the plan, and a changed definition, from
// another connection or process, runs from the next call on.
TEST_F(ProcedurePlanTest, a_plan_checked_after_its_first_read_runs_the_current_definition) {
    struct Body {
        const char* first;  // what the first statement is
        const char* v1;
        const char* v2;
        const char* answer1;  // of a call with 1 ("ERR: <message>" a failure with that message)
        const char* answer2;
    };
    const Body bodies[] = {
        {"a read on a row, left for the caller", "SELECT k, name FROM pl_s WHERE k >= @k ORDER BY k",
         "SELECT k + 10, name FROM pl_s WHERE k >= @k ORDER BY k", "1,a;2,b", "11,a;12,b"},
        {"a read of no row", "SELECT k FROM pl_s WHERE k > 100 SELECT 'v1', @k",
         "SELECT k FROM pl_s WHERE k > 100 SELECT 'v2', @k", "v1,1", "v2,1"},
        {"a read of no table", "SELECT @k + 1", "SELECT @k + 2", "2", "3"},
        {"a read calling a function", "SELECT COUNT(*), 'v1' FROM pl_s WHERE k >= @k",
         "SELECT COUNT(*), 'v2' FROM pl_s WHERE k >= @k", "2,v1", "2,v2"},
        {"a read converting its values", "SELECT k, CONVERT(varchar(20), k) FROM pl_s WHERE k >= @k ORDER BY k",
         "SELECT k, CONVERT(varchar(20), k + 10) FROM pl_s WHERE k >= @k ORDER BY k", "1,1;2,2", "1,11;2,12"},
        {"a read whose first row fails to convert", "SELECT CONVERT(int, name) FROM pl_s WHERE k >= @k ORDER BY k",
         "SELECT CONVERT(varchar(5), name) FROM pl_s WHERE k >= @k ORDER BY k",
         "ERR: Conversion failed when converting the nvarchar value 'a' to data type int.", "a;b"},
        {"no statement before a read", "IF @k > 0 SET @k = @k * 10 SELECT @k", "IF @k > 0 SET @k = @k * 20 SELECT @k",
         "10", "20"},
        {"a write", "INSERT INTO pl_t (v) VALUES (@k) SELECT 'v1'", "INSERT INTO pl_t (v) VALUES (@k) SELECT 'v2'",
         "v1", "v2"},
        {"a failure before any step", "SELECT @undeclared", "SELECT 'v2'",
         "ERR: Must declare the scalar variable \"@undeclared\".", "v2"},
        {"a statement that does not prepare", "SELECT k FROM pl_missing", "SELECT 'v2'",
         "ERR: Invalid object name 'pl_missing'.", "v2"},
        {"a procedure call", "EXEC PlInner SELECT 'v1'", "EXEC PlInner SELECT 'v2'", "inner;v1", "inner;v2"},
        {"a call of a function answering from its arguments alone",
         "DECLARE @t nvarchar(20) SET @t = dbo.PlJoin(@k, N'x') SELECT @t, 'v1'",
         "DECLARE @t nvarchar(20) SET @t = dbo.PlJoin(@k, N'x') SELECT @t, 'v2'", "1x,v1", "1x,v2"},
        {"a call of such a function that fails", "DECLARE @t nvarchar(20) SET @t = dbo.PlJoin(@k, N'fail') SELECT @t",
         "SELECT 'v2'", "ERR: join refused", "v2"},
        {"a call of a function given the connection", "DECLARE @t int SET @t = dbo.PlCount(@k) SELECT @t, 'v1'",
         "DECLARE @t int SET @t = dbo.PlCount(@k) SELECT @t, 'v2'", "2,v1", "2,v2"},
        {"a call of a function of the database", "DECLARE @t int SET @t = dbo.PlTwice(@k) SELECT @t, 'v1'",
         "DECLARE @t int SET @t = dbo.PlTwice(@k) SELECT @t, 'v2'", "2,v1", "2,v2"},
    };
    krdb::PooledConnection mine(path());
    krdb::engine::DriverConnection* db = mine.handle();
    tsql::ensureProcedureCatalog(db);
    tsql::defineProcedure(db, "PlInner", "", "SELECT 'inner'");
    tsql::defineFunction(db, "PlTwice", "@x int", "int", "BEGIN RETURN @x * 2 END");
    // One function that answers from its arguments alone (registered
    // without the connection), one that reads through the connection.
    tsql::registerScalarFunction("PlJoin", 2, [](const std::vector<tsql::Value>& a) {
        const std::string joined = tsql::detail::toText(a[0]) + tsql::detail::toText(a[1]);
        if (a[1].s == "fail") throw tsql::Error("join refused");
        return tsql::Value::text(joined);
    });
    tsql::registerScalarFunction("PlCount", 1, [](tsql::FunctionContext on, const std::vector<tsql::Value>& a) {
        tsql::ResultSet rows;
        std::string err;
        if (on.runBatch("SELECT COUNT(*) FROM pl_s WHERE k >= @k", {{"@k", a[0]}}, rows, err) != 0)
            throw tsql::Error(err);
        return rows.rows.empty() ? tsql::Value::integer(-1) : rows.rows[0][0];
    });
    std::unique_ptr<krdb::engine::DriverConnection> otherDb = krdb::engine::current().open(path());
    krdb::engine::DriverConnection* const other = otherDb.get();
    other->setBusyTimeout(5000);
    auto define = [&](const char* body) {
        std::string quoted;
        for (const char* c = body; *c; ++c) quoted += *c == '\'' ? std::string("''") : std::string(1, *c);
        return "UPDATE krdb_procedure SET body = '" + quoted + "' WHERE name = 'PlFirst'";
    };
    auto same = [](const std::string& want, const std::string& got) {
        if (want.compare(0, 5, "ERR: ") != 0) return want == got;
        return got.compare(0, 3, "ERR") == 0 && got.size() > 6 && got.substr(6) == want.substr(5);
    };
    int n = 0;
    for (const Body& b : bodies) {
        SCOPED_TRACE(b.first);
        tsql::defineProcedure(db, "PlFirst", "@k int", b.v1);
        for (int i = 0; i < 2; ++i) EXPECT_PRED2(same, b.answer1, call(db, "PlFirst", {tsql::Value::integer(1)}));
        // A commit elsewhere that leaves the definition alone keeps the plan.
        const size_t before = statementsOf(db);
        exec(other, "INSERT INTO pl_u (k) VALUES (" + std::to_string(++n) + ")");
        EXPECT_PRED2(same, b.answer1, callLeavingRest(db, "PlFirst", {tsql::Value::integer(1)}));
        EXPECT_PRED2(same, b.answer1, call(db, "PlFirst", {tsql::Value::integer(1)}));
        EXPECT_EQ(before, statementsOf(db)) << "the plan was made again";
        // Changed elsewhere: the next call runs the new body, and so on back.
        exec(other, define(b.v2));
        EXPECT_PRED2(same, b.answer2, call(db, "PlFirst", {tsql::Value::integer(1)}));
        ASSERT_EQ(0, inAnotherProcess(path(), define(b.v1)));
        EXPECT_PRED2(same, b.answer1, callLeavingRest(db, "PlFirst", {tsql::Value::integer(1)}));
        exec(other, define(b.v2));
        EXPECT_PRED2(same, b.answer2, callLeavingRest(db, "PlFirst", {tsql::Value::integer(1)}));
        EXPECT_PRED2(same, b.answer2, call(db, "PlFirst", {tsql::Value::integer(1)}));
    }
}

// A table a plan's statement reads may come to be hidden by a temporary
// table of the same name on the caller's connection, and shown again: the
// statement then reads the temporary table alone, and the check of a
// definition changed elsewhere follows whichever table it reads.
TEST_F(ProcedurePlanTest, a_plan_whose_table_a_temporary_one_hides_runs_the_current_definition) {
    krdb::PooledConnection mine(path());
    krdb::engine::DriverConnection* db = mine.handle();
    tsql::ensureProcedureCatalog(db);
    std::unique_ptr<krdb::engine::DriverConnection> otherDb = krdb::engine::current().open(path());
    krdb::engine::DriverConnection* const other = otherDb.get();
    other->setBusyTimeout(5000);
    const char* v1 = "SELECT k FROM pl_s WHERE k >= @k ORDER BY k";
    const char* v2 = "SELECT k + 100 FROM pl_s WHERE k >= @k ORDER BY k";
    auto define = [](const char* body) {
        return "UPDATE krdb_procedure SET body = '" + std::string(body) + "' WHERE name = 'PlHidden'";
    };
    const std::string temp = std::string(db->dialect().schemaName(true)) + ".";
    // The server looks for a name among the connection's own tables last: a
    // temporary table hides none of the database's (the dialect's mainTable
    // relies on it), and the plan reads the database's table throughout.
    const bool hides = !testdb::onServer();
    const struct {
        std::string change;  // on the caller's connection
        const char* answer1;
        const char* answer2;
    } steps[] = {
        {"SELECT 1", "1;2", "101;102"},
        {"CREATE TEMP TABLE pl_s (k INTEGER, name TEXT); INSERT INTO " + temp + "pl_s VALUES (7, 'x')",
         hides ? "7" : "1;2", hides ? "107" : "101;102"},
        {"DROP TABLE " + temp + "pl_s", "1;2", "101;102"},
        {"CREATE TEMP TABLE pl_s (k INTEGER); INSERT INTO " + temp + "pl_s VALUES (8)", hides ? "8" : "1;2",
         hides ? "108" : "101;102"},
    };
    tsql::defineProcedure(db, "PlHidden", "@k int", v1);
    for (const auto& st : steps) {
        SCOPED_TRACE(st.change);
        exec(db, st.change);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(st.answer1, call(db, "PlHidden", {tsql::Value::integer(1)}));
        exec(other, define(v2));
        EXPECT_EQ(st.answer2, call(db, "PlHidden", {tsql::Value::integer(1)}));
        EXPECT_EQ(st.answer2, callLeavingRest(db, "PlHidden", {tsql::Value::integer(1)}));
        ASSERT_EQ(0, inAnotherProcess(path(), define(v1)));
        EXPECT_EQ(st.answer1, callLeavingRest(db, "PlHidden", {tsql::Value::integer(1)}));
        EXPECT_EQ(st.answer1, call(db, "PlHidden", {tsql::Value::integer(1)}));
    }
}

// A definition changed inside a transaction of the caller's connection runs
// there, each change in turn; once that is rolled back (whole, or to a
// savepoint) the committed one runs again.
TEST_F(ProcedurePlanTest, a_definition_rolled_back_is_not_kept) {
    krdb::PooledConnection mine(path());
    krdb::engine::DriverConnection* db = mine.handle();
    tsql::ensureProcedureCatalog(db);
    tsql::defineProcedure(db, "PlVersion", "", "SELECT 1");
    using Step = std::function<int()>;
    const struct {
        const char* what;
        Step begin;
        Step end;
    } scopes[] = {
        {"a transaction", [&] { return db->exec(db->dialect().beginText(false)); }, [&] { return db->rollback(); }},
        // The write lock taken up front.
        {"a writing transaction", [&] { return db->exec(db->dialect().beginText(true)); }, [&] { return db->rollback(); }},
        // A savepoint outside any transaction opens one.
        {"a savepoint", [&] { return db->savepoint("s"); },
         [&] { return db->rollbackTo("s") == krdb::engine::code::kOk ? db->release("s") : -1; }},
        {"a savepoint in a transaction",
         [&] { return db->begin() == krdb::engine::code::kOk ? db->savepoint("s") : -1; },
         [&] {
             return db->rollbackTo("s") == krdb::engine::code::kOk && db->release("s") == krdb::engine::code::kOk
                        ? db->commit()
                        : -1;
         }},
    };
    for (const auto& s : scopes) {
        EXPECT_EQ("1", call(db, "PlVersion", {})) << s.what;
        ASSERT_EQ(krdb::engine::code::kOk, s.begin()) << s.what << ": " << db->lastError();
        tsql::defineProcedure(db, "PlVersion", "", "SELECT 2");
        EXPECT_EQ("2", call(db, "PlVersion", {})) << s.what;
        EXPECT_EQ("2", call(db, "PlVersion", {})) << s.what;
        // Changed back to the committed text, then to another: each runs.
        tsql::defineProcedure(db, "PlVersion", "", "SELECT 1");
        EXPECT_EQ("1", call(db, "PlVersion", {})) << s.what;
        tsql::defineProcedure(db, "PlVersion", "", "SELECT 3");
        EXPECT_EQ("3", call(db, "PlVersion", {})) << s.what;
        ASSERT_EQ(krdb::engine::code::kOk, s.end()) << s.what << ": " << db->lastError();
        EXPECT_FALSE(db->inTransaction()) << s.what;
        EXPECT_EQ("1", call(db, "PlVersion", {})) << s.what << ", rolled back";
    }
}

// However many procedures a connection calls, it keeps a bounded number of
// plans, and calling them all again and again prepares nothing more; the
// connection closes with nothing of them left.
TEST_F(ProcedurePlanTest, what_a_connection_keeps_is_bounded_and_goes_with_it) {
    const size_t procs = tsql::StatementCache::kPlans + 16;
    std::unique_ptr<krdb::engine::DriverConnection> own = krdb::engine::current().open(path());
    krdb::engine::DriverConnection* const db = own.get();
    tsql::ensureProcedureCatalog(db);
    for (size_t i = 0; i < procs; ++i)
        tsql::defineProcedure(db, "PlMany" + std::to_string(i), "@k int",
                              "SELECT COUNT(*) + " + std::to_string(i) + " FROM pl_s WHERE k >= @k");
    {
        tsql::StatementCache cache(db);
        size_t before = 0;
        for (int round = 0; round < 4; ++round) {
            for (size_t i = 0; i < procs; ++i)
                ASSERT_EQ(std::to_string(2 + i), call(db, "PlMany" + std::to_string(i), {tsql::Value::integer(1)}));
            EXPECT_EQ(tsql::StatementCache::kPlans, cache.definitionsKept());
            if (round == 1) before = statementsOf(db);
            if (round > 1) {
                EXPECT_EQ(before, statementsOf(db)) << "round " << round;
            }
        }
    }
    EXPECT_EQ(0u, statementsOf(db)) << "a statement of a plan was left unfinalised";
}

// A last result left on a statement of a plan holds that statement (no other
// call is lent it) and the plan: replaced meanwhile, the old plan goes, with
// its statements, only once the statement is given back.
TEST_F(ProcedurePlanTest, a_result_left_on_a_plans_statement_keeps_the_plan_until_given_back) {
    std::unique_ptr<krdb::engine::DriverConnection> own = krdb::engine::current().open(path());
    krdb::engine::DriverConnection* const db = own.get();
    tsql::ensureProcedureCatalog(db);
    tsql::defineProcedure(db, "PlRows", "@k int", "SELECT k, name FROM pl_s WHERE k >= @k ORDER BY k");
    {
        tsql::StatementCache cache(db);
        ASSERT_EQ("1,a;2,b", callLeavingRest(db, "PlRows", {tsql::Value::integer(1)}));
        tsql::ResultSet rs;
        std::string err;
        tsql::CachedStatement rest;
        ASSERT_EQ(0, tsql::execProcedure(db, "PlRows", {tsql::Value::integer(1)}, rs, err, nullptr, &rest)) << err;
        ASSERT_TRUE(rest);
        EXPECT_EQ(1, rest.get()->columnInt64(0));
        // Called again meanwhile: its own statement, its own values.
        EXPECT_EQ("2,b", call(db, "PlRows", {tsql::Value::integer(2)}));
        EXPECT_EQ(1, rest.get()->columnInt64(0));
        // Replaced meanwhile: the next call runs the new body.
        exec(db, "UPDATE krdb_procedure SET body = 'SELECT k + 10, name FROM pl_s WHERE k >= @k ORDER BY k' "
                 "WHERE name = 'PlRows'");
        EXPECT_EQ("11,a;12,b", call(db, "PlRows", {tsql::Value::integer(1)}));
        EXPECT_EQ(1u, cache.definitionsKept());
        EXPECT_EQ(1, rest.get()->columnInt64(0));
        ASSERT_EQ(krdb::engine::code::kRow, rest.get()->step());
        EXPECT_EQ(2, rest.get()->columnInt64(0));
        const size_t held = statementsOf(db);
        // The count is SQLite's own: a server's statements read as none.
        const size_t freed = testdb::onServer() ? 0 : 1;
        rest.reset();
        EXPECT_EQ(held - freed, statementsOf(db)) << "the replaced plan outlived its last statement";
        EXPECT_EQ("11,a;12,b", callLeavingRest(db, "PlRows", {tsql::Value::integer(1)}));
        EXPECT_EQ(held - freed, statementsOf(db));
    }
    EXPECT_EQ(0u, statementsOf(db)) << "a statement of a plan was left unfinalised";
}

// A connection's session (its @@IDENTITY, its #temp tables) ends with the
// connection: a new connection, wherever SQLite places it, starts a new one.
TEST_F(ProcedurePlanTest, each_new_connection_starts_a_new_session) {
    for (int i = 0; i < 4; ++i) {
        krdb::PooledConnection c(path());
        EXPECT_EQ("NULL;gone", batch(c.handle(), "SELECT @@IDENTITY SELECT CASE WHEN OBJECT_ID('tempdb..#pl') IS NULL "
                                                 "THEN 'gone' ELSE 'kept' END")) << i;
        EXPECT_EQ("", batch(c.handle(), "INSERT INTO pl_id (v) VALUES (1) CREATE TABLE #pl (v int)")) << i;
        EXPECT_EQ("kept", batch(c.handle(), "SELECT CASE WHEN OBJECT_ID('tempdb..#pl') IS NULL THEN 'gone' ELSE 'kept' END"));
        EXPECT_NE("NULL", batch(c.handle(), "SELECT @@IDENTITY")) << i;
    }
}

}  // namespace
