// Removes property rows whose owner no longer exists; answers a short XML
// summary as its result text. No declared result column.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppPruneUnusedData_COLUMNS(COL)

KRDB_PROCEDURE(AppPruneUnusedData, "AppPruneUnusedData", "v1.39.40.28.8.1", "")
