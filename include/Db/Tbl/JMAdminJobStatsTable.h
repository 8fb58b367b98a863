// Statistics of administrative jobs (opType 11: a disaster-recovery backup;
// status 1, 3 and 14: finished successfully; servEnd: when the job ended).
#pragma once
#include "foundation/KRDBBinding.h"

#define JMAdminJobStatsTable_COLUMNS(COL)                                                                        \
    COL(jobId, i) COL(opType, i) COL(status, i) COL(servStart, x) COL(servEnd, x) COL(archGrpID, i)              \
    COL(archGrpName, s) COL(AP_NumDays, i) COL(AP_IsForecast, i) COL(AP_SeqNum, i) COL(AC_NewMediaFlag, i)       \
    COL(ER_BkpLevel, i) COL(ER_DbName, s) COL(ER_Destination, s) COL(ER_SendCount, i) COL(ER_MediasUsed, s)      \
    COL(EX_TotalMedia, b) COL(EX_TotalSuccess, b) COL(EX_TotalFailures, b) COL(initFrom, i)                      \
    COL(failureReason, s257) COL(archGrpCopyID, i) COL(LibraryID, i) COL(MI_InventoryType, i)                   \
    COL(username, s511) COL(totalWriteTime, i) COL(noOfStreams, i) COL(priority, i) COL(orvaneId, i)             \
    COL(appID, i) COL(failureErrorCode, i) COL(TotalSize, b) COL(fullCycleNum, i) COL(dataStatus, i)             \
    COL(workFlowId, i) COL(embeddedObjects, b) COL(uncompBytes, b) COL(numFiles, b) COL(skippedItems, b)         \
    COL(jobFlags, i) COL(cloudId, i) COL(successIndex, b) COL(failIndex, b) COL(totalBackupSize, b)              \
    COL(version, i) COL(fromTime, i) COL(toTime, i) COL(subTaskId, i) COL(otherOpName, s) COL(nwTransBytes, b)
#define JMAdminJobStatsTable_KEYS(K) K("jobId") K("orvaneId")
#define JMAdminJobStatsTable_FKEYS(F) \
    F("APP_Orvane", "orvaneId", "id") F("JMJobStats", "jobId, orvaneId", "jobId, orvaneId")

KRDB_TABLE(JMAdminJobStatsTable, "JMAdminJobStatsTable", "1.56.210.9", "jobId, orvaneId", "")
