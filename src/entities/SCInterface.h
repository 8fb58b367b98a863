// Abstract interface of subclients, their properties, content and filters: what a host sees of the
// object that getLibraryInterface(8) returns; the host
// deletes it through this base.
#pragma once

class SCInterface {
public:
    virtual ~SCInterface() {}
};
