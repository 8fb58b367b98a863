// Tests of the text and number conversions.
#include "foundation/BasicConversion.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

// Converts between text and bool, char, integer and floating values in both directions, in decimal
// and hexadecimal. Most checks reuse one target variable, so its earlier value shows whether a
// call wrote to it or left it alone. For bool, the target starts as the opposite of the expected
// value, so a call that wrote nothing would fail. The tests need no fixture and share no state.
TEST(BasicConversion, bool_from_text) {
    struct {
        const char* text;
        bool value;
    } cases[] = {{"false", false}, {"False", true}, {"0", false}, {"0x1", false},
                 {"", false},      {"no", true},    {"1", true},  {"true", true}};
    for (auto c : cases) {
        bool b = !c.value;
        BasicConversion::fromString(b, c.text);
        EXPECT_EQ(c.value, b) << "'" << c.text << "'";
    }
}

TEST(BasicConversion, numbers_from_text_leave_the_target_on_no_number) {
    int i = 7;
    // Leading blanks are skipped and reading stops at the first character that is no digit, so "
    // 42xyz" gives 42.
    BasicConversion::fromString(i, " 42xyz");
    EXPECT_EQ(42, i);
    BasicConversion::fromString(i, "abc");
    EXPECT_EQ(42, i);
    BasicConversion::fromString(i, "");
    EXPECT_EQ(42, i);
    long long ll = 0;
    BasicConversion::fromString(ll, "-9223372036854775808");
    EXPECT_EQ(LLONG_MIN, ll);
    unsigned long long ull = 0;
    BasicConversion::fromString(ull, "18446744073709551615");
    EXPECT_EQ(ULLONG_MAX, ull);
    double d = 0;
    BasicConversion::fromString(d, "2.5e3");
    EXPECT_DOUBLE_EQ(2500.0, d);
    char c = 'z';
    // Unlike the numbers, a char is overwritten by empty text: 'z' becomes 0.
    BasicConversion::fromString(c, "");
    EXPECT_EQ(0, c);
    BasicConversion::fromString(c, "Qr");
    EXPECT_EQ('Q', c);
}

TEST(BasicConversion, to_text_formats) {
    std::string s = "old";
    // A zero char becomes empty text, not a string holding one NUL, and it replaces the "old"
    // content.
    BasicConversion::toString(static_cast<char>(0), s);
    EXPECT_EQ("", s);
    BasicConversion::toString(1.5f, s);
    EXPECT_EQ("1.500000", s);
    BasicConversion::toString(true, s);
    EXPECT_EQ("1", s);
    BasicConversion::toString(LLONG_MIN, s);
    EXPECT_EQ("-9223372036854775808", s);
    BasicConversion::toString(static_cast<unsigned short>(65535), s);
    EXPECT_EQ("65535", s);
    BasicConversion::toHexString(static_cast<unsigned short>(255), s);
    EXPECT_EQ("0xff", s);
    BasicConversion::toHexString(ULLONG_MAX, s);
    EXPECT_EQ("0xffffffffffffffff", s);
    // Negative values are written as their 64-bit two's complement pattern, so -1 gives sixteen f
    // digits.
    BasicConversion::toHexString(-1LL, s);
    EXPECT_EQ("0xffffffffffffffff", s);
}

TEST(BasicConversion, huge_floating_values_keep_their_whole_text) {
    // "%f" of these needs far more than the 32-byte buffer.
    for (double v : {1e23, -1e30, 1.7976931348623157e308}) {
        std::string s;
        BasicConversion::toString(v, s);
        // The largest double has 309 digits before the point; with the point, six decimals and the
        // terminator that makes 317 bytes, so 400 suffice.
        char expected[400];
        std::snprintf(expected, sizeof expected, "%f", v);
        EXPECT_EQ(expected, s);
        double back = 0;
        BasicConversion::fromString(back, s);
        EXPECT_DOUBLE_EQ(v, back);
    }
    std::string s;
    // 3.4e38 has 39 digits before the point, so with the point and six decimals the text is 46
    // characters long.
    BasicConversion::toString(3.4e38f, s);
    EXPECT_GT(s.size(), 31u);
}

TEST(BasicConversion, hex_round_trips) {
    unsigned short us = 0;
    BasicConversion::fromHexString(us, "0xff");
    EXPECT_EQ(255, us);
    unsigned int ui = 0;
    // The 0x prefix is optional and the digits may be of either case.
    BasicConversion::fromHexString(ui, "DEADbeef");
    EXPECT_EQ(0xDEADBEEFu, ui);
    long long ll = 0;
    BasicConversion::fromHexString(ll, "0xffffffffffffffff");
    EXPECT_EQ(-1, ll);
    unsigned long ul = 5;
    // Text without a hex number leaves the target at 5, as with the decimal conversions.
    BasicConversion::fromHexString(ul, "xyz");
    EXPECT_EQ(5u, ul);
    std::string s;
    BasicConversion::toHexString(0x12345678u, s);
    unsigned int back = 0;
    BasicConversion::fromHexString(back, s);
    EXPECT_EQ(0x12345678u, back);
}
