// Versioned content and filter entries of an instance (current while
// modified = 0). The identity column comes last and the column map registers no key.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_InstFilterFile_COLUMNS(COL) \
    COL(componentNameId, i) COL(type, i) COL(fileName, s) COL(created, x) COL(modified, x) COL(id, i)
#define APP_InstFilterFile_KEYS(K)
#define APP_InstFilterFile_FKEYS(F) F("APP_InstanceName", "componentNameId", "id")

KRDB_TABLE(APP_InstFilterFile, "APP_InstFilterFile", "1.10.12.2", "id", "id")
