// Abstract interface of mailbox delegates: what a host sees of the
// object that getLibraryInterface(12) returns; the host
// deletes it through this base.
#pragma once

class MailBoxDelegateInterface {
public:
    virtual ~MailBoxDelegateInterface() {}
};
