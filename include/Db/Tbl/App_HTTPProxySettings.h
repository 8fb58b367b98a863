// The HTTP proxy through which a client (clientId) or the clients of a
// client group (clientGroupId, clientId 0) reach the outside: host, port,
// configuration type, the credential association of its account and, where
// the proxy takes a password directly, that password as its writer stored it
// (encrypted; secret, so traces mask it).
#pragma once
#include "foundation/KRDBBinding.h"

#define App_HTTPProxySettings_COLUMNS(COL)                                                                \
    COL(id, i) COL(clientId, i) COL(clientGroupId, i) COL(hostName, s511) COL(port, i)                     \
    COL(proxyConfigType, i) COL(credAssocId, i) COL(proxyPassword, s511, secret)
#define App_HTTPProxySettings_KEYS(K) K("id")
#define App_HTTPProxySettings_FKEYS(F)

KRDB_TABLE(App_HTTPProxySettings, "App_HTTPProxySettings", "1.0.0.1", "id", "id")
