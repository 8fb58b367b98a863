// Implementation of AdaptersInterface (the main facade over the entity tree and its feature groups) on the configuration database.
// Objects belong to the caller; an object carries no lock.
#pragma once
#include "catalog/AdaptersInterface.h"
#include <string>

class AdaptersInterfaceDB : public AdaptersInterface {
public:
    AdaptersInterfaceDB();
    ~AdaptersInterfaceDB() override;

    // The requester on whose behalf operations run (2: the central server's own client).
    unsigned long m_remoteClientId;
    std::string m_remoteConnectionStr;
};
