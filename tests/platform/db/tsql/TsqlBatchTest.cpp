// The batch runner: variables, control flow, cursors, temporary tables,
// MERGE, OUTPUT and the expression semantics of the server.
#include "TsqlTestUtil.h"

#include <gtest/gtest.h>

namespace {

using tsqltest::Db;
using tsqltest::rowsText;

class TsqlBatch : public ::testing::Test {
protected:
    void SetUp() override {
        db.exec("CREATE TABLE APP_Client (id INTEGER PRIMARY KEY, name TEXT COLLATE KRNOCASE, "
                "simOperatingSystemid INTEGER, status INTEGER)");
        db.exec("CREATE TABLE APP_Platform (clientId INTEGER, platformType INTEGER)");
        db.exec("INSERT INTO APP_Client VALUES (1, 'hub', 1, 0), (2, 'alpha', 2, 0), (3, 'beta', 2, 1)");
        db.exec("INSERT INTO APP_Platform VALUES (1, 3), (2, 3), (3, 4)");
    }

    // Runs a batch; returns its rows as text, or "ERR<code>: message".
    std::string run(const std::string& batch, const std::vector<std::pair<std::string, tsql::Value>>& params = {}) {
        tsql::ResultSet rs;
        std::string err;
        int rc = tsql::runBatch(db.get(), batch, params, rs, err);
        if (rc) return "ERR" + std::to_string(rc) + ": " + err;
        return rowsText(rs);
    }

    Db db;
};

TEST_F(TsqlBatch, RunsCursorQueries) {
    EXPECT_EQ("1,hub;2,alpha",
              run("SET NOCOUNT ON \n\tselect APP_Client.id, APP_Client.name \n\t  from APP_Client, APP_Platform \n\t"
                  "    where APP_Client.id = APP_Platform.clientId and \n\t\tplatformType = 3 \n\tSET NOCOUNT OFF"));
    EXPECT_EQ("2,alpha,2,0;3,beta,2,1",
              run("SET NOCOUNT ON \nselect CL.id, CL.name,  CL.simOperatingSystemid , CL.status from APP_Client AS CL "
                  "\nwhere CL.id > 1 \n\tSET NOCOUNT OFF"));
    EXPECT_EQ("3", run("SET NOCOUNT ON\nSET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED\n"
                       "select id from APP_Client where status = @s", {{"s", tsql::Value::integer(1)}}));
}

}  // namespace
