// Copies of archive groups (storage policies): one row per copy, numbered
// within its group (the lowest number preferred); a snapshot copy has
// isSnapCopy set. Also read by the calendar operations (calendarId).
#pragma once
#include "foundation/KRDBBinding.h"

#define ArchGroupCopy_COLUMNS(COL)                                                                           \
    COL(id, i) COL(archGroupId, i) COL(copy, i) COL(name, u257) COL(flags, i) COL(maxMultiplex, i)           \
    COL(isActive, i) COL(type, i) COL(startTime, x) COL(waitForIfOffline, i) COL(waitForIfBusy, i)           \
    COL(archCheckStartTime, x) COL(origOVorvaneID, i) COL(origOVarchCopyId, i) COL(sourceCopyId, i)          \
    COL(delayedDays, i) COL(maxStreamNum, i) COL(archCheckValidPeriod, i) COL(calendarId, i)                 \
    COL(SIDBStoreId, i) COL(encType, i) COL(encKeyLen, i) COL(isSnapCopy, i) COL(isMirrorCopy, i)            \
    COL(NWWriteSpeed, i) COL(SIDBSnapIntervalHours, i) COL(siloAppId, i) COL(nDataInstance, i)               \
    COL(description, u) COL(dedupeFlags, i) COL(blockCacheValidDays, i) COL(nSiloStreams, i)                 \
    COL(silosInCache, i) COL(siloRestoreMAClientId, i) COL(siloRestoreClientId, i) COL(sealStoreTaskId, i)   \
    COL(extendedFlags, b) COL(destMediaCopyId, i) COL(maxCacheDBSizeMB, i) COL(DDBLimitExtensionTimeStamp, i) \
    COL(DDBLimitExtensionTimeStampEncrypted, s2049) COL(archCheckValidPeriodType, i) COL(endTime, x)
#define ArchGroupCopy_KEYS(K) K("id")
#define ArchGroupCopy_FKEYS(F) \
    F("archGroup", "archGroupId", "id") F("APP_CustomCalendar", "calendarId", "id") F("archTask", "sealStoreTaskId", "id")

KRDB_TABLE(ArchGroupCopy, "archGroupCopy", "1.66.54.5", "id", "id")
