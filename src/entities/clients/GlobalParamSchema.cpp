// The global-parameter write procedure, kept in the configuration database's
// procedure catalog: the one-property write pattern over QVGlobalParam (no
// owner, no type; the time is the present time).
#include "coretables/PropertyInsertProcedure.h"
#include "db/layer/DBchanges.h"
#include "db/layer/DBschema.h"

namespace {

// The rows of one parameter name, current or not.
const bool s_indexes = krdb::registerSchemaSql(
    krdb::kSchemaIndexes, "global parameter indexes",
    "CREATE INDEX IF NOT EXISTS \"QVGlobalParam_name\" ON \"QVGlobalParam\" (\"name\", \"modified\");");

// The cached parameter is read again once a write moved the change version.
const bool s_counted = krdb::countChangesOf("QVGlobalParam");

const bool s_insertGlobalParam = krdb::registerPropertyInsertProcedure(
    "AppInsertGlobalParam", "@preservePIT int, @reserved int, @name nvarchar(128), @value nvarchar(max)",
    krdb::PropertyTableShape{"QVGlobalParam", "name", "value", nullptr, nullptr, nullptr, nullptr, nullptr, false,
                             "", "", false});

}  // namespace
