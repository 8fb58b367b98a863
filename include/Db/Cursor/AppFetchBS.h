// Finds a backup set of a client, agent type and instance by id, or else by
// name: case-insensitively, or byte for byte when the case flag is 1 (agent
// types whose backup-set names are case-sensitive). One row per subclient
// of the backup set (no DISTINCT); the first one serves. Parameters: client
// id, agent type, instance id, backup-set id (0: by name), the name (its
// quotes doubled by the binding), case flag. The name variable is as wide as the column;
// its trailing blanks count only byte for byte.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppFetchBS_COLUMNS(COL) COL(id, i) COL(status, i)

KRDB_CURSOR(AppFetchBS, "AppFetchBS", "iiiisi",
            "SET NOCOUNT ON\nset nocount on\nDECLARE @clId integer\nDECLARE @aType integer\nDECLARE @inst_Id "
            "integer\nDECLARE @bs_Id integer\nDECLARE @bs_Name nvarchar(256)\nDECLARE @case_sens integer\n"
            "SET @clId = %d\nSET @aType = %d\nSET @inst_Id = %d\nSET @bs_Id = %d\nSET @bs_Name = N'%s'\n"
            "SET @case_sens = %d\n"
            "IF @bs_Id <> 0\n SELECT AP.backupset, BS.status FROM APP_Application AS AP WITH(NOLOCK), "
            "APP_BackupSetName AS BS WITH(NOLOCK) WHERE AP.clientId = @clId AND AP.appTypeId = @aType AND "
            "AP.instance = @inst_Id AND AP.backupset = BS.id AND BS.id = @bs_Id\n"
            "ELSE IF @case_sens = 0\n SELECT AP.backupset, BS.status FROM APP_Application AS AP WITH(NOLOCK), "
            "APP_BackupSetName AS BS WITH(NOLOCK) WHERE AP.clientId = @clId AND AP.appTypeId = @aType AND "
            "AP.instance = @inst_Id AND AP.backupset = BS.id AND BS.name = RTRIM(@bs_Name)\n"
            "ELSE\n SELECT AP.backupset, BS.status FROM APP_Application AS AP WITH(NOLOCK), APP_BackupSetName AS BS "
            "WITH(NOLOCK) WHERE AP.clientId = @clId AND AP.appTypeId = @aType AND AP.instance = @inst_Id AND "
            "AP.backupset = BS.id AND (CAST(BS.name AS varbinary(1024)) = CAST( @bs_Name AS varbinary(1024)))\n"
            "set nocount off\nSET NOCOUNT OFF")
