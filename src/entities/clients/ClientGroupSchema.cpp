// The network-information removal procedure, kept in the configuration
// database's procedure catalog: the firewall rows of one client or one
// client group (on either side of a restriction) and its simple firewall
// setting. Exactly one id must be non-zero: a zero id would otherwise match
// every row kept for the other kind of entity.
#include "db/layer/DBschema.h"

namespace {

const bool s_deleteNetworkInformation = krdb::registerProcedureBody(
    "AppDeleteNetworkInformation", "@clientId int, @clientGroupId int", R"(
SET NOCOUNT ON
IF (@clientId = 0 AND @clientGroupId = 0) OR (@clientId <> 0 AND @clientGroupId <> 0)
BEGIN
    SELECT 1 AS o_errorCode, N'Exactly one of the client id and the client group id must be given.' AS o_errorMsg
    RETURN
END
IF @clientId <> 0
BEGIN
    DELETE FROM APP_Firewall WHERE clientId = @clientId OR forClientId = @clientId
    DELETE FROM App_FWTrivialConfig WHERE clientId = @clientId
END
ELSE
BEGIN
    DELETE FROM APP_Firewall WHERE clientGroupId = @clientGroupId OR forClientGroupId = @clientGroupId
    DELETE FROM App_FWTrivialConfig WHERE clientGroupId = @clientGroupId
END
SELECT 0 AS o_errorCode, NULL AS o_errorMsg
SET NOCOUNT OFF)");

}  // namespace
