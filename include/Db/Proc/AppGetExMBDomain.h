// The Exchange entries of a user (first input) of one kind (second input: 1
// mailbox entries, 0 the others): the domain, the client, agent type,
// instance and backup set holding each, and the client's name.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetExMBDomain_COLUMNS(COL)                                                                \
    COL(domainName, s2049) COL(clientId, i) COL(appTypeId, i) COL(instanceId, i) COL(backupsetId, i) \
    COL(clientName, s511)

KRDB_PROCEDURE(AppGetExMBDomain, "AppGetExMBDomain", "00010006030400020000", "qi")
