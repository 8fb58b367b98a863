// Bodies of the string helper stand-in declared in FXString.h.
#include "util/FXString.h"

#include "util/WinCompat.h"

#include <cstdarg>

int FXString::CompareNoCase(const std::string& a, const std::string& b) {
    return _stricmp(a.c_str(), b.c_str());
}

std::string FXString::Format(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string s = platform::vformat(format, ap);
    va_end(ap);
    return s;
}
