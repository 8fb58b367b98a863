// The catalogue of agent types: name, display name, group and the per-type
// settings. `type` is the key and is written by the caller, not assigned.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_wLAType_COLUMNS(COL)                                                                         \
    COL(type, i) COL(name, s256) COL(treeType, i) COL(AppGroup1, i) COL(priority, s256)                   \
    COL(caseSensitivity, s256) COL(dirOrder, s256) COL(dirDelim, s256) COL(updateRecoSec, s256)           \
    COL(chunkSizeMB, s256) COL(updateIntervalSec, s256) COL(ccpType, i) COL(isCWEjobValid, i)             \
    COL(displayName, s256) COL(indexSpaceSaver, i)
#define APP_wLAType_KEYS(K) K("type")
#define APP_wLAType_FKEYS(F)

KRDB_TABLE_IDTEXT(APP_wLAType, "APP_wLAType", "1.121.2.4", "type", "type")
