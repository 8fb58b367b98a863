// Abstract interface of agents (application types) on clients: what a host sees of the
// object that getLibraryInterface(5) returns. Operations are added by the
// subsystem that owns them; the host deletes the object through this base.
#pragma once

class AppTypeInterface {
public:
    virtual ~AppTypeInterface() {}
};
