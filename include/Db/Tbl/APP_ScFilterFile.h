// Versioned content and filter entries of a subclient (current while
// modified = 0); type 1 is content, the other kinds are filters.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_ScFilterFile_COLUMNS(COL)                                                            \
    COL(id, i) COL(componentNameId, i) COL(type, i) COL(fileName, s) COL(created, x) COL(modified, x) \
    COL(ccpId, i)
#define APP_ScFilterFile_KEYS(K) K("id")
#define APP_ScFilterFile_FKEYS(F) F("APP_Application", "componentNameId", "id")

KRDB_TABLE(APP_ScFilterFile, "APP_ScFilterFile", "1.14.62.3", "id", "id")
