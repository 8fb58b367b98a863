// Abstract interface of database-agent XML requests: what a host sees of the
// object that getLibraryInterface(14) returns; the host
// deletes it through this base.
#pragma once

class WlaBackupInterface {
public:
    virtual ~WlaBackupInterface() {}
};
