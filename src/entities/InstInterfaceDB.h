// Implementation of InstInterface (instances and their properties) on the configuration database.
// Objects belong to the caller; an object carries no lock.
#pragma once
#include "entities/InstInterface.h"
#include <string>

class InstInterfaceDB : public InstInterface {
public:
    InstInterfaceDB();
    ~InstInterfaceDB() override;

    // The requester on whose behalf operations run (2: the central server's own client).
    unsigned long m_remoteClientId;
    std::string m_remoteConnectionStr;
};
