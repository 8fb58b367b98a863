// Staging rows of the bulk subclient-content procedures (AppAddContent,
// DelSubclientContent): one path per row, inserted in the transaction that
// then runs the procedure, which consumes them and leaves the table empty.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_ScFilterFileTemp_COLUMNS(COL) COL(fileName, s2049)
#define APP_ScFilterFileTemp_KEYS(K)
#define APP_ScFilterFileTemp_FKEYS(F)

KRDB_TABLE(APP_ScFilterFileTemp, "APP_ScFilterFileTemp", "", "", "")
