// Stand-in for the platform's HTTP client (LIBCURL::KrInternetGateway) over
// libcurl. One gateway is made per calling operation, used by that one
// thread, and deleted at its end: initialize, set the URL, connect, then any
// number of POST (doPostOperation) and GET (download) requests.
//
// Transport rules:
// - Only http and https; redirects are not followed.
// - Certificate and host-name checks are on for every https request, whatever
//   setSecured says. Setting [HttpClient] sUncheckedTlsHosts (host names
//   separated by commas or blanks) turns them off for the hosts it names.
// - setSecured(true) refuses plain http URLs.
// - Each request may take at most [HttpClient] dTimeoutMs (default 120000).
// - Log lines and failure texts name the URL by scheme, host, port and path
//   only (never its user part, query or fragment) and the headers by name
//   only; bodies and header values are never logged.
#pragma once
#include "net/KrCURL.h"

#include <string>
#include <vector>

class EvDebug;

namespace LIBCURL {

// Protocols and job kinds that initialize accepts.
enum ProtocolType { KR_PROTOCOL_HTTP = 2 };
enum JobType { KR_JOB_REQUEST = 0 };

// The URL and URL user name a gateway works with, stored unchecked.
class KrInternetBase {
public:
    void setURL(const std::string& url) { m_url = url; }
    void setURLUserName(const std::string& userName) { m_userName = userName; }
    const std::string& getURL() const { return m_url; }
    const std::string& getURLUserName() const { return m_userName; }

private:
    std::string m_url;
    std::string m_userName;
};

class KrInternetGateway {
public:
    // logger: the calling operation's logger (lines go to the debug log under
    // the source "KrInternetGateway" either way); may be null.
    explicit KrInternetGateway(EvDebug* logger = nullptr);
    ~KrInternetGateway();
    KrInternetGateway(const KrInternetGateway&) = delete;
    KrInternetGateway& operator=(const KrInternetGateway&) = delete;

    // Requests go straight to the server, whatever proxy the environment names.
    void DisableProxy();
    // 0 when ready; otherwise non-zero and getErrorMsg() says why (an
    // unsupported protocol or job kind, or libcurl not available).
    int initialize(ProtocolType protocol, JobType job);
    // true: only https URLs are accepted. Checks of certificates are on either way.
    void setSecured(bool secured);
    // Forward to the gateway's KrInternetBase.
    void setURL(const std::string& url);
    void setURLUserName(const std::string& userName);
    const KrInternetBase& base() const { return *m_base; }

    // Opens (and closes) a connection to the URL set with setURL, including
    // the TLS handshake for https: 0 when the server is reachable, -1 otherwise.
    int connect();
    // POST of body to url with the given headers. The answer text is emptied
    // and then holds the response body, whatever the status. 0 for a 2xx or
    // 3xx answer; -1 for a transport failure, an HTTP status of 400 or more,
    // or a refused request (see getErrorMsg()).
    int doPostOperation(const std::string& url, const std::string& body, std::string& answer,
                        std::vector<KrCURL::commandInfo> headers);
    // GET of url, with the results of doPostOperation.
    int download(const std::string& url, std::string& answer, std::vector<KrCURL::commandInfo> headers);

    // The text of the last failure; empty after a success.
    std::string getErrorMsg() const { return m_error; }
    // The HTTP status of the last request; 0 when none arrived.
    long getLastStatus() const { return m_status; }

    // The URL as log lines show it: scheme, host, port and path; its user
    // part, query and fragment are left out.
    static std::string urlForLog(const std::string& url);

private:
    int perform(bool post, const std::string& url, const std::string* body, std::string& answer,
                const std::vector<KrCURL::commandInfo>& headers);
    int fail(const std::string& text);

    KrInternetBase* m_base;
    bool m_initialized = false;
    bool m_secured = false;
    bool m_noProxy = false;
    long m_status = 0;
    std::string m_error;
};

}  // namespace LIBCURL
