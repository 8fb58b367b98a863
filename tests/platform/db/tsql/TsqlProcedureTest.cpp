// Catalogued procedures: definition, positional and text-path arguments,
// defaults, results and errors.
#include "TsqlTestUtil.h"

#include <gtest/gtest.h>

namespace {

using tsqltest::Db;
using tsqltest::rowsText;

class TsqlProcedure : public ::testing::Test {
protected:
    void SetUp() override {
        db.exec("CREATE TABLE APP_Client (id INTEGER PRIMARY KEY, name TEXT COLLATE KRNOCASE UNIQUE, status INTEGER)");
        tsql::ensureProcedureCatalog(db.get());
        tsql::defineProcedure(db.get(), "AppAddClient", "@id int, @name nvarchar(255), @status int = 7",
                              "SET NOCOUNT ON\n"
                              "INSERT INTO APP_Client (id, name, status) VALUES (@id, @name, @status)\n"
                              "SELECT id, name, status FROM APP_Client WHERE name = @NAME\n"
                              "SET NOCOUNT OFF");
    }
    Db db;
};

TEST_F(TsqlProcedure, RunsWithPositionalArguments) {
    EXPECT_TRUE(tsql::procedureExists(db.get(), "AppAddClient"));
    EXPECT_TRUE(tsql::procedureExists(db.get(), "dbo.appaddclient"));
    EXPECT_FALSE(tsql::procedureExists(db.get(), "AppNothing"));
    tsql::ResultSet rs;
    std::string err;
    ASSERT_EQ(0, tsql::execProcedure(db.get(), "AppAddClient",
                                     {tsql::Value::integer(12), tsql::Value::text("O'Brien")}, rs, err))
        << err;
    EXPECT_EQ("12,O'Brien,7", rowsText(rs));
    ASSERT_EQ(3u, rs.columns.size());
    EXPECT_EQ("name", rs.columns[1]);
}

TEST_F(TsqlProcedure, RunsWithTheTextPathArguments) {
    tsql::ResultSet rs;
    std::string err;
    ASSERT_EQ(0, tsql::execProcedure(db.get(), "AppAddClient", tsql::parseValuesClause("13,N'Mc''Kay',-1"), rs, err))
        << err;
    EXPECT_EQ("13,Mc'Kay,-1", rowsText(rs));
}

TEST_F(TsqlProcedure, ReportsErrorsWithTheirCodes) {
    tsql::ResultSet rs;
    std::string err;
    int sqliteCode = 0;
    EXPECT_EQ(3, tsql::execProcedure(db.get(), "AppMissing", {}, rs, err));
    EXPECT_EQ("Could not find stored procedure 'AppMissing'.", err);
    EXPECT_EQ(3, tsql::execProcedure(db.get(), "AppAddClient", {tsql::Value::integer(1)}, rs, err));
    EXPECT_NE(std::string::npos, err.find("expects parameter '@name'")) << err;
    ASSERT_EQ(0, tsql::execProcedure(db.get(), "AppAddClient", {tsql::Value::integer(1), tsql::Value::text("a")},
                                     rs, err));
    // The key ignores case on both engines; its trailing blanks count in a
    // key on the server (a stored text keeps them there), so it is given
    // none there.
    const char* duplicate = testdb::onServer() ? "A" : "A ";
    EXPECT_EQ(2, tsql::execProcedure(db.get(), "AppAddClient", {tsql::Value::integer(2), tsql::Value::text(duplicate)},
                                     rs, err, &sqliteCode));
    EXPECT_EQ(krdb::engine::code::kConstraintUnique, sqliteCode) << err;
    EXPECT_THROW(tsql::defineProcedure(db.get(), "Bad", "@x", "SELECT 1"), tsql::Error);
    EXPECT_THROW(tsql::defineProcedure(db.get(), "Bad", "@x nosuchtype", "SELECT 1"), tsql::Error);
}

// A caller that works a procedure's name out once calls it as one that names
// it every time: with or without schema, brackets or the same letters' case,
// and a name it does not find fails with the name as written without its schema.
TEST_F(TsqlProcedure, ANameWorkedOutOnceCallsAsTheNameItself) {
    struct Case {
        const char* raw;
        const char* name;
        const char* key;
        int rc;
        const char* errText;
    } cases[] = {
        {"AppAddClient", "AppAddClient", "appaddclient", 0, ""},
        {"dbo.AppAddClient", "AppAddClient", "appaddclient", 0, ""},
        {"[dbo].[APPADDCLIENT]", "APPADDCLIENT", "appaddclient", 0, ""},
        {"dbo.AppMissing", "AppMissing", "appmissing", 3, "Could not find stored procedure 'AppMissing'."},
    };
    int id = 40;
    for (const auto& c : cases) {
        const tsql::ProcedureName proc = tsql::procedureName(c.raw);
        EXPECT_EQ(c.name, proc.name) << c.raw;
        EXPECT_EQ(c.key, proc.key) << c.raw;
        for (int call = 0; call < 2; ++call, ++id) {
            tsql::ResultSet once, named;
            std::string errOnce, errNamed;
            const std::string client = "c" + std::to_string(id);
            EXPECT_EQ(c.rc, tsql::execProcedure(db.get(), proc, {tsql::Value::integer(id), tsql::Value::text(client)},
                                                once, errOnce))
                << c.raw << ": " << errOnce;
            EXPECT_EQ(c.errText, errOnce) << c.raw;
            if (c.rc == 0) {
                EXPECT_EQ(std::to_string(id) + "," + client + ",7", rowsText(once)) << c.raw;
            }
            // The same call naming it: the same answer (a client of its own).
            const std::string other = "n" + std::to_string(id);
            EXPECT_EQ(c.rc, tsql::execProcedure(db.get(), c.raw, {tsql::Value::integer(id + 100), tsql::Value::text(other)},
                                                named, errNamed))
                << c.raw << ": " << errNamed;
            EXPECT_EQ(c.errText, errNamed) << c.raw;
            if (c.rc == 0) {
                EXPECT_EQ(std::to_string(id + 100) + "," + other + ",7", rowsText(named)) << c.raw;
            }
        }
    }
}

TEST_F(TsqlProcedure, ExecOfAProcedureNamedByAVariable) {
    tsql::defineProcedure(db.get(), "AppDispatch", "@proc nvarchar(128), @id int",
                          "SET NOCOUNT ON\n"
                          "DECLARE @rc int, @name nvarchar(50)\n"
                          "SET @name = N'By''Name' + CAST(@id AS nvarchar(10))\n"
                          "EXEC @rc = @proc @id, @name");
    tsql::ResultSet rs;
    std::string err;
    struct Case {
        const char* proc;
        int rc;
        const char* rows;
        const char* errPart;
    } cases[] = {
        {"AppAddClient", 0, "21,By'Name21,7", nullptr},
        {"dbo.AppAddClient", 0, "22,By'Name22,7", nullptr},
        {"AppMissing", 3, "", "Could not find stored procedure 'AppMissing'."},
    };
    int id = 21;
    for (const auto& c : cases) {
        rs = tsql::ResultSet();
        EXPECT_EQ(c.rc, tsql::execProcedure(db.get(), "AppDispatch",
                                            {tsql::Value::text(c.proc), tsql::Value::integer(id++)}, rs, err))
            << c.proc << ": " << err;
        if (c.rc == 0) {
            EXPECT_EQ(c.rows, rowsText(rs)) << c.proc;
        }
        if (c.errPart) {
            EXPECT_NE(std::string::npos, err.find(c.errPart)) << err;
        }
    }
    rs = tsql::ResultSet();
    EXPECT_EQ(3, tsql::execProcedure(db.get(), "AppDispatch", {tsql::Value(), tsql::Value::integer(30)}, rs, err));
    EXPECT_NE(std::string::npos, err.find("is not a name")) << err;
}

// A procedure's parameters are variables of its body like those it declares:
// assigned and read by the body's expressions and statements, given back
// through OUTPUT, never declared again; a variable the body reads before its
// DECLARE is not declared yet. The same body runs twice, so a second call on
// the connection's kept plan answers as the first.
TEST_F(TsqlProcedure, ParametersAreTheBodysVariables) {
    struct Case {
        const char* params;
        const char* body;
        const char* rows;     // nullptr: the call fails with errPart
        const char* errPart;
    } cases[] = {
        {"@a int, @b nvarchar(10) = N'x'",
         "DECLARE @c int = @a * 2 SET @b = @b + CAST(@c AS nvarchar(10)) SELECT @a, @b, @c, name FROM APP_Client "
         "WHERE id = @a",
         "3,x6,6,c3", nullptr},
        {"@a int, @b nvarchar(10) = N'x'", "SET @a = @a + 1 SELECT id FROM APP_Client WHERE id = @a", "4", nullptr},
        {"@a int, @b nvarchar(10) = N'x'", "DECLARE @b int SELECT 1", nullptr,
         "The variable name '@b' has already been declared."},
        {"@a int, @b nvarchar(10) = N'x'", "DECLARE @b TABLE (v int) SELECT 1", nullptr,
         "The variable name '@b' has already been declared."},
        {"@a int, @b nvarchar(10) = N'x'", "SET @a = @c DECLARE @c int SELECT 1", nullptr,
         "Must declare the scalar variable \"@c\"."},
        {"@a int, @b nvarchar(10) = N'x'", "SELECT @a, @undeclared", nullptr,
         "Must declare the scalar variable \"@undeclared\"."},
    };
    db.exec("INSERT INTO APP_Client (id, name, status) VALUES (3, 'c3', 0), (4, 'c4', 0)");
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "AppParams" + std::to_string(n++);
        tsql::defineProcedure(db.get(), name, c.params, c.body);
        for (int call = 0; call < 2; ++call) {
            tsql::ResultSet rs;
            std::string err;
            const int rc = tsql::execProcedure(db.get(), name, {tsql::Value::integer(3)}, rs, err);
            if (c.rows) {
                EXPECT_EQ(0, rc) << c.body << ": " << err;
                EXPECT_EQ(c.rows, rowsText(rs)) << c.body;
            } else {
                EXPECT_EQ(3, rc) << c.body;
                EXPECT_NE(std::string::npos, err.find(c.errPart)) << c.body << ": " << err;
            }
        }
    }
    // OUTPUT parameters and the RETURN value reach the caller's variables.
    tsql::defineProcedure(db.get(), "AppDouble", "@v int, @twice int OUTPUT",
                          "DECLARE @t int SET @t = @v * 2 SET @twice = @t RETURN @v + 1");
    tsql::ResultSet rs;
    std::string err;
    ASSERT_EQ(0, tsql::runBatch(db.get(), "DECLARE @r int, @o int EXEC @r = AppDouble @v = 5, @twice = @o OUTPUT "
                                          "SELECT @r, @o",
                                {}, rs, err))
        << err;
    EXPECT_EQ("6,10", rowsText(rs));
}

}  // namespace
