// Replication pairs whose source or destination GUID is in the given lists
// (flag, backup-set id, subclient id, source list, destination list): one
// row per conflicting GUID with its conflict code.
#pragma once
#include "foundation/KRDBBinding.h"

#define GetFRconflictGUIDS_COLUMNS(COL)                                                                     \
    COL(clientId, i) COL(backupSetId, i) COL(subClientId, i) COL(clientName, s511) COL(backupSetName, s257) \
    COL(subClientName, s257) COL(conflictGUID, s2049) COL(conflictCode, i)

KRDB_PROCEDURE(GetFRconflictGUIDS, "GetFRconflictGUIDS", "00010031008600020000", "iiiNN")
