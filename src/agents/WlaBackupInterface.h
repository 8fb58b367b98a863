// Abstract interface of database-agent XML requests: what a host sees of the
// object that getLibraryInterface(14) returns. Operations are added by the
// subsystem that owns them; the host deletes the object through this base.
#pragma once

class WlaBackupInterface {
public:
    virtual ~WlaBackupInterface() {}
};
