// Implementation of AppIdInterface (application ids: resolving and creating the entity chain) on the configuration database.
// Objects belong to the caller; an object carries no lock.
#pragma once
#include "entities/AppIdInterface.h"

class AppIdInterfaceDB : public AppIdInterface {
public:
    AppIdInterfaceDB();
    ~AppIdInterfaceDB() override;
};
