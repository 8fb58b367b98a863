// Log-monitoring policies, one row per policy and Orvane. status: 0 enabled,
// 1 disabled, 3 deleted (the row stays; readers pass over it with
// "status != 3"). created and modified are seconds since 1970 in 32 bits.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_MonitoringPolicy_COLUMNS(COL)                                                            \
    COL(monitorPolicyId, i) COL(orvaneId, i) COL(MonitorPolicyName, s511) COL(created, i)            \
    COL(modified, i) COL(description, s4097) COL(status, i)
#define APP_MonitoringPolicy_KEYS(K) K("monitorPolicyId") K("orvaneId")
#define APP_MonitoringPolicy_FKEYS(F)

KRDB_TABLE(APP_MonitoringPolicy, "APP_MonitoringPolicy", "1.1.210.2", "monitorPolicyId, orvaneId",
           "monitorPolicyId")
