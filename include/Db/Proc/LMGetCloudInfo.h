// The connection details of one analytics cloud (parameter 1; parameter 2 is
// passed as 0); no row for an unknown cloud.
#pragma once
#include "foundation/KRDBBinding.h"

#define LMGetCloudInfo_COLUMNS(COL)                                                                 \
    COL(o_cloudId, i) COL(o_enabled, i) COL(o_attributes, i) COL(o_coreRoles, i) COL(o_flags, i)     \
    COL(o_cloudClientId, i) COL(o_baseport, s13) COL(o_url, s4001) COL(o_serviceLink, s4001)       \
    COL(o_cloudName, s1025)

KRDB_PROCEDURE(LMGetCloudInfo, "LMGetCloudInfo", "00010002006000040000", "ii")
