// The continuous-replication pairs whose destination is a client: one row
// per pair (pair id, destination path). Input: the destination client id.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetFSDMCDRSISContent_COLUMNS(COL) COL(npairId, i) COL(wsDestPath, s2049)

KRDB_PROCEDURE(AppGetFSDMCDRSISContent, "AppGetFSDMCDRSISContent", "00d:0000000000000000", "i")
