// Stored procedures that answer database agents' lookups, kept in the
// configuration database's procedure catalog: a client's database
// instances, a virtual server's member servers, a client's local time and
// the tenant administrator of a company.
// Requests and replies are XML texts (README: "Database-agent requests").
// Also the Sybase backup catalogue's questions and its create-time update,
// with the archive-file table they read (archFile: id, orvaneId,
// archGroupId, createTime), the catalogue's indexes, and the device paths
// of a client's Sybase instance.
#include "db/layer/DBschema.h"

namespace {

// The client a request names by its clientId attribute (or, without one,
// by its clientName attribute) and that client's database instances: one
// Wla_GetAssociatedDBInstancesResp with an instances entry per instance (by id) of
// an application of the client (instance ids above 0, names escaped for
// XML attributes). Nothing (an empty text) when the request names no
// known client.
const bool s_associatedInstances = krdb::registerProcedureBody(
    "WlaGetAssociatedDBInstances", "@inputXml nvarchar(max)",
    "SET NOCOUNT ON\n"
    "DECLARE @clientText nvarchar(512), @clientName nvarchar(512), @clientId int, @out nvarchar(max),\n"
    "        @instId int, @instName nvarchar(1024)\n"
    "SET @clientId = NULL\n"
    "SET @clientText = dbo.AppXmlAttribute(@inputXml, N'clientId')\n"
    "SET @clientName = dbo.AppXmlAttribute(@inputXml, N'clientName')\n"
    "IF @clientText IS NOT NULL AND LEN(@clientText) > 0 AND LEN(@clientText) <= 10 AND @clientText NOT LIKE N'%[^0-9]%'\n"
    "    SELECT @clientId = id FROM APP_Client WHERE id = CAST(@clientText AS int)\n"
    "ELSE IF @clientName IS NOT NULL\n"
    "    SELECT TOP 1 @clientId = id FROM APP_Client WHERE name = @clientName ORDER BY id\n"
    "IF @clientId IS NULL\n"
    "BEGIN\n"
    "    SELECT N'' AS outXML\n"
    "    RETURN\n"
    "END\n"
    "SET @out = N'<Wla_GetAssociatedDBInstancesResp clientId=\"' + CAST(@clientId AS nvarchar(12)) + N'\">'\n"
    "DECLARE dbInstances CURSOR LOCAL FAST_FORWARD FOR\n"
    "  SELECT DISTINCT I.id, I.name FROM APP_Application A JOIN APP_InstanceName I ON I.id = A.instance\n"
    "   WHERE A.clientId = @clientId AND I.id > 0\n"
    "   ORDER BY I.id\n"
    "OPEN dbInstances\n"
    "FETCH NEXT FROM dbInstances INTO @instId, @instName\n"
    "WHILE @@FETCH_STATUS = 0\n"
    "BEGIN\n"
    "  SET @out = @out + N'<instances instanceId=\"' + CAST(@instId AS nvarchar(12)) + N'\" instanceName=\"' +\n"
    "      REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(@instName, N'&', N'&amp;'), N'<', N'&lt;'), N'>', N'&gt;'),\n"
    "      N'\"', N'&quot;'), N'''', N'&apos;') + N'\"/>'\n"
    "  FETCH NEXT FROM dbInstances INTO @instId, @instName\n"
    "END\n"
    "CLOSE dbInstances\n"
    "DEALLOCATE dbInstances\n"
    "SELECT @out + N'</Wla_GetAssociatedDBInstancesResp>' AS outXML\n"
    "SET NOCOUNT OFF");

// The member servers of the virtual server a request names (clientId
// attribute, or clientName without one): the clients that its current
// "Active Physical Node" properties name, by client id or by client name.
// One App_GetVSMemberServersResp with a memberServers entry per member;
// nothing (an empty text) when the request names no known client.
// A value names a client by name through the name index, and by id only
// when it is written as a whole number: that number finds the client by its
// key and the text comparison then keeps only the plain form (no leading
// zero or sign), so neither side reads the whole client table. The name
// attribute is read only when the id attribute names no id.
const bool s_vsMemberServers = krdb::registerProcedureBody(
    "AppGetVSMemberServers", "@inputXml nvarchar(max)",
    "SET NOCOUNT ON\n"
    "DECLARE @clientText nvarchar(512), @clientName nvarchar(512), @vsId int, @out nvarchar(max),\n"
    "        @memberId int, @memberName nvarchar(512)\n"
    "SET @clientText = dbo.AppXmlAttribute(@inputXml, N'clientId')\n"
    "IF @clientText IS NOT NULL AND LEN(@clientText) > 0 AND LEN(@clientText) <= 10 AND @clientText NOT LIKE N'%[^0-9]%'\n"
    "    SELECT @vsId = id FROM APP_Client WHERE id = CAST(@clientText AS int)\n"
    "ELSE\n"
    "BEGIN\n"
    "    SET @clientName = dbo.AppXmlAttribute(@inputXml, N'clientName')\n"
    "    IF @clientName IS NOT NULL\n"
    "        SELECT TOP 1 @vsId = id FROM APP_Client WHERE name = @clientName ORDER BY id\n"
    "END\n"
    "IF @vsId IS NULL\n"
    "BEGIN\n"
    "    SELECT N''\n"
    "    RETURN\n"
    "END\n"
    "SET @out = N'<App_GetVSMemberServersResp clientId=\"' + CAST(@vsId AS nvarchar(12)) + N'\">'\n"
    "DECLARE members CURSOR LOCAL FAST_FORWARD FOR\n"
    "  SELECT DISTINCT C.id, C.name FROM APP_ClientProp P\n"
    "    JOIN APP_Client C ON C.name = P.attrVal\n"
    "      OR (C.id = CASE WHEN LEN(RTRIM(P.attrVal)) BETWEEN 1 AND 18 AND RTRIM(P.attrVal) NOT LIKE N'_%[^0-9]%'\n"
    "                       AND (P.attrVal LIKE N'[0-9]%' OR P.attrVal LIKE N'-[0-9]%')\n"
    "                      THEN CAST(RTRIM(P.attrVal) AS bigint) END\n"
    "          AND CAST(C.id AS nvarchar(12)) = P.attrVal)\n"
    "   WHERE P.componentNameId = @vsId AND P.attrName = N'Active Physical Node' AND P.modified = 0\n"
    "     AND C.id <> @vsId\n"
    "   ORDER BY C.id\n"
    "OPEN members\n"
    "FETCH NEXT FROM members INTO @memberId, @memberName\n"
    "WHILE @@FETCH_STATUS = 0\n"
    "BEGIN\n"
    "  SET @out = @out + N'<memberServers clientId=\"' + CAST(@memberId AS nvarchar(12)) + N'\" clientName=\"' +\n"
    "      REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(@memberName, N'&', N'&amp;'), N'<', N'&lt;'), N'>', N'&gt;'),\n"
    "      N'\"', N'&quot;'), N'''', N'&apos;') + N'\"/>'\n"
    "  FETCH NEXT FROM members INTO @memberId, @memberName\n"
    "END\n"
    "CLOSE members\n"
    "DEALLOCATE members\n"
    "SELECT @out + N'</App_GetVSMemberServersResp>'\n"
    "SET NOCOUNT OFF");

// A client's local time for a UTC time (both seconds since 1970), from the
// zone of the client's "timezone Id" property; no row when no zone is known.
const bool s_utcToClientLocalTime = krdb::registerProcedureBody(
    "GetUTCToClientLocalTime", "@utc int, @clientId int",
    "SET NOCOUNT ON\n"
    "DECLARE @local bigint\n"
    "SET @local = dbo.getUnixTime(dbo.UTCToClientLocalTime(dbo.GetDateTime(@utc), @clientId))\n"
    "IF @local IS NOT NULL SELECT CAST(@local AS int) AS localTime\n"
    "SET NOCOUNT OFF");

// ---- the Sybase backup catalogue

// Archive files of an Orvane: the archive group each belongs to and its
// create time (Unix seconds; 0 until one is set).
const bool s_archFileTable = krdb::registerSchemaSql(
    krdb::kSchemaTables, "archive file table",
    "CREATE TABLE IF NOT EXISTS \"archFile\" ("
    " \"id\" INTEGER NOT NULL,"
    " \"orvaneId\" INTEGER NOT NULL,"
    " \"archGroupId\" INTEGER NOT NULL DEFAULT 0,"
    " \"createTime\" INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (\"id\", \"orvaneId\"));");

// The catalogue is asked by archive file, and by instance and database.
const bool s_sybaseIndexes = krdb::registerSchemaSql(
    krdb::kSchemaIndexes, "Sybase catalogue indexes",
    "CREATE INDEX IF NOT EXISTS \"sybArchFileInfo_archFile\" ON \"sybArchFileInfo\" (\"orvaneId\", \"archFileId\");"
    "CREATE INDEX IF NOT EXISTS \"sybArchFileInfo_database\" ON \"sybArchFileInfo\" (\"sybInstanceId\", \"sybDatabaseId\");"
    "CREATE INDEX IF NOT EXISTS \"sybSystemDevices_database\" ON \"sybSystemDevices\" (\"sybInstanceId\", \"sybDatabaseId\");");

// The latest full backup of a database: the newest catalogued backup of
// that instance, Orvane, database name and id that saved devices (a log
// backup saves none); of its streams, the lowest, with both halves of its
// job id. No row when there is none. The fifth input is accepted for the agent and selects nothing.
const bool s_sybFindLatestFullBackup = krdb::registerProcedureBody(
    "sybFindLatestFullBackup",
    "@instanceId int, @orvaneId int, @dbName nvarchar(max), @dbId int, @fullOnly int",
    "SET NOCOUNT ON\n"
    "DECLARE @jobHigh int, @jobLow int\n"
    "SELECT TOP 1 @jobHigh = A.sybBackupJobId_h, @jobLow = A.sybBackupJobId_l FROM sybArchFileInfo A\n"
    " WHERE A.sybInstanceId = @instanceId AND A.orvaneId = @orvaneId AND A.sybDatabaseId = @dbId\n"
    "   AND A.sybDatabaseName = @dbName\n"
    "   AND EXISTS (SELECT 1 FROM sybSystemDevices D WHERE D.sybInstanceId = A.sybInstanceId\n"
    "               AND D.orvaneId = A.orvaneId AND D.sybDatabaseId = A.sybDatabaseId\n"
    "               AND D.sybDatabaseName = A.sybDatabaseName AND D.sybBackupJobId_h = A.sybBackupJobId_h\n"
    "               AND D.sybBackupJobId_l = A.sybBackupJobId_l)\n"
    " ORDER BY A.id DESC\n"
    "IF @jobHigh IS NULL RETURN\n"
    "SELECT TOP 1 A.sybSubclientId AS subclientId, A.archFileId, ISNULL(F.createTime, 0) AS archFileCTime,\n"
    "       A.stream, A.maxStream, A.sybBackupJobId_l AS jobid, A.sybBackupJobId_h AS jobid_h\n"
    "  FROM sybArchFileInfo A LEFT JOIN archFile F ON F.id = A.archFileId AND F.orvaneId = A.orvaneId\n"
    " WHERE A.sybInstanceId = @instanceId AND A.orvaneId = @orvaneId AND A.sybDatabaseId = @dbId\n"
    "   AND A.sybDatabaseName = @dbName AND A.sybBackupJobId_h = @jobHigh AND A.sybBackupJobId_l = @jobLow\n"
    " ORDER BY A.stream, A.id\n"
    "SET NOCOUNT OFF");

// Whether a job other than the asking one (low halves compared) already
// catalogued a backup of that instance, Orvane, subclient, database id and
// name: one row for the newest such backup (its lowest stream, with the
// archive file's group and create time), else none. The seventh input is
// the agent's and selects nothing.
const bool s_sybIsBackedUp = krdb::registerProcedureBody(
    "sybIsBackedUp",
    "@instanceId int, @orvaneId int, @subclientId int, @dbId int, @dbName nvarchar(max), @jobId int, @option int",
    "SET NOCOUNT ON\n"
    "DECLARE @jobHigh int, @jobLow int\n"
    "SELECT TOP 1 @jobHigh = sybBackupJobId_h, @jobLow = sybBackupJobId_l FROM sybArchFileInfo\n"
    " WHERE sybInstanceId = @instanceId AND orvaneId = @orvaneId AND sybSubclientId = @subclientId\n"
    "   AND sybDatabaseId = @dbId AND sybDatabaseName = @dbName AND sybBackupJobId_l <> @jobId\n"
    " ORDER BY id DESC\n"
    "IF @jobHigh IS NULL RETURN\n"
    "SELECT TOP 1 A.archFileId, ISNULL(F.archGroupId, 0) AS archGroupId, A.stream, A.maxStream,\n"
    "       ISNULL(F.createTime, 0) AS archFileCTime\n"
    "  FROM sybArchFileInfo A LEFT JOIN archFile F ON F.id = A.archFileId AND F.orvaneId = A.orvaneId\n"
    " WHERE A.sybInstanceId = @instanceId AND A.orvaneId = @orvaneId AND A.sybSubclientId = @subclientId\n"
    "   AND A.sybDatabaseId = @dbId AND A.sybDatabaseName = @dbName\n"
    "   AND A.sybBackupJobId_h = @jobHigh AND A.sybBackupJobId_l = @jobLow\n"
    " ORDER BY A.stream, A.id\n"
    "SET NOCOUNT OFF");

// Sets the create time of the listed archive files of an Orvane. The list
// ("12,15") is read piece by piece as numbers, never run: a first pass
// checks that every piece is a number naming a file of the Orvane (retVal 1
// for a malformed or empty list, 2 for an unknown file: nothing is set), a
// second pass sets them; retVal 0.
const bool s_archFileCTimeUpdate = krdb::registerProcedureBody(
    "archFileCTimeUpdate", "@fileList nvarchar(max), @orvaneId int, @cTime int",
    "SET NOCOUNT ON\n"
    "DECLARE @rest nvarchar(max), @piece nvarchar(max), @pos int, @pass int, @retVal int\n"
    "SET @retVal = 0\n"
    "IF @fileList IS NULL OR LEN(@fileList) = 0 SET @retVal = 1\n"
    "SET @pass = 1\n"
    "WHILE @retVal = 0 AND @pass <= 2\n"
    "BEGIN\n"
    "  SET @rest = @fileList\n"
    "  WHILE @retVal = 0 AND LEN(@rest) > 0\n"
    "  BEGIN\n"
    "    SET @pos = CHARINDEX(N',', @rest)\n"
    "    IF @pos = 0\n"
    "    BEGIN\n"
    "      SET @piece = @rest\n"
    "      SET @rest = N''\n"
    "    END\n"
    "    ELSE\n"
    "    BEGIN\n"
    "      SET @piece = SUBSTRING(@rest, 1, @pos - 1)\n"
    "      SET @rest = SUBSTRING(@rest, @pos + 1, LEN(@rest))\n"
    "      IF LEN(@rest) = 0 SET @retVal = 1\n"
    "    END\n"
    "    IF LEN(@piece) = 0 OR LEN(@piece) > 10 OR @piece LIKE N'%[^0-9]%' SET @retVal = 1\n"
    "    ELSE IF @pass = 1\n"
    "    BEGIN\n"
    "      IF NOT EXISTS (SELECT 1 FROM archFile WHERE id = CAST(@piece AS bigint) AND orvaneId = @orvaneId)\n"
    "        SET @retVal = 2\n"
    "    END\n"
    "    ELSE\n"
    "      UPDATE archFile SET createTime = @cTime WHERE id = CAST(@piece AS bigint) AND orvaneId = @orvaneId\n"
    "  END\n"
    "  SET @pass = @pass + 1\n"
    "END\n"
    "SELECT @retVal AS retVal\n"
    "SET NOCOUNT OFF");

// The distinct physical device names the catalogue holds for an instance of
// a client (none when the instance is not one of the client's), in name
// order.
const bool s_sybasePhyDevList = krdb::registerProcedureBody(
    "GetSybasePhyDevList", "@clientId int, @instanceId int",
    "SET NOCOUNT ON\n"
    "SELECT DISTINCT D.sybDevPhyName AS o_phyDevName FROM sybSystemDevices D\n"
    " WHERE D.sybInstanceId = @instanceId\n"
    "   AND EXISTS (SELECT 1 FROM APP_Application A WHERE A.clientId = @clientId AND A.instance = @instanceId)\n"
    " ORDER BY D.sybDevPhyName\n"
    "SET NOCOUNT OFF");

// The tenant administrator of a company: the enabled administrator (flag
// 0x40) of UMUsers that belongs to the company, lowest id first; 0 when the
// company has none. The further inputs are accepted and not used: the
// selector 1 asks for the administrator, the only answer kept here.
const bool s_tenantAdmin = krdb::registerProcedureBody(
    "AppGetTenantAdminForCompany",
    "@companyId int, @selector int, @userId int, @flags int, @filter nvarchar(max)",
    "SET NOCOUNT ON\n"
    "DECLARE @adminId int\n"
    "SET @adminId = 0\n"
    "SELECT TOP 1 @adminId = id FROM UMUsers\n"
    " WHERE companyId = @companyId AND enabled <> 0 AND (flags & 64) <> 0\n"
    " ORDER BY id\n"
    "SELECT @adminId AS tenantAdminId, 0 AS errorCode, N'' AS errorString\n"
    "SET NOCOUNT OFF");

}  // namespace
