// Implementation of SCInterface (subclients, their properties, content and filters) on the configuration database.
// Objects belong to the caller; an object carries no lock. Operations by
// group: the subclient's row (SCInterfaceDB.cpp), property reads
// (SubclientPropertyRead.cpp), property writes (SubclientPropertyWrite.cpp),
// content reads and writes (SubclientContentRead.cpp, SubclientContentWrite.cpp),
// associations, file types and content groups (SubclientAssociations.cpp),
// the backup set's file-system content (BackupSetFsContent.cpp), and
// replication pairs, data paths, backup host and reference copies
// (SubclientRelations.cpp).
// "// @ops:" lines mark where operations not written yet go (same order as
// SCInterface.h).
#pragma once
#include "foundation/Export.h"
#include "entities/instances/SCInterface.h"
#include <string>

class APPMGR_EXPORT SCInterfaceDB : public SCInterface {
public:
    SCInterfaceDB();
    ~SCInterfaceDB() override;

    unsigned int lookup(unsigned long subclientId, std::string& subclientName, long& subclientStatus,
                        unsigned long& ccpId, unsigned long& ccpTime, unsigned long& origOVId, std::string& GUID,
                        std::string& err, void* tran) override;
    unsigned int lookup(std::string GUIDStr, std::string& subclientName, long& subclientStatus, unsigned long& ccpId,
                        unsigned long& ccpTime, unsigned long& origOVId, unsigned long& subclientId,
                        std::string& err, void* tran) override;
    unsigned int update(unsigned long subclientId, const std::string& subclientName, long& status, bool,
                        unsigned long, unsigned long, std::string& err, void* tran) override;

    unsigned int getProperties(unsigned long subclientId, long refTime, std::string& err, PropCallBack* sink,
                               void* tran) override;
    unsigned int setProperties(unsigned long subclientId, const std::list<const ApplProperty*>& props,
                               bool preservePIT, std::string& err, void* tran, int* changeFlags) override;
    unsigned int removeProperties(unsigned long subclientId, const std::list<const ApplProperty*>& props,
                                  bool preservePIT, std::string& err, void* tran, int* changeFlags) override;
    unsigned int removeProperties(unsigned long subclientId, const std::list<std::string>& names, bool preservePIT,
                                  std::string& err, void* tran, int* changeFlags) override;
    unsigned int initContent(unsigned long subclientId, long refTime, std::string& err, ContentCallBack* sink,
                             void* tran, bool includeSCPFilter, int contentType, bool isFromHB) override;
    unsigned int updateContent(unsigned long subclientId, int contentType, const std::list<std::string*>& addList,
                               const std::list<std::string*>& deleteList, bool uniqueContent, bool preservePIT,
                               bool smartUpdate, std::string& err, void* tran, int* changeFlags) override;
    unsigned int SetStoreAssociation(unsigned long subclientId, const std::list<std::string>& storeNames,
                                     std::string& err, void* tran) override;
    unsigned int SetActiveDirectoryAssociation(unsigned long subclientId,
                                               const std::list<std::string>& activeDirNames, std::string& err,
                                               void* tran) override;
    unsigned int getOverlappingSubclientList(unsigned long subclientId,
                                             std::list<unsigned long>& overlappingSubclients, std::string& err,
                                             void* tran) override;
    unsigned int getBackupHost(unsigned long subclientId, unsigned long& backupHostClientId, std::string& err,
                               void* tran) override;
    unsigned int getFRPairData(unsigned long pairId, unsigned long propType, unsigned long& intVal,
                               std::string& stringVal, std::string& err, unsigned long refTime, void* tran) override;
    unsigned int setFRPairData(unsigned long pairId, unsigned long propType, unsigned long longVal,
                               std::string& stringVal, std::string& err, bool keepHistory, void* tran) override;
    unsigned int updateSCdataPaths(unsigned long subclientId, std::list<AppToDataPathItem>& dataPaths,
                                   std::string& err, void* tran) override;
    unsigned int getSCdataPaths(unsigned long subclientId, std::list<AppToDataPathItem>& dataPaths,
                                std::string& err, void* tran) override;
    unsigned int getFLRconflictGUIDS(unsigned long flag, unsigned long subclientId,
                                     std::list<DataPairConflict>& conflicts, std::string& err, void* tran) override;
    unsigned int getCurrentSRMActionSubClient(unsigned long& subclientId, unsigned long&, std::string& err,
                                              void* tran) override;
    unsigned int getExtensionForFileType(std::string& xml, void* tran) override;
    int getFSBackupsetContent(unsigned long orvaneId, unsigned long clientId, unsigned long appTypeId,
                              unsigned long instanceId, unsigned long backupSetId, unsigned long refTime,
                              bool includeDeleted, std::string& backupSetContentXml, std::string& fileTypesXml,
                              std::vector<unsigned long>& subclientAppIds, void* tran) override;
    unsigned int getSmartCopySubclients(unsigned long sourceSubclientId,
                                        std::vector<RefCopySCInfo>& refCopySubclients, void* tran) override;
    unsigned int setContentGroups(unsigned long userId, std::string& xml, void* tran) override;

    // ---- appended by this class after the base's operations (keep last)
    // One property's value of a subclient, or of the subclient policy it is
    // associated with: current (refTime 0) or as of refTime. 0 with the value,
    // or with the empty text when neither has it; the guard's or database
    // layer's code with err set otherwise. No access check. tran: a DBtran*,
    // may be null.
    virtual unsigned int getProperty(unsigned long subclientId, std::string propName, std::string& value,
                                     long refTime, std::string& err, void* tran);

    // The requester on whose behalf operations run (2: the central server's own client).
    unsigned long m_remoteClientId;
    std::string m_remoteConnectionStr;
};
