// Versioned properties of an instance (current while modified = 0).
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_InstanceProp_COLUMNS(COL)                                                         \
    COL(id, i) COL(componentNameId, i) COL(attrName, s2049) COL(attrType, i) COL(attrVal, s) \
    COL(created, x) COL(modified, x) COL(ccpId, i)
#define APP_InstanceProp_KEYS(K) K("id")
#define APP_InstanceProp_FKEYS(F) F("APP_InstanceName", "componentNameId", "id")

KRDB_TABLE(APP_InstanceProp, "APP_InstanceProp", "1.13.278.3", "id", "id")
