// Whether another job already catalogued a backup of a Sybase database: one
// row (that backup's archive file, archive group, stream numbers and create
// time) when it did. Inputs: instance id, Orvane id, subclient id, database
// id, database name, the asking job (low half of its id), and a number the
// agent passes through.
#pragma once
#include "foundation/KRDBBinding.h"

#define SybIsBackedUp_COLUMNS(COL) \
    COL(archFileId, i) COL(archGroupId, i) COL(stream, i) COL(maxStream, i) COL(archFileCTime, i)

KRDB_PROCEDURE(SybIsBackedUp, "sybIsBackedUp", "00d:0000000000000000", "iiiiqii")
