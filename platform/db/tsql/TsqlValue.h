// Value conversions with the server's rules, shared by the SQL functions and
// the batch runner. Internal.
#pragma once
#include "db/tsql/Tsql.h"
#include "db/tsql/dialect/Dialect.h"
#include "db/tsql/TsqlDate.h"


#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

namespace tsql {
namespace detail {

// A column of the statement's row, or written over x (its text memory reused).
inline Value columnValue(Statement* st, int col) {
    Value x;
    st->column(col, x);
    return x;
}
inline void columnInto(Statement* st, int col, Value& x) { st->column(col, x); }
inline void bindValue(Statement* st, int idx, const Value& v) { st->bind(idx, v); }

// Text form of a value as the server converts it to nvarchar.
std::string toText(const Value& v);
// text as the contents of a JSON string (quote, backslash and control
// characters escaped), appended to out.
inline void appendJsonText(std::string_view text, std::string& out) {
    static const char hex[] = "0123456789abcdef";
    for (char ch : text) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (u < 0x20) {
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += ch;
        }
    }
}
// Numeric value; throws Error for text that is not a number.
Value toNumber(const Value& v, const char* targetType);
// A text that is a whole number written plainly (digits after an optional
// minus sign, 18 at most, nothing around them): its value, as toNumber
// reads it. False for any other text.
bool plainWholeNumber(std::string_view t, int64_t& x);
bool toDate(const Value& v, DateTime& out);

// A value that does not convert to the target type: text that is no number,
// date or identifier, a value outside the type's range or precision.
// TRY_CONVERT and TRY_CAST give NULL for it; every other Error of a
// conversion (an unknown type, a conversion not allowed between the types, a
// style that is none) still raises.
class ConversionFailed : public Error {
public:
    using Error::Error;
};

// CAST(v AS type); type is upper case, e.g. "NVARCHAR(255)", "INT",
// "DECIMAL(10,2)". Throws ConversionFailed when the value does not convert,
// Error for an unknown type or a conversion the types do not allow.
Value castTo(const Value& v, const std::string& type);
// castTo of a value of a character type without N (varchar, char, text): a
// text that does not convert is named as the server names such a value
// ("the varchar value 'x'"; castTo says "nvarchar", as for any text whose
// type it is not told).
Value castFromVarchar(const Value& v, const std::string& type);
// The text castTo gives for the whole number i to type, when type is
// "VARCHAR(n)" or "NVARCHAR(n)" (n written, not MAX) and i's digits fit:
// written into text (kWholeNumberText bytes), its length returned; -1, with
// nothing decided, for anything else.
constexpr int kWholeNumberText = 24;
int wholeNumberAsVarchar(int64_t i, const char* type, char* text);
// The same for a type already read apart: length is the written length of a
// VARCHAR(n) or NVARCHAR(n) (varcharLength). In line: a translated CONVERT
// asks it once per row.
inline int wholeNumberAsVarchar(int64_t i, int length, char* text) {
    const std::to_chars_result r = std::to_chars(text, text + kWholeNumberText, i);
    const int written = static_cast<int>(r.ptr - text);
    return written > length ? -1 : written;  // '*' or an overflow: castTo's to answer
}
// n for "VARCHAR(n)" or "NVARCHAR(n)" (n written, not MAX); -1 for any other type.
int varcharLength(const char* type);
// The longest text, in bytes, that castTo gives back as it is for type:
// any for a character type without a length or of the greatest one, up to
// the length for a variable-length one (a text no longer in bytes has no
// more characters); -1 when none is (a fixed length pads).
int64_t textKeptUpTo(const std::string& type);
// How castTo's result for type (upper case) is held, whatever the value
// converted: a whole number (the integer types, BIT, a DECIMAL of scale 0),
// a real (FLOAT, REAL, MONEY, a DECIMAL with decimals), bytes (BINARY,
// VARBINARY), or a text (characters, dates, identifiers, a type not known).
krdb::engine::Dialect::Storage castStorage(const std::string& type);
// Throws Error when type (upper case) is not one castTo knows.
void checkType(const std::string& type);

// Case- and trailing-blank-insensitive comparison of UTF-8 texts.
int compareNoCase(const char* a, int na, const char* b, int nb);
// Case-, accent- and trailing-blank-insensitive comparison (Latin-1 accents).
int compareNoAccent(const char* a, int na, const char* b, int nb);
// Folds a UTF-8 text for case-insensitive comparison.
std::string foldCase(const std::string& s);

// The server's LIKE: % _ [abc] [^abc] [a-z], optional escape; ignoring
// case unless caseSensitive (a binary or case-sensitive collation).
bool likeMatch(std::string_view text, std::string_view pattern, int escape, bool caseSensitive = false);

// REPLACE of a non-empty search text: every occurrence of from in s, found
// ignoring the case of ASCII letters (other characters match exactly), is
// written as to into out. False, out untouched, when from does not occur.
bool replaceText(std::string_view s, std::string_view from, std::string_view to, std::string& out);

// Number of characters of UTF-8 text.
size_t utf8Length(const std::string& s);
// The text without its trailing blanks.
std::string_view withoutTrailingBlanks(std::string_view s);
// LEN of a text: its characters without the trailing blanks.
int64_t lenOfText(std::string_view s);
// CHECKSUM of n values (tsql_checksum): one digest over their kinds and
// contents, texts without trailing blanks and with capitals folded.
int32_t checksumOf(const Value* values, size_t n);

// Whether name (any case, length bytes) is one of the layer's SQL functions
// whose result follows from its arguments alone (every builtin of the name
// is deterministic in the function registry): calling it reads and
// changes nothing on the connection, whatever it answers or fails with.
bool computesOnly(const char* name, size_t length);

}  // namespace detail
}  // namespace tsql
