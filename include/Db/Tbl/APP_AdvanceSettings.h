// Advanced settings of entities: a named value under a key name and a
// relative path, in force while enabled = 1 and live while deleted = 0.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_AdvanceSettings_COLUMNS(COL)                                                              \
    COL(id, i) COL(entityId, i) COL(keyName, s513) COL(type, s81) COL(relativePath, s4097) COL(value, s) \
    COL(enabled, i) COL(deleted, i) COL(entityType, i) COL(sourceId, i) COL(sourceEntityType, i)
#define APP_AdvanceSettings_KEYS(K) K("id")
#define APP_AdvanceSettings_FKEYS(F)

KRDB_TABLE(APP_AdvanceSettings, "APP_AdvanceSettings", "1.2.192.5", "id", "id")
