// The search texts a user entered for one agent on one client, with the time
// of the call that recorded them. No key and no order: equal rows are not
// refused by the table, and rows come back in the database's order.
#pragma once
#include "foundation/KRDBBinding.h"

#define UMSearchstring_COLUMNS(COL) \
    COL(clientId, i) COL(appTypeId, i) COL(userId, i) COL(searchStr, s1025) COL(createdTime, x)
#define UMSearchstring_KEYS(K)
#define UMSearchstring_FKEYS(F) \
    F("APP_Client", "clientId", "id") F("APP_wLAType", "appTypeId", "type") F("UMUsers", "userId", "id")

KRDB_TABLE(UMSearchstring, "UMSearchstring", "1.4.304.2", "", "")
