// The operation frame on a real database file: each of its paths once on a
// representative facade operation (failures injected into the database
// stand-in, the log captured), and its read helpers and options on the test
// bindings under another class's qualified name.
#include "../platform/db/TestBindings.h"
#include "../support/TestDatabase.h"

#include "Db/Tbl/APP_Client.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "db/engine/Engine.h"
#include "db/layer/DBconnection.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"
#include "foundation/TableWrapper.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using krdb::DBfault;
using platform::EvLogCapture;

class OperationFrameTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_Client (id, name) VALUES (3, 'c3'), (4, 'c4'), (5, 'c5')");
    }
    int namedRows() {
        TstNamed t(nullptr);
        int code = 0;
        return t.getRowsInTable(&code, true);
    }
    void named(int id, const char* name, int flags) {
        sql("INSERT INTO TstNamed (id, name, flags) VALUES (" + std::to_string(id) + ", '" + name + "', " +
            std::to_string(flags) + ")");
    }
    AdaptersInterfaceDB facade;
    std::list<unsigned long> ids{77};
    std::list<std::string> names{"before"};
    std::string err = "untouched";
};

TEST_F(OperationFrameTest, ensure_tran_failure_returns_the_guard_code_and_text_and_touches_nothing) {
    EvLogCapture cap(10);
    DBfault::failNth(DBfault::Start, 1, DB_ERR_INJECTED, "no connection");
    EXPECT_EQ(unsigned(DB_ERR_INJECTED), facade.getClientList(ids, names, err, 2, nullptr, 0));
    EXPECT_EQ("[AdaptersInterfaceDB::getClientList] - Error starting transaction. [no connection]", err);
    EXPECT_EQ(std::list<unsigned long>{77}, ids);
    EXPECT_EQ(std::list<std::string>{"before"}, names);
    EXPECT_TRUE(cap.contains("called with parameters orvaneId [2], hide [0]", "AdaptersInterfaceDB::getClientList"));
    EXPECT_FALSE(cap.contains("completed successfully"));
}

TEST_F(OperationFrameTest, fetch_failure_after_two_rows_keeps_them_and_returns_the_template_text) {
    EvLogCapture cap(10);
    DBfault::failNth(DBfault::Fetch, 3, DB_ERR_INJECTED, "row lost");
    EXPECT_EQ(unsigned(DB_ERR_INJECTED), facade.getClientList(ids, names, err, 2, nullptr, 0));
    EXPECT_EQ("row lost", err);
    EXPECT_EQ((std::list<unsigned long>{77, 2, 3}), ids);
    EXPECT_EQ(3u, names.size());
    EXPECT_TRUE(cap.contains("Fetch Cursor on [APP_Client] Table failed. QueryParams [id > 1]. Error [row lost]"));
    EXPECT_FALSE(cap.contains("completed successfully"));
}

TEST_F(OperationFrameTest, commit_failure_is_returned_with_its_text_and_the_success_trace_still_written) {
    EvLogCapture cap(10);
    DBfault::failNth(DBfault::Commit, 1, DB_ERR_INJECTED, "disk full");
    EXPECT_EQ(unsigned(DB_ERR_INJECTED), facade.getClientList(ids, names, err, 2, nullptr, 0));
    EXPECT_EQ("[AdaptersInterfaceDB::getClientList] - Error committing transaction. [disk full]", err);
    EXPECT_EQ(5u, ids.size()) << "the rows read stay";
    EXPECT_TRUE(cap.contains("completed successfully.", "AdaptersInterfaceDB::getClientList"));
}

TEST_F(OperationFrameTest, read_without_rows_returns_0_and_appends_nothing) {
    EXPECT_EQ(0u, facade.getClientList(ids, names, err, 2, 99, nullptr, 0));
    EXPECT_EQ(std::list<unsigned long>{77}, ids);
    EXPECT_EQ(std::list<std::string>{"before"}, names);
    EXPECT_EQ("untouched", err);
}

TEST_F(OperationFrameTest, callers_transaction_is_never_started_committed_or_rolled_back) {
    {
        DBtran idle;
        EXPECT_EQ(0u, facade.getClientList(ids, names, err, 2, &idle, 0));
        EXPECT_FALSE(idle.isStarted()) << "not started by the operation";
    }
    DBtran caller;
    ASSERT_EQ(0, caller.startTran());
    std::list<unsigned long> seen;
    std::list<std::string> seenNames;
    {
        TableWrapper<APP_Client, APP_Client_t> w("Test::insert", &caller);
        w.getDataPtr()->id = 0;
        std::snprintf(w.getDataPtr()->name, sizeof w.getDataPtr()->name, "%s", "uncommitted");
        std::string e;
        ASSERT_EQ(0, w.rowInsert(true, &e)) << e;
    }
    EXPECT_EQ(0u, facade.getClientList(seen, seenNames, err, 2, &caller, 0));
    EXPECT_EQ(5u, seen.size()) << "read inside the caller's transaction";
    EXPECT_TRUE(caller.isStarted()) << "not committed nor rolled back by the operation";
    EXPECT_EQ(0u, facade.getClientListByAppType(seen, seenNames, err, 2, 33, &caller));
    EXPECT_EQ(6, caller.getHint()) << "the hint the operation set stays on the caller's transaction";
    EXPECT_TRUE(caller.isStarted());
    ASSERT_EQ(0, caller.rollbackTran());
    seen.clear();
    EXPECT_EQ(0u, facade.getClientList(seen, seenNames, err, 2, nullptr, 0));
    EXPECT_EQ(4u, seen.size()) << "the caller's rollback removed its row: nothing was committed";
}

TEST_F(OperationFrameTest, exception_from_a_row_callback_destroys_template_then_guard_rolling_back) {
    named(1, "a", 0);
    auto run = [this] {
        std::string e;
        OperationFrame f("ClientInterfaceDB::lookup", nullptr, e);
        if (f.begin() != 0) return;
        TableWrapper<TstNamed, TstNamed_t> w(f.name(), f.tran());
        w.getDataPtr()->id = 0;
        std::snprintf(w.getDataPtr()->name, sizeof w.getDataPtr()->name, "%s", "b");
        if (w.rowInsert(true, &e) != 0) return;
        w.setWhere("id > 0");
        f.fetchAll(w, [](const TstNamed_t&) { throw std::runtime_error("mapping failed"); });
    };
    EXPECT_THROW(run(), std::runtime_error);
    EXPECT_EQ(1, namedRows()) << "the own transaction was rolled back on the way out";
}

TEST_F(OperationFrameTest, the_same_frame_serves_another_class_under_its_name) {
    named(1, "a", 7);
    EvLogCapture cap(10);
    std::string e = "untouched";
    int flags = -1;
    {
        OperationFrame f("ClientInterfaceDB::lookup", nullptr, e, FrameOptions().level(7));
        f.enter("called with parameters name [%s]", "a");
        ASSERT_EQ(0, f.begin());
        TableWrapper<TstNamed, TstNamed_t> w(f.name(), f.tran());
        w.setWhere("name = '%s'", "a");
        EXPECT_EQ(0, f.getOneRow(w, [&](const TstNamed_t& r) { flags = r.flags; }));
        EXPECT_EQ(0, f.end());
    }
    EXPECT_EQ(7, flags);
    EXPECT_EQ("untouched", e);
    bool entry = false, success = false;
    for (const auto& l : cap.lines()) {
        if (l.source != "ClientInterfaceDB::lookup") continue;
        if (l.text == "called with parameters name [a]") entry = l.level == 7;
        if (l.text == "completed successfully.") success = l.level == 7;
    }
    EXPECT_TRUE(entry);
    EXPECT_TRUE(success);
    DBfault::failNth(DBfault::Start, 1, DB_ERR_INJECTED, "refused");
    OperationFrame f("ClientInterfaceDB::lookup", nullptr, e);
    EXPECT_EQ(DB_ERR_INJECTED, f.begin());
    EXPECT_EQ("[ClientInterfaceDB::lookup] - Error starting transaction. [refused]", e);
}

TEST_F(OperationFrameTest, one_row_read_counts_1004_as_a_row_unless_kept) {
    named(1, "a", 5);
    named(2, "b", 5);
    named(3, "c", 6);
    struct Case {
        int flags;
        bool keep;
        int rc;
        int id;  // the row handed over, 0 when none
    } cases[] = {{5, false, 0, 1}, {5, true, DB_MULTIPLE_ROWS, 1}, {6, false, 0, 3},
                 {6, true, 0, 3},  {9, false, DB_NO_DATA, 0},     {9, true, DB_NO_DATA, 0}};
    for (const auto& c : cases) {
        std::string e = "untouched";
        FrameOptions o;
        if (c.keep) o.keep1004();
        OperationFrame f("Test::oneRow", nullptr, e, o);
        ASSERT_EQ(0, f.begin());
        TableWrapper<TstNamed, TstNamed_t> w(f.name(), f.tran());
        w.setWhere("flags = %d", c.flags);
        w.setOrderBy("id");
        int id = 0;
        EXPECT_EQ(c.rc, f.getOneRow(w, [&](const TstNamed_t& r) { id = r.id; })) << c.flags << c.keep;
        EXPECT_EQ(c.id, id) << c.flags << c.keep;
        EXPECT_EQ("untouched", e);
    }
    std::string e;
    OperationFrame f("Test::oneRow", nullptr, e);
    ASSERT_EQ(0, f.begin());
    TstNamed bare(f.tran());
    bare.setWhere("flags = 5");
    DBfault::failNth(DBfault::Open, 1, DB_ERR_INJECTED, "gone");
    EXPECT_EQ(DB_ERR_INJECTED, f.getOneRow(bare, [](const TstNamed_t&) {}));
    EXPECT_EQ("gone", e) << "the database layer's text for the code";
}

TEST_F(OperationFrameTest, fetch_once_hands_over_the_first_row_or_reports_none) {
    named(1, "a", 5);
    named(2, "b", 5);
    std::string e = "untouched";
    OperationFrame f("Test::once", nullptr, e);
    ASSERT_EQ(0, f.begin());
    std::vector<int> got;
    {
        TableWrapper<TstNamed, TstNamed_t> w(f.name(), f.tran());
        w.setWhere("flags = 5");
        w.setOrderBy("id");
        EXPECT_EQ(0, f.fetchOnce(w, [&](const TstNamed_t& r) { got.push_back(r.id); }));
        EXPECT_FALSE(w.isOpen());
    }
    {
        TableWrapper<TstNamed, TstNamed_t> w(f.name(), f.tran());
        w.setWhere("flags = 9");
        EXPECT_EQ(DB_NO_DATA, f.fetchOnce(w, [&](const TstNamed_t& r) { got.push_back(r.id); }));
    }
    EXPECT_EQ(std::vector<int>{1}, got);
    EXPECT_EQ("untouched", e);
}

// A failed open or fetch, through a bare binding and a template, by fetchAll
// and fetchOnce: err gets the failure text unless the options keep it (a
// caller that reads old data before writing relies on err staying as it was).
TEST_F(OperationFrameTest, failed_reads_fill_err_unless_the_options_keep_it) {
    named(1, "a", 5);
    named(2, "b", 5);
    enum Keep { None, OpenText, AllText };
    struct Case {
        DBfault::Op op;
        int nth;
        size_t rows;  // rows handed over before the failure (fetchAll)
        Keep keep;
        bool errFilled;
    } cases[] = {
        {DBfault::Open, 1, 0, None, true},     {DBfault::Fetch, 2, 1, None, true},
        {DBfault::Open, 1, 0, OpenText, false}, {DBfault::Fetch, 2, 1, OpenText, true},
        {DBfault::Open, 1, 0, AllText, false},  {DBfault::Fetch, 2, 1, AllText, false},
        {DBfault::Fetch, 1, 0, AllText, false},
    };
    for (const auto& c : cases) {
        for (bool bareBinding : {true, false}) {
            for (bool once : {false, true}) {
                if (once && c.nth > 1) continue;  // fetchOnce stops after the first row
                SCOPED_TRACE(std::string(c.op == DBfault::Open ? "open" : "fetch") + " " + std::to_string(c.nth) +
                             ", keep " + std::to_string(c.keep) + (bareBinding ? ", bare" : ", template") +
                             (once ? ", fetchOnce" : ", fetchAll"));
                std::string e = "untouched";
                FrameOptions o = FrameOptions().noGuard();
                if (c.keep == OpenText) o.keepOpenError();
                if (c.keep == AllText) o.noErrorText();
                OperationFrame f("Test::read", nullptr, e, o);
                std::vector<int> got;
                auto onRow = [&](const TstNamed_t& r) { got.push_back(r.id); };
                DBfault::failNth(c.op, c.nth, DB_ERR_INJECTED, "read failure");
                int rc;
                if (bareBinding) {
                    EXPECT_EQ(nullptr, f.tran()) << "without a guard bindings are built on no transaction";
                    TstNamed bare(f.tran());
                    bare.setWhere("flags = 5");
                    rc = once ? f.fetchOnce(bare, onRow) : f.fetchAll(bare, onRow);
                } else {
                    TableWrapper<TstNamed, TstNamed_t> w(f.name(), f.tran());
                    w.setWhere("flags = 5");
                    rc = once ? f.fetchOnce(w, onRow) : f.fetchAll(w, onRow);
                }
                DBfault::reset();
                EXPECT_EQ(DB_ERR_INJECTED, rc);
                EXPECT_EQ(c.errFilled ? "read failure" : "untouched", e);
                EXPECT_EQ(c.rows, got.size());
            }
        }
    }
}

// Reads outside an operation: the frame's read rules with no guard, no
// trace and no error text of a caller's; the failed step is told apart.
TEST_F(OperationFrameTest, side_reads_report_the_step_that_failed_and_keep_their_own_text) {
    named(1, "a", 5);
    named(2, "b", 5);
    using Step = OperationFrame::ReadStep;
    struct Case {
        DBfault::Op op;  // Start: nothing injected
        int nth;
        int rc;
        Step step;
        size_t rows;
    } cases[] = {
        {DBfault::Start, 1, 0, Step::None, 2},
        {DBfault::Open, 1, DB_ERR_INJECTED, Step::Open, 0},
        {DBfault::Fetch, 2, DB_ERR_INJECTED, Step::Fetch, 1},
        {DBfault::Close, 1, DB_ERR_INJECTED, Step::Close, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        EvLogCapture log;
        SideRead read("Test::sideRead");
        EXPECT_EQ(nullptr, read.tran());
        TstNamed bare(read.tran());
        bare.setWhere("flags = 5");
        std::vector<int> got;
        if (c.op != DBfault::Start) DBfault::failNth(c.op, c.nth, DB_ERR_INJECTED, "side failure");
        EXPECT_EQ(c.rc, read.fetchAll(bare, [&](const TstNamed_t& r) { got.push_back(r.id); }));
        DBfault::reset();
        EXPECT_EQ(c.step, read.failedStep());
        EXPECT_EQ(c.rows, got.size());
        EXPECT_EQ(c.step == Step::Open || c.step == Step::Fetch ? "side failure" : "", read.text());
        EXPECT_TRUE(log.lines().empty()) << "a side read writes no trace";
    }
}

// A procedure that answers no rows runs when it is opened: no row is success.
TEST_F(OperationFrameTest, run_no_rows_runs_the_procedure_and_reports_an_open_failure) {
    procedure("TstProc", "@n int, @a nvarchar(10), @b nvarchar(10)",
              "INSERT INTO TstNamed (id, name, flags) VALUES (@n, @a, 7)");
    std::string e = "untouched";
    {
        OperationFrame f("Test::runNoRows", nullptr, e);
        ASSERT_EQ(0, f.begin());
        SprocWrapper<TstProc, TstProc_t> p(f.name(), f.tran());
        p.getCursor()->setValues(9, "ran", "");
        EXPECT_EQ(0, f.runNoRows(p));
        EXPECT_EQ(0, f.end(0));
    }
    EXPECT_EQ("untouched", e);
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM TstNamed WHERE id = 9 AND name = 'ran'"));
    OperationFrame f("Test::runNoRows", nullptr, e, FrameOptions().noGuard());
    TstProc bare(nullptr);
    bare.setValues(10, "not", "");
    DBfault::failNth(DBfault::Open, 1, DB_ERR_INJECTED, "proc refused");
    EXPECT_EQ(DB_ERR_INJECTED, f.runNoRows(bare));
    DBfault::reset();
    EXPECT_EQ("proc refused", e);
    EXPECT_EQ(OperationFrame::ReadStep::Open, f.failedStep());
}

// With keepNoRows the caller learns whether the procedure selected anything;
// either way it ran and its cursor is closed.
TEST_F(OperationFrameTest, run_no_rows_keeping_an_empty_result_answers_100) {
    procedure("TstProc", "@n int, @a nvarchar(10), @b nvarchar(10)",
              "INSERT INTO TstNamed (id, name, flags) VALUES (@n, @a, 7)\n"
              "IF @b = N'answer' SELECT @n AS id");
    const struct {
        const char* answer;
        bool keep;
        int rc;
    } cases[] = {
        {"", true, DB_NO_DATA},
        {"answer", true, 0},
        {"", false, 0},
        {"answer", false, 0},
    };
    int id = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + (c.keep ? " kept" : ""));
        std::string e = "untouched";
        FrameOptions o = FrameOptions().noGuard();
        if (c.keep) o.keepNoRows();
        OperationFrame f("Test::runNoRows", nullptr, e, o);
        TstProc bare(nullptr);
        const std::string name = "r" + std::to_string(++id);
        bare.setValues(id, name.c_str(), c.answer);
        EXPECT_EQ(c.rc, f.runNoRows(bare));
        EXPECT_FALSE(bare.isOpen());
        EXPECT_EQ(OperationFrame::ReadStep::None, f.failedStep());
        EXPECT_EQ("untouched", e);
        EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM TstNamed WHERE id = " + std::to_string(id)));
    }
}

TEST_F(OperationFrameTest, procedure_rows_through_get_next_row_count_and_stop_on_a_callback_code) {
    procedure("TstProc", "@n int, @a nvarchar(10), @b nvarchar(10)",
              "SELECT id, name FROM TstNamed WHERE flags = @n ORDER BY id");
    named(1, "a", 5);
    named(2, "b", 5);
    named(3, "c", 5);
    std::string e = "untouched";
    OperationFrame f("Test::proc", nullptr, e);
    ASSERT_EQ(0, f.begin());
    int rowCount = -1;
    std::vector<std::string> got;
    {
        SprocWrapper<TstProc, TstProc_t> p(f.name(), f.tran());
        p.getCursor()->setValues(5, "x", "y");
        EXPECT_EQ(0, f.getNextRows(p, rowCount, [&](const TstProc_t& r) { got.push_back(r.o_text); }));
    }
    EXPECT_EQ(3, rowCount);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), got);
    {
        SprocWrapper<TstProc, TstProc_t> p(f.name(), f.tran());
        p.getCursor()->setValues(5, "x", "y");
        EXPECT_EQ(0x30001, f.getNextRows(p, rowCount, [&](const TstProc_t& r) { return r.o_id == 2 ? 0x30001 : 0; }));
        EXPECT_EQ(2, rowCount);
    }
    {
        SprocWrapper<TstProc, TstProc_t> p(f.name(), f.tran());
        p.getCursor()->setValues(5, "x", "y");
        DBfault::failNth(DBfault::Fetch, 2, DB_ERR_INJECTED, "proc row lost");
        EXPECT_EQ(DB_ERR_INJECTED, f.getNextRows(p, rowCount, [](const TstProc_t&) {}));
        EXPECT_EQ("proc row lost", e);
    }
}

TEST_F(OperationFrameTest, trace_options_choose_call_level_and_success_text) {
    struct Case {
        const char* what;
        FrameOptions options;
        int entryLevel;
        const char* successText;  // null: none expected
        int successLevel;
    } cases[] = {
        {"frame values", FrameOptions(), 5, "completed successfully.", 5},
        {"no period", FrameOptions().success(kCompletedNoPeriod), 5, "completed successfully", 5},
        {"own text at level 4", FrameOptions().level(4).success("done here"), 4, "done here", 4},
        {"no success trace", FrameOptions().success(nullptr), 5, nullptr, 0},
        {"levelled Debug", FrameOptions().trace(FrameTrace::Debug), 5, "completed successfully.", 5},
        {"event object", FrameOptions().trace(FrameTrace::EvDebugLvl).level(3), 3, "completed successfully.", 3},
        {"unlevelled success", FrameOptions().successTrace(FrameTrace::DebugUnlevelled), 5, "completed successfully.",
         EvEventWrapper::kUnlevelled},
    };
    for (const auto& c : cases) {
        EvLogCapture cap(10);
        std::string e;
        {
            OperationFrame f("Test::traced", nullptr, e, c.options);
            f.enter("called with parameters id [%d]", 12);
            ASSERT_EQ(0, f.begin());
            EXPECT_EQ(0, f.end());
        }
        int entry = -99, success = -99;
        size_t successes = 0;
        for (const auto& l : cap.lines()) {
            if (l.source != "Test::traced") continue;
            if (l.text == "called with parameters id [12]") entry = l.level;
            if (c.successText && l.text == c.successText) success = l.level;
            if (l.text.find("completed") != std::string::npos || l.text == "done here") ++successes;
        }
        EXPECT_EQ(c.entryLevel, entry) << c.what;
        if (c.successText) {
            EXPECT_EQ(c.successLevel, success) << c.what;
        }
        EXPECT_EQ(c.successText ? 1u : 0u, successes) << c.what;
    }
    EvLogCapture quiet(4);
    std::string e;
    OperationFrame f("Test::traced", nullptr, e);
    f.enter("called with parameters id [%d]", 12);
    EXPECT_EQ(0u, quiet.count("called with parameters")) << "a level-5 trace is not written at level 4";
}

TEST_F(OperationFrameTest, end_kinds_commit_leave_or_roll_back_the_own_transaction) {
    struct Case {
        FrameEnd end;
        int result;  // handed to end()
        int rowsAfter;
    } cases[] = {{FrameEnd::Commit, 0, 1},           {FrameEnd::NoCommit, 0, 0},
                 {FrameEnd::CommitOrRollback, 0, 1}, {FrameEnd::CommitOrRollback, 0x30001, 0},
                 {FrameEnd::Commit, 0x30001, 0}};
    for (const auto& c : cases) {
        sql("DELETE FROM TstNamed");
        std::string e;
        bool startedAfterEnd = true;
        {
            OperationFrame f("Test::write", nullptr, e, FrameOptions().end(c.end));
            ASSERT_EQ(0, f.begin());
            {
                TableWrapper<TstNamed, TstNamed_t> w(f.name(), f.tran());
                std::snprintf(w.getDataPtr()->name, sizeof w.getDataPtr()->name, "%s", "w");
                ASSERT_EQ(0, w.rowInsert(true, &e));
            }
            EXPECT_EQ(c.result, f.end(c.result));
            startedAfterEnd = f.tran()->isStarted();
        }
        bool ended = c.end == FrameEnd::Commit ? c.result == 0 : c.end == FrameEnd::CommitOrRollback;
        EXPECT_EQ(!ended, startedAfterEnd) << static_cast<int>(c.end) << " " << c.result;
        EXPECT_EQ(c.rowsAfter, namedRows()) << static_cast<int>(c.end) << " " << c.result;
    }
}

// A body whose last statement is a procedure call that decides its end
// (lastCallDecides): its own transaction commits when the call's answer
// says 0 and is rolled back otherwise, whatever the engine; on a server
// that runs the body itself the BEGIN, the call and the COMMIT go in one
// exchange, and an answer that says the work fails undoes what the call
// wrote (the COMMIT behind it does not run). On a caller's transaction
// nothing is committed: the caller ends it. Without a column named, the
// return code alone decides.
TEST_F(OperationFrameTest, a_last_call_that_decides_commits_with_its_answer) {
    procedure("TstProc", "@n int, @a nvarchar(10), @b nvarchar(10)",
              "INSERT INTO TstNamed (id, name, flags) VALUES (@n, @a, 7)\n"
              "SELECT CASE WHEN @b = N'fail' THEN 3 ELSE 0 END AS o_id, @a AS o_text\n"
              "IF @b = N'code' RETURN 4");
    const krdb::engine::Engine& engine = krdb::engine::current();
    const bool server = testdb::onServer();
    const struct {
        const char* answer;
        const char* verdict;
        bool callers;       // on a caller's transaction, committed by the caller
        unsigned result;
        int rowsAfter;
        unsigned long long exchanges;  // on a server, its plans kept
    } cases[] = {
        {"ok", "o_id", false, 0, 1, 1},
        {"ok", "O_Id", false, 0, 1, 1},     // named in any case, as columns are read
        {"fail", "o_id", false, 3, 0, 4},   // refused, undone to its savepoint, called again, rolled back
        {"ok", "o_none", false, 0, 1, 4},   // an answer without it says nothing: refused, called again, committed
        {"ok", "o_id", true, 0, 1, 0},
        {"fail", "o_id", true, 3, 1, 0},    // the caller commits what the call wrote
        {"ok", nullptr, false, 0, 1, 1},    // the return code alone: 0
        {"code", nullptr, false, 0, 1, 4},  // 4: refused, called again (the body, reading o_id, commits)
    };
    int n = 20;
    for (const auto& c : cases) {
        for (int round = 0; round < 2; ++round) {  // the second with the plans kept
            SCOPED_TRACE(std::string(c.answer) + " " + (c.verdict ? c.verdict : "(return code)") + (c.callers ? " on the caller's" : "") + " round " +
                         std::to_string(round));
            ++n;
            std::string e;
            DBtran callers;
            if (c.callers) {
                ASSERT_EQ(0, callers.startTran());
            }
            const unsigned long long before = engine.roundTrips();
            const unsigned rc = OperationFrame::run("Test::lastCall", c.callers ? &callers : nullptr, e,
                                                    FrameOptions().writes(), [&](OperationFrame& f) -> unsigned {
                if (int r = f.begin()) return static_cast<unsigned>(r);
                SprocWrapper<TstProc, TstProc_t> p(f.name(), f.tran());
                p.getCursor()->setValues(n, ("last" + std::to_string(n)).c_str(), c.answer);
                f.lastCallDecides(c.verdict);
                int said = -1;
                if (int r = f.getOneRow(p, [&](const TstProc_t& row) { said = row.o_id; })) return static_cast<unsigned>(r);
                if (said != 0) return static_cast<unsigned>(said);
                return static_cast<unsigned>(f.end(0));
            });
            const unsigned long long spent = engine.roundTrips() - before;
            EXPECT_EQ(c.result, rc) << e;
            if (c.callers) {
                EXPECT_TRUE(callers.isStarted());
                ASSERT_EQ(0, callers.commitTran());
            }
            EXPECT_EQ(c.rowsAfter, queryNumber("SELECT COUNT(*) FROM TstNamed WHERE id = " + std::to_string(n)));
            if (server && round == 1 && !c.callers) {
                EXPECT_EQ(c.exchanges, spent);
            }
        }
    }
}

// The COMMIT that went behind the last call and was refused by the server
// (a constraint checked at commit) is the operation's failure: nothing of
// it stands, and the connection serves the next operation.
TEST_F(OperationFrameTest, a_commit_refused_behind_the_last_call_fails_the_operation) {
    if (!testdb::onServer()) GTEST_SKIP() << "a constraint the server checks at COMMIT";
    sql("CREATE TABLE TstLate (k int)");
    {
        // Checked at COMMIT: a unique key the server defers.
        std::string e;
        krdb::PooledConnection* c = krdb::threadConnection(e);
        ASSERT_NE(nullptr, c) << e;
        ASSERT_EQ(0, c->exec("ALTER TABLE TstLate ADD CONSTRAINT tstlate_k UNIQUE (k) DEFERRABLE INITIALLY DEFERRED", e)) << e;
    }
    procedure("TstProc", "@n int, @a nvarchar(10), @b nvarchar(10)",
              "INSERT INTO TstNamed (id, name, flags) VALUES (@n, @a, 7)\n"
              "INSERT INTO TstLate (k) VALUES (1), (1)\n"
              "SELECT 0 AS o_id, @a AS o_text");
    std::string e;
    const unsigned rc = OperationFrame::run("Test::lateRefusal", nullptr, e, FrameOptions().writes(),
                                            [&](OperationFrame& f) -> unsigned {
        if (int r = f.begin()) return static_cast<unsigned>(r);
        SprocWrapper<TstProc, TstProc_t> p(f.name(), f.tran());
        p.getCursor()->setValues(31, "late", "");
        f.lastCallDecides("o_id");
        if (int r = f.getOneRow(p, [](const TstProc_t&) {})) return static_cast<unsigned>(r);
        return static_cast<unsigned>(f.end(0));
    });
    EXPECT_NE(0u, rc);
    EXPECT_NE(std::string::npos, e.find("tstlate_k")) << e;
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM TstNamed WHERE id = 31"));
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM TstLate"));
    sql("INSERT INTO TstNamed (id, name, flags) VALUES (32, 'after', 1)");
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM TstNamed WHERE id = 32"));
}

// A body that answers a failure with a code of its own (as a procedure's
// answer read whole does) after a statement of its transaction was answered
// busy has lost a conflict, whatever its code says: the frame runs it
// again, or answers busy where it may not, and only a failure with no busy
// statement keeps the body's code. Each run the case says loses its
// conflict for real: it reads a row, another connection changes that row
// and commits, and the run's own change of it is refused busy.
TEST_F(OperationFrameTest, a_code_of_its_own_after_a_busy_statement_is_a_lost_conflict) {
    constexpr int kOwn = 77, kAll = 1000;
    platform::Settings::set("Database", "dConflictRetries", "2");
    struct Unset {
        ~Unset() { platform::Settings::unset("Database", "dConflictRetries"); }
    } unset;
    struct Case {
        const char* what;
        bool callers;   // the body works in a transaction of the caller's
        int lost;       // runs that lose their conflict
        int failing;    // runs that answer kOwn (the others end with 0)
        FrameEnd end;   // CommitOrRollback: the failure's end() rolls back before the body answers
        bool outside;   // an outside effect before the answer
        int want;
        int runs;
    } cases[] = {
        {"lost once", false, 1, 1, FrameEnd::Commit, false, 0, 2},
        {"lost once, rolled back by the body's end", false, 1, 1, FrameEnd::CommitOrRollback, false, 0, 2},
        {"lost on every run", false, kAll, kAll, FrameEnd::Commit, false, DB_ERR_BUSY, 3},
        {"lost after an outside effect", false, 1, 1, FrameEnd::Commit, true, DB_ERR_BUSY, 1},
        {"lost in the caller's transaction", true, 1, 1, FrameEnd::Commit, false, DB_ERR_BUSY, 1},
        {"no conflict", false, 0, 1, FrameEnd::Commit, false, kOwn, 1},
        {"no conflict, rolled back by the body's end", false, 0, 1, FrameEnd::CommitOrRollback, false, kOwn, 1},
        {"no conflict in the caller's transaction", true, 0, 1, FrameEnd::Commit, false, kOwn, 1},
    };
    // The embedded engine's writer holds the file from its start and cannot
    // lose; the server's serialisable writer loses to a row committed after
    // its snapshot.
    const FrameOptions writer = FrameOptions().writes(testdb::onServer());
    auto other = owndb::open(path());
    ASSERT_TRUE(other);
    for (const Case& c : cases) {
        sql("DELETE FROM TstNamed");
        sql("INSERT INTO TstNamed (name, flags) VALUES ('seed', 0)");
        DBtran caller(false);
        caller.setWriteLockUpFront(false);
        if (c.callers) {
            ASSERT_EQ(0, caller.startTran()) << c.what;
        }
        int runs = 0;
        std::string e;
        const int rc = OperationFrame::run("Test::ownCode", c.callers ? &caller : nullptr, e,
                                           FrameOptions(writer).end(c.end), [&](OperationFrame& f) -> int {
            ++runs;
            if (int rc = f.begin()) return rc;
            TableWrapper<TstNamed, TstNamed_t> t(f.name(), f.tran());
            t.setWhere("name = 'seed'");
            if (runs <= c.lost) {
                EXPECT_EQ(0, f.fetchAll(t, [](const TstNamed_t&) {})) << c.what;
                const std::string change = "UPDATE TstNamed SET flags = " + std::to_string(8 + runs) + " WHERE name = 'seed'";
                EXPECT_EQ(krdb::engine::code::kOk, other->exec(change.c_str())) << c.what;
                EXPECT_EQ(DB_ERR_BUSY, t.rowUpdate("flags = 1")) << c.what;
            } else {
                EXPECT_EQ(0, t.rowUpdate("flags = 1")) << c.what;
            }
            if (c.outside) f.outsideEffect();
            return f.end(runs <= c.failing ? kOwn : 0);
        });
        EXPECT_EQ(c.want, rc) << c.what << ": " << e;
        EXPECT_EQ(c.runs, runs) << c.what;
        if (c.callers) caller.rollbackTran();
        EXPECT_EQ(std::vector<std::string>{c.want == 0 ? "1" : c.lost ? std::to_string(8 + c.runs) : "0"},
                  queryRows("SELECT flags FROM TstNamed WHERE name = 'seed'"))
            << c.what;
    }
}

// In/out arguments the options name are put back before each run again:
// every run starts from what the caller passed, and the caller gets what
// the last run left.
TEST_F(OperationFrameTest, restored_arguments_start_every_run_from_what_the_caller_passed) {
    struct Record {
        std::string name;
        std::list<int> ids;
    };
    std::string xml = "<request/>";
    long flags = 4;
    Record record{"given", {1}};
    std::string e;
    std::vector<std::string> seen;
    int runs = 0;
    const unsigned rc = OperationFrame::run("Test::restores", nullptr, e, FrameOptions().writes().restores(xml, flags, record),
                                            [&](OperationFrame& f) -> unsigned {
        ++runs;
        seen.push_back(xml + " " + std::to_string(flags) + " " + record.name + " " + std::to_string(record.ids.size()));
        xml = "<reply run=\"" + std::to_string(runs) + "\"/>";
        flags |= 1 << runs;
        record.name = "filled";
        record.ids.push_back(runs);
        if (int rc = f.begin()) return static_cast<unsigned>(rc);
        // Lost twice (nothing reaches the database), then through.
        return runs < 3 ? static_cast<unsigned>(DB_ERR_BUSY) : static_cast<unsigned>(f.end(0));
    });
    EXPECT_EQ(0u, rc) << e;
    EXPECT_EQ(std::vector<std::string>(3, "<request/> 4 given 1"), seen);
    EXPECT_EQ("<reply run=\"3\"/>", xml);
    EXPECT_EQ(4 | 8, flags);
    EXPECT_EQ("filled", record.name);
    EXPECT_EQ((std::list<int>{1, 3}), record.ids);
}

// Writers that lost a conflict together must not meet again at once: each
// thread, and each process, draws its own pauses before running again, each
// within its attempt's bound (8 ms, doubling with each attempt, at most 256).
TEST_F(OperationFrameTest, pauses_before_running_again_differ_between_threads_and_processes) {
    const long long kRuns = 6;
    platform::Settings::set("Database", "dConflictRetries", std::to_string(kRuns));
    struct Unset {
        ~Unset() { platform::Settings::unset("Database", "dConflictRetries"); }
    } unset;
    // An operation that loses a conflict on every run (nothing reaches the
    // database: the body returns before a statement), and the pauses it
    // drew, as the log (one capture for the process) tells them.
    auto losing = [](const char* name) {
        std::string err;
        return OperationFrame::run(name, nullptr, err, FrameOptions().writes(), [](OperationFrame& f) -> unsigned {
            if (int rc = f.begin()) return static_cast<unsigned>(rc);
            return DB_ERR_BUSY;
        });
    };
    auto drawn = [](const EvLogCapture& log, const std::string& name) {
        std::vector<int> pauses;
        for (const platform::EvLogLine& l : log.lines()) {
            int attempt = 0, ms = 0;
            if (l.source == name &&
                std::sscanf(l.text.c_str(), "lost a conflict with another writer: runs again (%d of at most %*d) after %d ms",
                            &attempt, &ms) == 2 &&
                attempt == static_cast<int>(pauses.size()) + 1)
                pauses.push_back(ms);
        }
        return pauses;
    };
    std::vector<int> first, second;
    {
        EvLogCapture log(3);
        unsigned rcA = 0, rcB = 0;
        std::thread a([&] { rcA = losing("PauseTest::first"); }), b([&] { rcB = losing("PauseTest::second"); });
        a.join();
        b.join();
        EXPECT_EQ(DB_ERR_BUSY, rcA);
        EXPECT_EQ(DB_ERR_BUSY, rcB);
        first = drawn(log, "PauseTest::first");
        second = drawn(log, "PauseTest::second");
    }
    // Another process: forked, its draws made on a thread of its own and sent back.
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        std::vector<int> own;
        std::thread t([&] {
            EvLogCapture log(3);
            if (losing("PauseTest::process") == DB_ERR_BUSY) own = drawn(log, "PauseTest::process");
        });
        t.join();
        std::string text;
        for (int ms : own) text += std::to_string(ms) + " ";
        const bool sent = write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<int> process;
    std::istringstream in(text);
    for (int ms; in >> ms;) process.push_back(ms);

    for (const auto* pauses : {&first, &second, &process}) {
        ASSERT_EQ(static_cast<size_t>(kRuns), pauses->size()) << "one pause before each run again";
        for (size_t i = 0; i < pauses->size(); ++i) {
            EXPECT_GE((*pauses)[i], 1) << "attempt " << i + 1;
            EXPECT_LE((*pauses)[i], std::min(8 << i, 256)) << "attempt " << i + 1;
        }
    }
    // Six draws alike by chance: about once in 2^33.
    EXPECT_NE(first, second) << "two threads drew the same pauses";
    EXPECT_NE(first, process) << "two processes drew the same pauses";
    EXPECT_NE(second, process) << "two processes drew the same pauses";
}

}  // namespace
