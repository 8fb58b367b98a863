// Stored procedures of the instance interface, kept in the configuration
// database's procedure catalog: the versioned write of one instance property,
// and the list of SQL clients and their instances that the availability-group
// settings ask the server for.
#include "catalog/StoredProcedureHandlers.h"
#include "coretables/PropertyInsertProcedure.h"
#include "db/layer/DBschema.h"

namespace {

// The property rows of an owner, of one name, current or not.
const bool s_propertyIndexes = krdb::registerSchemaSql(
    krdb::kSchemaIndexes, "APP_InstanceProp indexes",
    "CREATE INDEX IF NOT EXISTS \"APP_InstanceProp_owner_name\" ON \"APP_InstanceProp\" (\"componentNameId\", \"attrName\", \"modified\");");

// One property of an instance, as every property table writes one; the owner
// is the instance's APP_InstanceName row.
const bool s_insertInstanceProp = krdb::registerPropertyInsertProcedure(
    "AppInsertInstanceProp",
    "@owner int, @preservePIT int, @time int, @name nvarchar(2048), @type int, @value nvarchar(max)",
    krdb::PropertyTableShape{"APP_InstanceProp", "attrName", "attrVal", "componentNameId", "APP_InstanceName",
                             "Instance", "attrType", nullptr, true, ", ccpId", ", 0", false});

// The server's list of SQL clients with their instances, the handler of the
// generic stored-procedure call for message id 519970037: one
// App_GetSqlClientAndInstanceResp with a sqlClients entry per live client
// (client status without the deleted bit 0x2) that has instances of the SQL
// Server agent type (81), each with its client element and its instance
// names. Names are escaped for XML attributes.
const bool s_sqlClientsAndInstances = krdb::registerProcedureBody(
    "AppGetSqlClientsAndInstances", "@messageId int, @inputXml nvarchar(max)",
    "SET NOCOUNT ON\n"
    "DECLARE @out nvarchar(max), @lastClient int, @clientId int, @clientName nvarchar(512), @instName nvarchar(1024)\n"
    "SET @out = N'<App_GetSqlClientAndInstanceResp>'\n"
    "SET @lastClient = -1\n"
    "DECLARE sqlInstances CURSOR LOCAL FAST_FORWARD FOR\n"
    "  SELECT DISTINCT C.id, C.name, I.name FROM APP_Application A\n"
    "    JOIN APP_Client C ON C.id = A.clientId JOIN APP_InstanceName I ON I.id = A.instance\n"
    "   WHERE A.appTypeId = 81 AND (C.status & 2) = 0\n"
    "   ORDER BY C.id, I.name\n"
    "OPEN sqlInstances\n"
    "FETCH NEXT FROM sqlInstances INTO @clientId, @clientName, @instName\n"
    "WHILE @@FETCH_STATUS = 0\n"
    "BEGIN\n"
    "  IF @clientId <> @lastClient\n"
    "  BEGIN\n"
    "    IF @lastClient <> -1 SET @out = @out + N'</sqlClients>'\n"
    "    SET @out = @out + N'<sqlClients><client clientId=\"' + CAST(@clientId AS nvarchar(12)) +\n"
    "        N'\" clientName=\"' + REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(@clientName, N'&', N'&amp;'), N'<', N'&lt;'),\n"
    "        N'>', N'&gt;'), N'\"', N'&quot;'), N'''', N'&apos;') + N'\"/>'\n"
    "    SET @lastClient = @clientId\n"
    "  END\n"
    "  SET @out = @out + N'<instances instanceName=\"' + REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(@instName, N'&', N'&amp;'),\n"
    "      N'<', N'&lt;'), N'>', N'&gt;'), N'\"', N'&quot;'), N'''', N'&apos;') + N'\"/>'\n"
    "  FETCH NEXT FROM sqlInstances INTO @clientId, @clientName, @instName\n"
    "END\n"
    "CLOSE sqlInstances\n"
    "DEALLOCATE sqlInstances\n"
    "IF @lastClient <> -1 SET @out = @out + N'</sqlClients>'\n"
    "SELECT @out + N'</App_GetSqlClientAndInstanceResp>'\n"
    "SET NOCOUNT OFF");
const bool s_sqlClientsHandler = catalog::registerStoredProcedureHandler(519970037, "AppGetSqlClientsAndInstances");

}  // namespace
