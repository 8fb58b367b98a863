// The XML request path: admission, the gateway to the event-manager library
// (a small test library built by the test tree, placed in a private library
// directory under the gateway's logical name), the generic request through a
// stored procedure, the HTTP proxy settings request and the related-companies
// question. The gateway's loader state lives for the process and is never
// reset, so every loading scenario runs in a process of its own.
#include "../../support/AnotherProcess.h"
#include "../../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "catalog/StoredProcedureHandlers.h"
#include "db/layer/DBchanges.h"
#include "db/layer/DBtran.h"
#include "event/EvLog.h"
#include "features/network/XmlGateway.h"
#include "util/CZuLibrary.h"
#include "util/Settings.h"
#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The generic request's handlers: the HTTP proxy settings request answered
// by echoing, and a type no ordinary client may send, whose handler leaves a
// marker row.
const bool s_echo = catalog::registerStoredProcedureHandler(507064075u, "TestGatewayEchoHandler");
const unsigned int kRefusedType = static_cast<unsigned int>(CNMessageBase(30, 418).getTagID());
const bool s_marker = catalog::registerStoredProcedureHandler(kRefusedType, "TestGatewayMarkerHandler");

class XmlGateway : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_Client (id, name, net_hostname) VALUES (3, 'alpha', 'alpha.example')");
        char tmpl[] = "/tmp/appmgrdb-evmgr-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        m_libDir = tmpl;
        // A test run in a process of its own (inOwnProcess) ends there by
        // exit, before any TearDown: the directory goes when it exits.
        s_madeHere = m_libDir;
        static const bool s_removedAtExit = std::atexit([] {
            std::error_code ignored;
            if (!s_madeHere.empty()) std::filesystem::remove_all(s_madeHere, ignored);
        }) == 0;
        (void)s_removedAtExit;
        platform::Settings::set("Base", "sLibraryDir", m_libDir);
    }
    void TearDown() override {
        platform::Settings::unset("Base", "sLibraryDir");
        std::error_code err;
        std::filesystem::remove_all(m_libDir, err);
        if (err) ADD_FAILURE() << "cannot remove " << m_libDir << ": " << err.message();
        s_madeHere.clear();
        TestDatabase::TearDown();
    }
    // Places a variant of the test library under the gateway's logical name.
    void placeLibrary(const char* variant) {
        std::ifstream in(std::string(TEST_MODULE_DIR) + "/lib" + variant + ".so", std::ios::binary);
        std::ofstream out(m_libDir + "/" + CZuLibrary::GetLibraryNameForName(network::kEventManagerLibrary),
                          std::ios::binary);
        out << in.rdbuf();
        ASSERT_TRUE(in && out) << variant;
    }
    std::string m_libDir;
    static inline std::string s_madeHere;  // the directory this process made and has not removed yet
    AdaptersInterfaceDB facade;
};

// Runs `body` in a process of its own; the test passes when it exits with 0
// (no failure in the child).
template <class F>
void exitWithResult(F& body) {
    body();
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
}
template <class F>
void inOwnProcess(F body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWithResult(body), ::testing::ExitedWithCode(0), "");
}

TEST_F(XmlGateway, admission_by_sender_and_message_type) {
    struct {
        unsigned long client, type;
        bool admitted;
    } cases[] = {
        {2, 519512761, true},   // the central server's client: any type
        {2, 1, true},
        {3, 507064075, true},   // an admitted type from an ordinary client
        {3, 1994997433, true},
        {3, 519512761, false},  // only from server clients
        {3, 42, false},
    };
    EXPECT_EQ(57u, allowedMsgTypes.size());
    for (const auto& c : cases) EXPECT_EQ(c.admitted, allowRequest(c.client, c.type)) << c.client << "/" << c.type;
}

TEST_F(XmlGateway, a_refused_request_loads_nothing_and_leaves_its_texts) {
    platform::EvLogCapture log(10);
    facade.remoteClientId = 3;
    std::string xml = "<request/>", err = "caller's";
    EXPECT_EQ(100, facade.handleXMLReq(1, 519512761, xml, err, "feature", 0));
    EXPECT_EQ("<request/>", xml);
    EXPECT_EQ("caller's", err);
    EXPECT_FALSE(log.contains("Loading"));
    EXPECT_TRUE(log.contains("Error: Message type [519512761] from remote client [3] is not allowed."));
    EXPECT_TRUE(log.contains("Error: Request [519512761] from client [3] is not allowed, return DB_NODATA."));
}

// A refused request re-reads the server clients before it answers: a sender
// refused once that has since become a server client (a server package
// installed by another host) is admitted on its next request, with nobody
// refreshing the set in between and the caches' change check not due (a
// long interval, and the epoch held so that no notification moves it
// either). Own process: the access-control object's set stays there.
TEST_F(XmlGateway, a_sender_refused_once_is_admitted_once_it_has_become_a_server_client) {
    placeLibrary("TestEventManager");
    inOwnProcess([&] {
        platform::Settings::set("Database", "dCacheCheckMs", "86400000");
        facade.remoteClientId = 3;
        std::string xml = "<request/>", err;
        EXPECT_EQ(100, facade.handleXMLReq(1, 42, xml, err, "", 0));
        krdb::holdChangeEpochForTests(true);
        ASSERT_EQ(0, testproc::inAnotherProcess(path(), "INSERT INTO simInstalledPackages (ClientId, simPackageID) "
                                                        "VALUES (3, 1174)"));
        platform::EvLogCapture log(10);
        EXPECT_EQ(0, facade.handleXMLReq(1, 42, xml, err, "", 0));
        EXPECT_NE(std::string::npos, xml.find("type=42")) << xml;
        EXPECT_FALSE(log.contains("is not allowed"));
        krdb::holdChangeEpochForTests(false);
    });
}

TEST_F(XmlGateway, the_library_gets_the_record_and_the_call_as_specified) {
    placeLibrary("TestEventManager");
    inOwnProcess([&] {
        platform::EvLogCapture log(10);
        const std::string request = "<Common_UserPassword userName=\"in\"/>";
        std::string xml = request, err = "caller's";
        long rc = facade.handleXMLReq(1, 519512761, xml, err, "feat", 0x10001);
        EXPECT_EQ(0, rc);
        const size_t from = xml.find("userName=\"");
        ASSERT_NE(std::string::npos, from) << xml;
        const std::string got = xml.substr(from + 10, xml.find('"', from + 10) - from - 10);
        EXPECT_EQ("kind=1 type=519512761 feature=feat sixteen=16 word=" + std::to_string((1ull << 48) + 1) +
                      " zeros=1 flag=1 two=2 zero=0 out=0 map=1 reg=1 request=" + std::to_string(request.size()),
                  got);
        EXPECT_EQ("caller's", err);
        EXPECT_TRUE(log.contains("Enter - Input XML ["));
        EXPECT_FALSE(log.contains("Exit - Output XML"));  // never for this type
        EXPECT_EQ(1u, log.count("Successfully loaded libAppMgrEventManager.so"));

        // A second request: the optional entry points are not run again; the
        // reply is traced with its password field masked.
        xml = "<request/>";
        EXPECT_EQ(0x77, facade.handleXMLReq(1, 1979877193, xml, err, "", 0));
        EXPECT_NE(std::string::npos, xml.find("map=1 reg=1"));
        EXPECT_TRUE(log.contains("Exit - Output XML ["));
        EXPECT_TRUE(log.contains("ErrorCode [0x77]"));
        EXPECT_EQ(1u, log.count("Loading libAppMgrEventManager.so DLL."));
        for (const auto& line : log.lines()) EXPECT_EQ(std::string::npos, line.text.find("reply-secret-7f3a"));
    });
}

TEST_F(XmlGateway, a_missing_library_fails_every_call_with_a_non_zero_code) {
    inOwnProcess([&] {
        for (int i = 0; i < 2; ++i) {
            platform::EvLogCapture log(1);
            std::string xml = "<request/>", err;
            long rc = facade.handleXMLReq(1, 507317919, xml, err, "", 0);
            EXPECT_NE(0, rc);
            EXPECT_EQ("<request/>", xml);
            EXPECT_TRUE(log.contains("Loading libAppMgrEventManager.so DLL."));
            EXPECT_TRUE(log.contains("Failed to Load libAppMgrEventManager.so, " + std::to_string(rc)));
        }
    });
}

TEST_F(XmlGateway, missing_optional_entry_points_are_looked_for_on_every_call) {
    placeLibrary("TestEventManagerNoOptional");
    inOwnProcess([&] {
        for (int i = 0; i < 2; ++i) {
            platform::EvLogCapture log(1);
            std::string xml = "<request/>", err;
            EXPECT_EQ(0, facade.handleXMLReq(1, 507317919, xml, err, "", 0));
            EXPECT_NE(std::string::npos, xml.find("map=0 reg=0"));
            EXPECT_TRUE(log.contains("Failed to get proc address for loadMessageMap ["));
            EXPECT_TRUE(log.contains("Failed to get proc address for regEncryptDecryptForXml ["));
            EXPECT_EQ(i == 0 ? 1u : 0u, log.count("Loading libAppMgrEventManager.so DLL."));
        }
    });
}

TEST_F(XmlGateway, a_library_without_the_xml_entry_point_fails_the_call) {
    placeLibrary("TestEventManagerNoXmlProc");
    inOwnProcess([&] {
        platform::EvLogCapture log(1);
        std::string xml = "<request/>", err;
        EXPECT_NE(0, facade.handleXMLReq(1, 507317919, xml, err, "", 0));
        EXPECT_EQ("<request/>", xml);
        EXPECT_TRUE(log.contains("Failed to get proc address for onMsgXMLSystem ["));
    });
}

TEST_F(XmlGateway, threads_making_the_first_call_together_load_once) {
    placeLibrary("TestEventManager");
    inOwnProcess([&] {
        platform::EvLogCapture log(1);
        std::vector<std::string> replies(8, "<request/>");
        std::vector<long> codes(8, -1);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                AdaptersInterfaceDB own;
                std::string err;
                codes[i] = own.handleXMLReq(1, 507317919, replies[i], err, "", 0);
            });
        for (auto& t : threads) t.join();
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(0, codes[i]);
            EXPECT_NE(std::string::npos, replies[i].find("map=1 reg=1")) << replies[i];
        }
        EXPECT_EQ(1u, log.count("Loading libAppMgrEventManager.so DLL."));
    });
}

TEST_F(XmlGateway, http_proxy_settings_through_the_library) {
    placeLibrary("TestEventManager");
    inOwnProcess([&] {
        App::GetHTTPProxySettingsReq req;
        App::HTTPProxySettings settings;
        std::string err;
        facade.remoteClientId = 3;  // the request type is admitted from any client
        EXPECT_EQ(0, facade.GetHTTPProxySettings(req, settings, err));
        EXPECT_EQ("proxy.example.net", settings.getstring(1, 1, 0, 0));
        EXPECT_EQ(3128, settings.getint64(2, 0, 0));
        EXPECT_EQ(2, settings.getint64(3, 0, 0));
    });
}

// ---- the generic request --------------------------------------------------------

class GenericRequest : public XmlGateway {
protected:
    void SetUp() override {
        XmlGateway::SetUp();
        const char* params = "@messageId int, @inputXml nvarchar(max)";
        procedure("TestGatewayEchoHandler", params,
                  "IF @inputXml LIKE N'%clientId=\"9\"%'\n"
                  "    SELECT N'not xml at all'\n"
                  "ELSE\n"
                  "    SELECT N'<App_HTTPProxySettings hostName=\"echo.example\" port=\"8080\"/>'");
        sql("CREATE TABLE GatewayMarker (id INTEGER)");
        procedure("TestGatewayMarkerHandler", params,
                  "INSERT INTO GatewayMarker (id) VALUES (1)\nSELECT N'<App_HTTPProxySettings/>'");
    }
};

TEST_F(GenericRequest, round_trip_undecodable_reply_and_refusal) {
    App::GetHTTPProxySettingsReq req;
    CNMessageBase* reply = nullptr;
    std::string err;
    facade.remoteClientId = 3;
    ASSERT_EQ(0u, facade.processXMLRequest(req, reply, err, nullptr)) << err;
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("echo.example", reply->getstring(1, 1, 0, 0));
    delete reply;

    req.setint64(1, 1, 9, 0, 0);
    reply = nullptr;
    EXPECT_EQ(0xB0002u, facade.processXMLRequest(req, reply, err, nullptr));
    EXPECT_EQ(nullptr, reply);
    EXPECT_EQ("XML Message unserilization failed", err);

    // A type an ordinary client may not send: refused before anything runs.
    CNMessageBase other(30, 418);  // App::FirewallExtendedProperties, whose handler leaves a marker
    ASSERT_EQ(kRefusedType, other.getTagID());
    CNMessageBase* untouched = reinterpret_cast<CNMessageBase*>(0x1);
    err.clear();
    EXPECT_EQ(100u, facade.processXMLRequest(other, untouched, err, nullptr));
    EXPECT_EQ(reinterpret_cast<CNMessageBase*>(0x1), untouched);
    EXPECT_NE(std::string::npos, err.find("is not allowed from client [3]"));
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM GatewayMarker"));
}

// ---- related companies -----------------------------------------------------------

TEST_F(XmlGateway, related_companies) {
    sql("INSERT INTO APP_CompanyClientAssoc (companyId, clientId) VALUES (100, 3), (100, 4), (200, 5)");
    struct {
        unsigned long a, b;
        bool related;
    } cases[] = {{3, 4, true}, {3, 5, false}};
    for (const auto& c : cases) {
        int code = -1;
        std::string err = "x";
        EXPECT_EQ(c.related, facade.checkClientsBelongToRelatedCompanies(c.a, c.b, code, err, nullptr));
        EXPECT_EQ(0, code);
        EXPECT_EQ("", err);
    }
    // A procedure answering 2 with its own code and message: no, and both reported.
    procedure("AppCheckClientsBelongToRelatedCompanies", "@a bigint, @b bigint", "SELECT 2, 7, N'own message'");
    int code = -1;
    std::string err;
    EXPECT_FALSE(facade.checkClientsBelongToRelatedCompanies(3, 4, code, err, nullptr));
    EXPECT_EQ(7, code);
    EXPECT_EQ("own message", err);

    // A caller's transaction is left open.
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    EXPECT_FALSE(facade.checkClientsBelongToRelatedCompanies(3, 4, code, err, &tran));
    EXPECT_TRUE(tran.isStarted());
    EXPECT_EQ(0, tran.rollbackTran());

    // The guard cannot start: no, and the guard's code.
    krdb::DBfault::failNth(krdb::DBfault::Start, 1, 2000131, "cannot start");
    code = -1;
    EXPECT_FALSE(facade.checkClientsBelongToRelatedCompanies(3, 4, code, err, nullptr));
    EXPECT_EQ(2000131, code);
}

}  // namespace
