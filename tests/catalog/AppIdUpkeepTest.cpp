// Application-id upkeep and pruning of the main facade on a real database
// file: archive groups moved, orphaned properties pruned in two commit units.
#include "../support/CallersTransaction.h"
#include "../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"

#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_ClientProp.h"
#include "Db/Tbl/APP_SubClientProp.h"

#include <algorithm>
#include <string>
#include <vector>

using platform::EvLogCapture;

namespace {

// Drives the facade against seeded rows and reads the results back from the tables themselves. A
// call given a null transaction is expected to commit its own work; one given the caller's
// transaction must leave the commit to the caller. Failures are injected by arming a fault right
// before the call under test, since faults are counted by occurrence and an earlier database call
// could use them up. The shared error string starts with a marker text, so a successful call that
// writes to it is noticed.
class AppIdUpkeepTest : public TestDatabase {
protected:
    // The base set-up comes first because the inserts need the database it prepares. The four
    // subclients hold group 5 in both columns, data only, logs only and neither, so a move that
    // mixes up the columns shows. Of three subclient properties and two client properties, one
    // each has a living owner; complete pruning therefore leaves one row per table.
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_Client (id, name) VALUES (3, 'c3')");
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, subclientName, dataArchGrpID, logArchGrpID) VALUES"
            " (10, 3, 33, 'a', 5, 5), (11, 3, 33, 'b', 5, 6), (12, 3, 33, 'c', 7, 5), (13, 3, 33, 'd', 7, 7)");
        // Owners 10 and 3 exist; 99 and 98 are gone.
        sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (10, 'kept', 1, 'v', 1, 0), (99, 'orphan', 1, 'v', 1, 0), (99, 'orphan2', 1, 'v', 1, 0)");
        sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (3, 'kept', 1, 'v', 1, 0), (98, 'orphan', 1, 'v', 1, 0)");
    }
    // Reads the row afresh by id and joins both group ids as data/logs, for example "9/6" for data
    // group 9 and log group 6. A failed read is reported by the expectation but does not stop the
    // test.
    std::string groups(int id) {
        APP_Application a(nullptr);
        a.setWhere("id = %d", id);
        EXPECT_EQ(0, getOneRow(&a, false, -1, 0));
        return std::to_string(a.getDataPtr()->dataArchGrpID) + "/" + std::to_string(a.getDataPtr()->logArchGrpID);
    }
    // Works for a table class that can be built from a null pointer and has setWhere and
    // getRowsInTable. The condition on id is met by the seeded property rows, so the result is the
    // size of the table as the tests see it.
    template <class X>
    int rows() {
        X t(nullptr);
        t.setWhere("id > 0");
        int code = 0;
        return t.getRowsInTable(&code, true);
    }
    AdaptersInterfaceDB facade;
    // Stays "untouched" until a call fails. Tests that end by comparing it with this text prove
    // that success writes nothing here, not even an empty string.
    std::string err = "untouched";
};

TEST_F(AppIdUpkeepTest, archive_groups_move_for_data_and_logs) {
    // Each column is matched on its own: 5/5 becomes 9/9, 5/6 becomes 9/6, 7/5 becomes 7/9, and
    // 7/7 has nothing to move.
    EXPECT_EQ(0u, facade.updateAppIdsSPs(5, 9, err, nullptr)) << err;
    EXPECT_EQ("9/9", groups(10));
    EXPECT_EQ("9/6", groups(11));
    EXPECT_EQ("7/9", groups(12));
    EXPECT_EQ("7/7", groups(13));
    EXPECT_EQ(0u, facade.updateAppIdsSPs(5, 9, err, nullptr)) << "a run that moves nothing is success";
    EXPECT_EQ("untouched", err);
}

TEST_F(AppIdUpkeepTest, archive_group_move_in_a_caller_transaction_is_not_committed) {
    // The move from 7 to 8 would change subclients 12 and 13 if it were committed. The read of
    // subclient 12 at the end of the test still expects 7/5, which covers this call as well as the
    // failing one below.
    expectCallersTransactionKept(path(), {
        {"updateAppIdsSPs", [&](DBtran* t) { return facade.updateAppIdsSPs(7, 8, err, t); }},
    });
    // Armed only after the caller's transaction check, so that the first open counted is the one
    // made by the next facade call. The injected code must come back unchanged as the return
    // value, with its text in the error string and the code in the log.
    krdb::DBfault::failNth(krdb::DBfault::Open, 1, 2000099, "injected open failure");
    EvLogCapture cap(10);
    EXPECT_EQ(2000099u, facade.updateAppIdsSPs(7, 8, err, nullptr));
    EXPECT_NE(std::string::npos, err.find("injected open failure")) << err;
    EXPECT_TRUE(cap.contains("Failed with errorCode [2000099]"));
    EXPECT_EQ("7/5", groups(12));
}

TEST_F(AppIdUpkeepTest, pruning_removes_properties_of_vanished_owners) {
    EvLogCapture cap(10);
    EXPECT_EQ(0u, facade.pruneUnusedData(0, err, nullptr)) << err;
    EXPECT_EQ(1, rows<APP_SubClientProp>());
    EXPECT_EQ(1, rows<APP_ClientProp>());
    EXPECT_TRUE(cap.contains("called with appId [0]"));
    // The fixture seeds no job options, so all four counters are 0 here. Pruning gets one XML
    // answer from each of its two procedures, and the expected text is that of the job options
    // one.
    EXPECT_TRUE(cap.contains("Got XML output [<?xml version='1.0' encoding='utf-8' ?><PrunedJobOptions "
                             "operationWindowRules=\"0\" jobErrorRules=\"0\" jobControlFilters=\"0\" "
                             "filterShares=\"0\"/>]"))
        << "the second answer is the one traced";
    EXPECT_EQ("untouched", err);
}

// Each job-option row names its owners; only a row one of whose owners is
// gone goes. Owners present: client 3, client group 40, instance 60, backup
// set 70, subclient 10, user 80; gone: 93, 94, 96, 97, 99 and user 98.
TEST_F(AppIdUpkeepTest, pruning_removes_exactly_the_job_options_of_vanished_owners) {
    sql("INSERT INTO APP_ClientGroup (id, name) VALUES (40, 'g40')");
    sql("INSERT INTO APP_InstanceName (id, name) VALUES (60, 'i60')");
    sql("INSERT INTO APP_BackupSetName (id, name) VALUES (70, 'b70')");
    sql("INSERT INTO UMUsers (id, name, login) VALUES (80, 'u80', 'u80')");
    const struct {
        // Must equal the value the insert stores in the table's marker column, because surviving
        // rows are recognised by it alone. For the shares that is the user id written as text.
        const char* marker;
        const char* table;
        const char* insert;  // column list and values
        // One vanished owner is enough to lose the row: window 8 has a living client and instance
        // but backup set 97 is gone. An id counts only together with its type, so the rule for
        // type 4 with id 93 stays although client 93 is gone. Share 502 goes because it points to
        // filter 2, which the same run removes; share 504 stays because it is of type 3, not 173.
        bool kept;
    } rows[] = {
        {"orvane-wide window", "APP_OpWindowRule", "(id, description) VALUES (1, 'orvane-wide window')", true},
        {"client window", "APP_OpWindowRule", "(id, clientId, description) VALUES (2, 3, 'client window')", true},
        {"gone client window", "APP_OpWindowRule",
         "(id, clientId, description) VALUES (3, 93, 'gone client window')", false},
        {"group window", "APP_OpWindowRule", "(id, clientGroupId, description) VALUES (4, 40, 'group window')", true},
        {"gone group window", "APP_OpWindowRule",
         "(id, clientGroupId, description) VALUES (5, 94, 'gone group window')", false},
        {"instance window", "APP_OpWindowRule",
         "(id, clientId, appTypeId, instanceId, description) VALUES (6, 3, 33, 60, 'instance window')", true},
        {"gone instance window", "APP_OpWindowRule",
         "(id, clientId, appTypeId, instanceId, description) VALUES (7, 3, 33, 96, 'gone instance window')", false},
        {"gone backup set window", "APP_OpWindowRule",
         "(id, clientId, instanceId, backupsetId, description) VALUES (8, 3, 60, 97, 'gone backup set window')",
         false},
        {"subclient window", "APP_OpWindowRule",
         "(id, clientId, instanceId, backupsetId, subclientId, description) "
         "VALUES (9, 3, 60, 70, 10, 'subclient window')",
         true},
        {"gone subclient window", "APP_OpWindowRule",
         "(id, clientId, subclientId, description) VALUES (10, 3, 99, 'gone subclient window')", false},
        // An agent type and a schedule policy have no owner row here.
        {"policy window", "APP_OpWindowRule",
         "(id, appTypeId, schedulePolicyId, description) VALUES (11, 93, 555, 'policy window')", true},

        {"orvane rule", "APP_JobErrorDecisionRule",
         "(EntityId, EntityType, AppTypeId, decisionRule) VALUES (2, 1, 0, 'orvane rule')", true},
        {"client rule", "APP_JobErrorDecisionRule",
         "(EntityId, EntityType, AppTypeId, decisionRule) VALUES (3, 3, 0, 'client rule')", true},
        {"gone client rule", "APP_JobErrorDecisionRule",
         "(EntityId, EntityType, AppTypeId, decisionRule) VALUES (93, 3, 0, 'gone client rule')", false},
        {"group rule", "APP_JobErrorDecisionRule",
         "(EntityId, EntityType, AppTypeId, decisionRule) VALUES (40, 28, 0, 'group rule')", true},
        {"gone group rule", "APP_JobErrorDecisionRule",
         "(EntityId, EntityType, AppTypeId, decisionRule) VALUES (94, 28, 0, 'gone group rule')", false},
        {"agent type rule", "APP_JobErrorDecisionRule",
         "(EntityId, EntityType, AppTypeId, decisionRule) VALUES (93, 4, 93, 'agent type rule')", true},

        {"user filter", "APP_JobCtrlFilter", "(id, name, userId) VALUES (1, 'user filter', 80)", true},
        {"gone user filter", "APP_JobCtrlFilter", "(id, name, userId) VALUES (2, 'gone user filter', 98)", false},
        {"ownerless filter", "APP_JobCtrlFilter", "(id, name, userId) VALUES (3, 'ownerless filter', 0)", true},

        // Shares marked by their user id.
        {"501", "AppSecurityAssociation", "(entityType, entityId, userId) VALUES (173, 1, 501)", true},
        {"502", "AppSecurityAssociation", "(entityType, entityId, userId) VALUES (173, 2, 502)", false},
        {"503", "AppSecurityAssociation", "(entityType, entityId, userId) VALUES (173, 555, 503)", false},
        {"504", "AppSecurityAssociation", "(entityType, entityId, userId) VALUES (3, 93, 504)", true},
    };
    // Gives for each table the column that holds the marker. A table used in the rows above but
    // left out here would be filled and pruned without its content being compared.
    const struct {
        const char* table;
        const char* marker;
    } tables[] = {{"APP_OpWindowRule", "description"},
                  {"APP_JobErrorDecisionRule", "decisionRule"},
                  {"APP_JobCtrlFilter", "name"},
                  {"AppSecurityAssociation", "userId"}};
    for (const auto& r : rows) sql(std::string("INSERT INTO ") + r.table + " " + r.insert);

    EvLogCapture cap(10);
    EXPECT_EQ(0u, facade.pruneUnusedData(0, err, nullptr)) << err;
    for (const auto& t : tables) {
        SCOPED_TRACE(t.table);
        std::vector<std::string> kept;
        // The table name is turned into a std::string because comparing two character pointers
        // would compare addresses, not text.
        for (const auto& r : rows)
            if (r.kept && std::string(r.table) == t.table) kept.push_back(r.marker);
        // The query returns its rows ordered, so the expected markers are sorted too. User ids
        // here all have three digits, which makes text order and number order agree.
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, queryRows(std::string("SELECT ") + t.marker + " FROM " + t.table + " ORDER BY 1"));
    }
    // The counts follow from the rows marked as not kept: windows 3, 5, 7, 8 and 10, the rules of
    // client 93 and group 94, filter 2, and shares 502 and 503.
    EXPECT_TRUE(cap.contains("<PrunedJobOptions operationWindowRules=\"5\" jobErrorRules=\"2\" "
                             "jobControlFilters=\"1\" filterShares=\"2\"/>]"));
    // A second run finds nothing left to prune.
    EvLogCapture again(10);
    EXPECT_EQ(0u, facade.pruneUnusedData(0, err, nullptr)) << err;
    // Looks in the second capture, which was created after the first run, so the counts of that
    // run cannot be mistaken for these.
    EXPECT_TRUE(again.contains("<PrunedJobOptions operationWindowRules=\"0\" jobErrorRules=\"0\" "
                               "jobControlFilters=\"0\" filterShares=\"0\"/>]"));
    EXPECT_EQ("untouched", err);
}

TEST_F(AppIdUpkeepTest, second_pruning_failure_keeps_the_first_committed) {
    // The second XML answer belongs to the job options procedure. By then the property pruning is
    // committed, so the subclient properties are down from three to one even though the call as a
    // whole reports failure.
    krdb::DBfault::failNth(krdb::DBfault::Xml, 2);
    EXPECT_EQ(0xFFFFFFFFu, facade.pruneUnusedData(7, err, nullptr));
    EXPECT_EQ("injected failure reading the result of AppPruneJobOptions", err) << "the failure's own text";
    EXPECT_EQ(1, rows<APP_SubClientProp>()) << "the first procedure's work is its own commit unit";
}

// A pruning whose commit loses a conflict (busy once) runs again from its
// start while nothing is committed; once the first procedure's work is,
// the second commit's failure goes back as it is.
TEST_F(AppIdUpkeepTest, pruning_that_loses_a_conflict_runs_again_only_before_its_first_commit) {
    // With commit 1 busy nothing is stored yet, so the whole pruning can be repeated and ends with
    // 0. With commit 2 busy the first unit is already stored, so the busy code is returned without
    // another run.
    const struct {
        int failingCommit;
        unsigned result;
        bool ranAgain;
    } cases[] = {{1, 0u, true}, {2, DB_ERR_BUSY, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failingCommit);
        // A fresh capture for each case keeps the "runs again" line of the first case from
        // satisfying or spoiling the check of the second.
        EvLogCapture log(10);
        krdb::DBfault::failNth(krdb::DBfault::Commit, c.failingCommit, DB_ERR_BUSY);
        EXPECT_EQ(c.result, facade.pruneUnusedData(0, err, nullptr));
        // Clears the fault state before the tables are read and before the next case arms its own
        // failure.
        krdb::DBfault::reset();
        EXPECT_EQ(c.ranAgain, log.contains("runs again"));
        EXPECT_EQ(1, rows<APP_SubClientProp>());
    }
}

TEST_F(AppIdUpkeepTest, first_pruning_failure_and_caller_transaction_commit_nothing) {
    // Failing the first answer stops the call before its first commit, so all three seeded
    // subclient properties are still there, orphans included. That also leaves the transaction
    // check below with orphans to prune.
    krdb::DBfault::failNth(krdb::DBfault::Xml, 1);
    EXPECT_EQ(0xFFFFFFFFu, facade.pruneUnusedData(7, err, nullptr));
    EXPECT_EQ(3, rows<APP_SubClientProp>());
    expectCallersTransactionKept(path(), {
        {"pruneUnusedData", [&](DBtran* t) { return facade.pruneUnusedData(7, err, t); }},
    });
}

}  // namespace
