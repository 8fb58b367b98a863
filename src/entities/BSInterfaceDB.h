// Implementation of BSInterface (backup sets and their properties) on the configuration database.
// Objects belong to the caller; an object carries no lock.
#pragma once
#include "entities/BSInterface.h"
#include <string>

class BSInterfaceDB : public BSInterface {
public:
    BSInterfaceDB();
    ~BSInterfaceDB() override;

    // The requester on whose behalf operations run (2: the central server's own client).
    unsigned long m_remoteClientId;
    std::string m_remoteConnectionStr;
};
