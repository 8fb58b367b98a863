// A client's local time (seconds since 1970 on the client's clock) for a UTC
// time; no row when the client's zone is not known.
#pragma once
#include "foundation/KRDBBinding.h"

#define GetUTCToClientLocalTime_COLUMNS(COL) COL(localTime, i)

KRDB_PROCEDURE(GetUTCToClientLocalTime, "GetUTCToClientLocalTime", "00010001000000000000", "ii")
