// The HTTP client stand-in over libcurl; see KrInternetGateway.h.
#include "net/KrInternetGateway.h"

#include "event/EvDebug.h"
#include "event/EvEventWrapper.h"
#include "util/SettingsCatalog.h"

#include <curl/curl.h>
#include <strings.h>

#include <memory>
#include <mutex>

namespace LIBCURL {
namespace {

// Sends HTTP requests through libcurl, with a fresh easy handle for each connect, POST or GET.
// initialize must succeed first; after that connect and perform both pass their URL through
// configure, which refuses unsuitable ones and sets time limits, proxy use and TLS checks before
// anything is sent. doPostOperation and download differ only in what they hand to perform.
// Failures go through fail, which keeps the text for getErrorMsg and logs it, with URLs shortened
// by urlForLog.
const char* kSource = "KrInternetGateway";

bool globalInit() {
    static std::once_flag once;
    static bool ok = false;
    // libcurl's global set-up runs once per process, even with several gateways starting on
    // different threads. Its result is remembered, so a failure is reported to later callers
    // without another try.
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

// libcurl calls this for each piece of the response body, so the pieces are appended. Returning
// any count other than the bytes received would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Lets an IPv6 host match with or without brackets: "[::1]" and "::1" both become "::1".
std::string stripBrackets(std::string host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return host;
}

// True when the setting names this host among those without TLS checks.
bool checksAreOffFor(const std::string& host) {
    std::string list = platform::Settings::text(platform::settings::kUncheckedTlsHosts);
    std::string wanted = stripBrackets(host);
    size_t i = 0;
    while (i < list.size()) {
        // Cuts the list at each comma or blank. For "a.example, [::1]" the entries are
        // "a.example", an empty one between the comma and the blank, which is skipped, and "::1".
        // Entries match whole host names without regard to case, so "a.example" does not cover
        // "b.a.example".
        size_t end = list.find_first_of(", \t", i);
        if (end == std::string::npos) end = list.size();
        std::string entry = stripBrackets(list.substr(i, end - i));
        if (!entry.empty() && strcasecmp(entry.c_str(), wanted.c_str()) == 0) return true;
        i = end + 1;
    }
    return false;
}

// The URL's scheme and host as libcurl reads them; false when it cannot.
bool parseUrl(const std::string& url, std::string& scheme, std::string& host) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    // With flags 0 libcurl guesses no scheme, so "host/path" is refused here rather than taken as
    // http.
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    char* part = nullptr;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK) return false;
    scheme = part;
    // libcurl allocates each part it returns, so it is copied into a string and then given back
    // with curl_free.
    curl_free(part);
    part = nullptr;
    if (curl_url_get(u.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) return false;
    host = part;
    curl_free(part);
    return true;
}

std::string headerNames(const std::vector<KrCURL::commandInfo>& headers) {
    std::string names;
    for (const auto& h : headers) names += (names.empty() ? "" : ", ") + h.name;
    return names;
}

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

KrInternetGateway::KrInternetGateway(EvDebug*) : m_base(new KrInternetBase) {}

KrInternetGateway::~KrInternetGateway() { delete m_base; }

void KrInternetGateway::DisableProxy() { m_noProxy = true; }

int KrInternetGateway::initialize(ProtocolType protocol, JobType job) {
    // Cleared first, so a failed second initialize also leaves the gateway refusing requests.
    m_initialized = false;
    if (protocol != KR_PROTOCOL_HTTP) return fail("Unsupported protocol [" + std::to_string(protocol) + "]");
    if (job != KR_JOB_REQUEST) return fail("Unsupported job type [" + std::to_string(job) + "]");
    if (!globalInit()) return fail("The HTTP library could not be initialized");
    m_initialized = true;
    m_error.clear();
    return 0;
}

void KrInternetGateway::setSecured(bool secured) { m_secured = secured; }

void KrInternetGateway::setURL(const std::string& url) { m_base->setURL(url); }

void KrInternetGateway::setURLUserName(const std::string& userName) { m_base->setURLUserName(userName); }

std::string KrInternetGateway::urlForLog(const std::string& url) {
    // A URL's user part and query carry what callers pass in them (passwords,
    // tokens, search texts): only where the request went is shown.
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t authorityEnd = url.find_first_of("/?#", start);
    if (authorityEnd == std::string::npos) authorityEnd = url.size();
    size_t host = url.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    host = host == std::string::npos || host < start || authorityEnd == start ? start : host + 1;
    size_t pathEnd = url.find_first_of("?#", authorityEnd);
    if (pathEnd == std::string::npos) pathEnd = url.size();
    return url.substr(0, start) + url.substr(host, pathEnd - host);
}

// Returns -1 so that callers can record a failure and leave in one statement. The text is logged
// through "%s" because it can hold '%' from a URL, which must not be read as a format.
int KrInternetGateway::fail(const std::string& text) {
    m_error = text;
    EvDebug::Debug(kSource, "%s", text.c_str());
    return -1;
}

namespace {

// Options every transfer of a gateway shares. Empty result: ready; otherwise
// the reason the URL is refused.
std::string configure(CURL* c, const std::string& url, bool secured, bool noProxy, char* errorBuffer) {
    std::string scheme, host;
    std::string shown = KrInternetGateway::urlForLog(url);
    if (!parseUrl(url, scheme, host)) return "URL [" + shown + "] cannot be used";
    bool https = strcasecmp(scheme.c_str(), "https") == 0;
    if (!https && strcasecmp(scheme.c_str(), "http") != 0)
        return "URL [" + shown + "] refused: only http and https are supported";
    if (secured && !https) return "URL [" + shown + "] refused: a secured gateway needs https";
    long timeoutMs = static_cast<long>(platform::Settings::number(platform::settings::kHttpTimeoutMs));
    // libcurl takes a time-out of 0 as no limit at all, so zero and negative settings fall back to
    // the default.
    if (timeoutMs <= 0) timeoutMs = 120000;

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its time-outs, which is unsuitable in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    // An empty proxy string turns proxies off even when environment variables name one; leaving
    // the option unset would let libcurl follow them.
    if (noProxy) curl_easy_setopt(c, CURLOPT_PROXY, "");
    bool check = !(https && checksAreOffFor(host));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, check ? 1L : 0L);
    // The value 2 makes libcurl require that the certificate names the host in the URL.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, check ? 2L : 0L);
    if (!check)
        EvEventWrapper::DebugLvl(kSource, 3, "Certificate and host checks are off for [%s] by setting",
                                 host.c_str());
    return std::string();
}

std::string curlText(CURLcode code, const char* errorBuffer) {
    // The buffer holds libcurl's detailed text when there is one; if it is still empty, the
    // general text for the code is used.
    return errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
}

}  // namespace

int KrInternetGateway::connect() {
    m_status = 0;
    if (!m_initialized) return fail("The gateway is not initialized");
    const std::string& url = m_base->getURL();
    if (url.empty()) return fail("No URL set to connect to");
    std::unique_ptr<CURL, EasyDeleter> c(curl_easy_init());
    if (!c) return fail("No HTTP handle could be made");
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    std::string refused = configure(c.get(), url, m_secured, m_noProxy, errorBuffer);
    if (!refused.empty()) return fail(refused);
    // Stops after the connection and any TLS handshake, without sending a request. The connection
    // ends with this handle, so later requests open their own.
    curl_easy_setopt(c.get(), CURLOPT_CONNECT_ONLY, 1L);
    CURLcode rc = curl_easy_perform(c.get());
    if (rc != CURLE_OK)
        return fail("Cannot connect to [" + urlForLog(url) + "]: " + curlText(rc, errorBuffer));
    EvEventWrapper::DebugLvl(kSource, 6, "Connected to [%s]", urlForLog(url).c_str());
    m_error.clear();
    return 0;
}

int KrInternetGateway::doPostOperation(const std::string& url, const std::string& body, std::string& answer,
                                       std::vector<KrCURL::commandInfo> headers) {
    return perform(true, url, &body, answer, headers);
}

int KrInternetGateway::download(const std::string& url, std::string& answer,
                                std::vector<KrCURL::commandInfo> headers) {
    return perform(false, url, nullptr, answer, headers);
}

int KrInternetGateway::perform(bool post, const std::string& url, const std::string* body, std::string& answer,
                               const std::vector<KrCURL::commandInfo>& headers) {
    // The answer and status are reset before any check, so a refused request cannot leave results
    // from an earlier one.
    answer.clear();
    m_status = 0;
    const char* method = post ? "POST" : "GET";
    if (!m_initialized) return fail("The gateway is not initialized");
    // A line break would let a name or value add headers or a body of its own.
    for (const auto& h : headers)
        if (h.name.empty() || hasLineBreak(h.name) || hasLineBreak(h.value) ||
            h.name.find(':') != std::string::npos)
            return fail("Header [" + h.name + "] refused: a name must be non-empty without ':' or line breaks, "
                        "and a value without line breaks");

    std::unique_ptr<CURL, EasyDeleter> c(curl_easy_init());
    if (!c) return fail("No HTTP handle could be made");
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    std::string refused = configure(c.get(), url, m_secured, m_noProxy, errorBuffer);
    if (!refused.empty()) return fail(refused);

    std::unique_ptr<curl_slist, ListDeleter> list;
    for (const auto& h : headers) {
        // libcurl needs the form "Name;" to send a header with an empty value, as "Name:" would
        // instead remove that header. So "X-A" with no value is passed as "X-A;".
        std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (!grown) return fail("Out of memory for the request headers");
        // Appending to a non-empty list returns the same head, so ownership is released before
        // reset; otherwise the nodes still in use would be freed. When the append fails, the old
        // list is still owned and gets freed on return.
        list.release();
        list.reset(grown);
    }
    // No "Expect: 100-continue" round before a large body.
    curl_slist* grown = curl_slist_append(list.get(), "Expect:");
    if (!grown) return fail("Out of memory for the request headers");
    list.release();
    list.reset(grown);
    // libcurl keeps only the pointer, so the list must live until the transfer is done.
    curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, list.get());
    if (post) {
        curl_easy_setopt(c.get(), CURLOPT_POST, 1L);
        // The body is not copied either and must stay unchanged during the transfer. Its size is
        // given explicitly, so a zero byte inside it does not cut it short.
        curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    } else {
        curl_easy_setopt(c.get(), CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &answer);

    std::string shown = urlForLog(url);
    EvEventWrapper::DebugLvl(kSource, 6, "%s [%s] headers [%s]", method, shown.c_str(),
                             headerNames(headers).c_str());
    CURLcode rc = curl_easy_perform(c.get());
    // Read before the result is checked, so a transfer that breaks off after the status line still
    // reports its status.
    curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &m_status);
    if (rc != CURLE_OK)
        return fail(std::string(method) + " [" + shown + "] failed: " + curlText(rc, errorBuffer));
    EvEventWrapper::DebugLvl(kSource, 6, "%s [%s] answered with status [%ld], [%zu] bytes", method,
                             shown.c_str(), m_status, answer.size());
    // libcurl counts an answer such as 404 as a completed transfer, so HTTP errors have to be
    // recognised here. The body received stays in answer for the caller to read.
    if (m_status >= 400)
        return fail(std::string(method) + " [" + shown + "] answered with HTTP status " + std::to_string(m_status));
    m_error.clear();
    return 0;
}

}  // namespace LIBCURL
