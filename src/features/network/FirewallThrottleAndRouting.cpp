// The later sections of the firewall configuration look-up: network
// throttling (0x20), simple firewall (0x80), port mappings (0x40), VPN rules
// and remote access (0x100) and HTTP proxy (0x200). Each reads on the
// caller's transaction as passed, appends to the caller's record and returns
// 0 to go on or the result that ends the call; a failing fetch is logged
// under the look-up's name with the client id, the code and the database's
// text.
#include "features/network/FirewallSections.h"

#include "Db/Proc/APPGetFWTrivialFirewallDetails.h"
#include "Db/Proc/APPGetNetworkThrottleClient.h"
#include "Db/Proc/APPGetNetworkThrottleOptions.h"
#include "Db/Proc/APPGetNetworkThrottleRestrictionFrom.h"
#include "Db/Proc/APPGetTPPMMappingForClient.h"
#include "Db/Proc/APPGetVpnClient.h"
#include "Db/Proc/APPGetVpnRouter.h"
#include "Db/Proc/AppGetHTTPProxySettingsForNetworkConfig.h"
#include "Db/Proc/AppGetRCAClients.h"
#include "Db/Proc/AppGetRCAMap.h"
#include "Db/Proc/AppGetRCAProxy.h"
#include "Db/Proc/AppGetRCAServices.h"
#include "Db/Proc/AppGetRCAUsers.h"
#include "event/EvDebug.h"
#include "xmlmsg/Messages.h"

#include <algorithm>
#include <string>

namespace network {
namespace {

std::string textOf(const char* heapText) { return heapText ? heapText : ""; }

// All rows of procedure P bound to the client, each handed to onRow; a
// failing fetch is logged with `failure` and returned.
template <class P, class OnRow>
long eachRow(FirewallLookup& l, const char* failure, OnRow&& onRow) {
    P p(l.tran);
    p.setValues(l.clientId);
    int count = 0;
    int rc = l.frame.getNextRows(p, count, [&](const auto& r) { return onRow(r, count); });
    if (rc != 0 && rc != -1) l.frame.error(failure, l.clientId, rc, l.frame.err().c_str());
    return rc;
}

// One schedule entry from one item of a throttling list message.
ThrottleScheduleOption scheduleEntry(const CNMessageBase& item) {
    ThrottleScheduleOption o;
    o.option1 = item.getint64(1, 0, 0);
    o.option2 = item.getint64(2, 0, 0);
    o.option3 = item.getint64(3, 0, 0);
    if (item.getint64(10, 0, 0) != 0) {
        o.flaggedOption5 = item.getint64(5, 0, 0);
        o.flaggedOption4 = item.getint64(4, 0, 0);
    } else {
        o.unflaggedOption4 = item.getint64(4, 0, 0);
        o.unflaggedOption8 = item.getint64(8, 0, 0);
        o.unflaggedOption5 = item.getint64(5, 0, 0);
        o.unflaggedOption9 = item.getint64(9, 0, 0);
    }
    return o;
}

}  // namespace

long throttlingSection(FirewallLookup& l) {
    FirewallConfigurations& cfg = l.cfg;
    long rc = eachRow<APPGetNetworkThrottleClient>(
        l, "Failed to get throttle Client list for Client  [%d]. Error [%d ...\n%s].",
        [&](const APPGetNetworkThrottleClient_t& r, int) {
            cfg.throttleClients.push_back(clientOf(r.o_clientId, r.o_clientName, r.o_clientHostName, r.o_clientGUID));
            return 0;
        });
    if (rc) return rc;

    // A parse failure is the callback's -1, which ends the read unlogged by
    // eachRow (its own line is written here).
    rc = eachRow<APPGetNetworkThrottleOptions>(
        l, "Failed to get throttle option list for Client  [%d]. Error [%d ...\n%s].",
        [&](const APPGetNetworkThrottleOptions_t& r, int rowCount) {
            // A null text counts as empty, which does not parse.
            const std::string text = textOf(r.o_networkThrottleOptions);
            l.frame.traceAt(3, "XML Received from the DB = [%s]", text.c_str());
            EVGui::ThrottleScheduleOptionList list;
            if (list.unserialize(text) != 0) {
                l.frame.error("Error in unserializing network throttling options xml [%s]", text.c_str());
                return -1;
            }
            if (rowCount == 1) cfg.throttleListFlag = list.getint64(2, 0, 0) != 0;
            for (const CNMessageBase& item : list.getlistobject(1, 1, 0, 0))
                cfg.throttleSchedule.push_back(scheduleEntry(item));
            return 0;
        });
    if (rc) return rc;

    return eachRow<APPGetNetworkThrottleRestrictionFrom>(
        l, "Failed to get restriction from for Client  [%d]. Error [%d ...\n%s].",
        [&](const APPGetNetworkThrottleRestrictionFrom_t& r, int) {
            cfg.throttleRestrictionFrom.push_back(
                clientOf(r.o_clientId, r.o_clientName, r.o_clientHostName, r.o_clientGUID));
            return 0;
        });
}

long trivialFirewallSection(FirewallLookup& l) {
    FirewallConfigurations& cfg = l.cfg;
    APPGetFWTrivialFirewallDetails p(l.tran);
    p.setValues(l.clientId);
    int rc = l.frame.getOneRow(p, [&](const APPGetFWTrivialFirewallDetails_t& r) {
        cfg.configType = r.o_isTrivialConfig;
        cfg.connectionTypeHB = r.o_connectionTypeHB;
        cfg.connectionTypeMA = r.o_connectionTypeMA;
        cfg.networkTypeHB = r.o_networkTypeHB;
        cfg.networkTypeMA = r.o_networkTypeMA;
        cfg.proxyHB = clientOf(r.o_proxyClientIdHB, r.o_proxyNameHB, r.o_proxyHostNameHB, r.o_proxyGUIDHB);
        cfg.proxyMA = clientOf(r.o_proxyClientIdMA, r.o_proxyNameMA, r.o_proxyHostNameMA, r.o_proxyGUIDMA);
    });
    if (rc == DB_SUCCESS || rc == DB_NO_DATA) return 0;
    l.frame.error("Failed to get simple firewall details for Client  [%d]. Error [%d ...\n%s].", l.clientId, rc,
                  l.frame.err().c_str());
    return rc;
}

long tppmSection(FirewallLookup& l) {
    std::vector<FirewallTPPM>& list = l.cfg.tppmMappings;
    return eachRow<APPGetTPPMMappingForClient>(
        l, "Failed to get TPPM Mapping for Client  [%d]. Error [%d ...\n%s].",
        [&](const APPGetTPPMMappingForClient_t& r, int) {
            FirewallTPPM m;
            m.fromClient = clientOf(r.o_fromId, r.o_fromName, r.o_fromHostName, r.o_fromGUID);
            m.fromPort = r.o_fromPort;
            m.toClient = clientOf(r.o_toId, r.o_toName, r.o_toHostName, r.o_toGUID);
            m.toPort = r.o_toPort;
            m.targetHostName = r.o_targetHostName;
            m.tppmType = r.o_tppmType;
            if (std::find(list.begin(), list.end(), m) == list.end()) list.push_back(m);
            return 0;
        });
}

long vpnAndRemoteAccessSection(FirewallLookup& l) {
    FirewallConfigurations& cfg = l.cfg;
    long rc = eachRow<APPGetVpnClient>(l, "Failed to get VPN Client rules for [%d]. Error [%d ...\n%s].",
                                       [&](const APPGetVpnClient_t& r, int) {
                                           FirewallVpnRule rule;
                                           rule.resolvable = r.o_resolvable > 0;
                                           rule.pattern = textOf(r.o_pattern);
                                           if (r.o_connectDirectly == 0)
                                               rule.client = clientOf(r.o_clientId, r.o_clientName,
                                                                      r.o_clientHostName, r.o_clientGUID);
                                           cfg.vpnClientRules.push_back(rule);
                                           return 0;
                                       });
    if (rc) return rc;

    rc = eachRow<APPGetVpnRouter>(l, "Failed to get VPN Router rules for [%d]. Error [%d ...\n%s].",
                                  [&](const APPGetVpnRouter_t& r, int) {
                                      FirewallVpnRouterEntry e;
                                      if (r.o_clientId != 0)
                                          e.client = clientOf(r.o_clientId, r.o_clientName, r.o_clientHostName,
                                                              r.o_clientGUID);
                                      if (r.o_userId != 0) e.userId = r.o_userId;
                                      else if (r.o_userGroupId != 0) e.userGroupId = r.o_userGroupId;
                                      e.dstName = textOf(r.o_dstName);
                                      e.dstPorts = textOf(r.o_dstPorts);
                                      if (r.o_ruleType == 0) cfg.vpnRouterRulesType0.push_back(e);
                                      else if (r.o_ruleType == 1) cfg.vpnRouterRulesType1.push_back(e);
                                      else l.frame.error("Unknown ruleType [%d]", r.o_ruleType);
                                      return 0;
                                  });
    if (rc) return rc;

    rc = eachRow<AppGetRCAServices>(l, "Failed to get RCA services for [%d]. Error [%d ...\n%s].",
                                    [&](const AppGetRCAServices_t& r, int) {
                                        cfg.rcaServices |= r.o_service;
                                        return 0;
                                    });
    if (rc) return rc;

    {
        // The first row only: one fetch.
        AppGetRCAProxy p(l.tran);
        p.setValues(l.clientId);
        int one = l.frame.fetchOnce(p, [&](const AppGetRCAProxy_t& r) {
            cfg.rcaProxy = clientOf(r.o_proxyId, r.o_proxyName, r.o_proxyHostName, r.o_proxyGUID);
        });
        if (one != DB_SUCCESS && one != DB_NO_DATA) {
            l.frame.error("Failed to get RCA Proxy for [%d]. Error [%d ...\n%s].", l.clientId, one,
                          l.frame.err().c_str());
            return one;
        }
    }

    rc = eachRow<AppGetRCAUsers>(l, "Failed to get RCA Users for [%d]. Error [%d ...\n%s].",
                                 [&](const AppGetRCAUsers_t& r, int) {
                                     cfg.rcaUsers.push_back(r.o_userId);
                                     return 0;
                                 });
    if (rc) return rc;

    rc = eachRow<AppGetRCAClients>(l, "Failed to get RCA Clients for [%d]. Error [%d ...\n%s].",
                                   [&](const AppGetRCAClients_t& r, int) {
                                       cfg.rcaClients.push_back(
                                           clientOf(r.o_clientId, r.o_clientName, r.o_clientHostName, r.o_clientGUID));
                                       return 0;
                                   });
    if (rc) return rc;

    return eachRow<AppGetRCAMap>(l, "Failed to get RCA Map for [%d]. Error [%d ...\n%s].",
                                 [&](const AppGetRCAMap_t& r, int) {
                                     RCATargetProxy t;
                                     t.target = clientOf(r.o_id, r.o_name, r.o_hostName, r.o_GUID);
                                     t.proxy = clientOf(r.o_proxyId, r.o_proxyName, r.o_proxyHostName, r.o_proxyGUID);
                                     cfg.rcaMap.push_back(t);
                                     return 0;
                                 });
}

long httpProxySection(FirewallLookup& l) {
    FirewallConfigurations& cfg = l.cfg;
    AppGetHTTPProxySettingsForNetworkConfig p(l.tran);
    p.setValues(l.clientId);
    int rc = l.frame.getOneRow(p, [&](const AppGetHTTPProxySettingsForNetworkConfig_t& r) {
        cfg.httpProxyConfigType = r.o_proxyConfigType;
        cfg.httpProxyPort = r.o_port;
        cfg.httpProxyHost = r.o_hostname;
        if (r.o_parentGroupName[0])
            EvDebug::DebugLvl(
                "virtual long int AdaptersInterfaceDB::LookupFirewallRelationships(int, FirewallConfigurations&, void*)",
                3, "HTTP proxy settings for client [%d] inherited from client group : [%s]", l.clientId,
                r.o_parentGroupName);
    });
    if (rc == DB_SUCCESS || rc == DB_NO_DATA) return 0;
    l.frame.error("Failed to get HTTP Proxy Settings for Client  [%d]. Error [%d ...\n%s].", l.clientId, rc,
                  l.frame.err().c_str());
    return rc;
}

}  // namespace network
