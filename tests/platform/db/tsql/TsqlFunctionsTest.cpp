// The collation, the server's LIKE and the values-clause parser.
#include "TsqlTestUtil.h"

#include <gtest/gtest.h>

namespace {

using tsqltest::Db;

TEST(TsqlCollation, IgnoresCaseAndTrailingBlanks) {
    Db db;
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"abc", "ABC", 0},     {"abc  ", "abc", 0},   {"abc", " abc", 1},  {"a", "b", -1},
        {"B", "a", 1},         {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", 0},  // Été / éTÉ
        {"ab", "abc", -1},     {"", "   ", 0},
    };
    for (const auto& c : cases) {
        std::string sql = std::string("SELECT CASE WHEN '") + c.a + "' COLLATE KRNOCASE = '" + c.b +
                          "' THEN 0 WHEN '" + c.a + "' COLLATE KRNOCASE < '" + c.b + "' THEN -1 ELSE 1 END";
        EXPECT_EQ(std::to_string(c.sign), db.one(sql)) << c.a << " vs " << c.b;
    }
    db.exec("CREATE TABLE t (name TEXT COLLATE KRNOCASE)");
    db.exec("INSERT INTO t VALUES ('Beta'), ('alpha'), ('ALPHA '), ('gamma')");
    EXPECT_EQ("3", db.one("SELECT COUNT(*) FROM (SELECT name FROM t GROUP BY name)"));
    EXPECT_EQ("alpha", db.one("SELECT lower(trim(min(name))) FROM t"));
}

TEST(TsqlLike, MatchesTheServersPatterns) {
    Db db;
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        {"abc", "abc", true},         {"ABC", "abc", true},        {"abc", "a%", true},
        {"abc", "%c", true},          {"abc", "a_c", true},        {"abc", "a__c", false},
        {"abc_x", "abc[_]%", true},   {"abcdx", "abc[_]%", false}, {"50%", "50[%]", true},
        {"500", "50[%]", false},      {"[x]", "[[]x]", true},      {"b", "[abc]", true},
        {"d", "[abc]", false},        {"d", "[^abc]", true},       {"a", "[^abc]", false},
        {"m", "[a-z]", true},         {"5", "[a-z]", false},       {"abc  ", "abc", true},
        {"", "%", true},              {"x", "", false},            {"a%b", "a!%b", false},
        {"aXYb", "a%%b", true},       {"abcabd", "%ab_", true},
    };
    for (const auto& c : cases) {
        std::string sql = std::string("SELECT tsql_like('") + c.text + "', '" + c.pattern + "')";
        EXPECT_EQ(c.match ? "1" : "0", db.one(sql)) << c.text << " LIKE " << c.pattern;
    }
    EXPECT_EQ("1", db.one("SELECT tsql_like('a%b', 'a!%b', '!')"));
    EXPECT_EQ("NULL", db.one("SELECT tsql_like(NULL, 'a')"));
}

TEST(TsqlValuesClause, ParsesTheLibrarysLiterals) {
    auto v = tsql::parseValuesClause("12,N'O''Brien','x',-3, 2.5 ,NULL,''");
    ASSERT_EQ(7u, v.size());
    EXPECT_EQ(12, v[0].i);
    EXPECT_EQ("O'Brien", v[1].s);
    EXPECT_EQ("x", v[2].s);
    EXPECT_EQ(-3, v[3].i);
    EXPECT_EQ(tsql::Value::Type::Real, v[4].type);
    EXPECT_DOUBLE_EQ(2.5, v[4].r);
    EXPECT_TRUE(v[5].isNull());
    EXPECT_EQ(tsql::Value::Type::Text, v[6].type);
    EXPECT_TRUE(tsql::parseValuesClause("").empty());
    for (const char* bad : {"1,", "'open", "1 2", "abc", ",1", "1;2", "99999999999999999999"})
        EXPECT_THROW(tsql::parseValuesClause(bad), tsql::Error) << bad;
}

}  // namespace
