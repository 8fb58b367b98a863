// Static information for defining an alert: user, local id, category and alert type; one XML text.
#pragma once
#include "foundation/KRDBBinding.h"

#define Br_NTAlertStaticInfo_COLUMNS(COL)

KRDB_PROCEDURE(Br_NTAlertStaticInfo, "br_NTAlertStaticInfo", "00010030006400160000", "iiii")
