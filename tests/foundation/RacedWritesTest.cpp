// Every writing operation raced against itself: two processes of three
// threads each call it a few times on one key or name, with no transaction
// of the caller's, and again with each call on the caller's own transaction
// (as a host makes one: DBtran, startTran, the call, commit or roll back;
// made again while it answers busy, a few times). Afterwards the rows must
// be what running the same calls one after another gives, and each answer
// one that such an order gives: the work done once (or once per call that
// answered it), the other calls refused as an earlier call would refuse
// them, busy only after the retries; never a row doubled, an addition
// lost, two defaults or two of one name, nor a failure such as a key
// violation or a lost conflict answered as the call's own.
//
// One table of cases, a row per operation: the SQL it needs first, the
// call, the answer that says a call did the work and the one that says an
// earlier call had done it, and the query of what the calls leave with the
// number it must give. The calls run in two processes the test program
// starts again on the test's database (tests/support/AnotherProcess.h),
// so the race is between services sharing one database, on whichever
// engine the tests run. The processes run the rows one after another,
// each row's threads starting together once both processes are ready.
//
// A row that fails today on an engine is marked so: the whole table runs
// without it, and it stands as a test of its own that is skipped there,
// naming itself, until the writes it races hold beside another writer
// (APPMGR_TEST_RACES=all runs it all the same).
#include "../support/AnotherProcess.h"
#include "../support/LayerSql.h"
#include "../support/TestDatabase.h"

#include "applib/ApplProperty.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "entities/appids/BSInterface.h"
#include "entities/clients/CACertificateInterface.h"
#include "entities/clients/ClientGroupInterface.h"
#include "entities/clients/ClientInterface.h"
#include "entities/clients/GlobalParamInterface.h"
#include "entities/instances/InstInterface.h"
#include "entities/instances/SCInterface.h"
#include "foundation/ResultCodes.h"
#include "logmonitor/LogMonitorInterface.h"
#include "server/MailBoxDelegateInterface.h"
#include "server/SnapInterface.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" void* getLibraryInterface(int code);

namespace {

constexpr int kProcesses = 2, kThreads = 3, kCalls = 3;
constexpr int kHostRetries = 5;      // a host's own transaction made again while it answers busy
constexpr int kPolls = 300000;       // waits of 200 microseconds for the other side of the test
const std::string kBusy = std::to_string(DB_ERR_BUSY);

// One call of a race: who makes it, and the caller's transaction (null: none).
struct Turn {
    int process, thread, call;
    DBtran* tran;
    // A number no other call of the race has.
    int unique() const { return (process * kThreads + thread) * 10 + call; }
};

// A call's answer as the race records it: its result code, with a word
// where the code alone does not tell (an alert create answers 0 either way).
struct Answered {
    int process, thread, call;
    std::string answer;
    std::string err;
};
using Answers = std::vector<Answered>;

int count(const Answers& all, const std::string& answer) {
    int n = 0;
    for (const Answered& a : all) n += a.answer == answer;
    return n;
}

template <class I>
std::unique_ptr<I> made(int code) {
    return std::unique_ptr<I>(static_cast<I*>(getLibraryInterface(code)));
}
std::list<const ApplProperty*> ptrs(const std::vector<ApplProperty>& v) {
    std::list<const ApplProperty*> l;
    for (const auto& p : v) l.push_back(&p);
    return l;
}

// How many rows (or how much) the calls must leave, from their answers.
using Want = long long (*)(const Answers&);
// The work is done once, by whichever call came first.
long long once(const Answers& a) { return a.size() == static_cast<size_t>(count(a, kBusy)) ? 0 : 1; }

// Where a row fails today: the engine, and whether the calls ran alone or
// on the caller's transaction.
enum KnownToFail : unsigned {
    kNone = 0,
    kSqliteAlone = 1,
    kSqliteCallers = 2,
    kServerAlone = 4,
    kServerCallers = 8,
    kServer = kServerAlone | kServerCallers,
};

struct Race {
    const char* name;                  // the operation (the test's name where it stands alone)
    std::string (*setUp)(int calls);   // SQL run before the race ("" none), given the calls per thread
    std::string (*call)(const Turn&, std::string& err);
    const char* done;                  // the answer of a call that did the work
    const char* refused;               // the answer of a call an earlier one forestalled, or null
    const char* counted;               // a query: the rows (or the total) the calls leave
    Want want;                         // what it must give
    const char* current;               // a query that must give 1 (a name's one current row), or null
    unsigned knownToFail;
    int calls;                         // per thread
};

// ---- the calls ----------------------------------------------------------

std::string code(unsigned rc) { return std::to_string(rc); }

std::string setMiscOption(const Turn& t, std::string& err) {
    auto a = made<AdaptersInterface>(1);
    return code(a->setMiscOption(7001 + t.call, 5, err, 2, t.unique(), "raced", 2, t.tran));
}
std::string setJobStartTimeForCG(const Turn& t, std::string&) {
    auto a = made<AdaptersInterfaceDB>(1);
    return code(a->setJobStartTimeForCG(4, 100 + t.thread, t.tran));
}
std::string setVSAAFLink(const Turn& t, std::string& err) {
    auto a = made<AdaptersInterface>(1);
    VSAAFLinkInfo link{300, 301, 1, 0, 2, t.unique(), "raced-vm"};
    return code(a->setVSAAFLink(link, err, t.tran));
}
std::string createClientGroup(const Turn& t, std::string& err) {
    auto g = made<ClientGroupInterface>(10);
    _AppClientGroupInfo info;
    info.clientGroupName = "raced group";
    return code(g->create(info, err, t.tran));
}
// Every call renames a group of its own to one name.
std::string renameClientGroup(const Turn& t, std::string& err) {
    auto g = made<ClientGroupInterface>(10);
    _AppClientGroupInfo info;
    info.clientGroupId = 1000 + t.unique();
    info.clientGroupName = "raced name";
    return code(g->update(info, err, t.tran));
}
std::string createAlert(const Turn& t, std::string& err) {
    auto a = made<AdaptersInterface>(1);
    std::string xml =
        "<KRGui_AlertCreateReq ownerId=\"4\"><alertDetail><alert><alert name=\"raced alert\"/></alert>"
        "<notifMsgs notifType=\"512\"/></alertDetail></KRGui_AlertCreateReq>";
    const unsigned rc = a->controlALertsSystem(2, 7, 9, 0x10003EF, xml, err, t.tran);
    // Answered 0 either way: the reply names the new alert's id when it made one.
    return rc != 0 ? code(rc) : xml.find("alertId=\"") != std::string::npos ? "0 created" : "0 refused";
}
// Every call writes one property of the client, a value of its own, history kept.
std::string setClientProperty(const Turn& t, std::string& err) {
    auto c = made<ClientInterface>(4);
    const std::vector<ApplProperty> one = {ApplProperty("raced", 1, "v" + std::to_string(t.unique()), 0)};
    return code(c->setProperties(7, ptrs(one), true, err, t.tran, nullptr));
}
// Every call rewrites the same 1000 properties of the subclient (written
// through the staging table), each to a value of its own, history kept.
std::string stagedSubclientProperties(unsigned long subclient, const Turn& t, std::string& err) {
    auto s = made<SCInterface>(8);
    std::vector<ApplProperty> set;
    for (int i = 0; i < 1000; ++i)
        set.emplace_back("staged " + std::to_string(i), 1, "v" + std::to_string(t.unique()), 0);
    return code(s->setProperties(subclient, ptrs(set), true, err, t.tran, nullptr));
}
std::string setStagedSubclientProperties(const Turn& t, std::string& err) { return stagedSubclientProperties(10, t, err); }
// Thread 0 adds a new property of the subclient at each call, one at a
// time; the other threads rewrite 1000 of its properties through the staging table.
std::string setSubclientPropertiesBesideStaged(const Turn& t, std::string& err) {
    if (t.thread != 0) return stagedSubclientProperties(11, t, err);
    auto s = made<SCInterface>(8);
    const std::vector<ApplProperty> one = {ApplProperty("single " + std::to_string(t.unique()), 1, "v", 0)};
    return code(s->setProperties(11, ptrs(one), true, err, t.tran, nullptr));
}
// Every call adds 10 to the policy's total of indexed data.
std::string addIndexedSize(const Turn& t, std::string&) {
    auto lm = made<LogMonitorInterface>(13);
    std::string xml = "<LogMonitoring_LMSetIterationSize indexedSize=\"10\" monitoringPolicyId=\"1\">"
                      "</LogMonitoring_LMSetIterationSize>";
    (void)t;
    return code(lm->logMonitoringOperation(2, 0x2390DADD, xml));
}

std::string setPlatformInfo(const Turn& t, std::string&) {
    auto a = made<AdaptersInterface>(1);
    return code(a->setPlatformInfo(7, 3, "/opt/raced/" + std::to_string(t.unique()), 0, t.tran));
}
std::string setClientFileContent(const Turn& t, std::string&) {
    auto a = made<AdaptersInterface>(1);
    return code(a->setClientFileContent(7, "raced.cfg", "content " + std::to_string(t.unique()), t.tran));
}
std::string setVSAJobLink(const Turn& t, std::string& err) {
    auto a = made<AdaptersInterface>(1);
    VSAJobLinkInfo link;
    link.childAppId = 41;
    link.childJobId = 4001;
    link.parentAppId = 40;
    link.parentJobId = 4000;
    link.orvaneId = 2;
    link.flags = t.unique();
    return code(a->setVSAJobLink(link, err, t.tran));
}
// Every call writes the key's one row, a value of its own, history kept.
std::string setComponentProp(const Turn& t, std::string& err) {
    auto a = made<AdaptersInterface>(1);
    unsigned long id = 0;
    return code(a->setComponentProp(id, 1100, static_cast<ComponentTypeEnum>(7), 40, static_cast<PROPERTY_ENUM>(2),
                                    true, static_cast<unsigned long>(t.unique()), 0, "", err, false, t.tran));
}
std::string addCloudClient(const Turn& t, std::string& err) {
    auto a = made<AdaptersInterface>(1);
    return code(a->addCloudClient(7, 1 + t.thread, 50, err, t.tran));
}
std::string setClientGroupList(const Turn& t, std::string& err) {
    auto a = made<AdaptersInterface>(1);
    return code(a->setClientGroupList(7, {40}, 1, err, t.tran));
}
// Every call adds a calendar of its own as the default one.
std::string setDefaultCalendar(const Turn& t, std::string& err) {
    auto a = made<AdaptersInterface>(1);
    CustomCalendarInfo cal;
    cal.beginYear = 2026;
    cal.beginMonth = 1;
    cal.beginDate = 1;
    cal.noOfyears = 1;
    cal.isDefault = 1;
    cal.name = "raced calendar " + std::to_string(t.unique());
    return code(a->setCustomCalList(cal, err, t.tran));
}
std::string setCACertificateInfo(const Turn& t, std::string& err) {
    auto c = made<CACertificateInterface>(15);
    _AppCACertificateInfo info;
    info.certId = 55;
    info.cert = "cert " + std::to_string(t.unique());
    info.key = "key";
    return code(static_cast<unsigned>(c->setCACertificateInfo(info, err, t.tran)));
}
std::string setSnapInfo(const Turn& t, std::string& err) {
    auto s = made<SnapInterface>(11);
    _AppSnapInfo info;
    info.hostName = "raced host";
    info.userName = "u" + std::to_string(t.unique());
    return code(s->setSnapInfo(info, err, t.tran));
}
std::string setMailBoxDelegate(const Turn& t, std::string& err) {
    auto m = made<MailBoxDelegateInterface>(12);
    _MailBoxDelegateInfo info;
    info.mailboxUserGUID = "raced-mailbox";
    info.mailboxUserName = "box";
    info.delegateUserGUID = "d" + std::to_string(t.unique());
    info.exchangeClientId = 7;
    return code(m->setMailBoxDelegate(info, err, t.tran));
}
std::string setGlobalParam(const Turn& t, std::string& err) {
    auto g = made<GlobalParamInterface>(9);
    return code(g->setProperty(ApplProperty("raced param", 1, "v" + std::to_string(t.unique()), 0), err, true, t.tran));
}
// Every call renames an instance of its own (one client, one agent type) to one name.
std::string renameInstance(const Turn& t, std::string& err) {
    auto i = made<InstInterface>(6);
    long status = 0;
    return code(i->update(1000 + t.unique(), "raced instance", status, false, 0, 0, err, t.tran));
}
// Every call renames a backup set of its own (one instance) to one name.
std::string renameBackupSet(const Turn& t, std::string& err) {
    auto b = made<BSInterface>(7);
    long status = -1;
    return code(b->update(1000 + t.unique(), "raced set", status, false, 0, 0, 0, "", err, t.tran));
}
// Every call renames a subclient of its own (one backup set) to one name.
std::string renameSubclient(const Turn& t, std::string& err) {
    auto s = made<SCInterface>(8);
    long status = -1;
    return code(s->update(1000 + t.unique(), "raced subclient", status, false, 0, 0, err, t.tran));
}

// Every call adds a subclient policy of one name.
std::string createSubclientPolicy(const Turn& t, std::string& err) {
    auto b = made<BSInterface>(7);
    unsigned long id = 0;
    return code(b->create("raced policy", id, 0, 0, 2, "", err, t.tran));
}
// Every call copies policy 50 under one new name (answered 0 either way:
// the copy's id, or 0 where a policy holds the name).
std::string cloneSubclientPolicy(const Turn& t, std::string& err) {
    auto b = made<BSInterface>(7);
    std::string name = "raced clone";
    unsigned long id = 0;
    const unsigned rc = b->cloneSubclientPolicy(50, name, id, err, t.tran);
    return rc != 0 ? code(rc) : id != 0 ? "0 copied" : "0 refused";
}
// Every call adds an operation window rule of its own to client 7 (the table numbers its ids).
std::string addOpWindowRule(const Turn& t, std::string&) {
    auto a = made<AdaptersInterface>(1);
    std::string description = "raced rule";
    unsigned long id = 0;
    return code(a->setOpRule(7, 33, 0, 0, 0, 0, 1 + t.unique(), {127}, 0, 0, {0}, {86340}, {30}, {0}, false,
                             description, id, true, t.tran, 0));
}

// ---- what they leave ----------------------------------------------------

long long perDone(const Answers& a) { return count(a, "0"); }
// Every call of one number (the i-th of every thread) on a key of its own:
// each key's work done once.
long long oncePerKey(const Answers& a) {
    std::set<int> keys;
    for (const Answered& x : a)
        if (x.answer != kBusy) keys.insert(x.call);
    return static_cast<long long>(keys.size());
}
long long perCopy(const Answers& a) { return count(a, "0 copied"); }
long long thousandPerDone(const Answers& a) { return 1000 * count(a, "0"); }
// The staged names once, and every single name that was answered 0.
long long stagedAndSingles(const Answers& a) {
    long long singles = 0, staged = 0;
    for (const Answered& x : a) (x.thread == 0 ? singles : staged) += x.answer == "0";
    return singles + (staged ? 1000 : 0);
}
// Every call that was not answered busy after its runs again adds 10.
long long tenPerCall(const Answers& a) { return 10 * (static_cast<long long>(a.size()) - count(a, kBusy)); }

// What every row may write under: client 7, its subclients 10 and 11 in
// backup set 22, client group 40, monitoring policy 1.
const char* const kCommonRows =
    "INSERT INTO APP_Client (id, name) VALUES (7, 'c7');"
    "INSERT INTO APP_BackupSetName (id, name, modified) VALUES (22, 'bs', 5);"
    "INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName) VALUES "
    "(10, 7, 33, 7, 22, 'a'), (11, 7, 33, 7, 22, 'b');"
    "INSERT INTO APP_ClientGroup (id, name, description) VALUES (40, 'g40', '');"
    "INSERT INTO APP_MonitoringPolicy (monitorPolicyId, orvaneId, MonitorPolicyName, description, status) "
    "VALUES (1, 2, 'alpha', 'd1', 0)";

std::string nothing(int) { return ""; }
// "<prefix>(...), (...)" with one entry per call, values(1000 + the call's unique number).
std::string perCall(int calls, const std::string& prefix, std::string (*values)(int id)) {
    std::string sql = prefix;
    bool first = true;
    for (int p = 0; p < kProcesses; ++p)
        for (int t = 0; t < kThreads; ++t)
            for (int c = 0; c < calls; ++c) {
                sql += (first ? "(" : ", (") + values(1000 + Turn{p, t, c, nullptr}.unique()) + ")";
                first = false;
            }
    return sql;
}
std::string sourcePolicy(int) {
    return "INSERT INTO APP_BackupSetName (id, name, status) VALUES (50, 'source policy', 128)";
}
std::string groupPerCall(int calls) {
    return perCall(calls, "INSERT INTO APP_ClientGroup (id, name, description) VALUES ",
                   [](int id) { return std::to_string(id) + ", 'group " + std::to_string(id) + "', ''"; });
}
const char* const kApplications =
    "INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName) VALUES ";
// Instances of client 7 and agent type 33 (application ids from 3000).
std::string instancePerCall(int calls) {
    return perCall(calls, "INSERT INTO APP_InstanceName (id, name, status) VALUES ",
                   [](int id) { return std::to_string(id) + ", 'instance " + std::to_string(id) + "', 0"; }) +
           ";" + perCall(calls, kApplications, [](int id) {
               return std::to_string(id + 2000) + ", 7, 33, " + std::to_string(id) + ", 0, ''";
           });
}
// Backup sets of instance 7 (application ids from 4000).
std::string backupSetPerCall(int calls) {
    return perCall(calls, "INSERT INTO APP_BackupSetName (id, name, status) VALUES ",
                   [](int id) { return std::to_string(id) + ", 'set " + std::to_string(id) + "', 0"; }) +
           ";" + perCall(calls, kApplications, [](int id) {
               return std::to_string(id + 3000) + ", 7, 33, 7, " + std::to_string(id) + ", ''";
           });
}
// Subclients of backup set 22 (application ids from 1000).
std::string subclientPerCall(int calls) {
    return perCall(calls, kApplications, [](int id) {
        return std::to_string(id) + ", 7, 33, 7, 22, 'subclient " + std::to_string(id) + "'";
    });
}

const Race kRaces[] = {
    // The operations first seen doubling rows or failing beside another writer.
    {"AdaptersInterface_setMiscOption", nothing, setMiscOption, "0", nullptr,
     "SELECT COUNT(*) FROM JMMisc WHERE jobId BETWEEN 7001 AND 7099", oncePerKey, nullptr, kNone, kCalls},
    {"AdaptersInterface_setJobStartTimeForCG", nothing, setJobStartTimeForCG, "0", nullptr,
     "SELECT COUNT(*) FROM APP_ComponentProp WHERE componentId = 4 AND componentType = 8 AND propertyTypeId = 1303",
     once, nullptr, kNone, kCalls},
    {"ClientGroupInterface_create", nothing, createClientGroup, "0", "50209",
     "SELECT COUNT(*) FROM APP_ClientGroup WHERE name = 'raced group'", perDone, nullptr, kNone, kCalls},
    {"AdaptersInterface_controlALertsSystem_alert_create", nothing, createAlert, "0 created", "0 refused",
     "SELECT COUNT(*) FROM NTnotificationRule WHERE notificationName = 'raced alert'", once, nullptr, kNone,
     kCalls},
    {"AdaptersInterface_setVSAAFLink", nothing, setVSAAFLink, "0", nullptr,
     "SELECT COUNT(*) FROM archVSAAppAFLink WHERE parentIndexAFId = 300", once, nullptr, kNone, kCalls},
    // The paths that conflict and run again: one name's row rewritten, a
    // staged write beside single adds of its subclient, additions to one total.
    {"ClientInterface_setProperties_one_name", nothing, setClientProperty, "0", nullptr,
     "SELECT COUNT(*) FROM APP_ClientProp WHERE componentNameId = 7 AND attrName = 'raced'", perDone,
     "SELECT COUNT(*) FROM APP_ClientProp WHERE componentNameId = 7 AND attrName = 'raced' AND modified = 0", kNone,
     kCalls},
    {"SCInterface_setProperties_staged", nothing, setStagedSubclientProperties, "0", nullptr,
     "SELECT COUNT(*) FROM APP_SubClientProp WHERE componentNameId = 10", thousandPerDone,
     "SELECT COUNT(*) / 1000 FROM APP_SubClientProp WHERE componentNameId = 10 AND modified = 0", kNone, 1},
    {"SCInterface_setProperties_single_beside_staged", nothing, setSubclientPropertiesBesideStaged, "0", nullptr,
     "SELECT COUNT(*) FROM APP_SubClientProp WHERE componentNameId = 11 AND modified = 0", stagedAndSingles, nullptr,
     kNone, 1},
    {"LogMonitorInterface_indexed_size_added", nothing, addIndexedSize, "0", nullptr,
     "SELECT SUM(totalSize) FROM LMIndexedDataSize WHERE monitorPolicyId = 1", tenPerCall,
     "SELECT COUNT(*) FROM LMIndexedDataSize WHERE monitorPolicyId = 1", kNone, kCalls},
    {"GlobalParamInterface_setProperty", nothing, setGlobalParam, "0", nullptr,
     "SELECT COUNT(*) FROM QVGlobalParam WHERE name = 'raced param'", perDone,
     "SELECT COUNT(*) FROM QVGlobalParam WHERE name = 'raced param' AND modified = 0", kNone, kCalls},
    {"AdaptersInterface_setComponentProp", nothing, setComponentProp, "0", nullptr,
     "SELECT COUNT(*) FROM APP_ComponentProp WHERE componentType = 7 AND componentId = 40 AND propertyTypeId = 1100",
     perDone,
     "SELECT COUNT(*) FROM APP_ComponentProp WHERE componentType = 7 AND componentId = 40 AND propertyTypeId = 1100 "
     "AND modified = 0",
     kNone, kCalls},
    // Rows made where none is found.
    {"AdaptersInterface_setPlatformInfo", nothing, setPlatformInfo, "0", nullptr,
     "SELECT COUNT(*) FROM APP_Platform WHERE clientId = 7 AND platformType = 3", once, nullptr, kNone, kCalls},
    {"AdaptersInterface_setClientFileContent", nothing, setClientFileContent, "0", nullptr,
     "SELECT COUNT(*) FROM AppClientFile WHERE clientId = 7 AND fileName = 'raced.cfg'", once, nullptr, kNone,
     kCalls},
    {"AdaptersInterface_setVSAJobLink", nothing, setVSAJobLink, "0", nullptr,
     "SELECT COUNT(*) FROM JMVSAAppJobLink WHERE parentJobId = 4000", once, nullptr, kNone, kCalls},
    {"AdaptersInterface_addCloudClient", nothing, addCloudClient, "0", nullptr,
     "SELECT COUNT(*) FROM APP_ComponentProp WHERE componentId = 50 AND longVal = 7 AND modified = 0", once, nullptr,
     kNone, kCalls},
    {"AdaptersInterface_setClientGroupList", nothing, setClientGroupList, "0", nullptr,
     "SELECT COUNT(*) FROM APP_ClientGroupAssoc WHERE clientId = 7 AND clientGroupId = 40", once, nullptr, kNone,
     kCalls},
    {"CACertificateInterface_setCACertificateInfo", nothing, setCACertificateInfo, "0", "101",
     "SELECT COUNT(*) FROM App_CACerts WHERE certId = 55", perDone, nullptr, kNone, kCalls},
    {"SnapInterface_setSnapInfo", nothing, setSnapInfo, "0", "101",
     "SELECT COUNT(*) FROM SMControlHost WHERE SMHostName = 'raced host'", perDone, nullptr, kNone, kCalls},
    {"MailBoxDelegateInterface_setMailBoxDelegate", nothing, setMailBoxDelegate, "0", nullptr,
     "SELECT COUNT(*) FROM APP_MailBoxDelegates WHERE mailboxUserGUID = 'raced-mailbox'", once, nullptr, kNone,
     kCalls},
    {"BSInterface_create_policy", nothing, createSubclientPolicy, "0", "587206219",
     "SELECT COUNT(*) FROM APP_BackupSetName WHERE name = 'raced policy'", perDone, nullptr, kNone, kCalls},
    {"BSInterface_cloneSubclientPolicy", sourcePolicy, cloneSubclientPolicy, "0 copied", "0 refused",
     "SELECT COUNT(*) FROM APP_BackupSetName WHERE name = 'raced clone'", perCopy, nullptr, kNone, kCalls},
    // Rows numbered as the largest id and one.
    {"AdaptersInterface_setOpRule_new", nothing, addOpWindowRule, "0", nullptr,
     "SELECT COUNT(DISTINCT id) FROM APP_OpWindowRule WHERE clientId = 7", perDone,
     "SELECT COUNT(*) - COUNT(DISTINCT id) + 1 FROM APP_OpWindowRule WHERE clientId = 7", kNone, kCalls},
    // A default set: the others' flag cleared.
    {"AdaptersInterface_setCustomCalList_default", nothing, setDefaultCalendar, "0", nullptr,
     "SELECT COUNT(*) FROM APP_CustomCalendar WHERE name LIKE 'raced calendar %'", perDone,
     "SELECT COUNT(*) FROM APP_CustomCalendar WHERE id > 0 AND isDefault <> 0", kNone, kCalls},
    // Renames to one name, each call renaming a record of its own.
    {"ClientGroupInterface_update_rename", groupPerCall, renameClientGroup, "0", "50209",
     "SELECT COUNT(*) FROM APP_ClientGroup WHERE name = 'raced name'", perDone, nullptr, kNone, 1},
    {"InstInterface_update_rename", instancePerCall, renameInstance, "0", "327685",
     "SELECT COUNT(*) FROM APP_InstanceName WHERE name = 'raced instance'", perDone, nullptr, kNone, 1},
    {"BSInterface_update_rename", backupSetPerCall, renameBackupSet, "0", "393221",
     "SELECT COUNT(*) FROM APP_BackupSetName WHERE name = 'raced set'", perDone, nullptr, kNone, 1},
    {"SCInterface_update_rename", subclientPerCall, renameSubclient, "0", "458757",
     "SELECT COUNT(*) FROM APP_Application WHERE subclientName = 'raced subclient'", perDone, nullptr, kNone, 1},
};
constexpr int kRows = static_cast<int>(sizeof kRaces / sizeof kRaces[0]);

// ---- the racing processes -----------------------------------------------

int envNumber(const char* name, int otherwise) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : otherwise;
}
void nap() { std::this_thread::sleep_for(std::chrono::microseconds(200)); }
bool exists(const std::string& file) { return access(file.c_str(), F_OK) == 0; }
// Makes the file whole at once: a reader that sees it sees all of it.
void publish(const std::string& file, const std::string& text) {
    {
        std::ofstream out(file + ".part");
        out << text;
    }
    std::rename((file + ".part").c_str(), file.c_str());
}

// One call as the mode asks: alone, or on the caller's transaction (made
// again while it answers busy, as a host would).
std::string callOnce(const Race& r, Turn t, bool callers, std::string& err) {
    if (!callers) return r.call(t, err);
    std::string answer;
    for (int attempt = 0; attempt < kHostRetries; ++attempt) {
        err.clear();
        DBtran tran;
        if (int rc = tran.startTran()) {
            answer = code(static_cast<unsigned>(rc));
        } else {
            t.tran = &tran;
            answer = r.call(t, err);
            if (answer == r.done || (r.refused && answer == r.refused)) {
                if (int rc = tran.commitTran()) answer = code(static_cast<unsigned>(rc));
            } else {
                tran.rollbackTran();
            }
        }
        if (answer != kBusy) break;
    }
    return answer;
}

// The files the test and a process exchange in the directory
// APPMGR_RACE_DIR for the k-th row: the process's ready mark and its
// answers ("process thread call answer<TAB>error text").
std::string readyFile(const std::string& dir, int process, int k) {
    return dir + "/ready." + std::to_string(process) + "." + std::to_string(k);
}
std::string answersFile(const std::string& dir, int process, int k) {
    return dir + "/answers." + std::to_string(process) + "." + std::to_string(k);
}

// The process's side: kThreads threads, each opening its connection once,
// then for each row of APPMGR_RACE_ROWS (indexes into the table,
// comma-separated) waiting for the test's go (a byte of the pipe
// APPMGR_RACE_GO) and making the row's calls;
// the row's answers published once every thread is done with it. 0 when
// every row ran.
const bool kRacesInChild = testproc::childTask("races-operations", [] {
    const std::string dir = std::getenv("APPMGR_RACE_DIR") ? std::getenv("APPMGR_RACE_DIR") : "";
    const bool callers = envNumber("APPMGR_RACE_CALLERS", 0) != 0;
    const int process = envNumber("APPMGR_TEST_PROCESS", 0);
    const int goPipe = envNumber("APPMGR_RACE_GO", -1);
    std::istringstream others(std::getenv("APPMGR_RACE_GO_OTHERS") ? std::getenv("APPMGR_RACE_GO_OTHERS") : "");
    for (std::string fd; std::getline(others, fd, ',');) close(std::atoi(fd.c_str()));
    std::vector<int> rows;
    std::istringstream list(std::getenv("APPMGR_RACE_ROWS") ? std::getenv("APPMGR_RACE_ROWS") : "");
    for (std::string item; std::getline(list, item, ',');) {
        rows.push_back(std::atoi(item.c_str()));
        if (dir.empty() || rows.back() < 0 || rows.back() >= kRows) return 3;
    }
    std::mutex m;
    std::condition_variable gone;
    size_t goes = 0;  // the rows whose go came
    std::vector<Answers> answers(rows.size());
    // Per row, the threads ready for it and the threads done with it.
    std::vector<std::atomic<int>> ready(rows.size()), done(rows.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The thread's connection opened by a read before any go, so
            // that the calls of every thread meet.
            {
                std::string value, err;
                made<GlobalParamInterface>(9)->getProperty("none", value, err, 0, nullptr);
            }
            for (size_t k = 0; k < rows.size(); ++k) {
                const Race& r = kRaces[rows[k]];
                {
                    std::unique_lock<std::mutex> lock(m);
                    ++ready[k];
                    gone.wait(lock, [&] { return goes > k; });
                }
                for (int i = 0; i < r.calls; ++i) {
                    std::string err;
                    const std::string answer = callOnce(r, Turn{process, t, i, nullptr}, callers, err);
                    std::lock_guard<std::mutex> lock(m);
                    answers[k].push_back({process, t, i, answer, err});
                }
                ++done[k];
            }
        });
    for (size_t k = 0; k < rows.size(); ++k) {
        for (int wait = 0; wait < kPolls && ready[k] < kThreads; ++wait) nap();
        publish(readyFile(dir, process, static_cast<int>(k)), "");
        // The go: a byte of this process's pipe, written to every process
        // at once; every thread woken together.
        char go = 0;
        const bool went = read(goPipe, &go, 1) == 1;
        {
            std::lock_guard<std::mutex> lock(m);
            goes = went ? k + 1 : rows.size();
        }
        gone.notify_all();
        for (int wait = 0; wait < kPolls && done[k] < kThreads; ++wait) nap();
        std::ostringstream out;
        std::lock_guard<std::mutex> lock(m);
        for (const Answered& a : answers[k]) {
            std::string err = a.err;
            for (char& c : err)
                if (c == '\n' || c == '\t') c = ' ';
            out << a.process << ' ' << a.thread << ' ' << a.call << ' ' << a.answer << '\t' << err << '\n';
        }
        publish(answersFile(dir, process, static_cast<int>(k)), out.str());
    }
    for (auto& t : threads) t.join();
    return 0;
});

Answers readAnswers(const std::string& file) {
    Answers all;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        Answered a;
        const size_t tab = line.find('\t');
        std::istringstream head(line.substr(0, tab));
        head >> a.process >> a.thread >> a.call;
        std::getline(head >> std::ws, a.answer);
        a.err = tab == std::string::npos ? "" : line.substr(tab + 1);
        all.push_back(a);
    }
    return all;
}

enum Mode { kAlone, kInCallersTransaction };

class RacedWrites : public TestDatabase {
protected:
    // Where the row is known to fail with the calls made as mode says.
    static bool knownToFail(const Race& r, Mode mode) {
        const unsigned here = testdb::onServer() ? (mode == kAlone ? kServerAlone : kServerCallers)
                                                 : (mode == kAlone ? kSqliteAlone : kSqliteCallers);
        return (r.knownToFail & here) != 0;
    }
    static bool runKnownFailures() {
        const char* all = std::getenv("APPMGR_TEST_RACES");
        return all && std::string(all) == "all";
    }

    // Races the rows (indexes into the table) one after another in two
    // processes, each row checked as soon as its calls are done.
    void race(const std::vector<int>& rows, Mode mode) {
        (void)kRacesInChild;
        sql(kCommonRows);
        const std::string dir = sideFile(".races");
        ASSERT_TRUE(std::filesystem::create_directory(dir));
        std::string list;
        for (int row : rows) list += (list.empty() ? "" : ",") + std::to_string(row);
        // A pipe per process for the go of each row; each process closes the others' ends.
        int go[kProcesses][2];
        for (auto& g : go) ASSERT_EQ(0, pipe(g));
        std::vector<pid_t> pids;
        for (int p = 0; p < kProcesses; ++p) {
            std::string others;
            for (int q = 0; q < kProcesses; ++q)
                for (int end = 0; end < 2; ++end)
                    if (q != p || end == 1) others += (others.empty() ? "" : ",") + std::to_string(go[q][end]);
            pids.push_back(testproc::startTask(
                "races-operations", path(),
                {"APPMGR_RACE_DIR=" + dir, "APPMGR_RACE_ROWS=" + list,
                 std::string("APPMGR_RACE_CALLERS=") + (mode == kAlone ? "0" : "1"),
                 "APPMGR_TEST_PROCESS=" + std::to_string(p), "APPMGR_RACE_GO=" + std::to_string(go[p][0]),
                 "APPMGR_RACE_GO_OTHERS=" + others}));
        }
        for (auto& g : go) close(g[0]);
        for (size_t k = 0; k < rows.size(); ++k) {
            const Race& r = kRaces[rows[k]];
            SCOPED_TRACE(std::string(r.name) + (mode == kAlone ? ", alone" : ", in the caller's transaction"));
            const std::string setUp = r.setUp(r.calls);
            if (!setUp.empty()) sql(setUp);
            // Every process ready (its threads' connections open), then all go at once.
            for (int p = 0; p < kProcesses; ++p)
                for (int wait = 0; wait < kPolls && !exists(readyFile(dir, p, static_cast<int>(k))); ++wait) nap();
            for (auto& g : go) EXPECT_EQ(1, write(g[1], "g", 1));
            Answers answers;
            for (int p = 0; p < kProcesses; ++p) {
                const std::string file = answersFile(dir, p, static_cast<int>(k));
                for (int wait = 0; wait < kPolls && !exists(file); ++wait) nap();
                for (const Answered& a : readAnswers(file)) answers.push_back(a);
            }
            if (answers.size() != static_cast<size_t>(kProcesses * kThreads * r.calls)) {
                ADD_FAILURE() << answers.size() << " answers";
                break;
            }
            check(r, answers);
        }
        for (auto& g : go) close(g[1]);  // a process still waiting for a go reads the end and stops
        for (int p = 0; p < kProcesses; ++p) EXPECT_EQ(0, testproc::finished(pids[p])) << "process " << p;
    }

    // Each answer one that some order gives, and the rows that order leaves.
    void check(const Race& r, const Answers& answers) {
        std::map<std::string, int> seen;
        std::string unexpected;
        for (const Answered& a : answers) {
            ++seen[a.answer];
            if (a.answer != r.done && !(r.refused && a.answer == r.refused) && a.answer != kBusy &&
                unexpected.empty())
                unexpected = "process " + std::to_string(a.process) + " thread " + std::to_string(a.thread) +
                             " call " + std::to_string(a.call) + ": " + a.answer + " " + a.err;
        }
        std::string tally;
        for (const auto& s : seen) tally += " [" + s.first + "] x" + std::to_string(s.second);
        SCOPED_TRACE("answers:" + tally);
        EXPECT_EQ("", unexpected);
        // The work done once where a later call finds it done.
        if (r.refused) {
            EXPECT_EQ(once(answers), count(answers, r.done));
        }
        EXPECT_EQ(r.want(answers), queryNumber(testdb::layerSql(r.counted))) << r.counted;
        if (r.current) {
            EXPECT_EQ(1, queryNumber(testdb::layerSql(r.current))) << r.current;
        }
    }

    // The whole table but the rows known to fail here.
    void raceTheTable(Mode mode) {
        std::vector<int> rows;
        for (int i = 0; i < kRows; ++i)
            if (!knownToFail(kRaces[i], mode) || runKnownFailures()) rows.push_back(i);
        race(rows, mode);
    }
};

TEST_F(RacedWrites, every_writing_operation_alone_leaves_what_one_call_after_another_leaves) {
    raceTheTable(kAlone);
}

TEST_F(RacedWrites, every_writing_operation_in_callers_transactions_leaves_what_one_call_after_another_leaves) {
    raceTheTable(kInCallersTransaction);
}

// The rows known to fail on an engine, each a test of its own: skipped
// where it fails (the table above runs without it), run alone elsewhere.
class RacedWriteKnownToFail : public RacedWrites, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(RacedWriteKnownToFail, leaves_what_one_call_after_another_leaves) {
    const Race& r = kRaces[std::get<0>(GetParam())];
    const Mode mode = static_cast<Mode>(std::get<1>(GetParam()));
    if (knownToFail(r, mode) && !runKnownFailures())
        GTEST_SKIP() << r.name << (mode == kAlone ? " alone" : " in the caller's transaction")
                     << ": known to fail on this engine until every write holds beside another writer "
                        "(APPMGR_TEST_RACES=all runs it)";
    if (!knownToFail(r, mode)) GTEST_SKIP() << r.name << " runs in the whole table on this engine";
    race({std::get<0>(GetParam())}, mode);
}

std::vector<int> rowsKnownToFail() {
    std::vector<int> rows;
    for (int i = 0; i < kRows; ++i)
        if (kRaces[i].knownToFail != kNone) rows.push_back(i);
    return rows;
}

std::string knownName(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
    return std::string(kRaces[std::get<0>(info.param)].name) +
           (std::get<1>(info.param) == kAlone ? "_alone" : "_in_callers_transaction");
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RacedWriteKnownToFail);
INSTANTIATE_TEST_SUITE_P(Today, RacedWriteKnownToFail,
                         ::testing::Combine(::testing::ValuesIn(rowsKnownToFail()),
                                            ::testing::Values(kAlone, kInCallersTransaction)),
                         knownName);

}  // namespace
