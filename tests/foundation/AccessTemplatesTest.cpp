// The cursor, table and procedure access templates on a real database:
// results, the open flag, the caller's err, traces and failure lines, with
// failures injected into the database stand-in.
#include "../platform/db/TestBindings.h"
#include "../support/TestDatabase.h"

#include "foundation/CursorWrapper.h"
#include "foundation/SprocWrapper.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"

#include <thread>

namespace {

using krdb::DBfault;
using Pairs = TableWrapper<TstPair, TstPair_t>;

class AccessTemplatesTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO TstPair (a, b, name) VALUES (1, 1, 'one'), (1, 2, 'two')");
    }
};

TEST_F(AccessTemplatesTest, fetch_loop_ends_with_100_closed_and_quiet) {
    platform::EvLogCapture cap(0);
    Pairs w("Test::read", nullptr);
    w.setWhere("a = %d", 1);
    std::string err;
    ASSERT_EQ(0, w.openCursor(&err));
    EXPECT_EQ(0, w.fetchCursor(true, &err));
    EXPECT_STREQ("one", w.getDataPtr()->name);
    EXPECT_EQ(0, w.fetchCursor(true, &err));
    EXPECT_EQ(100, w.fetchCursor(true, &err));
    EXPECT_FALSE(w.isOpen());
    EXPECT_EQ(0, w.closeCursor(&err));
    EXPECT_EQ("No data found", err);
    EXPECT_TRUE(cap.lines().empty());
}

TEST_F(AccessTemplatesTest, close_on_a_never_opened_wrapper_makes_no_call) {
    Pairs w("Test::read", nullptr);
    DBfault::failNth(DBfault::Close, 1);
    EXPECT_EQ(0, w.closeCursor(nullptr));
    DBfault::reset();
}

TEST_F(AccessTemplatesTest, failed_open_is_logged_and_closed_once_by_the_destructor) {
    platform::EvLogCapture cap(0);
    {
        Pairs w("Test::read", nullptr);
        DBfault::failNth(DBfault::Open, 1, DB_ERR_INJECTED, "cannot open");
        std::string err;
        EXPECT_EQ(DB_ERR_INJECTED, w.openCursor(&err));
        EXPECT_EQ("cannot open", err);
        EXPECT_TRUE(w.isOpen()) << "set even by a failed open";
        EXPECT_TRUE(cap.contains("Open Cursor on [TstPair] Table failed. Error [cannot open]", "Test::read"));
        DBfault::failNth(DBfault::Close, 1, DB_ERR_INJECTED, "cannot close");
    }
    EXPECT_EQ(1u, cap.count("Close Cursor on [TstPair] Table failed. Error [cannot close]"));
}

TEST_F(AccessTemplatesTest, failing_fetch_is_logged_with_query_params_and_closes) {
    platform::EvLogCapture cap(0);
    Pairs w("Test::read", nullptr);
    w.setWhere("a = %d", 1);
    ASSERT_EQ(0, w.openCursor(nullptr));
    DBfault::failNth(DBfault::Fetch, 1, DB_ERR_INJECTED, "fetch broke");
    std::string err;
    EXPECT_EQ(DB_ERR_INJECTED, w.fetchCursor(true, &err));
    EXPECT_FALSE(w.isOpen());
    EXPECT_TRUE(cap.contains("Fetch Cursor on [TstPair] Table failed. QueryParams [a = 1]. Error [fetch broke]"));
    // A later success keeps the failure's text.
    w.setWhere("a = 1");
    ASSERT_EQ(0, w.openCursor(nullptr));
    EXPECT_EQ("fetch broke", w.getErrorString());
}

TEST_F(AccessTemplatesTest, traces_by_kind_and_the_global_parameter_exemption) {
    platform::EvLogCapture cap(10);
    Pairs t("Test::op", nullptr);
    t.setWhere("a = %d", 1);
    EXPECT_TRUE(cap.contains("TABLE -> TstPair {a = 1}"));
    CursorWrapper<TstCursor, TstCursor_t> c("Test::op", nullptr, CURSOR);
    c.setWhere("x");
    EXPECT_TRUE(cap.contains("CURSOR ->  TstCursor {x}"));
    c.setQueryParams("flags = %d", 2);
    EXPECT_TRUE(cap.contains("CURSOR -> TstCursor {flags = 2}"));
    EXPECT_EQ("x", c.getCursor()->getWhere()) << "cursor parameters do not touch the condition";
    SprocWrapper<TstProc, TstProc_t> s("Test::op", nullptr);
    s.setQueryParams("id = %d", 3);
    EXPECT_TRUE(cap.contains("STORED PROC -> TstProc {id = 3}"));
    EXPECT_EQ("", s.getCursor()->getWhere());
    t.setQueryParams("b = %d", 2);
    EXPECT_EQ("b = 2", t.getCursor()->getWhere()) << "on a table it is the condition";
}

TEST_F(AccessTemplatesTest, percent_in_a_like_pattern_reaches_the_database_once) {
    sql("INSERT INTO TstPair (a, b, name) VALUES (2, 1, '+50%')");
    Pairs w("Test::op", nullptr);
    w.setWhere("name like '+%%'");
    EXPECT_EQ("name like '+%'", w.getCursor()->getWhere());
    int code = 0;
    EXPECT_EQ(1, w.getRowsInTable(code, true, nullptr));
}

TEST_F(AccessTemplatesTest, row_count_and_its_failure) {
    platform::EvLogCapture cap(0);
    Pairs w("Test::count", nullptr);
    w.setWhere("a = %d", 7);
    int code = -1;
    EXPECT_EQ(0, w.getRowsInTable(code, true, nullptr));
    EXPECT_TRUE(cap.lines().empty());
    DBfault::failNth(DBfault::Count, 1, DB_ERR_INJECTED, "count broke");
    std::string err;
    EXPECT_EQ(-1, w.getRowsInTable(code, true, &err));
    EXPECT_EQ(DB_ERR_INJECTED, code);
    EXPECT_EQ("count broke", err);
    EXPECT_TRUE(cap.contains("Fetch numRows on [TstPair] Table failed. QueryParams [a = 7]. Error [count broke]"));
}

TEST_F(AccessTemplatesTest, insert_update_delete_round_trip_with_their_codes) {
    platform::EvLogCapture cap(9);
    std::string err;
    {
        Pairs w("Test::write", nullptr);
        w.getDataPtr()->a = 5;
        w.getDataPtr()->b = 5;
        std::strcpy(w.getDataPtr()->name, "five");
        ASSERT_EQ(0, w.rowInsert(true, &err));
        EXPECT_EQ(DB_DUPLICATE_KEY, w.rowInsert(true, &err));
        EXPECT_TRUE(cap.contains("Insert into [TstPair] table failed. Error ["));
    }
    Pairs u("Test::write", nullptr);
    u.setWhere("a = %d", 5);
    EXPECT_EQ(0, u.rowUpdate("name = N'%s'", krdb::sqlText("it's 100%").c_str()));
    EXPECT_TRUE(cap.contains("rowUpdate : Table TstPair {name = N'it''s 100%'}"));
    u.setWhere("a = %d", 9);
    EXPECT_EQ(100, u.rowUpdate("name = 'x'"));
    EXPECT_EQ("No data found", u.getErrorString());
    EXPECT_FALSE(cap.contains("Update [TstPair] table failed"));
    EXPECT_EQ(100, u.rowDelete(&err));
    EXPECT_EQ("No data found", err);
    EXPECT_TRUE(cap.contains(" rowDelete : Table TstPair {a = 9}"));
    u.setWhere("name = N'%s'", krdb::sqlText("IT'S 100%").c_str());
    EXPECT_EQ(0, u.rowDelete(&err)) << "found by its apostrophe, case-blind";
}

TEST_F(AccessTemplatesTest, apostrophe_in_a_name_cannot_change_the_statement) {
    Pairs w("Test::op", nullptr);
    std::string evil = "x' OR '1'='1";
    w.setWhere("name = '%s'", krdb::sqlText(evil).c_str());
    int code = 0;
    EXPECT_EQ(0, w.getRowsInTable(code, true, nullptr));
    w.setWhere("name like '%s%%'", krdb::sqlLikeLiteral("o_").c_str());
    EXPECT_EQ(0, w.getRowsInTable(code, true, nullptr)) << "the underscore is literal";
}

TEST_F(AccessTemplatesTest, order_and_top_shape_the_next_read) {
    Pairs w("Test::op", nullptr);
    w.setOrderBy("");
    EXPECT_EQ("a, b", w.getTable()->getOrderBy());
    w.setOrderBy("b DESC");
    w.setTop(1);
    w.setWhere("a = 1");
    ASSERT_EQ(0, w.openCursor(nullptr));
    ASSERT_EQ(0, w.fetchCursor(true, nullptr));
    EXPECT_STREQ("two", w.getDataPtr()->name);
    EXPECT_EQ(100, w.fetchCursor(true, nullptr));
}

class ProcedureTemplateTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        procedure("TstXmlProc", "@n int",
                  "IF @n > 0 SELECT '<r n=\"' + LTRIM(STR(@n)) + '\"/>' AS xml");
        procedure("TstProc", "@id int, @a nvarchar(64), @b nvarchar(64)",
                  "SELECT @id AS o_id, @a + '|' + @b AS o_text");
    }
};

TEST_F(ProcedureTemplateTest, xml_result_with_and_without_rows) {
    platform::EvLogCapture cap(10);
    SprocWrapper<TstXmlProc, TstXmlProc_t> s("Test::xml", nullptr);
    s.setQueryParams("n = %d", 3);
    s.getCursor()->setValues(3);
    std::string out = "untouched", err;
    ASSERT_EQ(0, s.getXMLFromCursor(out, &err, false, true)) << err;
    EXPECT_EQ("<?xml version='1.0' encoding='utf-8' ?><r n=\"3\"/>", out);
    EXPECT_TRUE(cap.contains("STORED PROC -> TstXmlProc {n = 3}"));
    SprocWrapper<TstXmlProc, TstXmlProc_t> empty("Test::xml", nullptr);
    empty.getCursor()->setValues(0);
    out = "untouched";
    EXPECT_EQ(0, empty.getXMLFromCursor(out, &err, false, true));
    EXPECT_EQ("untouched", out);
    SprocWrapper<TstXmlProc, TstXmlProc_t> v11("Test::xml", nullptr);
    v11.getCursor()->setValues(1);
    ASSERT_EQ(0, v11.getXMLFromCursor(out, &err, true, false));
    EXPECT_EQ("<r n=\"1\"/>", out);
    DBfault::failNth(DBfault::Open, 1, DB_ERR_INJECTED, "proc failed");
    EXPECT_EQ(-1, v11.getXMLFromCursor(out, &err, false, true));
    EXPECT_EQ("proc failed", err);
}

TEST_F(ProcedureTemplateTest, procedure_rows_on_both_parameter_paths) {
    int saved = DBtable::b_newDBBase;
    for (int mode : {1, 0}) {
        DBtable::b_newDBBase = mode;
        SprocWrapper<TstProc, TstProc_t> s("Test::proc", nullptr);
        s.getCursor()->setValues(4, "a'b", "c");
        std::string err;
        ASSERT_EQ(0, s.openCursor(&err)) << err;
        ASSERT_EQ(0, s.fetchCursor(true, &err));
        EXPECT_EQ(4, s.getDataPtr()->o_id);
        EXPECT_STREQ("a'b|c", s.getDataPtr()->o_text);
        EXPECT_EQ(100, s.fetchCursor(true, &err));
    }
    DBtable::b_newDBBase = saved;
}

// A procedure's binding that its thread keeps after a call serves the next
// call as a new binding would: registered with that call's transaction only
// while the call runs, its row cleared (a call without rows leaves nothing of
// an earlier row), no failure text or inputs of an earlier call, the
// registration failure logged as a new binding logs it. Two calls of one
// procedure at once each have a binding of their own, and a thread that
// ends frees the one it kept.
TEST_F(ProcedureTemplateTest, a_kept_procedure_binding_serves_each_call_as_a_new_one) {
    procedure("TstKinds", "@i int, @b bigint, @s nvarchar(16)",
              "IF @i > 0 SELECT @i AS o_i, @b AS o_b, @s AS o_s");
    using Kinds = SprocWrapper<TstKinds, TstKinds_t>;
    const struct {
        int i;
        long long b;
        const char* s;
        bool failOpen;
        int rc;           // of the open and one fetch
        long long o_i;    // the row after them
        const char* o_s;
        const char* err;  // the text of the fetch's code as the binding gives it
    } calls[] = {
        {7, 70, "seven", false, 0, 7, "seven", "Success"},
        {0, 1, "none", false, 100, 0, "", "No data found"},
        {8, 80, "eight", true, DB_ERR_INJECTED, 0, "", "kept binding broke"},
        {9, 90, "nine", false, 0, 9, "nine", "Success"},
        {0, 2, "none", false, 100, 0, "", "No data found"},
        {5, 50, "five", false, 0, 5, "five", "Success"},
    };
    DBtran tran;
    for (const auto& c : calls) {
        SCOPED_TRACE(c.s);
        {
            Kinds k("Test::kinds", &tran);
            EXPECT_EQ(1u, tran.objectCount());
            EXPECT_EQ(0u, k.getCursor()->boundInputCount());
            EXPECT_EQ(0, k.getDataPtr()->o_i);
            EXPECT_STREQ("", k.getDataPtr()->o_s);
            k.getCursor()->setValues(c.i, c.b, c.s);
            if (c.failOpen) DBfault::failNth(DBfault::Open, 1, DB_ERR_INJECTED, "kept binding broke");
            std::string err;
            int rc = k.openCursor(&err);
            if (rc == 0) rc = k.fetchCursor(true, &err);
            EXPECT_EQ(c.rc, rc);
            EXPECT_EQ(c.o_i, k.getDataPtr()->o_i);
            EXPECT_STREQ(c.o_s, k.getDataPtr()->o_s);
            EXPECT_STREQ(c.err, k.getCursor()->getErrorStr(rc));
            if (rc == 0) {
                EXPECT_STREQ("No data found", k.getCursor()->getErrorStr(100));
            }
        }
        EXPECT_EQ(0u, tran.objectCount());
        DBfault::reset();
    }

    // The registration failure of a kept binding's new use is logged as a new one's.
    {
        platform::EvLogCapture cap(0);
        DBfault::failNth(DBfault::AddObject, 1);
        Kinds k("Test::kinds", &tran);
        DBfault::reset();
        EXPECT_EQ(1u, cap.count("TstKinds Constructor [0x"));
        EXPECT_EQ(0u, tran.objectCount());
    }

    // Two at once, the second made while the kept one is in use, and each
    // kept or freed after: every one answers for its own inputs.
    for (int round = 0; round < 2; ++round) {
        Kinds outer("Test::kinds", &tran), inner("Test::kinds", &tran);
        EXPECT_NE(outer.getCursor(), inner.getCursor());
        EXPECT_EQ(2u, tran.objectCount());
        outer.getCursor()->setValues(1, 10, "outer");
        inner.getCursor()->setValues(2, 20, "inner");
        ASSERT_EQ(0, outer.openCursor(nullptr));
        ASSERT_EQ(0, inner.openCursor(nullptr));
        ASSERT_EQ(0, inner.fetchCursor(true, nullptr));
        ASSERT_EQ(0, outer.fetchCursor(true, nullptr));
        EXPECT_STREQ("outer", outer.getDataPtr()->o_s);
        EXPECT_STREQ("inner", inner.getDataPtr()->o_s);
        EXPECT_EQ(20, inner.getDataPtr()->o_b);
    }
    EXPECT_EQ(0u, tran.objectCount());

    // A thread that calls the procedure and ends frees the binding it kept.
    std::thread([&] {
        Kinds k("Test::kinds", nullptr);
        k.getCursor()->setValues(3, 30, "thread");
        EXPECT_EQ(0, k.openCursor(nullptr));
        EXPECT_EQ(0, k.fetchCursor(true, nullptr));
        EXPECT_STREQ("thread", k.getDataPtr()->o_s);
    }).join();
}

// With the parameter trace off, a procedure's or cursor's parameter text is
// formatted only when a line asks for it: the failure line and the text read
// back are those the arguments gave when they were set, a text argument
// changed afterwards included, and a table's text is its condition at once.
TEST_F(ProcedureTemplateTest, a_parameter_text_set_while_untraced_reads_as_formatted_when_set) {
    platform::EvLogCapture cap(0);
    char name[16] = "a'b";
    SprocWrapper<TstProc, TstProc_t> s("Test::proc", nullptr);
    s.setQueryParams("id = %d, a = %s, big = %lld, ratio = %.2f, %5s|%-4d|%%", 4, name, -9000000000LL, 0.5, "x", 7);
    std::strcpy(name, "changed");
    s.getCursor()->setValues(4, "a'b", "c");
    ASSERT_EQ(0, s.openCursor(nullptr));
    DBfault::failNth(DBfault::Fetch, 1, DB_ERR_INJECTED, "fetch broke");
    EXPECT_EQ(DB_ERR_INJECTED, s.fetchCursor(true, nullptr));
    const char* shown = "id = 4, a = a'b, big = -9000000000, ratio = 0.50,     x|7   |%";
    EXPECT_TRUE(cap.contains(std::string("Fetch Cursor on [TstProc] SProcedure failed. QueryParams [") + shown +
                             "]. Error [fetch broke]"));
    EXPECT_EQ(shown, s.getQueryParams());
    // Set again: the newer text replaces the held one.
    s.setQueryParams("id = %u", 5u);
    EXPECT_EQ("id = 5", s.getQueryParams());
    Pairs t("Test::proc", nullptr);
    t.setQueryParams("a = %d", 1);
    EXPECT_EQ("a = 1", t.getCursor()->getWhere());
    EXPECT_EQ("a = 1", t.getQueryParams());
}

// Each kind of input reaches the procedure as its own kind of value: the
// numbers as numbers, a text of digits as that text (its leading zeros kept,
// not read as a number).
TEST_F(ProcedureTemplateTest, typed_inputs_reach_the_procedure_as_numbers_or_texts_by_their_kind) {
    procedure("TstKinds", "@i int, @b bigint, @s nvarchar(16)",
              "SELECT @i + @i AS o_i, @b + @b AS o_b, @s + @s AS o_s");
    int saved = DBtable::b_newDBBase;
    DBtable::b_newDBBase = 1;
    TstKinds p(nullptr);
    p.setValues(42, -9000000000LL, "007");
    const int rc = p.openCursor();
    DBtable::b_newDBBase = saved;
    ASSERT_EQ(0, rc) << p.getErrorStr(rc);
    ASSERT_EQ(0, p.fetchCursor(true));
    EXPECT_EQ(84, p.getDataPtr()->o_i);
    EXPECT_EQ(-18000000000LL, p.getDataPtr()->o_b);
    EXPECT_STREQ("007007", p.getDataPtr()->o_s);
}

}  // namespace
