// What the continuous-replication, NAS-proxy and virtualization-inventory
// operations find in a fresh database: the small tables of their own and
// the bodies of their procedures.
//
// Replication paths and volumes are read from the replication-pair model of
// the file-replication questions (view AppFRPairView, see
// src/entities/appids/FileReplicationSchema.cpp): a pair is a subclient whose
// current "FR ..." properties hold its paths, destination client and GUIDs.
// Only the pairs' jobs are kept here:
//   AppCDRPairJob (pairId, jobId)   a replication job still recorded for a pair.
//
// NAS subclients reached through proxy clients:
//   AppNASFiler (filerId, filerType, filerName, userName, userPassword)
//       a filer and the credentials to reach it, the password as stored
//       (an encrypted text, never the clear one);
//   AppNASSubclientProxy (subClientId, proxyClientId, filerId)
//       a NAS subclient, a proxy client that backs it up, and its filer.
//
// The inventory of a virtual-server instance, written from discovery XML
// texts; every row carries the instance, the job that last wrote it, its
// updated time (UTC seconds) and its deleted mark (0 live, 1 retired by the
// logical delete, whose body is in src/entities/appids/AppIdSchema.cpp):
//   VMP_DataCenter (id, instanceId, name, discoveryXml, ...)
//       keyed on the root element's "name" of its XML; the empty name is the
//       instance's own data-center record, written from an empty XML text;
//   VMP_VSHost (id, instanceId, name, hostXml, networkXml, basicInfoXml, ...)
//       keyed on the root element's "name"; each discovery kind keeps its
//       own XML (0 host, 1 host network, 2 host basic information);
//   VMP_VM (id, instanceId, guid, name, discoveryXml, ...)
//       keyed on the root element's "guid" ("name" is kept beside it);
//   VMP_InstanceTypes (instanceId, discoveryXml, ...)
//       the instance types an instance offers, one XML text per instance.
// An add-or-update answers the entity's id (0 for instance types) and
// "Success", or -1 and a text naming what its XML lacks; nothing is written
// then.
#include "db/layer/DBschema.h"

#include <string>

namespace {

const bool s_tables = krdb::registerSchemaSql(
    krdb::kSchemaTables, "Replication, NAS proxy and inventory tables",
    "CREATE TABLE IF NOT EXISTS \"AppCDRPairJob\" (\"pairId\" INTEGER NOT NULL, \"jobId\" INTEGER NOT NULL,"
    " PRIMARY KEY (\"pairId\", \"jobId\"));"
    "CREATE TABLE IF NOT EXISTS \"AppNASFiler\" (\"filerId\" INTEGER NOT NULL PRIMARY KEY,"
    " \"filerType\" INTEGER NOT NULL DEFAULT 0, \"filerName\" TEXT COLLATE KRNOCASE NOT NULL DEFAULT '',"
    " \"userName\" TEXT COLLATE KRNOCASE NOT NULL DEFAULT '', \"userPassword\" TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS \"AppNASSubclientProxy\" (\"subClientId\" INTEGER NOT NULL,"
    " \"proxyClientId\" INTEGER NOT NULL, \"filerId\" INTEGER NOT NULL,"
    " PRIMARY KEY (\"subClientId\", \"proxyClientId\"));"
    "CREATE TABLE IF NOT EXISTS \"VMP_DataCenter\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT,"
    " \"instanceId\" INTEGER NOT NULL, \"name\" TEXT COLLATE KRNOCASE NOT NULL, \"discoveryXml\" TEXT,"
    " \"jobId\" INTEGER NOT NULL DEFAULT 0, \"updated\" INTEGER NOT NULL DEFAULT 0,"
    " \"deleted\" INTEGER NOT NULL DEFAULT 0, UNIQUE (\"instanceId\", \"name\"));"
    "CREATE TABLE IF NOT EXISTS \"VMP_VSHost\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT,"
    " \"instanceId\" INTEGER NOT NULL, \"name\" TEXT COLLATE KRNOCASE NOT NULL, \"hostXml\" TEXT,"
    " \"networkXml\" TEXT, \"basicInfoXml\" TEXT, \"jobId\" INTEGER NOT NULL DEFAULT 0,"
    " \"updated\" INTEGER NOT NULL DEFAULT 0, \"deleted\" INTEGER NOT NULL DEFAULT 0,"
    " UNIQUE (\"instanceId\", \"name\"));"
    "CREATE TABLE IF NOT EXISTS \"VMP_VM\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT,"
    " \"instanceId\" INTEGER NOT NULL, \"guid\" TEXT COLLATE KRNOCASE NOT NULL, \"name\" TEXT,"
    " \"discoveryXml\" TEXT, \"jobId\" INTEGER NOT NULL DEFAULT 0, \"updated\" INTEGER NOT NULL DEFAULT 0,"
    " \"deleted\" INTEGER NOT NULL DEFAULT 0, UNIQUE (\"instanceId\", \"guid\"));"
    "CREATE TABLE IF NOT EXISTS \"VMP_InstanceTypes\" (\"instanceId\" INTEGER NOT NULL PRIMARY KEY,"
    " \"discoveryXml\" TEXT, \"jobId\" INTEGER NOT NULL DEFAULT 0, \"updated\" INTEGER NOT NULL DEFAULT 0,"
    " \"deleted\" INTEGER NOT NULL DEFAULT 0);");

// A proxy client asks for the NAS subclients it backs up.
const bool s_indexes = krdb::registerSchemaSql(
    krdb::kSchemaIndexes, "NAS proxy indexes",
    "CREATE INDEX IF NOT EXISTS \"AppNASSubclientProxy_proxy\" ON \"AppNASSubclientProxy\" (\"proxyClientId\");");

// ---- replication paths and pair jobs

// The destination paths of the pairs replicating to a client, by pair id.
const bool s_destPaths = krdb::registerProcedureBody("AppGetFSDMCDRSISContent", "@destClientId int", R"(
SET NOCOUNT ON
SELECT v.pairId AS npairId, v.destPath AS wsDestPath
  FROM AppFRPairView v
 WHERE v.destClientId = CAST(@destClientId AS nvarchar(20))
 ORDER BY v.pairId
SET NOCOUNT OFF)");

// The source paths of a client's pairs (subclients with a source path), by pair id.
const bool s_srcPaths = krdb::registerProcedureBody("AppGetFRSrcPathsbyClientID", "@clientId int", R"(
SET NOCOUNT ON
SELECT v.srcPath AS wsSrcPath
  FROM AppFRPairView v
 WHERE v.clientId = @clientId AND v.srcPath IS NOT NULL
 ORDER BY v.pairId
SET NOCOUNT OFF)");

// Each destination volume (path and GUID) once, in the order of the first
// pair that uses it.
const bool s_destVolumes = krdb::registerProcedureBody("FLRGetDestVolumesByDestClientId", "@destClientId int", R"(
SET NOCOUNT ON
SELECT v.destPath AS wsDestPath, v.destGUID AS wsDestGUID
  FROM AppFRPairView v
 WHERE v.destClientId = CAST(@destClientId AS nvarchar(20))
 GROUP BY v.destPath, v.destGUID
 ORDER BY MIN(v.pairId)
SET NOCOUNT OFF)");

// Forgets the pair's job (job id 0: all its jobs). Answers a row only when
// there was something to clean: a pair without jobs gives an empty result.
const bool s_cleanJob = krdb::registerProcedureBody("AppCleanCDRJobByPairID", "@pairId int, @jobId int", R"(
SET NOCOUNT ON
DECLARE @cleaned int
SELECT @cleaned = COUNT(*) FROM AppCDRPairJob WHERE pairId = @pairId AND (@jobId = 0 OR jobId = @jobId)
IF @cleaned > 0
BEGIN
    DELETE FROM AppCDRPairJob WHERE pairId = @pairId AND (@jobId = 0 OR jobId = @jobId)
    SELECT 0 AS retCode,
           N'Cleaned ' + CAST(@cleaned AS nvarchar(12)) + N' job(s) of pair ' + CAST(@pairId AS nvarchar(12))
           AS infoString
END
SET NOCOUNT OFF)");

// ---- NAS subclients through proxy clients

// The live NAS subclients (not marked deleted) the proxy backs up, by
// subclient id, each with its filer and the filer's stored credentials.
const bool s_nasSubclients =
    krdb::registerProcedureBody("APPgetTurboNasSubClientsForProxyClient", "@proxyClientId int", R"(
SET NOCOUNT ON
SELECT p.subClientId, f.filerType, f.filerId, f.filerName, f.userName, f.userPassword
  FROM AppNASSubclientProxy p
  JOIN AppNASFiler f ON f.filerId = p.filerId
  JOIN APP_Application a ON a.id = p.subClientId
 WHERE p.proxyClientId = @proxyClientId AND (a.subclientStatus & 2) = 0
 ORDER BY p.subClientId
SET NOCOUNT OFF)");

// ---- the virtualization inventory

// The time an inventory row is written at, in UTC seconds.
constexpr const char* kNow = "SET @now = DATEDIFF(second, '1970-01-01', GETUTCDATE())\n";

// An add-or-update of an inventory table keyed on the instance and one value
// of the discovery XML (@key, compared with keyColumn): `checks` answers -1
// and a text, and returns, when the XML lacks what it needs; then the row is
// inserted (`insert`: its column list and VALUES) or updated (`update`: its
// SET list) and answered by its id as `idColumn`, with "Success".
std::string keyedAddOrUpdate(const std::string& table, const std::string& keyColumn, const std::string& checks,
                             const std::string& insert, const std::string& update, const std::string& idColumn) {
    const std::string key = "@" + keyColumn;
    return "\nSET NOCOUNT ON\nDECLARE " + key + " nvarchar(1024), @id int, @now int\n" + kNow + checks +
           "SELECT @id = id FROM " + table + " WHERE instanceId = @instanceId AND " + keyColumn + " = " + key +
           "\nIF @id IS NULL\nBEGIN\n    INSERT INTO " + table + " " + insert +
           "\n    SET @id = SCOPE_IDENTITY()\nEND\nELSE\n    UPDATE " + table + update + "\n     WHERE id = @id\nSELECT @id AS " +
           idColumn + ", N'Success' AS o_errorString\nSET NOCOUNT OFF";
}

// An empty XML text is the instance's own data-center record (the empty name).
const bool s_dataCenter = krdb::registerProcedureBody(
    "VMP_AddUpdateDataCenter", "@discoveryXml nvarchar(max), @appId int, @instanceId int, @jobId int",
    keyedAddOrUpdate("VMP_DataCenter", "name", R"(IF ISNULL(@discoveryXml, N'') = N''
    SET @name = N''
ELSE
BEGIN
    SET @name = dbo.AppXmlValue(@discoveryXml, N'@name')
    IF @name = N''
        SET @name = NULL
END
IF @name IS NULL
BEGIN
    SELECT -1 AS o_vDataCenterId, N'The data-center discovery XML does not name a data center' AS o_errorString
    RETURN
END
)",
                     R"((instanceId, name, discoveryXml, jobId, updated, deleted)
    VALUES (@instanceId, @name, ISNULL(@discoveryXml, N''), @jobId, @now, 0))",
                     " SET discoveryXml = ISNULL(@discoveryXml, N''), jobId = @jobId, updated = @now, deleted = 0",
                     "o_vDataCenterId")
        .c_str());

// Each discovery kind writes its own XML column and leaves the others.
const bool s_host = krdb::registerProcedureBody(
    "VMP_AddUpdateVSHost",
    "@discoveryXml nvarchar(max), @appId int, @instanceId int, @jobId int, @discoveryKind int",
    keyedAddOrUpdate("VMP_VSHost", "name", R"(IF @discoveryKind NOT IN (0, 1, 2)
BEGIN
    SELECT -1 AS o_vHostId, N'Unknown host discovery kind ' + CAST(@discoveryKind AS nvarchar(12)) AS o_errorString
    RETURN
END
SET @name = dbo.AppXmlValue(@discoveryXml, N'@name')
IF ISNULL(@name, N'') = N''
BEGIN
    SELECT -1 AS o_vHostId, N'The host discovery XML does not name a host' AS o_errorString
    RETURN
END
)",
                     R"((instanceId, name, hostXml, networkXml, basicInfoXml, jobId, updated, deleted)
    VALUES (@instanceId, @name,
            CASE WHEN @discoveryKind = 0 THEN @discoveryXml END,
            CASE WHEN @discoveryKind = 1 THEN @discoveryXml END,
            CASE WHEN @discoveryKind = 2 THEN @discoveryXml END, @jobId, @now, 0))",
                     R"(
       SET hostXml = CASE WHEN @discoveryKind = 0 THEN @discoveryXml ELSE hostXml END,
           networkXml = CASE WHEN @discoveryKind = 1 THEN @discoveryXml ELSE networkXml END,
           basicInfoXml = CASE WHEN @discoveryKind = 2 THEN @discoveryXml ELSE basicInfoXml END,
           jobId = @jobId, updated = @now, deleted = 0)",
                     "o_vHostId")
        .c_str());

// Keyed on the GUID; the name is kept beside it.
const bool s_vm = krdb::registerProcedureBody(
    "VMP_AddUpdateVM", "@discoveryXml nvarchar(max), @appId int, @instanceId int, @jobId int",
    keyedAddOrUpdate("VMP_VM", "guid", R"(SET @guid = dbo.AppXmlValue(@discoveryXml, N'@guid')
IF ISNULL(@guid, N'') = N''
BEGIN
    SELECT -1 AS o_vmId, N'The virtual-machine discovery XML carries no GUID' AS o_errorString
    RETURN
END
)",
                     R"((instanceId, guid, name, discoveryXml, jobId, updated, deleted)
    VALUES (@instanceId, @guid, dbo.AppXmlValue(@discoveryXml, N'@name'), @discoveryXml, @jobId, @now, 0))",
                     R"( SET name = dbo.AppXmlValue(@discoveryXml, N'@name'), discoveryXml = @discoveryXml,
           jobId = @jobId, updated = @now, deleted = 0)",
                     "o_vmId")
        .c_str());

const bool s_instanceTypes = krdb::registerProcedureBody(
    "VMP_AddUpdateVSInstanceTypes", "@discoveryXml nvarchar(max), @appId int, @instanceId int, @jobId int",
    (std::string(R"(
SET NOCOUNT ON
DECLARE @now int
)") + kNow + R"(IF dbo.AppXmlValue(@discoveryXml, N'') IS NULL
BEGIN
    SELECT -1 AS o_errorCode, N'The instance-types discovery XML cannot be read' AS o_errorString
    RETURN
END
IF EXISTS (SELECT 1 FROM VMP_InstanceTypes WHERE instanceId = @instanceId)
    UPDATE VMP_InstanceTypes SET discoveryXml = @discoveryXml, jobId = @jobId, updated = @now, deleted = 0
     WHERE instanceId = @instanceId
ELSE
    INSERT INTO VMP_InstanceTypes (instanceId, discoveryXml, jobId, updated, deleted)
    VALUES (@instanceId, @discoveryXml, @jobId, @now, 0)
SELECT 0 AS o_errorCode, N'Success' AS o_errorString
SET NOCOUNT OFF)")
        .c_str());

}  // namespace
