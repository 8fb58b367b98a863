// The outgoing routes of a client (its id), each towards one remote client,
// with that client's connection data and the route's options message (XML;
// may be null).
#pragma once
#include "foundation/KRDBBinding.h"

#define APPGetFWOutGoingRoutes_COLUMNS(COL) \
    COL(o_remoteClientId, i) COL(o_remoteClientName, s511) COL(o_remoteClientHostName, s511) \
    COL(o_remoteClientGUID, s511) COL(o_tunnelPort, i) COL(o_krdPort, i) COL(o_isRoaming, i) \
    COL(o_additionalPortRanges, s257) COL(o_fwOutGoingRouteOptions, s) COL(o_generateNwConfig, i) \
    COL(o_tunnelPortValid, i)

KRDB_PROCEDURE(APPGetFWOutGoingRoutes, "APPGetFWOutGoingRoutes", "00010008008600130000", "i")
