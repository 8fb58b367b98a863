// Abstract interface of CA certificates: what a host sees of the
// object that getLibraryInterface(15) returns; the host
// deletes it through this base.
#pragma once
#include "foundation/Export.h"
#include <string>
#include <vector>

// The certificate and key texts of one certificate authority.
struct _AppCACertificateInfo {
    long id = 0;
    long certId = 0;  // the authority's own certificate row
    std::string cert;
    std::string key;
};

class APPMGR_EXPORT CACertificateInterface {
public:
    virtual ~CACertificateInterface() {}

    // One record: by id, else by certId, else the first; 100 with the database's text.
    virtual int lookup(_AppCACertificateInfo& info, std::string& err, void* tran) = 0;
    // Inserts a record and writes its new id.
    virtual int create(_AppCACertificateInfo& info, std::string& err, void* tran) = 0;
    // Rewrites certId, certificate and key of record id; 100 when none has it.
    virtual int update(_AppCACertificateInfo& info, std::string& err, void* tran) = 0;
    // Deletes every record of a certId; 100 for 0 or none.
    virtual int remove(unsigned long certId, std::string& err, void* tran) = 0;
    // Updates the record found by id (else by certId) or inserts one; 101
    // ("Error, certificate already exists") when no id is given and a record
    // is found.
    virtual int setCACertificateInfo(const _AppCACertificateInfo& info, std::string& err, void* tran) = 0;
    // Appends the records matching the first set field of the filter (id,
    // certId, certificate text, key text; none: every record).
    virtual int getCACertificateInfoList(const _AppCACertificateInfo& filter, std::vector<_AppCACertificateInfo>& out,
                                         std::string& err, void* tran) = 0;
};
