// The HTTP client against a real HTTP server on 127.0.0.1 that each test
// starts (tests/support/TestHttpServer.h): requests as they arrive, answers,
// error statuses, refused connections, time-outs, and what reaches the log.
#include "net/KrInternetGateway.h"

#include "event/EvLog.h"
#include "util/Settings.h"

#include "../../support/TestHttpServer.h"
#include "../../support/TestTlsContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using KrCURL::commandInfo;
using LIBCURL::KrInternetGateway;

namespace {

using Headers = std::vector<commandInfo>;

TestHttpServer::Reply answer(int status, const std::string& body) {
    TestHttpServer::Reply r;
    r.status = status;
    r.body = body;
    return r;
}

// A gateway made and initialized as the log-monitoring callers do.
struct Gateway {
    KrInternetGateway g{nullptr};
    Gateway() {
        g.DisableProxy();
        EXPECT_EQ(0, g.initialize(LIBCURL::KR_PROTOCOL_HTTP, LIBCURL::KR_JOB_REQUEST)) << g.getErrorMsg();
        g.setSecured(false);
    }
};

class HttpClient : public ::testing::Test {
protected:
    void TearDown() override {
        platform::Settings::unset("HttpClient", "dTimeoutMs");
        platform::Settings::unset("HttpClient", "sUncheckedTlsHosts");
    }
};

}  // namespace

TEST(KrCURLCommandInfo, default_is_empty_and_copies_are_independent) {
    commandInfo empty;
    EXPECT_EQ("", empty.name);
    EXPECT_EQ("", empty.value);
    commandInfo a("Content-Type", "application/xml");
    commandInfo b(a);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.value, b.value);
    b.value = "text/plain";
    EXPECT_EQ("application/xml", a.value);
}

TEST(KrInternetGatewayInit, refuses_what_it_does_not_offer_and_is_unusable_before_initialize) {
    KrInternetGateway g(nullptr);
    std::string out = "left";
    EXPECT_NE(0, g.download("http://127.0.0.1:1/", out, {}));
    EXPECT_EQ("", out);
    EXPECT_FALSE(g.getErrorMsg().empty());
    EXPECT_NE(0, g.initialize(static_cast<LIBCURL::ProtocolType>(1), LIBCURL::KR_JOB_REQUEST));
    EXPECT_NE(std::string::npos, g.getErrorMsg().find("protocol")) << g.getErrorMsg();
    EXPECT_NE(0, g.initialize(LIBCURL::KR_PROTOCOL_HTTP, static_cast<LIBCURL::JobType>(3)));
    EXPECT_EQ(0, g.initialize(LIBCURL::KR_PROTOCOL_HTTP, LIBCURL::KR_JOB_REQUEST));
    EXPECT_EQ("", g.getErrorMsg());
}

TEST_F(HttpClient, post_sends_body_and_headers_in_order_and_returns_the_answer) {
    TestHttpServer server([](const TestHttpServer::Request& r) { return answer(200, "<Reply of=\"" + r.body + "\"/>"); });
    ASSERT_TRUE(server.ok());
    Gateway gw;
    gw.g.setURL(server.url());
    gw.g.setURLUserName("admin");
    ASSERT_EQ(0, gw.g.connect()) << gw.g.getErrorMsg();
    Headers headers{{"Content-Type", "application/xml"}};
    std::string reply;
    ASSERT_EQ(0, gw.g.doPostOperation(server.url() + "Login", "<Login/>", reply, headers)) << gw.g.getErrorMsg();
    EXPECT_EQ("<Reply of=\"<Login/>\"/>", reply);
    EXPECT_EQ(200, gw.g.getLastStatus());
    headers.push_back({"Cookie2", "token"});
    ASSERT_EQ(0, gw.g.doPostOperation(server.url() + "WhoAmI?x=1", "second", reply, headers));

    auto reqs = server.requests();
    ASSERT_EQ(2u, reqs.size());
    EXPECT_EQ("POST", reqs[0].method);
    EXPECT_EQ("/Login", reqs[0].target);
    EXPECT_EQ("<Login/>", reqs[0].body);
    EXPECT_EQ("application/xml", reqs[0].header("Content-Type"));
    EXPECT_FALSE(reqs[0].hasHeader("Cookie2")) << "the first request got the list as it was then";
    EXPECT_EQ("/WhoAmI?x=1", reqs[1].target);
    EXPECT_EQ("token", reqs[1].header("Cookie2"));
    EXPECT_EQ("second", reqs[1].body);
}

TEST_F(HttpClient, download_gets_the_answer) {
    TestHttpServer server([](const TestHttpServer::Request&) { return answer(200, "<List/>"); });
    ASSERT_TRUE(server.ok());
    Gateway gw;
    std::string reply = "stale";
    ASSERT_EQ(0, gw.g.download(server.url() + "KRWebService.svc/Clients", reply,
                               {{"Content-Type", "application/xml"}, {"Cookie2", "login-token-7"}}))
        << gw.g.getErrorMsg();
    EXPECT_EQ("<List/>", reply);
    auto reqs = server.requests();
    ASSERT_EQ(1u, reqs.size());
    EXPECT_EQ("GET", reqs[0].method);
    EXPECT_EQ("/KRWebService.svc/Clients", reqs[0].target);
    EXPECT_EQ("login-token-7", reqs[0].header("Cookie2"));
}

// A status of 400 or more is a failure; the answer still holds the body the
// server sent (the web relay reports it), and the error text names the status.
TEST_F(HttpClient, http_status_decides_the_result) {
    struct Case {
        int status;
        int result;
    } cases[] = {{200, 0}, {201, 0}, {204, 0}, {400, -1}, {404, -1}, {500, -1}, {503, -1}};
    for (const Case& c : cases) {
        std::string body = c.status == 204 ? "" : "<Status code=\"" + std::to_string(c.status) + "\"/>";
        TestHttpServer server([&](const TestHttpServer::Request&) { return answer(c.status, body); });
        ASSERT_TRUE(server.ok());
        Gateway gw;
        for (bool post : {true, false}) {
            std::string reply;
            int rc = post ? gw.g.doPostOperation(server.url() + "x", "b", reply, {})
                          : gw.g.download(server.url() + "x", reply, {});
            EXPECT_EQ(c.result, rc) << c.status << (post ? " POST" : " GET");
            EXPECT_EQ(body, reply) << c.status;
            EXPECT_EQ(c.status, gw.g.getLastStatus());
            if (c.result != 0)
                EXPECT_NE(std::string::npos, gw.g.getErrorMsg().find(std::to_string(c.status))) << gw.g.getErrorMsg();
            else
                EXPECT_EQ("", gw.g.getErrorMsg());
        }
    }
}

// connect() goes to the URL last set: an empty one is refused with a reason,
// and setting the user name keeps the URL and sends no credentials.
TEST_F(HttpClient, connect_goes_to_the_url_last_set_and_the_user_name_changes_none_of_it) {
    TestHttpServer server([](const TestHttpServer::Request&) { return answer(200, "<Ok/>"); });
    ASSERT_TRUE(server.ok());
    Gateway gw;
    gw.g.setURL(server.url());
    gw.g.setURL("");
    EXPECT_EQ(-1, gw.g.connect());
    EXPECT_NE(std::string::npos, gw.g.getErrorMsg().find("No URL set")) << gw.g.getErrorMsg();
    gw.g.setURL("http://127.0.0.1:" + std::to_string(TestHttpServer::closedPort()) + "/");
    gw.g.setURL(server.url());
    gw.g.setURLUserName("admin");
    gw.g.setURLUserName("other");
    EXPECT_EQ(0, gw.g.connect()) << gw.g.getErrorMsg();
    EXPECT_EQ("", gw.g.getErrorMsg());
    std::string reply;
    ASSERT_EQ(0, gw.g.download(server.url() + "x", reply, {})) << gw.g.getErrorMsg();
    auto reqs = server.requests();
    ASSERT_EQ(1u, reqs.size());
    EXPECT_FALSE(reqs[0].hasHeader("Authorization")) << "the user name is kept, not sent";
}

TEST_F(HttpClient, connection_refused_fails_every_call_with_a_reason) {
    int port = TestHttpServer::closedPort();
    ASSERT_NE(0, port);
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    Gateway gw;
    gw.g.setURL(url);
    EXPECT_EQ(-1, gw.g.connect());
    EXPECT_FALSE(gw.g.getErrorMsg().empty());
    std::string reply = "stale";
    EXPECT_EQ(-1, gw.g.doPostOperation(url + "Login", "b", reply, {}));
    EXPECT_EQ("", reply) << "an empty answer, as the callers test";
    EXPECT_EQ(0, gw.g.getLastStatus());
    EXPECT_EQ(-1, gw.g.download(url, reply, {}));
    EXPECT_NE(std::string::npos, gw.g.getErrorMsg().find("127.0.0.1")) << gw.g.getErrorMsg();
}

TEST_F(HttpClient, a_server_that_never_answers_ends_in_a_time_out) {
    platform::Settings::set("HttpClient", "dTimeoutMs", "300");
    TestHttpServer server([](const TestHttpServer::Request&) {
        TestHttpServer::Reply r;
        r.silent = true;
        return r;
    });
    ASSERT_TRUE(server.ok());
    Gateway gw;
    std::string reply;
    EXPECT_EQ(-1, gw.g.doPostOperation(server.url() + "slow", "b", reply, {}));
    EXPECT_EQ("", reply);
    EXPECT_NE(std::string::npos, gw.g.getErrorMsg().find("timed out")) << gw.g.getErrorMsg();
}

// Refused before anything is sent: a plain URL on a secured gateway, schemes
// other than http and https, and headers that would smuggle in more lines.
TEST_F(HttpClient, refused_requests_send_nothing) {
    TestHttpServer server([](const TestHttpServer::Request&) { return answer(200, "ok"); });
    ASSERT_TRUE(server.ok());
    struct Case {
        const char* what;
        bool secured;
        std::string url;
        Headers headers;
    } cases[] = {
        {"plain http on a secured gateway", true, server.url() + "x", {}},
        {"file scheme", false, "file:///etc/hostname", {}},
        {"ftp scheme", false, "ftp://127.0.0.1:" + std::to_string(server.port()) + "/", {}},
        {"no URL", false, "", {}},
        {"line break in a value", false, server.url() + "x", {{"Cookie2", "tok\r\nX-Injected: 1"}}},
        {"line break in a name", false, server.url() + "x", {{"X-A\nX-B", "v"}}},
        {"colon in a name", false, server.url() + "x", {{"X-A: 1\r\nX-B", "v"}}},
        {"empty name", false, server.url() + "x", {{"", "v"}}},
    };
    for (const Case& c : cases) {
        Gateway gw;
        gw.g.setSecured(c.secured);
        std::string reply = "stale";
        EXPECT_EQ(-1, gw.g.doPostOperation(c.url, "b", reply, c.headers)) << c.what;
        EXPECT_EQ("", reply) << c.what;
        EXPECT_FALSE(gw.g.getErrorMsg().empty()) << c.what;
        gw.g.setURL(c.url);
        if (c.headers.empty()) {
            EXPECT_EQ(-1, gw.g.connect()) << c.what;
        }
    }
    EXPECT_TRUE(server.requests().empty());
}

// Passwords in URLs, queries, header values (tokens) and bodies (sign-in
// requests) never reach the debug log, on success or failure, at the highest
// level.
TEST_F(HttpClient, secrets_never_reach_the_log) {
    TestHttpServer server([](const TestHttpServer::Request& r) {
        return answer(r.target.compare(0, 5, "/fail") == 0 ? 500 : 200, "<Ok/>");
    });
    ASSERT_TRUE(server.ok());
    platform::EvLogCapture capture(10);
    std::string withPassword = "http://admin:url-secret@127.0.0.1:" + std::to_string(server.port()) + "/";
    std::string closed = "http://admin:url-secret@127.0.0.1:" + std::to_string(TestHttpServer::closedPort()) + "/";
    Gateway gw;
    gw.g.setURL(withPassword);
    gw.g.setURLUserName("admin");
    EXPECT_EQ(0, gw.g.connect());
    Headers headers{{"Content-Type", "application/xml"}, {"Cookie2", "token-secret"}};
    std::string reply;
    EXPECT_EQ(0, gw.g.doPostOperation(withPassword + "Login?password=query-secret#frag-secret",
                                      "<Login password=\"body-secret\"/>", reply, headers));
    EXPECT_EQ(-1, gw.g.doPostOperation(withPassword + "fail?password=query-secret", "body-secret", reply, headers));
    EXPECT_EQ(-1, gw.g.download(withPassword + "fail?token=query-secret", reply, headers));
    EXPECT_EQ(-1, gw.g.download(closed + "x?password=query-secret", reply, headers));
    gw.g.setURL(closed);
    EXPECT_EQ(-1, gw.g.connect());
    ASSERT_FALSE(capture.lines().empty());
    for (const char* secret : {"url-secret", "token-secret", "body-secret", "query-secret", "frag-secret", "admin:"})
        EXPECT_EQ(0u, capture.count(secret)) << secret;
    EXPECT_EQ(std::string::npos, gw.g.getErrorMsg().find("url-secret"));
    EXPECT_EQ(std::string::npos, gw.g.getErrorMsg().find("query-secret"));
    EXPECT_TRUE(capture.contains("[http://127.0.0.1:" + std::to_string(server.port()) + "/fail]"))
        << "scheme, host, port and path are still shown";
    EXPECT_TRUE(capture.contains("Content-Type, Cookie2")) << "headers by name";
}

TEST(KrInternetGatewayLog, url_for_log_shows_scheme_host_port_and_path_only) {
    struct Case {
        const char* url;
        const char* shown;
    } cases[] = {
        {"http://u:p@h/x", "http://h/x"},
        {"https://u:p:q@h:8/x?y=a@b", "https://h:8/x"},
        {"http://u@h/", "http://h/"},
        {"http://h/a:b@c", "http://h/a:b@c"},
        {"http://h", "http://h"},
        {"https://h:443/KRWebService.svc/a?password=p&token=t", "https://h:443/KRWebService.svc/a"},
        {"https://h/a#frag?x", "https://h/a"},
        {"https://h?q=1", "https://h"},
        {"https://u:p@h#f", "https://h"},
        {"u:p@h", "h"},
        {"h/p?q", "h/p"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.shown, KrInternetGateway::urlForLog(c.url)) << c.url;
}

TEST_F(HttpClient, disable_proxy_ignores_the_proxy_of_the_environment) {
    TestHttpServer server([](const TestHttpServer::Request&) { return answer(200, "direct"); });
    ASSERT_TRUE(server.ok());
    std::string proxy = "http://127.0.0.1:" + std::to_string(TestHttpServer::closedPort());
    setenv("http_proxy", proxy.c_str(), 1);
    std::string reply;
    {
        KrInternetGateway g(nullptr);
        ASSERT_EQ(0, g.initialize(LIBCURL::KR_PROTOCOL_HTTP, LIBCURL::KR_JOB_REQUEST));
        EXPECT_EQ(-1, g.download(server.url(), reply, {})) << "through the (absent) proxy";
    }
    Gateway gw;
    EXPECT_EQ(0, gw.g.download(server.url(), reply, {})) << gw.g.getErrorMsg();
    unsetenv("http_proxy");
    EXPECT_EQ("direct", reply);
}

// Certificate and host checks against an https server with a self-signed
// certificate: refused unless the setting names the host the URL really
// reaches (a user-info part that looks like a host name does not count).
TEST_F(HttpClient, certificate_checks_stay_on_unless_the_setting_names_the_host) {
    TestTlsContext tls;
    ASSERT_NE(nullptr, tls.get());
    TestHttpServer server([](const TestHttpServer::Request&) { return answer(200, "<Secure/>"); }, 32,
                          std::chrono::seconds(60), tls.get());
    ASSERT_TRUE(server.ok());
    std::string port = std::to_string(server.port());
    struct Case {
        const char* setting;  // null: not set
        std::string url;
        bool secured;
        bool reaches;
    } cases[] = {
        {nullptr, "https://127.0.0.1:" + port + "/", false, false},
        {nullptr, "https://127.0.0.1:" + port + "/", true, false},
        {"", "https://127.0.0.1:" + port + "/", false, false},
        {"other.example", "https://127.0.0.1:" + port + "/", false, false},
        {"127.0.0.1", "https://127.0.0.1:" + port + "/", false, true},
        {"127.0.0.1", "https://127.0.0.1:" + port + "/", true, true},
        {"other.example, 127.0.0.1", "https://127.0.0.1:" + port + "/", false, true},
        {"LOCALHOST", "https://localhost:" + port + "/", false, true},
        {"localhost", "https://localhost@127.0.0.1:" + port + "/", false, false},
        {"127.0.0.10", "https://127.0.0.1:" + port + "/", false, false},
    };
    for (const Case& c : cases) {
        if (c.setting)
            platform::Settings::set("HttpClient", "sUncheckedTlsHosts", c.setting);
        else
            platform::Settings::unset("HttpClient", "sUncheckedTlsHosts");
        std::string what = std::string(c.setting ? c.setting : "(unset)") + " " + c.url;
        size_t before = server.requests().size();
        Gateway gw;
        gw.g.setSecured(c.secured);
        gw.g.setURL(c.url);
        std::string reply;
        EXPECT_EQ(c.reaches ? 0 : -1, gw.g.connect()) << what << ": " << gw.g.getErrorMsg();
        EXPECT_EQ(c.reaches ? 0 : -1, gw.g.download(c.url + "x", reply, {})) << what << ": " << gw.g.getErrorMsg();
        EXPECT_EQ(c.reaches ? "<Secure/>" : "", reply) << what;
        EXPECT_EQ(before + (c.reaches ? 1 : 0), server.requests().size()) << what;
        if (!c.reaches) {
            EXPECT_NE(std::string::npos, gw.g.getErrorMsg().find("certificate")) << what << ": " << gw.g.getErrorMsg();
        }
    }
    EXPECT_GT(server.failedHandshakes(), 0);
}
