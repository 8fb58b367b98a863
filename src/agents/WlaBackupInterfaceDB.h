// Implementation of WlaBackupInterface (database-agent XML requests) on the configuration database.
// Objects belong to the caller; an object carries no lock.
#pragma once
#include "agents/WlaBackupInterface.h"

class WlaBackupInterfaceDB : public WlaBackupInterface {
public:
    WlaBackupInterfaceDB();
    ~WlaBackupInterfaceDB() override;
};
