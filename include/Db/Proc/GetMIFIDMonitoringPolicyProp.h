// The monitoring-policy properties of one subclient (its id), as one XML
// text handed to the requester unchanged.
#pragma once
#include "foundation/KRDBBinding.h"

#define GetMIFIDMonitoringPolicyProp_COLUMNS(COL) COL(r_xml, s)

KRDB_PROCEDURE(GetMIFIDMonitoringPolicyProp, "GetMIFIDMonitoringPolicyProp", "00010001000200060000", "i")
