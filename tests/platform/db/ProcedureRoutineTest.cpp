// Procedure bodies the server runs itself, as routines of the database, and
// the same bodies run by the layer: a call from outside any batch (which
// the server answers in one statement) and an EXEC inside a batch (which
// the layer runs statement by statement) give the same rows, names, return
// code and outputs on both engines; an error inside the body reaches the
// caller as the layer's run reports it; a body changed behind the
// routine's back runs as changed; a lost connection is not taken for the
// body's failure; which bodies the server runs, and why the others stay.
#include "../../support/TestDatabase.h"
#include "BatchOutcome.h"

#include "db/engine/Engine.h"
#include "db/tsql/StatementCache.h"
#include "db/tsql/Tsql.h"
#include "db/tsql/TsqlRunner.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using batchoutcome::Kept;
using batchoutcome::text;

class ProcedureRoutineTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        here = std::make_unique<Kept>(path());
        ASSERT_TRUE(here->db);
        ASSERT_EQ("", here->batch("CREATE TABLE rt_item (id int IDENTITY(1,1) PRIMARY KEY, name nvarchar(50), n int) "
                                  "INSERT INTO rt_item (name, n) VALUES (N'one', 1), (N'two', 2), (N'three', 3) "
                                  "CREATE TABLE rt_key (k int PRIMARY KEY)"));
    }
    void TearDown() override {
        here.reset();
        TestDatabase::TearDown();
    }
    void define(const std::string& name, const std::string& params, const std::string& body) {
        tsql::defineProcedure(here->db.get(), name, params, body);
    }
    // The call from outside any batch (the server's routine where it runs
    // bodies itself), with the result's column names before its rows.
    std::string outside(const std::string& name, const std::vector<tsql::Value>& args) {
        tsql::ResultSet rs;
        std::string err;
        const int rc = tsql::execProcedure(here->db.get(), name, args, rs, err);
        std::string names;
        for (const std::string& c : rs.columns) names += (names.empty() ? "" : ",") + c;
        return rc ? text(rc, rs, err) : names + "|" + text(rc, rs, err);
    }
    // The first column of the first row of a query the engine runs as
    // written (the server's catalogue).
    std::string raw(const std::string& sql) {
        std::unique_ptr<krdb::engine::Statement> st;
        if (here->db->prepare(sql.c_str(), sql.size(), st) != krdb::engine::code::kOk)
            return std::string("ERR ") + here->db->lastError();
        if (st->step() != krdb::engine::code::kRow) return std::string("ERR ") + here->db->lastError();
        size_t n = 0;
        const char* t = st->columnText(0, n);
        return t ? std::string(t, n) : std::string("NULL");
    }
    bool serverRuns(const std::string& name) {
        for (const tsql::ProcedurePlace& p : tsql::procedurePlaces(here->db.get()))
            if (p.name == name) return p.why.empty();
        return false;
    }
    std::unique_ptr<Kept> here;
};

// Each body called from outside and by a batch's EXEC: the same answer
// both ways, as expected, on either engine. args as the batch writes them.
TEST_F(ProcedureRoutineTest, a_body_answers_alike_run_by_the_server_or_by_the_layer) {
    const struct {
        const char* name;
        const char* params;
        const char* body;
        std::vector<tsql::Value> args;
        const char* batchArgs;
        const char* expected;  // names|rows
    } cases[] = {
        {"RtInputs", "@k int, @s nvarchar(20), @z int = NULL",
         "DECLARE @bang nvarchar(1) = N'!'\n"
         "SELECT @k + 1 AS k, @s + @bang AS s, ISNULL(@z, -1) AS z",
         {tsql::Value::integer(4), tsql::Value::text("x")}, "4, N'x'", "k,s,z|5,x!,-1"},
        {"RtBranch", "@k int",
         "DECLARE @name nvarchar(50)\n"
         "SELECT @name = name FROM rt_item WHERE id = @k\n"
         "IF @name IS NULL SELECT N'none' AS found ELSE SELECT @name AS found",
         {tsql::Value::integer(2)}, "2", "found|two"},
        {"RtBranchMissing", "@k int",
         "DECLARE @name nvarchar(50)\n"
         "SELECT @name = name FROM rt_item WHERE id = @k\n"
         "IF @name IS NULL SELECT N'none' AS found ELSE SELECT @name AS found",
         {tsql::Value::integer(9)}, "9", "found|none"},
        // A first result without rows names the columns; the second's rows follow.
        {"RtTwoResults", "@k int",
         "SELECT id AS first_id FROM rt_item WHERE id > 100\n"
         "SELECT id, name FROM rt_item WHERE id >= @k ORDER BY id DESC",
         {tsql::Value::integer(2)}, "2", "first_id|3,three;2,two"},
        {"RtRowcount", "@n int",
         "UPDATE rt_item SET n = @n WHERE id <= 2\n"
         "DECLARE @changed int = @@ROWCOUNT\n"
         "SELECT @changed AS changed, SUM(n) AS total FROM rt_item",
         {tsql::Value::integer(10)}, "10", "changed,total|2,23"},
        {"RtIdentity", "@name nvarchar(50)",
         "INSERT INTO rt_item (name, n) VALUES (@name, 0)\n"
         "DECLARE @id int = SCOPE_IDENTITY()\n"
         "SELECT name FROM rt_item WHERE id = @id",
         {tsql::Value::text("four")}, "N'four'", "name|four"},
        // A text compared with a column without its trailing blanks.
        {"RtBlanks", "@name nvarchar(50)",
         "DECLARE @least int = 0\nSELECT id, n FROM rt_item WHERE name = @name AND n > @least",
         {tsql::Value::text("two  ")}, "N'two  '", "id,n|2,2"},
        // A value takes its variable's type as assigned: a number cut to
        // a whole one, a text to the variable's length.
        {"RtTypes", "@x decimal(9,2), @s nvarchar(20)",
         "DECLARE @i int = @x, @short nvarchar(3)\n"
         "SET @short = @s\n"
         "SELECT @i AS i, @short AS short",
         {tsql::Value::real(7.9), tsql::Value::text("abcdef")}, "7.9, N'abcdef'", "i,short|7,abc"},
        {"RtReturn", "@k int",
         "IF @k > 1 BEGIN SELECT N'big' AS size RETURN 7 END\n"
         "SELECT N'small' AS size\n"
         "RETURN 3",
         {tsql::Value::integer(5)}, "5", "size|big"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        define(c.name, c.params, c.body);
        ASSERT_EQ("", here->batch("DELETE FROM rt_item WHERE id > 3 UPDATE rt_item SET n = id"));
        EXPECT_EQ(c.expected, outside(c.name, c.args));
        ASSERT_EQ("", here->batch("DELETE FROM rt_item WHERE id > 3 UPDATE rt_item SET n = id"));
        const std::string expected = c.expected;
        EXPECT_EQ(expected.substr(expected.find('|') + 1),
                  here->batch(std::string("EXEC ") + c.name + " " + c.batchArgs));
        if (testdb::onServer()) {
            EXPECT_TRUE(serverRuns(c.name)) << "the server was meant to run this body";
        }
    }
}

// The return code and the OUTPUT parameters come back from the server's
// routine as the layer's run leaves them; a call that writes commits what
// it wrote with the caller's transaction.
TEST_F(ProcedureRoutineTest, the_return_code_and_outputs_come_back) {
    define("RtOutputs", "@k int, @doubled int OUTPUT, @name nvarchar(50) OUTPUT",
           "SET @doubled = @k * 2\n"
           "SELECT @name = name FROM rt_item WHERE id = @k\n"
           "UPDATE rt_item SET n = @doubled WHERE id = @k\n"
           "IF @name IS NULL RETURN 1\n"
           "RETURN 0");
    for (int k : {2, 8}) {
        SCOPED_TRACE(k);
        tsql::ResultSet rs;
        std::map<std::string, tsql::Value> outs;
        tsql::Value rv;
        std::string err;
        const int rc = tsql::batch::asResult(
            [&] {
                tsql::batch::runProcedure(here->db.get(), "RtOutputs", {}, {tsql::Value::integer(k)}, rs, &outs, &rv,
                                          1, nullptr, nullptr);
            },
            err, nullptr);
        ASSERT_EQ(0, rc) << err;
        EXPECT_EQ(k == 2 ? 0 : 1, rv.i);
        EXPECT_EQ(2 * k, outs["doubled"].i);
        EXPECT_EQ(k == 2 ? "two" : "", outs["name"].s);
        EXPECT_EQ(k == 2 ? tsql::Value::Type::Text : tsql::Value::Type::Null, outs["name"].type);
    }
    EXPECT_EQ("4", here->batch("SELECT n FROM rt_item WHERE id = 2"));
    if (testdb::onServer()) {
        EXPECT_TRUE(serverRuns("RtOutputs"));
    }
}

// A failure inside the body reaches the caller as the layer's run of it
// reports it: what the server ran in one statement it undid whole, and the
// body then ran statement by statement, a key violation ending its
// statement alone (the row before it stays), a conversion error ending the
// call with the server's message.
TEST_F(ProcedureRoutineTest, an_error_inside_the_body_reaches_the_caller_as_the_layers_run_reports_it) {
    define("RtDuplicate", "@k int",
           "INSERT INTO rt_item (name, n) VALUES (N'before', @k)\n"
           "INSERT INTO rt_key VALUES (@k)\n"
           "INSERT INTO rt_key VALUES (@k)\n"
           "SELECT COUNT(*) AS items FROM rt_key");
    define("RtConvert", "@s nvarchar(20)",
           "UPDATE rt_item SET n = n + 100 WHERE id = 1\n"
           "SELECT CAST(@s AS int) + 1 AS v");
    define("RtConvertHere", "@s nvarchar(20)",
           "DECLARE @i int = 0\n"
           "WHILE @i < 1 SET @i = @i + 1\n"
           "UPDATE rt_item SET n = n + 100 WHERE id = 1\n"
           "SELECT CAST(@s AS int) + 1 AS v");
    const std::string dup = outside("RtDuplicate", {tsql::Value::integer(1)});
    ASSERT_EQ(0u, dup.find("ERR")) << dup;
    EXPECT_EQ("1", here->batch("SELECT COUNT(*) FROM rt_item WHERE name = N'before'"));
    EXPECT_EQ("1", here->batch("SELECT COUNT(*) FROM rt_key"));
    // The same text whether the server ran the body first or not.
    const std::string converted = outside("RtConvert", {tsql::Value::text("x1")});
    ASSERT_EQ(0u, converted.find("ERR")) << converted;
    const std::string convertedHere = outside("RtConvertHere", {tsql::Value::text("x1")});
    EXPECT_EQ(convertedHere, converted);
    EXPECT_EQ("201", here->batch("SELECT n FROM rt_item WHERE id = 1"));
    EXPECT_EQ("v|13", outside("RtConvert", {tsql::Value::text("12")}));
}

// A body that raises its own error (THROW) still runs on the server: where
// it raises, the caller sees the number and text the layer's run gives, with
// what the body did before it as the layer leaves it; where it does not,
// the server's answer stands.
TEST_F(ProcedureRoutineTest, a_thrown_error_reaches_the_caller_with_its_number_and_text) {
    define("RtThrow", "@k int",
           "INSERT INTO rt_item (name, n) VALUES (N'tried', @k)\n"
           "IF NOT EXISTS (SELECT 1 FROM rt_item WHERE id = @k)\n"
           "    THROW 50000, N'Item [' + CAST(@k AS nvarchar(20)) + N'] does not exist.', 1\n"
           "SELECT name FROM rt_item WHERE id = @k");
    if (testdb::onServer()) {
        EXPECT_TRUE(serverRuns("RtThrow"));
    }
    const std::string thrown = outside("RtThrow", {tsql::Value::integer(42)});
    const std::string tried = here->batch("SELECT COUNT(*) FROM rt_item WHERE name = N'tried'");
    ASSERT_EQ("", here->batch("DELETE FROM rt_item WHERE id > 3"));
    EXPECT_NE(std::string::npos, thrown.find("Item [42] does not exist.")) << thrown;
    EXPECT_EQ(here->batch("EXEC RtThrow 42"), thrown);
    EXPECT_EQ(here->batch("SELECT COUNT(*) FROM rt_item WHERE name = N'tried'"), tried);
    ASSERT_EQ("", here->batch("DELETE FROM rt_item WHERE id > 3"));
    EXPECT_EQ("name|two", outside("RtThrow", {tsql::Value::integer(2)}));
    EXPECT_EQ("1", here->batch("SELECT COUNT(*) FROM rt_item WHERE name = N'tried'"));
}

// A body written into the catalogue by other means than defining it (an
// older build, an operator's UPDATE) runs as written: the routine made from
// the old text refuses the call, and the layer runs the new one.
TEST_F(ProcedureRoutineTest, a_body_changed_behind_its_routine_runs_as_changed) {
    define("RtChanged", "@k int", "DECLARE @j int = @k + 1\nSELECT @j AS j");
    EXPECT_EQ("j|3", outside("RtChanged", {tsql::Value::integer(2)}));
    ASSERT_EQ("", here->batch("UPDATE krdb_procedure SET body = N'DECLARE @j int = @k + 10\nSELECT @j AS j' "
                              "WHERE name = N'RtChanged'"));
    EXPECT_EQ("j|12", outside("RtChanged", {tsql::Value::integer(2)}));
    EXPECT_EQ("j|13", outside("RtChanged", {tsql::Value::integer(3)}));
    // Defined again, the routine is made anew (the old one goes) and runs it.
    define("RtChanged", "@k int", "DECLARE @j int = @k + 100\nSELECT @j AS j");
    if (testdb::onServer()) {
        EXPECT_EQ("1", raw("SELECT COUNT(*) FROM pg_catalog.pg_proc WHERE proname LIKE '%:rtchanged'"));
        EXPECT_EQ("1", raw("SELECT COUNT(*) FROM pg_catalog.pg_proc WHERE proname = 'read:rtchanged' "
                           "AND prosrc LIKE '%+ 100%'"));
    }
    Kept other(path());
    ASSERT_TRUE(other.db);
    EXPECT_EQ("102", other.call("RtChanged", {tsql::Value::integer(2)}));
}

// Which bodies the server runs: one that reads and writes with variables
// and conditions does; a cursor, a loop, a table variable, a call of
// another procedure keep a body with the layer, each named.
TEST_F(ProcedureRoutineTest, the_bodies_the_server_runs_and_why_the_others_stay) {
    const struct {
        const char* name;
        const char* body;
        const char* why;  // empty: the server runs it
    } cases[] = {
        {"RtPlaceRuns", "DECLARE @n int SELECT @n = COUNT(*) FROM rt_item IF @n > 0 UPDATE rt_item SET n = @n", ""},
        {"RtPlaceOne", "SELECT id FROM rt_item", "it is one SELECT, run as it is (its rows read as they come)"},
        {"RtPlaceCursor", "DECLARE c CURSOR FOR SELECT id FROM rt_item OPEN c CLOSE c DEALLOCATE c",
         "it holds DECLARE CURSOR"},
        {"RtPlaceLoop", "DECLARE @i int = 0 WHILE @i < 3 SET @i = @i + 1", "it holds WHILE"},
        {"RtPlaceTable", "DECLARE @t TABLE (k int) INSERT INTO @t VALUES (1) SELECT k FROM @t",
         "it declares a table variable"},
        {"RtPlaceCall", "EXEC RtPlaceRuns SELECT 1 AS one", "it calls another procedure (RtPlaceRuns)"},
    };
    for (const auto& c : cases) define(c.name, "", c.body);
    const std::vector<tsql::ProcedurePlace> places = tsql::procedurePlaces(here->db.get());
    if (!testdb::onServer()) {
        EXPECT_TRUE(places.empty()) << "the embedded engine runs every body in the layer";
        return;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto it = std::find_if(places.begin(), places.end(), [&](const tsql::ProcedurePlace& p) { return p.name == c.name; });
        ASSERT_NE(places.end(), it);
        EXPECT_EQ(c.why, it->why);
        // The routine is in the database exactly for a body it runs.
        const std::string key = tsql::procedureName(c.name).key;
        EXPECT_EQ(*c.why ? "0" : "1", raw("SELECT COUNT(*) FROM pg_catalog.pg_proc WHERE proname IN ('proc:" + key +
                                          "', 'read:" + key + "')"));
    }
}

// A connection lost during the call is the call's failure, answered as
// such (the operation around it runs again on another connection), not a
// failure of the body for the layer to run again on the dead connection.
TEST_F(ProcedureRoutineTest, a_lost_connection_is_the_calls_failure) {
    if (!testdb::onServer()) GTEST_SKIP() << "a server's connection";
    define("RtLost", "@k int", "UPDATE rt_item SET n = @k WHERE id = 1\nSELECT n FROM rt_item WHERE id = 1");
    EXPECT_EQ("n|5", outside("RtLost", {tsql::Value::integer(5)}));
    const std::string pid = raw("SELECT pg_backend_pid()");
    Kept other(path());
    ASSERT_TRUE(other.db);
    std::unique_ptr<krdb::engine::Statement> end;
    const std::string terminate = "SELECT pg_terminate_backend(" + pid + ", 10000)";
    ASSERT_EQ(krdb::engine::code::kOk, other.db->prepare(terminate.c_str(), terminate.size(), end));
    ASSERT_EQ(krdb::engine::code::kRow, end->step()) << other.db->lastError();
    tsql::ResultSet rs;
    std::string err;
    int engineCode = 0;
    EXPECT_NE(0, tsql::execProcedure(here->db.get(), "RtLost", {tsql::Value::integer(6)}, rs, err, &engineCode));
    EXPECT_EQ(krdb::engine::code::kConnectionLost, krdb::engine::code::primary(engineCode)) << err;
    EXPECT_EQ("5", other.batch("SELECT n FROM rt_item WHERE id = 1"));
}

}  // namespace
