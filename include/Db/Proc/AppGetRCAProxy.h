// The remote-access proxy of one client (its id).
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetRCAProxy_COLUMNS(COL) \
    COL(o_proxyId, i) COL(o_proxyName, s511) COL(o_proxyHostName, s511) COL(o_proxyGUID, s511)

KRDB_PROCEDURE(AppGetRCAProxy, "AppGetRCAProxy", "00d:0000000000000000", "i")
