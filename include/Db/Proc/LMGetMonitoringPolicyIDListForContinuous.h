// The continuous-monitoring policies of a client (parameter 1); the flag
// (parameter 2) 1 selects the standard monitoring types. One XML text.
#pragma once
#include "foundation/KRDBBinding.h"

#define LMGetMonitoringPolicyIDListForContinuous_COLUMNS(COL) COL(monitoringPolicyXML, s)

KRDB_PROCEDURE(LMGetMonitoringPolicyIDListForContinuous, "LMGetMonitoringPolicyIDListForContinuous",
               "00d:0000000000000000", "ii")
