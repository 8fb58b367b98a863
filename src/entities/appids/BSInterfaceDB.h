// Implementation of BSInterface (backup sets and their properties) on the configuration database.
// Objects belong to the caller; an object carries no lock and keeps no state
// between calls: every operation runs in its own OperationFrame on the
// caller's stack. The operations are in the order of BSInterface;
// "// @ops:" lines mark where operations not written yet go.
#pragma once
#include "foundation/Export.h"
#include "entities/appids/BSInterface.h"
#include <string>

// Carries out backup-set operations against the configuration database for one requester. The
// operations return a result code, hand their answers back through reference parameters, lists or
// a callback, and take the caller's transaction as an untyped pointer. How that pointer is used
// differs: the property calls pass it to their frame, while getFRdataInterfacePair ignores it. The
// two public data members identify the requester and go into the access check of getProperties, so
// they must be set correctly before that call.
class APPMGR_EXPORT BSInterfaceDB : public BSInterface {
public:
    BSInterfaceDB();
    ~BSInterfaceDB() override;

    unsigned int lookup(unsigned long backupSetId, std::string& name, long& status, unsigned long& ccpId,
                        unsigned long& ccpTime, unsigned long& origOVId, std::string& GUID, unsigned long& modified,
                        std::string& err, void* tran) override;
    unsigned int update(unsigned long backupSetId, const std::string& name, long& status, bool withOrigin,
                        unsigned long ccpId, unsigned long ccpTime, unsigned long origOVId, std::string GUID,
                        std::string& err, void* tran) override;

    unsigned int create(const std::string& name, unsigned long& id, unsigned long ccpId, unsigned long ccpTime,
                        unsigned long origOVId, std::string GUID, std::string& err, void* tran) override;
    unsigned int remove(unsigned long backupSetId, std::string& err, void* tran) override;
    unsigned int setSubclientPolicyId(unsigned long backupSetId, unsigned long scpId, std::string& err,
                                      void* tran) override;
    unsigned int reassociateSubclientPolicy(unsigned long backupSetId, std::string& err, void* tran) override;
    unsigned int UpdateAssocBackupset(unsigned long scpId, std::string& err, void* tran) override;
    unsigned int cloneSubclientPolicy(unsigned long scpId, std::string& newName, unsigned long& newScpId,
                                      std::string& err, void* tran) override;

    unsigned int deleteAll(unsigned long backupSetId, std::string& err, void* tran) override;
    unsigned int undeleteAll(unsigned long backupSetId, std::string& err, void* tran) override;

    // Rows are read completely before the first one reaches the callback, so a failed read
    // delivers nothing. Lack of access does not fail the call; it affects which properties are
    // handed out.
    unsigned int getProperties(unsigned long backupSetId, long refTime, std::string& err, PropCallBack* callback,
                               void* tran) override;
    // changeFlags may be null. Otherwise it is set to 0 once the transaction has begun, so a
    // failure to begin leaves the caller's old value in place.
    unsigned int setProperties(unsigned long backupSetId, const std::list<const ApplProperty*>& properties,
                               bool preservePIT, std::string& err, void* tran, int* changeFlags) override;
    unsigned int removeProperties(unsigned long backupSetId, const std::list<const ApplProperty*>& properties,
                                  bool preservePIT, std::string& err, void* tran, int* changeFlags) override;
    // Works like the overload above, which reduces its properties to their names and ends in the
    // same helper.
    unsigned int removeProperties(unsigned long backupSetId, const std::list<std::string>& names, bool preservePIT,
                                  std::string& err, void* tran, int* changeFlags) override;

    // Store and wildcard associations (StoreAssociations.cpp).
    unsigned int getDefaultSubclientForStore(unsigned long& subclientId, unsigned long backupSetId,
                                             const std::string& storeName, std::string& err, void* tran) override;
    unsigned int getStoreList(unsigned long backupSetId, std::list<std::string>& stores, std::string& err,
                              void* tran) override;
    unsigned int getWildcardExpressionList(unsigned long backupSetId, std::list<std::string>& expressions,
                                           std::string& err, void* tran) override;

    // There is no error text here, so a failure shows in the result code alone. Check that code
    // before trusting conflictFound, which is also false when the read failed without a row.
    unsigned int doesNewPairConflict(unsigned long backupSetId, bool& conflictFound, const std::string& srcPath,
                                     const std::string& destPath, DataPairConflict& srcConflict,
                                     DataPairConflict& destConflict, void* tran) override;
    // lastXferUTC becomes 0 when no row carries a later time, so 0 also stands for a set without a
    // transfer.
    unsigned int getLastSetXferUTC(unsigned long backupSetId, int& lastXferUTC, void* tran) override;
    // destClientId is an input in spite of the reference. When no stored interface pair can be
    // had, the two strings receive the network host names of the clients instead.
    unsigned int getFRdataInterfacePair(unsigned long srcClientId, unsigned long unused, unsigned long& destClientId,
                                        std::string& srcInterface, std::string& destInterface, std::string& err,
                                        void* tran) override;
    unsigned int getFLRconflictGUIDS(unsigned long flag, unsigned long backupSetId, std::wstring srcGUIDs,
                                     std::wstring destGUIDs, std::list<DataPairConflict>& conflicts, std::string& err,
                                     void* tran) override;

    unsigned int getClientIdForBackupSet(unsigned long backupSetId, unsigned long& clientId, std::string& err,
                                         void* tran) override;

    // The list is replaced, not extended. After a failed read it may already hold some sets, so
    // use it only when the result is 0.
    unsigned int getFLRSystemStateInfo(unsigned long destClientId, std::string srcGUIDs,
                                       std::list<FLRSystemStateInfo>& sets, void* tran) override;

    // The requester on whose behalf operations run (2: the central server's own client).
    unsigned long m_remoteClientId;
    // Goes with m_remoteClientId into the access check; changing one without the other makes the
    // check judge a mixed identity.
    std::string m_remoteConnectionStr;
};
