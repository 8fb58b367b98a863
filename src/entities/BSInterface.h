// Abstract interface of backup sets and their properties: what a host sees of the
// object that getLibraryInterface(7) returns; the host
// deletes it through this base.
#pragma once

class BSInterface {
public:
    virtual ~BSInterface() {}
};
