// Implementation of ClientInterface (clients and their properties) on the configuration database.
// Objects belong to the caller; an object carries no lock.
#pragma once
#include "entities/ClientInterface.h"
#include <string>

class ClientInterfaceDB : public ClientInterface {
public:
    ClientInterfaceDB(unsigned long remoteClientId, const std::string& remoteConnectionStr);
    ~ClientInterfaceDB() override;

    // The requester on whose behalf operations run (2: the central server's own client).
    unsigned long m_remoteClientId;
    std::string m_remoteConnectionStr;
};
