// Secret values in logged SQL texts: the masking rule on its own (a table of
// set lists, filters and hostile forms), and through the access templates on
// a real database, where the log shows the mask at every trace level while
// the row holds the value whole.
#include "../support/TestDatabase.h"

#include "Db/Tbl/APP_Client.h"
#include "Db/Tbl/APP_OracleRacInstance.h"
#include "Db/Tbl/APP_Orvane.h"
#include "Db/Tbl/UMDSProviders.h"
#include "Db/Tbl/archGroup.h"
#include "foundation/SecretMask.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"

#include <cstring>

namespace {

using krdb::DBfault;

// Checks the masking in three steps, each relying on the one before: the pure text function over a
// table of inputs, then the secret flags that the table bindings declare, then real updates,
// deletes, fetches and counts whose log lines are captured and searched. The database tests share
// one seeded client row and the injected faults of DBfault. A fault is armed just before the call
// it should break, because it hits the next operation of its kind.
TEST(SecretMask, masks_every_value_of_a_secret_name_and_nothing_else) {
    // Given in one spelling only, while the cases also use CLIENT_PASSWORD, so names have to match
    // without regard to case.
    const std::vector<std::string> names = {"client_password", "ntPassword"};
    struct Case {
        const char* text;
        // The mask is six asterisks whatever the value's length, and a whole expression collapses
        // into one mask: 'a' + N'b' || 'c' becomes a single ******, and so does the list ('a',
        // 'b'). Neither the length nor the number of parts shows.
        const char* masked;
    } cases[] = {
        {"client_password = N'hunter2', modified = 5", "client_password = ******, modified = 5"},
        {"name = N'a', client_password = 'x''y'", "name = N'a', client_password = ******"},
        {"CLIENT_PASSWORD='p'", "CLIENT_PASSWORD=******"},
        {"[client_password] = N'p' AND id = 3", "[client_password] = ****** AND id = 3"},
        {"\"client_password\" <> 'p'", "\"client_password\" <> ******"},
        {"APP_Client.client_password = 'p'", "APP_Client.client_password = ******"},
        {"N'p' = client_password", "****** = client_password"},
        // A value before the name: a call or a parenthesised value is masked whole.
        {"dbo.encrypt('p') = client_password", "****** = client_password"},
        {"('p') = client_password AND id = 1", "****** = client_password AND id = 1"},
        {"-5 = ntPassword", "****** = ntPassword"},
        {"client_password ! = 'p'", "client_password ! = ******"},
        {"client_password LIKE N'%p%'", "client_password LIKE ******"},
        {"client_password NOT IN ('a', 'b')", "client_password NOT IN ******"},
        {"client_password = 'a' + N'b' || 'c', id = 1", "client_password = ******, id = 1"},
        {"client_password = dbo.encrypt('p')", "client_password = ******"},
        {"ntPassword = 12345", "ntPassword = ******"},
        {"ntPassword = -12345", "ntPassword = ******"},
        {"client_password == 'p'", "client_password == ******"},
        // Every comparison operator, the value on either side.
        {"client_password != 'p'", "client_password != ******"},
        {"client_password !< 'p'", "client_password !< ******"},
        {"client_password !> 'p'", "client_password !> ******"},
        {"client_password < 'p'", "client_password < ******"},
        {"client_password > 'p'", "client_password > ******"},
        {"client_password <= 'p'", "client_password <= ******"},
        {"client_password >= 'p'", "client_password >= ******"},
        {"'p' <> client_password", "****** <> client_password"},
        {"'p' != client_password", "****** != client_password"},
        {"'p' >= client_password", "****** >= client_password"},
        {"'p' < ntPassword", "****** < ntPassword"},
        {"client_password = 0x70", "client_password = ******"},
        // A literal left open (a malformed text) hides everything after it.
        {"client_password = 'p AND id = 1", "client_password = ******"},
        // Text the server would refuse is still read, never thrown at.
        {"client_password = 'p' /* open comment", "client_password = ****** /* open comment"},
        {"[client_password = 'p'", "[client_password = 'p'"},
        {"id = @ AND client_password = ? OR client_password = 'p' ! x", "id = @ AND client_password = ? OR client_password = ****** ! x"},
        // Names that only contain a secret name, and literals that only mention one, stay.
        {"client_password_hint = 'h'", "client_password_hint = 'h'"},
        {"name = 'client_password = x'", "name = 'client_password = x'"},
        {"-- client_password = 'c'\nid = 1", "-- client_password = 'c'\nid = 1"},
        {"name = client_password", "name = client_password"},
        {"id = 1", "id = 1"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.masked, krdb::maskSecretValues(c.text, names)) << c.text;
    // With no secret names the text comes back unchanged, even where it holds a password column.
    EXPECT_EQ("client_password = 'p'", krdb::maskSecretValues("client_password = 'p'", std::vector<std::string>{}));
}

TEST(SecretMask, declared_secret_columns_of_the_bindings) {
    struct Case {
        const krdb::ObjectDecl& decl;
        std::vector<std::string> secret;
    } cases[] = {
        {APP_Client::declaration(), {"client_password"}},
        {APP_OracleRacInstance::declaration(), {"InstanceOraPasswd", "ntPassword"}},
        {APP_Orvane::declaration(), {"userPassword"}},
        {UMDSProviders::declaration(), {"password", "trustedHostPW"}},
        {ArchGroup::declaration(), {"mediaPassword"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> flagged;
        // Names are gathered in column order and compared as whole vectors, so a column flagged in
        // addition, a missing flag or a changed order all fail.
        for (int i = 0; i < c.decl.columnCount; ++i)
            if (c.decl.columns[i].secret) flagged.push_back(c.decl.columns[i].name);
        EXPECT_EQ(c.secret, flagged) << c.decl.dbName;
        EXPECT_TRUE(krdb::hasSecretColumns(c.decl));
    }
}

class SecretMaskDb : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // The seeded password serves twice: the filters below look the row up by it, and the log
        // searches use it as the text that must not appear.
        sql("INSERT INTO APP_Client (id, name, client_password) VALUES (7, 'c7', 'old-secret')");
    }
    // Reads the row by id alone, so it works whatever the password currently is. The update test
    // calls it while its capture is still open, so lines logged by this read are searched too.
    std::string storedPassword() {
        TableWrapper<APP_Client, APP_Client_t> w("Test::read", nullptr);
        w.setWhere("id = %d", 7);
        EXPECT_EQ(0, w.openCursor(nullptr));
        EXPECT_EQ(0, w.fetchCursor(true, nullptr));
        return w.getDataPtr()->client_password;
    }
    // Looks through every captured line regardless of its source, which the checks for absence
    // need.
    static bool logHas(const platform::EvLogCapture& cap, const std::string& needle) {
        for (const auto& l : cap.lines())
            if (l.text.find(needle) != std::string::npos) return true;
        return false;
    }
};

TEST_F(SecretMaskDb, set_list_filter_and_failing_update_never_log_the_secret_at_level_0_or_10) {
    // The quote inside the value matters: in the SQL literal it is doubled, giving S3cr''et-Pass.
    // A mask that took the first quote for the end of the literal would leave the rest of the
    // secret in the log.
    const std::string secret = "S3cr'et-Pass";
    for (int level : {0, 10}) {
        SCOPED_TRACE(level);
        platform::EvLogCapture cap(level);
        {
            TableWrapper<APP_Client, APP_Client_t> w("Test::update", nullptr);
            w.setWhere("id = %d AND client_password = N'%s'", 7, "old-secret");
            ASSERT_EQ(0, w.rowUpdate("client_password = N'%s', modified = %d", krdb::sqlText(secret).c_str(), 1));
            // Armed only after the first update has succeeded, so the row already holds the new
            // secret and the second update is the one that fails.
            DBfault::failNth(DBfault::Update, 1, DB_ERR_INJECTED, "update broke");
            EXPECT_EQ(DB_ERR_INJECTED, w.rowUpdate("client_password = N'%s'", krdb::sqlText(secret).c_str()));
        }
        EXPECT_EQ(secret, storedPassword());
        // Expected at both levels, since the failure message does not depend on tracing; the two
        // trace lines below are required at level 10 only.
        EXPECT_TRUE(cap.contains("Update values [client_password = ******]. Error [update broke]", "Test::update"));
        if (level == 10) {
            EXPECT_TRUE(cap.contains("TABLE -> APP_Client {id = 7 AND client_password = ******}"));
            EXPECT_TRUE(cap.contains("rowUpdate : Table APP_Client {client_password = ******, modified = 1}"));
        }
        // Searches for the part before the quote, because the full secret would not match a leaked
        // copy whose quote is still doubled.
        EXPECT_FALSE(logHas(cap, "S3cr")) << "secret in the log";
        EXPECT_FALSE(logHas(cap, "old-secret")) << "secret in the log";
        // Puts the old password back for the next level: the filter asks for 'old-secret', and
        // without this the second pass would find no row to update.
        sql("UPDATE APP_Client SET client_password = 'old-secret' WHERE id = 7");
    }
}

TEST_F(SecretMaskDb, failing_delete_fetch_and_count_show_the_filter_masked) {
    platform::EvLogCapture cap(10);
    TableWrapper<APP_Client, APP_Client_t> w("Test::delete", nullptr);
    w.setWhere("client_password = N'%s'", "old-secret");
    // The injected failure keeps the row in place, which the final delete depends on.
    DBfault::failNth(DBfault::Delete, 1, DB_ERR_INJECTED, "delete broke");
    EXPECT_EQ(DB_ERR_INJECTED, w.rowDelete(nullptr));
    EXPECT_TRUE(cap.contains("Delete from [APP_Client] table failed. QueryParams [client_password = ******]"));
    EXPECT_TRUE(cap.contains(" rowDelete : Table APP_Client {client_password = ******}"));
    // The cursor opens before the fetch fault is armed, so the failure belongs to the fetch alone.
    ASSERT_EQ(0, w.openCursor(nullptr));
    DBfault::failNth(DBfault::Fetch, 1, DB_ERR_INJECTED, "fetch broke");
    EXPECT_EQ(DB_ERR_INJECTED, w.fetchCursor(true, nullptr));
    EXPECT_TRUE(cap.contains("Fetch Cursor on [APP_Client] Table failed. QueryParams [client_password = ******]"));
    int code = 0;
    DBfault::failNth(DBfault::Count, 1, DB_ERR_INJECTED, "count broke");
    // A failed count is reported as -1, not as the injected error code.
    EXPECT_EQ(-1, w.getRowsInTable(code, true, nullptr));
    EXPECT_TRUE(cap.contains("Fetch numRows on [APP_Client] Table failed. QueryParams [client_password = ******]"));
    w.setQueryParams("client_password = N'%s'", "old-secret");
    EXPECT_FALSE(logHas(cap, "old-secret"));
    // The filter reached the database whole: the row is still found by it.
    DBfault::reset();
    // Had the mask gone to the database in place of the value, this delete would match nothing and
    // return 100, as the repeated delete does once the row is gone.
    EXPECT_EQ(0, w.rowDelete(nullptr));
    EXPECT_EQ(100, w.rowDelete(nullptr));
}

}  // namespace
