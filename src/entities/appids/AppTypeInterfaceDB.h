// Implementation of AppTypeInterface (agents (application types) on clients) on the configuration database.
// Objects belong to the caller; an object carries no lock and keeps no state
// between calls: every operation runs in its own OperationFrame on the
// caller's stack. The operations are in the order of AppTypeInterface;
// "// @ops:" lines mark where operations not written yet go.
#pragma once
#include "foundation/Export.h"
#include "entities/appids/AppTypeInterface.h"

#include <list>
#include <string>

// The name of the agent property that holds the Exchange administrator accounts.
extern const std::string KR_EXCH_QUORREL_ADMIN_ACCNT;

// The agent row facts GetWLANameData reads; all 0 until read.
struct WLANameData {
    int id = 0;  // the APP_WLAName row id
    int status = 0;
    int ccpId = 0;
    int ccpTime = 0;
};

// The agent row of a client and agent type through its stored procedure:
// opType 0 fills only data.id (APPGetWLANameId), any other opType id,
// status, ccpId and ccpTime (APPGetWLANameInfo). 0, or the read's code (100
// when the client has no such agent) with the database layer's text in err
// and data unchanged. It takes no transaction: on the embedded database the
// procedure runs inside the transaction this thread has open, if any, and
// sees its uncommitted rows.
int GetWLANameData(int clientId, int appTypeId, WLANameData& data, std::string& err, int opType);

class APPMGR_EXPORT AppTypeInterfaceDB : public AppTypeInterface {
public:
    AppTypeInterfaceDB();
    ~AppTypeInterfaceDB() override;

    unsigned int remove(unsigned long clientId, unsigned long appTypeId, std::string& err, void* tran) override;
    unsigned int create(unsigned long clientId, unsigned long appTypeId, unsigned long ccpId, unsigned long ccpTime,
                        std::string& err, void* tran) override;
    unsigned int lookup(unsigned long appTypeId, unsigned long clientId, std::string& name, long& status,
                        unsigned long& ccpId, unsigned long& ccpTime, std::string& err, void* tran) override;
    unsigned int update(unsigned long appTypeId, unsigned long clientId, long& status, bool setCcp,
                        unsigned long ccpId, unsigned long ccpTime, std::string& err, void* tran) override;
    unsigned int deleteAll(unsigned long appTypeId, unsigned long clientId, std::string& err, void* tran,
                           int flags) override;
    unsigned int undeleteAll(unsigned long appTypeId, unsigned long clientId, std::string& err, void* tran) override;

    unsigned int getProperties(unsigned long appTypeId, unsigned long clientId, long refTime, std::string& err,
                               PropCallBack* callback, void* tran) override;
    unsigned int setProperties(unsigned long appTypeId, unsigned long clientId,
                               const std::list<const ApplProperty*>& properties, bool preservePIT, std::string& err,
                               void* tran, int* changed) override;
    unsigned int removeProperties(unsigned long appTypeId, unsigned long clientId,
                                  const std::list<const ApplProperty*>& properties, bool preservePIT,
                                  std::string& err, void* tran, int* changed) override;
    unsigned int removeProperties(unsigned long appTypeId, unsigned long clientId, const std::list<std::string>& names,
                                  bool preservePIT, std::string& err, void* tran, int* changed) override;

    unsigned int SetSearchString(unsigned long clientId, unsigned long appTypeId, unsigned long userId,
                                 std::list<std::string>& searchStrings, std::string& err, void* tran) override;
    unsigned int GetSearchString(unsigned long clientId, unsigned long appTypeId, unsigned long userId,
                                 std::list<std::string>& searchStrings, std::string& err, void* tran) override;

    unsigned int opDCvolProp(unsigned long clientId, unsigned long appTypeId, unsigned long opId,
                             unsigned long& volId, std::string& volName, unsigned long& capacity,
                             unsigned long& initialRunStatus, unsigned long& state, long& refTime,
                             unsigned long& flags, std::string& err, void* tran) override;
    unsigned int getVolAndMountPathData(unsigned long clientId, unsigned long appTypeId,
                                        std::list<DCVolAndMountPathData>& volumes, std::string& err,
                                        void* tran) override;

    unsigned int checkForDuplLogGUID(unsigned long appTypeId, unsigned long clientId, std::string& logGUID,
                                     std::list<DataPairConflict>& conflicts, std::string& err, void* tran) override;

    unsigned int isSRMproxyAgent(unsigned long clientId, unsigned long& appType, std::string& err,
                                 void* tran) override;
    unsigned int getCurrentSRMActionSubClient(unsigned long clientId, unsigned long appTypeId,
                                              unsigned long& subclientId, std::string& err, void* tran) override;
    unsigned int getFSAppTypeNumber(unsigned long clientId, unsigned long& appType, std::string& err,
                                    void* tran) override;
    unsigned int isIndexingAppType(unsigned long appType, bool& result, std::string& err, void* tran) override;

    // One property's value, current or as of refTime; a missing one gives 0
    // with value unchanged, as does a sensitive one for a remote caller
    // without access to the client (logged).
    virtual unsigned int getProperty(unsigned long appTypeId, unsigned long clientId, std::string propName,
                                     std::string& value, long refTime, std::string& err, void* tran);

    // File-system agent types (Unix ones included) and Unix file-system agent
    // types; both set result and return 0.
    int isFileSystemWLA(long appType, bool& result);
    int isUnixFileSystem(long appType, bool& result);

    // The requester on whose behalf operations run (2: the central server's own client).
    unsigned long m_remoteClientId;
    std::string m_remoteConnectionStr;
};
