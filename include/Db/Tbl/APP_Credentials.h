// Credential records: a name, a record type, a user name, a password (as
// its writer stored it, encrypted; secret: traces and failure lines show it
// masked), a description, flags and a credential-information XML text.
// Entities never name a record directly: they keep an association id of
// APP_CredentialAssoc.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_Credentials_COLUMNS(COL)                                                                     \
    COL(credentialId, i) COL(credentialName, u1021) COL(recordType, i) COL(userName, u1021)             \
    COL(password, s801, secret) COL(description, s2049) COL(created, x) COL(enabled, i) COL(flags, i)    \
    COL(credentialGUID, s65) COL(credentialInfo, s)
#define APP_Credentials_KEYS(K) K("credentialId")
#define APP_Credentials_FKEYS(F)

KRDB_TABLE(APP_Credentials, "APP_Credentials", "1.1.2.5", "credentialId", "credentialId")
