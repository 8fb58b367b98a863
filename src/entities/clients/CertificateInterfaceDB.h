// Implementation of CertificateInterface (client certificates) on the configuration database.
// Objects belong to the caller; an object carries no lock. Status changes,
// counting and pruning run outside the caller's transaction: they neither
// see its uncommitted rows nor are undone by its rollback.
#pragma once
#include "foundation/Export.h"
#include "entities/clients/CertificateInterface.h"
#include "xmlmsg/MessageEnums.h"

class APPMGR_EXPORT CertificateInterfaceDB : public CertificateInterface {
public:
    CertificateInterfaceDB();
    ~CertificateInterfaceDB() override;

    int lookup(_AppCertificateInfo& info, std::string& err, void* tran) override;
    int create(_AppCertificateInfo& info, std::string& err, void* tran) override;
    int update(_AppCertificateInfo& info, std::string& err, void* tran) override;
    int remove(unsigned long certId, std::string& err, void* tran) override;
    int getCertificateInfoList(const _AppCertificateInfo& filter, std::vector<_AppCertificateInfo>& out,
                               std::string& err, void* tran) override;
    int pruneCertificates(std::string& err, void* tran) override;
    int revokeCertificates(const _AppCertificateInfo& selector, std::string& err, void* tran) override;
    int markCertificatesUninstalled(const _AppCertificateInfo& selector, std::string& err, void* tran) override;
    int countActiveCertificates(int clientId, int authority, int* count, void* tran) override;

    // Sets `status` on the certificates selected by the first non-zero of
    // certId, clientId and authority that are not in it already. 100 when
    // none changed; a selector with all three 0 selects nothing and is
    // refused (DB_ERR_BAD_CALL) with a text, changing nothing.
    int updateCertificateStatus(GuiServer::CertificateStatus status, const AppCertificateInfo& selector,
                                std::string& err, void* tran);
};
