// Abstract interface of client certificates: what a host sees of the
// object that getLibraryInterface(16) returns; the host
// deletes it through this base.
#pragma once
#include "foundation/Export.h"
#include <string>
#include <vector>

// One certificate as the operations exchange it.
struct _AppCertificateInfo {
    long certId = 0;
    long authority = 0;  // certId of the issuing certificate
    long clientId = 0;
    long created = 0;     // seconds since 1970
    long expiration = 0;  // seconds since 1970
    long status = 0;      // GuiServer::CertificateStatus: 1 revoked, 10 uninstalled, else active
    int origOVId = 2;     // the Orvane the certificate came from
    std::string text;     // carried along; no operation reads or writes it
};
typedef _AppCertificateInfo AppCertificateInfo;

class APPMGR_EXPORT CertificateInterface {
public:
    virtual ~CertificateInterface() {}

    // One certificate: by clientId when non-zero, else by certId, else the
    // first; 100 (none) with the database's text.
    virtual int lookup(_AppCertificateInfo& info, std::string& err, void* tran) = 0;
    // Inserts a certificate (created 0: now) and writes its certId.
    virtual int create(_AppCertificateInfo& info, std::string& err, void* tran) = 0;
    // Rewrites authority, client, expiration and status of certificate certId.
    virtual int update(_AppCertificateInfo& info, std::string& err, void* tran) = 0;
    // Deletes one certificate; 100 for id 0 or a missing one.
    virtual int remove(unsigned long certId, std::string& err, void* tran) = 0;
    // Appends the certificates matching the filter's non-zero certId,
    // clientId, status and authority, in certId order.
    virtual int getCertificateInfoList(const _AppCertificateInfo& filter, std::vector<_AppCertificateInfo>& out,
                                       std::string& err, void* tran) = 0;
    // Deletes expired certificates, certificates whose authority is gone, and
    // authority texts whose certificate is gone; outside every transaction.
    virtual int pruneCertificates(std::string& err, void* tran) = 0;
    // Status 1 (revoked) / 10 (uninstalled) for the selected certificates.
    virtual int revokeCertificates(const _AppCertificateInfo& selector, std::string& err, void* tran) = 0;
    virtual int markCertificatesUninstalled(const _AppCertificateInfo& selector, std::string& err, void* tran) = 0;
    // The number of certificates neither revoked nor uninstalled, of a client
    // and/or an authority (0: any); outside every transaction.
    virtual int countActiveCertificates(int clientId, int authority, int* count, void* tran) = 0;
};
