// What the cloud operations find in a fresh database beside the tables their
// bindings declare: the cloud and core-role tables that their conditions
// name, the table of content-indexing tags, the indexes the cloud filters
// use, and the bodies of the cloud procedures.
//
// DMSCloud lists the clouds whose cores do not report to the component
// properties (their cores' sizes are not counted for a search server);
// DMSCloudCoreRole gives the roles of a cloud's cores (role 2: an
// analytics cloud). APP_CIEntityTag holds the tags of a content-indexing
// entity (entity id, entity type), in tag-id order. AppSECloudMapping maps
// a source search cloud to its preview clouds (host, port, URL, roles and
// the times of the mapping). DMSAnalyticsClient holds a client's analytics
// (content-analyzer) settings and, once made, its content-analyzer pseudo
// client with the state of its cloud (cloudStatus 1: in place).
#include "db/layer/DBschema.h"

namespace {

const bool s_tables = krdb::registerSchemaSql(
    krdb::kSchemaTables, "Cloud tables",
    "CREATE TABLE IF NOT EXISTS \"DMSCloud\" (\"CloudId\" INTEGER NOT NULL PRIMARY KEY);"
    "CREATE TABLE IF NOT EXISTS \"DMSCloudCoreRole\" (\"CloudId\" INTEGER NOT NULL, \"roleId\" INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS \"DMSCloudCoreRole_cloud\" ON \"DMSCloudCoreRole\" (\"CloudId\", \"roleId\");"
    "CREATE TABLE IF NOT EXISTS \"APP_CIEntityTag\" (\"entityId\" INTEGER NOT NULL, \"entityType\" INTEGER NOT NULL,"
    " \"tagId\" INTEGER NOT NULL, \"tagName\" TEXT COLLATE KRNOCASE NOT NULL,"
    " PRIMARY KEY (\"entityId\", \"entityType\", \"tagId\"));"
    "CREATE TABLE IF NOT EXISTS \"AppSECloudMapping\" (\"sourceCloudId\" INTEGER NOT NULL,"
    " \"previewCloudId\" INTEGER NOT NULL, \"clientId\" INTEGER NOT NULL DEFAULT 0,"
    " \"hostName\" TEXT NOT NULL DEFAULT '', \"basePort\" INTEGER NOT NULL DEFAULT 0,"
    " \"enabled\" INTEGER NOT NULL DEFAULT 1, \"coreRoles\" INTEGER NOT NULL DEFAULT 0,"
    " \"URL\" TEXT NOT NULL DEFAULT '', \"creationTime\" DATETIME NOT NULL DEFAULT '1900-01-01 00:00:00.000',"
    " \"modifiedTime\" DATETIME NOT NULL DEFAULT '1900-01-01 00:00:00.000',"
    " PRIMARY KEY (\"sourceCloudId\", \"previewCloudId\"));"
    "CREATE TABLE IF NOT EXISTS \"DMSAnalyticsClient\" (\"clientId\" INTEGER NOT NULL PRIMARY KEY,"
    " \"clientType\" INTEGER NOT NULL DEFAULT 0, \"nodeStatus\" INTEGER NOT NULL DEFAULT 0,"
    " \"isCAEnabled\" TEXT NOT NULL DEFAULT '', \"jvmMax\" TEXT NOT NULL DEFAULT '',"
    " \"caPortNo\" TEXT NOT NULL DEFAULT '', \"caURL\" TEXT NOT NULL DEFAULT '',"
    " \"indexLocation\" TEXT NOT NULL DEFAULT '', \"cloudId\" INTEGER NOT NULL DEFAULT 0,"
    " \"pseudoClientId\" INTEGER NOT NULL DEFAULT 0, \"cloudStatus\" INTEGER NOT NULL DEFAULT 0);");

const bool s_indexes = krdb::registerSchemaSql(
    krdb::kSchemaIndexes, "Cloud indexes",
    "CREATE INDEX IF NOT EXISTS \"DMSSearchServerCoreInfo_cloud\" ON \"DMSSearchServerCoreInfo\" (\"CloudId\");"
    "CREATE INDEX IF NOT EXISTS \"DMSSearchServerCoreInfo_client\" ON \"DMSSearchServerCoreInfo\" (\"ClientId\");");

// The engine of a cloud for a media agent: the cloud's first core (in core-id
// order) hosted on the media agent's client. None: code 1 and a text, so the
// caller can choose among the cloud's nodes instead. The other inputs are
// reserved.
const bool s_engine = krdb::registerProcedureBody(
    "DMSGetContentIndexEngineByCloud",
    "@reserved1 int, @cloudId int, @maClientId int, @reserved2 int, @reserved3 int, @reserved4 int, @reserved5 int",
    R"(
SET NOCOUNT ON
DECLARE @coreId int, @clientId int, @coreName nvarchar(513)
SELECT TOP 1 @coreId = CoreId, @clientId = ClientId, @coreName = CoreName
  FROM DMSSearchServerCoreInfo
 WHERE CloudId = @cloudId AND ClientId = @maClientId
 ORDER BY CoreId
IF @coreId IS NULL
    SELECT 1 AS o_errorCode,
           N'No core of cloud [' + CAST(@cloudId AS nvarchar(20)) + N'] serves client ['
           + CAST(@maClientId AS nvarchar(20)) + N']' AS o_errorString,
           0 AS o_clientId, N'' AS o_clientName, 0 AS o_coreId, N'' AS o_coreName
ELSE
    SELECT 0 AS o_errorCode, N'' AS o_errorString, @clientId AS o_clientId,
           ISNULL((SELECT name FROM APP_Client WHERE id = @clientId), N'') AS o_clientName,
           @coreId AS o_coreId, ISNULL(@coreName, N'') AS o_coreName
SET NOCOUNT OFF)");

// Removes a cloud: the properties below its nodes, its node and cloud-level
// property rows, its own row, its cores and their roles.
const bool s_remove = krdb::registerProcedureBody("AppRemoveSearchEngine", "@cloudId int", R"(
SET NOCOUNT ON
DELETE FROM APP_ComponentProp
 WHERE componentType = 3
   AND componentId IN (SELECT id FROM APP_ComponentProp
                        WHERE componentType = 2 AND componentId = @cloudId AND propertyTypeId = 1008)
DELETE FROM APP_ComponentProp WHERE componentType = 2 AND componentId = @cloudId
DELETE FROM APP_ComponentProp WHERE id = @cloudId AND componentType = 1 AND propertyTypeId = 1
DELETE FROM DMSSearchServerCoreInfo WHERE CloudId = @cloudId
DELETE FROM DMSCloudCoreRole WHERE CloudId = @cloudId
DELETE FROM DMSCloud WHERE CloudId = @cloudId
SELECT 0 AS o_errorCode, N'' AS o_errorString
SET NOCOUNT OFF)");

// The tags of an entity as one XML text (nothing when it has none); names
// are escaped for an attribute value.
const bool s_tags = krdb::registerProcedureBody("AppCIEntityTokenList", "@entityId int, @entityType int", R"(
SET NOCOUNT ON
IF EXISTS (SELECT 1 FROM APP_CIEntityTag WHERE entityId = @entityId AND entityType = @entityType)
    SELECT q.x FROM (
        SELECT 0 AS part, 0 AS tagId,
               N'<EntityTagList entityId="' + CAST(@entityId AS nvarchar(20)) + N'" entityType="'
               + CAST(@entityType AS nvarchar(20)) + N'">' AS x
        UNION ALL
        SELECT 1, tagId,
               N'<Tag id="' + CAST(tagId AS nvarchar(20)) + N'" name="'
               + REPLACE(REPLACE(REPLACE(REPLACE(tagName, N'&', N'&amp;'), N'<', N'&lt;'), N'>', N'&gt;'),
                         N'"', N'&quot;') + N'"/>'
          FROM APP_CIEntityTag WHERE entityId = @entityId AND entityType = @entityType
        UNION ALL
        SELECT 2, 0, N'</EntityTagList>') q
     ORDER BY q.part, q.tagId
SET NOCOUNT OFF)");

// The preview clouds of a source cloud, in preview-cloud order.
const bool s_previews = krdb::registerProcedureBody("AppGetSECloudMapping", "@sourceCloudId int", R"(
SET NOCOUNT ON
SELECT previewCloudId AS o_previewCloudId, clientId AS o_clientId, hostName AS o_hostName,
       basePort AS o_basePort, enabled AS o_enabled, coreRoles AS o_coreRoles, URL AS o_URL,
       creationTime AS o_creationTime, modifiedTime AS o_modifiedTime
  FROM AppSECloudMapping
 WHERE sourceCloudId = @sourceCloudId
 ORDER BY previewCloudId
SET NOCOUNT OFF)");

// A client's analytics settings with its pseudo client: one row when the
// client has settings, none otherwise. Names come from the client's row
// (the display name falls back to the name). The three selectors are
// reserved.
const bool s_analytics = krdb::registerProcedureBody(
    "DMSGetAnalyticsMA", "@clientId int, @selector1 int, @selector2 int, @selector3 int", R"(
SET NOCOUNT ON
SELECT a.clientId AS o_clientId, ISNULL(c.name, N'') AS o_clientName, ISNULL(c.net_hostname, N'') AS o_hostName,
       a.clientType AS o_clientType, a.nodeStatus AS o_nodeStatus, a.isCAEnabled AS o_isCAEnabled,
       a.jvmMax AS o_jvmMax, a.caPortNo AS o_caPortNo, a.caURL AS o_caURL, a.indexLocation AS o_indexLocation,
       ISNULL(NULLIF(c.displayName, N''), ISNULL(c.name, N'')) AS o_clientDisplayName, a.cloudId AS o_cloudIdId,
       a.pseudoClientId AS o_pseudoClientId, a.cloudStatus AS o_cloudStatus
  FROM DMSAnalyticsClient a LEFT JOIN APP_Client c ON c.id = a.clientId
 WHERE a.clientId = @clientId
SET NOCOUNT OFF)");

}  // namespace
