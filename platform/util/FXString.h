// Stand-in for the platform's string helper class: the copy and the
// case-insensitive comparison the library calls, plus printf-style Format.
#pragma once
#include "util/Format.h"

#include <string>

class FXString {
public:
    // A copy of the text.
    static std::string ToString(const std::string& text) { return text; }
    static std::string ToString(const char* text) { return text ? std::string(text) : std::string(); }
    // Case-insensitive (ASCII) comparison: negative, zero or positive.
    static int CompareNoCase(const std::string& a, const std::string& b);
    static std::string Format(const char* format, ...) KR_PRINTF(1, 2);
};
