// Procedure bodies of the main facade's application-id upkeep and pruning,
// stored in the embedded database's procedure catalogue when a database is
// created.
#include "db/DBschema.h"

namespace {

// Application ids using archive group @sp1 for data or for logs use @sp2
// instead. The time of the move is accepted and not stored.
const bool s_updateAppIdsSPs = krdb::registerProcedureBody(
    "AppUpdateAppIdsSPs", "@sp1 int, @sp2 int, @timeStamp int",
    "SET NOCOUNT ON\n"
    "UPDATE APP_Application SET dataArchGrpID = @sp2 WHERE dataArchGrpID = @sp1\n"
    "UPDATE APP_Application SET logArchGrpID = @sp2 WHERE logArchGrpID = @sp1\n"
    "SET NOCOUNT OFF");

// Property rows of the five property tables whose owner row is gone; the
// answer counts them per table.
const bool s_pruneUnusedData = krdb::registerProcedureBody(
    "AppPruneUnusedData", "",
    "SET NOCOUNT ON\n"
    "DECLARE @client int, @instance int, @backupSet int, @subclient int, @agent int\n"
    "DELETE FROM APP_ClientProp WHERE componentNameId NOT IN (SELECT id FROM APP_Client)\n"
    "SET @client = @@ROWCOUNT\n"
    "DELETE FROM APP_InstanceProp WHERE componentNameId NOT IN (SELECT id FROM APP_InstanceName)\n"
    "SET @instance = @@ROWCOUNT\n"
    "DELETE FROM APP_BackupSetProp WHERE componentNameId NOT IN (SELECT id FROM APP_BackupSetName)\n"
    "SET @backupSet = @@ROWCOUNT\n"
    "DELETE FROM APP_SubClientProp WHERE componentNameId NOT IN (SELECT id FROM APP_Application)\n"
    "SET @subclient = @@ROWCOUNT\n"
    "DELETE FROM APP_WLAProp WHERE componentNameId NOT IN (SELECT id FROM APP_WLAName)\n"
    "SET @agent = @@ROWCOUNT\n"
    "SELECT N'<PrunedProperties client=\"' + CAST(@client AS nvarchar(12)) + N'\" instance=\"' +\n"
    "       CAST(@instance AS nvarchar(12)) + N'\" backupSet=\"' + CAST(@backupSet AS nvarchar(12)) +\n"
    "       N'\" subclient=\"' + CAST(@subclient AS nvarchar(12)) + N'\" agent=\"' + CAST(@agent AS nvarchar(12)) +\n"
    "       N'\"/>'\n"
    "SET NOCOUNT OFF");

// No job-option table is declared yet: nothing to prune, an empty answer.
// Once the operation windows declare their job-option table, this body
// prunes its rows of vanished owners.
const bool s_pruneJobOptions = krdb::registerProcedureBody("AppPruneJobOptions", "",
                                                           "SET NOCOUNT ON\nSELECT N''\nSET NOCOUNT OFF");

}  // namespace
