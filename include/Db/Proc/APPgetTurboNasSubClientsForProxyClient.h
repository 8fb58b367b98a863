// The NAS subclients a proxy client backs up, each with its filer and the
// credentials to reach it (the password as stored). Input: the proxy client id.
#pragma once
#include "foundation/KRDBBinding.h"

#define APPgetTurboNasSubClientsForProxyClient_COLUMNS(COL)                                        \
    COL(subClientId, i) COL(filerType, i) COL(filerId, i) COL(filerName, s1025) COL(userName, s1025) \
    COL(userPassword, s1025, secret)

KRDB_PROCEDURE(APPgetTurboNasSubClientsForProxyClient, "APPgetTurboNasSubClientsForProxyClient",
               "00010008018600030000", "i")
