// Links a reference-copy subclient to the source subclient it follows, with
// a reference time; one row per pair.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_RefCopyRefTime_COLUMNS(COL) COL(RefCopyAppId, i) COL(SourceAppId, i) COL(RefTime, i)
#define APP_RefCopyRefTime_KEYS(K) K("RefCopyAppId") K("SourceAppId")
#define APP_RefCopyRefTime_FKEYS(F) F("APP_Application", "RefCopyAppId", "id") F("APP_Application", "SourceAppId", "id")

KRDB_TABLE(APP_RefCopyRefTime, "APP_RefCopyRefTime", "1.1.202.1", "RefCopyAppId, SourceAppId", "")
