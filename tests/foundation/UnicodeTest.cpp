// Tests of UTF-8 / UTF-16 transcoding, including ill-formed input.
#include "foundation/Unicode.h"

#include <gtest/gtest.h>

namespace {
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}
std::wstring wide(std::initializer_list<wchar_t> w) {
    return std::wstring(w);
}
}  // namespace

TEST(Unicode, utf8_to_wide_table) {
    struct {
        const char* name;
        std::string in;
        int rc;
        std::wstring out;
    } cases[] = {
        {"empty", "", 0, L""},
        {"ascii", "abc", 0, L"abc"},
        {"two bytes", bytes({0xC3, 0xA9}), 0, wide({0xE9})},
        {"four bytes", bytes({0xF0, 0x9F, 0x98, 0x80}), 0, wide({0xD83D, 0xDE00})},
        {"zero byte ends", bytes({'a', 0, 'b'}), 0, L"a"},
        {"incomplete", bytes({0xE2, 0x82}), -33333, L"keep"},
        {"overlong", bytes({0xC0, 0x80}), -33333, L"keep"},
        {"overlong 3", bytes({0xE0, 0x80, 0x80}), -33333, L"keep"},
        {"encoded surrogate", bytes({0xED, 0xA0, 0x80}), -33333, L"keep"},
        {"above 10FFFF", bytes({0xF4, 0x90, 0x80, 0x80}), -33333, L"keep"},
        {"five bytes", bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), -33333, L"keep"},
        {"lone continuation", bytes({0x80}), -33333, L"keep"},
        // A lead byte never swallows an ASCII byte after it.
        {"lead then quote", bytes({0xC3, '"', 'a'}), -33333, L"keep"},
        {"E0 then quote", bytes({0xE0, '"', 0x80}), -33333, L"keep"},
        {"ED then quote", bytes({0xED, '"', 0x80}), -33333, L"keep"},
        {"F4 then quote", bytes({0xF4, '"', 0x80, 0x80}), -33333, L"keep"},
        {"three then quote", bytes({0xE2, 0x82, '"'}), -33333, L"keep"},
    };
    for (const auto& c : cases) {
        std::wstring out = L"keep";
        EXPECT_EQ(c.rc, utf8ToUnicode(c.in, out)) << c.name;
        EXPECT_EQ(c.out, out) << c.name;
    }
}

TEST(Unicode, wide_to_utf8_table) {
    struct {
        const char* name;
        std::wstring in;
        int rc;
        std::string out;
    } cases[] = {
        {"empty", L"", 0, ""},
        {"e acute", wide({0xE9}), 0, bytes({0xC3, 0xA9})},
        {"pair", wide({0xD83D, 0xDE00}), 0, bytes({0xF0, 0x9F, 0x98, 0x80})},
        {"cut to 16 bits", wide({0x1F600}), 0, bytes({0xEF, 0x98, 0x80})},
        {"zero element ends", wide({'a', 0, 'b'}), 0, "a"},
        {"lone low", wide({0xDC00}), -33333, "keep"},
        {"high then other", wide({0xD800, 'a'}), -33333, "keep"},
        // A trailing high surrogate would give the ill-formed bytes ED A0 80.
        {"trailing high", wide({'a', 0xD800}), -33333, "keep"},
    };
    for (const auto& c : cases) {
        std::string out = "keep";
        EXPECT_EQ(c.rc, unicodeToUtf8(c.in, out)) << c.name;
        EXPECT_EQ(c.out, out) << c.name;
    }
}

TEST(Unicode, round_trip_of_mixed_text) {
    const std::string text = bytes({'A', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 'z'});
    std::wstring w;
    ASSERT_EQ(0, utf8ToUnicode(text, w));
    EXPECT_EQ(wide({'A', 0xE9, 0x20AC, 0xD83D, 0xDE00, 'z'}), w);
    std::string back;
    ASSERT_EQ(0, unicodeToUtf8(w, back));
    EXPECT_EQ(text, back);
}

TEST(Unicode, lenient_mode_passes_surrogates_through) {
    const unsigned char in[] = {0xED, 0xA0, 0x80};
    const unsigned char* src = in;
    unsigned short out[4];
    unsigned short* dst = out;
    EXPECT_EQ(conversionOK, ConvertUTF8toUTF16(&src, in + 3, &dst, out + 4, lenientConversion));
    ASSERT_EQ(1, dst - out);
    EXPECT_EQ(0xD800, out[0]);

    const unsigned short low[] = {0xDC00};
    const unsigned short* s16 = low;
    unsigned char b[4];
    unsigned char* d8 = b;
    EXPECT_EQ(conversionOK, ConvertUTF16toUTF8(&s16, low + 1, &d8, b + 4, lenientConversion));
    EXPECT_EQ(bytes({0xED, 0xB0, 0x80}), std::string(reinterpret_cast<char*>(b), d8 - b));

    const unsigned short trailing[] = {0xD800};
    s16 = trailing;
    d8 = b;
    EXPECT_EQ(conversionOK, ConvertUTF16toUTF8(&s16, trailing + 1, &d8, b + 4, lenientConversion));
    EXPECT_EQ(3, d8 - b);
}

TEST(Unicode, buffer_routines_stop_at_the_failing_sequence) {
    // Target exhausted: both pointers stay at the start of the sequence.
    const unsigned char in[] = {'a', 0xF0, 0x9F, 0x98, 0x80};
    const unsigned char* src = in;
    unsigned short out[2];
    unsigned short* dst = out;
    EXPECT_EQ(targetExhausted, ConvertUTF8toUTF16(&src, in + 5, &dst, out + 2, strictConversion));
    EXPECT_EQ(in + 1, src);
    EXPECT_EQ(out + 1, dst);

    const unsigned short w[] = {'a', 0x20AC};
    const unsigned short* s16 = w;
    unsigned char b[3];
    unsigned char* d8 = b;
    EXPECT_EQ(targetExhausted, ConvertUTF16toUTF8(&s16, w + 2, &d8, b + 3, strictConversion));
    EXPECT_EQ(w + 1, s16);
    EXPECT_EQ(b + 1, d8);

    const unsigned char bad[] = {'x', 0xC0, 0x80};
    src = bad;
    dst = out;
    EXPECT_EQ(sourceIllegal, ConvertUTF8toUTF16(&src, bad + 3, &dst, out + 2, strictConversion));
    EXPECT_EQ(bad + 1, src);
}

TEST(Unicode, legality_of_single_sequences) {
    struct {
        std::initializer_list<int> seq;
        bool legal;
    } cases[] = {
        {{0x41}, true},
        {{0x80}, false},
        {{0xC1, 0xBF}, false},
        {{0xC2, 0x80}, true},
        {{0xE0, 0xA0, 0x80}, true},
        {{0xE0, 0x9F, 0x80}, false},
        {{0xED, 0xA0, 0x80}, true},  // rejected later by the strict conversion
        {{0xF0, 0x90, 0x80, 0x80}, true},
        {{0xF0, 0x8F, 0x80, 0x80}, false},
        {{0xF4, 0x8F, 0xBF, 0xBF}, true},
        {{0xF4, 0x90, 0x80, 0x80}, false},
        {{0xF5, 0x80, 0x80, 0x80}, false},
        {{0xC3, 0x22}, false},
        {{0xF4, 0x22, 0x80, 0x80}, false},
    };
    for (const auto& c : cases) {
        std::string s = bytes(c.seq);
        EXPECT_EQ(c.legal, isLegalUTF8(reinterpret_cast<const unsigned char*>(s.data()),
                                       static_cast<int>(s.size())))
            << std::hex << (int)(unsigned char)s[0];
    }
    const unsigned char a = 'a';
    EXPECT_FALSE(isLegalUTF8(&a, 0));
    EXPECT_FALSE(isLegalUTF8(&a, 5));
}
