// printf-style formatting into std::string, measured first so any length fits.
#pragma once
#include <cstdarg>
#include <string>

#define KR_PRINTF(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))

namespace platform {
std::string vformat(const char* fmt, va_list ap);
std::string format(const char* fmt, ...) KR_PRINTF(1, 2);
}  // namespace platform
