// The builtins of arithmetic on the server's types: + and - on numbers and
// dates, a value's numeric reading in a comparison, the divisor's check,
// bitwise XOR, CHECKSUM, CEILING, FLOOR, POWER and ROUND.
#include "db/tsql/TsqlFunctionsInternal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

namespace tsql {
namespace builtins {

bool looksLikeDateTime(const Value& v) {
    // Only the stored form: "YYYY-MM-DD HH:MM:SS[.mmm]".
    if (v.type != Value::Type::Text || v.s.size() < 19) return false;
    const std::string& s = v.s;
    return std::isdigit(static_cast<unsigned char>(s[0])) && s[4] == '-' && s[7] == '-' && s[10] == ' ' &&
           s[13] == ':' && s[16] == ':';
}

bool isNumber(const Value& v) { return v.type == Value::Type::Integer || v.type == Value::Type::Real; }

double asDouble(const Value& v) {
    Value n = detail::toNumber(v, "float");
    return n.type == Value::Type::Real ? n.r : static_cast<double>(n.i);
}

namespace {

Value addDays(const Value& date, double days) {
    DateTime t;
    if (!detail::toDate(date, t)) throw Error("Conversion failed when converting date and/or time from character string.");
    int64_t ms = detail::toEpochMillis(t) + static_cast<int64_t>(std::llround(days * 86400000.0));
    return Value::text(detail::formatDateTime(detail::fromEpochMillis(ms)));
}

Value numericOp(const Value& a, const Value& b, char op) {
    Value x = detail::toNumber(a, "numeric"), y = detail::toNumber(b, "numeric");
    if (x.type == Value::Type::Integer && y.type == Value::Type::Integer)
        return Value::integer(op == '+' ? x.i + y.i : x.i - y.i);
    double dx = x.type == Value::Type::Real ? x.r : static_cast<double>(x.i);
    double dy = y.type == Value::Type::Real ? y.r : static_cast<double>(y.i);
    return Value::real(op == '+' ? dx + dy : dx - dy);
}

}  // namespace

void fnAdd(const Call& c, Value& r) {
    if (anyNull(c)) return setNull(r);
    const Value &a = c.args[0], &b = c.args[1];
    if (looksLikeDateTime(a) && isNumber(b)) return void(r = addDays(a, asDouble(b)));
    if (looksLikeDateTime(b) && isNumber(a)) return void(r = addDays(b, asDouble(a)));
    if (!isNumber(a) && !isNumber(b)) return setText(r, toText(a) + toText(b));
    // A number outranks text: the text side must read as a number.
    const char* type = a.type == Value::Type::Real || b.type == Value::Type::Real ? "numeric" : "int";
    r = numericOp(detail::toNumber(a, type), detail::toNumber(b, type), '+');
}

void fnSub(const Call& c, Value& r) {
    if (anyNull(c)) return setNull(r);
    const Value &a = c.args[0], &b = c.args[1];
    if (looksLikeDateTime(a) && isNumber(b)) return void(r = addDays(a, -asDouble(b)));
    r = numericOp(a, b, '-');
}

// The numeric reading of a value compared with a number: a datetime gives
// its day count since 1900-01-01, a numeric text its number.
void fnNum(const Call& c, Value& r) {
    const Value& v = c.args[0];
    if (v.type != Value::Type::Text) return void(r = v);
    if (looksLikeDateTime(v)) {
        DateTime t;
        if (detail::toDate(v, t)) {
            int64_t ms = detail::toEpochMillis(t) - detail::daysFromCivil(1900, 1, 1) * 86400000LL;
            if (ms % 86400000 == 0) return setInt(r, ms / 86400000);
            return setReal(r, static_cast<double>(ms) / 86400000.0);
        }
    }
    try {
        r = detail::toNumber(v, "int");
    } catch (const Error&) {
        r = v;
    }
}

void fnXor(const Call& c, Value& r) {
    if (anyNull(c)) return setNull(r);
    setInt(r, intOf(c.args[0]) ^ intOf(c.args[1]));
}

// A deterministic 32-bit hash of the arguments. Texts hash by their folded
// form without trailing blanks, so that texts equal under the collation
// have equal checksums. Every row written to a table with a checksum column
// computes one: an ASCII text (nearly every name) is folded byte by byte as
// it is mixed, by the rule that folds it as a whole.
void fnChecksum(const Call& c, Value& r) { setInt(r, detail::checksumOf(c.args, static_cast<size_t>(c.argc))); }

// The divisor of '/' and '%' where the engine's division answers NULL for
// zero: the value itself, unless it is a zero number, which the server
// refuses.
void fnDivisor(const Call& c, Value& r) {
    const Value& v = c.args[0];
    if ((v.type == Value::Type::Integer && v.i == 0) || (v.type == Value::Type::Real && v.r == 0))
        throw Error("Divide by zero error encountered.");
    r = v;
}

// CEILING (variant 0), FLOOR (1), POWER (2), ROUND (3).
void fnMath(const Call& c, Value& r) {
    for (int i = 0; i < std::min(c.argc, 2); ++i)
        if (c.args[i].isNull()) return setNull(r);
    const intptr_t which = c.variant;
    Value v = detail::toNumber(c.args[0], "float");
    if (v.type == Value::Type::Integer && which != 2 && which != 3) return void(r = v);
    double x = v.type == Value::Type::Real ? v.r : static_cast<double>(v.i);
    if (which == 0) return setReal(r, std::ceil(x));
    if (which == 1) return setReal(r, std::floor(x));
    if (which == 2) {
        double y = asDouble(c.args[1]);
        double p = std::pow(x, y);
        if (v.type == Value::Type::Integer) return setInt(r, static_cast<int64_t>(p));
        return setReal(r, p);
    }
    // ROUND(x, d [, f [, p, s]]): half away from zero, or truncated when
    // f is not 0; integers keep their type; a numeric(p, s) argument
    // overflows when the result needs more integer digits than p - s.
    int d = c.argc > 1 ? int32Of(c.args[1]) : 0;
    bool truncate = c.argc > 2 && !c.args[2].isNull() && int32Of(c.args[2]) != 0;
    double f = std::pow(10.0, d);
    double rounded = truncate ? std::trunc(x * f) / f : std::round(x * f) / f;
    if (c.argc > 4 && !c.args[3].isNull()) {
        int p = int32Of(c.args[3]), sc = int32Of(c.args[4]);
        if (std::fabs(rounded) >= std::pow(10.0, p - sc))
            throw Error("Arithmetic overflow error converting expression to data type numeric.");
    }
    if (v.type == Value::Type::Integer) return setInt(r, static_cast<int64_t>(rounded));
    setReal(r, rounded);
}

}  // namespace builtins
}  // namespace tsql
