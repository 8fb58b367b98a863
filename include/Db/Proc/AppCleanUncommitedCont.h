// Empties the staging rows of subclient content and properties that a write
// left behind without applying them. No inputs; answers no rows.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppCleanUncommitedCont_COLUMNS(COL)

KRDB_PROCEDURE(AppCleanUncommitedCont, "AppCleanUncommitedCont", "00010005000000000000", "")
