// The facade's advisory operations for other server components: control and
// synchronisation of SRM advisories and the advisory types of an agent type.
// Each passes a ready-made message to its procedure on no transaction and
// turns the procedure's answer into a result code and an error text.
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"
#include "xmlmsg/Messages.h"

#include "Db/Proc/br_NTAdvisorySyncClient.h"
#include "Db/Proc/br_NTAdvisorySyncSource.h"
#include "Db/Proc/br_NTAdvisoryTypeList.h"

#include <mutex>

namespace {

// The message layer of this source file is initialised once.
std::once_flag isXMLInitialized;
void initOnce() {
    std::call_once(isXMLInitialized, [] { CNMessageBase::Initialize(); });
}

// The integers the control and synchronisation procedures take before the request.
constexpr int kSyncFirst = -10;
constexpr int kSyncSecond = 0;

// Runs a control or synchronisation procedure X with the serialised request
// and answers the procedure's errorCode and errorMessage.
template <class X, class X_t>
unsigned int controlCall(const char* name, const CNMessageBase& request, std::string& err) {
    OperationFrame f(name, nullptr, err, FrameOptions().noGuard().success(nullptr));
    initOnce();
    std::string text;
    request.serialize(text, false);
    SprocWrapper<X, X_t> p(f.name(), f.tran());
    p.getCursor()->setValues(kSyncFirst, kSyncSecond, text.c_str());
    std::string answer;
    const int rc = p.getXMLFromCursor(answer, &err, false, true);
    if (rc != 0) {
        f.error("DB operation failed, errorCode[%d]", rc);
        return static_cast<unsigned int>(rc);
    }
    KRGui::AlertResponse response;
    if (int parsed = response.unserialize(answer)) {
        f.error("Error unserializing response from DB Operation. Error Code [%d]", parsed);
        err = "Unserialize Error";
        return static_cast<unsigned int>(parsed);
    }
    err = response.getstring(2, 2, 0, 0);
    return static_cast<unsigned int>(response.getint64(1, 0, 0));
}

}  // namespace

unsigned int AdaptersInterfaceDB::controlAdvisories(KRGui::ControlSRMAdvisories& request, std::string& err) {
    return controlCall<Br_NTAdvisorySyncClient, Br_NTAdvisorySyncClient_t>("AdaptersInterfaceDB::controlAdvisories",
                                                                         request, err);
}

unsigned int AdaptersInterfaceDB::syncSRMClientAdvisories(KRGui::SyncSRMClientAdvisories& request, std::string& err) {
    return controlCall<Br_NTAdvisorySyncClient, Br_NTAdvisorySyncClient_t>(
        "AdaptersInterfaceDB::syncSRMClientAdvisories", request, err);
}

unsigned int AdaptersInterfaceDB::syncSRMSourceAdvisories(KRGui::SyncSRMSourceAdvisories& request, std::string& err) {
    return controlCall<Br_NTAdvisorySyncSource, Br_NTAdvisorySyncSource_t>(
        "AdaptersInterfaceDB::syncSRMSourceAdvisories", request, err);
}

unsigned int AdaptersInterfaceDB::getSRMAdvisoryTypes(KRGui::AlertSRMAdvisoryTypeListReq& request,
                                                      KRGui::AlertSRMAdvisoryTypeListResp& resp, std::string& err) {
    OperationFrame f("AdaptersInterfaceDB::getSRMAdvisoryTypes", nullptr, err,
                     FrameOptions().noGuard().success(nullptr));
    initOnce();
    SprocWrapper<Br_NTAdvisoryTypeList, Br_NTAdvisoryTypeList_t> p(f.name(), f.tran());
    // The facade passes 0 where the console's handler passes its local id.
    p.getCursor()->setValues(0, static_cast<int>(request.getint64(1, 0, 0)),
                             static_cast<int>(request.getint64(2, 0, 0)));
    std::string answer;
    const int rc = p.getXMLFromCursor(answer, &err, false, true);
    if (rc != 0) {
        f.error("DB operation failed, errorCode[%d]", rc);
        return static_cast<unsigned int>(rc);
    }
    if (int parsed = resp.unserialize(answer)) {
        f.error("Error unserializing[KRGui::AlertSRMAdvisoryTypeListResp] response from DB Operation. Error Code [%d]",
                parsed);
        err = "Unserialize Error";
        return static_cast<unsigned int>(parsed);
    }
    err.clear();
    return 0;
}
