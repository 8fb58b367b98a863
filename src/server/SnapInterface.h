// Abstract interface of snapshot control hosts: what a host sees of the
// object that getLibraryInterface(11) returns; the host
// deletes it through this base.
#pragma once

class SnapInterface {
public:
    virtual ~SnapInterface() {}
};
