// The web-service relay: a monitoring component's call of the server's own
// web services, signed with the token of an administrator's session that the
// relay makes itself and keeps for ten minutes, sent to the installation's
// web servers one after another until one answers.
//
// Who may use it: only requesters that are servers (AppMgrAccessControl);
// others are refused before a session or token is made. What may be relayed:
// a path under the web service ("/..." without scheme, host, "..", "\", "@"
// or control characters, also once its percent-escapes are decoded, and
// without an escaped "/" or "\" or a malformed escape) and a query ("?..." or
// none); the target keeps the
// web server's scheme, host and port. Only https web servers are called, and
// their certificates are checked by the HTTP client. The token, the query
// and the web service's answer are never logged.
//
// The token, its time and the token library's entry point are shared by all
// callers of the process under one mutex, held while a token is made, so
// that callers at the same moment make one session between them.
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "logmonitor/LogMonitorWebRelay.h"

#include "Db/Proc/AppGetWebservers.h"
#include "Db/Proc/ZSDK_CreateSession.h"
#include "Db/Tbl/UMUsers.h"
#include "access/AppMgrAccessControl.h"
#include "access/AppMgrLRU.h"
#include "applib/KRPI_Focus.h"
#include "applib/KRPlatformInfo.h"
#include "event/EvDebug.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"
#include "foundation/TableWrapper.h"
#include "net/KrInternetGateway.h"
#include "util/CZuLibrary.h"
#include "util/SettingsCatalog.h"
#include "xmlmsg/Messages.h"

#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char* kOperation = "LogMonitorInterfaceDB::webServiceRequest";
constexpr const char* kRelayTag = "webServiceRequest";

constexpr unsigned int kStopped = 1;     // refused, no session, or no web-server list
constexpr unsigned int kNoAccount = 99;  // no administrator, or no token library

// A token is reused while it is at most this old (seconds).
constexpr time_t kTokenReuseSeconds = 600;
// The scheme word in front of every token the web services accept.
constexpr const char* kTokenScheme = "KRTOKENS";
constexpr const char* kTokenLibrary = "ZsdkApi";
constexpr const char* kTokenEntry = "ZSDKConstructTokenWrapper_NOSTL";
constexpr int kNameBuffer = 1024;
// The session the relay asks for: its kind and sub-kind.
constexpr int kSessionKind = 19;
constexpr int kSessionSubKind = 10;

// Message classes and their ids.
constexpr int kLmNs = 35;
constexpr unsigned long kWebServiceRequestId = 0x235A326E;
constexpr unsigned long kWebServiceResponseId = 0x2313D042;
constexpr unsigned long kGenericEntityResponseId = 0x23EE6ADB;
constexpr int kApiNs = 118;
constexpr unsigned long kGetWebserversResponseId = 0x7673F5F3;
constexpr unsigned long kWebserverInformationId = 0x7669D135;
constexpr unsigned long kApiErrorId = 0x76F2BE27;

using MakeToken = int (*)(const char* hostName, const char* clientName, const char* login, const char* sessionGuid,
                          char* token, int tokenSize);

struct TokenState {
    std::mutex lock;
    std::string header;  // kTokenScheme, a blank, the token; empty until made
    time_t madeAt = 0;   // when header was made; 0: never
    MakeToken make = nullptr;
};

TokenState& tokenState() {
    static TokenState s;
    return s;
}

bool hasControl(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path as a web server that decodes it sees it: every "%" and two hex
// digits read once as the byte they name. False for a "%" not followed by
// two hex digits, and for an escaped "/" or "\", which would move the
// path's separators where the checks below do not see them.
bool percentDecoded(const std::string& path, std::string& decoded) {
    decoded.clear();
    decoded.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            decoded += path[i];
            continue;
        }
        const int high = i + 2 < path.size() ? hexDigit(path[i + 1]) : -1;
        const int low = high >= 0 ? hexDigit(path[i + 2]) : -1;
        if (low < 0) return false;
        const char c = static_cast<char>(high * 16 + low);
        if (c == '/' || c == '\\') return false;
        decoded += c;
        i += 2;
    }
    return true;
}

// A path under the web service: it cannot name another host or climb out,
// written plainly or percent-escaped.
bool pathMayBeRelayed(const std::string& path) {
    std::string p;
    return !path.empty() && path[0] == '/' && percentDecoded(path, p) && p.find("://") == std::string::npos &&
           p.find("//") == std::string::npos && p.find("..") == std::string::npos &&
           p.find('\\') == std::string::npos && p.find('@') == std::string::npos && !hasControl(p);
}

bool queryMayBeRelayed(const std::string& query) {
    return query.empty() || (query[0] == '?' && !hasControl(query));
}

// Makes the administrator's session and its token into `state`. 0 when the
// relay goes on (with a token, or without one when the token function
// failed: the next call tries again); kStopped or kNoAccount otherwise.
// Called with state.lock held.
unsigned int makeToken(OperationFrame& f, TokenState& state, time_t now) {
    state.header.clear();
    int userId = 0;
    std::string login;
    {
        TableWrapper<UMUsers, UMUsers_t> users(f.name(), nullptr);
        users.getTable()->setIsolationType(4);
        users.setWhere(" enabled = 1 AND flags & 0x40 > 0 ");
        users.setTop(1);
        users.setOrderBy("id");
        int rc = f.getOneRow(users, [&](const UMUsers_t& r) {
            userId = r.id;
            login = r.login;
        });
        if (rc == DB_NO_DATA) {
            f.error("No admin user exists");
            return kNoAccount;
        }
        if (rc != 0) {
            f.error("Failed to admin user with error [%s]", f.err().c_str());
            return kNoAccount;
        }
    }

    KRPlatformInfo info;
    info.setFocus(KRPI_Focus::getFocus());
    char clientName[kNameBuffer] = {0};
    char hostName[kNameBuffer] = {0};
    info.getVeverozrClientName(clientName, sizeof clientName);
    info.getCommClientHBHostName(hostName, sizeof hostName);

    std::string guid;
    {
        ZSDK_CreateSession session(nullptr);
        session.setValues("", userId, hostName, kSessionKind, kSessionSubKind, "", "", 0);
        int rc = f.getOneRow(session, [&](const ZSDK_CreateSession_t& r) { guid = r.guidOut; });
        if (rc != 0) {
            f.error("Failed to get session for user Id [%d] with error [%s]", userId,
                    session.getErrorStr(rc));
            return kStopped;
        }
    }

    if (!state.make) {
        const std::string file = CZuLibrary::GetLibraryNameForName(kTokenLibrary);
        // Kept loaded for the process: the entry point outlives the loader.
        CZuLibrary loader(false);
        if (loader.Load(file).IsError()) {
            f.error("Failed to load library: [%s]", file.c_str());
            return kNoAccount;
        }
        void* entry = nullptr;
        if (loader.GetAddress(kTokenEntry, entry).IsError() || !entry) {
            f.error("Failed to find [%s] in [%s] with system error [%d]", kTokenEntry, file.c_str(), errno);
            return kNoAccount;
        }
        state.make = reinterpret_cast<MakeToken>(entry);
    }

    char token[kNameBuffer] = {0};
    int rc = state.make(hostName, clientName, login.c_str(), guid.c_str(), token, sizeof token);
    token[sizeof token - 1] = '\0';
    if (rc != 0) {
        f.error("Failed to create ZSDK Token for user Id [%d] with error code [%d]", userId, rc);
        return 0;
    }
    state.header = std::string(kTokenScheme) + " " + token;
    state.madeAt = now;
    return 0;
}

// The token header to send: the one kept while it is young enough, else a
// new one. 0, or the code the relay stops with.
unsigned int currentToken(OperationFrame& f, std::string& header) {
    TokenState& state = tokenState();
    std::lock_guard<std::mutex> hold(state.lock);
    const time_t now = AppMgrLRUClock::now();
    if (state.madeAt == 0 || now - state.madeAt > kTokenReuseSeconds) {
        if (unsigned int rc = makeToken(f, state, now)) return rc;
    }
    header = state.header;
    return 0;
}

void setError(CNMessageBase& response, int code, const std::string& text) {
    CNMessageBase& error =
        response.getObjectAccessor(true, true, 2, 5, kWebServiceResponseId, 0, kLmNs, 150);
    error.clear();
    error.setint64(3, 6, code, kGenericEntityResponseId, 0);
    if (!text.empty()) error.setstring(2, 2, text, kGenericEntityResponseId, 0);
}

}  // namespace

namespace logmonitor {

void forgetWebRelayToken() {
    TokenState& state = tokenState();
    std::lock_guard<std::mutex> hold(state.lock);
    state.header.clear();
    state.madeAt = 0;
    state.make = nullptr;
}

}  // namespace logmonitor

unsigned int LogMonitorInterfaceDB::webServiceRequest(std::string& xml) {
    std::string err;
    OperationFrame f(kOperation, nullptr, err, FrameOptions().noGuard().level(4).success(nullptr));

    CNMessageBase request(kLmNs, 224);
    request.unserialize(xml);  // a request that does not parse relays its unset fields
    const std::string path = request.getstring(1, 1, kWebServiceRequestId, 0);
    const std::string query = request.getstring(2, 5, kWebServiceRequestId, 0);
    const bool get = request.isSet(3, kWebServiceRequestId, 0) && request.getint64(9, kWebServiceRequestId, 0) == 0;
    const std::string body = request.getstring(4, 10, kWebServiceRequestId, 0);
    f.enter("called by remote client [%lu] for a %s of [%zu] characters of path", m_remoteClientId,
            get ? "GET" : "POST", path.size());

    if (!AppMgrAccessControl::getInstance()->isServer(m_remoteClientId)) {
        f.error("Remote client [%lu] is not a server: its web-service request is refused", m_remoteClientId);
        return kStopped;
    }
    if (!pathMayBeRelayed(path) || !queryMayBeRelayed(query)) {
        f.error("Web-service request refused: the path must start with \"/\" and the query with \"?\", "
                "without a host, \"..\", \"\\\", \"@\" or control characters, plain or percent-escaped, "
                "without an escaped \"/\" and without a \"%%\" not followed by two hex digits");
        return kStopped;
    }

    std::string token;
    if (unsigned int rc = currentToken(f, token)) return rc;

    CNMessageBase listRequest(kApiNs, 411);
    std::string listText;
    if (listRequest.serialize(listText) != 0) {
        f.error("Failed to serialize Api::GetWebserversRequest");
        return kStopped;
    }
    std::vector<std::string> servers;
    {
        SprocWrapper<AppGetWebservers, AppGetWebservers_t> list(kRelayTag, nullptr);
        list.getCursor()->setValues(listText.c_str());
        std::string listErr;
        std::string answer = listText;
        int rc = list.getXMLFromCursor(answer, &listErr, false, true);
        if (rc != 0) {
            EvDebug::Error(kRelayTag, "getXMLFromCursor() Failed.Ret Code:[%d] ErrStr:[%s].", rc, listErr.c_str());
            return kStopped;
        }
        CNMessageBase reply(kApiNs, 413);
        if (reply.unserialize(answer) != 0) {
            EvDebug::Error(kRelayTag, "Unserialize Failed.Input XML[%s]", answer.c_str());
            return kStopped;
        }
        CNMessageBase& error = reply.getObjectAccessor(false, false, 2, 2, kGetWebserversResponseId, 0, kApiNs, 1);
        const int code = static_cast<int>(error.getint64(1, kApiErrorId, 0));
        if (code != 0) {
            EvDebug::Error(kRelayTag, "Proc AppGetWebservers returned error : [%d-%s].", code,
                           error.getstring(2, 2, kApiErrorId, 0).c_str());
            return kStopped;
        }
        for (const CNMessageBase& server : reply.getlistobject(1, 1, kGetWebserversResponseId, 0))
            servers.push_back(server.getstring(2, 2, kWebserverInformationId, 0));
    }

    CNMessageBase response(kLmNs, 223);
    auto gateway = std::make_unique<LIBCURL::KrInternetGateway>(nullptr);
    gateway->DisableProxy();
    if (gateway->initialize(LIBCURL::KR_PROTOCOL_HTTP, LIBCURL::KR_JOB_REQUEST) != 0) {
        const std::string why = gateway->getErrorMsg();
        EvDebug::Error(kRelayTag, "Internet Gateway (Lib curl wrapper) initialization failed with error [%s]",
                       why.c_str());
        gateway.reset();
        setError(response, 1, why);
    } else {
        const std::vector<KrCURL::commandInfo> headers = {{"Content-Type", "application/xml"}, {"Cookie2", token}};
        // Neither the token nor a body travels in clear.
        gateway->setSecured(true);
        const std::string user = platform::Settings::text(platform::settings::kWebRelayUser);
        std::string answer;
        std::string lastFailure;
        bool answered = false;
        for (const std::string& url : servers) {
            gateway->setURL(url);
            gateway->setURLUserName(user);
            const std::string shown = LIBCURL::KrInternetGateway::urlForLog(url);
            if (gateway->connect() != 0) {
                lastFailure = "Web Server is not reachable";
                EvDebug::Error(kRelayTag, " WebServer[%s] failed trying next web server.", shown.c_str());
                continue;
            }
            const std::string target = url + "KRWebService.svc" + path + query;
            int rc = get ? gateway->download(target, answer, headers)
                         : gateway->doPostOperation(target, body, answer, headers);
            if (rc == 0) {
                answered = true;
                break;
            }
            lastFailure = answer.empty() ? gateway->getErrorMsg() : answer;
            EvDebug::Error(kRelayTag, " WebServer[%s] failed for get request trying next web server.",
                           shown.c_str());
        }
        if (answered && !answer.empty()) {
            response.setstring(1, 1, answer, kWebServiceResponseId, 0);
            setError(response, 0, std::string());
        } else if (!answered && !lastFailure.empty()) {
            setError(response, 1, lastFailure);
        } else {
            EvDebug::Error(kRelayTag, " Empty response from webserver");
            setError(response, 1, "Empty response from webserver");
        }
    }

    std::string out;
    if (response.serialize(out) != 0) {
        EvDebug::Error(kRelayTag, "response serialize failed ");
        return 0;
    }
    xml = out;
    // The answer is the web service's own and may hold anything (tokens,
    // passwords): its size and the result say what happened.
    if (f.traces(10)) {
        const CNMessageBase& error =
            response.getObjectAccessor(false, false, 2, 5, kWebServiceResponseId, 0, kLmNs, 150);
        f.traceAt(10, "reply of [%zu] characters, error code [%d]", xml.size(),
                  static_cast<int>(error.getint64(6, kGenericEntityResponseId, 0)));
    }
    return 0;
}
