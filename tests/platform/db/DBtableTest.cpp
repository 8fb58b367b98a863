// The database stand-in on a real SQLite file: row mapping of every schema
// code, statement results and codes, procedures on both parameter paths;
// transactions and the connection rules are in DBtableTransactionTest.cpp.
#include "DBtableFixture.h"
#include "TestBindings.h"

#include "Db/Tbl/APP_Client.h"
#include "db/layer/DBtran.h"
#include "db/tsql/Tsql.h"

#include <climits>
#include <initializer_list>
#include <iterator>
#include <cstring>

namespace {

void setHeap(char*& field, const char* text) {
    delete[] field;
    field = nullptr;
    if (text) {
        field = new char[std::strlen(text) + 1];
        std::strcpy(field, text);
    }
}

TEST_F(DBtableTest, every_schema_code_round_trips_with_boundaries_and_nulls) {
    TstAllCodes w(nullptr);
    TstAllCodes_t* r = w.getDataPtr();
    r->big = 9000000000123LL;
    r->stamp = 4102444800LL;  // beyond 32 bits
    TIMESTAMP_STRUCT ts{2026, 12, 31, 23, 59, 58, 0};
    r->when_ = ts;
    std::strcpy(r->fixed8, "1234567");  // N-1 bytes: the limit
    std::strcpy(r->ufixed8, "x");
    setHeap(r->heap, "a heap text of some length");
    setHeap(r->uheap, nullptr);
    ASSERT_EQ(0, w.rowInsert(true));
    EXPECT_EQ(1, r->id);

    TstAllCodes rd(nullptr);
    rd.setWhere("id = %d", 1);
    ASSERT_EQ(0, getOneRow(&rd, false, -1, 0));
    TstAllCodes_t* o = rd.getDataPtr();
    EXPECT_EQ(9000000000123LL, o->big);
    EXPECT_EQ(4102444800LL, o->stamp);
    EXPECT_EQ(2026, o->when_.year);
    EXPECT_EQ(58, o->when_.second);
    EXPECT_STREQ("1234567", o->fixed8);
    EXPECT_STREQ("x", o->ufixed8);
    ASSERT_NE(nullptr, o->heap);
    EXPECT_STREQ("a heap text of some length", o->heap);
    EXPECT_EQ(nullptr, o->uheap);
}

TEST_F(DBtableTest, fixed_buffers_cut_long_text_at_a_character_boundary) {
    sql("INSERT INTO tstAllCodes (id, fixed8, ufixed8) VALUES (1, '123456789', 'abcde\xC3\xA9xy')");
    sql("INSERT INTO tstAllCodes (id, fixed8) VALUES (2, NULL)");
    TstAllCodes rd(nullptr);
    rd.setWhere("id = 1");
    ASSERT_EQ(0, getOneRow(&rd, false, -1, 0));
    EXPECT_STREQ("1234567", rd.getDataPtr()->fixed8);
    // "abcde" + a two-byte character would need 7 bytes: it fits; one more byte would split it.
    EXPECT_STREQ("abcde\xC3\xA9", rd.getDataPtr()->ufixed8);
    sql("UPDATE tstAllCodes SET ufixed8 = 'abcdef\xC3\xA9' WHERE id = 1");
    rd.setWhere("id = 1");
    ASSERT_EQ(0, getOneRow(&rd, false, -1, 0));
    EXPECT_STREQ("abcdef", rd.getDataPtr()->ufixed8);
    rd.setWhere("id = 2");
    ASSERT_EQ(0, getOneRow(&rd, false, -1, 0));
    EXPECT_STREQ("", rd.getDataPtr()->fixed8);
}

TEST_F(DBtableTest, a_read_of_chosen_columns_fills_them_in_any_order_and_clears_the_rest) {
    sql("INSERT INTO tstAllCodes (id, big, stamp, fixed8, heap, uheap) VALUES"
        " (1, 11, 111, 'one', 'heap one', 'u1'), (2, 22, 222, 'two', NULL, 'u2'), (3, 33, 333, 'three', 'heap three', 'u3')");
    // Read as they are fetched, and read into memory when a write on the same
    // transaction comes while the result is open.
    for (bool writeWhileOpen : {false, true}) {
        SCOPED_TRACE(writeWhileOpen ? "rest read into memory" : "read as fetched");
        DBtran t;
        ASSERT_EQ(0, t.startTran());
        TstAllCodes rd(&t);
        TstAllCodes_t* r = rd.getDataPtr();
        r->big = 99;
        r->stamp = 999;
        std::strcpy(r->ufixed8, "old");
        setHeap(r->uheap, "old heap");
        rd.setReadColumns({"heap", "id", "no_such_column", "fixed8"});
        rd.setOrderBy("id");
        ASSERT_EQ(0, rd.openCursor());
        std::string seen;
        while (rd.fetchCursor() == 0) {
            seen += std::to_string(r->id) + ":" + r->fixed8 + ":" + (r->heap ? r->heap : "null") + ":" +
                    std::to_string(r->big) + ":" + std::to_string(r->stamp) + ":" + r->ufixed8 + ":" +
                    (r->uheap ? r->uheap : "null") + " ";
            if (writeWhileOpen && r->id == 1) {
                TstAllCodes w(&t);
                w.getDataPtr()->big = 44;
                std::strcpy(w.getDataPtr()->fixed8, "four");
                ASSERT_EQ(0, w.rowInsert(true));
            }
        }
        EXPECT_EQ("1:one:heap one:0:0::null 2:two:null:0:0::null 3:three:heap three:0:0::null ", seen);
        ASSERT_EQ(0, t.rollbackTran());
    }
    // No columns named: every column is read again.
    TstAllCodes all(nullptr);
    all.setReadColumns({"id"});
    all.setReadColumns({});
    all.setWhere("id = 2");
    ASSERT_EQ(0, getOneRow(&all, false, -1, 0));
    EXPECT_EQ(22, all.getDataPtr()->big);
    EXPECT_STREQ("u2", all.getDataPtr()->uheap);
}

TEST_F(DBtableTest, statement_results_follow_the_server_codes) {
    TstPair p(nullptr);
    p.getDataPtr()->a = 1;
    p.getDataPtr()->b = 2;
    std::strcpy(p.getDataPtr()->name, "first");
    ASSERT_EQ(0, p.rowInsert(true));
    EXPECT_EQ(DB_DUPLICATE_KEY, p.rowInsert(true));
    EXPECT_NE(std::string(p.getErrorStr(DB_DUPLICATE_KEY)).find("PRIMARY KEY"), std::string::npos);

    TstNamed n(nullptr);
    std::strcpy(n.getDataPtr()->name, "alpha");
    ASSERT_EQ(0, n.rowInsert(true));
    EXPECT_EQ(1, n.getDataPtr()->id);
    EXPECT_EQ(DB_DUPLICATE_UNIQUE, n.rowInsert(true));

    TstPair q(nullptr);
    q.setWhere("a = 9");
    EXPECT_EQ(DB_NO_DATA, q.rowUpdate("name = 'x'"));
    EXPECT_EQ(DB_NO_DATA, q.rowDelete());
    q.setWhere("a = 1");
    EXPECT_EQ(0, q.rowUpdate("name = N'O''Brien'"));
    q.setWhere("name = 'o''brien'");
    int code = -1;
    EXPECT_EQ(1, q.getRowsInTable(&code, true));
    EXPECT_EQ(0, q.rowDelete());
}

// Rows kept by stageRow and sent together by insertStaged read back exactly,
// in the order kept (the identities ascend in that order): NULLs, quotes, the
// characters a bulk text format escapes, other control characters, accents,
// the braces, commas and NULL word of an array's text,
// and more rows than one statement's parameters could carry (7 columns x
// 10,007 rows is beyond a server's 65,535), in a number no count of rows a
// statement divides; with short rows and with rows long enough (20 MB in
// all) that a server takes them by its copy rather than as one statement.
TEST_F(DBtableTest, staged_rows_read_back_exactly_in_the_order_kept) {
    for (const size_t fillerSize : {size_t{0}, size_t{2000}}) {
        SCOPED_TRACE("filler of " + std::to_string(fillerSize));
        sql("DELETE FROM TstAllCodes");
        struct Case {
            const char* heap;  // null: NULL
            const char* fixed8;
            long long big;
            bool dated;  // false: the empty date, stored as NULL
        };
        const Case cases[] = {
            {nullptr, "", 0, false},
            {"", "x", -1, true},
            {"O'Brien said \"hi\"; --", "it's", 9000000000123LL, true},
            {"tab\there\nnew line\r\\back\\slash\\N\x01\x1f", "a\tb\\c", LLONG_MIN, false},
            {"M\xc3\xbcller \xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", "\xc3\xa9\xc3\xa9", LLONG_MAX, true},
            {"trailing blanks   ", "  ", 42, false},
            {"{\"in\", braces}, NULL", "NULL", 7, true},  // a text that reads as an array's parts
        };
        const int kRows = 10007;
        TstAllCodes w(nullptr);
        TstAllCodes_t* r = w.getDataPtr();
        auto fill = [&](int i) {
            const Case* c = i < static_cast<int>(std::size(cases)) ? &cases[i] : nullptr;
            const std::string filler = "row " + std::to_string(i) + std::string(fillerSize, '.');
            setHeap(r->heap, c ? c->heap : filler.c_str());
            setHeap(r->uheap, c ? nullptr : "u");
            std::strcpy(r->fixed8, c ? c->fixed8 : "f");
            std::strcpy(r->ufixed8, "u");
            r->big = c ? c->big : i;
            r->stamp = 4102444800LL + i;
            r->when_ = (c ? c->dated : i % 2 == 0) ? TIMESTAMP_STRUCT{2026, 12, 31, 23, 59, 58, 0} : TIMESTAMP_STRUCT{};
        };
        for (int i = 0; i < kRows; ++i) {
            fill(i);
            ASSERT_EQ(0, w.stageRow());
        }
        ASSERT_EQ(0, w.insertStaged());
        EXPECT_EQ(0, w.insertStaged()) << "nothing kept is left to send";

        TstAllCodes rd(nullptr);
        rd.setOrderBy("id");
        int n = 0, lastId = 0;
        TstAllCodes expected(nullptr);
        TstAllCodes_t* e = expected.getDataPtr();
        r = e;
        int rc;
        while ((rc = getNextRow(&rd, &n, 0, 0)) == 0) {
            const int i = n - 1;
            SCOPED_TRACE(i);
            fill(i);
            const TstAllCodes_t* o = rd.getDataPtr();
            EXPECT_GT(o->id, lastId);
            lastId = o->id;
            if (e->heap) {
                ASSERT_NE(nullptr, o->heap);
                EXPECT_STREQ(e->heap, o->heap);
            } else {
                EXPECT_EQ(nullptr, o->heap);
            }
            EXPECT_EQ(e->uheap == nullptr, o->uheap == nullptr);
            EXPECT_STREQ(e->fixed8, o->fixed8);
            EXPECT_EQ(e->big, o->big);
            EXPECT_EQ(e->stamp, o->stamp);
            EXPECT_EQ(e->when_.year, o->when_.year);
            EXPECT_EQ(e->when_.second, o->when_.second);
            if (::testing::Test::HasFailure()) break;
        }
        EXPECT_EQ(DB_NO_DATA, rc);
        EXPECT_EQ(kRows, n);
    }
}

// A staged write is one write: a row the table refuses undoes every row of
// it and nothing before it, inside the caller's transaction (which goes on)
// and on no transaction.
TEST_F(DBtableTest, a_refused_staged_row_undoes_its_whole_write_and_nothing_else) {
    auto stage = [](TstNamed& t, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            std::strcpy(t.getDataPtr()->name, name);
            if (int rc = t.stageRow()) return rc;
        }
        return t.insertStaged();
    };
    {
        DBtran tran;
        ASSERT_EQ(0, tran.startTran());
        TstNamed t(&tran);
        std::strcpy(t.getDataPtr()->name, "alpha");
        ASSERT_EQ(0, t.rowInsert(true));
        EXPECT_EQ(DB_DUPLICATE_UNIQUE, stage(t, {"beta", "gamma", "alpha"}));
        EXPECT_NE(std::string::npos, std::string(t.getErrorStr(DB_DUPLICATE_UNIQUE)).find("UNIQUE"));
        // Refused beside rows of the same statement, and after a statement that went in.
        EXPECT_EQ(DB_DUPLICATE_UNIQUE, stage(t, {"eta", "alpha", "theta"}));
        EXPECT_EQ(DB_DUPLICATE_UNIQUE, stage(t, {"eta", "theta", "iota", "kappa", "lambda", "alpha"}));
        ASSERT_EQ(0, stage(t, {"delta"})) << "the transaction goes on";
        ASSERT_EQ(0, tran.commitTran());
    }
    TstNamed t(nullptr);
    EXPECT_EQ(DB_DUPLICATE_UNIQUE, stage(t, {"epsilon", "delta"}));
    EXPECT_EQ((testdb::Rows{"alpha", "delta"}), queryRows("SELECT name FROM TstNamed ORDER BY name"));
}

// On a table that can refuse no row, rows staged in a transaction stand in
// it for what comes next, whatever exchange carries them to a server (a
// read of the same transaction counts them); a ROLLBACK undoes them, a
// COMMIT keeps them.
TEST_F(DBtableTest, rows_staged_in_a_transaction_are_read_in_it_and_end_with_it) {
    for (bool commits : {false, true}) {
        SCOPED_TRACE(commits ? "COMMIT" : "ROLLBACK");
        sql("DELETE FROM TstAllCodes");
        DBtran tran;
        ASSERT_EQ(0, tran.startTran());
        TstAllCodes w(&tran);
        for (int i = 0; i < 3; ++i) {
            w.getDataPtr()->big = i;
            ASSERT_EQ(0, w.stageRow());
        }
        ASSERT_EQ(0, w.insertStaged());
        TstAllCodes rd(&tran);
        int code = 0;
        EXPECT_EQ(3, rd.getRowsInTable(&code, true));
        ASSERT_EQ(0, commits ? tran.commitTran() : tran.rollbackTran());
        EXPECT_EQ(commits ? 3 : 0, queryNumber("SELECT COUNT(*) FROM TstAllCodes"));
    }
}

// A condition whose subquery reads the table being changed names its rows as
// the table was before the statement, as on the server: the rows below a
// parent go with it, and an update of the parent still reaches them.
TEST_F(DBtableTest, delete_or_update_with_a_subquery_on_its_own_table_changes_every_row_it_names) {
    const char* kParentAndChildren = "name = 'parent' OR b IN (SELECT a FROM TstPair WHERE name = 'parent')";
    for (bool update : {false, true}) {
        SCOPED_TRACE(update ? "update" : "delete");
        sql("DELETE FROM TstPair");
        sql("INSERT INTO TstPair (a, b, name) VALUES (1, 0, 'parent'), (2, 1, 'child'), (3, 1, 'child'),"
            " (4, 0, 'other')");
        TstPair p(nullptr);
        p.setWhere("%s", kParentAndChildren);
        EXPECT_EQ(0, update ? p.rowUpdate("name = 'gone'") : p.rowDelete());
        p.setWhere(update ? "name = 'gone'" : "a < 4");
        int code = -1;
        EXPECT_EQ(update ? 3 : 0, p.getRowsInTable(&code, true));
        p.setWhere("a = 4 AND name = 'other'");
        EXPECT_EQ(1, p.getRowsInTable(&code, true));
    }
}

TEST_F(DBtableTest, get_one_row_over_two_rows_gives_1004_and_the_first) {
    sql("INSERT INTO TstPair (a, b, name) VALUES (1, 1, 'one'), (1, 2, 'two')");
    TstPair p(nullptr);
    p.setWhere("a = 1");
    EXPECT_EQ(DB_MULTIPLE_ROWS, getOneRow(&p, false, -1, 0));
    EXPECT_STREQ("one", p.getDataPtr()->name);
    std::strcpy(p.getDataPtr()->name, "");
    EXPECT_EQ(DB_MULTIPLE_ROWS, getOneRow(&p, true, -1, 0));
    EXPECT_STREQ("one", p.getDataPtr()->name);
    p.setTop(1);
    EXPECT_EQ(0, getOneRow(&p, false, -1, 0));
}

TEST_F(DBtableTest, update_from_the_row_buffer_changes_the_keyed_row_only) {
    sql("INSERT INTO TstPair (a, b, name) VALUES (1, 1, 'one'), (1, 2, 'two')");
    TstPair p(nullptr);
    p.setWhere("a = 1 and b = 2");
    ASSERT_EQ(0, getOneRow(&p, false, -1, 0));
    std::strcpy(p.getDataPtr()->name, "TWO");
    ASSERT_EQ(0, p.rowUpdate());
    TstPair check(nullptr);
    check.setWhere("name = 'one'");
    int code = 0;
    EXPECT_EQ(1, check.getRowsInTable(&code, true));
    check.setWhere("name = 'TWO'");
    EXPECT_EQ(1, check.getRowsInTable(&code, true));
}

TEST_F(DBtableTest, next_row_reader_counts_and_ends_with_100) {
    sql("INSERT INTO TstPair (a, b, name) VALUES (1, 1, 'one'), (1, 2, 'two')");
    TstPair p(nullptr);
    int count = 0;
    EXPECT_EQ(0, getNextRow(&p, &count, -1, 0));
    EXPECT_EQ(0, getNextRow(&p, &count, -1, 0));
    EXPECT_EQ(100, getNextRow(&p, &count, -1, 0));
    EXPECT_EQ(2, count);
}

TEST_F(DBtableTest, a_bad_condition_fails_with_the_database_message) {
    TstPair p(nullptr);
    p.setWhere("nosuchcolumn = 1");
    int rc = p.openCursor();
    EXPECT_GE(rc, DB_ERR_SQLITE_BASE);
    EXPECT_NE(std::string(p.getErrorStr(rc)).find("nosuchcolumn"), std::string::npos);
}

class DBprocedureTest : public TestDatabase, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        m_saved = DBtable::b_newDBBase;
        DBtable::b_newDBBase = GetParam();
        procedure("TstProc", "@id int, @a nvarchar(64), @b nvarchar(64)",
                  "SELECT @id AS o_id, @a + '|' + @b AS o_text");
        procedure("TstXmlProc", "@n int",
                  "SELECT '<a>' AS x UNION ALL SELECT '<b/>' UNION ALL SELECT '</a>'");
    }
    void TearDown() override {
        DBtable::b_newDBBase = m_saved;
        TestDatabase::TearDown();
    }
    int m_saved = 1;
};

TEST_P(DBprocedureTest, procedure_returns_rows_with_quotes_intact) {
    TstProc p(nullptr);
    p.setValues(7, "O'Brien", "it's");
    if (GetParam() == 0) {
        EXPECT_EQ("7,'O''Brien',N'it''s'", p.getValuesClause());
    }
    ASSERT_EQ(0, getOneRow(&p, false, -1, 0)) << p.getErrorStr(1);
    EXPECT_EQ(7, p.getDataPtr()->o_id);
    EXPECT_STREQ("O'Brien|it's", p.getDataPtr()->o_text);
}

TEST_P(DBprocedureTest, procedure_result_joins_into_one_text) {
    TstXmlProc p(nullptr);
    p.setValues(1);
    ASSERT_EQ(0, p.openCursor());
    std::string xml;
    ASSERT_EQ(0, p.getXMLResult(xml));
    EXPECT_EQ("<a><b/></a>", xml);
}

// A procedure's result is read into memory that the thread's next bindings
// read theirs into: each call, on a binding of its own, sees exactly its own
// rows and values, whatever the calls before it held (more or fewer rows,
// wider or narrower rows, long texts, numbers where texts were, none).
TEST_P(DBprocedureTest, each_call_reads_only_its_own_result_whatever_came_before) {
    const std::string longText(3000, 'L');
    sql("INSERT INTO TstNamed (name, flags) VALUES ('" + longText + "', 1), ('tail', 1), ('short', 2), ('" +
        std::string(40, 'm') + "', 4), ('m2', 4), ('m3', 4)");
    procedure("TstXmlProc", "@n int", "SELECT name AS x FROM TstNamed WHERE flags = @n ORDER BY id");
    struct Call {
        int flags;            // TstXmlProc's rows, joined; -1: a TstProc call instead
        const char* joined;   // null: the long text then "tail"
        int id;               // TstProc
        const char* a;
        const char* b;
        const char* text;
    };
    const std::string m40(40, 'm');
    const Call calls[] = {
        {1, nullptr, 0, "", "", ""},
        {2, "short", 0, "", "", ""},
        {-1, "", 7, "O'Brien", "it's", "O'Brien|it's"},
        {4, nullptr, 0, "", "", ""},  // three rows, the first of 40 characters
        {3, "", 0, "", "", ""},       // no row
        {-1, "", 8, "x", "", "x|"},
        {1, nullptr, 0, "", "", ""},
        {-1, "", 9, "", "", "|"},
    };
    for (const Call& c : calls) {
        if (c.flags < 0) {
            TstProc p(nullptr);
            p.setValues(c.id, c.a, c.b);
            ASSERT_EQ(0, p.openCursor()) << p.getErrorStr(1);
            ASSERT_EQ(0, p.fetchCursor(true));
            EXPECT_EQ(c.id, p.getDataPtr()->o_id);
            EXPECT_STREQ(c.text, p.getDataPtr()->o_text);
            EXPECT_EQ(100, p.fetchCursor(true));
            continue;
        }
        TstXmlProc x(nullptr);
        x.setValues(c.flags);
        ASSERT_EQ(0, x.openCursor()) << x.getErrorStr(1);
        std::string joined;
        ASSERT_EQ(0, x.getXMLResult(joined));
        const std::string expected = c.joined ? c.joined : c.flags == 1 ? longText + "tail" : m40 + "m2m3";
        EXPECT_EQ(expected, joined) << "flags " << c.flags;
        // Read again row by row: the heap texts hold the same values.
        TstXmlProc again(nullptr);
        again.setValues(c.flags);
        ASSERT_EQ(0, again.openCursor());
        std::string fetched;
        int rc;
        while ((rc = again.fetchCursor(true)) == 0) fetched += again.getDataPtr()->xml ? again.getDataPtr()->xml : "";
        EXPECT_EQ(100, rc);
        EXPECT_EQ(expected, fetched) << "flags " << c.flags;
    }
    // Numbers of 64 bits, and a NULL, where texts were read before.
    procedure("TstKinds", "@i int, @b bigint, @s nvarchar(64)",
              "SELECT @b AS o_i, @i AS o_b, @s AS o_s UNION ALL SELECT CAST(12 AS bigint), NULL, N'x'");
    TstKinds k(nullptr);
    k.setValues(-5, 5000000000LL, "kinds");
    ASSERT_EQ(0, k.openCursor()) << k.getErrorStr(1);
    ASSERT_EQ(0, k.fetchCursor(true));
    EXPECT_EQ(5000000000LL, k.getDataPtr()->o_i);
    EXPECT_EQ(-5, k.getDataPtr()->o_b);
    EXPECT_STREQ("kinds", k.getDataPtr()->o_s);
    ASSERT_EQ(0, k.fetchCursor(true));
    EXPECT_EQ(12, k.getDataPtr()->o_i);
    EXPECT_EQ(0, k.getDataPtr()->o_b);
    EXPECT_STREQ("x", k.getDataPtr()->o_s);
    EXPECT_EQ(100, k.fetchCursor(true));
}

INSTANTIATE_TEST_SUITE_P(BothParameterPaths, DBprocedureTest, ::testing::Values(1, 0));

// A procedure's values reach the row buffer as the field's kind takes them,
// whether its result is read from its statement row by row or held in
// memory first (a statement after the SELECT keeps the result from being
// left on its statement): numbers of 32 and 64 bits, texts up to a fixed
// field's N-1 bytes (cut at a character boundary beyond), numbers written as
// text, texts read as numbers, binary as its bytes, NULL as 0, an empty text
// and no heap text. One binding after another on this thread: each reads
// its value over memory an earlier call held longer or shorter ones in.
TEST_F(DBtableTest, procedure_values_fill_every_kind_of_field) {
    // Each value of its own kind, as a procedure's SELECT gives it.
    struct Case {
        const char* value;   // T-SQL literal
        int i;               // field i
        long long b;         // fields b and x
        const char* fixed;   // fields s8 and u8
        const char* heap;    // fields s and u; null: none
    };
    const Case cases[] = {
        {"'a text longer than sixteen bytes'", 0, 0, "a text ", "a text longer than sixteen bytes"},
        {"42", 42, 42, "42", "42"},
        {"5000000000", 705032704, 5000000000LL, "5000000", "5000000000"},
        {"-2147483649", 2147483647, -2147483649LL, "-214748", "-2147483649"},
        {"-7.5", -7, -7, "-7.5", "-7.5"},
        {"'1234567'", 1234567, 1234567, "1234567", "1234567"},
        {"'12345678'", 12345678, 12345678, "1234567", "12345678"},
        {"'abcde\xC3\xA9x'", 0, 0, "abcde\xC3\xA9", "abcde\xC3\xA9x"},
        {"'abcdef\xC3\xA9'", 0, 0, "abcdef", "abcdef\xC3\xA9"},
        {"' 12abc'", 12, 12, " 12abc", " 12abc"},
        {"NULL", 0, 0, "", nullptr},
        {"''", 0, 0, "", ""},
        {"CAST(0x41420043 AS varbinary(4))", 0, 0, "AB", "AB"},
        {"'x'", 0, 0, "x", "x"},
    };
    const size_t count = sizeof cases / sizeof cases[0];
    for (bool single : {true, false}) {
        for (size_t n = 0; n < count; ++n) {
            const Case& c = cases[n];
            const std::string select =
                std::string("SELECT v, v, v, v, v, v, v, v FROM (SELECT ") + c.value + " AS v) AS t WHERE @n >= 0";
            const std::string body = single ? select : select + "\nSET @n = 0";
            procedure("TstAllCodesProc", "@n int", body);
            SCOPED_TRACE(body);
            TstAllCodesProc p(nullptr);
            p.setValues(static_cast<int>(n));
            ASSERT_EQ(0, p.openCursor()) << p.getErrorStr(1);
            ASSERT_EQ(0, p.fetchCursor(true));
            const TstAllCodesProc_t* r = p.getDataPtr();
            EXPECT_EQ(c.i, r->id);
            EXPECT_EQ(c.b, r->big);
            EXPECT_EQ(c.b, r->stamp);
            EXPECT_STREQ(c.fixed, r->fixed8);
            EXPECT_STREQ(c.fixed, r->ufixed8);
            EXPECT_STREQ(c.heap, r->heap);
            EXPECT_STREQ(c.heap, r->uheap);
            EXPECT_EQ(100, p.fetchCursor(true));
        }
    }
}

// Texts of every length a fixed field takes reach the row whole and exact,
// whether the result is read row by row or held in memory first: each call's
// cells are written over by texts longer and shorter than the last call's
// (lengths rising, falling, then far apart), and every byte of a text
// differs from its neighbours', so a copy that moves a part to the wrong
// place, drops one or writes past the end shows.
TEST_F(DBtableTest, texts_of_every_length_reach_the_row_exactly) {
    const auto text = [](size_t length) {
        static const char kSymbols[] = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        std::string t;
        for (size_t p = 0; p < length; ++p) t += kSymbols[(p * 7 + length) % 62];
        return t;
    };
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 63; ++n) lengths.push_back(n);
    for (size_t n = 63; n-- > 0;) lengths.push_back(n);
    for (size_t n = 0; n <= 31; ++n) {
        lengths.push_back(n);
        lengths.push_back(63 - n);
    }
    const std::string select = "SELECT @i AS o_i, @b AS o_b, @s AS o_s UNION ALL SELECT @i, 2, SUBSTRING(@s, 2, 64)";
    for (const std::string& body : {select, select + "\nSET @i = 0"}) {
        procedure("TstKinds", "@i int, @b bigint, @s nvarchar(64)", body);
        for (size_t length : lengths) {
            const std::string t = text(length);
            SCOPED_TRACE(std::to_string(length) + " bytes by " + body);
            TstKinds k(nullptr);
            k.setValues(static_cast<int>(length), 1LL, t.c_str());
            ASSERT_EQ(0, k.openCursor()) << k.getErrorStr(1);
            ASSERT_EQ(0, k.fetchCursor(true));
            EXPECT_EQ(static_cast<long long>(length), k.getDataPtr()->o_i);
            EXPECT_EQ(t, k.getDataPtr()->o_s);
            ASSERT_EQ(0, k.fetchCursor(true));
            EXPECT_EQ(2, k.getDataPtr()->o_b);
            EXPECT_EQ(length ? t.substr(1) : t, k.getDataPtr()->o_s);
            EXPECT_EQ(100, k.fetchCursor(true));
        }
    }
}

// On the values-clause path a binding writes its inputs as the printf format
// of its parameter letters would ("%d,%lld,'%s'" / N'%s', quotes doubled),
// the extremes of each kind included; a second setValues replaces the first.
TEST_F(DBtableTest, values_clause_reads_as_the_format_of_its_parameters_writes_it) {
    const int saved = DBtable::b_newDBBase;
    DBtable::b_newDBBase = 0;
    struct Case {
        int i;
        long long b;
        const char* s;
        const char* kinds;  // TstKinds: i b q
        const char* proc;   // TstProc: i q N, the text in both
    };
    const Case cases[] = {
        {0, 0, "", "0,0,''", "0,'',N''"},
        {INT_MIN, LLONG_MIN, "it's", "-2147483648,-9223372036854775808,'it''s'", "-2147483648,'it''s',N'it''s'"},
        {INT_MAX, LLONG_MAX, "''", "2147483647,9223372036854775807,''''''", "2147483647,'''''',N''''''"},
        {-1, 5000000000LL, "N'x' \xc3\xa9", "-1,5000000000,'N''x'' \xc3\xa9'", "-1,'N''x'' \xc3\xa9',N'N''x'' \xc3\xa9'"},
    };
    TstKinds again(nullptr);
    again.setValues(99, 98, "first");
    for (const Case& c : cases) {
        TstKinds k(nullptr);
        k.setValues(c.i, c.b, c.s);
        EXPECT_EQ(c.kinds, k.getValuesClause());
        again.setValues(c.i, c.b, c.s);
        EXPECT_EQ(c.kinds, again.getValuesClause());
        TstProc p(nullptr);
        p.setValues(c.i, c.s, c.s);
        EXPECT_EQ(c.proc, p.getValuesClause());
    }
    DBtable::b_newDBBase = saved;
}

TEST_F(DBtableTest, cursor_fills_its_placeholders_and_maps_rows_by_position) {
    sql("INSERT INTO TstNamed (name, flags) VALUES ('a', 1), ('b', 2), ('O''x', 3)");
    TstCursor c(nullptr);
    c.setValues(2, "O'x");  // a text value: the binding doubles its quote
    ASSERT_EQ(0, c.openCursor()) << c.getErrorStr(c.openCursor());
    ASSERT_EQ(0, c.fetchCursor(true));
    EXPECT_STREQ("b", c.getDataPtr()->name);
    EXPECT_EQ(100, c.fetchCursor(true));
}

TEST_F(DBtableTest, cursor_text_value_stays_one_literal_whatever_it_holds) {
    sql("INSERT INTO APP_Client (id, name) VALUES (10, 'plain'), (11, 'O''Brien'), (12, 'x'';')");
    struct {
        const char* value;
        const char* list;  // caller-built fragment outside quotes
        int found;         // id of the one row found, 0 for none
    } cases[] = {
        {"x'; DELETE FROM APP_Client; --", "10, 11, 12", 0},
        {"plain' OR '1' = '1", "10, 11, 12", 0},
        {"O'Brien", "10, 11, 12", 11},
        {"x';", "12", 12},
        {"plain", "11", 0},
    };
    for (auto c : cases) {
        TstClientByName cur(nullptr);
        cur.setValues(c.value, c.list);
        ASSERT_EQ(0, cur.openCursor()) << c.value;
        int rc = cur.fetchCursor(true);
        if (c.found) {
            EXPECT_EQ(0, rc) << c.value;
            EXPECT_EQ(c.found, cur.getDataPtr()->id) << c.value;
            rc = cur.fetchCursor(true);
        }
        EXPECT_EQ(100, rc) << c.value;
    }
    APP_Client all(nullptr);
    int code = 0;
    all.setWhere("id >= 10");
    EXPECT_EQ(3, all.getRowsInTable(&code, true)) << "a text value deleted rows";
}

}  // namespace

namespace {

TEST_F(DBtableTest, text_comparison_ignores_case_and_trailing_blanks_and_takes_server_syntax) {
    sql("INSERT INTO TstPair (a, b, name) VALUES (1, 1, 'Alpha'), (1, 2, 'beta  ')");
    struct Case {
        const char* where;
        int rows;
        int serverRows;  // on PostgreSQL
    } cases[] = {
        {"name = 'ALPHA  '", 1, 1},
        // The server's comparison counts the stored text's trailing blanks
        // (ignoring them would cost the column's index).
        {"name = N'beta'", 1, 0},
        {"name <> 'alpha' AND b ! = 1", 1, 1},
        {"EXISTS (SELECT * FROM TstPair AS p WITH (NOLOCK) WHERE p.a = TstPair.a AND p.b = 2)", 2, 2},
        {"ISNULL(name, '') + '!' = 'alpha!'", 1, 1},
        {"name LIKE 'B%'", 1, 1},
        {"name LIKE '[ab]%'", 2, 2},
    };
    for (const auto& c : cases) {
        TstPair p(nullptr);
        p.setWhere("%s", c.where);
        int code = 0;
        EXPECT_EQ(testdb::onServer() ? c.serverRows : c.rows, p.getRowsInTable(&code, true))
            << c.where << ": " << p.getErrorStr(code);
    }
}

TEST_F(DBtableTest, an_empty_in_list_is_a_syntax_error_as_on_the_server) {
    TstPair p(nullptr);
    p.setWhere("a IN ()");
    int code = 0;
    EXPECT_EQ(-1, p.getRowsInTable(&code, true));
    EXPECT_EQ(DB_ERR_SYNTAX, code);
}

}  // namespace
