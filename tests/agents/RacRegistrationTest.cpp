// Registering auto-discovered Oracle RAC databases on a real database, with
// the in-process XML handler executing the requests: the cluster's pseudo
// client, the storage policies of new databases, the creation and update of
// a database's instance, and what of its passwords reaches the log.
#include "../support/LayerSql.h"
#include "../support/TestDatabase.h"
#include "../support/TestPasswordKey.h"

#include "agents/DBUtil.h"
#include "applib/OracleRacInstance.h"
#include "applib/RacRequestFields.h"
#include "applib/XMLHandler.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBfault.h"
#include "event/CLogWriterInterface.h"
#include "event/EvEvent.h"

#include <list>
#include <string>
#include <vector>

using krdb::DBfault;
using platform::EvLogCapture;
using namespace racfields;

namespace {

// Client 3 "node1" is the physical node of company 7 on plan 3; client 4
// "node2" another node; user 11 is company 7's tenant administrator (user
// 12 an ordinary user of company 7, user 13 a disabled administrator of
// company 9). Agent types 22 (Oracle), 33 (file system), 80 (RAC).
class RacRegistrationTest : public TestDatabase {
protected:
    // The base class goes first because the inserts below need its database. The handler's request
    // list, its override and the recorded events are static, so they are cleared here too and a
    // test cannot see what an earlier one left.
    void SetUp() override {
        TestDatabase::SetUp();
        XMLHandler::clearHandledRequests();
        XMLHandler::setOverride(nullptr);
        EvEvent::clearSentInfoEvents();
        sql("INSERT INTO APP_Client (id, name, net_hostname) VALUES (3, 'node1', 'node1.net'), (4, 'node2', 'n2')");
        sql("INSERT INTO APP_wLAType (type, name) VALUES (22, 'oracle'), (33, 'fs'), (80, 'rac')");
        sql("INSERT INTO APP_CompanyClientAssoc (companyId, clientId) VALUES (7, 3)");
        // Property rows are written with modified 0, the value by which the tests' own property
        // queries select rows.
        sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, modified) VALUES "
            "(3, 'Associated Plan Id', 1, '3', 0)");
        // Company 7 has two users and a request must name 11, whose flags differ from those of
        // user 12. The sole user of company 9 has enabled 0, so a request for that company is
        // expected to carry no user.
        sql("INSERT INTO UMUsers (id, login, enabled, flags, companyId) VALUES (12, 'user7', 1, 0, 7),"
            " (11, 'admin7', 1, 64, 7), (13, 'admin9', 0, 64, 9)");
    }
    // The table tests also call this in the middle of a test, followed by SetUp, to give each case
    // a new database. Both must therefore stay callable in turn on one fixture object; the
    // framework's closing TearDown pairs with the last SetUp.
    void TearDown() override {
        XMLHandler::setOverride(nullptr);
        XMLHandler::clearHandledRequests();
        EvEvent::clearSentInfoEvents();
        TestDatabase::TearDown();
    }

    // A client row, optionally a RAC pseudo client of a company.
    void client(int id, const std::string& name, bool rac, int company) {
        // The name goes into the SQL text unescaped, so it must not contain a single quote.
        sql("INSERT INTO APP_Client (id, name, net_hostname) VALUES (" + std::to_string(id) + ", '" + name + "', '" +
            name + "')");
        // This property is what marks a row as a RAC client. Without it the name is merely taken,
        // and CreatePseudoClient is expected to move on to a suffixed name instead of reusing the
        // client.
        if (rac)
            sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, modified) VALUES (" +
                std::to_string(id) + ", 'Oracle RAC Pseudo Client', 1, '1', 0)");
        // A negative company writes no association row, which is how a client without a company is
        // stored here.
        if (company >= 0)
            sql("INSERT INTO APP_CompanyClientAssoc (companyId, clientId) VALUES (" + std::to_string(company) +
                ", " + std::to_string(id) + ")");
    }
    // An application id (instance, backup set, subclient) with its archive groups.
    void appId(int client, int type, int instance, const std::string& instName, const std::string& backupSet,
               const std::string& subclient, int data, int log) {
        // The backup set id is derived from the instance id, so instance 50 gets 1050. Instances
        // with different ids never share a backup set row.
        const std::string bs = std::to_string(instance + 1000);
        // An id that is already there keeps its first name: a second call for the same instance
        // adds another subclient but ignores a different instName or backupSet.
        sql("INSERT OR IGNORE INTO APP_InstanceName (id, name) VALUES (" + std::to_string(instance) + ", '" +
            instName + "')");
        sql("INSERT OR IGNORE INTO APP_BackupSetName (id, name, status) VALUES (" + bs + ", '" + backupSet + "', 8)");
        // The status follows the subclient name: 8 for "default", 0 for others such as "(command
        // line)".
        sql("INSERT INTO APP_Application (clientId, appTypeId, instance, backupSet, subclientName, subclientStatus,"
            " dataArchGrpID, logArchGrpID, modified) VALUES (" +
            std::to_string(client) + ", " + std::to_string(type) + ", " + std::to_string(instance) + ", " + bs +
            ", '" + subclient + "', " + (subclient == "default" ? "8" : "0") + ", " + std::to_string(data) + ", " +
            std::to_string(log) + ", 0)");
    }
    // Builds just the in-memory entry that a run carries for an instance it already knows. No row
    // is written, so a test that needs the instance in the database must also call appId with the
    // same id, name and owner.
    static App::InstanceInformation known(int instanceId, const std::string& name, int owner) {
        App::InstanceInformation info;
        // The last argument is true where a message is being filled, as here, and false where the
        // checks read one.
        CNMessageBase& e = object<KrEntities::InstanceEntity>(info, kInstance, true);
        setInt(e, kInstanceId, instanceId);
        setText(e, kInstanceName, name);
        setInt(e, kInstanceClientId, owner);
        return info;
    }
    // Builds one database as a node would report it. With the default of two instances the last
    // one sits on node2, which decides where a new database looks for its storage policies; with 0
    // instances the report names no node at all.
    static Wla::DiscoverRACDB database(const std::string& name, bool isNew, int pseudoClient,
                                       const std::string& dbid = "1234", const std::string& secondName = "",
                                       int instances = 2) {
        Wla::DiscoverRACDB db;
        setText(db, kDbName, name);
        setText(db, kDbId, dbid);
        // An empty second name leaves the entry out of the message instead of sending an empty
        // text.
        if (!secondName.empty()) setText(db, kSecondName, secondName);
        setInt(db, kIsNewDB, isNew ? 1 : 0);
        // 0 stands for a pseudo client that is not known yet and makes AddRACDatabase look for or
        // create one by the cluster's name.
        setInt(db, kDbPseudoClientId, pseudoClient);
        for (int i = 1; i <= instances; ++i) {
            Wla::DiscoverRACInstance inst;
            setText(inst, kDiscoveredInstanceName, name + std::to_string(i));
            setText(inst, kDiscoveredNodeName, i == 1 ? "node1" : "node2");
            setText(inst, kDiscoveredOracleHome, "/u01/home" + std::to_string(i));
            // The two OS users differ so that the tests can see which one is stored: a new
            // database is expected to get "oracle" on both node rows, although the second instance
            // reports "other".
            setText(inst, kDiscoveredOsUser, i == 1 ? "oracle" : "other");
            list(db, kDbInstances, true).push_back(inst);
        }
        return db;
    }
    // Returns copies in the order of handling. They stay valid after clearHandledRequests, and
    // front() is the first attempt when a call has sent several.
    static std::vector<XMLHandler::HandledRequest> requestsOf(unsigned long type) {
        std::vector<XMLHandler::HandledRequest> out;
        for (auto& r : XMLHandler::handledRequests())
            if (r.messageType == type) out.push_back(r);
        return out;
    }
    static long storagePolicy(App::StorageDevice& d, const MessageField& entry) {
        // An entry that is not set gives -1, which keeps it apart from a policy id of 0 in the
        // expected values.
        if (!isSet(d, entry)) return -1;
        return static_cast<long>(getInt(object<KrEntities::StoragePolicyEntity>(d, entry, false), kStoragePolicyId));
    }
    // Answers one message type with a fixed answer instead of executing it.
    static void answerWith(unsigned long type, const std::string& answer) {
        // The function is kept by the handler after this call returns, so type and answer are
        // captured by value. Returning false passes other message types on to normal execution. A
        // result of 0 says that the message was handled; success or failure of the request itself
        // is then read from the answer's XML.
        XMLHandler::setOverride([type, answer](unsigned long t, std::string& xml, std::string&, int& result) {
            if (t != type) return false;
            xml = answer;
            result = 0;
            return true;
        });
    }

    // The table tests do not rebuild this object between cases, so one DBUtil works on a new
    // database several times within a test.
    DBUtil util;
};

// ---- pseudo clients

TEST_F(RacRegistrationTest, pseudo_client_requests_reuse_and_retries_as_a_table) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, bool>> taken;  // names taken before, RAC (of company 7) or not
        long company;
        int plan;
        int rc;
        const char* resultName;  // the client the call answers with ("" none)
        size_t requests;
        bool withUser, withPlan;
        std::vector<std::string> event;  // the information event's texts (empty: none)
    };
    // The asked name is tried first. If a client that cannot be reused holds it, one more request
    // goes out for the name with "_" and the company id: "cluster" becomes "cluster_7" for company
    // 7, and "cluster_0" when the company is -1. If that is taken too, the call ends with -1 after
    // two requests. A RAC client of the same company is reused after a single request.
    const std::vector<Case> cases = {
        {"a company without tenant administrator", {}, 9, 3, 0, "cluster", 1, false, true, {"cluster", "cluster"}},
        {"no plan", {}, 7, 0, 0, "cluster", 1, true, false, {"cluster", "cluster"}},
        {"taken by a RAC client of the same company", {{"cluster", true}}, 7, 3, 0, "cluster", 1, true, true, {}},
        {"taken by a client that is no RAC client", {{"cluster", false}}, 7, 3, 0, "cluster_7", 2, true, true,
         {"cluster_7", "cluster"}},
        {"no company", {{"cluster", false}}, -1, 0, 0, "cluster_0", 2, false, false, {"cluster_0", "cluster"}},
        {"both names taken", {{"cluster", false}, {"cluster_7", false}}, 7, 3, -1, "", 2, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        int id = 100;
        // Ids start at 100 to stay clear of clients 3 and 4 from SetUp. The seeded clients belong
        // to company 7 in each case, also in the one that asks without a company.
        for (auto& t : c.taken) client(id++, t.first, t.second, 7);
        int pseudo = 0;
        std::string err;
        EXPECT_EQ(c.rc, util.CreatePseudoClient("cluster", 80, pseudo, c.company, c.plan, err));
        const auto sent = requestsOf(XMLHandler::kCreatePseudoClient);
        // The count must hold before front() is used below, since front() on an empty vector is
        // undefined.
        ASSERT_EQ(c.requests, sent.size());
        App::CreatePseudoClientRequest first;
        // Just the first request is parsed. A retry shows through the number of requests and the
        // name of the resulting client.
        ASSERT_EQ(0, first.unserialize(sent.front().xml));
        EXPECT_EQ(c.withUser, isSet(first, kProcessingInstruction));
        if (c.withUser) {
            EXPECT_EQ(11, getInt(object<KrEntities::UserEntity>(
                                     object<KrEntities::ProcessingInstructionInfo>(first, kProcessingInstruction, false),
                                     kUser, false),
                                 kUserId));
        }
        CNMessageBase& info = object<App::PseudoClientsInfo>(first, kPseudoClientInfo, false);
        EXPECT_EQ(3, getInt(info, kPseudoClientType));
        EXPECT_EQ(c.withPlan, isSet(info, kPseudoClientPlan));
        // An empty resultName has the terminating zero as its first character, so this is false
        // for the case that expects no client.
        if (*c.resultName) {
            // The id is looked up by name because a newly created client gets its id from the
            // database, while a reused one keeps the 100 given above.
            EXPECT_EQ(queryNumber(std::string("SELECT id FROM APP_Client WHERE name = '") + c.resultName + "'"),
                      pseudo);
        } else {
            EXPECT_EQ(0, pseudo);
            EXPECT_FALSE(err.empty());
        }
        const auto events = EvEvent::sentInfoEvents();
        // The event is expected for a newly created client and is absent both on reuse and on
        // failure. Its texts are the name created and then the name asked for, as in "cluster_7",
        // "cluster".
        if (c.event.empty()) {
            EXPECT_TRUE(events.empty());
        } else {
            ASSERT_EQ(1u, events.size());
            EXPECT_EQ(0x120000A9, events[0].eventCode);
            EXPECT_EQ(c.event, events[0].texts);
        }
    }
}

TEST_F(RacRegistrationTest, a_created_pseudo_client_is_a_rac_client_of_the_company_on_the_plan) {
    int pseudo = 0;
    std::string err;
    // The quote in the name checks that it is passed through XML and SQL correctly. The row is
    // inserted by the handler here, not by the client() helper, which could not take such a name.
    ASSERT_EQ(0, util.CreatePseudoClient("clu'ster", 80, pseudo, 7, 3, err)) << err;
    EXPECT_EQ(7, queryNumber("SELECT companyId FROM APP_CompanyClientAssoc WHERE clientId = " + std::to_string(pseudo)));
    // queryRows joins the columns of a row with a space, so "Associated Plan Id 3" is the
    // attribute name followed by its value. ORDER BY makes the order of the two rows fixed.
    EXPECT_EQ((std::vector<std::string>{"Associated Plan Id 3", "Oracle RAC Pseudo Client 1"}),
              queryRows("SELECT attrName, attrVal FROM APP_ClientProp WHERE modified = 0 AND componentNameId = " +
                        std::to_string(pseudo) + " ORDER BY attrName"));
    EXPECT_EQ("clu'ster", queryRows("SELECT name FROM APP_Client WHERE id = " + std::to_string(pseudo)).at(0));
}

// The handler's write of a pseudo client that loses a conflict (its commit
// answers busy) runs again from its start: the answer is the second run's,
// and the client is there once.
TEST_F(RacRegistrationTest, a_pseudo_client_whose_write_loses_a_conflict_is_created_once) {
    int pseudo = 0;
    std::string err;
    EvLogCapture log;
    // Makes the first commit after this line answer busy. It is set directly before the call so
    // that no commit of the fixture uses it up.
    DBfault::failNth(DBfault::Commit, 1, DB_ERR_BUSY);
    ASSERT_EQ(0, util.CreatePseudoClient("cluster", 80, pseudo, 7, 3, err)) << err;
    // The fault is cleared before the checks, which use the same database.
    DBfault::reset();
    EXPECT_TRUE(log.contains("runs again")) << "the conflict was not met";
    // One request is recorded although the write ran twice: the repetition happens inside the
    // handler, below the level at which DBUtil would send another name.
    EXPECT_EQ(1u, XMLHandler::handledRequests().size());
    EXPECT_EQ(std::vector<std::string>{std::to_string(pseudo)},
              queryRows("SELECT id FROM APP_Client WHERE name = 'cluster'"));
    // The plan and the RAC marker, one row each. Rows left over from the failed first run would
    // raise the count to 4.
    EXPECT_EQ(2, queryNumber("SELECT COUNT(*) FROM APP_ClientProp WHERE componentNameId = " + std::to_string(pseudo)));
}

TEST_F(RacRegistrationTest, pseudo_client_failures_of_the_answer_and_of_the_tenant_lookup) {
    std::string err = "before";
    int pseudo = 0;
    // An answer without error and without a client id.
    answerWith(XMLHandler::kCreatePseudoClient,
               "<App_CreatePseudoClientResponse><response errorCode=\"0\"/></App_CreatePseudoClientResponse>");
    // An answer with error code 0 still fails when it brings no client id, since the caller would
    // have nothing to register databases under.
    EXPECT_EQ(-1, util.CreatePseudoClient("cluster", 80, pseudo, 7, 0, err));
    EXPECT_EQ("ClientId not found in CreatePseudoClientResponse", err);
    EXPECT_EQ(0, pseudo);
    // A request the handler cannot execute is not retried.
    XMLHandler::clearHandledRequests();
    // Returning true with a non-zero result stands for a request that could not be executed,
    // unlike the answer above, which was executed and came back incomplete. The text set here must
    // reach the caller's err unchanged.
    XMLHandler::setOverride([](unsigned long, std::string&, std::string& text, int& result) {
        text = "executor down";
        result = 5;
        return true;
    });
    EvLogCapture log;
    EXPECT_EQ(-1, util.CreatePseudoClient("cluster", 80, pseudo, 7, 0, err));
    EXPECT_EQ("executor down", err);
    // A name conflict would lead to a second request for "cluster_7"; a failing handler must not,
    // as another name would not help.
    EXPECT_EQ(1u, XMLHandler::handledRequests().size());
    EXPECT_TRUE(log.contains("CreatePseudoClientRequest(cluster) failed:executor down"));
    // The tenant lookup failing stops everything before a request; the error text stays.
    XMLHandler::setOverride(nullptr);
    XMLHandler::clearHandledRequests();
    err = "untouched";
    // The tenant lookup is the first statement the call opens, so failing the first open hits it.
    // The company must be a real one for the lookup to take place.
    DBfault::failNth(DBfault::Open, 1);
    EXPECT_EQ(-1, util.CreatePseudoClient("cluster", 80, pseudo, 7, 0, err));
    EXPECT_EQ("untouched", err);
    EXPECT_TRUE(XMLHandler::handledRequests().empty());
    EXPECT_TRUE(log.contains("AppGetTenantAdminForCompanyProc() failed for CompanyId=[7]"));
}

// ---- storage policies

TEST_F(RacRegistrationTest, storage_policies_come_from_the_first_place_that_has_them) {
    struct Case {
        const char* what;
        // A small notation, one entry a row to create: "RAC client instance name data log", "AGENT
        // data log", "ORA instance name data log" and "FS policy". Names must have no spaces.
        std::vector<std::string> seed;
        std::vector<int> existing;  // instance ids of the run's existing instances (owner from the seed)
        int rc;
        long data, log;
    };
    const std::string racApp = "(command line)";
    // The places are tried in this order: the pseudo client's own known RAC instances, the node's
    // agent settings, its Oracle instances, and its file-system subclient. If a place has one
    // policy of the pair, that one serves for both: "RAC 20 50 DB1 0 9" gives 9 and 9, "AGENT 12
    // 0" gives 12 and 12. An instance named +ASM is passed over, so "ORA 61 +ASM 15 16" followed
    // by "ORA 62 PROD 0 17" gives 17 and 17.
    const std::vector<Case> cases = {
        {"a RAC instance with only a log group",
         {"RAC 20 50 DB1 0 9"}, {50}, 0, 9, 9},
        {"another client's RAC instance is ignored",
         {"RAC 21 51 DB2 5 5", "FS 7"}, {51}, 0, 7, 7},
        {"agent settings win over Oracle instances",
         {"AGENT 12 0", "ORA 60 ORCL 13 14", "FS 7"}, {}, 0, 12, 12},
        {"an automatic storage instance is never used",
         {"ORA 61 +ASM 15 16", "FS 7"}, {}, 0, 7, 7},
        {"an Oracle instance's pair",
         {"ORA 61 +ASM 15 16", "ORA 62 PROD 0 17", "FS 7"}, {}, 0, 17, 17},
        {"a file-system policy of 1 counts as none", {"FS 1"}, {}, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // The call below asks for client 20. Client 21 is a RAC client of the same company, so its
        // instance 51 can be ruled out just by its owner.
        client(20, "clu", true, 7);
        client(21, "clu_other", true, 7);
        std::vector<App::InstanceInformation> existing;
        for (const std::string& s : c.seed) {
            int a = 0, b = 0, d = 0, l = 0;
            char name[32];
            // The leading word differs between the formats, so an entry matches one branch at
            // most, and the number of converted fields confirms that it is complete. The width 31
            // leaves room for the terminating zero in name.
            if (sscanf(s.c_str(), "RAC %d %d %31s %d %d", &a, &b, name, &d, &l) == 5) {
                appId(a, 80, b, name, "defaultBackupSet", racApp, d, l);
                // A seeded row becomes known to the run only if its instance id is listed in the
                // case; the owner comes from the entry itself.
                for (int e : c.existing)
                    if (e == b) existing.push_back(known(b, name, a));
            } else if (sscanf(s.c_str(), "AGENT %d %d", &d, &l) == 2) {
                // Row 90 ties the settings to client 3 and agent type 22; the properties refer to
                // it through componentNameId.
                sql("INSERT INTO APP_WLAName (id, clientId, appTypeId, status) VALUES (90, 3, 22, 0)");
                sql("INSERT INTO APP_WLAProp (componentNameId, attrName, attrType, attrVal, modified) VALUES "
                    "(90, 'Data Storage Policy', 1, '" + std::to_string(d) + "', 0), (90, 'Log Storage Policy', 1, '" +
                    std::to_string(l) + "', 0)");
            } else if (sscanf(s.c_str(), "ORA %d %31s %d %d", &b, name, &d, &l) == 4) {
                appId(3, 22, b, name, "default", racApp, d, l);
            } else if (sscanf(s.c_str(), "FS %d", &d) == 1) {
                appId(3, 33, 70, "fs", "defaultBackupSet", "default", d, d);
            }
        }
        App::StorageDevice device;
        EvLogCapture log;
        EXPECT_EQ(c.rc, util.GetStorageDeviceForRAC(20, "node1", existing, device));
        EXPECT_EQ(c.data, storagePolicy(device, kDataPolicy));
        // The second data entry is expected to carry the same policy as the first, and to stay
        // unset with it on failure.
        EXPECT_EQ(c.data, storagePolicy(device, kDataPolicy2));
        EXPECT_EQ(c.log, storagePolicy(device, kLogPolicy));
        if (c.rc != 0) {
            EXPECT_TRUE(log.contains("No SP found found under [node1] physical client FS subclient"));
            EXPECT_TRUE(log.contains("No storage policy found to be used for auto discovered RAC DB/instances"));
        }
    }
}

// ---- one database

TEST_F(RacRegistrationTest, a_first_new_database_creates_the_pseudo_client_and_its_instance) {
    TestPasswordKey key;
    // The storage policies come from the node of the last reported instance.
    appId(4, 33, 70, "fs", "defaultBackupSet", "default", 7, 7);
    int run = 0;
    App::StorageDevice device;
    std::vector<App::InstanceInformation> existing;
    EvLogCapture log;
    // The run's pseudo client id, storage device and known instances are passed by the caller and
    // kept between calls. This first call fills run and device, which the second database below
    // relies on.
    ASSERT_EQ(0, util.AddRACDatabase(database("SALES", true, 0, "4711"), "clu", run, 7, existing, device, 3));
    const long long pseudo = queryNumber("SELECT id FROM APP_Client WHERE name = 'clu'");
    EXPECT_EQ(pseudo, run);
    EXPECT_EQ(7, storagePolicy(device, kDataPolicy));
    const long long instance = queryNumber("SELECT id FROM APP_InstanceName WHERE name = 'SALES'");
    // Creating one instance gives two subclients, and both receive the data and log policy found
    // on node2.
    EXPECT_EQ((std::vector<std::string>{"(command line) 7 7", "default 7 7"}),
              queryRows("SELECT subclientName, dataArchGrpID, logArchGrpID FROM APP_Application WHERE appTypeId = 80 "
                        "AND clientId = " + std::to_string(pseudo) + " ORDER BY subclientName"));
    EXPECT_EQ((std::vector<std::string>{"Associated Plan Id 3", "Oracle DBID 4711"}),
              queryRows("SELECT attrName, attrVal FROM APP_InstanceProp WHERE modified = 0 AND componentNameId = " +
                        std::to_string(instance) + " ORDER BY attrName"));
    // One node row per reported instance; the new database connects as "/" without a password.
    EXPECT_EQ((std::vector<std::string>{"SALES1 3 /u01/home1 oracle /  ", "SALES2 4 /u01/home2 oracle /  "}),
              queryRows("SELECT name, clientId, oracleHome, oracleUser, InstanceOraUser, InstanceOraPasswd, "
                        "ntPassword FROM APP_OracleRacInstance WHERE instaceId = " + std::to_string(instance) +
                        " ORDER BY name"));
    App::CreateInstanceRequest sent;
    // Stops the test before the [0] below if no request, or more than one, was sent.
    ASSERT_EQ(1u, requestsOf(XMLHandler::kCreateInstance).size());
    ASSERT_EQ(0, sent.unserialize(requestsOf(XMLHandler::kCreateInstance)[0].xml));
    CNMessageBase& props = object<App::InstanceProperties>(sent, kInstanceProperties, false);
    CNMessageBase& rac = object<App::OracleRACProperties>(props, kRacProperties, false);
    EXPECT_EQ(2, getInt(rac, kRacOption7));
    EXPECT_EQ(0, getInt(rac, kRacOption1));
    // Tests that the entry is present as well, because the value 0 alone does not show that it was
    // sent.
    EXPECT_TRUE(isSet(rac, kRacOption1));
    EXPECT_TRUE(log.contains("No RAC pseudo client found with name [clu]. Create new RAC pseudo client"));
    EXPECT_TRUE(log.contains("Database [SALES] is added successfully"));

    // A second new database of the run finds the pseudo client in its entry:
    // nothing more is created but its instance, on the run's storage policies.
    XMLHandler::clearHandledRequests();
    // This database has no instances and so no node to search for policies. It can succeed because
    // device still holds policy 7 from the first call.
    ASSERT_EQ(0, util.AddRACDatabase(database("HR", true, run, "1", "", 0), "clu", run, 7, existing, device, 3));
    EXPECT_TRUE(requestsOf(XMLHandler::kCreatePseudoClient).empty());
    // The pattern also covers a suffixed name such as "clu_7", which a needless second creation
    // would leave behind.
    EXPECT_EQ(1, queryNumber(testdb::layerSql("SELECT COUNT(*) FROM APP_Client WHERE name LIKE 'clu%'")));
    EXPECT_EQ(pseudo, run);
    EXPECT_TRUE(log.contains("Found pseudoclient[clu] already configured."));
    // No instances: an empty node list.
    const long long hr = queryNumber("SELECT id FROM APP_InstanceName WHERE name = 'HR'");
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_OracleRacInstance WHERE instaceId = " + std::to_string(hr)));
    App::CreateInstanceRequest second;
    ASSERT_EQ(0, second.unserialize(requestsOf(XMLHandler::kCreateInstance)[0].xml));
    EXPECT_TRUE(list(object<App::OracleRACProperties>(object<App::InstanceProperties>(second, kInstanceProperties,
                                                                                      false),
                                                      kRacProperties, false),
                     kRacDBInstances, false)
                    .empty());
}

TEST_F(RacRegistrationTest, a_new_database_fails_without_storage_policy_or_with_an_answer_text) {
    std::vector<App::InstanceInformation> existing;
    client(20, "clu", true, 7);
    int run = 20;
    App::StorageDevice device;
    EvLogCapture log;
    // The pseudo client exists, but no file-system subclient has been seeded on node2, the last
    // instance's node. The failure must come before a creation request is sent.
    EXPECT_EQ(-1, util.AddRACDatabase(database("SALES", true, 20), "clu", run, 7, existing, device, 0));
    EXPECT_TRUE(requestsOf(XMLHandler::kCreateInstance).empty());
    EXPECT_TRUE(log.contains("Could not identify storage policies to use for db [SALES] with clientName [node2], hence "
                             "it cannot be added now."));
    // A creation answered with code 0 and a text fails; code 0 without a text
    // succeeds. The storage policies come from the last instance's node.
    appId(4, 33, 70, "fs", "defaultBackupSet", "default", 7, 7);
    // The canned answer replaces the execution, so no instance is stored and the same database can
    // be sent again below.
    answerWith(XMLHandler::kCreateInstance,
               "<App_CreateInstanceResponse><response errorCode=\"0\" errorString=\"half done\"/>"
               "</App_CreateInstanceResponse>");
    EXPECT_EQ(-1, util.AddRACDatabase(database("SALES", true, 20), "clu", run, 7, existing, device, 0));
    EXPECT_TRUE(log.contains("error=[half done] in CreateInstanceRequest() with xml =["));
    answerWith(XMLHandler::kCreateInstance,
               "<App_CreateInstanceResponse><response errorCode=\"0\"/></App_CreateInstanceResponse>");
    EXPECT_EQ(0, util.AddRACDatabase(database("SALES", true, 20), "clu", run, 7, existing, device, 0));
}

TEST_F(RacRegistrationTest, an_existing_database_is_updated_under_the_matching_instance) {
    TestPasswordKey key;
    client(20, "clu", true, 7);
    // Instances 50 and 51 differ just in the case of their names. Names are compared without
    // regard to case, so a report of "SALES" matches both and the DBID or the order has to decide.
    appId(20, 80, 50, "SALES", "defaultBackupSet", "(command line)", 7, 7);
    appId(20, 80, 51, "sales", "defaultBackupSet", "(command line)", 7, 7);
    appId(20, 80, 52, "OLDNAME", "defaultBackupSet", "(command line)", 7, 7);
    // Instance 51 is the one with a stored DBID, so a report with 999 points to it alone.
    sql("INSERT INTO APP_InstanceProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
        "(51, 'Oracle DBID', 1, '999', 0, 0)");
    const std::vector<App::InstanceInformation> all = {known(50, "SALES", 20), known(51, "sales", 20),
                                                       known(52, "OLDNAME", 20)};
    struct Case {
        const char* what;
        std::string name, dbid, secondName;
        int rc;
        long long instance;  // the instance whose node rows the update replaced (0: no request)
        std::string sentName;
    };
    // With DBID 999 instance 51 is chosen by its property. With DBID 1 nothing matches by
    // property, and of the name matches 50 and 51 the later one in the list is taken. NEWNAME
    // matches nothing itself, but its second name "oldname" finds OLDNAME, instance 52. The name
    // sent is the reported one that matched, not the stored spelling.
    const std::vector<Case> cases = {
        {"the instance with the DBID among two matches", "SALES", "999", "", 0, 51, "SALES"},
        {"the last match when no DBID matches", "SALES", "1", "", 0, 51, "SALES"},
        {"a match through the second name", "NEWNAME", "1", "oldname", 0, 52, "oldname"},
        {"no match", "OTHER", "1", "", -1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Unlike the other tables, this one keeps its database between cases and clears just the
        // recorded requests.
        XMLHandler::clearHandledRequests();
        // Each case works on its own copy, so whatever a call does to the list cannot reach the
        // next case.
        std::vector<App::InstanceInformation> existing = all;
        int run = 20;
        App::StorageDevice device;
        EvLogCapture log;
        EXPECT_EQ(c.rc, util.AddRACDatabase(database(c.name, false, 20, c.dbid, c.secondName), "clu", run, 7,
                                            existing, device, 0));
        const auto sent = requestsOf(XMLHandler::kUpdateInstanceProperties);
        if (c.instance == 0) {
            // A database reported as existing but not found must not be created instead, so no
            // request of any type may have gone out.
            EXPECT_TRUE(XMLHandler::handledRequests().empty());
            EXPECT_TRUE(log.contains("Cannot find InstanceId of existing RAC Instance for DB Name [OTHER]"));
            continue;
        }
        ASSERT_EQ(1u, sent.size());
        App::UpdateInstancePropertiesRequest request;
        ASSERT_EQ(0, request.unserialize(sent[0].xml));
        CNMessageBase& instance =
            object<KrEntities::InstanceEntity>(object<App::InstanceProperties>(request, kInstanceProperties, false),
                                               kInstance, false);
        EXPECT_EQ(c.instance, getInt(instance, kInstanceId));
        EXPECT_EQ(c.sentName, getText(instance, kInstanceName));
        EXPECT_EQ(20, getInt(instance, kInstanceClientId));
        // The first two cases both update instance 51. The count stays at 2 after the second,
        // since an update replaces the node rows instead of adding to them.
        EXPECT_EQ(2, queryNumber("SELECT COUNT(*) FROM APP_OracleRacInstance WHERE instaceId = " +
                                 std::to_string(c.instance)));
        EXPECT_TRUE(log.contains("Database [" + c.name + "] is updated successfully"));
    }
}

TEST_F(RacRegistrationTest, a_rac_password_reaches_neither_the_log_nor_a_row_in_clear) {
    TestPasswordKey key;
    client(20, "clu", true, 7);
    appId(20, 80, 50, "SALES", "defaultBackupSet", "(command line)", 7, 7);
    // The stored node row of the instance: passwords in the strong form.
    const std::string stored = TestPasswordKey::stored("Sekr3t!", KRPassword::ENC_STRONG);
    const std::string osStored = TestPasswordKey::stored("0sPass", KRPassword::ENC_STRONG);
    // One node row is stored, for SALES1, while the report below brings two instances. The login
    // data of this row has to serve for both.
    sql("INSERT INTO APP_OracleRacInstance (instaceId, clientId, name, oracleUser, InstanceOraUser, "
        "InstanceOraPasswd, InstanceOraService, ntPassword) VALUES (50, 3, 'SALES1', 'orauser', 'sys', '" +
        stored + "', 'svc', '" + osStored + "')");
    std::vector<App::InstanceInformation> existing = {known(50, "SALES", 20)};
    int run = 20;
    App::StorageDevice device;
    EvLogCapture log(10);
    ASSERT_EQ(0, util.AddRACDatabase(database("SALES", false, 20), "clu", run, 7, existing, device, 0));
    // Shows that the request's XML was really logged. Without it the two zero counts that follow
    // would also hold for a log that is simply empty.
    EXPECT_TRUE(log.contains("inXML=["));
    EXPECT_EQ(0u, log.count("Sekr3t!"));
    EXPECT_EQ(0u, log.count("0sPass"));
    for (const auto& r : XMLHandler::handledRequests()) EXPECT_EQ(std::string::npos, r.xml.find("Sekr3t!"));
    // The rows hold ciphertext only, and reading them gives the password once decrypted.
    EXPECT_EQ(0, queryNumber(testdb::layerSql("SELECT COUNT(*) FROM APP_OracleRacInstance WHERE InstanceOraPasswd LIKE '%Sekr3t%'")));
    // Reads the rows back through the class that decrypts them, which shows that the ciphertext
    // written by the update still belongs to the original passwords.
    std::list<OracleRacInstanceInfo> records;
    ASSERT_EQ(0, OracleRacInstance().getRacInstanceList(50, records, nullptr));
    // Two records from one stored row: SALES2 was added by the update with the credentials of
    // SALES1.
    ASSERT_EQ(2u, records.size());
    for (const OracleRacInstanceInfo& r : records) {
        EXPECT_EQ("Sekr3t!", r.InstanceOraPasswd);
        EXPECT_EQ("0sPass", r.ntPassword);
        EXPECT_EQ("sys", r.InstanceOraUser);
        // The report names the OS users "oracle" and "other"; neither may replace the stored one.
        EXPECT_EQ("orauser", r.oracleUser);  // the stored user stays for every instance
    }
}

TEST_F(RacRegistrationTest, the_executor_refuses_another_agent_type_and_an_unknown_request) {
    std::string xml =
        "<App_UpdateInstancePropertiesRequest><instanceProperties><instance instanceId=\"5\" appTypeId=\"22\"/>"
        "</instanceProperties></App_UpdateInstancePropertiesRequest>";
    std::string err;
    // The handler is called directly, without DBUtil. A refused agent type still returns 0,
    // because the request was understood and answered; the refusal stands in the response, so a
    // caller must look there too.
    ASSERT_EQ(0, XMLHandler().handleXMLReq(1, XMLHandler::kUpdateInstanceProperties, xml, err, "", 0));
    App::UpdateInstancePropertiesResponse answer;
    ASSERT_EQ(0, answer.unserialize(xml));
    // The update response holds a list of results, and at(0) throws if it is empty instead of
    // reading past its end.
    CNMessageBase& response = list(answer, kResponse, false).at(0);
    EXPECT_EQ(XMLHandler::kWrongAgentType, getInt(response, kErrorCode));
    EXPECT_EQ("Agent type [22] is not the Oracle RAC agent type", getText(response, kErrorString));
    std::string other = "<App_CreatePseudoClientRequest/>";
    // A message type without a handler is a failure of the call itself: the return value is
    // non-zero and the caller's XML stays as it was, with no response in it.
    EXPECT_NE(0, XMLHandler().handleXMLReq(1, 0x1234, other, err, "", 0));
    EXPECT_EQ("<App_CreatePseudoClientRequest/>", other);
    EXPECT_FALSE(err.empty());
}

}  // namespace
