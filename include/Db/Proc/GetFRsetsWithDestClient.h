// The replication sets whose destination is a given client (client id): the
// source subclient of each pair with its client, backup set and names.
#pragma once
#include "foundation/KRDBBinding.h"

#define GetFRsetsWithDestClient_COLUMNS(COL)                                              \
    COL(clientId, i) COL(backupSetId, i) COL(subClientId, i) COL(clientName, s511)       \
    COL(backupSetName, s257) COL(subClientName, s257)

KRDB_PROCEDURE(GetFRsetsWithDestClient, "GetFRsetsWithDestClient", "", "i")
