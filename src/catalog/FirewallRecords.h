// The plain value records in which a client's firewall and network
// configuration leaves the library: client identities, restrictions, port
// ranges, outgoing routes, throttling schedule entries, port mappings, simple
// firewall settings, VPN rules and remote-access targets. Data only: no
// virtual functions, no locks, no database access; copied by value into the
// caller's containers, which the caller owns.
#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

// One client as the firewall configuration carries it; clientId -1: none.
struct clientDetailsFW {
    int clientId = -1;
    std::string clientGUID;
    std::string clientName;
    std::string clientHostName;
};

// A firewall restriction between the looked-up client and another client.
struct restrictionTo {
    clientDetailsFW client;
    int restrictionType = 0;
};

// One open port range; -1 on both ends until filled.
struct portRange {
    int startPort = -1;
    int endPort = -1;
};

// One outgoing route of the looked-up client towards a remote client, with
// the options of its route-options message (fields 2, 3, 4, (5, 5), (7, 10),
// 9, 11) and the proxy client it runs through.
struct FirewallOutGoingRoutes {
    clientDetailsFW remoteClient;
    int proxyClientId = -1;
    int routeOption2 = 0;
    int routeOption3 = 1;
    bool routeFlag4 = false;
    std::string routeText5;
    int routeOption9 = -1;
    std::vector<std::string> routeTexts7;
    int routeOption11 = 1;
};

// Connection data of one remote client of the outgoing routes, written from
// the first route row of that client.
struct RemoteClientConnectionInformation {
    std::string clientName;
    std::string clientGUID;
    std::string additionalPortRanges;
    int tunnelPort = 0;
    int krdPort = 0;
    int isRoaming = 0;
    bool generateNwConfig = false;
    bool tunnelPortValid = false;
};

// One network-throttling schedule entry, from one item of a throttling list
// message: items 1-3 always; items 4 and 5 into the flagged pair when the
// item's field 10 is set, else items 4, 8, 5 and 9 into the unflagged four.
// -1 marks a value that is not part of this entry.
struct ThrottleScheduleOption {
    int64_t option1 = 0;
    int64_t option2 = 0;
    int64_t option3 = 0;
    int64_t flaggedOption4 = -1;
    int64_t flaggedOption5 = -1;
    int64_t unflaggedOption4 = -1;
    int64_t unflaggedOption8 = -1;
    int64_t unflaggedOption5 = -1;
    int64_t unflaggedOption9 = -1;
};

// One port mapping in which the looked-up client takes part.
struct FirewallTPPM {
    clientDetailsFW fromClient;
    clientDetailsFW toClient;
    int fromPort = 0;
    int toPort = 0;
    std::string targetHostName;
    int tppmType = 0;

    // Equal when both client ids, both ports, the target host name (exact,
    // case-sensitive) and the mapping type are; names, host names and GUIDs
    // take no part.
    bool operator==(const FirewallTPPM& o) const {
        return fromClient.clientId == o.fromClient.clientId && toClient.clientId == o.toClient.clientId &&
               fromPort == o.fromPort && toPort == o.toPort && targetHostName == o.targetHostName &&
               tppmType == o.tppmType;
    }
};

// The simple firewall setting of one client towards a media agent or the
// central server. Only the client's id and name are filled.
struct FirewallTrivialConf {
    clientDetailsFW client;
    int networkType = 0;
    int connectionType = 0;
    int64_t proxyClientId = 0;  // the 32-bit id widened with its sign
};

// The mapping type of a port mapping (APP_FirewallTPPM.tppmType): 0 to 3 name
// a client, 4 a directory-service provider; other values name nothing.
enum TPPMType : int {
    TPPM_TYPE_DIRECTORY_PROVIDER = 4,
};

// A client through which a mapped port is reached.
struct proxyTPPM {
    uint64_t clientId = 0;  // the 32-bit id widened with its sign
    std::string clientName;
    int port = 0;
    std::string hostName;
};

// One VPN client rule; a rule whose client connects directly keeps client id -1.
struct FirewallVpnRule {
    std::string pattern;
    bool resolvable = false;
    clientDetailsFW client;
};

// One VPN router rule; at most one of userId and userGroupId is non-zero.
struct FirewallVpnRouterEntry {
    clientDetailsFW client;
    int userId = 0;
    int userGroupId = 0;
    std::string dstName;
    std::string dstPorts;
};

// One remote-access target with the proxy client through which it is reached.
struct RCATargetProxy {
    clientDetailsFW target;
    clientDetailsFW proxy;
};

// The section bits of FirewallConfigurations::mask; other bits have no effect.
enum FirewallConfigMask : int {
    FW_MASK_PORT_RANGES = 0x1,
    FW_MASK_RESTRICTION_TO = 0x2,  // with 0x4: the smart-topology restrictions too
    FW_MASK_RESTRICTION_FROM = 0x4,
    FW_MASK_OPTIONS = 0x8,  // options, wildcard proxy, smart-topology properties, extended properties
    FW_MASK_OUTGOING_ROUTES = 0x10,
    FW_MASK_THROTTLING = 0x20,
    FW_MASK_TPPM = 0x40,
    FW_MASK_TRIVIAL = 0x80,
    FW_MASK_VPN_RCA = 0x100,
    FW_MASK_HTTP_PROXY = 0x200,
};

// One client's whole firewall and network configuration. The caller makes
// it, sets `mask` to the sections it wants and hands it to
// AdaptersInterfaceDB::LookupFirewallRelationships, which appends to the
// collections (never clearing them), inserts remote-client data only under
// new keys and ORs into rcaServices. Members of sections the mask does not
// select keep the caller's values.
struct FirewallConfigurations {
    int mask = 0;
    std::vector<portRange> portRanges;                            // 0x1
    std::vector<restrictionTo> restrictionsTo;                    // 0x2, smart topology
    std::vector<restrictionTo> restrictionsFrom;                  // 0x4, smart topology
    bool hasFirewallOptions = false;                              // 0x8 ...
    bool isDMZ = false;
    int tunnelConnectionPort = 0;
    int keepAliveSeconds = 0;
    int tunnelInitSeconds = 0;
    bool forceSSL = false;
    bool lockDown = false;
    bool bindOpenPortsOnly = false;
    bool isRoamingClient = false;
    bool isExternalOfViaProxyTopology = false;
    bool isProxyOfViaProxyTopology = false;
    bool useWildCardProxy = false;
    int extendedRouteOption = 0;                                  // ... 0x8
    std::vector<FirewallOutGoingRoutes> outGoingRoutes;           // 0x10
    std::vector<clientDetailsFW> throttleClients;                 // 0x20 ...
    std::vector<ThrottleScheduleOption> throttleSchedule;
    std::vector<clientDetailsFW> throttleRestrictionFrom;
    bool throttleListFlag = false;                                // ... 0x20
    int configType = 0;                                           // start, 0x8, 0x80
    int networkTypeHB = 0;                                        // 0x80 ...
    int connectionTypeHB = 0;
    clientDetailsFW proxyHB;
    int networkTypeMA = 0;
    int connectionTypeMA = 0;
    clientDetailsFW proxyMA;                                      // ... 0x80
    std::vector<FirewallTPPM> tppmMappings;                       // 0x40
    bool hasSmartTopologyRestrictions = false;                    // smart topology
    bool isExternalClientOfSmartProxyTopo = false;                // 0x8
    bool isProxyClientOfSmartProxyTopo = false;                   // 0x8
    std::list<FirewallVpnRule> vpnClientRules;                    // 0x100 ...
    std::list<FirewallVpnRouterEntry> vpnRouterRulesType0;
    std::list<FirewallVpnRouterEntry> vpnRouterRulesType1;
    std::map<int, RemoteClientConnectionInformation> remoteClientInfo;  // 0x10
    int rcaServices = 0;
    clientDetailsFW rcaProxy;
    std::list<int> rcaUsers;
    std::list<clientDetailsFW> rcaClients;
    std::list<RCATargetProxy> rcaMap;                             // ... 0x100
    int httpProxyConfigType = 0;                                  // 0x200
    std::string httpProxyHost;
    int httpProxyPort = 0;
};
