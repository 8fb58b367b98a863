// The simple firewall setting of a client or client group, towards the
// central server and towards media agents.
#pragma once
#include "foundation/KRDBBinding.h"

#define App_FWTrivialConfig_COLUMNS(COL)                                                                  \
    COL(id, i) COL(clientId, i) COL(clientGroupId, i) COL(isTrivialConfig, i) COL(networkWithHB, i)        \
    COL(connectionWithHB, i) COL(proxyClientIdHB, i) COL(networkWithMA, i) COL(connectionWithMA, i)        \
    COL(proxyClientIdMA, i)
#define App_FWTrivialConfig_KEYS(K) K("id")
#define App_FWTrivialConfig_FKEYS(F)

KRDB_TABLE(App_FWTrivialConfig, "App_FWTrivialConfig", "1.2.198.2", "id", "id")
