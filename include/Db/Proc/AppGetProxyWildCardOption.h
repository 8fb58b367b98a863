// Whether a client group (its id; 0 for none) uses a wildcard proxy, one
// row per setting; the last row decides.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetProxyWildCardOption_COLUMNS(COL) \
    COL(useWildCardProxy, i)

KRDB_PROCEDURE(AppGetProxyWildCardOption, "AppGetProxyWildCardOption", "00010001000200050000", "i")
