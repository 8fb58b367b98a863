// The rows of a monitoring policy written through the log-monitoring object:
// ids taken from the identity, the name check, the updates, the removals,
// texts too long for their columns, and the caller's transaction kept.
#include "../support/CallersTransaction.h"
#include "../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "logmonitor/LogMonitorInterfaceDB.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes go through lm and are then read back with plain SQL, so a test judges the stored rows and
// not just the return codes. GoogleTest builds a new fixture object for each test, so lm and err
// start afresh there, while the database itself comes from TestDatabase.
class LogMonitorPolicyRows : public TestDatabase {
protected:
    LogMonitorInterfaceDB lm;
    std::string err;

    // A failed insert is reported with EXPECT and not ASSERT, because a fatal ASSERT cannot be
    // used in a function that returns a value. The test then goes on with whatever id the call
    // left, 0 if it set none.
    unsigned long newPolicy(const std::string& name, bool disabled = false, void* tran = nullptr) {
        unsigned long id = 0;
        EXPECT_EQ(0u, lm.insertInMonitoringPolicyTable(2, name, "about " + name, disabled, err, id, tran)) << err;
        return id;
    }
    long long number(const std::string& query) { return queryNumber(query); }
};

TEST_F(LogMonitorPolicyRows, policies_made_in_one_second_get_their_own_ids) {
    const unsigned long first = newPolicy("first");
    const unsigned long second = newPolicy("second", true);
    // The queries below pick rows by id, so with equal ids they would prove nothing; the test
    // stops here in that case.
    ASSERT_NE(first, second);
    // A disabled policy is stored with status 1 and an enabled one with status 0, and a new row
    // carries the same time in created and modified.
    EXPECT_EQ(1, number("SELECT COUNT(*) FROM APP_MonitoringPolicy WHERE monitorPolicyId = " + std::to_string(second) +
                        " AND MonitorPolicyName = 'second' AND status = 1 AND orvaneId = 2 AND created = modified"));
    EXPECT_EQ(1, number("SELECT COUNT(*) FROM APP_MonitoringPolicy WHERE monitorPolicyId = " + std::to_string(first) +
                        " AND MonitorPolicyName = 'first' AND status = 0"));
}

TEST_F(LogMonitorPolicyRows, name_check_finds_live_policies_only) {
    const unsigned long quoted = newPolicy("O'Brien's logs");
    const unsigned long gone = newPolicy("retired");
    // Status 3 marks a policy as deleted while its row stays in the table, so the name check has
    // to go by status and not by whether a row with that name exists.
    sql("UPDATE APP_MonitoringPolicy SET status = 3 WHERE monitorPolicyId = " + std::to_string(gone));
    const struct {
        const char* name;
        unsigned int rc;
        // The id expected back: the live owner's when the name is taken, otherwise the -5 that
        // each pass starts from, which tells an untouched id from one set to 0.
        int id;
    } cases[] = {
        {"O'Brien's logs", 0xFFFFFFFF, static_cast<int>(quoted)},
        {"retired", 0, -5},  // only a deleted policy has it: free, the id untouched
        {"nobody's", 0, -5},
    };
    for (const auto& c : cases) {
        int id = -5;
        EXPECT_EQ(c.rc, lm.isMonitoringPolicyNameInUse(c.name, id, err, nullptr)) << c.name;
        EXPECT_EQ(c.id, id) << c.name;
    }
}

TEST_F(LogMonitorPolicyRows, a_failed_fetch_in_the_name_check_counts_as_taken_and_a_failed_open_gives_its_code) {
    newPolicy("alpha");
    int id = 0;
    krdb::DBfault::failNth(krdb::DBfault::Fetch, 1);
    EXPECT_EQ(0xFFFFFFFFu, lm.isMonitoringPolicyNameInUse("alpha", id, err, nullptr));
    // Clears the fetch fault before the open fault is armed, so the second check meets one failure
    // and not two.
    krdb::DBfault::reset();
    // The third argument is the code the failing open reports, and the name check hands it back
    // unchanged: 2000077 in, 2000077 out.
    krdb::DBfault::failNth(krdb::DBfault::Open, 1, 2000077);
    EXPECT_EQ(2000077u, lm.isMonitoringPolicyNameInUse("alpha", id, err, nullptr));
    EXPECT_FALSE(err.empty());
}

TEST_F(LogMonitorPolicyRows, updates_rewrite_the_policy_and_criterion_and_copy_the_error_text) {
    const unsigned long id = newPolicy("before");
    // Moving both times back to 100 lets the check below see modified grow without waiting for the
    // clock to advance, and created = 100 shows that an update leaves the creation time alone.
    sql("UPDATE APP_MonitoringPolicy SET created = 100, modified = 100 WHERE monitorPolicyId = " + std::to_string(id));
    err = "stale text";
    EXPECT_EQ(0u, lm.updateMonitoringPolicyTable(3, static_cast<unsigned int>(id), "it's after", "d'escription", true,
                                                err, nullptr));
    EXPECT_EQ("", err) << "the template's (empty) error text is copied";
    EXPECT_EQ(1, number("SELECT COUNT(*) FROM APP_MonitoringPolicy WHERE MonitorPolicyName = 'it''s after' AND "
                        "description = 'd''escription' AND status = 1 AND orvaneId = 3 AND created = 100 AND "
                        "modified > 100"));
    // No policy has id 9999, so the update changes nothing and answers 100, the code for no
    // matching row.
    EXPECT_EQ(100u, lm.updateMonitoringPolicyTable(3, 9999, "x", "y", false, err, nullptr));

    unsigned long criterion = 0;
    EXPECT_EQ(0u, lm.insertInCriteriaTable(2, id, 4, "<c a='1'/>", 3, criterion, err, nullptr)) << err;
    EXPECT_EQ(criterion, static_cast<unsigned long>(number("SELECT MAX(criteriaId) FROM APP_Criteria")));
    err = "stale text";
    EXPECT_EQ(0u, lm.updateCriteriaTable(2, id, 6, criterion, "<c b='it''s'/>", 5, err, nullptr));
    EXPECT_EQ("", err);
    // The XML passed in holds four single quotes, and each is doubled inside the SQL literal, so
    // the two in the middle of it''s appear here as four.
    EXPECT_EQ(1, number("SELECT COUNT(*) FROM APP_Criteria WHERE criteriaId = " + std::to_string(criterion) +
                        " AND templateId = 6 AND severity = 5 AND criteriaXML = '<c b=''it''''s''/>'"));
}

TEST_F(LogMonitorPolicyRows, a_criterion_and_links_are_written_and_removed_by_policy) {
    const unsigned long id = newPolicy("scoped");
    unsigned long c1 = 0, c2 = 0;
    ASSERT_EQ(0u, lm.insertInCriteriaTable(2, id, 4, "<one/>", 1, c1, err, nullptr));
    ASSERT_EQ(0u, lm.insertInCriteriaTable(2, id, 4, "<two/>", 1, c2, err, nullptr));
    EXPECT_EQ(c1 + 1, c2) << "each criterion's id is its own identity";
    int exclude = 1;
    const unsigned int client = 7;
    ASSERT_EQ(0u, lm.insertInMonitorAssocEntityTable(2, id, 3, 0, client, exclude, err, nullptr)) << err;
    ASSERT_EQ(0u, lm.insertInMonitorTemplateAssocTable(2, id, 4, err, nullptr)) << err;
    EXPECT_EQ(1, number("SELECT COUNT(*) FROM APP_MonitorAssocEntity WHERE monitorPolicyId = " + std::to_string(id) +
                        " AND flags = 3 AND clientId = 7 AND exclude = 1 AND created > 0"));

    const unsigned int pid = static_cast<unsigned int>(id);
    // The three removals share one signature, so a member pointer lets one loop check them. Go by
    // the table column and not by the method names:
    // removeMonitorTemplateAssocTableForMonitoringPolicyId clears the scope rows in
    // APP_MonitorAssocEntity, while the template links belong to
    // removeMonitorTemplateEntryForMonitoringPolicyId.
    const struct {
        const char* what;
        unsigned int (LogMonitorInterfaceDB::*remove)(unsigned long, unsigned int, std::string&, void*);
        const char* table;
    } removals[] = {
        {"criteria", &LogMonitorInterfaceDB::removeCriteriaEntryForMonitoringPolicyId, "APP_Criteria"},
        {"template links", &LogMonitorInterfaceDB::removeMonitorTemplateEntryForMonitoringPolicyId,
         "APP_MonitorTemplateAssoc"},
        {"scope", &LogMonitorInterfaceDB::removeMonitorTemplateAssocTableForMonitoringPolicyId,
         "APP_MonitorAssocEntity"},
    };
    for (const auto& r : removals) {
        SCOPED_TRACE(r.what);
        err = "untouched";
        // The first call removes the rows and gives 0; the same call repeated below finds none
        // left and gives 100. Neither touches err, which is why it is seeded with a text.
        EXPECT_EQ(0u, (lm.*r.remove)(2, pid, err, nullptr));
        EXPECT_EQ(0, number(std::string("SELECT COUNT(*) FROM ") + r.table));
        EXPECT_EQ(100u, (lm.*r.remove)(2, pid, err, nullptr)) << "a policy without rows";
        EXPECT_EQ("untouched", err);
    }
}

TEST_F(LogMonitorPolicyRows, texts_longer_than_their_columns_are_refused_before_anything_is_written) {
    const std::string longest(510, 'n'), tooLong(511, 'n'), longDescription(4097, 'd');
    unsigned long id = 0;
    // Both texts sit exactly at their limits, 510 and 4096 characters, and are accepted; one
    // character more is refused below. The id of this row becomes the target of the refused
    // updates.
    EXPECT_EQ(0u, lm.insertInMonitoringPolicyTable(2, longest, std::string(4096, 'd'), false, err, id, nullptr));
    const struct {
        const char* what;
        // Each case breaks one limit and keeps the other text short, so the column named in err
        // can only come from the text that is too long.
        std::string name, description;
        const char* field;
    } cases[] = {
        {"name", tooLong, "d", "MonitorPolicyName"},
        {"description", "n", longDescription, "description"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned long newId = 0;
        EXPECT_EQ(kRecordTextTooLong, lm.insertInMonitoringPolicyTable(2, c.name, c.description, false, err, newId,
                                                                       nullptr));
        EXPECT_NE(std::string::npos, err.find(c.field)) << err;
        // The update aims at the row that exists, so a refusal here comes from the length and not
        // from a missing policy.
        EXPECT_EQ(kRecordTextTooLong, lm.updateMonitoringPolicyTable(2, static_cast<unsigned int>(id), c.name,
                                                                     c.description, false, err, nullptr));
    }
    // One row means that the refused inserts left nothing behind, and a name still 510 long means
    // that the refused updates did not overwrite it: the description case would have shortened it
    // to 1.
    EXPECT_EQ(1, number("SELECT COUNT(*) FROM APP_MonitoringPolicy"));
    EXPECT_EQ(510, number("SELECT length(MonitorPolicyName) FROM APP_MonitoringPolicy"));
}

TEST_F(LogMonitorPolicyRows, rows_written_on_the_hosts_transaction_go_with_its_rollback) {
    unsigned long policy = 0, criterion = 0;
    int exclude = 0;
    const unsigned int client = 5;
    // The order of the entries matters. The first one fills policy, which the later lambdas
    // capture by reference, the name check looks for the name the first one inserted, and the
    // removal needs the criterion written by the second.
    expectCallersTransactionKept(path(), {
        {"insertInMonitoringPolicyTable",
         [&](DBtran* t) { return lm.insertInMonitoringPolicyTable(2, "in the host's", "", false, err, policy, t); }},
        {"insertInCriteriaTable",
         [&](DBtran* t) { return lm.insertInCriteriaTable(2, policy, 1, "<c/>", 1, criterion, err, t); }},
        {"insertInMonitorAssocEntityTable",
         [&](DBtran* t) { return lm.insertInMonitorAssocEntityTable(2, policy, 3, 0, client, exclude, err, t); }},
        {"insertInMonitorTemplateAssocTable",
         [&](DBtran* t) { return lm.insertInMonitorTemplateAssocTable(2, policy, 1, err, t); }},
        {"isMonitoringPolicyNameInUse",
         [&](DBtran* t) {
             // The unsigned result is widened to long long, so a taken name arrives as 4294967295
             // and matches 0xFFFFFFFFLL; through a signed int it would become -1.
             int id = 0;
             return static_cast<long long>(lm.isMonitoringPolicyNameInUse("in the host's", id, err, t));
         },
         kReads, 0xFFFFFFFFLL},
        {"removeCriteriaEntryForMonitoringPolicyId",
         [&](DBtran* t) { return lm.removeCriteriaEntryForMonitoringPolicyId(2, static_cast<unsigned int>(policy), err, t); }},
    });
}

}  // namespace
