// Prepared statements reused by the database stand-in, constants bound as
// parameters, and table results read row by row, on a real database file:
// results stay right after a schema step, across connections, after a failed
// statement and with literals of every kind; a write on the connection of an
// open result leaves that result's rows as they were when it was opened.
#include "TestBindings.h"
#include "../../support/TestDatabase.h"

#include "db/layer/DBconnection.h"
#include "db/layer/DBtran.h"
#include "foundation/SprocWrapper.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Two results in one batch: the rows of the first flag, then every row from
// a flag on; and a result whose conversion fails on the row of one flag.
#define TstTwoResults_COLUMNS(COL) COL(id, i) COL(name, s64)
KRDB_CURSOR(TstTwoResults, "TstTwoResults", "i",
            "SET NOCOUNT ON\nselect id, name from TstNamed where flags = 1\n"
            "select id, name from TstNamed where flags >= %d order by id\nSET NOCOUNT OFF")
#define TstFailsLater_COLUMNS(COL) COL(id, i) COL(name, s64)
KRDB_CURSOR(TstFailsLater, "TstFailsLater", "i",
            "select id, CAST(CASE WHEN flags = %d THEN 'x' ELSE '1' END AS int) from TstNamed order by id")
// The same two as procedures.
#define TstTwoResultsProc_COLUMNS(COL) COL(id, i) COL(name, s64)
KRDB_PROCEDURE(TstTwoResultsProc, "TstTwoResultsProc", "00010001000200010000", "i")
#define TstFailsLaterProc_COLUMNS(COL) COL(id, i) COL(name, s64)
KRDB_PROCEDURE(TstFailsLaterProc, "TstFailsLaterProc", "00010001000200010000", "i")

namespace {

class StatementReuseTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO TstNamed (name, flags) VALUES ('alpha', 1), ('O''Brien', 2), ('gamma', 3)");
    }

    // "name:flags" of every row a binding's result delivers, in order.
    static std::string rows(TstNamed& t) {
        std::string s;
        if (t.openCursor() != 0) return "open failed: " + std::string(t.getErrorStr(DB_ERR_SQLITE_BASE));
        while (t.fetchCursor() == 0)
            s += (s.empty() ? "" : " ") + std::string(t.getDataPtr()->name) + ":" + std::to_string(t.getDataPtr()->flags);
        t.closeCursor();
        return s;
    }

    static size_t preparedOnThreadConnection() {
        std::string err;
        krdb::PooledConnection* c = krdb::threadConnection(err);
        return c ? c->statements().prepared() : 0;
    }
};

TEST_F(StatementReuseTest, conditions_differing_in_constants_share_one_prepared_statement) {
    TstNamed r(nullptr);
    r.setWhere("flags = %d", 1);
    ASSERT_EQ("alpha:1", rows(r));
    size_t prepared = preparedOnThreadConnection();
    for (int f : {2, 3, 4}) {
        r.setWhere("flags = %d", f);
        rows(r);
    }
    r.setWhere("flags = 3");
    EXPECT_EQ("gamma:3", rows(r));
    EXPECT_EQ(prepared, preparedOnThreadConnection());
}

TEST_F(StatementReuseTest, one_binding_read_again_after_each_change_of_its_texts_reads_what_they_say_now) {
    // One binding keeps its last translated condition and ordering: every
    // change of the condition, the ordering or the row limit must show, and
    // a text set again must read as it did.
    struct Step {
        const char* where;  // null: left as it is
        const char* order;  // null: left as it is
        int top;
        const char* rows;   // "!" : the open fails
        int count;          // rows the condition counts (-1: the count fails)
    };
    const Step steps[] = {
        {"flags >= 2", "id", 0, "O'Brien:2 gamma:3", 2},
        {nullptr, nullptr, 0, "O'Brien:2 gamma:3", 2},
        {"flags >= 2", "id", 0, "O'Brien:2 gamma:3", 2},
        {"flags >= 3", nullptr, 0, "gamma:3", 1},
        {"  flags >= 2  ", nullptr, 0, "O'Brien:2 gamma:3", 2},
        {"nosuchcolumn = 1", nullptr, 0, "!", -1},
        {"flags >= 2", "flags DESC", 0, "gamma:3 O'Brien:2", 2},
        {nullptr, nullptr, 1, "gamma:3", 2},
        {"", "id", 0, "alpha:1 O'Brien:2 gamma:3", 3},
        {"name = 'alpha'", nullptr, 0, "alpha:1", 1},
        {"name = N'ALPHA  '", nullptr, 0, "alpha:1", 1},
        {"flags = '2'", nullptr, 0, "O'Brien:2", 1},
        {"flags = 2.0", nullptr, 0, "O'Brien:2", 1},
        {"flags = -2 OR flags >= 1", "name DESC", 0, "O'Brien:2 gamma:3 alpha:1", 3},
        {"   ", "", 0, "alpha:1 O'Brien:2 gamma:3", 3},
    };
    TstNamed r(nullptr);
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(++n));
        if (s.where) r.setWhere("%s", s.where);
        if (s.order) r.setOrderBy(s.order);
        r.setTop(s.top);
        std::string got = rows(r);
        if (std::string(s.rows) == "!") {
            EXPECT_EQ(0u, got.find("open failed")) << got;
        } else if (s.order && !*s.order) {
            EXPECT_EQ(3u, static_cast<size_t>(std::count(got.begin(), got.end(), ':'))) << got;  // any order
        } else {
            EXPECT_EQ(s.rows, got);
        }
        int code = 0;
        EXPECT_EQ(s.count, r.getRowsInTable(&code, true));
    }
    // A change and a removal on the condition last read.
    r.setWhere("name = N'gamma'");
    r.setOrderBy("id");
    ASSERT_EQ("gamma:3", rows(r));
    ASSERT_EQ(0, r.rowUpdate("flags = 30"));
    EXPECT_EQ("gamma:30", rows(r));
    r.setWhere("flags = 30");
    ASSERT_EQ(0, r.rowDelete());
    r.setWhere("%s", "");  // an empty condition: every row
    EXPECT_EQ("alpha:1 O'Brien:2", rows(r));
}

TEST_F(StatementReuseTest, conditions_met_before_on_the_thread_read_right_on_new_bindings_and_after_many_others) {
    // A thread keeps the translations of the texts it read lately, a bounded
    // number of them: each text must read its own rows on a new binding, as
    // a condition or as an ordering, however many others came between.
    sql("WITH RECURSIVE n(k) AS (SELECT 10 UNION ALL SELECT k + 1 FROM n WHERE k < 709) "
        "INSERT INTO TstNamed (name, flags) SELECT 'row' || k, k FROM n");
    auto flagsOf = [](const char* where, const char* order) {
        TstNamed r(nullptr);
        r.setWhere("%s", where);
        r.setOrderBy(order);
        std::string s;
        if (r.openCursor() != 0) return std::string("open failed");
        while (r.fetchCursor() == 0) s += (s.empty() ? "" : " ") + std::to_string(r.getDataPtr()->flags);
        return s;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int k = 10; k < 709; ++k) {
            std::string where = "name = N'row" + std::to_string(k) + "' OR flags = " + std::to_string(k + 1);
            ASSERT_EQ(std::to_string(k) + " " + std::to_string(k + 1), flagsOf(where.c_str(), "flags")) << where;
        }
    }
    // The same text as a condition (a constant, lifted into a parameter)
    // and as an ordering (an ordinal: the second column, name): two translations.
    // A bare number as a condition: the embedded engine takes it (true);
    // the server refuses a condition that is no comparison, as T-SQL does.
    const std::string asCondition = flagsOf("2", "id");
    if (testdb::onServer()) EXPECT_EQ("open failed", asCondition);
    else EXPECT_NE("open failed", asCondition);
    EXPECT_EQ("1 3 2", flagsOf("flags < 4", "2"));
    // A text that fails is read again each time, and fails each time.
    for (int i = 0; i < 2; ++i) EXPECT_EQ("open failed", flagsOf("nosuchcolumn = 3", "id")) << i;
    EXPECT_EQ("3", flagsOf("flags = 3", "id"));
    // Another thread reads the same texts with its own translations.
    std::string other;
    std::thread([&] { other = flagsOf("name = N'row10' OR flags = 11", "flags"); }).join();
    EXPECT_EQ("10 11", other);
}

TEST_F(StatementReuseTest, conditions_with_collated_searches_and_date_counts_share_one_statement_per_form) {
    struct Form {
        const char* first;
        const char* firstRows;
        const char* second;
        const char* secondRows;
    };
    const Form forms[] = {
        {"CHARINDEX('B' COLLATE Latin1_General_BIN, name) > 0", "O'Brien:2",
         "CHARINDEX('b' COLLATE Latin1_General_BIN, name) > 0", ""},
        {"DATEDIFF(day, '2020-01-01', '2020-01-02') = flags", "alpha:1",
         "DATEDIFF(day, '2020-01-01', '2020-01-04') = flags", "gamma:3"},
        {"name LIKE '[a-b]%'", "alpha:1", "name LIKE '[f-h]%'", "gamma:3"},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.first);
        TstNamed r(nullptr);
        r.setWhere("%s", f.first);
        EXPECT_EQ(f.firstRows, rows(r));
        size_t prepared = preparedOnThreadConnection();
        r.setWhere("%s", f.second);
        EXPECT_EQ(f.secondRows, rows(r));
        EXPECT_EQ(prepared, preparedOnThreadConnection());
    }
}

TEST_F(StatementReuseTest, literals_of_every_kind_select_the_right_rows) {
    sql("INSERT INTO TstNamed (name, flags) VALUES ('\xC3\xBCml\xC3\xA4ut', -5), ('big', 2147483647), ('neg', -2147483648), ('nul', NULL)");
    sql("INSERT INTO tstAllCodes (id, big, heap) VALUES (1, 9223372036854775807, NULL), (2, -9223372036854775808, 'x'), "
        "(12, 9000000000123, 'y')");
    struct Case {
        const char* where;
        const char* expected;
    };
    const Case named[] = {
        {"name = 'O''Brien'", "O'Brien:2"},
        {"name = N'o''brien  '", "O'Brien:2"},  // the server's collation: case and trailing blanks
        {"name = N'\xC3\x9CML\xC3\x84UT'", "\xC3\xBCml\xC3\xA4ut:-5"},
        {"flags = -5", "\xC3\xBCml\xC3\xA4ut:-5"},
        {"flags = 2147483647 OR flags = -2147483648", "big:2147483647 neg:-2147483648"},
        {"flags IS NULL", "nul:0"},
        {"flags = NULL", ""},
        {"flags IN (1, -5) AND name <> ''", "alpha:1 \xC3\xBCml\xC3\xA4ut:-5"},
        {"flags - 1 = 1", "O'Brien:2"},
        {"name LIKE 'ga%' OR flags = 1.0", "alpha:1 gamma:3"},
        {"'abc' = 'ABC' AND flags = 3", "gamma:3"},
        // An int too long for the varchar shows '*', it is not cut.
        {"CAST(flags AS VARCHAR(1)) = '*' AND flags > 3", "big:2147483647"},
        {"CAST(flags AS VARCHAR(1)) = '2' AND flags > 1", "O'Brien:2"},
        {"name = (SELECT TOP 1 name FROM TstNamed WHERE flags < 0 ORDER BY flags)", "neg:-2147483648"},
        {"flags = 3 ORDER BY 1", ""},  // not a condition: refused, see below
    };
    for (const auto& c : named) {
        TstNamed r(nullptr);
        r.setWhere("%s", c.where);
        r.setOrderBy("id");
        if (std::strstr(c.where, "ORDER BY 1")) {
            EXPECT_NE(0, r.openCursor()) << c.where;
            continue;
        }
        EXPECT_EQ(c.expected, rows(r)) << c.where;
    }
    const Case codes[] = {
        {"big = 9223372036854775807", "1"},
        {"big = -9223372036854775808", "2"},
        {"big = 9000000000123 AND heap = N'y'", "12"},
        {"heap IS NULL", "1"},
        {"big < -1", "2"},
    };
    for (const auto& c : codes) {
        TstAllCodes r(nullptr);
        r.setWhere("%s", c.where);
        std::string ids;
        ASSERT_EQ(0, r.openCursor()) << c.where;
        while (r.fetchCursor() == 0) ids += (ids.empty() ? "" : " ") + std::to_string(r.getDataPtr()->id);
        r.closeCursor();
        EXPECT_EQ(c.expected, ids) << c.where;
    }
}

TEST_F(StatementReuseTest, values_of_another_type_in_a_number_column_read_as_before) {
    if (testdb::onServer()) GTEST_SKIP() << "a number column holding a text is the embedded engine's own typing";
    sql("DELETE FROM TstNamed; INSERT INTO TstNamed (name, flags) VALUES ('text', '12abc'), ('real', 2.9), "
        "('negreal', -3.9), ('null', NULL), ('word', 'abc')");
    TstNamed r(nullptr);
    r.setOrderBy("id");
    // Read row by row and, after a write on the same connection, from memory: the same values.
    EXPECT_EQ("text:12 real:2 negreal:-3 null:0 word:0", rows(r));
    DBtran t;
    ASSERT_EQ(0, t.startTran());
    TstNamed list(&t), w(&t);
    list.setOrderBy("id");
    ASSERT_EQ(0, list.openCursor());
    w.setWhere("name = 'nobody'");
    EXPECT_EQ(DB_NO_DATA, w.rowDelete());  // the list now reads from memory
    std::string got;
    while (list.fetchCursor() == 0)
        got += (got.empty() ? "" : " ") + std::string(list.getDataPtr()->name) + ":" + std::to_string(list.getDataPtr()->flags);
    EXPECT_EQ("text:12 real:2 negreal:-3 null:0 word:0", got);
    ASSERT_EQ(0, t.rollbackTran());
}

TEST_F(StatementReuseTest, orderings_and_set_lists_keep_their_meaning) {
    TstNamed r(nullptr);
    r.setOrderBy("2 DESC");  // an ordinal: the second column
    EXPECT_EQ("O'Brien:2 gamma:3 alpha:1", rows(r));  // by name, ignoring case
    TstNamed u(nullptr);
    u.setWhere("name = N'alpha'");
    ASSERT_EQ(0, u.rowUpdate("name = N'it''s', flags = -7"));
    u.setWhere("flags = %d", -7);
    EXPECT_EQ("it's:-7", rows(u));
    u.setWhere("name = 'nobody'");
    EXPECT_EQ(DB_NO_DATA, u.rowUpdate("flags = 0"));
}

TEST_F(StatementReuseTest, a_kept_statement_reads_right_after_a_schema_step) {
    TstNamed r(nullptr);
    r.setWhere("flags >= 2");
    r.setOrderBy("id");
    ASSERT_EQ("O'Brien:2 gamma:3", rows(r));
    // The table is made again with its columns in another order and other rows.
    sql("DROP TABLE TstNamed; CREATE TABLE TstNamed (flags INTEGER, name TEXT COLLATE KRNOCASE UNIQUE, "
        "id INTEGER PRIMARY KEY AUTOINCREMENT); INSERT INTO TstNamed (flags, name) VALUES (5, 'new'), (1, 'old')");
    EXPECT_EQ("new:5", rows(r));
    TstNamed w(nullptr);
    std::strcpy(w.getDataPtr()->name, "added");
    w.getDataPtr()->flags = 9;
    ASSERT_EQ(0, w.rowInsert(true));
    EXPECT_EQ(3, w.getDataPtr()->id);
    EXPECT_EQ("new:5 added:9", rows(r));
}

TEST_F(StatementReuseTest, one_statement_text_on_two_connections_reads_what_each_sees) {
    DBtran t;
    ASSERT_EQ(0, t.startTran());
    TstNamed w(&t);
    w.setWhere("name = N'gamma'");
    ASSERT_EQ(0, w.rowUpdate("flags = 30"));
    TstNamed inside(&t), outside(nullptr), dirty(nullptr);
    dirty.setIsolationType(4);  // reads through the thread's open transaction
    for (TstNamed* r : {&inside, &outside, &dirty}) r->setWhere("name = N'gamma'");
    EXPECT_EQ("gamma:30", rows(inside));
    EXPECT_EQ("gamma:3", rows(outside));
    EXPECT_EQ("gamma:30", rows(dirty));
    ASSERT_EQ(0, t.commitTran());
    EXPECT_EQ("gamma:30", rows(outside));
}

TEST_F(StatementReuseTest, a_failed_statement_leaves_its_kept_statement_usable) {
    TstNamed w(nullptr);
    std::strcpy(w.getDataPtr()->name, "alpha");
    EXPECT_EQ(DB_DUPLICATE_UNIQUE, w.rowInsert(true));
    std::strcpy(w.getDataPtr()->name, "delta");
    w.getDataPtr()->flags = 4;
    ASSERT_EQ(0, w.rowInsert(true));
    TstNamed r(nullptr);
    r.setWhere("flags = 4");
    EXPECT_EQ("delta:4", rows(r));
    r.setWhere("nosuchcolumn = 4");
    EXPECT_NE(0, r.openCursor());
    r.setWhere("flags = 1");
    EXPECT_EQ("alpha:1", rows(r));
    // A runtime failure half-way through a result, then the same statement again.
    r.setWhere("1 / (flags - 2) >= 0 OR flags = 2");
    r.setOrderBy("id");
    std::string got = rows(r);
    r.setWhere("flags = 2");
    EXPECT_EQ("O'Brien:2", rows(r)) << "after: " << got;
}

TEST_F(StatementReuseTest, a_write_while_a_result_is_open_leaves_its_rows_as_at_open) {
    for (bool inTransaction : {true, false}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "on no transaction");
        sql("DELETE FROM TstNamed; INSERT INTO TstNamed (name, flags) VALUES ('a', 1), ('b', 2), ('c', 3)");
        DBtran t;
        if (inTransaction) {
            ASSERT_EQ(0, t.startTran());
        }
        DBtran* tran = inTransaction ? &t : nullptr;
        TstNamed list(tran);
        list.setOrderBy("id");
        ASSERT_EQ(0, list.openCursor());
        ASSERT_EQ(0, list.fetchCursor());
        EXPECT_STREQ("a", list.getDataPtr()->name);
        // Every row changed, one removed and one added while the list is open.
        TstNamed w(tran);
        w.setWhere("flags > 0");
        ASSERT_EQ(0, w.rowUpdate("flags = flags + 10"));
        w.setWhere("name = 'c'");
        ASSERT_EQ(0, w.rowDelete());
        std::strcpy(w.getDataPtr()->name, "d");
        w.getDataPtr()->flags = 4;
        ASSERT_EQ(0, w.rowInsert(true));
        std::string rest;
        while (list.fetchCursor() == 0)
            rest += std::string(list.getDataPtr()->name) + ":" + std::to_string(list.getDataPtr()->flags) + " ";
        EXPECT_EQ("b:2 c:3 ", rest);
        if (inTransaction) {
            ASSERT_EQ(0, t.commitTran());
        }
        TstNamed after(nullptr);
        EXPECT_EQ("a:11 b:12 d:4", [&] {
            std::string s;
            after.setOrderBy("name");
            if (after.openCursor() != 0) return std::string("open failed");
            while (after.fetchCursor() == 0)
                s += (s.empty() ? "" : " ") + std::string(after.getDataPtr()->name) + ":" +
                     std::to_string(after.getDataPtr()->flags);
            return s;
        }()) << "the writes are committed";
    }
}

TEST_F(StatementReuseTest, an_open_result_outlives_the_end_of_its_transaction) {
    DBtran t;
    ASSERT_EQ(0, t.startTran());
    TstNamed list(&t);
    list.setOrderBy("id");
    ASSERT_EQ(0, list.openCursor());
    ASSERT_EQ(0, list.fetchCursor());
    ASSERT_EQ(0, t.rollbackTran());
    std::string rest;
    while (list.fetchCursor() == 0) rest += std::string(list.getDataPtr()->name) + " ";
    EXPECT_EQ("O'Brien gamma ", rest);
}

TEST_F(StatementReuseTest, a_read_on_no_transaction_sees_data_committed_while_another_result_is_open) {
    TstNamed list(nullptr);
    list.setOrderBy("id");
    ASSERT_EQ(0, list.openCursor());
    ASSERT_EQ(0, list.fetchCursor());
    {
        DBtran t;
        ASSERT_EQ(0, t.startTran());
        TstNamed w(&t);
        std::strcpy(w.getDataPtr()->name, "late");
        ASSERT_EQ(0, w.rowInsert(true));
        ASSERT_EQ(0, t.commitTran());
    }
    TstNamed r(nullptr);
    r.setWhere("name = 'late'");
    EXPECT_EQ("late:0", rows(r));
    std::string rest;
    while (list.fetchCursor() == 0) rest += std::string(list.getDataPtr()->name) + " ";
    EXPECT_EQ("O'Brien gamma ", rest) << "the open result keeps the rows of its open";
}

TEST_F(StatementReuseTest, procedure_calls_on_both_parameter_paths_reuse_their_statements) {
    procedure("TstProc", "@id int, @a nvarchar(64), @b nvarchar(64)",
              "SELECT id AS o_id, name + @b AS o_text FROM TstNamed WHERE flags = @id AND name <> @a");
    for (int path : {1, 0}) {
        SCOPED_TRACE(path ? "typed inputs" : "values clause");
        DBtable::b_newDBBase = path;
        size_t prepared = 0;
        for (int call = 0; call < 3; ++call) {
            SprocWrapper<TstProc, TstProc_t> p("Test::proc", nullptr);
            p.getCursor()->setValues(2, "x'y", "!");
            ASSERT_EQ(0, p.openCursor(nullptr));
            ASSERT_EQ(0, p.fetchCursor(true, nullptr));
            EXPECT_STREQ("O'Brien!", p.getDataPtr()->o_text);
            p.closeCursor(nullptr);
            if (call == 0) prepared = preparedOnThreadConnection();
        }
        EXPECT_EQ(prepared, preparedOnThreadConnection());
        DBtable::b_newDBBase = 1;
    }
}

TEST_F(StatementReuseTest, a_body_with_a_cursor_a_joined_update_and_a_joined_delete_reuses_its_statements) {
    procedure("TstProc", "@id int, @a nvarchar(64), @b nvarchar(64)",
              "DECLARE @n int = 0, @f int\n"
              "DECLARE c CURSOR LOCAL FAST_FORWARD FOR SELECT flags FROM TstNamed WHERE flags >= @id ORDER BY id "
              "FOR UPDATE OF flags\n"
              "OPEN c FETCH NEXT FROM c INTO @f\n"
              "WHILE @@FETCH_STATUS = 0 BEGIN\n"
              "  SET @n = @n + @f * DATEDIFF(day, '2020-01-01', '2020-01-03')\n"
              "  FETCH NEXT FROM c INTO @f\n"
              "END\n"
              "CLOSE c DEALLOCATE c\n"
              "UPDATE x SET flags = y.flags FROM TstNamed x JOIN TstNamed y ON y.id = x.id WHERE x.flags = @id\n"
              "DELETE x OUTPUT deleted.id, y.name FROM TstNamed x JOIN TstNamed y ON y.id = x.id WHERE x.flags < 0\n"
              "SELECT @n AS o_id, @a + @b AS o_text");
    size_t prepared = 0;
    for (int call = 0; call < 3; ++call) {
        SprocWrapper<TstProc, TstProc_t> p("Test::proc", nullptr);
        p.getCursor()->setValues(call + 1, "x", "y");
        ASSERT_EQ(0, p.openCursor(nullptr));
        ASSERT_EQ(0, p.fetchCursor(true, nullptr)) << p.getErrorString();
        EXPECT_EQ((call == 0 ? 12 : call == 1 ? 10 : 6), p.getDataPtr()->o_id);
        EXPECT_STREQ("xy", p.getDataPtr()->o_text);
        p.closeCursor(nullptr);
        if (call == 0) prepared = preparedOnThreadConnection();
    }
    EXPECT_EQ(prepared, preparedOnThreadConnection());
}

TEST_F(StatementReuseTest, a_procedure_on_no_transaction_that_reads_then_writes_commits_and_cleans_up) {
    // Its first statement reads (sharing the catalog's read), then it writes,
    // then it fails: the write stays, as each statement commits by itself.
    procedure("TstProc", "@id int, @a nvarchar(64), @b nvarchar(64)",
              "SELECT a, b INTO #seen FROM TstPair WHERE a = @id; "
              "INSERT INTO TstPair (a, b, name) SELECT @id, COUNT(*) + 1, @a FROM #seen; "
              "IF @b = N'fail' SELECT 1 / 0; "
              "SELECT a AS o_id, name AS o_text FROM TstPair WHERE a = @id ORDER BY b DESC");
    for (const char* b : {"ok", "ok", "fail"}) {
        TstProc p(nullptr);
        p.setValues(4, "w", b);
        int rc = getOneRow(&p, false, -1, 0);
        if (std::string(b) == "fail")
            EXPECT_NE(0, rc);
        else
            EXPECT_TRUE(rc == 0 || rc == DB_MULTIPLE_ROWS) << rc << " " << p.getErrorStr(rc);
    }
    DBtran other;  // a connection of its own sees every write committed
    ASSERT_EQ(0, other.startTran());
    TstPair c(&other);
    c.setWhere("a = 4");
    int code = 0;
    EXPECT_EQ(3, c.getRowsInTable(&code, true));
    ASSERT_EQ(0, other.rollbackTran());
}

TEST_F(StatementReuseTest, a_kept_procedure_definition_follows_every_redefinition) {
    const char* params = "@id int, @a nvarchar(64), @b nvarchar(64)";
    auto call = [] {
        TstProc p(nullptr);
        p.setValues(1, "a", "b");
        int rc = getOneRow(&p, false, -1, 0);
        return rc == 0 ? std::string(p.getDataPtr()->o_text) : std::string(p.getErrorStr(rc));
    };
    procedure("TstProc", params, "SELECT 1 AS o_id, N'one' AS o_text");
    EXPECT_EQ("one", call());
    EXPECT_EQ("one", call());
    procedure("TstProc", params, "SELECT 2 AS o_id, N'two' AS o_text");  // on a connection of its own
    EXPECT_EQ("two", call());
    std::string err;
    krdb::PooledConnection* mine = krdb::threadConnection(err);  // the connection the calls run on
    ASSERT_NE(nullptr, mine) << err;
    tsql::defineProcedure(mine->handle(), "TstProc", params, "SELECT 3 AS o_id, N'three' AS o_text");
    EXPECT_EQ("three", call());
    // A body that does not parse fails on every call (nothing of it is kept);
    // once mended it runs.
    sql("UPDATE krdb_procedure SET body = 'SELECT 4 AS o_id, N''four AS o_text' WHERE name = 'TstProc'");
    for (int i = 0; i < 2; ++i) EXPECT_NE(std::string::npos, call().find("Unclosed quotation mark")) << i;
    sql("UPDATE krdb_procedure SET body = 'SELECT 4 AS o_id, N''four'' AS o_text' WHERE name = 'TstProc'");
    EXPECT_EQ("four", call());
    sql("DELETE FROM krdb_procedure WHERE name = 'TstProc'");
    EXPECT_NE(std::string::npos, call().find("Could not find stored procedure 'TstProc'"));
}

TEST_F(StatementReuseTest, a_cursor_batch_with_a_server_cursor_loop_reuses_its_statements) {
    TstCursor c(nullptr);
    auto run = [&] {
        c.setValues(0, "none");
        std::string names;
        if (c.openCursor() != 0) return std::string("open failed");
        while (c.fetchCursor() == 0) names += std::string(c.getDataPtr()->name) + " ";
        c.closeCursor();
        return names;
    };
    EXPECT_EQ("alpha O'Brien gamma ", run());
    size_t prepared = preparedOnThreadConnection();
    EXPECT_EQ("alpha O'Brien gamma ", run());
    EXPECT_EQ(prepared, preparedOnThreadConnection());
}

// A batch's last result is read from its statement as it is fetched, after
// the rows of its earlier result: a write and the commit on its connection
// between two fetches leave the rows of its open; counting and the one-row
// read see every row; a result that could fail on a later row fails at the open.
// The last result of a batch or of a procedure is read from its statement as
// it is fetched; whatever runs on the connection meanwhile, the rows
// delivered are those of the open. Run for a cursor batch and for a
// procedure with the same body (TwoResults), and for a result whose later
// row fails to convert (FailsLater): that failure still shows at the open.
template <class TwoResults, class FailsLater>
void lastResultKeepsTheRowsOfItsOpen() {
    auto names = [](TwoResults& c, int n) {
        std::string s;
        for (int i = 0; (n < 0 || i < n) && c.fetchCursor() == 0; ++i) s += (s.empty() ? "" : " ") + std::string(c.getDataPtr()->name);
        return s;
    };
    TwoResults all(nullptr);
    all.setValues(2);
    ASSERT_EQ(0, all.openCursor());
    EXPECT_EQ("alpha O'Brien gamma", names(all, -1));
    EXPECT_EQ(DB_NO_DATA, all.fetchCursor());
    all.closeCursor();

    DBtran t;
    ASSERT_EQ(0, t.startTran());
    TwoResults c(&t);
    c.setValues(1);
    ASSERT_EQ(0, c.openCursor());
    EXPECT_EQ("alpha alpha", names(c, 2));
    TstNamed w(&t);
    w.setWhere("name = 'gamma'");
    ASSERT_EQ(0, w.rowDelete());
    std::strcpy(w.getDataPtr()->name, "delta");
    w.getDataPtr()->flags = 9;
    ASSERT_EQ(0, w.rowInsert(true));
    EXPECT_EQ("O'Brien", names(c, 1));
    ASSERT_EQ(0, t.commitTran());
    EXPECT_EQ("gamma", names(c, -1));
    EXPECT_EQ(DB_NO_DATA, c.fetchCursor());
    c.closeCursor();

    TwoResults n(nullptr);
    n.setValues(1);
    int code = -1;
    EXPECT_EQ(4, n.getRowsInTable(&code, true));  // alpha, then alpha, O'Brien, delta
    EXPECT_EQ(0, code);
    EXPECT_EQ(DB_MULTIPLE_ROWS, getOneRow(&n, false, -1, 0));
    EXPECT_STREQ("alpha", n.getDataPtr()->name);

    FailsLater bad(nullptr);
    bad.setValues(9);
    EXPECT_NE(0, bad.openCursor());
    bad.setValues(0);
    ASSERT_EQ(0, bad.openCursor());
    int rows = 0;
    while (bad.fetchCursor() == 0) ++rows;
    EXPECT_EQ(3, rows);
}

TEST_F(StatementReuseTest, a_batchs_last_result_read_as_it_is_fetched_keeps_the_rows_of_its_open) {
    lastResultKeepsTheRowsOfItsOpen<TstTwoResults, TstFailsLater>();
}

TEST_F(StatementReuseTest, a_procedures_last_result_read_as_it_is_fetched_keeps_the_rows_of_its_open) {
    procedure("TstTwoResultsProc", "@from int",
              "SET NOCOUNT ON\nselect id, name from TstNamed where flags = 1\n"
              "select id, name from TstNamed where flags >= @from order by id\nSET NOCOUNT OFF");
    procedure("TstFailsLaterProc", "@bad int",
              "select id, CAST(CASE WHEN flags = @bad THEN 'x' ELSE '1' END AS int) from TstNamed order by id");
    for (int typed : {1, 0}) {
        SCOPED_TRACE(typed ? "typed inputs" : "values clause");
        DBtable::b_newDBBase = typed;
        sql("DELETE FROM TstNamed");
        sql("INSERT INTO TstNamed (name, flags) VALUES ('alpha', 1), ('O''Brien', 2), ('gamma', 3)");
        lastResultKeepsTheRowsOfItsOpen<TstTwoResultsProc, TstFailsLaterProc>();
        DBtable::b_newDBBase = 1;
    }
}

}  // namespace
