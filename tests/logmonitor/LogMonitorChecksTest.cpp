// The small questions of log monitoring through the object
// getLibraryInterface(13) returns: a client's continuous policies, whether
// a policy applies to a client, taken alert and template names, one
// criterion, a removed setting, the on-demand policies; and the shared free
// functions: a subclient's dump location, the NAS content merge and the
// analytics cloud map.
#include "../support/LogMonitorObject.h"

#include "event/EvLog.h"
#include "logmonitor/LogMonitorHelpers.h"
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// Asks small questions of one seeded set of policies, clients and scopes, partly through lm and
// partly through free functions that take no object. Most tests walk a table of cases and start
// the output arguments with marker values, which shows whether a call clears, sets or leaves them.
// Failures are produced by arming the nth open or fetch, so these tests rely on the order of the
// database calls. Since policy scopes and settings are shared, changing a row in SetUp can change
// the expected answers of several tests.
extern "C" void* getLibraryInterface(int code);

namespace {

// Clients 5, 6, 7 (Unix) and 8, 9 (NAS); group 30 holds 7 and 9; client 5
// serves NAS clients 8 and 9 as proxy. Policies (Orvane 2) and their scopes:
//   1 every client; type 1, continuous
//   2 client 8; type 6, not continuous
//   3 group 30; type 3, not continuous
//   4 deleted: every client; type 1, continuous
//   5 client 7 excluded, then group 30; type 2, continuous
//   6 every client; continuous, no type
//   7 group 30; type 9, continuous
//   8 client 5; OSType 3; type 4 (on demand), continuous
//   9 disabled; type 4
class LogMonitorChecks : public LogMonitorObject {
protected:
    void SetUp() override {
        LogMonitorObject::SetUp();
        // Stops here if the base fixture failed fatally, as its assertion returns only from its
        // own function.
        if (HasFatalFailure()) return;
        // Association rows name a client (flags 3), a group (flags 28) or neither for every client
        // (flags 2). Policy 5's exclusion of client 7 has a lower id than its group row, and the
        // test of continuous policies relies on the exclusion being met first.
        sql("INSERT INTO simOperatingSystem (id, Name, Type) VALUES (901, 'os901', 'Unix'), (902, 'os902', 'NAS');"
            "INSERT INTO APP_Client (id, name, simOperatingSystemId) VALUES (5, 'c5', 901), (6, 'c6', 901),"
            " (7, 'c7', 901), (8, 'nas8', 902), (9, 'nas9', 902);"
            "INSERT INTO APP_ClientGroup (id, name) VALUES (30, 'g30');"
            "INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (30, 7), (30, 9);"
            "INSERT INTO LMNASClientProxy (proxyClientId, nasClientId) VALUES (5, 8), (5, 9);"
            "INSERT INTO APP_MonitoringPolicy (monitorPolicyId, orvaneId, MonitorPolicyName, status) VALUES"
            " (1, 2, 'p1', 0), (2, 2, 'p2', 0), (3, 2, 'p3', 0), (4, 2, 'p4', 3), (5, 2, 'p5', 0), (6, 2, 'p6', 0),"
            " (7, 2, 'p7', 0), (8, 2, 'p8', 0), (9, 2, 'p9', 1);"
            "INSERT INTO APP_MonitorAssocEntity (monitorAssocId, monitorPolicyId, orvaneId, flags, clientGroupId,"
            " clientId, exclude) VALUES (1, 1, 2, 2, 0, 0, 0), (2, 2, 2, 3, 0, 8, 0), (3, 3, 2, 28, 30, 0, 0),"
            " (4, 4, 2, 2, 0, 0, 0), (5, 5, 2, 3, 0, 7, 1), (6, 5, 2, 28, 30, 0, 0), (7, 6, 2, 2, 0, 0, 0),"
            " (8, 7, 2, 28, 30, 0, 0), (9, 8, 2, 3, 0, 5, 0);");
        const struct {
            int policy;
            // Policy 6 leaves this null and so gets no type row at all, which is a different case
            // from a type that does not qualify.
            const char* type;       // null: no row
            const char* continuous;
        } settings[] = {{1, "1", "1"}, {2, "6", "0"}, {3, "3", "0"}, {4, "1", "1"}, {5, "2", "1"},
                        {6, nullptr, "1"}, {7, "9", "1"}, {8, "4", "1"}, {9, "4", "1"}};
        for (const auto& s : settings) {
            if (s.type) setting(s.policy, "Monitoring Type", s.type);
            setting(s.policy, "Continuous monitoring", s.continuous);
        }
        // This setting makes the applies-to-client question for policy 8 go through the procedure
        // instead of the association rows alone.
        setting(8, "OSType", "3");
    }
    // The text enters the statement unchanged, so a quote in a name or value must arrive doubled,
    // as in "it''s mine".
    void setting(int policy, const std::string& name, const std::string& value) {
        sql("INSERT INTO APP_MonitoringPolicyProp (monitorPolicyId, orvaneId, attrName, attrType, attrVal, created,"
            " modified) VALUES (" + std::to_string(policy) + ", 2, '" + name + "', 1, '" + value + "', 1, 1)");
    }

    std::string err;
};

using Ids = std::vector<unsigned long>;

TEST_F(LogMonitorChecks, continuous_policies_of_a_client) {
    const struct {
        unsigned long client;
        // True asks for the ordinary policies and false for the NAS ones, which is why client 7
        // gets 1 and 7 with the first and nothing with the second.
        bool standardTypes;
        Ids expected;
    } cases[] = {
        // 5 is excluded for 7 before its group row is met; 3 is not
        // continuous; 6 has no type.
        {7, true, {1, 7}},
        {6, true, {1}},
        {9, true, {1, 5, 7}},
        // NAS policies: type 6 counts as continuous; the proxy's NAS clients
        // are looked for too.
        {8, false, {2}},
        {5, false, {2}},
        {7, false, {}},
    };
    for (const auto& c : cases) {
        // The marker 99 must be gone afterwards, so the call empties the list before filling it,
        // even when nothing is found.
        Ids ids = {99};
        EXPECT_EQ(0u, lm->getContinuousMonitoringPolicyIDListForClient(2, c.client, ids, c.standardTypes))
            << c.client << " " << c.standardTypes;
        EXPECT_EQ(c.expected, ids) << c.client << " " << c.standardTypes;
    }
    Ids ids;
    EXPECT_EQ(0u, lm->getContinuousMonitoringPolicyIDListForClient(3, 7, ids, true));
    EXPECT_EQ(Ids(), ids) << "scopes of another Orvane do not count";
}

TEST_F(LogMonitorChecks, a_failed_read_returns_the_continuous_policies_found_so_far) {
    // Opens: the policies, policy 1's scope, policy 1's settings, policy 2's scope.
    krdb::DBfault::failNth(krdb::DBfault::Open, 4, 2000061);
    Ids ids;
    EXPECT_EQ(2000061u, lm->getContinuousMonitoringPolicyIDListForClient(2, 6, ids, true));
    EXPECT_EQ(Ids({1}), ids);
}

TEST_F(LogMonitorChecks, the_procedures_continuous_list) {
    std::string xml, error = "untouched";
    ASSERT_EQ(0u, lm->getMonitoringPolicyIDListForContinuous(2, 7, xml, error, true));
    // Only the presence of policy 7 is checked, not the whole list, and the error text must stay
    // as it was on success.
    EXPECT_NE(std::string::npos, xml.find("<monitoringPolicyIds>7</monitoringPolicyIds>")) << xml;
    EXPECT_EQ("untouched", error);
}

TEST_F(LogMonitorChecks, whether_a_policy_applies_to_a_client) {
    // Policy 4 is deleted and still applies: this question looks at the scope and not at the
    // status, unlike the list of continuous policies. For policy 5 the excluded row decides
    // against client 7 although its group 30 is also in scope.
    const struct {
        const char* name;
        unsigned long policy, client;
        bool applies;
    } cases[] = {
        {"client row", 2, 8, true},          {"all-clients row", 1, 6, true},
        {"group row", 7, 9, true},           {"excluded client row", 5, 7, false},
        {"outside the scope", 2, 6, false},  {"OS type 3 through the procedure", 8, 5, true},
        {"OS type 3, outside", 8, 6, false}, {"a deleted policy's all-clients row", 4, 6, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.applies, lm->isMonitoringPolicyAssocClient(2, c.policy, c.client, nullptr)) << c.name;
    // Two rows of one client: too many rows, logged, false.
    sql("INSERT INTO APP_MonitorAssocEntity (monitorAssocId, monitorPolicyId, orvaneId, flags, clientGroupId,"
        " clientId, exclude) VALUES (20, 2, 2, 3, 0, 8, 0)");
    platform::EvLogCapture log(10);
    EXPECT_FALSE(lm->isMonitoringPolicyAssocClient(2, 2, 8, nullptr));
    EXPECT_TRUE(log.contains("Too many rows from table APP_MonitorAssocEntity with RetCode [1004]"));
}

TEST_F(LogMonitorChecks, taken_names) {
    // Only status 2 (a rule) and 3 (a template) free a name; any other
    // status, not only 0, holds it.
    sql("INSERT INTO NTnotificationRule (id, notificationName, status) VALUES (70, 'disk''s full', 0),"
        " (71, 'retired', 2), (72, 'paused', 1);"
        "INSERT INTO APP_Template (templateId, orvaneId, templateName, status) VALUES (11, 2, 'O''Neil', 0),"
        " (12, 2, 'gone', 3), (13, 2, 'paused', 1)");
    const struct {
        const char* name;
        bool alertTaken;
        int alertId;
        // -1 means the name is taken and 0 that it is free; a database error code can come back
        // instead, as the failed open below shows.
        int templateAnswer;
    } cases[] = {
        {"disk's full", true, 70, 0},
        {"retired", false, 0, 0},
        {"O'Neil", false, 0, -1},
        {"gone", false, 0, 0},
        {"paused", true, 72, -1},
    };
    for (const auto& c : cases) {
        // The marker -5 shows that the id is written in either case, to 0 when the name is free.
        int id = -5;
        EXPECT_EQ(c.alertTaken, lm->isAlertNameInUse(c.name, id)) << c.name;
        EXPECT_EQ(c.alertId, id) << c.name;
        // The old text must be cleared even when the answer is that the name is taken, so a
        // non-empty error points to a failure and not to a taken name.
        std::string error = "stale";
        EXPECT_EQ(c.templateAnswer, lm->isTemplateNameInUse(c.name, error, nullptr)) << c.name;
        EXPECT_EQ("", error) << c.name;
    }
    std::string error;
    // A fetch failure gives the same -1 as a taken name, so the caller cannot tell them apart by
    // the number; a failed open returns its own code and fills the error text.
    krdb::DBfault::failNth(krdb::DBfault::Fetch, 1);
    EXPECT_EQ(-1, lm->isTemplateNameInUse("free name", error, nullptr)) << "a failed fetch counts as taken";
    // Disarmed before the next fault is set, so that only the open can fail in the second call.
    krdb::DBfault::reset();
    krdb::DBfault::failNth(krdb::DBfault::Open, 1, 2000062);
    EXPECT_EQ(2000062, lm->isTemplateNameInUse("free name", error, nullptr));
    EXPECT_FALSE(error.empty());
}

TEST_F(LogMonitorChecks, one_criterion_as_xml) {
    // Criterion 41 has a null criteriaXML, which must leave the field unset in the reply rather
    // than present and empty.
    sql("INSERT INTO APP_Criteria (criteriaId, orvaneId, monitorPolicyId, templateId, criteriaXML, severity) VALUES"
        " (40, 2, 1, 11, '<c/>', 3), (41, 2, 1, 12, NULL, 5)");
    const struct {
        unsigned long criteria;
        unsigned int rc;
        const char* xml;  // null: the XML field is absent
        long long templateId, severity;
    } cases[] = {{40, 0, "<c/>", 11, 3}, {41, 0, nullptr, 12, 5}};
    for (const auto& c : cases) {
        std::string xml;
        ASSERT_EQ(c.rc, lm->getCriteria(2, 1, c.criteria, xml, nullptr)) << c.criteria;
        LogMonitoring::Criteria criterion;
        // Fatal, since the fields read below mean nothing if the reply did not parse.
        ASSERT_EQ(0, criterion.unserialize(xml)) << xml;
        const unsigned long id = criterion.getTagID();
        EXPECT_EQ(static_cast<long long>(c.criteria), criterion.getint64(1, id, 0));
        EXPECT_EQ(c.templateId, criterion.getint64(6, id, 0));
        EXPECT_EQ(c.severity, criterion.getint64(7, id, 0));
        EXPECT_EQ(c.xml != nullptr, criterion.isSet(5, id, 0)) << c.criteria;
        if (c.xml) {
            EXPECT_EQ(c.xml, criterion.getstring(5, 8, id, 0));
        }
    }
    // Criterion 40 belongs to policy 1, so asking for it under policy 2 finds no row: the result
    // is 100 and the output string keeps its content.
    std::string xml = "before";
    EXPECT_EQ(100u, lm->getCriteria(2, 2, 40, xml, nullptr)) << "another policy's criterion";
    EXPECT_EQ("before", xml);
    // Criterion 0 is answered without a database call: the armed failure
    // is still there for the next read.
    krdb::DBfault::failNth(krdb::DBfault::Open, 1, 2000063);
    EXPECT_EQ(1u, lm->getCriteria(2, 1, 0, xml, nullptr));
    EXPECT_EQ(2000063u, lm->getCriteria(2, 1, 40, xml, nullptr));
}

TEST_F(LogMonitorChecks, a_setting_is_removed) {
    setting(1, "it''s mine", "x");
    std::string error;
    // The name is passed with a single plain quote and must still match the stored one, so the
    // call has to deal with the quote itself.
    EXPECT_EQ(0u, lm->removeLogMonitoringProperty(2, 1, "it's mine", error, nullptr));
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_MonitoringPolicyProp WHERE attrName = 'it''s mine'"));
    // SetUp gave policy 1 two settings and this test a third; 3 - 1 = 2 shows that the others
    // survived.
    EXPECT_EQ(2, queryNumber("SELECT COUNT(*) FROM APP_MonitoringPolicyProp WHERE monitorPolicyId = 1"));
}

TEST_F(LogMonitorChecks, policies_uploaded_on_demand) {
    // The 99 must disappear, as the list is replaced and not appended to.
    std::vector<int> ids = {99};
    std::string error;
    EXPECT_EQ(0u, lm->getListOfOnDemandUploadPolicies(ids, error, nullptr));
    // Policies 8 and 9 both have type 4, but 9 has status 1, so only 8 remains.
    EXPECT_EQ(std::vector<int>({8}), ids) << "the disabled policy 9 is left out";
    krdb::DBfault::failNth(krdb::DBfault::Open, 1, 2000064);
    EXPECT_EQ(2000064u, lm->getListOfOnDemandUploadPolicies(ids, error, nullptr));
    EXPECT_FALSE(error.empty());
}

TEST_F(LogMonitorChecks, a_subclients_dump_location) {
    // Subclient 500 has two rows, and the one with modified 0 is the current one: /old, with
    // modified 9, must not be returned. Subclient 501 has no row, and 502 has a current row with a
    // null file name.
    sql("INSERT INTO APP_Application (id, clientId, appTypeId, subclientName) VALUES (500, 5, 33, 'sc'),"
        " (501, 5, 33, 'sc2'), (502, 5, 33, 'sc3');"
        "INSERT INTO APP_ScFilterFile (id, componentNameId, type, fileName, created, modified) VALUES"
        " (1, 500, 1, '/old', 1, 9), (2, 500, 1, '/dump/it''s', 1, 0), (3, 502, 1, NULL, 1, 0)");
    const struct {
        int subclient;
        unsigned int rc;
        const char* location;
    } cases[] = {{500, 0, "/dump/it's"}, {501, 100, "as it was"}, {502, 0, ""}};
    for (const auto& c : cases) {
        std::string location = "as it was";
        EXPECT_EQ(c.rc, getLogMonitoringDumpLocation(c.subclient, location)) << c.subclient;
        EXPECT_EQ(c.location, location) << c.subclient;
    }
}

// The client ids of the NAS part of a content list, and its OS flag.
std::string nasClients(const std::string& xml) {
    // Flattens the list into one string such as "os2,8,9", so a single comparison covers the flag,
    // the clients and their order.
    LogMonitoring::SysMonContentList content;
    EXPECT_EQ(0, content.unserialize(xml)) << xml;
    const unsigned long cid = content.getTagID();
    std::string out = "os" + std::to_string(content.getint64(6, cid, 0));
    // This and the clients below refer into content, which therefore has to stay alive through the
    // loop.
    CNMessageBase& nas = content.getObjectAccessor(false, false, 7, 7, cid, 0, 35, 101);
    for (CNMessageBase& n : nas.getlistobject(1, 1, nas.getTagID(), 0)) {
        CNMessageBase& client = n.getObjectAccessor(false, false, 1, 1, n.getTagID(), 0, 18, 4);
        out += "," + std::to_string(client.getint64(0, client.getTagID(), 0));
    }
    return out;
}

TEST_F(LogMonitorChecks, nas_clients_replace_the_nas_part_of_a_content_list) {
    // SetUp scopes policy 2 to client 8 only; client 9 is added so that the merged part holds more
    // than one client.
    sql("INSERT INTO APP_MonitorAssocEntity (monitorAssocId, monitorPolicyId, orvaneId, flags, clientGroupId,"
        " clientId, exclude) VALUES (30, 2, 2, 3, 0, 9, 0)");
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"no NAS part", "<LogMonitoring_SysMonContentList osFlag=\"2\"/>"},
        {"a NAS part", "<LogMonitoring_SysMonContentList osFlag=\"2\"><nasContent><nasClients><client clientId=\"77\"/>"
                       "</nasClients></nasContent></LogMonitoring_SysMonContentList>"},
    };
    for (const auto& c : cases) {
        std::string xml = c.content;
        ASSERT_EQ(0u, getUpdatedNASContent(2, 2, xml)) << c.name;
        // Client 77 from the incoming text must be gone, as the clients come from the policy's
        // scope, while the OS flag 2 is kept. Both inputs end in the same result.
        EXPECT_EQ("os2,8,9", nasClients(xml)) << c.name;
    }
    // Text that does not parse gives an error and is left as it was, so the caller still holds its
    // input.
    std::string xml = "<not a list";
    EXPECT_NE(0u, getUpdatedNASContent(2, 2, xml));
    EXPECT_EQ("<not a list", xml);
}

TEST_F(LogMonitorChecks, the_cloud_map_skips_id_0_and_keeps_the_later_name) {
    // The rows are 5, 0, -3, 5, 7. The negative id is dropped just as 0 is, and the second row for
    // 5 overwrites the first, leaving 5 and 7.
    procedure("AppGetLMAnalyticsNodes", "@reserved int",
              "SELECT 5 AS id, N'first' AS name, 1 AS clientId UNION ALL SELECT 0, N'zero', 1"
              " UNION ALL SELECT -3, N'negative', 1 UNION ALL SELECT 5, N'later', 1 UNION ALL SELECT 7, N'seven', 1");
    // Entry 1 is not among the rows, so its absence afterwards shows that the map is cleared
    // before it is filled.
    std::map<int, std::string> nodes = {{1, "stale"}};
    populateCloudMap(nodes);
    EXPECT_EQ((std::map<int, std::string>{{5, "later"}, {7, "seven"}}), nodes);
}

}  // namespace
