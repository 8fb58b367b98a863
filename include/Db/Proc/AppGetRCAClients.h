// The clients of one client's (its id) remote-access configuration.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetRCAClients_COLUMNS(COL) \
    COL(o_clientId, i) COL(o_clientName, s511) COL(o_clientHostName, s511) COL(o_clientGUID, s511)

KRDB_PROCEDURE(AppGetRCAClients, "AppGetRCAClients", "00d:0000000000000000", "i")
