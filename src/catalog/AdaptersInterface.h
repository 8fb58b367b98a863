// Abstract interface of the main facade over the entity tree and its feature groups: what a host sees of the
// object that getLibraryInterface(1) returns; the host
// deletes it through this base.
#pragma once

class AdaptersInterface {
public:
    virtual ~AdaptersInterface() {}
};
