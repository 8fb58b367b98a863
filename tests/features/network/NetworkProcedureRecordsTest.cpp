// The procedure records of the firewall, remote-access, credential, HTTP
// proxy and company look-ups: their statics, both ways of passing their
// inputs, and their bodies on a small seeded database, driven as the
// operations drive them (getNextRow with a counter from 0, or getOneRow).
#include "../../support/TestDatabase.h"

#include "Db/Proc/APPGetFWTrivialFirewallDetails.h"
#include "Db/Proc/APPGetSmartTopoPropsForClient.h"
#include "Db/Proc/APPGetTPPMMappingForClient.h"
#include "Db/Proc/APPGetVpnClient.h"
#include "Db/Proc/APPGetVpnRouter.h"
#include "Db/Proc/AppCheckClientsBelongToRelatedCompanies.h"
#include "Db/Proc/AppGetAssocToCMCredentials.h"
#include "Db/Proc/AppGetClientsForMAOutsideMA.h"
#include "Db/Proc/AppGetHTTPProxySettingsForNetworkConfig.h"
#include "Db/Proc/AppGetProxyWildCardOption.h"
#include "Db/Proc/AppGetRCAClients.h"
#include "Db/Proc/AppGetRCAMap.h"
#include "Db/Proc/AppGetRCAProxy.h"
#include "Db/Proc/AppGetRCAServices.h"
#include "Db/Proc/AppGetRCAUsers.h"
#include "Db/Tbl/APP_FirewallTPPM.h"
#include "Db/Tbl/App_HTTPProxySettings.h"
#include "foundation/OperationFrame.h"
#include "foundation/SecretMask.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The version string that most records in the statics table report; the cases that differ spell
// out their own beside the columns and schema.
const char* const kV0 = "00d:0000000000000000";

// One record's static facts gathered in a plain value. The texts are std::string copies, so they
// stay valid after the map and binding that observe() creates have gone out of scope.
struct Statics {
    std::string dbName, mapName, label, columns, schema, version, where;
    int kind = 0, serial = 0;
};

// Reads the static facts of the procedure record X and its companion map T2 into one Statics.
// Every instantiation has the same signature with no parameters, which lets the case table hold
// records of unrelated types as ordinary function pointers. The name comes from both the
// declaration and the map, so the two sources can be compared with each other.
template <class X, class T2>
Statics observe() {
    T2 map;
    X binding(nullptr);
    Statics s;
    s.dbName = X::declaration().dbName;
    s.mapName = map.getTableName();
    s.label = X::declaration().label();
    s.columns = X::declaration().columnList();
    s.schema = X::declaration().schemaText();
    s.version = X::declaration().version;
    s.where = map.getPrimaryWhere();
    s.kind = map.getHeaderType();
    s.serial = map.getSerialColNum();
    return s;
}

// Each case pins name, columns, schema and version as literal text, so a change to a record has to
// be repeated here. Column list and schema run in parallel: every column has one type entry ended
// by a bar, so the five columns of AppGetClientsForMAOutsideMA go with "i|i|i|i|s|". A column
// added to only one of them shows up as a mismatch.
TEST(NetworkProcedureRecords, statics_match_the_server_objects) {
    struct {
        Statics (*observe)();
        const char* name;
        const char* columns;
        const char* schema;
        const char* version;
    } cases[] = {
        {observe<AppGetClientsForMAOutsideMA, AppGetClientsForMAOutsideMA_t2>, "AppGetClientsForMAOutsideMA",
         "clientId, networkWithMA, connectionWithMA, proxyClientIdMA, clientName", "i|i|i|i|s|", kV0},
        {observe<APPGetTPPMMappingForClient, APPGetTPPMMappingForClient_t2>, "APPGetTPPMMappingForClient",
         "o_fromId, o_fromName, o_fromHostName, o_fromGUID, o_fromPort, o_toId, o_toName, o_toHostName, o_toGUID, "
         "o_toPort, o_targetHostName, o_tppmType",
         "i|s511|s511|s511|i|i|s511|s511|s511|i|s8001|i|", kV0},
        {observe<APPGetFWTrivialFirewallDetails, APPGetFWTrivialFirewallDetails_t2>, "APPGetFWTrivialFirewallDetails",
         "o_isTrivialConfig, o_connectionTypeHB, o_connectionTypeMA, o_networkTypeHB, o_networkTypeMA, "
         "o_proxyClientIdHB, o_proxyClientIdMA, o_proxyNameHB, o_proxyNameMA, o_proxyHostNameHB, "
         "o_proxyHostNameMA, o_proxyGUIDHB, o_proxyGUIDMA",
         "i|i|i|i|i|i|i|s511|s511|s511|s511|s511|s511|", kV0},
        {observe<APPGetVpnClient, APPGetVpnClient_t2>, "APPGetVpnClient",
         "o_clientId, o_clientName, o_clientHostName, o_clientGUID, o_pattern, o_resolvable, o_connectDirectly",
         "i|s511|s511|s511|s|i|i|", "00010003001200020000"},
        {observe<APPGetVpnRouter, APPGetVpnRouter_t2>, "APPGetVpnRouter",
         "o_clientId, o_clientName, o_clientHostName, o_clientGUID, o_ruleType, o_userId, o_userGroupId, "
         "o_dstName, o_dstPorts",
         "i|s511|s511|s511|i|i|i|s|s|", kV0},
        {observe<AppGetRCAServices, AppGetRCAServices_t2>, "AppGetRCAServices", "o_service", "i|", kV0},
        {observe<AppGetRCAProxy, AppGetRCAProxy_t2>, "AppGetRCAProxy",
         "o_proxyId, o_proxyName, o_proxyHostName, o_proxyGUID", "i|s511|s511|s511|", kV0},
        {observe<AppGetRCAUsers, AppGetRCAUsers_t2>, "AppGetRCAUsers", "o_userId", "i|", kV0},
        {observe<AppGetRCAClients, AppGetRCAClients_t2>, "AppGetRCAClients",
         "o_clientId, o_clientName, o_clientHostName, o_clientGUID", "i|s511|s511|s511|", kV0},
        {observe<AppGetRCAMap, AppGetRCAMap_t2>, "AppGetRCAMap",
         "o_id, o_name, o_hostName, o_GUID, o_proxyId, o_proxyName, o_proxyHostName, o_proxyGUID",
         "i|s511|s511|s511|i|s511|s511|s511|", kV0},
        {observe<AppGetProxyWildCardOption, AppGetProxyWildCardOption_t2>, "AppGetProxyWildCardOption",
         "useWildCardProxy", "i|", "00010001000200050000"},
        {observe<APPGetSmartTopoPropsForClient, APPGetSmartTopoPropsForClient_t2>, "APPGetSmartTopoPropsForClient",
         "o_isExternalClientOfSmartProxyTopo, o_isProxyClientOfSmartProxyTopo", "i|i|", "00010001000200020000"},
        {observe<AppGetHTTPProxySettingsForNetworkConfig, AppGetHTTPProxySettingsForNetworkConfig_t2>,
         "AppGetHTTPProxySettingsForNetworkConfig",
         "o_hostname, o_port, o_proxyConfigType, o_credAssocId, o_parentGroupName", "s511|i|i|i|s511|",
         "00010001000200010000"},
        {observe<AppCheckClientsBelongToRelatedCompanies, AppCheckClientsBelongToRelatedCompanies_t2>,
         "AppCheckClientsBelongToRelatedCompanies", "o_relatedCompany, errorCode, errorMsg", "i|i|s|",
         "00010001000200010000"},
        {observe<AppGetAssocToCMCredentials, AppGetAssocToCMCredentials_t2>, "AppGetAssocToCMCredentials",
         "o_userName, o_password, o_credentialInfoXml, o_flags, o_recordType", "s|s|s|i|i|", kV0},
    };
    for (const auto& c : cases) {
        Statics s = c.observe();
        // One side of the comparison is a std::string, so the characters are compared and not the
        // pointers. The same name has to come back from the declaration, from the map and, after
        // the word Procedure, in the label.
        EXPECT_EQ(c.name, s.dbName);
        EXPECT_EQ(c.name, s.mapName);
        EXPECT_EQ(std::string("Procedure ") + c.name, s.label);
        EXPECT_EQ(c.columns, s.columns) << c.name;
        EXPECT_EQ(c.schema, s.schema) << c.name;
        EXPECT_EQ(c.version, s.version) << c.name;
        // The last three values do not vary by record and so are not in the table: an empty
        // primary where clause, header type 2 and serial column -1 are expected of every procedure
        // here.
        EXPECT_EQ("", s.where) << c.name;
        EXPECT_EQ(2, s.kind) << c.name;
        EXPECT_EQ(-1, s.serial) << c.name;
    }
}

// One binding's inputs set on the values-clause path (b_newDBBase 0) and on
// the typed path.
struct InputCase {
    // Only used to label a failed expectation, since the loop runs all records through the same
    // two checks.
    const char* name;
    // Gives back two results from one run: the values clause as the return value, and the number
    // of typed inputs through the reference.
    std::function<std::string(size_t& typedInputs)> run;  // the values clause
};

// Packs a record type and its arguments into a callable, so records with different setValues
// signatures fit in one table. The arguments are captured by copy because the callable runs after
// inputCase has returned.
template <class X, class... A>
InputCase inputCase(const char* name, A... args) {
    return {name, [=](size_t& typedInputs) {
                // This record takes its inputs while b_newDBBase is still 0, which the calling
                // test arranges before any case runs. It has to be filled before the switch
                // changes two lines further down.
                X text(nullptr);
                text.setValues(args...);
                // The switch is a static shared by all records, so it is set before the second
                // record is even constructed and stays on through both of its setValues calls.
                DBtable::b_newDBBase = 1;
                X typed(nullptr);
                typed.setValues(args...);
                // If inputs were appended instead of replaced, a record with one input would count
                // 2 here and one with two inputs would count 4, while the table expects 1 and 2.
                typed.setValues(args...);  // a second call replaces the first inputs
                typedInputs = typed.boundInputCount();
                // Put back to 0 before the clause is read, so that the text record is asked under
                // the setting it was filled with and the next case starts on the text path again.
                DBtable::b_newDBBase = 0;
                return text.getValuesClause();
            }};
}

// Runs every record through both input paths. Among the inputs, -7 shows that the sign is kept,
// the pair 7 and 9 gives "7,9" with no space after the comma, and 3000000000, which is too large
// for a signed 32-bit integer, has to appear in full.
TEST(NetworkProcedureRecords, inputs_as_values_text_and_as_typed_values) {
    // The static outlives this test, so its value is saved here and put back on the last line. The
    // checks in between are EXPECT and not ASSERT, because a failed ASSERT would return at once
    // and leave the changed value to later tests.
    const int saved = DBtable::b_newDBBase;
    DBtable::b_newDBBase = 0;
    struct {
        InputCase c;
        const char* text;
        size_t typed;
    } cases[] = {
        {inputCase<AppGetClientsForMAOutsideMA>("AppGetClientsForMAOutsideMA", 7), "7", 1},
        {inputCase<APPGetTPPMMappingForClient>("APPGetTPPMMappingForClient", 7), "7", 1},
        {inputCase<APPGetFWTrivialFirewallDetails>("APPGetFWTrivialFirewallDetails", 7), "7", 1},
        {inputCase<APPGetVpnClient>("APPGetVpnClient", 7), "7", 1},
        {inputCase<APPGetVpnRouter>("APPGetVpnRouter", 7), "7", 1},
        {inputCase<AppGetRCAServices>("AppGetRCAServices", 7), "7", 1},
        {inputCase<AppGetRCAProxy>("AppGetRCAProxy", 7), "7", 1},
        {inputCase<AppGetRCAUsers>("AppGetRCAUsers", 7), "7", 1},
        {inputCase<AppGetRCAClients>("AppGetRCAClients", 7), "7", 1},
        {inputCase<AppGetRCAMap>("AppGetRCAMap", 7), "7", 1},
        {inputCase<AppGetProxyWildCardOption>("AppGetProxyWildCardOption", 7), "7", 1},
        {inputCase<APPGetSmartTopoPropsForClient>("APPGetSmartTopoPropsForClient", 7), "7", 1},
        {inputCase<AppGetHTTPProxySettingsForNetworkConfig>("AppGetHTTPProxySettingsForNetworkConfig", -7), "-7", 1},
        {inputCase<AppGetAssocToCMCredentials>("AppGetAssocToCMCredentials", 7, 9), "7,9", 2},
        {inputCase<AppCheckClientsBelongToRelatedCompanies>("AppCheckClientsBelongToRelatedCompanies", 5LL,
                                                            3000000000LL),
         "5,3000000000", 2},
    };
    for (const auto& c : cases) {
        size_t typed = 0;
        // This line has to come before the check of the count, because run() is what fills typed.
        EXPECT_EQ(c.text, c.c.run(typed)) << c.c.name;
        EXPECT_EQ(c.typed, typed) << c.c.name;
    }
    DBtable::b_newDBBase = saved;
}

// ---- bodies ------------------------------------------------------------------

class NetworkProcedureBodies : public TestDatabase {
protected:
    void SetUp() override {
        // The base set-up comes first, since the statements after it already work on the test
        // database.
        TestDatabase::SetUp();
        // Ids 2 to 6 are cleared first so that the insert below cannot collide with clients that
        // are already in the table.
        sql("DELETE FROM APP_Client WHERE id IN (2, 3, 4, 5, 6)");
        sql("INSERT INTO APP_Client (id, name, net_hostname, GUID) VALUES"
            " (2, 'central', 'central.example', 'guid-2'), (3, 'alpha', 'alpha.example', 'guid-3'),"
            " (4, 'beta', 'beta.example', 'guid-4'), (5, 'gamma', 'gamma.example', 'guid-5'),"
            " (6, 'delta', 'delta.example', 'guid-6')");
        // Two groups are needed so that tests can tell which one an inherited setting came from.
        sql("INSERT INTO APP_ClientGroup (id, name) VALUES (20, 'edge group'), (21, 'other group')");
        // Client 5 is in group 20 only, client 6 is in both groups, and clients 2, 3 and 4 are in
        // neither. The tests on inherited settings rely on exactly this: 6 shows which group is
        // used, 5 shows a single group, and 4 has nothing to fall back on.
        sql("INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (20, 5), (20, 6), (21, 6)");
    }

    // Every row of a procedure through getNextRow with the counter from 0.
    template <class X, class... A>
    std::vector<typename std::decay<decltype(*std::declval<X&>().getDataPtr())>::type> rows(int& rc, A... args) {
        // A new record for each call, so no inputs or cursor state carry over from an earlier
        // procedure. The result type is worked out from what getDataPtr() points to, which lets
        // one helper serve every record type.
        X p(nullptr);
        p.setValues(args...);
        std::string err;
        OperationFrame f("test", nullptr, err, FrameOptions().noGuard());
        int count = 0;
        // decay strips the reference and any const from the dereferenced pointer, leaving the
        // plain row struct that a vector can store.
        std::vector<typename std::decay<decltype(*p.getDataPtr())>::type> out;
        // The frame calls the lambda for each fetched row, and the lambda copies the row into the
        // list. The outcome goes to rc: callers expect 0 once the rows have been delivered, unlike
        // a single getNextRow on an empty result, which gives 100.
        rc = f.getNextRows(p, count, [&](const auto& r) { out.push_back(r); });
        return out;
    }
};

// The value 100 is the usual SQL code for no row found. Id 99 is used in none of the rows these
// tests seed, so each procedure has to report the end of its rows at once, and not 0 with an empty
// record. The related-companies procedure is different in kind: it answers with a row even for
// clients without a company.
TEST_F(NetworkProcedureBodies, a_client_without_rows_gives_100_at_the_first_fetch) {
    // Takes the record by its base class, so one lambda serves all the procedures. The counter is
    // local and starts at 0 on each call, which makes every call a first fetch.
    auto first = [](DBtable& p) {
        int count = 0;
        return getNextRow(&p, &count, -1, 0);
    };
    struct {
        const char* name;
        std::function<int()> run;
    } cases[] = {
        {"mappings", [&] { APPGetTPPMMappingForClient p(nullptr); p.setValues(99); return first(p); }},
        {"trivial", [&] { APPGetFWTrivialFirewallDetails p(nullptr); p.setValues(99); return first(p); }},
        {"outside MA", [&] { AppGetClientsForMAOutsideMA p(nullptr); p.setValues(99); return first(p); }},
        {"vpn client", [&] { APPGetVpnClient p(nullptr); p.setValues(99); return first(p); }},
        {"vpn router", [&] { APPGetVpnRouter p(nullptr); p.setValues(99); return first(p); }},
        {"services", [&] { AppGetRCAServices p(nullptr); p.setValues(99); return first(p); }},
        {"proxy", [&] { AppGetRCAProxy p(nullptr); p.setValues(99); return first(p); }},
        {"users", [&] { AppGetRCAUsers p(nullptr); p.setValues(99); return first(p); }},
        {"clients", [&] { AppGetRCAClients p(nullptr); p.setValues(99); return first(p); }},
        {"map", [&] { AppGetRCAMap p(nullptr); p.setValues(99); return first(p); }},
        {"wildcard", [&] { AppGetProxyWildCardOption p(nullptr); p.setValues(99); return first(p); }},
        {"smart", [&] { APPGetSmartTopoPropsForClient p(nullptr); p.setValues(99); return first(p); }},
        {"http proxy", [&] { AppGetHTTPProxySettingsForNetworkConfig p(nullptr); p.setValues(99); return first(p); }},
    };
    for (const auto& c : cases) EXPECT_EQ(100, c.run()) << c.name;
}

// Asks for client 3 and expects the rows with ids 1, 2, 5 and 6. Row 3 differs from row 1 in its
// status of 0 and is left out, and row 4 links clients 4 and 5 without touching client 3.
TEST_F(NetworkProcedureBodies, port_mappings_of_a_client_on_either_side_in_id_order) {
    // The column is declared as s8001, so 8,000 characters is the longest text that fits together
    // with a terminating zero.
    const std::string longHost(8000, 'h');
    sql("INSERT INTO APP_FirewallTPPM (id, tppmType, fromEntityType, fromEntityId, fromPortNumber, toEntityType,"
        " toEntityId, toPortNumber, status, tppmParams) VALUES"
        " (1, 1, 3, 3, 8400, 3, 4, 8403, 1, 'target.example'),"
        " (2, 1, 3, 5, 8401, 3, 3, 8404, 1, '" + longHost + "'),"
        " (3, 1, 3, 3, 8400, 3, 4, 8403, 0, 'retired.example'),"
        " (4, 2, 3, 4, 8402, 3, 5, 8405, 1, 'not-alpha.example'),"
        " (5, 1, 3, 3, 8400, 3, 4, 8403, 1, 'target.example'),"
        " (6, 1, 3, 3, 9000, 3, 77, 9001, 1, NULL)");
    int rc = -1;
    auto got = rows<APPGetTPPMMappingForClient>(rc, 3);
    ASSERT_EQ(0, rc);
    // An ASSERT, because the lines below index the list up to 3 and a shorter result would be read
    // out of bounds.
    ASSERT_EQ(4u, got.size());
    EXPECT_EQ(3, got[0].o_fromId);
    EXPECT_STREQ("alpha", got[0].o_fromName);
    EXPECT_STREQ("alpha.example", got[0].o_fromHostName);
    EXPECT_STREQ("guid-3", got[0].o_fromGUID);
    EXPECT_EQ(8400, got[0].o_fromPort);
    EXPECT_EQ(4, got[0].o_toId);
    EXPECT_STREQ("beta", got[0].o_toName);
    EXPECT_STREQ("beta.example", got[0].o_toHostName);
    EXPECT_STREQ("guid-4", got[0].o_toGUID);
    EXPECT_EQ(8403, got[0].o_toPort);
    EXPECT_STREQ("target.example", got[0].o_targetHostName);
    EXPECT_EQ(1, got[0].o_tppmType);
    // The client on the to side; a target host name of 8,000 characters whole.
    EXPECT_EQ(5, got[1].o_fromId);
    EXPECT_EQ(longHost, got[1].o_targetHostName);
    // Two rows that give equal mappings both come back: removing duplicates
    // is the caller's business.
    EXPECT_STREQ("target.example", got[2].o_targetHostName);
    EXPECT_EQ(8403, got[2].o_toPort);
    // A client that no longer exists: empty names.
    EXPECT_EQ(77, got[3].o_toId);
    // The row is kept even though its to side finds no client, so dropping unmatched clients from
    // the join would lose this mapping.
    EXPECT_STREQ("", got[3].o_toName);
    // The stored tppmParams is NULL here. A column declared with a length gives an empty string
    // for it, whereas columns declared as a bare s, such as o_pattern, give a null pointer.
    EXPECT_STREQ("", got[3].o_targetHostName);
}

// Checks the order of the look-up: the client's own row first, then a row of one of its groups,
// else no row. The seeded numbers differ within each of the first three rows' network and
// connection columns, so a swapped column would be noticed.
TEST_F(NetworkProcedureBodies, simple_firewall_of_the_client_else_of_its_group) {
    sql("INSERT INTO App_FWTrivialConfig (id, clientId, clientGroupId, isTrivialConfig, networkWithHB,"
        " connectionWithHB, proxyClientIdHB, networkWithMA, connectionWithMA, proxyClientIdMA) VALUES"
        " (1, 3, 0, 1, 11, 12, 4, 13, 14, -1),"
        " (2, 0, 20, 2, 21, 22, 3, 23, 24, 4),"
        " (3, 0, 21, 3, 31, 32, 3, 33, 34, 4),"
        " (4, 5, 0, 0, 0, 0, 0, 0, 0, 0)");
    // Client 6 is in groups 20 and 21, which both have a row; the expected 2, 21 and 24 come from
    // group 20. Client 5 has a row of its own that is all zeros, and it still hides the row of
    // group 20, so the choice depends on whether a row exists and not on what it holds.
    struct {
        int client;
        int trivial, netHB, connMA, proxyHB, proxyMA;
        const char* proxyNameHB;
        const char* proxyHostMA;
    } cases[] = {
        {3, 1, 11, 14, 4, -1, "beta", ""},             // its own row; proxy -1 stays negative
        {6, 2, 21, 24, 3, 4, "alpha", "beta.example"},  // the first group that has a row
        {5, 0, 0, 0, 0, 0, "", ""},                     // its own row wins over its group's
    };
    for (const auto& c : cases) {
        APPGetFWTrivialFirewallDetails p(nullptr);
        p.setValues(c.client);
        // An ASSERT, because the record's fields are only worth comparing once a row has been
        // fetched.
        ASSERT_EQ(0, getOneRow(&p, false, -1, 0)) << c.client;
        const auto& r = *p.getDataPtr();
        EXPECT_EQ(c.trivial, r.o_isTrivialConfig) << c.client;
        EXPECT_EQ(c.netHB, r.o_networkTypeHB) << c.client;
        EXPECT_EQ(c.connMA, r.o_connectionTypeMA) << c.client;
        EXPECT_EQ(c.proxyHB, r.o_proxyClientIdHB) << c.client;
        EXPECT_EQ(c.proxyMA, r.o_proxyClientIdMA) << c.client;
        EXPECT_STREQ(c.proxyNameHB, r.o_proxyNameHB) << c.client;
        EXPECT_STREQ(c.proxyHostMA, r.o_proxyHostNameMA) << c.client;
    }
    // Client 4 has no row of its own and is in no group, so both steps of the look-up come up
    // empty.
    APPGetFWTrivialFirewallDetails none(nullptr);
    none.setValues(4);
    EXPECT_EQ(100, getOneRow(&none, false, -1, 0));
}

// The input is the media agent, client 6, and the result lists other clients with their network
// settings towards it. Client 5 has no row of its own and takes the 4, 5 and 6 of group 20; client
// 6 is in the same group but is not listed against itself. Client 4 drops out because its
// networkWithMA is 0.
TEST_F(NetworkProcedureBodies, clients_outside_a_media_agent_network) {
    sql("INSERT INTO App_FWTrivialConfig (id, clientId, clientGroupId, isTrivialConfig, networkWithHB,"
        " connectionWithHB, proxyClientIdHB, networkWithMA, connectionWithMA, proxyClientIdMA) VALUES"
        " (1, 3, 0, 1, 0, 0, 0, 2, 3, -1),"
        " (2, 0, 20, 1, 0, 0, 0, 4, 5, 6),"
        " (3, 40, 0, 1, 0, 0, 0, 1, 1, 0),"
        " (4, 4, 0, 1, 0, 0, 0, 0, 0, 0)");
    int rc = -1;
    auto got = rows<AppGetClientsForMAOutsideMA>(rc, 6);
    ASSERT_EQ(0, rc);
    // 3 (own row), 5 (group 20); 6 is the media agent; 4 has no network
    // towards media agents; 40 names no client.
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ(3, got[0].clientId);
    EXPECT_EQ(2, got[0].networkWithMA);
    EXPECT_EQ(3, got[0].connectionWithMA);
    // A negative proxy id is handed on as stored and not turned into 0.
    EXPECT_EQ(-1, got[0].proxyClientIdMA);
    EXPECT_STREQ("alpha", got[0].clientName);
    EXPECT_EQ(5, got[1].clientId);
    EXPECT_EQ(6, got[1].proxyClientIdMA);
    EXPECT_EQ(40, got[2].clientId);
    // The row for id 40 is kept although no client matches it. clientName is declared without a
    // length, so the absent name is a null pointer that callers have to test before use.
    EXPECT_EQ(nullptr, got[2].clientName);
}

// Both procedures filter on clientId and resolve ruleClientId to a client's names, so the rule
// stored for client 4 must not appear in the result for client 3.
TEST_F(NetworkProcedureBodies, vpn_rules_in_row_order_with_null_texts) {
    sql("INSERT INTO AppFwVpnClientRule (clientId, ruleClientId, pattern, resolvable, connectDirectly) VALUES"
        " (3, 4, '*.example', 1, 0), (3, 5, NULL, -1, 1), (4, 3, 'x', 1, 0)");
    sql("INSERT INTO AppFwVpnRouterRule (clientId, ruleClientId, ruleType, userId, userGroupId, dstName, dstPorts)"
        " VALUES (3, 0, 1, 5, 9, 'dst', '80,443'), (3, 4, 2, 0, 9, NULL, NULL)");
    int rc = -1;
    auto vpn = rows<APPGetVpnClient>(rc, 3);
    ASSERT_EQ(0, rc);
    ASSERT_EQ(2u, vpn.size());
    EXPECT_EQ(4, vpn[0].o_clientId);
    EXPECT_STREQ("beta", vpn[0].o_clientName);
    EXPECT_STREQ("beta.example", vpn[0].o_clientHostName);
    EXPECT_STREQ("guid-4", vpn[0].o_clientGUID);
    EXPECT_STREQ("*.example", vpn[0].o_pattern);
    EXPECT_EQ(1, vpn[0].o_resolvable);
    // A NULL pattern stays distinct from an empty one: the pointer itself is null, so comparing it
    // as text would be wrong.
    EXPECT_EQ(nullptr, vpn[1].o_pattern);
    EXPECT_EQ(-1, vpn[1].o_resolvable);
    EXPECT_EQ(1, vpn[1].o_connectDirectly);

    auto router = rows<APPGetVpnRouter>(rc, 3);
    ASSERT_EQ(0, rc);
    ASSERT_EQ(2u, router.size());
    // This rule has ruleClientId 0, which matches none of the seeded clients, yet the row still
    // comes back with its user, group and destination. Router rules therefore cannot be assumed to
    // name a client.
    EXPECT_EQ(0, router[0].o_clientId);
    EXPECT_EQ(1, router[0].o_ruleType);
    EXPECT_EQ(5, router[0].o_userId);
    EXPECT_EQ(9, router[0].o_userGroupId);
    EXPECT_STREQ("dst", router[0].o_dstName);
    EXPECT_STREQ("80,443", router[0].o_dstPorts);
    EXPECT_EQ(4, router[1].o_clientId);
    EXPECT_STREQ("beta", router[1].o_clientName);
    EXPECT_EQ(2, router[1].o_ruleType);
    EXPECT_EQ(nullptr, router[1].o_dstName);
    EXPECT_EQ(nullptr, router[1].o_dstPorts);
}

// Runs the five remote-access look-ups for client 3 on one set of rows. The service stored for
// client 4 checks the filter, and several inserts are deliberately not in ascending id order, so a
// changed sort order would show.
TEST_F(NetworkProcedureBodies, remote_access_services_proxy_users_clients_and_map) {
    sql("INSERT INTO AppRcaService (clientId, service) VALUES (3, 1), (3, 4), (4, 8)");
    sql("INSERT INTO AppRcaProxy (clientId, proxyId) VALUES (3, 5), (3, 6)");
    sql("INSERT INTO AppRcaUser (clientId, userId) VALUES (3, 10), (3, -11)");
    sql("INSERT INTO AppRcaClient (clientId, rcaClientId) VALUES (3, 6), (3, 4)");
    sql("INSERT INTO AppRcaMap (clientId, targetId, proxyId) VALUES (3, 4, 5), (3, 6, 2)");
    int rc = -1;
    auto services = rows<AppGetRCAServices>(rc, 3);
    ASSERT_EQ(0, rc);
    ASSERT_EQ(2u, services.size());
    EXPECT_EQ(1, services[0].o_service);
    EXPECT_EQ(4, services[1].o_service);

    auto proxy = rows<AppGetRCAProxy>(rc, 3);
    ASSERT_EQ(2u, proxy.size());
    EXPECT_EQ(5, proxy[0].o_proxyId);
    EXPECT_STREQ("gamma", proxy[0].o_proxyName);
    EXPECT_STREQ("gamma.example", proxy[0].o_proxyHostName);
    EXPECT_STREQ("guid-5", proxy[0].o_proxyGUID);

    auto users = rows<AppGetRCAUsers>(rc, 3);
    ASSERT_EQ(2u, users.size());
    EXPECT_EQ(10, users[0].o_userId);
    // The id is negative in the table and has to keep its sign.
    EXPECT_EQ(-11, users[1].o_userId);

    auto clients = rows<AppGetRCAClients>(rc, 3);
    ASSERT_EQ(2u, clients.size());
    // Client 6 was stored before client 4 and comes back first, so the order is that of the rows
    // and not of the client ids.
    EXPECT_EQ(6, clients[0].o_clientId);
    EXPECT_STREQ("delta", clients[0].o_clientName);
    EXPECT_EQ(4, clients[1].o_clientId);

    // Each map row resolves two clients, the target and its proxy, so the names come from two
    // separate look-ups in the client table. In the first row target 4 gives beta and proxy 5
    // gives gamma; mixing them up would swap those names.
    auto map = rows<AppGetRCAMap>(rc, 3);
    ASSERT_EQ(2u, map.size());
    EXPECT_EQ(4, map[0].o_id);
    EXPECT_STREQ("beta", map[0].o_name);
    EXPECT_STREQ("beta.example", map[0].o_hostName);
    EXPECT_STREQ("guid-4", map[0].o_GUID);
    EXPECT_EQ(5, map[0].o_proxyId);
    EXPECT_STREQ("gamma", map[0].o_proxyName);
    EXPECT_STREQ("central", map[1].o_proxyName);
}

// The first procedure takes a client group id and the second a client id. Both are seeded with two
// rows for one key, to show that one hands back every row while the other is read for a single
// row.
TEST_F(NetworkProcedureBodies, wildcard_proxy_and_smart_topology) {
    sql("INSERT INTO AppFwWildCardProxy (clientGroupId, useWildCardProxy) VALUES (20, 1), (20, 0), (0, 1)");
    sql("INSERT INTO AppSmartTopologyClient (clientId, isExternalClient, isProxyClient) VALUES (3, 0, 1), (3, 1, 1)");
    int rc = -1;
    auto wild = rows<AppGetProxyWildCardOption>(rc, 20);
    ASSERT_EQ(0, rc);
    ASSERT_EQ(2u, wild.size());
    EXPECT_EQ(1, wild[0].useWildCardProxy);
    EXPECT_EQ(0, wild[1].useWildCardProxy);
    // Group id 0 is matched like any other value and finds its one row; it does not mean all
    // groups.
    EXPECT_EQ(1u, rows<AppGetProxyWildCardOption>(rc, 0).size());

    APPGetSmartTopoPropsForClient smart(nullptr);
    smart.setValues(3);
    ASSERT_EQ(0, getOneRow(&smart, false, -1, 0));  // one row only
    // The two rows for client 3 differ only in this flag, so 0 shows that the first stored row was
    // the one fetched.
    EXPECT_EQ(0, smart.getDataPtr()->o_isExternalClientOfSmartProxyTopo);
    EXPECT_EQ(1, smart.getDataPtr()->o_isProxyClientOfSmartProxyTopo);
}

// Client 3 has its own setting, client 6 inherits one and client 5 has neither. Client 6 is also
// in group 20, which has no proxy row, so the look-up has to go past that group to reach 21.
// Client 5 is in group 20 alone and ends with 100.
TEST_F(NetworkProcedureBodies, http_proxy_own_or_inherited_from_a_group) {
    // A password is stored for client 3, but the procedure's column list has no field for it;
    // callers get the credential association id instead.
    sql("INSERT INTO App_HTTPProxySettings (clientId, clientGroupId, hostName, port, proxyConfigType, credAssocId,"
        " proxyPassword) VALUES (3, 0, 'proxy-a.example', 3128, 1, 7, 'enc-a'),"
        " (0, 21, 'proxy-g.example', 8080, 2, 0, NULL)");
    struct {
        int client;
        int rc;
        const char* host;
        int port, type, assoc;
        // Tells the caller where the setting came from: empty for the client's own row, the
        // group's name for an inherited one.
        const char* group;
    } cases[] = {
        {3, 0, "proxy-a.example", 3128, 1, 7, ""},
        {6, 0, "proxy-g.example", 8080, 2, 0, "other group"},
        {5, 100, "", 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        AppGetHTTPProxySettingsForNetworkConfig p(nullptr);
        p.setValues(c.client);
        ASSERT_EQ(c.rc, getOneRow(&p, false, -1, 0)) << c.client;
        // With 100 there is no fetched row to compare, so the loop moves on to the next client.
        if (c.rc) continue;
        EXPECT_STREQ(c.host, p.getDataPtr()->o_hostname) << c.client;
        EXPECT_EQ(c.port, p.getDataPtr()->o_port) << c.client;
        EXPECT_EQ(c.type, p.getDataPtr()->o_proxyConfigType) << c.client;
        EXPECT_EQ(c.assoc, p.getDataPtr()->o_credAssocId) << c.client;
        EXPECT_STREQ(c.group, p.getDataPtr()->o_parentGroupName) << c.client;
    }
}

// Needs only the condition text and the table's declaration. The quotes are replaced together with
// the value, and the result has six asterisks for a value of five characters, so the length of the
// secret does not show.
TEST_F(NetworkProcedureBodies, http_proxy_password_is_masked_in_traced_conditions) {
    EXPECT_EQ("proxyPassword = ******", krdb::maskSecretValues("proxyPassword = 'enc-a'", App_HTTPProxySettings::declaration()));
}

// Companies 100, 200 and 300 hold clients 3 and 4, client 5, and client 6. The relation is stored
// once, from 300 to 100, yet the pair 3 and 6 has to give 1 in either order, so the look-up must
// test both directions.
TEST_F(NetworkProcedureBodies, related_companies) {
    sql("INSERT INTO APP_CompanyClientAssoc (companyId, clientId) VALUES (100, 3), (100, 4), (200, 5), (300, 6)");
    sql("INSERT INTO AppRelatedCompany (companyId, relatedCompanyId) VALUES (300, 100)");
    struct {
        // 64-bit on purpose: 4294967299 is 2 to the power of 32 plus 3, so cutting it to 32 bits
        // would leave client 3, which shares a company with the first argument, and the answer
        // would wrongly be 1.
        long long a, b;
        int related;
    } cases[] = {
        {3, 4, 1},            // one company
        {3, 6, 1},            // related the other way round
        {6, 3, 1},
        {3, 5, 0},            // unrelated companies
        {3, 2, 0},            // no company
        {3, 4294967299LL, 0}, // a 64-bit id is not cut to a client of the low bits
    };
    for (const auto& c : cases) {
        AppCheckClientsBelongToRelatedCompanies p(nullptr);
        p.setValues(c.a, c.b);
        // A row is expected for every pair, even when a client has no company. A caller therefore
        // has to read o_relatedCompany and cannot take a result of 0 from getOneRow as a yes.
        ASSERT_EQ(0, getOneRow(&p, false, -1, 0)) << c.a << "," << c.b;
        EXPECT_EQ(c.related, p.getDataPtr()->o_relatedCompany) << c.a << "," << c.b;
        // Unrelated clients are an ordinary answer and not an error, so the error code stays 0 in
        // all the cases.
        EXPECT_EQ(0, p.getDataPtr()->errorCode);
    }
}

}  // namespace
