// RAC auto-discovery through the object the factory hands out (code 14), on
// a real database with the in-process XML handler: one node's report of its
// cluster's databases, the choice of the cluster's pseudo client, the
// failures the reply tells, and the named mutex that serialises runs for
// one cluster across processes.
#include "../support/AnotherProcess.h"
#include "../support/LayerSql.h"
#include "../support/TestDatabase.h"

#include "agents/DBUtil.h"
#include "agents/WlaBackupInterfaceDB.h"
#include "applib/RacRequestFields.h"
#include "applib/XMLHandler.h"
#include "util/KrNamedMutex.h"
#include "util/Settings.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" void* getLibraryInterface(int code);

using platform::EvLogCapture;
using namespace racfields;

namespace {

constexpr unsigned long kDiscover = 0x161DC363;

struct Db {
    std::string name;
    bool isNew;
};

std::string report(const std::string& cluster, const std::string& node, const std::vector<Db>& dbs) {
    Wla::DiscoverAppClusterEntities request;
    CNMessageBase& n = object<Wla::DiscoverRACNode>(request, kRacNode, true);
    setText(n, kClusterName, cluster);
    setText(n, kNodeName, node);
    for (const Db& d : dbs) {
        Wla::DiscoverRACDB db;
        setText(db, kDbName, d.name);
        setText(db, kDbId, "77");
        setInt(db, kIsNewDB, d.isNew ? 1 : 0);
        Wla::DiscoverRACInstance inst;
        setText(inst, kDiscoveredInstanceName, d.name + "1");
        setText(inst, kDiscoveredNodeName, node);
        setText(inst, kDiscoveredOsUser, "oracle");
        list(db, kDbInstances, true).push_back(inst);
        list(n, kDatabases, true).push_back(db);
    }
    std::string xml;
    EXPECT_EQ(0, request.serialize(xml, false));
    return xml;
}

// Clients 3 "node1" (company 7, plan 3) and 4 "node3" (no company), each with
// a file-system default subclient in storage policy 7; user 11 administers
// company 7.
class RacDiscoveryTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        XMLHandler::clearHandledRequests();
        XMLHandler::setOverride(nullptr);
        agent.reset(static_cast<WlaBackupInterface*>(getLibraryInterface(14)));
        char tmpl[] = "/tmp/racdisc-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        lockDir = tmpl;
        platform::Settings::set("Base", "dTESSARTEMPDIR", lockDir);
        sql("INSERT INTO APP_Client (id, name, net_hostname) VALUES (3, 'node1', 'n1'), (4, 'node3', 'n3')");
        sql("INSERT INTO APP_wLAType (type, name) VALUES (22, 'oracle'), (33, 'fs'), (80, 'rac')");
        sql("INSERT INTO APP_CompanyClientAssoc (companyId, clientId) VALUES (7, 3)");
        sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, modified) VALUES "
            "(3, 'Associated Plan Id', 1, '3', 0)");
        sql("INSERT INTO UMUsers (id, login, enabled, flags, companyId) VALUES (11, 'admin7', 1, 64, 7)");
        sql("INSERT INTO APP_InstanceName (id, name) VALUES (70, 'fs')");
        sql("INSERT INTO APP_BackupSetName (id, name, status) VALUES (71, 'defaultBackupSet', 8)");
        sql("INSERT INTO APP_Application (clientId, appTypeId, instance, backupSet, subclientName, subclientStatus, "
            "dataArchGrpID, logArchGrpID, modified) VALUES (3, 33, 70, 71, 'default', 8, 7, 7, 0), "
            "(4, 33, 70, 71, 'default', 8, 7, 7, 0)");
    }
    void TearDown() override {
        XMLHandler::setOverride(nullptr);
        XMLHandler::clearHandledRequests();
        platform::Settings::unset("Base", "dTESSARTEMPDIR");
        EXPECT_EQ(0, std::system(("rm -rf '" + lockDir + "'").c_str()));
        TestDatabase::TearDown();
    }
    // A RAC pseudo client with one instance of agent type 80.
    void pseudoClient(int id, const std::string& name, int company, int instance, const std::string& dbName) {
        sql("INSERT INTO APP_Client (id, name, net_hostname) VALUES (" + std::to_string(id) + ", '" + name + "', '" +
            name + "')");
        sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, modified) VALUES (" +
            std::to_string(id) + ", 'Oracle RAC Pseudo Client', 1, '1', 0)");
        if (company >= 0)
            sql("INSERT INTO APP_CompanyClientAssoc (companyId, clientId) VALUES (" + std::to_string(company) + ", " +
                std::to_string(id) + ")");
        sql("INSERT INTO APP_InstanceName (id, name) VALUES (" + std::to_string(instance) + ", '" + dbName + "')");
        sql("INSERT INTO APP_BackupSetName (id, name, status) VALUES (" + std::to_string(instance + 1) +
            ", 'defaultBackupSet', 8)");
        sql("INSERT INTO APP_Application (clientId, appTypeId, instance, backupSet, subclientName, subclientStatus, "
            "dataArchGrpID, logArchGrpID, modified) VALUES (" + std::to_string(id) + ", 80, " +
            std::to_string(instance) + ", " + std::to_string(instance + 1) + ", '(command line)', 0, 5, 6, 0)");
    }
    unsigned int send(std::string& xml) { return agent->handleXMLRequest(0, kDiscover, xml); }
    size_t sent(unsigned long type) {
        size_t n = 0;
        for (auto& r : XMLHandler::handledRequests()) n += r.messageType == type;
        return n;
    }
    static Wla::GenericResp reply(const std::string& xml) {
        Wla::GenericResp r;
        EXPECT_EQ(0, r.unserialize(xml)) << xml;
        return r;
    }
    // The type-80 instances of the clients of a name, by instance name.
    std::vector<std::string> racInstances(const std::string& client) {
        return queryRows("SELECT DISTINCT I.name FROM APP_Application A JOIN APP_InstanceName I ON I.id = A.instance "
                         "JOIN APP_Client C ON C.id = A.clientId WHERE A.appTypeId = 80 AND C.name = '" + client +
                         "' ORDER BY I.name");
    }

    std::unique_ptr<WlaBackupInterface> agent;
    std::string lockDir;
};

TEST_F(RacDiscoveryTest, a_report_creates_the_pseudo_client_and_its_databases_then_updates_them) {
    const std::string request = report("clu", "node1", {{"SALES", true}, {"HR", true}});
    std::string xml = request;
    ASSERT_EQ(0u, send(xml));
    Wla::GenericResp first = reply(xml);
    EXPECT_FALSE(isSet(first, MessageField::named(1, "errorCode"))) << xml;
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_Client WHERE name = 'clu'"));
    EXPECT_EQ((std::vector<std::string>{"HR", "SALES"}), racInstances("clu"));
    EXPECT_EQ(1u, sent(XMLHandler::kCreatePseudoClient));
    EXPECT_EQ(2u, sent(XMLHandler::kCreateInstance));

    // The same report again: both databases exist and are updated; no client is made.
    XMLHandler::clearHandledRequests();
    xml = request;
    ASSERT_EQ(0u, send(xml));
    EXPECT_FALSE(isSet(reply(xml), MessageField::named(1, "errorCode"))) << xml;
    EXPECT_EQ(0u, sent(XMLHandler::kCreatePseudoClient));
    EXPECT_EQ(0u, sent(XMLHandler::kCreateInstance));
    EXPECT_EQ(2u, sent(XMLHandler::kUpdateInstanceProperties));
    EXPECT_EQ(1, queryNumber(testdb::layerSql("SELECT COUNT(*) FROM APP_Client WHERE name LIKE 'clu%'")));
}

TEST_F(RacDiscoveryTest, requests_without_a_node_or_with_an_unknown_node) {
    std::string xml = "<Wla_DiscoverAppClusterEntities/>";
    ASSERT_EQ(0u, send(xml));
    EXPECT_EQ("<Wla_GenericResp/>", xml);
    EvLogCapture log;
    const std::string unknown = report("clu", "nosuchnode", {{"SALES", true}});
    xml = unknown;
    EXPECT_EQ(0xFFFFFFFFu, send(xml));
    EXPECT_EQ(unknown, xml);
    EXPECT_TRUE(XMLHandler::handledRequests().empty());
    EXPECT_TRUE(log.contains("RAC Cluster details does not have valid node name , failed for [nosuchnode] client"));
    EXPECT_TRUE(log.contains("DbUtil::CreateAutoDiscoveredEntities failed"));
    // The run itself tells the reason in its reply.
    Wla::DiscoverAppClusterEntities request;
    ASSERT_EQ(0, request.unserialize(unknown));
    Wla::GenericResp r;
    EXPECT_EQ(-1, DBUtil().CreateAutoDiscoveredEntities(request, r));
    EXPECT_EQ(-1, getInt(r, MessageField::named(1, "errorCode")));
    EXPECT_EQ("RAC nodeName=[nosuchnode] is not a valid KRClientName", getText(r, MessageField::named(2, "errorString")));
}

TEST_F(RacDiscoveryTest, the_pseudo_client_is_the_clusters_of_the_nodes_company) {
    struct Case {
        const char* what;
        const char* node;
        std::vector<std::tuple<int, std::string, int>> pseudo;  // id, name, company
        const char* owner;  // the client the new database is created under
    };
    const std::vector<Case> cases = {
        {"another company's client of the cluster's name is not taken", "node1", {{20, "clu", 8}}, "clu_7"},
        {"the node's company's client under the suffixed name", "node1", {{20, "clu", 8}, {21, "clu_7", 7}}, "clu_7"},
        {"a node without company: the plain name of no company", "node3", {{20, "clu", 8}, {21, "clu", -1}}, "clu"},
        {"a node without company: the name with _0", "node3", {{20, "clu", 8}, {21, "clu_0", -1}}, "clu_0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        int instance = 100;
        for (auto& [id, name, company] : c.pseudo) pseudoClient(id, name, company, instance += 10, "OLD" + name);
        std::string xml = report("clu", c.node, {{"NEWDB", true}});
        ASSERT_EQ(0u, send(xml));
        EXPECT_FALSE(isSet(reply(xml), MessageField::named(1, "errorCode"))) << xml;
        EXPECT_EQ(std::vector<std::string>{"NEWDB"},
                  queryRows("SELECT I.name FROM APP_Application A JOIN APP_InstanceName I ON I.id = A.instance JOIN "
                            "APP_Client C ON C.id = A.clientId WHERE A.appTypeId = 80 AND I.name = 'NEWDB' AND "
                            "C.name = '" + std::string(c.owner) + "' GROUP BY I.name"));
    }
}

TEST_F(RacDiscoveryTest, failing_databases_leave_the_last_failure_in_the_reply) {
    // node3 has no storage policy once its file-system subclient is gone.
    sql("DELETE FROM APP_Application WHERE clientId = 4");
    std::string xml = report("clu", "node3", {{"DB1", true}, {"DB2", true}});
    ASSERT_EQ(0u, send(xml));
    Wla::GenericResp r = reply(xml);
    EXPECT_EQ(-1, getInt(r, MessageField::named(1, "errorCode")));
    EXPECT_EQ("Error in adding new RACDB/instances [DB2]", getText(r, MessageField::named(2, "errorString")));
    EXPECT_EQ(0u, sent(XMLHandler::kCreateInstance));
}

// Another process holding the discovery's mutex of cluster "clu" until it
// is told to let go; it tells what the database holds at that moment.
const bool kHoldsClu = testproc::childTask("holds-rac-mutex", [] {
    const int in = std::atoi(std::getenv("RAC_TEST_IN")), out = std::atoi(std::getenv("RAC_TEST_OUT"));
    KrNamedMutex held("RACAutoDiscover_clu");
    char c = held.lock() ? 'L' : 'F';
    if (write(out, &c, 1) != 1) return 2;
    if (read(in, &c, 1) != 1) return 3;
    // What the database holds at the moment of letting go: no client of
    // the cluster yet, since the waiting run has not gone on.
    const std::optional<long long> n =
        owndb::number(krdb::databasePath(), "SELECT COUNT(*) FROM APP_Client WHERE name = 'clu'");
    const char count = n ? static_cast<char>('0' + *n) : 'E';
    held.unlock();
    return write(out, &count, 1) == 1 ? 0 : 4;
});

TEST_F(RacDiscoveryTest, a_run_for_a_cluster_waits_for_another_process_holding_it) {
    (void)kHoldsClu;
    int toChild[2], toParent[2];
    ASSERT_EQ(0, pipe(toChild));
    ASSERT_EQ(0, pipe(toParent));
    pid_t child = testproc::startTask("holds-rac-mutex", path(),
                                      {"RAC_TEST_IN=" + std::to_string(toChild[0]),
                                       "RAC_TEST_OUT=" + std::to_string(toParent[1])});
    char c = 0;
    ASSERT_EQ(1, read(toParent[0], &c, 1));
    ASSERT_EQ('L', c);
    // Another cluster goes on at once while "clu" is held.
    std::string other = report("other", "node1", {{"X", true}});
    ASSERT_EQ(0u, send(other));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_Client WHERE name = 'other'"));
    // The run for "clu" waits: it has done nothing when the holder lets go.
    unsigned int rc = 1;
    std::string xml = report("clu", "node1", {{"SALES", true}});
    std::atomic<bool> done{false};
    std::thread run([&] {
        rc = send(xml);
        done = true;
    });
    // A chance for a run that would not wait to get to its end (a run takes
    // longer on a database server).
    for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    c = 'R';
    ASSERT_EQ(1, write(toChild[1], &c, 1));
    ASSERT_EQ(1, read(toParent[0], &c, 1));
    run.join();
    EXPECT_EQ(0, testproc::finished(child));
    EXPECT_EQ('0', c) << "the run went on while another process held the cluster's mutex";
    EXPECT_EQ(0u, rc);
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_Client WHERE name = 'clu'"));
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

TEST_F(RacDiscoveryTest, long_and_unusual_cluster_names_lock_and_a_refused_lock_sends_nothing) {
    const std::string longName(300, 'c');
    std::string xml = report(longName, "node1", {{"SALES", true}});
    ASSERT_EQ(0u, send(xml));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_Client WHERE name = '" + longName + "'"));

    // A lock file that cannot be used (a directory planted under its name):
    // the run is not serialised, so it does nothing. On a database server
    // the name is locked there, and no file is used.
    if (testdb::onServer()) return;
    XMLHandler::clearHandledRequests();
    ASSERT_EQ(0, mkdir(KrNamedMutex("RACAutoDiscover_a/b").path().c_str(), 0700));
    EvLogCapture log;
    const std::string request = report("a/b", "node1", {{"SALES", true}});
    xml = request;
    EXPECT_EQ(0xFFFFFFFFu, send(xml));
    EXPECT_EQ(request, xml);
    EXPECT_TRUE(XMLHandler::handledRequests().empty());
    EXPECT_TRUE(log.contains("Could not take the RAC discovery mutex for cluster [a/b]"));
    // "a_b" reads alike but is another lock.
    xml = report("a_b", "node1", {{"SALES2", true}});
    EXPECT_EQ(0u, send(xml));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_Client WHERE name = 'a_b'"));
}

}  // namespace
