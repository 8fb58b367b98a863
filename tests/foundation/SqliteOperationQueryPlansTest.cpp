// Every statement a table of operations runs (their own, and those of the
// procedures and batches they call) is explained with EXPLAIN QUERY PLAN just
// before it runs: none may read a whole table it filters, so the cost of an
// operation follows the rows it finds and not the size of the database.
// The staging tables are read whole by design: their rows are the input.
// Operations that list every row of a kind (the clients outside a network,
// the live policies a continuous-monitoring list walks) have no place here.
#include "../support/SqliteHandle.h"
#include "../support/TestDatabase.h"

#include "applib/ApplProperty.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "db/DBtran.h"
#include "entities/appids/AppIdInterfaceDB.h"
#include "entities/clients/GlobalParamInterfaceDB.h"
#include "entities/instances/SCInterfaceDB.h"
#include "agents/WlaBackupInterface.h"
#include "db/DBconnection.h"
#include "entities/clients/clientinterfacedb.h"
#include "catalog/FirewallRecords.h"
#include "foundation/PropCallBack.h"
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "server/ServerInterfaceDB.h"

#include <sqlite3.h>

#include <functional>
#include <list>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

extern "C" void* getLibraryInterface(int code);

namespace {

struct Sink : PropCallBack {
    int n = 0;
    int getPropertiesCallback(std::string, unsigned long, std::string, unsigned long) override { return ++n, 0; }
};

// What the trace sees of the connections an operation reads on (its
// transaction's, and the thread's own for reads outside a transaction): each
// statement's plan lines that read a whole table of the database which the
// statement filters.
struct PlanWatch {
    std::vector<sqlite3*> dbs;
    std::set<std::string> tables;     // tables of the main database
    std::set<std::string> wholeInput; // tables read whole by design
    std::set<std::string> seen;
    std::vector<std::string> scans;
    int explained = 0;

    // The table an alias or name in a plan line stands for.
    std::string tableOf(const std::string& sql, const std::string& name) const {
        if (tables.count(name)) return name;
        std::regex alias("(?:FROM|JOIN|UPDATE|INTO)\\s+\"?(\\w+)\"?(?:\\s+AS)?\\s+\"?" + name + "\"?\\b",
                         std::regex::icase);
        std::smatch m;
        if (std::regex_search(sql, m, alias) && tables.count(m[1].str())) return m[1].str();
        return "";
    }

    void explain(sqlite3* on, const std::string& sql) {
        if (!seen.insert(sql).second) return;
        static const std::regex filters("\\b(WHERE|ON)\\b", std::regex::icase);
        if (!std::regex_search(sql, filters)) return;  // a whole listing is no filter
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(on, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return;  // transaction control and the like
        }
        ++explained;
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
            std::smatch m;
            static const std::regex scan("^SCAN (\\w+)");
            if (!std::regex_search(detail, m, scan)) continue;
            std::string table = tableOf(sql, m[1].str());
            if (!table.empty() && !wholeInput.count(table)) scans.push_back(detail + "   in   " + sql);
        }
        sqlite3_finalize(st);
    }

    static int onTrace(unsigned, void* self, void* stmt, void*) {
        auto* st = static_cast<sqlite3_stmt*>(stmt);
        const char* sql = sqlite3_sql(st);
        if (sql) static_cast<PlanWatch*>(self)->explain(sqlite3_db_handle(st), sql);
        return 0;
    }
};

class OperationQueryPlansTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO simOperatingSystem (id, Name, Type, Version) VALUES (1, 'Win', 'Windows', '10');"
            "INSERT INTO APP_Client (id, name, net_hostname, simOperatingSystemId, GUID) VALUES"
            " (3, 'c3', 'h3', 1, 'guid-3'), (4, 'c4', 'h4', 1, 'guid-4');"
            "INSERT INTO APP_InstanceName (id, name) VALUES (7, 'inst');"
            "INSERT INTO APP_BackupSetName (id, name) VALUES (22, 'bs');"
            "INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, subclientStatus)"
            " VALUES (10, 3, 33, 7, 22, 'default', 0), (11, 3, 33, 7, 22, 'sc', 0);"
            "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (3, 'a', 1, 'x', 1, 0), (4, 'a', 1, 'y', 1, 0);"
            "INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (10, 'p1', 1, 'v', 1, 0), (11, 'p1', 1, 'v', 1, 0);"
            "INSERT INTO APP_BackupSetProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (22, 'Subclient Dirty', 1, '1500000000', 1, 0);"
            "INSERT INTO QVGlobalParam (name, value, created, modified) VALUES ('g', '1', 1, 0);"
            "INSERT INTO UMUsers (id, name) VALUES (5, 'user');"
            "INSERT INTO AppNASFiler (filerId, filerName) VALUES (1, 'filer');"
            "INSERT INTO APP_BackupSetName (id, name) VALUES (24, 'nas');"
            "INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, subclientStatus)"
            " VALUES (12, 4, 13, 7, 24, 'nas', 0);"
            "INSERT INTO AppNASSubclientProxy (subClientId, proxyClientId, filerId) VALUES (12, 3, 1), (11, 4, 1);"
            "INSERT INTO AppCDRPairJob (pairId, jobId) VALUES (12, 500);"
            "INSERT INTO APP_MonitoringPolicy (monitorPolicyId, orvaneId, MonitorPolicyName, status) VALUES"
            " (1, 2, 'p1', 0);"
            "INSERT INTO APP_MonitoringPolicyProp (monitorPolicyId, orvaneId, attrName, attrType, attrVal, created,"
            " modified) VALUES (1, 2, 'Monitoring Type', 1, '1', 1, 1), (1, 2, 'Continuous monitoring', 1, '1', 1, 1);"
            "INSERT INTO APP_MonitorAssocEntity (monitorAssocId, monitorPolicyId, orvaneId, flags, clientGroupId,"
            " clientId, exclude) VALUES (1, 1, 2, 3, 0, 3, 0)");
    }
};

TEST_F(OperationQueryPlansTest, no_operation_reads_a_whole_table_it_filters) {
    std::vector<ApplProperty> many;
    for (int i = 0; i < 1000; ++i) many.emplace_back("p" + std::to_string(i), 1, "v" + std::to_string(i), 0);
    std::list<const ApplProperty*> manyPtrs, onePtr;
    for (const auto& p : many) manyPtrs.push_back(&p);
    ApplProperty one("a", 1, "z", 0);
    onePtr.push_back(&one);

    AdaptersInterfaceDB facade;
    ClientInterfaceDB clients(2, "");
    SCInterfaceDB subclients;
    GlobalParamInterfaceDB params;
    AppIdInterfaceDB appIds;
    ServerInterfaceDB server;
    std::unique_ptr<WlaBackupInterface> agent(static_cast<WlaBackupInterface*>(getLibraryInterface(14)));
    std::unique_ptr<LogMonitorInterface> lmObject(static_cast<LogMonitorInterface*>(getLibraryInterface(13)));
    auto* lm = dynamic_cast<LogMonitorInterfaceDB*>(lmObject.get());
    ASSERT_NE(nullptr, lm);
    std::string err;
    struct Case {
        const char* what;
        std::function<unsigned(DBtran*)> run;
    } cases[] = {
        {"client property read",
         [&](DBtran* t) { Sink s; return clients.getProperties(3, 0, err, &s, t); }},
        {"client property write",
         [&](DBtran* t) { return clients.setProperties(3, onePtr, true, err, t, nullptr); }},
        {"subclient property read",
         [&](DBtran* t) { Sink s; return subclients.getProperties(11, 0, err, &s, t); }},
        {"subclient 1000-property staged write",
         [&](DBtran* t) { return subclients.setProperties(11, manyPtrs, true, err, t, nullptr); }},
        {"operating system of a client (procedure)",
         [&](DBtran* t) {
             unsigned long os = 0;
             std::string n, r, v;
             int type = 0;
             return facade.getSimOSType(3, err, os, n, r, v, type, t);
         }},
        {"client by GUID",
         [&](DBtran* t) {
             unsigned long id = 0;
             return facade.getClientIdFromGUID("guid-4", id, err, t);
         }},
        {"subclients of a backup set",
         [&](DBtran* t) {
             std::list<unsigned long> ids;
             std::list<std::string> names;
             std::list<bool> defaults;
             return facade.getSubclientList(ids, names, defaults, err, 33, 22, t, 0);
         }},
        {"cascade delete of a client", [&](DBtran* t) { return facade.recursiveDelAppIds(3, 3, 1, err, t, 0); }},
        {"cascade delete of a backup set",
         [&](DBtran* t) { return facade.recursiveDelAppIds(22, 3, 4, err, t, 0); }},
        {"virtual clients of a physical node",
         [&](DBtran* t) {
             std::list<unsigned long> ids;
             return server.getVirtualClientIds(3, ids, err, t);
         }},
        {"table filters of a user",
         [&](DBtran* t) {
             std::string xml;
             return server.getTableFiltersList(5, 0, 0, xml, err, t);
         }},
        {"Exchange archive clients of a user",
         [&](DBtran* t) {
             std::list<unsigned long> a, b, c, d;
             std::list<std::string> names;
             return server.getExchangeArchiveClients(5, a, names, b, c, d, err, t);
         }},
        {"content of a backup set at two times",
         [&](DBtran* t) {
             bool changed = false;
             return server.IsBackupsetContentMatches(22, 1, 2, changed, err, t);
         }},
        {"replication set check and policy",
         [&](DBtran* t) {
             unsigned long policy = 22, client = 3, type = 107, repset = 0, dest = 0;
             std::string name = "rep";
             return server.createRepsetFromPolicy(policy, client, type, name, repset, dest, err, t, 1);
         }},
        {"global parameter read and write",
         [&](DBtran* t) {
             std::string v;
             unsigned rc = params.getProperty("g", v, err, 0, t);
             return rc ? rc : params.setProperty(ApplProperty("g", 1, "2", 0), err, true, t);
         }},
        {"firewall configuration of a client, every section",
         [&](DBtran* t) {
             FirewallConfigurations cfg;
             cfg.mask = 0x3FF;
             return static_cast<unsigned>(facade.LookupFirewallRelationships(3, cfg, t));
         }},
        {"port mapping of a directory domain",
         [&](DBtran* t) {
             unsigned long id = 0;
             std::string name;
             int port = 0;
             return facade.getTppmMapping("domain", 389, id, name, port, err, t);
         }},
        {"port mappings of an entity",
         [&](DBtran* t) {
             std::vector<proxyTPPM> out;
             unsigned rc = facade.getTppmMapping(out, static_cast<TPPMType>(1), 3, 80, err, t);
             return rc ? rc : facade.getTppmMapping(out, TPPM_TYPE_DIRECTORY_PROVIDER, 3, 389, err, t);
         }},
        {"NAS subclients of a proxy client",
         [&](DBtran* t) {
             std::list<nasSubClientConf> out;
             return static_cast<unsigned>(facade.GetTurboNASsubClientsUsingProxyClient(3, out, err, t));
         }},
        {"replication paths and volumes of a client",
         [&](DBtran*) {
             std::list<std::string> paths;
             std::list<DestVolumesInfo> volumes;
             int rc = facade.GetAllCDRDestinationPathsByClient(3, paths, err);
             if (rc == 0) rc = facade.GetAllCDRSourcePathsByClient(3, paths, err);
             if (rc == 0) rc = facade.GetCDRDestinationVolsByDestClient(3, volumes, err);
             return static_cast<unsigned>(rc);
         }},
        {"jobs of a replication pair cleaned",
         [&](DBtran* t) { return static_cast<unsigned>(facade.CleanCDRJobByPairId(12, 0, err, t)); }},
        {"agent requests: a client's database instances and release, a virtual server's members",
         [&](DBtran*) {
             const struct {
                 unsigned long type;
                 const char* request;
             } requests[] = {{0x1EC3FF11, "<Wla_GetAssociatedDBInstancesReq clientId=\"3\"/>"},
                             {0x16B97B58, "<Wla_GetClientBaseVersionReq><client clientId=\"3\"/></Wla_GetClientBaseVersionReq>"},
                             {0x1E8E592C, "<App_GetVSMemberServersReq clientId=\"3\"/>"},
                             {0x1E8E592C, "<App_GetVSMemberServersReq clientName=\"c4\"/>"}};
             for (const auto& r : requests) {
                 std::string xml = r.request;
                 if (unsigned rc = agent->handleXMLRequest(0, r.type, xml)) return rc;
             }
             return 0u;
         }},
        {"log-monitoring policy setting and scope",
         [&](DBtran* t) {
             std::string value;
             unsigned rc = lm->getProperties(2, 1, "Monitoring Type", value, err, t);
             if (rc == 0 && !lm->isMonitoringPolicyAssocClient(2, 1, 3, t)) rc = 1;
             return rc;
         }},
    };
    for (const auto& c : cases) {
        DBtran tran;
        ASSERT_EQ(0, tran.startTran());
        std::string connErr;
        krdb::Connection* own = krdb::threadConnection(connErr);
        ASSERT_NE(nullptr, own) << connErr;
        PlanWatch w{{sqlitetest::handleOf(tran.connection()->handle()), sqlitetest::handleOf(own->handle())}, {}, {}, {}, {}};
        ASSERT_TRUE(w.dbs[0] && w.dbs[1]) << "the connections' SQLite handles";
        for (const auto& row : queryRows("SELECT name FROM sqlite_master WHERE type = 'table'")) w.tables.insert(row);
        w.wholeInput = {"APP_SubClientPropTemp", "APP_ScFilterFileTemp"};
        for (sqlite3* db : w.dbs) sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &PlanWatch::onTrace, &w);
        EXPECT_EQ(0u, c.run(&tran)) << c.what << ": " << err;
        for (sqlite3* db : w.dbs) sqlite3_trace_v2(db, 0, nullptr, nullptr);
        EXPECT_GT(w.explained, 0) << c.what << ": no filtering statement was seen";
        for (const auto& s : w.scans) ADD_FAILURE() << c.what << ": " << s;
        EXPECT_EQ(0, tran.commitTran());
    }
}

// A database made by an older build has none of the indexes: creating the
// database again over it (create_config_db on the file) adds them and keeps
// its rows.
TEST_F(OperationQueryPlansTest, completing_an_older_database_adds_the_indexes) {
    const std::string indexes = "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL";
    const long long made = queryNumber(indexes);
    ASSERT_GT(made, 10);
    for (const auto& name : queryRows("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"))
        sql("DROP INDEX \"" + name + "\"");
    ASSERT_EQ(0, queryNumber(indexes));
    std::string e;
    ASSERT_TRUE(krdb::createDatabase(path(), e)) << e;
    EXPECT_EQ(made, queryNumber(indexes));
    EXPECT_EQ(2, queryNumber("SELECT COUNT(*) FROM APP_ClientProp"));
}

}  // namespace
