// The id of the APP_WLAName row of one agent (client id, agent type): one
// row, none when the client has no such agent.
#pragma once
#include "foundation/KRDBBinding.h"

#define APPGetWLANameId_COLUMNS(COL) COL(wlaNameId, i)

KRDB_PROCEDURE(APPGetWLANameId, "APPGetWLANameId", "00d:0000000000000000", "ii")
