// Literal constants of conditions, orderings and set lists lifted into
// parameters: which literals become parameters and with which typed values,
// which stay as written, and that texts differing only in their constants
// share one translation. The results on real rows are in the database
// layer's tests (StatementReuseTest).
#include "TsqlTestUtil.h"

#include "db/tsql/Parameterize.h"
#include "db/tsql/TsqlTranslate.h"

namespace {

using tsql::FragmentRole;
using tsql::Value;

std::string describe(const Value& v) {
    switch (v.type) {
        case Value::Type::Integer: return "i:" + std::to_string(v.i);
        case Value::Type::Real: return "r:" + std::to_string(v.r);
        case Value::Type::Text: return "t:" + v.s;
        case Value::Type::Null: return "null";
        default: return "blob";
    }
}

// Translations follow the dialect of the engine the run is for (on the
// server its own, whatever an earlier test of the process chose).
class ParameterizeTest : public ::testing::Test {
protected:
    void SetUp() override { testdb::chooseTestEngine(); }
};

std::string values(const tsql::ParameterizedFragment& f) {
    std::string s;
    for (const auto& p : f.params) s += (s.empty() ? "" : " ") + describe(p.second);
    return s;
}

TEST_F(ParameterizeTest, every_kind_of_literal_becomes_a_parameter_of_its_exact_value) {
    struct Case {
        const char* text;
        const char* values;
    };
    const Case cases[] = {
        {"name = 'O''Brien'", "t:O'Brien"},
        {"name = N'\xC3\xBCn\xC3\xAF'", "t:\xC3\xBCn\xC3\xAF"},
        {"id = -5", "i:-5"},
        {"big = 9223372036854775807", "i:9223372036854775807"},
        {"big = -9223372036854775808", "i:-9223372036854775808"},
        {"big > 1.5", "r:1.500000"},
        {"a - 1 > 0", "i:1 i:0"},                  // a subtraction, not a sign
        {"id IN (1, -2) AND x <> ''", "i:1 i:-2 t:"},
        {"heap IS NULL", ""},
        {"big = 99999999999999999999", ""},          // beyond 64 bits: stays a literal
    };
    for (const auto& c : cases) {
        auto f = tsql::parameterizeFragment(c.text, FragmentRole::Condition);
        EXPECT_EQ(c.values, values(f)) << c.text << " -> " << f.sql;
        for (const auto& p : f.params)  // named "@krw1", written as the dialect writes a variable
            EXPECT_NE(std::string::npos, f.sql.find(tsql::detail::processDialect().variable(p.first.substr(1))))
                << c.text << " -> " << f.sql;
    }
}

TEST_F(ParameterizeTest, literals_the_dialect_needs_as_constants_stay) {
    struct Case {
        const char* text;
        FragmentRole role;
        const char* values;
    };
    const Case cases[] = {
        {"2 DESC, name", FragmentRole::Ordering, ""},
        {"CAST(id AS VARCHAR(1)) = '1'", FragmentRole::Condition, "t:1"},
        {"CONVERT(NVARCHAR(5), id) = '12'", FragmentRole::Condition, "t:12"},
        {"TRY_CONVERT(NVARCHAR(5), id) = '12' OR TRY_CAST(id AS VARCHAR(2)) = '3'", FragmentRole::Condition, "t:12 t:3"},
        {"DATEPART('yyyy', d) = 2026", FragmentRole::Condition, "i:2026"},
        {"EXISTS (SELECT 1 AS 'x' FROM t ORDER BY 1)", FragmentRole::Condition, "i:1"},
        {"name = N'a', flags = -3", FragmentRole::SetList, "t:a i:-3"},
        // A bound operand of '~' has no type where the engine types a
        // parameter by its place.
        {"flags = (flags | 4) & ~2", FragmentRole::SetList, "i:4"},
        {"flags & ~8 = 0", FragmentRole::Condition, "i:0"},
    };
    for (const auto& c : cases) {
        auto f = tsql::parameterizeFragment(c.text, c.role);
        EXPECT_EQ(c.values, values(f)) << c.text << " -> " << f.sql;
    }
}

TEST_F(ParameterizeTest, texts_differing_only_in_constants_share_one_translation) {
    auto a = tsql::parameterizeFragment("id = 5 AND name = N'x'", FragmentRole::Condition);
    auto b = tsql::parameterizeFragment("id = 6 AND name = 'y''z'", FragmentRole::Condition);
    EXPECT_EQ(a.sql, b.sql);
    EXPECT_EQ("i:6 t:y'z", values(b));
    // A number and a text are different shapes: the server compares them differently.
    auto c = tsql::parameterizeFragment("id = '6' AND name = N'x'", FragmentRole::Condition);
    EXPECT_NE(a.sql, c.sql);
    // Roles name their parameters apart, so that two fragments can share a statement.
    auto d = tsql::parameterizeFragment("id = 5 AND name = N'x'", FragmentRole::SetList);
    EXPECT_NE(a.params[0].first, d.params[0].first);
}

// A text translated first, then another one of its kind, with the values
// the second must carry and whether the two share their translation.
struct TwoTexts {
    const char* first;
    const char* second;
    FragmentRole role;
    const char* values;  // of the second
    bool sameSql = true;
};

TEST_F(ParameterizeTest, a_shape_met_again_gives_its_own_values_and_the_first_translation) {
    // The first text of each shape is translated; the second is found by its
    // shape and must carry its own values (signs, texts, kept constants).
    const TwoTexts cases[] = {
        {"probe1 = -5 AND n > 3", "probe1 = -6 AND n > 4", FragmentRole::Condition, "i:-6 i:4"},
        {"probe2 - 1 > -2", "probe2 - 7 > -9", FragmentRole::Condition, "i:7 i:-9"},
        {"probe3 = N'a' AND v = 1.5", "probe3 = 'b''c' AND v = -0.25", FragmentRole::Condition,
         "t:b'c r:-0.250000"},
        {"CAST(probe4 AS VARCHAR(3)) = '7'", "CAST(probe4 AS VARCHAR(3)) = '8'",
         FragmentRole::Condition, "t:8"},
        {"DATEDIFF(day, probe5, '2020-01-01') > 3", "DATEDIFF(day, probe5, '2021-02-02') > 4",
         FragmentRole::Condition, "t:2021-02-02 i:4"},
        {"2 DESC, probe6", "2 DESC, probe6", FragmentRole::Ordering, ""},
        {"probe7 = -3, name = N'x'", "probe7 = 12, name = N''", FragmentRole::SetList,
         "i:12 t:"},
    };
    for (const auto& c : cases) {
        auto a = tsql::parameterizeFragment(c.first, c.role);
        auto b = tsql::parameterizeFragment(c.second, c.role);
        EXPECT_EQ(a.sql, b.sql) << c.first;
        EXPECT_EQ(c.values, values(b)) << c.second << " -> " << b.sql;
        ASSERT_EQ(a.params.size(), b.params.size()) << c.first;
        for (size_t i = 0; i < a.params.size(); ++i) EXPECT_EQ(a.params[i].first, b.params[i].first) << c.first;
    }
}

TEST_F(ParameterizeTest, texts_differing_only_in_their_string_literals_take_their_own_values) {
    // Such texts are found without being read again for their tokens: each
    // literal's value is its own, a literal kept as written that differs is
    // another translation, and a quote inside a comment or a quoted
    // identifier is not a literal.
    const TwoTexts cases[] = {
        {"quick1 = 'a'", "quick1 = 'b''c'", FragmentRole::Condition, "t:b'c", true},
        {"quick2 = N'a' AND n = 'x'", "quick2 = N'' AND n = 'it''s [not] -- a /* comment'",
         FragmentRole::Condition, "t: t:it's [not] -- a /* comment", true},
        {"quick3 = 'a', n = 'b'", "quick3 = 'c', n = 'd'", FragmentRole::SetList, "t:c t:d", true},
        {"DATEPART('yyyy', quick4) = 'a'", "DATEPART('mm', quick4) = 'b'", FragmentRole::Condition, "t:b", false},
        {"quick5 = 'a' AS 'x'", "quick5 = 'a' AS 'y'", FragmentRole::Ordering, "t:a", false},
        {"[quick6'] = 'a'", "[quick6'] = 'b'", FragmentRole::Condition, "t:b", true},
        {"quick7 = 'a' -- it's", "quick7 = 'b' -- it's", FragmentRole::Condition, "t:b", true},
        {"quick8 = 'a' /* 'x' */", "quick8 = 'b' /* 'y' */", FragmentRole::Condition, "t:b", true},
    };
    for (const auto& c : cases) {
        auto a = tsql::parameterizeFragment(c.first, c.role);
        auto b = tsql::parameterizeFragment(c.second, c.role);
        auto again = tsql::parameterizeFragment(c.second, c.role);
        EXPECT_EQ(c.sameSql, a.sql == b.sql) << c.first << " -> " << a.sql << " / " << b.sql;
        EXPECT_EQ(c.values, values(b)) << c.second << " -> " << b.sql;
        EXPECT_EQ(b.sql, again.sql) << c.second;
        EXPECT_EQ(c.values, values(again)) << c.second;
    }
    // A compared text is bound without its trailing blanks where the engine
    // counts them, as when the text is read in full.
    auto first = tsql::parameterizeFragment("quick9 = 'a  '", FragmentRole::Condition);
    auto second = tsql::parameterizeFragment("quick9 = 'b '", FragmentRole::Condition);
    EXPECT_EQ(values(first).size() == 3 ? "t:b" : "t:b ", values(second));
}

TEST_F(ParameterizeTest, a_malformed_text_fails_as_its_translation_does) {
    EXPECT_THROW(tsql::parameterizeFragment("name = 'open", FragmentRole::Condition), tsql::Error);
    EXPECT_THROW(tsql::parameterizeFragment("id = = 5", FragmentRole::Condition), tsql::Error);
    // Also after a text of the same shape was translated.
    tsql::parameterizeFragment("name = 'closed'", FragmentRole::Condition);
    EXPECT_THROW(tsql::parameterizeFragment("name = 'open", FragmentRole::Condition), tsql::Error);
}

}  // namespace
