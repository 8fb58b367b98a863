// Which delegate user is tied to which mailbox user, per Exchange client:
// both users' GUIDs and names, free details of the delegation and the
// client's id. created and modified are never written by the interface.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_MailBoxDelegates_COLUMNS(COL)                                                              \
    COL(id, i) COL(mailboxUserGUID, s41) COL(mailboxUsername, s2049) COL(delegateUserGUID, s41)        \
    COL(delegateUserName, s2049) COL(delegateInfo, s) COL(exchangeClientId, i) COL(created, x)          \
    COL(modified, x)
#define APP_MailBoxDelegates_KEYS(K) K("id")
#define APP_MailBoxDelegates_FKEYS(F)

KRDB_TABLE(APP_MailBoxDelegates, "APP_MailBoxDelegates", "1.2.294.3", "id", "id")
