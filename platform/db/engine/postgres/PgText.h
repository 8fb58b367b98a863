// How the PostgreSQL server reads a statement's text, as far as the driver
// and the dialect above it need: words, quotes and comments, and the
// layer's named variables.
#pragma once
#include "db/engine/Values.h"

#include <cstddef>
#include <string>

namespace krdb {
namespace engine {
namespace postgres {

// The BEGIN of a transaction that may write (serialisable), and of one
// begun to read (one snapshot). Whether the engine refuses a write in the
// second after it has read the layer says apart from the text
// (DriverConnection::refuseWritesAfterReads, ServerLink::readerBegun).
constexpr const char kBeginToWrite[] = "BEGIN ISOLATION LEVEL SERIALIZABLE";
constexpr const char kBeginToRead[] = "BEGIN ISOLATION LEVEL REPEATABLE READ";

// The names of the routines a procedure's body that writes becomes begin so
// (quoted: "proc:<name>"): a statement that calls one writes, whatever
// its first word (Dialect::procedureRoutineName).
constexpr const char kWritingRoutinePrefix[] = "proc:";

// A character of a word in a statement's text as the server reads it (a
// name, a key word, a $tag$): an ASCII letter, digit or underscore, or any
// byte of a character beyond ASCII. Bytes only, whatever the locale.
inline bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
// The first character of such a word that is a name: no digit.
inline bool startsWord(char c) { return isWordChar(c) && !(c >= '0' && c <= '9'); }
// A named variable opens at s[i] (of n): ":name", not a "::" cast nor ":1".
inline bool variableAt(const char* s, size_t n, size_t i) {
    return s[i] == ':' && i + 1 < n && startsWord(s[i + 1]) && (i == 0 || (!isWordChar(s[i - 1]) && s[i - 1] != ':'));
}

// When s[i] opens a quoted text, a quoted name, a dollar-quoted text or a
// comment: the index just past it (or n when it runs to the end); else i.
size_t pastQuoteOrComment(const char* s, size_t n, size_t i);

// A whole number, a real (NaN, Infinity, -Infinity) or a blob (bytea's hex)
// as the server reads it from its input text, appended to out, the blob's
// one backslash written doubled, as a copy's line and a JSON text both
// escape it. False, with nothing written, for a text or NULL.
bool appendInputText(const tsql::Value& v, std::string& out);

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
