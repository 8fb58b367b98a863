// Abstract interface of client groups: what a host sees of the
// object that getLibraryInterface(10) returns; the host
// deletes it through this base.
#pragma once
#include "foundation/Export.h"
#include <string>

// One client group as the operations exchange it.
struct _AppClientGroupInfo {
    unsigned long clientGroupId = 0;  // 0 when not known; create writes the new id
    long orvaneId = 0;                // lookup sets 2; nothing reads it
    long userId = 0;
    long flag = 0;
    long status = 0;
    std::string clientGroupName;
    std::string description;
    std::string GUID;
    long origOVId = 0;  // the Orvane the group came from
};

class APPMGR_EXPORT ClientGroupInterface {
public:
    virtual ~ClientGroupInterface() {}

    // Fills the record from the group with clientGroupId, or with
    // clientGroupName when the id is 0. 100 (no group) with the database's text.
    virtual unsigned int lookup(_AppClientGroupInfo& info, std::string& err, void* tran) = 0;
    // Inserts a group whose name no group has yet (else 50209, "Data already
    // exists") and writes its id into clientGroupId.
    virtual unsigned int create(_AppClientGroupInfo& info, std::string& err, void* tran) = 0;
    // Rewrites group clientGroupId (50209 when another group has the name;
    // 100 when no group has the id).
    virtual unsigned int update(_AppClientGroupInfo& info, std::string& err, void* tran) = 0;
    // Deletes the group with its memberships, its component properties and
    // its network information; 100 when no group has the id.
    virtual unsigned int remove(unsigned long clientGroupId, std::string& err, void* tran) = 0;
};
