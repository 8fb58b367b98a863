// The Exchange archive clients of a console user (user id): one row per
// live backup set of an archive agent type on a client the user is
// associated with: client id and name, agent type, instance, backup set.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetExchangeArchiveClients_COLUMNS(COL) \
    COL(o_clientId, i) COL(o_clientName, s511) COL(o_appTypeId, i) COL(o_instanceId, i) COL(o_bsetId, i)

KRDB_PROCEDURE(AppGetExchangeArchiveClients, "AppGetExchangeArchiveClients", "00010007029400020000", "i")
