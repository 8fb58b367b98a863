// Versioned properties of a file-replication pair (the subclient that stands
// for it): a number and a text per property type; the current row of a type
// has modified = 0, a superseded or retired one the time it stopped holding.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_ScReplicationPair_COLUMNS(COL) \
    COL(pairId, i) COL(propType, i) COL(created, x) COL(modified, x) COL(intVal, i) COL(stringVal, s)
#define APP_ScReplicationPair_KEYS(K) K("pairId") K("propType") K("modified")
#define APP_ScReplicationPair_FKEYS(F) F("APP_Application", "pairId", "id")

KRDB_TABLE(APP_ScReplicationPair, "APP_ScReplicationPair", "", "pairId, propType, modified", "")
