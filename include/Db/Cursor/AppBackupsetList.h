// The backup sets under a client, agent type and instance (instance 0: instance 1; client 0: every
// client); for agent type 1030 every subclient policy. Read without waiting for writers.
#pragma once
#include "foundation/KRDBBinding.h"

// Runs one of five SELECTs, picked by an IF chain over the agent type, then the instance and
// client. The columns are matched by position, so each branch must keep id, name and status in
// this order and with these types.
#define AppBackupsetList_COLUMNS(COL) COL(id, i) COL(name, s257) COL(status, i)

// The test for both zeros must stay ahead of the instance-only test; otherwise client 0 would be
// compared literally with AP.clientId. For example, client 5 and instance 0 reach the third branch
// and read instance 1 of client 5. The join yields a row per subclient, which DISTINCT folds into
// one. Outside the 1030 branch no status bit is filtered, so sets marked deleted come back too.
KRDB_CURSOR(AppBackupsetList, "AppBackupsetList", "iii",
            "SET NOCOUNT ON \n"
            "set nocount on \n"
            "declare @clId integer \n"
            "declare @atId integer \n"
            "declare @instId integer \n"
            "set @clId = %d \n"
            "set @atId = %d \n"
            "set @instId = %d \n"
            "IF @atId = 1030 \n"
            "\tSELECT DISTINCT BS.id, BS.name, BS.status FROM APP_BackupSetName as BS WITH(NOLOCK) \n"
            "\twhere ((status & 128) = 128) \n"
            "ELSE IF @instId = 0 and @clId = 0 \n"
            "\tSELECT DISTINCT BS.id, BS.name, BS.status \n"
            "\tFROM APP_BackupSetName AS BS WITH(NOLOCK), APP_Application AS AP WITH(NOLOCK) \n"
            "\tWHERE AP.appTypeId = @atId AND AP.instance = 1 AND BS.id = AP.backupset \n"
            "ELSE IF @instId = 0 \n"
            "\tSELECT DISTINCT BS.id, BS.name, BS.status \n"
            "\tFROM APP_BackupSetName AS BS WITH(NOLOCK), APP_Application AS AP WITH(NOLOCK) \n"
            "\tWHERE AP.clientId = @clId AND AP.appTypeId = @atId AND AP.instance = 1 AND BS.id = AP.backupset \n"
            "ELSE IF @clId = 0 \n"
            "\tSELECT DISTINCT BS.id, BS.name, BS.status \n"
            "\tFROM APP_BackupSetName AS BS WITH(NOLOCK), APP_Application AS AP WITH(NOLOCK) \n"
            "\tWHERE AP.appTypeId = @atId AND AP.instance = @instId AND BS.id = AP.backupset \n"
            "ELSE \n"
            "\tSELECT DISTINCT BS.id, BS.name, BS.status \n"
            "\tFROM APP_BackupSetName AS BS WITH(NOLOCK), APP_Application AS AP WITH(NOLOCK) \n"
            "\tWHERE AP.clientId = @clId AND AP.appTypeId = @atId AND AP.instance = @instId AND BS.id = AP.backupset \n"
            "set nocount off \n"
            "SET NOCOUNT OFF")
