// The clients outside the central server's network, with their simple
// firewall setting towards it; the name may be null. No input.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetClientsOutsideHB_COLUMNS(COL) \
    COL(clientId, i) COL(networkWithHB, i) COL(connectionWithHB, i) COL(proxyClientIdHB, i) COL(clientName, s)

KRDB_PROCEDURE(AppGetClientsOutsideHB, "AppGetClientsOutsideHB", "00d:0000000000000000", "")
