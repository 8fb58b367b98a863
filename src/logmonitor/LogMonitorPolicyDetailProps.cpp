// The settings of a monitoring policy as the fields of its policy message:
// the monitoring type, the monitored content and its filters, the switches,
// the remote-monitoring details, the data-capturing options with the
// analytics cloud and the cloud-wide policy, and the UNC access settings.
// The reads run in one fixed order; the first that fails ends them.
#include "logmonitor/LogMonitorPolicyDetailProps.h"

#include "applib/KRClient.h"
#include "db/layer/DBcodes.h"
#include "event/EvDebug.h"
#include "logmonitor/LogMonitorHelpers.h"
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "logmonitor/LogMonitorPropertyNames.h"
#include "xmlmsg/Messages.h"

#include <vector>

namespace {

constexpr int kTypeWithoutContent = 1;  // monitors no files: no content, no filters
constexpr int kSystemType = 6;          // its content list tells the operating system
constexpr int kNasOsType = 3;           // content on NAS clients behind a proxy

bool failed(unsigned int rc) { return rc != 0 && rc != DB_NO_DATA; }

// A setting copied into one field of a message as it stands: a flag (0/1),
// a number or a text.
enum class Kind { Flag, Number, Text };
struct PlainSetting {
    const std::string* name;
    Kind kind;
    int absent;  // the value of a missing flag or number
    int field;
    int slot;
};

// Reads the settings in order into `target`; 0, or the first failure.
template <size_t N>
unsigned int readPlain(PolicySettingReads& reads, const PlainSetting (&settings)[N], CNMessageBase& target) {
    const unsigned long id = target.getTagID();
    for (const PlainSetting& s : settings) {
        unsigned int rc = 0;
        if (s.kind == Kind::Text) {
            std::string value;
            rc = reads.text(*s.name, value);
            if (failed(rc)) return rc;
            target.setstring(s.field, s.slot, value, id, 0);
        } else if (s.kind == Kind::Flag) {
            bool value = false;
            rc = reads.boolean(*s.name, s.absent != 0, value);
            if (failed(rc)) return rc;
            target.setint64(s.field, s.slot, value ? 1 : 0, id, 0);
        } else {
            int value = 0;
            rc = reads.integer(*s.name, s.absent, value);
            if (failed(rc)) return rc;
            target.setint64(s.field, s.slot, value, id, 0);
        }
    }
    return 0;
}

// Policy fields, after the content.
const PlainSetting kPolicySwitches[] = {
    {&LM_MONITORING_POLICY_SEARCH_IN_SUBFOLDERS, Kind::Flag, 0, 9, 18},
    {&LM_MONITORING_POLICY_CONTINUOUS_MONITORING, Kind::Flag, 0, 16, 31},
    {&LM_MONITORING_POLICY_INDEX_ALL_LINES, Kind::Flag, 0, 25, 43},
    {&LM_MONITORING_POLICY_EXPIRY_TIME, Kind::Number, 0, 37, 61},
    {&LM_MONITORING_IS_REMOTE_MONITORING_SELECTED, Kind::Flag, 0, 40, 64},
};

// Data-capturing options: what is captured around a match, and the archive.
const PlainSetting kCaptureOptions[] = {
    {&LM_MONITORING_CAPTURE_LINES_BEFORE_MATCH, Kind::Flag, 0, 1, 1},
    {&LM_MONITORING_CAPTURE_LINES_AFTER_MATCH, Kind::Flag, 0, 3, 3},
    {&LM_MONITORING_POLICY_CAPTURE_ENTIRE_FILE, Kind::Flag, 0, 5, 5},
    {&LM_MONITORING_POLICY_CAPTURE_ENTIRE_FOLDER, Kind::Flag, 0, 6, 6},
    {&LM_MONITORING_POLICY_CAPTURE_LOGFILE_HEADER, Kind::Flag, 0, 7, 7},
    {&LM_MONITORING_POLICY_STORE_CAPTURED_DATA, Kind::Flag, 0, 8, 8},
    {&LM_MONITORING_POLICY_NUMBER_OF_LINES_BEFORE_MATCH, Kind::Number, 0, 2, 2},
    {&LM_MONITORING_POLICY_NUMBER_OF_LINES_AFTER_MATCH, Kind::Number, 0, 4, 4},
    // Old data is left alone unless the policy says otherwise.
    {&LM_MONITORING_POLICY_DONOT_MONITOR_OLDDATA, Kind::Flag, 1, 11, 11},
    {&LM_MONITORING_POLICY_DONOT_MONITOR_ENTRIES_OLDER_THAN_ENABLER, Kind::Flag, 0, 9, 9},
    {&LM_MONITORING_POLICY_DONOT_MONITOR_ENTRIES_OLDER_THAN_DAYS, Kind::Number, 0, 10, 10},
    {&LM_MONITORING_POLICY_CAPTURE_AS_ATTACHMENT, Kind::Flag, 0, 12, 12},
    {&LM_MONITORING_POLICY_CAPTURE_AS_FTP, Kind::Flag, 0, 13, 13},
    {&LM_MONITORING_ENABLE_CI, Kind::Flag, 0, 14, 14},
};

// Data-capturing options after the cloud and the subclient.
const PlainSetting kIndexingOptions[] = {
    {&LM_MONITORING_ENABLE_CI_AGE, Kind::Flag, 0, 17, 20},
    {&LM_MONITORING_AGE_CI_AFTER_DAYS, Kind::Number, 0, 18, 21},
    {&LM_MONITORING_POLICY_EXTRACTION_OPTIONS, Kind::Text, 0, 20, 23},
    {&LM_MONITORING_POLICY_ENABLE_GEO_LOC_DETECTION, Kind::Flag, 0, 25, 31},
    {&LM_MONITORING_DISCOVER_EVENT, Kind::Flag, 0, 24, 30},
};

// The cloud-wide policy's record, around its account name.
const PlainSetting kCloudPolicyHead[] = {
    {&LM_GLOBAL_MONITORING_POLICY_ID, Kind::Number, 0, 1, 1},
    {&LM_GLOBAL_MONITORING_POLICY_NAME, Kind::Text, 0, 2, 2},
    {&LM_GLOBAL_MONITORING_POLICY_WEBSERVICE_URL, Kind::Text, 0, 3, 6},
};
const PlainSetting kCloudPolicyTail[] = {
    {&LM_GLOBAL_MONITORING_POLICY_USER_ID, Kind::Number, 0, 5, 11},
    {&LM_GLOBAL_MONITORING_POLICY_PROXY_CLIENT_ID, Kind::Number, 0, 6, 12},
    {&LM_GLOBAL_MONITORING_POLICY_INTERNET_GATEWAY, Kind::Flag, 0, 7, 13},
};

const PlainSetting kUncUser[] = {
    {&LM_MONITORING_POLICY_USER_NAME_FOR_UNC_PATH, Kind::Text, 0, 21, 36},
};

// A user name without its password: only the name is ever sent.
Common::UserPassword userNamed(const std::string& name) {
    Common::UserPassword user;
    user.setstring(1, 1, name, user.getTagID(), 0);
    return user;
}

// The content text with its filters, and the operating system of a system
// policy. Only for policies that monitor files.
unsigned int readContent(PolicySettingReads& reads, const PolicyDetailScope& scope, unsigned long policyId, int type,
                         LogMonitoring::MonitoringPolicy& policy) {
    const unsigned long pid = policy.getTagID();
    bool osTypeSet = false;
    int osType = 0;
    if (type == kSystemType) {
        unsigned int rc = reads.integer(LM_MONITORING_POLICY_OSTYPE, 0, osType);
        if (failed(rc)) return rc;
        osTypeSet = rc == 0;
    }
    std::string content;
    if (unsigned int rc = reads.text(LM_MONITORING_POLICY_CONTENT, content); failed(rc)) return rc;
    if (osTypeSet && osType == kNasOsType) {
        // The NAS clients the policy covers now; on failure the text it left.
        if (unsigned int rc = getUpdatedNASContent(policyId, static_cast<int>(scope.orvaneId), content))
            EvDebug::DebugLvl(scope.tag, -1, "Failed to get NASClients for policy [%lu]. Error [%d]", policyId,
                              static_cast<int>(rc));
    }
    if (type == kSystemType && !osTypeSet && !content.empty()) {
        LogMonitoring::SysMonContentList list;
        if (list.unserialize(content) == 0 && list.isSet(6, list.getTagID(), 0)) {
            osType = list.getint64(6, list.getTagID(), 0) != 0 ? 1 : 2;
            osTypeSet = true;
        }
    }
    if (osTypeSet) policy.setint64(34, 58, osType, pid, 0);
    policy.setstring(8, 14, content, pid, 0);
    std::string filter;
    if (unsigned int rc = reads.text(LM_MONITORING_POLICY_FILTER_EXCEPT, filter); failed(rc)) return rc;
    policy.setstring(11, 23, filter, pid, 0);
    if (unsigned int rc = reads.text(LM_MONITORING_POLICY_FILTER_EXCLUDE, filter); failed(rc)) return rc;
    policy.setstring(10, 19, filter, pid, 0);
    return 0;
}

// The remote-monitoring details, whether or not remote monitoring is
// selected: the proxy client with its name, the user (no password) and the
// hosts.
unsigned int readRemoteMonitoring(PolicySettingReads& reads, const PolicyDetailScope& scope,
                                  LogMonitoring::MonitoringPolicy& policy) {
    int proxyId = 0;
    if (unsigned int rc = reads.integer(LM_MONITORING_REMOTE_MONITOR_PROXY_CLIENT, 0, proxyId); failed(rc))
        return rc;
    KrEntities::ClientEntity proxy;
    proxy.setint64(0, 0, proxyId, proxy.getTagID(), 0);
    std::string proxyName;
    KRClient client(static_cast<unsigned long>(static_cast<unsigned int>(proxyId)));
    if (int rc = client.getName(proxyName, nullptr)) {
        EvDebug::Error(scope.tag, "Remote monitor, failed to get proxy client name for client id[%d], error[%d]",
                       proxyId, rc);
        proxyName.clear();
    }
    proxy.setstring(1, 1, proxyName, proxy.getTagID(), 0);
    std::string user;
    if (unsigned int rc = reads.text(LM_MONITORING_REMOTE_MONITOR_USER, user); failed(rc)) return rc;
    std::string hostsText;
    if (unsigned int rc = reads.text(LM_MONITORING_REMOTE_MONITOR_HOSTS, hostsText); failed(rc)) return rc;
    LogMonitoring::RemoteHosts hosts;
    // Hosts that do not parse go in empty; no hosts at all are not parsed.
    if (!hostsText.empty()) hosts.unserialize(hostsText);
    LogMonitoring::RemoteMonitor remote;
    const unsigned long rid = remote.getTagID();
    remote.setObjectAccessor(&proxy, 1, 1, rid, 0);
    const Common::UserPassword named = userNamed(user);
    remote.setObjectAccessor(&named, 2, 2, rid, 0);
    remote.setObjectAccessor(&hosts, 4, 4, rid, 0);
    policy.setObjectAccessor(&remote, 41, 65, policy.getTagID(), 0);
    return 0;
}

// The analytics cloud, the subclient and the archive switch.
unsigned int readCloudAndSubclient(PolicySettingReads& reads, const PolicyDetailScope& scope, unsigned long policyId,
                                   LogMonitoring::DataCapturingOptions& options) {
    const unsigned long oid = options.getTagID();
    int cloudId = 0;
    if (unsigned int rc = reads.integer(LM_MONITORING_ENABLE_CLOUD_ID, 0, cloudId); failed(rc)) return rc;
    std::string cloudName;
    const bool known = scope.clouds && scope.clouds->count(cloudId) != 0;
    if (known) {
        cloudName = scope.clouds->at(cloudId);
    } else {
        EvDebug::DebugLvl(scope.tag, 5,
                          "cloud for monitoringPolicyId [%lu] should have been deConfigured. No cloud exists for "
                          "given cloudId [%d]",
                          policyId, cloudId);
    }
    options.setint64(15, 15, cloudId, oid, 0);
    options.setstring(16, 16, cloudName, oid, 0);

    int subclientId = 0;
    if (unsigned int rc = reads.integer(LM_MONITORING_SUBCLIENT_ID, 0, subclientId); failed(rc)) return rc;
    KrEntities::SubClientEntity subclient;
    subclient.setint64(0, 0, subclientId, subclient.getTagID(), 0);
    LogMonitoring::SubClientListForCloud subclients;
    std::vector<KrEntities::SubClientEntity> one{subclient};
    subclients.setlistobject(2, 2, &one, subclients.getTagID(), 0);
    options.setObjectAccessor(&subclients, 23, 29, oid, 0);

    int archive = 0;
    if (unsigned int rc = reads.integer(LM_MONITORING_ENABLE_ARCHIVE, 0, archive); failed(rc)) return rc;
    // A policy that feeds a subclient archives, whatever the switch says.
    options.setint64(28, 34, archive != 0 || subclientId > 0 ? 1 : 0, oid, 0);
    return 0;
}

// The cloud-wide policy the policy came from, and the policy entity of its
// cloud policy.
unsigned int readCloudPolicy(PolicySettingReads& reads, LogMonitoring::DataCapturingOptions& options) {
    const unsigned long oid = options.getTagID();
    int cloudPolicyId = 0;
    if (unsigned int rc = reads.integer(LM_MONITORING_CLOUD_POLICY, 0, cloudPolicyId); failed(rc)) return rc;
    if (cloudPolicyId > 0) {
        KrEntities::MonitoringPolicyEntity entity;
        entity.setint64(0, 0, cloudPolicyId, entity.getTagID(), 0);
        options.setObjectAccessor(&entity, 27, 33, oid, 0);
    }
    LogMonitoring::CloudMonitoringPolicy global;
    if (unsigned int rc = readPlain(reads, kCloudPolicyHead, global)) return rc;
    std::string userName;
    if (unsigned int rc = reads.text(LM_GLOBAL_MONITORING_POLICY_USER_NAME, userName); failed(rc)) return rc;
    const Common::UserPassword named = userNamed(userName);
    global.setObjectAccessor(&named, 4, 10, global.getTagID(), 0);
    if (unsigned int rc = readPlain(reads, kCloudPolicyTail, global)) return rc;
    options.setObjectAccessor(&global, 26, 32, oid, 0);
    return 0;
}

// The data-capturing options, built fresh for the policy.
unsigned int readCaptureOptions(PolicySettingReads& reads, const PolicyDetailScope& scope, unsigned long policyId,
                                LogMonitoring::MonitoringPolicy& policy) {
    LogMonitoring::DataCapturingOptions options;
    const unsigned long oid = options.getTagID();
    int capturingType = 0;
    if (unsigned int rc = reads.integer(LM_MONITORING_DATA_CAPTURING_TYPE, 0, capturingType); failed(rc)) return rc;
    options.setint64(31, 40, capturingType, oid, 0);
    if (capturingType == 1) {
        int alertId = 0;
        if (unsigned int rc = reads.integer(LM_MONITORING_EVENT_RAISER_ALERTID, 0, alertId); failed(rc)) return rc;
        KrEntities::AlertEntity alert;
        alert.setint64(0, 0, alertId, alert.getTagID(), 0);
        options.setObjectAccessor(&alert, 32, 41, oid, 0);
    }
    if (unsigned int rc = readPlain(reads, kCaptureOptions, options)) return rc;
    if (unsigned int rc = readCloudAndSubclient(reads, scope, policyId, options)) return rc;
    if (unsigned int rc = readPlain(reads, kIndexingOptions, options)) return rc;
    if (unsigned int rc = readCloudPolicy(reads, options)) return rc;
    policy.setObjectAccessor(&options, 14, 29, policy.getTagID(), 0);
    return 0;
}

// The UNC access: user name, the client that reaches the path, NetApp content.
unsigned int readUncAccess(PolicySettingReads& reads, LogMonitoring::MonitoringPolicy& policy) {
    const unsigned long pid = policy.getTagID();
    if (unsigned int rc = readPlain(reads, kUncUser, policy)) return rc;
    int uncClient = 0;
    if (unsigned int rc = reads.integer(LM_MONITORING_POLICY_CLIENT_FOR_UNC_PATH, 0, uncClient); failed(rc))
        return rc;
    if (uncClient != 0) {
        KrEntities::GenericEntity client;
        client.setint64(0, 0, 3, client.getTagID(), 0);
        client.setint64(17, 47, uncClient, client.getTagID(), 0);
        policy.setObjectAccessor(&client, 24, 42, pid, 0);
    }
    int netApp = 0;
    if (unsigned int rc = reads.integer(LM_MONITORING_POLICY_UNCCONTENT_ISNETAPP, 0, netApp); failed(rc)) return rc;
    policy.setint64(27, 45, netApp != 0 ? 1 : 0, pid, 0);
    return 0;
}

}  // namespace

unsigned int readPolicyDetailProperties(LogMonitorInterfaceDB& lm, const PolicyDetailScope& scope,
                                        LogMonitoring::MonitoringPolicy& policy, bool& skipped) {
    skipped = false;
    const unsigned long pid = policy.getTagID();
    const unsigned long policyId = static_cast<unsigned long>(policy.getint64(1, pid, 0));
    PolicySettingReads reads(lm, scope.orvaneId, static_cast<unsigned int>(policyId));

    int type = 0;
    if (unsigned int rc = reads.integer(LM_MONITORING_TYPE, 0, type); failed(rc)) return rc;
    const std::vector<int> types{type};
    policy.setlistint(3, 6, &types, pid, 0);
    if (scope.filterByType && scope.monitoringType != type) {
        skipped = true;
        return 0;
    }
    if (type != kTypeWithoutContent) {
        if (unsigned int rc = readContent(reads, scope, policyId, type, policy)) return rc;
    }
    if (unsigned int rc = readPlain(reads, kPolicySwitches, policy)) return rc;
    if (unsigned int rc = readRemoteMonitoring(reads, scope, policy)) return rc;
    int factor = 0;
    if (unsigned int rc = reads.integer(LM_MONITORING_FACTOR, 0, factor); failed(rc)) return rc;
    setMonitoringFactor(policy, factor);
    if (unsigned int rc = readCaptureOptions(reads, scope, policyId, policy)) return rc;
    return readUncAccess(reads, policy);
}
