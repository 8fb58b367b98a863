// Operation-window rules: each row holds back operations of the types in
// opType on the days in daysOfWeek between startTime and endTime. All rows of
// one rule share its id, which the writers number themselves: no key, no identity.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_OpWindowRule_COLUMNS(COL)                                                                  \
    COL(id, i) COL(clientId, i) COL(appTypeId, i) COL(opType, i) COL(daysOfWeek, i) COL(startTime, i)   \
    COL(endTime, i) COL(enable, i) COL(description, s2049) COL(utilization, i) COL(clientGroupId, i)    \
    COL(instanceId, i) COL(backupsetId, i) COL(subclientId, i) COL(startDate, i) COL(endDate, i)        \
    COL(schedulePolicyId, i) COL(weekOfTheMonth, i) COL(doNotSubmitJob, i)
#define APP_OpWindowRule_KEYS(K)
#define APP_OpWindowRule_FKEYS(F)

KRDB_TABLE(APP_OpWindowRule, "APP_OpWindowRule", "1.10.294.8", "", "")
