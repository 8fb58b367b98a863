// The remote-access targets of one client (its id), each with the proxy
// client through which it is reached.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetRCAMap_COLUMNS(COL) \
    COL(o_id, i) COL(o_name, s511) COL(o_hostName, s511) COL(o_GUID, s511) COL(o_proxyId, i) \
    COL(o_proxyName, s511) COL(o_proxyHostName, s511) COL(o_proxyGUID, s511)

KRDB_PROCEDURE(AppGetRCAMap, "AppGetRCAMap", "00d:0000000000000000", "i")
