// The later sections of the firewall configuration look-up: network
// throttling, simple firewall, port mappings, VPN rules and remote access,
// HTTP proxy; each on a small seeded fixture, with its failures.
#include "../../support/TestDatabase.h"

#include "Db/Proc/APPGetNetworkThrottleClient.h"
#include "Db/Proc/APPGetNetworkThrottleOptions.h"
#include "Db/Proc/APPGetNetworkThrottleRestrictionFrom.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBtran.h"
#include "event/EvLog.h"
#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One throttling entry for a test. Each fN value is written to message field N and flagged goes to
// field 10, so the values can be picked to show which field ended up in which option.
struct Item {
    int64_t f1, f2, f3, f4, f5, f8, f9, flagged;
};

// A throttling list message with its flag and items.
std::string throttleList(int flag, const std::vector<Item>& items, const std::string& padding = "") {
    // The caller gets the serialized text as it would stand in the options column. Building it
    // with the real message classes keeps the rows in step with the format that the look-up
    // parses.
    EVGui::ThrottleScheduleOptionList list;
    std::vector<EVGui::ThrottleScheduleOption> entries;
    for (const Item& i : items) {
        EVGui::ThrottleScheduleOption e;
        const int64_t v[] = {i.f1, i.f2, i.f3, i.f4, i.f5, i.f8, i.f9, i.flagged};
        const int f[] = {1, 2, 3, 4, 5, 8, 9, 10};
        // The k-th value goes to the k-th field number, so both arrays must keep the same order
        // and length. Fields 6 and 7 are not set. For {1, 2, 3, 4, 5, 8, 9, 1} field 8 gets 8 and
        // field 10 gets 1.
        for (int k = 0; k < 8; ++k) e.setint64(f[k], f[k], v[k], 0, 0);
        entries.push_back(e);
    }
    list.setlistobject(1, 1, &entries, 0, 0);
    // The list flag is a field of the list itself, next to the entries in field 1, so a list
    // without entries can still carry a flag.
    list.setint64(2, 2, flag, 0, 0);
    std::string xml;
    // EXPECT is needed here because an ASSERT macro returns without a value and would not compile
    // in a function that returns a string.
    EXPECT_EQ(0, list.serialize(xml));
    // Undeclared content is kept by the reader: padding makes a long text.
    if (!padding.empty()) xml.insert(xml.find('>') + 1, "<pad>" + padding + "</pad>");
    return xml;
}

// Turns text into an SQL string literal: it wraps the text in single quotes and doubles those
// inside it, so o'hara becomes 'o''hara'. The serialized lists pass through here because the
// statements are put together by concatenation.
std::string quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
}

class FirewallLaterSections : public TestDatabase {
protected:
    void SetUp() override {
        // The base set-up has to come first, as the statements below need its database.
        TestDatabase::SetUp();
        // These ids are cleared first so that the rows below can be inserted with fixed ids, which
        // the tests then use as literals.
        sql("DELETE FROM APP_Client WHERE id IN (2, 3, 4, 5, 6)");
        sql("INSERT INTO APP_Client (id, name, net_hostname, GUID) VALUES"
            " (2, 'central', 'central.example', 'guid-2'), (3, 'alpha', 'alpha.example', 'guid-3'),"
            " (4, 'beta', 'beta.example', 'guid-4'), (5, 'gamma', 'gamma.example', 'guid-5'),"
            " (6, 'delta', 'delta.example', 'guid-6')");
        sql("INSERT INTO APP_ClientGroup (id, name) VALUES (20, 'edge group')");
        // Client 6 is the one client that belongs to a group from the start. The HTTP proxy test
        // relies on this membership and adds more groups around it.
        sql("INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (20, 6)");
    }
    // Passes the result code through unchanged, so tests can compare it with 0, with -1 or with an
    // injected database error. Without a transaction argument the look-up gets a null pointer; one
    // test hands in its own.
    long lookup(int clientId, FirewallConfigurations& cfg, void* tran = nullptr) {
        return facade.LookupFirewallRelationships(clientId, cfg, tran);
    }
    AdaptersInterfaceDB facade;
};

TEST_F(FirewallLaterSections, throttling_clients_schedule_and_restrictions) {
    // Makes the first options text more than 6000 characters long, so the test also shows that a
    // long column value arrives whole: a cut text would no longer parse.
    const std::string padding(6000, 'p');
    sql("INSERT INTO AppNetworkThrottleClient (clientId, throttleClientId) VALUES (3, 4), (3, 5)");
    sql("INSERT INTO AppNetworkThrottleRestrictionFrom (clientId, fromClientId) VALUES (3, 6)");
    sql("INSERT INTO AppNetworkThrottleOption (clientId, options) VALUES"
        " (3, " + quoted(throttleList(1, {{1, 2, 3, 4, 5, 8, 9, 1}, {11, 12, 13, 14, 15, 18, 19, 0}}, padding)) + "),"
        " (3, " + quoted(throttleList(0, {{21, 22, 23, 24, 25, 28, 29, 0}})) + ")");
    FirewallConfigurations cfg;
    // The mask chooses the sections to read; 0x20 is the throttling one. The other tests combine
    // further bits in the same way.
    cfg.mask = 0x20;
    ASSERT_EQ(0, lookup(3, cfg));
    ASSERT_EQ(2u, cfg.throttleClients.size());
    EXPECT_EQ(4, cfg.throttleClients[0].clientId);
    EXPECT_EQ("beta", cfg.throttleClients[0].clientName);
    EXPECT_EQ("beta.example", cfg.throttleClients[0].clientHostName);
    EXPECT_EQ("guid-4", cfg.throttleClients[0].clientGUID);
    ASSERT_EQ(1u, cfg.throttleRestrictionFrom.size());
    EXPECT_EQ("delta", cfg.throttleRestrictionFrom[0].clientName);
    EXPECT_TRUE(cfg.throttleListFlag);  // the first row's list only

    ASSERT_EQ(3u, cfg.throttleSchedule.size());
    struct {
        // The columns follow the order of got below: options 1 to 3, the flagged pair, then
        // unflagged 4, 8, 5 and 9. A value of -1 means that the option was not filled from the
        // message.
        int64_t v[9];
    } want[] = {
        {{1, 2, 3, 4, 5, -1, -1, -1, -1}},      // field 10 set: the flagged pair
        {{11, 12, 13, -1, -1, 14, 18, 15, 19}},  // field 10 zero: the unflagged four
        {{21, 22, 23, -1, -1, 24, 28, 25, 29}},  // the second row's item, after the first's
    };
    for (size_t i = 0; i < 3; ++i) {
        const ThrottleScheduleOption& o = cfg.throttleSchedule[i];
        // The unflagged options are listed as 4, 8, 5, 9, not in numeric order, and the expected
        // rows depend on that: the second item's fields 4, 8, 5 and 9 hold 14, 18, 15 and 19.
        const int64_t got[9] = {o.option1,          o.option2,          o.option3,
                                o.flaggedOption4,   o.flaggedOption5,   o.unflaggedOption4,
                                o.unflaggedOption8, o.unflaggedOption5, o.unflaggedOption9};
        for (int k = 0; k < 9; ++k) EXPECT_EQ(want[i].v[k], got[k]) << "entry " << i << " value " << k;
    }

    // The flag of a first list that holds 0.
    sql("DELETE FROM AppNetworkThrottleOption");
    // Two empty lists with opposite flags. If the second row were allowed to overwrite the first,
    // the result would be true instead of false.
    sql("INSERT INTO AppNetworkThrottleOption (clientId, options) VALUES"
        " (3, " + quoted(throttleList(0, {})) + "), (3, " + quoted(throttleList(1, {})) + ")");
    FirewallConfigurations second;
    second.mask = 0x20;
    // Preset to the opposite of the expected value, so the check below proves that the look-up
    // writes a 0 flag and does not merely leave the field alone.
    second.throttleListFlag = true;
    ASSERT_EQ(0, lookup(3, second));
    EXPECT_FALSE(second.throttleListFlag);
}

TEST_F(FirewallLaterSections, an_unreadable_throttling_text_ends_the_call_with_minus_1) {
    // The texts are pasted into the statement as they are: the first brings its own quotes, the
    // second becomes a real SQL NULL. Both must end in the same way.
    for (const char* text : {"'<broken'", "NULL"}) {
        sql("DELETE FROM AppNetworkThrottleOption");
        sql("INSERT INTO AppNetworkThrottleClient (clientId, throttleClientId) VALUES (3, 4)");
        // A good row comes before the bad one, so the single schedule entry expected below shows
        // that entries parsed before the failure stay in the result.
        sql("INSERT INTO AppNetworkThrottleOption (clientId, options) VALUES"
            " (3, " + quoted(throttleList(1, {{1, 2, 3, 4, 5, 8, 9, 1}})) + "), (3, " + text + ")");
        sql("INSERT INTO AppFwVpnClientRule (clientId, ruleClientId, pattern) VALUES (3, 4, 'p')");
        platform::EvLogCapture log(1);
        FirewallConfigurations cfg;
        // The VPN bit is set and a matching rule exists, so an empty rule list can only mean that
        // the look-up stopped before that section.
        cfg.mask = 0x20 | 0x100;
        EXPECT_EQ(-1, lookup(3, cfg)) << text;
        EXPECT_EQ(1u, cfg.throttleSchedule.size()) << text;
        EXPECT_FALSE(cfg.throttleClients.empty()) << text;
        EXPECT_TRUE(cfg.vpnClientRules.empty()) << text;  // later sections not run
        EXPECT_TRUE(log.contains("Error in unserializing network throttling options xml [")) << text;
        // The loop inserts the same client and rule rows in each pass, so they are removed here;
        // the options table is emptied at the start of the pass instead.
        sql("DELETE FROM AppNetworkThrottleClient");
        sql("DELETE FROM AppFwVpnClientRule");
    }
}

TEST_F(FirewallLaterSections, simple_firewall_replaces_the_config_type_or_leaves_all_as_it_was) {
    // Both clients have an options row, but only client 3 gets a simple firewall row. Client 4
    // therefore shows what the options section gives when nothing replaces it.
    sql("INSERT INTO AppFwOptions (clientId, isDMZ) VALUES (3, 0), (4, 0)");
    // The two halves of the row hold different values, so a mix-up between the HB and MA columns
    // would show: 1, 2 and proxy 4 for the first, 3, 4 and proxy 6 for the second.
    sql("INSERT INTO App_FWTrivialConfig (clientId, clientGroupId, isTrivialConfig, networkWithHB, connectionWithHB,"
        " proxyClientIdHB, networkWithMA, connectionWithMA, proxyClientIdMA) VALUES (3, 0, 5, 1, 2, 4, 3, 4, 6)");
    FirewallConfigurations cfg;
    cfg.mask = 0x8 | 0x80;
    ASSERT_EQ(0, lookup(3, cfg));
    EXPECT_EQ(5, cfg.configType);  // replaces the options section's 2
    EXPECT_EQ(1, cfg.networkTypeHB);
    EXPECT_EQ(2, cfg.connectionTypeHB);
    EXPECT_EQ(3, cfg.networkTypeMA);
    EXPECT_EQ(4, cfg.connectionTypeMA);
    // The row holds just the proxy's client id; the name, host name and GUID checked next come
    // from that client's own record.
    EXPECT_EQ(4, cfg.proxyHB.clientId);
    EXPECT_EQ("beta", cfg.proxyHB.clientName);
    EXPECT_EQ("beta.example", cfg.proxyHB.clientHostName);
    EXPECT_EQ("guid-4", cfg.proxyHB.clientGUID);
    EXPECT_EQ(6, cfg.proxyMA.clientId);
    EXPECT_EQ("delta", cfg.proxyMA.clientName);

    FirewallConfigurations none;
    none.mask = 0x8 | 0x80;
    // Markers for the case without a row: the look-up must neither reset nor fill these fields.
    // The proxy id still has its initial -1.
    none.networkTypeHB = 9;
    none.proxyMA.clientName = "kept";
    ASSERT_EQ(0, lookup(4, none));
    EXPECT_EQ(2, none.configType);
    EXPECT_EQ(9, none.networkTypeHB);
    EXPECT_EQ("kept", none.proxyMA.clientName);
    EXPECT_EQ(-1, none.proxyMA.clientId);
}

TEST_F(FirewallLaterSections, port_mappings_without_duplicates_the_callers_included) {
    // Rows that differ only in names, or in the target host name.
    procedure("APPGetTPPMMappingForClient", "@clientId int",
              "SELECT 3, N'alpha', N'alpha.example', N'guid-3', 8400, 4, N'beta', N'beta.example', N'guid-4', 8403,"
              "       N'target.example', 1\n"
              "UNION ALL SELECT 3, N'renamed', N'x.example', N'guid-x', 8400, 4, N'b2', N'y', N'z', 8403,"
              "       N'target.example', 1\n"
              "UNION ALL SELECT 3, N'alpha', N'alpha.example', N'guid-3', 8400, 4, N'beta', N'beta.example',"
              "       N'guid-4', 8403, N'Target.example', 1\n"
              "UNION ALL SELECT 5, N'gamma', N'', N'', 1, 3, N'alpha', N'', N'', 2, N'', 0");
    FirewallConfigurations cfg;
    cfg.mask = 0x40;
    // This entry has the same ids, ports and type as the procedure's fourth row, and differs in
    // the client name. That row must be dropped in its favour, since names take no part in the
    // comparison.
    FirewallTPPM callers;
    callers.fromClient.clientId = 5;
    callers.fromPort = 1;
    callers.toClient.clientId = 3;
    callers.toPort = 2;
    callers.tppmType = 0;
    callers.fromClient.clientName = "the caller's";
    cfg.tppmMappings.push_back(callers);
    ASSERT_EQ(0, lookup(3, cfg));
    // One entry from the caller plus two of the four rows. The second row repeats the first apart
    // from names, and the fourth repeats the caller's; the third stays because its target host
    // differs in case, so the comparison is case-sensitive.
    ASSERT_EQ(3u, cfg.tppmMappings.size());
    EXPECT_EQ("the caller's", cfg.tppmMappings[0].fromClient.clientName);
    EXPECT_EQ("alpha", cfg.tppmMappings[1].fromClient.clientName);  // the first of the two
    EXPECT_EQ("guid-4", cfg.tppmMappings[1].toClient.clientGUID);
    EXPECT_EQ(8403, cfg.tppmMappings[1].toPort);
    EXPECT_EQ("Target.example", cfg.tppmMappings[2].targetHostName);
}

TEST_F(FirewallLaterSections, vpn_rules_and_remote_access) {
    // The first rule connects directly, so its client 4 must not show up in the result. The
    // resolvable values -1 and 2 test how a number becomes a bool: -1 gives false and 2 gives
    // true.
    sql("INSERT INTO AppFwVpnClientRule (clientId, ruleClientId, pattern, resolvable, connectDirectly) VALUES"
        " (3, 4, '*.direct', -1, 1), (3, 5, NULL, 2, 0)");
    // Four router rules: one with both a user and a group, one without a client, one of a type
    // that is not known, and one after it to show that reading goes on.
    sql("INSERT INTO AppFwVpnRouterRule (clientId, ruleClientId, ruleType, userId, userGroupId, dstName, dstPorts)"
        " VALUES (3, 4, 0, 5, 9, 'dst', '443'), (3, 0, 1, 0, 9, NULL, NULL), (3, 5, 2, 1, 0, 'x', 'y'),"
        " (3, 6, 1, 0, 0, 'last', NULL)");
    sql("INSERT INTO AppRcaService (clientId, service) VALUES (3, 1), (3, 4)");
    sql("INSERT INTO AppRcaProxy (clientId, proxyId) VALUES (3, 5), (3, 6)");
    sql("INSERT INTO AppRcaUser (clientId, userId) VALUES (3, 10), (3, 11)");
    sql("INSERT INTO AppRcaClient (clientId, rcaClientId) VALUES (3, 6)");
    sql("INSERT INTO AppRcaMap (clientId, targetId, proxyId) VALUES (3, 4, 5)");
    platform::EvLogCapture log(1);
    FirewallConfigurations cfg;
    cfg.mask = 0x100;
    // Starts with a service value already present. The rows 1 and 4 are merged into it, giving 7;
    // had the look-up cleared the field first, the result would be 5.
    cfg.rcaServices = 2;
    ASSERT_EQ(0, lookup(3, cfg));

    ASSERT_EQ(2u, cfg.vpnClientRules.size());
    const FirewallVpnRule& direct = cfg.vpnClientRules.front();
    EXPECT_EQ("*.direct", direct.pattern);
    EXPECT_FALSE(direct.resolvable);
    // A direct rule keeps the initial client id of -1 and an empty name, although its row names
    // client 4.
    EXPECT_EQ(-1, direct.client.clientId);
    EXPECT_EQ("", direct.client.clientName);
    const FirewallVpnRule& viaClient = cfg.vpnClientRules.back();
    EXPECT_EQ("", viaClient.pattern);
    EXPECT_TRUE(viaClient.resolvable);
    EXPECT_EQ(5, viaClient.client.clientId);
    EXPECT_EQ("gamma.example", viaClient.client.clientHostName);

    ASSERT_EQ(1u, cfg.vpnRouterRulesType0.size());
    EXPECT_EQ(5, cfg.vpnRouterRulesType0.front().userId);
    // The row holds user 5 and group 9. With a user given, the group is reported as 0; the rule
    // with user 0 below keeps its group 9.
    EXPECT_EQ(0, cfg.vpnRouterRulesType0.front().userGroupId);
    EXPECT_EQ("beta", cfg.vpnRouterRulesType0.front().client.clientName);
    EXPECT_EQ("443", cfg.vpnRouterRulesType0.front().dstPorts);
    ASSERT_EQ(2u, cfg.vpnRouterRulesType1.size());
    EXPECT_EQ(-1, cfg.vpnRouterRulesType1.front().client.clientId);  // client id 0
    EXPECT_EQ(9, cfg.vpnRouterRulesType1.front().userGroupId);
    EXPECT_EQ("", cfg.vpnRouterRulesType1.front().dstName);
    EXPECT_EQ("last", cfg.vpnRouterRulesType1.back().dstName);  // read on after the unknown type
    // The rule of type 2 is logged once and put in neither list, and the call still returns 0.
    EXPECT_EQ(1u, log.count("Unknown ruleType [2]"));

    EXPECT_EQ(7, cfg.rcaServices);
    EXPECT_EQ(5, cfg.rcaProxy.clientId);  // the first proxy row only
    EXPECT_EQ("gamma", cfg.rcaProxy.clientName);
    EXPECT_EQ((std::list<int>{10, 11}), cfg.rcaUsers);
    ASSERT_EQ(1u, cfg.rcaClients.size());
    EXPECT_EQ("delta", cfg.rcaClients.front().clientName);
    ASSERT_EQ(1u, cfg.rcaMap.size());
    EXPECT_EQ("beta", cfg.rcaMap.front().target.clientName);
    EXPECT_EQ("guid-5", cfg.rcaMap.front().proxy.clientGUID);
}

TEST_F(FirewallLaterSections, a_failing_user_read_keeps_what_was_read_before_it) {
    // Each later section gets a row as well, so the empty results checked below come from the
    // early stop and not from empty tables.
    sql("INSERT INTO AppFwVpnClientRule (clientId, ruleClientId, pattern) VALUES (3, 4, 'p')");
    sql("INSERT INTO AppRcaService (clientId, service) VALUES (3, 4)");
    sql("INSERT INTO AppRcaProxy (clientId, proxyId) VALUES (3, 5)");
    sql("INSERT INTO AppRcaClient (clientId, rcaClientId) VALUES (3, 6)");
    sql("INSERT INTO AppRcaMap (clientId, targetId, proxyId) VALUES (3, 4, 5)");
    sql("INSERT INTO App_HTTPProxySettings (clientId, clientGroupId, hostName, port, proxyConfigType, credAssocId)"
        " VALUES (3, 0, 'proxy.example', 3128, 1, 0)");
    // Opens: inherited group, VPN clients, routers, services, proxy, users (fails).
    krdb::DBfault::failNth(krdb::DBfault::Open, 6, 2000124, "users unreadable");
    platform::EvLogCapture log(1);
    FirewallConfigurations cfg;
    cfg.mask = 0x100 | 0x200;
    // The database error itself is returned, unlike the unreadable throttling text, which gives
    // -1.
    EXPECT_EQ(2000124, lookup(3, cfg));
    EXPECT_EQ(1u, cfg.vpnClientRules.size());
    EXPECT_EQ(4, cfg.rcaServices);
    EXPECT_EQ(5, cfg.rcaProxy.clientId);
    EXPECT_TRUE(cfg.rcaUsers.empty());
    EXPECT_TRUE(cfg.rcaClients.empty());
    EXPECT_TRUE(cfg.rcaMap.empty());
    // The HTTP proxy section comes after remote access, so its row for client 3 is not read even
    // though its mask bit is set.
    EXPECT_EQ("", cfg.httpProxyHost);
    EXPECT_TRUE(log.contains("Failed to get RCA Users for [3]. Error [2000124 ...\\nusers unreadable]."));  // the log escapes the line break
}

TEST_F(FirewallLaterSections, http_proxy_none_own_or_inherited) {
    // Client 6 is in three groups, the first without a proxy; client 4 only
    // in that one and the last; client 3 has two rows of its own.
    sql("INSERT INTO APP_ClientGroup (id, name) VALUES (18, 'plain group'), (25, 'far group');"
        "INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (18, 6), (25, 6), (18, 4), (25, 4)");
    // Client 3's first row must win over its later one. For client 6 the group without settings is
    // passed over and group 20 answers before group 25; client 4 gets group 25, the one of its
    // groups that has a row.
    sql("INSERT INTO App_HTTPProxySettings (clientId, clientGroupId, hostName, port, proxyConfigType, credAssocId)"
        " VALUES (3, 0, 'own.example', 3128, 1, 77), (0, 20, 'group.example', 8080, 2, 0),"
        " (0, 25, 'far.example', 8081, 3, 0), (3, 0, 'own-later.example', 3129, 4, 0)");
    struct {
        int client;
        const char* host;
        int port, type;
        const char* inheritedFrom;  // the group the log names, or none
    } cases[] = {
        {5, "untouched", -5, -6, nullptr},
        {3, "own.example", 3128, 1, nullptr},
        {6, "group.example", 8080, 2, "edge group"},
        {4, "far.example", 8081, 3, "far group"},
    };
    for (const auto& c : cases) {
        platform::EvLogCapture log(3);
        FirewallConfigurations cfg;
        cfg.mask = 0x200;
        cfg.httpProxyHost = "untouched";
        cfg.httpProxyPort = -5;
        cfg.httpProxyConfigType = -6;
        ASSERT_EQ(0, lookup(c.client, cfg)) << c.client;
        EXPECT_EQ(c.host, cfg.httpProxyHost) << c.client;
        EXPECT_EQ(c.port, cfg.httpProxyPort) << c.client;
        EXPECT_EQ(c.type, cfg.httpProxyConfigType) << c.client;
        // The log line is expected exactly when the settings came from a group, so a client with
        // its own row must not produce it.
        EXPECT_EQ(c.inheritedFrom != nullptr, log.contains("inherited from client group")) << c.client;
        if (c.inheritedFrom) {
            // The second argument gives the function signature that the log entry must carry, so
            // the facade method's declaration and this text have to change together.
            EXPECT_TRUE(log.contains("HTTP proxy settings for client [" + std::to_string(c.client) +
                                         "] inherited from client group : [" + c.inheritedFrom + "]",
                                     "virtual long int AdaptersInterfaceDB::LookupFirewallRelationships(int, "
                                     "FirewallConfigurations&, void*)"))
                << c.client;
        }
    }
}

TEST_F(FirewallLaterSections, whole_configuration_on_a_callers_transaction_that_stays_open) {
    sql("INSERT INTO AppNetworkThrottleClient (clientId, throttleClientId) VALUES (3, 4)");
    sql("INSERT INTO AppRcaUser (clientId, userId) VALUES (3, 10)");
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    FirewallConfigurations cfg;
    // Sets bits 0 to 9, which takes in all the section bits used one by one in the other tests, so
    // the sections run in a single call.
    cfg.mask = 0x3FF;
    ASSERT_EQ(0, lookup(3, cfg, &tran));
    EXPECT_EQ(1u, cfg.throttleClients.size());
    EXPECT_EQ(1u, cfg.rcaUsers.size());
    // The look-up may use the caller's transaction but must not end it. The rollback that follows
    // succeeds because it is still open.
    EXPECT_TRUE(tran.isStarted());
    EXPECT_EQ(0, tran.rollbackTran());
}

TEST(ThrottlingProcedureInputs, values_text_and_typed_replacement) {
    // The switch is a static member shared with other tests, so its value is kept and put back at
    // the end. The checks between are EXPECT, which do not leave the function early.
    const int saved = DBtable::b_newDBBase;
    DBtable::b_newDBBase = 0;
    struct {
        int value;
        const char* text;
    } cases[] = {{42, "42"}, {-1, "-1"}};
    for (const auto& c : cases) {
        // A null connection is enough, as nothing is executed: the test looks just at the inputs
        // the objects have collected.
        APPGetNetworkThrottleClient a(nullptr);
        APPGetNetworkThrottleOptions b(nullptr);
        APPGetNetworkThrottleRestrictionFrom d(nullptr);
        a.setValues(c.value);
        b.setValues(c.value);
        d.setValues(c.value);
        EXPECT_EQ(c.text, a.getValuesClause());
        EXPECT_EQ(c.text, b.getValuesClause());
        EXPECT_EQ(c.text, d.getValuesClause());
    }
    // With the switch on, inputs are bound as typed parameters instead of being collected as text.
    DBtable::b_newDBBase = 1;
    APPGetNetworkThrottleOptions typed(nullptr);
    typed.setValues(42);
    // Setting the value a second time must replace the first input. If it were added, the count
    // below would be 2 and the call would pass one parameter too many.
    typed.setValues(43);
    EXPECT_EQ(1u, typed.boundInputCount());
    // Wrapping the name in std::string makes this a comparison of contents, whatever string form
    // the declaration stores.
    EXPECT_EQ("APPGetNetworkThrottleOptions", std::string(APPGetNetworkThrottleOptions::declaration().dbName));
    EXPECT_EQ("00010007008600010000", std::string(APPGetNetworkThrottleOptions::declaration().version));
    EXPECT_EQ("s|", APPGetNetworkThrottleOptions::declaration().schemaText());
    EXPECT_EQ("i|s511|s511|s511|", APPGetNetworkThrottleClient::declaration().schemaText());
    EXPECT_EQ("00010009018000020000", std::string(APPGetNetworkThrottleClient::declaration().version));
    EXPECT_EQ("00010011008600030000", std::string(APPGetNetworkThrottleRestrictionFrom::declaration().version));
    DBtable::b_newDBBase = saved;
}

}  // namespace
