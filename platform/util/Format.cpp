#include "util/Format.h"

#include <cstdio>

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

}  // namespace platform
