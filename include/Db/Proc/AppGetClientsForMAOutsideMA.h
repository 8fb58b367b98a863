// The clients outside the network of one media agent (its client id), with
// their simple firewall setting towards media agents; the name may be null.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetClientsForMAOutsideMA_COLUMNS(COL) \
    COL(clientId, i) COL(networkWithMA, i) COL(connectionWithMA, i) COL(proxyClientIdMA, i) \
    COL(clientName, s)

KRDB_PROCEDURE(AppGetClientsForMAOutsideMA, "AppGetClientsForMAOutsideMA", "00d:0000000000000000", "i")
