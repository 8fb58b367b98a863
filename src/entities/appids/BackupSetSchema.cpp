// Stored procedures of the backup-set interface, kept in the configuration
// database's procedure catalog: the sibling-name check of a rename, and the
// versioned write of one backup-set property (the body every property table
// shares, generated for APP_BackupSetProp).
#include "coretables/PropertyInsertProcedure.h"
#include "db/layer/DBschema.h"

namespace {

// The property rows of an owner, of one name, current or not.
const bool s_propertyIndexes = krdb::registerSchemaSql(
    krdb::kSchemaIndexes, "APP_BackupSetProp indexes",
    "CREATE INDEX IF NOT EXISTS \"APP_BackupSetProp_owner_name\" ON \"APP_BackupSetProp\" (\"componentNameId\", \"attrName\", \"modified\");");

// Siblings are the backup sets that hang off the same client, agent type and
// instance (through their application ids); the names compare as the
// database compares texts.
const bool s_findSiblings = krdb::registerProcedureBody(
    "AppFindSiblingBackupSets", "@backupSetId int, @backupSetName nvarchar(256)", R"(
SET NOCOUNT ON
SELECT DISTINCT bs.id AS siblingBackupSetId, bs.name AS siblingBackupSetName
  FROM APP_Application mine
  JOIN APP_Application other
    ON other.clientId = mine.clientId AND other.appTypeId = mine.appTypeId
   AND other.instance = mine.instance AND other.backupSet <> mine.backupSet
  JOIN APP_BackupSetName bs ON bs.id = other.backupSet
 WHERE mine.backupSet = @backupSetId AND bs.name = @backupSetName
SET NOCOUNT OFF)");

const bool s_insertBackupSetProp = krdb::registerPropertyInsertProcedure(
    "AppInsertBkupSetProp",
    "@owner int, @preservePIT int, @time int, @name nvarchar(2048), @type int, @value nvarchar(max)",
    krdb::PropertyTableShape{"APP_BackupSetProp", "attrName", "attrVal", "componentNameId", "APP_BackupSetName",
                             "Backupset", "attrType", nullptr, true, ", ccpId", ", 0", false});

}  // namespace
