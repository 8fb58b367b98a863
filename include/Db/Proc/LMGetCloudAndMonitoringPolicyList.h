// The analytics clouds and monitoring policies a request text (parameter 2)
// asks for, answered whole as one XML text.
#pragma once
#include "foundation/KRDBBinding.h"

#define LMGetCloudAndMonitoringPolicyList_COLUMNS(COL)

KRDB_PROCEDURE(LMGetCloudAndMonitoringPolicyList, "LMGetCloudAndMonitoringPolicyList", "00010001000200130000", "iqq")
