// The named settings of a log-monitoring policy: one row per policy, Orvane
// and name, changed in place (not versioned). attrVal holds the value as
// text; created and modified are 64-bit seconds since 1970.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_MonitoringPolicyProp_COLUMNS(COL)                                                        \
    COL(id, i) COL(monitorPolicyId, i) COL(orvaneId, i) COL(attrName, s2049) COL(attrType, i)        \
    COL(attrVal, s) COL(created, x) COL(modified, x)
#define APP_MonitoringPolicyProp_KEYS(K)
#define APP_MonitoringPolicyProp_FKEYS(F) \
    F("APP_MonitoringPolicy", "monitorPolicyId, orvaneId", "monitorPolicyId, orvaneId")

KRDB_TABLE(APP_MonitoringPolicyProp, "APP_MonitoringPolicyProp", "1.1.210.3", "id", "id")
