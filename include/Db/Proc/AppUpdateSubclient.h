// Changes a subclient: mask 1 its name, 2 its status, 4 its data and log
// archive groups, each with modified = the given time. Inputs: subclient
// id, mask, name, status, data and log archive groups, time. One row:
// errCode/errString (0 and "" on success).
#pragma once
#include "foundation/KRDBBinding.h"

#define AppUpdateSubclient_COLUMNS(COL) COL(errCode, i) COL(errString, s2049)

KRDB_PROCEDURE(AppUpdateSubclient, "AppUpdateSubclient", "00010004020800010000", "iiNiiii")
