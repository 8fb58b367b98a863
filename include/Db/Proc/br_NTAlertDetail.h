// One alert's detail: user, alert id, local id; one XML text (alert id 0 when there is no such alert).
#pragma once
#include "foundation/KRDBBinding.h"

#define Br_NTAlertDetail_COLUMNS(COL)

KRDB_PROCEDURE(Br_NTAlertDetail, "br_NTAlertDetail", "00010050003200180000", "iii")
