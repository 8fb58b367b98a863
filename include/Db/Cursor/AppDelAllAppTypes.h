// Cascaded delete, agent step: marks the agent of agent type @id on client
// @clientId deleted (status bit 0x2) and records the time stamp as its last
// change. Parameters: agent type, client, time stamp.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppDelAllAppTypes_COLUMNS(COL) COL(nullid, i)

KRDB_CURSOR(AppDelAllAppTypes, "AppDelAllAppTypes", "iii",
            "SET NOCOUNT ON\n"
            "DECLARE @id int\nDECLARE @clientId int\nDECLARE @timeStamp int\n"
            "SET @id = %d\nSET @clientId = %d\nSET @timeStamp = %d\n"
            "UPDATE APP_WLAName SET status = status | 2, modified = @timeStamp\n"
            " WHERE appTypeid = @id AND clientId = @clientId\n"
            "select @@rowcount\nSET NOCOUNT OFF")
