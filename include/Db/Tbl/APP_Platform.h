// Platforms installed on each client, with their install directory.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_Platform_COLUMNS(COL) \
    COL(clientId, i)              \
    COL(platformType, i)          \
    COL(install_dir, s511)        \
    COL(refTime, x)
#define APP_Platform_KEYS(K) K("clientId") K("platformType")
#define APP_Platform_FKEYS(F) F("APP_Client", "clientId", "id")

KRDB_TABLE(APP_Platform, "APP_Platform", "1.4.304.2", "clientId, platformType", "")
