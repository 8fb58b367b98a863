// The volumes an agent manages on its client: one row per volume, owned by
// the agent's APP_WLAName row. capacity, initialRunStatus, state and flags
// are the agents' own values, stored and returned as given.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_DCvolInfo_COLUMNS(COL)                                                                   \
    COL(id, i) COL(componentNameId, i) COL(volName, s801) COL(capacity, i) COL(initialRunStatus, i) \
    COL(state, i) COL(refTime, x) COL(flags, i)
#define APP_DCvolInfo_KEYS(K) K("id")
#define APP_DCvolInfo_FKEYS(F) F("APP_WLAName", "componentNameId", "id")

KRDB_TABLE(APP_DCvolInfo, "APP_DCvolInfo", "1.6.304.2", "id", "id")
