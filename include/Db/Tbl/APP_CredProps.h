// Credential attributes of the property tables: per property table (tableId
// 21 client, 31 agent, 41 instance, 51 backup set, 61 subclient) the names of
// its domain, user-name and password properties. flags: 0x10 the row names
// sensitive attributes, 0x4 it has no password attribute, 0x20 the password
// value is a custom value.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_CredProps_COLUMNS(COL)                                                                          \
    COL(id, i) COL(tableId, i) COL(attrDomainName, s257) COL(attrUserName, s257) COL(attrPwdName, s257)    \
    COL(encryptionType, i) COL(isPit, i) COL(auditTrailUserNameMsg, i) COL(auditTrailPassWordMsg, i)       \
    COL(previewUserNameMsg, i) COL(previewPassWordMsg, i) COL(flags, i)
#define APP_CredProps_KEYS(K) K("id")
#define APP_CredProps_FKEYS(F)

KRDB_TABLE(APP_CredProps, "APP_CredProps", "1.6.198.3", "id", "id")
