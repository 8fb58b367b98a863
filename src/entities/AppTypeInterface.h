// Abstract interface of agents (application types) on clients: what a host sees of the
// object that getLibraryInterface(5) returns; the host
// deletes it through this base.
#pragma once

class AppTypeInterface {
public:
    virtual ~AppTypeInterface() {}
};
