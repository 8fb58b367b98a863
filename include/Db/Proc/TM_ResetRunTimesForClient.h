// Resets the schedule run times of a client (client id, a reserved 0): one
// row, errorCode and errorString.
#pragma once
#include "foundation/KRDBBinding.h"

#define TM_ResetRunTimesForClient_COLUMNS(COL) COL(errorCode, i) COL(errorString, s)

KRDB_PROCEDURE(TM_ResetRunTimesForClient, "TM_ResetRunTimesForClient", "", "ii")
