// Platform records, client files and add-in sessions of the main facade on
// a real database file.
#include "../support/CallersTransaction.h"
#include "../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"

#include "Db/Tbl/APP_Platform.h"
#include "Db/Tbl/AddInSessionInfo.h"

#include <ctime>

using platform::EvLogCapture;

namespace {

class PlatformRecordsTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_Client (id, name) VALUES (3, 'c3')");
    }
    int platformRows() {
        APP_Platform p(nullptr);
        p.setWhere("clientId > 0");
        int code = 0;
        return p.getRowsInTable(&code, true);
    }
    AdaptersInterfaceDB facade;
};

TEST_F(PlatformRecordsTest, platform_record_set_get_update_delete) {
    std::string dir = "as passed";
    long refTime = -1;
    unsigned long client = 3, type = 1;
    EXPECT_EQ(100u, facade.getPlatformInfo(client, type, dir, refTime, nullptr));
    EXPECT_EQ("as passed", dir);
    EXPECT_EQ(-1, refTime);

    const long before = static_cast<long>(std::time(nullptr));
    ASSERT_EQ(0u, facade.setPlatformInfo(3, 1, "/opt/it's here", 12345, nullptr));
    EXPECT_EQ(0u, facade.getPlatformInfo(client, type, dir, refTime, nullptr));
    EXPECT_EQ("/opt/it's here", dir);
    EXPECT_GE(refTime, before);
    EXPECT_LE(refTime, static_cast<long>(std::time(nullptr)));
    sql("UPDATE APP_Platform SET refTime = 77");

    ASSERT_EQ(0u, facade.setPlatformInfo(3, 1, "/new'path", 0, nullptr));
    EXPECT_EQ(0u, facade.getPlatformInfo(client, type, dir, refTime, nullptr));
    EXPECT_EQ("/new'path", dir);
    EXPECT_EQ(77, refTime) << "an update changes the directory only";
    EXPECT_EQ(1, platformRows());

    ASSERT_EQ(0u, facade.setPlatformInfo(3, 2, "/other", 0, nullptr));
    EXPECT_EQ(2, platformRows());
    EXPECT_EQ(0u, facade.deletePlatformInfo(3, 1, nullptr));
    EXPECT_EQ(100u, facade.deletePlatformInfo(3, 1, nullptr));
    EXPECT_EQ(1, platformRows());
}

TEST_F(PlatformRecordsTest, install_directory_longer_than_its_column_is_refused) {
    EXPECT_EQ(0u, facade.setPlatformInfo(3, 1, std::string(510, 'd'), 0, nullptr));
    EXPECT_EQ(kRecordTextTooLong, facade.setPlatformInfo(3, 1, std::string(600, 'e'), 0, nullptr));
    EXPECT_EQ(kRecordTextTooLong, facade.setPlatformInfo(3, 2, std::string(511, 'e'), 0, nullptr));
    std::string dir;
    long refTime = 0;
    unsigned long client = 3, type = 1;
    EXPECT_EQ(0u, facade.getPlatformInfo(client, type, dir, refTime, nullptr));
    EXPECT_EQ(std::string(510, 'd'), dir) << "the existing row is left as it was";
    EXPECT_EQ(1, platformRows());
}

TEST_F(PlatformRecordsTest, platform_write_in_a_caller_transaction_is_not_committed) {
    expectCallersTransactionKept(path(), {
        {"setPlatformInfo", [&](DBtran* t) { return facade.setPlatformInfo(3, 1, "/x", 0, t); }},
    });
    krdb::DBfault::failNth(krdb::DBfault::Insert, 1, 2000099);
    EvLogCapture cap(10);
    EXPECT_EQ(2000099u, facade.setPlatformInfo(3, 1, "/x", 0, nullptr));
    EXPECT_TRUE(cap.contains("Error while inserting row. ErrorCode [2000099]"));
    EXPECT_EQ(0, platformRows());
}

TEST_F(PlatformRecordsTest, client_files_stored_and_fetched) {
    EXPECT_EQ(1u, facade.getClientFileContent(3, "agent.cfg", "", nullptr)) << "the procedure's code when absent";
    EXPECT_EQ(0u, facade.setClientFileContent(3, "agent.cfg", "key='v1'", nullptr));
    EXPECT_EQ(0u, facade.setClientFileContent(3, "agent.cfg", "key='v2'", nullptr)) << "replaces";
    EXPECT_EQ(0u, facade.setClientFileContent(3, "O'Neil.txt", "it's", nullptr));
    EXPECT_EQ(0u, facade.getClientFileContent(3, "agent.cfg", "", nullptr));
    EXPECT_EQ(0u, facade.getClientFileContent(3, "O'Neil.txt", "", nullptr));
    EXPECT_EQ(1u, facade.getClientFileContent(4, "agent.cfg", "", nullptr));
}

TEST_F(PlatformRecordsTest, client_file_procedure_answers) {
    // Bodies standing in for other answers of the database's procedures.
    const char* params = "@clientId int, @fileName nvarchar(max), @content nvarchar(max)";
    procedure("AppFetchClientFile", params, "SELECT 42 AS o_errorCode");
    EXPECT_EQ(42u, facade.getClientFileContent(3, "f", "", nullptr));
    procedure("AppFetchClientFile", params, "SELECT 0 AS o_errorCode WHERE 1 = 0");
    EXPECT_EQ(100u, facade.getClientFileContent(3, "f", "", nullptr)) << "no row";
    procedure("AppStoreClientFile", params, "SELECT 1 WHERE 1 = 0");
    EXPECT_EQ(0u, facade.setClientFileContent(3, "f", "c", nullptr)) << "100 from the run counts as done";
    procedure("AppStoreClientFile", params, "THROW 50003, N'store failed', 1");
    EvLogCapture cap(10);
    EXPECT_NE(0u, facade.setClientFileContent(3, "f", "c", nullptr));
    EXPECT_TRUE(cap.contains("Failed with error ["));
}

TEST_F(PlatformRecordsTest, add_in_session_guid_length_and_stored_pid) {
    std::string err;
    const std::string guid128(128, 'g');
    EXPECT_EQ(0u, facade.setAddInSessionInfo(guid128, L"C:\\Mail\\Jos\u00e9's", 7, err, nullptr)) << err;
    AddInSessionInfo row(nullptr);
    row.setWhere("source = 7");
    ASSERT_EQ(0, getOneRow(&row, false, -1, 0));
    EXPECT_EQ(guid128, row.getDataPtr()->guid);
    ASSERT_NE(nullptr, row.getDataPtr()->mailboxPath);
    EXPECT_EQ("C:\\Mail\\Jos\xc3\xa9's", std::string(row.getDataPtr()->mailboxPath)) << "stored as UTF-8";
    EXPECT_GE(row.getDataPtr()->createtime.year, 2020);

    err.clear();
    EXPECT_EQ(1026u, facade.setAddInSessionInfo(std::string(129, 'g'), L"p", 8, err, nullptr));
    EXPECT_EQ("Too many characters in GUID", err);
    AddInSessionInfo none(nullptr);
    none.setWhere("source = 8");
    EXPECT_EQ(100, getOneRow(&none, false, -1, 0));
}

}  // namespace
