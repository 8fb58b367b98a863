// Versioned properties of a backup set (current while modified = 0).
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_BackupSetProp_COLUMNS(COL)                                                        \
    COL(id, i) COL(componentNameId, i) COL(attrName, s2049) COL(attrType, i) COL(attrVal, s) \
    COL(created, x) COL(modified, x) COL(ccpId, i)
#define APP_BackupSetProp_KEYS(K) K("id")
#define APP_BackupSetProp_FKEYS(F) F("APP_BackupSetName", "componentNameId", "id")

KRDB_TABLE(APP_BackupSetProp, "APP_BackupSetProp", "1.11.278.5", "id", "id")
