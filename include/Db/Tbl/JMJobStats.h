// The state of every job of an Orvane: one row per job; status 1 while the
// job is active. Also read by the database-agent support.
#pragma once
#include "foundation/KRDBBinding.h"

#define JMJobStats_COLUMNS(COL)                                                                          \
    COL(jobId, i) COL(status, i) COL(opType, i) COL(orvaneId, i) COL(jobCategory, i) COL(jobDescription, s) \
    COL(xmlJobInfo, s) COL(subOpType, i) COL(foreignToken, s4097)
#define JMJobStats_KEYS(K) K("jobId") K("orvaneId")
#define JMJobStats_FKEYS(F) F("APP_Orvane", "orvaneId", "id")

KRDB_TABLE(JMJobStats, "JMJobStats", "1.16.200.2", "jobId, orvaneId", "")
