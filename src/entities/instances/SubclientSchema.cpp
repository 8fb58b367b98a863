// Stored procedures of the subclient interface, kept in the configuration
// database's procedure catalog: versioned property and content writes (one
// row at a time, or in bulk from the staging tables), the property read as
// of a time, the company filters, the administrator check and the
// content-group change; plus the tables those procedures keep that no
// binding of this library declares.
//
// Versioning: a current row has modified = 0. With preservePIT a changed or
// removed row is retired (modified = the change time) and a changed value
// gets a new current row, so reads as of an earlier time still see the old
// value; without it the current row is rewritten or deleted in place.
//
// The bulk procedures consume every row staged in their staging table and
// leave it empty. Staged rows are seen only inside the transaction that
// staged them (where writers run side by side, another's stay unseen until
// it commits, and it empties the table of its own rows before that), so
// another call's rows are never among them. They answer one XML element when something
// changed and nothing otherwise; an unknown subclient ends them with an error
// (after the staging table is emptied) so that nothing is written for it.
#include "coretables/PropertyInsertProcedure.h"
#include "db/layer/DBschema.h"

namespace {

// The property rows of a subclient, of one name, current or not; the
// subclients carrying a property (searches by name); the staged rows of a
// name, latest last; a subclient's content entries.
const bool s_indexes = krdb::registerSchemaSql(
    krdb::kSchemaIndexes, "subclient indexes",
    "CREATE INDEX IF NOT EXISTS \"APP_SubClientProp_owner_name\" ON \"APP_SubClientProp\" (\"componentNameId\", \"attrName\", \"modified\");"
    "CREATE INDEX IF NOT EXISTS \"APP_SubClientProp_name\" ON \"APP_SubClientProp\" (\"attrName\", \"modified\");"
    "CREATE INDEX IF NOT EXISTS \"APP_SubClientPropTemp_name\" ON \"APP_SubClientPropTemp\" (\"attrName\", \"id\");"
    "CREATE INDEX IF NOT EXISTS \"APP_ScFilterFile_owner\" ON \"APP_ScFilterFile\" (\"componentNameId\", \"type\", \"fileName\");");

// Company global filters and the companies clients belong to; the current
// content-group definition.
const bool s_tables = krdb::registerSchemaSql(
    krdb::kSchemaTables, "subclient procedure tables",
    "CREATE TABLE IF NOT EXISTS \"APP_CompanyClientAssoc\" ("
    " \"companyId\" INTEGER NOT NULL, \"clientId\" INTEGER NOT NULL PRIMARY KEY);"
    "CREATE TABLE IF NOT EXISTS \"APP_CompanyGlobalFilter\" ("
    " \"companyId\" INTEGER NOT NULL, \"appTypeId\" INTEGER NOT NULL,"
    " \"filterStr\" TEXT COLLATE KRNOCASE, \"filterXml\" TEXT COLLATE KRNOCASE,"
    " PRIMARY KEY (\"companyId\", \"appTypeId\"));"
    "CREATE TABLE IF NOT EXISTS \"APP_ContentGroups\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"definition\" TEXT COLLATE KRNOCASE,"
    " \"userId\" INTEGER NOT NULL DEFAULT 0, \"created\" INTEGER NOT NULL DEFAULT 0,"
    " \"modified\" INTEGER NOT NULL DEFAULT 0);");

// The properties valid at a time: created at or before it and not retired by
// then; time 0 reads the current rows.
const bool s_getProps = krdb::registerProcedureBody("APPGetSubclientProp", "@subclientId int, @time int", R"(
SET NOCOUNT ON
IF @time = 0
    SELECT id AS o_id, attrName AS o_attrName, attrType AS o_attrType, modified AS o_modified,
           created AS o_created, attrVal AS o_attrVal
      FROM APP_SubClientProp
     WHERE componentNameId = @subclientId AND modified = 0
     ORDER BY id
ELSE
    SELECT id AS o_id, attrName AS o_attrName, attrType AS o_attrType, modified AS o_modified,
           created AS o_created, attrVal AS o_attrVal
      FROM APP_SubClientProp
     WHERE componentNameId = @subclientId AND created <= @time AND (modified = 0 OR modified > @time)
     ORDER BY id
SET NOCOUNT OFF)");

// One property of a subclient, as every property table writes one.
const bool s_insertProp = krdb::registerPropertyInsertProcedure(
    "AppInsertSubClientProp",
    "@owner int, @preservePIT int, @time int, @name nvarchar(2048), @type int, @value nvarchar(max)",
    krdb::PropertyTableShape{"APP_SubClientProp", "attrName", "attrVal", "componentNameId", "APP_Application",
                             "Subclient", "attrType", "cs_attrName", true, ", ccpId", ", 0", true});

// The staged properties as one write each (the last staged row of a name wins),
// set-based: with preservePIT retire the changed current rows, add a current
// row for every staged name that has none, and without it rewrite the changed
// current rows in place (after the adding, which gives no staged name a row
// that differs from its staged value). The subclient's claim, the one a single
// property's write takes before it adds a row, keeps two writers that run side
// by side from both adding a name neither saw. The claim comes first, and the
// retiring update stands alone ahead of the insert: on a server the claim goes
// with the check of the body's definition and the owner's check, and the update
// in the insert's exchange. The staged rows are read where they are; a staged
// row wins when no later row stages its name, one look into the index of the
// staged names (a MAX of the name's ids would be a scalar subquery, checked for
// a second row on every staged row). Every other step finds its rows through an
// index too (the subclient's current row of a name), so the merge costs about
// what the rows' own inserts cost, whatever the size of the tables, and the
// procedure creates no table of its own (which would make the connection
// prepare its statements again).
const bool s_addProps =
    krdb::registerProcedureBody("AppAddProps", "@subclientId int, @preservePIT int, @time int", R"(
SET NOCOUNT ON
DECLARE @changed int, @n int
SET @changed = 0
EXEC sp_getapplock @Resource = N'APP_SubClientProp:' + CAST(@subclientId AS nvarchar(20)), @LockMode = N'Exclusive'
IF NOT EXISTS (SELECT 1 FROM APP_Application WHERE id = @subclientId)
BEGIN
    DELETE FROM APP_SubClientPropTemp
    THROW 50000, N'Subclient [' + CAST(@subclientId AS nvarchar(20)) + N'] does not exist.', 1
END
UPDATE APP_SubClientProp SET modified = @time
 WHERE @preservePIT = 1 AND componentNameId = @subclientId AND modified = 0
   AND EXISTS (SELECT 1 FROM APP_SubClientPropTemp s
                WHERE s.attrName = APP_SubClientProp.attrName
                  AND NOT EXISTS (SELECT 1 FROM APP_SubClientPropTemp l WHERE l.attrName = s.attrName AND l.id > s.id)
                  AND (s.attrType <> APP_SubClientProp.attrType
                       OR ISNULL(s.attrVal, N'') <> ISNULL(APP_SubClientProp.attrVal, N'') COLLATE Latin1_General_CS_AS))
INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)
SELECT @subclientId, s.attrName, s.attrType, s.attrVal, @time, 0, 0 FROM APP_SubClientPropTemp s
 WHERE NOT EXISTS (SELECT 1 FROM APP_SubClientPropTemp l WHERE l.attrName = s.attrName AND l.id > s.id)
   AND NOT EXISTS (SELECT 1 FROM APP_SubClientProp p
                    WHERE p.componentNameId = @subclientId AND p.modified = 0 AND p.attrName = s.attrName)
 ORDER BY s.id
SET @n = @@ROWCOUNT
IF @preservePIT = 1
    SET @changed = 0
ELSE
BEGIN
    UPDATE APP_SubClientProp
       SET attrType = (SELECT s.attrType FROM APP_SubClientPropTemp s
                        WHERE s.attrName = APP_SubClientProp.attrName
                          AND NOT EXISTS (SELECT 1 FROM APP_SubClientPropTemp l WHERE l.attrName = s.attrName AND l.id > s.id)),
           attrVal = (SELECT s.attrVal FROM APP_SubClientPropTemp s
                       WHERE s.attrName = APP_SubClientProp.attrName
                         AND NOT EXISTS (SELECT 1 FROM APP_SubClientPropTemp l WHERE l.attrName = s.attrName AND l.id > s.id))
     WHERE componentNameId = @subclientId AND modified = 0
       AND EXISTS (SELECT 1 FROM APP_SubClientPropTemp s
                    WHERE s.attrName = APP_SubClientProp.attrName
                      AND NOT EXISTS (SELECT 1 FROM APP_SubClientPropTemp l WHERE l.attrName = s.attrName AND l.id > s.id)
                      AND (s.attrType <> APP_SubClientProp.attrType
                           OR ISNULL(s.attrVal, N'') <> ISNULL(APP_SubClientProp.attrVal, N'') COLLATE Latin1_General_CS_AS))
    SET @changed = @@ROWCOUNT
END
SET @changed = @changed + @n
DELETE FROM APP_SubClientPropTemp
IF @changed > 0
    SELECT N'<SubclientPropertiesChanged subclientId="' + CAST(@subclientId AS nvarchar(20)) + N'" changed="'
           + CAST(@changed AS nvarchar(20)) + N'"/>'
SET NOCOUNT OFF)");

// Removes the current rows of the staged names (retired with preservePIT).
const bool s_delProps =
    krdb::registerProcedureBody("DelSubclientProp", "@subclientId int, @preservePIT int, @time int", R"(
SET NOCOUNT ON
DECLARE @removed int
IF NOT EXISTS (SELECT 1 FROM APP_Application WHERE id = @subclientId)
BEGIN
    DELETE FROM APP_SubClientPropTemp
    THROW 50000, N'Subclient [' + CAST(@subclientId AS nvarchar(20)) + N'] does not exist.', 1
END
IF @preservePIT = 1
BEGIN
    UPDATE APP_SubClientProp SET modified = @time
     WHERE componentNameId = @subclientId AND modified = 0
       AND attrName IN (SELECT attrName FROM APP_SubClientPropTemp)
    SET @removed = @@ROWCOUNT
END
ELSE
BEGIN
    DELETE FROM APP_SubClientProp
     WHERE componentNameId = @subclientId AND modified = 0
       AND attrName IN (SELECT attrName FROM APP_SubClientPropTemp)
    SET @removed = @@ROWCOUNT
END
DELETE FROM APP_SubClientPropTemp
IF @removed > 0
    SELECT N'<SubclientPropertiesRemoved subclientId="' + CAST(@subclientId AS nvarchar(20)) + N'" removed="'
           + CAST(@removed AS nvarchar(20)) + N'"/>'
SET NOCOUNT OFF)");

// The filters a subclient's company defines for an agent type: one row, the
// filters null when the client belongs to no company or the company defines
// none for that type. Only entity type 7 (application id) is known.
const bool s_companyFilter = krdb::registerProcedureBody(
    "AppGetCompanyGlobalFilter", "@entityId int, @entityType int, @appType int", R"(
SET NOCOUNT ON
DECLARE @clientId int, @companyId int, @filter nvarchar(max), @xml nvarchar(max)
IF @entityType <> 7
BEGIN
    SELECT NULL AS o_filterStr, NULL AS o_filterXml, 2 AS o_errorCode,
           N'Entity type [' + CAST(@entityType AS nvarchar(20)) + N'] is not supported.' AS o_errorMessage
    RETURN
END
SELECT @clientId = clientId FROM APP_Application WHERE id = @entityId
IF @clientId IS NULL
BEGIN
    SELECT NULL AS o_filterStr, NULL AS o_filterXml, 1 AS o_errorCode,
           N'Subclient [' + CAST(@entityId AS nvarchar(20)) + N'] does not exist.' AS o_errorMessage
    RETURN
END
SELECT @companyId = companyId FROM APP_CompanyClientAssoc WHERE clientId = @clientId
IF @companyId IS NOT NULL
    SELECT @filter = filterStr, @xml = filterXml FROM APP_CompanyGlobalFilter
     WHERE companyId = @companyId AND appTypeId = @appType
SELECT @filter AS o_filterStr, @xml AS o_filterXml, 0 AS o_errorCode, NULL AS o_errorMessage
SET NOCOUNT OFF)");

// One content entry removed (retired with preservePIT); a path that is not
// there is no error.
const bool s_delContentByPath = krdb::registerProcedureBody("DelSubclientContentByFilePath",
    "@fileName nvarchar(max), @subclientId int, @type int, @preservePIT int, @time int", R"(
SET NOCOUNT ON
IF @preservePIT = 1
    UPDATE APP_ScFilterFile SET modified = @time
     WHERE componentNameId = @subclientId AND type = @type AND modified = 0 AND fileName = @fileName
ELSE
    DELETE FROM APP_ScFilterFile
     WHERE componentNameId = @subclientId AND type = @type AND modified = 0 AND fileName = @fileName
SELECT 0 AS errorCode
SET NOCOUNT OFF)");

// Removes the subclient's current entries of one type whose paths are staged.
const bool s_delContent = krdb::registerProcedureBody(
    "DelSubclientContent", "@subclientId int, @type int, @preservePIT int, @time int", R"(
SET NOCOUNT ON
DECLARE @removed int
IF NOT EXISTS (SELECT 1 FROM APP_Application WHERE id = @subclientId)
BEGIN
    DELETE FROM APP_ScFilterFileTemp
    THROW 50000, N'Subclient [' + CAST(@subclientId AS nvarchar(20)) + N'] does not exist.', 1
END
IF @preservePIT = 1
BEGIN
    UPDATE APP_ScFilterFile SET modified = @time
     WHERE componentNameId = @subclientId AND type = @type AND modified = 0
       AND fileName IN (SELECT fileName FROM APP_ScFilterFileTemp)
    SET @removed = @@ROWCOUNT
END
ELSE
BEGIN
    DELETE FROM APP_ScFilterFile
     WHERE componentNameId = @subclientId AND type = @type AND modified = 0
       AND fileName IN (SELECT fileName FROM APP_ScFilterFileTemp)
    SET @removed = @@ROWCOUNT
END
DELETE FROM APP_ScFilterFileTemp
IF @removed > 0
    SELECT N'<SubclientContentRemoved subclientId="' + CAST(@subclientId AS nvarchar(20)) + N'" type="'
           + CAST(@type AS nvarchar(20)) + N'" removed="' + CAST(@removed AS nvarchar(20)) + N'"/>'
SET NOCOUNT OFF)");

// One content entry added. A path already present (compared
// case-sensitively when the flag says so) changes nothing and says so.
const bool s_insertContent = krdb::registerProcedureBody("AppInsertSubClientContent",
    "@subclientId int, @caseSensitive int, @type int, @fileName nvarchar(max), @time int, @reserved int", R"(
SET NOCOUNT ON
DECLARE @found int
IF NOT EXISTS (SELECT 1 FROM APP_Application WHERE id = @subclientId)
BEGIN
    SELECT 1 AS errCode, 0 AS hasChanged,
           N'Subclient [' + CAST(@subclientId AS nvarchar(20)) + N'] does not exist.' AS errString
    RETURN
END
IF @caseSensitive = 1
    SELECT @found = id FROM APP_ScFilterFile
     WHERE componentNameId = @subclientId AND type = @type AND modified = 0
       AND fileName = @fileName COLLATE Latin1_General_CS_AS
ELSE
    SELECT @found = id FROM APP_ScFilterFile
     WHERE componentNameId = @subclientId AND type = @type AND modified = 0 AND fileName = @fileName
IF @found IS NOT NULL
BEGIN
    SELECT 0 AS errCode, 0 AS hasChanged, N'Path [' + @fileName + N'] is already in the content.' AS errString
    RETURN
END
INSERT INTO APP_ScFilterFile (componentNameId, type, fileName, created, modified, ccpId)
VALUES (@subclientId, @type, @fileName, @time, 0, 0)
SELECT 0 AS errCode, 1 AS hasChanged, N'' AS errString
SET NOCOUNT OFF)");

// Adds the staged paths that the subclient does not have yet as entries of
// one type (each path once).
const bool s_addContent =
    krdb::registerProcedureBody("AppAddContent", "@subclientId int, @type int, @time int", R"(
SET NOCOUNT ON
DECLARE @added int
IF NOT EXISTS (SELECT 1 FROM APP_Application WHERE id = @subclientId)
BEGIN
    DELETE FROM APP_ScFilterFileTemp
    THROW 50000, N'Subclient [' + CAST(@subclientId AS nvarchar(20)) + N'] does not exist.', 1
END
INSERT INTO APP_ScFilterFile (componentNameId, type, fileName, created, modified, ccpId)
SELECT DISTINCT @subclientId, @type, t.fileName, @time, 0, 0 FROM APP_ScFilterFileTemp t
 WHERE NOT EXISTS (SELECT 1 FROM APP_ScFilterFile f
                    WHERE f.componentNameId = @subclientId AND f.type = @type AND f.modified = 0
                      AND f.fileName = t.fileName)
SET @added = @@ROWCOUNT
DELETE FROM APP_ScFilterFileTemp
IF @added > 0
    SELECT N'<SubclientContentAdded subclientId="' + CAST(@subclientId AS nvarchar(20)) + N'" type="'
           + CAST(@type AS nvarchar(20)) + N'" added="' + CAST(@added AS nvarchar(20)) + N'"/>'
SET NOCOUNT OFF)");

// An administrator is an enabled user with flag 0x40.
const bool s_isAdmin = krdb::registerProcedureBody("sec_isUserAdminCheck", "@userId int", R"(
SET NOCOUNT ON
SELECT CASE WHEN EXISTS (SELECT 1 FROM UMUsers WHERE id = @userId AND enabled = 1 AND (flags & 64) <> 0)
            THEN 1 ELSE 0 END AS isUserAdmin
SET NOCOUNT OFF)");

// Makes the request the current content-group definition, retiring the
// previous one; an empty request is refused.
const bool s_contentGroups = krdb::registerProcedureBody(
    "AppSetContentGroups", "@userId int, @request nvarchar(max)", R"(
SET NOCOUNT ON
DECLARE @now int
IF ISNULL(@request, N'') = N''
BEGIN
    SELECT 1 AS errorCode, N'The content-group request is empty.' AS errorMessage
    RETURN
END
SET @now = DATEDIFF(s, '1970-01-01', GETUTCDATE())
UPDATE APP_ContentGroups SET modified = @now WHERE modified = 0
INSERT INTO APP_ContentGroups (definition, userId, created, modified) VALUES (@request, @userId, @now, 0)
SELECT 0 AS errorCode, N'' AS errorMessage
SET NOCOUNT OFF)");

}  // namespace
