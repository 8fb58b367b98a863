// Abstract interface of clients and their properties: what a host sees of the
// object that getLibraryInterface(4) returns; the host
// deletes it through this base.
#pragma once

class ClientInterface {
public:
    virtual ~ClientInterface() {}
};
