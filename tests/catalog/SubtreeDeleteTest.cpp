// The cascaded delete and undelete of a subtree on a small tree: two
// clients, agent types 33 and 37, the default instance 1, a DB2 instance
// and an instance with status bit 0x200000, backup sets with virtual-machine
// children, subclients with their archive groups and reference times. The
// database is compared row by row after each call.
#include "../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "db/tsql/Tsql.h"
#include "event/EvLog.h"


#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace {

using krdb::DBfault;
using Rows = std::vector<std::string>;

// The fixture builds the tree, state() renders the committed rows as sorted text lines, and
// expectedState() computes the same lines from a description of what a delete should mark. A test
// runs a delete or undelete through the facade and compares the two lists, so a row changed by
// mistake outside the subtree shows up as well as one left unmarked.
class SubtreeDeleteTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_Client (id, name) VALUES (10, 'alpha'), (11, 'beta'), (12, 'vm1'), (13, 'vm2')");
        sql("INSERT INTO APP_wLAType (type, name) VALUES (33, 'File System'), (37, 'DB2')");
        sql("INSERT INTO APP_WLAName (clientId, appTypeId, status, modified) VALUES (10, 33, 0, 0), (10, 37, 0, 0),"
            " (11, 33, 0, 0)");
        // 2097152 is 0x200000. Instance 6 carries this bit so that the tests can show a delete of
        // its client or agent type passing over the instance while still marking its backup set 22
        // and subclient 103.
        sql("INSERT INTO APP_InstanceName (id, name, status) VALUES (1, 'Default', 0), (5, 'db2inst1', 0),"
            " (6, 'kept', 2097152)");
        sql("INSERT INTO APP_BackupSetName (id, name, status) VALUES (20, 'defaultBackupSet', 8), (21, 'db2set', 0),"
            " (22, 'keptset', 0), (30, 'betaset', 8), (40, 'vm1set', 0), (41, 'vm2set', 0)");
        // Backup sets 40 and 41 have no subclient rows of their own, so this table is the only way
        // from client 10 to them. They belong to clients 12 and 13, which therefore have no
        // application ids.
        sql("INSERT INTO APP_VMBackupSet (ParentBackupSetId, VMClientId, ChildBackupSetId) VALUES (20, 12, 40),"
            " (20, 13, 41)");
        // These rows tie client, agent type, instance and backup set together, and the cascade's
        // subtree follows from them. Instance 1 is used by client 10 and by client 11, so a delete
        // of client 10 must leave it unmarked.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, dataArchGrpID, logArchGrpID,"
            " subclientName, subclientStatus, modified) VALUES"
            " (100, 10, 33, 1, 20, 7, 8, 'default', 8, 0), (101, 10, 33, 1, 20, 7, 8, 'docs', 0, 0),"
            " (102, 10, 37, 5, 21, 9, 4, 'db2logs', 0, 0), (103, 10, 37, 6, 22, 9, 4, 'keptsc', 0, 0),"
            " (110, 11, 33, 1, 30, 7, 8, 'default', 8, 0)");
        // The three values differ so that a default saved under the wrong "Last ..." name would
        // show in the comparison.
        sql("INSERT INTO APP_InstanceProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (5, 'DB2 Default Data SP', 7, '15', 1, 0), (5, 'DB2 Default Index SP', 7, '16', 1, 0),"
            " (5, 'DB2 Default Command Line SP', 7, '17', 1, 0)");
        sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (100, 'Full Backup Reference Time', 10, '500', 1, 0), (101, 'Full Backup Reference Time', 10, '500', 1, 0),"
            " (102, 'Full Backup Reference Time', 10, '500', 1, 0), (103, 'Full Backup Reference Time', 10, '500', 1, 0),"
            " (110, 'Full Backup Reference Time', 10, '500', 1, 0)");
        sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (10, 'deleted', 2, '0', 1, 0), (11, 'deleted', 2, '0', 1, 0)");
    }

    // Rows of a query on the committed database, values joined by ' '.
    Rows query(const std::string& text) { return queryRows(text); }

    // The state the cascade touches, one line per row.
    Rows state() {
        Rows s;
        // The tag in front keeps rows of different tables apart once all lines are sorted
        // together; without it a backup set and an instance with equal id and status would look
        // alike.
        auto add = [&](const char* tag, const std::string& q) {
            for (auto& r : query(q)) s.push_back(std::string(tag) + " " + r);
        };
        add("A", "SELECT id, subclientStatus, dataArchGrpID, logArchGrpID FROM APP_Application ORDER BY id");
        add("B", "SELECT id, status FROM APP_BackupSetName ORDER BY id");
        add("I", "SELECT id, status FROM APP_InstanceName ORDER BY id");
        // The modified time depends on when the test runs, so it is reduced to '0' or 'set' to
        // give a line that can be predicted.
        add("W", "SELECT clientId, appTypeId, status, CASE WHEN modified = 0 THEN '0' ELSE 'set' END FROM APP_WLAName"
                 " ORDER BY clientId, appTypeId");
        add("C", "SELECT componentNameId, attrName || '=' || attrVal FROM APP_ClientProp WHERE modified = 0"
                 " ORDER BY componentNameId, attrName");
        // Only current rows are listed, so a property that was retired disappears from the state.
        // The deconfigured time is the clock at the delete and is replaced by 'now' for the same
        // reason as the agent's modified time.
        add("S", "SELECT componentNameId, attrName || '=' || CASE attrName WHEN 'Subclient Deconfigured Time'"
                 " THEN 'now' ELSE attrVal END FROM APP_SubClientProp WHERE modified = 0"
                 " ORDER BY componentNameId, attrName");
        add("P", "SELECT componentNameId, attrName || '=' || attrVal FROM APP_InstanceProp WHERE modified = 0"
                 " ORDER BY componentNameId, attrName");
        // expectedState() builds its lines in another order and sorts them too. Both sides need
        // the same sort, since the vectors are compared element by element.
        std::sort(s.begin(), s.end());
        return s;
    }

    AdaptersInterfaceDB facade;
    std::string err = "untouched";
};

// What one delete marks, by kind of row.
struct Expect {
    // Ids listed here are expected to gain status bit 2 on top of the bits they already have. An
    // id left out is expected to keep its fixture status, so an empty Expect describes a delete
    // that changes nothing.
    std::set<int> subclients, backupSets, instances;
    bool agent37 = false;       // the agent row of type 37 on client 10
    bool markers = false;       // client 10's markers
    std::set<int> archived;     // subclients whose archive groups are recorded and reset (bit 1)
    bool db2 = false;           // instance 5's DB2 defaults kept in "Last ..." (bit 1)
};

// The state after a delete with option bits opts, built from the fixture.
Rows expectedState(const Expect& e, int opts) {
    struct App { int id, status, data, log; };
    // This repeats the status and archive groups that SetUp() inserts, as do the backup set and
    // instance lists below. A change to the fixture has to be made in both places.
    std::vector<App> apps = {{100, 8, 7, 8}, {101, 0, 7, 8}, {102, 0, 9, 4}, {103, 0, 9, 4}, {110, 8, 7, 8}};
    Rows s;
    auto has = [](const std::set<int>& set, int v) { return set.count(v) != 0; };
    for (const App& a : apps) {
        // Two conditions must meet: the caller asked for it with option value 2, and this level of
        // delete records archive groups at all. The instance level does not, so its archived set
        // is empty.
        bool arch = (opts & 2) && has(e.archived, a.id);
        // For subclient 100 in a client delete with option 2, status 8 becomes 8 | 2 = 10 and
        // groups 7 and 8 become 1 and 1, giving "A 100 10 1 1". Without the option the line is "A
        // 100 10 7 8".
        s.push_back("A " + std::to_string(a.id) + " " + std::to_string(a.status | (has(e.subclients, a.id) ? 2 : 0)) +
                    " " + (arch ? "1 1" : std::to_string(a.data) + " " + std::to_string(a.log)));
        if (has(e.subclients, a.id)) s.push_back("S " + std::to_string(a.id) + " Subclient Deconfigured Time=now");
        // Option value 1 takes the reference time away from the deleted subclients only; the
        // others keep theirs whatever the options are.
        if (!((opts & 1) && has(e.subclients, a.id)))
            s.push_back("S " + std::to_string(a.id) + " Full Backup Reference Time=500");
        // The groups reset to 1 above are kept under these two names, so the former 7 and 8 of
        // subclient 100 can still be read after the delete.
        if (arch) {
            s.push_back("S " + std::to_string(a.id) + " last data SP=" + std::to_string(a.data));
            s.push_back("S " + std::to_string(a.id) + " last log SP=" + std::to_string(a.log));
        }
    }
    for (auto [id, st] : std::vector<std::pair<int, int>>{{20, 8}, {21, 0}, {22, 0}, {30, 8}, {40, 0}, {41, 0}})
        s.push_back("B " + std::to_string(id) + " " + std::to_string(st | (has(e.backupSets, id) ? 2 : 0)));
    for (auto [id, st] : std::vector<std::pair<int, int>>{{1, 0}, {5, 0}, {6, 2097152}})
        s.push_back("I " + std::to_string(id) + " " + std::to_string(st | (has(e.instances, id) ? 2 : 0)));
    s.push_back("W 10 33 0 0");
    // The agent row is marked only when the agent type itself is deleted. A client delete leaves
    // it as it was and records the agent types as markers on the client instead.
    s.push_back(e.agent37 ? "W 10 37 2 set" : "W 10 37 0 0");
    s.push_back("W 11 33 0 0");
    if (e.markers) {
        // The '1' markers take the place of the fixture's 'deleted' = '0'. There is one apptype
        // marker for each agent type of client 10, here 33 and 37.
        for (const char* m : {"PlatformDeleted 4=1", "deleted=1", "sys:apptype: deleted 33=1",
                              "sys:apptype: deleted 37=1"})
            s.push_back(std::string("C 10 ") + m);
    } else {
        s.push_back("C 10 deleted=0");
    }
    s.push_back("C 11 deleted=0");
    bool db2 = (opts & 2) && e.db2;
    for (const char* n : {"DB2 Default Command Line SP", "DB2 Default Data SP", "DB2 Default Index SP"}) {
        std::string last = std::string("Last ") + n;
        std::string value = n[12] == 'C' ? "17" : n[12] == 'D' ? "15" : "16";
        // With the option, "DB2 Default Data SP" becomes 1 and "Last DB2 Default Data SP" holds
        // 15. Otherwise the default keeps its value and no "Last" row is expected.
        s.push_back(std::string("P 5 ") + n + "=" + (db2 ? "1" : value));
        if (db2) s.push_back("P 5 " + last + "=" + value);
    }
    std::sort(s.begin(), s.end());
    return s;
}

struct DeleteCase {
    const char* what;
    unsigned long theId, clientId;
    int level;
    Expect expect;
};

// The first five cases each name a real node, one for each level from 1 to 5, and the undelete
// test picks them by position. New cases that mark nothing must go after them.
const DeleteCase kDeleteCases[] = {
    {"client", 10, 10, 1,
     {{100, 101, 102, 103}, {20, 21, 22, 40, 41}, {5}, false, true, {100, 101, 102, 103}, true}},
    {"agent type 37 on client 10", 37, 10, 2, {{102, 103}, {21, 22}, {5}, true, false, {102, 103}, true}},
    {"instance, no client", 5, 0, 3, {{102}, {21}, {5}, false, false, {}, false}},
    {"backup set with virtual-machine children", 20, 10, 4, {{100, 101}, {20, 40, 41}, {}, false, false, {100, 101}, false}},
    {"subclient", 101, 10, 5, {{101}, {}, {}, false, false, {101}, false}},
    {"level 0 names no node", 10, 10, 0, {}},
    {"level -1 names no node", 10, 10, -1, {}},
    {"level 6 names no node", 10, 10, 6, {}},
    {"client without application ids gets no marker", 12, 12, 1, {}},
};

TEST_F(SubtreeDeleteTest, delete_marks_exactly_the_subtree_of_each_level_for_every_option) {
    for (const DeleteCase& c : kDeleteCases) {
        // Options are two independent bits, so 0 to 3 covers each combination: neither, reference
        // times removed, archive groups recorded, and both.
        for (int opts = 0; opts < 4; ++opts) {
            SCOPED_TRACE(std::string(c.what) + ", options " + std::to_string(opts));
            // A delete changes the database, so each combination needs a fresh one. Tearing down
            // first closes what the previous SetUp() opened, and the framework's own final
            // TearDown() then matches the last SetUp().
            TearDown();
            SetUp();
            err = "untouched";
            ASSERT_EQ(0u, facade.recursiveDelAppIds(c.theId, c.clientId, c.level, err, nullptr, opts)) << err;
            // A successful delete does not write to err, so callers cannot take an empty or
            // changed text as the sign of success; the return code 0 is.
            EXPECT_EQ("untouched", err);
            EXPECT_EQ(expectedState(c.expect, opts), state());
        }
    }
}

}  // namespace
namespace {

TEST_F(SubtreeDeleteTest, second_delete_adds_no_marker_or_time_and_records_archive_group_1) {
    // A '0' marker of an agent type of the client, as an undelete leaves it.
    sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
        " (10, 'sys:apptype: deleted 33', 2, '0', 1, 0)");
    // Option 2 is used in both runs so that the second one meets archive groups already reset to 1
    // and "last ..." rows already present.
    ASSERT_EQ(0u, facade.recursiveDelAppIds(10, 10, 1, err, nullptr, 2)) << err;
    const Rows firstTimes = query("SELECT componentNameId, attrVal FROM APP_SubClientProp"
                                  " WHERE attrName = 'Subclient Deconfigured Time' ORDER BY componentNameId");
    ASSERT_EQ(0u, facade.recursiveDelAppIds(10, 10, 1, err, nullptr, 2)) << err;

    // The query does not filter on modified, so a second time row for a subclient would be seen
    // even if it were already retired.
    EXPECT_EQ(firstTimes, query("SELECT componentNameId, attrVal FROM APP_SubClientProp"
                                " WHERE attrName = 'Subclient Deconfigured Time' ORDER BY componentNameId"))
        << "one deconfigured time per subclient, the first one kept";
    // Each line is the name, the value and modified, so "PlatformDeleted 4 1 0" is the marker
    // "PlatformDeleted 4" with value 1. With no filter on modified, the missing '0' rows prove
    // that they were removed, not retired. The database orders names without regard to case, which
    // puts "deleted" before "PlatformDeleted".
    EXPECT_EQ((Rows{"deleted 1 0", "PlatformDeleted 4 1 0", "sys:apptype: deleted 33 1 0",
                    "sys:apptype: deleted 37 1 0"}),
              query("SELECT attrName, attrVal, modified FROM APP_ClientProp WHERE componentNameId = 10"
                    " ORDER BY attrName"))
        << "the '0' markers are gone and each '1' marker exists once";
    for (const char* name : {"last data SP", "last log SP"}) {
        SCOPED_TRACE(name);
        // The first run recorded the real groups, such as 7 and 8 for subclient 100, and set them
        // to 1. The second run therefore reads 1 and records that as the current value, while the
        // real numbers remain in the retired rows.
        EXPECT_EQ((Rows{"100 1", "101 1", "102 1", "103 1"}),
                  query(std::string("SELECT componentNameId, attrVal FROM APP_SubClientProp WHERE modified = 0"
                                    " AND attrName = '") + name + "' ORDER BY componentNameId"));
        EXPECT_EQ(Rows{"4"}, query(std::string("SELECT count(*) FROM APP_SubClientProp WHERE modified <> 0"
                                               " AND attrName = '") + name + "'"))
            << "the first run's rows are retired";
    }
}

TEST_F(SubtreeDeleteTest, undelete_restores_what_the_delete_marked_at_each_level_and_a_second_delete_marks_it_again) {
    // Only the cases that name a node are used. The later ones mark nothing, and the check below
    // that the delete changed the state would fail for them.
    for (size_t i = 0; i < 5; ++i) {
        const DeleteCase& c = kDeleteCases[i];
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // The instance with bit 0x200000 was deleted on its own: the undelete
        // leaves it deleted, as the delete leaves it alone.
        sql("UPDATE APP_InstanceName SET status = status | 2 WHERE id = 6");
        Rows before = state();
        // Without options the delete leaves archive groups, DB2 defaults and reference times
        // alone, so the undelete is measured only on status bits, markers and deconfigured times.
        ASSERT_EQ(0u, facade.recursiveDelAppIds(c.theId, c.clientId, c.level, err, nullptr, 0)) << err;
        ASSERT_NE(before, state());
        ASSERT_EQ(0u, facade.recursiveUndelAppIds(c.theId, c.clientId, c.level, err, nullptr)) << err;
        EXPECT_EQ("untouched", err);

        Rows expected = before;
        // Undelete turns the '1' markers into '0' instead of removing them. 'deleted' = '0' was
        // already in the fixture, so three lines are new compared with the state before the
        // delete.
        if (c.level == 1)
            for (const char* m : {"C 10 PlatformDeleted 4=0", "C 10 sys:apptype: deleted 33=0",
                                  "C 10 sys:apptype: deleted 37=0"})
                expected.push_back(m);
        // The agent's status returns to 0 but its modified time stays set, which is the one trace
        // of the delete left in that row.
        if (c.level == 2) std::replace(expected.begin(), expected.end(), std::string("W 10 37 0 0"),
                                       std::string("W 10 37 0 set"));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, state());
        // For the client case this expects 4 retired rows, one each for subclients 100 to 103.
        // state() cannot show them because it lists current rows only.
        EXPECT_EQ(Rows{std::to_string(c.expect.subclients.size())},
                  query("SELECT count(*) FROM APP_SubClientProp WHERE attrName = 'Subclient Deconfigured Time'"
                        " AND modified <> 0"))
            << "each deconfigured time is retired, not removed";

        // Deleted again: each subclient gets one current deconfigured time
        // beside the retired one, as on the first delete.
        ASSERT_EQ(0u, facade.recursiveDelAppIds(c.theId, c.clientId, c.level, err, nullptr, 0)) << err;
        // The plain expected state fits again because the second delete replaces the '0' markers
        // left by the undelete. Only instance 6 differs from the fixture: 2097152 | 2 = 2097154,
        // set by hand at the start.
        Rows again = expectedState(c.expect, 0);
        std::replace(again.begin(), again.end(), std::string("I 6 2097152"), std::string("I 6 2097154"));
        std::sort(again.begin(), again.end());
        EXPECT_EQ(again, state());
    }
}

TEST_F(SubtreeDeleteTest, undelete_of_a_root_that_does_not_exist_answers_the_procedure_code) {
    struct Case { unsigned long theId, clientId; int level; } cases[] = {
        {99, 0, 1}, {37, 11, 2} /* client 11 has no agent 37 */, {99, 0, 3}, {99, 0, 4}, {99, 0, 5},
        {10, 10, 0}, {10, 10, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.theId) + " at level " + std::to_string(c.level));
        // Levels 0 and 6 are refused with code 1 even though client 10 exists. The delete differs
        // here: for the same levels it returns 0 and changes nothing.
        EXPECT_EQ(1u, facade.recursiveUndelAppIds(c.theId, c.clientId, c.level, err, nullptr));
        EXPECT_EQ("untouched", err) << "the procedure's text is not the caller's";
    }
}

// The undelete procedure as a database might answer: it changes a row, then
// refuses with a code of its own.
const char* const kRefusingUndelete =
    "UPDATE APP_Application SET subclientStatus = 0 WHERE id = 100\n"
    "SELECT 7 AS errorCode, N'refused after a change' AS errorString";

TEST_F(SubtreeDeleteTest, undelete_refused_by_the_procedure_rolls_back_an_own_transaction_only) {
    procedure("AppUndelAllEntities", "@id int, @clientId int, @level int", kRefusingUndelete);
    platform::EvLogCapture cap(10);
    EXPECT_EQ(7u, facade.recursiveUndelAppIds(100, 10, 5, err, nullptr));
    EXPECT_EQ("untouched", err);
    EXPECT_TRUE(cap.contains("Rollback. errorCode [7] - [refused after a change]"));
    EXPECT_EQ(Rows{"8"}, query("SELECT subclientStatus FROM APP_Application WHERE id = 100"));

    DBtran caller(true);
    // With a transaction passed in, the refusal is reported by the return code alone. The
    // procedure's change is still pending, and the commit below makes it permanent, so a caller
    // that wants it undone has to roll back itself.
    EXPECT_EQ(7u, facade.recursiveUndelAppIds(100, 10, 5, err, &caller));
    EXPECT_TRUE(caller.isStarted()) << "the caller's transaction is left to the caller";
    EXPECT_EQ(0, caller.commitTran());
    EXPECT_EQ(Rows{"0"}, query("SELECT subclientStatus FROM APP_Application WHERE id = 100"));
}

TEST_F(SubtreeDeleteTest, undelete_run_failure_keeps_err_and_rolls_back) {
    // Both faults are armed with the same code, so the expected result holds whether the run fails
    // at opening or at fetching. The log check stops before the error text because that text
    // depends on which one struck.
    DBfault::failNth(DBfault::Fetch, 1, 2000123, "fetch refused");
    DBfault::failNth(DBfault::Open, 1, 2000123, "open refused");
    platform::EvLogCapture cap(10);
    EXPECT_EQ(2000123u, facade.recursiveUndelAppIds(10, 10, 1, err, nullptr));
    EXPECT_EQ("untouched", err);
    EXPECT_TRUE(cap.contains("Failed to get undelete entities for clientId [10], error ["));
}

TEST_F(SubtreeDeleteTest, failing_third_batch_leaves_nothing_in_an_own_transaction) {
    const Rows before = state();
    // Two batches have already run when the third fails, so an unchanged state shows that their
    // work was rolled back together with the failed one.
    DBfault::failNth(DBfault::Open, 3, 2000077, "third batch refused");
    EXPECT_EQ(2000077u, facade.recursiveDelAppIds(10, 10, 1, err, nullptr, 3));
    EXPECT_NE("untouched", err);
    EXPECT_EQ(before, state());
}

// The order of the steps shows in what is left: subclients are marked before the failing step, the
// instance is not marked, and the client's markers would come later. The code does not undo the
// earlier steps in a transaction it does not own; it leaves the hint and the decision to the
// caller.
TEST_F(SubtreeDeleteTest, failing_third_batch_leaves_earlier_steps_in_the_callers_transaction_with_hint_6) {
    const Rows before = state();
    DBtran caller(true);
    DBfault::failNth(DBfault::Open, 3, 2000077, "third batch refused");
    EXPECT_EQ(2000077u, facade.recursiveDelAppIds(10, 10, 1, err, &caller, 0));
    EXPECT_TRUE(caller.isStarted());
    EXPECT_EQ(6, static_cast<int>(caller.getHint()));
    // state() sees committed rows only, so the marks made so far in the caller's open transaction
    // are not visible until the commit below.
    EXPECT_EQ(before, state()) << "nothing is committed for the caller";
    ASSERT_EQ(0, caller.commitTran());
    const Rows after = state();
    EXPECT_NE(after.end(), std::find(after.begin(), after.end(), "A 101 2 7 8")) << "the subclient step stays";
    EXPECT_NE(after.end(), std::find(after.begin(), after.end(), "I 5 0")) << "the failed step changed nothing";
    EXPECT_NE(after.end(), std::find(after.begin(), after.end(), "C 10 deleted=0")) << "later steps never ran";
}

TEST_F(SubtreeDeleteTest, reference_time_procedure_code_is_returned_with_err_unchanged) {
    procedure("AppRemoveBackupRefTimes", "@level int, @clientId int, @entityId int, @subclientId int, @flags int",
              "SELECT 42 AS errorCode");
    platform::EvLogCapture cap(10);
    // Option value 1 is what makes the delete remove reference times and so call this procedure.
    // Its code 42 becomes the result, and since it is not a database error, the text goes to the
    // log and not to err.
    EXPECT_EQ(42u, facade.recursiveDelAppIds(101, 10, 5, err, nullptr, 1));
    EXPECT_EQ("untouched", err);
    EXPECT_TRUE(cap.contains("ErrorCode [42] returned from AppRemoveBackupRefTimes. Failed to remove refTimes for "
                             "subclients."));
    EXPECT_EQ(Rows{"0"}, query("SELECT subclientStatus FROM APP_Application WHERE id = 101"))
        << "the own transaction is rolled back";
}

// The first case is one day after the epoch, 24 * 3600 = 86400, which would be off by the local
// offset if the text were read as local time. The others cover a fraction of a second that is
// dropped, the 'T' form without seconds on a leap day, and input that yields NULL.
TEST_F(SubtreeDeleteTest, unix_time_function_reads_a_utc_date_and_time) {
    struct Case { const char* arg; const char* seconds; } cases[] = {
        {"'1970-01-02 00:00:00'", "86400"},
        {"'2026-12-12 18:00:00.123'", "1797098400"},
        {"'2000-02-29T12:30'", "951827400"},
        {"NULL", "NULL"},
        {"'not a date'", "NULL"},
    };
    std::string why;
    // The test opens its own connection to the fixture's database, because the function is called
    // directly by a batch and not through the facade.
    std::unique_ptr<krdb::engine::DriverConnection> db = owndb::open(path(), &why);
    ASSERT_TRUE(db) << why;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        tsql::ResultSet rs;
        std::string e;
        ASSERT_EQ(0, tsql::runBatch(db.get(), std::string("SELECT dbo.getUnixTime(") + c.arg + ")", {}, rs, e)) << e;
        ASSERT_EQ(1u, rs.rows.size());
        const tsql::Value& v = rs.rows[0][0];
        // A NULL is turned into the word so that one string comparison serves both the numeric
        // cases and the NULL cases.
        EXPECT_EQ(c.seconds, v.isNull() ? std::string("NULL") : std::to_string(v.i));
    }
}

}  // namespace
namespace {

TEST_F(SubtreeDeleteTest, client_markers_act_on_the_marked_client_whatever_client_is_passed) {
    // The node is client 10 while the client argument is 11. The apptype marker for 37 shows that
    // the agent types were also taken from client 10, as client 11 has only type 33.
    ASSERT_EQ(0u, facade.recursiveDelAppIds(10, 11, 1, err, nullptr, 0)) << err;
    EXPECT_EQ((Rows{"10 deleted 1", "10 PlatformDeleted 4 1", "10 sys:apptype: deleted 33 1",
                    "10 sys:apptype: deleted 37 1", "11 deleted 0"}),
              query("SELECT componentNameId, attrName, attrVal FROM APP_ClientProp ORDER BY componentNameId, attrName"))
        << "client 10 never holds a '0' and a '1' marker of one name; client 11 keeps its own";
}

}  // namespace
namespace {

// Each statement the engine runs while it is installed, with the exchanges
// counted before it: statements under one count went in one exchange.
class ExchangesSeen : public krdb::engine::StatementObserver {
public:
    // The count at construction is the zero point, so work done earlier on the engine is not
    // charged to the measured call. The object installs itself as the observer, and the destructor
    // clears that place to null, so only one may be alive at a time.
    ExchangesSeen() : engine_(krdb::engine::current()), first_(engine_.roundTrips()) {
        krdb::engine::setStatementObserver(this);
    }
    ~ExchangesSeen() override { krdb::engine::setStatementObserver(nullptr); }
    void running(const char* sql, int) override {
        // Statements are cut to 160 characters, since the lines serve only as the message of a
        // failed count.
        lines_ += std::to_string(engine_.roundTrips() - first_) + ": " + std::string(sql).substr(0, 160) + "\n";
    }
    unsigned long long spent() const { return engine_.roundTrips() - first_; }
    const std::string& lines() const { return lines_; }

private:
    // engine_ must stay declared before first_: members are initialised in declaration order, and
    // first_ is read through engine_.
    const krdb::engine::Engine& engine_;
    unsigned long long first_;
    std::string lines_;
};

// The exchanges with a database server a cascade delete of a client costs on
// a connection that ran one before (its plans kept, its #temp table kept
// hidden), the connection's give-back to the pool included (none on the
// embedded engine): the figures of today's layer (a careful client sends
// the same work in one exchange), so a change that adds one shows here.
TEST_F(SubtreeDeleteTest, a_warmed_cascade_delete_costs_the_exchanges_counted_here) {
    // The embedded engine has no server to exchange with, so the expected count there is 0 for
    // both cases.
    const bool server = std::string(krdb::engine::current().name()) != "sqlite";
    // Deleting each client once warms the connection. The measured calls below are therefore
    // second deletes of clients that are already marked.
    for (unsigned long client : {10ul, 11ul})
        ASSERT_EQ(0u, facade.recursiveDelAppIds(client, client, 1, err, nullptr, 0)) << err;
    // Each batch's statements, the client's markers, the COMMIT; with
    // virtual-machine backup sets the procedure that marks them too (the
    // catalogue's version read ahead of its first statement, a write), and
    // the client's backup sets into a table variable in one statement (the
    // savepoint around that INSERT ... EXEC and its release each going with
    // the next statement). The #temp table's hiding at the session's end
    // goes with the next call's first exchange.
    const struct {
        const char* what;
        unsigned long client;
        unsigned long long exchanges;  // on a server
    } cases[] = {
        {"a client without virtual-machine backup sets", 11, 13},
        {"a client with virtual-machine backup sets", 10, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The observer lives for one turn of the loop, so each case counts from its own start and
        // the previous observer is gone before the next one is installed.
        ExchangesSeen seen;
        ASSERT_EQ(0u, facade.recursiveDelAppIds(c.client, c.client, 1, err, nullptr, 0)) << err;
        EXPECT_EQ(server ? c.exchanges : 0u, seen.spent()) << seen.lines();
    }
}

}  // namespace
