// Records file-system node activity of a client (client id, a text, a
// number, a flag 1 or 0): one row, errorCode and errorMsg.
#pragma once
#include "foundation/KRDBBinding.h"

#define SetFsNodeActivity_COLUMNS(COL) COL(errorCode, i) COL(errorMsg, s)

KRDB_PROCEDURE(SetFsNodeActivity, "SetFsNodeActivity", "", "iqii")
