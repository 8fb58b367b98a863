// Procedure bodies of the credential operations, stored in the embedded
// database's procedure catalogue when a database is created. The tables
// they read, APP_Credentials and APP_CredentialAssoc, come from their
// bindings' declarations; the grants of users on credentials are the table
// AppCredentialGrant (userId, credentialId, rights) made here: a user has
// rights on a credential when it is an enabled UMUsers row and a grant row
// with non-zero rights names the pair.
#include "db/layer/DBschema.h"

namespace {

const bool s_grantTable = krdb::registerSchemaSql(
    krdb::kSchemaTables, "credential grant table",
    "CREATE TABLE IF NOT EXISTS \"AppCredentialGrant\" ("
    " \"userId\" INTEGER NOT NULL, \"credentialId\" INTEGER NOT NULL, \"rights\" INTEGER NOT NULL DEFAULT 1,"
    " PRIMARY KEY (\"userId\", \"credentialId\"));");

// One row: hasRights 1 or 0; error code 1 with a message for a user that
// does not exist or is disabled.
const bool s_rightsOnCredentials = krdb::registerProcedureBody(
    "AppGetRightsOnCMCredentials", "@userId int, @credentialId int",
    "SET NOCOUNT ON\n"
    "IF NOT EXISTS (SELECT 1 FROM UMUsers WHERE id = @userId AND enabled <> 0)\n"
    "    SELECT 0, 1, N'No enabled user with this id.'\n"
    "ELSE IF EXISTS (SELECT 1 FROM AppCredentialGrant\n"
    "                 WHERE userId = @userId AND credentialId = @credentialId AND rights <> 0)\n"
    "    SELECT 1, 0, N''\n"
    "ELSE\n"
    "    SELECT 0, 0, N''\n"
    "SET NOCOUNT OFF");

// The credential record an association links: user name, password as
// stored, credential-information XML, flags and record type. A credential
// id other than 0 must be the one the association links; otherwise, and for
// an association that does not exist, no row.
const bool s_assocToCredentials = krdb::registerProcedureBody(
    "AppGetAssocToCMCredentials", "@assocId int, @credentialId int",
    "SET NOCOUNT ON\n"
    "SELECT C.userName, C.password, C.credentialInfo, C.flags, C.recordType\n"
    "  FROM APP_CredentialAssoc A, APP_Credentials C\n"
    " WHERE A.assocId = @assocId AND C.credentialId = A.credentialId\n"
    "   AND (@credentialId = 0 OR A.credentialId = @credentialId)\n"
    "SET NOCOUNT OFF");

}  // namespace
