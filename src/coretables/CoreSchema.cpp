// Objects of the embedded configuration database that the core tables'
// declarations (include/Db/Tbl) do not produce themselves: tables they
// reference that no binding declares, the global-parameter fallback view,
// and the rows every installation starts with.
//
// The referenced tables are created only if missing, so a binding that
// declares one of them takes precedence over the definition here.
#include "db/DBschema.h"

namespace {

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
