// Abstract interface of the Orvane record: what a host sees of the
// object that getLibraryInterface(3) returns; the host
// deletes it through this base.
#pragma once

class OrvaneInterface {
public:
    virtual ~OrvaneInterface() {}
};
