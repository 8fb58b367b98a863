// Agent-type groups, named by their kind and number.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_AppTypeGroup_COLUMNS(COL) COL(typeOfGroup, i) COL(appTypeGroupId, i) COL(groupName, s2049)
#define APP_AppTypeGroup_KEYS(K) K("typeOfGroup") K("appTypeGroupId")
#define APP_AppTypeGroup_FKEYS(F)

KRDB_TABLE(APP_AppTypeGroup, "APP_AppTypeGroup", "1.3.278.2", "typeOfGroup, appTypeGroupId", "")
