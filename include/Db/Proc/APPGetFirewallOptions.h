// The firewall options of a client (its id; else of the inherited client
// group given second): one row or none; the extended properties (XML) may
// be null.
#pragma once
#include "foundation/KRDBBinding.h"

#define APPGetFirewallOptions_COLUMNS(COL) \
    COL(o_isDMZ, i) COL(o_tunnelconnectionPort, i) COL(o_keepAliveSeconds, i) \
    COL(o_tunnelInitSeconds, i) COL(o_foreceSSL, i) COL(o_lockDown, i) COL(o_bindOpenPortsOnly, i) \
    COL(o_isRoamingClient, i) COL(o_isExternalOfViaProxyTopology, i) COL(o_isProxyOfViaProxyTopology, i) \
    COL(o_extendedprop, s)

KRDB_PROCEDURE(APPGetFirewallOptions, "APPGetFirewallOptions", "00010011008600130000", "ii")
