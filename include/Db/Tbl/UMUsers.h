// The server's console users. flags bit 0x40 marks an administrator;
// userGuid is the user's GUID text.
#pragma once
#include "foundation/KRDBBinding.h"

#define UMUsers_COLUMNS(COL)                                                                          \
    COL(id, i) COL(name, u1021) COL(description, u) COL(login, u1021) COL(password, s801, secret)             \
    COL(email, u1021) COL(datePasswordSet, i) COL(dateExpires, i) COL(policy, i) COL(enabled, i)      \
    COL(flags, i) COL(modified, x) COL(pVer, i) COL(Pager, s256) COL(lastLogInTime, x)                \
    COL(credSetTime, x) COL(umDSproviderId, i) COL(userGuid, s513) COL(origUserGuid, s513)            \
    COL(origOVId, i) COL(salt, s801, secret) COL(companyId, i)
#define UMUsers_KEYS(K) K("id")
#define UMUsers_FKEYS(F)

KRDB_TABLE(UMUsers, "UMUsers", "1.29.210.11", "id", "id")
