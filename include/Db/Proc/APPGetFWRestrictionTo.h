// The clients a client (its id) is restricted to, each with its restriction
// type.
#pragma once
#include "foundation/KRDBBinding.h"

#define APPGetFWRestrictionTo_COLUMNS(COL) \
    COL(o_clientId, i) COL(o_clientName, s511) COL(o_clientHostName, s511) COL(o_clientGUID, s511) \
    COL(o_restrictionType, i)

KRDB_PROCEDURE(APPGetFWRestrictionTo, "APPGetFWRestrictionTo", "00010008018000050000", "i")
