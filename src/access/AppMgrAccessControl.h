// The process-wide access-control object: may a remote client (the client
// machine on whose behalf a request arrives) see the configuration of a
// target client, or of an instance, backup set or subclient below one? It
// also tells server clients and sensitive property names.
//
// Contract for callers (entity interfaces, the XML request path):
//  - canAccess answers an AppMgrAccessType as an int. Only ACCESS_GRANTED (1)
//    is full access. On any other answer (NO_ACCESS, PASSWORD_ACCESS_DENIED,
//    or another value the database gave) the caller leaves out every
//    property for which isSensitiveProperty answers true.
//  - The central server's own client (remote id 2), server clients, target
//    client 1 and a target equal to the remote client always pass; remote id
//    0 (a caller whose client was not found) never does. Other pairs are
//    decided by the database and cached: granted for 7200 s, a password
//    refusal locks the pair out for 120 s.
//  - With the global parameter bEnableAppMgrSecurityCheck holding 0 every
//    check passes.
//  - Another process or host may change what the object holds: when the
//    database's change version moves (krdb::changeEpoch, read at most every
//    [Database] dCacheCheckMs, at once after a notification where the
//    engine has them), the next call drops the four caches and reads the
//    switch and both sets again. An answer the database gave before the
//    move is not cached after it.
//
// getInstance makes and loads the object on first use and publishes it only
// when complete; it lives to the end of the process. Every member may be
// called from any thread at once: the caches have their own locks (a drop
// and the adds are kept apart by m_cacheLock), the two sets are read under a
// shared lock (a reload builds each set aside and swaps it in), and the
// switch is an atomic. Tests build their own object and call load().
#pragma once

#include "foundation/Export.h"
#include "access/AppMgrLRU.h"
#include "access/AppMgrLRUKeys.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>


enum AppMgrAccessType : int {
    NO_ACCESS = 0,               // the remote client may not see the client
    ACCESS_GRANTED = 1,          // full access
    PASSWORD_ACCESS_DENIED = 2,  // refused after a password check; locked out for 120 s
};

// Entity types of canAccess for an entity.
enum AppMgrAccessEntityType : unsigned long {
    APPMGR_ENTITY_INSTANCE = 5,
    APPMGR_ENTITY_BACKUPSET = 6,
    APPMGR_ENTITY_APPLICATION = 7,  // an application id: the subclient level
};

class APPMGR_EXPORT AppMgrAccessControl {
public:
    using NameCache = AppMgrLRU<std::string, AppMgrLRUNode<std::string, unsigned long>>;
    using PairCache = AppMgrLRU<AppMgrLRUAccessControlKey, AppMgrLRUNode<AppMgrLRUAccessControlKey, unsigned long>>;

    // The one instance, made and loaded on the first call; never null.
    static AppMgrAccessControl* getInstance();
    // Makes, loads and publishes the instance unless there is one already.
    static void initAppMgrAccessControl();

    // Empty sets and caches, security check on. load() fills them.
    AppMgrAccessControl();
    ~AppMgrAccessControl();

    // Sets the granted and denied caches' parameters, reads the security
    // switch and loads the server-client and sensitive-property sets from the
    // configuration database. Call once, before the object is shared.
    void load();

    bool isAppMgrSecurityCheckEnabled();

    // Access of remote client `remoteClientId` to client `clientId`.
    // remoteConnection ends in " <process name>(<number>)"; the process name
    // travels to the database. `retries`: how often a stale remote id may be
    // renewed through the client-name cache (callers pass 1).
    int canAccess(unsigned long remoteClientId, unsigned long clientId, const std::string& remoteConnection,
                  int retries);
    // Access to an instance (5), backup set (6) or application id (7): the
    // entity's client decides. An entity that cannot be resolved counts as
    // client 0, which the database refuses.
    int canAccess(unsigned long remoteClientId, unsigned long entityType, unsigned long entityId,
                  const std::string& remoteConnection);

    // Asks the database. 0 with `accessType` set; the reply's error code
    // (10: the remote id is stale) when it carries one; 1 on any failure.
    int getClientAccessControlFromDB(unsigned long remoteClientId, unsigned long clientId,
                                     AppMgrAccessType& accessType, const std::string& remoteConnection);
    // The current id of the client whose cached name last carried a stale
    // id; 0 when the cache knows no such name or the client is gone.
    unsigned long updateRemoteClientId(unsigned long remoteClientId);

    // The client-name cache: name -> client id.
    bool getClientIdFromLRU(const std::string& clientName, unsigned long& clientId);
    void addClientToLRU(const std::string& clientName, unsigned long clientId);

    // The client that owns an entity (types 5, 6, 7), cached for 7200 s.
    bool getClientIdForEntity(unsigned long entityType, unsigned long entityId, unsigned long& clientId);

    // Whether the remote client has domain-based access to the client.
    bool getDomainBasedAccess(unsigned long remoteClientId, unsigned long clientId);

    // True with the check off, for remote id 2 and for server clients.
    bool isServer(unsigned long remoteClientId);
    // Reloads the server-client set; readers see the old or the new set,
    // never one being built. Always true.
    bool refreshServerClientSet();
    // Loads the clients with a server package; true when the whole table was read.
    bool populateSeverClientSet();
    // Loads the sensitive property names into the set (replace: into a new
    // set swapped in whole, what was read so far when the read fails); true
    // when the whole table was read.
    bool populateSensitivePropSet(bool replace = false);
    // True when `name` is sensitive in the property table `tableId` (21
    // client, 31 agent, 41 instance, 51 backup set, 61 subclient): when the
    // database takes it for a sensitive name of that table, compared as the
    // property tables compare names (a name read back as stored, ASCII case
    // aside, is answered from the set; any other is asked of the database
    // once per loading of the set). The flags tell whether it is a password
    // and whether its value is custom. Both flags are false when it answers
    // false. The same answer whether the security check is on or off; true
    // (withheld) when the database cannot answer. changeChecked: the
    // caller's operation had the caches' change check made at its start
    // (canAccess) and asks for the names of rows it read after it, one call
    // for each row; the check is not made again for each.
    bool isSensitiveProperty(unsigned long tableId, const std::string& name, bool& isPassword,
                             bool& isValueCustom, bool changeChecked = false);

    // The caches, for inspection.
    NameCache& clientNameCache() { return m_clientNameLRU; }
    PairCache& grantedAccessCache() { return m_grantedAccessLRU; }
    PairCache& deniedAccessCache() { return m_deniedAccessLRU; }
    PairCache& entityClientCache() { return m_entityClientLRU; }

    static std::atomic<AppMgrAccessControl*> m_instance;

    AppMgrAccessControl(const AppMgrAccessControl&) = delete;
    AppMgrAccessControl& operator=(const AppMgrAccessControl&) = delete;

private:
    bool serverClientContains(unsigned long clientId);
    // Reads the switch from the database.
    void loadSecuritySwitch();
    // Drops the caches and reloads the switch and both sets when the change
    // version moved since they were loaded.
    void dropIfChanged();
    // Adds to a cache unless it was dropped since `asked` (the epoch before
    // the database was asked).
    void addIfCurrent(PairCache& cache, const AppMgrLRUAccessControlKey& key, unsigned long value, uint64_t asked);

    std::unordered_set<AppMgrAccessSensitivePropKey> m_sensitivePropSet;
    // The set's entries as read (id order, the user name before the
    // password), for the database's comparison, and its answers by table
    // id and name as asked; both guarded by m_setLock, replaced with the set.
    std::vector<AppMgrAccessSensitivePropKey> m_sensitiveInOrder;
    std::unordered_map<std::string, AppMgrAccessSensitivePropKey> m_sensitiveAnswers;
    uint64_t m_sensitiveLoads = 0;  // how often the set was loaded
    std::unordered_set<int> m_serverClientSet;
    std::shared_mutex m_setLock;  // guards both sets
    std::atomic<bool> m_bSecurityCheckEnabled;
    std::atomic<uint64_t> m_epoch;  // the change epoch the caches and sets were loaded at
    std::mutex m_reloadLock;           // one reload at a time
    std::shared_mutex m_cacheLock;     // a drop (unique) against the adds (shared)
    NameCache m_clientNameLRU;
    PairCache m_grantedAccessLRU;
    PairCache m_deniedAccessLRU;
    PairCache m_entityClientLRU;
};

// The process name of a remote connection text: the characters between its
// last blank and the first "(" after it. False (name unchanged) when either
// is missing.
APPMGR_EXPORT bool getProcessName(const std::string& remoteConnection, std::string& processName);
// The client of the first application-id row matching `format` (a filter
// with one %d for the id). False, traced, when no row matches or the read fails.
APPMGR_EXPORT bool getClientIdForEntityFromDB(unsigned long entityId, unsigned long& clientId, const char* format);
