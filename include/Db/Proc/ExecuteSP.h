// The generic stored-procedure call: a message id and a request text in, the
// reply text (XML) out in its one column.
#pragma once
#include "foundation/KRDBBinding.h"

#define ExecuteSP_COLUMNS(COL) COL(Output, s)

KRDB_PROCEDURE(ExecuteSP, "ExecuteSP", "00010009008600340000", "iq")
