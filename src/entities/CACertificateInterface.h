// Abstract interface of CA certificates: what a host sees of the
// object that getLibraryInterface(15) returns. Operations are added by the
// subsystem that owns them; the host deletes the object through this base.
#pragma once

class CACertificateInterface {
public:
    virtual ~CACertificateInterface() {}
};
