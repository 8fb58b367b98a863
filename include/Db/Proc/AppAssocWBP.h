// Makes a replication set for a client from a policy (policy id, client id,
// agent type, the new set's name, 1 when the client runs Unix): one row,
// the new set's id and its destination client; no row for a policy that
// does not exist.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppAssocWBP_COLUMNS(COL) COL(newRepsetId, i) COL(destClientId, i)

KRDB_PROCEDURE(AppAssocWBP, "AppAssocWBP", "00010006027600020000", "iiiNi")
