// May a remote client see a client, and with which access type: one text
// input (the access request element), one text output o_xml (the reply).
#pragma once
#include "foundation/KRDBBinding.h"

#define App_GetClientAccessControlV2_COLUMNS(COL) COL(o_xml, s)

KRDB_PROCEDURE(App_GetClientAccessControlV2, "App_GetClientAccessControlV2", "v1.1.2.6.8.1", "q")
