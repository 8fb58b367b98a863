// Implementation of MailBoxDelegateInterface (mailbox delegates) on the configuration database.
// Objects belong to the caller; an object carries no lock.
#pragma once
#include "server/MailBoxDelegateInterface.h"

class MailBoxDelegateInterfaceDB : public MailBoxDelegateInterface {
public:
    MailBoxDelegateInterfaceDB();
    ~MailBoxDelegateInterfaceDB() override;
};
