// dbo. functions on either engine: a call whose arguments hold no column is
// worked out by its C++ body before the statement (on the caller's
// connection, so inside its transaction) where the engine cannot call the
// host; a call over columns runs the function the database holds.
#include "TsqlTestUtil.h"

#include "db/engine/Dialect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

using tsqltest::rowsText;

namespace {

bool hostCalls() { return krdb::engine::current().dialect().callsHostFunctions(); }

// Every statement text the engine runs while it is installed.
class Recorder : public krdb::engine::StatementObserver {
public:
    Recorder() { krdb::engine::setStatementObserver(this); }
    ~Recorder() override { krdb::engine::setStatementObserver(nullptr); }
    void running(const char* sql, int) override {
        std::lock_guard<std::mutex> lock(m_);
        std::string s(sql);
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        texts.push_back(s);
    }
    std::vector<std::string> texts;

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
    // The embedded engine calls the body itself: its SELECT assignment stays a statement there.
    if (hostCalls()) return;
    for (const std::string& s : seen.texts) {
        EXPECT_EQ(std::string::npos, s.find("dboaddten")) << s;
        EXPECT_EQ(std::string::npos, s.find("tsql_hoist")) << s;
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
