// The data archive group of a client's file-system default subclient.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetFileSystemDefaultSCArchGrp_COLUMNS(COL) COL(dataArchGrpId, i)

KRDB_PROCEDURE(AppGetFileSystemDefaultSCArchGrp, "AppGetFileSystemDefaultSCArchGrp", "00010005019000020000", "i")
