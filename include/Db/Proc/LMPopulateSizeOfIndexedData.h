// Adds the size of newly indexed data (parameter 1) to a monitoring policy
// (parameter 2); parameter 3 is passed as 0. errorCode 0 when added, else
// the reason in errorMsg.
#pragma once
#include "foundation/KRDBBinding.h"

#define LMPopulateSizeOfIndexedData_COLUMNS(COL) COL(errorCode, i) COL(errorMsg, s)

KRDB_PROCEDURE(LMPopulateSizeOfIndexedData, "LMPopulateSizeOfIndexedData", "00010002000200070000", "bii")
