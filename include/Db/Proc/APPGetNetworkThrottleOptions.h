// A client's (its id) network-throttling schedule, one list message (XML,
// no width limit; may be null) per row.
#pragma once
#include "foundation/KRDBBinding.h"

#define APPGetNetworkThrottleOptions_COLUMNS(COL) COL(o_networkThrottleOptions, s)

KRDB_PROCEDURE(APPGetNetworkThrottleOptions, "APPGetNetworkThrottleOptions", "00010007008600010000", "i")
