// Abstract interface of agents (application types) on clients: what a host sees of the
// object that getLibraryInterface(5) returns; the host
// deletes it through this base.
//
// The ORDER of the virtual operations below is the object's virtual table and
// is fixed. Operations not written yet are marked by a "// @ops:" line at the
// exact place where they go; whoever adds them replaces that line by their
// declarations (here and, in the same order, in AppTypeInterfaceDB.h).
//
// Every operation returns 0 or a result code (100: not found) and writes a
// failure's text into err unless its comment says otherwise; tran is the
// caller's transaction (DBtran*) or null, in which case the operation runs in
// a transaction of its own and commits it on success. A caller's transaction
// is never committed or rolled back.
#pragma once
#include "foundation/Export.h"
#include "entities/appids/FileReplicationRecords.h"
#include "foundation/PropCallBack.h"

#include <list>
#include <string>

class ApplProperty;

// One volume record of an agent, as getVolAndMountPathData hands it out.
struct DCVolAndMountPathData {
    long long volId;
    long long wlaNameId;  // the owning agent's APP_WLAName row
    long long capacity;
    long long initialRunStatus;
    long long state;
    long long refTime;
    long long flags;
    std::string volName;
};

class APPMGR_EXPORT AppTypeInterface {
public:
    virtual ~AppTypeInterface() {}

    // ---- agent records (one APP_WLAName row per agent type on a client)

    // Deletes the agent's extended properties, volume records, properties and
    // the agent row(s). 100 when the client has no such agent.
    virtual unsigned int remove(unsigned long clientId, unsigned long appTypeId, std::string& err, void* tran) = 0;
    // Inserts an agent row (status 0); nothing checks for an existing one.
    virtual unsigned int create(unsigned long clientId, unsigned long appTypeId, unsigned long ccpId,
                                unsigned long ccpTime, std::string& err, void* tran) = 0;
    // The agent type's name, then (unless status is -1 on entry, which asks
    // for the name only) the agent row's status, ccpId and ccpTime. 100 when
    // the agent type does not exist (outputs unchanged) or is not installed
    // on the client (name already filled).
    virtual unsigned int lookup(unsigned long appTypeId, unsigned long clientId, std::string& name, long& status,
                                unsigned long& ccpId, unsigned long& ccpTime, std::string& err, void* tran) = 0;
    // Sets status (and with setCcp ccpId and ccpTime) and the modification
    // time of the agent row. 100 when there is none; nothing is committed then.
    virtual unsigned int update(unsigned long appTypeId, unsigned long clientId, long& status, bool setCcp,
                                unsigned long ccpId, unsigned long ccpTime, std::string& err, void* tran) = 0;
    // Marks the agent and everything below it deleted with one time stamp,
    // and reinstates it: the main facade's cascade at the agent level (flags
    // select its optional steps; see AdaptersInterfaceDB::recursiveDelAppIds).
    virtual unsigned int deleteAll(unsigned long appTypeId, unsigned long clientId, std::string& err, void* tran,
                                   int flags) = 0;
    virtual unsigned int undeleteAll(unsigned long appTypeId, unsigned long clientId, std::string& err,
                                     void* tran) = 0;

    // ---- versioned agent properties (APP_WLAProp; 100 when the client has no such agent)

    // Hands the properties, current (refTime 0) or as of refTime (seconds), to
    // callback in row order. Passwords come out in the version-3 form; a
    // remote caller without access to the client gets no sensitive property.
    virtual unsigned int getProperties(unsigned long appTypeId, unsigned long clientId, long refTime, std::string& err,
                                       PropCallBack* callback, void* tran) = 0;
    // Stores each property through the agent property procedure; *changed
    // (may be null) becomes 8192 when one changed. The first failure ends it.
    virtual unsigned int setProperties(unsigned long appTypeId, unsigned long clientId,
                                       const std::list<const ApplProperty*>& properties, bool preservePIT,
                                       std::string& err, void* tran, int* changed) = 0;
    // Ends the current version of each named property: preservePIT keeps it
    // for reads as of earlier times, otherwise it is deleted. A name without
    // a current version counts as removed; *changed becomes 8192 after each.
    virtual unsigned int removeProperties(unsigned long appTypeId, unsigned long clientId,
                                          const std::list<const ApplProperty*>& properties, bool preservePIT,
                                          std::string& err, void* tran, int* changed) = 0;
    virtual unsigned int removeProperties(unsigned long appTypeId, unsigned long clientId,
                                          const std::list<std::string>& names, bool preservePIT, std::string& err,
                                          void* tran, int* changed) = 0;

    // ---- search-string history of a user for one agent on one client

    // Records the strings (each at most 1024 bytes; a longer one is cut at a
    // character boundary) with one time for the call; a string already
    // stored is skipped; past 16 entries the entries of the oldest call go.
    virtual unsigned int SetSearchString(unsigned long clientId, unsigned long appTypeId, unsigned long userId,
                                         std::list<std::string>& searchStrings, std::string& err, void* tran) = 0;
    // Appends the stored strings to searchStrings (never clears it).
    virtual unsigned int GetSearchString(unsigned long clientId, unsigned long appTypeId, unsigned long userId,
                                         std::list<std::string>& searchStrings, std::string& err, void* tran) = 0;

    // ---- volume records and SRM facts

    // One change of the agent's volume records by operation code: 1 insert,
    // 2 nothing, 3 delete all of the agent, 4 delete the one with volId, 5
    // update the one with volId or (volId 0) with volName; other codes do
    // nothing. Only the agent's own records are touched: another agent's
    // volId gives 100. 1001 when a needed identification is missing or the
    // name is longer than 800 bytes (err says which). Failures of the
    // database and a missing agent are returned without text in err, except
    // for the insert. The references are inputs only.
    virtual unsigned int opDCvolProp(unsigned long clientId, unsigned long appTypeId, unsigned long opId,
                                     unsigned long& volId, std::string& volName, unsigned long& capacity,
                                     unsigned long& initialRunStatus, unsigned long& state, long& refTime,
                                     unsigned long& flags, std::string& err, void* tran) = 0;
    // Replaces volumes by the agent's volume records in id order; a missing
    // agent returns its code (100) with the list untouched and err unset.
    virtual unsigned int getVolAndMountPathData(unsigned long clientId, unsigned long appTypeId,
                                                std::list<DCVolAndMountPathData>& volumes, std::string& err,
                                                void* tran) = 0;

    // Replaces conflicts by the replication pairs of the agent type that
    // already use logGUID; 100 when there is none. Nothing is committed.
    virtual unsigned int checkForDuplLogGUID(unsigned long appTypeId, unsigned long clientId, std::string& logGUID,
                                             std::list<DataPairConflict>& conflicts, std::string& err,
                                             void* tran) = 0;

    // appType: 0, then the SRM agent type (600 or 605) serving the client.
    // err is not set.
    virtual unsigned int isSRMproxyAgent(unsigned long clientId, unsigned long& appType, std::string& err,
                                         void* tran) = 0;
    // The live subclient of the client's agent that carries a current
    // "Include SRM Action" property; 0x80001 when there is none (subclientId
    // 0), several, or the read failed. err is not set.
    virtual unsigned int getCurrentSRMActionSubClient(unsigned long clientId, unsigned long appTypeId,
                                                      unsigned long& subclientId, std::string& err,
                                                      void* tran) = 0;

    // ---- agent-type classification

    // The agent type of the client's first file-system application id (by
    // id, deleted ones included); 100 when there is none.
    virtual unsigned int getFSAppTypeNumber(unsigned long clientId, unsigned long& appType, std::string& err,
                                            void* tran) = 0;
    // Whether the agent type is indexed (file-system agents are); always 0.
    virtual unsigned int isIndexingAppType(unsigned long appType, bool& result, std::string& err, void* tran) = 0;

    // ---- by agent type number alone (no object, no database)

    // The client-property name under which a setting of an agent type is
    // stored: the agent-type prefix, the delimiter, propName, the delimiter,
    // the agent type in decimal. With the database's wildcard as propName it
    // is the LIKE pattern of every setting of that agent type.
    static std::string buildAppTypePropName(unsigned long appType, const std::string& propName);
    // Whether resolving an application id creates a default backup set, a
    // default subclient.
    static bool hasDefaultBackupSet(unsigned long appType);
    static bool hasDefaultSubclient(unsigned long appType);
    // Replaces out by the file-system agent types for a query's IN list,
    // separated by KR_FS_APPTYPE_STRING_DELIM.
    static void buildFSAppTypesString(std::string& out);
};
