// Implementation of OrvaneInterface (the Orvane record) on the configuration database.
// Objects belong to the caller; an object carries no lock.
#pragma once
#include "entities/OrvaneInterface.h"

class OrvaneInterfaceDB : public OrvaneInterface {
public:
    OrvaneInterfaceDB();
    ~OrvaneInterfaceDB() override;
};
