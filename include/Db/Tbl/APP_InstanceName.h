// One identity row per instance.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_InstanceName_COLUMNS(COL)                                                                 \
    COL(id, i) COL(name, s1025) COL(refTime, x) COL(modified, x) COL(status, i) COL(ccpId, i)          \
    COL(ccpTime, x) COL(origOVId, i) COL(GUID, s65)
#define APP_InstanceName_KEYS(K) K("id")
#define APP_InstanceName_FKEYS(F)

KRDB_TABLE(APP_InstanceName, "APP_InstanceName", "1.26.2.3", "id", "id")
