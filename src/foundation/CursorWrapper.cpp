#include "foundation/CursorWrapper.h"

#include <cstdio>
#include <vector>

namespace krdb {

std::string formatForDb(const char* format, va_list ap) {
    // Most texts fit a small buffer: formatted once, no measuring pass.
    char small[256];
    va_list first;
    va_copy(first, ap);
    int fits = std::vsnprintf(small, sizeof small, format, first);
    va_end(first);
    if (fits >= 0 && static_cast<size_t>(fits) < sizeof small) return std::string(small);
    va_list copy;
    va_copy(copy, ap);
    size_t n = DBsizeof(format, copy);
    va_end(copy);
    size_t size = 2 * (n + 25);
    std::vector<char> buffer(size);
    DBsprintf(buffer.data(), size, format, ap);
    return std::string(buffer.data());
}

}  // namespace krdb
