// The time ranges of monitoring policies whose data must be indexed again,
// answered whole as a LogMonitoring::reIndexTimeRangeResp for the request
// text (parameter 2).
#pragma once
#include "foundation/KRDBBinding.h"

#define LMGetUnloadedCoresTimeInterval_COLUMNS(COL)

KRDB_PROCEDURE(LMGetUnloadedCoresTimeInterval, "LMGetUnloadedCoresTimeInterval", "00010001000200070000", "iqq")
