// Which agent types belong to which agent-type group. No key: rows are
// reached through filters by group or by agent type.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_AppTypeGroupAssoc_COLUMNS(COL) COL(typeOfGroup, i) COL(appGroupId, i) COL(appTypeId, i)
#define APP_AppTypeGroupAssoc_KEYS(K)
// The agent-type table is registered as "APP_WLAType", in that letter case.
#define APP_AppTypeGroupAssoc_FKEYS(F)                                                    \
    F("APP_AppTypeGroup", "typeOfGroup, appGroupId", "typeOfGroup, appTypeGroupId") \
    F("APP_WLAType", "appTypeId", "type")

KRDB_TABLE(APP_AppTypeGroupAssoc, "APP_AppTypeGroupAssoc", "1.4.48.2", "", "")
