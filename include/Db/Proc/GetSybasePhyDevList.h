// The physical device names the Sybase backup catalogue holds for one
// instance of a client, each once. Inputs: client id, instance id.
#pragma once
#include "foundation/KRDBBinding.h"

#define GetSybasePhyDevList_COLUMNS(COL) COL(o_phyDevName, s128)

KRDB_PROCEDURE(GetSybasePhyDevList, "GetSybasePhyDevList", "00010004003400010000", "ii")
