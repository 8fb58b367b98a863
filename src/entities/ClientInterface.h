// Abstract interface of clients and their properties: what a host sees of the
// object that getLibraryInterface(4) returns. Operations are added by the
// subsystem that owns them; the host deletes the object through this base.
#pragma once

class ClientInterface {
public:
    virtual ~ClientInterface() {}
};
