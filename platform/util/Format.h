// printf-style formatting into std::string, measured first so any length fits.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <string>

#define KR_PRINTF(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))

namespace platform {
std::string vformat(const char* fmt, va_list ap);
std::string format(const char* fmt, ...) KR_PRINTF(1, 2);

// A printf text kept unformatted until it is read: the format and the
// arguments its conversions take are copied (a %s text's characters, not
// its pointer), so a text that is usually never shown (a failure line's, a
// trace's below the log's level) costs no formatting. text() reads exactly
// as vformat(format, the same arguments) would have when they were held.
class HeldFormat {
public:
    // ap is read as the conversions take their arguments: pass a copy.
    // False, holding nothing, when the format asks for what is not held: a
    // '*' width or precision, a numbered argument, %n or %m, a wide text, or
    // more than kMaxArgs conversions. The caller then formats at once.
    bool hold(const char* fmt, va_list ap);
    bool held() const { return m_held; }
    std::string text() const;
    void clear() { m_held = false; }

    static constexpr int kMaxArgs = 8;

private:
    // Written by hold() before text() reads it: left uninitialised, so a
    // HeldFormat that is never used costs no clearing.
    struct Arg {
        char kind;    // 'i' signed, 'u' unsigned, 'd' double, 'L' long double, 'p' pointer, 's' text, '0' null text
        char length;  // the length modifier's class: 0 int, 'l' long, 'q' long long, 'j' intmax_t, 'z' size_t, 't' ptrdiff_t
        union {
            long long i;
            unsigned long long u;
            double d;
            long double ld;
            const void* p;
        };
        size_t at, size;  // a text's place in m_texts
    };
    // The format: a short one (nearly all) in place, copied without the
    // string's general assignment; a longer one in m_longFormat.
    static constexpr size_t kShortFormat = 64;
    const char* format() const { return m_formatLength < kShortFormat ? m_shortFormat : m_longFormat.c_str(); }
    char m_shortFormat[kShortFormat];
    size_t m_formatLength = 0;
    std::string m_longFormat;
    std::string m_texts;
    Arg m_args[kMaxArgs];
    int m_count = 0;
    bool m_held = false;
};
}  // namespace platform
