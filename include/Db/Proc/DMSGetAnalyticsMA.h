// The analytics (content-analyzer) settings of a client with its
// content-analyzer pseudo client and cloud: o_pseudoClientId 0 when it has
// none; o_cloudStatus 1 with a pseudo client means it is in place. Inputs:
// the client id and three selectors (this library passes 2, 1, 1).
#pragma once
#include "foundation/KRDBBinding.h"

#define DMSGetAnalyticsMA_COLUMNS(COL)                                                                   \
    COL(o_clientId, i) COL(o_clientName, s256) COL(o_hostName, s256) COL(o_clientType, i)                 \
    COL(o_nodeStatus, i) COL(o_isCAEnabled, s33) COL(o_jvmMax, s33) COL(o_caPortNo, s33) COL(o_caURL, s256) \
    COL(o_indexLocation, s1025) COL(o_clientDisplayName, s1025) COL(o_cloudIdId, i) COL(o_pseudoClientId, i) \
    COL(o_cloudStatus, i)

KRDB_PROCEDURE(DMSGetAnalyticsMA, "DMSGetAnalyticsMA", "00d:0000000000000000", "iiii")
