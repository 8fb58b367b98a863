// Implementation of ClientGroupInterface (client groups) on the configuration database.
// Objects belong to the caller; an object carries no lock.
#pragma once
#include "entities/ClientGroupInterface.h"

class ClientGroupInterfaceDB : public ClientGroupInterface {
public:
    ClientGroupInterfaceDB();
    ~ClientGroupInterfaceDB() override;
};
