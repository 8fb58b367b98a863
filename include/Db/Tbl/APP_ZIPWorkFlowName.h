// One row per snapshot-volume workflow.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_ZIPWorkFlowName_COLUMNS(COL)                                                                  \
    COL(id, i) COL(name, s257) COL(ZIPVolUnit, i) COL(property, s2049) COL(volProperty, s2049) COL(flag, i) \
    COL(status, i) COL(refTime, x) COL(modified, x)
#define APP_ZIPWorkFlowName_KEYS(K) K("id")
#define APP_ZIPWorkFlowName_FKEYS(F) F("APP_Application", "ZIPVolUnit", "id")

KRDB_TABLE(APP_ZIPWorkFlowName, "APP_ZIPWorkFlowName", "1.4.304.2", "id", "id")
