// The database side of the job controls: the bodies of the client-group
// queueing question, the association-trigger worker and the cloud laptop's
// cache refresh, with the two small tables of our own that the last two
// work on; stored with every configuration database.
#include "db/layer/DBschema.h"

namespace {

// Trigger rows of client-group associations waiting to be worked off, in
// batches (the worker's input; 0 works off every batch).
const bool s_pending = krdb::registerSchemaSql(
    krdb::kSchemaTables, "APP_CGAssocTriggerPending",
    "CREATE TABLE IF NOT EXISTS \"APP_CGAssocTriggerPending\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"batchId\" INTEGER NOT NULL DEFAULT 0,"
    " \"clientGroupId\" INTEGER NOT NULL, \"clientId\" INTEGER NOT NULL);");

// Cache-refresh requests of cloud laptops, as the refresh procedure received them.
const bool s_cacheRequests = krdb::registerSchemaSql(
    krdb::kSchemaTables, "JMClientCacheRefresh",
    "CREATE TABLE IF NOT EXISTS \"JMClientCacheRefresh\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"requestXml\" TEXT COLLATE KRNOCASE,"
    " \"created\" INTEGER NOT NULL DEFAULT 0);");

// Conflicting jobs of a client are queued when one of its client groups has
// the component property 1304 (component type 8) set to 1.
const bool s_queueConflicting = krdb::registerProcedureBody("JMGetQueueConflictingJobsEnabledForCG",
                                                            "@clientId int", R"(
SET NOCOUNT ON
SELECT CASE WHEN EXISTS (SELECT 1 FROM APP_ComponentProp p
                          WHERE p.componentType = 8 AND p.propertyTypeId = 1304 AND p.longVal = 1
                            AND p.modified = 0
                            AND p.componentId IN (SELECT clientGroupId FROM APP_ClientGroupAssoc
                                                   WHERE clientId = @clientId))
            THEN 1 ELSE 0 END AS queueConflictingJobsEnabledForCG
SET NOCOUNT OFF)");

const bool s_triggerRows = krdb::registerProcedureBody("App_CGAssocTriggerProcessing", "@batchId int", R"(
SET NOCOUNT ON
DELETE FROM APP_CGAssocTriggerPending WHERE @batchId = 0 OR batchId = @batchId
SELECT 0 AS o_errorCode, N'' AS o_errorCodeStr
SET NOCOUNT OFF)");

const bool s_refreshCache = krdb::registerProcedureBody("JMRefreshClientCache", "@requestXml nvarchar(max)", R"(
SET NOCOUNT ON
INSERT INTO JMClientCacheRefresh (requestXml, created) VALUES (@requestXml, DATEDIFF(second, '1970-01-01', GETUTCDATE()))
SELECT N'<App_GenericResp errorCode="0" errorMessage=""/>' AS o_XML
SET NOCOUNT OFF)");

}  // namespace
