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
    EXPECT_EQ(2, tsql::execProcedure(db.get(), "AppAddClient", {tsql::Value::integer(2), tsql::Value::text("A ")},
                                     rs, err, &sqliteCode));
    EXPECT_EQ(SQLITE_CONSTRAINT_UNIQUE, sqliteCode) << err;
    EXPECT_THROW(tsql::defineProcedure(db.get(), "Bad", "@x", "SELECT 1"), tsql::Error);
    EXPECT_THROW(tsql::defineProcedure(db.get(), "Bad", "@x nosuchtype", "SELECT 1"), tsql::Error);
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

}  // namespace
