// Implementation of SnapInterface (snapshot control hosts) on the configuration database.
// Objects belong to the caller; an object carries no lock.
#pragma once
#include "server/SnapInterface.h"

class SnapInterfaceDB : public SnapInterface {
public:
    SnapInterfaceDB();
    ~SnapInterfaceDB() override;
};
