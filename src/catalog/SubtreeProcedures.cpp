// The database objects behind the cascaded delete and undelete of a subtree,
// created with every configuration database: the table of virtual-machine
// backup sets under a parent backup set, the procedure that deconfigures (or
// configures again) the virtual-machine backup sets listed in a temporary
// table, the undelete procedure and the procedure that retires the
// full-backup reference times of a subtree. The time function the batches
// call is registered with the library itself.
#include "foundation/AppConstants.h"
#include "db/layer/DBschema.h"
#include "db/tsql/Tsql.h"

#include <cstdio>
#include <ctime>
#include <string>

namespace {

// dbo.getUnixTime(d): seconds since 1970 of a UTC date and time ("YYYY-MM-DD
// HH:MM:SS[.fff]", as GetUTCDate gives it); null for null or another text.
tsql::Value unixTimeOf(const std::vector<tsql::Value>& args) {
    const tsql::Value& d = args[0];
    if (d.type == tsql::Value::Type::Integer) return d;
    if (d.type != tsql::Value::Type::Text) return tsql::Value::null();
    std::tm t{};
    int n = std::sscanf(d.s.c_str(), "%d-%d-%d%*[ T]%d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                        &t.tm_min, &t.tm_sec);
    if (n != 3 && n < 5) return tsql::Value::null();
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return tsql::Value::integer(static_cast<int64_t>(timegm(&t)));
}

// Registered when the library loads, not as a schema step: schema steps run
// only where a database is created or completed, and every process that
// opens an existing database runs the batches that call it.
const bool s_unixTime = (tsql::registerScalarFunction("getUnixTime", 1, unixTimeOf), true);

// One row per virtual machine protected under a parent backup set: the
// machine's client and its own (child) backup set.
const bool s_vmBackupSet = krdb::registerSchemaSql(
    krdb::kSchemaTables, "APP_VMBackupSet",
    "CREATE TABLE IF NOT EXISTS \"APP_VMBackupSet\" ("
    " \"ParentBackupSetId\" INTEGER NOT NULL, \"VMClientId\" INTEGER NOT NULL,"
    " \"ChildBackupSetId\" INTEGER NOT NULL,"
    " PRIMARY KEY (\"ParentBackupSetId\", \"VMClientId\", \"ChildBackupSetId\"));");

// Reads the caller's #ConfigureOrDeConfigureVMBackupsets_vmClientIdList:
// 0 marks the listed backup sets deleted, any other value clears the mark.
const bool s_configureVm = krdb::registerProcedureBody("ConfigureOrDeConfigureVMBackupsets", "@configure int", R"(
SET NOCOUNT ON
IF @configure = 0
    UPDATE APP_BackupSetName SET status = status | 2
     WHERE id IN (SELECT vmBackupSetId FROM #ConfigureOrDeConfigureVMBackupsets_vmClientIdList)
ELSE
    UPDATE APP_BackupSetName SET status = status & ~2
     WHERE id IN (SELECT vmBackupSetId FROM #ConfigureOrDeConfigureVMBackupsets_vmClientIdList)
SET NOCOUNT OFF)");

// The subclients below a root as the cascaded delete selects them: at level 2
// the agent's rows (agent type @id on client @clientId), otherwise those
// whose level column (1 client, 3 instance, 4 backup set, 5 application id)
// is @id.
#define KR_SUBTREE_ROWS(ID)                                                                            \
    "((@level = 2 AND appTypeId = " ID " AND clientId = @clientId) OR (@level <> 2 AND " ID " = "      \
    "CASE @level WHEN 1 THEN clientId WHEN 3 THEN instance WHEN 4 THEN backupset WHEN 5 THEN id END))"

// Undoes what the cascaded delete marked at the root's level: subclient,
// backup-set (with their virtual-machine backup sets), instance and agent
// status bits cleared, "Subclient Deconfigured Time" retired, the client's
// markers back to '0'. A root that does not exist answers errorCode 1.
const bool s_undelete = krdb::registerProcedureBody("AppUndelAllEntities", "@id int, @clientId int, @level int",
    "SET NOCOUNT ON\n"
    "DECLARE @now BIGINT\n"
    "SET @now = dbo.getUnixTime(GetUTCDate())\n"
    "DECLARE @found int\n"
    "SET @found = 0\n"
    "IF @level = 1 AND EXISTS (SELECT 1 FROM APP_Client WHERE id = @id) SET @found = 1\n"
    "IF @level = 2 AND EXISTS (SELECT 1 FROM APP_WLAName WHERE appTypeId = @id AND clientId = @clientId) SET @found = 1\n"
    "IF @level = 3 AND EXISTS (SELECT 1 FROM APP_InstanceName WHERE id = @id) SET @found = 1\n"
    "IF @level = 4 AND EXISTS (SELECT 1 FROM APP_BackupSetName WHERE id = @id) SET @found = 1\n"
    "IF @level = 5 AND EXISTS (SELECT 1 FROM APP_Application WHERE id = @id) SET @found = 1\n"
    "IF @found = 0\n"
    "BEGIN\n"
    "    SELECT 1 AS errorCode, N'There is no entity ' + LTRIM(STR(@id)) + N' of level ' + LTRIM(STR(@level))\n"
    "           + N' to undelete.' AS errorString\n"
    "    RETURN\n"
    "END\n"
    "UPDATE APP_SubClientProp SET modified = @now\n"
    " WHERE attrName = N'Subclient Deconfigured Time' AND cs_attrName = checksum(N'Subclient Deconfigured Time')\n"
    "   AND modified = 0\n"
    "   AND componentNameId IN (SELECT id FROM APP_Application WHERE " KR_SUBTREE_ROWS("@id") ")\n"
    "UPDATE APP_Application SET subclientStatus = subclientStatus & ~2 WHERE " KR_SUBTREE_ROWS("@id") "\n"
    "IF @level <= 4\n"
    "BEGIN\n"
    "    DECLARE @sets TABLE (backupsetid int)\n"
    "    UPDATE APP_BackupSetName SET status = status & ~2\n"
    "     OUTPUT inserted.id INTO @sets (backupsetid)\n"
    "     WHERE id IN (SELECT backupset FROM APP_Application WHERE " KR_SUBTREE_ROWS("@id") ")\n"
    "    IF OBJECT_ID('tempdb.dbo.#ConfigureOrDeConfigureVMBackupsets_vmClientIdList') IS NOT NULL\n"
    "        DROP TABLE #ConfigureOrDeConfigureVMBackupsets_vmClientIdList\n"
    "    CREATE TABLE #ConfigureOrDeConfigureVMBackupsets_vmClientIdList\n"
    "        (vmClientId INT, vmBackupSetId INT, PRIMARY KEY (vmClientId, vmBackupSetId))\n"
    "    INSERT INTO #ConfigureOrDeConfigureVMBackupsets_vmClientIdList (vmClientId, vmBackupSetId)\n"
    "    SELECT VMClientId, ChildBackupSetId FROM APP_VMBackupSet\n"
    "     WHERE ParentBackupSetId IN (SELECT backupsetid FROM @sets)\n"
    "    IF EXISTS (SELECT 1 FROM #ConfigureOrDeConfigureVMBackupsets_vmClientIdList)\n"
    "        EXEC ConfigureOrDeConfigureVMBackupsets 1\n"
    "END\n"
    "IF @level <= 3\n"
    "    UPDATE APP_InstanceName SET status = status & ~2\n"
    "     WHERE id IN (SELECT instance FROM APP_Application WHERE " KR_SUBTREE_ROWS("@id") ")\n"
    "       AND id <> 1 AND (status & 2097152) = 0\n"
    "IF @level = 2\n"
    "    UPDATE APP_WLAName SET status = status & ~2, modified = @now WHERE appTypeId = @id AND clientId = @clientId\n"
    "IF @level = 1\n"
    "    UPDATE APP_ClientProp SET attrVal = '0'\n"
    "     WHERE componentNameId = @id AND attrType = 2 AND attrVal = '1' AND modified = 0\n"
    "       AND (attrName LIKE N'sys:apptype: deleted %' OR attrName IN (N'PlatformDeleted 4', N'deleted'))\n"
    "SELECT 0 AS errorCode, N'' AS errorString\n"
    "SET NOCOUNT OFF");

// Retires the current full-backup reference times of the subclients below
// the root (level, client, entity id); the last two inputs are not used.
const std::string s_removeRefTimesBody =
    "SET NOCOUNT ON\n"
    "UPDATE APP_SubClientProp SET modified = dbo.getUnixTime(GetUTCDate())\n"
    " WHERE attrName = N'" + KR_PROP_FULL_BACKUP_REFTIME + "' AND modified = 0\n"
    "   AND componentNameId IN (SELECT id FROM APP_Application WHERE " KR_SUBTREE_ROWS("@entityId") ")\n"
    "SELECT 0 AS errorCode\n"
    "SET NOCOUNT OFF";
const bool s_removeRefTimes = krdb::registerProcedureBody(
    "AppRemoveBackupRefTimes", "@level int, @clientId int, @entityId int, @subclientId int, @flags int",
    s_removeRefTimesBody.c_str());

}  // namespace
