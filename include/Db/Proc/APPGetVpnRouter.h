// The VPN router rules of one client (its id), one row per rule; the
// destination name and ports may be null.
#pragma once
#include "foundation/KRDBBinding.h"

#define APPGetVpnRouter_COLUMNS(COL) \
    COL(o_clientId, i) COL(o_clientName, s511) COL(o_clientHostName, s511) COL(o_clientGUID, s511) \
    COL(o_ruleType, i) COL(o_userId, i) COL(o_userGroupId, i) COL(o_dstName, s) COL(o_dstPorts, s)

KRDB_PROCEDURE(APPGetVpnRouter, "APPGetVpnRouter", "00d:0000000000000000", "i")
