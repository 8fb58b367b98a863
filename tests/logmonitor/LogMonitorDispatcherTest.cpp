// The log-monitoring request dispatcher: its five own message types, an
// unknown type and requests that do not parse (result, reply, log line), and
// the upload status with the cross-process wake-up event, seen from another
// process. The procedures answer from small bodies of the test's own.
#include "../support/TestDatabase.h"

#include "db/layer/DBcodes.h"
#include "event/EvLog.h"
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "util/FXNamedEvent.h"
#include "util/Settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string kDecl = "<?xml version='1.0' encoding='utf-8' ?>";
const char* const kWakeUp = "LogMoitoringCIThread_WakeUpEvent";
const char* const kSource = "LogMonitorInterfaceDB::handleXMLReq";

class LogMonitorDispatcher : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        char tmpl[] = "/tmp/lm-events-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        m_events = tmpl;
        platform::Settings::set("Base", "dTESSARTEMPDIR", m_events);
        // The request text, made visible: angle brackets as square ones.
        const char* seen = "SELECT N'<seen>' + REPLACE(REPLACE(@request, N'<', N'['), N'>', N']') + N'</seen>'";
        procedure("LMGetUnloadedCoresTimeInterval", "@first int, @request nvarchar(max), @third nvarchar(max)", seen);
        procedure("LMGetCloudAndMonitoringPolicyList", "@first int, @request nvarchar(max), @third nvarchar(max)",
                  seen);
        procedure("GetLMGetListOfPolicyAssociatedToCloudClient", "@request nvarchar(max)", seen);
        procedure("LMGetSearchAlertAndInfo", "@clientId int",
                  "SELECT N'<alerts client=\"' + CAST(@clientId AS nvarchar(12)) + N'\"/>'");
        sql("CREATE TABLE IF NOT EXISTS LMTestUpload (requestId TEXT, status INTEGER)");
        procedure("APPLMUploadInfo",
                  "@p1 int, @p2 int, @p3 int, @p4 int, @p5 int, @requestId nvarchar(max), @p7 nvarchar(max), "
                  "@p8 int, @status int, @p10 int, @p11 nvarchar(max)",
                  "INSERT INTO LMTestUpload (requestId, status) VALUES (@requestId, @status)\n"
                  "SELECT 0 AS o_errorCode");
    }
    void TearDown() override {
        FXNamedEvent::remove(kWakeUp);
        platform::Settings::unset("Base", "dTESSARTEMPDIR");
        std::system(("rm -rf '" + m_events + "'").c_str());
        TestDatabase::TearDown();
    }
    // Whether the wake-up event is set now (the check takes the setting).
    bool eventSet() {
        FXNamedEvent e(kWakeUp, 0);
        return e.wait(0);
    }

    LogMonitorInterfaceDB lm;
    std::string m_events;
};

std::string upload(const char* requestId, int status) {
    std::string x = "<LogMonitoring_LMUpdateUploadedFileStatus";
    if (requestId) x += std::string(" requestId=\"") + requestId + "\"";
    return x + " status=\"" + std::to_string(status) + "\"/>";
}

TEST_F(LogMonitorDispatcher, message_types_it_answers_itself_and_those_it_does_not) {
    const struct {
        const char* what;
        unsigned long type;
        std::string request;
        unsigned int rc;
        std::string reply;
        const char* logged;  // a line under the dispatcher's source, or null for none
    } cases[] = {
        {"re-index time ranges", 0x23EE14F7, "<r a='x'/>", 0, kDecl + "<seen>[r a='x'/]</seen>", nullptr},
        {"clouds and policies", 0x23ED624E, "<q/>", 0, kDecl + "<seen>[q/]</seen>", nullptr},
        {"policies of a cloud client", 0x2387DF1B, "<c id=\"4\"/>", 0, kDecl + "<seen>[c id=\"4\"/]</seen>",
         nullptr},
        {"search alert of a client", 0x23652B4B, "<LogMonitoring_LMSearchAlertReq clientId=\"7\"/>", 0,
         kDecl + "<alerts client=\"7\"/>", nullptr},
        {"search alert without a client", 0x23652B4B, "<LogMonitoring_LMSearchAlertReq/>", 0, "", nullptr},
        {"search alert that does not parse", 0x23652B4B, "<not closed", 0, "", nullptr},
        {"upload status", 0x23425658, upload("r-1", 2), 0, upload("r-1", 2), nullptr},
        {"upload status that does not parse", 0x23425658, "<LogMonitoring_Other/>", 0xB0002,
         "<LogMonitoring_Other/>", "LM update upload XML serialize failed"},
        {"upload status without request id", 0x23425658, upload(nullptr, 2), 0xB0002, upload(nullptr, 2),
         "LM update upload XML No request id is set"},
        {"unknown type", 0x12345678, "<anything/>", 0, "<anything/>", nullptr},
        {"a known type in the low 32 bits only", 0x123EE14F7ul, "<anything/>", 0, "<anything/>", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::EvLogCapture log(10);
        std::string xml = c.request;
        EXPECT_EQ(c.rc, lm.logMonitoringOperation(2, c.type, xml));
        EXPECT_EQ(c.reply, xml);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged, kSource));
        } else {
            EXPECT_FALSE(log.contains("", kSource)) << "nothing logged";
        }
    }
}

TEST_F(LogMonitorDispatcher, a_failing_xml_fetch_answers_an_empty_reply) {
    const struct {
        unsigned long type;
        unsigned int rc;  // the re-index request succeeds whatever the procedure does
    } cases[] = {{0x23EE14F7, 0}, {0x23ED624E, 0xFFFFFFFF}, {0x2387DF1B, 0xFFFFFFFF}};
    for (const auto& c : cases) {
        krdb::DBfault::failNth(krdb::DBfault::Xml, 1);
        std::string xml = "<request/>";
        EXPECT_EQ(c.rc, lm.logMonitoringOperation(2, c.type, xml)) << std::hex << c.type;
        EXPECT_EQ("", xml);
        krdb::DBfault::reset();
    }
}

TEST_F(LogMonitorDispatcher, upload_status_is_recorded_and_only_status_1_wakes_the_indexer) {
    std::string xml = upload("r-2", 2);
    ASSERT_EQ(0u, lm.logMonitoringOperation(2, 0x23425658, xml));
    EXPECT_EQ(std::vector<std::string>{"r-2 2"}, queryRows("SELECT requestId, status FROM LMTestUpload"));
    EXPECT_FALSE(eventSet());

    // Another process waits on the event; setting it wakes that process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool woken = false;
        try {
            FXNamedEvent e(kWakeUp, 0);
            woken = e.wait(60000);
        } catch (...) {
        }
        _exit(woken ? 0 : 1);
    }
    xml = upload("r-3", 1);
    EXPECT_EQ(0u, lm.logMonitoringOperation(2, 0x23425658, xml));
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the waiting process woke";
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM LMTestUpload WHERE requestId = 'r-3' AND status = 1"));
}

TEST_F(LogMonitorDispatcher, upload_status_failures) {
    {
        // The event cannot be opened: logged, the status still recorded.
        platform::Settings::set("Base", "dTESSARTEMPDIR", m_events + "/missing");
        platform::EvLogCapture log(10);
        std::string xml = upload("r-4", 1);
        EXPECT_EQ(0u, lm.logMonitoringOperation(2, 0x23425658, xml));
        EXPECT_TRUE(log.contains("Failed to set wake up call", kSource));
        EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM LMTestUpload WHERE requestId = 'r-4'"));
        platform::Settings::set("Base", "dTESSARTEMPDIR", m_events);
    }
    {
        platform::EvLogCapture log(10);
        krdb::DBfault::failNth(krdb::DBfault::Open, 1);
        std::string xml = upload("r-5", 1);
        EXPECT_EQ(0xFFFFFFFFu, lm.logMonitoringOperation(2, 0x23425658, xml));
        EXPECT_TRUE(log.contains("Error updateing lm upload info RetCode [", kSource));
        EXPECT_FALSE(eventSet()) << "a failed update wakes nobody";
    }
}

// An upload status whose write loses a conflict (its commit answers busy)
// runs again from its start: recorded once, the indexer woken, the reply the
// request. With no run left, the answer is the handler's failure as ever,
// nothing is recorded and nobody is woken.
TEST_F(LogMonitorDispatcher, an_upload_status_that_loses_a_conflict_runs_again) {
    const struct {
        const char* requestId;
        const char* runsAgain;  // [Database] dConflictRetries
        unsigned result;
        int recorded;
    } cases[] = {{"c-1", "0", 0xFFFFFFFFu, 0}, {"c-2", "3", 0u, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requestId);
        platform::Settings::set("Database", "dConflictRetries", c.runsAgain);
        platform::EvLogCapture log(10);
        krdb::DBfault::failNth(krdb::DBfault::Commit, 1, DB_ERR_BUSY);
        std::string xml = upload(c.requestId, 1);
        EXPECT_EQ(c.result, lm.logMonitoringOperation(2, 0x23425658, xml));
        krdb::DBfault::reset();
        EXPECT_EQ(upload(c.requestId, 1), xml);
        EXPECT_EQ(c.recorded, log.contains("runs again"));
        EXPECT_EQ(c.recorded,
                  queryNumber(std::string("SELECT COUNT(*) FROM LMTestUpload WHERE requestId = '") + c.requestId + "'"));
        EXPECT_EQ(c.recorded == 1, eventSet());
    }
    platform::Settings::unset("Database", "dConflictRetries");
}

// On an engine that notifies, status 1 also tells listeners on other hosts,
// when the write commits: never for another status, nor for a write rolled
// back. A notification of the test's own, sent last, marks that every one
// before it has arrived (the server delivers them in commit order).
TEST_F(LogMonitorDispatcher, upload_status_1_notifies_listeners_when_its_write_commits) {
    std::unique_ptr<krdb::engine::DriverConnection> listener = owndb::open(path());
    ASSERT_TRUE(listener);
    if (listener->listen("logmonitoring_ci_wakeup") != krdb::engine::code::kOk)
        GTEST_SKIP() << "this engine has no notifications: the named event alone wakes the indexer";
    ASSERT_EQ(krdb::engine::code::kOk, listener->listen("lm_test_marker"));
    const struct {
        const char* requestId;
        int status;
        bool failCommit;
        int woken;
    } cases[] = {{"n-1", 2, false, 0}, {"n-2", 1, false, 1}, {"n-3", 1, true, 0}, {"n-4", 3, false, 0},
                 {"n-5", 1, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requestId);
        if (c.failCommit) krdb::DBfault::failNth(krdb::DBfault::Commit, 1);
        std::string xml = upload(c.requestId, c.status);
        EXPECT_EQ(c.failCommit ? 0xFFFFFFFFu : 0u, lm.logMonitoringOperation(2, 0x23425658, xml));
        krdb::DBfault::reset();
        ASSERT_EQ(krdb::engine::code::kOk, owndb::open(path())->exec("NOTIFY lm_test_marker"));
        int woken = 0;
        bool marked = false;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::vector<std::string> channels;
        while (!marked && std::chrono::steady_clock::now() < giveUp) {
            ASSERT_EQ(krdb::engine::code::kOk, listener->takeNotifications(200, channels));
            for (const std::string& ch : channels) {
                if (marked) ADD_FAILURE() << ch << " after the marker";
                if (ch == "lm_test_marker") marked = true;
                else if (ch == "logmonitoring_ci_wakeup") ++woken;
            }
        }
        ASSERT_TRUE(marked);
        EXPECT_EQ(c.woken, woken);
        EXPECT_EQ(c.failCommit ? 0 : 1,
                  queryNumber(std::string("SELECT COUNT(*) FROM LMTestUpload WHERE requestId = '") + c.requestId + "'"));
    }
}

}  // namespace
