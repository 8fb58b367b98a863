// Procedure bodies of the credential operations, stored in the embedded
// database's procedure catalogue when a database is created. The tables
// they read, APP_Credentials and APP_CredentialAssoc, come from their
// bindings' declarations.
#include "db/DBschema.h"

namespace {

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
