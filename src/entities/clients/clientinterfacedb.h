// Implementation of ClientInterface (clients and their properties) on the
// configuration database. Objects belong to the caller and keep nothing
// between calls; an object carries no lock. Client records are in
// clientinterfacedb.cpp, the client queries in ClientQueries.cpp.
#pragma once
#include "foundation/Export.h"
#include "entities/clients/ClientInterface.h"

#include <string>

struct TimeZoneData;

class APPMGR_EXPORT ClientInterfaceDB : public ClientInterface {
public:
    ClientInterfaceDB(unsigned long remoteClientId, const std::string& remoteConnectionStr);
    ~ClientInterfaceDB() override;

    unsigned int lookup(_AppClientInfo& info, ClientPlatformInfo* platforms, std::string& err, void* tran) override;
    unsigned int create(_AppClientInfo& info, ClientPlatformInfo* platforms, std::string& err, void* tran) override;
    unsigned int modify(_AppClientInfo& info, ClientPlatformInfo* platforms, std::string& err, void* tran) override;
    unsigned int remove(unsigned long clientId, std::string& err, void* tran) override;

    unsigned int getProperties(unsigned long clientId, long refTime, std::string& err, PropCallBack* callback,
                               void* tran) override;
    unsigned int setProperties(unsigned long clientId, const std::list<const ApplProperty*>& props, bool preservePIT,
                               std::string& err, void* tran, int* changeFlags) override;
    unsigned int removeProperties(unsigned long clientId, const std::list<const ApplProperty*>& props,
                                  bool preservePIT, std::string& err, void* tran, int* changeFlags) override;
    unsigned int removeProperties(unsigned long clientId, const std::list<std::string>& names, bool preservePIT,
                                  std::string& err, void* tran, int* changeFlags) override;

    unsigned int getFLRpairListForDestinationVolumeGUID(std::string& volumeGUID,
                                                        std::list<unsigned long>& subclientIds, std::string& err,
                                                        long flag, void* tran) override;
    unsigned int GetFRsetsWithDestClientId(unsigned long clientId, std::list<unsigned long>& clientIds,
                                           std::list<unsigned long>& backupSetIds,
                                           std::list<unsigned long>& subclientIds, std::string& err,
                                           void* tran) override;
    unsigned int getClientInfoWithProperty(std::list<_AppClientInfo>& clients, std::string propName,
                                           std::string propValue, std::string& err, void* tran) override;
    unsigned int GetASMInstanceList(unsigned long clientId, unsigned long appTypeId,
                                    std::list<unsigned long>& instanceIds, std::string& err, void* tran) override;
    unsigned int getSRMAgentlessWlaType(unsigned long clientId, unsigned long& appType, std::string& err,
                                        void* tran) override;
    unsigned int setClientPostInstallProperties(unsigned long clientId, unsigned long userId, std::string xmlInput,
                                                std::string& err, void* tran) override;
    unsigned int getClientOwnerAssignmentValue(unsigned long clientId, std::string& value, std::string& err,
                                               void* tran) override;
    unsigned int setClientFSNodeData(unsigned int clientId, std::string activity, int number, bool flag,
                                     std::string& err, void* tran) override;

    // The scheduler time-zone id (TimeZoneID > 0, flags 0) whose Windows
    // standard name is stdName: 0 with the id, 1004 with the first row's id,
    // 100 with 0 when there is none; err is not touched; commits nothing.
    unsigned int getTimeZoneIdFromTimeZoneStdName(std::string stdName, unsigned long& timeZoneId, std::string& err,
                                                  void* tran);

    // The requester on whose behalf operations run (2: the central server's own client).
    unsigned long m_remoteClientId;
    std::string m_remoteConnectionStr;
};

// The text of a client's time-zone property: the daylight-saving flag, the
// offset and the standard name, joined by tz_delimiter ("1|-5|Eastern
// Standard Time"). Replaces text.
void encodeTimeZone(const TimeZoneData& zone, std::string& text);
