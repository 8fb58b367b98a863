// Operation windows on a real database: rule writes and listings, the
// run-now decision by the walk and by the procedure, the run-past property
// of a client's groups, a client's local time and the timestamp conversion.
#include "../../support/AnotherProcess.h"
#include "../../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBtran.h"
#include "db/layer/KRDBDataTypeBase.h"
#include "event/EvLog.h"
#include "foundation/OperationFrame.h"
#include "util/Settings.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Calls the operation window functions of the library facade on a test database and compares their
// results and the stored rows with exact values. The fixture creates one chain of client, agent,
// instance, backup set and subclient; tests then place rules with plain SQL through rule(), call
// the facade, and count rows with n(). Questions about a decision go through ask(), which gathers
// the output arguments into one Answer. Settings overrides, injected database faults and the TZ
// variable are shared by the whole process, so a test that changes them affects later calls until
// they are put back. The tests of conflicts and numbering add a second connection, threads or
// child processes that work on the same database.
extern "C" void* getLibraryInterface(int code);

namespace {

using UL = std::list<unsigned long>;

// One rule row; the defaults match the walk's usual question (operation 1,
// day bit 4, all day, no dates, enabled).
struct Rule {
    // Zero in an id field means the rule does not name that entity, so a test sets only the ids of
    // the level it wants. The end time 86400 is 24:00, one past the last second of a day.
    int id = 0, clientId = 0, appTypeId = 0, opType = 1, daysOfWeek = 4, startTime = 0, endTime = 86400, enable = 1;
    int utilization = 50, clientGroupId = 0, instanceId = 0, backupsetId = 0, subclientId = 0;
    // Zero dates mean no limit: the rules with both at 0 still match at the time 1000000, although
    // an end date taken literally as 0 would have run out after 86,399 seconds.
    int startDate = 0, endDate = 0, schedulePolicyId = 0;
};

// Each test gets this fixture afresh, so the ids below can be written as constants in the tests:
// client 3 has the full chain 33, 1, 10, 101 and is in group 1, while client 4 starts with no
// group and no agent.
class OperationWindows : public TestDatabase {
protected:
    // The base class must run first, because the inserts need the database it prepares.
    void SetUp() override {
        TestDatabase::SetUp();
        // The untyped pointer is first turned into the interface and only then into the derived
        // class, so that the compiler can adjust the address on the way down. The unique_ptr then
        // owns the object and deletes it with the fixture.
        facade.reset(static_cast<AdaptersInterfaceDB*>(static_cast<AdaptersInterface*>(getLibraryInterface(1))));
        sql("INSERT INTO APP_Client (id, name) VALUES (3, 'alpha'), (4, 'bravo')");
        // Groups 5 and 7 have no members here; the test of running past the window puts client 4
        // into them itself.
        sql("INSERT INTO APP_ClientGroup (id, name) VALUES (1, 'servers'), (5, 'five'), (7, 'seven')");
        sql("INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (1, 3)");
        sql("INSERT INTO APP_wLAType (type, name) VALUES (33, 'File System')");
        sql("INSERT INTO APP_WLAName (id, clientId, appTypeId, status) VALUES (60, 3, 33, 0)");
        sql("INSERT INTO APP_InstanceName (id, name, status) VALUES (1, 'default', 0)");
        sql("INSERT INTO APP_BackupSetName (id, name, status) VALUES (10, 'defaultBackupSet', 8)");
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName) VALUES "
            "(101, 3, 33, 1, 10, 'documents')");
    }
    // Overrides are dropped before the base class cleans up; one left behind, such as the choice
    // of the walk, would change the path taken by the next test in this process.
    void TearDown() override {
        platform::Settings::clearOverrides();
        TestDatabase::TearDown();
    }
    // Writes the row without the library, so the values are stored exactly as given: no id is
    // assigned, no end time is rounded up and no older rule is replaced. The same id may be
    // inserted more than once, which is how tests build a rule of several rows.
    void rule(const Rule& r) {
        sql("INSERT INTO APP_OpWindowRule (id, clientId, appTypeId, opType, daysOfWeek, startTime, endTime, enable, "
            "description, utilization, clientGroupId, instanceId, backupsetId, subclientId, startDate, endDate, "
            "schedulePolicyId, weekOfTheMonth, doNotSubmitJob) VALUES (" +
            std::to_string(r.id) + "," + std::to_string(r.clientId) + "," + std::to_string(r.appTypeId) + "," +
            std::to_string(r.opType) + "," + std::to_string(r.daysOfWeek) + "," + std::to_string(r.startTime) + "," +
            std::to_string(r.endTime) + "," + std::to_string(r.enable) + ", 'd'," + std::to_string(r.utilization) +
            "," + std::to_string(r.clientGroupId) + "," + std::to_string(r.instanceId) + "," +
            std::to_string(r.backupsetId) + "," + std::to_string(r.subclientId) + "," + std::to_string(r.startDate) +
            "," + std::to_string(r.endDate) + "," + std::to_string(r.schedulePolicyId) + ", 0, 0)");
    }
    // The condition is pasted into the statement as it stands; "1 = 1" therefore counts the whole
    // table.
    long long n(const std::string& where) {
        return queryNumber("SELECT COUNT(*) FROM APP_OpWindowRule WHERE " + where);
    }
    // Sizes the lists it builds by the number of operations but passes the days unchanged, so a
    // test can make the days the shortest list. Three operations with two days, for example, give
    // the call lists of 3 and 2 entries. Without a transaction the facade commits by itself.
    unsigned int setRules(unsigned long client, unsigned long appType, unsigned long subclient, const UL& ops,
                          const UL& days, unsigned long policy = 0, void* tran = nullptr, UL ends = {}) {
        // One list of zeros serves the three arguments between the days and the end times, so
        // these rules have no dates and start at midnight.
        UL zeros(ops.size(), 0), util(ops.size(), 30);
        // 86340 is 23:59, which the write stores as 86400. An empty list always means this
        // default, so a test cannot pass a truly empty list of end times along with operations.
        if (ends.empty()) ends = UL(ops.size(), 86340);
        std::list<std::string> texts(ops.size(), "night");
        std::list<bool> on(ops.size(), true);
        return facade->setOpRules(client, appType, 0, 0, subclient, ops, days, zeros, zeros, zeros, ends, util,
                                  texts, on, tran, policy);
    }
    std::unique_ptr<AdaptersInterfaceDB> facade;
};

// ---- the run-now decision

struct Ask {
    // The fixed current time lets the date cases hit a limit to the second, whatever the real
    // clock says. The time of day 5000 is 01:23:20, inside an all-day rule and inside the 3600 to
    // 7200 windows used below.
    unsigned long appTypeId = 33, opType = 1, timeOfDay = 5000, currentTime = 1000000;
    int instanceId = 1, backupsetId = 10, subclientId = 101;
    long policy = 0;
};

// Keeps the outputs by value, so a test can compare them after the variables passed by reference
// are gone.
struct Answer {
    unsigned rc;
    bool allowed, ignore;
    unsigned long util;
    int level;
};

// Asks about client 3 and day bit 4. The flag and the level are both input and output: the caller
// chooses their starting values in order to see whether the call changed them.
Answer ask(AdaptersInterfaceDB& f, const Ask& a, bool ignoreIn = false, int levelIn = -1) {
    // Starts with allowed false and utilization 0, so an answer of true and 100 can only have been
    // written by the call.
    Answer out{};
    out.ignore = ignoreIn;
    // The default -1 is a level no rule gives, so finding it afterwards shows that the call left
    // the level alone.
    OpwindowRuleLevel level = static_cast<OpwindowRuleLevel>(levelIn);
    std::string err;
    out.rc = f.IsOperationAllowed(3, a.appTypeId, a.opType, 4, a.timeOfDay, out.allowed, out.ignore, &out.util,
                                  level, err, nullptr, a.instanceId, a.backupsetId, a.subclientId, a.currentTime,
                                  a.policy);
    // The enumeration goes back to a plain number, which can be compared with -1 and is printed
    // readably when a check fails.
    out.level = level;
    return out;
}

TEST_F(OperationWindows, the_walk_decides_level_by_level) {
    // The value "0" selects the walk, which takes the time of day and the current time from the
    // question. The procedure is not given them, so the exact limits below could not be tested
    // through it.
    platform::Settings::set("Veveroz", "JMUseOptimizedOpWindowsCheck", "0");
    // D is 913,601. D + 86,399 is 1,000,000, the time in the question, so a rule ending at D still
    // applies; with D - 1 the same moment is 86,400 seconds on and the rule is over.
    const int D = 1000000 - 86399;  // endDate D still covers D + 86,399
    // Builds a rule from the defaults and lets the given function change the fields that matter,
    // so a case shows just what sets it apart.
    auto R = [](auto fill) { Rule r; fill(r); return r; };
    const struct Case {
        const char* what;
        std::vector<Rule> rules;
        // Whole INSERT statements, run after the rules of the case; they set the ignore flag on a
        // subclient, a backup set or an agent.
        std::vector<std::string> props;  // extra rows (ignore flags)
        Ask ask;
        bool allowed;
        // The levels seen in the cases are 1 client group, 2 client, 3 agent type, 4 instance, 5
        // backup set, 6 subclient and 7 schedule policy; 0 is used for agent type 1000.
        int level;           // -1: untouched
        // Takes the utilization of the deciding rule. With 40 and 20 on the same subclient the
        // answer is 20.
        unsigned long util;  // 100 when nothing matched
        // The flag is reported even when it did not decide: a subclient rule gives level 6 and the
        // backup set's flag still comes back true.
        bool ignore;
    } cases[] = {
        {"no rule anywhere", {}, {}, {}, true, -1, 100, false},
        {"subclient: the smallest utilization wins",
         {R([](Rule& r) { r.subclientId = 101; r.utilization = 40; }),
          R([](Rule& r) { r.subclientId = 101; r.utilization = 20; })},
         {}, {}, false, 6, 20, false},
        {"backup set", {R([](Rule& r) { r.backupsetId = 10; })}, {}, {}, false, 5, 50, false},
        {"instance", {R([](Rule& r) { r.clientId = 3; r.appTypeId = 33; r.instanceId = 1; })}, {}, {}, false, 4, 50,
         false},
        {"agent type", {R([](Rule& r) { r.clientId = 3; r.appTypeId = 33; })}, {}, {}, false, 3, 50, false},
        {"client", {R([](Rule& r) { r.clientId = 3; })}, {}, {}, false, 2, 50, false},
        {"client group", {R([](Rule& r) { r.clientGroupId = 1; })}, {}, {}, false, 1, 50, false},
        {"schedule policy",
         {R([](Rule& r) { r.schedulePolicyId = 9; })}, {}, [] { Ask a; a.policy = 9; return a; }(), false, 7, 50,
         false},
        {"policy id 0: no policy query",
         {R([](Rule& r) { r.schedulePolicyId = 9; })}, {}, [] { Ask a; a.policy = 0; return a; }(), true, -1, 100,
         false},
        {"negative policy id: no policy query",
         {R([](Rule& r) { r.schedulePolicyId = 9; r.schedulePolicyId = -3; })}, {},
         [] { Ask a; a.policy = -3; return a; }(), true, -1, 100, false},
        {"the subclient ignores the Orvane's rules",
         {R([](Rule& r) { r.clientId = 3; })},
         {"INSERT INTO APP_SubClientProp (componentNameId, attrName, attrVal, modified) VALUES "
          "(101, 'Ignore Orvane Operation Rules', '1', 0)"},
         {}, true, -1, 100, true},
        {"decided at the subclient, the backup set's flag still read",
         {R([](Rule& r) { r.subclientId = 101; })},
         {"INSERT INTO APP_BackupSetProp (componentNameId, attrName, attrVal, modified) VALUES "
          "(10, 'Ignore Orvane Operation Rules', '1', 0)"},
         {}, false, 6, 50, true},
        {"the agent ignores the Orvane's rules: the client's do not count",
         {R([](Rule& r) { r.clientId = 3; })},
         {"INSERT INTO APP_WLAProp (componentNameId, attrName, attrVal, modified) VALUES "
          "(60, 'Ignore Orvane Operation Rules', '1', 0)"},
         {}, true, -1, 100, true},
        {"agent type 1000: only its own rules, level 0, ignore flag kept",
         {R([](Rule& r) { r.clientId = 3; r.appTypeId = 1000; }), R([](Rule& r) { r.subclientId = 101; })},
         {}, [] { Ask a; a.appTypeId = 1000; return a; }(), false, 0, 50, false},
        {"endDate D matches at D + 86,399",
         {R([D](Rule& r) { r.clientId = 3; r.endDate = D; })}, {}, {}, false, 2, 50, false},
        {"endDate D does not match at D + 86,400",
         {R([D](Rule& r) { r.clientId = 3; r.endDate = D - 1; })}, {}, {}, true, -1, 100, false},
        {"startDate now matches",
         {R([](Rule& r) { r.clientId = 3; r.startDate = 1000000; })}, {}, {}, false, 2, 50, false},
        {"startDate after now does not match",
         {R([](Rule& r) { r.clientId = 3; r.startDate = 1000001; })}, {}, {}, true, -1, 100, false},
        {"startTime inclusive",
         {R([](Rule& r) { r.clientId = 3; r.startTime = 3600; r.endTime = 7200; })}, {},
         [] { Ask a; a.timeOfDay = 3600; return a; }(), false, 2, 50, false},
        {"endTime inclusive",
         {R([](Rule& r) { r.clientId = 3; r.startTime = 3600; r.endTime = 7200; })}, {},
         [] { Ask a; a.timeOfDay = 7200; return a; }(), false, 2, 50, false},
        {"after endTime",
         {R([](Rule& r) { r.clientId = 3; r.startTime = 3600; r.endTime = 7200; })}, {},
         [] { Ask a; a.timeOfDay = 7201; return a; }(), true, -1, 100, false},
        {"a missing opType bit",
         {R([](Rule& r) { r.clientId = 3; r.opType = 1; })}, {}, [] { Ask a; a.opType = 3; return a; }(), true, -1,
         100, false},
        {"a disabled rule", {R([](Rule& r) { r.clientId = 3; r.enable = 0; })}, {}, {}, true, -1, 100, false},
    };
    // The cases run one after another in the same database.
    for (const Case& c : cases) {
        // Names the case in a failure message, since the checks below are the same lines for the
        // whole table.
        SCOPED_TRACE(c.what);
        // Without this a rule or flag of the previous case would still count. A subclient rule
        // left over would decide at level 6 before the backup set case could reach level 5.
        sql("DELETE FROM APP_OpWindowRule; DELETE FROM APP_SubClientProp; DELETE FROM APP_BackupSetProp; "
            "DELETE FROM APP_WLAProp");
        for (const Rule& r : c.rules) rule(r);
        for (const std::string& p : c.props) sql(p);
        // The flag starts false here, so a true answer comes from the property rows of the case.
        Answer a = ask(*facade, c.ask, false, -1);
        EXPECT_EQ(0u, a.rc);
        EXPECT_EQ(c.allowed, a.allowed);
        EXPECT_EQ(c.level, a.level);
        EXPECT_EQ(c.util, a.util);
        EXPECT_EQ(c.ignore, a.ignore);
    }
    // Agent type 1000 leaves the caller's flag as it was.
    Ask a1000;
    // The table showed the flag staying false for this agent type; starting from true rules out
    // that the call simply sets it to false.
    a1000.appTypeId = 1000;
    EXPECT_TRUE(ask(*facade, a1000, true).ignore);
    // Without a utilization output nothing is written through it.
    rule(R([](Rule& r) { r.clientId = 3; }));
    // Starts as true, so the false checked below shows that the client rule was still applied
    // although the utilization pointer is null.
    bool allowed = true, ignore = false;
    OpwindowRuleLevel level = OPWINDOW_LEVEL_CLIENT_GROUP;
    std::string err;
    EXPECT_EQ(0u, facade->IsOperationAllowed(3, 33, 1, 4, 5000, allowed, ignore, nullptr, level, err, nullptr, 1, 10,
                                             101, 1000000, 0));
    EXPECT_FALSE(allowed);
}

TEST_F(OperationWindows, the_setting_chooses_the_procedure_or_the_walk) {
    // A procedure that always forbids at level 4 with utilization 33.
    procedure("CheckIfOperationAllowed",
              "@opType int, @flag int, @clientId int, @appTypeId int, @instanceId int, @backupsetId int, "
              "@subclientId int, @schedulePolicyId int",
              "SELECT 0 AS isOperationAllowed, 4 AS OperationmatchLevel, 33 AS util");
    // The database holds no rules, so the two paths cannot be confused: the walk answers allowed,
    // level -1 and 100, the procedure its fixed row of forbidden, level 4 and 33.
    const struct {
        const char* value;  // null: absent
        bool procedure;
    } cases[] = {{nullptr, true}, {"5", true}, {"1", true}, {"0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "absent");
        // Must come before the set, or the "absent" case would depend on what ran before it.
        platform::Settings::clearOverrides();
        if (c.value) platform::Settings::set("Veveroz", "JMUseOptimizedOpWindowsCheck", c.value);
        Answer a = ask(*facade, Ask{}, false, -1);
        EXPECT_EQ(0u, a.rc);
        // The replaced procedure always forbids, so an allowed operation means that the walk was
        // taken.
        EXPECT_EQ(!c.procedure, a.allowed);
        EXPECT_EQ(c.procedure ? 4 : -1, a.level);
        EXPECT_EQ(c.procedure ? 33ul : 100ul, a.util);
        EXPECT_EQ(c.procedure, a.ignore) << "the procedure path sets the flag";
    }
    // No row: allowed, 100, level unchanged.
    procedure("CheckIfOperationAllowed",
              "@opType int, @flag int, @clientId int, @appTypeId int, @instanceId int, @backupsetId int, "
              "@subclientId int, @schedulePolicyId int",
              "SELECT 0 AS isOperationAllowed, 4 AS OperationmatchLevel, 33 AS util WHERE 1 = 0");
    // Removes the "0" of the last case, so that the procedure is asked again.
    platform::Settings::clearOverrides();
    // Level 5 differs from both the -1 used above and the 4 in the procedure's text, so finding 5
    // shows that an empty result does not touch it.
    Answer a = ask(*facade, Ask{}, false, 5);
    EXPECT_EQ(0u, a.rc);
    EXPECT_TRUE(a.allowed);
    EXPECT_EQ(100ul, a.util);
    EXPECT_EQ(5, a.level);
    EXPECT_TRUE(a.ignore);
}

TEST_F(OperationWindows, the_stored_decision_procedure_applies_the_rules_at_the_current_time) {
    // Rules for every day and the whole day: they match whenever asked.
    auto always = [](Rule r) {
        // 127 has the seven low bits set, one for each day. The procedure judges by the current
        // time rather than by the day and time in the question, so a narrower rule would make the
        // result depend on when the test runs.
        r.daysOfWeek = 127;
        r.startTime = 0;
        r.endTime = 86400;
        return r;
    };
    // No setting is overridden and the procedure is not replaced here, so the question is answered
    // by the one stored in the test database.
    Rule sub;
    sub.subclientId = 101;
    sub.utilization = 40;
    rule(always(sub));
    // The same object is changed and written again, giving two rules that differ only in
    // utilization; the smaller, 20, must win as it does in the walk.
    sub.utilization = 20;
    rule(always(sub));
    Answer a = ask(*facade, Ask{});
    EXPECT_EQ(0u, a.rc);
    EXPECT_FALSE(a.allowed);
    EXPECT_EQ(6, a.level);
    EXPECT_EQ(20ul, a.util);

    // Only a client rule, and the subclient ignores the Orvane's rules.
    sql("DELETE FROM APP_OpWindowRule");
    Rule client;
    client.clientId = 3;
    rule(always(client));
    // Establishes that the client rule forbids the operation while no flag is set; otherwise the
    // allowed answer after the insert would prove nothing.
    EXPECT_FALSE(ask(*facade, Ask{}).allowed);
    sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrVal, modified) VALUES "
        "(101, 'Ignore Orvane Operation Rules', '1', 0)");
    // Passes level 5 in to show that a decision without a matching rule leaves the level unchanged
    // on this path too.
    a = ask(*facade, Ask{}, false, 5);
    EXPECT_TRUE(a.allowed);
    EXPECT_EQ(100ul, a.util);
    EXPECT_EQ(5, a.level);
    // A rule of a date range already over never matches.
    sql("DELETE FROM APP_SubClientProp; UPDATE APP_OpWindowRule SET endDate = 86400");
    // The flag is gone and the rule would forbid again, so only the end date, early in January
    // 1970, can be the reason for allowing.
    EXPECT_TRUE(ask(*facade, Ask{}).allowed);
}

// ---- writes

TEST_F(OperationWindows, setOpRules_replaces_the_rules_of_its_scope) {
    // One object is changed step by step, so each rule written keeps the fields of the one before
    // it unless they are reset.
    Rule r;
    r.clientId = 3;
    r.appTypeId = 33;
    r.subclientId = 101;
    rule(r);  // subclient level of client 3, agent 33: replaced
    r.subclientId = 0;
    r.instanceId = 1;
    rule(r);  // instance level: replaced
    r.instanceId = 0;
    r.appTypeId = 34;
    rule(r);  // another agent type: kept
    r.clientId = 4;
    r.appTypeId = 0;
    r.schedulePolicyId = 9;
    rule(r);  // policy 9 of another client

    // The scope is client 3 with agent type 33. Giving subclient 101 does not narrow the deletion
    // to that subclient: the instance rule goes as well.
    ASSERT_EQ(0u, setRules(3, 33, 101, {1, 2}, {4, 8}, 0, nullptr, {86340, 7200}));
    // Exactly two rows means that both former rules were deleted and both operations written; a
    // former rule left in place would give three or more.
    EXPECT_EQ(2, n("clientId = 3 AND appTypeId = 33"));
    EXPECT_EQ(2, n("clientId = 3 AND appTypeId = 33 AND subclientId = 101 AND id = 0 AND clientGroupId = 0 AND "
                   "weekOfTheMonth = 0 AND doNotSubmitJob = 0 AND utilization = 30 AND enable = 1 AND "
                   "description = 'night'"));
    // The end time went in as 86340. The other row's 7200 is stored unchanged, so only the last
    // minute of the day is widened.
    EXPECT_EQ(1, n("utilization = 30 AND opType = 1 AND daysOfWeek = 4 AND endTime = 86400")) << "23:59 as 24:00";
    EXPECT_EQ(1, n("opType = 2 AND daysOfWeek = 8 AND endTime = 7200"));
    EXPECT_EQ(1, n("appTypeId = 34"));

    // A schedule policy's rules are replaced whatever their client.
    ASSERT_EQ(0u, setRules(3, 33, 0, {5}, {1}, 9));
    // Client 4's only rule belonged to policy 9, so none is left even though the call named client
    // 3.
    EXPECT_EQ(0, n("clientId = 4"));
    EXPECT_EQ(1, n("schedulePolicyId = 9 AND clientId = 3 AND appTypeId = 33 AND opType = 5"));
}

TEST_F(OperationWindows, setOpRules_with_empty_lists_commits_only_what_it_deleted) {
    Rule r;
    r.clientId = 3;
    rule(r);
    {
        // Sits in its own block so that its messages end with it; the second capture must not find
        // the success message of the first call.
        platform::EvLogCapture cap(10);
        ASSERT_EQ(0u, setRules(3, 0, 0, {}, {}));
        EXPECT_TRUE(cap.contains("completed successfully", "AdaptersInterfaceDB::setOpRules"));
    }
    EXPECT_EQ(0, n("1 = 1")) << "the deletion is committed";
    platform::EvLogCapture cap(10);
    // The table is already empty, so nothing is deleted or written, and the call still returns 0.
    // The missing message is what tells this run from the first.
    ASSERT_EQ(0u, setRules(3, 0, 0, {}, {}));
    EXPECT_FALSE(cap.contains("completed successfully", "AdaptersInterfaceDB::setOpRules")) << "nothing to commit";
}

TEST_F(OperationWindows, rule_writes_stop_at_the_shortest_list_and_cut_long_descriptions) {
    // setOpRules: three operations but two days.
    ASSERT_EQ(0u, setRules(3, 33, 0, {1, 2, 3}, {4, 8}));
    EXPECT_EQ(2, n("clientId = 3"));

    // setOpRule: lists of 3, 2, 3, 3 and 3 entries; a description of 1,000
    // two-byte characters is cut at a character boundary.
    std::string text;
    // Each round adds two bytes, 2,200 in the end, which is more than the 2,048 bytes that are
    // kept.
    for (int i = 0; i < 1100; ++i) text += "\xc3\xa9";
    unsigned long id = 0;
    ASSERT_EQ(0u, facade->setOpRule(4, 0, 0, 0, 0, 0, 1, {1, 2, 4}, 0, 0, {0, 0}, {100, 200, 300}, {1, 2, 3},
                                    {0, 0, 0}, false, text, id, true, nullptr, 0));
    EXPECT_EQ(2, n("clientId = 4"));
    // The stored bytes (UTF-8), as each engine counts them.
    const std::string bytes = testdb::onServer() ? "octet_length(description)" : "LENGTH(CAST(description AS BLOB))";
    // Dividing and multiplying by 2 rounds down to whole two-byte characters. An odd count would
    // mean that the last character had been split.
    EXPECT_EQ(2048 / 2 * 2, queryNumber("SELECT MAX(" + bytes + ") FROM APP_OpWindowRule WHERE clientId = 4"));
}

TEST_F(OperationWindows, setOpRule_numbers_new_rules_and_replaces_given_ones) {
    // The id is passed by reference: 0 asks for a new number, which the call puts here, and
    // another value names the rule to write. It therefore has to be set again before a call that
    // should create a rule.
    unsigned long id = 0;
    std::string text = "maintenance";
    // Empty table: rule 1; the lists give one row.
    ASSERT_EQ(0u, facade->setOpRule(3, 33, 1, 10, 101, 0, 6, {2}, 500, 900, {60}, {86340}, {10}, {2}, true, text, id,
                                    false, nullptr, 4));
    EXPECT_EQ(1ul, id);
    EXPECT_EQ(1, n("id = 1 AND clientId = 3 AND appTypeId = 33 AND instanceId = 1 AND backupsetId = 10 AND "
                   "subclientId = 101 AND schedulePolicyId = 4 AND opType = 6 AND daysOfWeek = 2 AND startDate = "
                   "500 AND endDate = 900 AND startTime = 60 AND endTime = 86400 AND utilization = 10 AND "
                   "weekOfTheMonth = 2 AND doNotSubmitJob = 1 AND enable = 0 AND description = 'maintenance'"));
    // Largest id 41: the new rule is 42, on every row.
    Rule r;
    // The gap between 1 and 41 shows that the next number follows the largest id and not the
    // number of rules.
    r.id = 41;
    rule(r);
    id = 0;
    ASSERT_EQ(0u, facade->setOpRule(3, 0, 0, 0, 0, 0, 1, {1, 2}, 0, 0, {0, 0}, {10, 20}, {1, 1}, {0, 0}, false, text,
                                    id, true, nullptr, 0));
    EXPECT_EQ(42ul, id);
    // The two days are two rows of one rule, so they share the id.
    EXPECT_EQ(2, n("id = 42"));
    // An existing id: its rows replaced.
    ASSERT_EQ(0u, facade->setOpRule(3, 0, 0, 0, 0, 0, 1, {64}, 0, 0, {0}, {10}, {1}, {0}, false, text, id, true,
                                    nullptr, 0));
    // The two rows of rule 42 give way to one. An update that only touched matching rows would
    // have left the second day behind.
    EXPECT_EQ(1, n("id = 42"));
    EXPECT_EQ(1, n("id = 42 AND daysOfWeek = 64"));
    // An id without rows: written under that id.
    id = 77;
    ASSERT_EQ(0u, facade->setOpRule(3, 0, 0, 0, 0, 0, 1, {1}, 0, 0, {0}, {10}, {1}, {0}, false, text, id, true,
                                    nullptr, 0));
    EXPECT_EQ(1, n("id = 77"));
    // Id 0 with empty lists: a new id, no row.
    id = 0;
    ASSERT_EQ(0u, facade->setOpRule(3, 0, 0, 0, 0, 0, 1, {}, 0, 0, {}, {}, {}, {}, false, text, id, true, nullptr, 0));
    // The largest id is 77 at this point, so 78 is handed out although no row keeps it; the next
    // new rule would be numbered 78 again.
    EXPECT_EQ(78ul, id);
    EXPECT_EQ(0, n("id = 78"));
    // The short form is not implemented and writes nothing.
    const long long before = n("1 = 1");
    // This overload is picked by its argument types: a single 0 stands where the other form takes
    // the list of days.
    EXPECT_EQ(kApiNotImplemented, facade->setOpRule(3, 0, 0, 0, 0, 0, 1, 0, 0, 0, {1}, {0}, {10}, text, id, true,
                                                     nullptr, 0));
    EXPECT_EQ(before, n("1 = 1"));
}

TEST_F(OperationWindows, a_failing_insert_leaves_nothing_and_never_commits_a_callers_transaction) {
    Rule r;
    r.clientId = 3;
    r.appTypeId = 33;
    rule(r);
    // The second insert fails after the old rule has been deleted and one new row written, so the
    // check covers undoing both steps.
    krdb::DBfault::failNth(krdb::DBfault::Insert, 2);
    EXPECT_EQ(2000099u, setRules(3, 33, 0, {1, 2, 3}, {4, 4, 4}));
    EXPECT_EQ(1, n("1 = 1"));
    // The description 'd' and the end time come from rule(), while rows written by setRules say
    // 'night'; this is the old row itself.
    EXPECT_EQ(1, n("opType = 1 AND endTime = 86400 AND description = 'd'")) << "the former rule is kept";

    // Clears the injected fault before the part that must succeed.
    krdb::DBfault::reset();
    DBtran tran(true);
    // Replaces the old rule with one for operation 7, visible only inside this transaction until
    // it is committed.
    ASSERT_EQ(0u, setRules(3, 33, 0, {7}, {4}, 0, &tran));
    unsigned long id = 0;
    std::string text;
    ASSERT_EQ(0u, facade->setOpRule(4, 0, 0, 0, 0, 0, 1, {1}, 0, 0, {0}, {10}, {1}, {0}, false, text, id, true, &tran,
                                    0));
    // setRules gives its rows id 0, so this removes the row for operation 7 and leaves only the
    // rule just added for client 4.
    ASSERT_EQ(0u, facade->deleteOpRules(0, &tran));
    // The count is made outside the open transaction and must still find the old rule, although it
    // has been deleted within tran. A commit by one of the three calls would show here.
    EXPECT_EQ(1, n("opType = 1 AND description = 'd'")) << "nothing of the caller's transaction is committed";
    ASSERT_EQ(0, tran.commitTran());
    EXPECT_EQ(1, n("1 = 1"));
    // Only id 0 existed when this rule was numbered inside the transaction, so it became 1.
    EXPECT_EQ(1, n("clientId = 4 AND id = 1"));
}

TEST_F(OperationWindows, deleteOpRules_removes_every_row_of_a_rule) {
    Rule r;
    r.id = 5;
    rule(r);
    rule(r);
    r.id = 6;
    rule(r);
    platform::EvLogCapture cap(10);
    // Rule 5 has two identical rows and both must go, while its neighbour 6 stays.
    EXPECT_EQ(0u, facade->deleteOpRules(5, nullptr));
    EXPECT_EQ(0, n("id = 5"));
    EXPECT_EQ(1, n("id = 6"));
    EXPECT_EQ(0u, facade->deleteOpRules(99, nullptr)) << "an id without rows";
    EXPECT_TRUE(cap.contains("deleted ruleId [99] successfully"));
}

// ---- listings

TEST_F(OperationWindows, the_list_form_reads_the_level_the_ids_select) {
    // Rules are made with known ids, so the id returned tells which level was read.
    auto mk = [&](int id, auto fill) {
        Rule r;
        r.id = id;
        fill(r);
        rule(r);
    };
    mk(1, [](Rule& r) { r.clientId = 3; r.appTypeId = 33; r.subclientId = 101; r.endTime = 7200; });
    mk(2, [](Rule& r) { r.clientGroupId = 1; });
    mk(3, [](Rule& r) { r.clientId = 3; r.utilization = -1; r.enable = 0; });
    mk(4, [](Rule& r) { r.clientId = 3; r.appTypeId = 33; });
    mk(5, [](Rule& r) { r.schedulePolicyId = 9; });
    const struct {
        const char* what;
        unsigned long client, appType, subclient, group, policy;
        unsigned long id;
    } cases[] = {
        {"subclient before client group", 3, 33, 101, 1, 0, 1},
        {"client group before agent type", 3, 33, 0, 1, 0, 2},
        {"agent type", 3, 33, 0, 0, 0, 4},
        {"schedule policy", 0, 0, 0, 0, 9, 5},
        {"only a client: its own rules", 3, 0, 0, 0, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The 99 is there to be removed: if the call added to the list instead of replacing its
        // contents, the size check would find two ids.
        UL id{99}, op, days, sd, ed, st, et, util;
        std::list<bool> on;
        std::list<std::string> text;
        ASSERT_EQ(0u, facade->getOpRules(c.client, c.appType, 0, 0, c.subclient, c.group, id, op, days, sd, ed, st,
                                         et, util, on, text, nullptr, c.policy));
        // Several rules share client 3, so a single result shows that lower levels are left out:
        // agent type 33 gives rule 4 without rule 1, which belongs to its subclient.
        ASSERT_EQ(1u, id.size());
        EXPECT_EQ(c.id, id.front());
        EXPECT_EQ(1u, text.size());
        if (c.id == 3) {
            // The stored -1 becomes the largest unsigned long, not 4,294,967,295 where that type
            // has 64 bits.
            EXPECT_EQ(static_cast<unsigned long>(-1L), util.front()) << "widened with its sign";
            EXPECT_FALSE(on.front());
        }
    }
}

TEST_F(OperationWindows, the_record_form_lists_rules_with_their_entity_names) {
    sql("UPDATE APP_Orvane SET aliasName = 'main office' WHERE id = 2");
    Rule r;
    r.id = 8;
    r.clientId = 3;
    r.appTypeId = 33;
    r.instanceId = 1;
    r.backupsetId = 10;
    r.subclientId = 101;
    r.utilization = -2;
    rule(r);
    // Two rules of the same subclient make the second fetch needed for the failure test at the
    // end.
    r.id = 9;
    rule(r);
    // Starts with one empty item, so a result of two shows that the call cleared the list first.
    std::list<OperationWindowsRulesListItem> rules(1);
    platform::EvLogCapture cap(10);
    ASSERT_EQ(0u, facade->getOpRules(3, 33, 1, 10, 101, 0, rules, nullptr, 0, 0));
    ASSERT_EQ(2u, rules.size());
    // This reference points into the list and is valid only until the list is filled again by the
    // next call.
    const OperationWindowsRulesListItem& item = rules.front();
    EXPECT_EQ(8ul, item.id);
    EXPECT_EQ(6, item.level);
    EXPECT_EQ("alpha", item.clientName);
    EXPECT_EQ("File System", item.wlaName);
    EXPECT_EQ("default", item.instanceName);
    EXPECT_EQ("defaultBackupSet", item.backupsetName);
    EXPECT_EQ("documents", item.subclientName);
    // The rule names no client group, and its missing name comes back as empty text.
    EXPECT_EQ("", item.clientGroupName);
    EXPECT_EQ(static_cast<unsigned long>(-2L), item.utilization);
    EXPECT_TRUE(item.enable);
    EXPECT_EQ("d", item.description);
    EXPECT_TRUE(cap.contains("ErrorCode [0] return from AppGetOpWindowRulesList"));

    // A client group's rules carry the group's name.
    Rule g;
    g.id = 10;
    g.clientGroupId = 1;
    rule(g);
    ASSERT_EQ(0u, facade->getOpRules(0, 0, 0, 0, 0, 1, rules, nullptr, 0, 0, 0));
    ASSERT_EQ(1u, rules.size());
    EXPECT_EQ("servers", rules.front().clientGroupName);
    EXPECT_EQ(1, rules.front().level);

    // No rows: 0 and an empty list.
    ASSERT_EQ(0u, facade->getOpRules(4, 0, 0, 0, 0, 0, rules, nullptr, 0, 0));
    EXPECT_TRUE(rules.empty());

    // A failure after the first row is reported, the first row kept.
    krdb::DBfault::failNth(krdb::DBfault::Fetch, 2);
    EXPECT_EQ(2000099u, facade->getOpRules(3, 33, 1, 10, 101, 0, rules, nullptr, 0, 0));
    EXPECT_EQ(1u, rules.size());
}

// ---- run past the window

TEST_F(OperationWindows, jobs_run_past_the_window_when_a_group_of_the_client_says_so) {
    // Starts as true so that the first answer shows the call writing false rather than leaving the
    // variable alone.
    bool past = true;
    EXPECT_EQ(0u, facade->jobsCanRunPastOperationWindowForClient(4, past, nullptr));
    EXPECT_FALSE(past) << "a client in no group";
    sql("INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (5, 4), (7, 4)");
    EXPECT_EQ(0u, facade->jobsCanRunPastOperationWindowForClient(4, past, nullptr));
    EXPECT_FALSE(past) << "no group property";
    // Only group 7 gets the property and group 5 stays without it, so one of the client's groups
    // is enough.
    sql("INSERT INTO APP_ComponentProp (componentType, componentId, propertyTypeId, dataType, longVal, modified) "
        "VALUES (8, 7, 1038, 2, 1, 0)");
    platform::EvLogCapture cap(10);
    EXPECT_EQ(0u, facade->jobsCanRunPastOperationWindowForClient(4, past, nullptr));
    EXPECT_TRUE(past);
    EXPECT_TRUE(cap.contains("clientId [4]."));
}

// ---- local time

TEST_F(OperationWindows, a_clients_local_time_comes_from_its_zone_or_the_servers_clock) {
    // Zone 50: two hours east of UTC, no daylight saving time.
    sql("INSERT INTO SchedTimeZone (TimeZoneID, TimeZoneName, TimeZoneStdName, DSTFlag, Bias, STDBias, DSTBias, "
        "STDMonth, DSTMonth) VALUES (50, 'East', 'East Standard Time', 0, -120, 0, 0, 0, 0)");
    sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, modified) VALUES "
        "(3, 'timezone Id', 8, '50', 0)");
    // Works out the expected answer for one second. After the shift, gmtime_r reads the client's
    // clock without using the server's zone: 23:00 UTC on a Saturday becomes Sunday 01:00, which
    // gives day 1 and time 3600.
    auto expected = [](time_t t, unsigned long& dow, unsigned long& tod, unsigned long& midnight) {
        t += 7200;
        std::tm g{};
        gmtime_r(&t, &g);
        dow = static_cast<unsigned long>(g.tm_wday + 1);  // Sunday 1
        tod = static_cast<unsigned long>(g.tm_hour * 3600 + g.tm_min * 60 + g.tm_sec);
        std::tm d{};
        d.tm_year = g.tm_year;
        d.tm_mon = g.tm_mon;
        d.tm_mday = g.tm_mday;
        d.tm_isdst = 0;
        // mktime reads the client's date in the server's zone, with daylight saving switched off,
        // so this start of the day depends on both zones.
        midnight = static_cast<unsigned long>(mktime(&d));
    };
    // 99 is not a valid weekday, so a call that wrote nothing would fail the checks.
    unsigned long dow = 99, tod = 99, midnight = 99;
    const time_t before = time(nullptr);
    ASSERT_EQ(0u, facade->GetUTCToClientLocalTime(3, dow, tod, midnight, nullptr));
    const time_t after = time(nullptr);
    unsigned long eDow, eTod, eMid;
    // The call read its clock at some second between the two readings here
    // (several on a loaded machine): the answer is that second's.
    for (time_t t = before; t <= after; ++t) {
        expected(t, eDow, eTod, eMid);
        // Stops at the second whose time of day matches. If none does, the values of the last
        // second remain and the checks below fail with them.
        if (eTod == tod) break;
    }
    EXPECT_EQ(eDow, dow);
    EXPECT_EQ(eTod, tod);
    EXPECT_EQ(eMid, midnight);

    // A client without a zone: the server's clock, Saturday 0 ... Friday 6.
    const time_t from = time(nullptr);
    ASSERT_EQ(0u, facade->GetUTCToClientLocalTime(4, dow, tod, midnight, nullptr));
    const time_t to = time(nullptr);
    std::tm l{};
    for (time_t t = from; t <= to; ++t) {  // the second the call read, as above
        localtime_r(&t, &l);
        if (static_cast<unsigned long>(l.tm_hour * 3600 + l.tm_min * 60 + l.tm_sec) == tod) break;
    }
    // tm_wday counts from Sunday 0, so Saturday 6 becomes 0 and Friday 5 becomes 6. This numbering
    // differs from that of a client with a zone, where Sunday is 1 and Saturday 7.
    EXPECT_EQ(static_cast<unsigned long>((l.tm_wday + 1) % 7), dow);
    EXPECT_EQ(static_cast<unsigned long>(l.tm_hour * 3600 + l.tm_min * 60 + l.tm_sec), tod);
    // Reuses the matching local time with its clock set to zero; mktime then gives the start of
    // that day in the server's zone.
    l.tm_hour = l.tm_min = l.tm_sec = 0;
    EXPECT_EQ(static_cast<unsigned long>(mktime(&l)), midnight);

    // No row from the batch: day and time 0, the start of the day untouched.
    krdb::DBfault::failNth(krdb::DBfault::Fetch, 1, 100);
    // A recognisable value, since on this path the start of the day is the one output that must
    // survive.
    midnight = 12345;
    ASSERT_EQ(0u, facade->GetUTCToClientLocalTime(3, dow, tod, midnight, nullptr));
    EXPECT_EQ(0ul, dow);
    EXPECT_EQ(0ul, tod);
    EXPECT_EQ(12345ul, midnight);

    // A failing open is the result and leaves the outputs alone.
    krdb::DBfault::failNth(krdb::DBfault::Open, 1);
    // Changed from the 0 of the previous call, which could not be told from a day reset to 0 by
    // the failing one.
    dow = 7;
    EXPECT_EQ(2000099u, facade->GetUTCToClientLocalTime(3, dow, tod, midnight, nullptr));
    EXPECT_EQ(7ul, dow);
}

TEST_F(OperationWindows, the_local_time_follows_the_zones_daylight_saving_rules) {
    // Zone 51: one hour west of UTC; daylight saving (one hour) from the
    // last Sunday of March 02:00 to the last Sunday of October 03:00.
    sql("INSERT INTO SchedTimeZone (TimeZoneID, TimeZoneName, TimeZoneStdName, DSTFlag, Bias, STDBias, DSTBias, "
        "STDMonth, STDDayOfWeek, STDDay, STDSeconds, DSTMonth, DSTDayOfWeek, DSTDay, DSTSeconds) VALUES "
        "(51, 'West', 'West Standard Time', 1, 60, 0, -60, 10, 0, 5, 10800, 3, 0, 5, 7200)");
    sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, modified) VALUES "
        "(3, 'timezone Id', 8, '51', 0)");
    const struct {
        const char* utc;
        const char* local;
    } cases[] = {
        {"2026-01-15 12:00:00.000", "2026-01-15 11:00:00.000"},  // standard time
        {"2026-07-15 12:00:00.000", "2026-07-15 12:00:00.000"},  // daylight saving time
        {"2026-03-29 02:59:00.000", "2026-03-29 01:59:00.000"},  // just before the change (02:00 local)
        {"2026-03-29 03:00:00.000", "2026-03-29 03:00:00.000"},  // the clock jumps to 03:00
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utc);
        tsql::ResultSet rs;
        std::string err;
        // Calls the database function directly over a connection of its own, because the facade
        // only converts the current time and cannot be asked about chosen dates.
        std::unique_ptr<krdb::engine::DriverConnection> db = owndb::open(path(), &err);
        ASSERT_TRUE(db) << err;
        ASSERT_EQ(0, tsql::runBatch(db.get(), std::string("SELECT dbo.UTCToClientLocalTime('") + c.utc + "', 3)", {}, rs,
                                    err))
            << err;
        // The rows have been copied into rs, so the connection can be closed before they are
        // checked.
        db.reset();
        ASSERT_EQ(1u, rs.rows.size());
        // In the last case 03:00 UTC is 02:00 in standard time, exactly the moment of the change,
        // so the clock shows 03:00. One minute earlier it still shows 01:59.
        EXPECT_EQ(c.local, rs.rows[0][0].s);
    }
}

TEST_F(OperationWindows, getUnixTime_reads_a_timestamp_as_the_servers_standard_time) {
    const char* old = std::getenv("TZ");
    // Copied at once, because the pointer from getenv may become invalid when setenv changes the
    // variable.
    const std::string saved = old ? old : "";
    TIMESTAMP_STRUCT epoch{1970, 1, 1, 0, 0, 0, 0};
    setenv("TZ", "UTC", 1);
    // The C library may keep the zone it read earlier; tzset makes it read TZ again after the
    // change.
    tzset();
    EXPECT_EQ(0L, getUnixTime(epoch));
    // In this notation the sign is the opposite of the usual one: -2 lies east of UTC. Midnight
    // there came two hours before midnight UTC, hence -7200.
    setenv("TZ", "EET-2", 1);  // two hours east of UTC
    tzset();
    EXPECT_EQ(-7200L, getUnixTime(epoch));
    // Puts the zone back for the tests that follow in this process; a variable that was absent is
    // removed again rather than left empty.
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// Another process adding new rules, each numbered by the library.
constexpr int kRulesPerProcess = 12;
// Registers the work under a name when the program starts, so that startTask can run it in another
// process. The returned number is what finished() hands back to the parent: 1 as soon as a write
// fails or gives no id, otherwise 0.
const bool kAddsRules = testproc::childTask("adds-operation-rules", [] {
    std::unique_ptr<AdaptersInterfaceDB> facade(
        static_cast<AdaptersInterfaceDB*>(static_cast<AdaptersInterface*>(getLibraryInterface(1))));
    for (int i = 0; i < kRulesPerProcess; ++i) {
        // Set to 0 in each round, since the call leaves the new id here and would otherwise
        // replace that same rule next time.
        unsigned long id = 0;
        std::string text = "from " + std::to_string(getpid());
        if (facade->setOpRule(3, 0, 0, 0, 0, 0, 1, {4}, 0, 0, {0}, {100}, {1}, {0}, false, text, id, true, nullptr,
                              0) != 0 || id == 0)
            return 1;
    }
    return 0;
});

TEST_F(OperationWindows, two_processes_adding_rules_at_once_never_share_an_id) {
    (void)kAddsRules;
    Rule before;
    // Sets the starting point for numbering, and belongs to client 4 so that the counts for client
    // 3 contain only the new rules.
    before.id = 40;
    before.clientId = 4;
    rule(before);
    pid_t a = testproc::startTask("adds-operation-rules", path()), b = testproc::startTask("adds-operation-rules", path());
    // Both processes must have ended before the rows are counted.
    EXPECT_EQ(0, testproc::finished(a));
    EXPECT_EQ(0, testproc::finished(b));
    EXPECT_EQ(2 * kRulesPerProcess, n("clientId = 3"));
    EXPECT_EQ(2 * kRulesPerProcess, queryNumber("SELECT COUNT(DISTINCT id) FROM APP_OpWindowRule WHERE clientId = 3"))
        << "two rules got one id";
    // With 24 rules after id 40 the largest must be 64. Together with the distinct count this
    // shows that numbers are neither shared nor skipped.
    EXPECT_EQ(40 + 2 * kRulesPerProcess, queryNumber("SELECT MAX(id) FROM APP_OpWindowRule"));
}

// A rule replaced while another connection holds a write of it: the
// replacement loses (busy on the embedded engine, a serialisation failure
// on a server) while the other transaction is open, and succeeds on its
// next run once it has ended; the rule is there once, as replaced.
TEST_F(OperationWindows, a_replacement_that_loses_a_conflict_runs_again_and_is_there_once) {
    Rule given;
    given.id = 7;
    given.clientId = 3;
    rule(given);
    // On the embedded engine the short wait makes the replacement fail as busy soon, which is what
    // the other thread waits for. On a server the replacement has to wait at the row long enough
    // to be noticed there.
    platform::Settings::set("Database", "dBusyTimeoutMs", testdb::onServer() ? "5000" : "200");
    std::unique_ptr<krdb::engine::DriverConnection> other = owndb::open(path());
    ASSERT_TRUE(other);
    // BEGIN IMMEDIATE takes the embedded engine's write lock at once, so the conflict does not
    // depend on when the first write happens.
    ASSERT_EQ(0, other->exec(testdb::onServer() ? "BEGIN ISOLATION LEVEL SERIALIZABLE" : "BEGIN IMMEDIATE"));
    ASSERT_EQ(0, other->exec("UPDATE APP_OpWindowRule SET description = 'other' WHERE id = 7"));
    // Must exist before the thread starts, because the thread reads it.
    platform::EvLogCapture log;
    // The other transaction ends once the replacement has met it: on a
    // server when the replacement waits for its row, on the embedded engine
    // when it has failed busy and is about to run again.
    std::thread ender([&] {
        // The limit of 20,000 rounds of at least a millisecond means that the COMMIT comes even if
        // no conflict is ever seen, so the test fails instead of hanging.
        for (int i = 0; i < 20000; ++i) {
            const bool met = testdb::onServer()
                                 ? owndb::number(path(), "SELECT COUNT(*) FROM pg_stat_activity WHERE "
                                                         "wait_event_type = 'Lock' AND datname = current_database()")
                                           .value_or(0) > 0
                                 : log.contains("runs again");
            if (met) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Until this point the replacement cannot succeed; afterwards its next run can.
        other->exec("COMMIT");
    });
    unsigned long id = 7;
    std::string text = "replaced";
    // No check that leaves the test early may stand between the start of the thread and its join:
    // destroying a running std::thread ends the whole process.
    const unsigned rc = facade->setOpRule(3, 0, 0, 0, 0, 0, 1, {2}, 0, 0, {0}, {100}, {1}, {0}, false, text, id, true,
                                          nullptr, 0);
    // After this the thread no longer uses the log or the connection, and the outcome is settled.
    ender.join();
    EXPECT_EQ(0u, rc);
    EXPECT_EQ(7u, id);
    // Without this the test would also pass if the two transactions had missed each other.
    EXPECT_TRUE(log.contains("runs again")) << "the conflict was not met";
    EXPECT_EQ(1, n("id = 7"));
    EXPECT_EQ(1, n("id = 7 AND description = 'replaced' AND daysOfWeek = 2"));
}

// Another process whose threads replace one rule again and again, one
// writer at a time when its environment says so: 1 when a replacement
// failed, 2 when one lost a conflict and ran again, else 0.
constexpr int kReplacements = 15, kReplacingThreads = 4;
const bool kReplacesOneRule = testproc::childTask("replaces-one-rule", [] {
    // The setting is made before the threads and their database work start, so all of them run
    // under the same rule.
    if (const char* one = std::getenv("APPMGR_TEST_ONE_WRITER")) platform::Settings::set("Database", "dOneWriter", one);
    // Shared by the four threads, hence atomic. They count failures instead of stopping, so the
    // process makes its 4 x 15 = 60 replacements in either case.
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kReplacingThreads; ++t)
        threads.emplace_back([&] {
            // Every thread has a facade of its own; the threads meet only in the database.
            std::unique_ptr<AdaptersInterfaceDB> facade(
                static_cast<AdaptersInterfaceDB*>(static_cast<AdaptersInterface*>(getLibraryInterface(1))));
            for (int i = 0; i < kReplacements; ++i) {
                unsigned long id = 7;
                std::string text = "from " + std::to_string(getpid());
                if (facade->setOpRule(3, 0, 0, 0, 0, 0, 1, {2}, 0, 0, {0}, {100}, {1}, {0}, false, text, id, true,
                                      nullptr, 0) != 0)
                    ++failed;
            }
        });
    for (auto& t : threads) t.join();
    if (failed) return 1;
    // The count covers all threads, so it is read after they have been joined. A failed
    // replacement is reported first, even if others ran again.
    return OperationFrame::runCounts().runsAgain == 0 ? 0 : 2;
});

// With one writer at a time, writers that replace the same row wait for
// each other at their start instead of meeting at the row: on a server no
// serialisation failure is left to run again (on the embedded engine its
// write transaction always worked so), and every replacement is done.
TEST_F(OperationWindows, one_writer_at_a_time_leaves_no_conflict_to_run_again) {
    (void)kReplacesOneRule;
    Rule given;
    given.id = 7;
    given.clientId = 3;
    rule(given);
    const std::vector<std::string> env = {"APPMGR_TEST_ONE_WRITER=1"};
    // Two processes with four threads each make 120 replacements of one row. Two processes are
    // used because a lock held only in memory would order the threads of one but not both.
    pid_t a = testproc::startTask("replaces-one-rule", path(), env);
    pid_t b = testproc::startTask("replaces-one-rule", path(), env);
    EXPECT_EQ(0, testproc::finished(a)) << "1: a replacement failed; 2: one ran again after a conflict";
    EXPECT_EQ(0, testproc::finished(b)) << "1: a replacement failed; 2: one ran again after a conflict";
    // A replacement deletes and inserts, so overlapping writers could leave several rows with this
    // id; one row shows that they took turns.
    EXPECT_EQ(1, n("id = 7"));
}

// In the caller's transaction nothing runs again: the conflict goes back.
TEST_F(OperationWindows, a_conflict_in_the_callers_transaction_goes_back_as_busy) {
    Rule given;
    given.id = 7;
    given.clientId = 3;
    rule(given);
    // The other transaction stays open during the whole call, so this wait is simply spent before
    // the failure; a short one keeps the test quick.
    platform::Settings::set("Database", "dBusyTimeoutMs", "100");
    std::unique_ptr<krdb::engine::DriverConnection> other = owndb::open(path());
    ASSERT_TRUE(other);
    ASSERT_EQ(0, other->exec(testdb::onServer() ? "BEGIN ISOLATION LEVEL SERIALIZABLE" : "BEGIN IMMEDIATE"));
    ASSERT_EQ(0, other->exec("UPDATE APP_OpWindowRule SET description = 'other' WHERE id = 7"));
    platform::EvLogCapture log;
    unsigned rc = 0;
    {
        // Lives in its own block and is never committed, so it is gone before the other
        // transaction commits.
        DBtran tran;
        tran.setWriteLockUpFront(false);  // it reads beside the other until it writes
        ASSERT_EQ(0, tran.startTran());
        unsigned long id = 7;
        std::string text = "replaced";
        rc = facade->setOpRule(3, 0, 0, 0, 0, 0, 1, {2}, 0, 0, {0}, {100}, {1}, {0}, false, text, id, true, &tran, 0);
    }
    // Comes only after the call has returned, so the conflict could not clear up while it waited.
    other->exec("COMMIT");
    // The caller receives the conflict itself and decides what to do, because it may have done
    // earlier work in the same transaction that the library cannot repeat.
    EXPECT_EQ(static_cast<unsigned>(DB_ERR_BUSY), rc);
    EXPECT_FALSE(log.contains("runs again"));
    // The other connection's text is what remains, so neither the deletion nor the insert of the
    // losing call reached the table.
    EXPECT_EQ(1, n("id = 7 AND description = 'other'"));
}

}  // namespace
