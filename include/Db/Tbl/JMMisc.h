// Option rows of jobs: one row per option (item type, attribute) of a job of
// an Orvane, with an integer and a text value.
#pragma once
#include "foundation/KRDBBinding.h"

#define JMMisc_COLUMNS(COL)                                                                              \
    COL(id, i) COL(jobId, i) COL(selfRefId, i) COL(itemType, i) COL(attribute, i) COL(intData, i) COL(data, s) \
    COL(orvaneId, i)
#define JMMisc_KEYS(K) K("id") K("orvaneId")
#define JMMisc_FKEYS(F) F("JMJobStats", "jobId, orvaneId", "jobId, orvaneId")

KRDB_TABLE(JMMisc, "JMMisc", "1.7.56.3", "id, orvaneId", "id")
