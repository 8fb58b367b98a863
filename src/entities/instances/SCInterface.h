// Abstract interface of subclients, their properties, content and filters: what a host sees of the
// object that getLibraryInterface(8) returns; the host
// deletes it through this base.
//
// The ORDER of the virtual operations below is the object's virtual table and
// is fixed. Operations not written yet are marked by a "// @ops:" line at the
// exact place where they go; whoever adds them replaces that line by their
// declarations (here and, in the same order, in SCInterfaceDB.h).
//
// Every operation returns 0 or a result code (100: not found) and writes a
// failure's text into err unless its comment says otherwise; tran is the
// caller's transaction (DBtran*) or null, in which case the operation runs in
// a transaction of its own and commits it on success. A caller's transaction
// is never committed or rolled back.
#pragma once

#include "foundation/Export.h"
#include "entities/appids/FileReplicationRecords.h"
#include "entities/instances/SubclientRelations.h"

#include <list>
#include <string>
#include <vector>

class ApplProperty;
class ContentCallBack;
class PropCallBack;

class APPMGR_EXPORT SCInterface {
public:
    virtual ~SCInterface() {}

    // ---- the subclient's row (APP_Application)

    // Name, status flags (2 uninstalled, 4 deleted, 8 default), ccpId,
    // ccpTime, origin Orvane and GUID of a subclient; 100 when there is none
    // (outputs unchanged).
    virtual unsigned int lookup(unsigned long subclientId, std::string& subclientName, long& subclientStatus,
                                unsigned long& ccpId, unsigned long& ccpTime, unsigned long& origOVId,
                                std::string& GUID, std::string& err, void* tran) = 0;
    // The same found by GUID; the subclient's id comes back in subclientId.
    virtual unsigned int lookup(std::string GUIDStr, std::string& subclientName, long& subclientStatus,
                                unsigned long& ccpId, unsigned long& ccpTime, unsigned long& origOVId,
                                unsigned long& subclientId, std::string& err, void* tran) = 0;
    // Renames the subclient and, unless status is -1, sets its status word;
    // stamps the owning backup set. A live sibling of the new name in the
    // backup set refuses the update (0x70005); a deleted one is renamed out
    // of the way first. The flag and the two numbers are accepted and unused.
    virtual unsigned int update(unsigned long subclientId, const std::string& subclientName, long& status, bool,
                                unsigned long, unsigned long, std::string& err, void* tran) = 0;

    // ---- versioned properties (APP_SubClientProp)

    // Hands every property of the subclient (refTime 0: current, or as of
    // the backup set's dirty mark minus one when it is set; else as of
    // refTime) to the sink, with the client's release, id and NAS flag, the
    // Skiff drive user's GUID and the shadow-copy flag under a policy; stored
    // version-5 passwords are offered again in version-3 form as updates.
    // A remote caller without access gets no sensitive property. The sink
    // must not be null.
    virtual unsigned int getProperties(unsigned long subclientId, long refTime, std::string& err, PropCallBack* sink,
                                       void* tran) = 0;
    // Stores each property as the subclient's current value of its name
    // (preservePIT keeps the replaced row as history). 1000 properties or more
    // go through the staging table in one procedure call (not for agent type
    // 81), with the backup set's dirty mark as the time when it is set. 0
    // means every property was stored; the first failure ends the call
    // (-1: the staged rows could not be applied). changeFlags, when given,
    // becomes 0x6000 when something changed.
    virtual unsigned int setProperties(unsigned long subclientId, const std::list<const ApplProperty*>& props,
                                       bool preservePIT, std::string& err, void* tran, int* changeFlags) = 0;
    // Removes the current rows of the objects' names (history kept with
    // preservePIT); a name without a current row is no error.
    virtual unsigned int removeProperties(unsigned long subclientId, const std::list<const ApplProperty*>& props,
                                          bool preservePIT, std::string& err, void* tran, int* changeFlags) = 0;
    virtual unsigned int removeProperties(unsigned long subclientId, const std::list<std::string>& names,
                                          bool preservePIT, std::string& err, void* tran, int* changeFlags) = 0;

    // ---- content, associations, replication, data paths
    // Hands the subclient's effective content and filters to the sink: its
    // rows of APP_ScFilterFile (with its subclient policy's content rows, and
    // the policy's filter rows when includeSCPFilter or a plan asks for them),
    // the system-state and OCS pseudo entries, then the global and company
    // filters as type 13 (contentType 0 or 13 only). refTime 0 reads the
    // current content, or the state before the backup set's dirty mark when
    // it is set. contentType 0 reads every type. isFromHB: the subclient's own
    // content rows come as type 18 when a policy is associated. SetCaseSensitive
    // is called once before the first entry. A null sink receives nothing.
    virtual unsigned int initContent(unsigned long subclientId, long refTime, std::string& err,
                                     ContentCallBack* sink, void* tran, bool includeSCPFilter, int contentType,
                                     bool isFromHB) = 0;
    // Deletes the paths of deleteList, then adds those of addList, as entries
    // of contentType of the subclient, all at one change time (the backup
    // set's dirty mark when it is set, else now); preservePIT keeps deleted
    // entries as history. The one-by-one addition skips the pseudo entries
    // "[System State]", "[System State BCD]" and "[OCS]"; a path already
    // present is not added twice (compared case-blind unless the subclient is
    // Unix-like or of agent type 81). For agent types 8, 14, 45, 54, 56, 57,
    // 67 and 68 on a client of release 11 or less nothing is changed (0).
    // The first failure is the result; a failed deletion is reported even when
    // later calls succeed. changeFlags, when given, becomes 0 and then 0x6000
    // when something changed. uniqueContent and smartUpdate are only traced.
    virtual unsigned int updateContent(unsigned long subclientId, int contentType,
                                       const std::list<std::string*>& addList,
                                       const std::list<std::string*>& deleteList, bool uniqueContent,
                                       bool preservePIT, bool smartUpdate, std::string& err, void* tran,
                                       int* changeFlags) = 0;
    // Keeps the names (stores, or directory services) as the subclient's
    // "Associated Stores" ("Associated ActiveDirs") property: each name
    // escaped with the blank hidden behind '+', joined by prop_delimiter, kept
    // with history; an empty list removes the property. The write runs
    // through setProperties / removeProperties on tran as passed.
    virtual unsigned int SetStoreAssociation(unsigned long subclientId, const std::list<std::string>& storeNames,
                                             std::string& err, void* tran) = 0;
    virtual unsigned int SetActiveDirectoryAssociation(unsigned long subclientId,
                                                       const std::list<std::string>& activeDirNames,
                                                       std::string& err, void* tran) = 0;
    // Appends (the list is not cleared) the other subclients of the same
    // backup set with current content on one of the replication subclient's
    // volumes, each once; ids already in the list are not added again.
    virtual unsigned int getOverlappingSubclientList(unsigned long subclientId,
                                                     std::list<unsigned long>& overlappingSubclients,
                                                     std::string& err, void* tran) = 0;
    // The client that backs the subclient up: the client whose network host
    // name is its current "Proxy Host" property, else its own client. With
    // neither, 0 and backupHostClientId left as the caller set it.
    virtual unsigned int getBackupHost(unsigned long subclientId, unsigned long& backupHostClientId,
                                       std::string& err, void* tran) = 0;
    // One versioned property (number and text) of the replication pair the
    // subclient stands for: current (refTime 0) or as of refTime; 0x80001 with
    // 0 and "" when there is none. Type 99003 answers in intVal whether the
    // pair has any row valid then (1) or not (0).
    virtual unsigned int getFRPairData(unsigned long pairId, unsigned long propType, unsigned long& intVal,
                                       std::string& stringVal, std::string& err, unsigned long refTime,
                                       void* tran) = 0;
    // Writes one property (keepHistory keeps the replaced values as history;
    // types 5, 8, 9, 11, 12, 105 and 10006 also write type 13 with the time,
    // in the same transaction). 99001 retires the pair's current rows, 99002
    // deletes the pair's rows and its subclient's properties. pairId 0: 1016.
    virtual unsigned int setFRPairData(unsigned long pairId, unsigned long propType, unsigned long longVal,
                                       std::string& stringVal, std::string& err, bool keepHistory,
                                       void* tran) = 0;
    // Applies the changes in list order; a failed item is skipped (its text
    // appended to err, one per line) and the others kept: 1000 at the end.
    virtual unsigned int updateSCdataPaths(unsigned long subclientId, std::list<AppToDataPathItem>& dataPaths,
                                           std::string& err, void* tran) = 0;
    // Replaces the list by the subclient's data-path rows (err is not set).
    virtual unsigned int getSCdataPaths(unsigned long subclientId, std::list<AppToDataPathItem>& dataPaths,
                                        std::string& err, void* tran) = 0;
    // Replaces the list by the replication conflicts recorded for the
    // subclient (texts cut to their fields, always terminated); flag is only
    // traced. Nothing is committed.
    virtual unsigned int getFLRconflictGUIDS(unsigned long flag, unsigned long subclientId,
                                             std::list<DataPairConflict>& conflicts, std::string& err,
                                             void* tran) = 0;
    // Replaces subclientId by the live subclient of the same client and agent
    // type carrying "Include SRM Action": 0x30001 when the subclient cannot be
    // read, 0x80001 (subclientId 0 when none has it) otherwise. No guard, no
    // commit; the second reference and err are never touched.
    virtual unsigned int getCurrentSRMActionSubClient(unsigned long& subclientId, unsigned long&, std::string& err,
                                                      void* tran) = 0;
    // xml in: an App::FileTypesAndExtensionsReq (or empty); out: an
    // App::FileTypesAndExtensionsResp with the named types' extensions in
    // request order, or every type in name order when no type is named. 1
    // when the request cannot be read (xml unchanged) or the answer cannot be
    // written (xml ""); a database code with xml unchanged. No error text.
    virtual unsigned int getExtensionForFileType(std::string& xml, void* tran) = 0;
    // The backup set's file-system content as of refTime (0: current) as an
    // App::BackupSetInfo: each subclient that existed then (deleted ones only
    // when deleted at or after refTime, or with includeDeleted; erase-backup
    // subclients never) with its id, name and content paths, Unix file-system
    // link paths replaced by the paths they stand for; its ids in the same
    // order; and every file type's extensions in fileTypesXml. 0, 1 when the
    // description cannot be written, else the failing call's code (the
    // outputs as far as they got). Nothing is committed on a failure.
    virtual int getFSBackupsetContent(unsigned long orvaneId, unsigned long clientId, unsigned long appTypeId,
                                      unsigned long instanceId, unsigned long backupSetId, unsigned long refTime,
                                      bool includeDeleted, std::string& backupSetContentXml,
                                      std::string& fileTypesXml, std::vector<unsigned long>& subclientAppIds,
                                      void* tran) = 0;
    // Replaces the vector by the reference copies made from the source
    // subclient. Nothing is committed.
    virtual unsigned int getSmartCopySubclients(unsigned long sourceSubclientId,
                                                std::vector<RefCopySCInfo>& refCopySubclients, void* tran) = 0;
    // Applies the content-group request in xml for an administrator user and
    // replaces xml by an App::GenericResp carrying the outcome (0, 0x23000507
    // on a failure, 0x230006ed for a user who is not an administrator, or the
    // rollback's or commit's code) and its text. 0 whenever a response was
    // written; a refused or failed change is rolled back (own transaction).
    virtual unsigned int setContentGroups(unsigned long userId, std::string& xml, void* tran) = 0;
};

// Whether the subclient uses its own content instead of its policy's: its
// current "Use Local Content" holds a non-zero number. The time is not
// consulted. A failed read answers false (and is logged). tran: a DBtran*,
// may be null (then no transaction is started).
APPMGR_EXPORT bool IsLocalContentEnabled(int subclientId, long refTime, void* tran);
