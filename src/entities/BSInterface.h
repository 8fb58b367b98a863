// Abstract interface of backup sets and their properties: what a host sees of the
// object that getLibraryInterface(7) returns. Operations are added by the
// subsystem that owns them; the host deletes the object through this base.
#pragma once

class BSInterface {
public:
    virtual ~BSInterface() {}
};
