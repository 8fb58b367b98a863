// Abstract interface of the Orvane record: what a host sees of the
// object that getLibraryInterface(3) returns. Operations are added by the
// subsystem that owns them; the host deletes the object through this base.
#pragma once

class OrvaneInterface {
public:
    virtual ~OrvaneInterface() {}
};
