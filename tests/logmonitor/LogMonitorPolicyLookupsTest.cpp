// What the policy lists look up for each policy, on a real database through
// the object getLibraryInterface(13) returns: the associated entities with
// their names, the schedule task (a stale task reference removed for good),
// the alerts with and without their owners, and the applicable-association
// count.
#include "../support/LogMonitorObject.h"
#include "../support/TestPasswordKey.h"

#include "event/EvLog.h"
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "util/Settings.h"
#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// Runs the policy list lookups against a seeded database and checks return code, filled message
// fields and log lines together. The fixture's SetUp inserts one shared set of policies,
// associations and alerts, and each test adds only what it needs, such as tasks, replaced stored
// procedures or an injected database fault. Small helpers flatten the nested messages into short
// strings, so a whole result is compared in one step, order included. Faults are armed right
// before the call under test and reset right after it, so that neither the setup nor later reads
// hit them.
extern "C" void* getLibraryInterface(int code);

namespace {

// SetUp stores this text only in encrypted form, so finding it in a log line or a serialized
// policy means that a lookup decrypted it and let it out.
const char* const kClearPassword = "dlv-clear-4711";

// Clients 5 and 6 (a media agent), group 30, provider 40 (Orvane 2).
// Policy 1 has association rows of every kind, in this order: all clients;
// client 5 excluded; client 99 (gone); group 30; media agent 6; provider 40;
// provider 41 (gone); kinds 27 and 192; kind 5; group 31 (gone). Policy 2
// has none. Alerts 1 ("Disk", owner 4, a delivery password) and 2 ("Cpu",
// owner 5); policy 1 has alert rows for 1, 0 and 2, policy 3 one for the
// unknown alert 9.
class PolicyLookups : public LogMonitorObject {
protected:
    // A fatal failure in the base SetUp only returns from that function, so it is checked here
    // before any SQL runs. The owner setting is removed so that each test starts with it absent.
    void SetUp() override {
        LogMonitorObject::SetUp();
        if (HasFatalFailure()) return;
        platform::Settings::unset("EventManager", "LMAddAlertOwnerIDInGetList");
        // The association columns end in clientGroupId, clientId, exclude. Row 2 is therefore kind
        // 3 with group 7, client 5 and exclude 1. Group 7 has no APP_ClientGroup row, and the
        // expected text for that entity shows the group id without a name.
        sql("INSERT INTO APP_Client (id, name) VALUES (5, 'c5'), (6, 'ma6');"
            "INSERT INTO APP_ClientGroup (id, name) VALUES (30, 'g30');"
            "INSERT INTO UMDSProviders (id, domainName) VALUES (40, 'corp.test');"
            "INSERT INTO APP_MonitoringPolicy (monitorPolicyId, orvaneId, MonitorPolicyName, status) VALUES"
            " (1, 2, 'p1', 0), (2, 2, 'p2', 0), (3, 2, 'p3', 0);"
            "INSERT INTO APP_MonitorAssocEntity (monitorAssocId, monitorPolicyId, orvaneId, flags, clientGroupId,"
            " clientId, exclude) VALUES (1, 1, 2, 2, 0, 0, 0), (2, 1, 2, 3, 7, 5, 1), (3, 1, 2, 3, 0, 99, 0),"
            " (4, 1, 2, 28, 30, 0, 0), (5, 1, 2, 46, 0, 6, 0), (6, 1, 2, 61, 0, 40, 0), (7, 1, 2, 61, 0, 41, 0),"
            " (8, 1, 2, 27, 0, 0, 0), (9, 1, 2, 192, 0, 0, 0), (10, 1, 2, 5, 0, 5, 0), (11, 1, 2, 28, 31, 0, 0);");
        const std::string stored = TestPasswordKey::stored(kClearPassword, KRPassword::ENC_STRONG);
        // Alert 1 carries the encrypted password in its request XML, while alert 2 has no delivery
        // settings. Alert 9, which policy 3 refers to, gets neither a rule nor a request.
        sql("INSERT INTO NTnotificationRule (id, notificationName, notifOwner, status) VALUES (1, 'Disk', 4, 0),"
            " (2, 'Cpu', 5, 0);"
            "INSERT INTO NTalertRequest (notificationId, request) VALUES (1, '<KRGui_AlertCreateReq ownerId=\"4\">"
            "<alertDetail><alert><alert name=\"Disk\"/></alert><notifMsgs notifType=\"4\"><pathSettings"
            " impersonateUser=\"1\" loginName=\"ann\" password=\"" + stored + "\"/></notifMsgs></alertDetail>"
            "</KRGui_AlertCreateReq>'), (2, '<KRGui_AlertCreateReq ownerId=\"5\"><alertDetail><alert><alert"
            " name=\"Cpu\"/></alert></alertDetail></KRGui_AlertCreateReq>');"
            "INSERT INTO APP_MonitorAlertAssoc (alertAssocId, monitorPolicyId, orvaneId, alertId) VALUES"
            " (1, 1, 2, 1), (2, 1, 2, 0), (3, 1, 2, 2), (4, 3, 2, 9);");
    }
    // Removes the setting again so that a value set by one test does not reach the next.
    void TearDown() override {
        platform::Settings::unset("EventManager", "LMAddAlertOwnerIDInGetList");
        LogMonitorObject::TearDown();
    }
    // Builds the input for a lookup with nothing but its id set, so whatever else a test finds in
    // the message afterwards was put there by the lookup.
    static LogMonitoring::MonitoringPolicy policy(int id) {
        LogMonitoring::MonitoringPolicy p;
        p.setint64(1, 1, id, 0, 0);
        return p;
    }
    // Writes the property row that ties a task to a policy. The value is stored as text, and
    // orvaneId 2 matches both the seeded policies and the scope the tests pass.
    void taskSetting(int policyId, int taskId) {
        sql("INSERT INTO APP_MonitoringPolicyProp (monitorPolicyId, orvaneId, attrName, attrType, attrVal, created,"
            " modified) VALUES (" + std::to_string(policyId) + ", 2, 'lm task id', 7, '" + std::to_string(taskId) +
            "', 1, 1)");
    }
    // Counts the rows left in the table, which tells a removed task reference (0) from a kept one
    // (1).
    long long taskSettings(int policyId) const {
        return queryNumber("SELECT COUNT(*) FROM APP_MonitoringPolicyProp WHERE attrName = 'lm task id' AND"
                           " monitorPolicyId = " + std::to_string(policyId));
    }

    // As a member it is constructed with the fixture, before SetUp asks for the stored password,
    // and it lives until after TearDown.
    TestPasswordKey key;
    // The first value, 2, equals the orvaneId of the seeded rows. The two strings are the tags
    // that log lines are checked against: the task lines carry the short one, the
    // association-count lines the long one.
    const LogMonitorInterfaceDB::PolicyLookupScope list{2, 9, 7, "LogMonitorInterfaceDB::getMonitoringPoliciesList",
                                                        "getMonitoringPoliciesList"};
};

// One association entity as "type|field=value|..." for the fields it has.
std::string describe(CNMessageBase& e) {
    std::string out = std::to_string(e.getint64(0, 0, 0));
    // Presence is asked by field number and the value is read by slot, so both are passed. A field
    // that is set to zero is still printed, which is why the group entity shows client=0.
    auto num = [&](const char* label, int no, int slot) {
        if (e.isSet(no, 0, 0)) out += std::string("|") + label + "=" + std::to_string(e.getint64(slot, 0, 0));
    };
    auto text = [&](const char* label, int no, int slot) {
        if (e.isSet(no, 0, 0)) out += std::string("|") + label + "=" + e.getstring(no, slot, 0, 0);
    };
    num("client", 17, 47);
    text("clientName", 18, 48);
    num("group", 25, 73);
    text("groupName", 27, 75);
    text("mediaAgent", 47, 125);
    num("provider", 153, 375);
    text("providerName", 154, 376);
    // The exclude flag sits in a nested object in field 22. That object is tested first, so kinds
    // without it, such as 28 and 46, print no exclude part at all.
    if (e.isSet(22, 0, 0))
        out += "|exclude=" +
               std::to_string(e.getObjectAccessor(false, false, 22, 64, 0, 0, 18, 0).getint64(1, 0, 0));
    return out;
}

// Keeps the list's order, so comparing the result also checks the order in which the rows were
// returned.
std::vector<std::string> describeAll(LogMonitoring::AssociationsList& list) {
    std::vector<std::string> out;
    for (CNMessageBase& e : list.getlistobject(1, 1, 0, 0)) out.push_back(describe(e));
    return out;
}

// ---- associations

TEST_F(PolicyLookups, associations_of_every_kind_with_their_names) {
    platform::EvLogCapture log(10);
    LogMonitoring::AssociationsList list;
    ASSERT_EQ(0u, lm->getAssociationsForMonitoringPolicy(1, list));
    // Eleven rows go in and eight entities come out: client 99, group 31 and the kind 5 row are
    // missing. The rest keep the order of their association ids.
    EXPECT_EQ((std::vector<std::string>{
                  "2|exclude=0",
                  "3|client=5|clientName=c5|group=7|exclude=1",
                  "28|client=0|group=30|groupName=g30",
                  "46|mediaAgent=ma6",
                  "61|provider=40|providerName=corp.test|exclude=0",
                  "61|provider=41|exclude=0",
                  "27|exclude=0",
                  "192|exclude=0",
              }),
              describeAll(list));
    // A name that cannot be found drops its row with one line; kind 5 is left out silently.
    EXPECT_EQ(1u, log.count("GetClient Name failed for client Id [99]"));
    EXPECT_EQ(1u, log.count("GetClient Name failed for client Group Id [31]"));
    // Unlike a missing client or group, a missing provider keeps its entity: provider 41 is in the
    // expected list with its id but without a providerName.
    EXPECT_EQ(1u, log.count("Provider name not found in UMDSProvider table for providerId [41]"));
    EXPECT_EQ(0u, log.count("[5]"));
    EXPECT_TRUE(log.contains("DB_NODATA Associations"));
}

TEST_F(PolicyLookups, a_policy_without_associations_gets_an_empty_list) {
    LogMonitoring::AssociationsList list;
    // The same list object is filled from policy 1 first. Policy 2 must then empty it, which a
    // fresh list could not show.
    ASSERT_EQ(0u, lm->getAssociationsForMonitoringPolicy(1, list));
    ASSERT_FALSE(list.getlistobject(1, 1, 0, 0).empty());
    EXPECT_EQ(0u, lm->getAssociationsForMonitoringPolicy(2, list));
    EXPECT_TRUE(list.getlistobject(1, 1, 0, 0).empty());
}

TEST_F(PolicyLookups, association_read_failures) {
    // The two failures are reported differently: a cursor that cannot be opened gives 0xFFFFFFFF
    // and names the database code only in the log, while a failed fetch returns the code 2000099
    // itself.
    const struct {
        krdb::DBfault::Op op;
        unsigned int rc;
        const char* line;
    } cases[] = {
        {krdb::DBfault::Open, 0xFFFFFFFF, "Error opening Cursor for table APP_MonitorAssocEntity with RetCode [2000099]."},
        {krdb::DBfault::Fetch, 2000099, "failed to get association with retCode[2000099] "},
    };
    for (const auto& c : cases) {
        platform::EvLogCapture log(10);
        LogMonitoring::AssociationsList list;
        // One entity is put in beforehand, so a lookup that cleared the list before failing would
        // show as size 0 instead of 1.
        list.getlistobject(1, 1, 0, 0, true).emplace_back(KrEntities::GenericEntity());
        krdb::DBfault::failNth(c.op, 1);
        EXPECT_EQ(c.rc, lm->getAssociationsForMonitoringPolicy(1, list)) << c.line;
        krdb::DBfault::reset();
        EXPECT_TRUE(log.contains(c.line, "LogMonitorInterfaceDB::getAssociationsForMonitoringPolicy()")) << c.line;
        EXPECT_EQ(1u, list.getlistobject(1, 1, 0, 0).size()) << "the list is left as it was";
    }
}

// ---- the task

TEST_F(PolicyLookups, the_task_found_absent_or_stale) {
    // Task 50 is live; 51 is deleted (no detail) but still has its row; 52 is gone.
    sql("INSERT INTO TM_Task (taskId, taskName, taskType, deleted) VALUES (50, 'nightly', 3, 0),"
        " (51, 'old', 3, 1)");
    // When the task detail is missing, the TM_Task row decides. Task 51 still has one, so the call
    // fails and the property stays; task 52 has none, so the property is deleted and the call
    // succeeds. Task id 0 succeeds, adds no task and leaves the property alone.
    const struct {
        int policyId, taskId;
        unsigned int rc;
        const char* taskInfo;  // the task's name in taskInfo, null: none
        long long settingsAfter;
        const char* line;      // a line of the short tag, or null
    } cases[] = {
        {1, 0, 0, nullptr, 1, nullptr},
        {1, 50, 0, "nightly", 1, nullptr},
        {2, 51, 0xFFFFFFFF, nullptr, 1, " ErrorCode [0] returned from TM_Task"},
        {3, 52, 0, nullptr, 0, "Task not found in Table too,Deleting task property for taskId [52]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taskId);
        // Clears the rows left by earlier cases, so the count after the call concerns this case's
        // single property only.
        sql("DELETE FROM APP_MonitoringPolicyProp");
        taskSetting(c.policyId, c.taskId);
        platform::EvLogCapture log(10);
        LogMonitoring::MonitoringPolicy p = policy(c.policyId);
        EXPECT_EQ(c.rc, lm->lookUpPolicyTask(p, c.taskId, list));
        // Fatal on a mismatch, because the block below reads into field 7 and needs it to be
        // there.
        ASSERT_EQ(c.taskInfo != nullptr, p.isSet(7, 0, 0));
        if (c.taskInfo) {
            CNMessageBase& task = p.getObjectAccessor(false, false, 7, 13, 0, 0, 12, 40);
            EXPECT_EQ(c.taskId, task.getint64(1, 0, 0));
            EXPECT_EQ(c.taskInfo, task.getstring(2, 2, 0, 0));
        }
        // Read on a connection of its own: the removal is final.
        EXPECT_EQ(c.settingsAfter, taskSettings(c.policyId));
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line, "getMonitoringPoliciesList"));
        }
        // Both tasks without a detail log this line, whether or not the property is removed
        // afterwards.
        if (c.taskId == 51 || c.taskId == 52) {
            EXPECT_TRUE(log.contains(" Failed to get Task Info for taskId [" + std::to_string(c.taskId) + "]",
                                     "getMonitoringPoliciesList"));
        }
    }
}

TEST_F(PolicyLookups, a_task_read_that_fails_or_does_not_parse_ends_with_minus_one) {
    sql("INSERT INTO TM_Task (taskId, taskName, taskType, deleted) VALUES (50, 'nightly', 3, 0)");
    {
        platform::EvLogCapture log(10);
        LogMonitoring::MonitoringPolicy p = policy(1);
        krdb::DBfault::failNth(krdb::DBfault::Open, 1);
        EXPECT_EQ(0xFFFFFFFFu, lm->lookUpPolicyTask(p, 50, list));
        krdb::DBfault::reset();
        EXPECT_TRUE(log.contains(" Error. Fetching task info from TM tables for taskId [50]", "getMonitoringPoliciesList"));
        EXPECT_FALSE(p.isSet(7, 0, 0));
    }
    // From here the procedure returns text that is not well-formed XML. The read itself works and
    // the parse fails, which is a different log line but the same return code, with no task left
    // in the policy.
    procedure("TM_GetTaskDetail", "@taskId int, @userId int, @contextId int", "SELECT N'<not a task'");
    platform::EvLogCapture log(10);
    LogMonitoring::MonitoringPolicy p = policy(1);
    EXPECT_EQ(0xFFFFFFFFu, lm->lookUpPolicyTask(p, 50, list));
    EXPECT_TRUE(log.contains(" Error. Failed to unserialize CreateTaskInfo to XML", "getMonitoringPoliciesList"));
    EXPECT_FALSE(p.isSet(7, 0, 0));
}

// ---- alerts

// The alert ids of the policy's alert details and each one's owner id ("-" for none).
std::vector<std::string> alertsOf(LogMonitoring::MonitoringPolicy& p) {
    // Gives "alert/owner" per entry, for example "1/4" for alert 1 owned by 4. The item holding
    // both lies two objects below each entry of list field 15. The owner is read only if field 4
    // is set, otherwise "-" stands in its place.
    std::vector<std::string> out;
    for (CNMessageBase& entry : p.getlistobject(15, 30, 0, 0)) {
        CNMessageBase& item =
            entry.getObjectAccessor(false, false, 1, 1, 0, 0, 1, 26).getObjectAccessor(false, false, 1, 1, 0, 0, 1, 139);
        const CNMessageBase& alert = item.getObjectAccessor(false, false, 1, 1, 0, 0, 1, 50);
        const bool owned = item.isSet(4, 0, 0);
        out.push_back(std::to_string(alert.getint64(1, 0, 0)) + "/" +
                      (owned ? std::to_string(item.getObjectAccessor(false, false, 4, 4, 0, 0, 1, 50).getint64(1, 0, 0))
                             : std::string("-")));
    }
    return out;
}

TEST_F(PolicyLookups, alerts_without_the_owner_setting_skip_the_alert_list) {
    // Absent comes first, since SetUp has just removed the setting; a "0" set earlier would still
    // be in place. Both must behave alike.
    for (const char* setting : {static_cast<const char*>(nullptr), "0"}) {
        SCOPED_TRACE(setting ? setting : "absent");
        if (setting) platform::Settings::set("EventManager", "LMAddAlertOwnerIDInGetList", setting);
        platform::EvLogCapture log(10);
        LogMonitoring::MonitoringPolicy p = policy(1);
        // 77 and the reply text are marker values that the lookup would overwrite if it called the
        // alert list, so finding them unchanged shows that the call was skipped.
        int last = 77;
        std::string reply = "caller's";
        ASSERT_EQ(0u, lm->lookUpPolicyAlerts(p, list, last, reply));
        EXPECT_EQ((std::vector<std::string>{"1/-", "2/-"}), alertsOf(p)) << "alert id 0 is skipped";
        EXPECT_EQ(77, last) << "no alert-list call";
        EXPECT_EQ("caller's", reply);
        EXPECT_FALSE(log.contains("br_NTalertList"));
    }
}

TEST_F(PolicyLookups, alerts_with_the_owner_setting_carry_their_owners) {
    // The setting, once found, is kept for the process: read it in a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the test program again for this statement, so SetUp runs in the
    // child too. Expectations that fail there do not reach the parent by themselves; the child
    // turns them into exit code 1, and the parent accepts only 0.
    EXPECT_EXIT(
        {
            platform::Settings::set("EventManager", "LMAddAlertOwnerIDInGetList", "1");
            LogMonitoring::MonitoringPolicy p = policy(1);
            int last = 77;
            std::string reply;
            const unsigned int rc = lm->lookUpPolicyAlerts(p, list, last, reply);
            EXPECT_EQ(0u, rc);
            EXPECT_EQ(0, last) << "the alert list's result is recorded";
            EXPECT_EQ((std::vector<std::string>{"1/4", "2/5"}), alertsOf(p));
            // Set again to 0: the owner setting is not read again.
            platform::Settings::set("EventManager", "LMAddAlertOwnerIDInGetList", "0");
            LogMonitoring::MonitoringPolicy again = policy(1);
            EXPECT_EQ(0u, lm->lookUpPolicyAlerts(again, list, last, reply));
            EXPECT_EQ((std::vector<std::string>{"1/4", "2/5"}), alertsOf(again));
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PolicyLookups, a_failing_alert_detail_ends_with_the_alert_systems_answer) {
    // Policy 3's only alert row names alert 9, which does not exist, so the detail call has to
    // fail.
    LogMonitoring::MonitoringPolicy p = policy(3);
    int last = 77;
    std::string reply = "caller's";
    const unsigned int rc = lm->lookUpPolicyAlerts(p, list, last, reply);
    EXPECT_NE(0u, rc);
    // The reply must have been replaced, and not with text containing AlertDetailReq, so a request
    // left behind in the buffer would be noticed. The policy gets no alert details.
    EXPECT_NE("caller's", reply);
    EXPECT_EQ(std::string::npos, reply.find("AlertDetailReq")) << reply;
    EXPECT_FALSE(p.isSet(15, 0, 0));
}

TEST_F(PolicyLookups, alert_read_failures) {
    {
        // Alerts that cannot be opened: none, and no failure.
        LogMonitoring::MonitoringPolicy p = policy(1);
        int last = 77;
        std::string reply;
        krdb::DBfault::failNth(krdb::DBfault::Open, 1);
        EXPECT_EQ(0u, lm->lookUpPolicyAlerts(p, list, last, reply));
        krdb::DBfault::reset();
        EXPECT_FALSE(p.isSet(15, 0, 0));
    }
    LogMonitoring::MonitoringPolicy p = policy(1);
    int last = 77;
    std::string reply;
    // A failed fetch, unlike a failed open, is passed on as the database code. The alert field
    // stays unset, so no partial result is handed over.
    krdb::DBfault::failNth(krdb::DBfault::Fetch, 1);
    EXPECT_EQ(2000099u, lm->lookUpPolicyAlerts(p, list, last, reply));
    krdb::DBfault::reset();
    EXPECT_FALSE(p.isSet(15, 0, 0));
}

TEST_F(PolicyLookups, no_delivery_password_in_clear_in_the_trace_or_the_policy) {
    platform::EvLogCapture log(10);
    LogMonitoring::MonitoringPolicy p = policy(1);
    int last = 0;
    std::string reply;
    ASSERT_EQ(0u, lm->lookUpPolicyAlerts(p, list, last, reply));
    // Without both alerts loaded, the searches for the clear password below would pass on an empty
    // policy. The check for a password attribute serves the same end.
    ASSERT_EQ(2u, alertsOf(p).size());
    std::string text;
    ASSERT_EQ(0, p.serialize(text));
    EXPECT_NE(std::string::npos, text.find("password=\"")) << "the detail keeps its credentials";
    EXPECT_EQ(std::string::npos, text.find(kClearPassword));
    for (const auto& line : log.lines()) EXPECT_EQ(std::string::npos, line.text.find(kClearPassword)) << line.text;
}

// ---- the applicable-association count

TEST_F(PolicyLookups, the_applicable_association_count) {
    LogMonitoring::MonitoringPolicy p = policy(1);
    // Options already set stay.
    p.getObjectAccessor(true, true, 14, 29, 0, 0, 35, 46).setint64(15, 15, 8, 0, 0);
    EXPECT_EQ(0, lm->lookUpApplicableAssociationCount(p, list));
    CNMessageBase& options = p.getObjectAccessor(false, false, 14, 29, 0, 0, 35, 46);
    // SetUp inserts two clients, 5 and 6, and the expected count is 2 even though an association
    // row excludes client 5.
    EXPECT_EQ(2, options.getint64(27, 0, 0)) << "policy 1 covers every client";
    EXPECT_EQ(8, options.getint64(15, 0, 0));

    // An error code from the procedure is only logged: the call returns 0 and the 12 in that row
    // is not used. An empty result returns 100 and a database failure its own code, 2000099.
    const struct {
        const char* body;        // of the procedure, or null: the database layer fails
        int rc;
        const char* line;
    } failures[] = {
        {"SELECT 3 AS o_errorCode, 12 AS o_noOfAssociations", 0,
         "Stored procedure LMGetApplicableAssocCountForMonitoringPolicy returned errorCode [3] for monitoring "
         "policyId [1]."},
        {"SELECT 0 AS o_errorCode, 12 AS o_noOfAssociations WHERE 1 = 0", 100,
         "No rows returned from stored procedure LMGetApplicableAssocCountForMonitoringPolicy for monitoring "
         "policyId [1] with retCode [100]"},
        {nullptr, 2000099,
         "Failed to execute stored procedure LMGetApplicableAssocCountForMonitoringPolicy monitoring policyId [1] "
         "with errorCode [2000099]"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.line);
        if (c.body) procedure("LMGetApplicableAssocCountForMonitoringPolicy", "@policyId int", c.body);
        platform::EvLogCapture log(10);
        LogMonitoring::MonitoringPolicy q = policy(1);
        // Armed after everything else, because creating a procedure uses the database too and
        // could take the fault meant for the lookup.
        if (!c.body) krdb::DBfault::failNth(krdb::DBfault::Open, 1);
        EXPECT_EQ(c.rc, lm->lookUpApplicableAssociationCount(q, list));
        krdb::DBfault::reset();
        // The count must read 0 after each of the three failures. The isSet check goes with it,
        // since a 0 alone would not show that anything was written to the options.
        EXPECT_EQ(0, q.getObjectAccessor(false, false, 14, 29, 0, 0, 35, 46).getint64(27, 0, 0));
        EXPECT_TRUE(q.getObjectAccessor(false, false, 14, 29, 0, 0, 35, 46).isSet(21, 0, 0));
        EXPECT_TRUE(log.contains(c.line, "LogMonitorInterfaceDB::getMonitoringPoliciesList"));
    }
}

}  // namespace
