// Procedure bodies of the main facade's client files, stored in the embedded
// database's procedure catalogue when a database is created, and the table
// they keep.
//
// AppClientFile (clientId, fileName, content): the files stored for a
// client, one per name (names compared as the server compares them).
#include "db/layer/DBschema.h"

namespace {

const bool s_clientFileTable = krdb::registerSchemaSql(
    krdb::kSchemaTables, "client file table",
    "CREATE TABLE IF NOT EXISTS \"AppClientFile\" ("
    " \"clientId\" INTEGER NOT NULL,"
    " \"fileName\" TEXT COLLATE KRNOCASE NOT NULL,"
    " \"content\" TEXT,"
    " PRIMARY KEY (\"clientId\", \"fileName\"));");

// Replaces the client's file of that name.
const bool s_storeClientFile = krdb::registerProcedureBody(
    "AppStoreClientFile", "@clientId int, @fileName nvarchar(max), @content nvarchar(max)",
    "SET NOCOUNT ON\n"
    "DELETE FROM AppClientFile WHERE clientId = @clientId AND fileName = @fileName\n"
    "INSERT INTO AppClientFile (clientId, fileName, content) VALUES (@clientId, @fileName, @content)\n"
    "SET NOCOUNT OFF");

// o_errorCode 0 when the client has a file of that name, 1 otherwise. The
// content input is not compared.
const bool s_fetchClientFile = krdb::registerProcedureBody(
    "AppFetchClientFile", "@clientId int, @fileName nvarchar(max), @content nvarchar(max)",
    "SET NOCOUNT ON\n"
    "IF EXISTS (SELECT 1 FROM AppClientFile WHERE clientId = @clientId AND fileName = @fileName)\n"
    "    SELECT 0 AS o_errorCode\n"
    "ELSE\n"
    "    SELECT 1 AS o_errorCode\n"
    "SET NOCOUNT OFF");

}  // namespace
