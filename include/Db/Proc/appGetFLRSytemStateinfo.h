// System-state information for a destination client and a source GUID text:
// one row per replication pair, the rows of one replication set together.
// The database object's name starts with a lower-case letter ("Sytem" is its
// spelling).
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetFLRSytemStateinfo_COLUMNS(COL)                                                                \
    COL(clientid, i) COL(repsetid, i) COL(ulPairId, i) COL(wsSysPath, s2049) COL(wsClientName, s2049)       \
    COL(wsDestPath, s2049)

KRDB_PROCEDURE(AppGetFLRSytemStateinfo, "appGetFLRSytemStateinfo", "00d:0000000000000000", "iN")
