// Procedures behind the "Client Geo Location" client property, created with
// every configuration database: pruning the property's history, setting an
// entity's additional setting (APP_AdvanceSettings), and the two plan steps
// of region tagging. The plan tables are not part of this database: those
// two procedures answer as for an entity no plan rule applies to (no
// association made, no error) and change nothing.
#include "db/layer/DBschema.h"

namespace {

// Keeps the @keep newest versions of the client's "Client Geo Location"
// (the current row always) and deletes the older ones.
const bool s_pruneGeoLocations = krdb::registerProcedureBody("AppPruneGeoLocations", "@clientId int, @keep int", R"(
SET NOCOUNT ON
DELETE FROM APP_ClientProp
 WHERE componentNameId = @clientId AND attrName = N'Client Geo Location' AND modified <> 0
   AND (SELECT COUNT(*) FROM APP_ClientProp N
         WHERE N.componentNameId = @clientId AND N.attrName = N'Client Geo Location'
           AND N.id > APP_ClientProp.id) >= @keep
SET NOCOUNT OFF)");

// The live setting of the entity under (key, path) takes the type, value and
// enabled flag; without one a new row is added. errorCode 0.
const bool s_setAdditionalSetting = krdb::registerProcedureBody(
    "AppSetAdditionalSettingsForEntity",
    "@entityId int, @entityType int, @keyName nvarchar(512), @relativePath nvarchar(4096), @type nvarchar(80), "
    "@value nvarchar(max), @enabled int, @comment nvarchar(max)",
    R"(
SET NOCOUNT ON
IF EXISTS (SELECT 1 FROM APP_AdvanceSettings WHERE entityId = @entityId AND entityType = @entityType
            AND keyName = @keyName AND relativePath = @relativePath AND deleted = 0)
    UPDATE APP_AdvanceSettings SET type = @type, value = @value, enabled = @enabled
     WHERE entityId = @entityId AND entityType = @entityType AND keyName = @keyName
       AND relativePath = @relativePath AND deleted = 0
ELSE
    INSERT INTO APP_AdvanceSettings (entityId, keyName, type, relativePath, value, enabled, deleted, entityType,
                                     sourceId, sourceEntityType)
    VALUES (@entityId, @keyName, @type, @relativePath, @value, @enabled, 0, @entityType, 0, 0)
SELECT 0 AS errorCode
SET NOCOUNT OFF)");

const bool s_planDeferAssociation = krdb::registerProcedureBody(
    "AppPlanDeferEntityAssociationSetV2",
    "@entityType int, @entityId int, @option1 int, @option2 int, @option3 int, @option4 int, @option5 int", R"(
SET NOCOUNT ON
SELECT 0 AS rowsAffected
SET NOCOUNT OFF)");

const bool s_planRuleFields = krdb::registerProcedureBody(
    "PlanRuleGetFieldsValuesForEntityV2",
    "@entityId int, @entityType int, @option1 int, @option2 int, @fields nvarchar(max)", R"(
SET NOCOUNT ON
SELECT 0 AS errorCode, N'' AS errorMsg
SET NOCOUNT OFF)");

}  // namespace
