// Versioned properties of an agent installed on a client (current while modified = 0).
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_WLAProp_COLUMNS(COL)                                                              \
    COL(id, i) COL(componentNameId, i) COL(attrName, s2049) COL(attrType, i) COL(attrVal, s) \
    COL(created, x) COL(modified, x) COL(ccpId, i)
#define APP_WLAProp_KEYS(K) K("id")
#define APP_WLAProp_FKEYS(F) F("APP_WLAName", "componentNameId", "id")

KRDB_TABLE(APP_WLAProp, "APP_WLAProp", "1.10.278.3", "id", "id")
