// What the two policy-list builders look up for each policy beyond its own
// row: the entities it is associated with (names included), its schedule
// task from the task manager, its alerts from the alert system and the
// number of clients it applies to. Each lookup reads on a transaction of its
// own or none and commits nothing; the one write, the removal of a task
// reference the task manager no longer knows, is left to the database
// layer's handling of an own transaction that is never started.
// Any thread; the alert-owner setting is the only state kept between calls.
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "logmonitor/LogMonitorPropertyNames.h"

#include "Db/Proc/LMGetApplicableAssocCountForMonitoringPolicy.h"
#include "Db/Proc/TM_GetTaskDetail.h"
#include "Db/Tbl/APP_MonitorAlertAssoc.h"
#include "Db/Tbl/APP_MonitorAssocEntity.h"
#include "Db/Tbl/TM_Task.h"
#include "Db/Tbl/UMDSProviders.h"
#include "applib/AppAlert.h"
#include "applib/KRClient.h"
#include "applib/KRClientGroup.h"
#include "applib/KRPI_Focus.h"
#include "applib/KRPlatformInfo.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/SprocWrapper.h"
#include "foundation/TableWrapper.h"
#include "util/SettingsCatalog.h"
#include "xmlmsg/Messages.h"

#include <atomic>
#include <string>
#include <vector>

namespace {

// The message library's failure to start.
// The task and alert lookups end the caller's operation with -1.
constexpr unsigned long kAlertListRequest = 0x010003E9;
// Sent once for each alert row of a policy. The list request above goes out at most once per
// policy, and only when owners are wanted.
constexpr unsigned long kAlertDetailRequest = 0x010003ED;

// Association kinds (APP_MonitorAssocEntity.flags).
constexpr int kAllClients = 2;
constexpr int kClient = 3;
// Kinds 27 and 192 are treated like kAllClients: the entity carries the kind itself and an exclude
// flag of 0, with no id or name.
constexpr int kKind27 = 27;
constexpr int kClientGroup = 28;
constexpr int kMediaAgent = 46;
// For this kind the row's clientId column holds a provider id, which is looked up in UMDSProviders
// and not among the clients.
constexpr int kDirectoryProvider = 61;
constexpr int kKind192 = 192;

// Whether the alert details carry their owner from the alert list: read from
// the settings until it is found non-zero, then kept for the process. Racing
// first readers read the same setting and store the same value.
std::atomic<unsigned long> s_addAlertOwner{0};

// Zero doubles as "not known yet", so a setting that is off is read again on each call, and
// turning it on takes effect without a restart. Once a non-zero value has been seen it stays for
// the life of the process, even if the setting is later turned off.
unsigned long alertOwnerSetting() {
    unsigned long owner = s_addAlertOwner.load();
    if (owner != 0) return owner;
    using platform::settings::kAlertOwnerInPolicyLists;
    KRPlatformInfo info;
    info.setFocus(KRPI_Focus::getFocus());
    // A return of 0 from getNumber is taken as no value read, so owner is reset and the feature
    // stays off.
    if (info.getNumber(kAlertOwnerInPolicyLists.section, kAlertOwnerInPolicyLists.name, &owner) == 0) owner = 0;
    if (owner != 0) s_addAlertOwner.store(owner);
    return owner;
}

FrameOptions lookupOptions() { return FrameOptions().noGuard().success(nullptr).level(10); }

// An explicit 0 is written for entities that are not excluded, so the field is present in both
// cases.
void setExclude(KrEntities::GenericEntity& entity, bool exclude) {
    entity.getObjectAccessor(true, true, 22, 64, entity.getTagID(), 0, 18, 0).setint64(1, 1, exclude ? 1 : 0, 0, 0);
}

// The detail's alert item (detail -> alert item).
CNMessageBase& detailItem(KRGui::AlertDetailResp& resp) {
    // Goes two levels down and returns a reference into resp, so what is set on the result ends up
    // in the detail message itself.
    return resp.getObjectAccessor(true, true, 1, 1, 0, 0, 1, 26).getObjectAccessor(true, true, 1, 1, 0, 0, 1, 139);
}

int64_t itemAlertId(CNMessageBase& item) {
    return item.getObjectAccessor(false, false, 1, 1, 0, 0, 1, 50).getint64(1, 0, 0);
}

}  // namespace

// Turns each association row into one entity holding the fields its kind needs. The entities are
// gathered in a local vector and put into the list at the very end, so a failed read leaves the
// caller's list untouched.
unsigned int LogMonitorInterfaceDB::getAssociationsForMonitoringPolicy(unsigned long monitoringPolicyId,
                                                                       LogMonitoring::AssociationsList& list) {
    std::string err;
    OperationFrame f("LogMonitorInterfaceDB::getAssociationsForMonitoringPolicy()", nullptr, err, lookupOptions());
    TableWrapper<APP_MonitorAssocEntity, APP_MonitorAssocEntity_t> rows(f.name(), nullptr);
    rows.getCursor()->setIsolationType(4);
    rows.setWhere(" monitorPolicyId = %ld ", static_cast<long>(monitoringPolicyId));
    std::vector<KrEntities::GenericEntity> entities;
    const int rc = f.fetchAll(rows, [&](const APP_MonitorAssocEntity_t& r) {
        KrEntities::GenericEntity e;
        const unsigned long id = e.getTagID();
        std::string name;
        // A return inside this switch drops one row, and the fetch goes on with the next. Take
        // rows of kind 2, kind 3 whose client has no name, kind 61 whose provider is missing, and
        // kind 5: the first and third are kept, the other two are dropped.
        switch (r.flags) {
        case kAllClients:
        case kKind27:
        case kKind192:
            e.setint64(0, 0, r.flags, id, 0);
            setExclude(e, false);
            break;
        case kClient:
            // A client whose name cannot be found is logged and left out, since the entity would
            // have nothing to show. Groups and media agents follow the same rule.
            if (KRClient(static_cast<unsigned long>(r.clientId)).getName(name, nullptr) != 0 || name.empty()) {
                f.error("GetClient Name failed for client Id [%d]", r.clientId);
                return;
            }
            e.setint64(0, 0, kClient, id, 0);
            e.setint64(17, 47, r.clientId, id, 0);
            e.setint64(25, 73, r.clientGroupId, id, 0);
            // Clients are the one kind here whose exclude flag follows the row; the all-client
            // kinds and providers are given 0.
            setExclude(e, r.exclude != 0);
            e.setstring(18, 48, name, id, 0);
            break;
        case kClientGroup:
            if (KRClientGroup(static_cast<unsigned long>(r.clientGroupId)).getName(name) != 0 || name.empty()) {
                f.error("GetClient Name failed for client Group Id [%d]", r.clientGroupId);
                return;
            }
            e.setint64(0, 0, kClientGroup, id, 0);
            e.setint64(17, 47, r.clientId, id, 0);
            e.setint64(25, 73, r.clientGroupId, id, 0);
            e.setstring(27, 75, name, id, 0);
            break;
        // A media agent is sent with its kind and name alone. Its client id is used for the name
        // lookup and the log line but is not put into the entity.
        case kMediaAgent:
            if (KRClient(static_cast<unsigned long>(r.clientId)).getName(name, nullptr) != 0 || name.empty()) {
                f.error("GetClient Name failed for media agent Id [%d]", r.clientId);
                return;
            }
            e.setint64(0, 0, kMediaAgent, id, 0);
            e.setstring(47, 125, name, id, 0);
            break;
        // The braces are needed because this case declares objects with constructors, and the jump
        // to default may not cross them.
        case kDirectoryProvider: {
            e.setint64(0, 0, kDirectoryProvider, id, 0);
            setExclude(e, false);
            e.setint64(153, 375, r.clientId, id, 0);
            std::string providerErr;
            // The nested read has its own error text, so a missing provider does not disturb the
            // text of the association read still in progress.
            SideRead read(f.name(), nullptr, providerErr);
            UMDSProviders provider(nullptr);
            provider.setIsolationType(4);
            provider.setWhere("id  = %d", r.clientId);
            // Unlike a nameless client, a provider that cannot be read stays in the list: its id
            // was set above, and only the name field is missing.
            const int prc = read.getOneRow(provider, [&](const UMDSProviders_t& p) { name = p.domainName; });
            if (prc == 0)
                e.setstring(154, 376, name, id, 0);
            else if (prc == DB_NO_DATA)
                f.error("Provider name not found in UMDSProvider table for providerId [%d]", r.clientId);
            else
                f.error("Error occurred with errorCode[%d] while fetching provider name from UMDSProvider table "
                        "for providerId [%d]",
                        prc, r.clientId);
            break;
        }
        // Kinds not handled above are dropped without a log line, so a new kind needs a case here
        // before it shows up in a policy.
        default:
            return;
        }
        entities.push_back(std::move(e));
    });
    // An unopened table is an error here, unlike for criteria or alerts. The policy-list caller
    // lets only no data pass, so this code ends its request.
    if (rc != 0 && f.failedStep() == OperationFrame::ReadStep::Open) {
        f.error("Error opening Cursor for table APP_MonitorAssocEntity with RetCode [%d].", rc);
        return kOperationFailed;
    }
    if (rc != 0) {
        f.error("failed to get association with retCode[%d] ", rc);
        return static_cast<unsigned int>(rc);
    }
    f.traceAt(10, "DB_NODATA Associations");
    list.setlistobject(1, 1, &entities, list.getTagID(), 0);
    return 0;
}

// Adds the task's details to the policy. Returning 0 does not promise that a task was added: an id
// of 0 and a stale reference also end that way, with the task field not set here. The policy's id
// must already be in the message, as it is read back from field 1.
unsigned int LogMonitorInterfaceDB::lookUpPolicyTask(LogMonitoring::MonitoringPolicy& policy, int taskId,
                                                     const PolicyLookupScope& scope) {
    if (taskId == 0) return 0;
    std::string err;
    OperationFrame f(scope.shortTag, nullptr, err, lookupOptions());
    TMMsg::GetTaskDetailReq request;
    request.setint64(2, 2, taskId, request.getTagID(), 0);
    std::string requestText;
    request.serialize(requestText);
    if (CNMessageBase::Initialize() != 0) return kXmlInitFailed;
    if (requestText.empty()) return 0;
    if (request.unserialize(requestText) != 0) return kXmlUnserializeFailed;

    // Read-only transaction of its own, never started.
    DBtran own(false);
    std::string answer;
    int rc = 0;
    {
        // The inner block ends the procedure wrapper's life before the same transaction object is
        // handed on for the removal further down.
        SprocWrapper<TM_GetTaskDetail, TM_GetTaskDetail_t> detail(scope.tag, &own);
        detail.getCursor()->setValues(taskId, static_cast<int>(scope.userId), static_cast<int>(scope.contextId));
        rc = detail.getXMLFromCursor(answer, nullptr, false, true);
    }
    if (rc != 0) {
        f.error(" Error. Fetching task info from TM tables for taskId [%d]", taskId);
        return kOperationFailed;
    }
    const unsigned int policyId =
        static_cast<unsigned int>(policy.getint64(1, policy.getTagID(), 0));
    // An empty answer does not prove that the task is gone. The task table is therefore asked
    // directly, on a separate transaction object, before the policy's reference is touched.
    if (answer.empty()) {
        f.error(" Failed to get Task Info for taskId [%d]", taskId);
        DBtran check(false);
        check.setHint(2);
        std::string readErr;
        SideRead read(scope.shortTag, &check, readErr);
        TM_Task task(&check);
        task.setWhere("taskId =%d", taskId);
        // The handler is empty because only the result code matters, that is, whether a row
        // exists.
        const int trc = read.getOneRow(task, [](const TM_Task_t&) {});
        // If the row is still there the result is 0, which also differs from DB_NO_DATA, so the
        // reference is kept and the lookup fails. Removal goes ahead only on a definite no data,
        // so a database error cannot cost the policy its task.
        if (trc != DB_NO_DATA) {
            f.error(" ErrorCode [%d] returned from TM_Task", trc);
            return kOperationFailed;
        }
        // The task manager knows neither the task nor its row: the policy's
        // reference to it is stale and goes.
        f.traceAt(8, "Task not found in Table too,Deleting task property for taskId [%d]", taskId);
        std::string removeErr;
        // A failed removal is logged and does not fail the lookup; the policy is still returned,
        // without a task.
        if (removeLogMonitoringProperty(scope.orvaneId, policyId, LM_MONITORING_TASKID, removeErr, &own) != 0)
            f.error("Failed to delete task Id [%d] for monitoring Policy [%lu]", taskId,
                    static_cast<unsigned long>(policyId));
        return 0;
    }
    TMMsg::GetTaskDetailResp resp;
    if (resp.unserialize(answer) != 0) {
        f.error(" Error. Failed to unserialize CreateTaskInfo to XML");
        return kOperationFailed;
    }
    policy.setObjectAccessor(&resp.getObjectAccessor(false, false, 1, 1, resp.getTagID(), 0, 12, 40), 7, 13,
                             policy.getTagID(), 0);
    return 0;
}

// Collects the details of each alert tied to the policy. One request per alert goes to the alert
// system, and owners come from a separate alert list. Any failing alert ends the lookup with
// nothing set in the policy, so a partial alert list is not sent.
unsigned int LogMonitorInterfaceDB::lookUpPolicyAlerts(LogMonitoring::MonitoringPolicy& policy,
                                                       const PolicyLookupScope& scope, int& lastDbResult,
                                                       std::string& reply) {
    std::string err;
    OperationFrame f(scope.tag, nullptr, err, lookupOptions());
    // Read-only transaction of its own, never started.
    DBtran own(false);
    TableWrapper<APP_MonitorAlertAssoc, APP_MonitorAlertAssoc_t> rows(scope.tag, &own);
    AppAlert alerts;
    const long policyId = static_cast<long>(policy.getint64(1, policy.getTagID(), 0));
    // Association rows with alert id 0 are left out here, so no detail request is made for them.
    rows.setWhere(" monitorPolicyId = %ld and alertId != 0", policyId);

    const bool withOwner = alertOwnerSetting() != 0;
    KRGui::AlertListResp alertList;
    // The list is fetched once, before the rows are walked, and then searched for each alert in
    // place of a further request per alert.
    if (withOwner) {
        KRGui::AlertListReq listRequest;
        listRequest.setint64(1, 1, 1, listRequest.getTagID(), 0);
        listRequest.setint64(2, 2, 1, listRequest.getTagID(), 0);
        std::string text;
        if (listRequest.serialize(text) != 0) return kXmlUnserializeFailed;
        // text goes in as the request and comes back as the reply. The result code is recorded in
        // lastDbResult and does not end the lookup by itself; a reply that cannot be parsed does.
        lastDbResult = static_cast<int>(alerts.controlALertsSystem(scope.orvaneId, scope.contextId, scope.userId,
                                                                   kAlertListRequest, text, &own));
        if (alertList.unserialize(text) != 0) return kXmlUnserializeFailed;
    }

    std::vector<LogMonitoring::MonitoringPolicyAlertDetails> collected;
    // This handler returns a code, unlike the ones that return nothing, so that a failure on one
    // alert can come out of fetchAll as its result.
    const int rc = f.fetchAll(rows, [&](const APP_MonitorAlertAssoc_t& r) -> int {
        CNMessageBase::Initialize();
        KRGui::AlertDetailReq detailRequest;
        detailRequest.setint64(1, 1, r.alertId, detailRequest.getTagID(), 0);
        std::string text;
        if (detailRequest.serialize(text) != 0) {
            f.traceAt(-1, "XML serialize failed");
            return static_cast<int>(kXmlUnserializeFailed);
        }
        const unsigned int drc = alerts.controlALertsSystem(scope.orvaneId, scope.contextId, scope.userId,
                                                            kAlertDetailRequest, text, &own);
        if (drc != 0) {
            // The alert system's own reply is passed up as the failure text; in the policy-list
            // caller this is the xml handed back to the requester.
            reply = text;
            return static_cast<int>(drc);
        }
        KRGui::AlertDetailResp detail;
        if (detail.unserialize(text) != 0) {
            f.traceAt(-1, "XML serialize failed");
            return static_cast<int>(kXmlUnserializeFailed);
        }
        // Owners are matched by alert id. For alert 12, the list item with id 12 supplies the
        // owner object. If no item matches, the detail stays as the alert system sent it.
        if (withOwner) {
            for (CNMessageBase& item : alertList.getlistobject(1, 1, alertList.getTagID(), 0)) {
                if (itemAlertId(item) != r.alertId) continue;
                const CNMessageBase& owner = item.getObjectAccessor(false, false, 4, 4, 0, 0, 1, 50);
                detailItem(detail).setObjectAccessor(&owner, 4, 4, 0, 0);
            }
        }
        LogMonitoring::MonitoringPolicyAlertDetails entry;
        // The entry takes the same first-level object that detailItem writes into, so the owner
        // has to be in place before this line.
        entry.setObjectAccessor(&detail.getObjectAccessor(false, false, 1, 1, detail.getTagID(), 0, 1, 26), 1, 1,
                                entry.getTagID(), 0);
        collected.push_back(std::move(entry));
        return 0;
    });
    // Alerts that cannot be opened leave the policy without them.
    if (rc != 0 && f.failedStep() == OperationFrame::ReadStep::Open) return 0;
    // No data is not a failure: the policy then gets the list as collected, which is empty if it
    // has no alerts.
    if (rc != 0 && rc != DB_NO_DATA) return static_cast<unsigned int>(rc);
    policy.setlistobject(15, 30, &collected, policy.getTagID(), 0);
    return 0;
}

// Returns the result of running the procedure, not the count. The count goes into the policy on
// every path, so a caller that ignores the result still sends a number.
int LogMonitorInterfaceDB::lookUpApplicableAssociationCount(LogMonitoring::MonitoringPolicy& policy,
                                                            const PolicyLookupScope& scope) {
    std::string err;
    OperationFrame f(scope.tag, nullptr, err, lookupOptions());
    const unsigned long policyId = static_cast<unsigned long>(policy.getint64(1, policy.getTagID(), 0));
    LMGetApplicableAssocCountForMonitoringPolicy count(nullptr);
    count.setValues(static_cast<int>(policyId));
    int errorCode = 0, associations = 0;
    const int rc = f.getOneRow(count, [&](const LMGetApplicableAssocCountForMonitoringPolicy_t& r) {
        errorCode = r.o_errorCode;
        associations = r.o_noOfAssociations;
    });
    // Stays 0 unless the procedure ran and reported no error. With 12 associations and error code
    // 0 the policy gets 12; with error code 5 it gets 0, and the function still returns 0 because
    // the call itself succeeded.
    int result = 0;
    if (rc == DB_NO_DATA) {
        f.traceVia(FrameTrace::DebugUnlevelled, 0,
                   "No rows returned from stored procedure LMGetApplicableAssocCountForMonitoringPolicy for "
                   "monitoring policyId [%lu] with retCode [%d]",
                   policyId, rc);
    } else if (rc != 0) {
        f.traceVia(FrameTrace::DebugUnlevelled, 0,
                   "Failed to execute stored procedure LMGetApplicableAssocCountForMonitoringPolicy monitoring "
                   "policyId [%lu] with errorCode [%d]",
                   policyId, rc);
    } else if (errorCode != 0) {
        f.traceVia(FrameTrace::DebugUnlevelled, 0,
                   "Stored procedure LMGetApplicableAssocCountForMonitoringPolicy returned errorCode [%d] for "
                   "monitoring policyId [%lu].",
                   errorCode, policyId);
    } else {
        result = associations;
    }
    policy.getObjectAccessor(true, true, 14, 29, policy.getTagID(), 0, 35, 46).setint64(21, 27, result, 0, 0);
    return rc;
}
