// Implementation of AppTypeInterface (agents (application types) on clients) on the configuration database.
// Objects belong to the caller; an object carries no lock.
#pragma once
#include "entities/AppTypeInterface.h"
#include <string>

class AppTypeInterfaceDB : public AppTypeInterface {
public:
    AppTypeInterfaceDB();
    ~AppTypeInterfaceDB() override;

    // The requester on whose behalf operations run (2: the central server's own client).
    unsigned long m_remoteClientId;
    std::string m_remoteConnectionStr;
};
