// The single entry of whole XML requests of log monitoring: one table of the
// message types it answers (the class id of the request's message,
// compared as an unsigned 64-bit number), each with the request class parsed
// before its handler, the line a request that does not parse is logged with,
// and the handler (a MessageRouteTable, filled when the library loads). No
// transaction is taken, save by the upload-status row (its write and the
// wake-up notification commit together): every other binding and operation
// called from here gets none, and nothing else is committed. Only the rows
// answered here run in a frame of the dispatcher's; the others are
// operations with frames of their own.
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "logmonitor/LogMonitorPropertyNames.h"

#include "Db/Proc/APPLMUploadInfo.h"
#include "Db/Proc/GetLMGetListOfPolicyAssociatedToCloudClient.h"
#include "Db/Proc/LMGetCloudAndMonitoringPolicyList.h"
#include "Db/Proc/LMGetSearchAlertAndInfo.h"
#include "Db/Proc/LMGetUnloadedCoresTimeInterval.h"
#include "db/layer/DBchanges.h"
#include "event/EvEventWrapper.h"
#include "foundation/MessageRoutes.h"
#include "foundation/OperationFrame.h"
#include "foundation/ResultCodes.h"
#include "foundation/SprocWrapper.h"
#include "util/FXNamedEvent.h"
#include "xmlmsg/Messages.h"

#include <exception>
#include <string>
#include <vector>

namespace {

constexpr const char* kSource = "LogMonitorInterfaceDB::handleXMLReq";
constexpr int kLogMonitoringNs = 35;
// The event the monitoring service's indexing thread waits on.
constexpr const char* kWakeUpEvent = "LogMoitoringCIThread_WakeUpEvent";
// The same wake-up for an indexing thread on another host: a notification
// listeners of the database get when the upload's write commits (where the
// engine has notifications).
constexpr const char* kWakeUpChannel = "logmonitoring_ci_wakeup";

using Handler = unsigned int (*)(LogMonitorInterfaceDB& self, unsigned long orvaneId, CNMessageBase& request,
                                 std::string& xml);
// A row answered here, in a frame of the dispatcher's own.
using InPlaceHandler = unsigned int (*)(OperationFrame& f, LogMonitorInterfaceDB& self, unsigned long orvaneId,
                                        CNMessageBase& request, std::string& xml);

struct RequestParse {
    int requestClass;          // class number in namespace 35 parsed first; -1: not parsed here
    const char* parseFailure;  // logged (level -1) with 0xB0002 when it does not parse; null: ignored
};

using Route = MessageRoute<Handler, RequestParse>;

MessageRouteTable<Route>& routes() {
    static MessageRouteTable<Route> table;
    return table;
}

// The frame is opened only for the rows answered here: a row that hands the
// request to another operation of this object leaves the frame to it.
template <InPlaceHandler handle>
unsigned int inPlace(LogMonitorInterfaceDB& self, unsigned long orvaneId, CNMessageBase& request, std::string& xml) {
    std::string err;
    OperationFrame f(kSource, nullptr, err, FrameOptions().noGuard().success(nullptr));
    return handle(f, self, orvaneId, request, xml);
}

// A row answered here that writes: in a transaction of its own, which the
// handler commits. A conflict the handler lost (it answers the layer's code
// for it) runs it again on the request as it came; lost on every run, it is
// the handler's failure as ever.
template <InPlaceHandler handle>
unsigned int inOwnTransaction(LogMonitorInterfaceDB& self, unsigned long orvaneId, CNMessageBase& request,
                              std::string& xml) {
    std::string err;
    const unsigned int rc = OperationFrame::run(kSource, nullptr, err, FrameOptions().writes().success(nullptr).restores(xml),
                                                [&](OperationFrame& f) -> unsigned int {
        return handle(f, self, orvaneId, request, xml);
    });
    return OperationFrame::retryable(static_cast<int>(rc)) ? kOperationFailed : rc;
}

// The one XML fetch of every row: the procedure on no transaction, its whole
// result with the 1.0 declaration into `reply`, which is empty when the
// procedure fails or answers nothing. 0, or -1 with `err` (when given) set.
template <class P, class P_t, class... A>
int fetchXml(const char* source, std::string& reply, std::string* err, A... args) {
    SprocWrapper<P, P_t> p(source, nullptr);
    p.getCursor()->setValues(args...);
    std::string out;
    int rc = p.getXMLFromCursor(out, err, false, true);
    reply = out;
    return rc;
}

unsigned int reIndexTimeRanges(OperationFrame&, LogMonitorInterfaceDB&, unsigned long, CNMessageBase&,
                               std::string& xml) {
    const std::string request = xml;
    std::string err;
    // The agent's policy details wait on this answer: it always succeeds,
    // empty when the procedure fails.
    fetchXml<LMGetUnloadedCoresTimeInterval, LMGetUnloadedCoresTimeInterval_t>("logMonitoringOperation", xml, &err,
                                                                                0, request.c_str(), "");
    return 0;
}

unsigned int cloudAndPolicyList(OperationFrame& f, LogMonitorInterfaceDB&, unsigned long, CNMessageBase&,
                                std::string& xml) {
    const std::string request = xml;
    return static_cast<unsigned int>(fetchXml<LMGetCloudAndMonitoringPolicyList, LMGetCloudAndMonitoringPolicyList_t>(
        f.name(), xml, nullptr, 0, request.c_str(), ""));
}

unsigned int policiesOfCloudClient(OperationFrame& f, LogMonitorInterfaceDB&, unsigned long, CNMessageBase&,
                                   std::string& xml) {
    const std::string request = xml;
    return static_cast<unsigned int>(
        fetchXml<GetLMGetListOfPolicyAssociatedToCloudClient, GetLMGetListOfPolicyAssociatedToCloudClient_t>(
            f.name(), xml, nullptr, request.c_str()));
}

unsigned int searchAlert(OperationFrame& f, LogMonitorInterfaceDB&, unsigned long, CNMessageBase& request,
                         std::string& xml) {
    xml.clear();
    const unsigned long id = request.getTagID();
    if (!request.isSet(2, id, 0)) return 0;
    const int clientId = static_cast<int>(request.getint64(2, id, 0));
    return static_cast<unsigned int>(
        fetchXml<LMGetSearchAlertAndInfo, LMGetSearchAlertAndInfo_t>(f.name(), xml, nullptr, clientId));
}

// Records an uploaded file's status; a status of 1 (uploaded) wakes the
// indexing thread of the monitoring service. The reply is the request.
unsigned int uploadStatus(OperationFrame& f, LogMonitorInterfaceDB&, unsigned long, CNMessageBase& request,
                          std::string&) {
    const unsigned long id = request.getTagID();
    if (!request.isSet(1, id, 0)) {
        f.traceAt(-1, "LM update upload XML No request id is set");
        return kXmlUnserializeFailed;
    }
    const std::string requestId = request.getstring(1, 1, id, 0);
    const int status = static_cast<int>(request.getint64(5, id, 0));
    int rc = f.begin();
    if (rc == 0) {
        APPLMUploadInfo upload(f.tran());
        upload.setValues(0, 0, 0, 0, 0, requestId.c_str(), "", 0, status, 0, "");
        int rows = 0;
        rc = f.getNextRows(upload, rows, [](const APPLMUploadInfo_t&) {});
    }
    if (rc == 0 && status == 1) {
        // Sent when the write commits, never for one rolled back.
        std::string why;
        if (krdb::notifyListeners(f.tran(), kWakeUpChannel, why) != 0)
            f.traceAt(-1, "Failed to notify listeners of the wake up call: %s", why.c_str());
    }
    if (rc == 0) rc = f.commit();
    if (rc != 0) {
        f.error("Error updateing lm upload info RetCode [%d] and erorString [%s]", rc, f.err().c_str());
        return OperationFrame::retryable(rc) ? static_cast<unsigned int>(rc) : kOperationFailed;
    }
    if (status == 1) {
        try {
            FXNamedEvent wakeUp(kWakeUpEvent, 0);
            wakeUp.set();
            f.traceAt(2, "Success in setting wake up call");
            wakeUp.close();
        } catch (const std::exception&) {
            f.traceAt(-1, "Failed to set wake up call");
        }
    }
    return 0;
}

// ---- rows handing the request to another operation of this object; none
// passes a transaction. The object's ids are 32-bit where the callee takes
// an int.

unsigned int subclientSettings(LogMonitorInterfaceDB& self, unsigned long, CNMessageBase&,
                               std::string& xml) {
    return self.getMIFIDPolicyProp(xml);
}

unsigned int cloudClients(LogMonitorInterfaceDB& self, unsigned long, CNMessageBase& request,
                          std::string& xml) {
    const unsigned long id = request.getTagID();
    const unsigned long cloudId = request.isSet(1, id, 0) ? static_cast<unsigned long>(request.getint64(1, id, 0)) : 0;
    std::string reply;
    const unsigned int rc = self.getCICloudClientsinfo(cloudId, reply);
    xml = reply;
    return rc;
}

// The reply is the criteria list, or the failure's text when the read fails.
unsigned int criteriaList(LogMonitorInterfaceDB& self, unsigned long orvaneId,
                          CNMessageBase& request, std::string& xml) {
    const unsigned int policyId = static_cast<unsigned int>(request.getint64(1, request.getTagID(), 0));
    std::string reply, errorText;
    const unsigned int rc =
        self.getLogMonitorPolicyCriterias(static_cast<unsigned int>(orvaneId), policyId, reply, errorText, nullptr);
    xml = rc == 0 ? reply : errorText;
    return rc;
}

// The request comes back with the id of the live policy holding its name
// (0 when none does, or the look-up fails); a request without a name comes
// back as it is.
unsigned int policyIdFromName(OperationFrame& f, LogMonitorInterfaceDB& self, unsigned long, CNMessageBase& request,
                              std::string& xml) {
    const unsigned long id = request.getTagID();
    if (request.isSet(2, id, 0)) {
        int found = 0;
        std::string errorText;
        const unsigned int inUse = self.isMonitoringPolicyNameInUse(request.getstring(2, 2, id, 0), found, errorText,
                                                                    nullptr);
        // A look-up that cannot open leaves the id found at 0.
        request.setint64(1, 1, inUse != 0 ? found : 0, id, 0);
    }
    std::string reply;
    if (request.serialize(reply, false) != 0) {
        f.traceAt(-1, "XML serialize failed");
        return kXmlUnserializeFailed;
    }
    xml = reply;
    return 0;
}

// The templates of a policy or a monitoring type (0 when the request
// leaves one out), through the object's own slot.
unsigned int templateList(LogMonitorInterfaceDB& self, unsigned long orvaneId,
                          CNMessageBase& request, std::string& xml) {
    const unsigned long id = request.getTagID();
    const unsigned long policyId = request.isSet(1, id, 0) ? static_cast<unsigned long>(request.getint64(1, id, 0)) : 0;
    const unsigned long type = request.isSet(2, id, 0) ? static_cast<unsigned long>(request.getint64(2, id, 0)) : 0;
    std::string text;
    const unsigned int rc = self.getListOfTemplates(orvaneId, policyId, type, text);
    xml = text;
    return rc;
}

// An agent's indexed size; the client is the one its nested client entity
// names (0 without one). Failures are the callee's to log: the agent is
// always answered 0 with its request.
unsigned int indexedSize(LogMonitorInterfaceDB& self, unsigned long, CNMessageBase& request,
                         std::string&) {
    constexpr unsigned long kClientEntityId = 0x122FD3AE;
    const unsigned long id = request.getTagID();
    int clientId = 0;
    if (request.isSet(3, id, 0)) {
        CNMessageBase& client = request.getObjectAccessor(true, false, 3, 3, id, 0, 18, 4);
        if (client.isSet(0, kClientEntityId, 0)) clientId = static_cast<int>(client.getint64(0, kClientEntityId, 0));
    }
    self.populateSizeOfIndexedData(static_cast<long long>(request.getint64(1, id, 0)),
                                   static_cast<int>(request.getint64(2, id, 0)), clientId);
    return 0;
}

// The client's continuous policies; the standard types unless the request
// sets the flag to 0.
unsigned int continuousPolicies(LogMonitorInterfaceDB& self, unsigned long orvaneId,
                                CNMessageBase& request, std::string& xml) {
    const unsigned long id = request.getTagID();
    const unsigned long clientId = request.isSet(1, id, 0) ? static_cast<unsigned long>(request.getint64(1, id, 0)) : 0;
    const bool standardTypes = request.isSet(3, id, 0) ? request.getint64(3, id, 0) != 0 : true;
    std::string reply, errorText;
    const unsigned int rc = self.getMonitoringPolicyIDListForContinuous(orvaneId, clientId, reply, errorText,
                                                                        standardTypes);
    xml = reply;
    return rc;
}

unsigned int webService(LogMonitorInterfaceDB& self, unsigned long, CNMessageBase&,
                        std::string& xml) {
    return self.webServiceRequest(xml);
}

unsigned int hyperVPolicy(LogMonitorInterfaceDB& self, unsigned long orvaneId, CNMessageBase&,
                          std::string& xml) {
    return self.getHyperVPolicyProp(static_cast<int>(orvaneId), xml);
}

unsigned int jobStatus(LogMonitorInterfaceDB& self, unsigned long orvaneId, CNMessageBase&,
                       std::string& xml) {
    return self.setLMjobInfoStatus(static_cast<int>(orvaneId), xml, nullptr);
}

// An agent's policies: the ones it lists, or every continuous policy of its
// client when it asks for all of them (its list is then ignored).
unsigned int agentPolicyDetails(LogMonitorInterfaceDB& self, unsigned long orvaneId,
                                CNMessageBase& request, std::string& xml) {
    const unsigned long id = request.getTagID();
    const unsigned long clientId =
        request.isSet(1, id, 0) ? static_cast<unsigned long>(request.getint64(1, id, 0)) : 0;
    std::vector<unsigned long> policyIds;
    if (request.isSet(4, id, 0) && request.getint64(4, id, 0) != 0)
        self.getContinuousMonitoringPolicyIDListForClient(orvaneId, clientId, policyIds, true);
    else
        policyIds = request.getlistulong(3, 3, id, 0);
    return self.getSynchedMonitoringPolicyDetails(orvaneId, clientId, policyIds, xml, nullptr);
}

// The six rows answered here and the rows that hand a request to another
// operation of this object, added when the library loads.
const bool s_routes = routes().add({
    {0x23EE14F7, inPlace<reIndexTimeRanges>, {-1, nullptr}},
    {0x23ED624E, inPlace<cloudAndPolicyList>, {-1, nullptr}},
    {0x2387DF1B, inPlace<policiesOfCloudClient>, {-1, nullptr}},
    {0x23652B4B, inPlace<searchAlert>, {156, nullptr}},
    {0x23425658, inOwnTransaction<uploadStatus>, {131, "LM update upload XML serialize failed"}},
    {0x23D76464, subclientSettings, {-1, nullptr}},
    {0x236370AB, criteriaList, {61, "XML serialize failed"}},
    {0x233AD9D8, inPlace<policyIdFromName>, {5, "XML serialize failed"}},
    {0x231156E8, cloudClients, {92, "XML serialize failed"}},
    {0x23BAA030, templateList, {97, "XML serialize failed"}},
    {0x2390DADD, indexedSize, {3, "XML unserialize failed"}},
    {0x238FA62F, continuousPolicies, {32, "XML serialize failed"}},
    {0x235A326E, webService, {-1, nullptr}},
    {0x2310A1DF, jobStatus, {-1, nullptr}},
    {0x23BB2D4C, agentPolicyDetails, {24, "XML serialize failed"}},
    {0x237535A2, hyperVPolicy, {-1, nullptr}},
});

}  // namespace

unsigned int LogMonitorInterfaceDB::logMonitoringOperation(unsigned long orvaneId, unsigned long messageType,
                                                           std::string& xml) {
    Route row{};
    if (!routes().find(messageType, row)) return 0;
    CNMessageBase request;
    if (row.detail.requestClass >= 0) {
        request = CNMessageBase(kLogMonitoringNs, row.detail.requestClass);
        if (request.unserialize(xml) != 0 && row.detail.parseFailure) {
            EvEventWrapper::DebugLvl(kSource, -1, "%s", row.detail.parseFailure);
            return kXmlUnserializeFailed;
        }
    }
    return row.handler(*this, orvaneId, request, xml);
}
