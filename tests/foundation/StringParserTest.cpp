// Tests of field splitting, escaping and trimming.
#include "foundation/StringParser.h"
#include "foundation/StringTransform.h"

#include <gtest/gtest.h>

using Fields = std::vector<std::string>;

TEST(StringParser, splits_keeping_empty_fields_and_pads_to_the_minimum) {
    struct {
        const char* text;
        int minimum;
        Fields fields;
    } cases[] = {
        {"a,b", 0, {"a", "b"}},
        {"a,", 0, {"a", ""}},
        {",a", 0, {"", "a"}},
        {",,", 0, {"", "", ""}},
        {"abc", 0, {"abc"}},
        {"", 0, {}},
        {"", 3, {"", "", ""}},
        {"a,b", 1, {"a", "b"}},
        {"a", 3, {"a", "", ""}},
    };
    for (const auto& c : cases) {
        StringParser p(c.text, ',');
        EXPECT_EQ(c.fields, p.getComponents(c.minimum)) << "'" << c.text << "' n=" << c.minimum;
    }
}

TEST(StringParser, a_second_call_appends_again) {
    StringParser p("x|y", '|');
    p.getComponents();
    EXPECT_EQ((Fields{"x", "y", "x", "y"}), p.getComponents());
}

TEST(StringTransform, escaping_table) {
    struct {
        std::string plain, encoded;
    } cases[] = {
        {"a b+c", "a+1b+2c"},
        {"", "`"},
        {"`x", "``x"},
        {"plain", "plain"},
        {"  ", "+1+1"},
        {"++", "+2+2"},
        {"`", "``"},
        {"a`b", "a`b"},
    };
    for (const auto& c : cases) {
        std::string s = c.plain;
        EXPECT_EQ(c.encoded, transform_string_encode(s, ' ', '+')) << "'" << c.plain << "'";
        EXPECT_EQ(c.plain, transform_string_decode(s, ' ', '+')) << "'" << c.encoded << "'";
    }
}

TEST(StringTransform, decoding_texts_never_produced_by_encoding) {
    struct {
        std::string in, out;
    } cases[] = {{"+2", "+"}, {"+x", "+"}, {"a+", "a+"}, {"", ""}};
    for (const auto& c : cases) {
        std::string s = c.in;
        EXPECT_EQ(c.out, transform_string_decode(s, ' ', '+')) << "'" << c.in << "'";
    }
}

TEST(StringTransform, trims_ascii_white_space_only) {
    struct {
        std::string in, out;
    } cases[] = {
        {" \ta b\r\n", "a b"},
        {" \t\r\n\v\f", ""},
        {"\xA0x ", "\xA0x"},
        {"", ""},
        {"x", "x"},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        trimWhiteSpace(s);
        EXPECT_EQ(c.out, s);
    }
    EXPECT_EQ("same", StringToWString("same"));
}
