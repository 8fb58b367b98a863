// The operation-window rules of one level with the names of the entities
// they belong to. Inputs: client, agent type, instance, backup set,
// subclient, schedule policy, client group, then two inputs kept for callers.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetOpWindowRulesList_COLUMNS(COL)                                                                  \
    COL(id, i) COL(opType, i) COL(daysOfWeek, i) COL(startDate, i) COL(endDate, i) COL(startTime, i)          \
    COL(endTime, i) COL(enable, i) COL(utilization, i) COL(level, i) COL(description, s2049)                 \
    COL(clientGroupId, i) COL(clientId, i) COL(appTypeId, i) COL(instanceId, i) COL(backupsetId, i)           \
    COL(subclientId, i) COL(schedulePolicyId, i) COL(orvaneName, s511) COL(clientGroupName, s1025)            \
    COL(clientName, s511) COL(wlaName, s511) COL(instanceName, s1025) COL(backupsetName, s257)                \
    COL(subclientName, s257) COL(schedulePolicyName, s511) COL(companyId, i) COL(companyName, s1021)          \
    COL(weekOfTheMonth, i) COL(doNotSubmitJob, i)

KRDB_PROCEDURE(AppGetOpWindowRulesList, "AppGetOpWindowRulesList", "v1.1.2.12.16.1", "iiiiiiiii")
