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

}  // namespace
