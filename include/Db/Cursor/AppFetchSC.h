// Finds a subclient of a client, agent type, instance and backup set by id;
// else, for the name "default", the one with the default bit (8); else by
// name; whatever its deleted (4) or uninstalled (2) bits. Both id and appid
// are the subclient's application id. Parameters: client id, agent type,
// instance id, backup-set id, subclient id (0: by name), the name (its
// quotes doubled by the binding). The name variable is as wide as the subclient name column;
// the name is held without its trailing blanks, which do not count.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppFetchSC_COLUMNS(COL) COL(id, i) COL(appid, i) COL(dataArchGrpId, i) COL(logArchGrpID, i) COL(status, i)

KRDB_CURSOR(AppFetchSC, "AppFetchSC", "iiiiis",
            "SET NOCOUNT ON\nset nocount on\nDECLARE @clId integer\nDECLARE @aType integer\nDECLARE @inst_Id "
            "integer\nDECLARE @bs_Id integer\nDECLARE @sc_Id integer\nDECLARE @sc_Name nvarchar(256)\n"
            "DECLARE @defaultName nvarchar(128)\nSET @defaultName = N'default'\nSET @clId = %d\nSET @aType = %d\n"
            "SET @inst_Id = %d\nSET @bs_Id = %d\nSET @sc_Id = %d\nSET @sc_Name = RTRIM(N'%s')\n"
            "IF NOT @sc_Id = 0\n SELECT AP.id, AP.id, AP.dataArchGrpId, AP.logArchGrpID, AP.subclientStatus FROM "
            "APP_Application AS AP WITH(NOLOCK) WHERE AP.clientId = @clId AND AP.appTypeId = @aType AND AP.instance = "
            "@inst_Id AND AP.backupset = @bs_Id AND AP.id = @sc_Id\n"
            "ELSE IF (@sc_Name = @defaultName)\n SELECT AP.id, AP.id, AP.dataArchGrpId, AP.logArchGrpID, "
            "AP.subclientStatus FROM APP_Application AS AP WITH(NOLOCK) WHERE AP.clientId = @clId AND AP.appTypeId = "
            "@aType AND AP.instance = @inst_Id AND AP.backupset = @bs_Id AND (AP.subclientStatus & 8) = 8\n"
            "ELSE\n SELECT AP.id, AP.id, AP.dataArchGrpId, AP.logArchGrpID, AP.subclientStatus FROM APP_Application AS "
            "AP WITH(NOLOCK) WHERE AP.clientId = @clId AND AP.appTypeId = @aType AND AP.instance = @inst_Id AND "
            "AP.backupset = @bs_Id AND AP.subclientName = @sc_Name\nset nocount off\nSET NOCOUNT OFF")
