// The APP_WLAName row of one agent (client id, agent type): id, status,
// ccpId and ccpTime (the time cut to 32 bits); none when the client has no
// such agent.
#pragma once
#include "foundation/KRDBBinding.h"

#define APPGetWLANameInfo_COLUMNS(COL) COL(id, i) COL(status, i) COL(ccpId, i) COL(ccpTime, i)

KRDB_PROCEDURE(APPGetWLANameInfo, "APPGetWLANameInfo", "00d:0000000000000000", "ii")
