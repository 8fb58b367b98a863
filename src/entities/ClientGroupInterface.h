// Abstract interface of client groups: what a host sees of the
// object that getLibraryInterface(10) returns; the host
// deletes it through this base.
#pragma once

class ClientGroupInterface {
public:
    virtual ~ClientGroupInterface() {}
};
