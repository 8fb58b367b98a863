// Orvane settings and side lookups of the main facade on a small fixture:
// time zones, the GUID registry, the web start address, SQL Server
// authentication, advanced settings, the log-file directory, synchronised
// web folders and the file-system default subclient's archive group.
#include "../support/TestDatabase.h"

#include "foundation/AppConstants.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "util/Settings.h"

#include <functional>

using platform::EvLogCapture;

namespace {

class SideLookupsTest : public TestDatabase {
protected:
    void TearDown() override {
        platform::Settings::unset("Base", "sLogFilesDirectory");
        TestDatabase::TearDown();
    }
    void param(const std::string& name, const std::string& value) {
        sql("INSERT INTO QVGlobalParam (name, value, created, modified) VALUES ('" + name + "', '" + value +
            "', 1, 0)");
    }
    std::list<GUIDNameInfo> registry() {
        std::list<GUIDNameInfo> all;
        std::string e;
        EXPECT_EQ(0u, facade.getGUIDList("", all, e, nullptr));
        return all;
    }
    AdaptersInterfaceDB facade;
    std::string err = "untouched";
};

TEST_F(SideLookupsTest, time_zone_found_missing_and_quoted_key) {
    sql("INSERT INTO SchedTimeZone (TimeZoneID, TimeZoneName, TimeZoneStdName, DSTFlag, Bias, STDBias, STDMonth,"
        " STDDayOfWeek, STDDay, STDSeconds, DSTBias, DSTMonth, DSTDayOfWeek, DSTDay, DSTSeconds, Flags) VALUES"
        " (7, 'Pacific', 'PST', 1, 480, 0, 11, 0, 1, 7200, -60, 3, 0, 2, 7200, 0),"
        " (8, 'Quoted', 'O''Zone', 0, -60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)");
    TimeZoneInfo tz;
    tz.TimeZoneStdName = "PST";
    EXPECT_EQ(0u, facade.getTimeZone(tz, err, nullptr));
    EXPECT_EQ(7, tz.TimeZoneID);
    EXPECT_EQ("Pacific", tz.TimeZoneName);
    EXPECT_EQ(480, tz.Bias);
    EXPECT_EQ(-60, tz.DSTBias) << "widened with its sign";
    EXPECT_EQ(11, tz.STDMonth);
    EXPECT_EQ(2, tz.DSTDay);
    EXPECT_EQ(7200, tz.DSTSeconds);

    TimeZoneInfo quoted;
    quoted.TimeZoneStdName = "O'Zone";
    EXPECT_EQ(0u, facade.getTimeZone(quoted, err, nullptr));
    EXPECT_EQ(8, quoted.TimeZoneID);

    TimeZoneInfo missing;
    missing.TimeZoneStdName = "Nowhere' OR '1'='1";
    missing.Bias = 5;
    EXPECT_EQ(100u, facade.getTimeZone(missing, err, nullptr));
    EXPECT_EQ(5, missing.Bias);
    EXPECT_EQ(0, missing.TimeZoneID);
    EXPECT_EQ("Nowhere' OR '1'='1", missing.TimeZoneStdName);
    EXPECT_NE("untouched", err);
    EXPECT_FALSE(err.empty());
}

TEST_F(SideLookupsTest, guid_registry_lists_updates_and_inserts) {
    std::list<GUIDNameInfo> in{GUIDNameInfo(1, "g1", "alpha"), GUIDNameInfo(2, "g2", "beta"),
                               GUIDNameInfo(3, "g'3", "it's"), GUIDNameInfo(4, "g1", "alpha")};
    ASSERT_EQ(0u, facade.setGUIDList(in, err, nullptr)) << err;
    auto all = registry();
    ASSERT_EQ(3u, all.size()) << "the repeated pair is one row";
    for (const auto& e : all) {
        if (e.GUID == "g1") {
            EXPECT_EQ(4, e.status) << "the second status of a pair in one list stays";
        }
        if (e.GUID == "g'3") {
            EXPECT_EQ("it's", e.name);
        }
    }

    std::list<GUIDNameInfo> change{GUIDNameInfo(9, "g2", "beta"), GUIDNameInfo(5, "g2", "gamma")};
    ASSERT_EQ(0u, facade.setGUIDList(change, err, nullptr));
    std::list<GUIDNameInfo> found{GUIDNameInfo(-1, "kept", "kept")};
    EXPECT_EQ(0u, facade.getGUIDList("et", found, err, nullptr));
    ASSERT_EQ(2u, found.size()) << "appended after what the list held";
    EXPECT_EQ("kept", found.front().GUID);
    EXPECT_EQ("beta", found.back().name);
    EXPECT_EQ(9, found.back().status) << "an existing pair changes its status only";
    EXPECT_EQ(4u, registry().size()) << "a new pair (gamma) is inserted";

    found.clear();
    EXPECT_EQ(0u, facade.getGUIDList("it's", found, err, nullptr));
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ("g'3", found.front().GUID);
    found.clear();
    EXPECT_EQ(0u, facade.getGUIDList("nothing", found, err, nullptr));
    EXPECT_TRUE(found.empty());
    std::list<GUIDNameInfo> none;
    EXPECT_EQ(0u, facade.setGUIDList(none, err, nullptr));
}

TEST_F(SideLookupsTest, guid_entry_too_long_refused_with_nothing_written) {
    struct Case {
        std::string guid, name, field;
    } cases[] = {{std::string(1537, 'g'), "n", "GUID"}, {"g", std::string(2049, 'n'), "name"}};
    for (const auto& c : cases) {
        std::list<GUIDNameInfo> in{GUIDNameInfo(1, "first", "first"), GUIDNameInfo(2, c.guid, c.name)};
        err.clear();
        EXPECT_EQ(kRecordTextTooLong, facade.setGUIDList(in, err, nullptr));
        EXPECT_NE(std::string::npos, err.find(c.field)) << err;
        EXPECT_TRUE(registry().empty()) << c.field;
    }
    std::list<GUIDNameInfo> fits{GUIDNameInfo(1, std::string(1536, 'g'), std::string(2048, 'n'))};
    EXPECT_EQ(0u, facade.setGUIDList(fits, err, nullptr)) << err;
    auto all = registry();
    ASSERT_EQ(1u, all.size());
    EXPECT_EQ(1536u, all.front().GUID.size());
    EXPECT_EQ(2048u, all.front().name.size());
}

TEST_F(SideLookupsTest, guid_insert_failure_stops_and_writes_nothing) {
    krdb::DBfault::failNth(krdb::DBfault::Insert, 2, 2000099, "injected insert failure");
    std::list<GUIDNameInfo> in{GUIDNameInfo(1, "a", "a"), GUIDNameInfo(2, "b", "b"), GUIDNameInfo(3, "c", "c")};
    EXPECT_EQ(2000099u, facade.setGUIDList(in, err, nullptr));
    EXPECT_NE(std::string::npos, err.find("injected insert failure")) << err;
    krdb::DBfault::reset();
    EXPECT_TRUE(registry().empty()) << "the own transaction is rolled back";
}

TEST_F(SideLookupsTest, web_address_from_parameters_and_host_name) {
    const std::string page = "/Default.asp?jnlp=addin.jnlp&hbName=";
    const std::string longValue = "http://" + std::string(3000, 'a');
    struct Case {
        const char* what;
        const char* host;   // null: no host name
        const char* enable; // null: absent
        const char* alt;    // null: absent
        unsigned rc;
        std::string address;
        const char* errText;  // null: err not checked
    } cases[] = {
        {"no host name", "", "1", "http://alt", 0x80001, "", "No Orvane Name defined"},
        {"enabling absent", "srv", nullptr, "http://alt", 0x80001, "", "No WeServername defined and No alternate url"},
        {"enabling true", "srv", "true", "http://alt", 0x80001, "", "No WeServername defined and No alternate url"},
        {"alternate absent", "srv", "1", nullptr, 100, "", nullptr},
        {"alternate empty", "srv", "1", "", 0x80001, "", "No IIS Servername defined"},
        {"trailing slash kept", "srv", "1", "http://alt/", 0, "http://alt/" + page + "srv", nullptr},
        {"long value whole", "srv", "1", longValue.c_str(), 0, longValue + page + "srv", nullptr},
    };
    for (const auto& c : cases) {
        sql("DELETE FROM QVGlobalParam");
        sql(std::string("UPDATE APP_Client SET net_hostname = '") + c.host + "' WHERE id = 2");
        if (c.enable) param(ENABLE_IIS_SERVER_ALTERNATE_URL, c.enable);
        if (c.alt) param(IIS_SERVER_ALTERNATE_URL, c.alt);
        std::string address = "stale";
        err = "untouched";
        EXPECT_EQ(c.rc, facade.getJavaGUIWebURL(address, err, nullptr)) << c.what;
        EXPECT_EQ(c.address, address) << c.what;
        if (c.errText) {
            EXPECT_EQ(c.errText, err) << c.what;
        }
    }
}

TEST_F(SideLookupsTest, sql_authentication_of_an_instance) {
    sql("INSERT INTO APP_InstanceName (id, name, status) VALUES (5, 'sql1', 0), (6, 'bare', 0)");
    sql("INSERT INTO APP_InstanceProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
        " (5, 'SQL Authentication Type', 7, '2', 1, 0), (5, 'SQL User Name', 1, 'sa''admin', 1, 0),"
        " (5, 'SQL Password', 1, '5ABCDEF-stored', 1, 0), (5, 'SQL Authentication Level', 7, '3', 1, 0),"
        " (5, 'SQL User Name', 1, 'old', 0, 1)");
    unsigned long authType = 0;
    std::string user, password;
    EvLogCapture cap(10);
    EXPECT_EQ(0u, facade.getMSSQLAuthentication(5, authType, user, password, err, true, nullptr, nullptr));
    EXPECT_EQ(2u, authType);
    EXPECT_EQ("sa'admin", user);
    EXPECT_EQ("5ABCDEF-stored", password) << "returned as stored";
    EXPECT_EQ("", err) << "empty after a clean read";
    EXPECT_FALSE(cap.contains("5ABCDEF-stored")) << "the password is never traced";
    int level = -1;
    EXPECT_EQ(0u, facade.getMSSQLAuthentication(5, authType, user, password, err, false, &level, nullptr));
    EXPECT_EQ(3, level);

    EXPECT_EQ(0u, facade.getMSSQLAuthentication(6, authType, user, password, err, false, &level, nullptr));
    EXPECT_EQ(0u, authType);
    EXPECT_EQ("", user);
    EXPECT_EQ(0, level);

    authType = 9, user = "u", password = "p", level = 8;
    EXPECT_EQ(0u, facade.getMSSQLAuthentication(99, authType, user, password, err, false, &level, nullptr));
    EXPECT_EQ(9u, authType);
    EXPECT_EQ("u", user);
    EXPECT_EQ("p", password);
    EXPECT_EQ(8, level);
    EXPECT_FALSE(err.empty()) << "the database layer's text for no row";
}

TEST_F(SideLookupsTest, advanced_setting_as_text_flag_and_number) {
    sql("INSERT INTO APP_AdvanceSettings (entityId, entityType, keyName, relativePath, value, enabled, deleted) VALUES"
        " (3, 1, 'off', 'p', '7', 0, 0), (3, 1, 'TRUE', 'p', 'TRUE', 1, 0), (3, 1, 'one', 'p', '1', 1, 0),"
        " (3, 1, 'blank42', 'p', ' 42', 1, 0), (3, 1, '42abc', 'p', '42abc', 1, 0),"
        " (3, 1, 'abc', 'p', 'abc', 1, 0), (3, 1, 'big', 'p', '99999999999', 1, 0),"
        " (3, 1, 'gone', 'p', '5', 1, 1), (3, 1, 'it''s', 'a''path', 'quoted', 1, 0),"
        " (3, 1, 'null', 'p', NULL, 1, 0)");
    struct Case {
        const char* key;
        const char* path;
        std::string text;  // from "as passed"
        bool flag;         // from true
        int number;        // from -5
        bool conversionLine;
    } cases[] = {
        {"off", "p", "as passed", false, -5, true},  // disabled: text kept; "as passed" has no number
        {"missing", "p", "", false, 0, false},
        {"gone", "p", "", false, 0, false},
        {"TRUE", "p", "TRUE", true, -5, true},
        {"one", "p", "1", false, 1, false},
        {"blank42", "p", " 42", false, 42, false},
        {"42abc", "p", "42abc", false, 42, false},
        {"abc", "p", "abc", false, -5, true},
        {"big", "p", "99999999999", false, -5, true},
        {"it's", "a'path", "quoted", false, -5, true},
        {"null", "p", "", false, 0, false},
    };
    for (const auto& c : cases) {
        std::string text = "as passed";
        EXPECT_EQ(0u, facade.getClientAdvancedSetting(3, 1, c.key, c.path, text, nullptr)) << c.key;
        EXPECT_EQ(c.text, text) << c.key;
        bool flag = true;
        EXPECT_EQ(0u, facade.getClientAdvancedSetting(3, 1, c.key, c.path, flag, nullptr)) << c.key;
        EXPECT_EQ(c.flag, flag) << c.key;
        int number = -5;
        EvLogCapture cap(10);
        EXPECT_EQ(0u, facade.getClientAdvancedSetting(3, 1, c.key, c.path, number, nullptr)) << c.key;
        if (std::string(c.key) == "off") {
            // The number overload starts from an empty text of its own: a disabled row leaves it empty.
            EXPECT_EQ(0, number) << c.key;
            continue;
        }
        EXPECT_EQ(c.number, number) << c.key;
        EXPECT_EQ(c.conversionLine, cap.contains("occurred when casting string value")) << c.key;
    }
}

TEST_F(SideLookupsTest, advanced_setting_read_failure_returns_code_and_logs) {
    krdb::DBfault::failNth(krdb::DBfault::Open, 1, 2000099);
    std::string text = "as passed";
    EvLogCapture cap(10);
    EXPECT_EQ(2000099u, facade.getClientAdvancedSetting(3, 1, "k", "p", text, nullptr));
    EXPECT_EQ("as passed", text);
    EXPECT_TRUE(cap.contains("Failed to get one row from table APP_AdvanceSettings for key [k] with path [p]"));
    krdb::DBfault::failNth(krdb::DBfault::Open, 1, 2000099);
    int number = 4;
    EXPECT_EQ(2000099u, facade.getClientAdvancedSetting(3, 1, "k", "p", number, nullptr));
    EXPECT_EQ(4, number);
}

TEST_F(SideLookupsTest, log_files_directory_set_and_not_set) {
    std::string dir = "as passed";
    EXPECT_EQ(0u, facade.getOrvaneLogFilesDirectory(dir, err, nullptr));
    EXPECT_EQ("as passed", dir);
    platform::Settings::set("Base", "sLogFilesDirectory", "/var/log/appmgr");
    EXPECT_EQ(0u, facade.getOrvaneLogFilesDirectory(dir, err, nullptr));
    EXPECT_EQ("/var/log/appmgr", dir);
    EXPECT_EQ("untouched", err);
}

TEST_F(SideLookupsTest, sync_content_with_and_without_folders) {
    std::vector<unsigned long> ids{1};
    std::vector<std::string> contents{"kept"};
    EXPECT_EQ(0u, facade.getSyncContent(30, ids, contents));
    EXPECT_EQ(1u, ids.size());
    EXPECT_EQ(1u, contents.size());
    sql("INSERT INTO AppSyncWebFolder (appId, content, modified) VALUES (30, 'http://a/it''s', 0), (30, NULL, 0),"
        " (30, 'old', 5), (31, 'other', 0)");
    EXPECT_EQ(0u, facade.getSyncContent(30, ids, contents));
    ASSERT_EQ(3u, ids.size());
    ASSERT_EQ(3u, contents.size());
    EXPECT_EQ("http://a/it's", contents[1]);
    EXPECT_EQ("", contents[2]);
    EXPECT_LT(ids[1], ids[2]);
}

TEST_F(SideLookupsTest, file_system_default_subclient_archive_group) {
    sql("INSERT INTO APP_Client (id, name) VALUES (3, 'c3'), (4, 'c4')");
    sql("INSERT INTO APP_BackupSetName (id, name, status) VALUES (10, 'def', 8), (11, 'other', 0)");
    sql("INSERT INTO APP_Application (id, clientId, appTypeId, backupSet, subclientName, subclientStatus,"
        " dataArchGrpID) VALUES (20, 3, 33, 11, 'not default bs', 8, 5), (21, 3, 22, 10, 'not fs', 8, 6),"
        " (22, 3, 33, 10, 'default', 8, 7), (23, 4, 33, 10, 'plain', 0, 8)");
    unsigned long group = 1;
    EXPECT_EQ(0u, facade.getFileSystemDefaultSCArchGrpId(3, group, err, nullptr));
    EXPECT_EQ(7u, group);
    group = 1;
    EXPECT_EQ(100u, facade.getFileSystemDefaultSCArchGrpId(4, group, err, nullptr));
    EXPECT_EQ(1u, group);
    EXPECT_NE("untouched", err);
}

}  // namespace
