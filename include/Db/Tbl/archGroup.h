// Archive groups (storage policies).
#pragma once
#include "foundation/KRDBBinding.h"

#define ArchGroup_COLUMNS(COL)                                                                          \
    COL(id, i) COL(defaultCopy, i) COL(name, u577) COL(description, u) COL(maxStreams, i) COL(type, i)   \
    COL(incrSP, i) COL(origOVorvaneID, i) COL(origOVarchGroupId, i) COL(defaultSnapCopy, i)             \
    COL(SIBlockSizeKB, i) COL(AuxCopyAlertGB, i) COL(AuxCopyAlertDays, i) COL(flags, i)                 \
    COL(mediaPassword, s2049, secret) COL(TimeZoneType, i) COL(TimeZone, s256) COL(SubclientExtensionTimeStamp, i) \
    COL(SubclientExtensionTimeStampEncrypted, s2049) COL(logSP, i)
#define ArchGroup_KEYS(K) K("id")
#define ArchGroup_FKEYS(F)

KRDB_TABLE(ArchGroup, "archGroup", "1.49.66.4", "id", "id")
