// What the cloud operations find in a fresh database beside the tables their
// bindings declare: the cloud and core-role tables that their conditions
// name, the table of content-indexing tags, the indexes the cloud filters
// use, and the bodies of the cloud procedures.
//
// DMSCloud lists the clouds whose cores do not report to the component
// properties (their cores' sizes are not counted for a search server);
// DMSCloudCoreRole gives the roles of a cloud's cores (role 2: an
// analytics cloud). APP_CIEntityTag holds the tags of a content-indexing
// entity (entity id, entity type), in tag-id order.
#include "db/DBschema.h"

namespace {

const bool s_tables = krdb::registerSchemaSql(
    krdb::kSchemaTables, "Cloud tables",
    "CREATE TABLE IF NOT EXISTS \"DMSCloud\" (\"CloudId\" INTEGER NOT NULL PRIMARY KEY);"
    "CREATE TABLE IF NOT EXISTS \"DMSCloudCoreRole\" (\"CloudId\" INTEGER NOT NULL, \"roleId\" INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS \"DMSCloudCoreRole_cloud\" ON \"DMSCloudCoreRole\" (\"CloudId\", \"roleId\");"
    "CREATE TABLE IF NOT EXISTS \"APP_CIEntityTag\" (\"entityId\" INTEGER NOT NULL, \"entityType\" INTEGER NOT NULL,"
    " \"tagId\" INTEGER NOT NULL, \"tagName\" TEXT COLLATE KRNOCASE NOT NULL,"
    " PRIMARY KEY (\"entityId\", \"entityType\", \"tagId\"));");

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

}  // namespace
