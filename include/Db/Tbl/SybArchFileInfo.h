// The Sybase backup catalogue's archive files: one row per stream of every
// Sybase database backup, naming the stream's archive file, the database and
// the job (its 64-bit id as two halves).
#pragma once
#include "foundation/KRDBBinding.h"

#define SybArchFileInfo_COLUMNS(COL)                                                                \
    COL(id, i) COL(orvaneId, i) COL(archFileId, i) COL(sybInstanceId, i) COL(sybSubclientId, i)     \
    COL(sybDatabaseId, i) COL(sybDatabaseName, s65) COL(sybBackupJobId_h, i) COL(sybBackupJobId_l, i) \
    COL(stream, i) COL(maxStream, i)
#define SybArchFileInfo_KEYS(K) K("id")
#define SybArchFileInfo_FKEYS(F) F("archFile", "archFileId, orvaneId", "id, orvaneId")

KRDB_TABLE(SybArchFileInfo, "sybArchFileInfo", "1.10.210.1", "id", "id")
