// The database devices of a Sybase database backup, one row per device, with
// the database and the job (its 64-bit id as two halves) they were saved by.
#pragma once
#include "foundation/KRDBBinding.h"

#define SybSystemDevices_COLUMNS(COL)                                                                      \
    COL(id, i) COL(sybBackupJobId_h, i) COL(sybBackupJobId_l, i) COL(orvaneId, i) COL(sybInstanceId, i)     \
    COL(sybSubclientId, i) COL(sybDatabaseId, i) COL(sybDatabaseName, s65) COL(sybDevNumber, i)             \
    COL(sybDevLogicalName, s33) COL(sybDevPhyName, s128) COL(sybDevSize, i) COL(sybDevStatus, i)            \
    COL(sybDevCtrlType, i) COL(sybDevHigh, i) COL(sybDevLow, i)
#define SybSystemDevices_KEYS(K) K("id")
#define SybSystemDevices_FKEYS(F) F("JMJobStats", "sybBackupJobId_l, orvaneId", "jobId, orvaneId")

KRDB_TABLE(SybSystemDevices, "sybSystemDevices", "1.12.304.1.68.1", "id", "id")
