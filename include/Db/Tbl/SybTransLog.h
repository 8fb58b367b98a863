// The time span of each stream of a Sybase transaction-log backup (Unix
// seconds on the server's clock), one row per stream's archive-file row.
#pragma once
#include "foundation/KRDBBinding.h"

#define SybTransLog_COLUMNS(COL) COL(id, i) COL(sybArchFileId, i) COL(startTime, i) COL(finishTime, i)
#define SybTransLog_KEYS(K) K("id")
#define SybTransLog_FKEYS(F) F("SybArchFileInfo", "sybArchFileId", "id")

KRDB_TABLE(SybTransLog, "sybTransLog", "1.7.304.1", "id", "id")
