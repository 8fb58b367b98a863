// The HTTP proxy of one client (its id), its own or inherited from its
// client group (then named in o_parentGroupName). One row or none.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetHTTPProxySettingsForNetworkConfig_COLUMNS(COL) \
    COL(o_hostname, s511) COL(o_port, i) COL(o_proxyConfigType, i) COL(o_credAssocId, i) \
    COL(o_parentGroupName, s511)

KRDB_PROCEDURE(AppGetHTTPProxySettingsForNetworkConfig, "AppGetHTTPProxySettingsForNetworkConfig", "00010001000200010000", "i")
