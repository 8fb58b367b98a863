// Abstract interface of global parameters: what a host sees of the
// object that getLibraryInterface(9) returns; the host
// deletes it through this base.
#pragma once

class GlobalParamInterface {
public:
    virtual ~GlobalParamInterface() {}
};
