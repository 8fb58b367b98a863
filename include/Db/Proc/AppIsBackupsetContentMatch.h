// How many content and filter entries of a backup set's subclients differ
// between two times (backup-set id, first time, second time): one row,
// diffcount; no row for a backup set that does not exist.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppIsBackupsetContentMatch_COLUMNS(COL) COL(diffcount, i)

KRDB_PROCEDURE(AppIsBackupsetContentMatch, "AppIsBackupsetContentMatch", "00010006000000000000", "iii")
