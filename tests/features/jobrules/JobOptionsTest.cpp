// Job-manager options and statistics and the client-group job controls on a
// real database: option writes (update or insert, insert-only item types,
// the active-job check), option and last disaster-recovery reads, the
// queueing question, the association triggers and a group's job start time.
#include "../../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBtran.h"
#include "event/EvLog.h"

#include <memory>
#include <string>
#include <vector>

extern "C" void* getLibraryInterface(int code);

namespace {

// Holds the facade and the error text that set() and the reads share. set() empties the text
// first, while tests calling the facade directly preload it to see whether the call writes it.
class JobOptions : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        facade.reset(static_cast<AdaptersInterfaceDB*>(static_cast<AdaptersInterface*>(getLibraryInterface(1))));
    }
    // A null tran leaves the call to commit its own work. With a transaction of the caller's, the
    // row is seen by misc() only after that transaction is committed.
    unsigned int set(long long job, int item, int attribute, int intData, const char* data, void* tran = nullptr) {
        err.clear();
        return facade->setMiscOption(job, item, err, attribute, intData, data, 2, tran);
    }
    testdb::Rows misc() {
        // Rows come in the order of their ids, so misc()[1] is the second one inserted. COALESCE
        // makes a null text readable as NULL, which keeps it apart from an empty text, shown as
        // nothing after the last blank.
        return queryRows("SELECT jobId, itemType, attribute, intData, COALESCE(data, 'NULL') FROM JMMisc ORDER BY id");
    }
    std::unique_ptr<AdaptersInterfaceDB> facade;
    std::string err;
};

TEST_F(JobOptions, setMiscOption_updates_or_inserts_by_item_type_and_attribute) {
    ASSERT_EQ(0u, set(10, 37, 0, 1, "a"));
    ASSERT_EQ(0u, set(10, 37, 0, 2, "b"));
    EXPECT_EQ(2u, misc().size()) << "item type 37 always inserts";

    sql("DELETE FROM JMMisc");
    // The job, item type and attribute together pick the row: the second call with 10, 5, 7
    // updates it, and the later one with attribute 8 inserts.
    ASSERT_EQ(0u, set(10, 5, 7, 1, "first"));
    ASSERT_EQ(0u, set(10, 5, 7, -1, "it's"));
    EXPECT_EQ(std::vector<std::string>({"10 5 7 -1 it's"}), misc()) << "one row updated, the apostrophe kept";
    ASSERT_EQ(0u, set(10, 5, 8, 3, nullptr));
    EXPECT_EQ(std::vector<std::string>({"10 5 7 -1 it's", "10 5 8 3 NULL"}), misc())
        << "another attribute: a new row, a null text stays null";
    ASSERT_EQ(0u, set(10, 5, 8, 4, nullptr));
    EXPECT_EQ("10 5 8 4 ", misc()[1]) << "a null text written by an update is empty";

    // Item type 0 with attribute 0 updates every option row of the job.
    ASSERT_EQ(0u, set(10, 0, 0, 9, "all"));
    // Both rows keep their own item type and attribute; only the number and the text are
    // overwritten. With 0 and 0 the call is thus a bulk update of the job.
    EXPECT_EQ(std::vector<std::string>({"10 5 7 9 all", "10 5 8 9 all"}), misc());
    // A job without rows gets one of item type 0 and attribute 0.
    ASSERT_EQ(0u, set(11, 0, 0, 1, "x"));
    EXPECT_EQ("11 0 0 1 x", misc()[2]);
}

TEST_F(JobOptions, job_ids_are_the_low_32_bits_as_the_row_holds_them) {
    // 2^32 + 5 has 5 as its low 32 bits, so the next call for job 5 updates this row and one row
    // remains.
    ASSERT_EQ(0u, set((1LL << 32) + 5, 5, 0, 1, "a"));
    ASSERT_EQ(0u, set(5, 5, 0, 2, "b"));
    EXPECT_EQ(std::vector<std::string>({"5 5 0 2 b"}), misc());
    // A job id of 2^31 or more is stored negative and still found again.
    ASSERT_EQ(0u, set(3000000000LL, 5, 0, 1, "a"));
    ASSERT_EQ(0u, set(3000000000LL, 5, 0, 3, "c"));
    // 3000000000 - 4294967296 = -1294967296. This count proves that the second call inserted no
    // further row, and the next one that it updated the first.
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM JMMisc WHERE jobId = -1294967296"));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM JMMisc WHERE jobId = -1294967296 AND intData = 3"));
}

TEST_F(JobOptions, a_completion_subscription_needs_an_active_job) {
    // Job 20 has no statistics row yet, which gives another code than a job that is found but
    // finished.
    EXPECT_EQ(0xA00017u, set(20, 29, 0, 1, "x"));
    EXPECT_FALSE(err.empty());
    // Status 2 is the completed job and status 1 the active one, so only job 21 can take a
    // subscription.
    sql("INSERT INTO JMJobStats (jobId, status, opType, orvaneId) VALUES (20, 2, 1, 2), (21, 1, 1, 2)");
    EXPECT_EQ(0xA00016u, set(20, 29, 0, 1, "x"));
    EXPECT_EQ("The job is not active and is already completed.", err);
    EXPECT_TRUE(misc().empty());
    ASSERT_EQ(0u, set(21, 29, 0, 1, "x"));
    ASSERT_EQ(0u, set(21, 29, 0, 1, "x"));
    EXPECT_EQ(2u, misc().size()) << "every subscription is a new row";

    // The check reads on the caller's transaction; nothing is committed for it.
    DBtran tran(true);
    ASSERT_EQ(0u, set(21, 29, 0, 1, "y", &tran));
    // The new row is not visible outside the open transaction. A count of 3 here would mean the
    // call had committed the caller's work.
    EXPECT_EQ(2u, misc().size());
    ASSERT_EQ(0, tran.commitTran());
    EXPECT_EQ(3u, misc().size());
}

TEST_F(JobOptions, a_failing_write_is_returned_with_its_text) {
    // Job 10 has no rows, so the write is an insert and meets the armed fault; an update would
    // pass it by.
    krdb::DBfault::failNth(krdb::DBfault::Insert, 1);
    EXPECT_EQ(2000099u, set(10, 5, 0, 1, "a"));
    EXPECT_FALSE(err.empty());
    EXPECT_TRUE(misc().empty());
}

TEST_F(JobOptions, getMiscOption_reads_the_lowest_row_or_leaves_the_outputs) {
    // The first row inserted has attribute 8 and the second 7, so the expected 8 shows that the
    // lowest row id wins and not the lowest attribute. The third row differs in orvaneId.
    sql("INSERT INTO JMMisc (jobId, selfRefId, itemType, attribute, intData, data, orvaneId) VALUES "
        "(10, 0, 5, 8, 80, 'eight', 2), (10, 0, 5, 7, 70, NULL, 2), (10, 0, 5, 9, 90, 'other', 3)");
    int attribute = -1, intData = -1;
    std::string data = "untouched";
    unsigned int orvane = 2;
    err = "old";
    ASSERT_EQ(0u, facade->getMiscOption(10, 5, err, attribute, intData, data, orvane, nullptr));
    EXPECT_EQ(8, attribute);
    EXPECT_EQ(80, intData);
    EXPECT_EQ("eight", data);
    EXPECT_EQ("", err);
    attribute = intData = -1;
    data = "untouched";
    // No row of item type 6 exists, and that still counts as success. Callers must set the outputs
    // to their own defaults beforehand, since the return value does not tell a missing option from
    // a found one.
    ASSERT_EQ(0u, facade->getMiscOption(10, 6, err, attribute, intData, data, orvane, nullptr));
    EXPECT_EQ(-1, attribute);
    EXPECT_EQ(-1, intData);
    EXPECT_EQ("untouched", data);
    EXPECT_EQ(2u, orvane);
}

TEST_F(JobOptions, the_last_successful_disaster_recovery_backup) {
    long long job = -7;
    long end = -7;
    err = "old";
    ASSERT_EQ(0u, facade->getLastSuccessFulDRBackup(job, end, err, nullptr));
    EXPECT_EQ(-7, job);
    EXPECT_EQ(-7, end);
    EXPECT_EQ("old", err);
    // Jobs 3, 4 and 5 end latest but drop out: status 2, another orvaneId and another opType. Of
    // the others, 1 ends at 100, -6 at 200 and 2 at 300, so job 2 is expected.
    sql("INSERT INTO JMAdminJobStatsTable (jobId, opType, status, servEnd, orvaneId) VALUES "
        "(1, 11, 1, 100, 2), (2, 11, 14, 300, 2), (3, 11, 2, 900, 2), (4, 11, 1, 950, 3), (5, 12, 1, 990, 2), "
        "(-6, 11, 3, 200, 2)");
    ASSERT_EQ(0u, facade->getLastSuccessFulDRBackup(job, end, err, nullptr));
    EXPECT_EQ(2, job);
    EXPECT_EQ(300, end);
    sql("UPDATE JMAdminJobStatsTable SET servEnd = 400 WHERE jobId = -6");
    ASSERT_EQ(0u, facade->getLastSuccessFulDRBackup(job, end, err, nullptr));
    // The id is stored as a negative number and must reach the 64-bit output as -6, not as
    // 4294967290.
    EXPECT_EQ(-6, job) << "widened with its sign";
    krdb::DBfault::failNth(krdb::DBfault::Open, 1);
    EXPECT_EQ(2000099u, facade->getLastSuccessFulDRBackup(job, end, err, nullptr));
    EXPECT_NE("old", err);
}

// ---- client-group job controls

TEST_F(JobOptions, queueing_of_conflicting_jobs_follows_the_clients_groups) {
    sql("INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (5, 3)");
    // These ids are refused with 1, and the output, preset to true, is set to false so that a
    // caller ignoring the code does not queue.
    for (int id : {1, 0, -5}) {
        SCOPED_TRACE(id);
        bool enabled = true;
        EXPECT_EQ(1u, facade->getQueueConflictingJobsEnabledForCG(id, enabled, nullptr));
        EXPECT_FALSE(enabled);
    }
    bool enabled = true;
    // Client 3 is in group 5, but the group has no property row yet: that is a success with
    // queueing off. The row inserted next, value 1 for group 5, turns it on.
    EXPECT_EQ(0u, facade->getQueueConflictingJobsEnabledForCG(3, enabled, nullptr));
    EXPECT_FALSE(enabled);
    sql("INSERT INTO APP_ComponentProp (componentType, componentId, propertyTypeId, dataType, longVal, modified) "
        "VALUES (8, 5, 1304, 2, 1, 0)");
    EXPECT_EQ(0u, facade->getQueueConflictingJobsEnabledForCG(3, enabled, nullptr));
    EXPECT_TRUE(enabled);
    // A value other than 1 is disabled; no row is 100.
    procedure("JMGetQueueConflictingJobsEnabledForCG", "@clientId int",
              "SELECT 2 AS queueConflictingJobsEnabledForCG");
    EXPECT_EQ(0u, facade->getQueueConflictingJobsEnabledForCG(3, enabled, nullptr));
    EXPECT_FALSE(enabled);
    procedure("JMGetQueueConflictingJobsEnabledForCG", "@clientId int",
              "SELECT 1 AS queueConflictingJobsEnabledForCG WHERE 1 = 0");
    EXPECT_EQ(100u, facade->getQueueConflictingJobsEnabledForCG(3, enabled, nullptr));
}

TEST_F(JobOptions, association_triggers_are_worked_off_and_a_failed_read_is_logged) {
    sql("INSERT INTO APP_CGAssocTriggerPending (batchId, clientGroupId, clientId) VALUES (1, 5, 3), (2, 5, 4)");
    // Only batch 1 is worked off; the pending row of batch 2 is the one still counted.
    EXPECT_EQ(0u, facade->ProcessCGAssocTriggerRows(1, nullptr));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_CGAssocTriggerPending"));
    // A row carrying the procedure's own error is not looked into.
    procedure("App_CGAssocTriggerProcessing", "@batchId int", "SELECT 5 AS o_errorCode, N'busy' AS o_errorCodeStr");
    platform::EvLogCapture cap(10);
    // The procedure's error 5 is in the result, but the call returns 0 and logs no failure. Only a
    // failed database read, forced below, changes the return value.
    EXPECT_EQ(0u, facade->ProcessCGAssocTriggerRows(0, nullptr));
    EXPECT_FALSE(cap.contains("Failed with dbError"));
    EXPECT_TRUE(cap.contains("Calling ProcessCGAssocTriggerRows"));
    krdb::DBfault::failNth(krdb::DBfault::Open, 1);
    EXPECT_EQ(2000099u, facade->ProcessCGAssocTriggerRows(0, nullptr));
    EXPECT_TRUE(cap.contains("Failed with dbError [2000099] spError [0 : ] continue processing"));
}

TEST_F(JobOptions, a_groups_job_start_time_is_set_changed_and_removed) {
    // Reads the table anew at each call, so the same lambda serves before and after each write.
    auto rows = [&] {
        return queryRows("SELECT componentType, propertyTypeId, dataType, longVal, longlongVal, stringVal, modified "
                         "FROM APP_ComponentProp WHERE componentId = 4");
    };
    platform::EvLogCapture cap(10);
    // The value -1 means no start time. Without a current row there is nothing to remove, so
    // nothing is written or logged.
    EXPECT_EQ(0u, facade->setJobStartTimeForCG(4, -1, nullptr));
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(cap.contains("Job Start time")) << "nothing committed, no line";
    ASSERT_EQ(0u, facade->setJobStartTimeForCG(4, 7, nullptr));
    // The two blanks in the expected text enclose the empty stringVal; the 0 after them is
    // modified, which marks the row as current.
    EXPECT_EQ(std::vector<std::string>({"8 1303 9 7 0  0"}), rows());
    ASSERT_EQ(0u, facade->setJobStartTimeForCG(4, 9, nullptr));
    EXPECT_EQ(std::vector<std::string>({"8 1303 9 9 0  0"}), rows());
    // Drops the lines of the earlier calls, so the one found below belongs to the call that sets 9
    // a second time: an unchanged value is still logged.
    cap.clear();
    ASSERT_EQ(0u, facade->setJobStartTimeForCG(4, 9, nullptr));
    EXPECT_TRUE(cap.contains("clientGroupId [4] Job Start time [9]."));
    ASSERT_EQ(0u, facade->setJobStartTimeForCG(4, -1, nullptr));
    EXPECT_TRUE(rows().empty());
    // A closed row is no start time: a new current row is inserted.
    sql("INSERT INTO APP_ComponentProp (componentType, componentId, propertyTypeId, dataType, longVal, modified) "
        "VALUES (8, 4, 1303, 9, 3, 500)");
    // The closed row already holds 3, the value being set, so a lookup that ignored modified would
    // take it for the current one and insert nothing.
    ASSERT_EQ(0u, facade->setJobStartTimeForCG(4, 3, nullptr));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_ComponentProp WHERE componentId = 4 AND modified = 0"));
    // A failing read is returned with its line.
    krdb::DBfault::failNth(krdb::DBfault::Open, 1);
    // The current value is read before anything is written, so the first open is that read and its
    // failure ends the call.
    EXPECT_EQ(2000099u, facade->setJobStartTimeForCG(4, 5, nullptr));
    EXPECT_TRUE(cap.contains("in getting current job start time attribute for client groupId [4]"));
}

}  // namespace
