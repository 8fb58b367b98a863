// The dispatcher rows answered by a utility operation, through the object
// the factory hands out (code 14) on a real database: what each row writes
// back and returns on success, on a request it cannot read and on a failed
// operation.
#include "../support/TestDatabase.h"

#include "agents/DBUtil.h"
#include "agents/WlaBackupInterfaceDB.h"
#include "event/EvLog.h"
#include "util/CZuLibrary.h"
#include "util/Settings.h"
#include "xmlmsg/Messages.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Sends the object returned by getLibraryInterface(14) a numeric message type and an XML string
// that serves as both request and reply, then checks the return value, the string left behind and
// the log. Calls go through the fixture's send(), after SetUp has inserted the referenced rows and
// filled a private library directory. Types that share one pattern are driven from the
// kRequestRows table, and the others have tests of their own. Order matters in two places: a log
// capture must exist before the call whose lines it checks, and a backup must be recorded through
// the entry type before a query can find it.
extern "C" void* getLibraryInterface(int code);

using platform::EvLogCapture;

namespace {

// The types whose replies do not fit the kRequestRows pattern. The refusal test joins these four
// with the table's types, so a new type belongs in one place or the other to be covered there.
constexpr unsigned long kDiscover = 0x161DC363, kCatalogueEntry = 0x16B51747, kCatalogueQuery = 0x162A1085,
                        kRepository = 0x16B90E59;

class UtilityRowsTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // The factory returns a bare void*, so this cast is unchecked and depends on code 14
        // giving a WlaBackupInterface. The unique_ptr takes ownership, and the object lives until
        // the fixture is destroyed, which is after TearDown.
        agent.reset(static_cast<WlaBackupInterface*>(getLibraryInterface(14)));
        // Client 3 and archive file 11 are the ids that backup() puts in clientId and archFileId.
        // Change them together.
        sql("INSERT INTO APP_Client (id, name, net_hostname) VALUES (3, 'syb1', 'syb1.net')");
        sql("INSERT INTO archFile (id, orvaneId, archGroupId, createTime) VALUES (11, 2, 7, 0)");
        // The Oracle object library: the test build, in a directory of this test's own.
        char tmpl[] = "/tmp/appmgrdb-rows-XXXXXX";
        // mkdtemp replaces the six X characters in place, which is why tmpl is a writable array
        // and not a pointer to a literal.
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        libDir = tmpl;
        platform::Settings::set("Base", "sLibraryDir", libDir);
        std::ifstream in(std::string(TEST_MODULE_DIR) + "/libTestOracleObjectApi.so", std::ios::binary);
        // The copy takes the file name that CZuLibrary derives from kOracleObjectLibrary, not the
        // name of the test build it comes from.
        std::ofstream out(libDir + "/" + CZuLibrary::GetLibraryNameForName(kOracleObjectLibrary), std::ios::binary);
        out << in.rdbuf();
        // A source that cannot be opened leaves `in` failed, and inserting an empty buffer sets
        // the fail bit on `out`, so a missing or empty library stops here. Both streams close when
        // SetUp returns, before the test body runs.
        ASSERT_TRUE(in && out);
    }
    void TearDown() override {
        // The setting outlives the fixture object, so it is removed here before its directory
        // disappears.
        platform::Settings::unset("Base", "sLibraryDir");
        // The quotes keep the path one word for the shell. EXPECT rather than ASSERT lets the base
        // TearDown still run when the removal fails.
        EXPECT_EQ(0, std::system(("rm -rf '" + libDir + "'").c_str()));
        TestDatabase::TearDown();
    }
    // The reply overwrites xml, so a test that needs the request afterwards must keep its own
    // copy. The result is unsigned: a row that returns -1 is seen as 0xFFFFFFFF.
    unsigned int send(unsigned long type, std::string& xml) { return agent->handleXMLRequest(0, type, xml); }
    std::unique_ptr<WlaBackupInterface> agent;
    std::string libDir;
};

// A Sybase backup record; `devices` is inserted as the record's devices.
std::string backup(const std::string& devices) {
    // With empty devices this is the log backup that gets recorded. The operation 1 query later
    // repeats orvaneId 2, instanceId 30, appId 40, dbId 4 and dbName sales, but gives job 901
    // instead of 900.
    return "<Wla_WlaBackupInfo><sybaseBackupInfo dbName=\"sales\" orvaneId=\"2\" appId=\"40\" instanceId=\"30\" "
           "jobId=\"900\" dbId=\"4\" backupStartTime=\"1000\" backupEndTime=\"2000\" clientId=\"3\">"
           "<streams archFileId=\"11\" streamNumber=\"0\"/>" +
           devices + "</sybaseBackupInfo></Wla_WlaBackupInfo>";
}

// The rows whose request message, filled in by the operation, is the reply:
// a request the operation answers, and one it fails (the test library fails
// a negative instance id), with the row's failure line.
struct RequestRow {
    unsigned long type;
    const char* entry;     // the level-6 entry text's label
    std::string answered;  // a request it answers
    const char* answer;    // a piece of the reply
    std::string failing;   // a request it fails ("" when the operation cannot fail)
    // Null only in rows whose failing request is empty; the test moves on before reading it for
    // those.
    const char* failure;
};
// Labels differ in case and wording from row to row because they are matched against the log text.
// The 0x16949A08 row returns 0 even though its reply says the client id is not set: that problem
// is reported in the message, not in the return value.
const std::vector<RequestRow> kRequestRows = {
    {0x16E43000, "XmlStr", "<Wla_OraBrowseError instanceId=\"7\"/>", "errorString=\"browse error recorded\"",
     "<Wla_OraBrowseError instanceId=\"-5\"/>", "SetBrowseError failure"},
    {0x16D397E0, "xmlStr", "<Wla_OraDatabaseContent instanceId=\"7\" contentFlag=\"1\"/>", "<tableSpaces",
     "<Wla_OraDatabaseContent instanceId=\"-5\" contentFlag=\"1\"/>", "GetDatabaseContent failure"},
    {0x16B92889, "XmlStr", "<Wla_RegKeyList/>", "<Wla_RegKeyList", "", nullptr},
    {0x16B25BA9, "XmlStr", "<Wla_OraDataSize instanceId=\"7\"/>", "dataSize=\"7168\"",
     "<Wla_OraDataSize instanceId=\"-5\"/>", "GetDataSize failure"},
    {0x16974DDB, "xmlStr", "<Wla_OraObjectList instanceId=\"7\"/>", "SYSTEM",
     "<Wla_OraObjectList instanceId=\"-5\"/>", "GetBackupList failure"},
    {0x16949A08, "XML Request", "<Wla_ClientDatabasePaths/>", "Client Id is not set in the request", "", nullptr},
    {0x1691AAD6, "XmlStr", "<Wla_OraBkpPhaseCheck instanceId=\"7\"/>", "skipPhase=\"1\"",
     "<Wla_OraBkpPhaseCheck instanceId=\"-5\"/>", "CheckBkpPhaseSkip failure"},
};

TEST_F(UtilityRowsTest, request_rows_answer_in_the_filled_request_or_fail_without_a_reply) {
    for (const RequestRow& r : kRequestRows) {
        SCOPED_TRACE(r.entry);
        // A new capture for each row keeps a line logged by an earlier row from satisfying this
        // row's checks. Several rows share a label, so the hex type in the messages is what
        // identifies the row.
        EvLogCapture log(10);
        std::string xml = r.answered;
        EXPECT_EQ(0u, send(r.type, xml)) << std::hex << r.type;
        EXPECT_NE(std::string::npos, xml.find(r.answer)) << xml;
        // The logged text is compared with the table's request, because xml already holds the
        // reply at this point.
        EXPECT_TRUE(log.contains(std::string(r.entry) + " = [" + r.answered + "]")) << std::hex << r.type;
        if (r.failing.empty()) continue;
        xml = r.failing;
        EXPECT_EQ(0xFFFFFFFFu, send(r.type, xml)) << std::hex << r.type;
        // A failed operation must leave the caller's string exactly as it was sent.
        EXPECT_EQ(r.failing, xml);
        EXPECT_TRUE(log.contains(r.failure)) << r.failure;
    }
}

TEST_F(UtilityRowsTest, the_repository_update_keeps_the_request_either_way) {
    EvLogCapture log(10);
    const std::string ok = "<Wla_OraDatabase instanceId=\"7\"/>";
    std::string xml = ok;
    EXPECT_EQ(0u, send(kRepository, xml));
    // Unlike the rows in the table, success here does not fill in the request, so the return value
    // and the log are what tell the two outcomes apart.
    EXPECT_EQ(ok, xml);
    EXPECT_TRUE(log.contains("xmlStr = [" + ok + "]"));
    const std::string failing = "<Wla_OraDatabase instanceId=\"-5\"/>";
    xml = failing;
    EXPECT_EQ(0xFFFFFFFFu, send(kRepository, xml));
    EXPECT_EQ(failing, xml);
    EXPECT_TRUE(log.contains("Update repository failed"));
}

TEST_F(UtilityRowsTest, a_request_that_does_not_parse_is_refused_and_kept_by_every_row) {
    std::vector<unsigned long> types = {kDiscover, kCatalogueEntry, kCatalogueQuery, kRepository};
    for (const RequestRow& r : kRequestRows) types.push_back(r.type);
    for (unsigned long type : types) {
        // Two kinds of refusal: text that is not well-formed XML, and well-formed XML whose root
        // element is a different message. With eleven types that makes 22 requests.
        for (const std::string& bad : {std::string("<not closed"), std::string("<App_GenericEntityResponse/>")}) {
            std::string xml = bad;
            EvLogCapture log;
            EXPECT_EQ(0xB0002u, send(type, xml)) << std::hex << type << " " << bad;
            EXPECT_EQ(bad, xml);
            // Either wording passes, since the loop does not tie one of them to a particular type.
            EXPECT_TRUE(log.contains("XML unserialize failed") || log.contains("XML serialize failed")) << std::hex
                                                                                                        << type;
        }
    }
}

TEST_F(UtilityRowsTest, catalogue_entries_answer_the_catalogues_code_and_return_it) {
    struct Case {
        const char* what;
        std::string request;
        long long code;
        std::string text;
    };
    // Only the first case stores a row, which the count after the loop relies on.
    const std::vector<Case> cases = {
        {"a log backup is recorded", backup(""), 0, ""},
        {"a device without usages", backup("<devices logicalName=\"data1\" physicalName=\"/dev/d1\" size=\"2048\" "
                                           "deviceNumber=\"1\"/>"),
         -12, "Internal error: SysUsages is empty"},
        {"no backup record", "<Wla_WlaBackupInfo/>", -1, "Internal Error: SybaseBackupInfo object is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string xml = c.request;
        // The cast wraps a negative code to 32 bits: -12 becomes 0xFFFFFFF4. The same code is then
        // expected, still signed, in the reply's errorCode.
        EXPECT_EQ(static_cast<unsigned int>(c.code), send(kCatalogueEntry, xml));
        App::GenericEntityResponse reply;
        ASSERT_EQ(0, reply.unserialize(xml)) << xml;
        EXPECT_EQ(c.code, reply.getint64(1, reply.getTagID(), xmlmsg::nameHash24("errorCode")));
        // A failure's text travels beside its code; success carries none.
        const std::string text = reply.getstring(2, 2, reply.getTagID(), xmlmsg::nameHash24("errorString"));
        EXPECT_EQ(c.text, text);
    }
    // A count of one shows that neither failing case left a row behind.
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM sybArchFileInfo"));
}

TEST_F(UtilityRowsTest, a_catalogue_query_answers_in_the_request_or_fails_without_an_operation) {
    // Operation 4 runs nothing: the request comes back re-serialised.
    std::string xml = "<Wla_WlaBackupInfo><sybaseDBBackupInfo operation=\"4\" jobId=\"77\"/></Wla_WlaBackupInfo>";
    EvLogCapture log(10);
    ASSERT_EQ(0u, send(kCatalogueQuery, xml));
    Wla::WlaBackupInfo back;
    ASSERT_EQ(0, back.unserialize(xml));
    std::string again;
    ASSERT_EQ(0, back.serialize(again, false));
    // Parsing the reply and serialising it again must give the same text, which checks the
    // serialiser's own form without writing out its attribute order here.
    EXPECT_EQ(again, xml);
    EXPECT_TRUE(log.contains("JobId [77] serialized XML = [", "WlaBackupInterfaceDB :: handleXMLRequest"));
    // Operation 1 writes its answer into the request: another job's backup
    // of the database is found.
    std::string entry = backup("");
    // This must succeed first, as the query below looks for the backup it records; archFileId 11
    // in the answer comes from that record's stream.
    ASSERT_EQ(0u, send(kCatalogueEntry, entry));
    xml = "<Wla_WlaBackupInfo><sybaseDBBackupInfo operation=\"1\" orvaneId=\"2\" instanceId=\"30\" appId=\"40\" "
          "dbId=\"4\" dbName=\"sales\" queryOption=\"0\" jobId=\"901\"/></Wla_WlaBackupInfo>";
    ASSERT_EQ(0u, send(kCatalogueQuery, xml));
    EXPECT_NE(std::string::npos, xml.find("backupFound=\"1\"")) << xml;
    EXPECT_NE(std::string::npos, xml.find("archFileId=\"11\"")) << xml;

    // One request has no sybaseDBBackupInfo at all, the other has one without an operation. Both
    // fail with the same text.
    for (const std::string& empty : {std::string("<Wla_WlaBackupInfo/>"),
                                     std::string("<Wla_WlaBackupInfo><sybaseDBBackupInfo jobId=\"5\"/></Wla_WlaBackupInfo>")}) {
        xml = empty;
        // Without this the second request could pass on the line logged by the first.
        log.clear();
        EXPECT_EQ(0xFFFFFFFFu, send(kCatalogueQuery, xml));
        EXPECT_EQ(empty, xml);
        EXPECT_TRUE(log.contains("Internal Error: SybaseBackupInfo object is empty"));
    }
}

TEST_F(UtilityRowsTest, discovery_answers_a_generic_reply) {
    std::string xml = "<Wla_DiscoverAppClusterEntities/>";
    EvLogCapture log(10);
    ASSERT_EQ(0u, send(kDiscover, xml));
    // The reply is a different message from the request, so the request text survives only in the
    // log.
    EXPECT_EQ("<Wla_GenericResp/>", xml);
    EXPECT_TRUE(log.contains("XmlStr = [<Wla_DiscoverAppClusterEntities/>]"));
}

}  // namespace
