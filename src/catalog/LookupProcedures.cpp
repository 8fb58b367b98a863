// Procedure bodies of the main facade's client lookups and side lookups,
// stored in the embedded database's procedure catalogue when a database is
// created, and the one table only they read.
//
// AppSyncWebFolder (id, appId, content, modified): the synchronised web
// folders of a subclient (appId: its application id); a folder counts while
// modified is 0.
//
// SQL Server authentication of an instance is kept as current properties of
// the instance (APP_InstanceProp): "SQL Authentication Type" (a number),
// "SQL User Name", "SQL Password" (as stored: encrypted by whoever wrote it)
// and "SQL Authentication Level" (a number).
#include "db/layer/DBschema.h"

namespace {

const bool s_syncWebFolderTable = krdb::registerSchemaSql(
    krdb::kSchemaTables, "synchronised web folder table",
    "CREATE TABLE IF NOT EXISTS \"AppSyncWebFolder\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT,"
    " \"appId\" INTEGER NOT NULL,"
    " \"content\" TEXT COLLATE KRNOCASE,"
    " \"modified\" INTEGER NOT NULL DEFAULT 0);");

// The client's operating-system row (id, name, version as the release, type
// as the family text) with the client's host name and release id. No row for
// a client that does not exist or names no operating-system row.
const bool s_simGetOSType = krdb::registerProcedureBody(
    "simGetOSType", "@clientId int",
    "SET NOCOUNT ON\n"
    "SELECT O.id, O.Name, O.Version, O.Type, C.net_hostname, CONVERT(varchar(20), C.releaseId)\n"
    "  FROM APP_Client C, simOperatingSystem O\n"
    " WHERE C.id = @clientId AND O.id = C.simOperatingSystemId\n"
    "SET NOCOUNT OFF");

// Item type 5: the application id's client (release id, client id,
// operating-system id). Other item types: no row.
const bool s_versionOfClient = krdb::registerProcedureBody(
    "AppGetVersionOfClient", "@itemId int, @itemType int",
    "SET NOCOUNT ON\n"
    "SELECT C.releaseId, C.id, C.simOperatingSystemId\n"
    "  FROM APP_Application A, APP_Client C\n"
    " WHERE @itemType = 5 AND A.id = @itemId AND C.id = A.clientId\n"
    "SET NOCOUNT OFF");

// One row for an existing instance: its authentication properties (numbers
// 0 and texts empty when absent). The flag and the two reserved inputs
// select nothing here.
const bool s_sqlAuth = krdb::registerProcedureBody(
    "AppGetSqlAuth", "@instanceId int, @flag int, @reserved1 int, @reserved2 int",
    "SET NOCOUNT ON\n"
    "SELECT I.id,\n"
    "  ISNULL((SELECT TOP 1 CAST(P.attrVal AS int) FROM APP_InstanceProp P WHERE P.componentNameId = I.id\n"
    "          AND P.attrName = N'SQL Authentication Type' AND P.modified = 0 ORDER BY P.id DESC), 0),\n"
    "  ISNULL((SELECT TOP 1 P.attrVal FROM APP_InstanceProp P WHERE P.componentNameId = I.id\n"
    "          AND P.attrName = N'SQL User Name' AND P.modified = 0 ORDER BY P.id DESC), N''),\n"
    "  ISNULL((SELECT TOP 1 P.attrVal FROM APP_InstanceProp P WHERE P.componentNameId = I.id\n"
    "          AND P.attrName = N'SQL Password' AND P.modified = 0 ORDER BY P.id DESC), N''),\n"
    "  ISNULL((SELECT TOP 1 CAST(P.attrVal AS int) FROM APP_InstanceProp P WHERE P.componentNameId = I.id\n"
    "          AND P.attrName = N'SQL Authentication Level' AND P.modified = 0 ORDER BY P.id DESC), 0)\n"
    "  FROM APP_InstanceName I WHERE I.id = @instanceId\n"
    "SET NOCOUNT OFF");

// The data archive group of the client's default subclient of a file-system
// agent (the live one with the smallest id, in a default backup set). No
// row when the client has none.
const bool s_fsDefaultArchGroup = krdb::registerProcedureBody(
    "AppGetFileSystemDefaultSCArchGrp", "@clientId int",
    "SET NOCOUNT ON\n"
    "SELECT TOP 1 A.dataArchGrpID FROM APP_Application A, APP_BackupSetName B\n"
    " WHERE A.clientId = @clientId AND B.id = A.backupSet AND (B.status & 8) = 8 AND (B.status & 2) = 0\n"
    "   AND (A.subclientStatus & 8) = 8 AND (A.subclientStatus & 4) = 0 AND A.modified = 0\n"
    "   AND A.appTypeId IN (1, 11, 12, 33, 34, 42, 43, 86, 91, 130, 131, 17, 18, 19, 20, 21, 29, 36, 63, 64, 74)\n"
    " ORDER BY A.id\n"
    "SET NOCOUNT OFF");

const bool s_syncWebFolders = krdb::registerProcedureBody(
    "AppGetSyncWebFoldersForAppId", "@subclientId int",
    "SET NOCOUNT ON\n"
    "SELECT id, content FROM AppSyncWebFolder WHERE appId = @subclientId AND modified = 0 ORDER BY id\n"
    "SET NOCOUNT OFF");

}  // namespace
