// One client's (its id) place in a smart proxy topology: external client,
// proxy client. One row or none.
#pragma once
#include "foundation/KRDBBinding.h"

#define APPGetSmartTopoPropsForClient_COLUMNS(COL) \
    COL(o_isExternalClientOfSmartProxyTopo, i) COL(o_isProxyClientOfSmartProxyTopo, i)

KRDB_PROCEDURE(APPGetSmartTopoPropsForClient, "APPGetSmartTopoPropsForClient", "00010001000200020000", "i")
