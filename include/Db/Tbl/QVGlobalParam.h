// Global parameters as versioned name/value pairs: one row per version, the
// current one with modified = 0. Written through a stored procedure, read and
// removed by name; the column map registers no key.
#pragma once
#include "foundation/KRDBBinding.h"

#define QVGlobalParam_COLUMNS(COL) COL(id, i) COL(name, s129) COL(value, s) COL(created, x) COL(modified, x)
#define QVGlobalParam_KEYS(K)
#define QVGlobalParam_FKEYS(F)

KRDB_TABLE(QVGlobalParam, "QVGlobalParam", "1.120.88.3", "id", "id")
