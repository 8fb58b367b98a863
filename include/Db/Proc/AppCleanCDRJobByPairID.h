// Cleans up the replication jobs of one pair. Inputs: the pair id and a job
// id (0: every job of the pair). Its answer (retCode, infoString) is a row
// only when something was cleaned; callers only run it.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppCleanCDRJobByPairID_COLUMNS(COL) COL(retCode, i) COL(infoString, s256)

KRDB_PROCEDURE(AppCleanCDRJobByPairID, "AppCleanCDRJobByPairID", "00010002027600020000", "ii")
