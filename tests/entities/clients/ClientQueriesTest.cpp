// The client queries on seeded rows: replication pairs and sets by their
// destination, clients by property (deleted rows included), Oracle ASM
// instances, the agentless SRM agent type and the time zone by name (1004
// first-row cases), the three single-procedure calls and encodeTimeZone.
// Lists are appended to; texts carry apostrophes.
#include "../../support/CallersTransaction.h"
#include "ClientTestSupport.h"

#include "foundation/AppConstants.h"
#include "applib/TimeZoneData.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"

#include <cstring>
#include <list>
#include <vector>

namespace {

using krdb::DBfault;

// Seeds rows that differ from a match in one condition each, runs a query and compares the return
// code, the output and the error text. Output lists go in holding a marker entry, which must still
// lead the result, and scalars go in with a value that must be overwritten. Where err is set to
// "untouched", the test asks whether the call wrote to it. Faults armed through DBfault stand in
// for a failing database. The helper v copies a list into a vector so that it can be compared with
// a braced one.
template <class T>
std::vector<T> v(const std::list<T>& l) {
    return std::vector<T>(l.begin(), l.end());
}

class ClientQueries : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // A doubled apostrophe is SQL's way of writing one, so client 7 is called c'7.
        sql("INSERT INTO APP_Client (id, name, net_hostname, hbHostName) VALUES (7, 'c''7', 'h7', 'hb'),"
            " (8, 'c8', 'h8', 'hb'), (9, 'c9', 'h9', 'hb');");
    }
};

// Subclients 11 and 12 match on both the volume and the destination client. The rows of 13 hold
// the same values but have modified = 5, and 14 points at another volume and another client.
TEST_F(ClientQueries, replication_pairs_by_destination_volume_and_client) {
    sql("INSERT INTO APP_BackupSetName (id, name) VALUES (3, 'bs''3'), (4, 'bs4');"
        "INSERT INTO APP_Application (id, clientId, appTypeId, backupSet, subclientName) VALUES"
        " (11, 7, 33, 3, 'sc11'), (12, 7, 33, 4, 'sc12'), (13, 8, 33, 3, 'sc13'), (14, 9, 33, 3, 'sc14');"
        // type 1: destination client; type 2: destination volume GUID
        "INSERT INTO APP_ScReplicationPair (pairId, propType, created, modified, intVal, stringVal) VALUES"
        " (11, 1, 1, 0, 8, NULL), (11, 2, 1, 0, 0, 'vol''1'),"
        " (12, 1, 1, 0, 8, NULL), (12, 2, 1, 0, 0, 'vol''1'),"
        " (13, 1, 1, 5, 8, NULL), (13, 2, 1, 5, 0, 'vol''1'),"  // retired rows
        " (14, 1, 1, 0, 9, NULL), (14, 2, 1, 0, 0, 'vol2');");
    std::string guid = "vol'1";
    std::list<unsigned long> subclients{99};
    ASSERT_EQ(0u, clients->getFLRpairListForDestinationVolumeGUID(guid, subclients, err, 0, nullptr)) << err;
    EXPECT_EQ((std::vector<unsigned long>{99, 11, 12}), v(subclients));

    // The three lists run in parallel: the entries at one position describe one pair. Client 7
    // therefore appears twice, once with backup set 3 and subclient 11 and once with set 4 and
    // subclient 12.
    std::list<unsigned long> cl{1}, bs{1}, sc{1};
    ASSERT_EQ(0u, clients->GetFRsetsWithDestClientId(8, cl, bs, sc, err, nullptr)) << err;
    EXPECT_EQ((std::vector<unsigned long>{1, 7, 7}), v(cl));
    EXPECT_EQ((std::vector<unsigned long>{1, 3, 4}), v(bs));
    EXPECT_EQ((std::vector<unsigned long>{1, 11, 12}), v(sc));

    // Arms the next Open to fail, so it has to come directly before the call under test.
    DBfault::failNth(DBfault::Open, 1);
    subclients.clear();
    err = "untouched";
    EXPECT_EQ(static_cast<unsigned>(DB_ERR_INJECTED),
              clients->getFLRpairListForDestinationVolumeGUID(guid, subclients, err, 0, nullptr));
    EXPECT_NE("untouched", err);
}

TEST_F(ClientQueries, clients_with_a_property_also_logically_deleted) {
    sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrVal, created, modified) VALUES"
        " (7, 'Owner''s tag', 'a''b', 1, 0), (8, 'Owner''s tag', 'other', 1, 50), (9, 'another', 'a''b', 1, 0);");
    // An empty value asks for the property name alone and finds clients 7 and 8, the latter
    // through its retired row. With "a'b" only 7 is left: 8 has another value, and 9 has that
    // value under another name. The 5 at the head of each expectation is the entry the list
    // started with.
    struct Case {
        const char *name, *value;
        std::vector<unsigned long> want;
    } cases[] = {
        {"Owner's tag", "", {5, 7, 8}},
        {"Owner's tag", "a'b", {5, 7}},
        {"Owner's tag", "x' OR '1'='1", {5}},
        {"nobody's", "", {5}},
    };
    for (const Case& c : cases) {
        std::list<_AppClientInfo> found(1);
        found.front().clientId = 5;
        ASSERT_EQ(0u, clients->getClientInfoWithProperty(found, c.name, c.value, err, nullptr)) << err;
        std::vector<unsigned long> ids;
        for (const auto& f : found) ids.push_back(f.clientId);
        EXPECT_EQ(c.want, ids) << c.name << " / " << c.value;
        // Both cases that find something start with client 7, so the first record after the marker
        // is checked against that client's seed.
        if (found.size() > 1) {
            const _AppClientInfo& first = *std::next(found.begin());
            EXPECT_EQ("c'7", first.clientName);
            EXPECT_EQ("h7", first.clientNetHostName);
            EXPECT_EQ("hb", first.hbHostname);
            EXPECT_EQ(2u, first.orvaneId);
        }
    }
}

// Instance 21 counts by its name and 22 by its current property. The property of 23 is retired, 25
// has neither, and 24 has a fitting name but belongs to client 8 or, under client 7, to
// application type 81.
TEST_F(ClientQueries, asm_instances_by_name_or_current_property) {
    sql("INSERT INTO APP_InstanceName (id, name) VALUES (21, '+ASM'), (22, 'orcl'), (23, 'orcl2'), (24, '+other'),"
        " (25, 'plain');"
        "INSERT INTO APP_Application (clientId, appTypeId, instance) VALUES (7, 80, 21), (7, 80, 22), (7, 80, 23),"
        " (8, 80, 24), (7, 80, 25), (7, 81, 24);"
        "INSERT INTO APP_InstanceProp (componentNameId, attrName, attrVal, modified) VALUES"
        " (22, 'Oracle ASM Instance', '1', 0), (23, 'Oracle ASM Instance', '1', 60);");
    std::list<unsigned long> ids{3};
    ASSERT_EQ(0u, clients->GetASMInstanceList(7, 80, ids, err, nullptr)) << err;
    EXPECT_EQ((std::vector<unsigned long>{3, 21, 22}), v(ids));
    ids.clear();
    // A client without such instances is a success with an empty list, not the 100 that the
    // single-row lookups return.
    ASSERT_EQ(0u, clients->GetASMInstanceList(9, 80, ids, err, nullptr)) << err;
    EXPECT_TRUE(ids.empty());
}

// Return code 0 means one row, 100 none and 1004 more than one, in which case the first is still
// delivered. For client 7 that is 605 from row 40, although 600 from row 41 is the lower type.
TEST_F(ClientQueries, single_row_lookups_take_the_first_of_several) {
    sql("INSERT INTO APP_wLAType (type, name) VALUES (600, 'a'), (605, 'b'), (33, 'c');"
        "INSERT INTO APP_WLAName (id, clientId, appTypeId) VALUES (40, 7, 605), (41, 7, 600), (42, 8, 600),"
        " (43, 9, 33);"
        "INSERT INTO SchedTimeZone (TimeZoneID, WindowsTimeZoneStdName, Flags) VALUES (0, 'Zero''s Time', 0),"
        " (5, 'Flagged', 1), (7, 'Zero''s Time', 0), (8, 'Twice', 0), (9, 'Twice', 0);");
    struct Agent {
        unsigned long client;
        unsigned rc;
        unsigned long type;
    } agentCases[] = {{7, 1004, 605}, {8, 0, 600}, {9, 100, 0}};
    for (const Agent& c : agentCases) {
        // Starts at 77 so that the 0 expected with code 100 is seen to be written by the call.
        unsigned long type = 77;
        err = "untouched";
        EXPECT_EQ(c.rc, clients->getSRMAgentlessWlaType(c.client, type, err, nullptr)) << c.client;
        EXPECT_EQ(c.type, type) << c.client;
        EXPECT_EQ("untouched", err) << c.client;
    }
    // Time zone id 0 is passed over and does not count as a second match, so "Zero's Time" gives 7
    // with code 0. A row with Flags 1 is not found at all, while "Twice" gives the lower of its
    // two ids along with 1004.
    struct Zone {
        const char* name;
        unsigned rc;
        unsigned long id;
    } zoneCases[] = {{"Zero's Time", 0, 7}, {"Flagged", 100, 0}, {"Twice", 1004, 8}, {"x' OR '1'='1", 100, 0}};
    for (const Zone& c : zoneCases) {
        unsigned long id = 77;
        err = "untouched";
        EXPECT_EQ(c.rc, db->getTimeZoneIdFromTimeZoneStdName(c.name, id, err, nullptr)) << c.name;
        EXPECT_EQ(c.id, id) << c.name;
        EXPECT_EQ("untouched", err) << c.name;
    }
}

TEST_F(ClientQueries, post_install_settings_and_their_refusal) {
    // Holds both kinds of quote, and the stored text must equal it exactly.
    const std::string xml = "<App_PostInstall note=\"it's\"/>";
    err = "";
    ASSERT_EQ(0u, clients->setClientPostInstallProperties(7, 1, xml, err, nullptr)) << err;
    EXPECT_EQ(xml, value("SELECT attrVal FROM APP_ClientProp WHERE componentNameId = 7 AND "
                         "attrName = 'Post Install Actions' AND modified = 0"));
    // A second write retires the first version instead of overwriting it, hence two rows with only
    // the new one current.
    ASSERT_EQ(0u, clients->setClientPostInstallProperties(7, 1, "<second/>", err, nullptr)) << err;
    EXPECT_EQ(2, number("SELECT COUNT(*) FROM APP_ClientProp WHERE componentNameId = 7"));
    EXPECT_EQ("<second/>", value("SELECT attrVal FROM APP_ClientProp WHERE componentNameId = 7 AND modified = 0"));

    // A client that does not exist is refused with code 1 and a text, and no property row is left
    // behind for its id.
    EXPECT_EQ(1u, clients->setClientPostInstallProperties(1234, 1, xml, err, nullptr));
    EXPECT_EQ("Client [1234] does not exist.", err);
    EXPECT_EQ(0, number("SELECT COUNT(*) FROM APP_ClientProp WHERE componentNameId = 1234"));
}

TEST_F(ClientQueries, owner_assignment_value_and_fs_node_activity) {
    sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrVal, created, modified) VALUES"
        " (7, 'Client Owner Assignment Value', 'team''s', 1, 0);");
    // The text is filled beforehand because a client without the property must get an empty one,
    // with code 0, rather than keep the old content.
    std::string value_ = "before";
    ASSERT_EQ(0u, clients->getClientOwnerAssignmentValue(7, value_, err, nullptr)) << err;
    EXPECT_EQ("team's", value_);
    ASSERT_EQ(0u, clients->getClientOwnerAssignmentValue(8, value_, err, nullptr)) << err;
    EXPECT_EQ("", value_);

    ASSERT_EQ(0u, clients->setClientFSNodeData(8, "node'1 active", 3, true, err, nullptr)) << err;
    EXPECT_EQ("node'1 active", value("SELECT attrVal FROM APP_ClientProp WHERE componentNameId = 8 AND "
                                     "attrName = 'FS Node Activity' AND attrType = 3 AND modified = 0"));
    // With false the current row is retired and no new one takes its place, so nothing is left
    // with modified = 0.
    ASSERT_EQ(0u, clients->setClientFSNodeData(8, "", 3, false, err, nullptr)) << err;
    EXPECT_EQ("<none>", value("SELECT attrVal FROM APP_ClientProp WHERE componentNameId = 8 AND modified = 0"));
    EXPECT_EQ(1u, clients->setClientFSNodeData(1234, "x", 3, true, err, nullptr));
    EXPECT_EQ("Client [1234] does not exist.", err);
    // A failed call: 1000 with its text; a conflict lost keeps the layer's code.
    const struct {
        int injected;
        unsigned rc;
    } failures[] = {{DB_ERR_INJECTED, 1000u}, {DB_ERR_BUSY, unsigned(DB_ERR_BUSY)}};
    for (const auto& c : failures) {
        SCOPED_TRACE(c.injected);
        err.clear();
        DBfault::failNth(DBfault::Open, 1, c.injected, "refused by the test");
        EXPECT_EQ(c.rc, clients->setClientFSNodeData(8, "x", 3, true, err, nullptr));
        // Disarms the fault before the next round arms its own.
        DBfault::reset();
        EXPECT_EQ("Failed to add client FS activity to db for client[8]: refused by the test", err);
    }
}

TEST_F(ClientQueries, a_callers_transaction_sees_and_keeps_the_post_install_write) {
    expectCallersTransactionKept(path(), {
        {"setClientPostInstallProperties",
         [&](DBtran* t) { return clients->setClientPostInstallProperties(7, 1, "<x/>", err, t); }},
    });
}

// A plain TEST without the fixture, because the function works on the structure alone. An empty
// name still leaves the second delimiter at the end, as in "0|10|".
TEST(EncodeTimeZone, flag_offset_and_name_joined_by_the_delimiter) {
    struct Case {
        unsigned long flag;
        long offset;
        const char* name;
    } cases[] = {{1, -5, "Eastern Standard Time"}, {0, 0, "UTC"}, {0, 10, ""}};
    for (const Case& c : cases) {
        TimeZoneData z;
        z.dstFlag = c.flag;
        z.offset = c.offset;
        std::strcpy(z.stdName, c.name);
        // Filled beforehand to show that the text is replaced, not appended to.
        std::string text = "replaced";
        encodeTimeZone(z, text);
        EXPECT_EQ(std::to_string(c.flag) + tz_delimiter + std::to_string(c.offset) + tz_delimiter + c.name, text);
    }
    // The loop builds its expectation from tz_delimiter and would pass with any delimiter; this
    // literal fixes it as the vertical bar.
    TimeZoneData z;
    z.dstFlag = 1, z.offset = -5;
    std::strcpy(z.stdName, "Eastern Standard Time");
    std::string text;
    encodeTimeZone(z, text);
    EXPECT_EQ("1|-5|Eastern Standard Time", text);
}

}  // namespace
