// The clients of a client's (its id) network-throttling configuration.
#pragma once
#include "foundation/KRDBBinding.h"

#define APPGetNetworkThrottleClient_COLUMNS(COL) \
    COL(o_clientId, i) COL(o_clientName, s511) COL(o_clientHostName, s511) COL(o_clientGUID, s511)

KRDB_PROCEDURE(APPGetNetworkThrottleClient, "APPGetNetworkThrottleClient", "00010009018000020000", "i")
