// Versioned properties of a subclient (current while modified = 0). The table
// also carries cs_attrName, the database's checksum of attrName, which name
// filters test beside attrName; the binding does not map it, so it is a
// computed column that no write can leave stale.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_SubClientProp_COLUMNS(COL)                                                        \
    COL(id, i) COL(componentNameId, i) COL(attrName, s2049) COL(attrType, i) COL(attrVal, s) \
    COL(created, x) COL(modified, x) COL(ccpId, i)
#define APP_SubClientProp_KEYS(K) K("id")
#define APP_SubClientProp_FKEYS(F) F("APP_Application", "componentNameId", "id")

KRDB_TABLE_EX(APP_SubClientProp, "APP_SubClientProp", "1.17.278.10.8.1", "id", "id",
              (::krdb::TableOptions{true, "",
                                    "\"cs_attrName\" INTEGER GENERATED ALWAYS AS (tsql_checksum(\"attrName\")) VIRTUAL"}))
