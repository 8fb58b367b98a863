// The destination volumes (path and volume GUID) that replication pairs use
// on a destination client, one row per volume. Input: the destination client id.
#pragma once
#include "foundation/KRDBBinding.h"

#define FLRGetDestVolumesByDestClientId_COLUMNS(COL) COL(wsDestPath, s2049) COL(wsDestGUID, s2049)

KRDB_PROCEDURE(FLRGetDestVolumesByDestClientId, "FLRGetDestVolumesByDestClientId", "00d:0000000000000000", "i")
