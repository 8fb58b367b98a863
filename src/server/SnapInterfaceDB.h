// Implementation of SnapInterface (snapshot control hosts) on the configuration database.
// Objects belong to the caller; an object carries no lock.
#pragma once
#include "foundation/Export.h"
#include "server/SnapInterface.h"

class APPMGR_EXPORT SnapInterfaceDB : public SnapInterface {
public:
    SnapInterfaceDB();
    ~SnapInterfaceDB() override;
    unsigned int lookup(_AppSnapInfo& info, std::string& err, void* tran) override;
    unsigned int create(_AppSnapInfo& info, std::string& err, void* tran) override;
    unsigned int update(_AppSnapInfo& info, std::string& err, void* tran) override;
    unsigned int remove(unsigned long controlId, std::string& err, void* tran) override;
    unsigned int setSnapInfo(_AppSnapInfo info, std::string& err, void* tran) override;
    unsigned int getSnapInfoList(std::list<_AppSnapInfo>& list, std::string& err, void* tran) override;
    unsigned int setSnapInfoList(std::list<_AppSnapInfo> list, std::string& err, void* tran) override;
};
