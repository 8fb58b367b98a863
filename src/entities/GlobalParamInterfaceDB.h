// Implementation of GlobalParamInterface (global parameters) on the configuration database.
// Objects belong to the caller; an object carries no lock.
#pragma once
#include "entities/GlobalParamInterface.h"

class GlobalParamInterfaceDB : public GlobalParamInterface {
public:
    GlobalParamInterfaceDB();
    ~GlobalParamInterfaceDB() override;
};
