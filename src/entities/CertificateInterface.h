// Abstract interface of client certificates: what a host sees of the
// object that getLibraryInterface(16) returns. Operations are added by the
// subsystem that owns them; the host deletes the object through this base.
#pragma once

class CertificateInterface {
public:
    virtual ~CertificateInterface() {}
};
