// Propagation of its subclient policy to one associated backup set: each
// policy subclient's linked subclient takes its name, status and (without
// a current "last data SP") storage policies; a policy subclient without one
// is linked to the backup set's default subclient (a default policy
// subclient) or to its live namesake, which take its name, status and
// storage policies, else gets a new, linked subclient; pipeline settings
// follow. Parameters:
// backup-set id, time stamp. A backup set without a current association or
// without subclients is left as it is. One count row.
#pragma once
#include "Db/Cursor/AppScpBatch.h"
#include "foundation/KRDBBinding.h"

#define AppUpdateAssocSCP_COLUMNS(COL) COL(rc, i)

KRDB_CURSOR(AppUpdateAssocSCP, "AppUpdateAssocSCP", "ii",
            "SET NOCOUNT ON\n"
            "DECLARE @id int\nDECLARE @timeStamp int\n"
            "SET @id = %d\nSET @timeStamp = %d\n"
            "DECLARE @scpId int, @bkpsetId int, @newClientId int, @newAppTypeId int, @newInstanceId int\n"
            KR_SCP_DECLARE_POLICY_SC
            "SET @bkpsetId = @id\n"
            "SET @scpId = 0\n"
            "SELECT @scpId = attrVal FROM APP_BackupSetProp WITH (NOLOCK)\n"
            " WHERE componentNameId = @id AND attrName = N'Associated subclient Policy' AND modified = 0\n"
            KR_SCP_READ_BACKUPSET("@id", "")
            "IF @scpId <> 0 AND @newClientId IS NOT NULL\n"
            "BEGIN\n"
            KR_SCP_OPEN_POLICY_SC("@scpId")
            KR_SCP_FETCH_POLICY_SC
            "WHILE @@FETCH_STATUS = 0\n"
            "BEGIN\n"
            KR_SCP_FIND_LINKED
            "    IF @scId <> 0\n"
            "    BEGIN\n"
            KR_SCP_UPDATE_LINKED("1 = 0")
            "    END\n"
            "    ELSE\n"
            "    BEGIN\n"
            "        IF (@appscStatus & 8) = 8\n"
            "        BEGIN\n"
            KR_SCP_FIND_DEFAULT
            "        END\n"
            "        IF @scId = 0\n"
            "        BEGIN\n"
            KR_SCP_FIND_LIVE_NAMESAKE
            "        END\n"
            "        IF @scId <> 0\n"
            "        BEGIN\n"
            KR_SCP_STORAGE_POLICY_RULE
            KR_SCP_TAKE_UNLINKED
            "        END\n"
            "        ELSE\n"
            "        BEGIN\n"
            KR_SCP_INSERT_SUBCLIENT
            "        END\n"
            KR_SCP_INSERT_LINK
            "    END\n"
            KR_SCP_COPY_PIPELINE
            KR_SCP_FETCH_POLICY_SC
            "END\n"
            KR_SCP_CLOSE_POLICY_SC
            "END\n"
            "select @@rowcount\nSET NOCOUNT OFF")
