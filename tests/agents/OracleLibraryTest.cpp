// The Oracle object library loaded for real by its logical name from a
// test's library directory (a small library of the test tree): the six
// library operations, the configuration keys an agent may read, and the
// four requests the dispatcher hands to the library directly.
#include "../support/TestDatabase.h"

#include "agents/DBUtil.h"
#include "agents/WlaBackupInterfaceDB.h"
#include "event/EvLog.h"
#include "util/CZuLibrary.h"
#include "util/Settings.h"
#include "xmlmsg/MessageCatalog.h"
#include "xmlmsg/Messages.h"

#include <fstream>
#include <functional>
#include <memory>
#include <string>

// Declared by hand with C linkage. It returns an untyped pointer, so the caller must know which
// interface belongs to the code it passes.
extern "C" void* getLibraryInterface(int code);

namespace {

using platform::EvLogCapture;

// Gives the name hash that the accessors take together with the field number; the two have to
// denote the same field.
uint32_t id(const char* name) { return xmlmsg::nameHash24(name); }

// Starts each test with an empty library directory. A test that needs the library calls
// placeLibrary itself, so it can first check what happens without one.
class OracleLibraryTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // A directory of its own per test: a library file is loaded once per
        // path for the process, and each test chooses its own variant.
        char tmpl[] = "/tmp/appmgrdb-oralib-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        m_libDir = tmpl;
        platform::Settings::set("Base", "sLibraryDir", m_libDir);
        // Code 14 has to yield a WlaBackupInterface, as the cast from void* is not checked. The
        // fixture owns the object and deletes it after TearDown, when the directory and the
        // settings are already gone.
        agent.reset(static_cast<WlaBackupInterface*>(getLibraryInterface(14)));
    }
    void TearDown() override {
        platform::Settings::unset("Base", "sLibraryDir");
        platform::Settings::unset("DatabaseAgents", "sReadableKeys");
        // Clears every key the tests may have set, whether or not this one did, because settings
        // are shared by the process and a leftover value would change the key lookups of a later
        // test.
        for (const char* k : {"JMOraclePort", "sOracleHome", "sDbPassword"}) platform::Settings::unset("Veveroz", k);
        std::string cmd = "rm -rf '" + m_libDir + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << m_libDir;
        TestDatabase::TearDown();
    }
    // Places a build of the test library under the library's logical name.
    void placeLibrary(const char* variant = "TestOracleObjectApi") {
        std::ifstream in(std::string(TEST_MODULE_DIR) + "/lib" + variant + ".so", std::ios::binary);
        // The target name is the same for each variant, so the code under test cannot tell which
        // build it gets, and only one variant can be in place at a time.
        std::ofstream out(m_libDir + "/" + CZuLibrary::GetLibraryNameForName(kOracleObjectLibrary), std::ios::binary);
        out << in.rdbuf();
        // An empty or missing build fails here, with its name, and not later as a puzzling load
        // error. Being fatal, the assert leaves only this function; the test itself goes on.
        ASSERT_TRUE(in && out) << variant;
    }
    // The string is both input and output: it holds the reply if one was written, otherwise the
    // request as sent.
    unsigned int send(unsigned long type, std::string& xml) { return agent->handleXMLRequest(0, type, xml); }

    std::string m_libDir;
    std::unique_ptr<WlaBackupInterface> agent;
};

// One library operation on a request for an instance: its result and the
// answer it wrote, as text.
struct LibraryOperation {
    // The log tag and the exported symbol are kept apart because they can differ, as in
    // getDataSize against GetDataSize.
    const char* tag;
    const char* entryPoint;
    // Builds the request, makes the call and returns its code. The answer is written after a
    // failed call too, so it means something only when the code is 0.
    std::function<int(int64_t instance, std::string& answer)> run;
    const char* expected;  // the answer for instance 7
};

// Reads a numeric field at the top level of any message type, pairing the field number with the
// hash of its name.
template <class M>
int64_t num(M& m, int no, const char* name) {
    return m.getint64(no, m.getTagID(), id(name));
}

// Tests also pick entries by position: 1 is GetObjectList, 3 CheckBkpPhaseSkip and 4 GetDataSize.
// Insert new operations at the end, or adjust those indexes.
const LibraryOperation kOperations[] = {
    {"OraDBUtil::UpdateRepository", "UpdateRepository",
     [](int64_t instance, std::string& answer) {
         Wla::OraDatabase m;
         m.setint64(1, 1, instance, m.getTagID(), id("instanceId"));
         int rc = OraDBUtil().UpdateRepository(m);
         answer = std::to_string(num(m, 3, "dbId"));
         return rc;
     },
     "70"},
    {"OraDBUtil::GetObjectList", "GetObjectList",
     [](int64_t instance, std::string& answer) {
         Wla::OraObjectList m;
         m.setint64(1, 1, instance, m.getTagID(), id("instanceId"));
         int rc = OraDBUtil().GetObjectList(m);
         // Appends where the other entries assign, so the caller has to pass an empty string if it
         // wants to compare the result.
         for (const std::string& o : m.getliststring(2, 2, m.getTagID(), id("objects"))) answer += o + ";";
         return rc;
     },
     "SYSTEM;USERS;"},
    {"OraDBUtil::GetDatabaseContent", "GetDatabaseContent",
     [](int64_t instance, std::string& answer) {
         Wla::OraDatabaseContent m;
         m.setint64(1, 1, instance, m.getTagID(), id("instanceId"));
         m.setint64(2, 2, 1, m.getTagID(), id("contentFlag"));
         int rc = OraDBUtil().GetDatabaseContent(m);
         // Only the number of table spaces is compared, not their content.
         answer = std::to_string(m.getlistobject(3, 3, m.getTagID(), id("tableSpaces")).size());
         return rc;
     },
     "2"},
    {"OraDBUtil::CheckBkpPhaseSkip", "CheckBkpPhaseSkip",
     [](int64_t instance, std::string& answer) {
         Wla::OraBkpPhaseCheck m;
         m.setint64(1, 1, instance, m.getTagID(), id("instanceId"));
         int rc = OraDBUtil().CheckBkpPhaseSkip(m);
         answer = std::to_string(num(m, 2, "skipPhase"));
         return rc;
     },
     "1"},
    {"OraDBUtil::getDataSize", "GetDataSize",
     [](int64_t instance, std::string& answer) {
         Wla::OraDataSize m;
         m.setint64(1, 1, instance, m.getTagID(), id("instanceId"));
         int rc = OraDBUtil().GetDataSize(m);
         answer = std::to_string(num(m, 2, "dataSize"));
         return rc;
     },
     "7168"},
    {"OraDBUtil::SetBrowseError", "SetBrowseError",
     [](int64_t instance, std::string& answer) {
         Wla::OraBrowseError m;
         m.setint64(1, 1, instance, m.getTagID(), id("instanceId"));
         int rc = OraDBUtil().SetBrowseError(m);
         answer = m.getstring(2, 2, m.getTagID(), id("errorString"));
         return rc;
     },
     "browse error recorded"},
};

// Instance 7 succeeds for each operation. A negative instance makes the test library fail with the
// positive number as errno, so -5 must show up as 5 in the log while the operation itself returns
// -1.
TEST_F(OracleLibraryTest, each_operation_answers_through_the_library_or_fails_with_its_errno) {
    placeLibrary();
    for (const LibraryOperation& op : kOperations) {
        SCOPED_TRACE(op.entryPoint);
        EvLogCapture log;
        std::string answer;
        EXPECT_EQ(0, op.run(7, answer));
        EXPECT_EQ(op.expected, answer);
        EXPECT_TRUE(log.contains("Before Loading [libOracleObjectAPI.so]", op.tag));
        // Drops the messages of the successful call, so the failure text has to come from the
        // second one.
        log.clear();
        EXPECT_EQ(-1, op.run(-5, answer));  // the library sets errno 5
        EXPECT_TRUE(log.contains(std::string("Function call ") + op.entryPoint + " failed with an errorCode = [5]",
                                 op.tag));
    }
    // The object list also says when it calls and when the call is done.
    EvLogCapture log;
    std::string answer;
    kOperations[1].run(7, answer);
    EXPECT_TRUE(log.contains("Calling GetObjectList API", "OraDBUtil::GetObjectList"));
    EXPECT_TRUE(log.contains("GetObjectList API done", "OraDBUtil::GetObjectList"));
}

TEST_F(OracleLibraryTest, a_library_that_is_not_there_or_lacks_the_entry_point_is_refused) {
    EvLogCapture log;
    std::string answer;
    // No library has been placed yet, and the result is -2. A library that loads but fails, or
    // lacks the symbol, gives -1 instead, so callers can tell the two apart.
    for (const LibraryOperation& op : kOperations) EXPECT_EQ(-2, op.run(7, answer)) << op.entryPoint;
    EXPECT_TRUE(log.contains("Failed to load library [libOracleObjectAPI.so] error [", "OraDBUtil::getDataSize"));

    // Uses the same directory and file name that just failed to load. The later calls reach this
    // library, which shows that a failed load does not block a new attempt.
    placeLibrary("TestOracleObjectApiNoDataSize");
    log.clear();
    EXPECT_EQ(-1, kOperations[4].run(7, answer));
    EXPECT_TRUE(log.contains("Could not get address for symbol [GetDataSize] in library [libOracleObjectAPI.so]"));
    EXPECT_EQ(0, kOperations[3].run(7, answer));  // the rest of that library still answers
    EXPECT_EQ("1", answer);
}

// ---- configuration keys

TEST_F(OracleLibraryTest, only_readable_keys_are_served_from_the_central_settings) {
    platform::Settings::set("Veveroz", "JMOraclePort", "1521");
    platform::Settings::set("Veveroz", "sDbPassword", "hunter-two-secret");
    // The spaces and the lower case are deliberate: entries must match after trimming and without
    // regard to case, so " jmoracleport " still allows JMOraclePort.
    platform::Settings::set("DatabaseAgents", "sReadableKeys", " jmoracleport , sOracleHome");
    struct Case {
        const char* key;
        const char* sent;
        const char* expected;
    };
    // The request is filled from this table and the answers are compared by index, so the reply
    // must keep the order of the keys.
    const Case cases[] = {
        {"JMOraclePort", "", "1521"},                  // listed (case aside) and set
        {"sOracleHome", "/sent/home", "/sent/home"},   // listed, not set: as sent
        {"sDbPassword", "as sent", "as sent"},         // set, not listed: never read
        {"sOther", "", ""},
    };
    Wla::RegKeyList list;
    // This is a reference into the message, so the push_back calls below fill the request itself.
    std::vector<CNMessageBase>& keys = list.getlistobject(1, 1, list.getTagID(), id("regKeys"), true);
    for (const Case& c : cases) {
        Wla::RegKey k;
        k.setstring(1, 1, c.key, k.getTagID(), id("keyName"));
        k.setstring(2, 2, c.sent, k.getTagID(), id("value"));
        keys.push_back(k);
    }
    // The text is kept because a second request is parsed from it further down, with the values as
    // first sent and not as answered.
    std::string xml;
    ASSERT_EQ(0, list.serialize(xml));
    Wla::RegKeyList request;
    ASSERT_EQ(0, request.unserialize(xml));

    EvLogCapture log(10);
    EXPECT_EQ(0, OraDBUtil().FetchRegKeys(request));
    std::vector<CNMessageBase>& answered = request.getlistobject(1, 1, request.getTagID(), id("regKeys"));
    // Fatal on purpose, since the loop uses the same index for `cases` and a longer answer would
    // read past its end.
    ASSERT_EQ(4u, answered.size());
    for (size_t i = 0; i < answered.size(); ++i)
        EXPECT_EQ(cases[i].expected, answered[i].getstring(2, 2, answered[i].getTagID(), id("value"))) << cases[i].key;
    EXPECT_TRUE(log.contains("fetching key [JMOraclePort] value [1521]", "OraDBUtil::FetchRegKeys"));
    EXPECT_TRUE(log.contains("key [sOracleHome]  not found"));
    EXPECT_TRUE(log.contains("key [sDbPassword]  not found"));
    // A key that is set but not listed must not leak its value into the log either; the log names
    // the key alone.
    EXPECT_EQ(0u, log.count("hunter-two-secret"));

    // Nothing listed: nothing served. An empty list answers 0 and stays empty.
    platform::Settings::unset("DatabaseAgents", "sReadableKeys");
    Wla::RegKeyList again;
    ASSERT_EQ(0, again.unserialize(xml));
    EXPECT_EQ(0, OraDBUtil().FetchRegKeys(again));
    // Entry 0 is JMOraclePort, which was sent empty. Its setting still holds 1521, so the empty
    // answer shows that the list of readable keys decides, not the presence of a value.
    EXPECT_EQ("", again.getlistobject(1, 1, again.getTagID(), id("regKeys"))[0].getstring(2, 2, Wla::RegKey().getTagID(),
                                                                                          id("value")));
    Wla::RegKeyList empty;
    EXPECT_EQ(0, OraDBUtil().FetchRegKeys(empty));
    std::string emptyXml;
    EXPECT_EQ(0, empty.serialize(emptyXml));
    EXPECT_EQ(0u, empty.getlistobject(1, 1, empty.getTagID(), id("regKeys")).size());
}

// ---- the rows the library answers directly

constexpr unsigned long kRacHost = 0x16E1C978, kBlockTracking = 0x1653DD76, kRedirect = 0x163BA6BD,
                        kProxyDir = 0x1658CA96;

// Both request types follow one pattern: on success the request comes back with the answer added
// as an attribute, and on any failure the string stays exactly as it was sent.
TEST_F(OracleLibraryTest, the_rac_rows_answer_with_the_filled_request_or_keep_it) {
    struct Case {
        unsigned long type;
        const char* request;
        const char* answerField;
        const char* answer;
    };
    const Case cases[] = {
        {kRacHost, "<Wla_GetRacJobControlHostReq instanceId=\"%d\"/>", "controlHost", "racnode-1"},
        {kBlockTracking, "<Wla_DisableBlockLevelOnRacNodeWorkQReq instanceId=\"%d\" nodeName=\"n1\"/>", "disabled", "1"},
    };
    // Puts the instance number into the request text. The longest format here is well under the
    // 256 bytes of the buffer, and snprintf would cut a longer one without an error.
    auto request = [](const char* format, int instance) {
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, format, instance);
        return std::string(buffer);
    };
    // Without the library: -2 itself, the request kept.
    for (const Case& c : cases) {
        std::string xml = request(c.request, 7);
        // The return type is unsigned, so -2 arrives as 0xFFFFFFFE, and the -1 of a failed call
        // further down as 0xFFFFFFFF.
        EXPECT_EQ(0xFFFFFFFEu, send(c.type, xml));
        EXPECT_EQ(request(c.request, 7), xml);
    }
    placeLibrary();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answerField);
        std::string xml = request(c.request, 7);
        EXPECT_EQ(0u, send(c.type, xml));
        EXPECT_NE(std::string::npos, xml.find(std::string(c.answerField) + "=\"" + c.answer + "\"")) << xml;

        EvLogCapture log;
        // Instance -13 makes the test library fail with errno 13. The number appears in the log
        // only; the caller sees -1.
        xml = request(c.request, -13);
        EXPECT_EQ(0xFFFFFFFFu, send(c.type, xml));
        EXPECT_EQ(request(c.request, -13), xml);
        EXPECT_TRUE(log.contains("failed with an errorCode = [13]", "WlaBackupInterfaceDB :: handleXMLReq"));

        // Text that cannot be parsed has its own code, distinct from the library failures, and is
        // handed back untouched.
        xml = "<not closed";
        EXPECT_EQ(0xB0002u, send(c.type, xml));
        EXPECT_EQ("<not closed", xml);
    }
}

TEST_F(OracleLibraryTest, the_redirect_row_needs_both_inputs_and_writes_its_reply_even_after_a_failed_call) {
    placeLibrary();
    struct Case {
        const char* what;
        std::string request;
        unsigned int expected;
        bool replyWritten;
    };
    // The job id 4294967301 is 2^32 + 5, so any step that cut it to 32 bits would turn it into 5
    // and show up in the returned path. The OS type -22 makes the call fail with errno 22, yet the
    // expected result is 0 with a reply.
    const Case cases[] = {
        {"no OS type", "<Wla_OracleDB2DatabasePaths restoreJobId=\"4294967301\"/>", 0xFFFFFFFFu, false},
        {"no job", "<Wla_OracleDB2DatabasePaths osType=\"1\"/>", 0xFFFFFFFFu, false},
        {"failing call", "<Wla_OracleDB2DatabasePaths restoreJobId=\"4294967301\" osType=\"-22\"/>", 0u, true},
        {"success", "<Wla_OracleDB2DatabasePaths restoreJobId=\"4294967301\" osType=\"1\"/>", 0u, true},
        {"not XML", "restoreJobId", 0xB0002u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string xml = c.request;
        EvLogCapture log;
        EXPECT_EQ(c.expected, send(kRedirect, xml));
        // Without a reply the request must come back unchanged, and there is nothing to parse, so
        // the remaining checks are skipped.
        if (!c.replyWritten) {
            EXPECT_EQ(c.request, xml);
            continue;
        }
        Wla::OracleDB2DatabasePaths reply;
        ASSERT_EQ(0, reply.unserialize(xml)) << xml;
        // The path carries the job id as sent, and it is expected after the failing call as well
        // as after the successful one.
        EXPECT_EQ((std::vector<std::string>{"/restore/4294967301/system01.dbf"}),
                  reply.getliststring(3, 3, reply.getTagID(), id("paths")));
        // The entry point changed the job id in place.
        EXPECT_EQ(4294967301LL | (1LL << 40), reply.getint64(1, reply.getTagID(), id("restoreJobId")));
        // Compares two truth values: the failure must be logged for the failing call and must not
        // be logged for the successful one.
        EXPECT_EQ(std::string(c.what) == "failing call",
                  log.contains("Function call GetOracleRedirectPaths failed with an errorCode = [22]"));
    }
}

// The return value says nothing about success here, so a caller has to look at the reply: either
// the directory element or an error response with code and text.
TEST_F(OracleLibraryTest, the_proxy_install_directory_row_always_answers_0_and_carries_its_failure) {
    struct Reply {
        long long code;
        std::string text;
    };
    // Parses the failure form of the reply. The success form is compared as plain text below,
    // since it is a different element.
    auto readReply = [](const std::string& xml) {
        Wla::GetProxyDBInstallDirResp r;
        EXPECT_EQ(0, r.unserialize(xml)) << xml;
        CNMessageBase& e = r.getObjectAccessor(false, false, 1, 1, r.getTagID(), id("errResp"), 22, 422);
        return Reply{e.getint64(1, e.getTagID(), id("errorCode")), e.getstring(2, 2, e.getTagID(), id("errorString"))};
    };
    std::string xml = "<Wla_GetProxyDBInstallDirReq clientId=\"3\"/>";
    EvLogCapture log;
    EXPECT_EQ(0u, send(kProxyDir, xml));
    Reply r = readReply(xml);
    // The codes are the reverse of those of the operations above: here a library that cannot be
    // loaded gives -1 and a failed call gives -2.
    EXPECT_EQ(-1, r.code);
    // rfind with position 0 matches only at the start of the text, which makes this a prefix
    // check; what follows the bracket depends on the system.
    EXPECT_EQ(0u, r.text.rfind("Failed to load library OracleObjectAPI.dll error = [", 0)) << r.text;
    EXPECT_EQ(std::string::npos, r.text.find("error = [0]")) << "errno is reported, and it is not 0";

    placeLibrary();
    // The request is written anew because the previous call replaced the string with its reply.
    xml = "<Wla_GetProxyDBInstallDirReq clientId=\"3\"/>";
    EXPECT_EQ(0u, send(kProxyDir, xml));
    // The whole text is compared, so a successful reply must carry nothing but the directory, not
    // even an empty error entity.
    EXPECT_EQ("<Wla_ProxyDBInstallDir installDir=\"/opt/oracle/proxy\"/>", xml);

    xml = "<Wla_GetProxyDBInstallDirReq mode=\"fail\"/>";
    EXPECT_EQ(0u, send(kProxyDir, xml));
    r = readReply(xml);
    EXPECT_EQ(-2, r.code);
    EXPECT_EQ("Function call GetProxyDBInstallDir failed with an errorCode = [13]", r.text);
}

}  // namespace
