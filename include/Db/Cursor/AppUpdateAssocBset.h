// Propagation of a subclient policy to every backup set associated with it:
// retention agents get archiving switched on, then each policy subclient is
// brought into each backup set (linked subclient updated; else the default,
// 0x400000 or system-state subclient or a live namesake matched, or a new
// subclient made, then linked, with its retention properties and a content work request), with
// its pipeline settings. Parameters: policy id, time stamp. One count row.
// The steps are one text, KR_SCP_UPDATE_ASSOC_BSET_STEPS, which the
// procedure AppUpdateAssocBsetSP runs as its body too.
#pragma once
#include "Db/Cursor/AppScpBatch.h"
#include "foundation/KRDBBinding.h"

// Insert-or-update of the current subclient property NAME of @scId.
#define KR_SCP_PUT_RETENTION(NAME, TYPE, VALUE)                                                             \
    "IF EXISTS (SELECT 1 FROM APP_SubClientProp WITH (NOLOCK) WHERE componentNameId = @scId\n"              \
    "              AND attrName = N'" NAME "' AND modified = 0)\n"                                          \
    "    UPDATE APP_SubClientProp SET attrVal = " VALUE ", created = @timeStamp\n"                          \
    "     WHERE componentNameId = @scId AND attrName = N'" NAME "' AND modified = 0\n"                      \
    "ELSE\n"                                                                                                \
    "    INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)\n" \
    "    VALUES (@scId, N'" NAME "', " TYPE ", " VALUE ", @timeStamp, 0, 0)\n"

// The policy subclient in hand matched to a subclient of the backup set that
// is not linked yet: it takes the name, status and storage policies.
#define KR_SCP_TAKE_MATCHED KR_SCP_TAKE_UNLINKED "SET @newlyLinked = 1\n"

// Uses @scpId (the policy) and @timeStamp.
#define KR_SCP_UPDATE_ASSOC_BSET_STEPS                                                                      \
    "DECLARE @ESPEnabled int, @bkpsetId int, @bsStatus int, @addToWorkqueue int, @newlyLinked int\n"        \
    "DECLARE @newClientId int, @newAppTypeId int, @newInstanceId int, @newSCStatus int, @isLaptop int\n"   \
    KR_SCP_DECLARE_POLICY_SC                                                                                \
    "DECLARE @workQueueResult TABLE (errCode INT, errString NVARCHAR(1024))\n"                              \
    "SET @ESPEnabled = 0\n"                                                                                 \
    "IF EXISTS (SELECT 1 FROM APP_Application AP WITH (NOLOCK) WHERE AP.backupSet = @scpId\n"               \
    "    AND EXISTS (SELECT 1 FROM APP_SubClientProp R WITH (NOLOCK) WHERE R.componentNameId = AP.id\n"     \
    "                   AND R.attrName = N'Subclient Policy Has Retention' AND R.attrVal = '1' AND R.modified = 0)\n" \
    "    AND EXISTS (SELECT 1 FROM APP_SubClientProp T WITH (NOLOCK) WHERE T.componentNameId = AP.id\n"     \
    "                   AND T.attrName = N'Is Turbo Subclient' AND T.attrVal = N'1' AND T.modified = 0))\n" \
    "    SET @ESPEnabled = 1\n"                                                                             \
    "IF OBJECT_ID('tempdb.dbo.#ESPAgents') IS NOT NULL DROP TABLE #ESPAgents\n"                             \
    "CREATE TABLE #ESPAgents (agentId INT PRIMARY KEY)\n"                                                   \
    "IF @ESPEnabled = 1\n"                                                                                  \
    "BEGIN\n"                                                                                               \
    "    INSERT INTO #ESPAgents (agentId)\n"                                                                \
    "    SELECT DISTINCT WN.id FROM APP_WLAName WN WITH (NOLOCK)\n"                                         \
    "      INNER JOIN APP_Application AP WITH (NOLOCK) ON AP.clientId = WN.clientId AND AP.appTypeId = WN.appTypeId\n" \
    "      INNER JOIN APP_BackupSetProp BP WITH (NOLOCK) ON BP.componentNameId = AP.backupSet\n"            \
    "     WHERE BP.attrName = N'Associated subclient Policy' AND BP.attrVal = CAST (@scpId as nvarchar(1024))\n" \
    "       AND BP.modified = 0\n"                                                                          \
    "       AND WN.appTypeId IN (SELECT appTypeId FROM APP_AppTypeGroupAssoc WITH (NOLOCK)\n"               \
    "                             WHERE appGroupId IN(22,34) AND typeOfGroup = 0)\n"                        \
    "       AND WN.clientId IN (SELECT componentNameId FROM APP_ClientProp WITH (NOLOCK)\n"                 \
    "                            WHERE attrName = N'IndexingV2' AND attrVal = N'1' AND modified = 0)\n"     \
    "    UPDATE APP_WLAProp SET modified = @timeStamp\n"                                                    \
    "     WHERE attrName = N'Enable Archive' AND attrVal = N'0' AND modified = 0\n"                         \
    "       AND componentNameId IN (SELECT agentId FROM #ESPAgents)\n"                                      \
    "    MERGE APP_WLAProp AS WP\n"                                                                         \
    "    USING (SELECT agentId FROM #ESPAgents) AS EA\n"                                                    \
    "       ON WP.componentNameId = EA.agentId AND WP.attrName = N'Enable Archive' AND WP.attrVal = N'1'\n" \
    "      AND WP.modified = 0\n"                                                                           \
    "     WHEN NOT MATCHED THEN\n"                                                                          \
    "       INSERT (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)\n"              \
    "       VALUES (EA.agentId, N'Enable Archive', 2, N'1', @timeStamp, 0, 0);\n"                           \
    "END\n"                                                                                                 \
    "DECLARE scpBackupSets CURSOR LOCAL FOR\n"                                                              \
    " SELECT BP.componentnameId, BS.status FROM APP_BackupSetProp BP WITH (NOLOCK)\n"                       \
    "   INNER JOIN APP_BackupSetName BS WITH (NOLOCK) ON BS.id = BP.componentNameId\n"                      \
    "  WHERE BP.attrVal = CAST (@scpId as nvarchar(1024)) AND BP.attrName = 'Associated subclient Policy'\n" \
    "    AND BP.modified = 0 ORDER BY BP.componentNameId\n"                                                 \
    "OPEN scpBackupSets\n"                                                                                  \
    "FETCH NEXT FROM scpBackupSets INTO @bkpsetId, @bsStatus\n"                                             \
    "WHILE @@FETCH_STATUS = 0\n"                                                                            \
    "BEGIN\n"                                                                                               \
    "SET @addToWorkqueue = 0\n"                                                                             \
    "SET @newSCStatus = NULL\n"                                                                             \
    KR_SCP_READ_BACKUPSET("@bkpsetId", ", @newSCStatus = subclientStatus")                                  \
    "IF @newClientId IS NOT NULL\n"                                                                         \
    "BEGIN\n"                                                                                               \
    KR_SCP_OPEN_POLICY_SC("@scpId")                                                                         \
    KR_SCP_FETCH_POLICY_SC                                                                                  \
    "WHILE @@FETCH_STATUS = 0\n"                                                                            \
    "BEGIN\n"                                                                                               \
    "    IF @bsStatus&2 = 2 SET @appscStatus = @appscStatus | 2\n"                                          \
    KR_SCP_FIND_LINKED                                                                                      \
    "    IF @scId <> 0\n"                                                                                   \
    "    BEGIN\n"                                                                                           \
    "        IF @appscStatus&4=4 AND @newSCStatus <> @appscStatus SET @addToWorkqueue = 1\n"                \
    KR_SCP_UPDATE_LINKED("(@appscStatus & 0x20000 = 0x20000)")                                              \
    "    END\n"                                                                                             \
    "    ELSE\n"                                                                                            \
    "    BEGIN\n"                                                                                           \
    "        SET @newlyLinked = 0\n"                                                                        \
    "        IF (@appscStatus & 8) = 8\n"                                                                   \
    "        BEGIN\n"                                                                                       \
    KR_SCP_FIND_DEFAULT                                                                                     \
    "            IF @scId <> 0\n"                                                                           \
    "            BEGIN\n"                                                                                   \
    KR_SCP_STORAGE_POLICY_RULE KR_SCP_TAKE_MATCHED                                                          \
    "            END\n"                                                                                     \
    "        END\n"                                                                                         \
    "        ELSE IF (@appscStatus & 0x400000) = 0x400000\n"                                                \
    "        BEGIN\n"                                                                                       \
    "            SELECT @scId = id FROM APP_Application (nolock) WHERE backupSet = @bkpsetId\n"             \
    "               AND (subclientStatus & 0x400000) = 0x400000 AND subclientName = @appscName ORDER BY id\n" \
    "            IF @scId <> 0\n"                                                                           \
    "            BEGIN\n"                                                                                   \
    KR_SCP_TAKE_MATCHED                                                                                     \
    "            END\n"                                                                                     \
    "        END\n"                                                                                         \
    "        ELSE IF EXISTS (SELECT 1 FROM APP_SubClientProp (nolock) WHERE componentNameId = @appId\n"      \
    "                           AND attrName = N'System State Subclient' AND modified = 0)\n"               \
    "        BEGIN\n"                                                                                       \
    "            SELECT @scId = AP.id FROM APP_Application AP (nolock)\n"                                   \
    "              INNER JOIN APP_SubClientProp SP (nolock) ON SP.componentNameId = AP.id\n"                \
    "             WHERE AP.backupSet = @bkpsetId AND SP.attrName = N'System State Subclient' AND SP.modified = 0\n" \
    "             ORDER BY AP.id\n"                                                                         \
    "            IF @scId <> 0\n"                                                                           \
    "            BEGIN\n"                                                                                   \
    KR_SCP_STORAGE_POLICY_RULE KR_SCP_TAKE_MATCHED                                                          \
    "            END\n"                                                                                     \
    "        END\n"                                                                                         \
    "        IF @scId = 0\n"                                                                                \
    "        BEGIN\n"                                                                                       \
    KR_SCP_FIND_LIVE_NAMESAKE                                                                               \
    "            IF @scId <> 0\n"                                                                           \
    "            BEGIN\n"                                                                                   \
    KR_SCP_STORAGE_POLICY_RULE KR_SCP_TAKE_MATCHED                                                          \
    "            END\n"                                                                                     \
    "        END\n"                                                                                         \
    "        IF @scId = 0\n"                                                                                \
    "        BEGIN\n"                                                                                       \
    KR_SCP_INSERT_SUBCLIENT                                                                                 \
    "        END\n"                                                                                         \
    "        IF @newlyLinked = 1\n"                                                                         \
    "        BEGIN\n"                                                                                       \
    "            UPDATE APP_ScFilterFile SET modified = @timeStamp WHERE componentNameId = @scId AND modified = 0\n" \
    "            UPDATE APP_SubClientProp SET modified = @timeStamp WHERE componentNameId = @scId AND modified = 0\n" \
    "               AND attrName IN (SELECT attrName FROM APP_SubClientProp WITH (NOLOCK)\n"                \
    "                                 WHERE componentNameId = @appId AND modified = 0)\n"                   \
    "            UPDATE APP_SubClientProp SET modified = @timeStamp WHERE componentNameId = @scId AND modified = 0\n" \
    "               AND attrName IN (SELECT attrName FROM APP_CCP_prop WITH (NOLOCK))\n"                    \
    "        END\n"                                                                                         \
    KR_SCP_INSERT_LINK                                                                                      \
    "        SET @isLaptop = 0\n"                                                                           \
    "        IF EXISTS (SELECT 1 FROM APP_Client WITH (NOLOCK) WHERE id = @newClientId AND (status & 0x1000) = 0x1000)\n" \
    "            SET @isLaptop = 1\n"                                                                       \
    KR_SCP_PUT_RETENTION("Keep items past their expiration", "2", "'1'")                                    \
    KR_SCP_PUT_RETENTION("Days to keep items past their expiration", "7",                                   \
                         "CASE WHEN @isLaptop = 1 THEN '730' ELSE '0' END")                                 \
    KR_SCP_PUT_RETENTION("Archived expiration days", "7", "'-1'")                                           \
    "        SET @addToWorkqueue = 1\n"                                                                     \
    "    END\n"                                                                                             \
    "    IF @addToWorkqueue = 1\n"                                                                          \
    "        INSERT INTO @workQueueResult EXEC AppWorkQueueSubmitRequest 4, 0, 0, @newClientId, 0, ''\n"    \
    KR_SCP_COPY_PIPELINE                                                                                    \
    KR_SCP_FETCH_POLICY_SC                                                                                  \
    "END\n"                                                                                                 \
    KR_SCP_CLOSE_POLICY_SC                                                                                  \
    "END\n"                                                                                                 \
    "FETCH NEXT FROM scpBackupSets INTO @bkpsetId, @bsStatus\n"                                             \
    "END\n"                                                                                                 \
    "CLOSE scpBackupSets\nDEALLOCATE scpBackupSets\n"

#define AppUpdateAssocBset_COLUMNS(COL) COL(rc, i)

KRDB_CURSOR(AppUpdateAssocBset, "AppUpdateAssocBset", "ii",
            "SET NOCOUNT ON\n"
            "DECLARE @scpId int\nDECLARE @timeStamp int\n"
            "SET @scpId = %d\nSET @timeStamp = %d\n"
            KR_SCP_UPDATE_ASSOC_BSET_STEPS
            "select @@rowcount\nSET NOCOUNT OFF")
