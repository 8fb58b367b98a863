// Tables, indexes and procedure bodies of the server interface
// (ServerInterfaceDB), stored in the configuration database when it is
// created.
//
//   AppSecurityAssociation  one right of a console user on an entity:
//                           entityType (3 a client, 173 a table filter),
//                           entityId, userId. A table filter is seen by its
//                           owner and by the users associated with it; a
//                           user's Exchange archive clients are the clients
//                           the user is associated with.
//
// Job-control and table filters are rows of APP_JobCtrlFilter (its binding
// declares it). The Exchange archive agent types are 54 (mailbox archive)
// and 56 (public-folder archive). A replication set made from a policy is a
// backup set (see src/entities/appids/FileReplicationSchema.cpp): one pair
// (subclient) per live subclient of the policy, each given that policy
// subclient's current "FR Source Path", "FR Destination Path" and
// "FR Destination Client"; a source path for a Unix client has its
// backslashes turned into slashes.
#include "applib/ClientProperties.h"
#include "db/layer/DBschema.h"

#include <string>

namespace {

const bool s_tables = krdb::registerSchemaSql(
    krdb::kSchemaTables, "server interface tables",
    "CREATE TABLE IF NOT EXISTS \"AppSecurityAssociation\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"entityType\" INTEGER NOT NULL,"
    " \"entityId\" INTEGER NOT NULL, \"userId\" INTEGER NOT NULL);");

// The filters by owner, the associations by entity and by user, and the
// reverse look-up of a property by its value (the virtual clients of a
// physical node).
const bool s_indexes = krdb::registerSchemaSql(
    krdb::kSchemaIndexes, "server interface indexes",
    "CREATE INDEX IF NOT EXISTS \"APP_JobCtrlFilter_user\" ON \"APP_JobCtrlFilter\" (\"userId\");"
    "CREATE INDEX IF NOT EXISTS \"AppSecurityAssociation_entity\" ON \"AppSecurityAssociation\""
    " (\"entityType\", \"entityId\");"
    "CREATE INDEX IF NOT EXISTS \"AppSecurityAssociation_user\" ON \"AppSecurityAssociation\""
    " (\"userId\", \"entityType\");"
    "CREATE INDEX IF NOT EXISTS \"APP_ClientProp_name_value\" ON \"APP_ClientProp\""
    " (\"attrName\", \"attrVal\", \"modified\");");

// The filters a user owns or is associated with, of the operation type and
// flag asked for (0: any), in the order of their ids, as one
// <App_TableFilterList userId=".."> with a <filter id name userId opType flag
// entityAssocXML/> per filter. No row for a user id that names no user.
const bool s_tableFilters = krdb::registerProcedureBody(
    "AppGetTableFiltersForUser", "@flag int, @opType int, @userId int", R"(
SET NOCOUNT ON
IF NOT EXISTS (SELECT 1 FROM UMUsers WHERE id = @userId)
    RETURN
DECLARE @out nvarchar(max), @id int, @name nvarchar(2048), @owner int, @fOpType int, @fFlag int,
        @assoc nvarchar(max)
SET @out = N'<App_TableFilterList userId="' + CAST(@userId AS nvarchar(12)) + N'">'
DECLARE userFilters CURSOR LOCAL FAST_FORWARD FOR
  SELECT X.id, X.name, X.userId, X.opType, X.flag, X.entityAssocXML FROM (
      SELECT F.id, F.name, F.userId, F.opType, F.flag, F.entityAssocXML
        FROM APP_JobCtrlFilter F WHERE F.userId = @userId
      UNION
      SELECT F.id, F.name, F.userId, F.opType, F.flag, F.entityAssocXML
        FROM AppSecurityAssociation S JOIN APP_JobCtrlFilter F ON F.id = S.entityId
       WHERE S.userId = @userId AND S.entityType = 173) X
   WHERE (@opType = 0 OR X.opType = @opType) AND (@flag = 0 OR X.flag = @flag)
   ORDER BY X.id
OPEN userFilters
FETCH NEXT FROM userFilters INTO @id, @name, @owner, @fOpType, @fFlag, @assoc
WHILE @@FETCH_STATUS = 0
BEGIN
    SET @out = @out + N'<filter id="' + CAST(@id AS nvarchar(12)) + N'" name="' + dbo.AppXmlEscape(@name)
        + N'" userId="' + CAST(@owner AS nvarchar(12)) + N'" opType="' + CAST(@fOpType AS nvarchar(12))
        + N'" flag="' + CAST(@fFlag AS nvarchar(12)) + N'" entityAssocXML="'
        + dbo.AppXmlEscape(ISNULL(@assoc, N'')) + N'"/>'
    FETCH NEXT FROM userFilters INTO @id, @name, @owner, @fOpType, @fFlag, @assoc
END
CLOSE userFilters
DEALLOCATE userFilters
SELECT @out + N'</App_TableFilterList>' AS o_responseXML
SET NOCOUNT OFF)");

// Every association of the entity; the reserved inputs select nothing.
const bool s_deleteAssociations = krdb::registerProcedureBody(
    "sec_deleteSecurityAssociationsForEntity",
    "@entityType int, @entityId int, @reserved1 int, @reserved2 int, @reserved3 int, @reserved4 int,"
    " @reserved5 int, @reserved6 int, @reserved7 int, @reserved8 int",
    R"(
SET NOCOUNT ON
DELETE FROM AppSecurityAssociation WHERE entityType = @entityType AND entityId = @entityId
SET NOCOUNT OFF)");

// Staged rows are applied and removed inside the transaction that staged
// them; rows still there were left by a write that never committed its use.
const bool s_cleanUncommitted = krdb::registerProcedureBody("AppCleanUncommitedCont", "", R"(
SET NOCOUNT ON
DELETE FROM APP_ScFilterFileTemp
DELETE FROM APP_SubClientPropTemp
SET NOCOUNT OFF)");

const bool s_exchangeArchiveClients = krdb::registerProcedureBody("AppGetExchangeArchiveClients", "@userId int", R"(
SET NOCOUNT ON
SELECT DISTINCT C.id AS o_clientId, C.name AS o_clientName, A.appTypeId AS o_appTypeId,
       A.instance AS o_instanceId, A.backupSet AS o_bsetId
  FROM AppSecurityAssociation S
  JOIN APP_Client C ON C.id = S.entityId
  JOIN APP_Application A ON A.clientId = C.id
 WHERE S.userId = @userId AND S.entityType = 3 AND (C.status & 2) = 0
   AND A.appTypeId IN (54, 56) AND (A.subclientStatus & 2) = 0
 ORDER BY C.id, A.appTypeId, A.instance, A.backupSet
SET NOCOUNT OFF)");

// An entry (subclient, kind, path) is in force at t when its row was
// created by t and not retired by then; the count is of the entries in
// force at exactly one of the two times.
const bool s_contentMatch = krdb::registerProcedureBody(
    "AppIsBackupsetContentMatch", "@backupSetId int, @time1 int, @time2 int", R"(
SET NOCOUNT ON
IF NOT EXISTS (SELECT 1 FROM APP_BackupSetName WHERE id = @backupSetId)
    RETURN
SELECT COUNT(*) AS diffcount FROM (
    SELECT F.componentNameId, F.type, F.fileName,
           MAX(CASE WHEN F.created <= @time1 AND (F.modified = 0 OR F.modified > @time1) THEN 1 ELSE 0 END) AS at1,
           MAX(CASE WHEN F.created <= @time2 AND (F.modified = 0 OR F.modified > @time2) THEN 1 ELSE 0 END) AS at2
      FROM APP_Application A JOIN APP_ScFilterFile F ON F.componentNameId = A.id
     WHERE A.backupSet = @backupSetId
     GROUP BY F.componentNameId, F.type, F.fileName) D
 WHERE D.at1 <> D.at2
SET NOCOUNT OFF)");

// A policy is a live subclient-policy backup set (status bit 128, not
// deleted). The set's pairs sit on the client and agent type asked for,
// under the client's first instance of that agent type (0 without one); the
// set's destination client is its first pair's.
const bool s_assocWbp = krdb::registerProcedureBody(
    "AppAssocWBP", "@wbpId int, @clientId int, @appTypeId int, @repsetName nvarchar(256), @isUnix int", R"(
SET NOCOUNT ON
IF NOT EXISTS (SELECT 1 FROM APP_BackupSetName WHERE id = @wbpId AND (status & 128) = 128 AND (status & 2) = 0)
    RETURN
DECLARE @now int, @repsetId int, @instanceId int, @destClientId int, @pairId int,
        @policyScId int, @scName nvarchar(256)
SET @now = dbo.getUnixTime(GetUTCDate())
INSERT INTO APP_BackupSetName (name, refTime, modified, status, ccpId, ccpTime, origOVId, GUID)
VALUES (@repsetName, @now, 0, 0, 0, 0, 2, newid())
SET @repsetId = SCOPE_IDENTITY()
SET @instanceId = ISNULL((SELECT TOP 1 instance FROM APP_Application
                           WHERE clientId = @clientId AND appTypeId = @appTypeId ORDER BY id), 0)
DECLARE policySubclients CURSOR LOCAL FAST_FORWARD FOR
  SELECT id, subclientName FROM APP_Application
   WHERE backupSet = @wbpId AND (subclientStatus & 2) = 0 ORDER BY id
OPEN policySubclients
FETCH NEXT FROM policySubclients INTO @policyScId, @scName
WHILE @@FETCH_STATUS = 0
BEGIN
    INSERT INTO APP_Application (clientId, appTypeId, instance, backupSet, appNumber, dataArchGrpID, logArchGrpID,
                                 refTime, modified, subclientName, subclientStatus, ccpId, ccpTime, origOVId, GUID)
    VALUES (@clientId, @appTypeId, @instanceId, @repsetId, 0, 0, 0, @now, 0, @scName, 0, 0, 0, 2, newid())
    SET @pairId = SCOPE_IDENTITY()
    INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)
    SELECT @pairId, P.attrName, P.attrType,
           CASE WHEN @isUnix = 1 AND P.attrName = N'FR Source Path' THEN REPLACE(P.attrVal, N'\', N'/')
                ELSE P.attrVal END,
           @now, 0, 0
      FROM APP_SubClientProp P
     WHERE P.componentNameId = @policyScId AND P.modified = 0
       AND P.attrName IN (N'FR Source Path', N'FR Destination Path', N'FR Destination Client')
    FETCH NEXT FROM policySubclients INTO @policyScId, @scName
END
CLOSE policySubclients
DEALLOCATE policySubclients
SET @destClientId = ISNULL((SELECT TOP 1 CAST(P.attrVal AS int)
                              FROM APP_Application A JOIN APP_SubClientProp P ON P.componentNameId = A.id
                             WHERE A.backupSet = @repsetId AND P.attrName = N'FR Destination Client'
                               AND P.modified = 0
                             ORDER BY A.id), 0)
SELECT @repsetId AS newRepsetId, @destClientId AS destClientId
SET NOCOUNT OFF)");

// The client's version property = "Release <release id>", followed by the
// client's current build name when it has one; written as every client
// property is. The property names are the client-property stand-in's.
const std::string kClientVersionBody =
    std::string("SET NOCOUNT ON\n"
                "IF NOT EXISTS (SELECT 1 FROM APP_Client WHERE id = @clientId)\n"
                "    RETURN\n"
                "DECLARE @version nvarchar(255), @build nvarchar(2048), @now int\n"
                "DECLARE @written TABLE (errCode int, hasChanged int, propId int, errString nvarchar(2048))\n"
                "SELECT TOP 1 @build = attrVal FROM APP_ClientProp\n"
                " WHERE componentNameId = @clientId AND attrName = N'") +
    ClientProperties::kBuildProperty +
    "' AND modified = 0 ORDER BY id DESC\n"
    "SELECT @version = N'Release ' + CAST(releaseId AS nvarchar(12))\n"
    "       + CASE WHEN ISNULL(@build, N'') = N'' THEN N'' ELSE N' ' + @build END\n"
    "  FROM APP_Client WHERE id = @clientId\n"
    "SET @now = dbo.getUnixTime(GetUTCDate())\n"
    "INSERT INTO @written EXEC AppInsertClientProp @clientId, 1, @now, N'" +
    ClientProperties::kVersionProperty +
    "', 10, @version\n"
    "SELECT @version AS o_clientVersion\n"
    "SET NOCOUNT OFF";
const bool s_clientVersion =
    krdb::registerProcedureBody("AppSetClientVersion", "@clientId int", kClientVersionBody.c_str());

}  // namespace
