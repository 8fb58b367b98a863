// Versioned properties of a client: one row per version of one property
// (current while modified = 0). Unlike the other property tables its value is
// a fixed buffer and the column map registers no key.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_ClientProp_COLUMNS(COL)                                                               \
    COL(id, i) COL(componentNameId, i) COL(attrName, s2049) COL(attrType, i) COL(attrVal, s2049) \
    COL(created, x) COL(modified, x) COL(ccpId, i)
#define APP_ClientProp_KEYS(K)
#define APP_ClientProp_FKEYS(F) F("APP_Client", "componentNameId", "id")

KRDB_TABLE(APP_ClientProp, "APP_ClientProp", "1.11.278.10", "id", "id")
