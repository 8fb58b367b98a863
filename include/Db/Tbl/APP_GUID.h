// Named GUIDs with a status. The key order (name, GUID) differs from the column order.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_GUID_COLUMNS(COL) COL(GUID, s1537) COL(name, s2049) COL(status, i)
#define APP_GUID_KEYS(K) K("name") K("GUID")
#define APP_GUID_FKEYS(F)

KRDB_TABLE(APP_GUID, "APP_GUID", "1.3.12.2", "name, GUID", "")
