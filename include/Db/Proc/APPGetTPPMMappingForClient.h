// The current port mappings in which one client (its id) takes part, on
// either side, with both clients' names, host names and GUIDs.
#pragma once
#include "foundation/KRDBBinding.h"

#define APPGetTPPMMappingForClient_COLUMNS(COL) \
    COL(o_fromId, i) COL(o_fromName, s511) COL(o_fromHostName, s511) COL(o_fromGUID, s511) \
    COL(o_fromPort, i) COL(o_toId, i) COL(o_toName, s511) COL(o_toHostName, s511) COL(o_toGUID, s511) \
    COL(o_toPort, i) COL(o_targetHostName, s8001) COL(o_tppmType, i)

KRDB_PROCEDURE(APPGetTPPMMappingForClient, "APPGetTPPMMappingForClient", "00d:0000000000000000", "i")
