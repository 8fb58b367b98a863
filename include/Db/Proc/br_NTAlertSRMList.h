// The SRM report list of an alert: user, local id, alert id and a request field; one XML text.
#pragma once
#include "foundation/KRDBBinding.h"

#define Br_NTAlertSRMList_COLUMNS(COL)

KRDB_PROCEDURE(Br_NTAlertSRMList, "br_NTAlertSRMList", "00010008005000020000", "iiii")
