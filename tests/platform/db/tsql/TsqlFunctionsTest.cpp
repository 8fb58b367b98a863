// The collation, the server's LIKE and the values-clause parser.
#include "TsqlTestUtil.h"

#include <gtest/gtest.h>

namespace {

using tsqltest::Db;

// SELECT of the layer's LIKE as the connection's dialect writes it; the
// pattern is passed as no literal, so the layer's own matcher answers on
// every engine. text, pattern and escape are SQL expressions.
std::string selectLike(const Db& db, const std::string& text, const std::string& pattern,
                       const std::string& escape = std::string(), bool caseSensitive = false) {
    return "SELECT " + db.get()->dialect().like(text, pattern, escape, caseSensitive, nullptr);
}
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The embedded engine's KRNOCASE, in that engine's SQL, whatever the
// process's engine: the server's collation of that name counts trailing
// blanks (Dialect::trailingBlanksCount) and orders by its own rules.
TEST(TsqlCollation, IgnoresCaseAndTrailingBlanks) {
    Db db(tsqltest::Embedded);
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"abc", "ABC", 0},     {"abc  ", "abc", 0},   {"abc", " abc", 1},  {"a", "b", -1},
        {"B", "a", 1},         {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", 0},  // Été / éTÉ
        {"ab", "abc", -1},     {"", "   ", 0},
        // Letters fold before they are ordered: the characters between the
        // upper and the lower case letters sort before both.
        {"[", "A", -1},        {"_", "a", -1},        {"Z", "_", 1},       {"A b", "a B ", 0},
        {"abc", "abc\t", -1},  {"p10", "P9", -1},     {"P100", "p10", 1},
        // ASCII beside other characters, and the same prefix in either case.
        {"a", "\xC3\xA9", -1},  {"\xC3\x89", "z", 1},  {"abc\xC3\x89", "ABC\xC3\xA9x", -1},
        {"x\xC3\x89y", "X\xC3\xA9Y", 0},  {"a\x80", "a", 1},  {"A\x80", "a\x81", -1},
    };
    for (const auto& c : cases) {
        std::string sql = std::string("SELECT CASE WHEN '") + c.a + "' COLLATE KRNOCASE = '" + c.b +
                          "' THEN 0 WHEN '" + c.a + "' COLLATE KRNOCASE < '" + c.b + "' THEN -1 ELSE 1 END";
        EXPECT_EQ(std::to_string(c.sign), db.one(sql)) << c.a << " vs " << c.b;
    }
    db.exec("CREATE TABLE t (name TEXT COLLATE KRNOCASE)");
    db.exec("INSERT INTO t VALUES ('Beta'), ('alpha'), ('ALPHA '), ('gamma')");
    EXPECT_EQ("3", db.one("SELECT COUNT(*) FROM (SELECT name FROM t GROUP BY name) AS g"));
    EXPECT_EQ("alpha", db.one("SELECT lower(trim(min(name))) FROM t"));
}

// Bytes that are not well-formed UTF-8 (a stray byte, an overlong form, a
// surrogate, a truncated sequence) compare by their own value: never equal to
// a valid character, under =, LIKE and a unique key.
// On the embedded engine whatever the process's engine: the server refuses
// such bytes in a text before any comparison.
TEST(TsqlCollation, MalformedUtf8NeverEqualsAValidName) {
    Db db(tsqltest::Embedded);
    db.exec("CREATE TABLE u (name TEXT COLLATE KRNOCASE UNIQUE)");
    db.exec("INSERT INTO u VALUES ('admin')");
    const char* forged[] = {
        "adm\xC1in",              // a lone lead byte standing for nothing
        "\xC1\xA1" "dmin",         // 'a' as an overlong two-byte form
        "\xE0\x81\xA1" "dmin",     // 'a' as an overlong three-byte form
        "\xF0\x80\x81\xA1" "dmin", // 'a' as an overlong four-byte form
        "adm\x80in",              // a stray continuation byte
        "\xED\xA0\x80" "admin",    // a surrogate
        "admin\xC3",              // a truncated sequence at the end
        "adm\xC3" "in",            // a lead byte without its continuation
    };
    for (const char* f : forged) {
        std::string s = f;
        std::unique_ptr<krdb::engine::Statement> st;
        ASSERT_EQ(krdb::engine::code::kOk, db.get()->prepare("SELECT ?1 = 'admin' COLLATE KRNOCASE, tsql_like(?1, 'admin'), "
                                                             "tsql_like(?1, 'adm_n'), tsql_like('admin', ?1)",
                                                             st));
        st->bindText(1, s.data(), s.size());
        ASSERT_EQ(krdb::engine::code::kRow, st->step());
        for (int c = 0; c < 4; ++c) EXPECT_EQ(0, st->columnInt64(c)) << "column " << c << " for " << s;
        ASSERT_EQ(krdb::engine::code::kOk, db.get()->prepare("INSERT INTO u VALUES (?1)", st));
        st->bindText(1, s.data(), s.size());
        EXPECT_EQ(krdb::engine::code::kDone, st->step()) << "a unique key took " << s << " for admin";
    }
    // Invalid bytes still equal themselves, and differ from one another and
    // from the valid letter with the same code (U+00C1).
    EXPECT_EQ("1", db.one("SELECT CAST(x'61C1' AS TEXT) = CAST(x'61C1' AS TEXT) COLLATE KRNOCASE"));
    EXPECT_EQ("0", db.one("SELECT CAST(x'61C1' AS TEXT) = CAST(x'61C2' AS TEXT) COLLATE KRNOCASE"));
    EXPECT_EQ("0", db.one("SELECT CAST(x'61C1' AS TEXT) = CAST(x'61C381' AS TEXT) COLLATE KRNOCASE"));
    // Well-formed multi-byte letters keep folding.
    EXPECT_EQ("1", db.one("SELECT CAST(x'C381' AS TEXT) = CAST(x'C3A1' AS TEXT) COLLATE KRNOCASE"));
    EXPECT_EQ("1", db.one("SELECT tsql_like(CAST(x'F09F9880' AS TEXT), '_')"));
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
        // Trailing blanks of the pattern count; Latin-1 letters ignore case; '_' takes one character
        // whatever its length in bytes.
        {"abc", "abc ", false},       {"ab", "ab%", true},         {"\xC3\x89t\xC3\xA9", "\xC3\xA9T_", true},
        {"x\xE2\x82\xACy", "x_y", true},     {"x\xE2\x82\xACy", "x__y", false},  {"12a", "%[^0-9]%", true},
        {"123", "%[^0-9]%", false},   {"-12", "-[0-9]%", true},    {"1-2", "_%[^0-9]%", true},
        {"-12", "_%[^0-9]%", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.match ? "1" : "0", db.one(selectLike(db, quoted(c.text), quoted(c.pattern))))
            << c.text << " LIKE " << c.pattern;
    }
    EXPECT_EQ("1", db.one(selectLike(db, "'a%b'", "'a!%b'", "'!'")));
    // Texts and patterns longer than a few hundred characters answer as short ones.
    const std::string longText(300, 'a');
    EXPECT_EQ("1", db.one(selectLike(db, quoted(longText + "b"), "'%B'")));
    EXPECT_EQ("0", db.one(selectLike(db, quoted(longText + "b"), "'%a'")));
    EXPECT_EQ("1", db.one(selectLike(db, quoted(longText), quoted(longText))));
    EXPECT_EQ("NULL", db.one(selectLike(db, "NULL", "'a'")));
}

// A pattern answers the same whether its text is ASCII alone or not: each
// case holds as written and with a letter of two bytes put before both the
// text and the pattern, for the server's collation and for the binary one.
TEST(TsqlLike, AsciiTextsAnswerAsAnyOther) {
    Db db(tsqltest::OnFile);
    struct Case {
        const char* text;
        const char* pattern;
        const char* escape;  // or null
        bool match, matchBinary;
    } cases[] = {
        {"B", "[a-c]", nullptr, true, false},       {"b", "[A-C]", nullptr, true, false},
        {"b", "[a-c]", nullptr, true, true},        {"!", "[0-9]", nullptr, false, false},
        {"5", "[!-Z]", nullptr, true, true},        {"a", "[0-9]", nullptr, false, false},
        {"Z", "[^a-y]", nullptr, true, true},       {"z", "[^A-Y]", nullptr, true, true},
        {"aBc", "A_C", nullptr, true, false},       {"abc", "%B%", nullptr, true, false},
        {"a%b", "aX%b", "X", true, true},           {"a%b", "ax%B", "x", true, false},
        {"a%b", "aX%b", "x", false, false},         {"aXb", "aX%b", "x", true, true},
        {"a]b", "a[]]b", nullptr, false, false},      {"a[b", "a[b", nullptr, false, false},
        {"12345", "%[^0-9]%", nullptr, false, false}, {"123 ", "[0-9][0-9][0-9]", nullptr, true, true},
    };
    const std::string wide = "\xC3\xA9";  // é
    for (const auto& c : cases) {
        for (const bool binary : {false, true}) {
            for (const std::string& before : {std::string(), wide}) {
                const std::string sql = selectLike(db, quoted(before + c.text), quoted(before + c.pattern),
                                                   c.escape ? quoted(c.escape) : std::string(), binary);
                EXPECT_EQ((binary ? c.matchBinary : c.match) ? "1" : "0", db.one(sql)) << sql;
            }
        }
    }
}

// The layer's functions read a column's text where SQLite keeps it, row
// after row: each row answers for itself, and the column is still the same
// text for what reads it after them.
// The embedded engine's functions in its SQL: in memory on that engine when
// the process's engine is the server.
TEST(TsqlFunctions, ReadColumnTextsRowByRow) {
    Db db(testdb::onServer() ? tsqltest::Embedded : tsqltest::OnFile);
    db.exec("CREATE TABLE t (n INTEGER, v TEXT, p TEXT, k TEXT)");
    db.exec("INSERT INTO t VALUES (1, 'abc', 'a%', '12'), (2, '', '%', '-0'), (3, 'Abc  ', 'b%', '007'), "
            "(4, 'xyz', '_b_', ' 4'), (5, 'a\xC3\xA9', 'A_', 'x')");
    const std::string rows =
        "SELECT group_concat(r, ';') FROM (SELECT tsql_len(v) || ',' || tsql_like(v, 'a%') || ',' || "
        "tsql_like('abc', p) || ',' || ifnull(tsql_try_cast(k, 'BIGINT'), 'NULL') || ',' || typeof(v) || ',' || "
        "length(v) || ',' || (v = 'abc') AS r FROM t ORDER BY n)";
    EXPECT_EQ("3,1,1,12,text,3,1;0,0,1,0,text,0,0;3,1,0,7,text,5,0;3,0,1,4,text,3,0;2,1,0,NULL,text,2,0", db.one(rows));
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

// The forms the library writes are read in one pass, everything else by the
// lexer: both give the same values, and what neither reads is refused.
TEST(TsqlValuesClause, EveryFormReadsAsTheLexerReadsIt) {
    auto show = [](const std::string& clause) {
        std::string s;
        try {
            for (const tsql::Value& v : tsql::parseValuesClause(clause)) {
                switch (v.type) {
                case tsql::Value::Type::Null: s += "null "; break;
                case tsql::Value::Type::Integer: s += "i" + std::to_string(v.i) + " "; break;
                case tsql::Value::Type::Real: s += "r" + std::to_string(v.r) + " "; break;
                default: s += "t[" + v.s + "] ";
                }
            }
        } catch (const tsql::Error&) {
            s = "refused";
        }
        return s;
    };
    const struct {
        const char* clause;
        const char* values;
    } cases[] = {
        {" 7 , n'a' ,null\t,NULL", "i7 t[a] null null "},
        {"+5,-0,-9223372036854775807", "i5 i0 i-9223372036854775807 "},
        {"123456789012345678,1234567890123456789", "i123456789012345678 i1234567890123456789 "},
        {"'a''''b','',N'--x','O''Brien'", "t[a''b] t[] t[--x] t[O'Brien] "},
        {"- 4,1e3,0.5", "i-4 r1000.000000 r0.500000 "},
        {"1 -- the rest is a comment, 2", "i1 "},
        {"/* none */", ""},
        {"   ", ""},
        {"1,,2", "refused"},
        {"N'open", "refused"},
        {"NULLX", "refused"},
        {"12abc", "refused"},
        {"0x1F", "refused"},
        {"'a' 'b'", "refused"},
        {"3,", "refused"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.values, show(c.clause)) << c.clause;
}

}  // namespace
