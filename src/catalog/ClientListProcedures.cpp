// Procedure bodies of the client and client-group lists, stored in the
// embedded database's procedure catalogue when a database is created.
#include "db/layer/DBschema.h"

namespace {

// 0: every client group; otherwise the groups the client belongs to.
const bool s_listClientGroups = krdb::registerProcedureBody(
    "AppListClientGroups", "@clientId int",
    "SET NOCOUNT ON\n"
    "IF @clientId = 0\n"
    "    SELECT id, name, status, flag FROM APP_ClientGroup ORDER BY id\n"
    "ELSE\n"
    "    SELECT G.id, G.name, G.status, G.flag FROM APP_ClientGroup G, APP_ClientGroupAssoc A\n"
    "     WHERE A.clientGroupId = G.id AND A.clientId = @clientId ORDER BY G.id\n"
    "SET NOCOUNT OFF");

// The clients with an agent of @appTypeId. The other inputs select nothing
// here (the library passes 0 for them).
const bool s_clientListByAppType = krdb::registerProcedureBody(
    "AppGetClientListByAppType", "@scope int, @appTypeId int, @option1 int, @option2 int",
    "SET NOCOUNT ON\n"
    "SELECT C.id, C.name, W.appTypeId, C.displayName FROM APP_Client C, APP_WLAName W\n"
    " WHERE W.clientId = C.id AND W.appTypeId = @appTypeId ORDER BY C.id\n"
    "SET NOCOUNT OFF");

}  // namespace
