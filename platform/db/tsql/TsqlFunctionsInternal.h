// What the builtins' files share: how a body reads its arguments and
// writes its result, the part of a date a builtin names, and the bodies the
// registry (TsqlFunctions.cpp) puts under their names.
#pragma once

#include "db/engine/Functions.h"
#include "db/tsql/dialect/Dialect.h"
#include "db/tsql/Tsql.h"
#include "db/tsql/TsqlDate.h"
#include "db/tsql/TsqlValue.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tsql {
namespace builtins {

using detail::DateOrder;
using detail::DateTime;
using detail::toText;
using krdb::engine::Call;

// --- results and arguments -------------------------------------------------

inline void setNull(Value& r) { r.type = Value::Type::Null; }
inline void setInt(Value& r, int64_t v) {
    r.type = Value::Type::Integer;
    r.i = v;
}
inline void setReal(Value& r, double v) {
    r.type = Value::Type::Real;
    r.r = v;
}
// Written over r's text, whose memory is reused.
inline void setText(Value& r, std::string_view t) {
    r.type = Value::Type::Text;
    r.s.assign(t.data(), t.size());
}
inline void setText(Value& r, std::string&& t) {
    r.type = Value::Type::Text;
    r.s = std::move(t);
}

inline bool anyNull(const Call& c) {
    for (int i = 0; i < c.argc; ++i)
        if (c.args[i].isNull()) return true;
    return false;
}

// A value read as an integer the way the engine reads one where a function
// takes a count or a style: a real truncated (bounded to 64 bits), a text
// or blob by its leading digits after blanks and a sign (0 when it has
// none, bounded when too long), NULL as 0.
inline int64_t intOf(const Value& v) {
    switch (v.type) {
        case Value::Type::Integer: return v.i;
        case Value::Type::Real:
            if (std::isnan(v.r)) return 0;
            if (v.r <= static_cast<double>(INT64_MIN)) return INT64_MIN;
            if (v.r >= static_cast<double>(INT64_MAX)) return INT64_MAX;
            return static_cast<int64_t>(v.r);
        case Value::Type::Text:
        case Value::Type::Blob: {
            size_t k = 0;
            const std::string& s = v.s;
            while (k < s.size() && std::isspace(static_cast<unsigned char>(s[k]))) ++k;
            bool negative = false;
            if (k < s.size() && (s[k] == '-' || s[k] == '+')) negative = s[k++] == '-';
            uint64_t x = 0;
            bool over = false;
            for (; k < s.size() && s[k] >= '0' && s[k] <= '9'; ++k) {
                const uint64_t d = static_cast<uint64_t>(s[k] - '0');
                if (x > (UINT64_MAX - d) / 10) over = true;
                else x = x * 10 + d;
            }
            if (negative) return over || x > uint64_t(INT64_MAX) + 1 ? INT64_MIN : static_cast<int64_t>(0 - x);
            return over || x > uint64_t(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(x);
        }
        case Value::Type::Null: break;
    }
    return 0;
}
inline int int32Of(const Value& v) { return static_cast<int>(intOf(v)); }

// A value read as a real the way the engine reads one: a text or blob by
// its leading decimal number (0 when it has none).
inline double realOf(const Value& v) {
    switch (v.type) {
        case Value::Type::Integer: return static_cast<double>(v.i);
        case Value::Type::Real: return v.r;
        case Value::Type::Text:
        case Value::Type::Blob: {
            const char* p = v.s.c_str();
            while (std::isspace(static_cast<unsigned char>(*p))) ++p;
            const char* q = p + (*p == '-' || *p == '+');
            if (!(std::isdigit(static_cast<unsigned char>(*q)) || *q == '.')) return 0;  // no inf, nan
            if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) return 0;                   // nor hex
            return std::strtod(p, nullptr);
        }
        case Value::Type::Null: break;
    }
    return 0;
}

// An argument's text as toText gives it: a text as it is, any other value
// formatted into buf.
inline std::string_view argText(const Value& v, std::string& buf) {
    if (v.type == Value::Type::Text) return v.s;
    buf = toText(v);
    return buf;
}

inline bool equalNoCaseAscii(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

inline std::string lowerAscii(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return s;
}

// The calling statement's connection; what names the function that needs it.
inline DbConnection* handleOf(const Call& c, const char* what) { return &c.context.connection(what); }

enum class Part { Year, Quarter, Month, DayOfYear, Day, Week, Weekday, Hour, Minute, Second, Millisecond };

// TsqlFunctionsArithmetic.cpp
bool looksLikeDateTime(const Value& v);
bool isNumber(const Value& v);
double asDouble(const Value& v);
void fnAdd(const Call& c, Value& r);
void fnSub(const Call& c, Value& r);
void fnNum(const Call& c, Value& r);
void fnXor(const Call& c, Value& r);
void fnChecksum(const Call& c, Value& r);
void fnDivisor(const Call& c, Value& r);
void fnMath(const Call& c, Value& r);

// TsqlFunctionsDates.cpp
void fnNow(const Call& c, Value& r);
void fnDatePart(const Call& c, Value& r);
void fnDateName(const Call& c, Value& r);
void fnYmd(const Call& c, Value& r);
void fnFromParts(const Call& c, Value& r);
void fnDateAdd(const Call& c, Value& r);
void fnDateDiff(const Call& c, Value& r);

// TsqlFunctionsConversions.cpp
void fnCast(const Call& c, Value& r);
void fnCastVarchar(const Call& c, Value& r);
void fnConvert(const Call& c, Value& r);
void fnConvertVarchar(const Call& c, Value& r);
void fnConvertTime(const Call& c, Value& r);
void fnBinary(const Call& c, Value& r);
void fnConvertDate(const Call& c, Value& r);
void fnFloatText(const Call& c, Value& r);
void fnNewId(const Call&, Value& r);

// TsqlFunctionsText.cpp
void fnLike(const Call& c, Value& r);
void fnLen(const Call& c, Value& r);
void fnDataLength(const Call& c, Value& r);
void fnStr(const Call& c, Value& r);
void fnSubstring(const Call& c, Value& r);
void fnLeftRight(const Call& c, Value& r);
void fnCharIndex(const Call& c, Value& r);
void fnReplace(const Call& c, Value& r);
void fnReplicate(const Call& c, Value& r);
void fnConcat(const Call& c, Value& r);
void fnReverse(const Call& c, Value& r);
void fnIsNumeric(const Call& c, Value& r);

}  // namespace builtins
}  // namespace tsql
