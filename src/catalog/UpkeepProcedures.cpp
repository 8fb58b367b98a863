// Procedure bodies of the main facade's application-id upkeep and pruning,
// stored in the embedded database's procedure catalogue when a database is
// created.
#include "db/layer/DBschema.h"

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

// Job-option rows whose owner row is gone; the answer counts them per kind.
// Only an owner a row names (an id other than 0) whose row no longer exists
// makes it go: operation-window rules of a vanished client, client group,
// instance, backup set or subclient; job error decision rules of a vanished
// client (entity type 3) or client group (28); job-control and table
// filters of a vanished console user, and the shares (security associations
// of entity type 173) of filters that are gone. Rules of the Orvane, of an
// agent type or of a schedule policy name no owner row here and stay.
const bool s_pruneJobOptions = krdb::registerProcedureBody(
    "AppPruneJobOptions", "",
    "SET NOCOUNT ON\n"
    "DECLARE @windows int, @errorRules int, @filters int, @shares int\n"
    "DELETE FROM APP_OpWindowRule\n"
    " WHERE (clientId <> 0 AND clientId NOT IN (SELECT id FROM APP_Client))\n"
    "    OR (clientGroupId <> 0 AND clientGroupId NOT IN (SELECT id FROM APP_ClientGroup))\n"
    "    OR (instanceId <> 0 AND instanceId NOT IN (SELECT id FROM APP_InstanceName))\n"
    "    OR (backupsetId <> 0 AND backupsetId NOT IN (SELECT id FROM APP_BackupSetName))\n"
    "    OR (subclientId <> 0 AND subclientId NOT IN (SELECT id FROM APP_Application))\n"
    "SET @windows = @@ROWCOUNT\n"
    "DELETE FROM APP_JobErrorDecisionRule\n"
    " WHERE (EntityType = 3 AND EntityId NOT IN (SELECT id FROM APP_Client))\n"
    "    OR (EntityType = 28 AND EntityId NOT IN (SELECT id FROM APP_ClientGroup))\n"
    "SET @errorRules = @@ROWCOUNT\n"
    "DELETE FROM APP_JobCtrlFilter WHERE userId <> 0 AND userId NOT IN (SELECT id FROM UMUsers)\n"
    "SET @filters = @@ROWCOUNT\n"
    "DELETE FROM AppSecurityAssociation\n"
    " WHERE entityType = 173 AND entityId NOT IN (SELECT id FROM APP_JobCtrlFilter)\n"
    "SET @shares = @@ROWCOUNT\n"
    "SELECT N'<PrunedJobOptions operationWindowRules=\"' + CAST(@windows AS nvarchar(12)) +\n"
    "       N'\" jobErrorRules=\"' + CAST(@errorRules AS nvarchar(12)) + N'\" jobControlFilters=\"' +\n"
    "       CAST(@filters AS nvarchar(12)) + N'\" filterShares=\"' + CAST(@shares AS nvarchar(12)) + N'\"/>'\n"
    "SET NOCOUNT OFF");

}  // namespace
