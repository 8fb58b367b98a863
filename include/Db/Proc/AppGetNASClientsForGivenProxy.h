// The NAS clients served through a proxy client (its id), one row each.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetNASClientsForGivenProxy_COLUMNS(COL) COL(clientId, i)

KRDB_PROCEDURE(AppGetNASClientsForGivenProxy, "AppGetNASClientsForGivenProxy", "00d:0000000000000000", "i")
