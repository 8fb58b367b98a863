// Abstract interface of client certificates: what a host sees of the
// object that getLibraryInterface(16) returns; the host
// deletes it through this base.
#pragma once

class CertificateInterface {
public:
    virtual ~CertificateInterface() {}
};
