#include "util/Format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

namespace platform {

std::string vformat(const char* fmt, va_list ap) {
    if (!fmt) return std::string();
    // Most texts fit the stack buffer: one formatting pass, one allocation.
    // It holds a whole batch of the bindings too (their texts run to a few
    // kilobytes), which a second pass over the format would double.
    char small[8192];
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n), '\0');
    vsnprintf(&out[0], out.size() + 1, fmt, ap);
    return out;
}

std::string format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    return s;
}

namespace {

// One conversion of a format read apart: where it ends, its length class
// and its conversion letter; false for one that is not held.
struct Conversion {
    const char* end = nullptr;  // one past the conversion letter
    char length = 0;
    bool longDouble = false;
    char letter = 0;
};

bool readConversion(const char* p, Conversion& c) {
    // p is just past the '%'.
    for (;; ++p) {
        const char f = *p;
        if (f != '-' && f != '+' && f != ' ' && f != '#' && f != '0' && f != '\'' && f != 'I') break;
    }
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '*' || *p == '$') return false;
    if (*p == '.') {
        ++p;
        if (*p == '*') return false;
        while (*p >= '0' && *p <= '9') ++p;
    }
    if (*p == '$') return false;
    switch (*p) {
        case 'h': ++p; if (*p == 'h') ++p; break;
        case 'l': ++p; if (*p == 'l') { ++p; c.length = 'q'; } else c.length = 'l'; break;
        case 'q': ++p; c.length = 'q'; break;
        case 'L': ++p; c.longDouble = true; c.length = 'q'; break;
        case 'j': ++p; c.length = 'j'; break;
        case 'z': case 'Z': ++p; c.length = 'z'; break;
        case 't': ++p; c.length = 't'; break;
        default: break;
    }
    c.letter = *p;
    if (!c.letter) return false;
    c.end = p + 1;
    switch (c.letter) {
        case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'p':
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
            return true;
        case 'c': case 's': return c.length == 0;  // wide characters and texts are not held
        default: return false;                      // %n, %m and anything unknown
    }
}

// The conversions of a format as hold() takes their arguments: where the
// format is refused, nothing (readPlan answers false).
struct Plan {
    int count = 0;
    struct Taken {
        char letter;
        char length;
        bool longDouble;
    } taken[HeldFormat::kMaxArgs];
};

bool readPlan(const char* fmt, Plan& plan) {
    plan.count = 0;
    for (const char* p = std::strchr(fmt, '%'); p; p = std::strchr(p, '%')) {
        if (p[1] == '%') {
            p += 2;
            continue;
        }
        Conversion c;
        if (!readConversion(p + 1, c) || plan.count == HeldFormat::kMaxArgs) return false;
        p = c.end;
        plan.taken[plan.count++] = {c.letter, c.length, c.longDouble};
    }
    return true;
}

// The short format this thread held last and its plan: the same few
// formats are held again and again, and comparing a format with the last
// one costs less than reading its conversions again.
constexpr size_t kRememberedFormat = 64;
struct LastPlan {
    char format[kRememberedFormat];
    size_t length = 0;  // 0: none remembered
    Plan plan;
};
thread_local LastPlan t_lastPlan;

}  // namespace

bool HeldFormat::hold(const char* fmt, va_list ap) {
    m_held = false;
    if (!fmt) return false;
    LastPlan& last = t_lastPlan;
    Plan read;
    const Plan* plan = &last.plan;
    size_t length = last.length;
    // strncmp stops at the end of fmt: equal over length + 1 bytes is the
    // same text, its end included.
    if (length == 0 || std::strncmp(last.format, fmt, length + 1) != 0) {
        if (!readPlan(fmt, read)) return false;
        plan = &read;
        length = std::strlen(fmt);
        if (length > 0 && length < kRememberedFormat) {
            std::memcpy(last.format, fmt, length + 1);
            last.length = length;
            last.plan = read;
        }
    }
    m_texts.clear();
    m_count = plan->count;
    for (int n = 0; n < plan->count; ++n) {
        const Plan::Taken& c = plan->taken[n];
        Arg& a = m_args[n];
        a.length = c.length;
        switch (c.letter) {
            case 'd': case 'i':
                a.kind = 'i';
                switch (c.length) {
                    case 'l': a.i = va_arg(ap, long); break;
                    case 'q': a.i = va_arg(ap, long long); break;
                    case 'j': a.i = static_cast<long long>(va_arg(ap, intmax_t)); break;
                    case 'z': a.i = static_cast<long long>(va_arg(ap, ssize_t)); break;
                    case 't': a.i = static_cast<long long>(va_arg(ap, ptrdiff_t)); break;
                    default: a.i = va_arg(ap, int); break;
                }
                break;
            case 'o': case 'u': case 'x': case 'X':
                a.kind = 'u';
                switch (c.length) {
                    case 'l': a.u = va_arg(ap, unsigned long); break;
                    case 'q': a.u = va_arg(ap, unsigned long long); break;
                    case 'j': a.u = static_cast<unsigned long long>(va_arg(ap, uintmax_t)); break;
                    case 'z': a.u = static_cast<unsigned long long>(va_arg(ap, size_t)); break;
                    case 't': a.u = static_cast<unsigned long long>(va_arg(ap, ptrdiff_t)); break;
                    default: a.u = va_arg(ap, unsigned int); break;
                }
                break;
            case 'c':
                a.kind = 'i';
                a.i = va_arg(ap, int);
                break;
            case 'p':
                a.kind = 'p';
                a.p = va_arg(ap, const void*);
                break;
            case 's': {
                const char* s = va_arg(ap, const char*);
                a.kind = s ? 's' : '0';
                a.at = m_texts.size();
                a.size = s ? std::strlen(s) : 0;
                if (s) m_texts.append(s, a.size);
                break;
            }
            default:
                if (c.longDouble) {
                    a.kind = 'L';
                    a.ld = va_arg(ap, long double);
                } else {
                    a.kind = 'd';
                    a.d = va_arg(ap, double);
                }
                break;
        }
    }
    m_formatLength = length;
    if (m_formatLength < kShortFormat)
        std::memcpy(m_shortFormat, fmt, m_formatLength + 1);
    else
        m_longFormat.assign(fmt, m_formatLength);
    m_held = true;
    return true;
}

std::string HeldFormat::text() const {
    if (!m_held) return std::string();
    std::string out;
    std::string conversion;
    std::string piece;
    const char* p = format();
    int n = 0;
    while (*p) {
        const char* pct = std::strchr(p, '%');
        if (!pct) {
            out.append(p);
            break;
        }
        out.append(p, static_cast<size_t>(pct - p));
        if (pct[1] == '%') {
            out += '%';
            p = pct + 2;
            continue;
        }
        Conversion c;
        readConversion(pct + 1, c);
        conversion.assign(pct, static_cast<size_t>(c.end - pct));
        const Arg& a = m_args[n++];
        // Each conversion is formatted by itself with its own argument,
        // retyped as it was taken: the same characters as in one pass.
        auto one = [&](auto value) {
            int size = std::snprintf(nullptr, 0, conversion.c_str(), value);
            if (size <= 0) return;
            piece.assign(static_cast<size_t>(size), '\0');
            std::snprintf(&piece[0], piece.size() + 1, conversion.c_str(), value);
            out += piece;
        };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        switch (a.kind) {
            case 'i':
                switch (a.length) {
                    case 'l': one(static_cast<long>(a.i)); break;
                    case 'q': one(a.i); break;
                    case 'j': one(static_cast<intmax_t>(a.i)); break;
                    case 'z': one(static_cast<ssize_t>(a.i)); break;
                    case 't': one(static_cast<ptrdiff_t>(a.i)); break;
                    default: one(static_cast<int>(a.i)); break;
                }
                break;
            case 'u':
                switch (a.length) {
                    case 'l': one(static_cast<unsigned long>(a.u)); break;
                    case 'q': one(a.u); break;
                    case 'j': one(static_cast<uintmax_t>(a.u)); break;
                    case 'z': one(static_cast<size_t>(a.u)); break;
                    case 't': one(static_cast<ptrdiff_t>(a.u)); break;
                    default: one(static_cast<unsigned int>(a.u)); break;
                }
                break;
            case 'd': one(a.d); break;
            case 'L': one(a.ld); break;
            case 'p': one(a.p); break;
            case '0': one(static_cast<const char*>(nullptr)); break;
            default: {
                // The held characters, which may hold a NUL no earlier than
                // the text's own end: formatted from a terminated copy.
                std::string s = m_texts.substr(a.at, a.size);
                one(s.c_str());
                break;
            }
        }
#pragma GCC diagnostic pop
        p = c.end;
    }
    return out;
}

}  // namespace platform
