// Procedure bodies of the application-id layer, stored in the embedded
// database's procedure catalogue when a database is created.
#include "db/layer/DBschema.h"

namespace {

// Names are stored as UTF-8; the column holds 256 bytes. A name that does
// not fit, or that a live (not deleted) subclient of the same backup set
// already carries, is refused and nothing is written.
const bool s_insertSubclient = krdb::registerProcedureBody(
    "AppInsertSubclient",
    "@subclientName nvarchar(max), @clientId int, @appTypeId int, @instance int, @backupSet int, "
    "@dataArchGrpId int, @logArchGrpId int, @refTime int, @subclientStatus int, @ccpId int, @ccpTime int",
    "SET NOCOUNT ON\n"
    "IF DATALENGTH(CAST(@subclientName AS varbinary(max))) > 256\n"
    "BEGIN\n"
    "    SELECT 0, 50210, N'Subclient name is longer than 256 bytes.'\n"
    "    RETURN\n"
    "END\n"
    "IF EXISTS (SELECT * FROM APP_Application WHERE clientId = @clientId AND appTypeId = @appTypeId\n"
    "           AND instance = @instance AND backupSet = @backupSet AND subclientName = @subclientName\n"
    "           AND (subclientStatus & 4) = 0)\n"
    "BEGIN\n"
    "    SELECT 0, 50209, N'Subclient [' + @subclientName + N'] exists already in this backup set.'\n"
    "    RETURN\n"
    "END\n"
    "INSERT INTO APP_Application (clientId, appTypeId, instance, backupSet, appNumber, dataArchGrpID,\n"
    "    logArchGrpID, refTime, modified, subclientName, subclientStatus, ccpId, ccpTime, origOVId, GUID)\n"
    "VALUES (@clientId, @appTypeId, @instance, @backupSet, 0, @dataArchGrpId, @logArchGrpId, @refTime,\n"
    "    @refTime, @subclientName, @subclientStatus, @ccpId, @ccpTime, 2, NEWID())\n"
    "SELECT SCOPE_IDENTITY(), 0, N''\n"
    "SET NOCOUNT OFF");

const bool s_updateSubclient = krdb::registerProcedureBody(
    "AppUpdateSubclient",
    "@subclientId int, @mask int, @subclientName nvarchar(max), @subclientStatus int, @dataArchGrpId int, "
    "@logArchGrpId int, @modified int",
    "SET NOCOUNT ON\n"
    "IF NOT EXISTS (SELECT * FROM APP_Application WHERE id = @subclientId)\n"
    "BEGIN\n"
    "    SELECT 50211, N'Subclient [' + CAST(@subclientId AS nvarchar(20)) + N'] not found.'\n"
    "    RETURN\n"
    "END\n"
    "IF (@mask & 1) = 1 AND DATALENGTH(CAST(@subclientName AS varbinary(max))) > 256\n"
    "BEGIN\n"
    "    SELECT 50210, N'Subclient name is longer than 256 bytes.'\n"
    "    RETURN\n"
    "END\n"
    "IF (@mask & 1) = 1\n"
    "    UPDATE APP_Application SET subclientName = @subclientName, modified = @modified WHERE id = @subclientId\n"
    "IF (@mask & 2) = 2\n"
    "    UPDATE APP_Application SET subclientStatus = @subclientStatus, modified = @modified WHERE id = @subclientId\n"
    "IF (@mask & 4) = 4\n"
    "    UPDATE APP_Application SET dataArchGrpID = @dataArchGrpId, logArchGrpID = @logArchGrpId,\n"
    "        modified = @modified WHERE id = @subclientId\n"
    "SELECT 0, N''\n"
    "SET NOCOUNT OFF");

// The pruning option is kept as the subclient's versioned property
// "Pruning Option" (the current row has modified = 0).
const bool s_setPruneProperty = krdb::registerProcedureBody(
    "SetSubclientPruneProperty", "@text varchar(max), @option int, @subclientId int",
    "SET NOCOUNT ON\n"
    "DECLARE @now int\n"
    "SET @now = DATEDIFF(second, '1970-01-01', GETUTCDATE())\n"
    "UPDATE APP_SubClientProp SET modified = @now WHERE componentNameId = @subclientId\n"
    "    AND attrName = N'Pruning Option' AND modified = 0\n"
    "INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)\n"
    "VALUES (@subclientId, N'Pruning Option', 7, CAST(@option AS nvarchar(12)), @now, 0, 0)\n"
    "SET NOCOUNT OFF");

// The index archive files of a removed backup set: this database keeps no
// index archive files, so there is nothing to clean up.
const bool s_deleteIndexing = krdb::registerProcedureBody(
    "archDeleteIndexingAFOnDeletingBackupSet", "@backupSetGUID nvarchar(max), @flags int",
    "SET NOCOUNT ON\n"
    "SELECT 0, N'No index archive files kept for backup set ' + @backupSetGUID + N'.'\n"
    "SET NOCOUNT OFF");

// The virtual-server inventory's logical delete: marks deleted the
// instance's entities whose updated time is before @notUpdatedSince, each
// kind by its bit of @entityMask: 1 data centers, 2 hosts, 4 virtual
// machines, 8 instance types; 32 (an instance going away) every kind. Other
// bits name no kind of this inventory. @reserved, @jobId and @text are not
// used here. The inventory's tables are described in
// src/features/clouds/ReplicationSchema.cpp.
const bool s_logicalDeleteEntity = krdb::registerProcedureBody(
    "VMP_LogicalDeleteEntity",
    "@notUpdatedSince int, @reserved int, @instanceId int, @jobId int, @text nvarchar(max), @entityMask int",
    "SET NOCOUNT ON\n"
    "IF (@entityMask & 33) <> 0\n"
    "    UPDATE VMP_DataCenter SET deleted = 1\n"
    "     WHERE instanceId = @instanceId AND updated < @notUpdatedSince AND deleted = 0\n"
    "IF (@entityMask & 34) <> 0\n"
    "    UPDATE VMP_VSHost SET deleted = 1\n"
    "     WHERE instanceId = @instanceId AND updated < @notUpdatedSince AND deleted = 0\n"
    "IF (@entityMask & 36) <> 0\n"
    "    UPDATE VMP_VM SET deleted = 1\n"
    "     WHERE instanceId = @instanceId AND updated < @notUpdatedSince AND deleted = 0\n"
    "IF (@entityMask & 40) <> 0\n"
    "    UPDATE VMP_InstanceTypes SET deleted = 1\n"
    "     WHERE instanceId = @instanceId AND updated < @notUpdatedSince AND deleted = 0\n"
    "SELECT N'Success' AS o_errorString\n"
    "SET NOCOUNT OFF");

}  // namespace
