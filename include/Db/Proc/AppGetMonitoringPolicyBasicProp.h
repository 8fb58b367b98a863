// One row per monitoring policy with its basic properties joined, for a
// user id; templateName and associations are LogMonitoring::MonitoringPolicy
// texts carrying the templates and the associations.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetMonitoringPolicyBasicProp_COLUMNS(COL)                                                \
    COL(policyId, i) COL(policyName, s) COL(description, s) COL(status, i) COL(monType, i)          \
    COL(templateName, s) COL(iscontinous, i) COL(enabled, i) COL(cloudId, i) COL(cloudName, s)      \
    COL(taskId, i) COL(associations, s) COL(subClientName, s)

KRDB_PROCEDURE(AppGetMonitoringPolicyBasicProp, "AppGetMonitoringPolicyBasicProp", "00d:0000000000000000", "i")
