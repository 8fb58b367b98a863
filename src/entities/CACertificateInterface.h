// Abstract interface of CA certificates: what a host sees of the
// object that getLibraryInterface(15) returns; the host
// deletes it through this base.
#pragma once

class CACertificateInterface {
public:
    virtual ~CACertificateInterface() {}
};
