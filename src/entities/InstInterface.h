// Abstract interface of instances and their properties: what a host sees of the
// object that getLibraryInterface(6) returns. Operations are added by the
// subsystem that owns them; the host deletes the object through this base.
#pragma once

class InstInterface {
public:
    virtual ~InstInterface() {}
};
