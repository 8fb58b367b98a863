// The database objects behind the client interface, created with every
// configuration database: the skew comparison its update filters call, the
// one-property write of a client, the system operating-system lookup, the two replication-pair queries, and the
// post-install, owner-assignment and file-system-activity procedures.
//
// Replication pairs: a pair is the subclient (application id) that stands for
// it, with its versioned properties in APP_ScReplicationPair. Property type 1
// (kReplicaDestClient) holds the destination client id in intVal, type 2
// (kReplicaDestVolumeGUID) the destination volume GUID in stringVal; only
// current rows (modified = 0) count.
//
// The schedule run-time reset answers for a known client and changes nothing
// here: the scheduler's run-time tables are not part of this database.
//
// The post-install, owner-assignment and file-system-activity procedures keep
// their data as current client properties in APP_ClientProp, under the names
// below; each refuses a client id without an APP_Client row with error 1.
#include "coretables/PropertyInsertProcedure.h"
#include "db/layer/DBschema.h"
#include "db/tsql/Tsql.h"

namespace {

// The property rows of an owner, of one name, current or not: the one index
// of the owner's rows besides the id. An index of an owner's current rows
// (owner, current mark) would keep them side by side: a planner that takes
// it for the lookup of one name's current row (as a server does while the
// table looks small, a new database's) reads every current row of the
// owner, and a serialisable writer locks what it read, so every writer of
// the owner's other names would refuse it. A database made before holds
// such an index, which goes.
const bool s_propertyIndexes = krdb::registerSchemaSql(
    krdb::kSchemaIndexes, "APP_ClientProp indexes",
    "CREATE INDEX IF NOT EXISTS \"APP_ClientProp_owner_name\" ON \"APP_ClientProp\" (\"componentNameId\", \"attrName\", \"modified\");"
    "DROP INDEX IF EXISTS \"APP_ClientProp_owner_current\";");

// dbo.APPIsClientSkewTimeUpdatable(stored, new): 1 when the new skew differs
// from the stored one (a null stored skew differs from every value), else 0.
tsql::Value skewUpdatable(const std::vector<tsql::Value>& a) {
    if (a[0].isNull() || a[1].isNull()) return tsql::Value::integer(a[0].isNull() != a[1].isNull() ? 1 : 0);
    return tsql::Value::integer(a[0].i != a[1].i ? 1 : 0);
}
// Registered when the library loads, not when a database is made: a host
// that opens a database another process made calls it all the same.
// The update filters call it over the stored column: where the engine
// cannot call the body, the database holds the same rule.
const bool s_skewUpdatable = (tsql::registerScalarFunction(
                                  "APPIsClientSkewTimeUpdatable", 2, skewUpdatable,
                                  "CREATE OR REPLACE FUNCTION dbo.appisclientskewtimeupdatable(stored bigint, fresh bigint)"
                                  " RETURNS bigint LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$"
                                  " SELECT CASE WHEN stored IS NULL OR fresh IS NULL"
                                  " THEN CASE WHEN (stored IS NULL) <> (fresh IS NULL) THEN 1 ELSE 0 END"
                                  " WHEN stored <> fresh THEN 1 ELSE 0 END::bigint $f$"),
                              true);

// One property of a client, as every property table writes one.
const bool s_insertClientProp = krdb::registerPropertyInsertProcedure(
    "AppInsertClientProp",
    "@owner int, @preservePIT int, @time int, @name nvarchar(2048), @type int, @value nvarchar(max)",
    krdb::PropertyTableShape{"APP_ClientProp", "attrName", "attrVal", "componentNameId", "APP_Client", "Client",
                             "attrType", nullptr, true, ", ccpId", ", 0", false});

const bool s_simSystemOsId = krdb::registerProcedureBody("SimGetSystemOSID", "@clientId int", R"(
SET NOCOUNT ON
SELECT o.id AS r_simSystemOSid
  FROM APP_Client c JOIN simOperatingSystem o ON o.id = c.simOperatingSystemId
 WHERE c.id = @clientId
SET NOCOUNT OFF)");

const bool s_resetRunTimes =
    krdb::registerProcedureBody("TM_ResetRunTimesForClient", "@clientId int, @reserved int", R"(
SET NOCOUNT ON
IF NOT EXISTS (SELECT 1 FROM APP_Client WHERE id = @clientId)
    SELECT 1 AS errorCode, N'Client [' + CAST(@clientId AS nvarchar(20)) + N'] does not exist.' AS errorString
ELSE
    SELECT 0 AS errorCode, NULL AS errorString
SET NOCOUNT OFF)");

// @flag is accepted for callers and not used.
const bool s_pairsForVolume = krdb::registerProcedureBody(
    "GetFRPairListForDestVolumeGUID", "@volumeGUID nvarchar(max), @flag int", R"(
SET NOCOUNT ON
SELECT DISTINCT pairId AS subClientId
  FROM APP_ScReplicationPair
 WHERE propType = 2 AND modified = 0 AND stringVal = @volumeGUID
 ORDER BY pairId
SET NOCOUNT OFF)");

const bool s_setsForClient = krdb::registerProcedureBody("GetFRsetsWithDestClient", "@clientId int", R"(
SET NOCOUNT ON
SELECT a.clientId AS clientId, a.backupSet AS backupSetId, a.id AS subClientId, c.name AS clientName,
       b.name AS backupSetName, a.subclientName AS subClientName
  FROM APP_ScReplicationPair p
  JOIN APP_Application a ON a.id = p.pairId
  JOIN APP_Client c ON c.id = a.clientId
  JOIN APP_BackupSetName b ON b.id = a.backupSet
 WHERE p.propType = 1 AND p.modified = 0 AND p.intVal = @clientId
 ORDER BY a.id
SET NOCOUNT OFF)");

// The settings text becomes the client's current "Post Install Actions"
// property (the earlier one retired); @flag and @errorIn are accepted for
// callers and not used. The name is claimed before the current row is
// looked for, as the one-property write claims it: two writers that both
// find none would otherwise both add one.
const std::string s_postInstallBody = std::string(R"(
SET NOCOUNT ON
DECLARE @time int
IF NOT EXISTS (SELECT 1 FROM APP_Client WHERE id = @clientId)
BEGIN
    SELECT 1 AS errorCode, N'Client [' + CAST(@clientId AS nvarchar(20)) + N'] does not exist.' AS errorString
    RETURN
END
SET @time = DATEDIFF(s, '1970-01-01', GETUTCDATE())
)") + krdb::propertyNameClaim("APP_ClientProp", "@clientId", "N'Post Install Actions'", false, "") + R"(UPDATE APP_ClientProp SET modified = @time
 WHERE componentNameId = @clientId AND attrName = N'Post Install Actions' AND modified = 0
INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)
VALUES (@clientId, N'Post Install Actions', 2, @xml, @time, 0, 0)
SELECT 0 AS errorCode, NULL AS errorString
SET NOCOUNT OFF)";
const bool s_postInstall = krdb::registerProcedureBody(
    "AppPlanPostInstallActions",
    "@userId int, @clientId int, @xml nvarchar(max), @flag int, @errorIn nvarchar(max)", s_postInstallBody.c_str());

// The client's current "Client Owner Assignment Value" property; null when
// it has none.
const bool s_ownerAssignment = krdb::registerProcedureBody("AppGetClientOwnerAssignmentValue", "@clientId int", R"(
SET NOCOUNT ON
IF NOT EXISTS (SELECT 1 FROM APP_Client WHERE id = @clientId)
BEGIN
    SELECT NULL AS o_clientOwnerAssignmentValue, 1 AS o_errorCode
    RETURN
END
SELECT (SELECT TOP 1 attrVal FROM APP_ClientProp
         WHERE componentNameId = @clientId AND attrName = N'Client Owner Assignment Value' AND modified = 0
         ORDER BY id DESC) AS o_clientOwnerAssignmentValue,
       0 AS o_errorCode
SET NOCOUNT OFF)");

// Flag 1: the text becomes the client's current "FS Node Activity" property
// (type: the number); flag 0: the current one is retired. Claimed as the
// post-install actions are (in a transaction; outside one each statement
// commits alone and there is nothing to hold a claim for).
const std::string s_fsNodeActivityBody = std::string(R"(
SET NOCOUNT ON
DECLARE @time int
IF NOT EXISTS (SELECT 1 FROM APP_Client WHERE id = @clientId)
BEGIN
    SELECT 1 AS errorCode, N'Client [' + CAST(@clientId AS nvarchar(20)) + N'] does not exist.' AS errorMsg
    RETURN
END
SET @time = DATEDIFF(s, '1970-01-01', GETUTCDATE())
)") + krdb::propertyNameClaim("APP_ClientProp", "@clientId", "N'FS Node Activity'", false, "") + R"(UPDATE APP_ClientProp SET modified = @time
 WHERE componentNameId = @clientId AND attrName = N'FS Node Activity' AND modified = 0
IF @flag <> 0
    INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)
    VALUES (@clientId, N'FS Node Activity', @number, @activity, @time, 0, 0)
SELECT 0 AS errorCode, NULL AS errorMsg
SET NOCOUNT OFF)";
const bool s_fsNodeActivity = krdb::registerProcedureBody(
    "SetFsNodeActivity", "@clientId int, @activity nvarchar(max), @number int, @flag int", s_fsNodeActivityBody.c_str());

}  // namespace
