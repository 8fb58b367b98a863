// Decisions of the access-control object: exemptions first, then the
// granted and lock-out caches, then the access procedure; entity owners and
// client names through their caches; the security switch and the two sets
// loaded from the configuration database.
#include "access/AppMgrAccessControl.h"

#include "Db/Proc/App_GetClientAccessControlV2.h"
#include "Db/Proc/App_GetDomainBasedAccess.h"
#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_CredProps.h"
#include "Db/Tbl/QVGlobalParam.h"
#include "Db/Tbl/simInstalledPackages.h"
#include "access/FXMutex.h"
#include "db/layer/DBchanges.h"
#include "db/layer/DBnames.h"
#include "applib/KRClient.h"
#include "event/EvEventWrapper.h"
#include "event/EvLog.h"
#include "foundation/CloudPropertyConstants.h"
#include "foundation/FatalErrorConstants.h"
#include "foundation/JobManagerConstants.h"
#include "foundation/MessageFields.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"
#include "foundation/StringTransform.h"
#include "xmlmsg/Messages.h"

#include <cctype>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using NameNode = AppMgrLRUNode<std::string, unsigned long>;
using PairNode = AppMgrLRUNode<AppMgrLRUAccessControlKey, unsigned long>;

// Name of the QVGlobalParam row that loadSecuritySwitch reads. The traces print it as well, so
// both use this one constant.
const char* const kSecurityParam = "bEnableAppMgrSecurityCheck";
// How long a refused password locks a pair out. The seconds drive the cache and the remaining time
// shown to the user, the minutes only a message, so the two must change together: 120 seconds are
// 2 minutes.
const int kLockOutSeconds = 120;
const int kLockOutMinutes = 2;

// Reply fields, addressed by number and by the hash of their names.
const unsigned long kErrorField = xmlmsg::nameHash24("error");
const unsigned long kAccessInfoField = xmlmsg::nameHash24("accessInfo");
const unsigned long kAccessTypeField = xmlmsg::nameHash24("accessType");

// Held while the single instance is built and loaded. It does not guard the caches or the sets,
// which have locks of their own.
FXMutex g_appMgrAccessControlLock;
std::once_flag g_instanceOnce;

// Checks go off only for a decimal number equal to 0 ("0", " 0", "00",
// "-0"); an empty text or a word leaves them on.
bool isDecimalZero(const char* value) {
    if (!value) return false;
    std::string text = value;
    trimWhiteSpace(text);
    // One leading sign is stepped over: for "-0" the scan starts at index 1 and finds only a zero.
    // A lone "+" leaves nothing to scan and is rejected by the next test, as is an empty text.
    size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (i >= text.size()) return false;
    // A single character other than '0' decides against zero, so "0.0" and "0x0" leave the checks
    // on.
    for (; i < text.size(); ++i)
        if (text[i] != '0') return false;
    return true;
}

// Gives the condition on APP_Application that finds the rows of an entity. Each text must hold
// exactly one %d, because getClientIdForEntityFromDB fills it with the entity id as an int. Null
// means the type cannot be resolved, and getClientIdForEntity then gives up without a query.
const char* entityFilter(unsigned long entityType) {
    switch (entityType) {
        case APPMGR_ENTITY_INSTANCE: return "instance = %d";
        case APPMGR_ENTITY_BACKUPSET: return "backupSet = %d";
        case APPMGR_ENTITY_APPLICATION: return "id = %d";
        default: return nullptr;
    }
}

}  // namespace

// Null until the object is complete. The release store in initAppMgrAccessControl pairs with the
// acquire loads in getInstance.
std::atomic<AppMgrAccessControl*> AppMgrAccessControl::m_instance{nullptr};

// After the first call this costs one atomic load. Threads that arrive during construction wait in
// call_once and then load the finished pointer. If construction throws, the once flag stays unset
// and the next caller tries again.
AppMgrAccessControl* AppMgrAccessControl::getInstance() {
    AppMgrAccessControl* p = m_instance.load(std::memory_order_acquire);
    if (p) return p;
    std::call_once(g_instanceOnce, &AppMgrAccessControl::initAppMgrAccessControl);
    return m_instance.load(std::memory_order_acquire);
}

void AppMgrAccessControl::initAppMgrAccessControl() {
    auto_lock lock(&g_appMgrAccessControlLock, true);
    // Looked at again under the lock, so that a call that does not come through the once flag
    // cannot build a second object.
    if (m_instance.load(std::memory_order_acquire)) return;
    AppMgrAccessControl* p = new AppMgrAccessControl();
    p->load();
    // Published only now, complete: a reader that sees the pointer sees the
    // caches' parameters, the switch and both sets.
    m_instance.store(p, std::memory_order_release);
}

// Empty as of now: a change after this point drops and loads.
AppMgrAccessControl::AppMgrAccessControl() : m_bSecurityCheckEnabled(true), m_epoch(krdb::changeEpoch()) {}

AppMgrAccessControl::~AppMgrAccessControl() = default;

void AppMgrAccessControl::load() {
    m_grantedAccessLRU.initLRU(200000, 7200, LRU_TIMEOUT_FROM_LAST_OFFER, 0.75);
    // The lock-out is timed from creation: asking again during the lock-out must not prolong it,
    // and canAccess reports the time left on that basis.
    m_deniedAccessLRU.initLRU(2000, kLockOutSeconds, LRU_TIMEOUT_FROM_CREATION, 0.75);
    // Taken before the reads: a change after it is seen by the next call.
    m_epoch.store(krdb::changeEpoch(), std::memory_order_release);
    loadSecuritySwitch();
    populateSeverClientSet();
    populateSensitivePropSet();
}

// Starts from enabled, and only a row holding a decimal zero turns the checks off. With no current
// row, or any other value, they stay on.
void AppMgrAccessControl::loadSecuritySwitch() {
    // Only the current version of the parameter counts.
    bool enabled = true;
    QVGlobalParam param(nullptr);
    param.setIsolationType(4);
    param.setWhere("name = '%s' AND modified = 0", kSecurityParam);
    SideRead read("AppMgrAccessControl::initAppMgrAccessControl");
    read.getOneRow(param, [&](const QVGlobalParam_t& row) {
        if (isDecimalZero(row.value)) enabled = false;
    });
    // Stored once, after the read, so that threads asking meanwhile see the previous setting and
    // no intermediate value.
    m_bSecurityCheckEnabled.store(enabled, std::memory_order_release);
    EvEventWrapper ev("AppMgrAccessControl::initAppMgrAccessControl");
    ev.Debug(10, "Regkey [%s] is set to [%s]", kSecurityParam, enabled ? "true" : "false");
}

// Brings the object up to date with the configuration database and is called at the head of the
// public checks. The usual case is one comparison with no lock. Otherwise one thread drops the
// caches and reads the switch and sets again, while others that noticed the change wait for
// m_reloadLock.
void AppMgrAccessControl::dropIfChanged() {
    const uint64_t now = krdb::changeEpoch();
    // Compared by order, not for equality: a thread that fetched epoch 6 and was then overtaken by
    // one that stored 7 must not set the object back to 6.
    if (now <= m_epoch.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> one(m_reloadLock);
    if (now <= m_epoch.load(std::memory_order_acquire)) return;  // another thread reloaded meanwhile
    {
        // An answer asked for before this point is not added after it (addIfCurrent).
        // The lock-out after a refused password stays for its time: it is a
        // decision about the pair, made when the password was refused, not a
        // copy of a row a write could make stale.
        std::unique_lock<std::shared_mutex> drop(m_cacheLock);
        m_grantedAccessLRU.clear();
        m_entityClientLRU.clear();
        m_clientNameLRU.clear();
        // Stored under the exclusive lock together with the clearing, so addIfCurrent sees either
        // the old epoch with the old caches or the new epoch with empty ones. Stored before the
        // reads below, so that a change arriving during them has a higher epoch and causes another
        // reload.
        m_epoch.store(now, std::memory_order_release);
    }
    EvEventWrapper ev("AppMgrAccessControl::dropIfChanged");
    ev.Debug(5, "The configuration database changed: access caches dropped, switch and sets read again.");
    // Read after m_cacheLock is released, so that slow database reads do not hold up threads
    // adding answers. m_reloadLock is still held, which keeps two reloads from overlapping.
    loadSecuritySwitch();
    refreshServerClientSet();
    populateSensitivePropSet(true);
}

// Adds an answer only if the caches have not been dropped since the question was put. If the epoch
// was 5 before the query and a drop stored 6 while it ran, the answer is left out of the cache,
// though the caller still returns it.
void AppMgrAccessControl::addIfCurrent(PairCache& cache, const AppMgrLRUAccessControlKey& key, unsigned long value,
                                       uint64_t asked) {
    // Shared, because adders need only exclude a drop, not one another. Without it a drop could
    // run between the epoch test and the add, and a stale answer would survive it.
    std::shared_lock<std::shared_mutex> hold(m_cacheLock);
    if (m_epoch.load(std::memory_order_acquire) == asked) cache.add(key, boost::make_shared<PairNode>(key, value));
}

bool AppMgrAccessControl::isAppMgrSecurityCheckEnabled() {
    dropIfChanged();
    return m_bSecurityCheckEnabled.load(std::memory_order_acquire);
}

// The set holds int, the type of the ids in the package table, so the id is narrowed for the
// look-up. The shared lock keeps a refresh from swapping the set during it.
bool AppMgrAccessControl::serverClientContains(unsigned long clientId) {
    std::shared_lock<std::shared_mutex> lock(m_setLock);
    return m_serverClientSet.count(static_cast<int>(clientId)) != 0;
}

// Decides from the cheapest source to the dearest: switch, exempt remote clients, exempt targets,
// granted cache, lock-out cache, then the procedure. The order matters: exempt clients never reach
// the lock-out, and remote id 0 is refused before the comparison of the two ids.
int AppMgrAccessControl::canAccess(unsigned long remoteClientId, unsigned long clientId,
                                   const std::string& remoteConnection, int retries) {
    EvEventWrapper ev("AppMgrAccessControl::canAccess");
    dropIfChanged();
    if (!m_bSecurityCheckEnabled.load(std::memory_order_acquire)) return ACCESS_GRANTED;
    if (remoteClientId == 2) return ACCESS_GRANTED;
    // Also the end of a failed renewal: updateRemoteClientId gives 0 when it knows no name for the
    // id, and the repeated call stops here.
    if (remoteClientId == 0) {
        ev.Debug(5, "Remote client is not found in app_client table");
        return NO_ACCESS;
    }
    if (serverClientContains(remoteClientId)) {
        ev.Debug(10, "Remote client %lu is a server client, access granted", remoteClientId);
        return ACCESS_GRANTED;
    }
    // Client 1 as a target is open to every remote client that gets this far, and a client may
    // reach itself. Neither case is cached or sent to the database.
    if (clientId == 1 || clientId == remoteClientId) return ACCESS_GRANTED;

    AppMgrLRUAccessControlKey key(remoteClientId, clientId);
    if (m_grantedAccessLRU.find(key)) return ACCESS_GRANTED;
    if (boost::shared_ptr<PairNode> denied = m_deniedAccessLRU.findAndGet(key)) {
        // With a refusal at second 1000 and a call at second 1045, elapsed is 45 and the message
        // asks for a wait of 75 more seconds.
        int elapsed = static_cast<int>(AppMgrLRUClock::now() - denied->m_timestamp);
        ev.Debug("Access Denied!!! Remote client %lu access to client %lu is denied [%d] seconds ago, please wait "
                 "for [%d] seconds and retry.",
                 remoteClientId, clientId, elapsed, kLockOutSeconds - elapsed);
        return PASSWORD_ACCESS_DENIED;
    }

    // Taken before the procedure runs. Taken afterwards, it would hide a change made during the
    // call, and addIfCurrent would keep an outdated grant.
    const uint64_t asked = m_epoch.load(std::memory_order_acquire);
    // The initial value is never returned: getClientAccessControlFromDB gives 0 only after it has
    // set the answer, and the other results leave through the branch below.
    AppMgrAccessType answer = ACCESS_GRANTED;
    int rc = getClientAccessControlFromDB(remoteClientId, clientId, answer, remoteConnection);
    if (rc != 0) {
        // Code 10 says the remote id names no client. The id may have been replaced, so it is
        // looked up again by the client's cached name and the whole check repeated with the new
        // id. Each repeat uses up one retry, which bounds the recursion.
        if (rc == 10 && retries > 0) {
            int renewed = static_cast<int>(updateRemoteClientId(remoteClientId));
            return canAccess(static_cast<unsigned long>(static_cast<long>(renewed)), clientId, remoteConnection,
                             retries - 1);
        }
        ev.Debug("Error: canAccess check failed for remote client %lu clientId %lu, return NO_ACCESS. ",
                 remoteClientId, clientId);
        return NO_ACCESS;
    }
    // Only a grant and a password refusal are remembered. Any other answer, such as no access, is
    // returned as it came and asked for again at the next call, so a newly added rule is not
    // hidden by an old refusal.
    if (answer == ACCESS_GRANTED) {
        addIfCurrent(m_grantedAccessLRU, key, clientId, asked);
    } else if (answer == PASSWORD_ACCESS_DENIED) {
        // Kept whatever changed meanwhile: the lock-out is not dropped with the caches.
        {
            std::shared_lock<std::shared_mutex> hold(m_cacheLock);
            m_deniedAccessLRU.add(key, boost::make_shared<PairNode>(key, clientId));
        }
        ev.Debug("Password Access Denied, Remote client %lu access to clientId %lu is denied, please wait for [%d] "
                 "min and retry.",
                 remoteClientId, clientId, kLockOutMinutes);
    }
    return answer;
}

// Checks access to an entity by way of the client that owns it, with one retry for an outdated
// remote id.
int AppMgrAccessControl::canAccess(unsigned long remoteClientId, unsigned long entityType, unsigned long entityId,
                                   const std::string& remoteConnection) {
    dropIfChanged();
    // Tested here as well as in the other canAccess, so that no owner is looked up while the
    // checks are off.
    if (!m_bSecurityCheckEnabled.load(std::memory_order_acquire)) return ACCESS_GRANTED;
    unsigned long clientId = 0;
    // A failed look-up does not end the check. It goes on with the target id as it stands, 0
    // unless something set it, so exempt remote clients are still granted and the others get the
    // procedure's answer.
    if (!getClientIdForEntity(entityType, entityId, clientId)) {
        EvEventWrapper ev("AppMgrAccessControl::canAccess");
        ev.Debug(5, "Error get clientId for EntityType %lu EntityId %lu", entityType, entityId);
    }
    return canAccess(remoteClientId, clientId, remoteConnection, 1);
}

// Asks the access procedure about one pair. Returns 0 with accessType set, 1 when the call failed
// or its reply could not be used, otherwise the error code from the reply. The caller may use
// accessType only after 0.
int AppMgrAccessControl::getClientAccessControlFromDB(unsigned long remoteClientId, unsigned long clientId,
                                                      AppMgrAccessType& accessType,
                                                      const std::string& remoteConnection) {
    static const char* const kName = "AppMgrAccessControl::getClientAccessControlFromDB";
    EvEventWrapper ev(kName);
    int code = 0;
    std::string processName;
    // A missing process name is no reason to refuse: the request is sent with the attribute empty.
    if (!getProcessName(remoteConnection, processName))
        ev.Debug(5, "Error: failed to getProcessName from remoteConnectionStr [%s]", remoteConnection.c_str());

    // The process name comes from outside: escaped, it stays one attribute value.
    std::string request = "<App_GetClientAccessControlRequest remoteClientId = \"" + std::to_string(remoteClientId) +
                          "\" clientId =  \"" + std::to_string(clientId) + "\" remoteProcessName = \"" +
                          xmlAttributeText(processName) + "\" isRefreshMode = \"0\" />";
    SprocWrapper<App_GetClientAccessControlV2, App_GetClientAccessControlV2_t> proc(kName, nullptr);
    proc.getCursor()->setValues(request.c_str());
    std::string reply;
    if (proc.getXMLFromCursor(reply, nullptr, false, true) != 0) {
        ev.Debug(5, "Error: failed to call App_GetClientAccessControl stored proc for remoteClient %lu and client %lu",
                 remoteClientId, clientId);
        return 1;
    }

    App::GetClientAccessControlResponse response;
    if (response.unserialize(reply) != 0) {
        ev.Debug(5, "Error: failed to unserialize App_GetClientAccessControl Response returned %s", logXML(reply).c_str());
        return 1;
    }
    const unsigned long classId = response.getTagID();
    // The error element is optional, and without it the code stays 0.
    if (response.isSet(1, classId, kErrorField)) {
        CNMessageBase& error = response.getObjectAccessor(false, false, 1, 1, classId, kErrorField,
                                                          App::GenericResp::kNamespaceNo, App::GenericResp::kClassNo);
        code = static_cast<int>(error.getint64(1, error.getTagID(), kErrorCodeField));
        if (code == 10)
            ev.Debug(5, "Error: remote client Id %lu is invalid. ", remoteClientId);
        else if (code == 1)
            ev.Debug(5, "Error: getClientAccessControl sp failed. ");
    }
    // A reply without access information counts as a failure, whatever its error code. The
    // procedure writes accessInfo even beside an error, so code 10 passes this test and reaches
    // the caller's retry.
    if (!response.isSet(3, classId, kAccessInfoField)) {
        ev.Debug(5, "Error: access info not set. ");
        return 1;
    }
    CNMessageBase& info =
        response.getObjectAccessor(false, false, 3, 3, classId, kAccessInfoField,
                                   App::ClientAccessControlInfo::kNamespaceNo, App::ClientAccessControlInfo::kClassNo);
    // Converted without a range check: a value outside the known access types is passed on to the
    // caller unchanged.
    accessType = static_cast<AppMgrAccessType>(static_cast<int>(info.getint64(4, info.getTagID(), kAccessTypeField)));
    return code;
}

// Finds the present id of a client known by an outdated one. The name cache is searched backwards,
// by value, and the name found is resolved afresh. If "alpha" was cached with 17 and now resolves
// to 23, the cache gets 23 and 23 is returned. Without a cached name the result is 0.
unsigned long AppMgrAccessControl::updateRemoteClientId(unsigned long remoteClientId) {
    std::string name = m_clientNameLRU.find(boost::make_shared<NameNode>(std::string(), remoteClientId));
    if (name.empty()) return 0;
    unsigned long clientId = 0;
    KRClient client(name, false, 0);
    if (client.getClientId(clientId, nullptr) == 0) addClientToLRU(name, clientId);
    return clientId;
}

// Leaves clientId untouched on a miss. The caller then finds the id by its own means and can hand
// it to addClientToLRU.
bool AppMgrAccessControl::getClientIdFromLRU(const std::string& clientName, unsigned long& clientId) {
    dropIfChanged();
    if (boost::shared_ptr<NameNode> node = m_clientNameLRU.findAndGet(clientName)) {
        clientId = node->m_value;
        return true;
    }
    EvEventWrapper ev("AppMgrAccessControl::getClientIdFromLRU");
    ev.Debug(10, "client [%s] not found in LRU.", clientName.c_str());
    return false;
}

void AppMgrAccessControl::addClientToLRU(const std::string& clientName, unsigned long clientId) {
    // Keeps the add from running in the middle of a drop, as in addIfCurrent.
    std::shared_lock<std::shared_mutex> hold(m_cacheLock);
    m_clientNameLRU.add(clientName, boost::make_shared<NameNode>(clientName, clientId));
}

// Finds the client that owns an entity, first in the cache, then in APP_Application. Failures are
// not cached, so an entity added later is found at the next call.
bool AppMgrAccessControl::getClientIdForEntity(unsigned long entityType, unsigned long entityId,
                                               unsigned long& clientId) {
    EvEventWrapper ev("AppMgrAccessControl::getClientIdForEntity");
    dropIfChanged();
    // The key type of the access caches, here holding entity type and id. The pairs cannot be
    // mixed up with client pairs because this cache is a separate one.
    AppMgrLRUAccessControlKey key(entityType, entityId);
    if (boost::shared_ptr<PairNode> node = m_entityClientLRU.findAndGet(key)) {
        clientId = node->m_value;
        ev.Debug(10, "get clientId [%lu] for entityType [%lu] entityId [%lu] from LRU.", clientId, entityType,
                 entityId);
        return true;
    }
    const char* filter = entityFilter(entityType);
    const uint64_t asked = m_epoch.load(std::memory_order_acquire);
    if (!filter) {
        ev.Debug(5, "Entity Type not supported yet.");
    } else if (getClientIdForEntityFromDB(entityId, clientId, filter)) {
        addIfCurrent(m_entityClientLRU, key, clientId, asked);
        return true;
    }
    ev.Debug(5, "failed to get clientId for entityType [%lu], entityId[%lu].", entityType, entityId);
    return false;
}

// True only when the call succeeds and the reply carries error code 0. It consults neither the
// security switch nor any cache, so each call runs the procedure.
bool AppMgrAccessControl::getDomainBasedAccess(unsigned long remoteClientId, unsigned long clientId) {
    static const char* const kName = "AppMgrAccessControl::getDomainBasedAccess";
    EvEventWrapper ev(kName);
    // Both values are decimal numbers, so unlike the process name in the other request they need
    // no escaping.
    std::string request = "<App_GetDomainBasedAccessRequest remoteClientId = \"" + std::to_string(remoteClientId) +
                          "\" clientId =  \"" + std::to_string(clientId) + "\" />";
    SprocWrapper<App_GetDomainBasedAccess, App_GetDomainBasedAccess_t> proc(kName, nullptr);
    proc.getCursor()->setValues(request.c_str());
    std::string reply;
    if (proc.getXMLFromCursor(reply, nullptr, false, true) != 0) {
        ev.Debug(5, "Error: failed to call App_GetDomainBasedAccess stored proc for remoteClient %lu, clientId %lu",
                 remoteClientId, clientId);
        return false;
    }
    App::GenericResp response;
    if (response.unserialize(reply) != 0) {
        ev.Debug(5, "Error: failed to unserialize App_GetDomainBasedAccess Response returned %s", logXML(reply).c_str());
        return false;
    }
    if (response.getint64(1, response.getTagID(), kErrorCodeField) != 0) {
        ev.Debug(5, "Error: App_GetDomainBasedAccess returned error for remoteClient %lu and client %lu msg: [%s] ",
                 remoteClientId, clientId, reply.c_str());
        return false;
    }
    return true;
}

// Answers true for every client while the checks are off, so a caller that admits only servers
// then admits all. Otherwise it applies the same two remote-client exemptions as canAccess.
bool AppMgrAccessControl::isServer(unsigned long remoteClientId) {
    EvEventWrapper ev("AppMgrAccessControl::isServer");
    dropIfChanged();
    if (!m_bSecurityCheckEnabled.load(std::memory_order_acquire)) {
        ev.Debug(10, "RegKey [%s] not set, AppMgr security check disabled", kSecurityParam);
        return true;
    }
    if (remoteClientId == 2) {
        ev.Debug(10, "Remote client [%lu] is HB", remoteClientId);
        return true;
    }
    if (serverClientContains(remoteClientId)) {
        ev.Debug(10, "Remote client [%lu] is Webserver", remoteClientId);
        return true;
    }
    ev.Debug(5, "Remote client [%lu] is not HB or Webserver", remoteClientId);
    return false;
}

namespace {

// The clients with a server package installed. False, traced, when the
// table could not be read to its end; `out` then holds what was read.
bool readServerClients(std::unordered_set<int>& out) {
    static const std::unordered_set<int> kServerPackages = {272, 1172, 25, 252, 1174};
    EvEventWrapper ev("AppMgrAccessControl::populateSeverClientSet");
    const char* failure = "Failed to populate server clients from SimInstalledPackages table ErrorCode: [%d] Error: [%s]";
    SimInstalledPackages table(nullptr);
    table.setIsolationType(4);
    SideRead read("AppMgrAccessControl::populateSeverClientSet");
    // A client counts as soon as one of its packages is in the list. Further matching rows for it
    // change nothing, since the set holds each id once.
    int rc = read.fetchAll(table, [&](const SimInstalledPackages_t& row) {
        if (kServerPackages.count(row.simPackageID)) out.insert(row.ClientId);
    });
    if (rc != 0) {
        ev.Debug(5, failure, rc, table.getErrorStr(rc));
        return false;
    }
    ev.Debug(10, "Populated server clients from SimInstalledPackages table successfully.");
    return true;
}

}  // namespace

// Adds to the set in place, for the first load. The table is read before the lock is taken, so
// look-ups are not held up by the database.
bool AppMgrAccessControl::populateSeverClientSet() {
    std::unordered_set<int> read;
    bool ok = readServerClients(read);
    std::unique_lock<std::shared_mutex> lock(m_setLock);
    m_serverClientSet.insert(read.begin(), read.end());
    return ok;
}

bool AppMgrAccessControl::refreshServerClientSet() {
    // Built aside and swapped in: a reader sees the old set or the new one.
    std::unordered_set<int> read;
    readServerClients(read);
    {
        // Covers the swap alone. The old set ends up in the local variable and is freed after the
        // lock is released.
        std::unique_lock<std::shared_mutex> lock(m_setLock);
        m_serverClientSet.swap(read);
    }
    EvEventWrapper ev("AppMgrAccessControl::refreshServerClientSet()");
    ev.Debug(10, "Refreshed server clients set successfully.");
    return true;
}

// Loads the names of sensitive properties into a set for exact look-ups and a list in id order for
// comparison by the database. Without replace the entries are added to those present; with it they
// take their place.
bool AppMgrAccessControl::populateSensitivePropSet(bool replace) {
    EvEventWrapper ev("AppMgrAccessControl::populateSensitivePropSet");
    const char* failure = "Failed to populate Sensitive Property from APP_CredProps table ErrorCode: [%d] Error: [%s]";
    // Rows in id order; the first entry for a (table id, name) keeps its flags.
    std::vector<AppMgrAccessSensitivePropKey> read;
    APP_CredProps table(nullptr);
    table.setIsolationType(4);
    SideRead rows("AppMgrAccessControl::populateSensitivePropSet");
    int rc = rows.fetchAll(table, [&](const APP_CredProps_t& row) {
        // Only rows with bit 0x10 count. Flags 0x30 give an entry for the user name, if not empty,
        // and one for the password with its last flag set. Flags 0x14 give the user name alone,
        // because 0x4 leaves the password entry out.
        if (!(row.flags & 0x10)) return;
        if (row.attrUserName[0] != '\0') read.emplace_back(row.tableId, row.attrUserName, false, false);
        if (!(row.flags & 0x4)) read.emplace_back(row.tableId, row.attrPwdName, true, (row.flags & 0x20) != 0);
    });
    {
        std::unordered_set<AppMgrAccessSensitivePropKey> fresh;
        std::unordered_set<AppMgrAccessSensitivePropKey>* into = &m_sensitivePropSet;
        // Declared after the set it protects, so the lock is released first and the swapped-out
        // set is freed outside it. Locking is deferred because a replacement is built without the
        // lock, while an addition changes the live set and needs it throughout.
        std::unique_lock<std::shared_mutex> lock(m_setLock, std::defer_lock);
        if (replace) into = &fresh;  // built aside, swapped in whole
        else lock.lock();
        for (const auto& key : read) into->insert(key);
        if (replace) {
            lock.lock();
            m_sensitivePropSet.swap(fresh);
            // Swapped under the same lock as the set, so no reader can combine the new set with
            // the old list.
            m_sensitiveInOrder.swap(read);
        } else {
            m_sensitiveInOrder.insert(m_sensitiveInOrder.end(), read.begin(), read.end());
        }
        m_sensitiveAnswers.clear();  // answers of the entries read before
        // Lets isSensitiveProperty notice that the entries it copied have been replaced while it
        // was asking the database.
        ++m_sensitiveLoads;
    }
    if (rc != 0) {
        ev.Debug(5, failure, rc, table.getErrorStr(rc));
        return false;
    }
    ev.Debug(10, "Populated Sensitive Property from APP_CredProps table successfully.");
    return true;
}

// Tries an exact match in the set, then a remembered answer, and only then a comparison by the
// database, whose result is remembered. Pass changeChecked only if dropIfChanged has just been
// called, as it saves that test for each row of a long read.
bool AppMgrAccessControl::isSensitiveProperty(unsigned long tableId, const std::string& name, bool& isPassword,
                                              bool& isValueCustom, bool changeChecked) {
    const char* const source = "AppMgrAccessControl::isSensitiveProperty";
    isPassword = false;
    isValueCustom = false;
    // Asked for every property row read: the probe key is this thread's, so
    // a look-up copies the name into a buffer it already holds.
    thread_local AppMgrAccessSensitivePropKey probe(0, std::string(), false, false);
    probe.m_tableId = tableId;
    probe.m_propName.assign(name);
    bool found = false;
    if (!changeChecked) dropIfChanged();
    // The answer key: the table id, then the name as asked (this thread's
    // buffer, as the probe).
    thread_local std::string asked;
    thread_local unsigned long askedTable = 0;
    thread_local size_t askedPrefix = 0;  // the table id's digits and the newline, kept while it is asked for
    // For table 12 and name "pw" the key is "12", a newline and "pw", with a prefix of 3; the next
    // name of that table is written over "pw" alone. The newline keeps table 1 with "2x" apart
    // from table 12 with "x". A prefix of 0 marks the thread's first call, which table id 0 could
    // not be told from otherwise.
    if (askedPrefix == 0 || askedTable != tableId) {
        asked.assign(std::to_string(tableId)).append(1, '\n');
        askedTable = tableId;
        askedPrefix = asked.size();
    }
    asked.resize(askedPrefix);
    asked.append(name);
    std::vector<std::string> names;
    std::vector<AppMgrAccessSensitivePropKey> entries;
    uint64_t loads = 0;
    {
        std::shared_lock<std::shared_mutex> lock(m_setLock);
        // Read under the same lock as the entries copied below, so the number belongs to exactly
        // that load.
        loads = m_sensitiveLoads;
        auto it = m_sensitivePropSet.find(probe);
        auto answer = it == m_sensitivePropSet.end() ? m_sensitiveAnswers.find(asked) : m_sensitiveAnswers.end();
        if (it != m_sensitivePropSet.end() || answer != m_sensitiveAnswers.end()) {
            const AppMgrAccessSensitivePropKey& k = it != m_sensitivePropSet.end() ? *it : answer->second;
            // A remembered answer with table id 0 means the name was compared and matched nothing.
            found = k.m_tableId != 0;
            isPassword = k.m_bIsPassword;
            isValueCustom = k.m_bIsValueCustom;
        } else {
            // Copied out because the comparison is a database call and must not run while the lock
            // is held.
            for (const auto& k : m_sensitiveInOrder)
                if (k.m_tableId == tableId) entries.push_back(k);
        }
    }
    // Empty when the question was answered above, and also when the table has no sensitive names
    // at all; in that case the name is not sensitive and no query is made.
    if (!entries.empty()) {
        // Another spelling of a stored name, as the property tables compare
        // names (on the server: also ignorable characters, full-width
        // letters): the database answers, the first entry in id order wins.
        for (const auto& k : entries) names.push_back(k.m_propName);
        int which = -1;
        std::string err;
        // When the comparison fails the property is treated as sensitive, with both flags false,
        // so that a database error does not expose a value. The result is not remembered, and the
        // next call asks again.
        if (int rc = krdb::whichNameInDatabase(nullptr, name, names, which, err)) {
            EvEventWrapper::DebugLvl(source, 1,
                                     "cannot compare the property name [%s] with the sensitive names, taken as "
                                     "sensitive. ErrorCode [%d] Error [%s]",
                                     name.c_str(), rc, err.c_str());
            return true;
        }
        AppMgrAccessSensitivePropKey answer(0, std::string(), false, false);  // table id 0: not sensitive
        // names was filled in the order of entries, so the index returned for one is valid for the
        // other. A negative index means no match and leaves the answer with table id 0.
        if (which >= 0 && static_cast<size_t>(which) < entries.size()) answer = entries[static_cast<size_t>(which)];
        found = answer.m_tableId != 0;
        isPassword = answer.m_bIsPassword;
        isValueCustom = answer.m_bIsValueCustom;
        std::unique_lock<std::shared_mutex> lock(m_setLock);
        // If the sets were loaded again during the query, the answer rests on old entries. It is
        // still returned this once but not stored.
        if (loads == m_sensitiveLoads) {  // not read again meanwhile
            if (m_sensitiveAnswers.size() >= 4096) m_sensitiveAnswers.clear();  // names asked are few; a bound all the same
            m_sensitiveAnswers.emplace(asked, std::move(answer));
        }
    }
    if (!platform::EvLog::admits(10)) return found;  // no line: nothing to format
    if (!found) {
        EvEventWrapper::DebugLvl(source, 10, "property [%s] is not sensitive property", name.c_str());
        return false;
    }
    EvEventWrapper::DebugLvl(source, 10, "property [%s] is sensitive property. bIsPassword [%d] bIsValueCustom [%d]",
                             name.c_str(), isPassword ? 1 : 0, isValueCustom ? 1 : 0);
    return true;
}

// Takes the text between the last blank and the first '(' after it. For "alpha beta(42)" the blank
// is at 5 and the parenthesis at 10, which gives the 4 characters "beta". Without a blank, or
// without a parenthesis after the last one, it returns false and leaves processName as it was.
bool getProcessName(const std::string& remoteConnection, std::string& processName) {
    size_t blank = remoteConnection.rfind(' ');
    if (blank == std::string::npos) return false;
    size_t paren = remoteConnection.find('(', blank);
    if (paren == std::string::npos) return false;
    processName = remoteConnection.substr(blank + 1, paren - blank - 1);
    return true;
}

// Reads the owning client from APP_Application. The format must be one of the texts from
// entityFilter, whose single %d takes the id, hence the cast to int.
bool getClientIdForEntityFromDB(unsigned long entityId, unsigned long& clientId, const char* format) {
    EvEventWrapper ev("getClientIdForEntityFromDB");
    APP_Application table(nullptr);
    table.setIsolationType(4);
    table.setWhere(format, static_cast<int>(entityId));
    // Several rows (every application id of an instance or backup set): the first decides.
    SideRead read("getClientIdForEntityFromDB");
    int rc = read.getOneRow(table, [&](const APP_Application_t& row) {
        clientId = static_cast<unsigned long>(static_cast<long>(row.clientId));
    });
    if (rc != 0) {
        ev.Debug(5, "failed to get clientId for entityId [%lu] with query [%s], error[%s]", entityId, format,
                 table.getErrorStr(rc));
        return false;
    }
    return true;
}
