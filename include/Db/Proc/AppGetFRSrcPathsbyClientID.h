// The replication source paths of a client's pairs, one row per pair.
// Input: the (source) client id.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetFRSrcPathsbyClientID_COLUMNS(COL) COL(wsSrcPath, s2049)

KRDB_PROCEDURE(AppGetFRSrcPathsbyClientID, "AppGetFRSrcPathsbyClientID", "00d:0000000000000000", "i")
