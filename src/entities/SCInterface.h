// Abstract interface of subclients, their properties, content and filters: what a host sees of the
// object that getLibraryInterface(8) returns. Operations are added by the
// subsystem that owns them; the host deletes the object through this base.
#pragma once

class SCInterface {
public:
    virtual ~SCInterface() {}
};
