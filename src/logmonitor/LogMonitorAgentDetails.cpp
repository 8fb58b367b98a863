// What the monitoring agent of one client needs to run its log-monitoring
// policies: for each policy asked for, whether this client monitors it and,
// when it does, its criteria, templates, content, filters, capturing and
// indexing settings; every policy carries its remote-monitoring details.
// Reads only, on the caller's transaction as passed (some settings on none);
// nothing is written or committed. Any thread; the object holds no state.
#include "logmonitor/LogMonitorHelpers.h"
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "logmonitor/LogMonitorPropertyNames.h"

#include "Db/Tbl/APP_Criteria.h"
#include "Db/Tbl/APP_MonitorTemplateAssoc.h"
#include "Db/Tbl/APP_MonitoringPolicy.h"
#include "Db/Tbl/APP_MonitoringPolicyProp.h"
#include "Db/Tbl/APP_Template.h"
#include "applib/KRClient.h"
#include "applib/KRGlobalParam.h"
#include "foundation/OperationFrame.h"
#include "foundation/StringParser.h"
#include "foundation/TableWrapper.h"
#include "xmlmsg/Messages.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kSource = "LogMonitorInterfaceDB ::getSynchedMonitoringPolicyDetails";
constexpr const char* kIntervalParam = "TimeIntervalForContinuousMonitoring";
constexpr const char* kScalabilityParam = "bEnableLmscalability";
constexpr int kDefaultInterval = 5;
constexpr int kBuiltInTemplate = 1;
// Monitoring types with rules of their own: 1 has no content or filters; 6
// (NAS) is run by the agent whatever its continuous setting says.
constexpr int kTypeWithoutContent = 1;
constexpr int kNasType = 6;
constexpr int kNasOsType = 3;
constexpr char kContentSeparator = '\x12';
// The re-index time ranges are asked of this object's own request entry.
constexpr unsigned long kReIndexRequest = 0x23EE14F7;
constexpr unsigned long kReIndexOrvane = 2;
// The generic entity type of a client (the client holding UNC content).
constexpr int kClientEntityType = 3;

using Settings = TableWrapper<APP_MonitoringPolicyProp, APP_MonitoringPolicyProp_t>;

bool isFailure(unsigned int rc) { return rc != 0 && rc != DB_NO_DATA; }

// What a failed read of a capturing setting does.
enum class OnFailure {
    Record,  // the policy is left out of the reply; its field is not set
    Zero,    // the field reads 0 and the policy stays whole
    End,     // the whole request fails with the read's code
};

// The capturing settings read one after another into DataCapturingOptions,
// in the order the agent's options are documented.
struct CapturingSetting {
    const std::string* name;
    bool boolean;          // else an integer
    int field, slot;       // in DataCapturingOptions
    bool onTran;           // read on the caller's transaction, else on none
    int absent;            // what the setting reads as when it is not stored
    OnFailure onFailure;
    const char* failure;   // the level -1 line's start (the read's error text follows); null: none
    bool withPolicyId;     // the line also names the policy
};

const CapturingSetting kCapturing[] = {
    {&LM_MONITORING_CAPTURE_LINES_BEFORE_MATCH, true, 1, 1, true, 0, OnFailure::Record,
     "getProperties for captureLinesBefore failed with errorString", true},
    {&LM_MONITORING_CAPTURE_LINES_AFTER_MATCH, true, 3, 3, true, 0, OnFailure::Record,
     "getProperties for captureLinesAfter failed with errorString", false},
    {&LM_MONITORING_POLICY_CAPTURE_ENTIRE_FILE, true, 5, 5, true, 0, OnFailure::Zero,
     "getProperties for captureEntireFileStr failed with errorString", false},
    {&LM_MONITORING_POLICY_CAPTURE_ENTIRE_FOLDER, true, 6, 6, true, 0, OnFailure::Record, nullptr, false},
    {&LM_MONITORING_POLICY_CAPTURE_LOGFILE_HEADER, true, 7, 7, true, 0, OnFailure::Record,
     "getProperties for headerLines failed with errorString", false},
    {&LM_MONITORING_POLICY_STORE_CAPTURED_DATA, true, 8, 8, true, 0, OnFailure::Record, nullptr, false},
    {&LM_MONITORING_POLICY_NUMBER_OF_LINES_BEFORE_MATCH, false, 2, 2, true, 0, OnFailure::Record,
     "getProperties for nLinesBefore failed with errorString", false},
    {&LM_MONITORING_POLICY_NUMBER_OF_LINES_AFTER_MATCH, false, 4, 4, true, 0, OnFailure::Record,
     "getProperties for nLinesAfter failed with errorString", false},
    // Old data is skipped unless a policy says otherwise.
    {&LM_MONITORING_POLICY_DONOT_MONITOR_OLDDATA, true, 11, 11, true, 1, OnFailure::Record,
     "getProperties for donot monitor old data failed with errorString", false},
    {&LM_MONITORING_POLICY_DONOT_MONITOR_ENTRIES_OLDER_THAN_ENABLER, true, 9, 9, true, 0, OnFailure::Record, nullptr,
     false},
    {&LM_MONITORING_POLICY_DONOT_MONITOR_ENTRIES_OLDER_THAN_DAYS, false, 10, 10, true, 0, OnFailure::Record, nullptr,
     false},
    {&LM_MONITORING_POLICY_CAPTURE_AS_ATTACHMENT, true, 12, 12, true, 0, OnFailure::Record, nullptr, false},
    {&LM_MONITORING_POLICY_CAPTURE_AS_FTP, true, 13, 13, true, 0, OnFailure::Record, nullptr, false},
    {&LM_MONITORING_ENABLE_CI, true, 14, 14, false, 0, OnFailure::End, nullptr, false},
    {&LM_MONITORING_ENABLE_CLOUD_ID, false, 15, 15, false, 0, OnFailure::End, nullptr, false},
};

// Describes one policy after another with the bindings of one call. A
// policy's reads that fail either mark it (it is then left out of the
// reply, the others are still described) or end the whole request.
class PolicyDescriber {
public:
    PolicyDescriber(LogMonitorInterfaceDB& self, OperationFrame& f, unsigned long orvaneId, unsigned long clientId,
                    DBtran* tran, int interval, bool scalability)
        : m_self(self), m_f(f), m_orvaneId(orvaneId), m_clientId(clientId), m_tran(tran), m_interval(interval),
          m_scalability(scalability), m_policyRow(tran), m_settings(kSource, tran) {}

    // Fills `policy` for the id: 0 with `whole` telling whether every read
    // of the policy succeeded, or the code that ends the request.
    unsigned int describe(unsigned long id, LogMonitoring::MonitoringPolicy& policy, bool& whole) {
        m_id = id;
        m_policyId = static_cast<int>(id);
        m_mark = 0;
        m_reads.emplace(m_self, m_orvaneId, static_cast<unsigned int>(m_policyId), m_tran);
        std::string name;
        bool enabled = false;
        m_policyRow.setWhere("monitorPolicyId = %d", m_policyId);
        int rc = m_f.getOneRow(m_policyRow, [&](const APP_MonitoringPolicy_t& r) {
            name = r.MonitorPolicyName;
            enabled = r.status == 0;
        });
        if (isFailure(static_cast<unsigned int>(rc))) {
            m_f.error("Error fetching data from table APP_MonitoringPolicy with RetCode [%d] and erorString [%s]", rc,
                      m_f.err().c_str());
            record(-1);
        }
        // A policy without a row (or whose row cannot be read) is monitored by nobody.
        const bool monitored = enabled && isCandidate() &&
                               m_self.isMonitoringPolicyAssocClient(m_orvaneId, id, m_clientId, m_tran);
        const unsigned long pid = policy.getTagID();
        policy.setint64(1, 1, static_cast<int64_t>(id), pid, 0);
        policy.setstring(2, 2, name, pid, 0);
        policy.setint64(5, 8, monitored ? 0 : 1, pid, 0);
        policy.setint64(17, 32, m_interval, pid, 0);
        if (monitored) {
            criteriaAndTemplates(policy);
            if (unsigned int end = settingsOf(policy)) return end;
        }
        if (unsigned int end = remoteMonitoring(policy, monitored)) return end;
        whole = m_mark == 0;
        return 0;
    }

private:
    void record(int code) { m_mark = code; }
    // Records a failed read: true when the read gave a value (or none stored).
    bool ok(unsigned int rc) {
        if (!isFailure(rc)) return true;
        record(static_cast<int>(rc));
        return false;
    }

    // Typed reads of the current policy's settings (see PolicySettingReads).
    unsigned int integer(const std::string& name, int& value, bool onTran, int absent = 0) {
        return m_reads->integer(name, absent, value, onTran);
    }
    unsigned int boolean(const std::string& name, bool& value, bool onTran, bool absent = false) {
        return m_reads->boolean(name, absent, value, onTran);
    }
    unsigned int text(const std::string& name, std::string& value, bool onTran) {
        return m_reads->text(name, value, onTran);
    }
    const std::string& readError() const { return m_reads->error(); }

    // Whether the agent is to run the enabled policy: its continuous
    // setting (not stored: yes), or monitoring type 6 whatever that says.
    bool isCandidate() {
        bool candidate = true;
        m_settings.setWhere(" monitorPolicyId = %d and attrName = 'Continuous monitoring'", m_policyId);
        int rc = m_f.fetchOnce(m_settings, [&](const APP_MonitoringPolicyProp_t& r) {
            if (!r.attrVal) {
                m_f.error("AttrVal is null. Unknown Error, setting earlier continuous mode = 0,for monitoring policy "
                          "[%d]",
                          r.monitorPolicyId);
                candidate = false;
            } else {
                candidate = std::atoi(r.attrVal) != 0;
            }
        });
        if (rc == DB_NO_DATA) {
            m_f.traceAt(8, "DB_NODATA Criteria");
        } else if (rc != 0 && m_f.failedStep() == OperationFrame::ReadStep::Open) {
            m_f.error("Error opening Cursor for table APPMonitoringPolicyPropTable with RetCode [%d]. for monitoring "
                      "Policy %lu",
                      rc, m_id);
            record(-1);
        } else if (rc != 0 && m_f.failedStep() == OperationFrame::ReadStep::Fetch) {
            m_f.error("Error fetching data from table APPMonitoringPolicyPropTable with RetCode [%d]  for monitoring "
                      "Policy  [%lu].",
                      rc, m_id);
            record(-1);
        }
        int type = 0;
        ok(integer(LM_MONITORING_TYPE, type, true));
        return candidate || type == kNasType;
    }

    void criteriaAndTemplates(LogMonitoring::MonitoringPolicy& policy) {
        TableWrapper<APP_Criteria, APP_Criteria_t> rows(kSource, m_tran);
        rows.setWhere("monitorPolicyId = %ld ", static_cast<long>(m_policyId));
        std::vector<LogMonitoring::Criteria> criteria;
        int rc = m_f.fetchAll(rows, [&](const APP_Criteria_t& r) {
            // Each row its own message: a row without XML carries none.
            LogMonitoring::Criteria c;
            const unsigned long cid = c.getTagID();
            c.setint64(1, 1, r.criteriaId, cid, 0);
            c.setint64(3, 6, r.templateId, cid, 0);
            c.setint64(4, 7, r.severity, cid, 0);
            if (r.criteriaXML) c.setstring(5, 8, r.criteriaXML, cid, 0);
            criteria.push_back(std::move(c));
        });
        if (rc != 0 && m_f.failedStep() == OperationFrame::ReadStep::Open) return;
        if (rc != 0 && m_f.failedStep() == OperationFrame::ReadStep::Fetch) {
            m_f.traceAt(10, "DEFAULT : app_CriteriaTableObj");
            record(rc);
        }
        policy.setlistobject(12, 27, &criteria, policy.getTagID(), 0);
        templates(policy);
    }

    void templates(LogMonitoring::MonitoringPolicy& policy) {
        TableWrapper<APP_MonitorTemplateAssoc, APP_MonitorTemplateAssoc_t> links(kSource, m_tran);
        links.setWhere("monitorPolicyId = %ld ", static_cast<long>(m_policyId));
        TemplateIdsIn ids(" templateId in ( ", ",");
        int rc = m_f.fetchAll(links, [&](const APP_MonitorTemplateAssoc_t& r) { ids.add(r.templateId); });
        if (rc != 0 && m_f.failedStep() == OperationFrame::ReadStep::Open) return;
        if (rc != 0 && m_f.failedStep() == OperationFrame::ReadStep::Fetch) {
            m_f.traceAt(10, "DEFAULT:app_MonitorTemplateAssocTableObj");
            record(rc);
        }
        if (ids.empty()) return;
        const std::string filter = ids.condition();
        TableWrapper<APP_Template, APP_Template_t> rows(kSource, m_tran);
        rows.setWhere("%s ", filter.c_str());
        std::vector<LogMonitoring::LMTemplate> found;
        rc = m_f.fetchAll(rows, [&](const APP_Template_t& r) {
            LogMonitoring::LMTemplate t;
            const unsigned long tid = t.getTagID();
            t.setstring(2, 2, r.templateXML ? r.templateXML : "", tid, 0);
            t.setint64(4, 10, r.templateForMonitoringType, tid, 0);
            t.setint64(6, 12, r.status, tid, 0);
            KrEntities::TemplateEntity entity;
            const unsigned long eid = entity.getTagID();
            entity.setint64(0, 0, r.templateId, eid, 0);
            entity.setstring(1, 1, r.templateId == kBuiltInTemplate ? builtInTemplateName(kSource) : r.templateName,
                             eid, 0);
            t.setObjectAccessor(&entity, 1, 1, tid, 0);
            found.push_back(std::move(t));
        });
        if (rc != 0 && m_f.failedStep() == OperationFrame::ReadStep::Open) return;
        if (rc != 0 && m_f.failedStep() == OperationFrame::ReadStep::Fetch) {
            m_f.traceAt(10, "DEFAULT :app_TemplateTableObj");
            record(rc);
        }
        if (found.empty()) {
            m_f.traceAt(-1, "getListOfTemplates failed");
            record(1);
            return;
        }
        policy.setlistobject(18, 33, &found, policy.getTagID(), 0);
    }

    // The settings of a policy this client monitors: 0, or the code of a
    // read that ends the request.
    unsigned int settingsOf(LogMonitoring::MonitoringPolicy& policy) {
        const unsigned long pid = policy.getTagID();
        int type = 0;
        ok(integer(LM_MONITORING_TYPE, type, true));
        if (type != kTypeWithoutContent) {
            if (unsigned int end = contentOf(policy, type)) return end;
            std::string filter;
            if (ok(text(LM_MONITORING_POLICY_FILTER_EXCEPT, filter, true))) policy.setstring(11, 23, filter, pid, 0);
            if (ok(text(LM_MONITORING_POLICY_FILTER_EXCLUDE, filter, true))) policy.setstring(10, 19, filter, pid, 0);
        }
        bool flag = false;
        unsigned int rc = boolean(LM_MONITORING_POLICY_INDEX_ALL_LINES, flag, true);
        if (ok(rc))
            policy.setint64(25, 43, flag ? 1 : 0, pid, 0);
        else
            m_f.traceAt(-1, "failed to get property index all lines option with errorString - [%s]", readError().c_str());
        if (m_scalability) {
            if (unsigned int end = scalabilityOf(policy)) return end;
        }
        rc = boolean(LM_MONITORING_POLICY_SEARCH_IN_SUBFOLDERS, flag, true);
        if (ok(rc))
            policy.setint64(9, 18, flag ? 1 : 0, pid, 0);
        else
            m_f.traceAt(-1, "Search in sub folder option with errorString - [%s]", readError().c_str());
        if (unsigned int end = capturingOf(policy)) return end;
        std::string uncUser;
        if (ok(text(LM_MONITORING_POLICY_USER_NAME_FOR_UNC_PATH, uncUser, false)))
            policy.setstring(21, 36, uncUser, pid, 0);
        int uncClient = 0;
        if (ok(integer(LM_MONITORING_POLICY_CLIENT_FOR_UNC_PATH, uncClient, false)) && uncClient != 0) {
            KrEntities::GenericEntity client;
            const unsigned long gid = client.getTagID();
            client.setint64(0, 0, kClientEntityType, gid, 0);
            client.setint64(17, 47, uncClient, gid, 0);
            policy.setObjectAccessor(&client, 24, 42, pid, 0);
        }
        int netApp = 0;
        rc = integer(LM_MONITORING_POLICY_UNCCONTENT_ISNETAPP, netApp, false);
        if (isFailure(rc)) return rc;
        policy.setint64(27, 45, netApp != 0 ? 1 : 0, pid, 0);
        return 0;
    }

    // The operating system and the content paths of a policy of a type that
    // has content: 0, or the code of a failed "OSType" read.
    unsigned int contentOf(LogMonitoring::MonitoringPolicy& policy, int type) {
        const unsigned long pid = policy.getTagID();
        std::optional<int> osType;
        if (type == kNasType) {
            int os = 0;
            unsigned int rc = integer(LM_MONITORING_POLICY_OSTYPE, os, true);
            if (isFailure(rc)) return rc;
            if (rc == 0) osType = os;
        }
        std::string content;
        unsigned int rc = text(LM_MONITORING_POLICY_CONTENT, content, true);
        if (isFailure(rc)) {
            m_f.traceAt(-1, "getContents for TextFiles failed with errorString - [%s]", readError().c_str());
            record(static_cast<int>(rc));
        } else {
            if (osType && *osType == kNasOsType) {
                if (unsigned int nas = getUpdatedNASContent(m_id, static_cast<int>(m_orvaneId), content)) {
                    record(static_cast<int>(nas));
                    m_f.traceAt(-1, "Failed to get NASClients for policy [%lu]. Error [%d]", m_id,
                                static_cast<int>(nas));
                }
            }
            if (type == kNasType && !osType) {
                // The content says which kind of system the NAS content is on.
                LogMonitoring::SysMonContentList list;
                const unsigned long lid = list.getTagID();
                if (!content.empty() && list.unserialize(content) == 0 && list.isSet(6, lid, 0))
                    osType = list.getint64(6, lid, 0) != 0 ? 1 : 2;
            }
            StringParser paths(content, kContentSeparator);
            policy.setliststring(19, 34, &paths.getComponents(), pid, 0);
        }
        if (osType) policy.setint64(34, 58, *osType, pid, 0);
        return 0;
    }

    // Where the policy's indexed data goes and what to index again: 0, or
    // the code of a read that ends the request. Read on no transaction.
    unsigned int scalabilityOf(LogMonitoring::MonitoringPolicy& policy) {
        const unsigned long pid = policy.getTagID();
        int subclientId = 0;
        unsigned int rc = integer(LM_MONITORING_SUBCLIENT_ID, subclientId, false);
        if (isFailure(rc)) return rc;
        policy.setint64(32, 53, subclientId, pid, 0);
        std::string dumpLocation;
        rc = getLogMonitoringDumpLocation(subclientId, dumpLocation);
        if (isFailure(rc)) return rc;
        policy.setstring(33, 54, dumpLocation, pid, 0);
        int factor = 0;
        rc = integer(LM_MONITORING_FACTOR, factor, false);
        if (isFailure(rc)) return rc;
        setMonitoringFactor(policy, factor);

        LogMonitoring::GetReIndexTimeRangeReq request;
        const std::vector<int> ids{m_policyId};
        request.setlistint(1, 1, &ids, request.getTagID(), 0);
        std::string exchange;
        request.serialize(exchange);
        m_self.logMonitoringOperation(kReIndexOrvane, kReIndexRequest, exchange);
        LogMonitoring::reIndexTimeRangeResp answer;
        if (answer.unserialize(exchange) != 0) {
            m_f.traceAt(-1, "unserialized failed to get requested time range for policy[%lu]", m_id);
            return 0;
        }
        std::vector<CNMessageBase>& infos = answer.getlistobject(5, 8, answer.getTagID(), 0);
        if (!infos.empty() && infos.front().isSet(4, infos.front().getTagID(), 0)) {
            CNMessageBase& first = infos.front();
            policy.setlistobject(36, 60, &first.getlistobject(4, 7, first.getTagID(), 0), pid, 0);
        }
        return 0;
    }

    // How matched data is captured: 0, or the code of a read that ends the request.
    unsigned int capturingOf(LogMonitoring::MonitoringPolicy& policy) {
        LogMonitoring::DataCapturingOptions options;
        const unsigned long oid = options.getTagID();
        int captureType = 0;
        unsigned int rc = integer(LM_MONITORING_DATA_CAPTURING_TYPE, captureType, true);
        if (ok(rc)) {
            options.setint64(31, 40, captureType, oid, 0);
        } else {
            m_f.traceAt(-1, "getProperties for data capturing type failed with errorString - [%s]", readError().c_str());
        }
        if (captureType == 1) {
            int alertId = 0;
            rc = integer(LM_MONITORING_EVENT_RAISER_ALERTID, alertId, true);
            if (ok(rc)) {
                KrEntities::AlertEntity alert;
                alert.setint64(0, 0, alertId, alert.getTagID(), 0);
                options.setObjectAccessor(&alert, 32, 41, oid, 0);
            } else {
                m_f.traceAt(-1, "getProperties for data capturing alert id failed with errorString - [%s]",
                            readError().c_str());
            }
        }
        for (const CapturingSetting& s : kCapturing) {
            int value = 0;
            if (s.boolean) {
                bool on = false;
                rc = boolean(*s.name, on, s.onTran, s.absent != 0);
                value = on ? 1 : 0;
            } else {
                rc = integer(*s.name, value, s.onTran, s.absent);
            }
            if (isFailure(rc)) {
                if (s.failure && s.withPolicyId)
                    m_f.traceAt(-1, "%s - [%s] for policy [%lu]", s.failure, readError().c_str(), m_id);
                else if (s.failure)
                    m_f.traceAt(-1, "%s - [%s]", s.failure, readError().c_str());
                if (s.onFailure == OnFailure::End) return rc;
                if (s.onFailure == OnFailure::Record) {
                    record(static_cast<int>(rc));
                    continue;
                }
                value = 0;
            }
            options.setint64(s.field, s.slot, value, oid, 0);
        }
        std::string extraction;
        rc = text(LM_MONITORING_POLICY_EXTRACTION_OPTIONS, extraction, true);
        if (!ok(rc)) m_f.traceAt(-1, "get patterns to extract failed with errorString - [%s]", readError().c_str());
        options.setstring(20, 23, extraction, oid, 0);
        policy.setObjectAccessor(&options, 14, 29, policy.getTagID(), 0);
        return 0;
    }

    // The remote-monitoring details every policy carries. The password goes
    // only to a client that monitors the policy or is its proxy client; the
    // message library writes it encrypted. 0, or a failed read's code.
    unsigned int remoteMonitoring(LogMonitoring::MonitoringPolicy& policy, bool monitored) {
        const unsigned long pid = policy.getTagID();
        bool selected = false;
        unsigned int rc = boolean(LM_MONITORING_IS_REMOTE_MONITORING_SELECTED, selected, false);
        if (isFailure(rc)) return rc;
        policy.setint64(40, 64, selected ? 1 : 0, pid, 0);

        int proxyId = 0;
        rc = integer(LM_MONITORING_REMOTE_MONITOR_PROXY_CLIENT, proxyId, false);
        if (isFailure(rc)) return rc;
        std::string proxyName;
        // Client id 0 names no client: a policy without a proxy has no name to look up.
        if (proxyId != 0) {
            KRClient proxy(static_cast<unsigned long>(static_cast<unsigned int>(proxyId)));
            if (int nameRc = proxy.getName(proxyName, nullptr)) {
                m_f.error("Remote monitor, failed to get proxy client name for client id[%d], error[%d]", proxyId,
                          nameRc);
                proxyName.clear();
            }
        }
        LogMonitoring::RemoteMonitor remote;
        const unsigned long rid = remote.getTagID();
        KrEntities::ClientEntity proxyClient;
        const unsigned long cid = proxyClient.getTagID();
        proxyClient.setint64(0, 0, proxyId, cid, 0);
        proxyClient.setstring(1, 1, proxyName, cid, 0);
        remote.setObjectAccessor(&proxyClient, 1, 1, rid, 0);

        std::string user;
        rc = text(LM_MONITORING_REMOTE_MONITOR_USER, user, false);
        if (isFailure(rc)) return rc;
        Common::UserPassword account;
        const unsigned long aid = account.getTagID();
        account.setstring(1, 1, user, aid, 0);
        const bool isProxy = proxyId > 0 && static_cast<unsigned long>(proxyId) == m_clientId;
        if (monitored || isProxy) {
            // Read back in clear (an older value stored in clear as it stands).
            std::string password;
            rc = text(LM_MONITORING_REMOTE_MONITOR_USER_PASSWORD, password, false);
            if (isFailure(rc)) return rc;
            account.setpstringobject(2, 5, bstring(password), Annotation::PASSWORD_ENCRYPT_STRONG, aid, 0);
            std::fill(password.begin(), password.end(), '\0');
        }
        remote.setObjectAccessor(&account, 2, 2, rid, 0);

        std::string hostsText;
        rc = text(LM_MONITORING_REMOTE_MONITOR_HOSTS, hostsText, false);
        if (isFailure(rc)) return rc;
        LogMonitoring::RemoteHosts hosts;
        if (!hostsText.empty()) hosts.unserialize(hostsText);  // hosts that do not parse are sent as none
        remote.setObjectAccessor(&hosts, 4, 4, rid, 0);
        policy.setObjectAccessor(&remote, 41, 65, pid, 0);
        return 0;
    }

    LogMonitorInterfaceDB& m_self;
    OperationFrame& m_f;
    const unsigned long m_orvaneId;
    const unsigned long m_clientId;
    DBtran* const m_tran;
    const int m_interval;
    const bool m_scalability;
    // One policy binding and one settings template serve the whole call.
    APP_MonitoringPolicy m_policyRow;
    Settings m_settings;
    unsigned long m_id = 0;
    int m_policyId = 0;
    int m_mark = 0;  // the code of the current policy's last failed read; 0: none
    std::optional<PolicySettingReads> m_reads;
};

}  // namespace

unsigned int LogMonitorInterfaceDB::getSynchedMonitoringPolicyDetails(unsigned long orvaneId, unsigned long clientId,
                                                                      std::vector<unsigned long> policyIds,
                                                                      std::string& xml, DBtran* tran) {
    std::string err;
    OperationFrame f(kSource, tran, err, FrameOptions().noGuard().success(nullptr).trace(FrameTrace::EvDebugLvl));
    KRGlobalParam params;
    int interval = kDefaultInterval;
    if (params.get(kIntervalParam, interval, tran) != 0) {
        interval = kDefaultInterval;
        f.traceAt(8, "No entry found for TimeIntervalForContinuousMonitoring in DB so going with default value of 5 "
                     "for all Monitoring Policies.");
    } else {
        f.traceAt(8, "Entry is found for TimeIntervalForContinuousMonitoring in DB and = [%d]. Taking that for all "
                     "Monitoring Policies.",
                  interval);
    }
    std::string scalability;
    params.getProperty(kScalabilityParam, scalability, tran);

    PolicyDescriber describer(*this, f, orvaneId, clientId, tran, interval, scalability != "false");
    std::vector<LogMonitoring::MonitoringPolicy> described;
    for (unsigned long id : policyIds) {
        LogMonitoring::MonitoringPolicy policy;
        bool whole = false;
        if (unsigned int end = describer.describe(id, policy, whole)) return end;
        if (!whole) {
            f.error(" Error occurred for %lu monitoring Policy properties", id);
            continue;
        }
        described.push_back(std::move(policy));
    }
    LogMonitoring::GetSynchedMonitoringPolicyDetailsResp resp;
    resp.setlistobject(1, 1, &described, resp.getTagID(), 0);
    std::string out;
    if (resp.serialize(out) != 0) {
        f.traceAt(-1, "XML serialize failed");
        return kXmlUnserializeFailed;
    }
    xml = out;
    if (f.traces(10)) f.traceAt(10, "XML returning is %s", logXML(xml).c_str());
    return 0;
}
