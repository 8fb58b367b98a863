-- Rows of client alpha's (3) firewall and network configuration that the
-- example host assembles through the facade: port ranges, a restriction
-- each way, an outgoing route through charlie (5), options of its client
-- group "servers" (1), throttling, a simple firewall, a port mapping, VPN and
-- remote-access rules and an HTTP proxy inherited from the group.
INSERT INTO AppFwPortRange (clientId, startPort, endPort) VALUES (3, 8600, 8699);
INSERT INTO APP_Firewall (clientId, clientGroupId, forClientId, forClientGroupId, restrictionType, flag) VALUES
    (3, 0, 5, 0, 1, 0), (5, 0, 3, 0, 2, 0);
INSERT INTO AppSmartTopologyRestriction (clientId, forClientId, restrictionType) VALUES (3, 4, 3);
INSERT INTO AppFwOutgoingRoute (clientId, remoteClientId, tunnelPort, isRoaming, additionalPortRanges,
    generateNwConfig, tunnelPortValid, routeOptions) VALUES
    (3, 4, 8403, 0, '8600-8699', 1, 1,
     '<App_FireWallOutGoingRouteOptions option2="1" option3="2" flag4="1" text5="tunnel" option9="3" option11="1"><proxyEntity clientId="5"/></App_FireWallOutGoingRouteOptions>');
INSERT INTO AppFwOptions (clientId, clientGroupId, isDMZ, tunnelConnectionPort, keepAliveSeconds, tunnelInitSeconds,
    forceSSL, lockDown, extendedProperties) VALUES
    (0, 1, 0, 8403, 120, 30, 1, 0, '<App_FirewallExtendedProperties extendedRouteOption="2"/>');
INSERT INTO AppFwWildCardProxy (clientGroupId, useWildCardProxy) VALUES (1, 1);
INSERT INTO AppNetworkThrottleClient (clientId, throttleClientId) VALUES (3, 4);
INSERT INTO AppNetworkThrottleOption (clientId, options) VALUES
    (3, '<EVGui_ThrottleScheduleOptionList listFlag="1"><scheduleList option1="1" option2="2" option3="3" option4="100" option5="200" flagged="1"/></EVGui_ThrottleScheduleOptionList>');
INSERT INTO App_FWTrivialConfig (clientId, clientGroupId, isTrivialConfig, networkWithHB, connectionWithHB,
    proxyClientIdHB, networkWithMA, connectionWithMA, proxyClientIdMA) VALUES (3, 0, 1, 1, 2, 5, 1, 1, 0);
INSERT INTO APP_FirewallTPPM (tppmType, fromEntityType, fromEntityId, fromPortNumber, toEntityType, toEntityId,
    toPortNumber, status, tppmParams) VALUES (1, 3, 3, 8403, 3, 5, 8403, 1, 'charlie.example.net');
INSERT INTO AppFwVpnClientRule (clientId, ruleClientId, pattern, resolvable, connectDirectly) VALUES
    (3, 5, '*.example.net', 1, 0);
INSERT INTO AppRcaService (clientId, service) VALUES (3, 1), (3, 4);
INSERT INTO AppRcaUser (clientId, userId) VALUES (3, 1);
INSERT INTO App_HTTPProxySettings (clientId, clientGroupId, hostName, port, proxyConfigType, credAssocId) VALUES
    (0, 1, 'proxy.example.net', 3128, 1, 0);
-- Directory providers, a port mapping of the corp domain's port 636 through
-- alpha, and the media agents of the local Orvane (2): alpha and charlie,
-- whose host name is a numeric address.
INSERT INTO UMDSProviders (id, domainName, hostName, serviceType, enabled, flags) VALUES
    (12, 'corp.example.net', 'dc1.corp.example.net', 2, 1, 0), (13, 'lab.example.net', 'dc.lab.example.net', 2, 0, 4);
INSERT INTO APP_FirewallTPPM (tppmType, fromEntityType, fromEntityId, fromPortNumber, toEntityType, toEntityId,
    toPortNumber, status, tppmParams) VALUES (4, 3, 3, 8636, 9, 12, 636, 1, '12');
UPDATE APP_Client SET net_hostname = '127.0.0.1' WHERE id = 5;
INSERT INTO AppMediaAgent (clientId, orvaneId) VALUES (5, 2);
