// The clients of a client's (its id) network-throttling restriction-fromn// entries.
#pragma once
#include "foundation/KRDBBinding.h"

#define APPGetNetworkThrottleRestrictionFrom_COLUMNS(COL) \
    COL(o_clientId, i) COL(o_clientName, s511) COL(o_clientHostName, s511) COL(o_clientGUID, s511)

KRDB_PROCEDURE(APPGetNetworkThrottleRestrictionFrom, "APPGetNetworkThrottleRestrictionFrom", "00010011008600030000", "i")
