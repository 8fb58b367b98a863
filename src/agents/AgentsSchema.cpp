// Stored procedures that answer database agents' lookups, kept in the
// configuration database's procedure catalog: a client's database
// instances, a virtual server's member servers and a client's local time.
// Requests and replies are XML texts (README: "Database-agent requests").
#include "db/DBschema.h"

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
const bool s_vsMemberServers = krdb::registerProcedureBody(
    "AppGetVSMemberServers", "@inputXml nvarchar(max)",
    "SET NOCOUNT ON\n"
    "DECLARE @clientText nvarchar(512), @clientName nvarchar(512), @vsId int, @out nvarchar(max),\n"
    "        @memberId int, @memberName nvarchar(512)\n"
    "SET @vsId = NULL\n"
    "SET @clientText = dbo.AppXmlAttribute(@inputXml, N'clientId')\n"
    "SET @clientName = dbo.AppXmlAttribute(@inputXml, N'clientName')\n"
    "IF @clientText IS NOT NULL AND LEN(@clientText) > 0 AND LEN(@clientText) <= 10 AND @clientText NOT LIKE N'%[^0-9]%'\n"
    "    SELECT @vsId = id FROM APP_Client WHERE id = CAST(@clientText AS int)\n"
    "ELSE IF @clientName IS NOT NULL\n"
    "    SELECT TOP 1 @vsId = id FROM APP_Client WHERE name = @clientName ORDER BY id\n"
    "IF @vsId IS NULL\n"
    "BEGIN\n"
    "    SELECT N''\n"
    "    RETURN\n"
    "END\n"
    "SET @out = N'<App_GetVSMemberServersResp clientId=\"' + CAST(@vsId AS nvarchar(12)) + N'\">'\n"
    "DECLARE members CURSOR LOCAL FAST_FORWARD FOR\n"
    "  SELECT DISTINCT C.id, C.name FROM APP_ClientProp P\n"
    "    JOIN APP_Client C ON C.name = P.attrVal OR CAST(C.id AS nvarchar(12)) = P.attrVal\n"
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

}  // namespace
