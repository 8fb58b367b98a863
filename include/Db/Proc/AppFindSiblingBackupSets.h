// The other backup sets under the same client, agent type and instance as
// backup set backupSetId whose name equals backupSetName by the database's
// comparison: one row per sibling, none when the name is free.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppFindSiblingBackupSets_COLUMNS(COL) COL(siblingBackupSetId, i) COL(siblingBackupSetName, s257)

KRDB_PROCEDURE(AppFindSiblingBackupSets, "AppFindSiblingBackupSets", "00010001000400030000", "iN")
