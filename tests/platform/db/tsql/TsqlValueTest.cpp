// Conversion of a value to a declared type at the integer types' edges: what
// each type keeps and what it refuses as an overflow.
#include "TsqlTestUtil.h"

#include "db/tsql/TsqlValue.h"

#include <cstdint>

namespace {

using tsql::Value;
using tsql::detail::castTo;

TEST(TsqlValue, integers_are_kept_within_their_type_and_refused_beyond_it) {
    struct Case {
        int64_t value;
        const char* type;
        bool kept;
    } cases[] = {
        {2147483647, "INT", true},
        {-2147483648LL, "INT", true},
        {2147483648LL, "INT", false},
        {-2147483649LL, "INTEGER", false},
        {2147483647, "INTEGER", true},
        {INT64_MAX, "BIGINT", true},
        {INT64_MIN, "BIGINT", true},
        {32767, "SMALLINT", true},
        {32768, "SMALLINT", false},
        {255, "TINYINT", true},
        {-1, "TINYINT", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.value));
        if (c.kept) {
            Value v = castTo(Value::integer(c.value), c.type);
            EXPECT_EQ(Value::Type::Integer, v.type);
            EXPECT_EQ(c.value, v.i);
        } else {
            try {
                castTo(Value::integer(c.value), c.type);
                ADD_FAILURE() << "no overflow reported";
            } catch (const tsql::Error& e) {
                EXPECT_NE(std::string::npos, std::string(e.what()).find("Arithmetic overflow")) << e.what();
            }
        }
    }
    // Other kinds reach an integer type through the general conversion.
    EXPECT_EQ(12, castTo(Value::text("12"), "INT").i);
    EXPECT_EQ(Value::Type::Null, castTo(Value::null(), "INT").type);
}

// A type text is read apart once and kept: the same name with another length,
// precision or scale, met before or after it, still answers by its own.
TEST(TsqlValue, each_length_and_scale_of_a_type_answers_by_its_own) {
    struct Case {
        const char* type;
        Value in;
        const char* text;    // expected text, or nullptr for a number
        double number;       // expected number when text is nullptr
        const char* error;   // part of the expected error, or nullptr
    } cases[] = {
        {"NVARCHAR(3)", Value::text("abcdef"), "abc", 0, nullptr},
        {"NVARCHAR(5)", Value::text("abcdef"), "abcde", 0, nullptr},
        {"NVARCHAR(3)", Value::text("abcdef"), "abc", 0, nullptr},
        {"NVARCHAR(MAX)", Value::text("abcdef"), "abcdef", 0, nullptr},
        {"CHAR(4)", Value::text("ab"), "ab  ", 0, nullptr},
        {"CHAR(2)", Value::text("ab"), "ab", 0, nullptr},
        {"CHAR(4)", Value::text("abcdef"), "abcd", 0, nullptr},
        // Lengths count characters, not bytes; a stray byte counts as one.
        {"NCHAR(3)", Value::text("\xC3\xA9"), "\xC3\xA9  ", 0, nullptr},
        {"NVARCHAR(2)", Value::text("\xC3\xA9\xC3\xA8\xC3\xA0"), "\xC3\xA9\xC3\xA8", 0, nullptr},
        {"NVARCHAR(2)", Value::text("a\xFF" "bc"), "a\xFF", 0, nullptr},
        {"NVARCHAR(3)", Value::text("\xC3\xA9\xC3\xA8\xC3\xA0"), "\xC3\xA9\xC3\xA8\xC3\xA0", 0, nullptr},
        // A number too long for the length is never cut.
        {"VARCHAR(2)", Value::integer(123), "*", 0, nullptr},
        {"VARCHAR(3)", Value::integer(123), "123", 0, nullptr},
        {"NVARCHAR(2)", Value::integer(123), nullptr, 0, "Arithmetic overflow error converting expression to data type nvarchar."},
        {"NVARCHAR(3)", Value::integer(123), "123", 0, nullptr},
        {"DECIMAL(10,2)", Value::real(12.3456), nullptr, 12.35, nullptr},
        {"DECIMAL(10,3)", Value::real(12.3456), nullptr, 12.346, nullptr},
        {"DECIMAL(3,2)", Value::real(12.3456), nullptr, 0, "Arithmetic overflow error converting expression to data type numeric."},
        {"DECIMAL(10,2)", Value::real(12.3456), nullptr, 12.35, nullptr},
        {"DECIMAL(5)", Value::real(12.3456), nullptr, 12, nullptr},
        {"SMALLINT", Value::text("40000"), nullptr, 0, "Arithmetic overflow error converting expression to data type smallint."},
        {"INT", Value::text("40000"), nullptr, 40000, nullptr},
        {"NOSUCHTYPE(3)", Value::text("x"), nullptr, 0, "Type NOSUCHTYPE(3) is not a defined system type."},
    };
    // Twice through, so every text is also met after the others.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.type) + " round " + std::to_string(round));
            try {
                Value v = castTo(c.in, c.type);
                ASSERT_EQ(nullptr, c.error) << "no error reported";
                if (c.text) {
                    EXPECT_EQ(Value::Type::Text, v.type);
                    EXPECT_EQ(c.text, v.s);
                } else {
                    EXPECT_DOUBLE_EQ(c.number, v.type == Value::Type::Real ? v.r : static_cast<double>(v.i));
                }
            } catch (const tsql::Error& e) {
                ASSERT_NE(nullptr, c.error) << e.what();
                EXPECT_EQ(c.error, std::string(e.what()));
            }
        }
    }
    // More type texts than are kept at once: the ones read again after the
    // others pushed them out still give their own lengths.
    const std::string text(400, 'x');
    for (int round = 0; round < 2; ++round)
        for (int n = 1; n <= 400; n += 1)
            ASSERT_EQ(static_cast<size_t>(n), castTo(Value::text(text), "VARCHAR(" + std::to_string(n) + ")").s.size()) << n;
}

}  // namespace
