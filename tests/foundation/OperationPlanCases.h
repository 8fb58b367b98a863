// The operations the query-plan tests run on each engine, one table for all:
// what each runs is read through the engine's statements, whose plans the
// tests check. The rows they work on (kOperationPlanRows) go in first.
// Operations that list every row of a kind (the clients outside a network,
// the live policies a continuous-monitoring list walks) have no place here.
#pragma once
#include "agents/WlaBackupInterface.h"
#include "applib/ApplProperty.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "catalog/FirewallRecords.h"
#include "db/layer/DBtran.h"
#include "entities/appids/AppIdInterfaceDB.h"
#include "entities/clients/GlobalParamInterfaceDB.h"
#include "entities/clients/clientinterfacedb.h"
#include "entities/instances/SCInterfaceDB.h"
#include "foundation/PropCallBack.h"
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "server/ServerInterfaceDB.h"

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

// Builds a table of named calls into the library's interfaces, each wrapped as a closure that
// returns 0 on success, so that a test can loop over them without knowing their signatures. The
// SQL rows supply the ids and names the calls pass, so a changed row and the arguments that use it
// must move together. Operations owns the interface objects and the property lists, and its
// closures reach them through the object itself. A caller loads the rows, constructs Operations,
// checks ready(), then runs cases while that object is alive.
extern "C" void* getLibraryInterface(int code);

namespace plancases {

// The rows the operations find, in SQL every engine reads.
inline const char* const kOperationPlanRows =
    "INSERT INTO simOperatingSystem (id, Name, Type, Version) VALUES (1, 'Win', 'Windows', '10');"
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
    " clientId, exclude) VALUES (1, 1, 2, 3, 0, 3, 0)";

struct Sink : PropCallBack {
    int n = 0;
    // The comma operator counts the property and then returns 0 whatever was passed in, so a
    // read's outcome never depends on the values it delivers.
    int getPropertiesCallback(std::string, unsigned long, std::string, unsigned long) override { return ++n, 0; }
};

struct Case {
    // Labels the case in a test's failure messages, so it should tell one case from another.
    const char* what;
    // It needs what the T-SQL layer brings (a procedure called, a batch
    // run, a statement calling its tsql_ functions), which only the
    // embedded engine has so far.
    bool tsql;
    // Returns 0 for success. Calls with a signed result are cast, so a negative code still counts
    // as failure: -1 becomes 4294967295 where unsigned has 32 bits. Two cases ignore the
    // transaction handed to them because the calls they make take none.
    std::function<unsigned(DBtran*)> run;
};

// The objects the operations run on, and the table of them; made once the
// library's database is ready. err holds the last operation's error text.
class Operations {
public:
    // getLibraryInterface returns void*, so the compiler cannot check that code 14 or 13 matches
    // the type cast to; change a code and its cast together. The dynamic_cast gives null when the
    // object is of another class, which ready() reports.
    Operations()
        : clients(2, ""), agent(static_cast<WlaBackupInterface*>(getLibraryInterface(14))),
          lmObject(static_cast<LogMonitorInterface*>(getLibraryInterface(13))),
          lm(dynamic_cast<LogMonitorInterfaceDB*>(lmObject.get())), one("a", 1, "z", 0) {
        // Gives p0 to p999 the values v0 to v999. Subclient 11 already has p1 with value v, so the
        // large write meets one existing name with a different value and 999 names the rows do not
        // hold.
        for (int i = 0; i < 1000; ++i) many.emplace_back("p" + std::to_string(i), 1, "v" + std::to_string(i), 0);
        // Addresses are taken only after many has all its elements, because growing a vector can
        // move them and would leave earlier pointers dangling.
        for (const auto& p : many) manyPtrs.push_back(&p);
        onePtr.push_back(&one);
        // The closures capture this object and read its members when they run, so they see the
        // lists filled above. They must not be run after the object is gone, even if a Case has
        // been copied elsewhere.
        cases = table();
    }
    // A copy would carry closures and property pointers that still refer to the original object.
    // Declaring the copy operations also keeps the compiler from supplying moves, which would
    // break the same links.
    Operations(const Operations&) = delete;
    Operations& operator=(const Operations&) = delete;

    // Check this before running a case: the agent and log-monitoring closures dereference these
    // pointers without a test of their own.
    bool ready() const { return agent && lm; }

    // Shared by the cases that pass it on. The agent requests do not, so for them the return code
    // alone tells the outcome.
    std::string err;
    std::vector<Case> cases;

private:
    std::vector<Case> table() {
        return {
            {"client property read", false,
             [&](DBtran* t) { Sink s; return clients.getProperties(3, 0, err, &s, t); }},
            {"client property write", true,
             [&](DBtran* t) { return clients.setProperties(3, onePtr, true, err, t, nullptr); }},
            {"subclient property read", true,
             [&](DBtran* t) { Sink s; return subclients.getProperties(11, 0, err, &s, t); }},
            {"subclient 1000-property staged write", true,
             [&](DBtran* t) { return subclients.setProperties(11, manyPtrs, true, err, t, nullptr); }},
            {"operating system of a client (procedure)", true,
             [&](DBtran* t) {
                 // The outputs here and in most cases below are only places for the call to write
                 // to; nothing compares them, and the return code alone decides.
                 unsigned long os = 0;
                 std::string n, r, v;
                 int type = 0;
                 return facade.getSimOSType(3, err, os, n, r, v, type, t);
             }},
            {"client by GUID", false,
             [&](DBtran* t) {
                 unsigned long id = 0;
                 return facade.getClientIdFromGUID("guid-4", id, err, t);
             }},
            {"subclients of a backup set", false,
             [&](DBtran* t) {
                 // Application type 33 and backup set 22 are those of subclients 10 and 11 in the
                 // rows, so the lookup has two rows to match.
                 std::list<unsigned long> ids;
                 std::list<std::string> names;
                 std::list<bool> defaults;
                 return facade.getSubclientList(ids, names, defaults, err, 33, 22, t, 0);
             }},
            {"cascade delete of a client", true,
             [&](DBtran* t) { return facade.recursiveDelAppIds(3, 3, 1, err, t, 0); }},
            {"cascade delete of a backup set", true,
             [&](DBtran* t) { return facade.recursiveDelAppIds(22, 3, 4, err, t, 0); }},
            {"virtual clients of a physical node", true,
             [&](DBtran* t) {
                 std::list<unsigned long> ids;
                 return server.getVirtualClientIds(3, ids, err, t);
             }},
            {"table filters of a user", true,
             [&](DBtran* t) {
                 std::string xml;
                 return server.getTableFiltersList(5, 0, 0, xml, err, t);
             }},
            {"Exchange archive clients of a user", false,
             [&](DBtran* t) {
                 std::list<unsigned long> a, b, c, d;
                 std::list<std::string> names;
                 return server.getExchangeArchiveClients(5, a, names, b, c, d, err, t);
             }},
            {"content of a backup set at two times", false,
             [&](DBtran* t) {
                 bool changed = false;
                 return server.IsBackupsetContentMatches(22, 1, 2, changed, err, t);
             }},
            {"replication set check and policy", false,
             [&](DBtran* t) {
                 unsigned long policy = 22, client = 3, type = 107, repset = 0, dest = 0;
                 std::string name = "rep";
                 return server.createRepsetFromPolicy(policy, client, type, name, repset, dest, err, t, 1);
             }},
            {"global parameter read and write", true,
             [&](DBtran* t) {
                 std::string v;
                 unsigned rc = params.getProperty("g", v, err, 0, t);
                 // The write runs only if the read returned 0. The rows give g the value 1 and
                 // this writes 2, so the new value differs from the stored one.
                 return rc ? rc : params.setProperty(ApplProperty("g", 1, "2", 0), err, true, t);
             }},
            {"firewall configuration of a client, every section", true,
             [&](DBtran* t) {
                 FirewallConfigurations cfg;
                 // 0x3FF sets the ten lowest bits, 0 to 9. A section selected by a higher bit
                 // would need a wider mask to be covered here.
                 cfg.mask = 0x3FF;
                 return static_cast<unsigned>(facade.LookupFirewallRelationships(3, cfg, t));
             }},
            {"port mapping of a directory domain", false,
             [&](DBtran* t) {
                 unsigned long id = 0;
                 std::string name;
                 int port = 0;
                 return facade.getTppmMapping("domain", 389, id, name, port, err, t);
             }},
            {"port mappings of an entity", false,
             [&](DBtran* t) {
                 std::vector<proxyTPPM> out;
                 unsigned rc = facade.getTppmMapping(out, static_cast<TPPMType>(1), 3, 80, err, t);
                 // The second lookup runs only when the first returns 0, so a failure of the first
                 // also hides the second's statements from a test that watches them.
                 return rc ? rc : facade.getTppmMapping(out, TPPM_TYPE_DIRECTORY_PROVIDER, 3, 389, err, t);
             }},
            {"NAS subclients of a proxy client", false,
             [&](DBtran* t) {
                 // In the rows proxy client 3 is paired with subclient 12, which belongs to client
                 // 4, so the proxy and the subclient's own client differ.
                 std::list<nasSubClientConf> out;
                 return static_cast<unsigned>(facade.GetTurboNASsubClientsUsingProxyClient(3, out, err, t));
             }},
            {"replication paths and volumes of a client", true,
             [&](DBtran*) {
                 std::list<std::string> paths;
                 std::list<DestVolumesInfo> volumes;
                 // The three lookups run in turn and stop at the first nonzero code, which becomes
                 // the result of the case.
                 int rc = facade.GetAllCDRDestinationPathsByClient(3, paths, err);
                 if (rc == 0) rc = facade.GetAllCDRSourcePathsByClient(3, paths, err);
                 if (rc == 0) rc = facade.GetCDRDestinationVolsByDestClient(3, volumes, err);
                 return static_cast<unsigned>(rc);
             }},
            {"jobs of a replication pair cleaned", true,
             [&](DBtran* t) { return static_cast<unsigned>(facade.CleanCDRJobByPairId(12, 0, err, t)); }},
            {"agent requests: a client's database instances and release, a virtual server's members", true,
             [&](DBtran*) {
                 // Pairs each request with the type code it is sent under. The last two share a
                 // code and differ in how they name the client, by id 3 or by name c4, so both
                 // forms are exercised.
                 const struct {
                     unsigned long type;
                     const char* request;
                 } requests[] = {
                     {0x1EC3FF11, "<Wla_GetAssociatedDBInstancesReq clientId=\"3\"/>"},
                     {0x16B97B58, "<Wla_GetClientBaseVersionReq><client clientId=\"3\"/></Wla_GetClientBaseVersionReq>"},
                     {0x1E8E592C, "<App_GetVSMemberServersReq clientId=\"3\"/>"},
                     {0x1E8E592C, "<App_GetVSMemberServersReq clientName=\"c4\"/>"}};
                 for (const auto& r : requests) {
                     // Each request gets a string of its own, so nothing the handler does to it
                     // reaches the next one.
                     std::string xml = r.request;
                     if (unsigned rc = agent->handleXMLRequest(0, r.type, xml)) return rc;
                 }
                 // The suffix matters: the lambda's other return gives an unsigned, and a plain 0
                 // would make the deduced return types disagree and fail to compile.
                 return 0u;
             }},
            {"log-monitoring policy setting and scope", false,
             [&](DBtran* t) {
                 std::string value;
                 // The ids go in as orvaneId 2, then monitorPolicyId 1, the reverse of the column
                 // order in the inserted rows; swapped, they would match no row there.
                 unsigned rc = lm->getProperties(2, 1, "Monitoring Type", value, err, t);
                 // A false answer is turned into 1, so the case fails unless policy 1 is found to
                 // cover client 3, as its association row says. The setting's value itself is not
                 // compared.
                 if (rc == 0 && !lm->isMonitoringPolicyAssocClient(2, 1, 3, t)) rc = 1;
                 return rc;
             }},
        };
    }

    std::vector<ApplProperty> many;
    // Neither list owns what it points to: the targets are many and one, so many must not grow or
    // shrink once the constructor has finished.
    std::list<const ApplProperty*> manyPtrs, onePtr;
    AdaptersInterfaceDB facade;
    ClientInterfaceDB clients;
    SCInterfaceDB subclients;
    GlobalParamInterfaceDB params;
    AppIdInterfaceDB appIds;
    ServerInterfaceDB server;
    std::unique_ptr<WlaBackupInterface> agent;
    std::unique_ptr<LogMonitorInterface> lmObject;
    // The same object as lmObject seen as its concrete class, so it must not be deleted through
    // this pointer. It has to stay declared after lmObject, because members are initialised in
    // declaration order and this one is read from it.
    LogMonitorInterfaceDB* lm;
    // Client 3 already has property a with value x in the rows, so writing z meets an existing
    // property with a different value.
    ApplProperty one;
};

}  // namespace plancases
