// The short list of monitoring policies that the console shows: one row per
// policy from the procedure AppGetMonitoringPolicyBasicProp, with its basic
// properties already joined, made into LogMonitoring::MonitoringPolicy
// messages and completed by the schedule task and the applicable-association
// count. Reads without a transaction of the caller's; the one write is the
// task lookup's removal of a stale task reference.
#include "logmonitor/LogMonitorInterfaceDB.h"

#include "Db/Proc/AppGetMonitoringPolicyBasicProp.h"
#include "foundation/OperationFrame.h"
#include "xmlmsg/Messages.h"

#include <string>
#include <vector>

namespace {

const char* text(const char* value) { return value ? value : ""; }

// The named list of a MonitoringPolicy text the procedure joined (templates
// or associations); empty when the text does not parse or has none.
std::vector<CNMessageBase> listOf(OperationFrame& f, const char* joined, int fieldNo, int slotNo) {
    LogMonitoring::MonitoringPolicy carrier;
    if (carrier.unserialize(text(joined)) != 0) {
        f.error("Failed to unserialize %s", text(joined));
        return {};
    }
    return carrier.getlistobject(fieldNo, slotNo, carrier.getTagID(), 0);
}

}  // namespace

unsigned int LogMonitorInterfaceDB::getMonitoringPolicyBasicPropertiesList(unsigned long orvaneId,
                                                                           unsigned long userId,
                                                                           unsigned int contextId, unsigned long,
                                                                           std::string& xml) {
    std::string err;
    OperationFrame f("LogMonitorInterfaceDB::getMonitoringPolicyBasicPropertiesList", nullptr, err,
                     FrameOptions().noGuard().level(4).success(nullptr));
    f.enter("Input request [%s]", xml.c_str());
    const PolicyLookupScope scope{orvaneId, userId, contextId, f.name(), "getMonitoringPolicyBasicPropertiesList"};
    AppGetMonitoringPolicyBasicProp rows(nullptr);
    rows.setValues(static_cast<int>(userId));

    std::vector<LogMonitoring::MonitoringPolicy> policies;
    bool lookupFailed = false;
    const int rc = f.fetchAll(rows, [&](const AppGetMonitoringPolicyBasicProp_t& r) -> int {
        LogMonitoring::MonitoringPolicy p;
        const unsigned long id = p.getTagID();
        p.setint64(1, 1, r.policyId, id, 0);
        p.setstring(2, 2, text(r.policyName), id, 0);
        if (r.description) p.setstring(6, 9, r.description, id, 0);
        p.setint64(5, 8, r.status == 1 ? 1 : 0, id, 0);
        const std::vector<CNMessageBase> templates = listOf(f, r.templateName, 4, 7);
        p.setlistobject(4, 7, &templates, id, 0);
        const std::vector<CNMessageBase> associations = listOf(f, r.associations, 13, 28);
        p.setlistobject(13, 28, &associations, id, 0);
        const std::vector<int> types{r.monType};
        p.setlistint(3, 6, &types, id, 0);
        p.setint64(16, 31, r.iscontinous > 0 ? 1 : 0, id, 0);

        LogMonitoring::DataCapturingOptions options;
        const unsigned long oid = options.getTagID();
        options.setint64(14, 14, r.enabled > 0 ? 1 : 0, oid, 0);
        options.setint64(15, 15, r.cloudId, oid, 0);
        options.setstring(16, 16, text(r.cloudName), oid, 0);
        if (!*text(r.cloudName))
            f.traceAt(5,
                      "cloud for monitoringPolicyId [%d] should have been deConfigured. No cloud exists for given "
                      "cloudId [%d]",
                      r.policyId, r.cloudId);
        KrEntities::SubClientEntity subclient;
        subclient.setstring(1, 1, text(r.subClientName), subclient.getTagID(), 0);
        options.getObjectAccessor(true, true, 23, 29, oid, 0, 35, 72)
            .getlistobject(2, 2, 0, 0, true)
            .push_back(subclient);
        p.setObjectAccessor(&options, 14, 29, id, 0);

        if (r.taskId > 0) {
            if (unsigned int trc = lookUpPolicyTask(p, r.taskId, scope)) {
                lookupFailed = true;
                return static_cast<int>(trc);
            }
        }
        lookUpApplicableAssociationCount(p, scope);
        policies.push_back(std::move(p));
        return 0;
    });
    if (lookupFailed) return static_cast<unsigned int>(rc);

    LogMonitoring::GetMonitoringPoliciesListResp reply;
    reply.setlistobject(2, 2, &policies, reply.getTagID(), 0);
    std::string out;
    if (reply.serialize(out) != 0) {
        f.traceAt(-1, "XML serialize failed");
        return kXmlUnserializeFailed;
    }
    // The reply is traced with every secret masked.
    if (f.traces(10)) f.traceAt(10, "XML %s", logXML(out).c_str());
    xml = out;
    if (rc != 0 && rc != DB_NO_DATA) {
        f.error("Task Manager request completed with errorString - [%s]", xml.c_str());
        return static_cast<unsigned int>(rc);
    }
    return 0;
}
