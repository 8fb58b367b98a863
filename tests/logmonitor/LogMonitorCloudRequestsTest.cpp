// Log-monitoring requests that hand the request to another operation of the
// object, seen as a host sees them: the object from getLibraryInterface(13)
// and its request entry. Analytics clouds, the settings of a subclient, a
// policy's criteria, a policy id by name, template lists, indexed sizes,
// continuous policy ids, the web-service relay, job status and the Hyper-V
// policy's agent details, each answered from the real procedure bodies and
// tables.
#include "../support/TestDatabase.h"

#include "event/EvLog.h"
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Hands out an untyped pointer. SetUp casts it to LogMonitorInterface* and takes ownership, so the
// object behind code 13 must be of that type.
extern "C" void* getLibraryInterface(int code);

namespace {

// Log lines are looked up together with the source that wrote them. That is how these tests tell a
// line of the dispatcher from one written by the operation itself.
const char* const kDispatcher = "LogMonitorInterfaceDB::handleXMLReq";
const char* const kCloudSource = "LogMonitorInterfaceDB::getCICloudClientsinfo";
const char* const kSubclientSource = "LogMonitorInterfaceDB::getMIFIDPolicyProp";
// The type given to the request entry selects the operation. The XML has to match it: a request
// with another root element is refused.
constexpr unsigned long kCloudType = 0x231156E8;
constexpr unsigned long kSubclientType = 0x23D76464;
constexpr unsigned long kCriteriaType = 0x236370AB;
constexpr unsigned long kNameType = 0x233AD9D8;
constexpr unsigned long kTemplatesType = 0x23BAA030;
constexpr unsigned long kSizeType = 0x2390DADD;
constexpr unsigned long kContinuousType = 0x238FA62F;
constexpr unsigned long kRelayType = 0x235A326E;
constexpr unsigned long kJobStatusType = 0x2310A1DF;
constexpr unsigned long kHyperVType = 0x237535A2;
const char* const kHyperVSource = "LogMonitorInterfaceDB::getHyperVPolicyProp";

// Analytics cloud 100 (cores on clients 5 then 6); cloud 200 has no
// analytics role. Policies 1 "alpha" (subclient 500), 2 "o'brien" (subclient
// 0), 3 "gone" (deleted); criteria 1 and 2 of policy 1, 3 of policy 2.
class LogMonitorCloudRequests : public TestDatabase {
protected:
    // Core 3 gives cloud 200 a core of its own on client 7, so a refusal of that cloud comes from
    // its role and not from missing cores. Criteria 2 has a NULL text on purpose. The object is
    // fetched last, when the rows are in place.
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_Client (id, name, net_hostname, GUID) VALUES (5, 'c5', 'h5', 'g5'),"
            " (6, 'c6', 'h6', 'g6'), (7, 'c7', 'h7', 'g7');"
            "INSERT INTO APP_ComponentProp (id, componentType, componentId, propertyTypeId, stringVal, modified)"
            " VALUES (100, 1, 2, 1, 'cloud one', 0);"
            "INSERT INTO DMSCloudCoreRole (CloudId, roleId) VALUES (100, 2), (200, 1);"
            "INSERT INTO DMSSearchServerCoreInfo (CoreId, CoreName, CloudId, ClientId, Enabled, Attributes,"
            " CoreRoles, PortNo, ServiceLink) VALUES (1, 'core1', 100, 5, 1, 6, 2, 20000, 'http://h5:20000/a'),"
            " (2, 'core2', 100, 6, 1, 0, 2, 20001, 'http://h6:20001/a'), (3, 'core3', 200, 7, 1, 0, 1, 1, 'x');"
            "INSERT INTO APP_MonitoringPolicy (monitorPolicyId, orvaneId, MonitorPolicyName, description, status)"
            " VALUES (1, 2, 'alpha', 'd1', 0), (2, 2, 'o''brien', 'd2', 0), (3, 2, 'gone', 'd3', 3);"
            "INSERT INTO APP_MonitoringPolicyProp (monitorPolicyId, orvaneId, attrName, attrType, attrVal, created,"
            " modified) VALUES (1, 2, 'SubClient Id', 7, '500', 1, 1), (1, 2, 'Enable CI', 2, '1', 1, 1),"
            " (2, 2, 'SubClient Id', 7, '0', 1, 1);"
            "INSERT INTO APP_Template (templateId, orvaneId, templateName, status) VALUES (4, 2, 't4', 0);"
            "INSERT INTO APP_Criteria (criteriaId, orvaneId, monitorPolicyId, templateId, criteriaXML, severity)"
            " VALUES (1, 2, 1, 4, '<c>one</c>', 1), (2, 2, 1, 4, NULL, 2), (3, 2, 2, 4, '<c>three</c>', 1)");
        lm.reset(static_cast<LogMonitorInterface*>(getLibraryInterface(13)));
        ASSERT_TRUE(lm);
    }
    // The object is released while the test database still exists; the base class takes that down
    // afterwards.
    void TearDown() override {
        lm.reset();
        TestDatabase::TearDown();
    }
    // Sends a request through the object's request entry. The 2 is the orvaneId that the seeded
    // rows carry, so another value would not match them. The argument xml holds the request on the
    // way in and the answer on the way out.
    unsigned int ask(unsigned long type, std::string& xml) { return lm->logMonitoringOperation(2, type, xml); }

    std::unique_ptr<LogMonitorInterface> lm;
};

// Null leaves the attribute out altogether, which is a different request from one with an id no
// cloud has; "100" gives cloudId="100".
std::string cloudRequest(const char* cloudId) {
    std::string x = "<LogMonitoring_GetCloudClientInfoListReq";
    if (cloudId) x += std::string(" cloudId=\"") + cloudId + "\"";
    return x + "/>";
}

TEST_F(LogMonitorCloudRequests, cloud_clients_of_known_and_unknown_clouds) {
    const struct {
        const char* cloudId;  // null: not in the request
        unsigned int rc;
        int clientId, attributes;
        const char* url;
        const char* port;
    } cases[] = {
        {"100", 0, 5, 6, "http://h5:20000/a", "20000"},  // the first core's client
        {"200", 100, 0, 0, nullptr, nullptr},            // a cloud without analytics role
        {"999", 100, 0, 0, nullptr, nullptr},
        {nullptr, 100, 0, 0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cloudId ? c.cloudId : "no cloud id");
        // Opened anew for each case, so a line logged by an earlier case cannot satisfy the check
        // of a later one.
        platform::EvLogCapture log(10);
        std::string xml = cloudRequest(c.cloudId);
        ASSERT_EQ(c.rc, ask(kCloudType, xml));
        LogMonitoring::GetCloudClientInfoListResp resp;
        const unsigned long rid = resp.getTagID();
        ASSERT_EQ(0, resp.unserialize(xml)) << xml;
        // A reference into the response, so resp has to outlive it.
        std::vector<CNMessageBase>& list = resp.getlistobject(1, 1, rid, 0);
        // A refused cloud still gets a parsable response: it carries the code, a text and no
        // clients.
        if (c.rc != 0) {
            EXPECT_EQ(static_cast<long long>(c.rc), resp.getint64(2, rid, 0));
            EXPECT_EQ("Failed to get cloud client information list", resp.getstring(3, 3, rid, 0));
            EXPECT_TRUE(list.empty());
            // The 100 in this line is the error code shared by the failing cases, not the id of
            // cloud 100.
            EXPECT_TRUE(log.contains("ErrorCode [100] retruned for cloudId [", kCloudSource));
            continue;
        }
        // On success the code field is left out rather than set to 0.
        EXPECT_FALSE(resp.isSet(2, rid, 0));
        // Cloud 100 has two cores, but one entry is expected: core 1 on client 5 with attributes 6
        // and port 20000. Core 2 on client 6 does not appear.
        ASSERT_EQ(1u, list.size());
        const unsigned long id = list[0].getTagID();
        EXPECT_EQ(c.clientId, list[0].getint64(1, id, 0));
        EXPECT_EQ(c.attributes, list[0].getint64(5, id, 0));
        EXPECT_EQ(c.url, list[0].getstring(6, 6, id, 0));
        EXPECT_EQ(c.port, list[0].getstring(7, 10, id, 0));
        EXPECT_TRUE(log.contains("XML returning is ", kCloudSource));
    }
}

TEST_F(LogMonitorCloudRequests, subclient_settings_requests) {
    // Left open so that each case can add its attributes and close the element, or close it at
    // once.
    const std::string mifid = "<LogMonitoring_GetMIFIDPolicyProp";
    const struct {
        const char* what;
        std::string request;
        unsigned int rc;
        std::string reply;     // empty: the request is kept
        const char* logged;    // a line of the operation's, or null
    } cases[] = {
        {"a subclient with a policy", mifid + " subclientId=\"500\"/>", 0,
         "<MIFIDPolicyProps subclientId=\"500\"><policy monitoringPolicyId=\"1\" policyName=\"alpha\">"
         "<property name=\"SubClient Id\" value=\"500\"/><property name=\"Enable CI\" value=\"1\"/>"
         "</policy></MIFIDPolicyProps>",
         "Output XML ["},
        // 0 is a subclient id like any other once it is set.
        {"subclient 0", mifid + " subclientId=\"0\"/>", 0,
         "<MIFIDPolicyProps subclientId=\"0\"><policy monitoringPolicyId=\"2\" policyName=\"o&apos;brien\">"
         "<property name=\"SubClient Id\" value=\"0\"/></policy></MIFIDPolicyProps>",
         "Output XML ["},
        {"no subclient id", mifid + "/>", 0xFFFFFFFF, "", "SubclientId is not set in the input XML ["},
        {"not a request", "<broken", 0xFFFFFFFF, "", "Failed to unserialize the input XML ["},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::EvLogCapture log(10);
        std::string xml = c.request;
        EXPECT_EQ(c.rc, ask(kSubclientType, xml));
        // A refused request comes back exactly as it was sent, so a caller must go by the return
        // code and not by whether xml holds text.
        EXPECT_EQ(c.reply.empty() ? c.request : c.reply, xml);
        EXPECT_TRUE(log.contains(c.logged, kSubclientSource));
        EXPECT_FALSE(log.contains("", kDispatcher)) << "the operation parses its own request";
    }
}

TEST_F(LogMonitorCloudRequests, subclient_settings_failure_and_null_answer) {
    const std::string request = "<LogMonitoring_GetMIFIDPolicyProp subclientId=\"500\"/>";
    {
        platform::EvLogCapture log(10);
        // Makes the next open of a read fail. The number expected below is what the fault reports
        // when no code is given.
        krdb::DBfault::failNth(krdb::DBfault::Open, 1);
        std::string xml = request;
        EXPECT_EQ(2000099u, ask(kSubclientType, xml));
        // The failure is told by the code and the log alone; the request text is left as it was.
        EXPECT_EQ(request, xml);
        EXPECT_TRUE(log.contains("Error returned by GetMIFIDPolicyProp [2000099]", kSubclientSource));
        // Cleared here so that the second half of the test reads the database normally.
        krdb::DBfault::reset();
    }
    // Puts a body in place that answers with one row holding NULL, a result the seeded data does
    // not give. The reply must then be empty instead of still holding the request.
    procedure("GetMIFIDMonitoringPolicyProp", "@subclientId int", "SELECT NULL AS r_xml");
    std::string xml = request;
    EXPECT_EQ(0u, ask(kSubclientType, xml));
    EXPECT_EQ("", xml) << "a null answer is an empty reply";
}

TEST_F(LogMonitorCloudRequests, criteria_list_requests) {
    const std::string req = "<LogMonitoring_GetCriteriaListReq monitoringPolicyId=\"1\"/>";
    std::string xml = req;
    ASSERT_EQ(0u, ask(kCriteriaType, xml));
    LogMonitoring::GetCriteriaListResp resp;
    ASSERT_EQ(0, resp.unserialize(xml)) << xml;
    std::vector<CNMessageBase>& list = resp.getlistobject(1, 1, resp.getTagID(), 0);
    // Criteria 1 and 2 belong to policy 1. Criteria 3 belongs to policy 2 and must not appear.
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ("<c>one</c>", list[0].getstring(5, 8, list[0].getTagID(), 0));

    // A request without a policy id asks for policy 0: an empty list.
    xml = "<LogMonitoring_GetCriteriaListReq/>";
    // A missing policy id is not an error here, in contrast to the subclient settings, which
    // refuse a request without their id.
    ASSERT_EQ(0u, ask(kCriteriaType, xml));
    LogMonitoring::GetCriteriaListResp none;
    ASSERT_EQ(0, none.unserialize(xml)) << xml;
    EXPECT_TRUE(none.getlistobject(1, 1, none.getTagID(), 0).empty());

    // A failing read answers with its text.
    krdb::DBfault::failNth(krdb::DBfault::Open, 1, 2000099, "criteria table unreadable");
    xml = req;
    EXPECT_EQ(2000099u, ask(kCriteriaType, xml));
    // Unlike the subclient settings, this operation replaces the request with an answer that holds
    // the failure's text.
    EXPECT_NE(std::string::npos, xml.find("criteria table unreadable")) << xml;
}

TEST_F(LogMonitorCloudRequests, policy_id_by_name) {
    // An expected id of -1 means that the field keeps what the request carried, while 0 means that
    // a look-up was made and gave no policy.
    const struct {
        const char* what;
        const char* name;  // null: not in the request
        bool failOpen;
        long long id;      // -1: not set in the reply
    } cases[] = {
        {"no name", nullptr, false, -1},
        {"a taken name", "alpha", false, 1},
        {"a taken name with a quote", "o'brien", false, 2},
        {"a free name", "beta", false, 0},
        {"the name of a deleted policy", "gone", false, 0},
        {"a look-up that cannot open", "alpha", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogMonitoring::getPolicyIdFromName req;
        const unsigned long id = req.getTagID();
        req.setint64(1, 1, 77, id, 0);  // whatever the request carries is replaced
        if (c.name) req.setstring(2, 2, c.name, id, 0);
        std::string xml;
        ASSERT_EQ(0, req.serialize(xml, false));
        // Set right before the call, so that nothing else uses up the fault.
        if (c.failOpen) krdb::DBfault::failNth(krdb::DBfault::Open, 1);
        // The return code is 0 in every case, even when the look-up cannot open; that case is
        // answered with id 0, just like a free name.
        EXPECT_EQ(0u, ask(kNameType, xml));
        krdb::DBfault::reset();
        LogMonitoring::getPolicyIdFromName reply;
        ASSERT_EQ(0, reply.unserialize(xml)) << xml;
        // Without a name there is no look-up and the 77 of the request stays. With a name it is
        // replaced: by 1 for "alpha", by 0 for "beta" and for the deleted "gone".
        EXPECT_EQ(c.id < 0 ? 77 : c.id, reply.getint64(1, id, 0));
        if (c.name) {
            EXPECT_EQ(c.name, reply.getstring(2, 2, id, 0));
        }
    }
}

TEST_F(LogMonitorCloudRequests, requests_that_do_not_parse_are_refused_unchanged) {
    // The expected texts follow what the dispatcher logs for each type. The size request has its
    // own wording, and as the texts are matched literally, the two cannot be exchanged.
    const struct {
        unsigned long type;
        const char* logged;
    } cases[] = {
        {kCloudType, "XML serialize failed"},     {kCriteriaType, "XML serialize failed"},
        {kNameType, "XML serialize failed"},      {kTemplatesType, "XML serialize failed"},
        {kSizeType, "XML unserialize failed"},    {kContinuousType, "XML serialize failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        platform::EvLogCapture log(10);
        // Well-formed XML with a foreign root element, so what is refused is the kind of message
        // and not its syntax.
        std::string xml = "<LogMonitoring_Other/>";
        EXPECT_EQ(0xB0002u, ask(c.type, xml));
        EXPECT_EQ("<LogMonitoring_Other/>", xml);
        EXPECT_TRUE(log.contains(c.logged, kDispatcher));
    }
}

// Template 5 "a5" (type 2) is linked to policy 1; template 4 "t4" is of type 1.
TEST_F(LogMonitorCloudRequests, template_lists_by_policy_or_type) {
    // The UPDATE has no WHERE and is meant for template 4, the one row there at that moment. It
    // has to run before the INSERT, or template 5 would become type 1 as well.
    sql("UPDATE APP_Template SET templateForMonitoringType = 1, templateXML = '<t4/>', created = 1, modified = 0;"
        "INSERT INTO APP_Template (templateId, orvaneId, templateName, templateXML, created, modified,"
        " templateForMonitoringType, status) VALUES (5, 2, 'a5', '<t5/>', 1, 0, 2, 0);"
        "INSERT INTO APP_MonitorTemplateAssoc (templateAssocId, monitorPolicyId, orvaneId, templateId)"
        " VALUES (1, 1, 2, 5)");
    // With neither filter both templates come back, "a5" before "t4", which is not the order of
    // their ids 5 and 4. A policy without linked templates gives an empty list and does not fall
    // back to all of them.
    const struct {
        const char* request;
        std::vector<std::string> names;
    } cases[] = {
        {"<LogMonitoring_GetListOfTemplatesReq monitoringPolicyId=\"1\"/>", {"a5"}},
        {"<LogMonitoring_GetListOfTemplatesReq monitoringType=\"1\"/>", {"t4"}},
        {"<LogMonitoring_GetListOfTemplatesReq/>", {"a5", "t4"}},
        {"<LogMonitoring_GetListOfTemplatesReq monitoringPolicyId=\"2\"/>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        std::string xml = c.request;
        ASSERT_EQ(0u, ask(kTemplatesType, xml));
        LogMonitoring::GetListOfTemplatesResp resp;
        ASSERT_EQ(0, resp.unserialize(xml)) << xml;
        std::vector<std::string> names;
        // The name is not a field of the template entry itself but of the entity nested in it, so
        // it takes two steps to read.
        for (CNMessageBase& t : resp.getlistobject(1, 1, resp.getTagID(), 0)) {
            CNMessageBase& entity = t.getObjectAccessor(false, false, 1, 1, t.getTagID(), 0, 18, 66);
            names.push_back(entity.getstring(1, 1, entity.getTagID(), 0));
        }
        // Compares the whole vector, so a wrong order fails as well as a wrong set of names.
        EXPECT_EQ(c.names, names);
    }
}

// The host's own object may answer the template list: the row asks the
// object, not this library's answer.
TEST_F(LogMonitorCloudRequests, template_lists_are_asked_of_the_object_itself) {
    // Overrides the operation and returns its arguments as text. The object is built here directly
    // instead of through getLibraryInterface, because the override has to be part of it.
    struct OwnTemplates : LogMonitorInterfaceDB {
        unsigned int getListOfTemplates(unsigned long orvaneId, unsigned long policyId, unsigned long type,
                                        std::string& text) override {
            text = std::to_string(orvaneId) + "/" + std::to_string(policyId) + "/" + std::to_string(type);
            return 7;
        }
    } own;
    std::string xml = "<LogMonitoring_GetListOfTemplatesReq monitoringPolicyId=\"3\" monitoringType=\"6\"/>";
    // The 7 and the text 2/3/6 exist in the override alone, so seeing both proves that the call
    // went through the object. They also show the order of the arguments, orvaneId, policy and
    // type, and that the dispatcher passes code and text on unchanged.
    EXPECT_EQ(7u, own.logMonitoringOperation(2, kTemplatesType, xml));
    EXPECT_EQ("2/3/6", xml);
}

TEST_F(LogMonitorCloudRequests, indexed_sizes_name_the_client_of_their_entity) {
    const std::string tail = "</LogMonitoring_LMSetIterationSize>";
    // The client is taken from the entity's id alone. With just a name it counts as 0, although
    // client "c5" exists with id 5; the Hyper-V requests further down work the other way round and
    // go by the name.
    const struct {
        const char* what;
        std::string request;
        const char* logged;  // the failure line for policy 99 names the client
    } cases[] = {
        {"a client entity with an id", "<client clientId=\"5\" clientName=\"c5\"/>", "for clientId = 5."},
        {"a client entity without an id", "<client clientName=\"c5\"/>", "for clientId = 0."},
        {"no client entity", "", "for clientId = 0."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Sizes are added to the policy's total, so without this the second case would find
        // 10000000000 instead of 5000000000.
        sql("DELETE FROM LMIndexedDataSize");
        // A size beyond 32 bits is added whole.
        std::string xml = "<LogMonitoring_LMSetIterationSize indexedSize=\"5000000000\" monitoringPolicyId=\"1\">" +
                          c.request + tail;
        // Copied before the call, since xml is also where the answer arrives.
        const std::string request = xml;
        EXPECT_EQ(0u, ask(kSizeType, xml));
        EXPECT_EQ(request, xml) << "the reply is the request";
        // Cut to 32 bits, 5000000000 would be stored as 705032704, so the row shows that the full
        // width is kept on the way to the table.
        EXPECT_EQ(std::vector<std::string>({"1 5000000000"}),
                  queryRows("SELECT monitorPolicyId, totalSize FROM LMIndexedDataSize"));

        // Opened after the successful request, so it holds lines of the second request alone.
        // Policy 99 is not among the seeded ones.
        platform::EvLogCapture log(10);
        xml = "<LogMonitoring_LMSetIterationSize indexedSize=\"10\" monitoringPolicyId=\"99\">" + c.request + tail;
        EXPECT_EQ(0u, ask(kSizeType, xml)) << "a size the policy cannot take is still answered 0";
        EXPECT_TRUE(log.contains(c.logged, "populateSizeOfIndexedData"));
    }
}

// Policy 4 (type 1, continuous) and policy 5 (type 6) apply to every client.
TEST_F(LogMonitorCloudRequests, continuous_policy_ids_of_a_client) {
    // The two association rows carry client 0 and client group 0, and no row names client 6. The
    // policies reach it because they apply to every client.
    sql("INSERT INTO APP_MonitoringPolicy (monitorPolicyId, orvaneId, MonitorPolicyName, description, status)"
        " VALUES (4, 2, 'delta', 'd4', 0), (5, 2, 'nas', 'd5', 0);"
        "INSERT INTO APP_MonitorAssocEntity (monitorAssocId, monitorPolicyId, orvaneId, flags, clientGroupId,"
        " clientId, exclude) VALUES (1, 4, 2, 2, 0, 0, 0), (2, 5, 2, 2, 0, 0, 0);"
        "INSERT INTO APP_MonitoringPolicyProp (monitorPolicyId, orvaneId, attrName, attrType, attrVal, created,"
        " modified) VALUES (4, 2, 'Monitoring Type', 7, '1', 1, 1), (4, 2, 'Continuous monitoring', 2, '1', 1, 1),"
        " (5, 2, 'Monitoring Type', 7, '6', 1, 1)");
    // A missing flag is treated like "1". Policy 4 is then listed, while "0" turns the choice
    // round to policy 5 of type 6.
    const struct {
        const char* flag;  // null: not in the request
        std::vector<unsigned long> ids;
    } cases[] = {
        {nullptr, {4}},  // standard types unless asked otherwise
        {"1", {4}},
        {"0", {5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag ? c.flag : "no flag");
        std::string xml = "<LogMonitoring_GetMonitoringPolicyIDListForContinuousReq clientId=\"6\"";
        if (c.flag) xml += std::string(" standardTypes=\"") + c.flag + "\"";
        xml += "/>";
        ASSERT_EQ(0u, ask(kContinuousType, xml));
        // The answer arrives in a message type that is itself named as a request: it carries the
        // client back in field 1 and the policy ids in field 3.
        LogMonitoring::GetSynchedMonitoringPolicyDetailsReq reply;
        const unsigned long id = reply.getTagID();
        ASSERT_EQ(0, reply.unserialize(xml)) << xml;
        EXPECT_EQ(6, reply.getint64(1, id, 0));
        EXPECT_EQ(c.ids, reply.getlistulong(3, 3, id, 0));
    }
}

TEST_F(LogMonitorCloudRequests, relay_and_job_status_requests_reach_their_operations) {
    {
        // A path the relay refuses: its own answer, the request kept.
        platform::EvLogCapture log(10);
        std::string xml = "<LogMonitoring_WebServiceRequest path=\"no-slash\"/>";
        // The code 1 is the relay's own and not the 0xB0002 of a request that does not parse,
        // which shows that the request got through to the operation.
        EXPECT_EQ(1u, ask(kRelayType, xml));
        EXPECT_EQ("<LogMonitoring_WebServiceRequest path=\"no-slash\"/>", xml);
        EXPECT_TRUE(log.contains("Web-service request refused", "LogMonitorInterfaceDB::webServiceRequest"));
    }
    std::string xml = "<LogMonitoring_LogMonitoringJobInfo jobId=\"5\" type=\"1\" monitoringPolicyId=\"1\""
                      " clientId=\"7\" jobStatus=\"3\"/>";
    ASSERT_EQ(0u, ask(kJobStatusType, xml));
    LogMonitoring::LogMonitoringJobInfoResp resp;
    ASSERT_EQ(0, resp.unserialize(xml)) << xml;
    EXPECT_EQ(0, resp.getint64(1, resp.getTagID(), 0));
    // The row reads orvaneId 2, job 5, policy 1, client 7 and status 3. The first value comes from
    // ask(), the others from the request's attributes.
    EXPECT_EQ(std::vector<std::string>({"2 5 1 7 3"}),
              queryRows("SELECT orvaneId, jobId, monitorPolicyId, clientId, JobStatus FROM LMCurrentStatus"));
}

// Hyper-V policies (monitoring type 9): 11 disabled, then 12 and 13 live;
// 12 applies to clients 5 and 8 ("o'neil") only. Policy 1 is of another type.
class HyperVPolicies : public LogMonitorCloudRequests {
protected:
    // Adds to the rows of the base fixture, so that one has to run first. Policy 11 has the lowest
    // id but is disabled, which makes 12 the first live one. Policy 13 is live too and shows that
    // the search stops at 12.
    void SetUp() override {
        LogMonitorCloudRequests::SetUp();
        sql("INSERT INTO APP_Client (id, name, net_hostname, GUID) VALUES (8, 'o''neil', 'h8', 'g8');"
            "INSERT INTO APP_MonitoringPolicy (monitorPolicyId, orvaneId, MonitorPolicyName, description, status)"
            " VALUES (11, 2, 'hv-off', '', 1), (12, 2, 'hv-live', '', 0), (13, 2, 'hv-second', '', 0);"
            "INSERT INTO APP_MonitoringPolicyProp (monitorPolicyId, orvaneId, attrName, attrType, attrVal, created,"
            " modified) VALUES (1, 2, 'Monitoring Type', 7, '1', 1, 1), (11, 2, 'Monitoring Type', 7, '9', 1, 1),"
            " (12, 2, 'Monitoring Type', 7, '9', 1, 1), (13, 2, 'Monitoring Type', 7, '9', 1, 1);"
            "INSERT INTO APP_MonitorAssocEntity (monitorAssocId, monitorPolicyId, orvaneId, flags, clientGroupId,"
            " clientId, exclude) VALUES (1, 12, 2, 3, 0, 5, 0), (2, 12, 2, 3, 0, 8, 0)");
    }
    // Null gives a request without any client entity. Text is placed inside the request as it is,
    // so a case has to pass a complete element.
    static std::string request(const char* client) {
        return client ? "<LogMonitoring_HyperVPolicyReq>" + std::string(client) + "</LogMonitoring_HyperVPolicyReq>"
                      : "<LogMonitoring_HyperVPolicyReq/>";
    }
    // "id:disabled" of each policy in the reply.
    static std::vector<std::string> described(const std::string& xml) {
        LogMonitoring::GetSynchedMonitoringPolicyDetailsResp resp;
        EXPECT_EQ(0, resp.unserialize(xml)) << xml;
        std::vector<std::string> out;
        for (CNMessageBase& p : resp.getlistobject(1, 1, resp.getTagID(), 0)) {
            const unsigned long id = p.getTagID();
            out.push_back(std::to_string(p.getint64(1, id, 0)) + ":" + std::to_string(p.getint64(8, id, 0)));
        }
        return out;
    }
};

TEST_F(HyperVPolicies, the_first_live_policy_as_the_named_client_sees_it) {
    // Disabled here is the client's view and not the stored status: policy 12 has status 0
    // throughout, yet a client outside its scope gets 12:1. An entity that gives id 5 without a
    // name also counts as client 0, because the client is looked up by name.
    const struct {
        const char* what;
        const char* client;  // the request's client entity; null: none
        std::vector<std::string> policies;
    } cases[] = {
        {"a client in the policy's scope", "<client clientName=\"c5\"/>", {"12:0"}},
        {"a name with a quote", "<client clientName=\"o'neil\"/>", {"12:0"}},
        {"a client outside the scope", "<client clientName=\"c6\"/>", {"12:1"}},
        {"an unknown name: client 0", "<client clientName=\"nobody\"/>", {"12:1"}},
        {"an entity without a name: client 0", "<client clientId=\"5\"/>", {"12:1"}},
        {"no client: client 0", nullptr, {"12:1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string xml = request(c.client);
        ASSERT_EQ(0u, ask(kHyperVType, xml)) << xml;
        // Expects a single entry, so policy 13 showing up as well would fail the case.
        EXPECT_EQ(c.policies, described(xml));
    }
}

TEST_F(HyperVPolicies, every_policy_disabled_or_deleted_gives_an_empty_list) {
    // Policy 11 is disabled by SetUp already. With 12 disabled and 13 deleted no live one is left,
    // which covers both ways a policy can drop out.
    sql("UPDATE APP_MonitoringPolicy SET status = 1 WHERE monitorPolicyId = 12;"
        "UPDATE APP_MonitoringPolicy SET status = 3 WHERE monitorPolicyId = 13");
    platform::EvLogCapture log(10);
    std::string xml = request("<client clientName=\"c5\"/>");
    // Having no live policy is a normal answer, with code 0 and a response that parses, and not a
    // failure.
    ASSERT_EQ(0u, ask(kHyperVType, xml)) << xml;
    EXPECT_EQ(std::vector<std::string>(), described(xml));
    EXPECT_TRUE(log.contains("All HyperV policies are disabled or deleted [0]", kHyperVSource));
}

TEST_F(HyperVPolicies, requests_that_fail_keep_the_request) {
    {
        platform::EvLogCapture log(10);
        std::string xml = "<LogMonitoring_Other/>";
        EXPECT_EQ(0xB0002u, ask(kHyperVType, xml));
        EXPECT_EQ("<LogMonitoring_Other/>", xml);
        // The line comes from the operation and not from the dispatcher, as this request type
        // parses its own XML.
        EXPECT_TRUE(log.contains("XML unserialize failed for inputXML [", kHyperVSource));
    }
    // Without a client name the walk of the policies' types is the first read:
    // its failure is not an empty list.
    krdb::DBfault::failNth(krdb::DBfault::Open, 1, 2000099);
    std::string xml = request(nullptr);
    // The read error itself must come back as the code, so that a caller can tell it from the
    // empty list with code 0 of the test before.
    EXPECT_EQ(2000099u, ask(kHyperVType, xml));
    krdb::DBfault::reset();
    // A failed read leaves the request in xml, so the caller must look at the code before parsing
    // the text as a reply.
    EXPECT_EQ(request(nullptr), xml);
}

}  // namespace
