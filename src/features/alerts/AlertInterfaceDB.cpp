// The console's alert and advisory requests: the facade's dispatcher
// controlALertsSystem, the advisory handlers, the handler convention they
// share with the query and change handlers, and the loading of the
// XML-difference audit entry point.
//
// The dispatcher runs in the operation frame (guard, ensureTran, level-7
// traces of request and reply through logXML, so password fields show only
// their mask) and hands every handler the caller's transaction exactly as it
// came, null included; a handler's statements on none go to the thread's
// open transaction, the guard's own. Only a result of 0 is committed, and a
// request whose work lost a conflict to another writer runs again.
#include "features/alerts/AlertHandlers.h"
#include "features/alerts/AlertHandlerCall.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "event/EvDebug.h"
#include "foundation/MessageRoutes.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"
#include "util/CZuLibrary.h"
#include "util/WinCompat.h"
#include "xmlmsg/Messages.h"

#include "Db/Proc/br_NTAdvisoriesList.h"
#include "Db/Proc/br_NTAdvisoryClear.h"
#include "Db/Proc/br_NTAdvisoryTypeList.h"
#include "Db/Proc/br_NTAdvisoryTypeUpdate.h"

#include <mutex>

namespace alerts {

namespace {
// The message layer of this source file is initialised once (its result is
// not tested by the query and advisory handlers).
std::once_flag bXMLinititialized;
}  // namespace

void initMessagesOnce() {
    std::call_once(bXMLinititialized, [] { CNMessageBase::Initialize(); });
}

void logUnserializeFailure(const char* source, int code, const char* requestClass, const std::string& request,
                           const char* inputFormat) {
    // The request is shown as logXML renders it (password fields masked; a
    // text it cannot read only by its length), cut to 1,023 characters.
    std::string shown = logXML(request);
    if (shown.size() > 1023) shown.resize(1023);
    const std::string format = std::string("ErrorCode [%d] unserializing [%s") + inputFormat;
    EvDebug::Error(source, format.c_str(), code, requestClass, shown.c_str());
}

// ---- advisory handlers

unsigned int GetADvisoryTypesList(unsigned long, unsigned long localId, unsigned long, std::string& xml,
                                  std::string& err, DBtran* tran) {
    KRGui::AlertSRMAdvisoryTypeListReq req;
    return runConsoleProcedure<Br_NTAdvisoryTypeList, Br_NTAdvisoryTypeList_t>(
        HandlerCall{"GetADvisoryTypesList", "KRGui::AlertSRMAdvisoryTypeListReq"}, req, xml, err, tran,
        [&](Br_NTAdvisoryTypeList& p) {
            p.setValues(static_cast<int>(localId), static_cast<int>(req.getint64(1, 0, 0)),
                        static_cast<int>(req.getint64(2, 0, 0)));
        });
}

unsigned int UpdateAdvisoryTypes(unsigned long, unsigned long localId, unsigned long userId, std::string& xml,
                                 std::string& err, DBtran* tran) {
    KRGui::AlertSRMAdvisoryTypeUpdateReq req;
    return runConsoleProcedure<Br_NTAdvisoryTypeUpdate, Br_NTAdvisoryTypeUpdate_t>(
        HandlerCall{"UpdateAdvisoryTypes", "KRGui::AlertSRMAdvisoryTypeUpdateReq", true,
                    "]. InputString [%s] (trunc)."},
        req, xml, err, tran, [&](Br_NTAdvisoryTypeUpdate& p) {
            p.setValues(static_cast<int>(userId), static_cast<int>(localId), xml.c_str());
        });
}

unsigned int GetADvisoriesList(unsigned long, unsigned long localId, unsigned long, std::string& xml,
                               std::string& err, DBtran* tran) {
    KRGui::AlertSRMAdvisoryListReq req;
    return runConsoleProcedure<Br_NTAdvisoriesList, Br_NTAdvisoriesList_t>(
        HandlerCall{"GetADvisoriesList", "KRGui::AlertSRMAdvisoryListReq"}, req, xml, err, tran,
        [&](Br_NTAdvisoriesList& p) {
            const int clientId = static_cast<int>(req.getint64(1, 0, 0));
            const int appTypeId = static_cast<int>(req.getint64(2, 0, 0));
            const std::string request = req.getstring(3, 3, 0, 0);
            const int recurse = static_cast<int>(req.getint64(7, 0, 0));
            EvDebug::DebugLvl("GetADvisoriesList", 3,
                              "br_NTAdvisoriesList(localId[%lu], clientId[%d], appTypeId[%d], msgReq[%s], "
                              "recurse[%d]",
                              localId, clientId, appTypeId, request.c_str(), recurse);
            p.setValues(static_cast<int>(localId), clientId, appTypeId, request.c_str(), recurse);
        });
}

unsigned int ClearAdvisories(unsigned long, unsigned long localId, unsigned long userId, std::string& xml,
                             std::string& err, DBtran* tran) {
    KRGui::AlertSRMAdvisoryClearReq req;
    return runConsoleProcedure<Br_NTAdvisoryClear, Br_NTAdvisoryClear_t>(
        HandlerCall{"ClearAdvisories", "KRGui::AlertSRMAdvisoryClearReq"}, req, xml, err, tran,
        [&](Br_NTAdvisoryClear& p) {
            p.setValues(static_cast<int>(userId), static_cast<int>(localId), xml.c_str());
        });
}

// ---- the audit entry point

XmlDiffAuditLoader::XmlDiffAuditLoader() = default;
XmlDiffAuditLoader::~XmlDiffAuditLoader() = default;

XmlDiffAuditProc XmlDiffAuditLoader::load() {
    std::lock_guard<std::mutex> hold(m_lock);
    const std::string file = CZuLibrary::GetLibraryNameForName("XmlManagedUtil");
    if (!m_library) {
        // Kept loaded for the process: the entry point stays callable.
        auto library = std::make_unique<CZuLibrary>(false);
        CZuError e = library->Load(file);
        if (e.IsError()) {
            EvDebug::Error("getXmlDiffAuditProcAddr", "Failed to load Library [%s]", file.c_str());
            EvDebug::Error("getXmlDiffAuditProcAddr", "%s", e.AsString().c_str());
            return nullptr;
        }
        m_library = std::move(library);
    }
    if (XmlDiffAuditProc found = m_entry.load()) return found;
    void* address = nullptr;
    CZuError e = m_library->GetAddress("KrXmlDiffManagedSerializedAudit", address);
    if (e.IsError() || !address) {
        // The loader leaves errno set on failure; its own text says why.
        EvDebug::Error("getXmlDiffAuditProcAddr",
                       "Failed to fetch address forKrXmlDiffManagedSerializedAudit () for auditing . ErrorCode %d "
                       "[%s]",
                       static_cast<int>(GetLastError()), e.AsString().c_str());
        return nullptr;
    }
    XmlDiffAuditProc proc = reinterpret_cast<XmlDiffAuditProc>(address);
    m_entry.store(proc);
    return proc;
}

XmlDiffAuditProc XmlDiffAuditLoader::entryPoint() const { return m_entry.load(); }

bool XmlDiffAuditLoader::libraryLoaded() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_library != nullptr;
}

void XmlDiffAuditLoader::forget() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_entry.store(nullptr);
    m_library.reset();
}

XmlDiffAuditLoader& xmlDiffAudit() {
    static XmlDiffAuditLoader loader;
    return loader;
}

void getXmlDiffAuditProcAddr() { xmlDiffAudit().load(); }

}  // namespace alerts

// ---- the dispatcher

namespace {

using alerts::Handler;

// A handler whose reply the dispatcher rewrites afterwards (only on 0).
using PostStep = unsigned int (*)(std::string& xml);

// A row: the handler, and its post-step (null: none).
using Route = MessageRoute<Handler, PostStep>;

MessageRouteTable<Route>& routes() {
    static MessageRouteTable<Route> table;
    return table;
}

// The detail as the dispatcher asks for it: serialisation flag false, into a
// reply object of its own.
unsigned int detailForConsole(unsigned long orvaneId, unsigned long localId, unsigned long userId, std::string& xml,
                              std::string& err, DBtran* tran) {
    KRGui::AlertDetailResp resp;
    return alerts::GetAlertDetailInfo(orvaneId, localId, userId, xml, err, tran, false, resp);
}

// Message type → handler and post-step, added when the library loads.
// Types without a row have no handler: the result is 0 and the reply is the
// request.
const bool s_routes = routes().add({
    {alerts::kAlertList, alerts::GetAlertList, nullptr},
    {alerts::kAlertStaticInfo, alerts::GetAlertStaticInfo, nullptr},
    {alerts::kAlertDetail, detailForConsole, alerts::FillDetailInfo},
    {alerts::kAlertCreate, alerts::CreateAlert, nullptr},
    {alerts::kAlertModify, alerts::ModifyAlert, nullptr},
    {alerts::kAlertDelete, alerts::DeleteAlert, nullptr},
    {alerts::kAlertSRMReportList, alerts::GetAlertSRMReportList, nullptr},
    {alerts::kAlertMsgsForLocale, alerts::GetDefaultMsgsForAlert, alerts::FillStaticInfo},
    {alerts::kAdvisoryTypeList, alerts::GetADvisoryTypesList, nullptr},
    {alerts::kAdvisoryTypeUpdate, alerts::UpdateAdvisoryTypes, nullptr},
    {alerts::kAdvisoryList, alerts::GetADvisoriesList, nullptr},
    {alerts::kAdvisoryClear, alerts::ClearAdvisories, nullptr},
});

}  // namespace

unsigned int AdaptersInterfaceDB::controlALertsSystem(unsigned long orvaneId, unsigned long localId,
                                                      unsigned long userId, unsigned long msgType, std::string& xml,
                                                      std::string& err, void* tran) {
    // Requests change alerts (a name checked, then added): an own
    // transaction takes the write lock up front, so that two of them run
    // one after the other where the engine has one writer. Beside other
    // writers of a server, a request whose work lost a conflict runs again
    // from the request as it came.
    Route route{};
    const bool routed = routes().find(msgType, route);
    const int result = OperationFrame::run("AdaptersInterfaceDB::controlALertsSystem", tran, err,
                                           FrameOptions().writes().trace(FrameTrace::Debug).level(7).success(nullptr)
                                               .restores(xml),
                                           [&](OperationFrame& f) -> int {
        if (int rc = f.begin()) return rc;
        f.trace("XML Message received from GUI : %s ", logXML(xml).c_str());
        unsigned int answer = 0;
        if (routed) {
            // The caller's transaction as it came, never the guard's own.
            answer = route.handler(orvaneId, localId, userId, xml, err, static_cast<DBtran*>(tran));
            if (answer == 0 && route.detail) answer = route.detail(xml);  // the post-step
        }
        f.trace("XML Message send to GUI : %s ", logXML(xml).c_str());
        // A handler answers its procedure's failure with a code of its own:
        // the frame takes one whose transaction lost a conflict for busy, and
        // runs it again (or, on the caller's transaction, hands busy to the
        // caller). It failed before sending anything; a handler that got
        // through may have sent an alert or an audit entry, which a rollback
        // cannot take back.
        if (answer == 0) f.outsideEffect();
        return f.end(static_cast<int>(answer));
    });
    return static_cast<unsigned int>(result);
}
