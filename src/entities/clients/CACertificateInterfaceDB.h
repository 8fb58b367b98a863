// Implementation of CACertificateInterface (CA certificates) on the configuration database.
// Objects belong to the caller; an object carries no lock. Certificate and
// key texts never reach the log: entry lines show "empty" or "...", and the
// binding flags both columns secret for the access templates' traces.
#pragma once
#include "foundation/Export.h"
#include "entities/clients/CACertificateInterface.h"

class APPMGR_EXPORT CACertificateInterfaceDB : public CACertificateInterface {
public:
    CACertificateInterfaceDB();
    ~CACertificateInterfaceDB() override;

    int lookup(_AppCACertificateInfo& info, std::string& err, void* tran) override;
    int create(_AppCACertificateInfo& info, std::string& err, void* tran) override;
    int update(_AppCACertificateInfo& info, std::string& err, void* tran) override;
    int remove(unsigned long certId, std::string& err, void* tran) override;
    int setCACertificateInfo(const _AppCACertificateInfo& info, std::string& err, void* tran) override;
    int getCACertificateInfoList(const _AppCACertificateInfo& filter, std::vector<_AppCACertificateInfo>& out,
                                 std::string& err, void* tran) override;
};
