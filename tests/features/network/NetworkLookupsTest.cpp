// The network look-ups of the main facade: port mappings of a directory
// domain and of an entity (by id and by name), directory providers, media
// agents with their resolved addresses, clients outside networks.
#include "../../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "event/EvLog.h"
#include "net/CZuIPAddr.h"
#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <string>
#include <vector>

namespace {

// Fixture for the facade's network look-ups, with four clients and five directory providers that
// the tests use by id, host name or domain. The media agent tests build on it and add a
// replaceable name resolver.
class NetworkLookups : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("DELETE FROM APP_Client WHERE id IN (2, 3, 4, 5)");
        sql("INSERT INTO APP_Client (id, name, net_hostname) VALUES (2, 'central', 'central.example'),"
            " (3, 'alpha', 'alpha.example'), (4, 'beta', 'beta.example'), (5, 'gamma', 'gamma.example')");
        // The rows cover the edges of the provider list: a quote in a domain name, an enabled
        // value of 2, negative flags, the ids 0 and -3 that must be left out, and a provider of
        // another service type.
        sql("INSERT INTO UMDSProviders (id, domainName, hostName, serviceType, enabled, flags) VALUES"
            " (12, 'corp.example', 'dc1.corp.example', 2, 1, 0), (13, 'o''hara.example', 'dc.ohara.example', 2, 2, -4),"
            " (0, 'zero.example', 'zero', 2, 1, 0), (-3, 'minus.example', 'minus', 2, 1, 0),"
            " (14, 'other.example', 'dc.other.example', 5, 0, 7)");
    }
    AdaptersInterfaceDB facade;
};

TEST_F(NetworkLookups, domain_port_lookup) {
    // The row with id 7 is inserted before the one with id 5, so insertion order cannot produce
    // the expected answer for corp.example on port 636, which is client 3 with port 8400.
    sql("INSERT INTO APP_FirewallTPPM (id, tppmType, fromEntityType, fromEntityId, fromPortNumber, toEntityType,"
        " toEntityId, toPortNumber, status, tppmParams) VALUES"
        " (7, 4, 3, 4, 8401, 9, 12, 636, 0, '12'), (5, 4, 3, 3, 8400, 9, 12, 636, 1, '12'),"
        " (9, 4, 3, 5, 8402, 9, 13, 389, 1, '13')");
    struct {
        const char* domain;
        int port;
        unsigned long client;
        const char* name;
        int mapped;
        bool trace;
    } cases[] = {
        {"nowhere.example", 389, 1, "NO CLIENT", 0, false},
        {"corp.example", 389, 1, "NO CLIENT", 0, true},  // a provider without a mapping on that port
        {"corp.example", 636, 3, "alpha", 8400, false},  // the smaller id of two mappings answers
        {"o'hara.example", 389, 5, "gamma", 8402, false},
    };
    for (const auto& c : cases) {
        platform::EvLogCapture log(10);
        // The outputs start with values that no case expects, which proves that the look-up sets
        // them on the not-found paths too. The error text, in contrast, must stay as it was.
        unsigned long client = 99;
        std::string name, err = "untouched";
        int mapped = -1;
        ASSERT_EQ(0u, facade.getTppmMapping(c.domain, c.port, client, name, mapped, err, nullptr)) << c.domain;
        EXPECT_EQ(c.client, client) << c.domain;
        EXPECT_EQ(c.name, name) << c.domain;
        EXPECT_EQ(c.mapped, mapped) << c.domain;
        EXPECT_EQ("untouched", err);
        EXPECT_EQ(c.trace, log.contains("No TPPM Mapping found for Entity [corp.example] and Port [389] ")) << c.domain;
        // Singles out the unknown domain. It must leave no log line at all, while a known provider
        // without a mapping leaves a trace.
        if (!c.trace && c.client == 1) {
            EXPECT_TRUE(log.lines().empty()) << c.domain;
        }
    }
}

TEST_F(NetworkLookups, mapping_lists_by_id_and_by_name) {
    // Rows 1 to 4 are provider mappings and rows 5 to 9 client ones. Among the latter, 5 and 6
    // match type 2, client 4 and port 443; 7 has status 0, 8 another port and 9 another type.
    sql("INSERT INTO APP_FirewallTPPM (id, tppmType, fromEntityType, fromEntityId, fromPortNumber, toEntityType,"
        " toEntityId, toPortNumber, status, tppmParams) VALUES"
        " (1, 4, 9, 99, 1, 3, 3, 8400, 1, '12'), (2, 4, 9, 99, 1, 3, 4, 8401, 1, '12'),"
        " (3, 4, 9, 99, 1, 3, 5, 636, 1, '12'), (4, 4, 9, 99, 1, 3, 5, 8402, 0, '12'),"
        " (5, 2, 3, 3, 9000, 3, 4, 443, 1, NULL), (6, 2, 3, -1, 9001, 3, 4, 443, 1, NULL),"
        " (7, 2, 3, 5, 9002, 3, 4, 443, 0, NULL), (8, 2, 3, 5, 9003, 3, 4, 80, 1, NULL),"
        " (9, 1, 3, 3, 9004, 3, 4, 443, 1, NULL)");
    // Reduces a result to its client ids, so that content and order can be checked in one
    // comparison.
    auto ids = [](const std::vector<proxyTPPM>& v) {
        std::vector<long> r;
        for (const auto& p : v) r.push_back(static_cast<long>(p.clientId));
        return r;
    };
    std::string err;
    std::vector<proxyTPPM> out;
    // Type 4, entity 12: the to side of rows on port 389... of the provider's mappings whatever the port asked.
    ASSERT_EQ(0u, facade.getTppmMapping(out, TPPM_TYPE_DIRECTORY_PROVIDER, 12ul, 12345, err, nullptr));
    EXPECT_TRUE(out.empty());  // no mapping of provider 12 on port 389
    // Moves the first two mappings to port 389. The same call, still with port 12345, now finds
    // them; row 3 stays out because it is on port 636.
    sql("UPDATE APP_FirewallTPPM SET toPortNumber = 389 WHERE id IN (1, 2)");
    ASSERT_EQ(0u, facade.getTppmMapping(out, TPPM_TYPE_DIRECTORY_PROVIDER, 12ul, 12345, err, nullptr));
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ((std::vector<long>{3, 4}), ids(out));
    EXPECT_EQ(389, out[0].port);
    EXPECT_EQ("alpha", out[0].clientName);
    EXPECT_EQ("alpha.example", out[0].hostName);

    // Type 2, entity 4, port 443: current rows, the from side; a negative id sign-extended.
    out.clear();
    // For this type the requested port does count, and the result describes the from side: row 5
    // gives client 3 with port 9000, not client 4 with 443.
    ASSERT_EQ(0u, facade.getTppmMapping(out, static_cast<TPPMType>(2), 4ul, 443, err, nullptr));
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ(3u, out[0].clientId);
    EXPECT_EQ(9000, out[0].port);
    EXPECT_EQ("alpha", out[0].clientName);
    // The from id of row 6 is -1. Widened to the unsigned client id it has all bits set, and since
    // there is no such client the name stays empty.
    EXPECT_EQ(~0ull, static_cast<unsigned long long>(out[1].clientId));
    EXPECT_EQ("", out[1].clientName);

    // By name: a client's name for types 0-3, appended after what is there.
    ASSERT_EQ(0u, facade.getTppmMapping(out, static_cast<TPPMType>(2), std::string("beta"), 443, err, nullptr));
    EXPECT_EQ(4u, out.size());
    // A provider's host name for type 4.
    out.clear();
    ASSERT_EQ(0u, facade.getTppmMapping(out, TPPM_TYPE_DIRECTORY_PROVIDER, std::string("dc1.corp.example"), 0, err,
                                        nullptr));
    EXPECT_EQ(2u, out.size());
    // An unknown provider host: 0, nothing appended, err the host name.
    out.clear();
    err.clear();
    ASSERT_EQ(0u, facade.getTppmMapping(out, TPPM_TYPE_DIRECTORY_PROVIDER, std::string("dc9.nowhere"), 0, err,
                                        nullptr));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ("dc9.nowhere", err);
    // Type 7: entity id 0.
    sql("INSERT INTO APP_FirewallTPPM (tppmType, fromEntityType, fromEntityId, fromPortNumber, toEntityType,"
        " toEntityId, toPortNumber, status) VALUES (7, 3, 5, 7000, 3, 0, 22, 1)");
    ASSERT_EQ(0u, facade.getTppmMapping(out, static_cast<TPPMType>(7), std::string("beta"), 22, err, nullptr));
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(5u, out[0].clientId);
}

TEST_F(NetworkLookups, a_failed_provider_lookup_by_name_gives_minus_1) {
    // Makes the first query fail, which in the look-up by name is the one that finds the provider.
    krdb::DBfault::failNth(krdb::DBfault::Open, 1, 2000125, "providers unreadable");
    std::vector<proxyTPPM> out;
    std::string err;
    // The method returns an unsigned value, so -1 appears as 0xFFFFFFFF. The database error
    // 2000125 is not passed on as the return code.
    EXPECT_EQ(0xFFFFFFFFu, facade.getTppmMapping(out, TPPM_TYPE_DIRECTORY_PROVIDER, std::string("dc1.corp.example"),
                                                 0, err, nullptr));
    EXPECT_TRUE(out.empty());
}

TEST_F(NetworkLookups, providers_of_a_service_type) {
    // The result is five parallel lists in which equal positions belong to the same provider. One
    // element in each beforehand shows that the call appends and keeps the lists aligned.
    std::list<unsigned long> ids{100}, flags{1};
    std::list<std::string> hosts{"h"}, domains{"d"};
    std::list<bool> enabled{false};
    std::string err;
    ASSERT_EQ(0u, facade.getProvidersList(ids, hosts, domains, enabled, flags, err, 2, nullptr));
    // Four providers have service type 2, but those with ids 0 and -3 are not reported, which
    // leaves 12 and 13.
    EXPECT_EQ((std::list<unsigned long>{100, 12, 13}), ids);
    EXPECT_EQ((std::list<std::string>{"h", "dc1.corp.example", "dc.ohara.example"}), hosts);
    EXPECT_EQ((std::list<std::string>{"d", "corp.example", "o'hara.example"}), domains);
    EXPECT_EQ((std::list<bool>{false, true, true}), enabled);  // enabled 2 is true
    // The stored -4 is sign-extended to unsigned long, not cut to 32 bits, so the expected value
    // is written as a cast from a long.
    EXPECT_EQ((std::list<unsigned long>{1, 0, static_cast<unsigned long>(-4L)}), flags);
    std::list<unsigned long> none;
    std::list<std::string> h, d;
    std::list<bool> e;
    std::list<unsigned long> fl;
    // A service type without providers counts as success and adds nothing.
    ASSERT_EQ(0u, facade.getProvidersList(none, h, d, e, fl, err, 9, nullptr));
    EXPECT_TRUE(none.empty());
}

// ---- media agents ------------------------------------------------------------

std::map<std::string, std::vector<std::string>>& answers() {
    static std::map<std::string, std::vector<std::string>> a;
    return a;
}

CZuError testResolver(const std::string& host, int, std::vector<CZuIPAddr>& out) {
    auto it = answers().find(host);
    // A host without an entry is an error, and its text matters: the media agent test expects it
    // word for word in the log.
    if (it == answers().end()) return CZuError(-2, "unknown host " + host);
    for (const std::string& text : it->second) {
        CZuIPAddr a;
        a.SetAddressString(text);
        // Addresses are added in the order the test gave them, which lets a test check that the
        // look-up does not sort them.
        out.push_back(a);
    }
    return CZuError();
}

// Swaps the process-wide resolver for the test one, so the host names in these tests need no real
// name service.
class MediaAgentList : public NetworkLookups {
protected:
    void SetUp() override {
        NetworkLookups::SetUp();
        // Setting a resolver returns the one used before. It is kept so that TearDown can put it
        // back and later tests are not affected.
        m_saved = CZuIPAddr::SetResolver(testResolver);
        // The table is static and outlives a test, so entries from an earlier one must be removed.
        answers().clear();
    }
    void TearDown() override {
        CZuIPAddr::SetResolver(m_saved);
        NetworkLookups::TearDown();
    }
    // The agents of the reply: name, host name and "bits address" texts.
    struct Agent {
        std::string name, host;
        std::vector<std::string> addresses;
    };
    // Parses the reply back with the message class instead of comparing text, so the tests do not
    // depend on how the XML is laid out.
    std::vector<Agent> agents(const std::string& xml) {
        App::MAList list;
        // The XML is added to the failure message, since a reply that does not parse would
        // otherwise show up just as an empty agent list.
        EXPECT_EQ(0, list.unserialize(xml)) << xml;
        std::vector<Agent> r;
        for (CNMessageBase ma : list.getlistobject(1, 1, 0, 0)) {
            Agent a{ma.getstring(1, 1, 0, 0), ma.getstring(2, 5, 0, 0), {}};
            for (const CNMessageBase& ip : ma.getlistobject(4, 10, 0, 0))
                a.addresses.push_back(std::to_string(ip.getint64(1, 0, 0)) + " " + ip.getstring(2, 2, 0, 0));
            r.push_back(a);
        }
        return r;
    }
    CZuIPAddr::Resolver m_saved = nullptr;
};

TEST_F(MediaAgentList, agents_with_addresses_in_the_resolvers_order) {
    // Clients 3 and 4 belong to Orvane id 2 and client 5 to id 7, so client 5 must not be listed.
    sql("INSERT INTO AppMediaAgent (clientId, orvaneId) VALUES (3, 2), (4, 2), (5, 7)");
    sql("UPDATE APP_Client SET net_hostname = 'ma-beta.example' WHERE id = 4");
    // The IPv6 address comes first although it is larger, so sorting by size or family would
    // change the result. In the reply each address follows its bit length, 128 or 32.
    answers()["ma-beta.example"] = {"2001:db8::4", "192.0.2.4"};
    // alpha.example does not resolve: left out, beta listed.
    platform::EvLogCapture log(10);
    // The old error text must be gone after a successful call, even though one agent's host could
    // not be resolved.
    std::string xml, err = "stale";
    ASSERT_EQ(0u, facade.getMAList(2, xml, err, nullptr));
    EXPECT_EQ("", err);
    auto got = agents(xml);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("beta", got[0].name);
    EXPECT_EQ("ma-beta.example", got[0].host);
    EXPECT_EQ((std::vector<std::string>{"128 2001:db8::4", "32 192.0.2.4"}), got[0].addresses);
    EXPECT_TRUE(log.contains("GetAllByName() failed to fetch the IP Address corresponding to the host name "
                             "[alpha.example] with errorString [unknown host alpha.example]"));
    // The procedure did return rows, so the trace for an empty result must not appear, not even
    // when an agent is dropped for want of an address.
    EXPECT_FALSE(log.contains("did not return any data"));

    // An Orvane id of 2^32 + 2 reaches the procedure as 2.
    xml.clear();
    // The shift needs an unsigned long of 64 bits. The upper half is lost on the way to the
    // procedure: 4294967298 becomes 2, so beta is found again.
    ASSERT_EQ(0u, facade.getMAList((1ul << 32) + 2, xml, err, nullptr));
    EXPECT_EQ(1u, agents(xml).size());
}

TEST_F(MediaAgentList, no_agents_gives_an_empty_list_and_a_trace) {
    platform::EvLogCapture log(5);
    std::string xml, err;
    ASSERT_EQ(0u, facade.getMAList(9, xml, err, nullptr));
    // The reply is still a readable list message without agents, not an empty string; the helper
    // checks that it parses.
    EXPECT_TRUE(agents(xml).empty());
    EXPECT_TRUE(log.contains("SP APPGetMAList did not return any data"));
    EXPECT_TRUE(log.contains("called with parameter OrvaneId [9]"));
}

TEST_F(MediaAgentList, a_failed_read_is_returned_not_taken_for_the_end) {
    sql("INSERT INTO AppMediaAgent (clientId, orvaneId) VALUES (3, 2)");
    krdb::DBfault::failNth(krdb::DBfault::Open, 1, 2000126, "agents unreadable");
    std::string xml = "unchanged", err;
    EXPECT_EQ(2000126u, facade.getMAList(2, xml, err, nullptr));
    // On a failed read the reply is not touched, so a caller never sees an empty list that could
    // pass for a true answer. The error code and text are handed back instead.
    EXPECT_EQ("unchanged", xml);
    EXPECT_EQ("agents unreadable", err);
}

TEST_F(MediaAgentList, numeric_hosts_through_the_system_resolver) {
    // A null resolver selects the system's own. TearDown still restores the saved one afterwards.
    CZuIPAddr::SetResolver(nullptr);
    sql("INSERT INTO AppMediaAgent (clientId, orvaneId) VALUES (3, 2), (4, 2)");
    // Numeric loopback addresses need no name server, so the result is the same on any machine: 32
    // bits for the IPv4 form and 128 for the IPv6 one.
    sql("UPDATE APP_Client SET net_hostname = '127.0.0.1' WHERE id = 3");
    sql("UPDATE APP_Client SET net_hostname = '::1' WHERE id = 4");
    std::string xml, err;
    ASSERT_EQ(0u, facade.getMAList(2, xml, err, nullptr));
    auto got = agents(xml);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ((std::vector<std::string>{"32 127.0.0.1"}), got[0].addresses);
    EXPECT_EQ((std::vector<std::string>{"128 ::1"}), got[1].addresses);
}

// ---- clients outside networks --------------------------------------------------

TEST_F(NetworkLookups, clients_outside_the_central_server_and_a_media_agent) {
    // Client 4 has zeros in both halves and must not be reported. Client 40 has a configuration
    // row but no client record, which gives the null name checked below.
    sql("INSERT INTO App_FWTrivialConfig (clientId, clientGroupId, isTrivialConfig, networkWithHB, connectionWithHB,"
        " proxyClientIdHB, networkWithMA, connectionWithMA, proxyClientIdMA) VALUES"
        " (3, 0, 1, 1, 2, -1, 3, 4, -1), (40, 0, 1, 5, 6, 7, 8, 9, 10), (4, 0, 1, 0, 0, 0, 0, 0, 0)");
    struct {
        const char* what;
        // Wraps two methods with different parameters in one signature, so the same checks run for
        // both. Client 3 has 1 and 2 in the HB columns and 3 and 4 in the MA ones, which shows
        // that each method reads its own half.
        std::function<unsigned(std::vector<FirewallTrivialConf>&, std::string&)> run;
        int network3, connection3;
    } cases[] = {
        {"HB", [&](auto& v, auto& e) { return facade.getListOfClientsOutsideHBNetwork(v, e, nullptr); }, 1, 2},
        {"MA", [&](auto& v, auto& e) { return facade.getClientsForMAOutsideMANetwork(v, 5, e, nullptr); }, 3, 4},
    };
    for (const auto& c : cases) {
        std::vector<FirewallTrivialConf> out;
        std::string err;
        ASSERT_EQ(0u, c.run(out, err)) << c.what;
        ASSERT_EQ(2u, out.size()) << c.what;
        EXPECT_EQ(3, out[0].client.clientId) << c.what;
        EXPECT_EQ("alpha", out[0].client.clientName) << c.what;
        // Client 3 has a host name in the database, yet these look-ups fill in just the id and
        // name of the client.
        EXPECT_EQ("", out[0].client.clientGUID) << c.what;
        EXPECT_EQ("", out[0].client.clientHostName) << c.what;
        EXPECT_EQ(c.network3, out[0].networkType) << c.what;
        EXPECT_EQ(c.connection3, out[0].connectionType) << c.what;
        EXPECT_EQ(-1, out[0].proxyClientId) << c.what;  // sign-extended
        EXPECT_EQ(40, out[1].client.clientId) << c.what;
        EXPECT_EQ("", out[1].client.clientName) << c.what;  // a null name
        // The vector is passed in again without being cleared, so the two rows are added a second
        // time.
        ASSERT_EQ(0u, c.run(out, err)) << c.what;
        EXPECT_EQ(4u, out.size()) << c.what;  // a second call appends
    }
}

TEST_F(NetworkLookups, a_failure_after_three_rows_keeps_them) {
    // Four clients outside; the fourth fetch fails.
    sql("INSERT INTO App_FWTrivialConfig (clientId, clientGroupId, isTrivialConfig, networkWithHB, connectionWithHB,"
        " proxyClientIdHB, networkWithMA, connectionWithMA, proxyClientIdMA) VALUES"
        " (2, 0, 1, 1, 1, 0, 1, 1, 0), (3, 0, 1, 1, 1, 0, 1, 1, 0), (4, 0, 1, 1, 1, 0, 1, 1, 0),"
        " (5, 0, 1, 1, 1, 0, 1, 1, 0)");
    struct {
        const char* what;
        std::function<unsigned(std::vector<FirewallTrivialConf>&, std::string&)> run;
        const char* line;
    } cases[] = {
        {"HB", [&](auto& v, auto& e) { return facade.getListOfClientsOutsideHBNetwork(v, e, nullptr); },
         "Failed to get List of Clients Outside HB with errorCode [2000127] "},
        {"MA", [&](auto& v, auto& e) { return facade.getClientsForMAOutsideMANetwork(v, 6, e, nullptr); },
         "Failed to get List of Clients Outside MA with errorCode [2000127] "},
    };
    for (const auto& c : cases) {
        // Set again in each pass, because each method has to meet the failure on its own fourth
        // row.
        krdb::DBfault::failNth(krdb::DBfault::Fetch, 4, 2000127, "fourth row unreadable");
        platform::EvLogCapture log(1);
        std::vector<FirewallTrivialConf> out;
        std::string err;
        EXPECT_EQ(2000127u, c.run(out, err)) << c.what;
        // The rows fetched before the error stay in the vector, so a caller must check the return
        // code before taking the list as complete.
        EXPECT_EQ(3u, out.size()) << c.what;
        EXPECT_EQ("fourth row unreadable", err) << c.what;
        EXPECT_TRUE(log.contains(c.line)) << c.what;
        // Clears the injected failure and its counting, so that the next pass starts from the
        // first fetch again.
        krdb::DBfault::reset();
    }
}

}  // namespace
