// The firewall configuration look-up of the main facade: the frame of
// LookupFirewallRelationships and its first sections (inherited client
// group, port ranges, smart-topology restrictions, restrictions to and from,
// outgoing routes, firewall options). The later sections are in
// FirewallThrottleAndRouting.cpp. Nothing is written and no transaction is
// started: the bindings run on the caller's transaction as passed (or on
// none where the look-up always reads on none).
#include "catalog/AdaptersInterfaceDB.h"
#include "features/network/FirewallDebugLog.h"
#include "features/network/FirewallSections.h"

#include "Db/Proc/APPGetFWInheritedCGForClient.h"
#include "Db/Proc/APPGetFWOutGoingRoutes.h"
#include "Db/Proc/APPGetFWRestrictionFrom.h"
#include "Db/Proc/APPGetFWRestrictionTo.h"
#include "Db/Proc/APPGetFirewallOptions.h"
#include "Db/Proc/APPGetFirewallPortRange.h"
#include "Db/Proc/APPGetSmartTopoPropsForClient.h"
#include "Db/Proc/AppGetProxyWildCardOption.h"
#include "Db/Proc/AppGetSmartNWTopologyRestriction.h"
#include "Db/Tbl/APP_ClientGroupAssoc.h"
#include "applib/KRClient.h"
#include "xmlmsg/Messages.h"

#include <sys/types.h>

#include <functional>
#include <list>
#include <map>
#include <string>

using network::clientOf;
using network::FirewallLookup;
using network::kLookupSource;
using network::tickMs;

namespace {

// The rows of the restriction-to or restriction-from procedure, appended to `list`.
template <class P>
long restrictions(FirewallLookup& l, std::vector<restrictionTo>& list, const char* failure) {
    P p(l.tran);
    p.setValues(l.clientId);
    int count = 0;
    int rc = l.frame.getNextRows(p, count, [&](const auto& r) {
        restrictionTo entry;
        entry.client = clientOf(r.o_clientId, r.o_clientName, r.o_clientHostName, r.o_clientGUID);
        entry.restrictionType = r.o_restrictionType;
        list.push_back(entry);
    });
    if (rc != 0) l.frame.error(failure, l.clientId, rc, l.frame.err().c_str());
    return rc;
}

// Route options, parsed once per distinct text for the call.
struct RouteOptionsCache {
    std::map<std::string, App::FireWallOutGoingRouteOptions> parsed;
    // The proxy client group's members, read once per group for the call.
    std::map<int, std::list<int>> proxyGroupMembers;
};

void fillRouteOptions(FirewallOutGoingRoutes& route, const App::FireWallOutGoingRouteOptions& m) {
    route.routeOption3 = static_cast<int>(m.getint64(3, 0, 0));
    route.routeFlag4 = m.getint64(4, 0, 0) != 0;
    route.routeText5 = m.getstring(5, 5, 0, 0);
    route.routeOption9 = static_cast<int>(m.getint64(9, 0, 0));
    route.routeOption2 = static_cast<int>(m.getint64(2, 0, 0));
    route.routeOption11 = static_cast<int>(m.getint64(11, 0, 0));
    if (m.isSet(7, 0, 0)) route.routeTexts7 = const_cast<App::FireWallOutGoingRouteOptions&>(m).getliststring(7, 10, 0, 0);
}

long outgoingRoutes(FirewallLookup& l) {
    EvDebug* fw = FwConfigGenDbgSingleton();
    const uint32_t sectionStart = tickMs();
    uint32_t fetchMs = 0, hashAndParseMs = 0, parseMs = 0, mapMs = 0, insertMs = 0;
    RouteOptionsCache cache;
    APPGetFWOutGoingRoutes p(nullptr);
    p.setValues(l.clientId);
    int count = 0;
    // A route that cannot be made (its options text does not parse, its proxy
    // group cannot be read) ends the read with its own line.
    bool reported = false;
    uint32_t fetchStart = tickMs();
    int rc = l.frame.getNextRows(p, count, [&](const APPGetFWOutGoingRoutes_t& r) -> int {
        fetchMs += tickMs() - fetchStart;
        FirewallOutGoingRoutes route;
        route.remoteClient =
            clientOf(r.o_remoteClientId, r.o_remoteClientName, r.o_remoteClientHostName, r.o_remoteClientGUID);

        uint32_t t0 = tickMs();
        if (l.cfg.remoteClientInfo.find(r.o_remoteClientId) == l.cfg.remoteClientInfo.end()) {
            RemoteClientConnectionInformation info;
            info.clientName = route.remoteClient.clientName;
            info.clientGUID = route.remoteClient.clientGUID;
            info.additionalPortRanges = r.o_additionalPortRanges;
            info.tunnelPort = r.o_tunnelPort;
            info.krdPort = r.o_krdPort;
            info.isRoaming = r.o_isRoaming;
            info.generateNwConfig = r.o_generateNwConfig != 0;
            info.tunnelPortValid = r.o_tunnelPortValid != 0;
            l.cfg.remoteClientInfo.emplace(r.o_remoteClientId, info);
        }
        mapMs += tickMs() - t0;

        // A null options text counts as empty, which does not parse.
        t0 = tickMs();
        const std::string text = r.o_fwOutGoingRouteOptions ? r.o_fwOutGoingRouteOptions : "";
        const size_t hash = std::hash<std::string>()(text);
        auto found = cache.parsed.find(text);
        if (found == cache.parsed.end()) {
            fw->DebugLvl(kLookupSource, 10, "Unserializing xml : [%s] with hash [%zd]", text.c_str(),
                         static_cast<ssize_t>(hash));
            uint32_t p0 = tickMs();
            App::FireWallOutGoingRouteOptions options;
            int parsed = options.unserialize(text);
            parseMs += tickMs() - p0;
            if (parsed != 0) {
                l.frame.error("Error in unserializing outgoing routes xml [%s]", text.c_str());
                reported = true;
                return -1;
            }
            found = cache.parsed.emplace(text, std::move(options)).first;
        }
        hashAndParseMs += tickMs() - t0;

        t0 = tickMs();
        App::FireWallOutGoingRouteOptions& options = found->second;
        CNMessageBase& proxy = options.getObjectAccessor(false, false, 1, 1, 0, 0, 18, 46);
        const int groupId = static_cast<int>(proxy.getint64(73, 0, 0));
        if (groupId > 0) {
            auto members = cache.proxyGroupMembers.find(groupId);
            if (members == cache.proxyGroupMembers.end()) {
                const uint32_t g0 = tickMs();
                std::list<int> ids;
                APP_ClientGroupAssoc assoc(nullptr);
                assoc.setWhere("clientGroupId = %d", groupId);
                // A group whose members cannot be read would drop its routes unseen.
                SideRead groupRead(kLookupSource);
                int failed = groupRead.fetchAll(assoc, [&](const APP_ClientGroupAssoc_t& m) { ids.push_back(m.clientId); });
                if (failed != 0) {
                    l.frame.error("Failed to get the members of proxy client group [%d]. Error [%d ...\n%s].", groupId,
                                  failed, groupRead.text().c_str());
                    reported = true;
                    return failed;
                }
                const uint32_t g1 = tickMs();
                fw->DebugLvl(kLookupSource, 10,
                             "Total time taken to consolidate proxy group id [%d] to proxy clients  is [%u] - [%u] = "
                             "[%u] milliseconds",
                             groupId, g1, g0, g1 - g0);
                members = cache.proxyGroupMembers.emplace(groupId, std::move(ids)).first;
            }
            for (int member : members->second) {
                route.proxyClientId = member;
                fillRouteOptions(route, options);
                l.cfg.outGoingRoutes.push_back(route);
            }
        } else {
            route.proxyClientId = static_cast<int>(proxy.getint64(47, 0, 0));
            fillRouteOptions(route, options);
            l.cfg.outGoingRoutes.push_back(route);
        }
        insertMs += tickMs() - t0;
        fetchStart = tickMs();
        return 0;
    });
    fetchMs += tickMs() - fetchStart;
    if (rc != 0) {
        if (!reported)
            l.frame.error("Failed to get OutGoingRoutes for Client  [%d]. Error [%d ...\n%s].", l.clientId, rc,
                          l.frame.err().c_str());
        return rc;
    }
    const uint32_t end = tickMs();
    fw->DebugLvl(kLookupSource, 10, "Total time taken for getNextRow in outgoingRoutes is [%u] milliseconds", fetchMs);
    fw->DebugLvl(kLookupSource, 10, "Total time taken for hash computation and unserializing is [%u] milliseconds",
                 hashAndParseMs);
    fw->DebugLvl(kLookupSource, 10, "Total time taken for hash computation is [%u] milliseconds",
                 hashAndParseMs - parseMs);
    fw->DebugLvl(kLookupSource, 10, "Total time taken for map find and insert in outgoingRoutes is [%u] milliseconds",
                 mapMs);
    fw->DebugLvl(kLookupSource, 10, "Total time taken for unserialization in outgoingRoutes is [%u] milliseconds",
                 parseMs);
    fw->DebugLvl(kLookupSource, 10, "Total time taken for outgoingRoutes insert is [%u] milliseconds", insertMs);
    fw->DebugLvl(kLookupSource, 10,
                 "Total time taken to execute AppGetFwOutgoingRoutes SP is [%u] - [%u] = [%u] milliseconds", end,
                 sectionStart, end - sectionStart);
    return 0;
}

long firewallOptions(FirewallLookup& l) {
    FirewallConfigurations& cfg = l.cfg;
    APPGetFirewallOptions options(nullptr);
    options.setValues(l.clientId, l.inheritedGroupId);
    AppGetProxyWildCardOption wildCard(nullptr);
    wildCard.setValues(l.inheritedGroupId);
    cfg.isDMZ = false;
    cfg.useWildCardProxy = false;

    int count = 0;
    int rc = l.frame.getNextRows(wildCard, count, [&](const AppGetProxyWildCardOption_t& r) {
        cfg.useWildCardProxy = r.useWildCardProxy != 0;
    });
    if (rc != 0) {
        EvDebug::Error("LookupFirewallRelationships", "Failed to get useWildcarProxy from firewall_options. Error [%d ...\n%s].",
                       rc, l.frame.err().c_str());
        return rc;
    }

    APPGetSmartTopoPropsForClient smart(nullptr);
    smart.setValues(l.clientId);
    rc = l.frame.getOneRow(smart, [&](const APPGetSmartTopoPropsForClient_t& r) {
        cfg.isExternalClientOfSmartProxyTopo = r.o_isExternalClientOfSmartProxyTopo != 0;
        cfg.isProxyClientOfSmartProxyTopo = r.o_isProxyClientOfSmartProxyTopo != 0;
        cfg.isDMZ = cfg.isProxyClientOfSmartProxyTopo;
    });
    if (rc != 0 && rc != DB_NO_DATA) {
        l.frame.error("Failed to get smart topology props for client [%d]. Error code : [%d]. Error : [%s].",
                      l.clientId, rc, l.frame.err().c_str());
        return rc;
    }

    long result = 0;
    rc = l.frame.getOneRow(options, [&](const APPGetFirewallOptions_t& r) {
        cfg.configType = 2;
        cfg.hasFirewallOptions = true;
        cfg.forceSSL = r.o_foreceSSL != 0;
        cfg.isDMZ = r.o_isDMZ == 1;
        cfg.keepAliveSeconds = r.o_keepAliveSeconds;
        cfg.tunnelConnectionPort = r.o_tunnelconnectionPort;
        cfg.tunnelInitSeconds = r.o_tunnelInitSeconds;
        cfg.lockDown = r.o_lockDown != 0;
        cfg.bindOpenPortsOnly = r.o_bindOpenPortsOnly != 0;
        cfg.isRoamingClient = r.o_isRoamingClient != 0;
        cfg.isExternalOfViaProxyTopology = r.o_isExternalOfViaProxyTopology != 0;
        cfg.isProxyOfViaProxyTopology = r.o_isProxyOfViaProxyTopology != 0;
        App::FirewallExtendedProperties ext;
        if (r.o_extendedprop) {
            int parsed = ext.unserialize(r.o_extendedprop);
            if (parsed != 0) {
                l.frame.error("Error. Failed to unserialize firewall extended properties message");
                result = parsed;
                return;
            }
        }
        cfg.extendedRouteOption = (cfg.mask & FW_MASK_OUTGOING_ROUTES) ? static_cast<int>(ext.getint64(1, 0, 0)) : 1;
    });
    if (rc == DB_SUCCESS) return result;
    if (rc != DB_NO_DATA) {
        l.frame.error("Failed to get Firewall Options for Client  [%d]. Error [%d ...\n%s].", l.clientId, rc,
                      l.frame.err().c_str());
        return rc;
    }
    // No options row: the defaults.
    cfg.lockDown = !(l.clientId == 2 || cfg.isDMZ);
    if (l.clientId == 0 && l.inheritedGroupId != 0) {
        cfg.tunnelConnectionPort = 8403;
    } else if (l.clientId != 0) {
        unsigned long port = 0;
        KRClient(static_cast<unsigned long>(l.clientId)).getKRDPort(port, nullptr);
        cfg.tunnelConnectionPort = port != 0 ? static_cast<int>(port) + 3 : 8403;
    }
    cfg.bindOpenPortsOnly = false;
    cfg.forceSSL = false;
    cfg.isRoamingClient = false;
    cfg.keepAliveSeconds = 180;
    cfg.tunnelInitSeconds = 30;
    cfg.hasFirewallOptions = false;
    return 0;
}

}  // namespace

long AdaptersInterfaceDB::LookupFirewallRelationships(int clientId, FirewallConfigurations& cfg, void* tran) {
    std::string err;
    OperationFrame f(kLookupSource, tran, err, FrameOptions().noGuard().success(nullptr));
    f.begin();  // no guard: nothing is started
    FirewallLookup l{f, clientId, cfg, f.tran()};
    EvDebug* fw = FwConfigGenDbgSingleton();
    const uint32_t start = tickMs();
    fw->DebugLvl(kLookupSource, 10, "Executing LookupFirewallRelationships for client id [%d] with mask [%d]",
                 clientId, cfg.mask);
    cfg.configType = 0;

    {
        APPGetFWInheritedCGForClient inherited(l.tran);
        inherited.setValues(clientId);
        // Several rows: the first is the group.
        int rc = f.getOneRow(inherited, [&](const APPGetFWInheritedCGForClient_t& r) {
            l.inheritedGroupId = r.o_clientGroupId;
            f.traceAt(3, "Found clientgroupid [%d] for the client[%d] which has firewall configured",
                      l.inheritedGroupId, clientId);
        });
        if (rc != DB_SUCCESS && rc != DB_NO_DATA) {
            f.error("Failed to get Inherited Client Group for Client which has firewall configured [%d]. Error [%d "
                    "...\n%s].",
                    clientId, rc, inherited.getErrorStr(rc));
            return rc;
        }
    }

    const int mask = cfg.mask;
    if (mask & FW_MASK_PORT_RANGES) {
        APPGetFirewallPortRange ranges(l.tran);
        ranges.setValues(clientId);
        int count = 0;
        int rc = f.getNextRows(ranges, count, [&](const APPGetFirewallPortRange_t& r) {
            portRange range;
            range.startPort = r.o_startPort;
            range.endPort = r.o_endPort;
            cfg.portRanges.push_back(range);
        });
        if (rc != 0) {
            f.error("Failed to get portRange for id [%d]. Error [%d ...\n%s].", clientId, rc, err.c_str());
            return rc;
        }
    }

    if (mask & (FW_MASK_RESTRICTION_TO | FW_MASK_RESTRICTION_FROM)) {
        AppGetSmartNWTopologyRestriction smart(l.tran);
        smart.setValues(clientId);
        int count = 0, rows = 0;
        int rc = f.getNextRows(smart, count, [&](const AppGetSmartNWTopologyRestriction_t& r) {
            ++rows;
            restrictionTo entry;
            entry.client.clientName = r.o_name;
            entry.client.clientHostName = r.o_net_hostname;
            entry.client.clientGUID = r.o_GUID;
            entry.restrictionType = r.o_restrictionType;
            if (r.o_clientId == clientId) {
                entry.client.clientId = r.o_forClientId;
                cfg.restrictionsTo.push_back(entry);
            } else if (r.o_forClientId == clientId) {
                entry.client.clientId = r.o_clientId;
                cfg.restrictionsFrom.push_back(entry);
            }
        });
        if (rc != 0) {
            f.error("Failed to get smart network topology restriction for client [%d]. Error code [%d]. Error : [%s]",
                    clientId, rc, err.c_str());
            return rc;
        }
        cfg.hasSmartTopologyRestrictions = rows > 0;
    }

    if (mask & FW_MASK_RESTRICTION_TO) {
        if (long rc = restrictions<APPGetFWRestrictionTo>(l, cfg.restrictionsTo,
                                                          "Failed to get restriction to  for Client  [%d]. Error [%d "
                                                          "...\n%s]."))
            return rc;
    }
    if (mask & FW_MASK_RESTRICTION_FROM) {
        if (long rc = restrictions<APPGetFWRestrictionFrom>(l, cfg.restrictionsFrom,
                                                            "Failed to get restriction from for Client  [%d]. Error [%d "
                                                            "...\n%s]."))
            return rc;
    }

    if (int rc = CNMessageBase::Initialize()) {
        f.error("Error [%d] returned from CNMessageBase::Initialize.", rc);
        return rc;
    }

    if (mask & FW_MASK_OUTGOING_ROUTES)
        if (long rc = outgoingRoutes(l)) return rc;
    if (mask & FW_MASK_OPTIONS)
        if (long rc = firewallOptions(l)) return rc;
    if (mask & FW_MASK_THROTTLING)
        if (long rc = network::throttlingSection(l)) return rc;
    if (mask & FW_MASK_TRIVIAL)
        if (long rc = network::trivialFirewallSection(l)) return rc;
    if (mask & FW_MASK_TPPM)
        if (long rc = network::tppmSection(l)) return rc;
    if (mask & FW_MASK_VPN_RCA)
        if (long rc = network::vpnAndRemoteAccessSection(l)) return rc;
    if (mask & FW_MASK_HTTP_PROXY)
        if (long rc = network::httpProxySection(l)) return rc;

    const uint32_t end = tickMs();
    fw->DebugLvl(kLookupSource, 10,
                 "Total time taken to execute LookupFirewallRelationships for client id [%d] with mask [%d] is [%u] - "
                 "[%u] = [%u] milliseconds",
                 clientId, cfg.mask, end, start, end - start);
    return 0;
}
