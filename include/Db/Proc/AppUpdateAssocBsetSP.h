// Propagates a subclient policy to every backup set associated with it,
// with the same steps as the cursor batch AppUpdateAssocBset, at the
// database's current time. Input: policy id. One row: errCode (0 success)
// and xmlReport (held on the heap by the row, freed with it).
#pragma once
#include "foundation/KRDBBinding.h"

#define AppUpdateAssocBsetSP_COLUMNS(COL) COL(errCode, i) COL(xmlReport, s)

KRDB_PROCEDURE(AppUpdateAssocBsetSP, "AppUpdateAssocBsetSP", "00010001000200040000", "i")
