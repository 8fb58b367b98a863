// The simple firewall setting of one client (its id; else its client
// group's), towards the central server and towards media agents, with the
// proxy client of each. One row or none.
#pragma once
#include "foundation/KRDBBinding.h"

#define APPGetFWTrivialFirewallDetails_COLUMNS(COL) \
    COL(o_isTrivialConfig, i) COL(o_connectionTypeHB, i) COL(o_connectionTypeMA, i) \
    COL(o_networkTypeHB, i) COL(o_networkTypeMA, i) COL(o_proxyClientIdHB, i) COL(o_proxyClientIdMA, i) \
    COL(o_proxyNameHB, s511) COL(o_proxyNameMA, s511) COL(o_proxyHostNameHB, s511) \
    COL(o_proxyHostNameMA, s511) COL(o_proxyGUIDHB, s511) COL(o_proxyGUIDMA, s511)

KRDB_PROCEDURE(APPGetFWTrivialFirewallDetails, "APPGetFWTrivialFirewallDetails", "00d:0000000000000000", "i")
