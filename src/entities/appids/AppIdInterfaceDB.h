// Implementation of AppIdInterface (application ids: resolving and creating the entity chain) on the configuration database.
// Objects belong to the caller; an object carries no lock.
//
// The fetch members report every failure by throwing the level's exception
// (entities/appids/DBException.h); "not found" (100) is a result, not a failure.
#pragma once
#include "foundation/Export.h"
#include "entities/appids/AppIdInterface.h"
#include "catalog/AppIdInfo.h"

#include <string>

class DBtran;

class APPMGR_EXPORT AppIdInterfaceDB : public AppIdInterface {
public:
    AppIdInterfaceDB();
    ~AppIdInterfaceDB() override;

    unsigned int createApplicationId(AppIdInfo& info, std::string& err, AppIdCallBack* callback,
                                     void* tran) override;
    unsigned int getApplicationId(AppIdInfo& info, std::string& err, void* tran) override;

    // The common body of the two: resolution, creation (create true),
    // defaults of what was created, the callback and the commit of an own
    // transaction. A caller's transaction is never committed; when creating
    // a level fails the rows this call inserted are removed from it again,
    // while a failure of the defaults or the callback leaves them to the
    // caller's rollback.
    unsigned int fetchApplicationId(AppIdInfo& info, std::string& err, DBtran* tran, bool create,
                                    AppIdCallBack* callback);
    // 0 when the Orvane, the client and the agent on it exist; 0x10002 with
    // "Bad Arguments used for constructing ApplicationId object." when not;
    // else the database code.
    unsigned int verifyArgs(unsigned long orvaneId, unsigned long clientId, unsigned long agentType,
                            std::string& err, DBtran* tran);
    // Fill info from one APP_Application row, found by the application id
    // (ByNum) or by client, agent type, instance, backup set and subclient
    // id together (ByParts); the Orvane id becomes 2, the names stay. Every
    // failure, "no such row" included, throws ApplicationIdFetchException.
    unsigned int fetchAppIdByNum(AppIdInfo& info, std::string& err, DBtran* tran);
    unsigned int fetchAppIdByParts(AppIdInfo& info, std::string& err, DBtran* tran);
    // Whether the record's client is a pseudo-client for its agent type (by
    // the client's status bits, else by a fact of the agent type); false when
    // the client cannot be looked up.
    bool isPseudoClient(AppIdInfo& info, DBtran* tran);

    // Deleted subclients met by the resolution. renameSubclient appends
    // "_<now>" to the name of the record's subclient id (0 or the commit's
    // code; else throws SubclientRenameException); unDeleteSubClient clears
    // the deleted bit of the record's application id, writes the record's
    // subclient name and now (throws SubclientFetchException when the row
    // cannot be read, ApplicationIdCreateException otherwise, also for a
    // name longer than the column); markBsetModified stamps the record's
    // backup set with the clock of its own call (throws
    // ApplicationIdCreateException). Each runs on tran, committing only a
    // transaction of its own.
    int renameSubclient(AppIdInfo& info, std::string& err, long now, DBtran* tran);
    int unDeleteSubClient(AppIdInfo& info, std::string& err, long now, DBtran* tran);
    int markBsetModified(AppIdInfo& info, std::string& err, long now, DBtran* tran);
    // Members kept for callers; neither touches a row. Both return 0.
    int reinstallSubclient(AppIdInfo& info, std::string& err, DBtran* tran);
    int undeleteBackupSet(AppIdInfo& info, std::string& err, DBtran* tran);

    // Level lookups of the application-id resolution, by id when the record
    // carries one, else by name; names are compared as the database
    // compares them (backup-set names byte for byte for the agent types
    // whose backup-set names are case-sensitive). 0: found, its ids written
    // back into info; 100: not found, info and the flags untouched, err the
    // database layer's text for 100; otherwise the code of the final commit.
    // Any other failure throws InstanceFetchException, BackupsetFetchException
    // or SubclientFetchException with the code and its text; a transaction
    // of the lookup's own is then rolled back, the caller's is left open.
    // An instance is found only when it has an application id of the
    // record's client and agent type.
    unsigned int fetchInstance(AppIdInfo& info, std::string& err, DBtran* tran);
    // deleted: the backup set's deleted bit (status 2).
    unsigned int fetchBackupset(AppIdInfo& info, bool& deleted, std::string& err, DBtran* tran);
    // Writes the subclient id, the application id (the same row) and the
    // data and log archive groups. The name "default" selects the backup
    // set's default subclient (status bit 8). deleted and uninstalled: the
    // subclient's status bits 4 and 2 (deleted or uninstalled ones are found
    // like live ones).
    unsigned int fetchSubclient(AppIdInfo& info, bool& deleted, bool& uninstalled, std::string& err,
                                DBtran* tran);

    // Creation of a missing level: one identity row each, stamped with now
    // (and, when ccpId is non-zero, status 0x10000, that ccpId and ccpTime
    // now). Each returns 0 with the new id written into info, or throws:
    // createInstance (access mode 3 only, else InstanceFetchException
    // 0x50001) InstanceCreateException 0x50002 for an empty name or one
    // longer than 1024 bytes, else the database code; createBackupset does
    // nothing for agent type 1030, accepts access modes 3 and 4 (else
    // BackupsetFetchException 0x60001), BackupsetCreateException 0x60002 for
    // an empty name or one longer than 256 bytes; createAppIdDefinition (the
    // subclient, whose id is the application id, with the default archive
    // groups) ApplicationIdCreateException with the database code, or 1000
    // with the procedure's text when it refuses (e.g. a name longer than 256
    // bytes or taken by a live subclient of the backup set). A new subclient
    // of agent type 106 then gets its quiesce setting (result ignored).
    int createInstance(AppIdInfo& info, std::string& err, long now, unsigned long ccpId, DBtran* tran);
    int createBackupset(AppIdInfo& info, std::string& err, long now, unsigned long ccpId, DBtran* tran);
    int createAppIdDefinition(AppIdInfo& info, std::string& err, long now, unsigned long ccpId, DBtran* tran);

    // Removal, bottom up, by physical deletes. Each returns 0 or a code with
    // its text in err, works on tran (null: a transaction of its own,
    // committed at its successful end, rolled back on failure) and never
    // commits a caller's transaction.
    unsigned int removeApplicationId(AppIdInfo& info, std::string& err, void* tran) override;
    // The subclient's properties, content and reference-copy links (either side).
    unsigned int removeSubclient(AppIdInfo& info, std::string& err, DBtran* tran);
    // The APP_Application row of the application id.
    unsigned int removeAppIdDefinition(AppIdInfo& info, std::string& err, DBtran* tran);
    // The backup set (properties and row) when it is the last user's, then
    // the index clean-up with its GUID: 0x230006EC when the GUID cannot be
    // read or the clean-up cannot run, 20134 when data aging is disabled,
    // 0x23000BB7 for another clean-up failure. Still in use: 0, err empty.
    unsigned int removeBackupset(AppIdInfo& info, std::string& err, DBtran* tran);
    // The instance (properties, content, row) when it is the last user's and
    // not an instance of virtual machines; for agent type 106 the inventory's
    // logical delete first (only logged). Still in use: 0, err empty.
    unsigned int removeInstance(AppIdInfo& info, std::string& err, DBtran* tran);
    // 0x60004 while application ids use the backup set; 0x60003 for a default
    // backup set while its siblings are in use; else 0.
    unsigned int isLastBackupset(AppIdInfo& info, std::string& err, DBtran* tran);
    // 0x50004 while application ids use the instance; else 0.
    unsigned int isLastInstance(AppIdInfo& info, std::string& err, DBtran* tran);
    // 0x70004 while the backup set has a live subclient other than the
    // default one (neither default, deleted nor uninstalled); else 0.
    unsigned int isLastSubclient(AppIdInfo& info, std::string& err, DBtran* tran);
    // The client's settings of the agent type, once the client has no
    // application id of that type any more (else 0, err empty, nothing deleted).
    unsigned int removeAppTypeProperties(AppIdInfo& info, std::string& err, DBtran* tran);

    // Archive groups (AppIdArchiveGroups.cpp).
    unsigned int updateArchiveGroups(unsigned long appId, unsigned long darGroup, unsigned long iarGroup,
                                     std::string& err, void* tran, int* changeFlags) override;
    unsigned int getIncrArchiveGroup(unsigned long& incrArGroupId, unsigned long arGroupId, std::string& err,
                                     void* tran) override;

private:
    // Markers of one resolution: what this call created, and which defaults
    // the new entities get.
    struct Markers {
        bool instanceCreated = false;
        bool backupSetCreated = false;
        bool subclientCreated = false;   // the subclient step returned (creation level 5)
        bool subclientInserted = false;  // ... and inserted a row, which an undo removes
        bool newSubclient = false;      // a new or reinstated subclient: new-subclient defaults
        bool makeDefaultSubclient = false;
        bool makeDefaultBackupSet = false;
    };
    // The walk of access modes 3 to 5 below the verified agent.
    unsigned int walkLevels(AppIdInfo& info, std::string& err, DBtran* tran, bool create, long now,
                            unsigned long ccpId, Markers& m);
    // The defaults of the entities created by one resolution: 0 or the code
    // of the first failing step that ends the resolution.
    unsigned int setNewEntityDefaults(AppIdInfo& info, std::string& err, DBtran* tran, const Markers& m);
};

// 1 when the agent type is one of the integrated agent types, else 0.
APPMGR_EXPORT int isIntegrated(int agentType);

// Whether every id the resolution looks up or writes with (Orvane,
// application, client, agent type, instance, backup set, subclient) fits the
// 32-bit columns the ids are stored in. A wider id would reach the cursors
// and procedures cut to its low bits, the id of another entity: the
// resolution, the level lookups and the subclient creation refuse it with
// 0x10002 before any lookup.
bool appIdIdsInStoredRange(const AppIdInfo& info);
// The text of that refusal (and of every other bad-arguments result).
extern const char* const kAppIdBadArgumentsText;
