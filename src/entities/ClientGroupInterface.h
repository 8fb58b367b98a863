// Abstract interface of client groups: what a host sees of the
// object that getLibraryInterface(10) returns. Operations are added by the
// subsystem that owns them; the host deletes the object through this base.
#pragma once

class ClientGroupInterface {
public:
    virtual ~ClientGroupInterface() {}
};
