// The clients restricted to a client (its id), each with its restriction
// type.
#pragma once
#include "foundation/KRDBBinding.h"

#define APPGetFWRestrictionFrom_COLUMNS(COL) \
    COL(o_clientId, i) COL(o_clientName, s511) COL(o_clientHostName, s511) COL(o_clientGUID, s511) \
    COL(o_restrictionType, i)

KRDB_PROCEDURE(APPGetFWRestrictionFrom, "APPGetFWRestrictionFrom", "00010011018000050000", "i")
