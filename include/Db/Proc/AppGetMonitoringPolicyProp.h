// The policy answer for a policy request text (parameter 1; parameter 2 is 1)
// as one LogMonitoring::GetMonitoringPolicyResponse text.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetMonitoringPolicyProp_COLUMNS(COL) COL(r_ReturnResult, s)

KRDB_PROCEDURE(AppGetMonitoringPolicyProp, "AppGetMonitoringPolicyProp", "00010003001200030000", "qi")
