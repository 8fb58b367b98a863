// The next data-interface pair between two clients, chosen round robin
// (source client, destination client, 0, 2, 0): one row, the pair as stored
// (its srcClientId may be the requested destination).
#pragma once
#include "foundation/KRDBBinding.h"

#define ArchPipePairRoundRobin_COLUMNS(COL)                                                                 \
    COL(srcClientId, i) COL(destClientId, i) COL(srcInterface, s256) COL(destInterface, s256)

KRDB_PROCEDURE(ArchPipePairRoundRobin, "archPipePairRoundRobin", "00010002003400030000", "iiiii")
