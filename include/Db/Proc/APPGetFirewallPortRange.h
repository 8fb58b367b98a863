// The open port ranges of a client (its id), in order.
#pragma once
#include "foundation/KRDBBinding.h"

#define APPGetFirewallPortRange_COLUMNS(COL) \
    COL(o_startPort, i) COL(o_endPort, i)

KRDB_PROCEDURE(APPGetFirewallPortRange, "APPGetFirewallPortRange", "00d:0000000000000000", "i")
