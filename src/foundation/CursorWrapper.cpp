#include "foundation/CursorWrapper.h"

#include <vector>

namespace krdb {

std::string formatForDb(const char* format, va_list ap) {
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
