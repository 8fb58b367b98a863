// Cloud-wide monitoring policies: the HTTP road against an https cloud
// policy service on 127.0.0.1 (sign-in, identity and list requests, each
// failure's answer, the configured service only) and the proxy road against
// a TCP responder on 127.0.0.1 reached through the resolver seam.
#include "../support/TestDatabase.h"
#include "../support/TestHttpServer.h"
#include "../support/TestPasswordKey.h"
#include "../support/TestTlsContext.h"

#include "applib/KRGlobalParam.h"
#include "util/KRPassword.h"
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "net/CZuIPAddr.h"
#include "util/Settings.h"
#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// policies() writes its fields under this tag and parse() reads them back under it, so both must
// use the same value or each list looks empty.
constexpr unsigned long kResponseId = 0x23449751;
constexpr unsigned long kErrorId = 0x23EE6ADB;
// Compared with the reply text as a whole, so its wording and spelling must stay exactly as the
// operation produces them.
const char* const kNoPolicy =
    "There is no Global Monitoring policy configured on Cloud or the user does not have permission to use those "
    "polices";

// Builds the request the way a caller would: the base URL in field 1 and the account as a nested
// object in field 2. The check inside is an EXPECT because gtest's ASSERT macros need a function
// returning void.
std::string listRequest(const std::string& baseUrl, const std::string& user, const std::string& password) {
    CNMessageBase m(35, 209);
    m.setstring(1, 1, baseUrl, 0x23A216E3, 0);
    CNMessageBase& account = m.getObjectAccessor(true, true, 2, 5, 0x23A216E3, 0, 20, 0);
    account.setstring(1, 1, user, 0x148F63A6, 0);
    account.setpstringobject(2, 5, bstring(password.c_str()), 1, 0x148F63A6, 0);
    std::string out;
    EXPECT_EQ(0, m.serialize(out));
    return out;
}

// Builds a policy response whose entries have the ids 100, 101 and so on. With 0 it still yields a
// well-formed response, just with an empty list, which is what the no-policy case needs. The same
// text serves as the https answer and as the relay's reply.
std::string policies(int count) {
    CNMessageBase r(35, 64);
    // Must stay a reference: pushing into a copy would leave the response without entries.
    auto& list = r.getlistobject(1, 1, kResponseId, 0, true);
    for (int i = 0; i < count; ++i) {
        CNMessageBase p(35, 23);
        p.setint64(1, 1, 100 + i, 0x23B123BA, 0);
        list.push_back(p);
    }
    std::string out;
    EXPECT_EQ(0, r.serialize(out));
    return out;
}

// What the checks need from a response. Presence is kept apart from the value, so a part that is
// missing can be told from one that holds 0 or no text.
struct Reply {
    size_t policies = 0;
    bool hasError = false;
    long long code = 0;
    std::string text;
    bool hasUser = false;
    long long userId = 0;
};

// Reads an answer back into a Reply. Whether the error part is present is asked before the nested
// error object is fetched, so fetching it cannot influence that result. Text that does not parse
// fails the test and is printed, but the function still returns what it can read.
Reply parse(const std::string& xml) {
    CNMessageBase r(35, 64);
    EXPECT_EQ(0, r.unserialize(xml)) << xml;
    Reply out;
    out.policies = r.getlistobject(1, 1, kResponseId, 0).size();
    out.hasError = r.isSet(2, kResponseId, 0);
    CNMessageBase& e = r.getObjectAccessor(false, false, 2, 2, kResponseId, 0, 35, 150);
    out.code = e.getint64(6, kErrorId, 0);
    out.text = e.getstring(2, 2, kErrorId, 0);
    out.hasUser = r.isSet(3, kResponseId, 0);
    out.userId = r.getint64(3, kResponseId, 0);
    return out;
}

TestHttpServer::Reply answer(int status, const std::string& body) {
    TestHttpServer::Reply r;
    r.status = status;
    r.body = body;
    return r;
}

// What the cloud service answers to each of the three requests.
struct Service {
    // The three defaults form the success path: token tok-123, user 42 and two policies. A failure
    // case starts from these and replaces a single answer, so whatever differs in the result comes
    // from that answer.
    TestHttpServer::Reply login = answer(200, "<DMSContentIndexing_CheckCredentialResp token=\"tok-123\"/>");
    TestHttpServer::Reply whoAmI = answer(200, "<KrEntities_ProcessingInstructionInfo><user userId=\"42\"/>"
                                               "</KrEntities_ProcessingInstructionInfo>");
    TestHttpServer::Reply list = answer(200, policies(2));
};

class CloudPolicies : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        platform::Settings::set("HttpClient", "sUncheckedTlsHosts", "127.0.0.1");
    }
    // The settings and the resolver are set through static calls and are not tied to the fixture
    // object, so each is undone here, including those a given test did not set. Otherwise a
    // service URL or relay port would carry over to the next test.
    void TearDown() override {
        platform::Settings::unset("HttpClient", "sUncheckedTlsHosts");
        platform::Settings::unset("LogMonitoring", "sCloudPolicyServiceUrl");
        platform::Settings::unset("LogMonitoring", "dProxyRelayPort");
        CZuIPAddr::SetResolver(nullptr);
        TestDatabase::TearDown();
    }
    TestPasswordKey m_key;
    TestTlsContext m_tls;
    // gtest builds a new fixture for each test, and this member is built before SetUp runs, hence
    // before any setting of the test is in place.
    LogMonitorInterfaceDB lm;
};

TEST_F(CloudPolicies, signs_in_asks_who_the_user_is_and_asks_for_the_list) {
    Service service;
    // Any target other than the two named ones gets the list answer. A wrong list path would
    // therefore still produce policies, and it is the comparison of targets further down that
    // catches it.
    TestHttpServer server([&](const TestHttpServer::Request& r) {
        if (r.target == "/svc/Login") return service.login;
        if (r.target == "/svc/WhoAmI") return service.whoAmI;
        return service.list;
    }, 32, std::chrono::seconds(60), m_tls.get());
    ASSERT_TRUE(server.ok());
    const std::string base = server.url() + "svc/";
    platform::Settings::set("LogMonitoring", "sCloudPolicyServiceUrl", base);
    // Holds characters that XML must escape, so a password written raw into the sign-in body would
    // stand out.
    const std::string secret = "S3cret&<pw>";
    const std::string encoded = KRPassword::base64(reinterpret_cast<const unsigned char*>(secret.data()), secret.size());

    std::string xml = listRequest(base, "cloud-user", secret);
    ASSERT_EQ(0u, lm.getGlobalMonitoringPolicyList(xml));
    Reply reply = parse(xml);
    EXPECT_EQ(2u, reply.policies);
    EXPECT_FALSE(reply.hasError);
    EXPECT_EQ(42, reply.userId);

    // Taken after the call has returned, so the requests are complete and in the order they were
    // sent.
    auto requests = server.requests();
    // An ASSERT, since the loop below indexes the first three entries.
    ASSERT_EQ(3u, requests.size());
    const char* targets[] = {"/svc/Login", "/svc/WhoAmI", "/svc/logmonitoring/GlobalMonitoringPolicyList"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ("POST", requests[i].method);
        EXPECT_EQ(targets[i], requests[i].target);
        EXPECT_EQ("application/xml", requests[i].header("Content-Type"));
        // The token goes with the two requests after the sign-in only.
        EXPECT_EQ(i > 0, requests[i].hasHeader("Cookie2")) << targets[i];
        if (i > 0) {
            EXPECT_EQ("tok-123", requests[i].header("Cookie2"));
            EXPECT_EQ("GlobalMonitoringPolicyList", requests[i].body);
        }
        // Checks both directions at once: the encoded password must be in the sign-in body and
        // must be absent from the two requests after it.
        EXPECT_EQ(i == 0, requests[i].body.find(encoded) != std::string::npos) << targets[i];
        EXPECT_EQ(std::string::npos, requests[i].body.find(secret)) << targets[i];
    }
    CNMessageBase signIn(14, 122);
    ASSERT_EQ(std::string::npos, requests[0].body.find("password=\"3"));
    EXPECT_NE(std::string::npos, requests[0].body.find("username=\"cloud-user\"")) << requests[0].body;
    EXPECT_NE(std::string::npos, requests[0].body.find("password=\"" + encoded + "\"")) << requests[0].body;

    // An empty password leaves the password out; the user name is still sent.
    xml = listRequest(base, "cloud-user", "");
    ASSERT_EQ(0u, lm.getGlobalMonitoringPolicyList(xml));
    // The server keeps its whole history: three requests from the first call plus three from this
    // one make six, so index 3 is the second sign-in.
    requests = server.requests();
    ASSERT_EQ(6u, requests.size());
    EXPECT_NE(std::string::npos, requests[3].body.find("username=\"cloud-user\""));
    // Searches for the bare word, so a password attribute without a value would fail here too.
    EXPECT_EQ(std::string::npos, requests[3].body.find("password")) << requests[3].body;
}

TEST_F(CloudPolicies, each_failure_is_answered_with_its_text) {
    Service service;
    // The operation blocks this thread while the server answers from another one, and the loop
    // below replaces the answers between cases. Handler and loop both take the lock, and the
    // handler copies its answer out while holding it.
    std::mutex lock;
    TestHttpServer server([&](const TestHttpServer::Request& r) {
        std::lock_guard<std::mutex> hold(lock);
        if (r.target == "/svc/Login") return service.login;
        if (r.target == "/svc/WhoAmI") return service.whoAmI;
        return service.list;
    }, 64, std::chrono::seconds(60), m_tls.get());
    // Would answer with a valid policy, so a request that did reach it would show up as one policy
    // instead of the expected error.
    TestHttpServer plain([](const TestHttpServer::Request&) { return answer(200, policies(1)); });
    ASSERT_TRUE(server.ok() && plain.ok());
    const std::string base = server.url() + "svc/";
    // A port with no listener, so the connection itself fails and no answer of any kind arrives.
    const std::string down = "https://127.0.0.1:" + std::to_string(TestHttpServer::closedPort()) + "/svc/";
    const std::string errorPage = "<html><body>" + policies(1) + "</body></html>";

    // One failure and everything expected of it. The request count tells how far the operation
    // got: 0 means the https service was not reached, 1 that it stopped after the sign-in, 3 that
    // it went through to the list.
    struct Case {
        const char* what;
        std::string configured;  // "" unset
        std::string requested;
        Service answers;
        unsigned int rc;
        size_t policies;
        const char* text;  // null: no error part
        bool userId;
        size_t requests;   // reaching the https service
    };
    Service emptyLogin;
    emptyLogin.login = answer(500, "");
    Service emptyList;
    // The one case expected to return 1; the other failures return 0 and are told by their error
    // part. Its reply carries no user id, although the identity request was answered.
    emptyList.list = answer(200, "");
    Service notAResponse;
    // Not a policy response at all, so its body comes back as the error text, unlike the next
    // case, where the response is well formed but its list is empty.
    notAResponse.list = answer(200, "<html>maintenance</html>");
    Service noPolicy;
    noPolicy.list = answer(200, policies(0));
    Service pageHoldingReply;
    // Status 500 with a readable response: the policy is still expected and no error, so here the
    // body decides and not the status.
    pageHoldingReply.list = answer(500, policies(1));
    Service failedSignIn;
    // This answer carries no token, yet the identity and list requests are still expected to
    // follow and the two policies to be returned.
    failedSignIn.login = answer(401, "<denied/>");
    const Case cases[] = {
        {"connect fails", down, down, Service(), 0, 0, "Not able to connect cloud webServer", false, 0},
        {"empty sign-in answer", base, base, emptyLogin, 0, 0, "", false, 1},
        {"empty list answer", base, base, emptyList, 1, 0, "Empty response from web Server, please check webserver",
         false, 3},
        {"list answer not a policy response", base, base, notAResponse, 0, 0, "<html>maintenance</html>", true, 3},
        {"no policy in the answer", base, base, noPolicy, 0, 0, kNoPolicy, true, 3},
        {"an error page holding the reply", base, base, pageHoldingReply, 0, 1, nullptr, true, 3},
        {"a failed sign-in still asks", base, base, failedSignIn, 0, 2, nullptr, true, 3},
        {"another base URL", base, server.url() + "other/", Service(), 0, 0,
         "The request names a cloud policy service other than the configured one", false, 0},
        {"no service configured", "", base, Service(), 0, 0, "No cloud policy service is configured", false, 0},
        {"a plain http service", plain.url(), plain.url(), Service(), 0, 0, "Not able to connect cloud webServer",
         false, 0},
    };
    for (const Case& c : cases) {
        {
            // The swap is complete before the request of this case goes out, so no case sees
            // answers of the one before.
            std::lock_guard<std::mutex> hold(lock);
            service = c.answers;
        }
        // The setting survives from one case to the next, so the case without a service has to
        // remove it.
        if (c.configured.empty())
            platform::Settings::unset("LogMonitoring", "sCloudPolicyServiceUrl");
        else
            platform::Settings::set("LogMonitoring", "sCloudPolicyServiceUrl", c.configured);
        // The history grows over all cases, so each case is judged by the difference. After the
        // empty sign-in answer it holds 1 request; the empty list answer brings it to 4, and 4 - 1
        // gives the expected 3.
        const size_t before = server.requests().size();
        std::string xml = listRequest(c.requested, "cloud-user", "pw");
        EXPECT_EQ(c.rc, lm.getGlobalMonitoringPolicyList(xml)) << c.what;
        Reply reply = parse(xml);
        EXPECT_EQ(c.policies, reply.policies) << c.what;
        EXPECT_EQ(c.text != nullptr, reply.hasError) << c.what;
        if (c.text) {
            EXPECT_EQ(1, reply.code) << c.what;
            // The empty sign-in answer is the case without a fixed text: it is enough that the
            // reply names the HTTP status.
            if (*c.text) {
                EXPECT_EQ(c.text, reply.text) << c.what;
            } else {
                EXPECT_NE(std::string::npos, reply.text.find("HTTP status 500")) << c.what << ": " << reply.text;
            }
        }
        EXPECT_EQ(c.userId, reply.hasUser) << c.what;
        if (c.userId) {
            EXPECT_EQ(42, reply.userId) << c.what;
        }
        EXPECT_EQ(c.requests, server.requests().size() - before) << c.what;
    }
    // Configured and requested URL agree in the plain http case, so this shows that the address
    // was not contacted at all.
    EXPECT_TRUE(plain.requests().empty());
}

// A TCP responder speaking the relay's frames: it answers an attach with
// "OK <library> <entry>" and the one message after it with `reply`.
class Responder {
public:
    // Binds to port 0, so the system picks a free port, which getsockname then reads back. On any
    // failure the port stays 0 and no thread starts; tests check port() for that. The thread is
    // started in the body, when the members declared after it are already built.
    explicit Responder(std::string reply) : m_reply(std::move(reply)) {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(m_listen, 4) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The order matters: the thread polls the listening socket, so it must be told to stop and be
    // joined before the socket is closed. It sees the flag after a wait of at most 50 ms.
    ~Responder() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_listen >= 0) close(m_listen);
    }
    int port() const { return m_port; }
    // Returns a copy made under the lock, because the serving thread may still be adding frames.
    std::vector<std::string> frames() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_frames;
    }

private:
    // TCP may deliver a frame in pieces, so this reads until all wanted bytes are there. Polling
    // in 50 ms steps lets it notice a stop request; a closed or failed connection gives false.
    bool readExactly(int fd, char* out, size_t want) {
        size_t got = 0;
        while (got < want && !m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t k = recv(fd, out + got, want - got, 0);
            if (k <= 0) return false;
            got += static_cast<size_t>(k);
        }
        return got == want;
    }
    // A frame is a four-byte length in network byte order followed by that many bytes. Length 0 is
    // a valid, empty frame and needs no second read.
    bool readFrame(int fd, std::string& text) {
        uint32_t n = 0;
        if (!readExactly(fd, reinterpret_cast<char*>(&n), 4)) return false;
        text.assign(ntohl(n), '\0');
        return text.empty() || readExactly(fd, &text[0], text.size());
    }
    // The counterpart of readFrame: the text "OK" goes out as the bytes 00 00 00 02 4F 4B.
    // MSG_NOSIGNAL keeps a peer that has already closed from ending the test process with SIGPIPE.
    void writeFrame(int fd, const std::string& text) {
        uint32_t n = htonl(static_cast<uint32_t>(text.size()));
        std::string frame(reinterpret_cast<const char*>(&n), 4);
        frame += text;
        (void)!send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    }
    // Serves a single connection and then ends. Without a connection it gives up after 400 waits
    // of 50 ms, about 20 seconds.
    void serve() {
        for (int waited = 0; waited < 400 && !m_stop; ++waited) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::string attach, message;
            if (readFrame(fd, attach)) {
                // Each frame is recorded before its answer is sent, so once the caller has the
                // answer, frames() already holds the frame.
                record(attach);
                writeFrame(fd, "OK sLMCIUTIL sLMCIUTILENTRY");
                if (readFrame(fd, message)) {
                    record(message);
                    writeFrame(fd, m_reply);
                }
            }
            close(fd);
            return;
        }
    }
    void record(const std::string& f) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_frames.push_back(f);
    }

    std::string m_reply;
    int m_listen = -1;
    int m_port = 0;
    // Written by the destroying thread and read by the serving one, hence atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<std::string> m_frames;
};

// Knows one name and answers it with the loopback address. Any other name fails, including the
// cloud.test host of the request, so a look-up that bypassed the proxy client would end in an
// error.
CZuError proxyHostIsLoopback(const std::string& host, int, std::vector<CZuIPAddr>& out) {
    if (host != "proxy.cloud.test") return CZuError(-2, "unknown host [" + host + "]");
    CZuIPAddr a;
    a.SetAddressString("127.0.0.1");
    out.push_back(a);
    return CZuError(0);
}

TEST_F(CloudPolicies, the_proxy_road_relays_the_request_to_the_proxy_client) {
    sql("INSERT INTO APP_Client (id, name, net_hostname) VALUES (31, 'proxy', 'proxy.cloud.test')");
    // The value '31' is the id of the client row inserted above, whose host name the resolver then
    // turns into 127.0.0.1.
    sql("INSERT INTO QVGlobalParam (name, value, created, modified) VALUES "
        "('" + std::string(KRGlobalParam::HUBRIK_SURVEY_PROXYCLIENT_ENABLED) + "', '1', 1, 0), "
        "('" + std::string(KRGlobalParam::HUBRIK_SURVEY_PROXY_CLIENT) + "', '31', 1, 0)");
    CZuIPAddr::SetResolver(proxyHostIsLoopback);
    // Kept const and copied for each call, because the operation overwrites its argument with the
    // answer.
    const std::string request = listRequest("https://cloud.test/svc/", "cloud-user", "pw");
    {
        Responder proxy(policies(3));
        ASSERT_NE(0, proxy.port());
        // Has to follow the construction of the responder, since its port is not known before.
        platform::Settings::set("LogMonitoring", "dProxyRelayPort", std::to_string(proxy.port()));
        std::string xml = request;
        ASSERT_EQ(0u, lm.getGlobalMonitoringPolicyList(xml));
        Reply reply = parse(xml);
        EXPECT_EQ(3u, reply.policies);
        EXPECT_FALSE(reply.hasError);
        auto frames = proxy.frames();
        // One attach and one message, with nothing sent in between.
        ASSERT_EQ(2u, frames.size());
        EXPECT_EQ("ATTACH\nsLMCIUTIL\nsLMCIUTILENTRY\n1", frames[0]);
        CNMessageBase relayed(35, 209);
        ASSERT_EQ(0, relayed.unserialize(frames[1])) << frames[1];
        EXPECT_EQ("https://cloud.test/svc/", relayed.getstring(1, 1, 0x23A216E3, 0));
    }
    // Nobody listening: the error part, not the caller's own request.
    platform::Settings::set("LogMonitoring", "dProxyRelayPort", std::to_string(TestHttpServer::closedPort()));
    std::string xml = request;
    // An unreachable proxy still returns 0; the caller learns of the failure from the error part
    // and its code 1.
    ASSERT_EQ(0u, lm.getGlobalMonitoringPolicyList(xml));
    Reply reply = parse(xml);
    EXPECT_TRUE(reply.hasError);
    EXPECT_EQ(1, reply.code);
    EXPECT_NE(std::string::npos, reply.text.find("Cannot connect to [proxy.cloud.test]")) << reply.text;
}

}  // namespace
