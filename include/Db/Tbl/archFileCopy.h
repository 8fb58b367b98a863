// Which copies hold an archive file: one row per archive file, Orvane and
// copy (an archGroupCopy id).
#pragma once
#include "foundation/KRDBBinding.h"

#define ArchFileCopy_COLUMNS(COL)                                                                          \
    COL(archFileId, i) COL(orvaneId, i) COL(archCopyId, i) COL(flags, i) COL(isValid, i) COL(streamNum, i) \
    COL(lastChunkNumber, i) COL(physicalSize, b) COL(logicalSize, b) COL(drivePoolId, i) COL(encRSA, i)   \
    COL(encKeyType, i) COL(encKey, s1025) COL(modifiedTime, x) COL(mediaType, i) COL(agedBy, b)           \
    COL(encKeyId, i) COL(unCompSize, b)
#define ArchFileCopy_KEYS(K) K("archFileId") K("orvaneId") K("archCopyId")
#define ArchFileCopy_FKEYS(F) \
    F("archFile", "archFileId, orvaneId", "id, orvaneId") F("archGroupCopy", "archCopyId", "id")

KRDB_TABLE(ArchFileCopy, "archFileCopy", "1.40.50.10.6.1", "archFileId, orvaneId, archCopyId", "")
