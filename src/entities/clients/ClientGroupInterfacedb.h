// Implementation of ClientGroupInterface (client groups) on the configuration database.
// Objects belong to the caller; an object carries no lock. A name check and
// the insert or update it guards run in one transaction; the database takes
// one writer at a time, so two callers cannot both pass the check.
#pragma once
#include "foundation/Export.h"
#include "entities/clients/ClientGroupInterface.h"

class APPMGR_EXPORT ClientGroupInterfaceDB : public ClientGroupInterface {
public:
    ClientGroupInterfaceDB();
    ~ClientGroupInterfaceDB() override;

    unsigned int lookup(_AppClientGroupInfo& info, std::string& err, void* tran) override;
    unsigned int create(_AppClientGroupInfo& info, std::string& err, void* tran) override;
    unsigned int update(_AppClientGroupInfo& info, std::string& err, void* tran) override;
    unsigned int remove(unsigned long clientGroupId, std::string& err, void* tran) override;
};
