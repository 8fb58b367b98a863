// Tables and procedure bodies of the facade's Exchange support, stored in the
// configuration database when it is created:
//
//   APP_ExchMailbox         one Exchange entry of a user: userName, isMailbox
//                           (1 a mailbox, 0 another kind of entry),
//                           domainName, mailboxName, mailboxGUID, and the
//                           clientId, appTypeId, instanceId and backupSetId
//                           under which it is protected.
//   APP_ExchMailboxHistory  one span of a mailbox's history: mailboxId (id of
//                           APP_ExchMailbox), backupSetId, fromTime, endTime
//                           (seconds since 1970).
//
// AppMoveInstance checks everything before it writes: it either moves every
// application id of the instance and agent type from the source client to
// the target client in one statement, or changes nothing and answers a
// non-zero retCode with its text.
#include "db/layer/DBschema.h"

namespace {

const bool s_tables = krdb::registerSchemaSql(
    krdb::kSchemaTables, "Exchange support tables",
    "CREATE TABLE IF NOT EXISTS \"APP_ExchMailbox\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"userName\" TEXT COLLATE KRNOCASE NOT NULL,"
    " \"isMailbox\" INTEGER NOT NULL DEFAULT 1, \"domainName\" TEXT COLLATE KRNOCASE,"
    " \"mailboxName\" TEXT COLLATE KRNOCASE, \"mailboxGUID\" TEXT COLLATE KRNOCASE,"
    " \"clientId\" INTEGER NOT NULL, \"appTypeId\" INTEGER NOT NULL, \"instanceId\" INTEGER NOT NULL,"
    " \"backupSetId\" INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS \"APP_ExchMailbox_user\" ON \"APP_ExchMailbox\" (\"userName\");"
    "CREATE INDEX IF NOT EXISTS \"APP_ExchMailbox_name\" ON \"APP_ExchMailbox\" (\"mailboxName\");"
    "CREATE TABLE IF NOT EXISTS \"APP_ExchMailboxHistory\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"mailboxId\" INTEGER NOT NULL,"
    " \"backupSetId\" INTEGER NOT NULL, \"fromTime\" INTEGER NOT NULL, \"endTime\" INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS \"APP_ExchMailboxHistory_mailbox\" ON \"APP_ExchMailboxHistory\" (\"mailboxId\");");

const bool s_domains = krdb::registerProcedureBody("AppGetExMBDomain", "@userName nvarchar(1024), @isMB int", R"(
SET NOCOUNT ON
SELECT M.domainName AS domainName, M.clientId AS clientId, M.appTypeId AS appTypeId, M.instanceId AS instanceId,
       M.backupSetId AS backupsetId, C.name AS clientName
  FROM APP_ExchMailbox M, APP_Client C
 WHERE C.id = M.clientId AND M.userName = @userName AND M.isMailbox = @isMB
 ORDER BY M.id
SET NOCOUNT OFF)");

const bool s_history = krdb::registerProcedureBody(
    "AppGetExchangeMailboxHistory", "@mailboxName nvarchar(2048), @bsetId int, @fromTime int, @endTime int", R"(
SET NOCOUNT ON
SELECT H.mailboxId AS o_mailboxId, H.backupSetId AS o_bsetId, H.fromTime AS o_fromTime, H.endTime AS o_endTime,
       M.mailboxName AS o_mailboxName, M.mailboxGUID AS o_mailboxGUID
  FROM APP_ExchMailboxHistory H, APP_ExchMailbox M
 WHERE M.id = H.mailboxId AND M.mailboxName = @mailboxName AND H.backupSetId = @bsetId
   AND H.fromTime <= @endTime AND H.endTime >= @fromTime
 ORDER BY H.fromTime, H.id
SET NOCOUNT OFF)");

// A client name two clients share is the later client's (the last row in
// id order), the same on every engine.
const bool s_move = krdb::registerProcedureBody(
    "AppMoveInstance",
    "@instanceName nvarchar(1024), @sourceClient nvarchar(510), @targetClient nvarchar(510), @appType int", R"(
SET NOCOUNT ON
DECLARE @source int, @target int, @moved int
SELECT @source = id FROM APP_Client WHERE name = @sourceClient ORDER BY id
IF @source IS NULL
BEGIN
    SELECT 1 AS retCode, N'Source client [' + @sourceClient + N'] does not exist.' AS infoString
    RETURN
END
SELECT @target = id FROM APP_Client WHERE name = @targetClient ORDER BY id
IF @target IS NULL
BEGIN
    SELECT 2 AS retCode, N'Target client [' + @targetClient + N'] does not exist.' AS infoString
    RETURN
END
IF @source = @target
BEGIN
    SELECT 3 AS retCode, N'Source and target are the same client [' + @sourceClient + N'].' AS infoString
    RETURN
END
IF NOT EXISTS (SELECT 1 FROM APP_Application A, APP_InstanceName I
                WHERE A.instance = I.id AND I.name = @instanceName AND A.clientId = @source AND A.appTypeId = @appType)
BEGIN
    SELECT 4 AS retCode, N'Instance [' + @instanceName + N'] of agent type [' + CAST(@appType AS nvarchar(12)) +
           N'] does not exist on client [' + @sourceClient + N'].' AS infoString
    RETURN
END
IF EXISTS (SELECT 1 FROM APP_Application A, APP_InstanceName I
            WHERE A.instance = I.id AND I.name = @instanceName AND A.clientId = @target AND A.appTypeId = @appType)
BEGIN
    SELECT 5 AS retCode, N'Client [' + @targetClient + N'] already has an instance [' + @instanceName +
           N'] of agent type [' + CAST(@appType AS nvarchar(12)) + N'].' AS infoString
    RETURN
END
UPDATE APP_Application SET clientId = @target
 WHERE clientId = @source AND appTypeId = @appType
   AND instance IN (SELECT id FROM APP_InstanceName WHERE name = @instanceName)
SET @moved = @@ROWCOUNT
SELECT 0 AS retCode, N'Moved instance [' + @instanceName + N'] with ' + CAST(@moved AS nvarchar(12)) +
       N' application ids from client [' + @sourceClient + N'] to client [' + @targetClient + N'].' AS infoString
SET NOCOUNT OFF)");

}  // namespace
