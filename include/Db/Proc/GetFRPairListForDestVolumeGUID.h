// The subclients of the file-replication pairs whose destination volume has
// a given GUID (volume GUID, a number passed on unchanged): one row each.
#pragma once
#include "foundation/KRDBBinding.h"

#define GetFRPairListForDestVolumeGUID_COLUMNS(COL) COL(subClientId, i)

KRDB_PROCEDURE(GetFRPairListForDestVolumeGUID, "GetFRPairListForDestVolumeGUID", "", "Ni")
