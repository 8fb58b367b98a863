// One row (the Orvane id, client id and agent type) exactly when the Orvane,
// the client and the agent type all exist. Parameters: the three ids.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppVerifyAppIdArgs_COLUMNS(COL) COL(ov_id, i) COL(cl_id, i) COL(at_id, i)

KRDB_CURSOR(AppVerifyAppIdArgs, "AppVerifyAppIdArgs", "iii",
            "SET NOCOUNT ON\nDECLARE @ovId integer\nDECLARE @clId integer\nDECLARE @aType integer\nSET @ovId = %d\n"
            "SET @clId = %d\nSET @aType = %d\nSELECT OV.id, CL.id, AT.type FROM APP_Orvane as OV, APP_Client AS CL, "
            "APP_wLAType as AT WHERE OV.id = @ovId AND CL.id = @clId AND AT.type = @aType\nSET NOCOUNT OFF")
