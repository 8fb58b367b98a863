// The short policy list through the object getLibraryInterface(13) returns,
// on a real database: the policies the procedure gives with their templates,
// associations, monitoring type, cloud and subclient, schedule task and
// applicable-association count; the rows' edge cases and the failures.
#include "../support/LogMonitorObject.h"

#include "event/EvLog.h"
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Checks one list call end to end: rows go in through sql or procedure, run makes the call on lm,
// and policiesOf parses the reply text back into messages whose fields are read by number. One
// string carries the request in and the reply out, so a test can tell a new reply from a request
// left alone. Log lines are caught by an EvLogCapture created before the call. Database faults are
// armed by operation and count, so those cases depend on the order in which the call opens and
// fetches.
extern "C" void* getLibraryInterface(int code);

namespace {

const char* const kTag = "LogMonitorInterfaceDB::getMonitoringPolicyBasicPropertiesList";

// Clients 5 and 6, group 30. Policy 1 ("p1", enabled): template 12, client
// 5 and group 30, type 3, continuous, content indexing on, task 50, subclient
// 70. Policy 2 ("p2", disabled, no description): nothing else. Policy 3 is
// deleted.
class BasicList : public LogMonitorObject {
protected:
    void SetUp() override {
        LogMonitorObject::SetUp();
        // A fatal assertion in the base SetUp ends only that function, so without this check the
        // inserts would still run on an unfinished fixture.
        if (HasFatalFailure()) return;
        // Group 30 gets no members, which keeps policy 1's applicable count at 1. Task 51 is
        // stored with deleted = 1 so that a test can point the policy at a task whose lookup
        // fails.
        sql("INSERT INTO APP_Client (id, name) VALUES (5, 'c5'), (6, 'c6');"
            "INSERT INTO APP_ClientGroup (id, name) VALUES (30, 'g30');"
            "INSERT INTO APP_MonitoringPolicy (monitorPolicyId, orvaneId, MonitorPolicyName, description, status)"
            " VALUES (1, 2, 'p1', 'first <one>', 0), (2, 2, 'p2', NULL, 1), (3, 2, 'p3', 'gone', 3);"
            "INSERT INTO APP_Template (templateId, orvaneId, templateName, status) VALUES (12, 2, 'Syslog', 0);"
            "INSERT INTO APP_MonitorTemplateAssoc (templateAssocId, monitorPolicyId, orvaneId, templateId)"
            " VALUES (1, 1, 2, 12);"
            "INSERT INTO APP_MonitorAssocEntity (monitorAssocId, monitorPolicyId, orvaneId, flags, clientGroupId,"
            " clientId, exclude) VALUES (1, 1, 2, 3, 0, 5, 0), (2, 1, 2, 28, 30, 0, 0);"
            "INSERT INTO TM_Task (taskId, taskName, taskType, deleted) VALUES (50, 'nightly', 3, 0),"
            " (51, 'old', 3, 1);"
            "INSERT INTO APP_Application (id, subclientName) VALUES (70, 'sc70');");
        // Settings are text rows keyed by attribute name. Policy 2 gets none, so it shows what the
        // list reports when they are absent.
        for (const auto& s : {std::make_pair("Monitoring Type", "3"), std::make_pair("Continuous monitoring", "1"),
                              std::make_pair("Enable CI", "1"), std::make_pair("lm task id", "50"),
                              std::make_pair("SubClient Id", "70")})
            setting(1, s.first, s.second);
    }
    // Name and value are joined into the statement as they are, so the caller has to double a
    // single quote.
    void setting(int policy, const std::string& name, const std::string& value) {
        sql("INSERT INTO APP_MonitoringPolicyProp (monitorPolicyId, orvaneId, attrName, attrType, attrVal, created,"
            " modified) VALUES (" + std::to_string(policy) + ", 2, '" + name + "', 1, '" + value + "', 1, 1)");
    }
    // The list's policies, parsed back from the reply.
    static std::vector<CNMessageBase> policiesOf(const std::string& xml) {
        LogMonitoring::GetMonitoringPoliciesListResp resp;
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void; after a
        // failed parse the caller still gets whatever list resp holds.
        EXPECT_EQ(0, resp.unserialize(xml)) << xml;
        return resp.getlistobject(2, 2, 0, 0);
    }
    // The string is both request and reply. Orvane 2 must match the seeded rows; the user id
    // matters to the test whose procedure selects it.
    unsigned int run(std::string& xml, unsigned long userId = 9) {
        return lm->getMonitoringPolicyBasicPropertiesList(2, userId, 7, 0x23519BB2, xml);
    }

};

// The result refers into p, so p has to outlive it.
CNMessageBase& optionsOf(CNMessageBase& p) { return p.getObjectAccessor(false, false, 14, 29, 0, 0, 35, 46); }

TEST_F(BasicList, the_live_policies_with_their_basic_properties) {
    platform::EvLogCapture log(10);
    // Deliberately not well-formed XML: the call must still succeed, and the log check at the end
    // expects this text unchanged.
    std::string xml = "<anything the list does not read";
    ASSERT_EQ(0u, run(xml));
    std::vector<CNMessageBase> policies = policiesOf(xml);
    // Fatal, because the code below indexes both elements.
    ASSERT_EQ(2u, policies.size()) << xml;

    CNMessageBase& p1 = policies[0];
    EXPECT_EQ(1, p1.getint64(1, 0, 0));
    EXPECT_EQ("p1", p1.getstring(2, 2, 0, 0));
    EXPECT_EQ("first <one>", p1.getstring(6, 9, 0, 0));
    // Follows the stored status: 0 for policy 1 here, and 1 for the disabled policy 2 further
    // down.
    EXPECT_EQ(0, p1.getint64(8, 0, 0));
    EXPECT_FALSE(p1.isSet(38, 0, 0)) << "status is not listed";
    EXPECT_EQ(std::vector<int>{3}, p1.getlistint(3, 6, 0, 0));
    EXPECT_EQ(1, p1.getint64(31, 0, 0));
    std::vector<CNMessageBase>& templates = p1.getlistobject(4, 7, 0, 0);
    ASSERT_EQ(1u, templates.size());
    EXPECT_EQ(12, templates[0].getint64(0, 0, 0));
    EXPECT_EQ("Syslog", templates[0].getstring(1, 1, 0, 0));
    std::vector<CNMessageBase>& associations = p1.getlistobject(13, 28, 0, 0);
    ASSERT_EQ(2u, associations.size());
    EXPECT_EQ("c5", associations[0].getstring(18, 48, 0, 0));
    EXPECT_EQ("g30", associations[1].getstring(27, 75, 0, 0));
    CNMessageBase& task = p1.getObjectAccessor(false, false, 7, 13, 0, 0, 12, 40);
    EXPECT_EQ(50, task.getint64(1, 0, 0));
    EXPECT_EQ("nightly", task.getstring(2, 2, 0, 0));
    CNMessageBase& o1 = optionsOf(p1);
    EXPECT_EQ(1, o1.getint64(14, 0, 0));
    EXPECT_EQ(0, o1.getint64(15, 0, 0));
    EXPECT_EQ("", o1.getstring(16, 16, 0, 0));
    // Client 5's row adds 1 and the memberless group 30 adds 0, so two associations give a count
    // of 1.
    EXPECT_EQ(1, o1.getint64(27, 0, 0)) << "the applicable-association count: client 5 (group 30 is empty)";
    std::vector<CNMessageBase>& subclients =
        o1.getObjectAccessor(false, false, 23, 29, 0, 0, 35, 72).getlistobject(2, 2, 0, 0);
    ASSERT_EQ(1u, subclients.size());
    EXPECT_EQ("sc70", subclients[0].getstring(1, 1, 0, 0));

    CNMessageBase& p2 = policies[1];
    EXPECT_EQ(2, p2.getint64(1, 0, 0));
    EXPECT_FALSE(p2.isSet(6, 0, 0)) << "a null description is left out";
    EXPECT_EQ(1, p2.getint64(8, 0, 0));
    EXPECT_FALSE(p2.isSet(7, 0, 0)) << "task id 0: no task";
    EXPECT_TRUE(p2.getlistobject(4, 7, 0, 0).empty());
    EXPECT_TRUE(p2.getlistobject(13, 28, 0, 0).empty());
    EXPECT_EQ(0, optionsOf(p2).getint64(14, 0, 0));

    EXPECT_TRUE(log.contains("Input request [<anything the list does not read]", kTag));
    // Policy 2 has no cloud, which the call logs as cloud id 0 without failing the list.
    EXPECT_TRUE(log.contains("cloud for monitoringPolicyId [2] should have been deConfigured. No cloud exists for "
                             "given cloudId [0]",
                             kTag));
    EXPECT_TRUE(log.contains("XML <LogMonitoring_GetMonitoringPoliciesListResp", kTag));
}

// Rows the procedure gives as the test says: the user id reaches it, a cloud
// with a name, texts that do not parse, null texts.
TEST_F(BasicList, rows_as_the_procedure_gives_them) {
    // The user id is selected as policyId, so the 44 given to run must come back as the id of the
    // one policy.
    procedure("AppGetMonitoringPolicyBasicProp", "@userId int",
              "SELECT @userId AS policyId, NULL AS policyName, NULL AS description, 0 AS status, 2 AS monType,"
              " N'not a template list' AS templateName, 0 AS iscontinous, 0 AS enabled, 8 AS cloudId,"
              " N'cloud eight' AS cloudName, 0 AS taskId, NULL AS associations, NULL AS subClientName");
    platform::EvLogCapture log(10);
    std::string xml;
    ASSERT_EQ(0u, run(xml, 44));
    std::vector<CNMessageBase> policies = policiesOf(xml);
    ASSERT_EQ(1u, policies.size()) << xml;
    CNMessageBase& p = policies[0];
    EXPECT_EQ(44, p.getint64(1, 0, 0));
    // A null policy name reads as an empty string, and the row is still listed.
    EXPECT_EQ("", p.getstring(2, 2, 0, 0));
    EXPECT_TRUE(p.getlistobject(4, 7, 0, 0).empty());
    EXPECT_TRUE(p.getlistobject(13, 28, 0, 0).empty());
    EXPECT_EQ(0, p.getint64(31, 0, 0));
    EXPECT_EQ(8, optionsOf(p).getint64(15, 0, 0));
    EXPECT_EQ("cloud eight", optionsOf(p).getstring(16, 16, 0, 0));
    // The template text fails to parse once and the null association text once more, so the
    // general message is counted 1 + 1 = 2 times.
    EXPECT_EQ(1u, log.count("Failed to unserialize not a template list"));
    EXPECT_EQ(2u, log.count("Failed to unserialize")) << "the null association text reads as an empty one";
    // Cloud 8 has a name, so the message about a missing cloud must not appear.
    EXPECT_FALSE(log.contains("should have been deConfigured"));
}

TEST_F(BasicList, an_empty_result_is_an_empty_list) {
    // One column is enough here, since no row comes back to read the others from.
    procedure("AppGetMonitoringPolicyBasicProp", "@userId int",
              "SELECT 1 AS policyId WHERE 1 = 0");
    std::string xml = "request";
    ASSERT_EQ(0u, run(xml));
    EXPECT_TRUE(policiesOf(xml).empty()) << xml;
    // Position 0 means the reply starts with the list element, so the request text was replaced
    // even though there is nothing to list.
    EXPECT_EQ(0u, xml.find("<LogMonitoring_GetMonitoringPoliciesListResp")) << xml;
}

TEST_F(BasicList, a_failing_task_lookup_ends_the_list_with_the_request_kept) {
    // Task 51 is the deleted one. The call then returns -1, seen as 0xFFFFFFFF in an unsigned
    // result, and discards the reply, unlike a failed read of the procedure.
    sql("UPDATE APP_MonitoringPolicyProp SET attrVal = '51' WHERE attrName = 'lm task id'");
    std::string xml = "request";
    EXPECT_EQ(0xFFFFFFFFu, run(xml));
    EXPECT_EQ("request", xml);
}

TEST_F(BasicList, a_failing_procedure_read_keeps_the_policies_built_so_far) {
    const struct {
        krdb::DBfault::Op op;
        int nth;
        // Number of policies expected in the reply: a fault on the first open leaves 0, and one on
        // the third fetch leaves policy 1 complete.
        size_t built;
    } cases[] = {
        {krdb::DBfault::Open, 1, 0},   // the procedure itself
        {krdb::DBfault::Fetch, 3, 1},  // its second row (the first row's count read comes between)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.built);
        // A fresh capture for each case, so a line logged in the first cannot satisfy the check in
        // the second.
        platform::EvLogCapture log(10);
        std::string xml = "request";
        // Armed just before the call and reset just after it, so the count starts at the call's
        // own first operation and nothing carries over to the next case.
        krdb::DBfault::failNth(c.op, c.nth);
        EXPECT_EQ(2000099u, run(xml));
        krdb::DBfault::reset();
        std::vector<CNMessageBase> policies = policiesOf(xml);
        ASSERT_EQ(c.built, policies.size()) << xml;
        if (c.built) {
            EXPECT_EQ(1, policies[0].getint64(1, 0, 0));
        }
        // The logged error string is the partial reply itself, so it is compared with the xml that
        // came back.
        EXPECT_TRUE(log.contains("Task Manager request completed with errorString - [" + xml + "]", kTag));
    }
}

}  // namespace
