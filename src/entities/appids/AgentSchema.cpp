// Stored procedures of the agent interface, kept in the configuration
// database's procedure catalog: the agent row of a client and agent type
// (its id alone, or with status and ccp values), and the versioned write of
// one agent property.
//
// A client may hold more than one row of one agent type (nothing refuses a
// second one); the two readers then answer the row not marked deleted
// (status bit 2) before a deleted one, and the lowest id among equals.
#include "coretables/PropertyInsertProcedure.h"
#include "db/layer/DBschema.h"

namespace {

// The property rows of an owner, of one name, current or not; a client's agent rows.
const bool s_propertyIndexes = krdb::registerSchemaSql(
    krdb::kSchemaIndexes, "APP_WLAProp indexes",
    "CREATE INDEX IF NOT EXISTS \"APP_WLAProp_owner_name\" ON \"APP_WLAProp\" (\"componentNameId\", \"attrName\", \"modified\");"
    "CREATE INDEX IF NOT EXISTS \"APP_WLAName_client\" ON \"APP_WLAName\" (\"clientId\", \"appTypeId\");");

const bool s_getWlaNameId = krdb::registerProcedureBody("APPGetWLANameId", "@clientId int, @appTypeId int", R"(
SET NOCOUNT ON
SELECT TOP 1 id AS wlaNameId
  FROM APP_WLAName
 WHERE clientId = @clientId AND appTypeId = @appTypeId
 ORDER BY CASE WHEN (status & 2) = 0 THEN 0 ELSE 1 END, id
SET NOCOUNT OFF)");

const bool s_getWlaNameInfo = krdb::registerProcedureBody("APPGetWLANameInfo", "@clientId int, @appTypeId int", R"(
SET NOCOUNT ON
SELECT TOP 1 id, status, ccpId, ccpTime
  FROM APP_WLAName
 WHERE clientId = @clientId AND appTypeId = @appTypeId
 ORDER BY CASE WHEN (status & 2) = 0 THEN 0 ELSE 1 END, id
SET NOCOUNT OFF)");

// One property of an agent, as every property table writes one; the owner is
// the agent's APP_WLAName row.
const bool s_insertWlaProp = krdb::registerPropertyInsertProcedure(
    "AppInsertWlaProp",
    "@owner int, @preservePIT int, @time int, @name nvarchar(2048), @type int, @value nvarchar(max)",
    krdb::PropertyTableShape{"APP_WLAProp", "attrName", "attrVal", "componentNameId", "APP_WLAName", "Agent",
                             "attrType", nullptr, true, ", ccpId", ", 0", false});

}  // namespace
