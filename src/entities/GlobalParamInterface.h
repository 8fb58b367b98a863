// Abstract interface of global parameters: what a host sees of the
// object that getLibraryInterface(9) returns. Operations are added by the
// subsystem that owns them; the host deletes the object through this base.
#pragma once

class GlobalParamInterface {
public:
    virtual ~GlobalParamInterface() {}
};
