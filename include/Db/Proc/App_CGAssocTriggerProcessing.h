// Works off the pending trigger rows of client-group associations; answers
// its own error code and text. Input: the batch of rows to work off (0: all).
#pragma once
#include "foundation/KRDBBinding.h"

#define App_CGAssocTriggerProcessing_COLUMNS(COL) COL(o_errorCode, i) COL(o_errorCodeStr, s2049)

KRDB_PROCEDURE(App_CGAssocTriggerProcessing, "App_CGAssocTriggerProcessing", "00010001000200170000", "i")
