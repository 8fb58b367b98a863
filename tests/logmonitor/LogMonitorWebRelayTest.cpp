// The web-service relay against https servers on 127.0.0.1, with the token
// library loaded for real (tests/modules/ZsdkApi.cpp) and administrator
// accounts seeded: the token's life on a hand-moved clock (also with two
// callers at once), what is sent (method, target, headers, body), how the
// web servers are tried, where the relay stops before sending anything, and
// what the log never shows (the token, a relayed query, the web service's
// answer). Also the two procedures on their own.
#include "../support/TestDatabase.h"
#include "../support/TestHttpServer.h"
#include "../support/TestTlsContext.h"

#include "Db/Proc/AppGetWebservers.h"
#include "Db/Proc/ZSDK_CreateSession.h"
#include "access/AppMgrLRU.h"
#include "db/layer/DBfault.h"
#include "event/EvLog.h"
#include "foundation/SprocWrapper.h"
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "logmonitor/LogMonitorWebRelay.h"
#include "util/Settings.h"
#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The result is an untyped pointer. The tests below cast the object for code 13 to
// LogMonitorInterface and hand it to a unique_ptr, which deletes it.
extern "C" void* getLibraryInterface(int code);

namespace {

// Serves twice: as the tag under which the request's fields are set and as the operation code
// given to logMonitoringOperation.
constexpr unsigned long kRequestId = 0x235A326E;
constexpr unsigned long kResponseId = 0x2313D042;
constexpr unsigned long kErrorId = 0x23EE6ADB;
// The source name that the relay's log lines are looked up under.
const char* const kRelay = "LogMonitorInterfaceDB::webServiceRequest";

// Atomic because the test with two callers lets two threads read the clock. fakeNow is a plain
// function so that it can be installed as the clock's source.
std::atomic<time_t> g_now{0};
time_t fakeNow() { return g_now.load(); }

// Query, method and body are left out of the message when not given. The method is optional rather
// than defaulted because an absent method and 0 mean different things: POST and GET. The path is
// set even when empty, which the "no path" case needs.
std::string relayRequest(const std::string& path, const std::string& query = "", std::optional<int> method = {},
                         const std::string& body = "") {
    CNMessageBase m(35, 224);
    m.setstring(1, 1, path, kRequestId, 0);
    if (!query.empty()) m.setstring(2, 5, query, kRequestId, 0);
    if (method) m.setint64(3, 9, *method, kRequestId, 0);
    if (!body.empty()) m.setstring(4, 10, body, kRequestId, 0);
    std::string out;
    EXPECT_EQ(0, m.serialize(out));
    return out;
}

// Keeps whether an error text was set apart from the text itself, so that a missing text and an
// empty one can be told apart.
struct Reply {
    std::string body;
    bool hasError = false;
    long long code = -1;
    std::string text;
    bool hasText = false;
};

// Reads the answer body from the response and the code and text from its nested error object. A
// relayed success carries code 0 and no text.
Reply parse(const std::string& xml) {
    CNMessageBase r(35, 223);
    EXPECT_EQ(0, r.unserialize(xml)) << xml;
    Reply out;
    out.body = r.getstring(1, 1, kResponseId, 0);
    out.hasError = r.isSet(2, kResponseId, 0);
    CNMessageBase& e = r.getObjectAccessor(false, false, 2, 5, kResponseId, 0, 35, 150);
    out.code = e.getint64(6, kErrorId, 0);
    out.hasText = e.isSet(2, kErrorId, 0);
    out.text = e.getstring(2, 2, kErrorId, 0);
    return out;
}

std::string logged(const platform::EvLogCapture& log) {
    std::string all;
    for (const auto& l : log.lines()) all += l.source + ": " + l.text + "\n";
    return all;
}

TestHttpServer::Reply answer(int status, const std::string& body) {
    TestHttpServer::Reply r;
    r.status = status;
    r.body = body;
    return r;
}

// Gives each test a token library directory, a central server name, one usable administrator and a
// clock that moves when the test moves it.
class WebRelay : public TestDatabase {
protected:
    // The relay's token is kept outside the interface object, so one left by an earlier test would
    // be reused and upset the session counts; it is forgotten first. Flag 64 marks an
    // administrator: 65 includes it, 1 does not.
    void SetUp() override {
        TestDatabase::SetUp();
        logmonitor::forgetWebRelayToken();
        g_now = 1900000000;
        // Returns the source in use before, which TearDown puts back.
        m_clock = AppMgrLRUClock::set(fakeNow);
        platform::Settings::set("Base", "sLibraryDir", TEST_MODULE_DIR);
        platform::Settings::set("Base", "sVeverozrHostName", "central.test");
        platform::Settings::set("Base", "sVeverozrClientName", "central-client");
        // The test servers' certificate is not one a client would accept, so checking is switched
        // off for this host. One test below takes the setting away to see the refusal.
        platform::Settings::set("HttpClient", "sUncheckedTlsHosts", "127.0.0.1");
        // The lowest enabled administrator is 5; 4 is disabled, 3 no administrator.
        sql("INSERT INTO UMUsers (id, name, login, enabled, flags) VALUES "
            "(3, 'operator', 'operator', 1, 1), (4, 'old admin', 'old-admin', 0, 64), "
            "(5, 'admin', 'relay-admin', 1, 65), (6, 'second admin', 'second-admin', 1, 64)");
    }
    // The token is forgotten once more, as it was made under the moved clock and the test's
    // settings and must not reach whatever runs next.
    void TearDown() override {
        AppMgrLRUClock::set(m_clock);
        logmonitor::forgetWebRelayToken();
        for (const char* k : {"sLibraryDir", "sVeverozrHostName", "sVeverozrClientName"})
            platform::Settings::unset("Base", k);
        platform::Settings::unset("HttpClient", "sUncheckedTlsHosts");
        TestDatabase::TearDown();
    }
    void addServer(const std::string& url) { sql("INSERT INTO APP_WebServer (url) VALUES ('" + url + "')"); }
    // An https address on a port where nothing listens, so a connection attempt fails.
    std::string unreachable() { return "https://127.0.0.1:" + std::to_string(TestHttpServer::closedPort()) + "/"; }
    // Each token made begins with a session row, so this count tells how often the relay set out
    // to make one.
    long long sessions() { return queryNumber("SELECT COUNT(*) FROM UMSession"); }

    TestTlsContext m_tls;
    LogMonitorInterfaceDB lm;
    AppMgrLRUClock::Source m_clock = nullptr;
};

// A server answering every request with "<ok/>".
struct OkServer {
    explicit OkServer(SSL_CTX* tls)
        : server([](const TestHttpServer::Request&) { return answer(200, "<ok/>"); }, 32,
                 std::chrono::seconds(60), tls) {}
    TestHttpServer server;
};

TEST_F(WebRelay, token_is_made_once_kept_for_600_seconds_and_made_again_after) {
    OkServer ok(m_tls.get());
    ASSERT_TRUE(ok.server.ok());
    addServer(ok.server.url());
    const time_t start = g_now;
    // Tries both sides of the limit. At start + 600 the token is still the first one; one second
    // later a new one is made. Three requests therefore carry two different tokens and leave two
    // sessions.
    for (time_t at : {start, start + 600, start + 601}) {
        g_now = at;
        std::string xml = relayRequest("/Alerts");
        ASSERT_EQ(0u, lm.webServiceRequest(xml));
        EXPECT_EQ(0, parse(xml).code);
    }
    auto requests = ok.server.requests();
    ASSERT_EQ(3u, requests.size());
    const std::string first = requests[0].header("Cookie2");
    EXPECT_EQ(first, requests[1].header("Cookie2"));
    EXPECT_NE(first, requests[2].header("Cookie2"));
    EXPECT_EQ(2, sessions());
    // The token names the central server, its client, the administrator and the session.
    auto rows = queryRows("SELECT userId, hostName, sessionKind, sessionSubKind, sessionGuid FROM UMSession ORDER BY id");
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(0u, rows[0].find("5 central.test 19 10 ")) << rows[0];
    // The columns of a row are joined by blanks and sessionGuid is selected last, so the text
    // after the last blank is the guid.
    const std::string guid = rows[0].substr(rows[0].rfind(' ') + 1);
    EXPECT_EQ(36u, guid.size());
    ASSERT_EQ(0u, first.find("KRTOKENS ")) << first;
    // Compared from the first "|" onwards. The part between "KRTOKENS " and that bar is left
    // unchecked.
    EXPECT_EQ("|central.test|central-client|relay-admin|" + guid, first.substr(first.find('|'))) << first;
}

// Each thread uses an interface object of its own, so what they share is the relay's kept token.
// If both found none and each made one, there would be two sessions and two different headers.
TEST_F(WebRelay, two_callers_at_once_make_one_session_and_send_the_same_token) {
    OkServer ok(m_tls.get());
    ASSERT_TRUE(ok.server.ok());
    addServer(ok.server.url());
    // Starts at 99 so that a thread which never stored its result cannot pass for success.
    unsigned int rc[2] = {99, 99};
    std::vector<std::thread> callers;
    for (int i = 0; i < 2; ++i)
        callers.emplace_back([&, i] {
            LogMonitorInterfaceDB own;
            std::string xml = relayRequest("/Alerts");
            rc[i] = own.webServiceRequest(xml);
        });
    // Both threads must have ended before their results and the server's requests are read.
    for (auto& t : callers) t.join();
    EXPECT_EQ(0u, rc[0]);
    EXPECT_EQ(0u, rc[1]);
    EXPECT_EQ(1, sessions());
    auto requests = ok.server.requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(requests[0].header("Cookie2"), requests[1].header("Cookie2"));
    EXPECT_EQ(0u, requests[0].header("Cookie2").find("KRTOKENS "));
}

TEST_F(WebRelay, method_query_body_and_headers_as_sent) {
    // Answers with the method it received, which ties each reply to the request that caused it.
    TestHttpServer server([](const TestHttpServer::Request& r) { return answer(200, "<got " + r.method + "/>"); },
                          32, std::chrono::seconds(60), m_tls.get());
    ASSERT_TRUE(server.ok());
    addServer(server.url());
    const struct {
        std::optional<int> method;
        const char* query;
        const char* sentMethod;
        const char* target;
    } cases[] = {
        {std::nullopt, "", "POST", "/KRWebService.svc/Monitoring/Policies"},
        {0, "?clientId=3&all=1", "GET", "/KRWebService.svc/Monitoring/Policies?clientId=3&all=1"},
        {1, "?x=1", "POST", "/KRWebService.svc/Monitoring/Policies?x=1"},
        {7, "", "POST", "/KRWebService.svc/Monitoring/Policies"},
    };
    // The server collects requests across the cases, so the expected total grows by one each time
    // and the newest request is the last.
    size_t seen = 0;
    for (const auto& c : cases) {
        std::string xml = relayRequest("/Monitoring/Policies", c.query, c.method, "<policy id=\"1\"/>");
        ASSERT_EQ(0u, lm.webServiceRequest(xml)) << c.target;
        Reply reply = parse(xml);
        EXPECT_EQ(0, reply.code) << c.target;
        EXPECT_FALSE(reply.hasText) << c.target;
        EXPECT_EQ(std::string("<got ") + c.sentMethod + "/>", reply.body) << c.target;
        auto requests = server.requests();
        ASSERT_EQ(++seen, requests.size());
        const auto& r = requests.back();
        EXPECT_EQ(c.sentMethod, r.method) << c.target;
        EXPECT_EQ(c.target, r.target);
        // Every case hands over a body, but a GET goes out without it.
        EXPECT_EQ(std::string(r.method == "POST" ? "<policy id=\"1\"/>" : ""), r.body) << c.target;
        // Content-Type first, then the token.
        int contentType = -1, cookie = -1;
        // Finds the positions of the two headers, since their order matters here as well as their
        // values. Both start at -1, so a missing header fails one of the two checks below.
        for (size_t i = 0; i < r.headers.size(); ++i) {
            if (r.headers[i].first == "Content-Type") contentType = static_cast<int>(i);
            if (r.headers[i].first == "Cookie2") cookie = static_cast<int>(i);
        }
        EXPECT_EQ("application/xml", r.header("Content-Type"));
        ASSERT_GE(contentType, 0);
        EXPECT_GT(cookie, contentType) << c.target;
    }
    // The clock stands still during this test, so four requests share one token.
    EXPECT_EQ(1, sessions());
}

// A web server that cannot be reached, fails or answers with nothing does not make the call itself
// fail. The return code stays 0, and the trouble is told in the reply with code 1 and a text.
TEST_F(WebRelay, web_servers_are_tried_in_order_until_one_answers) {
    TestHttpServer good([](const TestHttpServer::Request&) { return answer(200, "<fine/>"); }, 32,
                        std::chrono::seconds(60), m_tls.get());
    TestHttpServer failing([](const TestHttpServer::Request&) { return answer(500, "<boom/>"); }, 32,
                           std::chrono::seconds(60), m_tls.get());
    TestHttpServer empty([](const TestHttpServer::Request&) { return answer(200, ""); }, 32,
                         std::chrono::seconds(60), m_tls.get());
    ASSERT_TRUE(good.ok() && failing.ok() && empty.ok());
    const std::string down = unreachable();
    // When no server answers, the reply speaks of the last one tried: unreachable then failing
    // gives the failing server's "<boom/>", and the reverse order gives "Web Server is not
    // reachable".
    const struct {
        const char* what;
        std::vector<std::string> servers;
        const char* body;  // expected answer body ("" none)
        int code;
        const char* text;  // expected error text, null: none
    } cases[] = {
        {"first unreachable, second answers", {down, good.url()}, "<fine/>", 0, nullptr},
        {"first fails, second answers", {failing.url(), good.url()}, "<fine/>", 0, nullptr},
        {"unreachable, then failing", {down, failing.url()}, "", 1, "<boom/>"},
        {"failing, then unreachable", {failing.url(), down}, "", 1, "Web Server is not reachable"},
        {"an empty answer", {empty.url()}, "", 1, "Empty response from webserver"},
        {"no web server at all", {}, "", 1, "Empty response from webserver"},
    };
    for (const auto& c : cases) {
        // Servers are tried in the order they were inserted, so the table is emptied and refilled
        // for each case.
        sql("DELETE FROM APP_WebServer");
        for (const auto& url : c.servers) addServer(url);
        std::string xml = relayRequest("/Alerts");
        ASSERT_EQ(0u, lm.webServiceRequest(xml)) << c.what;
        Reply reply = parse(xml);
        EXPECT_EQ(c.body, reply.body) << c.what;
        EXPECT_EQ(c.code, reply.code) << c.what;
        EXPECT_EQ(c.text != nullptr, reply.hasText) << c.what;
        if (c.text) {
            EXPECT_EQ(c.text, reply.text) << c.what;
        }
    }
    // A disabled web server is not offered.
    sql("DELETE FROM APP_WebServer");
    sql("INSERT INTO APP_WebServer (url, enabled) VALUES ('" + failing.url() + "', 0)");
    addServer(good.url());
    std::string xml = relayRequest("/Alerts");
    ASSERT_EQ(0u, lm.webServiceRequest(xml));
    EXPECT_EQ("<fine/>", parse(xml).body);
}

// Here the call itself is refused, unlike a web server's failure, which is told in a reply.
// Troubles with the administrator account or the token library return 99; a refused request, a
// wrong requester or a failed session procedure returns 1.
TEST_F(WebRelay, stops_before_anything_is_sent) {
    OkServer ok(m_tls.get());
    ASSERT_TRUE(ok.server.ok());
    addServer(ok.server.url());
    // Another library file under the token library's name, without its entry point.
    const std::string dir = std::filesystem::path(sideFile("")).parent_path().string();
    const std::string noEntry = dir + "/no-entry";
    const std::string noLibrary = dir + "/no-library";
    std::filesystem::create_directories(noEntry);
    std::filesystem::create_directories(noLibrary);
    // The library loads under the expected file name but lacks the token function, so the search
    // for the function fails rather than the loading.
    std::filesystem::copy_file(std::string(TEST_MODULE_DIR) + "/libTestLoaderProbe.so", noEntry + "/libZsdkApi.so");

    const struct {
        const char* what;
        std::function<void()> arrange;
        std::string request;
        unsigned int rc;
        const char* logged;
    } cases[] = {
        {"no enabled administrator",
         [this] { sql("UPDATE UMUsers SET enabled = 0 WHERE flags & 64 <> 0"); }, relayRequest("/Alerts"),
         99, "No admin user exists"},
        {"the account read fails", [] { krdb::DBfault::failNth(krdb::DBfault::Open, 1); },
         relayRequest("/Alerts"), 99, "Failed to admin user with error ["},
        {"no token library",
         [noLibrary] { platform::Settings::set("Base", "sLibraryDir", noLibrary); },
         relayRequest("/Alerts"), 99, "Failed to load library: [libZsdkApi.so]"},
        {"no token entry point", [noEntry] { platform::Settings::set("Base", "sLibraryDir", noEntry); },
         relayRequest("/Alerts"), 99, "Failed to find [ZSDKConstructTokenWrapper_NOSTL] in [libZsdkApi.so]"},
        {"a requester that is not a server", [this] { lm.m_remoteClientId = 4711; },
         relayRequest("/Alerts"), 1, "Remote client [4711] is not a server"},
        {"a path climbing out", nullptr, relayRequest("/Alerts/../../admin"), 1, "Web-service request refused"},
        {"a path naming a host", nullptr, relayRequest("//other.host/x"), 1, "Web-service request refused"},
        {"a whole URL as path", nullptr, relayRequest("https://other.host/x"), 1, "Web-service request refused"},
        {"a path with a user part", nullptr, relayRequest("/@other.host"), 1, "Web-service request refused"},
        {"a path with a backslash", nullptr, relayRequest("/a\\..\\b"), 1, "Web-service request refused"},
        {"a path with a line break", nullptr, relayRequest("/a\r\nX-Injected: 1"), 1, "Web-service request refused"},
        {"no path", nullptr, relayRequest(""), 1, "Web-service request refused"},
        {"a query without its \"?\"", nullptr, relayRequest("/Alerts", "a=1"), 1, "Web-service request refused"},
        {"a query with a control character", nullptr, relayRequest("/Alerts", "?a=1\t"), 1,
         "Web-service request refused"},
        // Last: the procedure stays replaced.
        {"the session procedure fails",
         [this] {
             // The replacement takes the same eight parameters as the real procedure but selects
             // from a table that does not exist, so the call is accepted and then fails while
             // running.
             procedure("ZSDK_CreateSession",
                         "@a nvarchar(max), @b int, @c nvarchar(max), @d int, @e int, @f nvarchar(max), "
                         "@g nvarchar(max), @h int",
                         "SELECT errorCode, guidOut FROM NoSuchSessionTable");
         },
         relayRequest("/Alerts"), 1, "Failed to get session for user Id [5] with error ["},
    };
    // Each case starts from a working relay, and its arrangement comes last so that none of the
    // resets undoes it. A kept token would let the relay skip the account, session and library
    // steps that these cases make fail.
    for (const auto& c : cases) {
        lm.m_remoteClientId = 2;
        platform::Settings::set("Base", "sLibraryDir", TEST_MODULE_DIR);
        logmonitor::forgetWebRelayToken();
        krdb::DBfault::reset();
        // Undoes the first case, which disables the administrators. Account 4 stays disabled as it
        // was seeded.
        sql("UPDATE UMUsers SET enabled = 1 WHERE id <> 4");
        // Cases that spoil just the request have an empty function here, and calling that would
        // throw.
        if (c.arrange) c.arrange();
        std::string xml = c.request;
        platform::EvLogCapture log;
        EXPECT_EQ(c.rc, lm.webServiceRequest(xml)) << c.what;
        // A refused request comes back exactly as it was given, with no reply written over it.
        EXPECT_EQ(c.request, xml) << c.what;
        EXPECT_TRUE(log.contains(c.logged, kRelay)) << c.what << "\n" << logged(log);
        // Clears a fault that may still be pending, so that it does not strike the next case or
        // the counts after the loop.
        krdb::DBfault::reset();
    }
    // The session is created before the token library is loaded, so both library cases leave a row
    // behind, while the refused requests, which are checked earlier, leave none.
    EXPECT_TRUE(ok.server.requests().empty());
    // Only the failed token-library cases got as far as a session.
    EXPECT_EQ(2, sessions());
}

TEST_F(WebRelay, a_token_that_could_not_be_made_is_sent_empty_and_made_again_next_time) {
    OkServer ok(m_tls.get());
    ASSERT_TRUE(ok.server.ok());
    addServer(ok.server.url());
    // For this host name the test's token library fails with code 7.
    platform::Settings::set("Base", "sVeverozrHostName", "refuse.tokens.test");
    {
        // The capture ends with this block, so it covers the first call alone.
        platform::EvLogCapture log;
        std::string xml = relayRequest("/Alerts");
        ASSERT_EQ(0u, lm.webServiceRequest(xml));
        EXPECT_EQ("<ok/>", parse(xml).body);
        EXPECT_TRUE(log.contains("Failed to create ZSDK Token for user Id [5] with error code [7]", kRelay));
    }
    // The clock has not moved, so a kept token would still be in use. The second session and the
    // filled header show that the failed attempt was not kept.
    platform::Settings::set("Base", "sVeverozrHostName", "central.test");
    std::string xml = relayRequest("/Alerts");
    ASSERT_EQ(0u, lm.webServiceRequest(xml));
    auto requests = ok.server.requests();
    ASSERT_EQ(2u, requests.size());
    // Tells a header sent with an empty value from one not sent, which the comparison on the next
    // line would not do by itself.
    EXPECT_TRUE(requests[0].hasHeader("Cookie2"));
    EXPECT_EQ("", requests[0].header("Cookie2"));
    EXPECT_EQ(0u, requests[1].header("Cookie2").find("KRTOKENS "));
    EXPECT_EQ(2, sessions());
}

// Two different refusals with the same outcome: the caller reads "Web Server is not reachable" and
// the server records no request, so the token was not handed over.
TEST_F(WebRelay, nothing_reaches_a_server_over_plain_http_or_with_a_refused_certificate) {
    TestHttpServer plain([](const TestHttpServer::Request&) { return answer(200, "<plain/>"); });
    OkServer checked(m_tls.get());
    ASSERT_TRUE(plain.ok() && checked.server.ok());
    // The first case leaves certificate checking off for the host, which does not make plain http
    // acceptable. The second takes the exemption away, so the https server is refused for its
    // certificate.
    const struct {
        const char* what;
        std::string url;
        bool uncheckedLocalhost;
    } cases[] = {
        {"a plain http web server", plain.url(), true},
        {"a certificate nobody trusts", checked.server.url(), false},
    };
    for (const auto& c : cases) {
        sql("DELETE FROM APP_WebServer");
        addServer(c.url);
        if (c.uncheckedLocalhost)
            platform::Settings::set("HttpClient", "sUncheckedTlsHosts", "127.0.0.1");
        else
            platform::Settings::unset("HttpClient", "sUncheckedTlsHosts");
        std::string xml = relayRequest("/Alerts");
        ASSERT_EQ(0u, lm.webServiceRequest(xml)) << c.what;
        Reply reply = parse(xml);
        EXPECT_EQ(1, reply.code) << c.what;
        EXPECT_EQ("Web Server is not reachable", reply.text) << c.what;
        EXPECT_EQ("", reply.body) << c.what;
    }
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_TRUE(checked.server.requests().empty());
}

// A path is checked as a web server that decodes it once sees it: an escaped
// "..", "/" or "\" and a malformed escape are refused before anything is
// sent; other escapes go out as written. Through the factory's object and
// the dispatcher, as a host sends the request.
TEST_F(WebRelay, percent_escaped_paths_that_climb_out_are_refused_before_anything_is_sent) {
    OkServer ok(m_tls.get());
    ASSERT_TRUE(ok.server.ok());
    addServer(ok.server.url());
    std::unique_ptr<LogMonitorInterface> host(static_cast<LogMonitorInterface*>(getLibraryInterface(13)));
    ASSERT_NE(nullptr, host);
    // Decoded once, "/%2e%2e/x" is "/../x", "%2f" is a slash, "%5c" a backslash, "%40" an "@" and
    // "%0d%0a" a line break. "%zz", "%2" and "%" are not whole escapes. A dot within a name
    // passes: "x%41%2e1" reads as "xA.1".
    const struct {
        const char* path;
        unsigned int rc;
    } cases[] = {
        {"/%2e%2e/x", 1},         {"/%2E%2E/x", 1},          {"/.%2e/x", 1},
        {"/a%2fb", 1},            {"/a%2Fb", 1},             {"/a%5cb", 1},
        {"/%zz", 1},              {"/a%2", 1},               {"/a%", 1},
        {"/%2e%2e%2fOther.svc", 1}, {"/x/%40other.host", 1},  {"/a%0d%0aX-Injected:%201", 1},
        {"/Alerts%20List/x%41%2e1", 0},
        // Escapes of reserved (":", "?") and unreserved ("~", "-") characters
        // in upper- and lower-case hex digits.
        {"/Alerts%3AList", 0},    {"/Alerts%3aList", 0},     {"/a%3Fb%3fc", 0},
        {"/x%7E1%2D2", 0},        {"/x%7e1%2d2", 0},
    };
    std::vector<std::string> accepted;
    for (const auto& c : cases) {
        // Collects the targets the web server should see, in order, with the service prefix that
        // the relay puts before the path.
        if (c.rc == 0) accepted.push_back(std::string("/KRWebService.svc") + c.path);
        platform::EvLogCapture log;
        std::string xml = relayRequest(c.path);
        EXPECT_EQ(c.rc, host->logMonitoringOperation(2, kRequestId, xml)) << c.path;
        if (c.rc != 0) {
            // Building the request again gives the same text, so this shows that the refused one
            // was left as it was.
            EXPECT_EQ(relayRequest(c.path), xml) << c.path;
            EXPECT_TRUE(log.contains("Web-service request refused", kRelay)) << c.path << "\n" << logged(log);
        } else {
            EXPECT_EQ("<ok/>", parse(xml).body) << c.path;
        }
    }
    auto requests = ok.server.requests();
    ASSERT_EQ(accepted.size(), requests.size()) << "only the accepted paths reached the web server";
    // Compared letter for letter: "%3A" and "%3a" mean the same character, yet each must arrive in
    // the form it was given, neither decoded nor rewritten.
    for (size_t i = 0; i < accepted.size(); ++i)
        EXPECT_EQ(accepted[i], requests[i].target) << "escapes go out as written";
}

// A relayed query and the web service's answer may hold secrets; neither
// reaches the log at the default level or at the highest, whether the web
// server fails (500) or answers.
TEST_F(WebRelay, neither_a_relayed_query_nor_the_answer_reaches_the_log) {
    TestHttpServer server(
        [](const TestHttpServer::Request& r) {
            // The path chooses between a failure and an answer. The markers in both, like those in
            // the query, contain "-secret-", so one search finds each of them.
            if (r.target.find("/Fail") != std::string::npos) return answer(500, "<boom detail='ans-secret-1'/>");
            return answer(200, "<Reply token=\"ans-secret-2\">token=ans-secret-3&amp;password=ans-secret-4</Reply>");
        },
        32, std::chrono::seconds(60), m_tls.get());
    ASSERT_TRUE(server.ok());
    addServer(server.url());
    std::unique_ptr<LogMonitorInterface> host(static_cast<LogMonitorInterface*>(getLibraryInterface(13)));
    ASSERT_NE(nullptr, host);
    const std::string query = "?user=admin&password=query-secret-1&token=query-secret-2";
    // Runs both log levels with both paths and both methods, as the lines written can differ with
    // each. The capture is made anew inside, so a line found belongs to the combination named in
    // the trace.
    for (int level : {1, 10}) {
        for (const char* path : {"/Fail", "/Answer"}) {
            for (int method : {0, 1}) {
                SCOPED_TRACE(std::string(path) + " at level " + std::to_string(level) + " method " +
                             std::to_string(method));
                platform::EvLogCapture log(level);
                std::string xml = relayRequest(path, query, method, "<body/>");
                ASSERT_EQ(0u, host->logMonitoringOperation(2, kRequestId, xml));
                Reply reply = parse(xml);
                const bool failed = std::string(path) == "/Fail";
                EXPECT_EQ(failed ? 1 : 0, reply.code);
                // The markers must reach the caller; otherwise their absence from the log would
                // prove nothing.
                EXPECT_NE(std::string::npos, (failed ? reply.text : reply.body).find("ans-secret"))
                    << "the caller gets the answer whole";
                if (failed) {
                    EXPECT_TRUE(log.contains("failed for get request", "webServiceRequest")) << logged(log);
                }
                // At the highest level the relay does log a line about the reply. Finding it shows
                // that the capture was at work and that the searches below do not run over an
                // empty log.
                if (level == 10) {
                    EXPECT_TRUE(log.contains("reply of [", kRelay)) << logged(log);
                }
                for (const auto& line : log.lines()) {
                    EXPECT_EQ(std::string::npos, line.text.find("-secret-")) << line.source << ": " << line.text;
                    EXPECT_EQ(std::string::npos, line.text.find("password=")) << line.source << ": " << line.text;
                }
            }
        }
    }
    // Two levels, two paths and two methods make eight requests, each sent once.
    EXPECT_EQ(8u, server.requests().size());
}

TEST_F(WebRelay, no_log_line_holds_the_token) {
    OkServer ok(m_tls.get());
    ASSERT_TRUE(ok.server.ok());
    addServer(ok.server.url());
    platform::EvLogCapture log(10);
    std::string xml = relayRequest("/Alerts", "?q=1", 0);
    ASSERT_EQ(0u, lm.webServiceRequest(xml));
    auto requests = ok.server.requests();
    ASSERT_EQ(1u, requests.size());
    // The prefix is cut off so that the token is also found in a line that shows it without
    // "KRTOKENS ".
    const std::string token = requests[0].header("Cookie2").substr(std::string("KRTOKENS ").size());
    // An empty text is found at position 0 of any line, so without a token the search below would
    // fail for the wrong reason.
    ASSERT_FALSE(token.empty());
    EXPECT_TRUE(log.contains("reply of [", kRelay));
    for (const auto& line : log.lines()) EXPECT_EQ(std::string::npos, line.text.find(token)) << line.text;
}

TEST_F(WebRelay, procedures_answer_the_enabled_web_servers_and_make_sessions_for_enabled_users) {
    sql("INSERT INTO APP_WebServer (url, enabled) VALUES ('https://b.test/?a=1&b=\"2\"', 1), "
        "('https://off.test/', 0), ('https://a.test/', 1)");
    SprocWrapper<AppGetWebservers, AppGetWebservers_t> list("test", nullptr);
    list.getCursor()->setValues("<Api_GetWebserversRequest/>");
    std::string xml, err;
    ASSERT_EQ(0, list.getXMLFromCursor(xml, &err, false, true)) << err;
    CNMessageBase reply(118, 413);
    ASSERT_EQ(0, reply.unserialize(xml)) << xml;
    std::vector<std::string> urls;
    // The enabled servers come back in the order of insertion, b before a, not sorted by address.
    // The first address holds "&" and quotes, which must survive the XML.
    for (const CNMessageBase& s : reply.getlistobject(1, 1, 0x7673F5F3, 0)) urls.push_back(s.getstring(2, 2, 0, 0));
    EXPECT_EQ((std::vector<std::string>{"https://b.test/?a=1&b=\"2\"", "https://a.test/"}), urls);
    EXPECT_TRUE(reply.isSet(2, 0x7673F5F3, 0));
    EXPECT_EQ(0, reply.getObjectAccessor(false, false, 2, 2, 0x7673F5F3, 0, 118, 1).getint64(1, 0, 0));

    const struct {
        int userId;
        int errorCode;
        bool row;
    } cases[] = {{5, 0, true}, {4, 1, false}, {99, 1, false}};
    // A disabled user (4) and an unknown one (99) are refused alike: the procedure still returns a
    // row, so opening and fetching succeed, and the refusal is in errorCode 1 with an empty guid
    // and no session.
    for (const auto& c : cases) {
        sql("DELETE FROM UMSession");
        std::string text;
        {
            SprocWrapper<ZSDK_CreateSession, ZSDK_CreateSession_t> s("test", nullptr);
            s.getCursor()->setValues("", c.userId, "central.test", 19, 10, "", "", 0);
            ASSERT_EQ(0, s.openCursor(&err)) << err;
            ASSERT_EQ(0, s.fetchCursor(true, &err)) << err;
            EXPECT_EQ(c.errorCode, s.getCursor()->getDataPtr()->errorCode) << c.userId;
            // Copied into a string of its own before the cursor is closed, as the wrapper that
            // holds the row is gone when the length is checked.
            text = s.getCursor()->getDataPtr()->guidOut;
            s.closeCursor(&err);
        }
        EXPECT_EQ(c.row ? 36u : 0u, text.size()) << c.userId;
        EXPECT_EQ(c.row ? 1 : 0, sessions()) << c.userId;
    }
}

}  // namespace
