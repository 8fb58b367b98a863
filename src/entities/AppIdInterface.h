// Abstract interface of application ids: resolving and creating the entity chain: what a host sees of the
// object that getLibraryInterface(2) returns; the host
// deletes it through this base.
#pragma once

class AppIdInterface {
public:
    virtual ~AppIdInterface() {}
};
