// Application-id strings and the entity lookups of the main facade, and the
// subclient property read they use, on a small fixture tree.
#include "../support/CallersTransaction.h"
#include "../support/TestDatabase.h"

#include "foundation/AppConstants.h"
#include "applib/ApplicationId.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "entities/instances/SCInterfaceDB.h"

#include <functional>
#include <set>

namespace {

// The tests call the lookups of one AdaptersInterfaceDB on a tree of two clients, alpha (3) and
// bravo (4), and check the return code, the outputs and the error text. Outputs are preloaded with
// markers such as 77 or "as passed", because whether a failed lookup leaves, clears or partly
// fills them differs from method to method and callers can depend on it. The expected numbers are
// the literal ids of the SetUp rows, so a row added there can change the result of several tests.
// The property read goes through SCInterfaceDB, and the last test hands in a transaction of its
// own.
class AppIdLookupsTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // Client 2 is already in the database that TestDatabase prepares, so it is updated, not
        // inserted. The host lookup further down reports it as the server.
        sql("UPDATE APP_Client SET net_hostname = 'server.net' WHERE id = 2");
        sql("INSERT INTO APP_Client (id, name, net_hostname) VALUES (3, 'alpha', 'alpha.net'),"
            " (4, 'bravo', 'o''brien.example')");
        // Type 1001 is the one getAppIdList hides unless showAll is set, and its neighbour 1000
        // shows that the hiding does not reach further. O'Type carries a quote for the lookup by
        // name.
        sql("INSERT INTO APP_wLAType (type, name) VALUES (33, 'File System'), (22, 'Oracle'), (1000, 'Thousand'),"
            " (1001, 'Hidden'), (40, 'O''Type')");
        // Status 2 marks instance 6 as deleted, so the search for an active application must pass
        // over it although application 17 still points to it.
        sql("INSERT INTO APP_InstanceName (id, name, status) VALUES (1, 'default', 0), (5, 'inst''five', 0),"
            " (6, 'deleted-inst', 2), (7, 'ORCL', 0)");
        // Status 8 marks a default backup set. Set 10 serves alpha, while 12 and 13 are both used
        // under bravo's instance 7, which makes the default there ambiguous. Set 11 is an ordinary
        // one.
        sql("INSERT INTO APP_BackupSetName (id, name, status) VALUES (10, 'defBS', 8), (11, 'bs11', 0),"
            " (12, 'defBS2', 8), (13, 'defBS3', 8)");
        // Rows 20 and 21 carry the indexing subclient name under instances 5 and 1, so a lookup
        // without an instance may return either. Row 18 has the modified time 1234 that the
        // deletion-time test expects.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName,"
            " subclientStatus, modified) VALUES"
            " (12, 3, 33, 1, 10, 'default', 8, 0), (13, 3, 33, 1, 11, 'docs', 0, 0),"
            " (14, 3, 1000, 1, 11, 'k', 0, 0), (15, 3, 1001, 1, 11, 'hidden', 0, 0),"
            " (16, 3, 22, 5, 10, 'ora', 0, 0), (17, 3, 22, 6, 10, 'gone', 0, 0),"
            " (18, 4, 33, 7, 12, 'b-default', 8, 1234), (19, 4, 33, 7, 13, 'b-default2', 8, 0),"
            " (20, 3, 33, 5, 10, '" + IndexingSubclientName + "', 0, 0),"
            " (21, 3, 33, 1, 11, '" + IndexingSubclientName + "', 0, 0)");
    }
    AdaptersInterfaceDB facade;
    // A lookup that writes no error text leaves this word in place, which tells "no text" apart
    // from "empty text".
    std::string err = "untouched";
};

TEST_F(AppIdLookupsTest, app_id_list_filter_choice_and_hidden_agent_types) {
    // The filters build on one another: the agent type counts only with a client, and instance and
    // backup set only with both. So {0, 33, 7, 12} lists every row but the hidden one, {3, 0, 7,
    // 12} narrows by client alone, and {3, 33, 5, 0} leaves only row 20. The hidden type stays out
    // even when it is asked for by number, unless showAll is set.
    struct Case {
        unsigned long client, type, instance, backupSet;
        bool showAll;
        std::set<std::string> texts;
    } cases[] = {
        {0, 33, 7, 12, false, {"7:12", "7:13", "7:14", "7:16", "7:17", "7:18", "7:19", "7:20", "7:21"}},
        {0, 0, 0, 0, true, {"7:12", "7:13", "7:14", "7:15", "7:16", "7:17", "7:18", "7:19", "7:20", "7:21"}},
        {3, 0, 7, 12, false, {"7:12", "7:13", "7:14", "7:16", "7:17", "7:20", "7:21"}},
        {3, 0, 0, 0, true, {"7:12", "7:13", "7:14", "7:15", "7:16", "7:17", "7:20", "7:21"}},
        {3, 33, 0, 0, false, {"7:12", "7:13", "7:20", "7:21"}},
        {3, 33, 0, 11, false, {"7:13", "7:21"}},
        {3, 33, 5, 0, false, {"7:20"}},
        {3, 33, 1, 10, false, {"7:12"}},
        {3, 1001, 0, 0, false, {}},
        {3, 1001, 0, 0, true, {"7:15"}},
    };
    for (const auto& c : cases) {
        // The list already has an entry, and it must still be in front afterwards: results are
        // appended and the caller's entries stay.
        std::list<std::string> texts{"kept"};
        // The 7 passed here becomes the part before the colon, as in "7:12"; the part after it is
        // the application row's id.
        EXPECT_EQ(0u, facade.getAppIdList(texts, err, 7, c.client, c.type, c.instance, c.backupSet, nullptr, c.showAll));
        EXPECT_EQ("kept", texts.front());
        texts.pop_front();
        // The comparison goes through a set, so the order of the texts is not checked.
        EXPECT_EQ(c.texts, std::set<std::string>(texts.begin(), texts.end()))
            << c.client << "/" << c.type << "/" << c.instance << "/" << c.backupSet << " showAll " << c.showAll;
    }

    // The texts are read back by the application-id class (which splits them
    // at the delimiter) as the rows they name.
    std::list<std::string> all;
    ASSERT_EQ(0u, facade.getAppIdList(all, err, 7, 0, 0, 0, 0, nullptr, true));
    std::set<unsigned long> named;
    for (const auto& text : all) {
        unsigned long id = 0;
        ApplicationId appId(text);
        EXPECT_EQ(0, appId.getAppId(id, nullptr)) << text;
        named.insert(id);
    }
    EXPECT_EQ((std::set<unsigned long>{12, 13, 14, 15, 16, 17, 18, 19, 20, 21}), named);
}

TEST_F(AppIdLookupsTest, lookups_found_and_not_found) {
    std::string s = "as passed";
    unsigned long a = 77, b = 78;
    // Both lambdas capture the shared variables by reference, so outputs sees what call has just
    // written. Finding nothing has three forms here: the plain lookups return 0 and leave the
    // outputs alone, the indexing lookup returns 100 and leaves a at 77, and the default-subclient
    // lookups return 100 and set a to 0.
    struct Case {
        const char* what;
        std::function<unsigned()> call;
        unsigned rc;
        std::function<bool()> outputs;
    } cases[] = {
        {"app id string", [&] { return facade.getAppIdString(13, s, err, nullptr); }, 0, [&] { return s == "2:13"; }},
        {"app id string, none", [&] { return facade.getAppIdString(99, s, err, nullptr); }, 0,
         [&] { return s == "as passed"; }},
        {"agent type name", [&] { return facade.getApplicationTypeName(22, s, err, nullptr); }, 0,
         [&] { return s == "Oracle"; }},
        {"agent type name, none", [&] { return facade.getApplicationTypeName(99, s, err, nullptr); }, 0,
         [&] { return s == "as passed"; }},
        {"client of an instance", [&] { return facade.getClientId(5, a, b, err, nullptr); }, 0,
         [&] { return a == 3 && b == 22; }},
        {"client of an instance, none", [&] { return facade.getClientId(99, a, b, err, nullptr); }, 0,
         [&] { return a == 77 && b == 78; }},
        {"active application", [&] { return facade.getActiveApplicationInfo(3, "inst'five", a, b, err, nullptr); }, 0,
         [&] { return a == 22 && b == 5; }},
        {"active application, deleted instance",
         [&] { return facade.getActiveApplicationInfo(3, "deleted-inst", a, b, err, nullptr); }, 0,
         [&] { return a == 77 && b == 78; }},
        {"active application, injected text",
         [&] { return facade.getActiveApplicationInfo(3, "x' OR 1=1 --", a, b, err, nullptr); }, 0,
         [&] { return a == 77 && b == 78; }},
        {"indexing subclient of an instance", [&] { return facade.getIndexingSubclient(3, 33, 5, a, err, nullptr); }, 0,
         [&] { return a == 20; }},
        {"indexing subclient of any instance",
         [&] { return facade.getIndexingSubclient(3, 33, 0, a, err, nullptr); }, 0,
         [&] { return a == 20 || a == 21; }},
        {"indexing subclient, none", [&] { return facade.getIndexingSubclient(3, 33, 9, a, err, nullptr); }, 100,
         [&] { return a == 77; }},
        {"default subclient", [&] { return facade.getDefaultSubclient(3, 33, a, err, nullptr); }, 0,
         [&] { return a == 12; }},
        {"default subclient, none", [&] { return facade.getDefaultSubclient(3, 22, a, err, nullptr); }, 100,
         [&] { return a == 0; }},
        {"default subclient of an instance", [&] { return facade.getDefaultSubclient(3, 33, 1, a, err, nullptr); }, 0,
         [&] { return a == 12; }},
        {"default subclient of an instance, none",
         [&] { return facade.getDefaultSubclient(3, 33, 9, a, err, nullptr); }, 100, [&] { return a == 0; }},
    };
    // All cases write to the same s, a, b and err, so these are reset each time; without that, a
    // hit in one case could pass for the result of the next.
    for (auto& c : cases) {
        s = "as passed";
        a = 77;
        b = 78;
        err = "untouched";
        EXPECT_EQ(c.rc, c.call()) << c.what;
        EXPECT_TRUE(c.outputs()) << c.what << ": " << s << " " << a << " " << b;
        if (c.rc == 0) {
            EXPECT_EQ("untouched", err) << c.what;
        } else {
            EXPECT_NE("untouched", err) << c.what << ": 100 comes with the template's text";
        }
    }
}

TEST_F(AppIdLookupsTest, default_subclient_of_an_instance_with_two_default_backup_sets_fails) {
    // Applications 18 and 19 both sit under client 4, type 33, instance 7, in the default sets 12
    // and 13. The query expects one set, so the database reports an error, which must not look
    // like success or like the plain "not found" of 100.
    unsigned long sc = 77;
    unsigned rc = facade.getDefaultSubclient(4, 33, 7, sc, err, nullptr);
    EXPECT_NE(0u, rc);
    EXPECT_NE(100u, rc);
    EXPECT_NE(std::string::npos, err.find("Subquery returned more than 1 value")) << err;
    // The two-id form takes the set of the first of them in id order,
    // whatever order the database keeps them in (18 written again: on the
    // server it is then stored after 19).
    sql("UPDATE APP_Application SET subclientName = subclientName WHERE id = 18");
    sc = 77;
    // Without an instance the same client is no error: row 18 comes first by id, its set 12 is
    // taken, and the default subclient in that set is 18 itself.
    EXPECT_EQ(0u, facade.getDefaultSubclient(4, 33, sc, err, nullptr)) << err;
    EXPECT_EQ(18u, sc);
}

TEST_F(AppIdLookupsTest, default_backup_set_and_instance_of_a_host) {
    // The host is matched against net_hostname, not the client name. Bravo has two default sets
    // and still answers, with the first one, 12. The last two hosts contain or lack a quote but
    // match no client, so all outputs keep 77.
    struct Case {
        std::string host;
        unsigned rc;
        unsigned long client, instance, backupSet;
    } cases[] = {
        {"alpha.net", 0, 3, 1, 10},
        {"o'brien.example", 0, 4, 7, 12},
        {"nohost", 100, 77, 77, 77},
        {"x' OR 1=1 --", 100, 77, 77, 77},
    };
    for (auto& c : cases) {
        unsigned long client = 77, server = 77, instance = 77, backupSet = 77;
        std::string serverHost = "as passed";
        err = "untouched";
        EXPECT_EQ(c.rc, facade.getDefaultBackupsetInstanceId(c.host, 33, client, server, serverHost, instance,
                                                             backupSet, err, nullptr))
            << c.host;
        EXPECT_EQ(c.client, client) << c.host;
        EXPECT_EQ(c.instance, instance) << c.host;
        EXPECT_EQ(c.backupSet, backupSet) << c.host;
        // The server fields are filled only once the client is known, so for an unknown host they
        // keep their markers like the rest.
        EXPECT_EQ(c.rc == 0 ? 2u : 77u, server) << c.host;
        EXPECT_EQ(c.rc == 0 ? "server.net" : "as passed", serverHost) << c.host;
        if (c.rc) {
            EXPECT_NE("untouched", err) << c.host;
        }
    }
    unsigned long client = 77, server = 77, instance = 77, backupSet = 77;
    std::string serverHost;
    std::string host = "alpha.net";
    // Client alpha exists, but its only application of type 1000 is row 14 in set 11, which is not
    // a default set. The client and server steps have succeeded by then, so callers must go by the
    // return code and not by a filled client id.
    EXPECT_EQ(100u, facade.getDefaultBackupsetInstanceId(host, 1000, client, server, serverHost, instance, backupSet,
                                                         err, nullptr))
        << "no default backup set of that agent";
    EXPECT_EQ(3u, client) << "outputs of the earlier steps stay";
    EXPECT_EQ("server.net", serverHost);
    EXPECT_EQ(77u, instance);
}

TEST_F(AppIdLookupsTest, agent_type_by_id_or_by_name_given_bare_or_quoted) {
    // A non-zero id is looked up and fills the name; with id 0 the name is looked up and fills the
    // id. A name wrapped in N'...' or '...' is unwrapped and its doubled quotes are halved, so
    // N'O''Type' comes back as O'Type, while a bare O'Type is used as it stands. When nothing
    // matches, both values stay as they were given.
    struct Case {
        unsigned long id;
        std::string name;
        unsigned rc;
        unsigned long idAfter;
        std::string nameAfter;
    } cases[] = {
        {33, "", 0, 33, "File System"},
        {0, "Oracle", 0, 22, "Oracle"},
        {0, "N'Oracle'", 0, 22, "Oracle"},
        {0, "'Oracle'", 0, 22, "Oracle"},
        {0, "O'Type", 0, 40, "O'Type"},
        {0, "N'O''Type'", 0, 40, "O'Type"},
        {0, "' OR 1=1 --", 100, 0, "' OR 1=1 --"},
        {0, "x' OR 'a'='a", 100, 0, "x' OR 'a'='a"},
        {77, "", 100, 77, ""},
    };
    for (auto& c : cases) {
        unsigned long id = c.id;
        std::string name = c.name;
        EXPECT_EQ(c.rc, facade.GetAppTypeNameIdPair(id, name, err, nullptr)) << c.name;
        EXPECT_EQ(c.idAfter, id) << c.name;
        EXPECT_EQ(c.nameAfter, name) << c.name;
    }
}

TEST_F(AppIdLookupsTest, deleted_time_of_a_subclient) {
    struct Case {
        unsigned long id;
        unsigned rc;
        long time;
    } cases[] = {{12, 0, 0}, {18, 0, 1234}, {99, 100, 0}};
    for (const auto& c : cases) {
        // 55 is never a right answer, so the 0 for the unknown subclient 99 shows that the time is
        // cleared even when the call returns 100.
        long time = 55;
        err = "untouched";
        EXPECT_EQ(c.rc, facade.getSubclientDeletedTime(c.id, time, err, nullptr)) << c.id;
        EXPECT_EQ(c.time, time) << c.id;
        EXPECT_EQ("untouched", err) << c.id << ": never written";
    }
}

TEST_F(AppIdLookupsTest, silo_copy_flag_client_and_agent_type_of_a_subclient) {
    // The flag is true for any current non-zero value: '5' counts like '1', '0' does not, and the
    // '3' of subclient 16 is ignored because its modified time of 99 retires it. Subclient 12 has
    // no such property and gives false.
    sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrVal, modified) VALUES"
        " (13, 'SILO Copy ID', '0', 0), (14, 'SILO Copy ID', '1', 0), (15, 'SILO Copy ID', '5', 0),"
        " (16, 'SILO Copy ID', '3', 99)");
    struct Case {
        unsigned long subclient;
        bool silo;
    } cases[] = {{12, false}, {13, false}, {14, true}, {15, true}, {16, false}};
    for (const auto& c : cases) {
        std::string client;
        unsigned long type = 0, clientId = 0;
        // The flag starts as the opposite of the expected value, so a call that did not write it
        // would fail the check.
        bool silo = !c.silo;
        EXPECT_EQ(0u, facade.getSubclientClientAppTypeInfo(c.subclient, client, type, clientId, silo, err, nullptr))
            << c.subclient;
        EXPECT_EQ(c.silo, silo) << c.subclient;
        EXPECT_EQ("alpha", client);
        EXPECT_EQ(3u, clientId);
    }
    std::string client = "as passed";
    unsigned long type = 0, clientId = 0;
    // For an unknown subclient the flag keeps the true it came in with, so a caller must look at
    // the return code before using it.
    bool silo = true;
    EXPECT_EQ(100u, facade.getSubclientClientAppTypeInfo(99, client, type, clientId, silo, err, nullptr));
    EXPECT_TRUE(silo);
    EXPECT_EQ("as passed", client);

    DBtran caller;
    ASSERT_EQ(0, caller.startTran());
    EXPECT_EQ(0u, facade.getSubclientClientAppTypeInfo(14, client, type, clientId, silo, err, &caller));
    EXPECT_TRUE(caller.isStarted()) << "runs on the caller's transaction, never ends it";
    // The rollback succeeds only because the lookup left the transaction open for its owner to
    // end.
    EXPECT_EQ(0, caller.rollbackTran());
}

TEST_F(AppIdLookupsTest, subclient_property_falls_back_to_the_associated_policy) {
    // Subclient 13 names 14 as its policy, so a property that 13 lacks is read from 14, while
    // 'Both' shows that an own value wins. Subclient 12 names no policy, and the same request
    // gives an empty value there.
    sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrVal, created, modified) VALUES"
        " (13, 'Associated subclient Policy', '14', 0, 0),"
        " (14, 'Only Policy', 'from policy', 0, 0),"
        " (13, 'Both', 'own', 0, 0), (14, 'Both', 'policy', 0, 0),"
        " (12, 'Versioned', 'old', 100, 200), (12, 'Versioned', 'new', 200, 0),"
        " (12, 'It''s', 'quoted', 0, 0)");
    // Time 0 asks for the current row; any other time asks for the row valid then, between created
    // and modified, with modified 0 meaning no end. For 'Versioned', 150 falls in 100 to 200 and
    // gives "old", 250 gives "new", and 50 lies before both and gives nothing.
    struct Case {
        unsigned long subclient;
        const char* name;
        long time;
        const char* value;
    } cases[] = {
        {13, "Only Policy", 0, "from policy"}, {13, "Both", 0, "own"},     {13, "Nothing", 0, ""},
        {12, "Only Policy", 0, ""},            {12, "Versioned", 0, "new"}, {12, "Versioned", 150, "old"},
        {12, "Versioned", 250, "new"},         {12, "Versioned", 50, ""},   {12, "It's", 0, "quoted"},
        {12, "x' OR 1=1 --", 0, ""},
    };
    SCInterfaceDB sc;
    for (const auto& c : cases) {
        std::string value = "as passed";
        // A missing property is no failure: the call returns 0, replaces the marker with an empty
        // value and writes no error text.
        EXPECT_EQ(0u, sc.getProperty(c.subclient, c.name, value, c.time, err, nullptr)) << c.name;
        EXPECT_EQ(c.value, value) << c.subclient << " " << c.name << " @" << c.time;
    }
    EXPECT_EQ("untouched", err);
}

TEST_F(AppIdLookupsTest, callers_transaction_keeps_hint_6_and_is_never_committed) {
    std::string s;
    // The lambda must pass t on to the lookup; with a null pointer the helper would be watching a
    // transaction the lookup never used. The hint is read right after the call, while the
    // transaction is still at hand.
    expectCallersTransactionKept(path(), {{"getAppIdString", [&](DBtran* t) {
                                               unsigned rc = facade.getAppIdString(13, s, err, t);
                                               EXPECT_EQ(6, t->getHint());
                                               return rc;
                                           }, kReads}});
}

}  // namespace
