// Client groups: named sets of clients of the Orvane (membership in
// APP_ClientGroupAssoc).
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_ClientGroup_COLUMNS(COL)                                                                     \
    COL(id, i) COL(name, s1025) COL(description, s) COL(flag, i) COL(status, i) COL(userId, i)            \
    COL(refTime, x) COL(modified, x) COL(fwPorts, s511) COL(origOVId, i) COL(GUID, s65)
#define APP_ClientGroup_KEYS(K) K("id")
#define APP_ClientGroup_FKEYS(F)

KRDB_TABLE(APP_ClientGroup, "APP_ClientGroup", "", "id", "id")
