// Abstract interface of instances and their properties: what a host sees of the
// object that getLibraryInterface(6) returns; the host
// deletes it through this base.
#pragma once

class InstInterface {
public:
    virtual ~InstInterface() {}
};
