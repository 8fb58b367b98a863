// Removes a search cloud (its component-property rows and its cores) and
// answers a code and a text.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppRemoveSearchEngine_COLUMNS(COL) COL(o_errorCode, i) COL(o_errorString, s2049)

KRDB_PROCEDURE(AppRemoveSearchEngine, "AppRemoveSearchEngine", "00d:0000000000000000", "i")
