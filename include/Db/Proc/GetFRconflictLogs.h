// Replication pairs of an agent type that already use a log GUID: one row per
// pair, conflict holding the conflict code.
#pragma once
#include "foundation/KRDBBinding.h"

#define GetFRconflictLogs_COLUMNS(COL)                                                                      \
    COL(conflict, i) COL(clientId, i) COL(backupSetId, i) COL(subClientId, i) COL(clientName, s511)         \
    COL(backupSetName, s257) COL(subClientName, s257) COL(conflictName, s2049)

KRDB_PROCEDURE(GetFRconflictLogs, "GetFRconflictLogs", "00010006008600020000", "iN")
