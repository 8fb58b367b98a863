// The search-alert information of one client (its id), answered whole as
// one XML text.
#pragma once
#include "foundation/KRDBBinding.h"

#define LMGetSearchAlertAndInfo_COLUMNS(COL)

KRDB_PROCEDURE(LMGetSearchAlertAndInfo, "LMGetSearchAlertAndInfo", "00010003004800060000", "i")
