// The latest full (database) backup of a Sybase database: its subclient, one
// of its archive files with that file's create time and stream numbers, and
// the job (its id in two halves: jobid the low 32 bits, jobid_h the high
// ones, as the catalogue keeps them). Inputs: instance id, Orvane id, database
// name, database id, and a fifth number its caller passes as 1. No row when
// the database has no full backup.
#pragma once
#include "foundation/KRDBBinding.h"

#define SybFindLatestFullBackup_COLUMNS(COL) \
    COL(subclientId, i) COL(archFileId, i) COL(archFileCTime, i) COL(stream, i) COL(maxStream, i) COL(jobid, i) \
        COL(jobid_h, i)

KRDB_PROCEDURE(SybFindLatestFullBackup, "sybFindLatestFullBackup", "00d:0000000000000000", "iiqii")
