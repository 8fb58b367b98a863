// Firewall restrictions between a client or client group and another client
// or client group.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_Firewall_COLUMNS(COL)                                                                         \
    COL(id, i) COL(clientId, i) COL(clientGroupId, i) COL(forClientId, i) COL(forClientGroupId, i)         \
    COL(restrictionType, i) COL(flag, i)
#define APP_Firewall_KEYS(K) K("id")
#define APP_Firewall_FKEYS(F)

KRDB_TABLE(APP_Firewall, "APP_Firewall", "1.1.278.4", "id", "id")
