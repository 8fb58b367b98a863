// Job status reports of the monitoring agents through the object
// getLibraryInterface(13) returns: the status row a report inserts or
// updates, the quit flag it is answered with, the refusal to set a finished
// job running again, the indexed sizes added to a policy's total, the row
// read back, and whether a policy is enabled.
#include "../support/LogMonitorObject.h"

#include "event/EvLog.h"
#include "logmonitor/LogMonitorInterfaceDB.h"
#include "xmlmsg/Messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Each test hands setLMjobInfoStatus or one of its companions a report and then looks in three
// places: the return code, the string that carried the request in and the reply out, and the
// database tables. The fixture plants policies and, when a case wants one, an earlier status row.
// The helpers statusRows and sizes turn the tables into lines of text that are compared whole, so
// an unexpected row fails a test too. Database failures are injected with krdb::DBfault just
// before the call they are meant for.
extern "C" void* getLibraryInterface(int code);

namespace {

using Rows = std::vector<std::string>;

// Policies 1 (enabled), 2 (disabled), 3 (deleted).
class LogMonitorJobStatus : public LogMonitorObject {
protected:
    // A fatal assertion in the base SetUp returns from that function alone, so the check below is
    // what stops the inserts from running on a half-prepared database.
    void SetUp() override {
        LogMonitorObject::SetUp();
        if (HasFatalFailure()) return;
        sql("INSERT INTO APP_MonitoringPolicy (monitorPolicyId, orvaneId, MonitorPolicyName, status) VALUES"
            " (1, 2, 'enabled', 0), (2, 2, 'disabled', 1), (3, 2, 'deleted', 3)");
    }
    // A stored status row of job 5, policy 1, client 7, Orvane 2, type 1.
    void storedRow(int jobStatus, int quitFlag) {
        // The stored values differ from those most reports carry (criterion 10, file 11, reason 2,
        // 9 lines, text 'old'), so a column that was left alone can be recognised. Both times are
        // 100, the baseline statusRows compares with.
        sql("INSERT INTO LMCurrentStatus (orvaneId, jobId, type, monitorPolicyId, criteriaId, clientId, clientFileId,"
            " JobStatus, Reason, NoOfLineMatched, quitFlag, created, modified, xmlString) VALUES (2, 5, 1, 1, 10, 7,"
            " 11, " + std::to_string(jobStatus) + ", 2, 9, " + std::to_string(quitFlag) + ", 100, 100, 'old')");
    }
    // The last column is 1 when modified has moved past the 100 of storedRow, and 0 when the
    // stored row was not touched.
    Rows statusRows() {
        return queryRows("SELECT jobId, criteriaId, clientFileId, NoOfLineMatched, JobStatus, Reason, quitFlag,"
                         " xmlString, modified > 100 FROM LMCurrentStatus ORDER BY Id");
    }
    Rows sizes() { return queryRows("SELECT monitorPolicyId, totalSize FROM LMIndexedDataSize ORDER BY 1"); }

};

// A report of job 5 on policy 1, client 7, type 1 with the given attributes.
std::string report(const std::string& attributes, int jobId = 5) {
    // The attributes are pasted in as they are, so a caller escapes markup itself, as the list
    // text case does with its angle brackets.
    return "<LogMonitoring_LogMonitoringJobInfo jobId=\"" + std::to_string(jobId) +
           "\" type=\"1\" monitoringPolicyId=\"1\" clientId=\"7\" " + attributes + "/>";
}

// The expected reply is built with the same message class, so the comparison does not depend on
// how the serializer lays out its text. A negative flag leaves the field unset, which differs from
// a flag of 0.
std::string quitReply(int flag) {
    LogMonitoring::LogMonitoringJobInfoResp resp;
    if (flag >= 0) resp.setint64(1, 1, flag, resp.getTagID(), 0);
    std::string out;
    resp.serialize(out);
    return out;
}

TEST_F(LogMonitorJobStatus, reports_insert_or_update_the_jobs_row) {
    // One request serves the refused and the accepted cases alike; the stored status alone
    // decides. Stored 0, 1, 4, 5 and 8 refuse it, 2 and 3 let it through.
    const std::string refused = report("jobStatus=\"3\"");
    const struct {
        const char* name;
        int storedStatus;  // -1: no row yet
        int storedQuit;
        std::string request;
        unsigned int rc;
        std::string reply;  // empty: the request stays
        // In the column order of statusRows: "5 10 11 20 4 2 0 old 1" is job 5, criterion 10, file
        // 11, 20 lines, status 4, reason 2, quit flag 0, the old text, modified.
        Rows rows;
    } cases[] = {
        {"a first report inserts the row", -1, 0,
         report("jobStatus=\"3\" noOfLineMatched=\"4\" reason=\"6\" clientFileId=\"1\" clientFileIdValue=\"1234567\""),
         0, quitReply(0), {"5 0 1234567 4 3 6 0 <LogMonitoring_LogMonitoringJobInfoList/> 1"}},
        {"a first report keeps its list text", -1, 0, report("jobInfoList=\"&lt;list it's='1'/&gt;\""), 0,
         quitReply(0), {"5 0 0 0 0 0 0 <list it's='1'/> 1"}},
        {"a later report changes only what it carries", 3, 0, report("noOfLineMatched=\"20\" jobStatus=\"4\""), 0,
         quitReply(0), {"5 10 11 20 4 2 0 old 1"}},
        {"every field of a later report", 3, 0,
         report("criteriaId=\"0\" clientFileId=\"1\" clientFileIdValue=\"1234567\" noOfLineMatched=\"1\" "
                "jobStatus=\"5\" jobInfoList=\"O'Neil\" reason=\"8\""),
         0, quitReply(0), {"5 0 1234567 1 5 8 0 O'Neil 1"}},
        {"a report without fields changes nothing and answers the stored quit flag", 3, 1, report(""), 0,
         quitReply(1), {"5 10 11 9 3 2 1 old 0"}},
        {"running over a finished status is refused", 4, 1, refused, 1, "", {"5 10 11 9 4 2 1 old 0"}},
        // Each of the other statuses that may not go back to running, and
        // one that may.
        {"running over status 0 is refused", 0, 1, refused, 1, "", {"5 10 11 9 0 2 1 old 0"}},
        {"running over status 1 is refused", 1, 1, refused, 1, "", {"5 10 11 9 1 2 1 old 0"}},
        {"running over status 5 is refused", 5, 1, refused, 1, "", {"5 10 11 9 5 2 1 old 0"}},
        {"running over status 8 is refused", 8, 1, refused, 1, "", {"5 10 11 9 8 2 1 old 0"}},
        {"running over status 2 is a change", 2, 0, refused, 0, quitReply(0), {"5 10 11 9 3 2 0 old 1"}},
        {"running over running is a change", 3, 0, refused, 0, quitReply(0), {"5 10 11 9 3 2 0 old 1"}},
    };
    for (const auto& c : cases) {
        // The table is emptied for each case, since a row left by the case before would turn a
        // first report into a later one.
        sql("DELETE FROM LMCurrentStatus");
        if (c.storedStatus >= 0) storedRow(c.storedStatus, c.storedQuit);
        std::string xml = c.request;
        EXPECT_EQ(c.rc, lm->setLMjobInfoStatus(2, xml, nullptr)) << c.name;
        EXPECT_EQ(c.reply.empty() ? c.request : c.reply, xml) << c.name;
        EXPECT_EQ(c.rows, statusRows()) << c.name;
    }
}

// The mask has one bit for each field carried: two fields, lines matched and reason, give 36,
// which is 32 + 4. A report without fields is traced with a text of its own instead of a zero
// mask.
TEST_F(LogMonitorJobStatus, the_fields_of_a_later_report_are_traced_as_a_bit_mask) {
    storedRow(3, 0);
    platform::EvLogCapture log(10);
    std::string xml = report("noOfLineMatched=\"20\" reason=\"1\"");
    ASSERT_EQ(0u, lm->setLMjobInfoStatus(2, xml, nullptr));
    EXPECT_TRUE(log.contains("The request xml is [36]", "LogMonitorInterfaceDB::setLMjobInfoStatus"));
    xml = report("");
    ASSERT_EQ(0u, lm->setLMjobInfoStatus(2, xml, nullptr));
    EXPECT_TRUE(log.contains("The request xml is empty"));
}

TEST_F(LogMonitorJobStatus, failures_of_the_report) {
    std::string xml = "<not a report";
    EXPECT_EQ(0xB0002u, lm->setLMjobInfoStatus(2, xml, nullptr));
    EXPECT_EQ("<not a report", xml);
    const std::string request = report("jobStatus=\"3\"");
    xml = request;
    // The injected code comes back unchanged as the result, which is why an unusual number is used
    // here and a different one for the fetch.
    krdb::DBfault::failNth(krdb::DBfault::Open, 1, 2000071);
    EXPECT_EQ(2000071u, lm->setLMjobInfoStatus(2, xml, nullptr));
    EXPECT_EQ(request, xml) << "no reply after a failed open";
    krdb::DBfault::reset();
    krdb::DBfault::failNth(krdb::DBfault::Fetch, 1, 2000072);
    // The string still holds the request because the failed open left it alone. After a failed
    // fetch it is overwritten with a reply.
    EXPECT_EQ(2000072u, lm->setLMjobInfoStatus(2, xml, nullptr));
    EXPECT_EQ(quitReply(-1), xml) << "a reply without quit flag after a failed fetch";
    EXPECT_EQ(Rows(), statusRows());
}

TEST_F(LogMonitorJobStatus, indexed_sizes_are_added_per_job_and_per_listed_element) {
    sql("INSERT INTO APP_MonitoringPolicy (monitorPolicyId, orvaneId, MonitorPolicyName, status) VALUES"
        " (4, 2, 'another', 0)");
    // The criterion field of a report carries the size to add, here 300 for policy 1, and the
    // total starts from no row at all.
    std::string xml = report("criteriaId=\"300\"");
    ASSERT_EQ(0u, lm->setLMjobInfoStatus(2, xml, nullptr));
    EXPECT_EQ(Rows({"1 300"}), sizes());
    // Job 0 carries its sizes in the list: each element with a criterion id.
    LogMonitoring::LogMonitoringJobInfoList list;
    std::vector<LogMonitoring::LogMonitoringJobInfo> elements(3);
    const unsigned long eid = elements[0].getTagID();
    // Policy id and size of each element; -1 leaves the size unset. Policy 1 goes from 300 to 400,
    // policy 4 starts at 50, and the third element adds nothing.
    const long long values[][2] = {{1, 100}, {4, 50}, {4, -1}};
    for (size_t i = 0; i < elements.size(); ++i) {
        elements[i].setint64(3, 3, values[i][0], eid, 0);
        if (values[i][1] >= 0) elements[i].setint64(4, 4, values[i][1], eid, 0);
    }
    list.setlistobject(1, 1, &elements, list.getTagID(), 0);
    LogMonitoring::LogMonitoringJobInfo job0;
    ASSERT_EQ(0, job0.unserialize(report("", 0)));
    std::string listText;
    list.serialize(listText);
    // The list travels as text inside a string field, so it is serialized first and then escaped
    // when the outer message is serialized.
    job0.setstring(12, 12, listText, job0.getTagID(), 0);
    job0.serialize(xml);
    ASSERT_EQ(0u, lm->setLMjobInfoStatus(2, xml, nullptr));
    EXPECT_EQ(Rows({"1 400", "4 50"}), sizes());
    // A size of zero or below is passed over and leaves the totals as they were.
    lm->populateSizeOfIndexedData(0, 1, 7);
    lm->populateSizeOfIndexedData(-5, 1, 7);
    EXPECT_EQ(Rows({"1 400", "4 50"}), sizes());
    platform::EvLogCapture log(10);
    // Policy 99 does not exist, so the size is refused with a log line and no row is made for it.
    lm->populateSizeOfIndexedData(10, 99, 7);
    EXPECT_TRUE(log.contains("Failed to add size 10 for monitoringPolicyId = 99 for clientId = 7. ErrorCode = 1"));
    EXPECT_EQ(Rows({"1 400", "4 50"}), sizes());
}

TEST_F(LogMonitorJobStatus, a_jobs_status_is_read_back) {
    storedRow(4, 1);
    std::string xml = "unchanged";
    // Job 6 has no row: the answer is 100 and the caller's string is left as it was.
    EXPECT_EQ(100u, lm->getLMjobInfoStatus(2, 6, 1, 7, xml, nullptr));
    EXPECT_EQ("unchanged", xml);
    ASSERT_EQ(0u, lm->getLMjobInfoStatus(2, 5, 1, 7, xml, nullptr));
    LogMonitoring::LogMonitoringJobInfo info;
    ASSERT_EQ(0, info.unserialize(xml)) << xml;
    const unsigned long id = info.getTagID();
    // Field numbers with the values storedRow wrote: 4 is the criterion, 5 the client, 6 the
    // client file, 7 the status, 8 the lines matched and 13 the reason.
    const struct {
        int field;
        long long value;
    } fields[] = {{1, 5}, {2, 1}, {3, 1}, {4, 10}, {5, 7}, {6, 11}, {7, 4}, {8, 9}, {13, 2}};
    for (const auto& f : fields) EXPECT_EQ(f.value, info.getint64(f.field, id, 0)) << "field " << f.field;
    // This text field comes back as a single blank, so a comparison with an empty string would
    // fail.
    EXPECT_EQ(" ", info.getstring(10, 10, id, 0));
}

TEST_F(LogMonitorJobStatus, only_an_enabled_policy_answers_0) {
    // Disabled, deleted and unknown policies share the answer 1, so a caller cannot tell them
    // apart by it.
    const struct {
        int policyId;
        unsigned int answer;
    } cases[] = {{1, 0}, {2, 1}, {3, 1}, {99, 1}};
    std::string err;
    for (const auto& c : cases) {
        int id = c.policyId;
        EXPECT_EQ(c.answer, lm->isMonitoringPolicyDeletedOrDisabled(id, err, nullptr)) << c.policyId;
    }
    // Policy 1 is enabled and would answer 0, so a 1 here comes from the injected failure: a
    // status that cannot be read counts as not enabled.
    int id = 1;
    krdb::DBfault::failNth(krdb::DBfault::Fetch, 1);
    EXPECT_EQ(1u, lm->isMonitoringPolicyDeletedOrDisabled(id, err, nullptr)) << "a failed fetch reads no status";
    krdb::DBfault::reset();
    krdb::DBfault::failNth(krdb::DBfault::Open, 1);
    EXPECT_EQ(1u, lm->isMonitoringPolicyDeletedOrDisabled(id, err, nullptr));
    EXPECT_FALSE(err.empty());
}

}  // namespace
