// Objects of the embedded configuration database that the core tables'
// declarations (include/Db/Tbl) do not produce themselves: tables they
// reference that no binding declares, the global-parameter fallback view,
// and the rows every installation starts with.
//
// The referenced tables are created only if missing, so a binding that
// declares one of them takes precedence over the definition here.
#include "db/layer/DBschema.h"

namespace {

// The filters of the core tables' look-ups, so that their cost follows the
// rows they find, not the size of the database: clients by name, host name
// and GUID; application ids by their chain (client, agent type, instance,
// backup set, subclient name), by backup set, by instance and by GUID;
// entity names; group membership from either side; extended and component
// properties by owner.
const bool s_coreIndexes = krdb::registerSchemaSql(
    krdb::kSchemaIndexes, "core indexes",
    "CREATE INDEX IF NOT EXISTS \"APP_Client_name\" ON \"APP_Client\" (\"name\");"
    "CREATE INDEX IF NOT EXISTS \"APP_Client_host\" ON \"APP_Client\" (\"net_hostname\");"
    "CREATE INDEX IF NOT EXISTS \"APP_Client_guid\" ON \"APP_Client\" (\"GUID\");"
    "CREATE INDEX IF NOT EXISTS \"APP_Application_chain\" ON \"APP_Application\" (\"clientId\", \"appTypeId\", \"instance\", \"backupSet\", \"subclientName\");"
    "CREATE INDEX IF NOT EXISTS \"APP_Application_backupSet\" ON \"APP_Application\" (\"backupSet\");"
    "CREATE INDEX IF NOT EXISTS \"APP_Application_instance\" ON \"APP_Application\" (\"instance\");"
    "CREATE INDEX IF NOT EXISTS \"APP_Application_guid\" ON \"APP_Application\" (\"GUID\");"
    "CREATE INDEX IF NOT EXISTS \"APP_BackupSetName_name\" ON \"APP_BackupSetName\" (\"name\");"
    "CREATE INDEX IF NOT EXISTS \"APP_InstanceName_name\" ON \"APP_InstanceName\" (\"name\");"
    "CREATE INDEX IF NOT EXISTS \"APP_ClientGroupAssoc_group\" ON \"APP_ClientGroupAssoc\" (\"clientGroupId\");"
    "CREATE INDEX IF NOT EXISTS \"APP_ClientGroupAssoc_client\" ON \"APP_ClientGroupAssoc\" (\"clientId\");"
    "CREATE INDEX IF NOT EXISTS \"APP_ExtendedProperties_owner\" ON \"APP_ExtendedProperties\" (\"clientId\", \"appTypeId\", \"instance\", \"backupSet\", \"subclientId\", \"attrName\");"
    "CREATE INDEX IF NOT EXISTS \"APP_ComponentProp_owner\" ON \"APP_ComponentProp\" (\"componentId\", \"componentType\", \"propertyTypeId\");");

// Software releases: what APP_Client.releaseId names.
const bool s_referencedTables = krdb::registerSchemaSql(
    krdb::kSchemaTables, "core referenced tables",
    "CREATE TABLE IF NOT EXISTS \"simAllTessarRel\" (\"id\" INTEGER PRIMARY KEY);");

// Where a global-parameter read that finds no current version looks next:
// the current name/value pairs.
const bool s_views = krdb::registerSchemaSql(
    krdb::kSchemaViews, "core views",
    "CREATE VIEW IF NOT EXISTS \"AppGlobalParam\" AS"
    " SELECT \"name\", \"value\" FROM \"QVGlobalParam\" WHERE \"modified\" = 0;");

// The local Orvane (id 2) and the central server's own client (id 2). Kept
// if they are already there, so completing an existing database is harmless.
const bool s_seedRows = krdb::registerSchemaSql(
    krdb::kSchemaSeedRows, "core seed rows",
    "INSERT OR IGNORE INTO \"APP_Client\" (\"id\") VALUES (2);"
    "INSERT OR IGNORE INTO \"APP_Orvane\" (\"id\", \"clientId\") VALUES (2, 2);");

}  // namespace
