// The cloud laptop's cache refresh on a real database: each row of its
// failure table, the follow-up steps with the refresh's one transaction,
// what is committed and which reply object the caller receives.
#include "../../support/LayerSql.h"
#include "../../support/TestDatabase.h"

#include "applib/ArchBaseError.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "event/EvLog.h"
#include "xmlmsg/Messages.h"

#include <memory>
#include <string>
#include <vector>

extern "C" void* getLibraryInterface(int code);

namespace {

// Class tags compared with getTagID to tell a decoded refresh reply from a generic one. The
// generic tag is also needed to read fields out of that reply.
constexpr unsigned long kRefreshTag = 355301661;
constexpr unsigned long kGenericTag = 519224871;

// A refresh reply with every field; `without` names an attribute to leave out.
std::string refreshReply(long long job, const std::string& without = "") {
    // The values all differ, so a recorded argument can be traced to its field: 14 can only be
    // appId and 10 only archGroupId.
    const std::pair<const char*, long long> fields[] = {
        {"copyJobId", 1001}, {"copyArg6", 8}, {"jobArg9", 9},   {"archGroupId", 10}, {"copyArg7", 11},
        {"jobId", job},      {"jobArg13", 13}, {"appId", 14},   {"jobArg15", 15},    {"jobArg16", 16}};
    std::string t = "<JobManager_RefreshClientCacheResp";
    // An attribute is dropped entirely, not sent empty. A job of 0 drops jobId as well, so
    // refreshReply(0) has nine of the ten attributes and asks for no follow-up job.
    for (const auto& f : fields)
        if (f.first != without && !(std::string(f.first) == "jobId" && job == 0))
            t += std::string(" ") + f.first + "=\"" + std::to_string(f.second) + "\"";
    return t + "/>";
}

class CloudLaptopCache : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        facade.reset(static_cast<AdaptersInterfaceDB*>(static_cast<AdaptersInterface*>(getLibraryInterface(1))));
        // The record is static and outlives a test, so it is emptied here and again in TearDown.
        ArchBaseError::clearRecordedCalls();
        // Puts 42 in the request's errorCode, a mark that can be looked for in the XML the
        // procedure receives.
        request.setint64(1, 1, 42, request.getTagID(), 10268693);
    }
    void TearDown() override {
        ArchBaseError::clearRecordedCalls();
        TestDatabase::TearDown();
    }
    // The procedure records the request in the cache table (so a commit
    // shows) and answers `answer`.
    void answers(const std::string& answer) {
        // The insert comes first and runs in the refresh's transaction, so a rollback takes the
        // row away again. The answer is placed in a quoted literal and must not contain an
        // apostrophe.
        procedure("JMRefreshClientCache", "@requestXml nvarchar(max)",
                  "INSERT INTO JMClientCacheRefresh (requestXml, created) VALUES (@requestXml, 1)\n"
                  "SELECT N'" + answer + "' AS o_XML");
    }
    long long cached() { return queryNumber("SELECT COUNT(*) FROM JMClientCacheRefresh"); }
    // Flattens each call to its name and arguments separated by blanks. The transaction is not
    // part of the text and has to be compared separately.
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        for (const ArchCall& c : ArchBaseError::recordedCalls()) {
            std::string line = c.call;
            for (long long a : c.args) line += " " + std::to_string(a);
            out.push_back(line);
        }
        return out;
    }
    // Clears the pointer first so that an old reply cannot pass for a new one, then hands the
    // result to `owned`. The reply stays readable until the next refresh frees it.
    int refresh() {
        reply = nullptr;
        int rc = facade->refreshCacheForCloudLaptop(request, reply, err);
        owned.reset(reply);
        return rc;
    }
    // The error reply's code and text.
    std::pair<long long, std::string> errorReply() const {
        // EXPECT is used because ASSERT needs a function returning void; the null check below does
        // the stopping instead.
        EXPECT_NE(nullptr, reply);
        if (!reply) return {};
        EXPECT_EQ(kGenericTag, reply->getTagID());
        return {reply->getint64(1, kGenericTag, 10268693), reply->getstring(2, 2, kGenericTag, 12053727)};
    }
    std::unique_ptr<AdaptersInterfaceDB> facade;
    App::GenericResp request;
    // Only looks at the object; `owned` is what frees it.
    CNMessageBase* reply = nullptr;
    std::unique_ptr<CNMessageBase> owned;
    std::string err = "before";
};

TEST_F(CloudLaptopCache, a_refresh_reply_without_a_follow_up_job_copies_and_commits) {
    answers(refreshReply(0));
    ASSERT_EQ(0, refresh());
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ(kRefreshTag, reply->getTagID()) << "the decoded reply is handed back";
    const auto c = ArchBaseError::recordedCalls();
    ASSERT_EQ(1u, c.size());
    EXPECT_EQ("createJobCopyInfo", c[0].call);
    // The arguments are copyJobId, appId, jobArg9, archGroupId, the time, copyArg6 and copyArg7,
    // in that order and not in the order of the reply's attributes.
    EXPECT_EQ(1001, c[0].args[0]);
    EXPECT_EQ(14, c[0].args[1]);
    EXPECT_EQ(9, c[0].args[2]);
    EXPECT_EQ(10, c[0].args[3]);
    EXPECT_GT(c[0].args[4], 1000000000LL) << "the current time";
    EXPECT_EQ(8, c[0].args[5]);
    EXPECT_EQ(11, c[0].args[6]);
    EXPECT_NE(nullptr, c[0].tran);
    EXPECT_EQ(1, cached()) << "committed";
    // Shows that the procedure received the serialised request itself, recognised by its 42.
    EXPECT_EQ(1, queryNumber(testdb::layerSql("SELECT COUNT(*) FROM JMClientCacheRefresh WHERE requestXml LIKE '%errorCode=\"42\"%'")));
}

TEST_F(CloudLaptopCache, a_follow_up_job_runs_the_four_steps_in_the_refreshs_transaction) {
    answers(refreshReply(5000));
    platform::EvLogCapture cap(10);
    ASSERT_EQ(0, refresh());
    // The time cannot be known beforehand, so it is taken from the recording. The last arguments
    // of selectJobForAuxCopy and pickNewJob are jobArg16, jobArg15 and jobArg13, in falling order.
    EXPECT_EQ(std::vector<std::string>({"createJobCopyInfo 1001 14 9 10 " +
                                            std::to_string(ArchBaseError::recordedCalls()[0].args[4]) + " 8 11",
                                        "createJobDataStats 5000 2 9 1", "selectJobForAuxCopy 5000 14 9 16 15 13",
                                        "SelectJobForArchiveCheck 5000 2 15", "pickNewJob 5000 14 9 16 15 13"}),
              calls());
    const auto c = ArchBaseError::recordedCalls();
    // Comparing the pointers proves that no step opened a transaction of its own, so a late
    // failure can undo the earlier steps.
    for (const ArchCall& call : c) EXPECT_EQ(c[0].tran, call.tran) << call.call;
    EXPECT_TRUE(cap.contains("JobId [5000] Calling AMContentIndexingProp::pickNewJob"));
    EXPECT_EQ(1, cached());
    EXPECT_EQ(kRefreshTag, reply->getTagID());
}

TEST_F(CloudLaptopCache, the_failure_table) {
    const struct {
        const char* what;
        std::string answer;
        const char* failCall;  // an archive call made to fail with 5
        // -1 could not serve as the marker, because an error reply carries it when the procedure
        // fails.
        long long code;        // the error reply's code; -2: no error reply (the decoded answer)
        const char* err;       // null: err as passed
        // False means the procedure's own row was rolled back too. Failing data statistics are the
        // exception among the steps: the refresh skips the rest, commits and hands back the
        // decoded answer.
        bool committed;
        // Includes the failing call. Copy information is the first, so its failure gives 1;
        // pickNewJob is the last and gives 5.
        size_t calls;
    } cases[] = {
        {"field 11 missing", refreshReply(5000, "copyArg7"), nullptr, 1, nullptr, false, 0},
        {"data statistics fail", refreshReply(5000), "createJobDataStats", -2, nullptr, true, 2},
        {"copy information fails", refreshReply(5000), "createJobCopyInfo", 5, "XML Message initilization failed",
         false, 1},
        {"auxiliary copy answers 5", refreshReply(5000), "selectJobForAuxCopy", 5, "XML Message initilization failed",
         false, 3},
        {"archive check fails", refreshReply(5000), "SelectJobForArchiveCheck", 5,
         "XML Message initilization failed", false, 4},
        {"content indexing fails", refreshReply(5000), "pickNewJob", 5, "XML Message initilization failed", false,
         5},
        {"generic reply 7", "<App_GenericResp errorCode=\"7\" errorMessage=\"cache busy\"/>", nullptr, 7,
         "cache busy", false, 0},
        {"generic reply 0", "<App_GenericResp errorCode=\"0\" errorMessage=\"fine\"/>", nullptr, -2, "fine", true, 0},
        {"another class", "<KrEntities_GenericEntity _type_=\"3\" clientId=\"5\"/>", nullptr, -2, nullptr, true, 0},
        {"an answer that does not decode", "<nonsense", nullptr, 0xB0002, "XML Message unserilization failed", false,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sql("DELETE FROM JMClientCacheRefresh");
        // This must drop the forced result of the previous case as well. If createJobCopyInfo
        // still failed, the auxiliary copy case would stop after one call instead of three.
        ArchBaseError::clearRecordedCalls();
        if (c.failCall) ArchBaseError::setCallResult(c.failCall, 5);
        answers(c.answer);
        err = "before";
        // 0 even for the failing cases; the outcome is in the reply.
        ASSERT_EQ(0, refresh());
        ASSERT_NE(nullptr, reply);
        // Searching with rfind from position 0 can only match at the start, so the tag is picked
        // by the answer's first element.
        if (c.code == -2) {
            // The decoded answer itself, of the class it was sent as.
            const unsigned long tag = c.answer.rfind("<App_GenericResp", 0) == 0     ? kGenericTag
                                      : c.answer.rfind("<KrEntities", 0) == 0 ? 311168122ul
                                                                                 : kRefreshTag;
            EXPECT_EQ(tag, reply->getTagID());
            if (tag == kGenericTag) {
                EXPECT_EQ(0, reply->getint64(1, kGenericTag, 10268693));
            }
        } else {
            EXPECT_EQ(c.code, errorReply().first);
            // Where no new text is set, the error reply carries what the caller passed in, here
            // "before".
            EXPECT_EQ(c.err ? c.err : "before", errorReply().second);
        }
        EXPECT_EQ(c.err ? c.err : "before", err);
        EXPECT_EQ(c.committed ? 1 : 0, cached());
        EXPECT_EQ(c.calls, ArchBaseError::recordedCalls().size());
    }
}

TEST_F(CloudLaptopCache, failures_before_and_after_the_procedure) {
    // A request that cannot be serialised: nothing runs, the caller's reply
    // object is left as it was (and never freed).
    answers(refreshReply(0));
    CNMessageBase unserialisable;
    App::GenericResp callers;
    CNMessageBase* given = &callers;
    // Called directly because refresh() would null the pointer first. `given` points to a local
    // object, so freeing it inside the call would be an error.
    EXPECT_EQ(0xB0008, facade->refreshCacheForCloudLaptop(unserialisable, given, err));
    EXPECT_EQ(&callers, given);
    EXPECT_EQ("XML Message serilization failed", err);
    EXPECT_EQ(0, cached());

    // An error path with a reply object on entry replaces the pointer and
    // leaves the caller's object alone.
    answers(refreshReply(0, "appId"));
    given = &callers;
    ASSERT_EQ(0, facade->refreshCacheForCloudLaptop(request, given, err));
    // ASSERT matters here: if the pointer were unchanged, the next line would make `owned` delete
    // a local object.
    ASSERT_NE(&callers, given);
    owned.reset(given);
    EXPECT_EQ(1, given->getint64(1, kGenericTag, 10268693));

    // The procedure fails: -1 with the template's text.
    procedure("JMRefreshClientCache", "@requestXml nvarchar(max)", "THROW 50001, N'no cache today', 1");
    err = "before";
    ASSERT_EQ(0, refresh());
    EXPECT_EQ(-1, errorReply().first);
    // Only part of the text is compared, since the message is built around what the procedure
    // threw.
    EXPECT_NE(std::string::npos, err.find("no cache today")) << err;

    // No local Orvane: 0xB0002.
    answers(refreshReply(0));
    // The answer above is a good one, so the missing Orvane row is the only cause of the failure.
    sql("DELETE FROM APP_Orvane");
    ASSERT_EQ(0, refresh());
    EXPECT_EQ(0xB0002, errorReply().first);
    EXPECT_EQ(0, cached());
}

TEST_F(CloudLaptopCache, a_failed_commit_is_an_error_reply) {
    answers(refreshReply(0));
    // Armed after the procedure is in place, so that the first commit counted is the refresh's
    // own.
    krdb::DBfault::failNth(krdb::DBfault::Commit, 1);
    ASSERT_EQ(0, refresh());
    // The answer was decoded without trouble, but the caller must not receive it when its data was
    // not stored.
    EXPECT_EQ(2000099, errorReply().first);
    EXPECT_EQ("KR_COMMIT_TRAN_FAILED_ERR", err);
    EXPECT_EQ(0, cached());
}

// A commit lost to another writer runs the refresh again from the request,
// its rows there once; with no run left the loss is an error reply.
TEST_F(CloudLaptopCache, a_commit_lost_to_a_conflict_runs_the_refresh_again) {
    answers(refreshReply(0));
    // With "0" the lost commit is final and gives a generic reply and no row. With "3" the second
    // run commits; the row of the first run was rolled back, so one row remains, not two.
    const struct {
        const char* runsAgain;  // [Database] dConflictRetries
        unsigned long tag;
        int committed;
    } cases[] = {{"0", kGenericTag, 0}, {"3", kRefreshTag, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runsAgain);
        sql("DELETE FROM JMClientCacheRefresh");
        platform::Settings::set("Database", "dConflictRetries", c.runsAgain);
        platform::EvLogCapture log(10);
        // The third argument makes the commit fail with DB_ERR_BUSY instead of the 2000099 seen in
        // the test before.
        krdb::DBfault::failNth(krdb::DBfault::Commit, 1, DB_ERR_BUSY);
        ASSERT_EQ(0, refresh());
        krdb::DBfault::reset();
        ASSERT_NE(nullptr, reply);
        EXPECT_EQ(c.tag, reply->getTagID());
        if (c.tag == kGenericTag) { EXPECT_EQ(DB_ERR_BUSY, errorReply().first); }
        EXPECT_EQ(c.committed, cached());
        // Holds in both directions: the message must appear when the refresh is repeated and be
        // absent when it is not.
        EXPECT_EQ(c.committed == 1, log.contains("runs again"));
    }
    // The setting is not tied to the fixture, so it is removed before other tests run.
    platform::Settings::unset("Database", "dConflictRetries");
}

}  // namespace
