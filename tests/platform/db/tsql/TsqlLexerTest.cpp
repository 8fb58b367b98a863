// The dialect's tokens: each token's span in its source text, and the two
// modes: strict (what the server refuses throws) and lenient (never throws,
// for texts that are only looked at, such as the logged ones whose secrets
// are masked).
#include "TsqlTestUtil.h"

#include "db/tsql/TsqlLexer.h"
#include "db/tsql/TsqlProgram.h"

namespace {

using tsql::detail::lex;
using tsql::detail::LexMode;
using tsql::detail::Tok;
using tsql::detail::Token;

// The source text of every token but End, separated by '~'.
std::string spans(const std::string& text, const std::vector<Token>& toks) {
    std::string s;
    for (const auto& t : toks) {
        if (t.kind == Tok::End) break;
        s += (s.empty() ? "" : "~") + text.substr(t.pos, t.end - t.pos);
    }
    return s;
}

TEST(TsqlLexer, every_token_spans_its_source_text_in_both_modes) {
    struct Case {
        const char* text;
        const char* spans;
    } cases[] = {
        {"name = N'it''s' AND [a]]b] <> \"q\"", "name~=~N'it''s'~AND~[a]]b]~<>~\"q\""},
        {"@v+@@ROWCOUNT-#t.x", "@v~+~@@ROWCOUNT~-~#t~.~x"},
        {"1.5e3 0x1F -- comment\n/* block */ ! = 2", "1.5e3~0x1F~! =~2"},
        {"  ", ""},
    };
    for (const auto& c : cases) {
        for (LexMode mode : {LexMode::Strict, LexMode::Lenient}) {
            std::vector<Token> t = lex(c.text, mode);
            EXPECT_EQ(c.spans, spans(c.text, t)) << c.text;
            EXPECT_EQ(Tok::End, t.back().kind);
            EXPECT_EQ(std::string(c.text).size(), t.back().pos);
        }
    }
}

TEST(TsqlLexer, lenient_mode_reads_what_strict_mode_refuses) {
    struct Case {
        const char* text;
        const char* spans;     // in lenient mode
        const char* lastText;  // the value of the last token in lenient mode
    } cases[] = {
        {"a = 'open", "a~=~'open", "open"},
        {"a = N'it''s", "a~=~N'it''s", "it's"},
        {"[open name", "[open name", "open name"},
        {"\"open", "\"open", "open"},
        {"a = 1 /* open comment", "a~=~1", "1"},
        {"a ! b", "a~!~b", "b"},
        {"a = @ + 1", "a~=~@~+~1", "1"},
        {"a = ? AND b = `x`", "a~=~?~AND~b~=~`~x~`", "`"},
        {"a == 'x' || 'y'", "a~==~'x'~||~'y'", "y"},
    };
    for (const auto& c : cases) {
        std::vector<Token> t;
        ASSERT_NO_THROW(t = lex(c.text, LexMode::Lenient)) << c.text;
        EXPECT_EQ(c.spans, spans(c.text, t)) << c.text;
        ASSERT_GE(t.size(), 2u);
        EXPECT_EQ(c.lastText, t[t.size() - 2].text) << c.text;
        if (std::string(c.text).find("==") == std::string::npos) {
            EXPECT_THROW(lex(c.text), tsql::Error) << c.text;
        }
    }
    // Strict mode keeps the dialect's own reading of doubled operators.
    std::vector<Token> strict = lex("a = = b | | c");
    EXPECT_EQ("a~=~=~b~|~|~c", spans("a = = b | | c", strict));
}

// Names and variables are keyed in lower case: only the capitals A to Z
// change, whatever the length of the name (the letters are lowered several
// at a time) and whatever bytes stand beside them (the neighbours of 'A'
// and 'Z', bytes of UTF-8 letters, 0x80 and above in general).
TEST(TsqlNames, lower_case_keys_change_the_capitals_A_to_Z_alone) {
    const std::string bytes = std::string("AZaz@[`{09_.") + "\xC3\x89\xC3\xA9\x80\xC1\xDA\xFF";
    for (size_t length = 0; length <= 25; ++length)
        for (size_t start = 0; start < bytes.size(); ++start) {
            std::string name, expected;
            for (size_t i = 0; i < length; ++i) {
                const char c = bytes[(start + i * 7) % bytes.size()];
                name += c;
                expected += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
            }
            EXPECT_EQ(expected, tsql::batch::lowerAscii(name)) << "length " << length << ", from byte " << start;
        }
}

}  // namespace
