// Stored procedures of the file-replication questions, kept in the
// configuration database's procedure catalog, and the table of data-interface
// pairs they choose from.
//
// A replication set is a backup set of the replicating agent; each
// replication pair is a subclient (APP_Application row) of that set, whose
// client is the pair's source client. What a pair is made of is kept in its
// current subclient properties (APP_SubClientProp, modified = 0):
//   "FR Source Path"          the source path
//   "FR Destination Path"     the destination path
//   "FR Destination Client"   the destination client id
//   "FR Source GUID"          the source volume GUID
//   "FR Destination GUID"     the destination volume GUID
//   "FR Log GUID"             the GUID of the pair's replication log
//   "FR Last Transfer UTC"    the last transfer time, UTC seconds
//   "FR System Path"          the system path of the pair's source
// A pair marked deleted (subclientStatus bit 2) conflicts with nothing.
//
// GUID lists are texts of GUIDs separated by commas (blanks around them are
// ignored). Paths and GUIDs compare as the database compares texts.
//
// AppFRInterfacePair holds the data interfaces (network names) between two
// clients, each pair stored once in one direction; lastUsed is the round-robin
// position: the pair used longest ago (then the lowest id) is chosen next.
#include "db/layer/DBschema.h"

namespace {

const bool s_interfacePairs = krdb::registerSchemaSql(
    krdb::kSchemaTables, "AppFRInterfacePair",
    "CREATE TABLE IF NOT EXISTS \"AppFRInterfacePair\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"srcClientId\" INTEGER NOT NULL,"
    " \"destClientId\" INTEGER NOT NULL, \"srcInterface\" TEXT COLLATE KRNOCASE NOT NULL,"
    " \"destInterface\" TEXT COLLATE KRNOCASE NOT NULL, \"lastUsed\" INTEGER NOT NULL DEFAULT 0);");

// The live pairs with the facts the questions ask for, one row per pair.
const bool s_pairView = krdb::registerSchemaSql(
    krdb::kSchemaViews, "AppFRPairView",
    "CREATE VIEW IF NOT EXISTS \"AppFRPairView\" AS"
    " SELECT a.id AS pairId, a.clientId AS clientId, a.appTypeId AS appTypeId, a.backupSet AS backupSetId,"
    " c.name AS clientName, b.name AS backupSetName, a.subclientName AS subClientName,"
    " (SELECT p.attrVal FROM APP_SubClientProp p WHERE p.componentNameId = a.id AND p.modified = 0"
    "   AND p.attrName = 'FR Source Path' ORDER BY p.id DESC LIMIT 1) AS srcPath,"
    " (SELECT p.attrVal FROM APP_SubClientProp p WHERE p.componentNameId = a.id AND p.modified = 0"
    "   AND p.attrName = 'FR Destination Path' ORDER BY p.id DESC LIMIT 1) AS destPath,"
    " (SELECT p.attrVal FROM APP_SubClientProp p WHERE p.componentNameId = a.id AND p.modified = 0"
    "   AND p.attrName = 'FR Destination Client' ORDER BY p.id DESC LIMIT 1) AS destClientId,"
    " (SELECT p.attrVal FROM APP_SubClientProp p WHERE p.componentNameId = a.id AND p.modified = 0"
    "   AND p.attrName = 'FR Source GUID' ORDER BY p.id DESC LIMIT 1) AS srcGUID,"
    " (SELECT p.attrVal FROM APP_SubClientProp p WHERE p.componentNameId = a.id AND p.modified = 0"
    "   AND p.attrName = 'FR Destination GUID' ORDER BY p.id DESC LIMIT 1) AS destGUID,"
    " (SELECT p.attrVal FROM APP_SubClientProp p WHERE p.componentNameId = a.id AND p.modified = 0"
    "   AND p.attrName = 'FR Log GUID' ORDER BY p.id DESC LIMIT 1) AS logGUID,"
    " (SELECT p.attrVal FROM APP_SubClientProp p WHERE p.componentNameId = a.id AND p.modified = 0"
    "   AND p.attrName = 'FR Last Transfer UTC' ORDER BY p.id DESC LIMIT 1) AS lastXferUTC,"
    " (SELECT p.attrVal FROM APP_SubClientProp p WHERE p.componentNameId = a.id AND p.modified = 0"
    "   AND p.attrName = 'FR System Path' ORDER BY p.id DESC LIMIT 1) AS sysPath"
    " FROM APP_Application a"
    " JOIN APP_Client c ON c.id = a.clientId"
    " JOIN APP_BackupSetName b ON b.id = a.backupSet"
    " WHERE (a.subclientStatus & 2) = 0;");

// Source side: a pair of the same source client (the set's client) with the
// same source path; destination side: a pair with the same destination path
// to the same destination client as the set's other pairs, or any pair with
// that destination path when the set has none yet. Each side's rows come in
// pair order: the operation keeps the last of each, the same on every engine.
const bool s_conflictPairs = krdb::registerProcedureBody(
    "GetFRconflictPairs", "@srcPath nvarchar(2048), @destPath nvarchar(2048), @backupSetId int", R"(
SET NOCOUNT ON
SELECT 1 AS conflict, v.clientId, v.backupSetId, v.pairId AS subClientId, v.clientName, v.backupSetName,
       v.subClientName, v.srcPath AS conflictName
  FROM AppFRPairView v
 WHERE v.srcPath = @srcPath
   AND v.clientId IN (SELECT clientId FROM APP_Application WHERE backupSet = @backupSetId)
UNION ALL
SELECT 2 AS conflict, v.clientId, v.backupSetId, v.pairId AS subClientId, v.clientName, v.backupSetName,
       v.subClientName, v.destPath AS conflictName
  FROM AppFRPairView v
 WHERE v.destPath = @destPath
   AND (NOT EXISTS (SELECT 1 FROM AppFRPairView s WHERE s.backupSetId = @backupSetId AND s.destClientId IS NOT NULL)
        OR v.destClientId IN (SELECT s.destClientId FROM AppFRPairView s WHERE s.backupSetId = @backupSetId))
 ORDER BY conflict, subClientId
SET NOCOUNT OFF)");

const bool s_conflictLogs =
    krdb::registerProcedureBody("GetFRconflictLogs", "@appTypeId int, @logGUID nvarchar(2048)", R"(
SET NOCOUNT ON
SELECT 1 AS conflict, v.clientId, v.backupSetId, v.pairId AS subClientId, v.clientName, v.backupSetName,
       v.subClientName, v.logGUID AS conflictName
  FROM AppFRPairView v
 WHERE v.appTypeId = @appTypeId AND v.logGUID = @logGUID
 ORDER BY v.pairId
SET NOCOUNT OFF)");

// Pairs other than the asking subclient (0: none) whose source GUID is in the
// source list (code 1) or whose destination GUID is in the destination list
// (code 2). A subclient asking with empty lists (the subclient interface
// does) is asked about its own GUIDs: its conflicts are the other pairs that
// use them. The flag and the backup set are not used by this body.
const bool s_conflictGuids = krdb::registerProcedureBody(
    "GetFRconflictGUIDS",
    "@flag int, @backupSetId int, @subclientId int, @srcGUIDs nvarchar(max), @destGUIDs nvarchar(max)", R"(
SET NOCOUNT ON
IF ISNULL(@srcGUIDs, N'') = N'' AND @subclientId > 0
    SELECT @srcGUIDs = ISNULL(srcGUID, N'') FROM AppFRPairView WHERE pairId = @subclientId
IF ISNULL(@destGUIDs, N'') = N'' AND @subclientId > 0
    SELECT @destGUIDs = ISNULL(destGUID, N'') FROM AppFRPairView WHERE pairId = @subclientId
SELECT v.clientId, v.backupSetId, v.pairId AS subClientId, v.clientName, v.backupSetName, v.subClientName,
       v.srcGUID AS conflictGUID, 1 AS conflictCode
  FROM AppFRPairView v
 WHERE v.pairId <> @subclientId AND v.srcGUID IS NOT NULL
   AND CHARINDEX(N',' + v.srcGUID + N',', N',' + REPLACE(@srcGUIDs, N' ', N'') + N',') > 0
UNION ALL
SELECT v.clientId, v.backupSetId, v.pairId AS subClientId, v.clientName, v.backupSetName, v.subClientName,
       v.destGUID AS conflictGUID, 2 AS conflictCode
  FROM AppFRPairView v
 WHERE v.pairId <> @subclientId AND v.destGUID IS NOT NULL
   AND CHARINDEX(N',' + v.destGUID + N',', N',' + REPLACE(@destGUIDs, N' ', N'') + N',') > 0
SET NOCOUNT OFF)");

const bool s_lastXfer = krdb::registerProcedureBody("GetFRSetLastXferUTC", "@backupSetId int", R"(
SET NOCOUNT ON
SELECT v.clientId, v.pairId AS subClientId, CAST(ISNULL(v.lastXferUTC, N'0') AS int) AS lastXferUTC
  FROM AppFRPairView v
 WHERE v.backupSetId = @backupSetId
 ORDER BY v.pairId
SET NOCOUNT OFF)");

// The pairs replicating to the destination client whose source GUID is in the
// list, the rows of one replication set together.
const bool s_systemState = krdb::registerProcedureBody(
    "appGetFLRSytemStateinfo", "@destClientId int, @srcGUIDs nvarchar(max)", R"(
SET NOCOUNT ON
SELECT v.clientId AS clientid, v.backupSetId AS repsetid, v.pairId AS ulPairId,
       ISNULL(v.sysPath, N'') AS wsSysPath, v.clientName AS wsClientName, ISNULL(v.destPath, N'') AS wsDestPath
  FROM AppFRPairView v
 WHERE v.destClientId = CAST(@destClientId AS nvarchar(20)) AND v.srcGUID IS NOT NULL
   AND CHARINDEX(N',' + v.srcGUID + N',', N',' + REPLACE(@srcGUIDs, N' ', N'') + N',') > 0
 ORDER BY v.backupSetId, v.pairId
SET NOCOUNT OFF)");

// The pair between the two clients (either direction) used longest ago; it
// becomes the most recently used. The last three inputs are not used here.
const bool s_roundRobin = krdb::registerProcedureBody(
    "archPipePairRoundRobin", "@srcClientId int, @destClientId int, @option1 int, @option2 int, @option3 int", R"(
SET NOCOUNT ON
DECLARE @id int, @next int
SELECT TOP 1 @id = id
  FROM AppFRInterfacePair
 WHERE (srcClientId = @srcClientId AND destClientId = @destClientId)
    OR (srcClientId = @destClientId AND destClientId = @srcClientId)
 ORDER BY lastUsed, id
IF @id IS NOT NULL
BEGIN
    SELECT @next = ISNULL(MAX(lastUsed), 0) + 1 FROM AppFRInterfacePair
    UPDATE AppFRInterfacePair SET lastUsed = @next WHERE id = @id
    SELECT srcClientId, destClientId, srcInterface, destInterface FROM AppFRInterfacePair WHERE id = @id
END
SET NOCOUNT OFF)");

}  // namespace
