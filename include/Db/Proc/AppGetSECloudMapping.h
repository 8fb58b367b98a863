// The preview clouds mapped to a source search cloud, one row each: the
// preview cloud, its client, host name, base port, enabled flag, core roles,
// URL, and when the mapping was made and last changed. Input: the source
// cloud id.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetSECloudMapping_COLUMNS(COL)                                                                 \
    COL(o_previewCloudId, i) COL(o_clientId, i) COL(o_hostName, s1025) COL(o_basePort, i) COL(o_enabled, i) \
    COL(o_coreRoles, i) COL(o_URL, s1025) COL(o_creationTime, t) COL(o_modifiedTime, t)

KRDB_PROCEDURE(AppGetSECloudMapping, "AppGetSECloudMapping", "00010003004200010000", "i")
