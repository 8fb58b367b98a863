// Abstract interface of mailbox delegates: what a host sees of the
// object that getLibraryInterface(12) returns; the host
// deletes it through this base.
#pragma once
#include "foundation/Export.h"
#include <list>
#include <string>

// One delegate user tied to one mailbox user of an Exchange client. The
// table keeps 40 characters of each GUID and 2048 bytes of each name.
struct _MailBoxDelegateInfo {
    unsigned long long id = 0;
    std::string mailboxUserGUID;
    std::string mailboxUserName;
    std::string delegateUserGUID;
    std::string delegateUserName;
    std::string delegateInfo;
    unsigned long long exchangeClientId = 0;
};

class APPMGR_EXPORT MailBoxDelegateInterface {
public:
    virtual ~MailBoxDelegateInterface() {}
    virtual unsigned int lookup(_MailBoxDelegateInfo& info, std::string& error, void* tran) = 0;
    virtual unsigned int create(_MailBoxDelegateInfo& info, std::string& error, void* tran) = 0;
    virtual unsigned int update(_MailBoxDelegateInfo& info, std::string& error, void* tran) = 0;
    virtual unsigned int remove(unsigned long clientId, std::string& error, void* tran) = 0;
    virtual unsigned int setMailBoxDelegate(_MailBoxDelegateInfo info, std::string& error, void* tran) = 0;
    virtual unsigned int getMailBoxDelegateList(std::list<_MailBoxDelegateInfo>& list, std::string& error,
                                                void* tran) = 0;
    virtual unsigned int setMailBoxDelegateList(const std::list<_MailBoxDelegateInfo>& list, std::string& error,
                                                void* tran) = 0;
    virtual unsigned int getMailBoxDelegateList(std::list<_MailBoxDelegateInfo>& list, unsigned long clientId,
                                                std::string& error, void* tran) = 0;
    virtual unsigned int removeMailBoxDelegateList(const std::list<_MailBoxDelegateInfo>& list, std::string& error,
                                                   void* tran) = 0;
};
