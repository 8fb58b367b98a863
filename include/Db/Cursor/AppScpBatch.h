// The pieces the subclient-policy batches share (text only, no binding of
// its own). A subclient policy is a backup set with status bit 128; a
// backup set associated with it carries the current backup-set property
// "Associated subclient Policy" = the policy id, and each of its subclients
// linked to a policy subclient carries the current subclient property of
// that name = the policy subclient's id. The pieces name these variables,
// which the batch declares: @timeStamp (the caller's one time stamp),
// @bkpsetId (the backup set in hand), @appId ... @appscStatus (the policy
// subclient in hand, read by KR_SCP_FETCH_POLICY_SC), @scId (the backup
// set's subclient the run writes to) and @compress, @nwAgents,
// @NWWriteSpeed. No piece holds a '%': the texts also serve as a procedure
// body, where they are not formats.
#pragma once

// The variables of the policy subclient in hand and of the pipeline step.
#define KR_SCP_DECLARE_POLICY_SC                                                                            \
    "DECLARE @appId int, @appClientId int, @appAppTypeId int, @appInstance int, @appBackupSet int\n"        \
    "DECLARE @appappNumberId int, @appdArchId int, @applArchId int, @appRefTime bigint, @appModified bigint\n" \
    "DECLARE @appscName nvarchar(256), @appscStatus int, @scId int\n"                                      \
    "DECLARE @compress int, @nwAgents int, @NWWriteSpeed int\n"

// A server cursor over every subclient of policy POLICY, whatever its status.
#define KR_SCP_OPEN_POLICY_SC(POLICY)                                                                       \
    "DECLARE scpSubclients CURSOR LOCAL FOR\n"                                                              \
    " SELECT id, clientId, appTypeId, instance, backupSet, appNumber, dataArchGrpID, logArchGrpID, refTime,\n" \
    "        modified, subclientName, subclientStatus\n"                                                    \
    "   FROM APP_Application WITH (NOLOCK) WHERE backupset = " POLICY " ORDER BY id\n"                      \
    "OPEN scpSubclients\n"

#define KR_SCP_FETCH_POLICY_SC                                                                              \
    "FETCH NEXT FROM scpSubclients INTO @appId, @appClientId, @appAppTypeId, @appInstance, @appBackupSet,\n" \
    "    @appappNumberId, @appdArchId, @applArchId, @appRefTime, @appModified, @appscName, @appscStatus\n"

#define KR_SCP_CLOSE_POLICY_SC "CLOSE scpSubclients\nDEALLOCATE scpSubclients\n"

// @scId = the subclient of backup set @bkpsetId linked to policy subclient @appId (0: none).
#define KR_SCP_FIND_LINKED                                                                                  \
    "SET @scId = 0\n"                                                                                       \
    "SELECT @scId = SP.componentNameId FROM APP_SubClientProp SP WITH (NOLOCK)\n"                           \
    "  INNER JOIN APP_Application AP WITH (NOLOCK) ON AP.id = SP.componentNameId\n"                         \
    " WHERE SP.attrName = N'Associated subclient Policy' AND SP.attrVal = CAST (@appId as nvarchar(1024))\n" \
    "   AND SP.modified = 0 AND AP.backupSet = @bkpsetId\n"

// The storage-policy change rule for subclient @scId: with the console's
// pop-up setting on and a new data storage policy, the last full and
// incremental times are cleared and the reason (9) recorded.
#define KR_SCP_STORAGE_POLICY_RULE                                                                          \
    "IF EXISTS (SELECT 1 FROM APP_AdvanceSettings WITH (NOLOCK)\n"                                          \
    "            WHERE keyName = 'bEnablePopUpMessageDuringStoragePolicyChange'\n"                          \
    "              AND relativePath = 'HubrikDB.Console' AND type = 'BOOLEAN'\n"                            \
    "              AND cast([value] as nvarchar(32)) = N'true' AND enabled = 1 AND deleted = 0\n"           \
    "              AND entityType = 3 AND entityId = 2)\n"                                                  \
    "   AND EXISTS (SELECT 1 FROM APP_Application WITH (NOLOCK) WHERE id = @scId AND dataArchGrpID <> @appdArchId)\n" \
    "BEGIN\n"                                                                                               \
    "    UPDATE APP_SubClientProp SET attrVal = N'0'\n"                                                     \
    "     WHERE componentNameId = @scId AND modified = 0 AND attrName IN('sys:last full','sys:last incr')\n" \
    "    IF EXISTS (SELECT 1 FROM APP_SubClientProp WITH (NOLOCK) WHERE componentNameId = @scId\n"          \
    "                  AND attrName = N'Reason last backup time cleared' AND modified = 0)\n"               \
    "        UPDATE APP_SubClientProp SET attrVal = N'9' WHERE componentNameId = @scId\n"                   \
    "           AND attrName = N'Reason last backup time cleared' AND modified = 0\n"                       \
    "    ELSE\n"                                                                                            \
    "        INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)\n" \
    "        VALUES (@scId, N'Reason last backup time cleared', 7, N'9', @timeStamp, 0, 0)\n"              \
    "END\n"

// Subclient @scId takes the policy subclient's status (keeping its own bit
// 0x0100) and, unless the condition KEEP_NAME holds, its name; its storage
// policies too (after the storage-policy rule) unless it keeps its own
// through a current "last data SP".
#define KR_SCP_TAKE_NAME_STATUS(KEEP_NAME)                                                                  \
    "subclientStatus = (subclientStatus & 0x0100) | @appscStatus,\n"                                        \
    "    subclientName = CASE WHEN " KEEP_NAME " THEN subclientName ELSE @appscName END\n"
#define KR_SCP_UPDATE_LINKED(KEEP_NAME)                                                                     \
    "IF NOT EXISTS (SELECT 1 FROM APP_SubClientProp WITH (NOLOCK) WHERE componentNameId = @scId\n"          \
    "                  AND attrName = N'last data SP' AND modified = 0)\n"                                  \
    "BEGIN\n" KR_SCP_STORAGE_POLICY_RULE                                                                    \
    "    UPDATE APP_Application SET dataArchGrpID = @appdArchId, logArchGrpID = @applArchId,\n"             \
    "    " KR_SCP_TAKE_NAME_STATUS(KEEP_NAME) "     WHERE id = @scId\n"                                     \
    "END\n"                                                                                                 \
    "ELSE\n"                                                                                                \
    "    UPDATE APP_Application SET " KR_SCP_TAKE_NAME_STATUS(KEEP_NAME) "     WHERE id = @scId\n"

// @scId = the default subclient (status bit 8) of backup set @bkpsetId, for
// a default policy subclient without a link (unchanged when there is none).
#define KR_SCP_FIND_DEFAULT                                                                                 \
    "SELECT @scId = id FROM APP_Application (nolock)\n"                                                     \
    " WHERE backupSet = @bkpsetId AND ((subclientStatus & 8) = 8) ORDER BY id\n"

// @scId = the live subclient (status bit 4 clear) of backup set @bkpsetId
// named like the policy subclient in hand that no policy subclient links
// yet (unchanged when there is none). Such a namesake is linked instead of
// a second live subclient of that name being made beside it, which every
// look-up by name would miss; a deleted namesake is left alone (association
// renames it aside).
#define KR_SCP_FIND_LIVE_NAMESAKE                                                                           \
    "SELECT @scId = AP.id FROM APP_Application AP (nolock)\n"                                               \
    " WHERE AP.backupSet = @bkpsetId AND (AP.subclientStatus & 4) = 0 AND AP.subclientName = @appscName\n"  \
    "   AND NOT EXISTS (SELECT 1 FROM APP_SubClientProp L (nolock) WHERE L.componentNameId = AP.id\n"       \
    "                      AND L.attrName = N'Associated subclient Policy' AND L.modified = 0)\n"          \
    " ORDER BY AP.id\n"

// Subclient @scId, matched to the policy subclient in hand before it is
// linked, takes its storage policies, name and status (keeping its own bit
// 0x0100).
#define KR_SCP_TAKE_UNLINKED                                                                                \
    "UPDATE APP_Application SET dataArchGrpID = @appdArchId, logArchGrpID = @applArchId,\n"                 \
    "       subclientName = @appscName, subclientStatus = (subclientStatus & 0x0100) | @appscStatus\n"      \
    " WHERE id = @scId\n"

// A new subclient of backup set @bkpsetId made from the policy subclient in
// hand, on the client, agent type and instance of the backup set; @scId
// becomes its id (the insert's identity: a namesake is never taken for it).
#define KR_SCP_INSERT_SUBCLIENT                                                                             \
    "INSERT INTO APP_Application (clientId, appTypeId, instance, backupSet, appNumber, dataArchGrpID,\n"    \
    "    logArchGrpID, refTime, modified, subclientName, subclientStatus, ccpId, ccpTime, origOVID, GUID)\n" \
    "VALUES (@newClientId, @newAppTypeId, @newInstanceId, @bkpsetId, @appappNumberId, @appdArchId,\n"      \
    "    @applArchId, @timeStamp, @timeStamp, @appscName, @appscStatus, 0, 0, 2, newid())\n"                \
    "SET @scId = @@IDENTITY\n"

// Links subclient @scId to policy subclient @appId.
#define KR_SCP_INSERT_LINK                                                                                  \
    "INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)\n" \
    "VALUES (@scId, N'Associated subclient Policy', 10, CAST (@appId as nvarchar(1024)), @timeStamp, 0, 0)\n"

// The pipeline settings of policy subclient @appId copied to subclient
// @scId, or @scId's removed when the policy subclient has none.
#define KR_SCP_COPY_PIPELINE                                                                                \
    "SELECT @compress = compressWhere, @nwAgents = numNWAgents, @NWWriteSpeed = NWWriteSpeed\n"             \
    "  FROM archpipeconfig WITH (NOLOCK) WHERE appNumber = @appId\n"                                        \
    "IF @@ROWCOUNT <> 0\n"                                                                                  \
    "BEGIN\n"                                                                                               \
    "    IF EXISTS (SELECT 1 FROM archpipeconfig WITH (NOLOCK) WHERE appNumber = @scId)\n"                  \
    "        UPDATE archpipeconfig SET compressWhere = @compress, numNWAgents = @nwAgents,\n"              \
    "               NWWriteSpeed = @NWWriteSpeed WHERE appNumber = @scId\n"                                 \
    "    ELSE\n"                                                                                            \
    "        INSERT INTO archpipeconfig VALUES (@scId, @compress, @nwAgents, @NWWriteSpeed)\n"              \
    "END\n"                                                                                                 \
    "ELSE\n"                                                                                                \
    "    DELETE FROM archpipeconfig WHERE appNumber = @scId\n"

// The client, agent type, instance (and last status) of backup set BSET's
// subclients, reset first so that nothing of another backup set is used;
// @newClientId stays NULL for a backup set without subclients.
#define KR_SCP_READ_BACKUPSET(BSET, STATUS)                                                                 \
    "SET @newClientId = NULL\nSET @newAppTypeId = NULL\nSET @newInstanceId = NULL\n"                        \
    "SELECT @newClientId = clientId, @newAppTypeId = appTypeId, @newInstanceId = instance" STATUS "\n"      \
    "  FROM APP_Application WITH (NOLOCK) WHERE backupSet = " BSET " ORDER BY id\n"
