// The VPN client rules of one client (its id), one row per rule; the pattern
// may be null.
#pragma once
#include "foundation/KRDBBinding.h"

#define APPGetVpnClient_COLUMNS(COL) \
    COL(o_clientId, i) COL(o_clientName, s511) COL(o_clientHostName, s511) COL(o_clientGUID, s511) \
    COL(o_pattern, s) COL(o_resolvable, i) COL(o_connectDirectly, i)

KRDB_PROCEDURE(APPGetVpnClient, "APPGetVpnClient", "00010003001200020000", "i")
