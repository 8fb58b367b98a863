// Abstract interface of application ids: resolving and creating the entity chain: what a host sees of the
// object that getLibraryInterface(2) returns. Operations are added by the
// subsystem that owns them; the host deletes the object through this base.
#pragma once

class AppIdInterface {
public:
    virtual ~AppIdInterface() {}
};
