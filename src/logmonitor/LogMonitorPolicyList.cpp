// The full list of monitoring policies and the full detail of one policy:
// the policy procedure names the policies for the caller, and each one is
// assembled from its row, criteria, templates, associations, settings,
// schedule task, alerts and applicable-association count. Reads on no
// transaction and commits nothing; the caller's thread.
#include "logmonitor/LogMonitorInterfaceDB.h"

#include "Db/Proc/AppGetMonitoringPolicyProp.h"
#include "Db/Tbl/APP_Criteria.h"
#include "Db/Tbl/APP_MonitorTemplateAssoc.h"
#include "Db/Tbl/APP_MonitoringPolicy.h"
#include "Db/Tbl/APP_Template.h"
#include "db/layer/DBerrors.h"
#include "event/EvDebug.h"
#include "event/EvEvent.h"
#include "foundation/OperationFrame.h"
#include "logmonitor/LogMonitorHelpers.h"
#include "logmonitor/LogMonitorPolicyDetailProps.h"
#include "logmonitor/LogMonitorPropertyNames.h"
#include "xmlmsg/Messages.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// This text is both the frame's name and the log source. It also goes into the detail and lookup
// scopes, so lines written while assembling a policy carry it too.
constexpr const char* kTag = "LogMonitorInterfaceDB::getMonitoringPoliciesList";
constexpr const char* kShortTag = "getMonitoringPoliciesList";

// The two message types steer the whole run. This one makes the input text be parsed for a single
// policy id, and kListRequest turns on the list filters and the list reply. With a type that is
// neither, no id is parsed and the reply is the one-policy form, carrying the first policy
// assembled.
constexpr unsigned long kOnePolicyRequest = 0x23B28B8E;
constexpr unsigned long kListRequest = 0x23519BB2;
// The template with this id is shown under the name from builtInTemplateName instead of the one in
// its row.
constexpr int kBuiltInTemplateId = 1;
constexpr int kDeletedStatus = 3;
constexpr int kDisabledStatus = 1;
// The list option the policy procedure is always sent.
constexpr int kListOption = 30;
// Returned together with the kNoMonitoringPolicy event text, so a caller gets both a non-zero code
// and a readable reason.
constexpr unsigned int kNoPolicy = 1;

// The size is passed along with the buffer, so the text is bound to these 1024 bytes. The return
// builds a std::string from it before the buffer goes away.
std::string eventText(unsigned long code) {
    char buffer[1024];
    EvEvent::evPrintf(buffer, sizeof buffer, code);
    return buffer;
}

// The database layer's text for a result code.
std::string databaseText(int code) { return krdb::errorText(code, 0, std::string()); }

// The request the policy procedure reads: the caller's user and context, the
// one policy asked for (if any) and the list options.
LogMonitoring::GetMonitoringPolicyRequest procedureRequest(unsigned long userId, unsigned int contextId,
                                                           bool onePolicy, long policyId) {
    // The nested objects are reached through references into this request, so filling options,
    // holder, user or caller fills the request itself. Calls that go on to write pass true, true
    // to getObjectAccessor, while places that just read an answer pass false, false.
    LogMonitoring::GetMonitoringPolicyRequest request;
    const unsigned long rid = request.getTagID();
    CNMessageBase& options = request.getObjectAccessor(true, true, 2, 2, rid, 0, 35, 100);
    options.setint64(3, 3, kListOption, options.getTagID(), 0);
    // Without this branch the request names no policy, and the procedure's answer decides which
    // policies the caller gets to see.
    if (onePolicy) {
        KrEntities::GenericEntity entity;
        entity.setint64(88, 214, policyId, entity.getTagID(), 0);
        CNMessageBase& holder = request.getObjectAccessor(true, true, 1, 1, rid, 0, 35, 39);
        std::vector<KrEntities::GenericEntity> entities{entity};
        holder.setlistobject(1, 1, &entities, holder.getTagID(), 0);
        options.setint64(2, 2, 0, options.getTagID(), 0);
    }
    CNMessageBase& context = request.getObjectAccessor(true, true, 0, 0, rid, 0, 18, 74);
    CNMessageBase& user = context.getObjectAccessor(true, true, 1, 1, context.getTagID(), 0, 18, 15);
    user.setint64(0, 0, static_cast<int>(userId), user.getTagID(), 0);
    CNMessageBase& caller = context.getObjectAccessor(true, true, 2, 2, context.getTagID(), 0, 18, 53);
    caller.setint64(0, 0, contextId, caller.getTagID(), 0);
    return request;
}

// The serialized reply, traced at level 10 with its secrets masked (the
// alert details carry delivery credentials). 0, or kXmlUnserializeFailed.
unsigned int writeReply(OperationFrame& f, const CNMessageBase& reply, int level, std::string& xml) {
    // Serializing goes to a local string first, so on failure xml still holds what it held before
    // and no half-written reply reaches the caller.
    std::string out;
    if (reply.serialize(out) != 0) {
        EvDebug::DebugLvl(kTag, -1, "XML serialize failed");
        return kXmlUnserializeFailed;
    }
    // The masking in logXML is paid for only when the level is being traced. The level comes from
    // the caller: 8 for the row of a deleted policy, 10 for the other replies.
    if (f.traces(level)) f.traceAt(level, "XML %s", logXML(out).c_str());
    xml = out;
    return 0;
}

// The policy's criteria, each its own message (a row without XML carries
// neither XML nor name), then its templates. A criteria table that cannot
// be opened leaves the policy without both. 0, or the code that ends the
// operation (`xml` then holds the template fetch's failure text).
int readCriteriaAndTemplates(OperationFrame& f, long policyId, const std::string& builtInName,
                             LogMonitoring::MonitoringPolicy& policy, std::string& xml) {
    // The setters take the message's tag id with each field, so it is read once here. The same
    // pattern is used for the criteria below.
    const unsigned long pid = policy.getTagID();
    APP_Criteria criteriaRows(nullptr);
    criteriaRows.setWhere("monitorPolicyId = %ld ", policyId);
    std::vector<LogMonitoring::Criteria> criteria;
    int rc = f.fetchAll(criteriaRows, [&](const APP_Criteria_t& r) {
        LogMonitoring::Criteria c;
        const unsigned long cid = c.getTagID();
        c.setint64(1, 1, r.criteriaId, cid, 0);
        c.setint64(3, 6, r.templateId, cid, 0);
        c.setint64(4, 7, r.severity, cid, 0);
        // The stored text is set before it is parsed, so criteria whose XML cannot be read still
        // reach the caller with id, template, severity and raw XML, and lack just the name. The
        // name is taken from field 4 of the parsed conditions.
        if (r.criteriaXML) {
            c.setstring(5, 8, r.criteriaXML, cid, 0);
            LogMonitoring::ConditionsList conditions;
            if (conditions.unserialize(r.criteriaXML) != 0)
                EvDebug::DebugLvl(kTag, -1, " ConditionList  XML unserialize failed after converting also failed");
            else if (conditions.isSet(4, conditions.getTagID(), 0))
                c.setstring(2, 2, conditions.getstring(4, 4, conditions.getTagID(), 0), cid, 0);
        }
        criteria.push_back(std::move(c));
    });
    // The step that failed decides the outcome. An unopened table is tolerated and the policy goes
    // on without this data, while a failure during the fetch returns its code, which makes the
    // caller end the whole request, list or not.
    if (rc != 0 && f.failedStep() == OperationFrame::ReadStep::Open) return 0;
    if (rc != 0) {
        f.traceAt(10, "DEFAULT");
        return rc;
    }
    // The criteria list is set even when it holds nothing, unlike the templates, whose field is
    // left out when the policy has no links.
    policy.setlistobject(12, 27, &criteria, pid, 0);

    APP_MonitorTemplateAssoc links(nullptr);
    links.setWhere("monitorPolicyId = %ld ", policyId);
    // Template names take two reads: the link rows give the ids, then one query fetches all those
    // templates. With links to templates 1 and 9, a single condition covers both ids, and template
    // 1 comes out under the built-in name.
    TemplateIdsIn ids(" templateId in ( ", ",");
    rc = f.fetchAll(links, [&](const APP_MonitorTemplateAssoc_t& r) { ids.add(r.templateId); });
    if (rc != 0 && f.failedStep() == OperationFrame::ReadStep::Open) return 0;
    if (rc != 0) {
        f.traceAt(10, "DEFAULT");
        return rc;
    }
    // Leaving here also keeps a condition with no ids in it from being sent to the database.
    if (ids.empty()) return 0;  // no templates field at all
    const std::string filter = ids.condition();
    APP_Template templateRows(nullptr);
    templateRows.setWhere("%s ", filter.c_str());
    std::vector<KrEntities::TemplateEntity> templates;
    rc = f.fetchAll(templateRows, [&](const APP_Template_t& r) {
        KrEntities::TemplateEntity t;
        t.setint64(0, 0, r.templateId, t.getTagID(), 0);
        t.setstring(1, 1, r.templateId == kBuiltInTemplateId ? builtInName : std::string(r.templateName),
                    t.getTagID(), 0);
        templates.push_back(std::move(t));
    });
    // By now the criteria are already in the policy, so an unopened template table costs it the
    // templates alone.
    if (rc != 0 && f.failedStep() == OperationFrame::ReadStep::Open) return 0;
    if (rc != 0) {
        f.traceAt(10, "DEFAULT");
        // Here the failure text replaces xml. The two earlier fetches in this function return
        // their code and leave xml as it was.
        xml = f.err();
        return rc;
    }
    policy.setlistobject(4, 7, &templates, pid, 0);
    return 0;
}

}  // namespace

// xml is both input and output: it brings the request and leaves with the reply or an error text.
// The procedure runs first and its answer fixes which policies are handled and in what order. Each
// one is then built in a fresh message, and the reply is written after the loop. A policy can drop
// out without harm to the others, but a read that returns a failure code ends the request for all
// of them.
unsigned int LogMonitorInterfaceDB::getMonitoringPoliciesList(unsigned long orvaneId, unsigned long userId,
                                                              unsigned int contextId, unsigned long messageType,
                                                              std::string& xml) {
    std::string err;
    OperationFrame f(kTag, nullptr, err, FrameOptions().noGuard().success(nullptr).level(4));
    if (f.traces(4)) f.trace("Input request [%s]", logXML(xml).c_str());
    const bool listMode = messageType == kListRequest;

    long requestedId = 0;
    // The id is needed before the procedure is called, because it becomes part of the procedure's
    // request. The list filters are parsed later and applied here, not by the procedure.
    if (messageType == kOnePolicyRequest) {
        LogMonitoring::GetMonitoringPolicyReq req;
        if (req.unserialize(xml) != 0) {
            EvDebug::DebugLvl(kTag, -1, "XML unserialize failed");
            return kXmlUnserializeFailed;
        }
        requestedId = static_cast<long>(req.getint64(1, req.getTagID(), 0));
    }
    const LogMonitoring::GetMonitoringPolicyRequest request =
        procedureRequest(userId, contextId, messageType == kOnePolicyRequest, requestedId);
    std::string requestText;
    if (request.serialize(requestText) != 0) {
        EvDebug::DebugLvl(kTag, -1, "requestXML unserialize failed ");
        return kXmlUnserializeFailed;
    }
    f.trace("Request Xml for getmonitoringPolicy [%s]", requestText.c_str());

    AppGetMonitoringPolicyProp proc(nullptr);
    proc.setValues(requestText.c_str(), 1);
    bool answered = false;
    std::string answerText;
    // Any non-zero result ends the request, including a procedure that returns no row. A row with
    // a null result does not: answered stays false, that is logged below, and parsing the text
    // then decides.
    int lastDbResult = f.getOneRow(proc, [&](const AppGetMonitoringPolicyProp_t& r) {
        answered = r.r_ReturnResult != nullptr;
        if (answered) answerText = r.r_ReturnResult;
    });
    if (lastDbResult != 0) {
        EvDebug::DebugLvl(kTag, -1, "Failed to MonitoringPolicy get with errorCode [%d]", lastDbResult);
        xml = eventText(EvEvent::kDatabaseRequestFailed);
        return static_cast<unsigned int>(lastDbResult);
    }

    // Looked up once ahead of the loop, since the name is the same for each policy that uses the
    // built-in template.
    const std::string builtInName = builtInTemplateName(kTag);

    LogMonitoring::GetMonitoringPoliciesListReq filters;
    const unsigned long filterId = filters.getTagID();
    // xml must still hold the caller's request at this point, so nothing before this line may
    // overwrite it and carry on. A parse failure is logged and does not end the request; the isSet
    // checks below decide which filters apply.
    if (listMode && filters.unserialize(xml) != 0)
        EvDebug::Error(kTag, "Failed to unserialize input xml [%s]", logXML(xml).c_str());
    // The filter counts as present when its field is set. If the field is set but holds no ids, no
    // policy matches and the list comes out empty.
    const bool filterByIds = listMode && filters.isSet(3, filterId, 0);
    const std::vector<int> wantedIds = filterByIds ? filters.getlistint(3, 3, filterId, 0) : std::vector<int>();
    PolicyDetailScope detail;
    detail.orvaneId = orvaneId;
    detail.tag = kTag;
    detail.filterByType = listMode && filters.isSet(4, filterId, 0);
    detail.monitoringType = detail.filterByType ? static_cast<int>(filters.getint64(4, filterId, 0)) : 0;

    if (!answered)
        EvDebug::DebugLvl(kTag, -1, "Response from AppGetMonitoringPolicyProp is empty, Request xml was [%s]",
                          requestText.c_str());
    f.trace("Response Xml for getmonitoringPolicy [%s]", answerText.c_str());
    LogMonitoring::GetMonitoringPolicyResponse answer;
    const unsigned long answerId = answer.getTagID();
    if (answer.unserialize(answerText) != 0) {
        EvDebug::DebugLvl(kTag, -1, "Response XML unserialize failed response xml is XML:[%s]",
                          answerText.c_str());
        return kXmlUnserializeFailed;
    }
    if (answer.isSet(2, answerId, 0)) {
        CNMessageBase& error = answer.getObjectAccessor(false, false, 2, 2, answerId, 0, 35, 150);
        const unsigned long eid = error.getTagID();
        const long code = error.isSet(3, eid, 0) ? static_cast<long>(error.getint64(6, eid, 0)) : 0;
        // An error object with code 0 is not a failure, and the run goes on. Otherwise xml takes
        // the error's text, or becomes empty if it has none, so the caller does not get its own
        // request back as the reply.
        if (code != 0) {
            EvDebug::Error(kTag, "Error set by AppGetMonitoringPolicyProp errorCode [%ld]", code);
            xml = error.isSet(2, eid, 0) ? error.getstring(2, 2, eid, 0) : std::string();
            return static_cast<unsigned int>(code);
        }
    }
    if (!answer.isSet(1, answerId, 0)) {
        // Finding no policies is an error when the caller wanted a single one. A list request
        // carries on instead.
        if (!listMode) {
            xml = eventText(EvEvent::kNoMonitoringPolicy);
            return kNoPolicy;
        }
        LogMonitoring::GetMonitoringPoliciesListResp empty;
        if (unsigned int rc = writeReply(f, empty, 10, xml)) return rc;
    }

    // The detail scope keeps a pointer to this map, so the map must outlive the loop that uses it.
    // It is filled once for all policies.
    std::map<int, std::string> clouds;
    populateCloudMap(clouds);
    detail.clouds = &clouds;
    const PolicyLookupScope lookups{orvaneId, userId, contextId, kTag, kShortTag};

    std::vector<LogMonitoring::MonitoringPolicy> collected;
    for (CNMessageBase& listed : answer.getlistobject(1, 1, answerId, 0)) {
        const unsigned long lid = listed.getTagID();
        if (!listed.isSet(1, lid, 0)) continue;
        const long policyId = static_cast<long>(listed.getint64(1, lid, 0));
        // This check comes before any table is read, so unwanted policies cost nothing. With
        // wanted ids 4 and 9 and an answer of 4, 5 and 9, policy 5 is passed over here.
        if (filterByIds && std::find(wantedIds.begin(), wantedIds.end(), policyId) == wantedIds.end()) continue;

        LogMonitoring::MonitoringPolicy policy;
        const unsigned long pid = policy.getTagID();
        APP_MonitoringPolicy row(nullptr);
        row.setWhere(" monitorPolicyId = %ld ", policyId);
        // Copied out of the row handler because the deleted check below needs it after the fetch
        // has finished.
        int status = 0;
        lastDbResult = f.fetchOnce(row, [&](const APP_MonitoringPolicy_t& r) {
            status = r.status;
            policy.setint64(1, 1, r.monitorPolicyId, pid, 0);
            policy.setstring(2, 2, r.MonitorPolicyName, pid, 0);
            policy.setstring(6, 9, r.description, pid, 0);
            // The disabled flag is derived and the raw status is sent beside it. Status 1 gives
            // flag 1, while status 3 gives flag 0 with the 3 still visible in field 38.
            policy.setint64(5, 8, r.status == kDisabledStatus ? 1 : 0, pid, 0);
            policy.setint64(38, 62, r.status, pid, 0);
        });
        // A policy the procedure named may have no row here. It is then left out of the list, and
        // a request for that one policy ends in kNoPolicy because nothing was collected.
        if (lastDbResult == DB_NO_DATA || (lastDbResult != 0 && f.failedStep() == OperationFrame::ReadStep::Open))
            continue;
        if (lastDbResult != 0) {
            xml = err;
            return static_cast<unsigned int>(lastDbResult);
        }
        if (status == kDeletedStatus) {
            // A deleted policy is shown by its row alone when asked for by
            // itself, and is not listed.
            if (listMode) continue;
            LogMonitoring::GetMonitoringPolicyResp reply;
            reply.setObjectAccessor(&policy, 1, 1, reply.getTagID(), 0);
            return writeReply(f, reply, 8, xml);
        }
        if (int rc = readCriteriaAndTemplates(f, policyId, builtInName, policy, xml))
            return static_cast<unsigned int>(rc);

        LogMonitoring::AssociationsList associations;
        const unsigned int assocRc = getAssociationsForMonitoringPolicy(static_cast<unsigned long>(policyId),
                                                                        associations);
        // No data is accepted and leads to an empty associations list in the policy. Other failure
        // codes end the request.
        if (assocRc != 0 && assocRc != DB_NO_DATA) return assocRc;
        policy.setlistobject(13, 28, &associations.getlistobject(1, 1, associations.getTagID(), 0), pid, 0);

        bool skipped = false;
        if (unsigned int rc = readPolicyDetailProperties(*this, detail, policy, skipped)) return rc;
        // The type is known only from the settings, so the filter acts this late. It still spares
        // the policy the task, alert and count lookups that follow.
        if (skipped) continue;

        int taskId = 0;
        const unsigned int taskRc = getLogMonitorPolicyIntegerProperty(
            orvaneId, static_cast<unsigned int>(policyId), LM_MONITORING_TASKID, taskId, err, nullptr);
        // A policy with no stored task id counts as id 0, for which lookUpPolicyTask returns at
        // once without adding a task.
        if (taskRc != 0 && taskRc != DB_NO_DATA) return taskRc;
        if (unsigned int rc = lookUpPolicyTask(policy, taskRc == 0 ? taskId : 0, lookups)) return rc;
        if (unsigned int rc = lookUpPolicyAlerts(policy, lookups, lastDbResult, xml)) return rc;
        // The count's result is kept, not returned, so a failed count does not drop the policy; it
        // is sent with a count of 0. The value is looked at again after the reply has been
        // written.
        lastDbResult = lookUpApplicableAssociationCount(policy, lookups);

        // This user object comes from the procedure's answer rather than from the tables read
        // above, and is placed in the same field of the outgoing policy. It has to be set before
        // the policy is moved into the collection.
        if (listed.isSet(26, lid, 0)) {
            const CNMessageBase& user = listed.getObjectAccessor(false, false, 26, 44, lid, 0, 18, 15);
            policy.setObjectAccessor(&user, 26, 44, pid, 0);
        }
        collected.push_back(std::move(policy));
    }

    if (listMode) {
        LogMonitoring::GetMonitoringPoliciesListResp reply;
        reply.setlistobject(2, 2, &collected, reply.getTagID(), 0);
        if (unsigned int rc = writeReply(f, reply, 10, xml)) return rc;
    } else if (collected.empty()) {
        // The policy has no row (or it could not be read): answered as a
        // policy the procedure does not know.
        xml = eventText(EvEvent::kNoMonitoringPolicy);
        return kNoPolicy;
    } else {
        LogMonitoring::GetMonitoringPolicyResp reply;
        reply.setObjectAccessor(&collected.front(), 1, 1, reply.getTagID(), 0);
        if (unsigned int rc = writeReply(f, reply, 10, xml)) return rc;
    }

    // This tests the database result stored last, after the reply is already in xml. No data
    // leaves that reply in place; any other failure replaces it with the database layer's text and
    // returns the code.
    if (lastDbResult != 0 && lastDbResult != DB_NO_DATA) {
        xml = databaseText(lastDbResult);
        EvDebug::Error(kTag, "Task Manager request completed with errorString - [%s]", xml.c_str());
        return static_cast<unsigned int>(lastDbResult);
    }
    return 0;
}
