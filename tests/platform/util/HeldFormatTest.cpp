// A printf text held unformatted reads exactly as formatting it at once
// would have, for the conversions it holds, and refuses what it cannot hold.
#include "util/Format.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace {

// The held text and the text formatted at once, from the same arguments.
struct Both {
    bool held;
    std::string later, now;
};

Both both(const char* format, ...) KR_PRINTF(1, 2);
Both both(const char* format, ...) {
    va_list ap, copy;
    va_start(ap, format);
    va_copy(copy, ap);
    platform::HeldFormat h;
    Both b;
    b.held = h.hold(format, copy);
    va_end(copy);
    b.now = platform::vformat(format, ap);
    va_end(ap);
    b.later = h.text();
    return b;
}

// Holds format and its arguments in h.
bool hold(platform::HeldFormat& h, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    bool ok = h.hold(format, ap);
    va_end(ap);
    return ok;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-overflow"  // the null text is meant
TEST(HeldFormat, reads_as_formatting_at_once) {
    const char* none = nullptr;
    const std::string longText(300, 'y');
    const Both cases[] = {
        both("no conversion at all"),
        both("clientId = %lu", 10100ul),
        both("%d %i %5d %-5d| %05d %+d % d", -7, 8, 42, 42, 42, 42, 42),
        both("%hd %hhd %hu", static_cast<short>(-3), static_cast<signed char>(-4), static_cast<unsigned short>(65535)),
        both("%ld %lld %lu %llu %zu %zd %td %jd", -1L, -9000000000LL, 4000000000ul, 18446744073709551615ull,
             static_cast<size_t>(12), static_cast<ptrdiff_t>(-12), static_cast<ptrdiff_t>(-5), static_cast<intmax_t>(-6)),
        both("%x %X %#x %o %#o %08x", 255u, 255u, 255u, 8u, 8u, 0xbeefu),
        both("%c%c%c", 'a', 'b', 'c'),
        both("'%s' [%10s] [%-10s] [%.2s] [%s]", "text", "right", "left", "cut", ""),
        both("a null text: %s.", none),  // "(null)" at once; the held text must agree
        both("%s and more", longText.c_str()),
        both("%f %.3f %e %.2E %g %G %a %10.1f", 3.14159, -2.5, 12345.678, 0.000123, 1e20, 1e-10, 1.0, 9.99),
        both("%Lf %.1Le", 1.25L, 1e300L),
        both("100%% sure, %d%%", 50),
        both("%p", static_cast<const void*>(&longText)),
        both("%d %d %d %d %d %d %d %d", 1, 2, 3, 4, 5, 6, 7, 8),
        both("a format longer than the short ones, with a number %d and a text '%s' near its end, then %u.", -7,
             "x", 9u),
    };
    for (const Both& b : cases) {
        EXPECT_TRUE(b.held) << b.now;
        EXPECT_EQ(b.now, b.later);
    }
}

#pragma GCC diagnostic pop

TEST(HeldFormat, a_text_argument_is_copied_not_pointed_to) {
    char buffer[32] = "before";
    platform::HeldFormat h;
    ASSERT_TRUE(hold(h, "name = '%s', id = %d", buffer, 3));
    std::strcpy(buffer, "after, and longer than before");
    EXPECT_EQ("name = 'before', id = 3", h.text());
    h.clear();
    EXPECT_FALSE(h.held());
    EXPECT_EQ("", h.text());
}

// The format is copied too, whatever its length, and the last one held is
// the one read: a format built in a buffer may change once it was held.
TEST(HeldFormat, the_format_is_copied_and_the_last_one_held_is_read) {
    const std::string longTail(100, 'z');
    const struct {
        std::string format;
        std::string expected;
    } cases[] = {
        {"short %d", "short 5"},
        {"long %d " + longTail, "long 5 " + longTail},
        {"short again %d", "short again 5"},
        {std::string(63, 'a') + "%d", std::string(63, 'a') + "5"},
        {std::string(64, 'b') + "%d", std::string(64, 'b') + "5"},
    };
    platform::HeldFormat h;
    for (const auto& c : cases) {
        char buffer[256];
        std::strcpy(buffer, c.format.c_str());
        ASSERT_TRUE(hold(h, buffer, 5)) << c.format;
        std::memset(buffer, '%', sizeof buffer - 1);
        buffer[sizeof buffer - 1] = '\0';
        EXPECT_EQ(c.expected, h.text()) << c.format;
    }
}

// A format held again is read for its own conversions, never for those of
// an earlier one: formats of one length in one buffer, each taking the
// arguments its own way, held in turn and again.
TEST(HeldFormat, formats_held_in_turn_take_their_own_arguments) {
    const struct {
        const char* format;
        const char* expected;
    } cases[] = {
        {"id %d, name '%s'", "id -3, name 'x'"},
        {"id %s, name '%d'", "id x, name '-3'"},
        {"id %d, name '%s'", "id -3, name 'x'"},
        {"id %u, name '%s'", "id 4294967293, name 'x'"},
        {"id %%d, name '%s'", "id %d, name 'x'"},
    };
    platform::HeldFormat h;
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            char buffer[64];
            std::strcpy(buffer, c.format);
            const bool textFirst = std::strncmp(c.format, "id %s", 5) == 0;
            const bool textOnly = std::strncmp(c.format, "id %%", 5) == 0;
            bool ok = textFirst  ? hold(h, buffer, "x", -3)
                      : textOnly ? hold(h, buffer, "x")
                                 : hold(h, buffer, -3, "x");
            ASSERT_TRUE(ok) << c.format;
            EXPECT_EQ(c.expected, h.text()) << c.format;
        }
    }
}

TEST(HeldFormat, refuses_what_it_cannot_hold_and_then_holds_nothing) {
    const Both cases[] = {
        both("%*d", 5, 1),
        both("%.*s", 2, "abc"),
        both("%1$d", 1),
        both("%d %d %d %d %d %d %d %d %d", 1, 2, 3, 4, 5, 6, 7, 8, 9),
        both("%ls", L"wide"),
        both("%lc", static_cast<wint_t>(L'w')),
        both("%m"),
    };
    for (const Both& b : cases) {
        EXPECT_FALSE(b.held) << b.now;
        EXPECT_EQ("", b.later);
    }
}

}  // namespace
