// The task manager's tasks; a log-monitoring policy names its schedule task
// by taskId. serial is an ordinary column, not the identity.
#pragma once
#include "foundation/KRDBBinding.h"

#define TM_Task_COLUMNS(COL)                                                                         \
    COL(taskId, i) COL(taskName, s511) COL(taskType, i) COL(flags, i) COL(status, i) COL(created, i) \
    COL(modified, i) COL(alertId, i) COL(ownerId, i) COL(runUserId, i) COL(initiatedFrom, i)         \
    COL(sequenceNumber, s256) COL(localeId, i) COL(description, s4097) COL(deleted, i)               \
    COL(disabled, i) COL(uninstalled, i) COL(invalid, i) COL(defaultTask, i) COL(savedReport, i)     \
    COL(serial, i) COL(policyType, i) COL(origOVId, i) COL(GUID, s41) COL(isEZOperation, i)          \
    COL(isAgentlessSRM, i) COL(hidden, i)
#define TM_Task_KEYS(K) K("taskId")
#define TM_Task_FKEYS(F)

KRDB_TABLE(TM_Task, "TM_Task", "1.22.200.2", "taskId", "taskId")
