// Implementation of MailBoxDelegateInterface (mailbox delegates) on the configuration database.
// Objects belong to the caller; an object carries no lock.
#pragma once
#include "foundation/Export.h"
#include "server/MailBoxDelegateInterface.h"

// Carries out the delegate calls with no data members of its own, so nothing is remembered from
// one call to the next: what a call does depends on its arguments and the table. Results come back
// through info or list, failures through the returned code and error. The id ties calls together:
// create and lookup fill it in, and update needs it, while the list calls hand out entries with id
// 0.
class APPMGR_EXPORT MailBoxDelegateInterfaceDB : public MailBoxDelegateInterface {
public:
    MailBoxDelegateInterfaceDB();
    ~MailBoxDelegateInterfaceDB() override;
    unsigned int lookup(_MailBoxDelegateInfo& info, std::string& error, void* tran) override;
    unsigned int create(_MailBoxDelegateInfo& info, std::string& error, void* tran) override;
    unsigned int update(_MailBoxDelegateInfo& info, std::string& error, void* tran) override;
    unsigned int remove(unsigned long clientId, std::string& error, void* tran) override;
    unsigned int setMailBoxDelegate(_MailBoxDelegateInfo info, std::string& error, void* tran) override;
    unsigned int getMailBoxDelegateList(std::list<_MailBoxDelegateInfo>& list, std::string& error,
                                        void* tran) override;
    unsigned int setMailBoxDelegateList(const std::list<_MailBoxDelegateInfo>& list, std::string& error,
                                        void* tran) override;
    // Differs from the overload above by the client id placed before error; 0 lists without a
    // client filter.
    unsigned int getMailBoxDelegateList(std::list<_MailBoxDelegateInfo>& list, unsigned long clientId,
                                        std::string& error, void* tran) override;
    unsigned int removeMailBoxDelegateList(const std::list<_MailBoxDelegateInfo>& list, std::string& error,
                                           void* tran) override;
};
