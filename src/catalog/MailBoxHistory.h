// One history entry of an Exchange mailbox as the main facade delivers it:
// which mailbox, in which backup set, over which time span.
#pragma once
#include <string>

struct MailBoxHistory {
    long mailboxId = 0;
    long backupsetId = 0;
    long fromTime = 0;
    long endTime = 0;
    std::string mailboxName;
    std::string mailboxGUID;
};
