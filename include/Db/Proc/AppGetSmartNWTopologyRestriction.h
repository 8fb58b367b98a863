// The smart network topology's restrictions that name a client (its id) on
// either side, with the other side's name, host name and GUID.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetSmartNWTopologyRestriction_COLUMNS(COL) \
    COL(o_clientId, i) COL(o_forClientId, i) COL(o_name, s511) COL(o_net_hostname, s511) \
    COL(o_GUID, s511) COL(o_restrictionType, i)

KRDB_PROCEDURE(AppGetSmartNWTopologyRestriction, "AppGetSmartNWTopologyRestriction", "00d:0000000000000000", "i")
