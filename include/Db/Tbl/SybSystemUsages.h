// The usages (segments) of each device of a Sybase database backup, one row
// per usage, tied to its device's row. The logical start's column is named
// sysSysLstart (not syb...), as the catalogue has always named it.
#pragma once
#include "foundation/KRDBBinding.h"

#define SybSystemUsages_COLUMNS(COL)                                                                       \
    COL(id, i) COL(sybDevId, i) COL(sybBackupJobId_h, i) COL(sybBackupJobId_l, i) COL(orvaneId, i)          \
    COL(sybInstanceId, i) COL(sybSubclientId, i) COL(sybDatabaseId, i) COL(sybDatabaseName, s65)            \
    COL(sysSysLstart, i) COL(sybSysVstart, i) COL(sybSysVsize, i) COL(sybSysSegMap, i)
#define SybSystemUsages_KEYS(K) K("id")
#define SybSystemUsages_FKEYS(F) \
    F("sybSystemDevices", "sybDevId", "id") F("JMJobStats", "sybBackupJobId_l, orvaneId", "jobId, orvaneId")

KRDB_TABLE(SybSystemUsages, "sybSystemUsages", "1.13.304.1.68.1", "id", "id")
