// Membership of clients in client groups, one row per pair of group and client.
// No key: rows are reached through filters by client, by group or by both.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_ClientGroupAssoc_COLUMNS(COL) COL(clientGroupId, i) COL(clientId, i)
#define APP_ClientGroupAssoc_KEYS(K)
#define APP_ClientGroupAssoc_FKEYS(F) F("APP_ClientGroup", "clientGroupId", "id") F("APP_Client", "clientId", "id")

KRDB_TABLE(APP_ClientGroupAssoc, "APP_ClientGroupAssoc", "1.6.48.1", "", "")
