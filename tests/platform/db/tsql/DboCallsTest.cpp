// dbo. functions on either engine: a call whose arguments hold no column is
// worked out by its C++ body before the statement (on the caller's
// connection, so inside its transaction) where the engine cannot call the
// host; a call over columns runs the function the database holds.
#include "TsqlTestUtil.h"

#include "db/tsql/StatementCache.h"
#include "db/tsql/dialect/Dialect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

using tsqltest::rowsText;

namespace {

bool hostCalls() { return krdb::engine::current().dialect().callsHostFunctions(); }

// Every statement text the engine runs while it is installed, but the
// check that the connection's kept catalogue functions are current (the
// catalogue's version, read once per batch outside a transaction, and on the
// embedded engine the read opened for it), listed apart.
class Recorder : public krdb::engine::StatementObserver {
public:
    Recorder() { krdb::engine::setStatementObserver(this); }
    ~Recorder() override { krdb::engine::setStatementObserver(nullptr); }
    void running(const char* sql, int) override {
        std::lock_guard<std::mutex> lock(m_);
        std::string s(sql);
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string opener = krdb::engine::current().dialect().readSnapshotOpener();
        std::transform(opener.begin(), opener.end(), opener.begin(), [](unsigned char c) { return std::tolower(c); });
        const bool check = s.find("krdb_catalog_version") != std::string::npos || (!opener.empty() && s == opener);
        (check ? checks : texts).push_back(s);
    }
    std::vector<std::string> texts;
    std::vector<std::string> checks;

private:
    std::mutex m_;
};

class DboCalls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tsql::registerScalarFunction("DboAddTen", 1, [](const std::vector<tsql::Value>& a) {
            return a[0].isNull() ? tsql::Value() : tsql::Value::integer(a[0].i + 10);
        });
        // Reads the caller's table on the caller's connection.
        tsql::registerScalarFunction("DboLargest", 1, [](tsql::FunctionContext c, const std::vector<tsql::Value>&) {
            tsql::ResultSet rows;
            std::string err;
            if (c.runBatch("SELECT MAX(a) FROM dbo_t", {}, rows, err) != 0) throw tsql::Error(err);
            return rows.rows[0][0];
        });
    }
    void SetUp() override {
        tsql::ensureProcedureCatalog(db.get());
        run("CREATE TABLE dbo_t (a INT)");
        run("INSERT INTO dbo_t VALUES (1) INSERT INTO dbo_t VALUES (2)");
    }
    std::string run(const std::string& batch) {
        tsql::ResultSet rs;
        std::string err;
        const int rc = tsql::runBatch(db.get(), batch, {}, rs, err);
        if (rc) return "ERR" + std::to_string(rc) + ": " + err;
        return rowsText(rs);
    }
    tsqltest::Db db;
};

TEST_F(DboCalls, a_call_without_columns_sees_the_callers_uncommitted_row) {
    ASSERT_EQ(krdb::engine::code::kOk, db.get()->exec(db.get()->dialect().beginText(true)));
    EXPECT_EQ("9", run("INSERT INTO dbo_t VALUES (9) SELECT a FROM dbo_t WHERE a = dbo.DboLargest(0)"));
    // Nested: the inner call's value is the outer's argument.
    EXPECT_EQ("9", run("DECLARE @x int SET @x = -1 SELECT a FROM dbo_t WHERE a = dbo.DboLargest(dbo.DboAddTen(@x))"));
    ASSERT_EQ(krdb::engine::code::kOk, db.get()->exec("ROLLBACK"));
    EXPECT_EQ("2", run("SELECT a FROM dbo_t WHERE a = dbo.DboLargest(0)"));
}

TEST_F(DboCalls, a_value_alone_is_worked_out_without_a_statement) {
    std::string answer;
    Recorder seen;
    answer = run("DECLARE @a int, @b int SET @a = 1 SET @b = dbo.DboAddTen(@a) SELECT @b = dbo.DboAddTen(@b)"
                 " SET @a = dbo.DboAddTen(@b) SELECT @a AS a");
    EXPECT_EQ("31", answer);
    // Only the catalogue's look-up of the function runs.
    for (const std::string& s : seen.texts) {
        EXPECT_EQ(std::string::npos, s.find("dboaddten")) << s;
        EXPECT_EQ(std::string::npos, s.find("tsql_hoist")) << s;
        EXPECT_EQ(std::string::npos, s.find("tsql_call")) << s;
    }
}

// A call whose argument is one of the engine's own functions costs that one
// statement: where the call is made before its statement, what is left of
// the value once it is made ("SELECT <the call's value>") is the layer's
// to work out, a number a number and a NULL a NULL, in a SET or a DECLARE's
// value, and a CAST of it after.
TEST_F(DboCalls, a_call_over_the_engines_own_function_costs_that_statement_alone) {
    const struct {
        const char* batch;
        const char* answer;
    } cases[] = {
        {"DECLARE @a int = -5, @b bigint SET @b = dbo.DboAddTen(ABS(@a)) SELECT @b, CAST(@b AS nvarchar(20))", "15,15"},
        {"DECLARE @a int = -5 DECLARE @b bigint = dbo.DboAddTen(ABS(@a)) SELECT @b", "15"},
        {"DECLARE @a int, @b bigint SET @b = dbo.DboAddTen(ABS(@a)) SELECT @b", "NULL"},
        {"DECLARE @a int = -5, @t nvarchar(20) SET @t = dbo.DboAddTen(ABS(@a)) SELECT @t + N'!'", "15!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.batch);
        EXPECT_EQ(c.answer, run(c.batch));  // the function's definition read once, before counting
        Recorder seen;
        EXPECT_EQ(c.answer, run(c.batch));
        ASSERT_EQ(1u, seen.texts.size()) << ::testing::PrintToString(seen.texts);
        EXPECT_NE(std::string::npos, seen.texts[0].find("abs(")) << seen.texts[0];
    }
}

// A body that checks its input and assembles its answer from variables
// alone (a function's value, a condition of NULL tests, lengths and a LIKE
// with a class, texts joined, a NULL) is worked out by the layer, whichever branch
// the condition takes, its closing SELECT's row too: on either engine it
// runs no statement but the check of the kept catalogue functions (once for
// the batch, run outside a transaction: a read of the catalogue's version on
// a server, its one exchange; the read opener on the embedded engine).
TEST_F(DboCalls, a_value_only_body_costs_no_statement) {
    const char* body =
        "DECLARE @t nvarchar(40), @out nvarchar(max), @n int "
        "SET @t = dbo.DboAddTen(@k) "
        "IF @t IS NOT NULL AND LEN(@t) > 0 AND LEN(@t) <= 10 AND @t NOT LIKE N'%[^0-9]%' "
        "  SET @out = N'<r id=\"' + @t + N'\">' "
        "ELSE "
        "  SET @out = N'<r>' "
        "SELECT @out = @out + N'<n/>' "
        "SET @n = NULL "
        "SELECT @n = LEN(@out) "
        "IF @n > 100 SET @out = N'' "
        "SELECT @out + N'</r>' AS r";
    const struct {
        int64_t k;
        const char* answer;
    } cases[] = {
        {1, "<r id=\"11\"><n/></r>"},
        {-20, "<r><n/></r>"},  // "-10" holds a character other than a digit
        {9999999990, "<r><n/></r>"},  // eleven characters
    };
    const krdb::engine::Engine& engine = krdb::engine::current();
    const bool server = std::string(engine.name()) != "sqlite";
    tsql::StatementCache kept(db.get());  // statements kept, as the library's connections keep them
    for (const auto& c : cases) {
        SCOPED_TRACE(c.k);
        const std::string batch = "DECLARE @k bigint SET @k = " + std::to_string(c.k) + " " + body;
        EXPECT_EQ(c.answer, run(batch));  // the function's definition read once, before counting
        Recorder seen;
        const unsigned long long before = engine.roundTrips();
        EXPECT_EQ(c.answer, run(batch));
        EXPECT_EQ(server ? 1u : 0u, engine.roundTrips() - before);
        EXPECT_EQ(std::vector<std::string>(), seen.texts);
        // The version's read on a server; on the embedded engine the read
        // that tells whether another connection committed since (the
        // version itself is then known).
        EXPECT_EQ(1u, seen.checks.size()) << ::testing::PrintToString(seen.checks);
    }
}

TEST_F(DboCalls, the_functions_over_columns_answer_alike_on_both_engines) {
    run("CREATE TABLE dbo_c (id INT, stored BIGINT NULL, fresh BIGINT NULL, txt NVARCHAR(40) NULL)");
    run("INSERT INTO dbo_c VALUES (1, 5, 5, N'plain')"
        " INSERT INTO dbo_c VALUES (2, 5, 6, N'a<b>&\"c''d')"
        " INSERT INTO dbo_c VALUES (3, NULL, 6, NULL)"
        " INSERT INTO dbo_c VALUES (4, NULL, NULL, N'')");
    EXPECT_EQ("1,0,plain;2,1,a&lt;b&gt;&amp;&quot;c&apos;d;3,1,NULL;4,0,",
              run("SELECT id, dbo.APPIsClientSkewTimeUpdatable(stored, fresh), dbo.AppXmlEscape(txt)"
                  " FROM dbo_c ORDER BY id"));
    // Over a column and a value, as the client update filters call it.
    EXPECT_EQ("3;4", run("SELECT id FROM dbo_c WHERE dbo.APPIsClientSkewTimeUpdatable(stored, 5) = 1 ORDER BY id"));
}

// The XML setter over columns: each case's text, path and value in a row,
// so the database's own function answers where the engine cannot call the
// C++ body; the answers are the C++ body's.
TEST_F(DboCalls, the_xml_setter_over_columns_answers_as_its_cpp_body) {
    struct Case {
        const char* xml;
        const char* path;
        const char* value;  // nullptr: NULL
        const char* expected;  // nullptr: NULL
    };
    const Case cases[] = {
        {"<a x=\"1\"/>", "@x", "2", "<a x=\"2\"/>"},
        {"<a x=\"1\"/>", "@y", "a<&\"'>", "<a x=\"1\" y=\"a&lt;&amp;&quot;'>\"/>"},
        {"<a x=\"1\" y=\"2\"/>", "@x", nullptr, "<a y=\"2\"/>"},
        {"<d><alert><alert name=\"n\"/></alert></d>", "alert/alert/@id", "7",
         "<d><alert><alert name=\"n\" id=\"7\"/></alert></d>"},
        {"<d/>", "/alert/alert/@id", "7", "<d><alert><alert id=\"7\"/></alert></d>"},
        {"<r><e/><e><f/></e><g/></r>", "e[2]", "<z k=\"1\">t</z>", "<r><e/><e k=\"1\">t</e><g/></r>"},
        {"<r><e/></r>", "e[3]", "<z/>", "<r><e/><e/></r>"},
        // Names compare by code, whatever the column's collation.
        {"<r><E a=\"1\"/></r>", "e/@A", "2", "<r><E a=\"1\"/><e A=\"2\"/></r>"},
        {"<r><e/><e><f/></e></r>", "e", nullptr, "<r><e><f/></e></r>"},
        {"<r>\n  <e>a &amp; b</e><!-- note --><e></e></r>", "@v", "1",
         "<r v=\"1\"><e>a &amp; b</e><e/></r>"},
        {"<?xml version=\"1.0\"?><r a='x\"y'><![CDATA[<raw>]]>t&gt;</r>", "@b", "tab\there",
         "<r a=\"x&quot;y\" b=\"tab&#09;here\"><![CDATA[<raw>]]>t&gt;</r>"},
        {"<r/>", "e", "not xml", nullptr},
        {"<r>", "@a", "1", nullptr},
        {"<r></s>", "@a", "1", nullptr},
        {"<r/>", "", "1", nullptr},
        {"<r/>", "e[0]", "<e/>", nullptr},
        {"<r/>", "@a/b", "1", nullptr},
        {nullptr, "@a", "1", nullptr},
    };
    run("CREATE TABLE dbo_x (id INT, xml NVARCHAR(400) NULL, path NVARCHAR(100) NULL, v NVARCHAR(100) NULL)");
    auto literal = [](const char* text) {
        if (!text) return std::string("NULL");
        std::string q = "N'";
        for (const char* c = text; *c; ++c) q += *c == '\'' ? std::string("''") : std::string(1, *c);
        return q + "'";
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        ASSERT_EQ("", run("INSERT INTO dbo_x VALUES (" + std::to_string(i) + ", " + literal(cases[i].xml) + ", " +
                          literal(cases[i].path) + ", " + literal(cases[i].value) + ")"));
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(c.expected ? c.expected : "NULL",
                  run("SELECT dbo.AppXmlSetValue(xml, path, v) FROM dbo_x WHERE id = " + std::to_string(i)))
            << (c.xml ? c.xml : "NULL") << " " << c.path;
    }
}

TEST_F(DboCalls, a_call_over_columns_without_a_server_text_fails_naming_the_function) {
    const std::string r = run("SELECT dbo.DboAddTen(a) FROM dbo_t ORDER BY a");
    if (hostCalls()) {
        EXPECT_EQ("11;12", r);
    } else {
        EXPECT_EQ(0u, r.rfind("ERR", 0)) << r;
        EXPECT_NE(std::string::npos, r.find("dboaddten")) << r;
    }
}

}  // namespace

namespace {

// Functions written in T-SQL: the database holds them where the engine
// cannot run their body for a statement, so calls over columns answer as
// where the body runs in the host.
TEST_F(DboCalls, a_function_written_in_tsql_answers_over_columns_alike) {
    run("CREATE TABLE dbo_r (id INT, n INT NULL, s NVARCHAR(20) NULL)");
    run("INSERT INTO dbo_r VALUES (1, 7, N'x') INSERT INTO dbo_r VALUES (2, 3, NULL)"
        " INSERT INTO dbo_r VALUES (3, NULL, N'y') INSERT INTO dbo_r VALUES (4, 6, N'O''Neil')");
    ASSERT_EQ("", run(R"(CREATE FUNCTION dbo.DboGrade (@n int, @s nvarchar(20)) RETURNS nvarchar(40) AS
        BEGIN
            SET NOCOUNT ON
            DECLARE @out nvarchar(40), @twice int = @n * 2
            IF @n IS NULL RETURN N'none'
            IF @twice > 12
            BEGIN
                SET @out = N'big ' + @s
            END
            ELSE IF @twice > 10 SET @out = N'mid ' + ISNULL(@s, N'?')
            ELSE SET @out = N'small ' + ISNULL(@s, N'?')
            SET @out += N'!'
            RETURN @out
        END)"));
    ASSERT_EQ("", run("CREATE FUNCTION dbo.DboDepth (@n int) RETURNS int AS BEGIN "
                      "IF @n IS NULL OR @n <= 0 RETURN 0 RETURN 1 + dbo.DboDepth(@n - 1) END"));
    EXPECT_EQ("1,big x!,7;2,small ?!,3;3,none,0;4,mid O'Neil!,6",
              run("SELECT id, dbo.DboGrade(n, s), dbo.DboDepth(n) FROM dbo_r ORDER BY id"));
    EXPECT_EQ("2;4", run("SELECT id FROM dbo_r WHERE dbo.DboGrade(n, s) LIKE N'%!' AND dbo.DboDepth(n) < 7 ORDER BY id"));
    // Made again with other parameters: the new body answers, the old is gone.
    ASSERT_EQ("", run("CREATE OR ALTER FUNCTION dbo.DboGrade (@n bigint) RETURNS int AS BEGIN RETURN @n + 100 END"));
    EXPECT_EQ("1,107;2,103;3,NULL;4,106", run("SELECT id, dbo.DboGrade(n) FROM dbo_r ORDER BY id"));
    // A call without columns answers the same.
    EXPECT_EQ("105", run("DECLARE @v int SET @v = dbo.DboGrade(5) SELECT @v"));
}

TEST_F(DboCalls, a_function_body_the_database_cannot_hold_is_refused_naming_its_statement) {
    struct Case {
        const char* body;
        const char* statement;
    };
    const Case cases[] = {
        {"SELECT a FROM dbo_t RETURN 1", "SELECT"},  // a SELECT that assigns is taken
        {"DECLARE @v int = 0 WHILE @v < 3 SET @v = @v + 1 RETURN @v", "WHILE"},
        {"INSERT INTO dbo_t VALUES (5) RETURN 1", "INSERT"},
        {"EXEC sp_nothing RETURN 1", "EXEC"},
        {"DECLARE @t TABLE (x int) RETURN 1", "DECLARE of a table variable"},
    };
    for (const Case& c : cases) {
        const std::string r = run(std::string("CREATE FUNCTION dbo.DboRefused (@a int) RETURNS int AS BEGIN ") +
                                  c.body + " END");
        if (hostCalls()) {
            EXPECT_EQ("", r) << c.body;
            continue;
        }
        EXPECT_EQ(0u, r.rfind("ERR3: The function dbo.DboRefused cannot be made in this database: its body holds " +
                              std::string(c.statement) + ",",
                              0))
            << c.body << "\n  got: " << r;
        EXPECT_FALSE(tsql::functionExists(db.get(), "DboRefused")) << c.body;
    }
}

}  // namespace
