// One row per agent: an agent type installed on a client.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_WLAName_COLUMNS(COL)                                                                         \
    COL(id, i) COL(clientId, i) COL(appTypeId, i) COL(status, i) COL(refTime, x) COL(modified, x)         \
    COL(ccpId, i) COL(ccpTime, x)
#define APP_WLAName_KEYS(K) K("id")
#define APP_WLAName_FKEYS(F) F("APP_wLAType", "appTypeId", "type") F("APP_Client", "clientId", "id")

KRDB_TABLE(APP_WLAName, "APP_WLAName", "1.8.278.2", "id", "id")
