// The client group whose firewall configuration a client (its id) inherits;
// no row when it inherits none.
#pragma once
#include "foundation/KRDBBinding.h"

#define APPGetFWInheritedCGForClient_COLUMNS(COL) \
    COL(o_clientGroupId, i)

KRDB_PROCEDURE(APPGetFWInheritedCGForClient, "APPGetFWInheritedCGForClient", "00010002020000030000", "i")
