// Example host: loads the library with dlopen, as the application manager
// does, asks its factory for every interface object, checks that unknown
// codes yield null, and deletes each object through its abstract base. Then
// it lists the configuration through the main facade (code 1) and takes one
// client through its life (code 4); run it on a database made by
// manage_config_db with the example rows of examples/seed: the host opens a
// database it did not create, as every deployment does.
#include "agents/WlaBackupInterface.h"
#include "catalog/AdaptersInterface.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "entities/appids/AppIdInterface.h"
#include "entities/appids/AppTypeInterface.h"
#include "entities/appids/BSInterface.h"
#include "entities/clients/CACertificateInterface.h"
#include "entities/clients/CertificateInterface.h"
#include "entities/clients/ClientGroupInterface.h"
#include "entities/clients/ClientInterface.h"
#include "entities/clients/GlobalParamInterface.h"
#include "entities/instances/InstInterface.h"
#include "entities/clients/OrvaneInterface.h"
#include "entities/instances/SCInterface.h"
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "applib/ApplProperty.h"
#include "server/MailBoxDelegateInterface.h"
#include "server/SnapInterface.h"

#include "applib/ApplProperty.h"

#include <dlfcn.h>

#include <cstdio>
#include <initializer_list>
#include <list>
#include <string>
#include <vector>

namespace {

using Factory = void* (*)(int);

// The loaded library, for the exported members that are not virtual.
void* g_library = nullptr;

// Deletes the object of a factory code through the abstract base of that code.
void release(int code, void* p) {
    switch (code) {
        case 1: delete static_cast<AdaptersInterface*>(p); break;
        case 2: delete static_cast<AppIdInterface*>(p); break;
        case 3: delete static_cast<OrvaneInterface*>(p); break;
        case 4: delete static_cast<ClientInterface*>(p); break;
        case 5: delete static_cast<AppTypeInterface*>(p); break;
        case 6: delete static_cast<InstInterface*>(p); break;
        case 7: delete static_cast<BSInterface*>(p); break;
        case 8: delete static_cast<SCInterface*>(p); break;
        case 9: delete static_cast<GlobalParamInterface*>(p); break;
        case 10: delete static_cast<ClientGroupInterface*>(p); break;
        case 11: delete static_cast<SnapInterface*>(p); break;
        case 12: delete static_cast<MailBoxDelegateInterface*>(p); break;
        case 13: delete static_cast<LogMonitorInterface*>(p); break;
        case 14: delete static_cast<WlaBackupInterface*>(p); break;
        case 15: delete static_cast<CACertificateInterface*>(p); break;
        case 16: delete static_cast<CertificateInterface*>(p); break;
    }
}

void print(const char* what, unsigned rc, const std::string& err, const std::list<unsigned long>& ids,
           const std::list<std::string>& names) {
    std::printf("%s -> %u", what, rc);
    if (rc != 0) std::printf(" [%s]", err.c_str());
    std::printf(":");
    auto n = names.begin();
    for (unsigned long id : ids) {
        if (names.empty())
            std::printf(" %lu;", id);
        else
            std::printf(" %lu %s;", id, n != names.end() ? n->c_str() : "?");
        if (n != names.end()) ++n;
    }
    std::printf("\n");
}

template <class T>
void printValues(const char* what, const std::list<T>& values) {
    std::printf("  %s:", what);
    for (const T& v : values) std::printf(" %ld", static_cast<long>(v));
    std::printf("\n");
}

// Application-id strings and lookups between the levels of the tree.
int showLookups(AdaptersInterface* a) {
    int failures = 0;
    auto done = [&](unsigned rc, const std::string& err) {
        std::printf(" -> %u%s%s\n", rc, rc ? " " : "", rc ? err.c_str() : "");
        if (rc != 0) ++failures;
    };
    std::string err;
    std::list<std::string> appIds;
    unsigned rc = a->getAppIdList(appIds, err, 2, 3, 33, 0, 0, nullptr, false);
    std::printf("getAppIdList(client 3, type 33):");
    for (const std::string& t : appIds) std::printf(" %s", t.c_str());
    done(rc, err);
    std::string text;
    rc = static_cast<AdaptersInterfaceDB*>(a)->getAppIdString(103, text, err, nullptr);
    std::printf("getAppIdString(103): %s", text.c_str());
    done(rc, err);
    rc = a->getApplicationTypeName(34, text, err, nullptr);
    std::printf("getApplicationTypeName(34): %s", text.c_str());
    done(rc, err);
    unsigned long id = 0;
    std::string name = "SQL Server";
    rc = a->GetAppTypeNameIdPair(id, name, err, nullptr);
    std::printf("GetAppTypeNameIdPair(name 'SQL Server'): %lu", id);
    done(rc, err);
    unsigned long client = 0, type = 0;
    rc = a->getClientId(5, client, type, err, nullptr);
    std::printf("getClientId(instance 5): client %lu agent type %lu", client, type);
    done(rc, err);
    unsigned long subclient = 0;
    rc = a->getDefaultSubclient(3, 33, subclient, err, nullptr);
    std::printf("getDefaultSubclient(client 3, type 33): %lu", subclient);
    done(rc, err);
    unsigned long server = 0, instance = 0, backupSet = 0;
    std::string host = "alpha.example.net", serverHost;
    rc = a->getDefaultBackupsetInstanceId(host, 33, client, server, serverHost, instance, backupSet, err, nullptr);
    std::printf("getDefaultBackupsetInstanceId(alpha.example.net, 33): client %lu instance %lu backup set %lu", client,
                instance, backupSet);
    done(rc, err);
    long deleted = -1;
    rc = a->getSubclientDeletedTime(100, deleted, err, nullptr);
    std::printf("getSubclientDeletedTime(100): %ld", deleted);
    done(rc, err);
    bool silo = true;
    std::string clientName;
    rc = a->getSubclientClientAppTypeInfo(100, clientName, type, client, silo, err, nullptr);
    std::printf("getSubclientClientAppTypeInfo(100): %s agent type %lu silo copy %s", clientName.c_str(), type,
                silo ? "yes" : "no");
    done(rc, err);
    return failures;
}

// A client's operating system, a time zone, the console's web address, one
// generic request, a platform record written and read, and a subclient's content (its own and its subclient policy's) through its backup set.
int showClientLookups(AdaptersInterface* a) {
    int failures = 0;
    auto done = [&](unsigned rc, const std::string& err) {
        std::printf(" -> %u%s%s\n", rc, rc ? " " : "", rc ? err.c_str() : "");
        if (rc != 0) ++failures;
    };
    std::string err, osName, osRelease, osVersion;
    unsigned long osId = 0;
    int osType = 0;
    unsigned rc = a->getSimOSType(3, err, osId, osName, osRelease, osVersion, osType, nullptr);
    std::printf("getSimOSType(client 3): %lu %s %s type %d", osId, osName.c_str(), osRelease.c_str(), osType);
    done(rc, err);
    TimeZoneInfo tz;
    tz.TimeZoneStdName = "CET";
    rc = a->getTimeZone(tz, err, nullptr);
    std::printf("getTimeZone(CET): %ld %s bias %ld", tz.TimeZoneID, tz.TimeZoneName.c_str(), tz.Bias);
    done(rc, err);
    std::string address;
    rc = a->getJavaGUIWebURL(address, err, nullptr);
    std::printf("getJavaGUIWebURL: %s", address.c_str());
    done(rc, err);
    std::string reply;
    rc = a->executeStoredProcedure(0x0E0E0001, "<ExampleRequest name=\"it's\"/>", reply, err, nullptr);
    std::printf("executeStoredProcedure(0x0E0E0001): %s", reply.c_str());
    done(rc, err);
    rc = a->setPlatformInfo(3, 7, "/opt/example agent", 0, nullptr);
    std::printf("setPlatformInfo(client 3, type 7)");
    done(rc, err);
    unsigned long platformClient = 3, platformType = 7;
    std::string installDir;
    long refTime = 0;
    rc = a->getPlatformInfo(platformClient, platformType, installDir, refTime, nullptr);
    std::printf("getPlatformInfo(client 3, type 7): %s", installDir.c_str());
    done(rc, err);
    std::list<SubclientContentInfo> content;
    // Backup set 11 holds one subclient, 103 (the host reaches only virtual operations).
    rc = a->getBackupSetContent(11, KR_FILTERS_TYPE_CONTENT, content, err, nullptr);
    std::printf("getBackupSetContent(11):");
    for (const SubclientContentInfo& e : content)
        std::printf(" %ld %s;", static_cast<long>(e.subclientId), e.content.c_str());
    done(rc, err);
    return failures;
}

// The agents, instances, backup sets and subclients below client alpha (3).
int showEntityTree(AdaptersInterface* a) {
    int failures = 0;
    auto check = [&](const char* what, unsigned rc, const std::string& err, const std::list<unsigned long>& ids,
                     const std::list<std::string>& names) {
        print(what, rc, err, ids, names);
        if (rc != 0) ++failures;
    };
    std::list<unsigned long> ids;
    std::list<std::string> names;
    std::string err;
    check("getApplicationTypes(client 3)", a->getApplicationTypes(ids, names, err, 3, nullptr, 0), err, ids, names);
    ids.clear(), names.clear();
    check("getInstanceList(client 3, type 34)", a->getInstanceList(ids, names, err, 2, 3, 34, nullptr, 0), err, ids,
          names);
    ids.clear(), names.clear();
    check("getInstanceList(type 33)", a->getInstanceList(ids, names, err, 2, 33, nullptr, 0), err, ids, names);
    ids.clear(), names.clear();
    check("getInstanceList(client 3 first, type 33)", a->getInstanceList(3, 33, ids, names, err, nullptr, 0), err,
          ids, names);
    ids.clear(), names.clear();
    check("getInstanceList(archive group 50)", a->getInstanceList(ids, 2, 50, err, nullptr), err, ids, names);
    ids.clear(), names.clear();
    std::list<bool> flags;
    check("getBackupSetList(client 3, type 33)", a->getBackupSetList(ids, names, flags, err, 3, 33, 0, nullptr, 0),
          err, ids, names);
    printValues("default flags", flags);
    ids.clear(), names.clear();
    std::list<int> statuses;
    check("getBackupSetList(policies)", a->getBackupSetList(ids, names, statuses, err, 0, 1030, 0, nullptr, 0), err,
          ids, names);
    printValues("statuses", statuses);
    ids.clear(), names.clear(), flags.clear();
    check("getSubclientList(backup set 10, hide 0x2)",
          a->getSubclientList(ids, names, flags, err, 33, 10, nullptr, 0x2), err, ids, names);
    printValues("default flags", flags);
    ids.clear(), names.clear();
    check("getSubclientList(client 3)", a->getSubclientList(ids, names, err, 3, 0, 0, 0, nullptr, 0), err, ids, names);
    ids.clear(), names.clear();
    unsigned long orvane = 0, client = 0, type = 0, instance = 0, backupSet = 0;
    check("getSiblingSubclientList(100)",
          a->getSiblingSubclientList(100, ids, names, orvane, client, type, instance, backupSet, err, nullptr, false),
          err, ids, names);
    std::printf("  orvane %lu client %lu agent type %lu instance %lu backup set %lu\n", orvane, client, type, instance,
                backupSet);
    ids.clear(), names.clear();
    check("getAssociatedSubclient(100)", a->getAssociatedSubclient(ids, err, 2, 100, nullptr), err, ids, names);
    std::list<std::string> appIds;
    bool haveEz = true;
    unsigned rc = a->getApplications(appIds, 2, 50, haveEz, err, nullptr);
    std::printf("getApplications(archive group 50) -> %u:", rc);
    for (const std::string& t : appIds) std::printf(" %s", t.c_str());
    std::printf(" (EZ backup sets: %s)\n", haveEz ? "yes" : "no");
    if (rc != 0) ++failures;
    return failures + showLookups(a) + showClientLookups(a);
}
// Deletes the subtree of backup set 11 (its subclient 103) through the
// facade's cascade, then undeletes it; the subclient list that hides
// deconfigured subclients shows each step.
int showCascade(AdaptersInterface* a) {
    auto* facade = static_cast<AdaptersInterfaceDB*>(a);
    int failures = 0;
    auto list = [&](const char* what) {
        std::list<unsigned long> ids;
        std::list<std::string> names;
        std::list<bool> flags;
        std::string err;
        unsigned rc = a->getSubclientList(ids, names, flags, err, 33, 11, nullptr, 0x2);
        print(what, rc, err, ids, names);
        if (rc != 0) ++failures;
        return ids.size();
    };
    std::string err;
    size_t before = list("getSubclientList(backup set 11, hide 0x2) before the delete");
    unsigned rc = facade->recursiveDelAppIds(11, 3, 4, err, nullptr, 0);
    std::printf("recursiveDelAppIds(backup set 11, level 4) -> %u%s%s\n", rc, rc ? " " : "", rc ? err.c_str() : "");
    if (rc != 0) ++failures;
    if (list("getSubclientList(backup set 11, hide 0x2) after the delete") != 0) ++failures;
    rc = facade->recursiveUndelAppIds(11, 3, 4, err, nullptr);
    std::printf("recursiveUndelAppIds(backup set 11, level 4) -> %u%s%s\n", rc, rc ? " " : "", rc ? err.c_str() : "");
    if (rc != 0) ++failures;
    if (list("getSubclientList(backup set 11, hide 0x2) after the undelete") != before) ++failures;
    return failures;
}

// Side records through the facade: a snapshot workflow with two operations
// and an Oracle RAC node of instance 20, each read back and then removed, so
// the host leaves the database as it found it.
int showSideRecords(AdaptersInterface* a) {
    int failures = 0;
    auto done = [&](unsigned rc, const std::string& err) {
        std::printf(" -> %u%s%s\n", rc, rc ? " " : "", rc ? err.c_str() : "");
        if (rc != 0) ++failures;
    };
    std::string err;
    _SnapshotVolWorkFlowInfo w;
    w.name = "nightly snapshot";
    w.snapshotVolId = 100;
    w.property = "<retain days='7'/>";
    unsigned rc = a->snapshotVolWorkFlowCreate(w, err, nullptr);
    std::printf("snapshotVolWorkFlowCreate(%s): id %lu", w.name.c_str(), w.id);
    done(rc, err);
    rc = a->setWorkFlowOperation(w.id, {1, 2}, {10, 20}, {2, 1}, {1, 2}, nullptr);
    std::printf("setWorkFlowOperation(two operations)");
    done(rc, err);
    std::list<unsigned long> types, values, orders, displays;
    rc = a->getWorkFlowOperation(w.id, types, values, orders, displays, nullptr);
    std::printf("getWorkFlowOperation(%lu):", w.id);
    auto t = types.begin(), v = values.begin(), o = orders.begin();
    for (; t != types.end(); ++t, ++v, ++o) std::printf(" type %lu value %lu order %lu;", *t, *v, *o);
    done(rc, err);
    rc = a->snapshotVolWorkFlowRemove(w.id, err, nullptr);
    std::printf("snapshotVolWorkFlowRemove(%lu)", w.id);
    done(rc, err);

    OracleRacInstanceInfo node;
    node.instaceId = 20;
    node.clientId = 3;
    node.name = "RACDB1";
    node.oracleHome = "/u01/app/oracle";
    node.InstanceOraPasswd = "3";  // the stored form of an empty password
    node.ntPassword = "3";
    rc = a->setRacInstanceList({node}, err, nullptr);
    std::printf("setRacInstanceList(node RACDB1 of instance 20)");
    done(rc, err);
    std::list<OracleRacInstanceInfo> nodes;
    rc = a->getRacInstanceList(20, nodes, err, nullptr);
    std::printf("getRacInstanceList(20):");
    for (const auto& n : nodes) std::printf(" %s on client %ld (%s);", n.name.c_str(), static_cast<long>(n.clientId),
                                            n.oracleHome.c_str());
    done(rc, err);
    if (nodes.size() != 1) ++failures;
    rc = a->removeRacInstanceList(nodes, err, nullptr);
    std::printf("removeRacInstanceList(%zu)", nodes.size());
    done(rc, err);
    return failures;
}

// Operation windows of client alpha (3), agent type 33 and subclient 101:
// rules written, listed in both forms (the records with entity names),
// asked about and deleted, so the host leaves the database as it found it.
int showOperationWindows(AdaptersInterface* a) {
    auto* facade = static_cast<AdaptersInterfaceDB*>(a);
    int failures = 0;
    auto done = [&](const char* what, unsigned rc) {
        std::printf("%s -> %u\n", what, rc);
        if (rc != 0) ++failures;
    };
    std::list<std::string> texts{"nightly backups only"};
    done("setOpRules(client 3, agent type 33, subclient 101: backups 22:00-23:59)",
         a->setOpRules(3, 33, 0, 0, 101, {1}, {127}, {0}, {0}, {79200}, {86340}, {40}, texts, {true}, nullptr, 0));
    std::string text = "no restores in the morning";
    unsigned long ruleId = 0;
    done("setOpRule(client 3: restores 06:00-09:00 on weekdays)",
         a->setOpRule(3, 0, 0, 0, 0, 0, 2, {62}, 0, 0, {21600}, {32400}, {20}, {0}, false, text, ruleId, true,
                      nullptr, 0));
    std::list<unsigned long> ids, ops, days, firsts, lasts, starts, ends, utils;
    std::list<bool> enabled;
    std::list<std::string> descriptions;
    unsigned rc = a->getOpRules(3, 33, 0, 0, 101, 0, ids, ops, days, firsts, lasts, starts, ends, utils, enabled,
                                descriptions, nullptr, 0);
    std::printf("getOpRules(subclient 101, lists):");
    auto s = starts.begin(), e = ends.begin();
    for (auto i = ids.begin(); i != ids.end(); ++i, ++s, ++e) std::printf(" rule %lu %lu-%lu;", *i, *s, *e);
    done("", rc);
    std::list<OperationWindowsRulesListItem> rules;
    rc = facade->getOpRules(3, 0, 0, 0, 0, 0, rules, nullptr, 0, 0);
    std::printf("getOpRules(client 3, records):");
    for (const auto& r : rules)
        std::printf(" rule %lu level %d client %s [%s];", r.id, r.level, r.clientName.c_str(), r.description.c_str());
    done("", rc);
    rc = facade->getOpRules(3, 33, 0, 0, 101, 0, rules, nullptr, 0, 0);
    std::printf("getOpRules(subclient 101, records):");
    for (const auto& r : rules)
        std::printf(" rule %lu %s/%s/%s;", r.id, r.clientName.c_str(), r.wlaName.c_str(), r.subclientName.c_str());
    done("", rc);
    if (rules.size() != 1 || ids.size() != 1) ++failures;
    bool allowed = true, ignore = false;
    unsigned long utilization = 0;
    OpwindowRuleLevel level = OPWINDOW_LEVEL_CLIENT;
    std::string err;
    rc = a->IsOperationAllowed(3, 33, 1, 127, 80000, allowed, ignore, &utilization, level, err, nullptr, 1, 10, 101,
                               0, 0);
    std::printf("IsOperationAllowed(backup of subclient 101 now): %s, level %d, utilization %lu",
                allowed ? "allowed" : "not allowed", static_cast<int>(level), utilization);
    done("", rc);
    done("setOpRules(client 3, agent type 33: none)",
         a->setOpRules(3, 33, 0, 0, 101, {}, {}, {}, {}, {}, {}, {}, texts, {}, nullptr, 0));
    std::printf("deleteOpRules(%lu)", ruleId);
    done("", a->deleteOpRules(ruleId, nullptr));
    return failures;
}

// Job error decision rules stored for the Orvane (2), client group servers
// (1) and client alpha (3) for agent type 33, then read back merged for the
// client and per owner; the client's rules are removed again at the end.
int showJobErrorRules(AdaptersInterface* a) {
    int failures = 0;
    auto owner = [](const char* type, const char* idField, int id) {
        return std::string("<KrEntities_GenericEntity _type_=\"") + type + "\" " + idField + "=\"" +
               std::to_string(id) + "\"/>";
    };
    auto rules = [](const char* tag) {
        return std::string("<App_WlaLevelJobErrorDecisionRuleList><wlaLevelRules isEnabled=\"1\">"
                           "<targetEntity _type_=\"4\" applicationId=\"33\"/><ruleList>"
                           "<ruleList isEnabled=\"1\" tag=\"") +
               tag + "\"/></ruleList></wlaLevelRules></App_WlaLevelJobErrorDecisionRuleList>";
    };
    const struct {
        const char* what;
        std::string entity;
    } owners[] = {{"Orvane 2", owner("1", "orvaneId", 2)},
                  {"client group 1", owner("28", "clientGroupId", 1)},
                  {"client 3", owner("3", "clientId", 3)}};
    for (const auto& o : owners) {
        int rc = a->setJobErrorRules(o.entity, rules(o.what));
        std::printf("setJobErrorRules(%s) -> %d\n", o.what, rc);
        if (rc != 0) ++failures;
    }
    std::string text;
    int rc = a->getJobErrorRules(owners[2].entity, 33, text, 0);
    std::printf("getJobErrorRules(client 3, agent type 33, merged) -> %d %s\n", rc, text.c_str());
    if (rc != 0 || text.find("client group 1") == std::string::npos) ++failures;
    rc = a->getJobErrorRules(owners[1].entity, text);
    std::printf("getJobErrorRules(client group 1) -> %d %s\n", rc, text.c_str());
    if (rc != 0) ++failures;
    for (const auto& o : owners) {
        rc = a->setJobErrorRules(o.entity, "<App_WlaLevelJobErrorDecisionRuleList/>");
        if (rc != 0) ++failures;
    }
    return failures;
}

// Job-manager options of job 900: an option written and read back; the
// newest successful disaster-recovery backup; the job start time of client
// group servers (1) set and removed again.
int showJobOptions(AdaptersInterface* a) {
    auto* facade = static_cast<AdaptersInterfaceDB*>(a);
    int failures = 0;
    std::string err;
    unsigned rc = a->setMiscOption(900, 5, err, 1, 30, "retry after 30 minutes", 2, nullptr);
    std::printf("setMiscOption(job 900, item 5) -> %u%s%s\n", rc, rc ? " " : "", rc ? err.c_str() : "");
    if (rc != 0) ++failures;
    int attribute = 0, intData = 0;
    std::string data;
    unsigned int orvane = 2;
    rc = a->getMiscOption(900, 5, err, attribute, intData, data, orvane, nullptr);
    std::printf("getMiscOption(job 900, item 5) -> %u: attribute %d, value %d [%s]\n", rc, attribute, intData,
                data.c_str());
    if (rc != 0 || intData != 30) ++failures;
    long long job = 0;
    long end = 0;
    rc = a->getLastSuccessFulDRBackup(job, end, err, nullptr);
    std::printf("getLastSuccessFulDRBackup -> %u: job %lld ended %ld\n", rc, job, end);
    if (rc != 0) ++failures;
    // A plain exported member: found by its symbol and called with the object.
    using SetStartTime = unsigned (*)(AdaptersInterfaceDB*, int, int, void*);
    auto setStartTime =
        reinterpret_cast<SetStartTime>(dlsym(g_library, "_ZN19AdaptersInterfaceDB20setJobStartTimeForCGEiiP6DBtran"));
    if (!setStartTime) return failures + 1;
    rc = setStartTime(facade, 1, 3600, nullptr);
    std::printf("setJobStartTimeForCG(group 1, 3600) -> %u\n", rc);
    if (rc != 0) ++failures;
    rc = setStartTime(facade, 1, -1, nullptr);
    std::printf("setJobStartTimeForCG(group 1, none) -> %u\n", rc);
    if (rc != 0) ++failures;
    return failures;
}

// A virtual machine's archive-file link (child 800 of index file 700 on copy
// 4) and a job link (job 31 below job 30), written and read back.
int showVirtualServerLinks(AdaptersInterface* a) {
    int failures = 0;
    std::string err;
    VSAAFLinkInfo link{};
    link.parentIndexAFId = 700;
    link.childAFId = 800;
    link.copyId = 4;
    link.orvaneId = 2;
    link.flags = 1;
    link.VMGUID = "4a1c7e52-vm-web01";
    unsigned rc = a->setVSAAFLink(link, err, nullptr);
    std::printf("setVSAAFLink(child 800 of 700, copy 4) -> %u%s%s\n", rc, rc ? " " : "", rc ? err.c_str() : "");
    if (rc != 0) ++failures;
    VSAAFLinkInfo found{};
    found.childAFId = 800;
    found.copyId = 4;
    found.orvaneId = 2;
    rc = a->LookupVSAAFLink(found, err, nullptr);
    std::printf("LookupVSAAFLink(child 800, copy 4) -> %u: parent %d, VM %s, copy %d, parent copy %d\n", rc,
                found.parentIndexAFId, found.VMGUID.c_str(), found.copyId, found.parentCopyId);
    if (rc != 0 || found.parentIndexAFId != 700) ++failures;
    VSAJobLinkInfo job;
    job.parentJobId = 30;
    job.childJobId = 31;
    job.parentAppId = 100;
    job.childAppId = 101;
    rc = a->setVSAJobLink(job, err, nullptr);
    std::printf("setVSAJobLink(job 31 below 30) -> %u\n", rc);
    if (rc != 0) ++failures;
    VSAJobLinkInfo filter;
    filter.parentJobId = 30;
    std::vector<VSAJobLinkInfo> links;
    rc = a->getVSAJobLink(filter, links, err, nullptr);
    std::printf("getVSAJobLink(parent job 30) -> %u:", rc);
    for (const auto& l : links) std::printf(" job %lld (application %d);", l.childJobId, l.childAppId);
    std::printf("\n");
    if (rc != 0 || links.size() != 1) ++failures;
    return failures;
}

// Sends one request of each of the twenty types the request object (code
// 14) answers, and one of a type it does not know, and prints the replies. Client alpha (3) has no zone, release property or
// snapshot job in the example rows: those answers carry their error.
int showAgentRequests(Factory factory) {
    auto* agent = static_cast<WlaBackupInterface*>(factory(14));
    if (!agent) return 1;
    int failures = 0;
    struct Request {
        const char* what;
        unsigned long type;
        const char* xml;
    } requests[] = {
        {"associated database instances", 0x1EC3FF11, "<Wla_GetAssociatedDBInstancesReq clientId=\"3\"/>"},
        {"virtual-server member servers", 0x1E8E592C, "<App_GetVSMemberServersReq clientId=\"3\"/>"},
        {"client local time", 0x16A1BAB1, "<Wla_GetUTCToLocalTimeofClient clientId=\"3\" UTCTime=\"1700000000\"/>"},
        {"client base version", 0x16B97B58,
         "<Wla_GetClientBaseVersionReq><client clientId=\"3\"/></Wla_GetClientBaseVersionReq>"},
        {"snapshot job", 0x15C35319, "<JobManager_SapHanaBkp internalBackupId=\"example-1\"/>"},
    };
    for (const Request& r : requests) {
        std::string xml = r.xml;
        unsigned rc = agent->handleXMLRequest(0, r.type, xml);
        std::printf("handleXMLRequest(%s) -> %u: %s\n", r.what, rc, xml.c_str());
        if (rc != 0) ++failures;
    }
    // The rows answered by the Oracle object library, the Sybase catalogue
    // and the utility operations. Without the Oracle object library beside
    // this library its rows fail (their results are printed); the others
    // answer 0 here.
    struct UtilityRequest {
        const char* what;
        unsigned long type;
        const char* xml;
        bool answersZero;
    } utilityRequests[] = {
        {"browse error", 0x16E43000, "<Wla_OraBrowseError instanceId=\"7\"/>", false},
        {"RAC job-control host", 0x16E1C978, "<Wla_GetRacJobControlHostReq/>", false},
        {"database content", 0x16D397E0, "<Wla_OraDatabaseContent instanceId=\"7\" contentFlag=\"1\"/>", false},
        {"configuration keys", 0x16B92889, "<Wla_RegKeyList/>", true},
        {"repository update", 0x16B90E59, "<Wla_OraDatabase instanceId=\"7\"/>", false},
        {"Sybase catalogue entry", 0x16B51747, "<Wla_WlaBackupInfo/>", false},
        {"data size", 0x16B25BA9, "<Wla_OraDataSize instanceId=\"7\"/>", false},
        {"object list", 0x16974DDB, "<Wla_OraObjectList instanceId=\"7\"/>", false},
        {"database paths", 0x16949A08, "<Wla_ClientDatabasePaths><client clientId=\"3\"/></Wla_ClientDatabasePaths>",
         true},
        {"backup phase", 0x1691AAD6, "<Wla_OraBkpPhaseCheck instanceId=\"7\"/>", false},
        {"proxy install directory", 0x1658CA96, "<Wla_GetProxyDBInstallDirReq/>", true},
        {"block tracking on a RAC node", 0x1653DD76, "<Wla_DisableBlockLevelOnRacNodeWorkQReq/>", false},
        {"redirect paths", 0x163BA6BD, "<Wla_OracleDB2DatabasePaths/>", false},
        {"Sybase catalogue query", 0x162A1085,
         "<Wla_WlaBackupInfo><sybaseDBBackupInfo operation=\"4\" jobId=\"1\"/></Wla_WlaBackupInfo>", true},
        {"RAC discovery without a node", 0x161DC363, "<Wla_DiscoverAppClusterEntities/>", true},
    };
    for (const UtilityRequest& r : utilityRequests) {
        std::string xml = r.xml;
        unsigned rc = agent->handleXMLRequest(0, r.type, xml);
        std::printf("handleXMLRequest(%s) -> %u: %s\n", r.what, rc, xml.c_str());
        if (r.answersZero && rc != 0) ++failures;
    }
    std::string xml = "<Unknown/>";
    unsigned rc = agent->handleXMLRequest(0, 0x12345678, xml);
    std::printf("handleXMLRequest(unknown type) -> %u: %s\n", rc, xml.c_str());
    if (rc != 0 || xml != "<Unknown/>") ++failures;
    delete agent;
    return failures;
}

// Client alpha's (3) firewall and network configuration through the facade:
// first the sections up to the options (mask 0x1F), then every section
// (mask 0x3FF), each printed.
int showFirewall(AdaptersInterface* a) {
    int failures = 0;
    for (int mask : {0x1F, 0x3FF}) {
        FirewallConfigurations cfg;
        cfg.mask = mask;
        long rc = a->LookupFirewallRelationships(3, cfg, nullptr);
        std::printf("LookupFirewallRelationships(3, mask 0x%X) -> %ld\n", mask, rc);
        if (rc != 0) ++failures;
        std::printf("  port ranges:");
        for (const auto& r : cfg.portRanges) std::printf(" %d-%d", r.startPort, r.endPort);
        std::printf("\n  restricted to:");
        for (const auto& r : cfg.restrictionsTo) std::printf(" %s (type %d)", r.client.clientName.c_str(), r.restrictionType);
        std::printf("\n  restricted from:");
        for (const auto& r : cfg.restrictionsFrom) std::printf(" %s (type %d)", r.client.clientName.c_str(), r.restrictionType);
        std::printf("\n  outgoing routes:");
        for (const auto& r : cfg.outGoingRoutes)
            std::printf(" to %s via %d (%s)", r.remoteClient.clientName.c_str(), r.proxyClientId, r.routeText5.c_str());
        std::printf("\n  options: configType %d, options row %d, DMZ %d, tunnel port %d, keep-alive %d s, SSL %d, "
                    "lock-down %d, wildcard proxy %d, extended route option %d\n",
                    cfg.configType, cfg.hasFirewallOptions, cfg.isDMZ, cfg.tunnelConnectionPort, cfg.keepAliveSeconds,
                    cfg.forceSSL, cfg.lockDown, cfg.useWildCardProxy, cfg.extendedRouteOption);
        if (mask != 0x3FF) continue;
        std::printf("  throttling: %zu clients, %zu schedule entries, list flag %d\n", cfg.throttleClients.size(),
                    cfg.throttleSchedule.size(), cfg.throttleListFlag);
        std::printf("  simple firewall: network %d, connection %d, proxy %s\n", cfg.networkTypeHB,
                    cfg.connectionTypeHB, cfg.proxyHB.clientName.c_str());
        std::printf("  port mappings:");
        for (const auto& m : cfg.tppmMappings)
            std::printf(" %s:%d -> %s:%d", m.fromClient.clientName.c_str(), m.fromPort, m.toClient.clientName.c_str(),
                        m.toPort);
        std::printf("\n  VPN: %zu client rules; remote access: services 0x%X, %zu users\n", cfg.vpnClientRules.size(),
                    cfg.rcaServices, cfg.rcaUsers.size());
        std::printf("  HTTP proxy: %s:%d (type %d)\n", cfg.httpProxyHost.c_str(), cfg.httpProxyPort,
                    cfg.httpProxyConfigType);
        if (cfg.portRanges.empty() || cfg.outGoingRoutes.empty() || cfg.tppmMappings.empty() || cfg.httpProxyHost.empty())
            ++failures;
    }
    return failures;
}

// The directory providers and the media agents (with their addresses) of
// the local Orvane, and a port mapping asked by domain.
int showNetworkLookups(AdaptersInterface* a) {
    int failures = 0;
    std::list<unsigned long> ids, flags;
    std::list<std::string> hosts, domains;
    std::list<bool> enabled;
    std::string err;
    unsigned rc = a->getProvidersList(ids, hosts, domains, enabled, flags, err, 2, nullptr);
    std::printf("getProvidersList(service type 2) -> %u:", rc);
    auto h = hosts.begin();
    auto d = domains.begin();
    for (auto i = ids.begin(); i != ids.end(); ++i, ++h, ++d) std::printf(" %lu %s (%s);", *i, d->c_str(), h->c_str());
    std::printf("\n");
    if (rc != 0 || ids.empty()) ++failures;
    std::string xml;
    rc = a->getMAList(2, xml, err, nullptr);
    std::printf("getMAList(2) -> %u %s\n", rc, xml.c_str());
    if (rc != 0 || xml.find("127.0.0.1") == std::string::npos) ++failures;
    unsigned long client = 0;
    std::string name;
    int port = 0;
    rc = a->getTppmMapping(std::string("corp.example.net"), 636, client, name, port, err, nullptr);
    std::printf("getTppmMapping(corp.example.net, 636) -> %u: client %lu %s port %d\n", rc, client, name.c_str(), port);
    if (rc != 0 || client != 3) ++failures;
    return failures;
}

// A request through the XML gateway to the example event-manager library
// (built next to the library, which is where the gateway loads it from).
int showGateway(AdaptersInterface* a) {
    auto* facade = static_cast<AdaptersInterfaceDB*>(a);
    std::string xml = "<App_GetHTTPProxySettingsReq clientId=\"3\"/>", err;
    long rc = facade->handleXMLReq(1, 507064075, xml, err, "example", 0);
    std::printf("handleXMLReq(507064075) -> %ld %s\n", rc, xml.c_str());
    return rc != 0 || xml.find("handled") == std::string::npos ? 1 : 0;
}

int showFacade(AdaptersInterface* a) {
    int failures = 0;
    struct Call {
        const char* what;
        unsigned (*run)(AdaptersInterface*, std::list<unsigned long>&, std::list<std::string>&, std::string&);
    } calls[] = {
        {"getOrvaneList(parent 2)",
         [](AdaptersInterface* f, auto& i, auto& n, auto& e) { return f->getOrvaneList(i, n, e, 2, nullptr, false); }},
        {"getClientList(hide 0)",
         [](AdaptersInterface* f, auto& i, auto& n, auto& e) { return f->getClientList(i, n, e, 2, nullptr, 0); }},
        {"getClientList(hide 0x82)",
         [](AdaptersInterface* f, auto& i, auto& n, auto& e) { return f->getClientList(i, n, e, 2, nullptr, 0x82); }},
        {"getClientList(group 1)",
         [](AdaptersInterface* f, auto& i, auto& n, auto& e) { return f->getClientList(i, n, e, 2, 1, nullptr, 0); }},
        {"getClientGroupList(all)",
         [](AdaptersInterface* f, auto& i, auto& n, auto& e) { return f->getClientGroupList(i, n, e, 2, nullptr, 0); }},
        {"getClientGroupList(hide 0x400)",
         [](AdaptersInterface* f, auto& i, auto& n, auto& e) {
             return f->getClientGroupList(i, n, e, 2, nullptr, 0x400);
         }},
        {"getClientGroupList(client 3)",
         [](AdaptersInterface* f, auto& i, auto& n, auto& e) {
             return f->getClientGroupList(i, n, e, 2, 3, nullptr, 0);
         }},
        {"getClientListOfType(platform 1)",
         [](AdaptersInterface* f, auto& i, auto& n, auto& e) {
             return f->getClientListOfType(i, n, e, 2, 1, nullptr, false);
         }},
        {"getClientListByAppType(33)",
         [](AdaptersInterface* f, auto& i, auto& n, auto& e) {
             return f->getClientListByAppType(i, n, e, 2, 33, nullptr);
         }},
        {"getClientListByAppGroup(1)",
         [](AdaptersInterface* f, auto& i, auto& n, auto& e) {
             return f->getClientListByAppGroup(i, n, e, 2, 1, nullptr);
         }},
        {"getAllClientNetHostName",
         [](AdaptersInterface* f, auto& i, auto& n, auto& e) { return f->getAllClientNetHostName(2, i, n, e, nullptr); }},
    };
    for (const Call& c : calls) {
        std::list<unsigned long> ids;
        std::list<std::string> names;
        std::string err;
        unsigned rc = c.run(a, ids, names, err);
        print(c.what, rc, err, ids, names);
        if (rc != 0) ++failures;
    }
    std::list<unsigned long> ids, osIds;
    std::list<std::string> names;
    std::string err;
    unsigned rc = a->getClientList(ids, names, osIds, err, nullptr, false);
    print("getClientList(with operating systems)", rc, err, ids, names);
    std::printf("  operating systems:");
    for (unsigned long os : osIds) std::printf(" %lu", os);
    std::printf("\n");
    if (rc != 0) ++failures;
    failures += showEntityTree(a);
    failures += showSideRecords(a);
    failures += showCascade(a);
    failures += showOperationWindows(a);
    failures += showJobErrorRules(a);
    failures += showJobOptions(a);
    failures += showVirtualServerLinks(a);
    failures += showFirewall(a);
    failures += showNetworkLookups(a);
    failures += showGateway(a);
    std::string keys;
    rc = a->lookupkeys(KrEntities::ENTITY_CLIENT, 3, keys, err, nullptr);
    std::printf("lookupkeys -> 0x%x [%s]\n", rc, err.c_str());
    if (rc != 0xa0010) ++failures;
    return failures;
}

// One client through the client interface: created, modified once with
// nothing changed and once with only its release changed, given a property
// and removed again, so the host leaves the database as it found it.
int showClientLifecycle(ClientInterface* c) {
    int failures = 0;
    auto done = [&](unsigned rc, const std::string& err, unsigned expected = 0) {
        std::printf(" -> %u%s%s\n", rc, rc ? " " : "", rc ? err.c_str() : "");
        if (rc != expected) ++failures;
    };
    ClientPlatformInfo platforms[3];
    for (int i = 0; i < 3; ++i) platforms[i].platformType = i + 1;
    platforms[0].installDir = "/opt/example";
    _AppClientInfo info;
    info.clientName = "example-host-client";
    info.clientNetHostName = "example-host-client.example.net";
    info.hbHostname = "server.example.net";
    info.releaseId = 16;
    std::string err;
    unsigned rc = c->create(info, platforms, err, nullptr);
    std::printf("client create(%s)", info.clientName.c_str());
    done(rc, err);
    const unsigned long id = info.clientId;
    rc = c->modify(info, platforms, err, nullptr);
    std::printf("client modify(unchanged)");
    done(rc, err);
    info.releaseId = 15;
    rc = c->modify(info, platforms, err, nullptr);
    std::printf("client modify(release 15)");
    done(rc, err);
    _AppClientInfo stored;
    stored.clientId = id;
    ClientPlatformInfo read[3];
    for (int i = 0; i < 3; ++i) read[i].platformType = i + 1;
    rc = c->lookup(stored, read, err, nullptr);
    std::printf("client lookup: release %ld, install dir %s", stored.releaseId, read[0].installDir.c_str());
    done(rc, err);
    if (stored.releaseId != 15) ++failures;
    ApplProperty prop("Example Host Note", 1, "opened a database it did not create", 0);
    rc = c->setProperties(id, {&prop}, false, err, nullptr, nullptr);
    std::printf("client setProperties(Example Host Note)");
    done(rc, err);
    rc = c->remove(id, err, nullptr);
    std::printf("client remove");
    done(rc, err);
    rc = c->lookup(stored, read, err, nullptr);
    std::printf("client lookup after the removal");
    done(rc, err, 100);
    return failures;
}

}  // namespace

// A monitoring policy through the log-monitoring object (code 13): the
// policy with a criterion, an association of client alpha (3) and a link to
// template 1, two settings written and read back, the criteria listed (a
// plain exported member, found by its symbol), then the rows removed.
int showLogMonitoring(Factory factory) {
    auto* lm = static_cast<LogMonitorInterfaceDB*>(factory(13));
    if (!lm) return 1;
    int failures = 0;
    std::string err;
    const unsigned long orvane = 2, flags = 3, group = 0, monitoringType = 6;
    unsigned long policy = 0, criterion = 0, templateId = 0;
    unsigned rc = lm->insertInTemplateTable(orvane, "example access log", "<LogMonitoring_LMTemplate/>",
                                            "lines of the web server's access log", templateId, monitoringType, 0,
                                            err, nullptr);
    std::printf("insertInTemplateTable -> %u: template %lu\n", rc, templateId);
    if (rc != 0) {
        delete lm;
        return 1;
    }
    rc = lm->insertInMonitoringPolicyTable(orvane, "example web logs", "the web server's access logs", false,
                                                    err, policy, nullptr);
    std::printf("insertInMonitoringPolicyTable -> %u: policy %lu\n", rc, policy);
    if (rc != 0) {
        delete lm;
        return 1;
    }
    rc = lm->insertInCriteriaTable(orvane, policy, templateId, "<LogMonitoring_ConditionsList name=\"errors\"/>", 2,
                                   criterion, err, nullptr);
    std::printf("insertInCriteriaTable -> %u: criterion %lu\n", rc, criterion);
    if (rc != 0) ++failures;
    int exclude = 0;
    const unsigned int client = 3;
    rc = lm->insertInMonitorAssocEntityTable(orvane, policy, flags, group, client, exclude, err, nullptr);
    std::printf("insertInMonitorAssocEntityTable(client 3) -> %u\n", rc);
    if (rc != 0) ++failures;
    rc = lm->insertInMonitorTemplateAssocTable(orvane, policy, templateId, err, nullptr);
    std::printf("insertInMonitorTemplateAssocTable(template %lu) -> %u\n", templateId, rc);
    if (rc != 0) ++failures;
    const unsigned int id = static_cast<unsigned int>(policy);
    const ApplProperty settings[] = {ApplProperty("Monitoring Type", 7, "6", 0),
                                     ApplProperty("Content", 1, "<LogMonitoring_SysMonContentList osFlag=\"1\"/>", 0)};
    for (const ApplProperty& p : settings) {
        rc = lm->setProperties(orvane, id, p, err, nullptr);
        std::string value;
        unsigned back = lm->getProperties(orvane, id, p.getName(), value, err, nullptr);
        std::printf("setProperties(%s) -> %u, getProperties -> %u: %s\n", p.getName().c_str(), rc, back,
                    value.c_str());
        if (rc != 0 || back != 0 || value != p.getValue()) ++failures;
    }
    using Criterias = unsigned (*)(LogMonitorInterfaceDB*, unsigned int, unsigned int, std::string&, std::string&,
                                   void*);
    auto criterias = reinterpret_cast<Criterias>(dlsym(
        g_library,
        "_ZN21LogMonitorInterfaceDB28getLogMonitorPolicyCriteriasEjjRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES6_Pv"));
    if (!criterias) {
        ++failures;
    } else {
        std::string reply;
        rc = criterias(lm, static_cast<unsigned int>(orvane), id, reply, err, nullptr);
        std::printf("getLogMonitorPolicyCriterias -> %u: %s\n", rc, reply.c_str());
        if (rc != 0 || reply.find("criteriaId=\"" + std::to_string(criterion) + "\"") == std::string::npos) ++failures;
    }
    // The policy as the console reads it back (one-policy detail, through
    // the object's virtual slot) and as the monitored client's agent asks for
    // it through the request dispatcher.
    const std::string idText = std::to_string(policy);
    std::string detail = "<LogMonitoring_GetMonitoringPolicyReq policyId=\"" + idText + "\"/>";
    rc = lm->getMonitoringPoliciesList(orvane, 1, 0, 0x23B28B8E, detail);
    std::printf("getMonitoringPoliciesList(policy %lu) -> %u: %s\n", policy, rc, detail.c_str());
    if (rc != 0 || detail.find("monitoringPolicyId=\"" + idText + "\"") == std::string::npos ||
        detail.find("example web logs") == std::string::npos)
        ++failures;
    std::string agent = "<LogMonitoring_GetSynchedMonitoringPolicyDetailsReq clientId=\"" + std::to_string(client) +
                        "\"><monitoringPolicyIds>" + idText +
                        "</monitoringPolicyIds></LogMonitoring_GetSynchedMonitoringPolicyDetailsReq>";
    rc = lm->logMonitoringOperation(orvane, 0x23BB2D4C, agent);
    std::printf("logMonitoringOperation(agent policy details, client %u) -> %u: %s\n", client, rc, agent.c_str());
    if (rc != 0 || agent.find("monitoringPolicyId=\"" + idText + "\"") == std::string::npos ||
        agent.find("templateId=\"" + std::to_string(templateId) + "\"") == std::string::npos)
        ++failures;
    const struct {
        const char* what;
        unsigned (LogMonitorInterfaceDB::*remove)(unsigned long, unsigned int, std::string&, void*);
    } removals[] = {
        {"criteria", &LogMonitorInterfaceDB::removeCriteriaEntryForMonitoringPolicyId},
        {"template links", &LogMonitorInterfaceDB::removeMonitorTemplateEntryForMonitoringPolicyId},
        {"associations", &LogMonitorInterfaceDB::removeMonitorTemplateAssocTableForMonitoringPolicyId},
    };
    for (const auto& r : removals) {
        rc = (lm->*r.remove)(orvane, id, err, nullptr);
        std::printf("remove %s of policy %u -> %u\n", r.what, id, rc);
        if (rc != 0) ++failures;
    }
    delete lm;
    return failures;
}

int main(int argc, char** argv) {
    const char* lib = argc > 1 ? argv[1] : "./libAppMgrDB.so";
    void* h = dlopen(lib, RTLD_NOW);
    if (!h) {
        std::fprintf(stderr, "cannot load %s: %s\n", lib, dlerror());
        return 1;
    }
    g_library = h;
    Factory factory = reinterpret_cast<Factory>(dlsym(h, "getLibraryInterface"));
    if (!factory) {
        std::fprintf(stderr, "getLibraryInterface not exported: %s\n", dlerror());
        return 1;
    }
    int failures = 0;
    for (int code = 1; code <= 16; ++code) {
        void* obj = factory(code);
        std::printf("code %2d -> %s\n", code, obj ? "object" : "null");
        if (!obj) ++failures;
        release(code, obj);
    }
    for (int code : {0, 17, -1, 1000}) {
        void* obj = factory(code);
        std::printf("code %d -> %s\n", code, obj ? "object" : "null");
        if (obj) ++failures;
    }
    std::printf("%s\n", failures ? "FAILED" : "all interface objects obtained and released");
    auto* facade = static_cast<AdaptersInterface*>(factory(1));
    int listFailures = facade ? showFacade(facade) : 1;
    delete facade;
    std::printf("%s\n", listFailures ? "FAILED: main facade lists" : "main facade lists read");
    const int agentFailures = showAgentRequests(factory);
    std::printf("%s\n", agentFailures ? "FAILED: database-agent requests" : "database-agent requests answered");
    const int monitorFailures = showLogMonitoring(factory);
    std::printf("%s\n", monitorFailures ? "FAILED: log-monitoring policy" : "log-monitoring policy written, read and removed");
    auto* clients = static_cast<ClientInterface*>(factory(4));
    int clientFailures = clients ? showClientLifecycle(clients) : 1;
    delete clients;
    std::printf("%s\n", clientFailures ? "FAILED: client life" : "client created, modified and removed");
    return failures || listFailures || monitorFailures || clientFailures ? 1 : 0;
}
