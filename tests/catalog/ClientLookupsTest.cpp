// Client lookups of the main facade on a small fixture: operating-system
// families, GUID lookups, the two counts and the release lookup.
#include "../support/CallersTransaction.h"
#include "../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"

using platform::EvLogCapture;

namespace {

class ClientLookupsTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO simOperatingSystem (id, Name, Type, Version) VALUES (1, 'Win', 'Windows', '10'),"
            " (2, 'Linux', 'Unix', '5.4'), (3, 'NW', 'NetWare', '6'), (4, 'win-lower', 'windows', '1'),"
            " (5, 'Other', 'OS/2', '4')");
        sql("INSERT INTO APP_Client (id, name, net_hostname, simOperatingSystemId, releaseId, GUID) VALUES"
            " (3, 'c3', 'h3', 1, 11, 'guid-3'), (4, 'c4', 'h4', 2, 12, 'o''guid'), (5, 'c5', 'h5', 3, 13, ''),"
            " (6, 'c6', 'h6', 4, 14, ''), (7, 'c7', 'h7', 5, 15, ''), (8, 'c8', 'h8', 99, 16, '')");
        sql("UPDATE APP_Orvane SET hbGUID = 'orvane-guid' WHERE id = 2");
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, subclientName, subclientStatus) VALUES"
            " (20, 3, 33, 'a', 0), (21, 4, 33, 'b', 0), (22, 4, 33, 'c', 4), (23, 4, 33, 'd', 0),"
            " (24, 4, 33, 'e', 0), (25, 4, 33, 'f', 0)");
    }
    AdaptersInterfaceDB facade;
    std::string err = "untouched";
};

TEST_F(ClientLookupsTest, os_type_from_family_text) {
    struct Case {
        unsigned long client;
        int osType;
        unsigned long osId;
        const char* name;
    } cases[] = {{3, 6, 1, "Win"}, {4, 5, 2, "Linux"}, {5, 10, 3, "NW"}, {6, 1, 4, "win-lower"}, {7, 1, 5, "Other"}};
    for (const auto& c : cases) {
        unsigned long osId = 0;
        std::string name, release, version = "caller's";
        int osType = -7;
        EXPECT_EQ(0u, facade.getSimOSType(c.client, err, osId, name, release, version, osType, nullptr)) << c.client;
        EXPECT_EQ(c.osType, osType) << c.client;
        EXPECT_EQ(c.osId, osId);
        EXPECT_EQ(c.name, name);
        EXPECT_EQ("caller's", version);
    }
}

TEST_F(ClientLookupsTest, os_type_without_row_keeps_outputs_and_still_traces_success) {
    for (unsigned long client : {8ul, 99ul}) {  // no operating-system row; no client
        EvLogCapture cap(10);
        unsigned long osId = 42;
        std::string name = "n", release = "r", version = "v";
        int osType = 9;
        EXPECT_EQ(0u, facade.getSimOSType(client, err, osId, name, release, version, osType, nullptr));
        EXPECT_EQ(42u, osId);
        EXPECT_EQ("n", name);
        EXPECT_EQ("r", release);
        EXPECT_EQ(9, osType);
        EXPECT_EQ("untouched", err);
        EXPECT_TRUE(cap.contains("simOSId [42], simOSName [n], simOSRelease [r], simOSVersion [v], clientOSType [9]"));
    }
}

TEST_F(ClientLookupsTest, guid_lookups_found_and_not_found) {
    unsigned long id = 77;
    EXPECT_EQ(0u, facade.getClientIdFromGUID("guid-3", id, err, nullptr));
    EXPECT_EQ(3u, id);
    EXPECT_EQ(0u, facade.getClientIdFromGUID("o'guid", id, err, nullptr)) << "an apostrophe stays inside the literal";
    EXPECT_EQ(4u, id);
    id = 77;
    EXPECT_EQ(100u, facade.getClientIdFromGUID("orvane-guid", id, err, nullptr)) << "a client GUID only";
    EXPECT_EQ(77u, id);
    EXPECT_NE("untouched", err);
    EXPECT_FALSE(err.empty());

    err = "untouched";
    EvLogCapture cap(10);
    EXPECT_EQ(0u, facade.getOrvaneIdFromGUID("orvane-guid", id, err, nullptr));
    EXPECT_EQ(2u, id);
    bool unqualified = false;
    for (const auto& l : cap.lines()) unqualified |= l.source == "getOrvaneIdFromGUID";
    EXPECT_TRUE(unqualified);
    id = 77;
    EXPECT_EQ(100u, facade.getOrvaneIdFromGUID("guid-3", id, err, nullptr));
    EXPECT_EQ(77u, id);
    EXPECT_NE("untouched", err);
    EXPECT_EQ(100u, facade.getOrvaneIdFromGUID("x' OR 1=1 --", id, err, nullptr));
}

TEST_F(ClientLookupsTest, multi_stream_count_compares_text_and_skips_status_bit_4) {
    // 20: "10", 21: "2" counted; 22: "5" but status 4; 23: "1", 24: "01" not;
    // 25: a superseded "3" and a current "1".
    sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
        " (20, 'sys:nStreams', 7, '10', 1, 0), (21, 'sys:nStreams', 7, '2', 1, 0), (22, 'sys:nStreams', 7, '5', 1, 0),"
        " (23, 'sys:nStreams', 7, '1', 1, 0), (24, 'sys:nStreams', 7, '01', 1, 0),"
        " (25, 'sys:nStreams', 7, '3', 1, 5), (25, 'sys:nStreams', 7, '1', 5, 0), (21, 'other', 7, '9', 1, 0)");
    unsigned long count = 99;
    EXPECT_EQ(0u, facade.getMultipleStreamSublientCount(count, err, nullptr));
    EXPECT_EQ(2u, count);
}

TEST_F(ClientLookupsTest, encrypted_client_count_takes_current_rows_holding_1) {
    unsigned long count = 99;
    EXPECT_EQ(0u, facade.getEncryptedClientCount(count, err, nullptr));
    EXPECT_EQ(0u, count);
    sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
        " (3, 'Encrypt: encryption', 2, '1', 1, 0), (4, 'Encrypt: encryption', 2, '1', 1, 9),"
        " (4, 'Encrypt: encryption', 2, '0', 9, 0), (5, 'Encrypt: encryption', 2, '1', 1, 0),"
        " (6, 'Other', 2, '1', 1, 0)");
    EXPECT_EQ(0u, facade.getEncryptedClientCount(count, err, nullptr));
    EXPECT_EQ(2u, count);
}

TEST_F(ClientLookupsTest, count_open_failure_returns_code_with_text) {
    krdb::DBfault::failNth(krdb::DBfault::Open, 1, 2000099, "injected open failure");
    unsigned long count = 99;
    EXPECT_EQ(2000099u, facade.getEncryptedClientCount(count, err, nullptr));
    EXPECT_EQ(99u, count);
    EXPECT_NE(std::string::npos, err.find("injected open failure")) << err;
}

TEST_F(ClientLookupsTest, client_info_and_version_found_and_not_found) {
    unsigned long clientId = 1, releaseId = 2, osId = 3;
    EXPECT_EQ(0u, facade.getClientInfo(21, 5, err, clientId, releaseId, osId, nullptr));
    EXPECT_EQ(4u, clientId);
    EXPECT_EQ(12u, releaseId);
    EXPECT_EQ(2u, osId);
    for (auto item : {std::pair<unsigned long, unsigned long>{21, 4}, {999, 5}}) {  // other type; no row
        clientId = 1, releaseId = 2, osId = 3;
        EXPECT_EQ(0u, facade.getClientInfo(item.first, item.second, err, clientId, releaseId, osId, nullptr));
        EXPECT_EQ(1u, clientId);
        EXPECT_EQ(2u, releaseId);
        EXPECT_EQ(3u, osId);
        unsigned long release = 55;
        EXPECT_EQ(0u, facade.getVersionOfClient(item.first, item.second, err, release, nullptr));
        EXPECT_EQ(55u, release);
    }
    unsigned long release = 55;
    EXPECT_EQ(0u, facade.getVersionOfClient(20, 5, err, release, nullptr));
    EXPECT_EQ(11u, release);
    EXPECT_EQ("untouched", err);
}

TEST_F(ClientLookupsTest, caller_transaction_is_neither_committed_nor_ended) {
    std::list<GUIDNameInfo> entries{GUIDNameInfo(1, "g-in-tran", "n")};
    unsigned long clientId = 0, releaseId = 0, osId = 0, release = 0, osIdOut = 0;
    std::string name, rel, ver;
    int osType = 0;
    EvLogCapture cap(10);
    expectCallersTransactionKept(path(), {
        {"setGUIDList", [&](DBtran* t) { return facade.setGUIDList(entries, err, t); }},
        {"getClientInfo", [&](DBtran* t) {
             unsigned rc = facade.getClientInfo(21, 5, err, clientId, releaseId, osId, t);
             EXPECT_EQ(12u, releaseId);
             return rc;
         }, kReads},
        {"getClientInfo of no client", [&](DBtran* t) {
             clientId = releaseId = osId = 7;
             return facade.getClientInfo(999, 5, err, clientId, releaseId, osId, t);
         }, kReads},
        {"getVersionOfClient", [&](DBtran* t) { return facade.getVersionOfClient(20, 5, err, release, t); }, kReads},
        {"getSimOSType", [&](DBtran* t) { return facade.getSimOSType(3, err, osIdOut, name, rel, ver, osType, t); },
         kReads},
    });
    EXPECT_EQ(7u, clientId) << "no client: the outputs stay";
    EXPECT_EQ(7u, releaseId);
    EXPECT_EQ(7u, osId);
    EXPECT_EQ(11u, release);
    EXPECT_TRUE(cap.contains("called with itemId [21], itemType [5]", "AdaptersInterfaceDB::getVersionOfClient"));
    EXPECT_EQ(6, osType);
}

}  // namespace
