// Small questions about the log-monitoring tables: which policies a
// client's agent runs continuously, whether a policy applies to a client,
// whether an alert or template name is taken, one criterion as XML, and the
// policies uploaded on demand. None writes or commits.
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "logmonitor/LogMonitorPropertyNames.h"

#include "Db/Proc/AppGetNASClientsForGivenProxy.h"
#include "Db/Proc/LMGetApplicableAssocForMonitoringPolicy.h"
#include "Db/Proc/LMGetMonitoringPolicyIDListForContinuous.h"
#include "Db/Tbl/APP_ClientGroupAssoc.h"
#include "Db/Tbl/APP_Criteria.h"
#include "Db/Tbl/APP_MonitorAssocEntity.h"
#include "Db/Tbl/APP_MonitoringPolicy.h"
#include "Db/Tbl/APP_MonitoringPolicyProp.h"
#include "Db/Tbl/APP_Template.h"
#include "Db/Tbl/NTnotificationRule.h"
#include "foundation/OperationFrame.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"
#include "xmlmsg/Messages.h"

#include <cstdlib>
#include <set>
#include <string>

namespace {

// A row callback's answer that ends a scan early without a failure.
constexpr int kStopScan = -2;

// One set of frame options serves the methods here. A method that needs something different chains
// onto the result, as isMonitoringPolicyAssocClient does, or changes f.options() once the frame
// exists.
FrameOptions checkOptions(int level = 10) { return FrameOptions().noGuard().success(nullptr).level(level); }

// DB_NO_DATA only says there was nothing to read, so callers using this test treat it like 0 and
// go on with what they have gathered.
bool isFetchFailure(int rc) { return rc != 0 && rc != DB_NO_DATA; }

// Type 6, the NAS type tested further down, is not in this set, so no type passes under both
// values of standardTypes.
bool isStandardType(int type) {
    return type == 0 || type == 1 || type == 2 || type == 3 || type == 9 || type == 11;
}

// Reads every row of `w` until the callback answers kStopScan (a match),
// the rows end (0) or a read fails (its code).
template <class W, class OnRow>
int scan(OperationFrame& f, W& w, OnRow&& onRow) {
    int rc = f.fetchAll(w, std::forward<OnRow>(onRow));
    // kStopScan has to become 0 here, because isFetchFailure would take -2 for a failed read.
    // Other codes, DB_NO_DATA included, reach the caller unchanged.
    return rc == kStopScan ? 0 : rc;
}

}  // namespace

// Walks the policies whose status is not 3 and puts two questions to each: do its association rows
// reach one of the clients, and do its settings make it continuous and of the wanted type. A
// failed read of policies, associations or settings ends the walk and its code is returned;
// policyIds may then hold policies accepted earlier.
unsigned int LogMonitorInterfaceDB::getContinuousMonitoringPolicyIDListForClient(
    unsigned long orvaneId, unsigned long clientId, std::vector<unsigned long>& policyIds, bool standardTypes) {
    std::string err;
    // A read-only transaction of its own, never started.
    DBtran own(false);
    own.setHint(2);
    OperationFrame f("LogMonitorInterfaceDB::getContinuousMonitoringPolicyIDListForClient", &own, err,
                     checkOptions());
    policyIds.clear();
    std::set<int> clients{static_cast<int>(clientId)};
    if (!standardTypes) {
        // Without standardTypes the client also answers for the NAS clients the procedure lists
        // for it. If client 7 has NAS clients 12 and 15, an association row naming 7, 12 or 15
        // counts as a match.
        AppGetNASClientsForGivenProxy nas(&own);
        nas.setValues(static_cast<int>(clientId));
        int rows = 0;
        f.getNextRows(nas, rows, [&](const AppGetNASClientsForGivenProxy_t& r) { clients.insert(r.clientId); });
    }
    APP_MonitoringPolicy policies(&own);
    policies.setWhere("status!= 3");
    bool loggedInside = false;
    int rc = f.fetchAll(policies, [&](const APP_MonitoringPolicy_t& p) -> int {
        const int policyId = p.monitorPolicyId;
        bool all = false, matched = false, excluded = false;
        APP_MonitorAssocEntity scope(&own);
        scope.setWhere(" monitorPolicyId = %d and orvaneId = %ld", policyId, static_cast<long>(orvaneId));
        int src = scan(f, scope, [&](const APP_MonitorAssocEntity_t& a) -> int {
            // flags says what an association row names: 2 every client, 3 one client, 28 a client
            // group. A row for every client does not stop the scan, because a later client row can
            // still exclude the client.
            if (a.flags == 2) {
                all = true;
            } else if (a.flags == 3) {
                if (clients.count(a.clientId)) {
                    matched = true;
                    // An excluding row sets matched as well, which ends the scan. The test after
                    // the scan looks at excluded first, so this row overrules an every-client row
                    // read before it.
                    excluded = a.exclude == 1;
                }
            } else if (a.flags == 28) {
                APP_ClientGroupAssoc members(&own);
                members.setWhere("clientGroupId = %d", a.clientGroupId);
                int mrc = scan(f, members, [&](const APP_ClientGroupAssoc_t& m) {
                    if (!clients.count(m.clientId)) return 0;
                    matched = true;
                    return kStopScan;
                });
                // A failed member read is logged but not returned: the scan moves to the next
                // association row, which may still match.
                if (isFetchFailure(mrc))
                    f.error("Failed to open ClientGroupAssociation table. ErrorCode [%d] - [%s]", mrc,
                            f.err().c_str());
            }
            return matched ? kStopScan : 0;
        });
        // Returning the code from this callback ends the outer walk with it; loggedInside keeps
        // the check after the walk from tracing the same failure again.
        if (isFetchFailure(src)) {
            f.traceAt(10, "DB erroCode [%d]", src);
            loggedInside = true;
            return src;
        }
        // Answering 0 skips this policy and continues the walk. A policy without association rows
        // leaves all three flags false and is skipped here too.
        if (excluded || !(matched || all)) return 0;
        int continuous = 0;
        // Both start false, so a policy with no LM_MONITORING_TYPE row is not listed. The two
        // settings may arrive in either order, so the decision waits until both have been read.
        bool typePasses = false, nasType = false;
        APP_MonitoringPolicyProp settings(&own);
        settings.setWhere(" monitorPolicyId = %d and (attrName = '%s' or attrName = '%s')", policyId,
                          LM_MONITORING_POLICY_CONTINUOUS_MONITORING.c_str(), LM_MONITORING_TYPE.c_str());
        int prc = f.fetchAll(settings, [&](const APP_MonitoringPolicyProp_t& s) {
            if (LM_MONITORING_POLICY_CONTINUOUS_MONITORING == s.attrName) {
                if (!s.attrVal)
                    f.error("AttrVal is null. Unknown Error, setting continuous mode =0,for monitoring policy [%d]",
                            policyId);
                continuous = s.attrVal ? std::atoi(s.attrVal) : 0;
            } else if (LM_MONITORING_TYPE == s.attrName) {
                if (!s.attrVal) {
                    f.error("AttrVal is null. Unknown Error, MonitoringType attribute value is not set for "
                            "monitoring policy [%d]",
                            policyId);
                    typePasses = false;
                    return;
                }
                const int type = std::atoi(s.attrVal);
                nasType = type == 6;
                // Type 6 with standardTypes false passes, and nasType then lists it even if the
                // continuous setting is 0. Type 3 passes only with standardTypes true and still
                // needs a nonzero setting.
                typePasses = standardTypes ? isStandardType(type) : nasType;
            }
        });
        if (isFetchFailure(prc)) {
            f.traceAt(10, "Unknown DB errorCode [%d]", prc);
            loggedInside = true;
            return prc;
        }
        // A NAS policy is always continuous, whatever its setting says.
        if ((continuous != 0 || nasType) && typePasses) policyIds.push_back(static_cast<unsigned long>(policyId));
        return 0;
    });
    if (isFetchFailure(rc)) {
        if (!loggedInside) f.traceAt(10, "DB erroCode [%d]", rc);
        return static_cast<unsigned int>(rc);
    }
    return 0;
}

// The stored procedure does the selecting and its XML is handed back as it comes. The unnamed
// parameters play no part in the answer.
unsigned int LogMonitorInterfaceDB::getMonitoringPolicyIDListForContinuous(unsigned long, unsigned long clientId,
                                                                           std::string& xml, std::string&,
                                                                           bool flag) {
    std::string err;
    OperationFrame f("LogMonitorInterfaceDB::getMonitoringPolicyIDListForContinuous", nullptr, err, checkOptions());
    LMGetMonitoringPolicyIDListForContinuous p(nullptr);
    p.setValues(static_cast<int>(clientId), flag ? 1 : 0);
    std::string answer;
    int rc = f.getOneRow(p, [&](const LMGetMonitoringPolicyIDListForContinuous_t& r) {
        // Building a std::string from a null pointer is undefined, so a null column becomes an
        // empty text.
        answer = r.monitoringPolicyXML ? r.monitoringPolicyXML : "";
    });
    // DB_NO_DATA counts as a failure here. xml is assigned only after this check, so the caller's
    // text is left as it was on every nonzero result.
    if (rc != 0) {
        f.traceAt(10, "DB erroCode for stored procLMGetMonitoringPolicyIDListForContinuous [%d]", rc);
        return static_cast<unsigned int>(rc);
    }
    xml = answer;
    return 0;
}

// Asks from the narrowest association to the widest: the client's own row, then a row for every
// client, then the client's groups. The first that applies decides. Policies of OS type 3 are left
// to a stored procedure instead.
bool LogMonitorInterfaceDB::isMonitoringPolicyAssocClient(unsigned long orvaneId, unsigned long policyId,
                                                          unsigned long clientId, DBtran* tran) {
    std::string err;
    OperationFrame f("isMonitoringPolicyAssocClient", tran, err, checkOptions().keep1004());
    int osType = 0;
    std::string settingError;
    unsigned int src = getLogMonitorPolicyIntegerProperty(orvaneId, static_cast<unsigned int>(policyId),
                                                          LM_MONITORING_POLICY_OSTYPE, osType, settingError,
                                                          nullptr);
    // A failed property read does not end the check: it is logged, and with osType at 0 the
    // association rows below decide.
    if (src != 0 && src != DB_NO_DATA) {
        f.error("Error in getting OSTYPE for monitoring policy %lu [%s]", policyId, settingError.c_str());
        osType = 0;
    }
    const int policy = static_cast<int>(policyId);
    if (osType == 3) {
        LMGetApplicableAssocForMonitoringPolicy p(tran);
        p.setValues(policy, static_cast<int>(clientId), 0, 1);
        int rc = f.getOneRow(p, [](const LMGetApplicableAssocForMonitoringPolicy_t&) {});
        // Only the existence of a row matters, so DB_MULTIPLE_ROWS is as good a yes as a single
        // row.
        if (rc == 0 || rc == DB_MULTIPLE_ROWS) return true;
        if (rc != DB_NO_DATA) f.error("Error:Failed to get associations for monitoring policy [%ld]", policyId);
        return false;
    }
    {
        APP_MonitorAssocEntity client(tran);
        client.setWhere("monitorPolicyId = %d AND orvaneId = %ld AND flags = 3 AND clientId = %ld", policy,
                        static_cast<long>(orvaneId), static_cast<long>(clientId));
        int exclude = 0;
        int rc = f.getOneRow(client, [&](const APP_MonitorAssocEntity_t& r) { exclude = r.exclude; });
        // The client's own row is final both ways: with exclude at 1 the answer is false even if
        // an every-client or group row also covers the client.
        if (rc == 0) return exclude == 0;
        // Unlike in the existence checks, several rows are no yes here, since their exclude values
        // could differ.
        if (rc == DB_MULTIPLE_ROWS) {
            f.error("Too many rows from table APP_MonitorAssocEntity with RetCode [%d] and erorString [%s]", rc,
                    client.getErrorStr(rc));
            return false;
        }
        if (rc != DB_NO_DATA) {
            f.error("Error fetching data from table APP_MonitorAssocEntity with RetCode [%d] and erorString [%s]", rc,
                    f.err().c_str());
            return false;
        }
    }
    {
        APP_MonitorAssocEntity everyClient(tran);
        everyClient.setWhere("monitorPolicyId = %d AND orvaneId = %ld AND flags = 2", policy,
                             static_cast<long>(orvaneId));
        int rc = f.getOneRow(everyClient, [](const APP_MonitorAssocEntity_t&) {});
        if (rc == 0 || rc == DB_MULTIPLE_ROWS) return true;
    }
    bool found = false;
    APP_ClientGroupAssoc groups(tran);
    groups.setWhere("clientid = %ld", static_cast<long>(clientId));
    // Looks up one association per group and stops at the first hit. For a client in groups 4 and
    // 9 with only 9 associated, 4 answers 0 and the scan goes on, then 9 sets found.
    scan(f, groups, [&](const APP_ClientGroupAssoc_t& g) {
        APP_MonitorAssocEntity group(tran);
        group.setWhere("monitorPolicyId = %d AND orvaneId = %ld AND flags = 28 AND clientGroupId = %d", policy,
                       static_cast<long>(orvaneId), g.clientGroupId);
        int rc = f.getOneRow(group, [](const APP_MonitorAssocEntity_t&) {});
        if (rc != 0 && rc != DB_MULTIPLE_ROWS) return 0;
        found = true;
        return kStopScan;
    });
    return found;
}

// Alerts with status 2 do not hold their name. alertId is 0 whenever the answer is false, because
// the id is copied out only after a successful fetch.
bool LogMonitorInterfaceDB::isAlertNameInUse(const std::string& name, int& alertId) {
    alertId = 0;
    std::string err;
    OperationFrame f("LogMonitorInterfaceDB::isAlertNameInUse", nullptr, err, checkOptions());
    NTnotificationRule alerts(nullptr);
    alerts.setWhere("notificationName = '%s' and status != 2", krdb::sqlText(name).c_str());
    int id = 0;
    if (f.fetchOnce(alerts, [&](const NTnotificationRule_t& r) { id = r.id; }) != 0) return false;
    alertId = id;
    return true;
}

// Answers 0 for a free name, -1 for a taken one, and the database code when the query cannot be
// opened. Templates with status 3 do not hold their name.
int LogMonitorInterfaceDB::isTemplateNameInUse(std::string name, std::string& error, void* tran) {
    OperationFrame f("LogMonitorInterfaceDB::isTemplateNameInUse", tran, error, checkOptions());
    f.options().fetchErrorToErr = false;
    error.clear();
    TableWrapper<APP_Template, APP_Template_t> t(f.name(), f.tran());
    // The N prefix makes the literal Unicode, so names outside the database's code page are
    // compared unaltered.
    t.setWhere("templateName = N'%s' and status != 3", krdb::sqlText(name).c_str());
    int rc = f.fetchOnce(t, [](const APP_Template_t&) {});
    if (rc != 0 && f.failedStep() == OperationFrame::ReadStep::Open) {
        f.traceVia(FrameTrace::DebugUnlevelled, 0,
                   "Error [%s] occurred while getting template information with error code [%d].", error.c_str(),
                   rc);
        return rc;
    }
    if (rc == DB_NO_DATA) {
        f.traceAt(10, "template with name[%s] does not exists", name.c_str());
        return 0;
    }
    f.traceAt(10, "template with name[%s] already exists", name.c_str());
    return -1;
}

// Reads one criterion by policy, criterion and orvaneId together, and fills the message inside the
// row callback. xml is replaced only once the row has been read; a missing criterion returns
// DB_NO_DATA.
unsigned int LogMonitorInterfaceDB::getCriteria(unsigned long orvaneId, unsigned long policyId,
                                                unsigned long criteriaId, std::string& xml, void* tran) {
    std::string err;
    OperationFrame f("LogMonitorInterfaceDB ::getCriteria", tran, err, checkOptions());
    // 0 is refused before any query, with result 1 rather than a database code.
    if (criteriaId == 0) {
        f.error("Invalid CriteriaId");
        return 1;
    }
    TableWrapper<APP_Criteria, APP_Criteria_t> t(f.name(), f.tran());
    t.setWhere("monitorPolicyId = %d and criteriaId =%d and orvaneId=%d", static_cast<int>(policyId),
               static_cast<int>(criteriaId), static_cast<int>(orvaneId));
    LogMonitoring::Criteria c;
    const unsigned long id = c.getTagID();
    int rc = f.fetchOnce(t, [&](const APP_Criteria_t& r) {
        c.setint64(1, 1, r.criteriaId, id, 0);
        c.setint64(4, 7, r.severity, id, 0);
        // A criterion stored without XML carries none.
        if (r.criteriaXML) c.setstring(5, 8, r.criteriaXML, id, 0);
        c.setint64(3, 6, r.templateId, id, 0);
    });
    if (rc != 0) {
        f.error("Criteria Id (%lu) not present in DB", criteriaId);
        return static_cast<unsigned int>(rc);
    }
    std::string out;
    c.serialize(out);
    xml = out;
    return 0;
}

// Takes only policies with status 0, a narrower choice than the continuous list, which leaves out
// just status 3.
unsigned int LogMonitorInterfaceDB::getListOfOnDemandUploadPolicies(std::vector<int>& policyIds, std::string& error,
                                                                    void* tran) {
    OperationFrame f("LogMonitorInterfaceDB::getListOfOnDemandUploadPolicies", tran, error, checkOptions());
    f.options().fetchErrorToErr = false;
    TableWrapper<APP_MonitoringPolicy, APP_MonitoringPolicy_t> t(f.name(), f.tran());
    t.setWhere("status = 0 AND monitorPolicyId IN (select monitorPolicyId from APP_MonitoringPolicyProp where "
               "attrName = '%s' AND attrVal = 4)",
               LM_MONITORING_TYPE.c_str());
    policyIds.clear();
    int rc = f.fetchAll(t, [&](const APP_MonitoringPolicy_t& r) { policyIds.push_back(r.monitorPolicyId); });
    // Only a query that cannot be opened is reported, and the list is then empty. No matching
    // policy gives an empty list and 0.
    if (rc != 0 && f.failedStep() == OperationFrame::ReadStep::Open) return static_cast<unsigned int>(rc);
    // A failed fetch ends the list; the template has logged it.
    return 0;
}
