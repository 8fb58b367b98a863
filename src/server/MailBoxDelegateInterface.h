// Abstract interface of mailbox delegates: what a host sees of the
// object that getLibraryInterface(12) returns. Operations are added by the
// subsystem that owns them; the host deletes the object through this base.
#pragma once

class MailBoxDelegateInterface {
public:
    virtual ~MailBoxDelegateInterface() {}
};
