// The firewall configuration look-up's frame and first sections: inherited
// client group, port ranges, smart-topology and plain restrictions, outgoing
// routes with their options and proxy groups, firewall options with their
// defaults; failures, the caller's transaction, the firewall debug log.
#include "../../support/TestDatabase.h"

#include "Db/Proc/APPGetFWRestrictionTo.h"
#include "Db/Proc/APPGetFirewallOptions.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBtran.h"
#include "event/EvLog.h"
#include "features/network/FirewallDebugLog.h"
#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A route-options message naming a proxy client (or a proxy client group).
std::string routeOptions(int proxyClientId, int proxyGroupId, int option2, bool withTexts) {
    App::FireWallOutGoingRouteOptions m;
    // An id of 0 leaves its field out of the message instead of storing a zero, so routeOptions(0,
    // 0, ...) gives a proxy entity that names neither a client nor a group.
    CNMessageBase& proxy = m.getObjectAccessor(true, true, 1, 1, 0, 0, 18, 46);
    if (proxyClientId) proxy.setint64(17, 47, proxyClientId, 0, 0);
    if (proxyGroupId) proxy.setint64(25, 73, proxyGroupId, 0, 0);
    // The fixed values differ from the defaults of FirewallOutGoingRoutes (for instance 6 against
    // -1 for field 9, and 0 against 1 for field 11), so a field that was never copied shows up as
    // a mismatch. Field 4 is 2 and must still come back as a true flag.
    m.setint64(2, 2, option2, 0, 0);
    m.setint64(3, 3, 4, 0, 0);
    m.setint64(4, 4, 2, 0, 0);
    m.setstring(5, 5, "via proxy", 0, 0);
    m.setint64(9, 9, 6, 0, 0);
    m.setint64(11, 11, 0, 0, 0);
    // The text list is left unset unless asked for; a route built from such a message is expected
    // to have an empty routeTexts7.
    if (withTexts) {
        std::vector<std::string> texts = {"t1", "t2"};
        m.setliststring(7, 10, &texts, 0, 0);
    }
    std::string xml;
    EXPECT_EQ(0, m.serialize(xml));
    return xml;
}

// Makes an SQL string literal by doubling each single quote inside the text, so it's becomes
// 'it''s'. The serialized messages are pasted into INSERT statements and would end the literal
// early if they held a bare quote.
std::string quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
}

// Gives each test the same clients and groups and calls the look-up through one facade. The tests
// add their own firewall rows on top, so a change to the ids, names, ports or memberships here
// alters expectations throughout the fixture.
class FirewallLookup : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // Rows already holding these ids are removed first, so the inserts below cannot collide
        // with them and the names and GUIDs the tests compare are the ones written here.
        sql("DELETE FROM APP_Client WHERE id IN (2, 3, 4, 5, 6, 11, 12, 13)");
        // The krdPort values matter: clients 5 and 6 (0 and 8400) show that the option defaults do
        // not depend on the daemon port, and beta's 8400 is expected in the remote connection
        // data. Client 2 plays the central server, which gets different defaults.
        sql("INSERT INTO APP_Client (id, name, net_hostname, GUID, krdPort) VALUES"
            " (2, 'central', 'central.example', 'guid-2', 8400), (3, 'alpha', 'alpha.example', 'guid-3', 8500),"
            " (4, 'beta', 'beta.example', 'guid-4', 8400), (5, 'gamma', 'gamma.example', 'guid-5', 0),"
            " (6, 'delta', 'delta.example', 'guid-6', 8400), (11, 'm11', 'm11.example', 'guid-11', 0),"
            " (12, 'm12', 'm12.example', 'guid-12', 0), (13, 'm13', 'm13.example', 'guid-13', 0)");
        sql("INSERT INTO APP_ClientGroup (id, name) VALUES (7, 'proxies'), (20, 'edge')");
        // Group 7 has three members so that one route through it becomes three. Client 3 belongs
        // to group 20, but inherits it only in the tests that store a firewall row for that group.
        sql("INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (7, 11), (7, 12), (7, 13), (20, 3)");
    }
    // Without a third argument the look-up gets a null transaction; only the test of a caller's
    // transaction passes one.
    long lookup(int clientId, FirewallConfigurations& cfg, void* tran = nullptr) {
        return facade.LookupFirewallRelationships(clientId, cfg, tran);
    }
    AdaptersInterfaceDB facade;
};

TEST_F(FirewallLookup, mask_0_reads_only_the_inherited_group) {
    // The options row is stored for group 20 and not for client 3, which is what makes group 20
    // the inherited group named in the log.
    sql("INSERT INTO AppFwOptions (clientId, clientGroupId, isDMZ) VALUES (0, 20, 1)");
    sql("INSERT INTO AppFwPortRange (clientId, startPort, endPort) VALUES (3, 1000, 2000)");
    platform::EvLogCapture log(10);
    FirewallConfigurations cfg;
    // Both fields are filled beforehand to tell a reset from a skip: configType must fall from 9
    // to 0 even with mask 0, while the port 77 must survive because the options section, which
    // would overwrite it, is not asked for.
    cfg.configType = 9;
    cfg.tunnelConnectionPort = 77;
    EXPECT_EQ(0, lookup(3, cfg));
    EXPECT_EQ(0, cfg.configType);
    EXPECT_TRUE(cfg.portRanges.empty());
    EXPECT_EQ(77, cfg.tunnelConnectionPort);
    EXPECT_TRUE(log.contains("Found clientgroupid [20] for the client[3] which has firewall configured"));
    EXPECT_TRUE(log.contains("Executing LookupFirewallRelationships for client id [3] with mask [0]"));
    EXPECT_TRUE(log.contains("Total time taken to execute LookupFirewallRelationships for client id [3] with mask [0]"));
}

TEST_F(FirewallLookup, smart_topology_rows_are_routed_by_the_side_the_client_is_on) {
    // A body that returns every row, so that a row naming the client on
    // neither side reaches the look-up.
    procedure("AppGetSmartNWTopologyRestriction", "@clientId int",
              "SELECT R.clientId, R.forClientId, C.name, C.net_hostname, C.GUID, R.restrictionType\n"
              "  FROM AppSmartTopologyRestriction R JOIN APP_Client C ON C.id = R.forClientId ORDER BY R.id");
    // For client 3 the first row goes to restrictionsTo as client 4 and the second to
    // restrictionsFrom as client 5. The third names client 3 on both sides and is expected once,
    // in restrictionsTo. The fourth does not name it and must be dropped.
    sql("INSERT INTO AppSmartTopologyRestriction (clientId, forClientId, restrictionType) VALUES"
        " (3, 4, 1), (5, 3, 2), (3, 3, 3), (5, 6, 4)");
    // These are the plain restrictions, one per direction, and each is read only under its own
    // bit: 0x2 adds client 6 with type 9 to restrictionsTo, 0x4 adds client 4 to restrictionsFrom.
    sql("INSERT INTO APP_Firewall (clientId, clientGroupId, forClientId, forClientGroupId, restrictionType, flag)"
        " VALUES (3, 0, 6, 0, 9, 0), (4, 0, 3, 0, 8, 0)");
    // Either direction bit brings in the smart rows of both sides, while the plain rows follow the
    // exact bit. Mask 0x4 therefore still gives 4 and 3 in the to list, but not 6. Mask 0x1 asks
    // for port ranges alone, so both lists stay empty.
    struct {
        int mask;
        std::vector<int> to, from;  // client ids, in order
        std::vector<int> toTypes;
    } cases[] = {
        {0x2, {4, 3, 6}, {5}, {1, 3, 9}},   // from-side rows still land in restrictionsFrom
        {0x4, {4, 3}, {5, 4}, {1, 3}},
        {0x6, {4, 3, 6}, {5, 4}, {1, 3, 9}},
        {0x1, {}, {}, {}},
    };
    for (const auto& c : cases) {
        FirewallConfigurations cfg;
        cfg.mask = c.mask;
        ASSERT_EQ(0, lookup(3, cfg)) << c.mask;
        std::vector<int> to, from, types;
        // Ids and types are pushed together, so position n in one vector belongs to position n in
        // the other when both are compared with the case.
        for (const auto& r : cfg.restrictionsTo) to.push_back(r.client.clientId), types.push_back(r.restrictionType);
        for (const auto& r : cfg.restrictionsFrom) from.push_back(r.client.clientId);
        EXPECT_EQ(c.to, to) << c.mask;
        EXPECT_EQ(c.from, from) << c.mask;
        EXPECT_EQ(c.toTypes, types) << c.mask;
        // The flag is expected for each mask that runs the smart-topology section, whichever
        // direction was asked for, and stays false for 0x1.
        EXPECT_EQ(c.mask != 0x1, cfg.hasSmartTopologyRestrictions) << c.mask;
    }
    FirewallConfigurations cfg;
    cfg.mask = 0x2;
    ASSERT_EQ(0, lookup(3, cfg));
    EXPECT_EQ("beta", cfg.restrictionsTo[0].client.clientName);
    EXPECT_EQ("beta.example", cfg.restrictionsTo[0].client.clientHostName);
    EXPECT_EQ("guid-4", cfg.restrictionsTo[0].client.clientGUID);
    EXPECT_EQ("delta", cfg.restrictionsTo[2].client.clientName);  // the plain restriction, after the smart ones
}

// Restrictions stored for a client group reach the clients that inherit
// the group (from their side) and each member of a group on the far side;
// a client the rows give twice is given once, by the first row.
TEST_F(FirewallLookup, group_restrictions_reach_members_and_targets_once_each) {
    // Client 3 is in groups 20 and 50, client 4 in 50, clients 5 and 6 in 60.
    sql("INSERT INTO APP_ClientGroup (id, name) VALUES (50, 'members'), (60, 'targets')");
    // Members are inserted in descending order on purpose. The cases expect them ascending, such
    // as "5:3", "6:3" for group 60, so the result must not depend on the order in which
    // memberships were stored.
    sql("INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (50, 4), (50, 3), (60, 6), (60, 5)");
    // Each side of a row is given either as a client or as a client group, and the unused id is 0.
    // For example {0, 50, 6, 0, 2} restricts group 50 towards client 6 with type 2.
    struct Row {
        int clientId, clientGroupId, forClientId, forClientGroupId, type;
    };
    // One look-up and its expected list; the mask is 0x2 to check restrictionsTo or 0x4 to check
    // restrictionsFrom, never both at once.
    struct View {
        int client, mask;
        std::vector<std::string> entries;  // "client id:restriction type", in order
    };
    // In the fourth case client 3 gets 5:4 from the first row; the second names client 5 again and
    // is ignored, the third gives 6:6, and the last, towards group 60, adds nothing new. Client 4
    // has only the group rows, so it gets 5:4 and then 6:7. In the last case client 3 is in groups
    // 20 and 50, yet only the row of group 20 reaches it.
    const struct {
        const char* what;
        std::vector<Row> rows;
        std::vector<View> views;
    } cases[] = {
        {"own rows only, in row order",
         {{3, 0, 6, 0, 1}, {3, 0, 5, 0, 10}},
         {{3, 0x2, {"6:1", "5:10"}}, {5, 0x4, {"3:10"}}, {6, 0x4, {"3:1"}}, {4, 0x2, {}}, {4, 0x4, {}}}},
        {"group row only, from the members and from the target",
         {{0, 50, 6, 0, 2}},
         {{3, 0x2, {"6:2"}}, {4, 0x2, {"6:2"}}, {6, 0x4, {"3:2", "4:2"}}, {3, 0x4, {}}, {5, 0x4, {}}}},
        {"a row towards a client group",
         {{3, 0, 0, 60, 3}},
         {{3, 0x2, {"5:3", "6:3"}}, {5, 0x4, {"3:3"}}, {6, 0x4, {"3:3"}}, {4, 0x2, {}}}},
        {"own and group rows naming the same client",
         {{0, 50, 5, 0, 4}, {3, 0, 5, 0, 5}, {3, 0, 6, 0, 6}, {0, 50, 0, 60, 7}},
         {{3, 0x2, {"5:4", "6:6"}}, {4, 0x2, {"5:4", "6:7"}}, {5, 0x4, {"3:4", "4:4"}}, {6, 0x4, {"3:6", "4:7"}}}},
        {"a client in two groups takes the rows of the one it inherits",
         {{0, 20, 5, 0, 8}, {0, 50, 6, 0, 9}},
         {{3, 0x2, {"5:8"}}, {4, 0x2, {"6:9"}}, {5, 0x4, {"3:8"}}}},
    };
    const std::map<int, std::vector<std::string>> details = {
        {3, {"alpha", "alpha.example", "guid-3"}}, {4, {"beta", "beta.example", "guid-4"}},
        {5, {"gamma", "gamma.example", "guid-5"}}, {6, {"delta", "delta.example", "guid-6"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty restriction table; rows left by the case before would
        // count as earlier rows and win over the new ones.
        sql("DELETE FROM APP_Firewall");
        for (const Row& r : c.rows)
            sql("INSERT INTO APP_Firewall (clientId, clientGroupId, forClientId, forClientGroupId, restrictionType, "
                "flag) VALUES (" + std::to_string(r.clientId) + ", " + std::to_string(r.clientGroupId) + ", " +
                std::to_string(r.forClientId) + ", " + std::to_string(r.forClientGroupId) + ", " +
                std::to_string(r.type) + ", 0)");
        for (const View& v : c.views) {
            SCOPED_TRACE("client " + std::to_string(v.client) + " mask " + std::to_string(v.mask));
            FirewallConfigurations cfg;
            cfg.mask = v.mask;
            ASSERT_EQ(0, lookup(v.client, cfg));
            // No smart-topology rows exist in this test, so the list for the direction that was
            // not asked for must be empty.
            const auto& list = v.mask == 0x2 ? cfg.restrictionsTo : cfg.restrictionsFrom;
            EXPECT_TRUE((v.mask == 0x2 ? cfg.restrictionsFrom : cfg.restrictionsTo).empty());
            std::vector<std::string> got;
            for (const restrictionTo& r : list) {
                got.push_back(std::to_string(r.client.clientId) + ":" + std::to_string(r.restrictionType));
                auto d = details.find(r.client.clientId);
                // This has to stop the test at once, because the next check dereferences the
                // iterator and an unknown client id would leave it at the end of the map.
                ASSERT_NE(details.end(), d);
                EXPECT_EQ(d->second, (std::vector<std::string>{r.client.clientName, r.client.clientHostName,
                                                                r.client.clientGUID}));
            }
            EXPECT_EQ(v.entries, got);
        }
    }
}

TEST_F(FirewallLookup, port_ranges_append_to_what_the_caller_holds) {
    sql("INSERT INTO AppFwPortRange (clientId, startPort, endPort) VALUES (3, 1000, 2000), (3, 3000, 3001), (4, 1, 2)");
    FirewallConfigurations cfg;
    cfg.mask = 0x1;
    // A default range with ports of -1 is already in the list. It must remain at index 0 with the
    // two rows of client 3 behind it, giving three entries; the row of client 4 must not appear.
    cfg.portRanges.push_back(portRange());
    ASSERT_EQ(0, lookup(3, cfg));
    ASSERT_EQ(3u, cfg.portRanges.size());
    EXPECT_EQ(-1, cfg.portRanges[0].startPort);
    EXPECT_EQ(1000, cfg.portRanges[1].startPort);
    EXPECT_EQ(2000, cfg.portRanges[1].endPort);
    EXPECT_EQ(3001, cfg.portRanges[2].endPort);
}

TEST_F(FirewallLookup, outgoing_routes_parse_each_text_once_and_expand_proxy_groups) {
    const std::string direct = routeOptions(6, 0, 3, true);
    // The message names client 99 as well as group 7. The group takes precedence: the expected
    // proxies are its members 11, 12 and 13, and 99 is not among them.
    const std::string viaGroup = routeOptions(99, 7, 5, false);
    const std::string noProxy = routeOptions(0, 0, 1, false);
    // Five rows share three distinct option texts, which is why three parse lines are expected in
    // the log. The first two rows also share remote client 4 but differ in every connection
    // column, so it is visible which of them supplied the connection data.
    sql("INSERT INTO AppFwOutgoingRoute (clientId, remoteClientId, tunnelPort, isRoaming, additionalPortRanges,"
        " generateNwConfig, tunnelPortValid, routeOptions) VALUES"
        " (3, 4, 8403, -1, '9000-9010', 1, 0, " + quoted(direct) + "),"
        " (3, 4, 9999, 0, 'other', 0, 1, " + quoted(direct) + "),"
        " (3, 5, 8600, 0, NULL, 0, 0, " + quoted(viaGroup) + "),"
        " (3, 6, 8700, 0, NULL, 0, 0, " + quoted(viaGroup) + "),"
        " (3, 2, 8800, 0, NULL, 0, 0, " + quoted(noProxy) + ")");
    platform::EvLogCapture log(10);
    FirewallConfigurations cfg;
    cfg.mask = 0x10;
    ASSERT_EQ(0, lookup(3, cfg));
    EXPECT_EQ(1u, log.count("Unserializing xml : [" + direct + "]"));
    EXPECT_EQ(3u, log.count("Unserializing xml : ["));
    EXPECT_EQ(1u, log.count("to proxy clients  is ["));  // the group's members are read once
    EXPECT_EQ(9u, log.count("Total time taken"));  // seven section lines, one group line, the whole call

    // 2 direct routes, 3 + 3 through the group's members, 1 with no proxy entity.
    ASSERT_EQ(9u, cfg.outGoingRoutes.size());
    const FirewallOutGoingRoutes& first = cfg.outGoingRoutes[0];
    EXPECT_EQ(4, first.remoteClient.clientId);
    EXPECT_EQ("beta", first.remoteClient.clientName);
    EXPECT_EQ(6, first.proxyClientId);
    EXPECT_EQ(3, first.routeOption2);
    EXPECT_EQ(4, first.routeOption3);
    EXPECT_TRUE(first.routeFlag4);
    EXPECT_EQ("via proxy", first.routeText5);
    EXPECT_EQ(6, first.routeOption9);
    EXPECT_EQ(0, first.routeOption11);
    EXPECT_EQ((std::vector<std::string>{"t1", "t2"}), first.routeTexts7);
    // The second row reuses the text parsed for the first, and must still receive the complete
    // list of texts.
    EXPECT_EQ(first.routeTexts7, cfg.outGoingRoutes[1].routeTexts7);
    std::vector<int> proxies;
    // Positions 2 to 7 hold the two group routes, each expanded in full before the next. The
    // second expansion must give the same members although they were read from the database only
    // once.
    for (size_t i = 2; i < 8; ++i) proxies.push_back(cfg.outGoingRoutes[i].proxyClientId);
    EXPECT_EQ((std::vector<int>{11, 12, 13, 11, 12, 13}), proxies);
    EXPECT_TRUE(cfg.outGoingRoutes[2].routeTexts7.empty());
    EXPECT_EQ(0, cfg.outGoingRoutes[8].proxyClientId);  // group 0: the entity's (absent) client id

    // The first row of a remote client decides its connection data.
    ASSERT_EQ(4u, cfg.remoteClientInfo.size());
    // Five rows name four remote clients, hence four entries. For client 4 the later row with port
    // 9999 and the ranges 'other' has no effect. The krdPort of 8400 is that of the client row,
    // since the route table insert carries no such column.
    const RemoteClientConnectionInformation& info = cfg.remoteClientInfo.at(4);
    EXPECT_EQ("beta", info.clientName);
    EXPECT_EQ("guid-4", info.clientGUID);
    EXPECT_EQ("9000-9010", info.additionalPortRanges);
    EXPECT_EQ(8403, info.tunnelPort);
    EXPECT_EQ(8400, info.krdPort);
    EXPECT_EQ(-1, info.isRoaming);
    EXPECT_TRUE(info.generateNwConfig);
    EXPECT_FALSE(info.tunnelPortValid);
}

TEST_F(FirewallLookup, an_unreadable_or_null_route_options_text_ends_the_call_with_minus_1) {
    // The first text brings its own SQL quotes, while the second is a bare NULL, so the column is
    // truly null and not a string spelling NULL.
    for (const char* text : {"'not xml'", "NULL"}) {
        sql("DELETE FROM AppFwOutgoingRoute");
        // A readable route comes before the bad one, which shows that routes already appended stay
        // in the caller's record when the call fails.
        sql(std::string("INSERT INTO AppFwOutgoingRoute (clientId, remoteClientId, routeOptions) VALUES"
                        " (3, 4, ") + quoted(routeOptions(6, 0, 1, false)) + "), (3, 5, " + text + ")");
        platform::EvLogCapture log(1);
        FirewallConfigurations cfg;
        // The options section is requested too, as a probe: its defaults set lockDown for a client
        // that is not the central server, so lockDown still being false shows the section was not
        // reached.
        cfg.mask = 0x10 | 0x8;
        EXPECT_EQ(-1, lookup(3, cfg)) << text;
        EXPECT_EQ(1u, cfg.outGoingRoutes.size()) << text;
        EXPECT_TRUE(log.contains("Error in unserializing outgoing routes xml [")) << text;
        EXPECT_FALSE(cfg.lockDown) << text;  // the options section did not run
    }
}

TEST_F(FirewallLookup, options_row_and_defaults) {
    // Only field 1 of the extended properties is set; its value 5 should arrive in
    // extendedRouteOption.
    const std::string ext = [] {
        App::FirewallExtendedProperties m;
        m.setint64(1, 1, 5, 0, 0);
        std::string xml;
        m.serialize(xml);
        return xml;
    }();
    // The 2s for client 3 are deliberate: isDMZ counts as true for 1 and not for 2, whereas
    // forceSSL is expected to be true for 2.
    sql("INSERT INTO AppFwOptions (clientId, clientGroupId, isDMZ, tunnelConnectionPort, keepAliveSeconds,"
        " tunnelInitSeconds, forceSSL, lockDown, bindOpenPortsOnly, isRoamingClient, isExternalOfViaProxyTopology,"
        " isProxyOfViaProxyTopology, extendedProperties) VALUES"
        " (3, 0, 2, 9403, 60, 20, 2, 1, 1, 1, 1, 1, " + quoted(ext) + "),"
        " (4, 0, 1, 9404, 61, 21, 0, 0, 0, 0, 0, 0, NULL)");
    // Client 0 inherits group 20 (which has a restriction but no options row).
    sql("INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (20, 0)");
    sql("INSERT INTO APP_Firewall (clientId, clientGroupId, forClientId, forClientGroupId, restrictionType, flag)"
        " VALUES (0, 20, 4, 0, 1, 0)");
    // The last column follows the extended properties: 5 when routes are requested along with the
    // options, 1 when they are not, 0 when the column is null. Clients without an options row keep
    // the caller's -7 and get the defaults 8403, 180 and 30.
    struct {
        int client;
        int mask;
        int configType;
        bool has, dmz, ssl, lockDown;
        int tunnel, keepAlive, init, extended;
    } cases[] = {
        {3, 0x8 | 0x10, 2, true, false, true, true, 9403, 60, 20, 5},  // o_isDMZ 2 is not DMZ
        {3, 0x8, 2, true, false, true, true, 9403, 60, 20, 1},          // without routes: 1
        {4, 0x8 | 0x10, 2, true, true, false, false, 9404, 61, 21, 0},  // null extended properties
        {2, 0x8, 0, false, false, false, false, 8403, 180, 30, -7},     // central server: no lock-down
        {5, 0x8, 0, false, false, false, true, 8403, 180, 30, -7},      // daemon port 0
        {6, 0x8, 0, false, false, false, true, 8403, 180, 30, -7},      // daemon port 8400
        {0, 0x8, 0, false, false, false, true, 8403, 180, 30, -7},      // client 0 with an inherited group
    };
    for (const auto& c : cases) {
        FirewallConfigurations cfg;
        cfg.mask = c.mask;
        // These preset values separate fields that are overwritten from fields that are left
        // alone. Without an options row the two flags must be reset to false, while
        // extendedRouteOption must remain -7.
        cfg.extendedRouteOption = -7;
        cfg.hasFirewallOptions = true;
        cfg.forceSSL = true;
        ASSERT_EQ(0, lookup(c.client, cfg)) << c.client;
        EXPECT_EQ(c.configType, cfg.configType) << c.client;
        EXPECT_EQ(c.has, cfg.hasFirewallOptions) << c.client;
        EXPECT_EQ(c.dmz, cfg.isDMZ) << c.client;
        EXPECT_EQ(c.ssl, cfg.forceSSL) << c.client;
        EXPECT_EQ(c.lockDown, cfg.lockDown) << c.client;
        EXPECT_EQ(c.tunnel, cfg.tunnelConnectionPort) << c.client;
        EXPECT_EQ(c.keepAlive, cfg.keepAliveSeconds) << c.client;
        EXPECT_EQ(c.init, cfg.tunnelInitSeconds) << c.client;
        EXPECT_EQ(c.extended, cfg.extendedRouteOption) << c.client;
    }
}

TEST_F(FirewallLookup, wildcard_proxy_last_row_decides_and_smart_topology_sets_dmz) {
    sql("INSERT INTO AppFwOptions (clientId, clientGroupId) VALUES (0, 20)");  // gives client 3 group 20
    struct {
        const char* rows;  // useWildCardProxy values of group 20, in order
        bool want;
    } cases[] = {{"(20, 1), (20, 0)", false}, {"(20, 0), (20, 1)", true}, {nullptr, false}};
    // With several rows for the group the last one wins: 1 then 0 gives false, 0 then 1 gives
    // true. The flag is preset to true, so the case without rows shows that it is reset and not
    // merely left unset.
    for (const auto& c : cases) {
        sql("DELETE FROM AppFwWildCardProxy");
        if (c.rows) sql(std::string("INSERT INTO AppFwWildCardProxy (clientGroupId, useWildCardProxy) VALUES ") + c.rows);
        FirewallConfigurations cfg;
        cfg.mask = 0x8;
        cfg.useWildCardProxy = true;
        ASSERT_EQ(0, lookup(3, cfg));
        EXPECT_EQ(c.want, cfg.useWildCardProxy) << (c.rows ? c.rows : "no rows");
    }
    // A smart-topology proxy client without an options row of its own is a DMZ client.
    sql("INSERT INTO AppSmartTopologyClient (clientId, isExternalClient, isProxyClient) VALUES (5, 0, 1)");
    FirewallConfigurations cfg;
    cfg.mask = 0x8;
    ASSERT_EQ(0, lookup(5, cfg));
    EXPECT_TRUE(cfg.isDMZ);
    EXPECT_TRUE(cfg.isProxyClientOfSmartProxyTopo);
    EXPECT_FALSE(cfg.isExternalClientOfSmartProxyTopo);
    // Client 5 gets lockDown true from the defaults in options_row_and_defaults; being a
    // smart-topology proxy client turns that off along with making it DMZ.
    EXPECT_FALSE(cfg.lockDown);
}

TEST_F(FirewallLookup, a_failure_in_a_middle_section_keeps_earlier_sections_and_runs_no_later_one) {
    // Every requested section is given something to find, so an empty result after the failure
    // means that the section did not run, not that it had no data.
    sql("INSERT INTO AppFwPortRange (clientId, startPort, endPort) VALUES (3, 1000, 2000)");
    sql("INSERT INTO AppSmartTopologyRestriction (clientId, forClientId, restrictionType) VALUES (3, 4, 1)");
    sql("INSERT INTO APP_Firewall (clientId, clientGroupId, forClientId, forClientGroupId, restrictionType, flag)"
        " VALUES (3, 0, 6, 0, 9, 0), (5, 0, 3, 0, 8, 0)");
    // Opens: inherited group, port ranges, smart restrictions, restriction-to (fails).
    krdb::DBfault::failNth(krdb::DBfault::Open, 4, 2000123, "injected");
    platform::EvLogCapture log(1);
    FirewallConfigurations cfg;
    // The fault is counted in database opens, so the result depends on this mask and on the order
    // of the sections. A new query ahead of the restriction-to section would move the failure
    // elsewhere and the count would need adjusting.
    cfg.mask = 0x1 | 0x2 | 0x4 | 0x8;
    // The database's own error code is returned unchanged, unlike the -1 used for option texts
    // that cannot be parsed.
    EXPECT_EQ(2000123, lookup(3, cfg));
    EXPECT_EQ(1u, cfg.portRanges.size());
    ASSERT_EQ(1u, cfg.restrictionsTo.size());  // the smart one only
    EXPECT_TRUE(cfg.restrictionsFrom.empty());
    EXPECT_FALSE(cfg.lockDown);  // options not run
    EXPECT_TRUE(log.contains("Failed to get restriction to  for Client  [3]. Error [2000123 ...\\ninjected]."));  // the log escapes the line break
}

// A route through a proxy group whose members cannot be read is not dropped
// unseen: the call ends with the read's code.
TEST_F(FirewallLookup, a_proxy_group_whose_members_cannot_be_read_ends_the_call_with_its_code) {
    sql("INSERT INTO AppFwOutgoingRoute (clientId, remoteClientId, routeOptions) VALUES"
        " (3, 4, " + quoted(routeOptions(6, 0, 1, false)) + "), (3, 5, " + quoted(routeOptions(99, 7, 5, false)) + ")");
    // Opens: inherited group, outgoing routes, the group's members (fails).
    krdb::DBfault::failNth(krdb::DBfault::Open, 3, 2000124, "injected");
    platform::EvLogCapture log(1);
    FirewallConfigurations cfg;
    cfg.mask = 0x10;
    EXPECT_EQ(2000124, lookup(3, cfg));
    ASSERT_EQ(1u, cfg.outGoingRoutes.size());  // the direct route read before it stays
    EXPECT_EQ(6, cfg.outGoingRoutes[0].proxyClientId);
    EXPECT_TRUE(log.contains("Failed to get the members of proxy client group [7]. Error [2000124 ...\\ninjected]."));
    // The failed read of the members is logged under its own message, and the general message for
    // the routes section must not be added to it.
    EXPECT_FALSE(log.contains("Failed to get OutGoingRoutes"));
}

TEST_F(FirewallLookup, a_callers_transaction_is_left_open_and_uncommitted) {
    sql("INSERT INTO AppFwPortRange (clientId, startPort, endPort) VALUES (3, 1000, 2000)");
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    FirewallConfigurations cfg;
    // Sets all ten low bits, so that the caller's transaction passes through every section those
    // bits select, not only through the one with data.
    cfg.mask = 0x3FF;
    ASSERT_EQ(0, lookup(3, cfg, &tran));
    EXPECT_EQ(1u, cfg.portRanges.size());
    EXPECT_TRUE(tran.isStarted());
    EXPECT_EQ(0u, tran.objectCount());  // every binding is gone again
    // The rollback must still succeed, which it could not show if the look-up had ended the
    // transaction itself.
    EXPECT_EQ(0, tran.rollbackTran());
}

TEST(FirewallProcedureInputs, values_text_and_typed_replacement) {
    // The switch is a static member shared by the whole test process, so it is put back at the
    // end. The checks in between are non-fatal, so a failed one does not skip the restore.
    const int saved = DBtable::b_newDBBase;
    DBtable::b_newDBBase = 0;
    APPGetFWRestrictionTo to(nullptr);
    to.setValues(42);
    EXPECT_EQ("42", to.getValuesClause());
    APPGetFirewallOptions options(nullptr);
    options.setValues(42, 7);
    EXPECT_EQ("42,7", options.getValuesClause());
    // With the switch on, values are bound as typed inputs. Setting them a second time has to
    // replace the first pair, leaving two bound inputs and not four.
    DBtable::b_newDBBase = 1;
    APPGetFirewallOptions typed(nullptr);
    typed.setValues(42, 7);
    typed.setValues(43, 8);
    EXPECT_EQ(2u, typed.boundInputCount());
    DBtable::b_newDBBase = saved;
}

TEST(FirewallDebugLog, one_object_initialised_once_under_concurrent_first_calls) {
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start and each thread writes only its own
    // element, so no lock is needed; the elements are read after all joins. The index is captured
    // by value because the loop variable keeps changing.
    std::vector<EvDebug*> seen(8);
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = FwConfigGenDbgSingleton(); });
    for (auto& t : threads) t.join();
    for (EvDebug* p : seen) EXPECT_EQ(seen[0], p);
    EXPECT_EQ(seen[0], FwConfigGenDbgSingleton());
    EXPECT_EQ(1, seen[0]->initializeCount());
    EXPECT_EQ(1857741193ul, seen[0]->module());
}

}  // namespace
