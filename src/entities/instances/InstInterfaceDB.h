// Implementation of InstInterface (instances and their properties) on the configuration database.
// Objects belong to the caller; an object carries no lock.
#pragma once
#include "foundation/Export.h"
#include "entities/instances/InstInterface.h"
#include <string>

// Works on one instance at a time, named by its id, and reports failure through a return code plus
// the text in err. The property methods build on one another: setMSSQLAGProperties fills in
// clients and then hands its list to setProperties, and removal by property objects is reduced to
// removal by name. getProperties also depends on object state, because the two remote members
// decide what the requester may see and in which form, so they have to be set before the read.
class APPMGR_EXPORT InstInterfaceDB : public InstInterface {
public:
    InstInterfaceDB();
    ~InstInterfaceDB() override;

    unsigned int lookup(unsigned long instanceId, std::string& name, long& status, unsigned long& ccpId,
                        unsigned long& ccpTime, unsigned long& origOVId, std::string& GUID, std::string& err,
                        void* tran) override;
    unsigned int update(unsigned long instanceId, const std::string& instanceName, long& status, bool withCcp,
                        unsigned long ccpId, unsigned long ccpTime, std::string& err, void* tran) override;
    unsigned int deleteAll(unsigned long instanceId, std::string& err, void* tran) override;
    unsigned int undeleteAll(unsigned long instanceId, std::string& err, void* tran) override;

    unsigned int getProperties(unsigned long instanceId, long refTime, std::string& err, PropCallBack* callback,
                               void* tran) override;

    // changeFlags may be null. Otherwise it is reset to 0 once the operation has begun, so flags
    // left from an earlier call are not carried over.
    unsigned int setProperties(unsigned long instanceId, const std::list<const ApplProperty*>& properties,
                               bool preservePIT, std::string& err, void* tran, int* changeFlags) override;
    unsigned int removeProperties(unsigned long instanceId, const std::list<const ApplProperty*>& properties,
                                  bool preservePIT, std::string& err, void* tran, int* changeFlags) override;
    unsigned int removeProperties(unsigned long instanceId, const std::list<std::string>& names, bool preservePIT,
                                  std::string& err, void* tran, int* changeFlags) override;

    unsigned int initContent(unsigned long instanceId, long refTime, std::string& err, ContentCallBack* callback,
                             void* tran) override;
    unsigned int updateContent(unsigned long instanceId, int contentType, const std::list<std::string*>& addList,
                               const std::list<std::string*>& deleteList, bool uniqueContent, bool preservePIT,
                               bool smartUpdate, std::string& err, void* tran, int* changeFlags) override;

    // A replica for which no client is found is dropped from the stored list, while a group
    // without one fails the call before anything is stored. Other properties pass through with
    // their value unchanged.
    virtual unsigned int setMSSQLAGProperties(unsigned long instanceId, const std::list<const ApplProperty*>& properties,
                                              bool preservePIT, std::string& err, void* tran, int* changeFlags) override;

    // The requester on whose behalf operations run (2: the central server's own client).
    unsigned long m_remoteClientId;
    // Goes to the access check together with m_remoteClientId, so the two must describe the same
    // requester.
    std::string m_remoteConnectionStr;
};
