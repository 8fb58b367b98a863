// Data paths assigned to a subclient, each with a precedence and flags, per
// kind of data and kind of backup.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_AppToDataPath_COLUMNS(COL)                                                             \
    COL(componentNameId, i) COL(dataType, i) COL(dataPathId, i) COL(precedence, i) COL(flags, i) \
    COL(backupType, i)
#define APP_AppToDataPath_KEYS(K) K("componentNameId") K("dataType") K("dataPathId") K("backupType")
#define APP_AppToDataPath_FKEYS(F) F("APP_Application", "componentNameId", "id") F("MMDataPath", "dataPathId", "DataPathId")

KRDB_TABLE(APP_AppToDataPath, "APP_AppToDataPath", "", "componentNameId, dataType, dataPathId, backupType", "")
