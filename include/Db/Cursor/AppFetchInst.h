// Finds an instance of a client and agent type by id, or else by name, among
// the instances that have at least one application id of that client and
// agent type. Parameters: client id, agent type, instance id (0: by name),
// the name (its quotes doubled by the binding). The name variable is as wide as the
// instance name column; the name is held without its trailing blanks, which
// do not count (an engine whose comparison counts them sees none).
#pragma once
#include "foundation/KRDBBinding.h"

#define AppFetchInst_COLUMNS(COL) COL(id, i)

KRDB_CURSOR(AppFetchInst, "AppFetchInst", "iiis",
            "SET NOCOUNT ON\nDECLARE @clId integer\nDECLARE @aType integer\nDECLARE @inst_Id integer\n"
            "DECLARE @inst_Name nvarchar(1024)\nSET @clId = %d\nSET @aType = %d\nSET @inst_Id = %d\n"
            "SET @inst_Name = RTRIM(N'%s')\n"
            "IF NOT @inst_Id = 0\n SELECT DISTINCT AP.instance FROM APP_Application AS AP WITH (NOLOCK), "
            "APP_InstanceName AS INST WITH (NOLOCK) WHERE AP.clientId = @clId AND AP.appTypeId = @aType AND "
            "AP.instance = INST.id AND INST.id = @inst_Id\n"
            "ELSE\n SELECT DISTINCT AP.instance FROM APP_Application AS AP WITH (NOLOCK), APP_InstanceName AS INST "
            "WITH (NOLOCK) WHERE AP.clientId = @clId AND AP.appTypeId = @aType AND AP.instance = INST.id AND "
            "INST.name = @inst_Name\nSET NOCOUNT OFF")
