// Database-agent requests through the object the factory hands out (code
// 14), on a real database: the dispatch table, a client's local time, a
// client's base version, the snapshot job of an internal backup id, the two
// whole-XML procedures, and a handler that throws.
#include "../support/TestDatabase.h"

#include "agents/DBUtil.h"
#include "agents/WlaBackupInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "event/EvLog.h"
#include "foundation/OperationFrame.h"
#include "xmlmsg/MessageCatalog.h"
#include "xmlmsg/Messages.h"

#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

extern "C" void* getLibraryInterface(int code);

namespace {

using krdb::DBfault;
using platform::EvLogCapture;

constexpr unsigned long kInstances = 0x1EC3FF11, kMembers = 0x1E8E592C, kLocalTime = 0x16A1BAB1,
                        kBaseVersion = 0x16B97B58, kSnapJob = 0x15C35319;
constexpr unsigned long kThrowing = 0x7E57000000000001UL;

uint32_t id(const char* name) { return xmlmsg::nameHash24(name); }

// A row of this test's own that fails the way a message or database layer
// may: by throwing, after it has already written into the string.
unsigned int throwingHandler(OperationFrame&, std::string& xml) {
    xml = "half written";
    throw std::runtime_error("message layer gave up");
}
const bool s_throwing = agents::registerXmlRequestHandler(kThrowing, "WlaBackupInterfaceDB :: handleXMLReq",
                                                          throwingHandler);

static_assert(std::is_empty<SybaseDBUtil>::value && std::is_empty<OraDBUtil>::value && std::is_empty<DBUtil>::value,
              "the utility classes hold no data");

class AgentRequestsTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        agent.reset(static_cast<WlaBackupInterface*>(getLibraryInterface(14)));
        ASSERT_NE(nullptr, dynamic_cast<WlaBackupInterfaceDB*>(agent.get()));
        sql("INSERT INTO APP_Client (id, name, net_hostname) VALUES (3, 'alpha', 'alpha.net'), (4, 'bravo', 'b.net'),"
            " (5, 'vs''one', 'vs.net'), (6, 'node-a', 'n.net'), (7, 'zoneless', 'z.net')");
        // Zone 50: two hours east of UTC, no daylight saving time.
        sql("INSERT INTO SchedTimeZone (TimeZoneID, TimeZoneName, TimeZoneStdName, DSTFlag, Bias, STDBias, DSTBias, "
            "STDMonth, DSTMonth) VALUES (50, 'East', 'East Standard Time', 0, -120, 0, 0, 0, 0)");
        sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, modified) VALUES "
            "(3, 'timezone Id', 8, '50', 0), (3, 'Release 11.0', 1, 'b', 0), (3, 'Release 11.20', 1, 'a', 0),"
            " (3, 'Releases', 1, '0', 0), (4, 'Version', 1, '11', 0),"
            " (5, 'Active Physical Node', 1, 'node-a', 0), (5, 'Active Physical Node', 1, '4', 0),"
            " (5, 'Active Physical Node', 1, 'alpha', 1234)");
    }
    unsigned int send(unsigned long type, std::string& xml) { return agent->handleXMLRequest(0, type, xml); }

    std::unique_ptr<WlaBackupInterface> agent;
};

// ---- dispatch

TEST_F(AgentRequestsTest, an_unknown_type_leaves_the_string_alone_whatever_the_first_argument) {
    EvLogCapture log;
    const std::string request = "<Wla_GetUTCToLocalTimeofClient clientId=\"3\"/>";
    // The local-time code with high bits set, a utility row's code with high
    // bits set, and types the table does not hold.
    for (unsigned long type : {kLocalTime | (1UL << 32), 0UL, 0x16E43000UL | (1UL << 40), 0x16000001UL,
                               0xFFFFFFFFFFFFFFFFUL}) {
        for (unsigned long first : {0UL, 14UL, ~0UL}) {
            std::string xml = request;
            EXPECT_EQ(0u, agent->handleXMLRequest(first, type, xml)) << std::hex << type;
            EXPECT_EQ(request, xml);
        }
    }
    EXPECT_TRUE(log.lines().empty());
    // The first argument changes nothing for a known type either.
    std::string a = "<Wla_GetUTCToLocalTimeofClient clientId=\"3\" UTCTime=\"86400\"/>", b = a;
    EXPECT_EQ(0u, agent->handleXMLRequest(0, kLocalTime, a));
    EXPECT_EQ(0u, agent->handleXMLRequest(99, kLocalTime, b));
    EXPECT_EQ(a, b);
}

TEST_F(AgentRequestsTest, a_handler_that_throws_fails_the_call_and_keeps_the_request) {
    EvLogCapture log;
    std::string xml = "<request id=\"it's\"/>";
    EXPECT_EQ(0xFFFFFFFFu, send(kThrowing, xml));
    EXPECT_EQ("<request id=\"it's\"/>", xml);
    EXPECT_TRUE(log.contains("message layer gave up", "WlaBackupInterfaceDB :: handleXMLReq"));
}

// ---- local time

struct LocalTimeReply {
    long long code = 0, localTime = -1;
    std::string text;
    bool hasLocalTime = false;
};

LocalTimeReply readLocalTime(const std::string& xml) {
    Wla::GetUTCToLocalTimeofClient m;
    EXPECT_EQ(0, m.unserialize(xml)) << xml;
    const unsigned long c = m.getTagID();
    LocalTimeReply r;
    r.code = m.getint64(4, c, id("errorCode"));
    r.text = m.getstring(5, 5, c, id("errorString"));
    r.hasLocalTime = m.isSet(3, c, id("localTime"));
    if (r.hasLocalTime) r.localTime = m.getint64(3, c, id("localTime"));
    return r;
}

TEST_F(AgentRequestsTest, local_time_is_answered_in_the_request_for_a_given_time_and_for_now) {
    EXPECT_EQ(0x16A1BAB1u, Wla::GetUTCToLocalTimeofClient().getTagID());
    std::string xml = "<Wla_GetUTCToLocalTimeofClient clientId=\"3\" UTCTime=\"1000000000\"/>";
    ASSERT_EQ(0u, send(kLocalTime, xml));
    LocalTimeReply r = readLocalTime(xml);
    EXPECT_EQ(0, r.code);
    EXPECT_EQ("", r.text);
    EXPECT_EQ(1000000000 + 7200, r.localTime);

    // 0, unset, and a client id whose upper 32 bits are cut away: now.
    for (const char* request : {"<Wla_GetUTCToLocalTimeofClient clientId=\"3\" UTCTime=\"0\"/>",
                                "<Wla_GetUTCToLocalTimeofClient clientId=\"3\"/>",
                                "<Wla_GetUTCToLocalTimeofClient clientId=\"4294967299\"/>"}) {
        xml = request;
        const long long before = time(nullptr);
        ASSERT_EQ(0u, send(kLocalTime, xml)) << request;
        const long long after = time(nullptr);
        r = readLocalTime(xml);
        EXPECT_EQ(0, r.code) << request;
        EXPECT_GE(r.localTime, before + 7200) << request;
        EXPECT_LE(r.localTime, after + 7200) << request;
    }
}

TEST_F(AgentRequestsTest, local_time_failures_travel_in_the_reply) {
    EvLogCapture log;
    std::string xml = "<Wla_GetUTCToLocalTimeofClient UTCTime=\"5\"/>";
    EXPECT_EQ(0u, send(kLocalTime, xml));
    LocalTimeReply r = readLocalTime(xml);
    EXPECT_EQ(-1, r.code);
    EXPECT_EQ("clientId is NOT set in client request object", r.text);
    EXPECT_FALSE(r.hasLocalTime);

    xml = "<Wla_GetUTCToLocalTimeofClient clientId=";
    Wla::GetUTCToLocalTimeofClient probe;
    const int parseCode = probe.unserialize(xml);
    ASSERT_NE(0, parseCode);
    EXPECT_EQ(0u, send(kLocalTime, xml));
    r = readLocalTime(xml);
    EXPECT_EQ(parseCode, r.code);
    EXPECT_EQ("XML unserialize failed for client xml request", r.text);

    // A client with no zone, and an unknown client: the procedure gives no row.
    for (const char* client : {"7", "999"}) {
        xml = std::string("<Wla_GetUTCToLocalTimeofClient clientId=\"") + client + "\" UTCTime=\"100\"/>";
        EXPECT_EQ(0u, send(kLocalTime, xml));
        r = readLocalTime(xml);
        EXPECT_EQ(100, r.code) << client;
        EXPECT_EQ("GetUTCToClientLocalTime SQL stored procedure: Failed to get client local time", r.text);
        EXPECT_FALSE(r.hasLocalTime);
    }
    EXPECT_TRUE(log.contains("clientId=[999]", "WlaBackupInterfaceDB :: handleXMLReq"));

    // A failing database: its code.
    DBfault::failNth(DBfault::Open, 1, DB_ERR_INJECTED, "zone table offline");
    xml = "<Wla_GetUTCToLocalTimeofClient clientId=\"3\" UTCTime=\"100\"/>";
    EXPECT_EQ(0u, send(kLocalTime, xml));
    r = readLocalTime(xml);
    EXPECT_EQ(DB_ERR_INJECTED, r.code);
    EXPECT_TRUE(log.contains("zone table offline"));
}

// ---- base version

std::string baseVersionRequest(const std::string& client) {
    return "<Wla_GetClientBaseVersionReq><client " + client + "/></Wla_GetClientBaseVersionReq>";
}

TEST_F(AgentRequestsTest, base_version_is_the_release_property_first_by_value) {
    std::string xml = baseVersionRequest("clientId=\"3\"");
    ASSERT_EQ(0u, send(kBaseVersion, xml));
    Wla::GetClientBaseVersionResp resp;
    ASSERT_EQ(0, resp.unserialize(xml)) << xml;
    EXPECT_EQ("Release 11.20", resp.getstring(1, 1, resp.getTagID(), id("releaseString")));
    EXPECT_FALSE(resp.isSet(2, resp.getTagID(), id("errResp")));

    EvLogCapture log;
    xml = baseVersionRequest("clientId=\"4\"");
    ASSERT_EQ(0u, send(kBaseVersion, xml));
    ASSERT_EQ(0, resp.unserialize(xml)) << xml;
    EXPECT_EQ("", resp.getstring(1, 1, resp.getTagID(), id("releaseString")));
    CNMessageBase& error = resp.getObjectAccessor(false, false, 2, 2, resp.getTagID(), id("errResp"),
                                                  Wla::GenericResp::kNamespaceNo, Wla::GenericResp::kClassNo);
    EXPECT_EQ(100, error.getint64(1, error.getTagID(), id("errorCode")));
    EXPECT_EQ("Failed to fetch client release string from APP_ClientProp table",
              error.getstring(2, 2, error.getTagID(), id("errorString")));
    EXPECT_TRUE(log.contains("Failed to fetch client release string"));
}

// An ended "Release" row (modified set) sorts first by value but names a
// release the client no longer runs: the current row answers.
TEST_F(AgentRequestsTest, base_version_reads_current_release_rows_only) {
    sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, modified) VALUES "
        "(7, 'Release 10.0', 1, 'a', 1700000000), (7, 'Release 11.0', 1, 'b', 0)");
    std::string xml = baseVersionRequest("clientId=\"7\"");
    ASSERT_EQ(0u, send(kBaseVersion, xml));
    Wla::GetClientBaseVersionResp resp;
    ASSERT_EQ(0, resp.unserialize(xml)) << xml;
    EXPECT_EQ("Release 11.0", resp.getstring(1, 1, resp.getTagID(), id("releaseString")));
    EXPECT_FALSE(resp.isSet(2, resp.getTagID(), id("errResp")));
}

TEST_F(AgentRequestsTest, base_version_without_a_usable_client_id_is_refused_without_a_reply) {
    for (const std::string& request :
         {baseVersionRequest("clientId=\"1\""), baseVersionRequest("clientId=\"0\""),
          baseVersionRequest("clientId=\"-5\""), baseVersionRequest("clientName=\"alpha\""),
          std::string("<Wla_GetClientBaseVersionReq/>"), std::string("<Wla_GetClientBaseVersionReq")}) {
        std::string xml = request;
        EXPECT_EQ(0xB0002u, send(kBaseVersion, xml)) << request;
        EXPECT_EQ(request, xml);
    }
}

// ---- SAP HANA snapshot job

struct JobReply {
    long long jobId = -1, opType = -1;
    std::string text;
};

JobReply readJob(const std::string& xml) {
    JobManager::JobSummary m;
    EXPECT_EQ(0, m.unserialize(xml)) << xml;
    JobReply r;
    r.jobId = m.getint64(1, m.getTagID(), id("jobId"));
    r.opType = m.getint64(2, m.getTagID(), id("opType"));
    r.text = m.getstring(3, 3, m.getTagID(), id("errorString"));
    return r;
}

TEST_F(AgentRequestsTest, snapshot_job_is_the_newest_exact_match) {
    sql("INSERT INTO JMJobStats (jobId, status, opType, xmlJobInfo) VALUES"
        " (100, 0, 59, '<j internalBackupId=\"bk1\"/>'), (120, 0, 59, '<j a=\"1\" internalBackupId=\"bk1\" b=\"2\"/>'),"
        " (130, 0, 58, '<j internalBackupId=\"bk1\"/>'), (140, 0, 59, '<j internalBackupId=\"bk%\"/>'),"
        " (150, 0, 59, '<j internalBackupId=\"bk1x\"/>'), (160, 0, 59, '<j internalBackupId=\"o''b\"/>'),"
        " (170, 0, 59, '<j internalBackupId=\"o_b\"/>'), (180, 0, 59, '<j internalBackupId=\"oxb\"/>')");
    struct Case {
        const char* id;
        long long jobId;
    } cases[] = {{"bk1", 120}, {"bk%", 140}, {"o'b", 160}, {"o_b", 170}, {"bk", 0}, {"%", 0}};
    for (const Case& c : cases) {
        JobManager::SapHanaBkp req;
        req.setstring(1, 1, c.id, req.getTagID(), id("internalBackupId"));
        std::string xml;
        ASSERT_EQ(0, req.serialize(xml));
        ASSERT_EQ(0u, send(kSnapJob, xml)) << c.id;
        JobReply r = readJob(xml);
        EXPECT_EQ(c.jobId, r.jobId) << c.id;
        if (c.jobId) {
            EXPECT_EQ(59, r.opType);
            EXPECT_EQ("", r.text);
        } else {
            EXPECT_EQ("No Snap jobId found for the give internal backup id", r.text) << c.id;
        }
    }

    DBfault::failNth(DBfault::Open, 1, DB_ERR_INJECTED, "job table offline");
    std::string xml = "<JobManager_SapHanaBkp internalBackupId=\"bk1\"/>";
    ASSERT_EQ(0u, send(kSnapJob, xml));
    JobReply r = readJob(xml);
    EXPECT_EQ(0, r.jobId);
    EXPECT_EQ("Failed to fetch jobId from JMJobStats table", r.text);
}

TEST_F(AgentRequestsTest, snapshot_job_without_an_id_is_refused_without_a_reply) {
    for (const char* request : {"<JobManager_SapHanaBkp/>", "<JobManager_SapHanaBkp internalBackupId=\"\"/>",
                                "not xml"}) {
        std::string xml = request;
        EXPECT_EQ(0xB0002u, send(kSnapJob, xml)) << request;
        EXPECT_EQ(request, xml);
    }
}

// ---- the whole-XML procedures

TEST_F(AgentRequestsTest, associated_instances_and_member_servers_answer_the_procedures_xml) {
    sql("INSERT INTO APP_InstanceName (id, name, status) VALUES (7, 'ORCL', 0), (8, 'o''<db>', 0)");
    sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, subclientStatus,"
        " modified) VALUES (12, 3, 22, 7, 0, 'a', 0, 0), (13, 3, 22, 8, 0, 'b', 0, 0), (14, 4, 22, 7, 0, 'c', 0, 0)");
    const std::string decl = "<?xml version='1.0' encoding='utf-8' ?>";
    struct Case {
        unsigned long type;
        std::string request, reply;
    } cases[] = {
        {kInstances, "<Wla_GetAssociatedDBInstancesReq clientId=\"3\" note=\"it's\"/>",
         decl + "<Wla_GetAssociatedDBInstancesResp clientId=\"3\"><instances instanceId=\"7\" instanceName=\"ORCL\"/>"
                "<instances instanceId=\"8\" instanceName=\"o&apos;&lt;db&gt;\"/></Wla_GetAssociatedDBInstancesResp>"},
        {kInstances, "<Wla_GetAssociatedDBInstancesReq clientName=\"bravo\"/>",
         decl + "<Wla_GetAssociatedDBInstancesResp clientId=\"4\"><instances instanceId=\"7\" instanceName=\"ORCL\"/>"
                "</Wla_GetAssociatedDBInstancesResp>"},
        {kMembers, "<App_GetVSMemberServersReq clientName=\"vs'one\"/>",
         decl + "<App_GetVSMemberServersResp clientId=\"5\"><memberServers clientId=\"4\" clientName=\"bravo\"/>"
                "<memberServers clientId=\"6\" clientName=\"node-a\"/></App_GetVSMemberServersResp>"},
        {kMembers, "<App_GetVSMemberServersReq clientId=\"4\"/>",
         decl + "<App_GetVSMemberServersResp clientId=\"4\"></App_GetVSMemberServersResp>"},
    };
    for (const Case& c : cases) {
        std::string xml = c.request;
        EXPECT_EQ(0u, send(c.type, xml)) << c.request;
        EXPECT_EQ(c.reply, xml);
    }
    // An empty answer (no such client) leaves the request.
    for (unsigned long type : {kInstances, kMembers}) {
        std::string xml = "<Req clientName=\"x' OR 1=1 --\"/>";
        EXPECT_EQ(0u, send(type, xml));
        EXPECT_EQ("<Req clientName=\"x' OR 1=1 --\"/>", xml);
    }
}

// Which clients a virtual server's current "Active Physical Node" values
// name: a value names a client by its name (compared as the database
// compares names: case and trailing spaces aside) and by its id written
// exactly as a number; a value may name two clients at once, and the
// server itself is never its own member.
TEST_F(AgentRequestsTest, member_servers_are_the_clients_a_node_value_names_by_name_or_by_id) {
    sql("INSERT INTO APP_Client (id, name, net_hostname) VALUES (8, '9', 'n8'), (9, 'Node-B', 'n9'),"
        " (10, 'twin', 'n10'), (11, 'twin', 'n11'), (12, '012', 'n12'), (13, ' spaced', 'n13'),"
        " (20, 'vs-two', 'n20'), (2147483647, 'last', 'nl'), (-5, 'minus', 'nm')");
    const std::string head = "<?xml version='1.0' encoding='utf-8' ?><App_GetVSMemberServersResp clientId=\"20\">";
    const std::string tail = "</App_GetVSMemberServersResp>";
    auto member = [](int id, const char* name) {
        return "<memberServers clientId=\"" + std::to_string(id) + "\" clientName=\"" + name + "\"/>";
    };
    struct Case {
        std::vector<std::string> values;  // the server's current node values
        std::string members;              // the reply's entries, in id order
        std::optional<std::string> onPostgres = std::nullopt;  // the entries on PostgreSQL, where they differ
    } cases[] = {
        // A name that is another client's id names both clients.
        {{"9"}, member(8, "9") + member(9, "Node-B")},
        {{"node-b", "NODE-B  "}, member(9, "Node-B")},
        {{"twin"}, member(10, "twin") + member(11, "twin")},
        // The id only as its plain digits (trailing spaces aside, as texts
        // compare): no leading zero, plus sign, leading space or fraction.
        {{"12"}, member(12, "012")},
        {{"012"}, member(12, "012")},
        // PostgreSQL counts the stored value's trailing blanks (ignoring
        // them would cost the value column's index): no member there.
        {{"12 "}, member(12, "012"), ""},
        {{"0012", "+12", "12.0", "1e1", " 12", "0"}, ""},
        {{"-5"}, member(-5, "minus")},
        {{"-05", "- 5", "5-", "--5"}, ""},
        {{" spaced", "spaced"}, member(13, " spaced")},
        {{"2147483647", "2147483648", "99999999999999999999"}, member(2147483647, "last")},
        // The unnamed seed client is named by an empty value.
        {{""}, member(2, "")},
        // Its own id or name never makes the server its own member.
        {{"20", "vs-two"}, ""},
        {{"unknown", "node-a", "4", "x' OR 1=1 --"}, member(4, "bravo") + member(6, "node-a")},
        {{}, ""},
    };
    for (const Case& c : cases) {
        sql("DELETE FROM APP_ClientProp WHERE componentNameId = 20");
        std::string values;
        for (const auto& v : c.values) {
            std::string quoted;
            for (char ch : v) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
            sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, modified) VALUES (20,"
                " 'Active Physical Node', 1, '" + quoted + "', 0), (20, 'Active Physical Node', 1, '" + quoted +
                "', 99), (20, 'Passive Physical Node', 1, '3', 0)");
            values += "[" + v + "]";
        }
        std::string xml = "<App_GetVSMemberServersReq clientId=\"20\"/>";
        EXPECT_EQ(0u, send(kMembers, xml)) << values;
        EXPECT_EQ(head + (testdb::onServer() && c.onPostgres ? *c.onPostgres : c.members) + tail, xml) << values;
    }
}

// The virtual server itself: by its id when the request's clientId is a
// whole number of at most ten digits, else by its name (the lowest id of
// the clients with that name, an empty name being the unnamed seed
// client's); no reply when neither names a client.
TEST_F(AgentRequestsTest, member_servers_request_names_the_virtual_server_by_id_or_else_by_name) {
    sql("INSERT INTO APP_Client (id, name, net_hostname) VALUES (8, '9', 'n8'), (9, 'Node-B', 'n9'),"
        " (10, 'twin', 'n10'), (11, 'twin', 'n11'), (12, '012', 'n12')");
    struct Case {
        const char* attributes;
        int server;  // 0: no such client, the request comes back as it was
    } cases[] = {
        {"clientId=\"9\"", 9},
        {"clientId=\"0009\"", 9},
        {"clientName=\"9\"", 8},
        {"clientName=\"012\"", 12},
        {"clientName=\"12\"", 0},
        {"clientName=\"TWIN \"", 10},
        {"clientName=\"node-b\"", 9},
        {"clientId=\"9\" clientName=\"twin\"", 9},
        {"clientId=\"x9\" clientName=\"twin\"", 10},
        {"clientId=\"\" clientName=\"twin\"", 10},
        {"clientId=\" 9\"", 0},
        {"clientId=\"-9\"", 0},
        {"clientId=\"12345678901\"", 0},
        {"clientId=\"99\"", 0},
        {"clientId=\"99\" clientName=\"twin\"", 0},
        {"clientName=\"\"", 2},
        {"", 0},
    };
    for (const Case& c : cases) {
        const std::string request = std::string("<App_GetVSMemberServersReq ") + c.attributes + "/>";
        std::string xml = request;
        EXPECT_EQ(0u, send(kMembers, xml)) << request;
        if (c.server == 0) {
            EXPECT_EQ(request, xml);
        } else {
            EXPECT_EQ("<?xml version='1.0' encoding='utf-8' ?><App_GetVSMemberServersResp clientId=\"" +
                          std::to_string(c.server) + "\"></App_GetVSMemberServersResp>",
                      xml)
                << request;
        }
    }
}

// A database made by an earlier build keeps the member-server body it was
// made with until creating the database again over it stores the current
// one; a process that already ran the older body sees the new one next.
TEST_F(AgentRequestsTest, completing_an_older_database_stores_the_current_member_server_body) {
    const std::string request = "<App_GetVSMemberServersReq clientId=\"5\"/>";
    const std::string current = "<?xml version='1.0' encoding='utf-8' ?><App_GetVSMemberServersResp clientId=\"5\">"
                                "<memberServers clientId=\"4\" clientName=\"bravo\"/>"
                                "<memberServers clientId=\"6\" clientName=\"node-a\"/></App_GetVSMemberServersResp>";
    ASSERT_EQ(1, queryNumber("SELECT COUNT(*) FROM krdb_procedure WHERE name = 'AppGetVSMemberServers'"));
    sql("UPDATE krdb_procedure SET body = 'SET NOCOUNT ON SELECT N''<older/>''' WHERE name = 'AppGetVSMemberServers'");
    std::string xml = request;
    ASSERT_EQ(0u, send(kMembers, xml));
    ASSERT_NE(current, xml) << "the older body is the one that runs";
    std::string err;
    ASSERT_TRUE(krdb::createDatabase(path(), err)) << err;
    xml = request;
    EXPECT_EQ(0u, send(kMembers, xml));
    EXPECT_EQ(current, xml);
}

TEST_F(AgentRequestsTest, a_failing_procedure_keeps_the_request_and_logs_the_error) {
    struct Case {
        unsigned long type;
        const char* line;
    } cases[] = {{kInstances, "Error : Failed to execute procedure GetAssociatedDBInstancesProc. ErrorCode ["},
                 {kMembers, "Error : Failed to execute procedure APPGetVSMemberServers. ErrorCode ["}};
    for (const Case& c : cases) {
        EvLogCapture log;
        DBfault::failNth(DBfault::Open, 1, DB_ERR_INJECTED, "procedure offline");
        std::string xml = "<Req clientId=\"3\"/>";
        EXPECT_EQ(0u, send(c.type, xml));
        EXPECT_EQ("<Req clientId=\"3\"/>", xml);
        EXPECT_TRUE(log.contains(c.line, "handleXMLRequest"));
        EXPECT_TRUE(log.contains("procedure offline"));
    }
}

}  // namespace
