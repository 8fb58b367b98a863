// The cloud-wide monitoring policies a cloud policy service offers this
// installation, fetched one of two ways: relayed whole to a proxy client
// with internet access (global parameter HUBRIK_SURVEY_PROXYCLIENT_ENABLED
// not 0, the client HUBRIK_SURVEY_PROXY_CLIENT), or asked of the service
// over https: sign in, ask who the user is, ask for the list.
//
// The HTTP road only calls the service configured in [LogMonitoring]
// sCloudPolicyServiceUrl, and only over https with certificates checked; a
// request naming another base URL is answered with the error part and
// nothing is sent. The password travels only in the sign-in body; neither
// it nor the session token is logged. Every failure is answered with the
// error part (code 1 and the failure's text).
#include "logmonitor/LogMonitorInterfaceDB.h"

#include "applib/KRClient.h"
#include "applib/KRGlobalParam.h"
#include "util/KRPassword.h"
#include "event/EvDebug.h"
#include "foundation/OperationFrame.h"
#include "net/CKrNetwork.h"
#include "net/KrInternetGateway.h"
#include "util/SettingsCatalog.h"
#include "xmlmsg/Messages.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kOperation = "LogMonitorInterfaceDB::getGlobalMonitoringPolicyList";
constexpr int kLmNs = 35;
constexpr unsigned long kListRequestId = 0x23A216E3;
constexpr unsigned long kUserPasswordId = 0x148F63A6;
constexpr unsigned long kCheckCredentialRespId = 0x0E45BFCF;
constexpr unsigned long kProcessingInstructionId = 0x12454EA9;
constexpr unsigned long kUserEntityId = 0x128053AE;
constexpr unsigned long kPolicyResponseId = 0x23449751;
constexpr unsigned long kGenericEntityResponseId = 0x23EE6ADB;
constexpr int kRemoteTimeoutSeconds = 120;
constexpr const char* kListBody = "GlobalMonitoringPolicyList";

void setError(CNMessageBase& reply, const std::string& text) {
    CNMessageBase& error = reply.getObjectAccessor(true, true, 2, 2, kPolicyResponseId, 0, kLmNs, 150);
    error.clear();
    error.setint64(3, 6, 1, kGenericEntityResponseId, 0);
    error.setstring(2, 2, text, kGenericEntityResponseId, 0);
}

// The reply with its error part, as the caller's text.
unsigned int answerError(OperationFrame& f, std::string& xml, const std::string& text) {
    CNMessageBase reply(kLmNs, 64);
    setError(reply, text);
    std::string out;
    if (reply.serialize(out) == 0) xml = out;
    f.traceAt(10, "reply with error [%s]", text.c_str());
    return 0;
}

// The sign-in body: the user name, and the password as Base64 text when
// there is one. The service reads that text as it stands; the message
// library would write a password field encrypted under this server's own
// key, so the attribute is added to the written message (Base64 needs no
// escaping).
std::string signInBody(const std::string& user, const std::string& password) {
    CNMessageBase req(14, 122);
    req.setstring(3, 6, user, 0x0E6558BF, 0);
    std::string body;
    req.serialize(body);
    if (!password.empty()) {
        const std::string encoded =
            KRPassword::base64(reinterpret_cast<const unsigned char*>(password.data()), password.size());
        const std::string root = "<DMSContentIndexing_CheckCredentialReq";
        const size_t at = body.find(root);
        if (at != std::string::npos) body.insert(at + root.size(), " password=\"" + encoded + "\"");
    }
    return body;
}

unsigned int throughProxy(OperationFrame& f, int proxyClientId, const CNMessageBase& request, std::string& xml) {
    std::string host;
    if (int rc = KRClient(static_cast<unsigned long>(proxyClientId)).getNetworkHostnameMangled(host, nullptr)) {
        f.error("Failed to get the proxy client [%d] host name, error [%d]", proxyClientId, rc);
        return answerError(f, xml, "The proxy client [" + std::to_string(proxyClientId) + "] is not known");
    }
    krsExecuteRemoteDllType record{};
    std::strncpy(record.libraryName, "sLMCIUTIL", sizeof record.libraryName - 1);
    std::strncpy(record.entryName, "sLMCIUTILENTRY", sizeof record.entryName - 1);
    record.flags = 1;
    CKrNetwork network;
    bool flag = false;
    if (!network.IsConnected()) {
        f.traceAt(10, "trying to attach to remote host");
        CZuError e = network.Attach_RemoteDLL(host, record, "", kRemoteTimeoutSeconds, flag);
        if (e.IsError()) {
            f.error("attach failed with Error [%s]", e.AsString().c_str());
            return answerError(f, xml, e.AsString());
        }
        f.traceAt(10, "attached to remote host");
    }
    f.traceAt(10, "trying to send XML Object to remote host");
    CZuError e = network.SendXMLMessage(request, 0, -1, flag);
    if (e.IsError()) {
        f.error("sendObject failed with Error [%s]", e.AsString().c_str());
        network.Disconnect(kRemoteTimeoutSeconds, flag);
        return answerError(f, xml, e.AsString());
    }
    f.traceAt(10, "XML Object sent to remote host");
    CNMessageBase* received = nullptr;
    e = network.ReceiveXMLMessage(nullptr, received, nullptr, 0, kRemoteTimeoutSeconds, flag);
    std::unique_ptr<CNMessageBase> answer(received);
    if (e.IsError() || !answer) {
        f.error("receiveObject failed with Error [%s]", e.AsString().c_str());
        network.Disconnect(kRemoteTimeoutSeconds, flag);
        return answerError(f, xml, e.AsString());
    }
    network.Disconnect(kRemoteTimeoutSeconds, flag);
    std::string out;
    if (answer->serialize(out) != 0) return answerError(f, xml, "The proxy client's answer cannot be written");
    xml = out;
    return 0;
}

}  // namespace

unsigned int LogMonitorInterfaceDB::getGlobalMonitoringPolicyList(std::string& xml) {
    std::string err;
    OperationFrame f(kOperation, nullptr, err, FrameOptions().noGuard().level(4).success(nullptr));
    f.enter("called");

    CNMessageBase request(kLmNs, 209);
    if (request.unserialize(xml) != 0) f.error("Failed to unserialize the input XML");
    const std::string baseUrl = request.getstring(1, 1, kListRequestId, 0);

    int proxyClientId = 0, useProxy = 0;
    KRGlobalParam params;
    int rc = params.get(KRGlobalParam::HUBRIK_SURVEY_PROXY_CLIENT, proxyClientId, nullptr);
    if (rc != 0 && rc != KRGlobalParam::kAbsent) f.traceAt(3, "Failed to get Proxy Client Configuration.");
    rc = params.get(KRGlobalParam::HUBRIK_SURVEY_PROXYCLIENT_ENABLED, useProxy, nullptr);
    if (rc != 0 && rc != KRGlobalParam::kAbsent)
        f.traceAt(3, "Failed to get Diagnostics and Usage Use Internet Gateway Configuration.");
    if (useProxy != 0) return throughProxy(f, proxyClientId, request, xml);

    std::string configured;
    if (!platform::Settings::getString(platform::settings::kCloudPolicyServiceUrl, configured) ||
        configured.empty()) {
        f.error("No cloud policy service is configured");
        return answerError(f, xml, "No cloud policy service is configured");
    }
    if (baseUrl != configured) {
        f.error("The request names a cloud policy service other than the configured one");
        return answerError(f, xml, "The request names a cloud policy service other than the configured one");
    }

    auto gateway = std::make_unique<LIBCURL::KrInternetGateway>(nullptr);
    if (gateway->initialize(LIBCURL::KR_PROTOCOL_HTTP, LIBCURL::KR_JOB_REQUEST) != 0) {
        const std::string why = gateway->getErrorMsg();
        f.error("Internet Gateway (Lib curl wrapper) initialization failed with error [%s]", why.c_str());
        return answerError(f, xml, why);
    }
    // Neither the password nor the token travels in clear.
    gateway->setSecured(true);
    const std::string loginUrl = baseUrl + "Login";
    const std::string whoAmIUrl = baseUrl + "WhoAmI";
    const std::string listUrl = baseUrl + "logmonitoring/GlobalMonitoringPolicyList";

    CNMessageBase& account = request.getObjectAccessor(false, false, 2, 5, kListRequestId, 0, 20, 0);
    const std::string user = account.getstring(1, 1, kUserPasswordId, 0);
    const std::string password = account.getpstringobject(2, 5, kUserPasswordId, 0).getPlainPassword().c_str();
    const std::string signIn = signInBody(user, password);

    gateway->setURL(baseUrl);
    gateway->setURLUserName(user);
    std::vector<KrCURL::commandInfo> headers = {{"Content-Type", "application/xml"}};
    CNMessageBase reply(kLmNs, 64);

    if (gateway->connect() == -1) {
        f.error("Not able to connect cloud webServer");
        setError(reply, "Not able to connect cloud webServer");
    } else {
        std::string answer;
        gateway->doPostOperation(loginUrl, signIn, answer, headers);
        if (answer.empty()) {
            f.error("Empty login response from cloud webServer");
            setError(reply, gateway->getErrorMsg());
        } else {
            CNMessageBase login(14, 123);
            login.unserialize(answer);  // a failed sign-in answers an empty or wrong token
            headers.emplace_back("Cookie2", login.getstring(10, 22, kCheckCredentialRespId, 0));

            std::string identityText;
            gateway->doPostOperation(whoAmIUrl, kListBody, identityText, headers);
            CNMessageBase identity(18, 74);
            identity.unserialize(identityText);

            gateway->doPostOperation(listUrl, kListBody, answer, headers);
            if (answer.empty()) {
                f.error("Empty response from cloud webServer");
                setError(reply, "Empty response from web Server, please check webserver");
                std::string out;
                if (reply.serialize(out) == 0) xml = out;
                return 1;
            }
            if (answer.find("GetMonitoringPolicyResponse") == std::string::npos) {
                setError(reply, answer);
            } else {
                reply.unserialize(answer);
                if (reply.getlistobject(1, 1, kPolicyResponseId, 0).empty())
                    setError(reply,
                             "There is no Global Monitoring policy configured on Cloud or the user does not have "
                             "permission to use those polices");
            }
            const CNMessageBase& userEntity =
                identity.getObjectAccessor(false, false, 1, 1, kProcessingInstructionId, 0, 18, 15);
            reply.setint64(3, 3, userEntity.getint64(0, kUserEntityId, 0), kPolicyResponseId, 0);
        }
    }
    std::string out;
    if (reply.serialize(out) == 0) xml = out;
    f.traceAt(10, "reply of [%zu] characters", xml.size());
    return 0;
}
