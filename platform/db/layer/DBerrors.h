// Texts of the stand-in's result codes.
#pragma once
#include <string>

namespace krdb {
// The text for `code`: the last failure's message when it was that code,
// otherwise a general text for the code.
std::string errorText(int code, int lastCode, const std::string& lastMessage);
// The general text of a code of the stand-in's own, null for a database
// error or an unknown code (whose text errorText builds).
const char* generalErrorText(int code);
}  // namespace krdb
