// Whole-number arithmetic of a batch's scalar SELECTs, evaluated without a
// statement: whatever it answers must be what SQLite answers for the same
// text and values, and it must give up wherever SQLite's answer is not a
// whole number it can compute exactly.
#include "db/tsql/IntegerExpression.h"

#include "TsqlTestUtil.h"

#include <cstring>

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>

namespace {

using tsql::Value;
using tsql::batch::IntegerExpression;

struct Vars {
    const IntegerExpression* e;
    const std::map<std::string, Value>* values;
};

bool readVar(void* ctx, size_t index, int64_t& out) {
    const Vars& v = *static_cast<const Vars*>(ctx);
    auto it = v.values->find(v.e->variables()[index]);
    if (it == v.values->end() || it->second.type != Value::Type::Integer) return false;
    out = it->second.i;
    return true;
}

// SQLite's answer for sql with the variables bound by name, as text.
std::string sqliteAnswer(tsqltest::Db& db, const std::string& sql, const std::map<std::string, Value>& values) {
    std::unique_ptr<krdb::engine::Statement> st;
    if (db.get()->prepare(sql, st) != krdb::engine::code::kOk || !st) return "ERROR";
    for (const auto& v : values) {
        int i = st->parameterIndex(("@" + v.first).c_str());
        if (i <= 0) continue;
        if (v.second.type == Value::Type::Integer) st->bindInt64(i, v.second.i);
        else if (v.second.type == Value::Type::Text) st->bindText(i, v.second.s.c_str(), std::strlen(v.second.s.c_str()));
        else st->bindNull(i);
    }
    std::string r = "NO ROW";
    if (st->step() == krdb::engine::code::kRow) {
        const krdb::engine::ColumnType t = st->columnType(0);
        size_t n = 0;
        const char* x = t == krdb::engine::ColumnType::Integer ? nullptr : st->columnText(0, n);
        r = t == krdb::engine::ColumnType::Integer
                ? std::to_string(st->columnInt64(0))
                : std::string(t == krdb::engine::ColumnType::Real ? "real " : "other ") + (x ? x : "NULL");
    }
    return r;
}

TEST(IntegerExpression, answers_what_sqlite_answers_or_gives_the_statement_back) {
    const Value none = Value::null();
    const Value big = Value::integer(LLONG_MAX);
    const Value least = Value::integer(LLONG_MIN);
    struct Case {
        const char* sql;
        std::map<std::string, Value> vars;
        bool compiled;
        bool evaluated;
    } cases[] = {
        // What loops are made of.
        {"SELECT (@n + 1)", {{"n", Value::integer(41)}}, true, true},
        {"SELECT ((@total + @id) + @status)", {{"total", Value::integer(3000000000LL)}, {"id", Value::integer(7)}, {"status", Value::integer(-2)}}, true, true},
        {"SELECT CASE WHEN @tsql_fetch_status = 0 THEN 1 ELSE 0 END", {{"tsql_fetch_status", Value::integer(-1)}}, true, true},
        {"SELECT CASE WHEN @tsql_fetch_status = 0 THEN 1 ELSE 0 END", {{"tsql_fetch_status", Value::integer(0)}}, true, true},
        {"SELECT CASE WHEN @a < 3 THEN 7 ELSE -2 END", {{"a", Value::integer(5)}}, true, true},
        {"SELECT -@a * 3 - (2 - @b)", {{"a", Value::integer(4)}, {"b", Value::integer(-9)}}, true, true},
        {"select @a <> @b", {{"a", Value::integer(4)}, {"b", Value::integer(4)}}, true, true},
        {"SELECT (@a >= 10)", {{"a", Value::integer(10)}}, true, true},
        {"SELECT 0", {}, true, true},
        {"SELECT - - 5", {}, true, true},
        // Values given back to SQLite: not whole numbers, or beyond 64 bits.
        {"SELECT @a + 1", {{"a", none}}, true, false},
        {"SELECT @a + 1", {{"a", Value::text("5")}}, true, false},
        {"SELECT @missing + 1", {}, true, false},
        {"SELECT @a + 1", {{"a", big}}, true, false},
        {"SELECT @a - 1", {{"a", least}}, true, false},
        {"SELECT -@a", {{"a", least}}, true, false},
        {"SELECT @a * @a", {{"a", Value::integer(4000000000LL)}}, true, false},
        {"SELECT CASE WHEN @a = 0 THEN 1 ELSE 0 END", {{"a", none}}, true, false},
        // Texts that are not such arithmetic stay statements.
        {"SELECT CASE WHEN @a THEN 1 ELSE 0 END", {{"a", Value::integer(5)}}, false, false},
        {"SELECT @a / 2", {{"a", Value::integer(5)}}, false, false},
        {"SELECT @a % 2", {{"a", Value::integer(5)}}, false, false},
        {"SELECT 1.5 + @a", {{"a", Value::integer(5)}}, false, false},
        {"SELECT 1e3 + @a", {{"a", Value::integer(5)}}, false, false},
        {"SELECT 9223372036854775808 + @a", {{"a", Value::integer(5)}}, false, false},
        {"SELECT @a = @b = 1", {{"a", Value::integer(1)}, {"b", Value::integer(1)}}, false, false},
        {"SELECT @a + 1 FROM t", {{"a", Value::integer(5)}}, false, false},
        {"SELECT @a + 1, 2", {{"a", Value::integer(5)}}, false, false},
        {"SELECT 'x'", {}, false, false},
        {"SELECT @a -- 1", {{"a", Value::integer(5)}}, false, false},
        {"SELECT tsql_add(@a, 1)", {{"a", Value::integer(5)}}, false, false},
        {"SELECT (@a + 1", {{"a", Value::integer(5)}}, false, false},
        {"SELECT ((((((((((((((((((@a))))))))))))))))) + (1 + (2 + (3 + (4 + (5 + (6 + (7 + (8 + (9 + (10 + (11 + (12 + (13 + (14 + (15 + (16 + 17))))))))))))))))",
         {{"a", Value::integer(5)}}, false, false},
        {"UPDATE t SET a = 1", {}, false, false},
    };
    // The texts are the embedded engine's SQL (what compile reads by
    // default): answered by that engine whatever the process's engine.
    tsqltest::Db db(tsqltest::Embedded);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        std::unique_ptr<IntegerExpression> e = IntegerExpression::compile(c.sql);
        ASSERT_EQ(c.compiled, e != nullptr);
        if (!e) continue;
        Vars ctx{e.get(), &c.vars};
        int64_t got = 0;
        bool evaluated = e->evaluate(&readVar, &ctx, got);
        ASSERT_EQ(c.evaluated, evaluated);
        // Given back, the runner asks SQLite: only an answer given must be SQLite's.
        if (evaluated) {
            EXPECT_EQ(sqliteAnswer(db, c.sql, c.vars), std::to_string(got));
        }
    }
}

TEST(IntegerExpression, names_each_variable_once_in_the_order_it_is_read) {
    std::unique_ptr<IntegerExpression> e = IntegerExpression::compile("SELECT (@B + @a) * @b - @C");
    ASSERT_NE(nullptr, e);
    EXPECT_EQ((std::vector<std::string>{"b", "a", "c"}), e->variables());
}

}  // namespace
