// Existing replication pairs that conflict with a new pair (source path,
// destination path) of a replication set: one row per conflicting pair;
// conflict 1 names the source side, any other value the destination side.
#pragma once
#include "foundation/KRDBBinding.h"

#define GetFRconflictPairs_COLUMNS(COL)                                                                     \
    COL(conflict, i) COL(clientId, i) COL(backupSetId, i) COL(subClientId, i) COL(clientName, s511)         \
    COL(backupSetName, s257) COL(subClientName, s257) COL(conflictName, s2049)

KRDB_PROCEDURE(GetFRconflictPairs, "GetFRconflictPairs", "00010021029200020000", "NNi")
