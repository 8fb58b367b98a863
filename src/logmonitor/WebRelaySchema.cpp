// The database side of the web-service relay: the web servers of this
// installation and the console sessions it makes, with the two procedures
// the relay runs over them (AppGetWebservers, ZSDK_CreateSession).
//
// APP_WebServer: one row per web server (enabled <> 0 is offered), `url` the
// base URL its services are reached under, ending where the service path
// begins ("https://host:port/"); the relay tries them in the order of `id`.
// UMSession: one row per session made for a user, `sessionGuid` its GUID,
// `hostName` the central server it was made for, `created` in seconds since
// 1970 (UTC).
#include "db/layer/DBschema.h"

namespace {

const bool s_tables = krdb::registerSchemaSql(
    krdb::kSchemaTables, "web servers and console sessions",
    "CREATE TABLE IF NOT EXISTS \"APP_WebServer\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"clientId\" INTEGER NOT NULL DEFAULT 0,"
    " \"url\" TEXT NOT NULL, \"enabled\" INTEGER NOT NULL DEFAULT 1);"
    "CREATE TABLE IF NOT EXISTS \"UMSession\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"userId\" INTEGER NOT NULL,"
    " \"sessionGuid\" TEXT NOT NULL, \"hostName\" TEXT COLLATE KRNOCASE,"
    " \"sessionKind\" INTEGER NOT NULL DEFAULT 0, \"sessionSubKind\" INTEGER NOT NULL DEFAULT 0,"
    " \"created\" INTEGER NOT NULL DEFAULT 0);");

// The enabled web servers as an Api::GetWebserversResponse: its error record
// (code 0) and one webservers entry per server, by id, the URL escaped for
// an XML attribute. The request names no server and asks for all of them.
const bool s_webServers = krdb::registerProcedureBody(
    "AppGetWebservers", "@request nvarchar(max)",
    "SET NOCOUNT ON\n"
    "DECLARE @out nvarchar(max), @url nvarchar(max)\n"
    "SET @out = N'<Api_GetWebserversResponse><error errorCode=\"0\" errorString=\"\"/>'\n"
    "DECLARE webServers CURSOR LOCAL FAST_FORWARD FOR\n"
    "  SELECT url FROM APP_WebServer WHERE enabled <> 0 ORDER BY id\n"
    "OPEN webServers\n"
    "FETCH NEXT FROM webServers INTO @url\n"
    "WHILE @@FETCH_STATUS = 0\n"
    "BEGIN\n"
    "  SET @out = @out + N'<webservers url=\"' +\n"
    "      REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(@url, N'&', N'&amp;'), N'<', N'&lt;'), N'>', N'&gt;'),\n"
    "      N'\"', N'&quot;'), N'''', N'&apos;') + N'\"/>'\n"
    "  FETCH NEXT FROM webServers INTO @url\n"
    "END\n"
    "CLOSE webServers\n"
    "DEALLOCATE webServers\n"
    "SELECT @out + N'</Api_GetWebserversResponse>' AS outXML\n"
    "SET NOCOUNT OFF");

// A session for an enabled user: a row with a new GUID, answered with
// errorCode 0; a user that is missing or disabled gets errorCode 1, an
// empty GUID and no row.
const bool s_createSession = krdb::registerProcedureBody(
    "ZSDK_CreateSession",
    "@context nvarchar(max), @userId int, @hostName nvarchar(max), @sessionKind int, @sessionSubKind int, "
    "@text1 nvarchar(max), @text2 nvarchar(max), @flag int",
    "SET NOCOUNT ON\n"
    "DECLARE @guid nvarchar(255)\n"
    "IF NOT EXISTS (SELECT 1 FROM UMUsers WHERE id = @userId AND enabled = 1)\n"
    "BEGIN\n"
    "    SELECT 1 AS errorCode, N'' AS guidOut\n"
    "    RETURN\n"
    "END\n"
    "SET @guid = NEWID()\n"
    "INSERT INTO UMSession (userId, sessionGuid, hostName, sessionKind, sessionSubKind, created)\n"
    "VALUES (@userId, @guid, @hostName, @sessionKind, @sessionSubKind, DATEDIFF(s, '1970-01-01', GETUTCDATE()))\n"
    "SELECT 0 AS errorCode, @guid AS guidOut\n"
    "SET NOCOUNT OFF");

}  // namespace
