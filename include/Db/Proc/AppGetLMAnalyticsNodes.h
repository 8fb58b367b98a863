// The analytics clouds by id and name, with the client of each (the
// parameter is passed as 1).
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetLMAnalyticsNodes_COLUMNS(COL) COL(id, i) COL(name, s257) COL(clientId, i)

KRDB_PROCEDURE(AppGetLMAnalyticsNodes, "AppGetLMAnalyticsNodes", "00010005001200060000", "i")
