// Abstract interface of snapshot control hosts: what a host sees of the
// object that getLibraryInterface(11) returns; the host
// deletes it through this base.
#pragma once
#include "foundation/Export.h"
#include <list>
#include <string>

// One snapshot control host as callers hand it in and get it back; the
// password travels in clear text here and is stored encrypted.
// updatePassword only steers setSnapInfo: non-zero rewrites the password of
// a host that is stored already.
struct _AppSnapInfo {
    unsigned long long controlId = 0;
    unsigned long long snapId = 0;
    std::string snapEngineName;
    std::string arrayId;
    std::string hostIP;
    std::string hostName;
    long long portNumber = 0;
    std::string userName;
    std::string password;
    long long flags = 0;
    long long status = 0;
    long long updatePassword = 0;
    std::string description;
    std::string deviceGroupName;
    unsigned long long options = 0;
};

class APPMGR_EXPORT SnapInterface {
public:
    virtual ~SnapInterface() {}
    virtual unsigned int lookup(_AppSnapInfo& info, std::string& err, void* tran) = 0;
    virtual unsigned int create(_AppSnapInfo& info, std::string& err, void* tran) = 0;
    virtual unsigned int update(_AppSnapInfo& info, std::string& err, void* tran) = 0;
    virtual unsigned int remove(unsigned long controlId, std::string& err, void* tran) = 0;
    virtual unsigned int setSnapInfo(_AppSnapInfo info, std::string& err, void* tran) = 0;
    virtual unsigned int getSnapInfoList(std::list<_AppSnapInfo>& list, std::string& err, void* tran) = 0;
    virtual unsigned int setSnapInfoList(std::list<_AppSnapInfo> list, std::string& err, void* tran) = 0;
};
