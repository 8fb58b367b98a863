// The network topology's tables, view and procedure bodies in the embedded
// configuration database, registered as schema steps.
//
// Declared elsewhere and read here: APP_Client (names, network host names,
// GUIDs), APP_ClientGroup and APP_ClientGroupAssoc (groups and members),
// App_FWTrivialConfig (simple firewall, a client's own row or, with clientId
// 0, its client group's), APP_FirewallTPPM (port mappings, current while
// status is 1), App_HTTPProxySettings (HTTP proxies of clients and groups)
// and APP_CompanyClientAssoc (the company of a client).
//
// Tables of this file, one row per fact, all keyed by an id that gives the
// row order:
//   AppFwVpnClientRule (clientId, ruleClientId, pattern, resolvable,
//       connectDirectly): VPN client rules of clientId; ruleClientId names
//       the rule's client (ignored when connectDirectly is non-zero).
//   AppFwVpnRouterRule (clientId, ruleClientId, ruleType, userId,
//       userGroupId, dstName, dstPorts): VPN router rules; ruleClientId 0
//       names no client.
//   AppRcaService (clientId, service): remote-access service words.
//   AppRcaProxy (clientId, proxyId): the remote-access proxy.
//   AppRcaUser (clientId, userId): users admitted to remote access.
//   AppRcaClient (clientId, rcaClientId): remote-access clients.
//   AppRcaMap (clientId, targetId, proxyId): remote-access targets and the
//       proxy client of each.
//   AppFwWildCardProxy (clientGroupId, useWildCardProxy): whether a client
//       group uses a wildcard proxy.
//   AppSmartTopologyClient (clientId, isExternalClient, isProxyClient): a
//       client's place in a smart proxy topology.
//   AppRelatedCompany (companyId, relatedCompanyId): companies related to
//       each other (either way round; a company is related to itself).
//   AppFwPortRange (clientId, startPort, endPort): open port ranges.
//   AppSmartTopologyRestriction (clientId, forClientId, restrictionType):
//       restrictions of the smart network topology between two clients.
//   AppFwOutgoingRoute (clientId, remoteClientId, tunnelPort, isRoaming,
//       additionalPortRanges, generateNwConfig, tunnelPortValid,
//       routeOptions): outgoing routes of clientId with the remote client's
//       connection data and the route's options message (XML); the remote
//       client's daemon port is its APP_Client krdPort.
//   AppFwOptions (clientId, clientGroupId, isDMZ, tunnelConnectionPort,
//       keepAliveSeconds, tunnelInitSeconds, forceSSL, lockDown,
//       bindOpenPortsOnly, isRoamingClient, isExternalOfViaProxyTopology,
//       isProxyOfViaProxyTopology, extendedProperties): firewall options of a
//       client, or with clientId 0 of a client group; extendedProperties is
//       an extended-properties message (XML) or null.
//   AppNetworkThrottleClient (clientId, throttleClientId): the clients of a
//       client's network-throttling configuration.
//   AppNetworkThrottleOption (clientId, options): a client's throttling
//       schedule lists (XML list messages, no width limit).
//   AppNetworkThrottleRestrictionFrom (clientId, fromClientId): the
//       network-throttling restriction-from clients.
//   AppMediaAgent (clientId, orvaneId): the clients that are media agents of
//       an Orvane.
// A client inherits the firewall configuration of the first (smallest id)
// of its client groups that has an options row or a restriction (the view
// AppFwInheritedGroupOfClient).
// APP_Firewall rows restrict one side to the other; each side is a client
// (its id) or, with the client id 0, a client group. A client's restrictions
// are the rows naming itself and those naming the group it inherits; a
// group on the far side stands for each of its members.
// The view AppFwTrivialConfigOfClient gives, per client, the simple
// firewall row in force: its own (the smallest id), else that of the first
// of its client groups that has one.
#include "db/layer/DBschema.h"

#include <string>

namespace {

const bool s_tables = krdb::registerSchemaSql(
    krdb::kSchemaTables, "network topology tables",
    "CREATE TABLE IF NOT EXISTS \"AppFwVpnClientRule\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"clientId\" INTEGER NOT NULL,"
    " \"ruleClientId\" INTEGER NOT NULL DEFAULT 0, \"pattern\" TEXT COLLATE KRNOCASE,"
    " \"resolvable\" INTEGER NOT NULL DEFAULT 0, \"connectDirectly\" INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS \"AppFwVpnRouterRule\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"clientId\" INTEGER NOT NULL,"
    " \"ruleClientId\" INTEGER NOT NULL DEFAULT 0, \"ruleType\" INTEGER NOT NULL DEFAULT 0,"
    " \"userId\" INTEGER NOT NULL DEFAULT 0, \"userGroupId\" INTEGER NOT NULL DEFAULT 0,"
    " \"dstName\" TEXT COLLATE KRNOCASE, \"dstPorts\" TEXT COLLATE KRNOCASE);"
    "CREATE TABLE IF NOT EXISTS \"AppRcaService\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"clientId\" INTEGER NOT NULL, \"service\" INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS \"AppRcaProxy\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"clientId\" INTEGER NOT NULL, \"proxyId\" INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS \"AppRcaUser\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"clientId\" INTEGER NOT NULL, \"userId\" INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS \"AppRcaClient\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"clientId\" INTEGER NOT NULL,"
    " \"rcaClientId\" INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS \"AppRcaMap\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"clientId\" INTEGER NOT NULL,"
    " \"targetId\" INTEGER NOT NULL, \"proxyId\" INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS \"AppFwWildCardProxy\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"clientGroupId\" INTEGER NOT NULL,"
    " \"useWildCardProxy\" INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS \"AppSmartTopologyClient\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"clientId\" INTEGER NOT NULL,"
    " \"isExternalClient\" INTEGER NOT NULL DEFAULT 0, \"isProxyClient\" INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS \"AppRelatedCompany\" ("
    " \"companyId\" INTEGER NOT NULL, \"relatedCompanyId\" INTEGER NOT NULL,"
    " PRIMARY KEY (\"companyId\", \"relatedCompanyId\"));"
    "CREATE TABLE IF NOT EXISTS \"AppFwPortRange\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"clientId\" INTEGER NOT NULL,"
    " \"startPort\" INTEGER NOT NULL, \"endPort\" INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS \"AppSmartTopologyRestriction\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"clientId\" INTEGER NOT NULL,"
    " \"forClientId\" INTEGER NOT NULL, \"restrictionType\" INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS \"AppFwOutgoingRoute\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"clientId\" INTEGER NOT NULL,"
    " \"remoteClientId\" INTEGER NOT NULL, \"tunnelPort\" INTEGER NOT NULL DEFAULT 0,"
    " \"isRoaming\" INTEGER NOT NULL DEFAULT 0, \"additionalPortRanges\" TEXT COLLATE KRNOCASE,"
    " \"generateNwConfig\" INTEGER NOT NULL DEFAULT 0, \"tunnelPortValid\" INTEGER NOT NULL DEFAULT 0,"
    " \"routeOptions\" TEXT COLLATE KRNOCASE);"
    "CREATE TABLE IF NOT EXISTS \"AppFwOptions\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"clientId\" INTEGER NOT NULL DEFAULT 0,"
    " \"clientGroupId\" INTEGER NOT NULL DEFAULT 0, \"isDMZ\" INTEGER NOT NULL DEFAULT 0,"
    " \"tunnelConnectionPort\" INTEGER NOT NULL DEFAULT 0, \"keepAliveSeconds\" INTEGER NOT NULL DEFAULT 0,"
    " \"tunnelInitSeconds\" INTEGER NOT NULL DEFAULT 0, \"forceSSL\" INTEGER NOT NULL DEFAULT 0,"
    " \"lockDown\" INTEGER NOT NULL DEFAULT 0, \"bindOpenPortsOnly\" INTEGER NOT NULL DEFAULT 0,"
    " \"isRoamingClient\" INTEGER NOT NULL DEFAULT 0,"
    " \"isExternalOfViaProxyTopology\" INTEGER NOT NULL DEFAULT 0,"
    " \"isProxyOfViaProxyTopology\" INTEGER NOT NULL DEFAULT 0, \"extendedProperties\" TEXT COLLATE KRNOCASE);"
    "CREATE TABLE IF NOT EXISTS \"AppNetworkThrottleClient\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"clientId\" INTEGER NOT NULL,"
    " \"throttleClientId\" INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS \"AppNetworkThrottleOption\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"clientId\" INTEGER NOT NULL, \"options\" TEXT);"
    "CREATE TABLE IF NOT EXISTS \"AppNetworkThrottleRestrictionFrom\" ("
    " \"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"clientId\" INTEGER NOT NULL,"
    " \"fromClientId\" INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS \"AppMediaAgent\" ("
    " \"clientId\" INTEGER NOT NULL PRIMARY KEY, \"orvaneId\" INTEGER NOT NULL);");

// The look-ups read each of these tables by the client (or client group,
// port-mapping end, provider name) they are asked about.
const bool s_indexes = krdb::registerSchemaSql(
    krdb::kSchemaIndexes, "network topology indexes",
    "CREATE INDEX IF NOT EXISTS \"AppFwVpnClientRule_client\" ON \"AppFwVpnClientRule\" (\"clientId\");"
    "CREATE INDEX IF NOT EXISTS \"AppFwVpnRouterRule_client\" ON \"AppFwVpnRouterRule\" (\"clientId\");"
    "CREATE INDEX IF NOT EXISTS \"AppRcaService_client\" ON \"AppRcaService\" (\"clientId\");"
    "CREATE INDEX IF NOT EXISTS \"AppRcaProxy_client\" ON \"AppRcaProxy\" (\"clientId\");"
    "CREATE INDEX IF NOT EXISTS \"AppRcaUser_client\" ON \"AppRcaUser\" (\"clientId\");"
    "CREATE INDEX IF NOT EXISTS \"AppRcaClient_client\" ON \"AppRcaClient\" (\"clientId\");"
    "CREATE INDEX IF NOT EXISTS \"AppRcaMap_client\" ON \"AppRcaMap\" (\"clientId\");"
    "CREATE INDEX IF NOT EXISTS \"AppFwWildCardProxy_group\" ON \"AppFwWildCardProxy\" (\"clientGroupId\");"
    "CREATE INDEX IF NOT EXISTS \"AppSmartTopologyClient_client\" ON \"AppSmartTopologyClient\" (\"clientId\");"
    "CREATE INDEX IF NOT EXISTS \"AppFwPortRange_client\" ON \"AppFwPortRange\" (\"clientId\");"
    "CREATE INDEX IF NOT EXISTS \"AppSmartTopologyRestriction_client\" ON \"AppSmartTopologyRestriction\" (\"clientId\");"
    "CREATE INDEX IF NOT EXISTS \"AppSmartTopologyRestriction_for\" ON \"AppSmartTopologyRestriction\" (\"forClientId\");"
    "CREATE INDEX IF NOT EXISTS \"AppFwOutgoingRoute_client\" ON \"AppFwOutgoingRoute\" (\"clientId\");"
    "CREATE INDEX IF NOT EXISTS \"AppFwOptions_owner\" ON \"AppFwOptions\" (\"clientId\", \"clientGroupId\");"
    "CREATE INDEX IF NOT EXISTS \"AppNetworkThrottleClient_client\" ON \"AppNetworkThrottleClient\" (\"clientId\");"
    "CREATE INDEX IF NOT EXISTS \"AppNetworkThrottleOption_client\" ON \"AppNetworkThrottleOption\" (\"clientId\");"
    "CREATE INDEX IF NOT EXISTS \"AppNetworkThrottleRestrictionFrom_client\" ON \"AppNetworkThrottleRestrictionFrom\" (\"clientId\");"
    "CREATE INDEX IF NOT EXISTS \"APP_Firewall_client\" ON \"APP_Firewall\" (\"clientId\");"
    "CREATE INDEX IF NOT EXISTS \"APP_Firewall_for\" ON \"APP_Firewall\" (\"forClientId\");"
    "CREATE INDEX IF NOT EXISTS \"APP_Firewall_group\" ON \"APP_Firewall\" (\"clientGroupId\");"
    "CREATE INDEX IF NOT EXISTS \"APP_Firewall_forGroup\" ON \"APP_Firewall\" (\"forClientGroupId\");"
    "CREATE INDEX IF NOT EXISTS \"App_FWTrivialConfig_client\" ON \"App_FWTrivialConfig\" (\"clientId\");"
    "CREATE INDEX IF NOT EXISTS \"App_FWTrivialConfig_group\" ON \"App_FWTrivialConfig\" (\"clientGroupId\");"
    "CREATE INDEX IF NOT EXISTS \"APP_FirewallTPPM_from\" ON \"APP_FirewallTPPM\" (\"fromEntityId\");"
    "CREATE INDEX IF NOT EXISTS \"APP_FirewallTPPM_to\" ON \"APP_FirewallTPPM\" (\"toEntityId\");"
    "CREATE INDEX IF NOT EXISTS \"APP_FirewallTPPM_params\" ON \"APP_FirewallTPPM\" (\"tppmParams\");"
    "CREATE INDEX IF NOT EXISTS \"App_HTTPProxySettings_client\" ON \"App_HTTPProxySettings\" (\"clientId\");"
    "CREATE INDEX IF NOT EXISTS \"App_HTTPProxySettings_group\" ON \"App_HTTPProxySettings\" (\"clientGroupId\");"
    "CREATE INDEX IF NOT EXISTS \"UMDSProviders_domain\" ON \"UMDSProviders\" (\"domainName\");"
    "CREATE INDEX IF NOT EXISTS \"UMDSProviders_host\" ON \"UMDSProviders\" (\"hostName\");");

// The client group whose firewall configuration each client inherits.
const bool s_inheritedGroupView = krdb::registerSchemaSql(
    krdb::kSchemaViews, "inherited firewall group of each client",
    "CREATE VIEW IF NOT EXISTS \"AppFwInheritedGroupOfClient\" AS"
    " SELECT A.clientId AS clientId, MIN(A.clientGroupId) AS clientGroupId FROM APP_ClientGroupAssoc A"
    "  WHERE A.clientGroupId <> 0"
    "    AND (EXISTS (SELECT 1 FROM AppFwOptions O WHERE O.clientId = 0 AND O.clientGroupId = A.clientGroupId)"
    "         OR EXISTS (SELECT 1 FROM APP_Firewall F"
    "                     WHERE F.clientGroupId = A.clientGroupId OR F.forClientGroupId = A.clientGroupId))"
    "  GROUP BY A.clientId;");

const bool s_trivialView = krdb::registerSchemaSql(
    krdb::kSchemaViews, "simple firewall row of each client",
    "CREATE VIEW IF NOT EXISTS \"AppFwTrivialConfigOfClient\" AS"
    " SELECT T.clientId AS clientId, MIN(T.id) AS configId FROM App_FWTrivialConfig T"
    "  WHERE T.clientId <> 0 GROUP BY T.clientId"
    " UNION ALL"
    " SELECT A.clientId AS clientId, MIN(T.id) AS configId"
    "  FROM App_FWTrivialConfig T JOIN APP_ClientGroupAssoc A ON A.clientGroupId = T.clientGroupId"
    "  WHERE T.clientId = 0 AND T.clientGroupId <> 0"
    "    AND NOT EXISTS (SELECT 1 FROM App_FWTrivialConfig O WHERE O.clientId = A.clientId)"
    "  GROUP BY A.clientId;");

// Clients outside a media agent's network: every client other than the
// media agent whose simple firewall row in force is a simple configuration
// with a network type towards media agents. A row naming a client that no
// longer exists has a null name.
const bool s_clientsOutsideMA = krdb::registerProcedureBody(
    "AppGetClientsForMAOutsideMA", "@mediaAgentId int",
    "SET NOCOUNT ON\n"
    "SELECT V.clientId, T.networkWithMA, T.connectionWithMA, T.proxyClientIdMA, C.name\n"
    "  FROM AppFwTrivialConfigOfClient V\n"
    "  JOIN App_FWTrivialConfig T ON T.id = V.configId\n"
    "  LEFT JOIN APP_Client C ON C.id = V.clientId\n"
    " WHERE V.clientId <> @mediaAgentId AND T.isTrivialConfig <> 0 AND T.networkWithMA <> 0\n"
    " ORDER BY V.clientId\n"
    "SET NOCOUNT OFF");

// The current port mappings with the client on either side, in id order;
// the target host name is the mapping's parameter text.
const bool s_tppmForClient = krdb::registerProcedureBody(
    "APPGetTPPMMappingForClient", "@clientId int",
    "SET NOCOUNT ON\n"
    "SELECT M.fromEntityId, ISNULL(F.name, N''), ISNULL(F.net_hostname, N''), ISNULL(F.GUID, N''),\n"
    "       M.fromPortNumber, M.toEntityId, ISNULL(T.name, N''), ISNULL(T.net_hostname, N''),\n"
    "       ISNULL(T.GUID, N''), M.toPortNumber, ISNULL(M.tppmParams, N''), M.tppmType\n"
    "  FROM APP_FirewallTPPM M\n"
    "  LEFT JOIN APP_Client F ON F.id = M.fromEntityId\n"
    "  LEFT JOIN APP_Client T ON T.id = M.toEntityId\n"
    " WHERE M.status = 1 AND (M.fromEntityId = @clientId OR M.toEntityId = @clientId)\n"
    " ORDER BY M.id\n"
    "SET NOCOUNT OFF");

// The simple firewall row in force for the client, with both proxies.
const bool s_trivialDetails = krdb::registerProcedureBody(
    "APPGetFWTrivialFirewallDetails", "@clientId int",
    "SET NOCOUNT ON\n"
    "SELECT T.isTrivialConfig, T.connectionWithHB, T.connectionWithMA, T.networkWithHB, T.networkWithMA,\n"
    "       T.proxyClientIdHB, T.proxyClientIdMA, ISNULL(H.name, N''), ISNULL(M.name, N''),\n"
    "       ISNULL(H.net_hostname, N''), ISNULL(M.net_hostname, N''), ISNULL(H.GUID, N''), ISNULL(M.GUID, N'')\n"
    "  FROM AppFwTrivialConfigOfClient V\n"
    "  JOIN App_FWTrivialConfig T ON T.id = V.configId\n"
    "  LEFT JOIN APP_Client H ON H.id = T.proxyClientIdHB\n"
    "  LEFT JOIN APP_Client M ON M.id = T.proxyClientIdMA\n"
    " WHERE V.clientId = @clientId\n"
    "SET NOCOUNT OFF");

const bool s_vpnClient = krdb::registerProcedureBody(
    "APPGetVpnClient", "@clientId int",
    "SET NOCOUNT ON\n"
    "SELECT R.ruleClientId, ISNULL(C.name, N''), ISNULL(C.net_hostname, N''), ISNULL(C.GUID, N''),\n"
    "       R.pattern, R.resolvable, R.connectDirectly\n"
    "  FROM AppFwVpnClientRule R LEFT JOIN APP_Client C ON C.id = R.ruleClientId\n"
    " WHERE R.clientId = @clientId ORDER BY R.id\n"
    "SET NOCOUNT OFF");

const bool s_vpnRouter = krdb::registerProcedureBody(
    "APPGetVpnRouter", "@clientId int",
    "SET NOCOUNT ON\n"
    "SELECT R.ruleClientId, ISNULL(C.name, N''), ISNULL(C.net_hostname, N''), ISNULL(C.GUID, N''),\n"
    "       R.ruleType, R.userId, R.userGroupId, R.dstName, R.dstPorts\n"
    "  FROM AppFwVpnRouterRule R LEFT JOIN APP_Client C ON C.id = R.ruleClientId\n"
    " WHERE R.clientId = @clientId ORDER BY R.id\n"
    "SET NOCOUNT OFF");

const bool s_rcaServices = krdb::registerProcedureBody(
    "AppGetRCAServices", "@clientId int",
    "SET NOCOUNT ON\n"
    "SELECT service FROM AppRcaService WHERE clientId = @clientId ORDER BY id\n"
    "SET NOCOUNT OFF");

const bool s_rcaProxy = krdb::registerProcedureBody(
    "AppGetRCAProxy", "@clientId int",
    "SET NOCOUNT ON\n"
    "SELECT P.proxyId, ISNULL(C.name, N''), ISNULL(C.net_hostname, N''), ISNULL(C.GUID, N'')\n"
    "  FROM AppRcaProxy P LEFT JOIN APP_Client C ON C.id = P.proxyId\n"
    " WHERE P.clientId = @clientId ORDER BY P.id\n"
    "SET NOCOUNT OFF");

const bool s_rcaUsers = krdb::registerProcedureBody(
    "AppGetRCAUsers", "@clientId int",
    "SET NOCOUNT ON\n"
    "SELECT userId FROM AppRcaUser WHERE clientId = @clientId ORDER BY id\n"
    "SET NOCOUNT OFF");

const bool s_rcaClients = krdb::registerProcedureBody(
    "AppGetRCAClients", "@clientId int",
    "SET NOCOUNT ON\n"
    "SELECT R.rcaClientId, ISNULL(C.name, N''), ISNULL(C.net_hostname, N''), ISNULL(C.GUID, N'')\n"
    "  FROM AppRcaClient R LEFT JOIN APP_Client C ON C.id = R.rcaClientId\n"
    " WHERE R.clientId = @clientId ORDER BY R.id\n"
    "SET NOCOUNT OFF");

const bool s_rcaMap = krdb::registerProcedureBody(
    "AppGetRCAMap", "@clientId int",
    "SET NOCOUNT ON\n"
    "SELECT M.targetId, ISNULL(T.name, N''), ISNULL(T.net_hostname, N''), ISNULL(T.GUID, N''),\n"
    "       M.proxyId, ISNULL(P.name, N''), ISNULL(P.net_hostname, N''), ISNULL(P.GUID, N'')\n"
    "  FROM AppRcaMap M LEFT JOIN APP_Client T ON T.id = M.targetId LEFT JOIN APP_Client P ON P.id = M.proxyId\n"
    " WHERE M.clientId = @clientId ORDER BY M.id\n"
    "SET NOCOUNT OFF");

const bool s_wildCardProxy = krdb::registerProcedureBody(
    "AppGetProxyWildCardOption", "@clientGroupId int",
    "SET NOCOUNT ON\n"
    "SELECT useWildCardProxy FROM AppFwWildCardProxy WHERE clientGroupId = @clientGroupId ORDER BY id\n"
    "SET NOCOUNT OFF");

const bool s_smartTopoProps = krdb::registerProcedureBody(
    "APPGetSmartTopoPropsForClient", "@clientId int",
    "SET NOCOUNT ON\n"
    "SELECT TOP 1 isExternalClient, isProxyClient FROM AppSmartTopologyClient\n"
    " WHERE clientId = @clientId ORDER BY id\n"
    "SET NOCOUNT OFF");

// The client's own proxy; without one, that of the first of its client
// groups that has one, named in the last column.
const bool s_httpProxy = krdb::registerProcedureBody(
    "AppGetHTTPProxySettingsForNetworkConfig", "@clientId int",
    "SET NOCOUNT ON\n"
    "IF EXISTS (SELECT 1 FROM App_HTTPProxySettings WHERE clientId = @clientId AND @clientId <> 0)\n"
    "    SELECT TOP 1 hostName, port, proxyConfigType, credAssocId, N''\n"
    "      FROM App_HTTPProxySettings WHERE clientId = @clientId ORDER BY id\n"
    "ELSE\n"
    "    SELECT TOP 1 S.hostName, S.port, S.proxyConfigType, S.credAssocId, G.name\n"
    "      FROM App_HTTPProxySettings S\n"
    "      JOIN APP_ClientGroupAssoc A ON A.clientGroupId = S.clientGroupId\n"
    "      JOIN APP_ClientGroup G ON G.id = S.clientGroupId\n"
    "     WHERE A.clientId = @clientId AND S.clientId = 0 AND S.clientGroupId <> 0\n"
    "     ORDER BY S.id\n"
    "SET NOCOUNT OFF");

// Two clients belong to related companies when both belong to a company and
// the companies are the same or related either way round.
const bool s_relatedCompanies = krdb::registerProcedureBody(
    "AppCheckClientsBelongToRelatedCompanies", "@requestingClientId bigint, @targetClientId bigint",
    "SET NOCOUNT ON\n"
    "DECLARE @a int, @b int, @related int\n"
    "SELECT @a = companyId FROM APP_CompanyClientAssoc WHERE clientId = @requestingClientId\n"
    "SELECT @b = companyId FROM APP_CompanyClientAssoc WHERE clientId = @targetClientId\n"
    "SET @related = 0\n"
    "IF @a IS NOT NULL AND @b IS NOT NULL\n"
    "BEGIN\n"
    "    IF @a = @b OR EXISTS (SELECT 1 FROM AppRelatedCompany\n"
    "                          WHERE (companyId = @a AND relatedCompanyId = @b)\n"
    "                             OR (companyId = @b AND relatedCompanyId = @a))\n"
    "        SET @related = 1\n"
    "END\n"
    "SELECT @related, 0, N''\n"
    "SET NOCOUNT OFF");

// ---- the firewall look-up's first sections ----------------------------------

const bool s_inheritedGroup = krdb::registerProcedureBody(
    "APPGetFWInheritedCGForClient", "@clientId int",
    "SET NOCOUNT ON\n"
    "SELECT clientGroupId FROM AppFwInheritedGroupOfClient WHERE clientId = @clientId\n"
    "SET NOCOUNT OFF");

const bool s_portRanges = krdb::registerProcedureBody(
    "APPGetFirewallPortRange", "@clientId int",
    "SET NOCOUNT ON\n"
    "SELECT startPort, endPort FROM AppFwPortRange WHERE clientId = @clientId ORDER BY id\n"
    "SET NOCOUNT OFF");

// The other side's name, host name and GUID: the client the restriction is
// for when the requested client is its client, else the restriction's client.
const bool s_smartRestrictions = krdb::registerProcedureBody(
    "AppGetSmartNWTopologyRestriction", "@clientId int",
    "SET NOCOUNT ON\n"
    "SELECT R.clientId, R.forClientId, ISNULL(C.name, N''), ISNULL(C.net_hostname, N''), ISNULL(C.GUID, N''),\n"
    "       R.restrictionType\n"
    "  FROM AppSmartTopologyRestriction R\n"
    "  LEFT JOIN APP_Client C ON C.id = CASE WHEN R.clientId = @clientId THEN R.forClientId ELSE R.clientId END\n"
    " WHERE R.clientId = @clientId OR R.forClientId = @clientId\n"
    " ORDER BY R.id\n"
    "SET NOCOUNT OFF");

// The restrictions of one direction: rows whose near side is the client or
// the group it inherits, each giving the far side: a client, or each member
// of a client group (in member id order). A client the rows give twice is
// given once, by the first of them; entries follow their rows' order.
struct FirewallSide {
    const char* client;  // the side's client id column, 0 for a group
    const char* group;   // its client group id column
};
constexpr FirewallSide kOwner{"clientId", "clientGroupId"};
constexpr FirewallSide kTarget{"forClientId", "forClientGroupId"};

std::string restrictionBody(FirewallSide near, FirewallSide far) {
    const std::string nearClient = std::string("F.") + near.client, nearGroup = std::string("F.") + near.group;
    const std::string farClient = std::string("F.") + far.client, farGroup = std::string("F.") + far.group;
    return "SET NOCOUNT ON\n"
           "DECLARE @groupId int\n"
           "SET @groupId = 0\n"
           "SELECT @groupId = clientGroupId FROM AppFwInheritedGroupOfClient WHERE clientId = @clientId\n"
           "DECLARE @entries TABLE (seq int IDENTITY(1, 1), rowId int, otherId int, restrictionType int)\n"
           "INSERT INTO @entries (rowId, otherId, restrictionType)\n"
           "SELECT F.id, CASE WHEN " + farClient + " <> 0 THEN " + farClient + " ELSE A.clientId END, F.restrictionType\n"
           "  FROM APP_Firewall F\n"
           "  LEFT JOIN APP_ClientGroupAssoc A ON " + farClient + " = 0 AND A.clientGroupId = " + farGroup + "\n"
           " WHERE ((@clientId <> 0 AND " + nearClient + " = @clientId)\n"
           "        OR (@groupId <> 0 AND " + nearClient + " = 0 AND " + nearGroup + " = @groupId))\n"
           "   AND (" + farClient + " <> 0 OR (" + farGroup + " <> 0 AND A.clientId IS NOT NULL))\n"
           "SELECT E.otherId, ISNULL(C.name, N''), ISNULL(C.net_hostname, N''), ISNULL(C.GUID, N''), E.restrictionType\n"
           "  FROM @entries E LEFT JOIN APP_Client C ON C.id = E.otherId\n"
           " WHERE NOT EXISTS (SELECT 1 FROM @entries P WHERE P.otherId = E.otherId\n"
           "                     AND (P.rowId < E.rowId OR (P.rowId = E.rowId AND P.seq < E.seq)))\n"
           " ORDER BY E.rowId, E.otherId, E.seq\n"
           "SET NOCOUNT OFF";
}

const bool s_restrictionTo =
    krdb::registerProcedureBody("APPGetFWRestrictionTo", "@clientId int", restrictionBody(kOwner, kTarget).c_str());

const bool s_restrictionFrom =
    krdb::registerProcedureBody("APPGetFWRestrictionFrom", "@clientId int", restrictionBody(kTarget, kOwner).c_str());

const bool s_outgoingRoutes = krdb::registerProcedureBody(
    "APPGetFWOutGoingRoutes", "@clientId int",
    "SET NOCOUNT ON\n"
    "SELECT R.remoteClientId, ISNULL(C.name, N''), ISNULL(C.net_hostname, N''), ISNULL(C.GUID, N''),\n"
    "       R.tunnelPort, ISNULL(C.krdPort, 0), R.isRoaming, ISNULL(R.additionalPortRanges, N''),\n"
    "       R.routeOptions, R.generateNwConfig, R.tunnelPortValid\n"
    "  FROM AppFwOutgoingRoute R LEFT JOIN APP_Client C ON C.id = R.remoteClientId\n"
    " WHERE R.clientId = @clientId\n"
    " ORDER BY R.id\n"
    "SET NOCOUNT OFF");

// The client's own options row, else the inherited group's; at most one row.
const bool s_firewallOptions = krdb::registerProcedureBody(
    "APPGetFirewallOptions", "@clientId int, @clientGroupId int",
    "SET NOCOUNT ON\n"
    "SELECT TOP 1 isDMZ, tunnelConnectionPort, keepAliveSeconds, tunnelInitSeconds, forceSSL, lockDown,\n"
    "       bindOpenPortsOnly, isRoamingClient, isExternalOfViaProxyTopology, isProxyOfViaProxyTopology,\n"
    "       extendedProperties\n"
    "  FROM AppFwOptions\n"
    " WHERE (@clientId <> 0 AND clientId = @clientId)\n"
    "    OR (@clientGroupId <> 0 AND clientId = 0 AND clientGroupId = @clientGroupId\n"
    "        AND NOT EXISTS (SELECT 1 FROM AppFwOptions O WHERE @clientId <> 0 AND O.clientId = @clientId))\n"
    " ORDER BY id\n"
    "SET NOCOUNT OFF");

// ---- media agents and clients outside networks -------------------------------

// The media agents of the Orvane that still exist, by client id.
const bool s_maList = krdb::registerProcedureBody(
    "AppGetMAList", "@orvaneId int",
    "SET NOCOUNT ON\n"
    "SELECT C.name, C.net_hostname, C.id FROM AppMediaAgent M JOIN APP_Client C ON C.id = M.clientId\n"
    " WHERE M.orvaneId = @orvaneId ORDER BY C.id\n"
    "SET NOCOUNT OFF");

// Clients whose simple firewall row in force is a simple configuration with
// a network type towards the central server. A row naming a client that no
// longer exists has a null name.
const bool s_clientsOutsideHB = krdb::registerProcedureBody(
    "AppGetClientsOutsideHB", "",
    "SET NOCOUNT ON\n"
    "SELECT V.clientId, T.networkWithHB, T.connectionWithHB, T.proxyClientIdHB, C.name\n"
    "  FROM AppFwTrivialConfigOfClient V\n"
    "  JOIN App_FWTrivialConfig T ON T.id = V.configId\n"
    "  LEFT JOIN APP_Client C ON C.id = V.clientId\n"
    " WHERE T.isTrivialConfig <> 0 AND T.networkWithHB <> 0\n"
    " ORDER BY V.clientId\n"
    "SET NOCOUNT OFF");

// ---- network throttling -----------------------------------------------------

const bool s_throttleClients = krdb::registerProcedureBody(
    "APPGetNetworkThrottleClient", "@clientId int",
    "SET NOCOUNT ON\n"
    "SELECT T.throttleClientId, ISNULL(C.name, N''), ISNULL(C.net_hostname, N''), ISNULL(C.GUID, N'')\n"
    "  FROM AppNetworkThrottleClient T LEFT JOIN APP_Client C ON C.id = T.throttleClientId\n"
    " WHERE T.clientId = @clientId ORDER BY T.id\n"
    "SET NOCOUNT OFF");

const bool s_throttleOptions = krdb::registerProcedureBody(
    "APPGetNetworkThrottleOptions", "@clientId int",
    "SET NOCOUNT ON\n"
    "SELECT options FROM AppNetworkThrottleOption WHERE clientId = @clientId ORDER BY id\n"
    "SET NOCOUNT OFF");

const bool s_throttleRestrictionFrom = krdb::registerProcedureBody(
    "APPGetNetworkThrottleRestrictionFrom", "@clientId int",
    "SET NOCOUNT ON\n"
    "SELECT T.fromClientId, ISNULL(C.name, N''), ISNULL(C.net_hostname, N''), ISNULL(C.GUID, N'')\n"
    "  FROM AppNetworkThrottleRestrictionFrom T LEFT JOIN APP_Client C ON C.id = T.fromClientId\n"
    " WHERE T.clientId = @clientId ORDER BY T.id\n"
    "SET NOCOUNT OFF");

}  // namespace
