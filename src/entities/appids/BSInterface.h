// Abstract interface of backup sets and their properties: what a host sees of the
// object that getLibraryInterface(7) returns; the host
// deletes it through this base.
//
// The ORDER of the virtual operations below is the object's virtual table and
// is fixed. Operations not written yet are marked by a "// @ops:" line at the
// exact place where they go; whoever adds them replaces that line by their
// declarations (here and, in the same order, in BSInterfaceDB.h).
//
// Every operation returns 0 or a result code (100: not found) and writes a
// failure's text into err; tran is the caller's transaction (DBtran*) or
// null, in which case the operation runs in a transaction of its own and
// commits it on success. A caller's transaction is never committed or
// rolled back.
#pragma once
#include "foundation/Export.h"
#include "entities/appids/FileReplicationRecords.h"
#include "foundation/PropCallBack.h"

#include <list>
#include <string>

class ApplProperty;

class APPMGR_EXPORT BSInterface {
public:
    virtual ~BSInterface() {}

    // ---- backup-set records (APP_BackupSetName)

    // The backup set's name, status, origin fields, GUID and modification
    // time. 100 when no backup set has the id; outputs unchanged then.
    virtual unsigned int lookup(unsigned long backupSetId, std::string& name, long& status, unsigned long& ccpId,
                                unsigned long& ccpTime, unsigned long& origOVId, std::string& GUID,
                                unsigned long& modified, std::string& err, void* tran) = 0;
    // Renames the backup set, stamps its modification time and writes status
    // (unless -1) and, withOrigin, ccpId, ccpTime, origOVId and GUID.
    // 0x60005 with nothing written when a sibling backup set (same client,
    // agent type and instance) bears the name; 100 when no row has the id.
    virtual unsigned int update(unsigned long backupSetId, const std::string& name, long& status, bool withOrigin,
                                unsigned long ccpId, unsigned long ccpTime, unsigned long origOVId, std::string GUID,
                                std::string& err, void* tran) = 0;

    // ---- subclient policies (backup sets with status bit 128 whose subclients
    // are the template of the subclients of the backup sets associated with them)

    // A new, empty policy of that name (status 128); id its id. 0x23000e4b
    // with nothing written when a policy already bears the name.
    virtual unsigned int create(const std::string& name, unsigned long& id, unsigned long ccpId,
                                unsigned long ccpTime, unsigned long origOVId, std::string GUID, std::string& err,
                                void* tran) = 0;
    // Deletes the policy with its properties and subclients; associations
    // naming it are retired.
    virtual unsigned int remove(unsigned long backupSetId, std::string& err, void* tran) = 0;
    // Associates the backup set with policy scpId (100 when every subclient
    // of it is deleted; its deleted subclients get the suffix "_<time>"), or
    // with scpId 0 dissociates it: its linked subclients receive copies of
    // the policy subclients' content and properties.
    virtual unsigned int setSubclientPolicyId(unsigned long backupSetId, unsigned long scpId, std::string& err,
                                              void* tran) = 0;
    // Brings the backup set's subclients into line with its policy.
    virtual unsigned int reassociateSubclientPolicy(unsigned long backupSetId, std::string& err, void* tran) = 0;
    // Brings every backup set associated with the policy into line with it:
    // through the propagation procedure (its non-zero errCode is the result),
    // or through the batch when the global parameter
    // DisableAppUpdateAssocBsetSP is a non-zero number.
    virtual unsigned int UpdateAssocBackupset(unsigned long scpId, std::string& err, void* tran) = 0;
    // Copies the policy under newName; newScpId the copy's id, 0 (with
    // result 0) when a policy already bears the name.
    virtual unsigned int cloneSubclientPolicy(unsigned long scpId, std::string& newName, unsigned long& newScpId,
                                              std::string& err, void* tran) = 0;

    // Marks the backup set and everything below it deleted, and reinstates
    // it: the main facade's cascade at the backup-set level.
    virtual unsigned int deleteAll(unsigned long backupSetId, std::string& err, void* tran) = 0;
    virtual unsigned int undeleteAll(unsigned long backupSetId, std::string& err, void* tran) = 0;

    // ---- versioned backup-set properties (APP_BackupSetProp)

    // Hands the properties, current (refTime 0) or as of refTime (seconds), to
    // callback in row order. Passwords come out in the version-3 form; a
    // remote caller without access to the backup set gets no sensitive one.
    virtual unsigned int getProperties(unsigned long backupSetId, long refTime, std::string& err,
                                       PropCallBack* callback, void* tran) = 0;
    // Stores each property through the backup-set property procedure;
    // *changeFlags (may be null) becomes 0x5000 when one changed. The first
    // failure ends it.
    virtual unsigned int setProperties(unsigned long backupSetId, const std::list<const ApplProperty*>& properties,
                                       bool preservePIT, std::string& err, void* tran, int* changeFlags) = 0;
    // Ends the current version of each named property: preservePIT keeps it
    // for reads as of earlier times, otherwise it is deleted. A name without
    // a current version counts as removed; *changeFlags becomes 0x5000 after each.
    virtual unsigned int removeProperties(unsigned long backupSetId, const std::list<const ApplProperty*>& properties,
                                          bool preservePIT, std::string& err, void* tran, int* changeFlags) = 0;
    virtual unsigned int removeProperties(unsigned long backupSetId, const std::list<std::string>& names,
                                          bool preservePIT, std::string& err, void* tran, int* changeFlags) = 0;

    // ---- store and wildcard associations (subclient properties "Associated
    // Stores" and "Associated Wildcard Expression": entries escaped with the
    // blank hidden behind '+', joined at prop_delimiter)

    // The subclient of the backup set (deleted or uninstalled ones, status
    // bit 4 or 2) with a version, current or retired, of "Associated Stores"
    // containing the store name, the earliest created first. 100 when none,
    // subclientId unchanged.
    virtual unsigned int getDefaultSubclientForStore(unsigned long& subclientId, unsigned long backupSetId,
                                                     const std::string& storeName, std::string& err,
                                                     void* tran) = 0;
    // Appends the plain entries of the current "Associated Stores" of each
    // listed subclient of the backup set (hiding deleted ones and status
    // 0x10), in list order; the list is not cleared. A failure at one
    // subclient returns its code and keeps what was appended before it.
    virtual unsigned int getStoreList(unsigned long backupSetId, std::list<std::string>& stores, std::string& err,
                                      void* tran) = 0;
    // The same with "Associated Wildcard Expression".
    virtual unsigned int getWildcardExpressionList(unsigned long backupSetId, std::list<std::string>& expressions,
                                                   std::string& err, void* tran) = 0;

    // ---- file-replication questions (replication sets are backup sets, pairs their subclients)

    // Whether existing pairs conflict with a new pair: srcConflict holds the
    // last conflicting row of the source side, destConflict of the
    // destination side (conflictType 0 when none; other fields are written
    // only by a row). Runs on tran as passed; database codes returned.
    virtual unsigned int doesNewPairConflict(unsigned long backupSetId, bool& conflictFound, const std::string& srcPath,
                                             const std::string& destPath, DataPairConflict& srcConflict,
                                             DataPairConflict& destConflict, void* tran) = 0;
    // The greatest transfer time (UTC seconds) of the set's pairs; 0 when
    // none. Runs on tran as passed.
    virtual unsigned int getLastSetXferUTC(unsigned long backupSetId, int& lastXferUTC, void* tran) = 0;
    // The data interfaces between two clients chosen round robin, else their
    // host names; 100 when a host name cannot be read. Runs on no
    // transaction; err is never written.
    virtual unsigned int getFRdataInterfacePair(unsigned long srcClientId, unsigned long unused,
                                                unsigned long& destClientId, std::string& srcInterface,
                                                std::string& destInterface, std::string& err, void* tran) = 0;
    // Replaces conflicts by the pairs whose GUIDs are in the lists (0 also for
    // none). Nothing is committed; the list is untouched when no transaction
    // can be had.
    virtual unsigned int getFLRconflictGUIDS(unsigned long flag, unsigned long backupSetId, std::wstring srcGUIDs,
                                             std::wstring destGUIDs, std::list<DataPairConflict>& conflicts,
                                             std::string& err, void* tran) = 0;

    // The client of the backup set's first application id (lowest id). 100
    // with clientId 0 when it has none. Runs on tran as passed.
    virtual unsigned int getClientIdForBackupSet(unsigned long backupSetId, unsigned long& clientId,
                                                 std::string& err, void* tran) = 0;

    // Replaces sets by the replication sets to destClientId whose pairs'
    // source GUIDs are in srcGUIDs, each with its pairs. Nothing is committed.
    virtual unsigned int getFLRSystemStateInfo(unsigned long destClientId, std::string srcGUIDs,
                                               std::list<FLRSystemStateInfo>& sets, void* tran) = 0;
};
