// Implementation of SCInterface (subclients, their properties, content and filters) on the configuration database.
// Objects belong to the caller; an object carries no lock.
#pragma once
#include "entities/SCInterface.h"
#include <string>

class SCInterfaceDB : public SCInterface {
public:
    SCInterfaceDB();
    ~SCInterfaceDB() override;

    // The requester on whose behalf operations run (2: the central server's own client).
    unsigned long m_remoteClientId;
    std::string m_remoteConnectionStr;
};
