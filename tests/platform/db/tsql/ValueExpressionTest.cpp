// Texts a batch's scalar SELECTs build from variables and literals, and their
// NULL tests, evaluated without a statement: whatever is answered must be
// what SQLite with the layer's functions answers for the same text and
// values (the same type and the same bytes), and it must give up wherever
// that answer is SQLite's own formatting or an error.
#include "db/tsql/ValueExpression.h"

#include "db/tsql/TsqlValue.h"

#include <gtest/gtest.h>
#include "db/engine/Engine.h"
#include "db/tsql/dialect/postgres/PgDialect.h"
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

using tsql::Value;
using tsql::batch::ValueExpression;

struct Vars {
    const ValueExpression* e;
    const std::map<std::string, Value>* values;
};

const Value* readVar(void* ctx, size_t index) {
    const Vars& v = *static_cast<const Vars*>(ctx);
    auto it = v.values->find(v.e->variables()[index]);
    return it == v.values->end() ? nullptr : &it->second;
}

Value none() { return Value::null(); }

std::string describe(const Value& v) {
    switch (v.type) {
    case Value::Type::Null: return "NULL";
    case Value::Type::Integer: return "int " + std::to_string(v.i);
    case Value::Type::Real: return "real " + std::to_string(v.r);
    case Value::Type::Text: return "text [" + v.s + "] " + std::to_string(v.s.size());
    default: return "blob " + std::to_string(v.s.size());
    }
}

// A database file of the embedded engine with the layer's functions, as the
// runner's connections have them: the answers compared are SQLite's, whatever
// engine an earlier test of the process chose.
class FileDb {
public:
    FileDb() : path_(::testing::TempDir() + "value-expression-" + std::to_string(getpid()) + ".db") {
        std::remove(path_.c_str());
        db_ = krdb::engine::embedded().open(path_);
    }
    ~FileDb() {
        db_.reset();
        std::remove(path_.c_str());
    }
    krdb::engine::DriverConnection* handle() const { return db_.get(); }
    // SQLite's answer for sql with the variables bound by name as the runner binds them.
    std::string answer(const std::string& sql, const std::map<std::string, Value>& values) {
        std::unique_ptr<krdb::engine::Statement> st;
        if (db_->prepare(sql, st) != krdb::engine::code::kOk || !st) return "ERROR";
        for (const auto& v : values) {
            int i = st->parameterIndex(("@" + v.first).c_str());
            if (i > 0) st->bind(i, v.second);
        }
        std::string r = "NO ROW";
        int rc = st->step();
        if (rc == krdb::engine::code::kRow) {
            Value v;
            st->column(0, v);
            r = describe(v);
        } else if (rc != krdb::engine::code::kDone) {
            r = std::string("ERROR ") + db_->lastError();
        }
        return r;
    }

private:
    std::string path_;
    std::unique_ptr<krdb::engine::DriverConnection> db_;
};

TEST(ValueExpression, answers_what_sqlite_answers_or_gives_the_statement_back) {
    const Value none = Value::null();
    const std::string withNul("a\0b", 3);
    const char* row =
        "SELECT (((((@out || '<member id=\"') || tsql_cast(@id, 'NVARCHAR(12)')) || '\" name=\"') || "
        "tsql_replace(tsql_replace(tsql_replace(@name, '&', '&amp;'), '<', '&lt;'), '\"', '&quot;')) || '\"/>')";
    const char* escape =
        "SELECT tsql_replace(tsql_replace(tsql_replace(tsql_replace(tsql_replace(@a, '&', '&amp;'), '<', '&lt;'), "
        "'>', '&gt;'), '\"', '&quot;'), '''', '&apos;')";
    const char* check =
        "SELECT CASE WHEN @t IS NOT NULL AND tsql_len(@t) > 0 AND tsql_len(@t) <= 10 AND NOT tsql_like(@t, '%[^0-9]%') "
        "THEN 1 ELSE 0 END";
    struct Case {
        const char* sql;
        std::map<std::string, Value> vars;
        bool compiled;
        bool evaluated;
    } cases[] = {
        // An answer assembled piece by piece.
        {row, {{"out", Value::text("<list>")}, {"id", Value::integer(42)}, {"name", Value::text("a<b & \"c\"")}}, true, true},
        {row, {{"out", Value::text("")}, {"id", Value::integer(-7)}, {"name", Value::text("plain")}}, true, true},
        {row, {{"out", none}, {"id", Value::integer(1)}, {"name", Value::text("x")}}, true, true},
        {row, {{"out", Value::text("<list>")}, {"id", Value::integer(1)}, {"name", none}}, true, true},
        {row, {{"out", Value::text("<list>")}, {"id", Value::text("12")}, {"name", Value::text("\xc3\xa9t\xc3\xa9")}}, true, true},
        {"SELECT (('<r id=\"' || tsql_cast(@id, 'NVARCHAR(12)')) || '\">')", {{"id", Value::integer(500000)}}, true, true},
        {"SELECT (@a || 'it''s') || @b", {{"a", Value::text("x")}, {"b", Value::integer(3)}}, true, true},
        {"SELECT @a || 5", {{"a", Value::text("n")}}, true, true},
        {"SELECT @a", {{"a", Value::text("kept")}}, true, true},
        {"SELECT @a", {{"a", Value::real(1.5)}}, true, true},
        {"SELECT 'only text'", {}, true, true},
        {"SELECT tsql_replace(@a, 'AB', 'x')", {{"a", Value::text("abcABcaB")}}, true, true},
        {"SELECT tsql_replace(@a, '', 'x')", {{"a", Value::text("abc")}}, true, true},
        {"SELECT tsql_replace(@a, 'z', 'x')", {{"a", Value::text("abc")}}, true, true},
        {"SELECT tsql_replace(@a, '1', @b)", {{"a", Value::integer(121)}, {"b", Value::integer(9)}}, true, true},
        // What is replaced and by what written in the statement: the value alone is read.
        {"SELECT tsql_replace(@a, '1', '9')", {{"a", Value::integer(121)}}, true, true},
        {"SELECT tsql_replace(@a, '5', '0')", {{"a", Value::real(1.5)}}, true, true},
        {"SELECT tsql_replace(@a, 'b', 'xyz')", {{"a", none}}, true, true},
        {"SELECT tsql_replace(@a, 'A', '')", {{"a", Value::text("banana")}}, true, true},
        {"SELECT tsql_replace(tsql_replace(@a, '&', '&amp;'), 'amp', 'x')", {{"a", Value::text("a&b")}}, true, true},
        {"SELECT tsql_replace(@a, 'b', 'c')", {{"a", Value::text(withNul)}}, true, false},
        // Chains of such REPLACEs, worked out on one text: nothing replaced
        // anywhere, only inside, only outside, every level, and the value
        // read as the function reads it (a number, a NUL, NULL).
        {escape, {{"a", Value::text("client10007")}}, true, true},
        {escape, {{"a", Value::text("a&b")}}, true, true},
        {escape, {{"a", Value::text("it's")}}, true, true},
        {escape, {{"a", Value::text("<&\"'>")}}, true, true},
        {escape, {{"a", Value::text("")}}, true, true},
        {escape, {{"a", Value::integer(-12)}}, true, true},
        {escape, {{"a", Value::real(2.5)}}, true, true},
        {escape, {{"a", none}}, true, true},
        {escape, {{"a", Value::text(withNul)}}, true, false},
        {"SELECT ('[' || tsql_replace(tsql_replace(@a, 'a', 'bb'), 'b', 'c')) || ']'", {{"a", Value::text("abA")}}, true, true},
        {"SELECT tsql_len(tsql_replace(tsql_replace(@a, 'a', ''), 'b', '  '))", {{"a", Value::text("abab")}}, true, true},
        {"SELECT tsql_cast(tsql_replace(tsql_replace(@a, 'x', '1'), 'y', '2'), 'INT')", {{"a", Value::text("xy")}}, true, true},
        {"SELECT tsql_replace(tsql_replace(@a, 'x', @b), 'y', 'z')", {{"a", Value::text("xy")}, {"b", Value::text("y")}}, true, true},
        {"SELECT tsql_replace(tsql_replace(@a, 'x', @b), 'y', 'z')", {{"a", Value::text("xy")}, {"b", none}}, true, true},
        {"SELECT tsql_cast(@a, 'INT')", {{"a", Value::text(" 17 ")}}, true, true},
        // CHECKSUM of one text (a name's claim), as the function digests
        // it; of any other value the statement's.
        {"SELECT tsql_checksum(@a)", {{"a", Value::text("Post Install Actions")}}, true, true},
        {"SELECT tsql_checksum(@a)", {{"a", Value::text("POST install actions  ")}}, true, true},
        {"SELECT tsql_checksum(@a)", {{"a", Value::text("\xc3\x89t\xc3\xa9")}}, true, true},
        {"SELECT tsql_checksum(@a)", {{"a", Value::text("")}}, true, true},
        {"SELECT tsql_checksum(@a)", {{"a", Value::integer(5)}}, true, false},
        {"SELECT tsql_checksum(@a)", {{"a", none}}, true, false},
        {"SELECT ((('T:' || tsql_cast(@o, 'NVARCHAR(20)')) || ':') || tsql_cast(tsql_checksum(@a), 'NVARCHAR(20)'))",
         {{"o", Value::integer(7)}, {"a", Value::text("name")}}, true, true},
        {"SELECT tsql_cast(@a, 'NCHAR(4)') || '|'", {{"a", Value::text("ab")}}, true, true},
        {"SELECT tsql_cast(@a, 'VARCHAR(3)')", {{"a", Value::text("abcdef")}}, true, true},
        // A value of a character type without N: converted alike; a failure,
        // whose words name that type, is the statement's to give.
        {"SELECT tsql_cast(@a, 1, 'INT')", {{"a", Value::text(" 17 ")}}, true, true},
        {"SELECT tsql_cast(@a, 1, 'INT')", {{"a", Value::text("x")}}, true, false},
        // NULL tests.
        {"SELECT CASE WHEN @a IS NULL THEN 1 ELSE 0 END", {{"a", none}}, true, true},
        {"SELECT CASE WHEN @a IS NULL THEN 1 ELSE 0 END", {{"a", Value::integer(0)}}, true, true},
        {"SELECT CASE WHEN @a IS NOT NULL THEN 1 ELSE 0 END", {{"a", Value::text("")}}, true, true},
        {"SELECT CASE WHEN @a || @b IS NULL THEN -1 ELSE 2 END", {{"a", Value::text("x")}, {"b", none}}, true, true},
        {"SELECT CASE WHEN @a IS NULL THEN 1 ELSE 0 END", {{"a", Value::real(2.5)}}, true, true},
        // Conditions on such values, with SQL's three values.
        {check, {{"t", Value::text("500000")}}, true, true},
        {check, {{"t", Value::text("50a000")}}, true, true},
        {check, {{"t", Value::text("")}}, true, true},
        {check, {{"t", Value::text("12345678901")}}, true, true},
        {check, {{"t", Value::text("12  ")}}, true, true},
        {check, {{"t", none}}, true, true},
        {check, {{"t", Value::integer(42)}}, true, true},
        {"SELECT CASE WHEN tsql_len(@a) > 2 OR @b = 1 THEN 1 ELSE 0 END", {{"a", none}, {"b", Value::integer(1)}}, true, true},
        {"SELECT CASE WHEN tsql_len(@a) > 2 OR @b = 1 THEN 1 ELSE 0 END", {{"a", none}, {"b", Value::integer(0)}}, true, true},
        {"SELECT CASE WHEN NOT (tsql_len(@a) > 2) THEN 1 ELSE 0 END", {{"a", none}}, true, true},
        {"SELECT CASE WHEN NOT tsql_len(@a) > 2 THEN 1 ELSE 0 END", {{"a", none}}, true, true},
        {"SELECT CASE WHEN NOT tsql_len(@a) >= 2 AND @b <> 3 THEN 1 ELSE 0 END", {{"a", Value::text("x")}, {"b", Value::integer(2)}}, true, true},
        {"SELECT CASE WHEN @a THEN 1 ELSE 0 END", {{"a", Value::integer(-3)}}, true, true},
        {"SELECT CASE WHEN @a THEN 1 ELSE 0 END", {{"a", none}}, true, true},
        {"SELECT CASE WHEN tsql_like(@a, 'AB%') THEN 1 ELSE 0 END", {{"a", Value::text("abc")}}, true, true},
        {"SELECT tsql_like(@a, '[0-9]%')", {{"a", Value::integer(7)}}, true, true},
        {"SELECT tsql_len(@a)", {{"a", Value::text("\xc3\xa9t\xc3\xa9  ")}}, true, true},
        {"SELECT CASE WHEN @a = 1 THEN 1 ELSE 0 END", {{"a", Value::integer(1)}}, true, true},
        {"SELECT CASE WHEN @a = 1 THEN 1 ELSE 0 END", {{"a", Value::text("1")}}, true, false},
        {"SELECT CASE WHEN @a THEN 1 ELSE 0 END", {{"a", Value::text("1")}}, true, false},
        {"SELECT CASE WHEN @a = 0 AND tsql_cast(@b, 'INT') = 1 THEN 1 ELSE 0 END", {{"a", Value::integer(1)}, {"b", Value::text("x")}}, true, false},
        // Whole numbers added, subtracted, multiplied in their parentheses.
        {"SELECT tsql_cast((@a + 1), 'NVARCHAR(12)')", {{"a", Value::integer(41)}}, true, true},
        {"SELECT tsql_cast((@a - @b), 'NVARCHAR(12)')", {{"a", Value::integer(1)}, {"b", Value::integer(9000000000)}}, true, true},
        {"SELECT (@a * 3)", {{"a", Value::integer(-7)}}, true, true},
        {"SELECT ((@a + 1) || 'x')", {{"a", Value::integer(9)}}, true, true},
        {"SELECT (@a + @b)", {{"a", none}, {"b", Value::integer(2)}}, true, true},
        {"SELECT CASE WHEN (@a * 2) > 10 THEN 1 ELSE 0 END", {{"a", Value::integer(6)}}, true, true},
        {"SELECT (@a + @b)", {{"a", none}, {"b", none}}, true, false},
        {"SELECT (@a * @a)", {{"a", Value::integer(9000000000)}}, true, false},  // a real past the largest
        {"SELECT (@a + 1)", {{"a", Value::text("1")}}, true, false},
        {"SELECT (@a + 1)", {{"a", Value::real(0.5)}}, true, false},
        {"SELECT (@a || 'x' + 1)", {{"a", Value::integer(1)}}, false, false},
        {"SELECT (@a + 1 + 2)", {{"a", Value::integer(1)}}, false, false},
        {"SELECT (@a / 2)", {{"a", Value::integer(1)}}, false, false},
        // Given back to SQLite: its own formatting, or an error.
        {"SELECT @a || 'x'", {{"a", Value::real(1.0)}}, true, false},
        {"SELECT @a || 'x'", {{"a", Value::text(withNul)}}, true, false},
        {"SELECT @missing || 'x'", {}, true, false},
        {"SELECT tsql_cast(@a, 'NVARCHAR(2)')", {{"a", Value::integer(12345)}}, true, false},
        {"SELECT tsql_cast(@a, 'INT')", {{"a", Value::text("abc")}}, true, false},
        {"SELECT tsql_cast(@a, 'NOSUCHTYPE')", {{"a", Value::text("abc")}}, true, false},
        // Texts that are not such expressions stay statements.
        {"SELECT @a + 'x'", {{"a", Value::text("n")}}, false, false},
        {"SELECT @a || 'x' FROM t", {{"a", Value::text("n")}}, false, false},
        {"SELECT @a || 'x', 1", {{"a", Value::text("n")}}, false, false},
        {"SELECT @a || 'x' -- c", {{"a", Value::text("n")}}, false, false},
        {"SELECT tsql_upper(@a)", {{"a", Value::text("n")}}, false, false},
        {"SELECT tsql_like(@a, 'x', '!')", {{"a", Value::text("n")}}, false, false},
        {"SELECT CASE WHEN @a = @b = 1 THEN 1 ELSE 0 END", {{"a", Value::integer(1)}, {"b", Value::integer(1)}}, false, false},
        {"SELECT tsql_cast(@a, 'INT', 1)", {{"a", Value::text("1")}}, false, false},
        {"SELECT tsql_cast(@a, @t)", {{"a", Value::text("1")}, {"t", Value::text("INT")}}, false, false},
        {"SELECT @a || 1.5", {{"a", Value::text("n")}}, false, false},
        {"SELECT @a || X'41'", {{"a", Value::text("n")}}, false, false},
        {"SELECT 'open", {}, false, false},
        {"SELECT CASE WHEN @a IS NULL THEN 'y' ELSE 'n' END", {{"a", none}}, false, false},
        {"UPDATE t SET a = 'x'", {}, false, false},
    };
    FileDb db;
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.vars.count("a") ? c.vars.at("a") : none) + " in " + c.sql);
        std::unique_ptr<ValueExpression> e = ValueExpression::compile(c.sql);
        ASSERT_EQ(c.compiled, e != nullptr);
        if (!e) continue;
        Vars ctx{e.get(), &c.vars};
        Value got;
        bool evaluated = e->evaluate(&readVar, &ctx, got);
        ASSERT_EQ(c.evaluated, evaluated);
        // Given back, the runner asks SQLite: only an answer given must be SQLite's.
        if (evaluated) {
            EXPECT_EQ(db.answer(c.sql, c.vars), describe(got));
        }
    }
}

// The same values as the server's dialect writes them: a helper's argument
// made text ("(:t)::text") and LIKE as the server's helper, which folds both
// sides to small letters and reads a class's ranges by character codes. An
// answer given is the one SQLite gives for the embedded engine's text; a
// match the two readings might answer otherwise (a text or a pattern beyond
// ASCII, a range between a digit and a letter or a sign, a descending range)
// and a value the server formats by its own rules are given back.
TEST(ValueExpression, reads_the_servers_spelling_only_where_it_answers_alike) {
    const Value none = Value::null();
    const krdb::engine::postgres::PgDialect server;
    const char* check =
        "SELECT CASE WHEN :t IS NOT NULL AND tsql.len(:t) > 0 AND tsql.len(:t) <= 10 AND NOT tsql.like((:t)::text, "
        "('%[^0-9]%')::text) THEN 1 ELSE 0 END";
    const char* checkHere =
        "SELECT CASE WHEN @t IS NOT NULL AND tsql_len(@t) > 0 AND tsql_len(@t) <= 10 AND NOT tsql_like(@t, "
        "'%[^0-9]%') THEN 1 ELSE 0 END";
    auto like = [](const char* pattern) {
        return std::string("SELECT tsql.like((:t)::text, ('") + pattern + "')::text)";
    };
    auto likeHere = [](const char* pattern) { return std::string("SELECT tsql_like(@t, '") + pattern + "')"; };
    struct Case {
        std::string sql, here;  // as the server's dialect writes it, as the embedded engine's does
        Value t;
        bool compiled, evaluated;
    } cases[] = {
        {check, checkHere, Value::text("500000"), true, true},
        {check, checkHere, Value::text("50a000"), true, true},
        {check, checkHere, Value::text(""), true, true},
        {check, checkHere, Value::text("12345678901"), true, true},
        {check, checkHere, Value::text("12  "), true, true},
        {check, checkHere, Value::integer(42), true, true},
        {check, checkHere, Value::integer(-42), true, true},
        {check, checkHere, none, true, true},
        {like("[a-C]_"), likeHere("[a-C]_"), Value::text("Bx"), true, true},
        {like("[A-c]_"), likeHere("[A-c]_"), Value::text("dx"), true, true},
        {like("[^0-9]%"), likeHere("[^0-9]%"), Value::text("x1"), true, true},
        {like("AB%"), likeHere("AB%"), Value::text("abc"), true, true},
        {like("[]x"), likeHere("[]x"), Value::text("x"), true, true},
        {like("a[b"), likeHere("a[b"), Value::text("a[b"), true, true},
        {like("%[.]%"), likeHere("%[.]%"), Value::text("a.b"), true, true},
        // Given back: the readings may differ, or the server refuses the pattern.
        {like("[!-9]"), likeHere("[!-9]"), Value::text(":"), true, false},
        {like("[9-0]"), likeHere("[9-0]"), Value::text("5"), true, false},
        {like("[a-z]"), likeHere("[a-z]"), Value::text("\xc3\xa9"), true, false},
        {like("\xc3\xa9%"), likeHere("\xc3\xa9%"), Value::text("e"), true, false},
        {"SELECT (:t)::text || 'x'", "SELECT @t || 'x'", Value::real(1.5), true, false},
        {"SELECT (:t)::text || 'x'", "SELECT @t || 'x'", Value::integer(-7), true, true},
        {"SELECT ((:t || '<')::text || ('>')::text)", "SELECT (@t || '<') || '>'", Value::text("a"), true, true},
        // Another type after "::" is the server's to read.
        {"SELECT (:t)::bigint", "", Value::text("1"), false, false},
        {"SELECT (:t)::", "", Value::text("1"), false, false},
    };
    FileDb db;
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.t) + " in " + c.sql);
        std::unique_ptr<ValueExpression> e = ValueExpression::compile(c.sql, server);
        ASSERT_EQ(c.compiled, e != nullptr);
        if (!e) continue;
        const std::map<std::string, Value> vars = {{"t", c.t}};
        Vars ctx{e.get(), &vars};
        Value got;
        const bool evaluated = e->evaluate(&readVar, &ctx, got);
        ASSERT_EQ(c.evaluated, evaluated);
        if (evaluated) {
            EXPECT_EQ(db.answer(c.here, vars), describe(got));
        }
    }
}

// A text that grows at its end ("SET @out = @out + ..."): the rest is
// appended to the variable's own text, and together they are what SQLite
// answers for the whole expression; where evaluate gives up, so does the
// append. Only a text whose first variable is read nowhere else in it grows.
TEST(ValueExpression, appends_to_the_text_it_starts_with_as_sqlite_joins_them) {
    const Value none = Value::null();
    const std::string withNul("a\0b", 3);
    const char* row =
        "SELECT ((((@out || '<m id=\"') || tsql_cast(@id, 'NVARCHAR(12)')) || '\" name=\"') || "
        "tsql_replace(tsql_replace(@name, '&', '&amp;'), '\"', '&quot;')) || '\"/>'";
    struct Case {
        const char* sql;
        std::map<std::string, Value> vars;
        int grows;  // index of the variable grown, -1: none
        bool appended;
    } cases[] = {
        {row, {{"out", Value::text("<list>")}, {"id", Value::integer(42)}, {"name", Value::text("a&\"b")}}, 0, true},
        {row, {{"out", Value::text("")}, {"id", Value::integer(7)}, {"name", Value::text("plain")}}, 0, true},
        {row, {{"out", Value::text("<list>")}, {"id", Value::integer(7)}, {"name", none}}, 0, true},
        {row, {{"out", Value::text("<list>")}, {"id", Value::integer(1234567890123)}, {"name", Value::text("x")}}, 0, false},
        {row, {{"out", Value::text("<list>")}, {"id", Value::integer(1)}, {"name", Value::text(withNul)}}, 0, false},
        {"SELECT @a || 'x'", {{"a", Value::text("n")}}, 0, true},
        {"SELECT (@a || @b) || 5", {{"a", Value::text("n")}, {"b", Value::text("m")}}, 0, true},
        {"SELECT @a || @a", {{"a", Value::text("n")}}, -1, false},
        {"SELECT (@a || 'x') || tsql_replace(@a, 'n', 'm')", {{"a", Value::text("n")}}, -1, false},
        {"SELECT 'x' || @a", {{"a", Value::text("n")}}, -1, false},
        {"SELECT @a", {{"a", Value::text("n")}}, -1, false},
        {"SELECT tsql_replace(@a, 'n', 'm') || 'x'", {{"a", Value::text("n")}}, -1, false},
    };
    FileDb db;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        std::unique_ptr<ValueExpression> e = ValueExpression::compile(c.sql);
        ASSERT_TRUE(e != nullptr);
        ASSERT_EQ(c.grows, e->growsVariable());
        Vars ctx{e.get(), &c.vars};
        std::string text = c.grows >= 0 ? c.vars.at(e->variables()[static_cast<size_t>(c.grows)]).s : std::string();
        bool isNull = false;
        ASSERT_EQ(c.appended, e->appendRest(&readVar, &ctx, text, isNull));
        if (!c.appended) continue;
        EXPECT_EQ(db.answer(c.sql, c.vars), isNull ? std::string("NULL") : describe(Value::text(text)));
    }
}

// A call is evaluated as the whole expression only, with variables and
// literals for arguments; its answer and its failure are the statement's.
TEST(ValueExpression, calls_a_function_as_the_statement_calls_it) {
    tsql::registerScalarFunction("ValueExpressionJoin", -1, [](const std::vector<Value>& a) {
        std::string s;
        for (const auto& v : a) s += v.isNull() ? std::string("~") : tsql::detail::toText(v);
        if (s == "fail") throw tsql::Error("joined text refused");
        return Value::text(s);
    });
    struct Case {
        const char* sql;
        std::map<std::string, Value> vars;
        bool compiled;
    } cases[] = {
        {"SELECT tsql_call('ValueExpressionJoin', @a, '-', 7)", {{"a", Value::text("x")}}, true},
        {"SELECT tsql_call('valueexpressionjoin', @a)", {{"a", none()}}, true},
        {"SELECT tsql_call('ValueExpressionJoin')", {}, true},
        {"SELECT tsql_call('ValueExpressionJoin', @a, 'il')", {{"a", Value::text("fa")}}, true},
        {"SELECT tsql_call('NoSuchFunctionHere', @a)", {{"a", Value::integer(1)}}, true},
        {"SELECT tsql_call('ValueExpressionJoin', tsql_call('ValueExpressionJoin', @a))", {{"a", Value::text("x")}}, false},
        {"SELECT tsql_call('ValueExpressionJoin', @a) || 'x'", {{"a", Value::text("x")}}, false},
        {"SELECT 'x' || tsql_call('ValueExpressionJoin', @a)", {{"a", Value::text("x")}}, false},
        {"SELECT tsql_call(@a, 1)", {{"a", Value::text("ValueExpressionJoin")}}, false},
    };
    FileDb db;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        std::unique_ptr<ValueExpression> e = ValueExpression::compile(c.sql);
        ASSERT_EQ(c.compiled, e != nullptr);
        if (!e) continue;
        EXPECT_TRUE(e->calls());
        Vars ctx{e.get(), &c.vars};
        Value got;
        // Without a connection the call is the statement's.
        EXPECT_FALSE(e->evaluate(&readVar, &ctx, got));
        std::string answer;
        try {
            ASSERT_TRUE(e->evaluate(&readVar, &ctx, got, db.handle()));
            answer = describe(got);
        } catch (const tsql::Error& x) {
            answer = std::string("ERROR ") + x.what();
        }
        EXPECT_EQ(db.answer(c.sql, c.vars), answer);
    }
    std::map<std::string, Value> none_;
    std::unique_ptr<ValueExpression> missing = ValueExpression::compile("SELECT tsql_call('ValueExpressionJoin', @gone)");
    ASSERT_NE(nullptr, missing);
    Vars ctx{missing.get(), &none_};
    Value got;
    EXPECT_FALSE(missing->evaluate(&readVar, &ctx, got, nullptr));
}

TEST(ValueExpression, names_each_variable_once_in_the_order_it_is_read) {
    std::unique_ptr<ValueExpression> e = ValueExpression::compile("SELECT (@B || @a) || tsql_replace(@b, 'x', @C)");
    ASSERT_NE(nullptr, e);
    EXPECT_EQ((std::vector<std::string>{"b", "a", "c"}), e->variables());
}

// A select list without FROM is compiled item by item, each named as its
// engine names the column (what the engines answer for such rows is
// compared in RunnerOnEnginesTest); anything that goes on past the list, an
// item that is not a value read here or calls a function, or a name the
// dialect cannot say, leaves the whole statement to the engine.
TEST(ValueExpression, compiles_a_row_only_where_every_item_is_read_and_named) {
    const krdb::engine::postgres::PgDialect server;
    const krdb::engine::Dialect& embedded = krdb::engine::sqliteDialect();
    const std::string longName = "SELECT 'x' AS " + std::string(64, 'a');
    struct Case {
        const krdb::engine::Dialect* dialect;
        std::string sql;
        const char* names;  // joined by '|'; nullptr: not compiled
    } cases[] = {
        {&embedded, "SELECT (@out || '</r>')", "(@out || '</r>')"},
        {&embedded, "SELECT @t, @n AS n, 'x' AS \"Q \"\"z\"\"\", NULL, 12", "@t|n|Q \"z\"|NULL|12"},
        {&embedded, "SELECT @t AS Mixed, @t \"q\", tsql_len(@t)", "Mixed|q|tsql_len(@t)"},
        {&server, "SELECT (:out || '</r>')", "?column?"},
        {&server, "SELECT :t, :n::int8, :r::float8, 'x', 12, NULL", "?column?|int8|float8|?column?|?column?|?column?"},
        {&server, "SELECT :t AS Mixed, :t AS \"Mixed\", :t \"q\"", "mixed|Mixed|q"},
        {&server, "SELECT tsql.len(:t), tsql.cast(:n::int8, 'NVARCHAR(12)'), coalesce(:t, 'z')", "len|cast|coalesce"},
        {&server, "SELECT CASE WHEN :t IS NULL THEN 1 ELSE 0 END, (:t)::text, (tsql.len(:t))::text",
         "case|text|len"},
        {&server, "SELECT (tsql.replace(:t, 'a', 'b') || :t)", "?column?"},
        {&embedded, "SELECT (@n + 1), tsql_cast((@n * @b), 'NVARCHAR(20)')", "(@n + 1)|tsql_cast((@n * @b), 'NVARCHAR(20)')"},
        {&server, "SELECT (:n::int8 + 1), tsql.cast((:n::int8 * :b::int8), 'NVARCHAR(20)')", "?column?|cast"},
        // Not rows of values alone, or not read here.
        {&embedded, "SELECT @t FROM t", nullptr},
        {&embedded, "SELECT @t WHERE @n > 1", nullptr},
        {&embedded, "SELECT @t UNION SELECT 'x'", nullptr},
        {&embedded, "SELECT @t LIMIT 1", nullptr},
        {&embedded, "SELECT @t,", nullptr},
        {&embedded, "SELECT @t AS", nullptr},
        {&embedded, "SELECT @t AS x y", nullptr},
        {&embedded, "SELECT", nullptr},
        {&embedded, "SELECT (@n / 2)", nullptr},
        {&embedded, "SELECT tsql_call('f', @x)", nullptr},
        {&embedded, "SELECT @t, count(*)", nullptr},
        {&server, "SELECT dbo.\"f\"(:x)", nullptr},
        {&server, "SELECT (tsql.cast(:t, 'INT'))::bigint", nullptr},
        {&server, longName, nullptr},  // the server cuts a longer name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        std::unique_ptr<ValueExpression::Row> row = ValueExpression::compileRow(c.sql, *c.dialect);
        if (!c.names) {
            EXPECT_EQ(nullptr, row);
            continue;
        }
        ASSERT_NE(nullptr, row);
        std::string names;
        for (const auto& n : row->names) names += (names.empty() ? "" : "|") + n;
        EXPECT_EQ(c.names, names);
        EXPECT_EQ(row->names.size(), row->items.size());
    }
}

}  // namespace
