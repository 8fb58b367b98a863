// Abstract interface of snapshot control hosts: what a host sees of the
// object that getLibraryInterface(11) returns. Operations are added by the
// subsystem that owns them; the host deletes the object through this base.
#pragma once

class SnapInterface {
public:
    virtual ~SnapInterface() {}
};
