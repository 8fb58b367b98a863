// One identity row per backup set (subclient policies are backup sets too).
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_BackupSetName_COLUMNS(COL)                                                                \
    COL(id, i) COL(name, s257) COL(refTime, x) COL(modified, x) COL(status, i) COL(ccpId, i)           \
    COL(ccpTime, x) COL(origOVId, i) COL(GUID, s65)
#define APP_BackupSetName_KEYS(K) K("id")
#define APP_BackupSetName_FKEYS(F)

KRDB_TABLE(APP_BackupSetName, "APP_BackupSetName", "1.23.2.3", "id", "id")
