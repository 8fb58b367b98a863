// Copies a subclient policy under a new name: the policy row (status kept,
// a new GUID), its current properties but "Associated Plan", and every
// subclient (deleted ones too) with its current content, current properties
// and pipeline settings, all stamped with the time stamp. Parameters:
// policy id, time stamp, the new name (its quotes doubled by the binding).
// One row: the new policy's id, NULL when a policy already bears the name.
#pragma once
#include "foundation/KRDBBinding.h"

// Makes the whole copy in one batch on the server and hands back a single id. A name check guards
// the work; then the policy row is inserted, its properties are attached to the new id, and a
// cursor loop repeats the same pattern for each subclient. @bsId carries the result through the
// batch: it starts as NULL, takes the new policy's identity, becomes the parent of the copied
// subclients and is selected last. That final select stands outside the IF, so a refused name
// still gives one row. The name check looks at rows with status bit 128, so an ordinary backup set
// of the same name does not block the copy.
#define AppCloneSCP_COLUMNS(COL) COL(newSCPid, i)

// Each @@IDENTITY must be read right after its INSERT, before later inserts replace it. If
// subclient 101 becomes 230, rows keyed 101 are copied under 230; archpipeconfig.appNumber holds
// that subclient id, whereas APP_Application's own appNumber is copied unchanged. Two INSERTs have
// no column list, so their values must follow the table's column order. Both FETCH lists must
// match the cursor's SELECT. Copied subclients carry @bsId, so they fall outside the cursor's
// filter on @scpId. Rows with modified = 0 are the current ones; since copies share one created
// time, DISTINCT merges rows that differed only in that.
KRDB_CURSOR(AppCloneSCP, "AppCloneSCP", "iis",
            "SET NOCOUNT ON\n"
            "DECLARE @scpId int\nDECLARE @timeStamp int\nDECLARE @bs_Name nvarchar(256)\n"
            "SET @scpId = %d\nSET @timeStamp = %d\nSET @bs_Name = N'%s'\n"
            "DECLARE @bsId int, @bkpStatus int, @newSCId int\n"
            "DECLARE @appId int, @appClientId int, @appAppTypeId int, @appInstance int, @appBackupSet int\n"
            "DECLARE @appNumber int, @appdArchId int, @applArchId int, @appRefTime bigint, @appModified bigint\n"
            "DECLARE @appscName nvarchar(256), @appscStatus int\n"
            "SET @bsId = NULL\n"
            "IF NOT EXISTS (SELECT 1 FROM APP_BackupSetName WITH (NOLOCK) WHERE name = @bs_Name AND status & 128 > 0)\n"
            "BEGIN\n"
            "    SELECT @bkpStatus = status FROM APP_BackupSetName WITH (NOLOCK) WHERE id = @scpId\n"
            "    INSERT INTO APP_BackupSetName VALUES (@bs_Name, @timeStamp, @timeStamp, @bkpStatus, 0, 0, 2, newid())\n"
            "    SET @bsId = @@IDENTITY\n"
            "    INSERT INTO APP_BackupSetProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)\n"
            "    SELECT DISTINCT CAST(@bsId AS int), attrName, attrType, attrVal, CAST(@timeStamp AS int), 0, 0 FROM APP_BackupSetProp WITH (NOLOCK)\n"
            "     WHERE componentNameId = @scpId AND modified = 0 AND attrName <> 'Associated Plan'\n"
            "    DECLARE scpSubclients CURSOR LOCAL FOR\n"
            "     SELECT id, clientId, appTypeId, instance, backupSet, appNumber, dataArchGrpID, logArchGrpID,\n"
            "            refTime, modified, subclientName, subclientStatus\n"
            "       FROM APP_Application WITH (NOLOCK) WHERE backupset = @scpId ORDER BY id\n"
            "    OPEN scpSubclients\n"
            "    FETCH NEXT FROM scpSubclients INTO @appId, @appClientId, @appAppTypeId, @appInstance, @appBackupSet,\n"
            "        @appNumber, @appdArchId, @applArchId, @appRefTime, @appModified, @appscName, @appscStatus\n"
            "    WHILE @@FETCH_STATUS = 0\n"
            "    BEGIN\n"
            "        INSERT INTO APP_Application VALUES (@appClientId, @appAppTypeId, @appInstance, @bsId, @appNumber,\n"
            "            @appdArchId, @applArchId, @timeStamp, @timeStamp, @appscName, @appscStatus, 0, 0, 2, newid())\n"
            "        SET @newSCId = ISNULL(@@IDENTITY, 0)\n"
            "        INSERT INTO APP_ScFilterFile (componentNameId, type, fileName, created, modified, ccpId)\n"
            "        SELECT DISTINCT CAST(@newSCId AS int), type, fileName, CAST(@timeStamp AS int), 0, 0 FROM APP_ScFilterFile WITH (NOLOCK)\n"
            "         WHERE componentNameId = @appId AND modified = 0\n"
            "        INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)\n"
            "        SELECT DISTINCT CAST(@newSCId AS int), attrName, attrType, attrVal, CAST(@timeStamp AS int), 0, 0 FROM APP_SubClientProp WITH (NOLOCK)\n"
            "         WHERE componentNameId = @appId AND modified = 0\n"
            "        INSERT INTO archpipeconfig (appNumber, compressWhere, numNWAgents, NWWriteSpeed)\n"
            "        SELECT DISTINCT CAST(@newSCId AS int), compressWhere, numNWAgents, NWWriteSpeed FROM archpipeconfig WITH (NOLOCK)\n"
            "         WHERE appNumber = @appId\n"
            "        FETCH NEXT FROM scpSubclients INTO @appId, @appClientId, @appAppTypeId, @appInstance, @appBackupSet,\n"
            "            @appNumber, @appdArchId, @applArchId, @appRefTime, @appModified, @appscName, @appscStatus\n"
            "    END\n"
            "    CLOSE scpSubclients\n"
            "    DEALLOCATE scpSubclients\n"
            "END\n"
            "select @bsId\n"
            "SET NOCOUNT OFF")
