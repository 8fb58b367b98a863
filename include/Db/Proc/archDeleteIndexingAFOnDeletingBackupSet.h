// Has the database clean up the index archive files of a removed backup set.
// Inputs: the backup set's GUID, an integer (0). One row: retVal (0 success,
// -1000 data aging disabled, else a failure) and retStr, its message.
#pragma once
#include "foundation/KRDBBinding.h"

#define ArchDeleteIndexingAFOnDeletingBackupSet_COLUMNS(COL) COL(retVal, i) COL(retStr, s1025)

KRDB_PROCEDURE(ArchDeleteIndexingAFOnDeletingBackupSet, "archDeleteIndexingAFOnDeletingBackupSet",
               "00d:0000000000000000", "Ni")
