// Objects of the configuration database behind subclient policies: the
// per-subclient pipeline settings (archpipeconfig, keyed by the subclient's
// APP_Application id in appNumber), the names of the subclient properties a
// newly linked subclient loses (APP_CCP_prop), the work-queue request
// procedure with the table it records requests in, and the bodies of the
// association, deletion and propagation procedures. The propagation
// procedure runs the very steps of the cursor batch AppUpdateAssocBset.
#include "coretables/PropertyInsertProcedure.h"
#include "db/layer/DBschema.h"

#include "Db/Cursor/AppUpdateAssocBset.h"

namespace {

const bool s_pipeConfig = krdb::registerSchemaSql(
    krdb::kSchemaTables, "archpipeconfig",
    "CREATE TABLE IF NOT EXISTS \"archpipeconfig\" ("
    " \"appNumber\" INTEGER NOT NULL UNIQUE, \"compressWhere\" INTEGER, \"numNWAgents\" INTEGER,"
    " \"NWWriteSpeed\" INTEGER);");

const bool s_ccpProps = krdb::registerSchemaSql(
    krdb::kSchemaTables, "APP_CCP_prop",
    "CREATE TABLE IF NOT EXISTS \"APP_CCP_prop\" (\"attrName\" TEXT COLLATE KRNOCASE NOT NULL UNIQUE);");

// One row per submitted work request, in the order of submission.
const bool s_workQueue = krdb::registerSchemaSql(
    krdb::kSchemaTables, "AppWorkQueueRequest",
    "CREATE TABLE IF NOT EXISTS \"AppWorkQueueRequest\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"workToken\" INTEGER NOT NULL, \"arg2\" INTEGER,"
    " \"arg3\" INTEGER, \"clientId\" INTEGER, \"arg5\" INTEGER, \"requestText\" TEXT COLLATE KRNOCASE);");

const bool s_submitRequest = krdb::registerProcedureBody(
    "AppWorkQueueSubmitRequest",
    "@workToken int, @arg2 int, @arg3 int, @clientId int, @arg5 int, @requestText nvarchar(max)", R"(
SET NOCOUNT ON
INSERT INTO AppWorkQueueRequest (workToken, arg2, arg3, clientId, arg5, requestText)
VALUES (@workToken, @arg2, @arg3, @clientId, @arg5, @requestText)
SELECT 0 AS errCode, N'' AS errString
SET NOCOUNT OFF)");

// The policy's id becomes the backup set's current "Associated subclient
// Policy" property, the earlier one retired; the name is claimed first, as
// the backup set's one-property write claims it (two writers that both
// find no current row would otherwise both add one).
const std::string s_associateBody = std::string(R"(
SET NOCOUNT ON
)") + krdb::propertyNameClaim("APP_BackupSetProp", "@id", "N'Associated subclient Policy'", false, "") + R"(UPDATE APP_BackupSetProp SET modified = @timeStamp
 WHERE componentNameId = @id AND attrName = N'Associated subclient Policy' AND modified = 0
INSERT INTO APP_BackupSetProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)
VALUES (@id, N'Associated subclient Policy', 10, CAST(@scpId AS nvarchar(1024)), @timeStamp, 0, 0)
SELECT 0 AS rc
SET NOCOUNT OFF)";
const bool s_associate = krdb::registerProcedureBody(
    "AppAssocSubClientPolicy", "@id int, @scpId int, @timeStamp int", s_associateBody.c_str());

// Only a row with the policy bit is deleted: an ordinary backup set's id
// deletes nothing.
const bool s_deletePolicy = krdb::registerProcedureBody(
    "AppDeleteSubclientPolicies", "@id int, @timeStamp int, @text nvarchar(max)", R"(
SET NOCOUNT ON
IF EXISTS (SELECT 1 FROM APP_BackupSetName WHERE id = @id AND (status & 128) = 128)
BEGIN
    UPDATE APP_SubClientProp SET modified = @timeStamp
     WHERE attrName = N'Associated subclient Policy' AND modified = 0
       AND attrVal IN (SELECT CAST(id AS nvarchar(1024)) FROM APP_Application WHERE backupSet = @id)
    UPDATE APP_BackupSetProp SET modified = @timeStamp
     WHERE attrName = N'Associated subclient Policy' AND modified = 0 AND attrVal = CAST(@id AS nvarchar(1024))
    DELETE FROM archpipeconfig WHERE appNumber IN (SELECT id FROM APP_Application WHERE backupSet = @id)
    DELETE FROM APP_ScFilterFile WHERE componentNameId IN (SELECT id FROM APP_Application WHERE backupSet = @id)
    DELETE FROM APP_SubClientProp WHERE componentNameId IN (SELECT id FROM APP_Application WHERE backupSet = @id)
    DELETE FROM APP_Application WHERE backupSet = @id
    DELETE FROM APP_BackupSetProp WHERE componentNameId = @id
    DELETE FROM APP_BackupSetName WHERE id = @id
END
SELECT 0 AS exitCode
SET NOCOUNT OFF)");

const bool s_updateAssocBset = krdb::registerProcedureBody(
    "AppUpdateAssocBsetSP", "@scpId int",
    "SET NOCOUNT ON\n"
    "DECLARE @timeStamp int\n"
    "SET @timeStamp = dbo.getUnixTime(GetUTCDate())\n"
    KR_SCP_UPDATE_ASSOC_BSET_STEPS
    "SELECT 0 AS errCode, N'' AS xmlReport\n"
    "SET NOCOUNT OFF");

}  // namespace
