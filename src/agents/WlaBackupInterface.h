// Abstract interface of database-agent XML requests: what a host sees of the
// object that getLibraryInterface(14) returns; the host
// deletes it through this base.
#pragma once
#include "foundation/Export.h"
#include <string>

class APPMGR_EXPORT WlaBackupInterface {
public:
    virtual ~WlaBackupInterface() {}
    // One request of a database agent: `messageType` chooses the work,
    // `xml` holds the request on entry and, where the request is answered,
    // the reply on return. The first argument is not used.
    virtual unsigned int handleXMLRequest(unsigned long unused, unsigned long messageType, std::string& xml) = 0;
};
