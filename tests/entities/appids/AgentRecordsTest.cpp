// Agent records through the object the factory hands out (code 5), on a real
// database: lookup of name and row, create, update, remove with everything
// that hangs off the agent, GetWLANameData, and the agent procedures in both
// parameter paths.
#include "../../support/CallersTransaction.h"
#include "AgentTestSupport.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "foundation/SprocWrapper.h"

#include "Db/Proc/APPGetWLANameInfo.h"
#include "Db/Proc/AppInsertWlaProp.h"
#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_BackupSetName.h"
#include "Db/Tbl/APP_InstanceName.h"
#include "Db/Tbl/APP_DCvolInfo.h"
#include "Db/Tbl/APP_ExtendedProperties.h"
#include "Db/Tbl/APP_WLAName.h"
#include "Db/Tbl/APP_WLAProp.h"

#include <climits>

namespace {

using krdb::DBfault;

// Drives the agent interface against a real database and checks return codes, output arguments and
// the rows left behind. The fixtures build on AgentTest, whose agent() creates a row through the
// interface and returns its id; the tests then call the interface and count table rows to see the
// effect. DBfault makes a chosen database operation fail, and DBtran or
// expectCallersTransactionKept supplies a transaction that belongs to the caller. The procedure
// tests run once for each value of DBtable::b_newDBBase, 0 and 1. The last fixture hangs
// instances, backup sets and subclients on two agents to watch how far a deletion mark spreads.
class AgentRecords : public AgentTest {};

// Each output starts from a recognisable value, so a case can tell an output that was written from
// one left alone. Types 29 and 4711 both return 100, but only 29 gets a name: it has a row in
// APP_wLAType and merely no agent row on client 7.
TEST_F(AgentRecords, lookup_gives_the_name_and_then_the_row) {
    agent(7, 33, 11, 12);
    // 0xFFFFFFFF read as a signed 32-bit number is -1, and -1 widened to unsigned long has every
    // bit set, hence the ULONG_MAX expected below.
    agent(7, 22, 0xFFFFFFFFul, 5);
    const unsigned long untouched = 4242;
    struct Case {
        const char* what;
        unsigned long appType, client;
        long statusIn;
        unsigned rc;
        const char* name;  // expected name afterwards
        long status;
        unsigned long ccpId, ccpTime;
    } cases[] = {
        {"status -1 asks for the name only", 33, 7, -1, 0, "Windows File System", -1, untouched, untouched},
        {"the row's facts", 33, 7, 0, 0, "Windows File System", 0, 11, 12},
        {"a ccpId past 31 bits comes back widened with its sign", 22, 7, 0, 0, "O'Brien's Database", 0, ULONG_MAX, 5},
        {"a type not installed on the client: the name is filled", 29, 7, 3, 100, "Linux File System", 3, untouched,
         untouched},
        {"an unknown agent type leaves every output", 4711, 7, 3, 100, "before", 3, untouched, untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "before";
        long status = c.statusIn;
        unsigned long ccpId = untouched, ccpTime = untouched;
        err = "untouched";
        EXPECT_EQ(c.rc, agents->lookup(c.appType, c.client, name, status, ccpId, ccpTime, err, nullptr));
        EXPECT_EQ(c.name, name);
        EXPECT_EQ(c.status, status);
        EXPECT_EQ(c.ccpId, ccpId);
        EXPECT_EQ(c.ccpTime, ccpTime);
        // err is written only together with 100; a successful lookup leaves the caller's text
        // alone.
        EXPECT_EQ(c.rc == 100 ? "No data found" : "untouched", err);
    }
}

// update finds its rows by client and agent type, not by id, so both rows created here change with
// each call.
TEST_F(AgentRecords, create_inserts_without_checking_and_update_sets_status_and_ccp) {
    const int first = agent(7, 33, 1, 2);
    const int second = agent(7, 33, 3, 4);
    EXPECT_NE(first, second) << "nothing refuses a second row of one agent type";
    EXPECT_EQ(2, count<APP_WLAName>("clientId = 7 AND appTypeId = 33 AND status = 0 AND refTime = 0 AND modified = 0"));

    // 0x10000 is 65536, one past what 16 bits hold, so a status cut to a short would come back as
    // 0.
    long status = 0x10000;
    // The false turns the ccp arguments off: the two 99s must not reach the rows.
    EXPECT_EQ(0u, agents->update(33, 7, status, false, 99, 99, err, nullptr)) << err;
    EXPECT_EQ(2, count<APP_WLAName>("clientId = 7 AND appTypeId = 33 AND status = 65536 AND modified > 0"));
    EXPECT_EQ(1, count<APP_WLAName>("ccpId = 1 AND ccpTime = 2")) << "without setCcp the ccp values stay";
    status = 2;
    EXPECT_EQ(0u, agents->update(33, 7, status, true, 5, 6, err, nullptr)) << err;
    EXPECT_EQ(2, count<APP_WLAName>("clientId = 7 AND appTypeId = 33 AND status = 2 AND ccpId = 5 AND ccpTime = 6"));
    EXPECT_EQ("untouched", err);
}

// Client 8 exists but has no agent, so the update matches no row and that alone gives 100.
TEST_F(AgentRecords, update_of_a_missing_agent_returns_100_and_commits_nothing) {
    agent(7, 33);
    long status = 2;
    EXPECT_EQ(100u, agents->update(33, 8, status, true, 1, 1, err, nullptr));
    EXPECT_EQ("No data found", err);
    // The agent of client 7 was created with status 0 and ccpId 0, so a hit on either value would
    // mean the update had strayed to the wrong client.
    EXPECT_EQ(0, count<APP_WLAName>("status = 2 OR ccpId = 1"));

    DBfault::failNth(DBfault::Update, 1, DB_ERR_INJECTED, "update failed");
    err.clear();
    // The database's own code comes back as the result; the cast is there because update returns
    // an unsigned value.
    EXPECT_EQ(static_cast<unsigned>(DB_ERR_INJECTED), agents->update(33, 7, status, false, 0, 0, err, nullptr));
    EXPECT_EQ("update failed", err);
}

class AgentRemove : public AgentTest {
protected:
    // Volumes, properties and extended properties of an agent row.
    void hang(int wlaNameId, unsigned long clientId, unsigned long appTypeId, const char* tag) {
        const std::string id = std::to_string(wlaNameId), t = tag;
        // Volumes and properties point at the id of the agent row, extended properties at client
        // and agent type, so a removal has to match by both kinds of key. The tag goes into a name
        // column of each table, which lets a test look for 'vol mine', 'p mine' and 'x mine' one
        // by one.
        sql("INSERT INTO APP_DCvolInfo (componentNameId, volName) VALUES (" + id + ", 'vol " + t + "');"
            "INSERT INTO APP_WLAProp (componentNameId, attrName, attrVal) VALUES (" + id + ", 'p " + t + "', 'v');"
            "INSERT INTO APP_ExtendedProperties (clientId, appTypeId, instance, attrName) VALUES (" +
            std::to_string(clientId) + ", " + std::to_string(appTypeId) + ", 3, 'x " + t + "')");
    }
    // The condition 1 = 1 holds for every row, so these three count whole tables and also notice
    // rows that belong to another agent.
    int volumes() { return count<APP_DCvolInfo>("1 = 1"); }
    int props() { return count<APP_WLAProp>("1 = 1"); }
    int extended() { return count<APP_ExtendedProperties>("1 = 1"); }
};

// The two neighbours differ from the removed agent in one half of its key each: one in the client,
// the other in the type. A delete that forgot either half would take a neighbour's rows and bring
// a total below 2.
TEST_F(AgentRemove, clears_the_agents_volumes_properties_and_extended_properties) {
    hang(agent(7, 33), 7, 33, "mine");
    hang(agent(8, 33), 8, 33, "other client");
    hang(agent(7, 29), 7, 29, "other type");
    ASSERT_EQ(0u, agents->remove(7, 33, err, nullptr)) << err;
    EXPECT_EQ(0, count<APP_WLAName>("clientId = 7 AND appTypeId = 33"));
    EXPECT_EQ(2, count<APP_WLAName>("1 = 1"));
    EXPECT_EQ(0, count<APP_DCvolInfo>("volName = 'vol mine'"));
    EXPECT_EQ(0, count<APP_WLAProp>("attrName = 'p mine'"));
    EXPECT_EQ(0, count<APP_ExtendedProperties>("attrName = 'x mine'"));
    EXPECT_EQ(2, volumes());
    EXPECT_EQ(2, props());
    EXPECT_EQ(2, extended());

    // Nothing hanging off it: only the row goes. Then it is missing: 100.
    agent(9, 33);
    // The deletes on the dependent tables match nothing here, and that must not turn the result
    // into 100; only a missing agent row does.
    EXPECT_EQ(0u, agents->remove(9, 33, err, nullptr)) << err;
    EXPECT_EQ(100u, agents->remove(9, 33, err, nullptr));
    EXPECT_EQ("No data found", err);
}

// Both rows share client and type but have ids of their own. Clearing the volumes and properties
// of only one id would leave the rows tagged with the other.
TEST_F(AgentRemove, two_rows_of_one_agent_type_lose_everything) {
    hang(agent(7, 33), 7, 33, "first");
    hang(agent(7, 33), 7, 33, "second");
    ASSERT_EQ(0u, agents->remove(7, 33, err, nullptr)) << err;
    EXPECT_EQ(0, count<APP_WLAName>("1 = 1"));
    EXPECT_EQ(0, volumes());
    EXPECT_EQ(0, props());
    EXPECT_EQ(0, extended());
}

TEST_F(AgentRemove, a_failure_partway_rolls_back_an_own_transaction) {
    hang(agent(7, 33), 7, 33, "mine");
    // An agent's data lies in four tables, and each round lets a later delete fail, from the first
    // to the fourth. The rows are hung on only once, so every round also depends on the previous
    // one having been rolled back completely.
    for (int failing = 1; failing <= 4; ++failing) {
        SCOPED_TRACE(failing);
        DBfault::failNth(DBfault::Delete, failing, DB_ERR_INJECTED, "delete failed");
        err.clear();
        EXPECT_EQ(static_cast<unsigned>(DB_ERR_INJECTED), agents->remove(7, 33, err, nullptr));
        EXPECT_EQ("delete failed", err);
        // The fault is cleared before counting, so that it cannot reach beyond the removal under
        // test.
        DBfault::reset();
        EXPECT_EQ(1, count<APP_WLAName>("1 = 1"));
        EXPECT_EQ(1, volumes());
        EXPECT_EQ(1, props());
        EXPECT_EQ(1, extended());
    }
}

TEST_F(AgentRemove, a_callers_transaction_is_never_committed) {
    hang(agent(7, 33), 7, 33, "mine");
    // The lambda hands on the transaction it receives, where the other removal tests pass nullptr
    // and let remove use its own.
    expectCallersTransactionKept(path(), {{"remove", [&](DBtran* t) { return agents->remove(7, 33, err, t); }}});
}

// The cases run in order on the same two rows, and each setUp changes what the next case finds.
// After the third case the first row has status 2; the fourth gives both rows status 2, and the
// lowest id wins again.
TEST_F(AgentRecords, wla_name_data_by_both_procedures) {
    const int first = agent(7, 33, 21, 22);
    // 0x100000005 is 2^32 + 5, so keeping the low 32 bits leaves the 5 that the third case
    // expects.
    const int second = agent(7, 33, 31, 0x100000005ull);
    struct Case {
        const char* what;
        const char* setUp;
        int opType;
        int id, status, ccpId, ccpTime;  // expected; -1 = unchanged
    } cases[] = {
        {"opType 0 fills only the id, of the lowest row", "", 0, first, -1, -1, -1},
        {"opType 1 fills all four", "", 1, first, 0, 21, 22},
        {"a deleted row gives way to a live one", "UPDATE APP_WLAName SET status = 2 WHERE id = FIRST", 1, second, 0, 31,
         5},
        {"a deleted row is still found when it is the only kind", "UPDATE APP_WLAName SET status = 2", 0, first, -1, -1,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string setUp = c.setUp;
        // The id of the first row is known only at run time, so the word FIRST, five letters long,
        // is replaced by it before the statement runs.
        if (size_t at = setUp.find("FIRST"); at != std::string::npos) setUp.replace(at, 5, std::to_string(first));
        if (!setUp.empty()) sql(setUp);
        WLANameData d;
        // -1 marks a field as not written. The id needs no such mark, since every case expects a
        // real one.
        d.status = d.ccpId = d.ccpTime = -1;
        ASSERT_EQ(0, GetWLANameData(7, 33, d, err, c.opType)) << err;
        EXPECT_EQ(c.id, d.id);
        EXPECT_EQ(c.status, d.status);
        EXPECT_EQ(c.ccpId, d.ccpId);
        EXPECT_EQ(c.ccpTime, d.ccpTime) << "the time is cut to its low 32 bits";
    }
}

// Both values of opType must behave alike when there is no row: code 100, the database's text in
// err, a log line, and the caller's id left at 77.
TEST_F(AgentRecords, wla_name_data_of_a_missing_agent_is_100_with_the_database_text) {
    agent(7, 33);
    for (int opType : {0, 1}) {
        platform::EvLogCapture log;
        WLANameData d;
        d.id = 77;
        err = "untouched";
        EXPECT_EQ(100, GetWLANameData(8, 33, d, err, opType));
        EXPECT_EQ("No data found", err);
        EXPECT_EQ(77, d.id);
        EXPECT_TRUE(log.contains("DB_Error: [100:No data found]"));
    }
}

TEST_F(AgentRecords, wla_name_data_sees_the_open_transaction_of_its_thread) {
    // No transaction is handed over, yet on the embedded database the
    // procedure runs inside the one this thread holds open.
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    // The row exists only inside tran at this point, so another connection could not be expected
    // to see it.
    ASSERT_EQ(0u, agents->create(7, 33, 0, 0, err, &tran)) << err;
    WLANameData d;
    EXPECT_EQ(0, GetWLANameData(7, 33, d, err, 1)) << err;
    EXPECT_NE(0, d.id);
    ASSERT_EQ(0, tran.rollbackTran());
    // The same call finds nothing after the rollback, which proves that the earlier hit was the
    // uncommitted row.
    EXPECT_EQ(100, GetWLANameData(7, 33, d, err, 1));
}

// The procedures through both parameter paths: typed inputs and the values clause.
class AgentProcedures : public AgentTest, public ::testing::WithParamInterface<int> {
protected:
    // b_newDBBase is a static member shared by the whole process. The base fixture is set up
    // before the switch, so its database is built under the old setting, and the old value is kept
    // for TearDown.
    void SetUp() override {
        AgentTest::SetUp();
        m_saved = DBtable::b_newDBBase;
        DBtable::b_newDBBase = GetParam();
    }
    // The flag goes back before the base fixture is torn down, in the reverse order of SetUp;
    // otherwise later tests would run with this parameter.
    void TearDown() override {
        DBtable::b_newDBBase = m_saved;
        AgentTest::TearDown();
    }
    // Runs the procedure once and expects the call itself to yield a row; whether the insert
    // worked is told by errCode inside that row. The row is returned as a copy because the wrapper
    // that holds it ends with this function.
    AppInsertWlaProp_t insert(int owner, int preservePIT, int time, const char* name, const char* value) {
        SprocWrapper<AppInsertWlaProp, AppInsertWlaProp_t> p("test", nullptr);
        p.getCursor()->setValues(owner, preservePIT, time, name, 1, value);
        EXPECT_EQ(0, getOneRow(p.getCursor(), false, -1, 0)) << p.getCursor()->getErrorStr(0);
        return *p.getDataPtr();
    }
    int m_saved = 1;
};

// A row with modified = 0 is the current one, and a retired row carries the time of its retirement
// in modified. The steps build on each other: at 300 the first value is retired and 'two' is
// inserted with created = 300; at 400, without preservePIT, that same row becomes 'three', so
// created stays 300 and the count stays 2.
TEST_P(AgentProcedures, insert_wla_prop_keeps_versioned_rows) {
    const int owner = agent(7, 33);
    // The name holds a single and a double quote, so both parameter paths have to carry them
    // through unchanged.
    const char* name = "O'Neil's \"setting\"";
    struct Step {
        const char* what;
        int preservePIT, time;
        const char* value;
        int hasChanged;
        int rows, current;        // rows of the name afterwards, and how many are current
        const char* where;        // a row that must exist afterwards
    } steps[] = {
        {"a new name", 1, 100, "it's 1", 1, 1, 1, "attrVal = 'it''s 1' AND created = 100 AND modified = 0"},
        {"the same value writes nothing", 1, 200, "it's 1", 0, 1, 1, "created = 100 AND modified = 0"},
        {"preservePIT retires and inserts", 1, 300, "two", 1, 2, 1, "attrVal = 'it''s 1' AND modified = 300"},
        {"the new row starts at the time", 1, 300, "two", 0, 2, 1, "attrVal = 'two' AND created = 300 AND modified = 0"},
        {"without preservePIT the current row is rewritten", 0, 400, "three", 1, 2, 1,
         "attrVal = 'three' AND created = 300 AND modified = 0"},
        {"case counts as a change", 0, 500, "THREE", 1, 2, 1, "attrVal = 'THREE' AND modified = 0"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        AppInsertWlaProp_t r = insert(owner, s.preservePIT, s.time, name, s.value);
        EXPECT_EQ(0, r.errCode) << r.errString;
        EXPECT_EQ(s.hasChanged, r.hasChanged);
        // SQL writes a single quote inside a literal as two; the double quotes need no such
        // treatment there.
        const std::string ofName = "componentNameId = " + std::to_string(owner) + " AND attrName = 'O''Neil''s \"setting\"'";
        EXPECT_EQ(s.rows, count<APP_WLAProp>(ofName));
        EXPECT_EQ(s.current, count<APP_WLAProp>(ofName + " AND modified = 0"));
        EXPECT_EQ(1, count<APP_WLAProp>(ofName + " AND " + s.where));
        // This is checked on unchanged steps as well: propId must name the current row even when
        // nothing was written.
        EXPECT_EQ(1, count<APP_WLAProp>(ofName + " AND modified = 0 AND id = " + std::to_string(r.propId)))
            << "propId is the current row";
    }
}

// No agent row has the id 9999. The call still returns a row, as insert() expects, and the refusal
// is found only in errCode and errString, so a caller that checks the return code alone would miss
// it.
TEST_P(AgentProcedures, insert_wla_prop_for_an_unknown_agent_is_an_error_row) {
    AppInsertWlaProp_t r = insert(9999, 1, 100, "p", "v");
    EXPECT_NE(0, r.errCode);
    EXPECT_NE(std::string(""), r.errString);
    EXPECT_EQ(0, count<APP_WLAProp>("1 = 1"));
}

TEST_P(AgentProcedures, wla_name_info_answers_no_row_for_a_missing_agent) {
    agent(7, 33);
    APPGetWLANameInfo p(nullptr);
    p.setValues(8, 33);
    EXPECT_EQ(100, getOneRow(&p, false, -1, 0));
    // The same object is used again after an empty answer: new values and a new read must give the
    // row.
    p.setValues(7, 33);
    EXPECT_EQ(0, getOneRow(&p, false, -1, 0));
}

INSTANTIATE_TEST_SUITE_P(TypedAndTextInputs, AgentProcedures, ::testing::Values(0, 1));

}  // namespace

namespace {

// Holds two agents of one client with separate subtrees, so a deletion that spills over shows up
// in the second group of marks.
class AgentSubtree : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        agent(7, 33);
        agent(7, 29);
        // Agent type 33 owns two subclients, under instance 5 and backup set 20; type 29 owns one,
        // under instance 6 and set 21. The starting values 0 and 8 both lack bit 2, so no row
        // counts as marked at first.
        sql("INSERT INTO APP_InstanceName (id, name, status) VALUES (5, 'inst', 0), (6, 'other', 0);"
            "INSERT INTO APP_BackupSetName (id, name, status) VALUES (20, 'bs', 8), (21, 'otherbs', 8);"
            "INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName,"
            " subclientStatus) VALUES (100, 7, 33, 5, 20, 'default', 8), (101, 7, 33, 5, 20, 'docs', 0),"
            " (110, 7, 29, 6, 21, 'default', 8)");
    }
    // Deletion marks (bit 2) of the agent row, its subclients, backup set and
    // instance: of agent type 33 (instance 5, backup set 20), then of 29.
    std::string marks() {
        // Builds four digits, each a number of marked rows. The mask looks at bit 2 alone, so a
        // status of 8 is not counted and 8 + 2 = 10 is.
        auto of = [&](int type, int instance, int backupSet) {
            const std::string t = std::to_string(type);
            return std::to_string(count<APP_WLAName>("appTypeId = " + t + " AND (status & 2) = 2")) +
                   std::to_string(count<APP_Application>("appTypeId = " + t + " AND (subclientStatus & 2) = 2")) +
                   std::to_string(count<APP_BackupSetName>("id = " + std::to_string(backupSet) +
                                                           " AND (status & 2) = 2")) +
                   std::to_string(count<APP_InstanceName>("id = " + std::to_string(instance) +
                                                          " AND (status & 2) = 2"));
        };
        return of(33, 5, 20) + "/" + of(29, 6, 21);
    }
};

TEST_F(AgentSubtree, delete_all_marks_and_undelete_all_reinstates_the_subtree) {
    ASSERT_EQ("0000/0000", marks());
    ASSERT_EQ(0u, agents->deleteAll(33, 7, err, nullptr, 0)) << err;
    // 1211 reads as one agent row, two subclients, one backup set and one instance.
    EXPECT_EQ("1211/0000", marks()) << "the whole subtree, nothing of the other agent";
    EXPECT_EQ(1, count<APP_WLAName>("appTypeId = 33 AND modified > 0"));
    ASSERT_EQ(0u, agents->undeleteAll(33, 7, err, nullptr)) << err;
    EXPECT_EQ("0000/0000", marks());
    EXPECT_EQ("untouched", err);

    // Second round, on a transaction of the caller. The rollback can clear the marks only if
    // deleteAll left the transaction open.
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    ASSERT_EQ(0u, agents->deleteAll(33, 7, err, &tran, 0)) << err;
    ASSERT_EQ(0, tran.rollbackTran());
    EXPECT_EQ("0000/0000", marks()) << "a caller's transaction is never committed";
}

}  // namespace
