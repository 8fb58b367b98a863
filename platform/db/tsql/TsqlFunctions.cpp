// The builtins and collations that give the engine the server's meaning,
// written on tsql::Value and put in the function registry
// (engine/Functions.h) when the library loads; each engine's adapter puts
// them on its connections. Also the dbo. functions' side of the registry:
// registerScalarFunction and the calls of a dbo. function by name.
#include "db/engine/Functions.h"
#include "db/tsql/dialect/Dialect.h"
#include "db/tsql/Tsql.h"
#include "db/tsql/TsqlDate.h"
#include "db/tsql/TsqlSession.h"
#include "db/tsql/TsqlValue.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string_view>

namespace tsql {

namespace {

using detail::DateOrder;
using detail::DateTime;
using detail::toText;
using krdb::engine::Call;

// --- results and arguments -------------------------------------------------

void setNull(Value& r) { r.type = Value::Type::Null; }
void setInt(Value& r, int64_t v) {
    r.type = Value::Type::Integer;
    r.i = v;
}
void setReal(Value& r, double v) {
    r.type = Value::Type::Real;
    r.r = v;
}
// Written over r's text, whose memory is reused.
void setText(Value& r, std::string_view t) {
    r.type = Value::Type::Text;
    r.s.assign(t.data(), t.size());
}
void setText(Value& r, std::string&& t) {
    r.type = Value::Type::Text;
    r.s = std::move(t);
}

bool anyNull(const Call& c) {
    for (int i = 0; i < c.argc; ++i)
        if (c.args[i].isNull()) return true;
    return false;
}

// A value read as an integer the way the engine reads one where a function
// takes a count or a style: a real truncated (bounded to 64 bits), a text
// or blob by its leading digits after blanks and a sign (0 when it has
// none, bounded when too long), NULL as 0.
int64_t intOf(const Value& v) {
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
int int32Of(const Value& v) { return static_cast<int>(intOf(v)); }

// A value read as a real the way the engine reads one: a text or blob by
// its leading decimal number (0 when it has none).
double realOf(const Value& v) {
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
std::string_view argText(const Value& v, std::string& buf) {
    if (v.type == Value::Type::Text) return v.s;
    buf = toText(v);
    return buf;
}

bool equalNoCaseAscii(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string lowerAscii(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return s;
}

// The calling statement's connection; what names the function that needs it.
DbConnection* handleOf(const Call& c, const char* what) { return &c.context.connection(what); }

// --- collations --------------------------------------------------------------

int collateNoCase(const char* a, size_t na, const char* b, size_t nb) {
    return detail::compareNoCase(a, static_cast<int>(na), b, static_cast<int>(nb));
}

int collateNoAccent(const char* a, size_t na, const char* b, size_t nb) {
    return detail::compareNoAccent(a, static_cast<int>(na), b, static_cast<int>(nb));
}

// Date and time columns compare as points in time, so that a text such as
// '2020-01-01' finds the stored '2020-01-01 00:00:00.000' as the server's
// conversion would. Texts that are no date and time sort after the others,
// by their bytes.
int collateDate(const char* a, size_t na, const char* b, size_t nb) {
    std::string x(a, na);
    std::string y(b, nb);
    DateTime dx, dy;
    bool px = detail::parseDateTime(x, dx), py = detail::parseDateTime(y, dy);
    if (px && py) {
        int64_t mx = detail::toEpochMillis(dx), my = detail::toEpochMillis(dy);
        if (mx != my) return mx < my ? -1 : 1;
        int fx = dx.frac7 >= 0 ? dx.frac7 : dx.millis * 10000, fy = dy.frac7 >= 0 ? dy.frac7 : dy.millis * 10000;
        return fx < fy ? -1 : fx > fy ? 1 : 0;
    }
    if (px != py) return px ? -1 : 1;
    int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
    if (c) return c;
    return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
}

int collateCase(const char* x, size_t na, const char* y, size_t nb) {
    na = detail::withoutTrailingBlanks({x, na}).size();
    nb = detail::withoutTrailingBlanks({y, nb}).size();
    int c = std::memcmp(x, y, std::min(na, nb));
    if (c) return c;
    return na < nb ? -1 : na > nb ? 1 : 0;
}

// --- arithmetic on the server's types ----------------------------------------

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

// LIKE; the variant marks a case-sensitive (binary or _CS) collation.
void fnLike(const Call& c, Value& r) {
    if (anyNull(c)) return setNull(r);
    int esc = -1;
    if (c.argc == 3) {
        std::string e = toText(c.args[2]);
        if (detail::utf8Length(e) != 1) throw Error("The escape character in LIKE must be a single character.");
        esc = static_cast<unsigned char>(e[0]);
    }
    std::string textBuf, patternBuf;
    const std::string_view text = argText(c.args[0], textBuf);
    const std::string_view pattern = argText(c.args[1], patternBuf);
    setInt(r, detail::likeMatch(text, pattern, esc, c.variant != 0));
}

void fnLen(const Call& c, Value& r) {
    if (c.args[0].isNull()) return setNull(r);
    std::string buf;
    setInt(r, detail::lenOfText(argText(c.args[0], buf)));
}

// DATALENGTH(x [, bytes per character [, table, column]]): 2 for the
// national types (the default), 1 for char and varchar; 0 with a table and
// column: as that column's type says.
void fnDataLength(const Call& c, Value& r) {
    const Value& v = c.args[0];
    if (v.isNull()) return setNull(r);
    int64_t per = c.argc > 1 ? intOf(c.args[1]) : 2;
    if (per == 0 && c.argc > 3) {
        // A column: one byte per character for char and varchar columns.
        per = 2;
        DbConnection* db = handleOf(c, "DATALENGTH");
        try {
            const detail::TableInfo& info = detail::tableInfo(db, toText(c.args[2]));
            std::string col = "\"" + toText(c.args[3]) + "\"";
            for (size_t i = 0; i < info.columns.size(); ++i)
                if (equalNoCaseAscii(info.columns[i], col) &&
                    (info.types[i].rfind("CHAR", 0) == 0 || info.types[i].rfind("VARCHAR", 0) == 0))
                    per = 1;
        } catch (const Error&) {
            // not a table this layer can read: national characters
        }
    }
    if (v.type == Value::Type::Text) return setInt(r, static_cast<int64_t>(per * detail::utf8Length(v.s)));
    if (v.type == Value::Type::Blob) return setInt(r, static_cast<int64_t>(v.s.size()));
    setInt(r, v.type == Value::Type::Real ? 8 : 4);
}

// GETDATE, or GETUTCDATE with the variant set.
void fnNow(const Call& c, Value& r) {
    setText(r, detail::formatDateTime(detail::roundToDatetime(detail::now(c.variant != 0))));
}

// A deterministic 32-bit hash of the arguments. Texts hash by their folded
// form without trailing blanks, so that texts equal under the collation
// have equal checksums. Every row written to a table with a checksum column
// computes one: an ASCII text (nearly every name) is folded byte by byte as
// it is mixed, by the rule that folds it as a whole.
void fnChecksum(const Call& c, Value& r) {
    uint32_t h = 2166136261u;
    auto mixByte = [&](unsigned char b) {
        h ^= b;
        h *= 16777619u;
    };
    auto mix = [&](const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) mixByte(b[i]);
    };
    auto tag = [&](Value::Type t) { mixByte(static_cast<unsigned char>(t)); };
    for (int i = 0; i < c.argc; ++i) {
        const Value& a = c.args[i];
        switch (a.type) {
            case Value::Type::Integer: {
                tag(Value::Type::Integer);
                mix(&a.i, sizeof a.i);
                break;
            }
            case Value::Type::Real: {
                tag(Value::Type::Real);
                mix(&a.r, sizeof a.r);
                break;
            }
            case Value::Type::Text: {
                tag(Value::Type::Text);
                const std::string_view t = detail::withoutTrailingBlanks(a.s);
                const size_t n = t.size();
                bool ascii = true;
                for (size_t k = 0; k < n && ascii; ++k) ascii = static_cast<unsigned char>(t[k]) < 0x80;
                if (ascii) {
                    for (size_t k = 0; k < n; ++k) {
                        const unsigned char ch = static_cast<unsigned char>(t[k]);
                        mixByte(ch >= 'A' && ch <= 'Z' ? static_cast<unsigned char>(ch + 32) : ch);
                    }
                } else {
                    const std::string folded = detail::foldCase(std::string(t));
                    mix(folded.data(), folded.size());
                }
                break;
            }
            case Value::Type::Blob: {
                tag(Value::Type::Blob);
                mix(a.s.data(), a.s.size());
                break;
            }
            default: tag(Value::Type::Null);
        }
    }
    setInt(r, static_cast<int32_t>(h));
}

// STR(x [, length [, decimals]]): right-aligned, '*' when it does not fit.
void fnStr(const Call& c, Value& r) {
    if (c.args[0].isNull()) return setNull(r);
    int len = c.argc > 1 ? int32Of(c.args[1]) : 10;
    int dec = c.argc > 2 ? int32Of(c.args[2]) : 0;
    if (len <= 0 || len > 8000 || dec < 0) return setNull(r);
    if (dec == 0 && c.args[0].type == Value::Type::Integer) {
        // A whole number the double holds exactly reads as itself: written
        // without the floating-point formatting (STR of an id, per row).
        const int64_t i = c.args[0].i;
        if (i > -(int64_t(1) << 53) && i < (int64_t(1) << 53)) {
            char b[32];
            const int n = static_cast<int>(std::to_chars(b, b + sizeof b, static_cast<long long>(i)).ptr - b);
            std::string s = n > len ? std::string(static_cast<size_t>(len), '*') : std::string(b, static_cast<size_t>(n));
            if (static_cast<int>(s.size()) < len) s.insert(0, static_cast<size_t>(len) - s.size(), ' ');
            return setText(r, std::move(s));
        }
    }
    double x = asDouble(c.args[0]);
    if (dec > 16) dec = 16;
    // Half away from zero at the given decimals.
    auto fixed = [&](int d) {
        char b[400];
        double f = std::pow(10.0, d);
        // A value too large to be scaled by the decimals has no fraction
        // left to round: it is written as it is (and is then too long).
        const double scaled = x * f;
        std::snprintf(b, sizeof b, "%.*f", d, std::isfinite(scaled) ? std::round(scaled) / f : x);
        return std::string(b);
    };
    // The decimals that fit beside the whole part as it is, before any
    // rounding; rounded to those, a value that no longer fits (9.96 in
    // three places, one decimal: 10.0) is the length's asterisks.
    char whole[400];
    std::snprintf(whole, sizeof whole, "%.0f", std::trunc(x));
    const int wholeLength = static_cast<int>(std::strlen(whole));
    std::string s;
    if (wholeLength <= len) s = fixed(std::max(0, std::min(dec, len - wholeLength - 1)));
    if (wholeLength > len || static_cast<int>(s.size()) > len) s = std::string(static_cast<size_t>(len), '*');
    if (static_cast<int>(s.size()) < len) s = std::string(static_cast<size_t>(len) - s.size(), ' ') + s;
    setText(r, std::move(s));
}

// --- dates ---------------------------------------------------------------------

enum class Part { Year, Quarter, Month, DayOfYear, Day, Week, Weekday, Hour, Minute, Second, Millisecond };

Part partOf(const std::string& raw) {
    static const std::map<std::string, Part> m = {
        {"year", Part::Year},     {"yy", Part::Year},          {"yyyy", Part::Year},
        {"quarter", Part::Quarter}, {"qq", Part::Quarter},     {"q", Part::Quarter},
        {"month", Part::Month},   {"mm", Part::Month},         {"m", Part::Month},
        {"dayofyear", Part::DayOfYear}, {"dy", Part::DayOfYear}, {"y", Part::DayOfYear},
        {"day", Part::Day},       {"dd", Part::Day},           {"d", Part::Day},
        {"week", Part::Week},     {"wk", Part::Week},          {"ww", Part::Week},
        {"weekday", Part::Weekday}, {"dw", Part::Weekday},     {"w", Part::Weekday},
        {"hour", Part::Hour},     {"hh", Part::Hour},
        {"minute", Part::Minute}, {"mi", Part::Minute},        {"n", Part::Minute},
        {"second", Part::Second}, {"ss", Part::Second},        {"s", Part::Second},
        {"millisecond", Part::Millisecond}, {"ms", Part::Millisecond},
    };
    auto it = m.find(lowerAscii(raw));
    if (it == m.end()) throw Error("'" + raw + "' is not a recognized datepart option.");
    return it->second;
}

DateTime dateArg(const Value& v) {
    DateTime t;
    if (!detail::toDate(v, t))
        throw Error("Conversion failed when converting date and/or time from character string.");
    return t;
}

int64_t dayNumber(const DateTime& t) { return detail::daysFromCivil(t.year, t.month, t.day); }

// Weekday with Sunday = 1 (the server's default first day of the week).
int weekday(const DateTime& t) {
    int64_t d = dayNumber(t);  // 1970-01-01 was a Thursday
    return static_cast<int>(((d + 4) % 7 + 7) % 7) + 1;
}

int64_t datePart(Part p, const DateTime& t) {
    switch (p) {
    case Part::Year: return t.year;
    case Part::Quarter: return (t.month - 1) / 3 + 1;
    case Part::Month: return t.month;
    case Part::DayOfYear: return dayNumber(t) - detail::daysFromCivil(t.year, 1, 1) + 1;
    case Part::Day: return t.day;
    case Part::Week: {
        DateTime jan1;
        jan1.year = t.year;
        int64_t doy = dayNumber(t) - detail::daysFromCivil(t.year, 1, 1);
        return (doy + weekday(jan1) - 1) / 7 + 1;
    }
    case Part::Weekday: return weekday(t);
    case Part::Hour: return t.hour;
    case Part::Minute: return t.minute;
    case Part::Second: return t.second;
    case Part::Millisecond: return t.millis;
    }
    return 0;
}

void fnDatePart(const Call& c, Value& r) {
    if (anyNull(c)) return setNull(r);
    Part p = partOf(toText(c.args[0]));
    setInt(r, datePart(p, dateArg(c.args[1])));
}

void fnDateName(const Call& c, Value& r) {
    if (anyNull(c)) return setNull(r);
    static const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
    static const char* days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    Part p = partOf(toText(c.args[0]));
    DateTime t = dateArg(c.args[1]);
    std::string s = p == Part::Month ? months[t.month - 1]
                    : p == Part::Weekday ? days[weekday(t) - 1]
                                         : std::to_string(datePart(p, t));
    setText(r, std::move(s));
}

// YEAR, MONTH, DAY: the variant is the Part.
void fnYmd(const Call& c, Value& r) {
    if (anyNull(c)) return setNull(r);
    setInt(r, datePart(static_cast<Part>(c.variant), dateArg(c.args[0])));
}

// The divisor of '/' and '%' where the engine's division answers NULL for
// zero: the value itself, unless it is a zero number, which the server
// refuses.
void fnDivisor(const Call& c, Value& r) {
    const Value& v = c.args[0];
    if ((v.type == Value::Type::Integer && v.i == 0) || (v.type == Value::Type::Real && v.r == 0))
        throw Error("Divide by zero error encountered.");
    r = v;
}

// DATEFROMPARTS (variant 0: year, month, day), DATETIMEFROMPARTS (1: and
// hour, minute, second, millisecond) and TIMEFROMPARTS (2: hour, minute,
// second, fraction, precision): each part an int, the translator's
// conversion of what was written. A part out of its range is the server's
// error; the precision (a constant the translator checked) is never NULL.
void fnFromParts(const Call& c, Value& r) {
    const intptr_t which = c.variant;
    for (int i = 0; i < (which == 2 ? c.argc - 1 : c.argc); ++i)
        if (c.args[i].isNull()) return setNull(r);
    auto part = [&](int i) { return intOf(c.args[i]); };
    auto in = [&](int i, int64_t low, int64_t high) { return part(i) >= low && part(i) <= high; };
    static const char* const types[] = {"date", "datetime", "time"};
    auto invalid = [&]() {
        throw Error(std::string("Cannot construct data type ") + types[which] +
                    ", some of the arguments have values which are not valid.");
    };
    DateTime t;
    if (which != 2) {
        if (!in(0, which == 1 ? 1753 : 1, 9999) || !in(1, 1, 12)) invalid();
        if (!in(2, 1, 31)) invalid();
        t.year = static_cast<int>(part(0));
        t.month = static_cast<int>(part(1));
        int y, m, d;  // a day past the month's last is in the next month
        detail::civilFromDays(detail::daysFromCivil(t.year, t.month, 1) + part(2) - 1, y, m, d);
        if (m != t.month) invalid();
        t.day = d;
        if (which == 0) return setText(r, detail::formatDateTime(t).substr(0, 10));
    }
    const int h = which == 2 ? 0 : 3;
    if (!in(h, 0, 23) || !in(h + 1, 0, 59) || !in(h + 2, 0, 59)) invalid();
    t.hour = static_cast<int>(part(h));
    t.minute = static_cast<int>(part(h + 1));
    t.second = static_cast<int>(part(h + 2));
    if (which == 1) {
        if (!in(6, 0, 999)) invalid();
        t.millis = static_cast<int>(part(6));
        t = detail::roundToDatetime(t);
        if (t.year > 9999) invalid();
        return setText(r, detail::formatDateTime(t));
    }
    const int precision = static_cast<int>(part(4));
    int64_t units = 1;
    for (int k = 0; k < precision; ++k) units *= 10;
    if (!in(3, 0, units - 1)) invalid();
    t.frac7 = static_cast<int>(part(3) * (10000000 / units));
    setText(r, detail::formatTime(t, precision));
}

void fnDateAdd(const Call& c, Value& r) {
    if (anyNull(c)) return setNull(r);
    Part p = partOf(toText(c.args[0]));
    int64_t n = static_cast<int64_t>(std::trunc(asDouble(c.args[1])));
    DateTime t = dateArg(c.args[2]);
    if (p == Part::Year || p == Part::Quarter || p == Part::Month) {
        int64_t months = p == Part::Year ? n * 12 : p == Part::Quarter ? n * 3 : n;
        int64_t total = static_cast<int64_t>(t.year) * 12 + (t.month - 1) + months;
        t.year = static_cast<int>(total / 12);
        t.month = static_cast<int>(total % 12) + 1;
        static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        int md = mdays[t.month - 1];
        if (t.month == 2 && ((t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0)) md = 29;
        if (t.day > md) t.day = md;
    } else {
        int64_t unit = 0;
        switch (p) {
        case Part::DayOfYear:
        case Part::Day:
        case Part::Weekday: unit = 86400000; break;
        case Part::Week: unit = 7 * 86400000LL; break;
        case Part::Hour: unit = 3600000; break;
        case Part::Minute: unit = 60000; break;
        case Part::Second: unit = 1000; break;
        default: unit = 1; break;
        }
        t = detail::fromEpochMillis(detail::toEpochMillis(t) + n * unit);
    }
    t = detail::roundToDatetime(t);
    if (t.year < 1753 || t.year > 9999) throw Error("Adding a value to a 'datetime' column caused an overflow.");
    setText(r, detail::formatDateTime(t));
}

int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

void fnDateDiff(const Call& c, Value& r) {
    if (anyNull(c)) return setNull(r);
    Part p = partOf(toText(c.args[0]));
    DateTime a = dateArg(c.args[1]), b = dateArg(c.args[2]);
    int64_t d = 0;
    int64_t ma = detail::toEpochMillis(a), mb = detail::toEpochMillis(b);
    switch (p) {
    case Part::Year: d = b.year - a.year; break;
    case Part::Quarter: d = (b.year * 4 + (b.month - 1) / 3) - (a.year * 4 + (a.month - 1) / 3); break;
    case Part::Month: d = (b.year * 12 + b.month) - (a.year * 12 + a.month); break;
    case Part::DayOfYear:
    case Part::Day:
    case Part::Weekday: d = dayNumber(b) - dayNumber(a); break;
    case Part::Week: d = floorDiv(dayNumber(b) - 3, 7) - floorDiv(dayNumber(a) - 3, 7); break;
    case Part::Hour: d = floorDiv(mb, 3600000) - floorDiv(ma, 3600000); break;
    case Part::Minute: d = floorDiv(mb, 60000) - floorDiv(ma, 60000); break;
    case Part::Second: d = floorDiv(mb, 1000) - floorDiv(ma, 1000); break;
    case Part::Millisecond: d = mb - ma; break;
    }
    // The result is an int: a count that does not fit is the server's overflow error.
    if (d < INT32_MIN || d > INT32_MAX)
        throw Error("The datediff function resulted in an overflow. The number of dateparts separating two "
                    "date/time instances is too large. Try to use datediff with a less precise datepart.");
    setInt(r, d);
}

// --- conversions -----------------------------------------------------------------

// Runs a conversion. With the variant set (TRY_CONVERT, TRY_CAST) a value
// that does not convert gives NULL; what is refused whatever the value (an
// unknown type, a style that is none) still raises.
template <class F>
void conversion(const Call& c, Value& r, F&& f) {
    try {
        f();
    } catch (const detail::ConversionFailed&) {
        if (!c.variant) throw;
        setNull(r);
    }
}

// A whole number to varchar(n) or nvarchar(n) (n written, not MAX) whose
// digits fit: its text, as castTo answers, written without reading the
// type apart (a lookup's CONVERT of an id runs once per row and call).
// False, with nothing answered, for anything else.
bool wholeNumberAsVarchar(const Value& type, const Value& v, Value& r) {
    if (v.type != Value::Type::Integer || type.type != Value::Type::Text) return false;
    char text[detail::kWholeNumberText];
    const int length = detail::wholeNumberAsVarchar(v.i, type.s.c_str(), text);
    if (length < 0) return false;
    setText(r, std::string_view(text, static_cast<size_t>(length)));
    return true;
}

// A text holding a plain whole number to bigint, or to int when it fits
// (see plainWholeNumber): its value, as castTo answers (a join on an id
// kept as text converts it once per row). False, with nothing answered,
// for anything else.
bool plainTextAsWholeNumber(const Value& type, const Value& v, Value& r) {
    if (v.type != Value::Type::Text || type.type != Value::Type::Text) return false;
    const char* ty = type.s.c_str();
    const bool big = std::strcmp(ty, "BIGINT") == 0;
    if (!big && std::strcmp(ty, "INT") != 0 && std::strcmp(ty, "INTEGER") != 0) return false;
    int64_t x = 0;
    if (!detail::plainWholeNumber(v.s, x)) return false;
    if (!big && (x < INT32_MIN || x > INT32_MAX)) return false;  // castTo's to refuse
    setInt(r, x);
    return true;
}

void fnCast(const Call& c, Value& r) {
    if (wholeNumberAsVarchar(c.args[1], c.args[0], r) || plainTextAsWholeNumber(c.args[1], c.args[0], r)) return;
    conversion(c, r, [&] { r = detail::castTo(c.args[0], toText(c.args[1])); });
}

// The order a CONVERT style reads a date of three numbers in, for text to a
// date type. Throws Error for a number that is no style.
DateOrder styleOrder(int style, const std::string& type) {
    switch (style) {
    case 0: case 100: case 1: case 101: case 6: case 106: case 7: case 107: case 8: case 108: case 9: case 109:
    case 10: case 110: case 13: case 113: case 14: case 114: case 22: case 24:
        return DateOrder::MonthDayYear;
    case 3: case 103: case 4: case 104: case 5: case 105:
        return DateOrder::DayMonthYear;
    case 2: case 102: case 11: case 111: case 12: case 112: case 20: case 120: case 21: case 121: case 23:
    case 25: case 126: case 127:
        return DateOrder::YearMonthDay;
    case 130: case 131:
        throw Error("CONVERT of text to a date with style " + std::to_string(style) + " is not supported.");
    default: break;
    }
    std::string name;
    for (char c : type.substr(0, type.find('('))) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    throw Error(std::to_string(style) + " is not a valid style number when converting to " + name + ".");
}

// CONVERT(type, value [, style]): the style matters for datetime to text,
// and for text to a date type, where it says in which order a date's numbers
// are written ("01/02/2020" is the 1st of February with style 103).
void fnConvert(const Call& c, Value& r) {
    if (c.argc == 2 && wholeNumberAsVarchar(c.args[0], c.args[1], r)) return;
    conversion(c, r, [&] {
        std::string type = toText(c.args[0]);
        const Value& v = c.args[1];
        int style = c.argc > 2 ? int32Of(c.args[2]) : -1;
        DateTime t;
        bool toChar = type.find("CHAR") != std::string::npos;
        if (style >= 0 && toChar && !v.isNull() && looksLikeDateTime(v) && detail::toDate(v, t))
            return void(r = detail::castTo(Value::text(detail::formatStyle(t, style)), type));
        bool toDateType = !toChar && type.find("DATE") != std::string::npos;
        if (style >= 0 && toDateType) {
            DateOrder order = styleOrder(style, type);
            if (v.type == Value::Type::Text && order != DateOrder::MonthDayYear) {
                if (!detail::parseDateTime(v.s, t, order))
                    throw detail::ConversionFailed("Conversion failed when converting date and/or time from character string.");
                return void(r = detail::castTo(Value::text(detail::formatDateTime(t)), type));
            }
        }
        r = detail::castTo(v, type);
    });
}

// CONVERT(VARCHAR(n) or NVARCHAR(n), value) with no style, the type read
// apart when translated: (value, n, the type as written). A whole number
// whose digits fit is written in place, with no type to read; anything else
// converts as CONVERT does (castTo). The variant marks TRY_CONVERT.
void fnConvertVarchar(const Call& c, Value& r) {
    if (c.args[0].type == Value::Type::Integer) {
        char text[detail::kWholeNumberText];
        const int length = detail::wholeNumberAsVarchar(c.args[0].i, int32Of(c.args[1]), text);
        if (length >= 0) return setText(r, std::string_view(text, static_cast<size_t>(length)));
    }
    conversion(c, r, [&] { r = detail::castTo(c.args[0], toText(c.args[2])); });
}

// CONVERT(char type, time value, style): the styles of the time of day
// (hh:mi:ss, hh:mi:ss:mmm); the others are refused by name.
void fnConvertTime(const Call& c, Value& r) {
    conversion(c, r, [&] {
        std::string type = toText(c.args[0]);
        const Value& v = c.args[1];
        if (v.isNull() || c.args[2].isNull()) return setNull(r);
        int style = int32Of(c.args[2]);
        DateTime t;
        if (!detail::toDate(v, t))
            throw detail::ConversionFailed("Conversion failed when converting date and/or time from character string.");
        char buf[32];
        if (style == 8 || style == 108 || style == 24) {
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
        } else if (style == 14 || style == 114) {
            int ms = t.frac7 >= 0 ? t.frac7 / 10000 : t.millis;
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%03d", t.hour, t.minute, t.second, ms);
        } else {
            throw Error("CONVERT of a time value with style " + std::to_string(style) + " is not supported.");
        }
        r = detail::castTo(Value::text(buf), type);
    });
}

// A binary literal's bytes from its hex digits (an even count of them).
void fnBinary(const Call& c, Value& r) {
    if (c.args[0].isNull()) return setNull(r);
    const std::string& hex = c.args[0].s;
    auto digit = [](char ch) {
        return ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10;
    };
    Value b;
    b.type = Value::Type::Blob;
    for (size_t k = 0; k + 1 < hex.size(); k += 2)
        b.s += static_cast<char>(digit(hex[k]) * 16 + digit(hex[k + 1]));
    r = std::move(b);
}

// CONVERT(char type, date value, style): the date in the style's form.
void fnConvertDate(const Call& c, Value& r) {
    conversion(c, r, [&] {
        const Value& v = c.args[1];
        if (v.isNull() || c.args[2].isNull()) return setNull(r);
        DateTime t;
        if (!detail::toDate(v, t))
            throw detail::ConversionFailed("Conversion failed when converting date and/or time from character string.");
        r = detail::castTo(Value::text(detail::formatDateStyle(t, int32Of(c.args[2]))), toText(c.args[0]));
    });
}

void fnNewId(const Call&, Value& r) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    uint64_t a = rng(), b = rng();
    a = (a & 0xFFFFFFFFFFFF0FFFULL) | 0x4000ULL;
    b = (b & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                  static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    setText(r, std::string_view(buf));
}

// --- the catalogue and the session -----------------------------------------------

// OBJECT_ID('[db.][schema.]name'): non-null when a table or view of that
// name exists (temporary ones for '#' names; one an ended session left
// hidden does not).
void fnObjectId(const Call& c, Value& r) {
    if (anyNull(c)) return setNull(r);
    std::string name = toText(c.args[0]);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name = name.substr(dot + 1);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    krdb::engine::DriverConnection& connection = c.context.connection("OBJECT_ID");
    const bool temp = !name.empty() && name[0] == '#';
    if (temp && detail::hiddenTemp(&connection, name)) return setNull(r);
    const char* sql = connection.dialect().objectNumberQuery(temp);
    std::unique_ptr<krdb::engine::Statement> st;
    if (connection.prepare(sql, std::strlen(sql), st) != krdb::engine::code::kOk) throw Error(connection.lastError());
    st->bindText(1, name.data(), name.size());
    if (st->step() == krdb::engine::code::kRow) setInt(r, st->columnInt64(0) + (temp ? -1000000 : 1000));
    else setNull(r);
}

// ISNULL(column, value, table, column name): the value takes the column's
// type (a number column makes it a number or a conversion error).
void fnIsNull(const Call& c, Value& r) {
    if (!c.args[0].isNull()) return void(r = c.args[0]);
    if (c.args[1].isNull()) return setNull(r);
    const Value& v = c.args[1];
    DbConnection* db = handleOf(c, "ISNULL");
    std::string type;
    try {
        const detail::TableInfo& info = detail::tableInfo(db, toText(c.args[2]));
        std::string col = "\"" + toText(c.args[3]) + "\"";
        for (size_t i = 0; i < info.columns.size(); ++i)
            if (equalNoCaseAscii(info.columns[i], col)) type = info.types[i];
    } catch (const Error&) {
        // not a table this layer can read: the value as it is
    }
    if (type.find("INT") != std::string::npos) return void(r = detail::castTo(v, "INT"));
    if (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
        type.find("DOUB") != std::string::npos || type.find("NUM") != std::string::npos)
        return void(r = detail::toNumber(v, "numeric"));
    r = v;
}

// The column default of an identity column generated by this layer:
// tsql_identity_next(schema, table, seed, increment).
void fnIdentityNext(const Call& c, Value& r) {
    setInt(r, detail::nextIdentity(handleOf(c, "an identity column's default"), toText(c.args[0]),
                                   toText(c.args[1]), intOf(c.args[2]), intOf(c.args[3])));
}

// A dbo. function by name: the database's function catalogue first (a
// function registered in C++ under the same name never shadows it), then
// the registry's.
Value callDbo(DbConnection* db, const std::string& name, const std::vector<Value>& args) {
    Value v;
    if (db && detail::callCatalogFunction(db, name, args, v)) return v;
    std::shared_ptr<const krdb::engine::DboFunction> f = krdb::engine::functions().findDbo(lowerAscii(name));
    if (!f)
        throw Error("Cannot find either column \"dbo\" or the user-defined function or aggregate \"dbo." + name +
                    "\", or the name is ambiguous.");
    if (f->argCount >= 0 && f->argCount != static_cast<int>(args.size()))
        throw Error("An insufficient number of arguments were supplied for the procedure or function dbo." + name + ".");
    return f->body(FunctionContext(db), args);
}

// tsql_call(name, arguments...): a dbo. function called from SQL.
void fnCall(const Call& c, Value& r) {
    if (c.argc < 1) throw Error("A dbo. function call needs the function's name.");
    const std::string name = toText(c.args[0]);
    const std::vector<Value> args(c.args + 1, c.args + c.argc);
    krdb::engine::DriverConnection& connection = c.context.connection(("dbo." + name).c_str());
    r = callDbo(&connection, name, args);
}

// --- aggregates -----------------------------------------------------------------

// The one value of a scalar subquery: more than one is the server's error.
class One final : public krdb::engine::Aggregate {
public:
    void step(const Value* args, int) override {
        if (++m_n == 1) m_first = args[0];
        else if (m_n == 2)
            throw Error(kSubqueryRowsMessage);
    }
    void final(Value& r) override {
        if (m_n == 1) r = std::move(m_first);
        else setNull(r);
    }

private:
    int64_t m_n = 0;
    Value m_first;
};

// AVG with the server's types: the average of integers is an integer.
class Avg final : public krdb::engine::Aggregate {
public:
    void step(const Value* args, int) override {
        const Value& v = args[0];
        if (v.isNull()) return;
        ++m_n;
        if (v.type == Value::Type::Integer) {
            m_isum += v.i;
            m_dsum += static_cast<double>(v.i);
        } else {
            m_real = true;
            m_dsum += realOf(v);
        }
    }
    void final(Value& r) override {
        if (m_n == 0) return setNull(r);
        if (m_real) setReal(r, m_dsum / static_cast<double>(m_n));
        else setInt(r, m_isum / m_n);
    }

private:
    int64_t m_n = 0;
    int64_t m_isum = 0;
    double m_dsum = 0;
    bool m_real = false;
};

template <class A>
std::unique_ptr<krdb::engine::Aggregate> make() {
    return std::unique_ptr<krdb::engine::Aggregate>(new A);
}

// --- string functions with the server's argument conventions -------------

std::vector<uint32_t> cps(const std::string& s) {
    std::vector<uint32_t> v;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        v.push_back(static_cast<uint32_t>(i));
        i += len;
    }
    return v;  // byte offsets of each character
}

std::string charSlice(const std::string& s, int64_t start, int64_t len) {
    // 1-based start; characters from max(start,1) to start+len-1.
    auto off = cps(s);
    int64_t n = static_cast<int64_t>(off.size());
    int64_t b = std::max<int64_t>(start, 1), e = std::min<int64_t>(start + len - 1, n);
    if (e < b) return std::string();
    size_t bo = off[static_cast<size_t>(b - 1)];
    size_t eo = e < n ? off[static_cast<size_t>(e)] : s.size();
    return s.substr(bo, eo - bo);
}

// A function's argument of type int (a start, a length): a text is
// converted (or refused) as the server converts it, a value beyond int is
// an overflow, also beside a NULL argument. False for NULL.
bool intArgument(const Value& arg, int64_t& out) {
    if (arg.isNull()) return false;
    Value v = arg;
    if (v.type == Value::Type::Real) {
        if (v.r < INT32_MIN || v.r > INT32_MAX)
            throw Error("Arithmetic overflow error converting expression to data type int.");
        v = Value::integer(static_cast<int64_t>(v.r));
    }
    if (v.type == Value::Type::Integer && (v.i < INT32_MIN || v.i > INT32_MAX))
        throw Error("Arithmetic overflow error converting expression to data type int.");
    out = detail::castTo(v, "INT").i;
    return true;
}

void fnSubstring(const Call& c, Value& r) {
    int64_t n[2] = {0, INT32_MAX};
    bool null = c.args[0].isNull();
    for (int i = 1; i < c.argc && i < 3; ++i)
        if (!intArgument(c.args[i], n[i - 1])) null = true;
    if (null) return setNull(r);
    if (n[1] < 0) throw Error("Invalid length parameter passed to the substring function.");
    // A binary value's slice is of its bytes.
    if (c.args[0].type == Value::Type::Blob) {
        const std::string& b = c.args[0].s;
        const int64_t size = static_cast<int64_t>(b.size());
        const int64_t from = std::max<int64_t>(n[0], 1), to = std::min<int64_t>(n[0] + n[1], size + 1);
        Value slice;
        slice.type = Value::Type::Blob;
        if (from < to) slice.s = b.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from));
        r = std::move(slice);
        return;
    }
    setText(r, charSlice(toText(c.args[0]), n[0], n[1]));
}

// LEFT, or RIGHT with the variant set. The length is read as a count; it
// is an int: one beyond overflows, also beside a NULL text.
void fnLeftRight(const Call& c, Value& r) {
    const int64_t n = intOf(c.args[1]);
    if (n < INT32_MIN || n > INT32_MAX) throw Error("Arithmetic overflow error converting expression to data type int.");
    if (anyNull(c)) return setNull(r);
    std::string s = toText(c.args[0]);
    if (n < 0) throw Error("Invalid length parameter passed to the left or right function.");
    int64_t total = static_cast<int64_t>(detail::utf8Length(s));
    setText(r, c.variant ? charSlice(s, total - n + 1, n) : charSlice(s, 1, n));
}

// CHARINDEX(needle, text [, start]); the variant marks a case-sensitive
// (binary or _CS) collation given with COLLATE.
void fnCharIndex(const Call& c, Value& r) {
    if (anyNull(c)) return setNull(r);
    std::string needle = toText(c.args[0]);
    std::string fh = toText(c.args[1]);
    if (!c.variant) {
        needle = detail::foldCase(needle);
        fh = detail::foldCase(fh);
    }
    int64_t start = c.argc > 2 ? std::max<int64_t>(intOf(c.args[2]), 1) : 1;
    if (needle.empty()) return setInt(r, 0);
    auto off = cps(fh);
    if (start > static_cast<int64_t>(off.size())) return setInt(r, 0);
    size_t pos = fh.find(needle, off[static_cast<size_t>(start - 1)]);
    if (pos == std::string::npos) return setInt(r, 0);
    setInt(r, static_cast<int64_t>(detail::utf8Length(fh.substr(0, pos))) + 1);
}

void fnReplace(const Call& c, Value& r) {
    if (anyNull(c)) return setNull(r);
    std::string sBuf, fromBuf, toBuf;
    const std::string_view s = argText(c.args[0], sBuf);
    const std::string_view from = argText(c.args[1], fromBuf);
    const std::string_view to = argText(c.args[2], toBuf);
    if (from.empty()) return setText(r, s);
    std::string out;
    if (!detail::replaceText(s, from, to, out)) return setText(r, s);
    setText(r, std::move(out));
}

// REPLICATE(text, n), or SPACE(n) with the variant set.
void fnReplicate(const Call& c, Value& r) {
    if (anyNull(c)) return setNull(r);
    const bool space = c.variant != 0;
    std::string s = space ? " " : toText(c.args[0]);
    int64_t n = intOf(c.args[space ? 0 : 1]);
    if (n < 0) return setNull(r);
    std::string out;
    for (int64_t i = 0; i < n && out.size() < 1000000; ++i) out += s;
    setText(r, std::move(out));
}

void fnConcat(const Call& c, Value& r) {
    std::string out;
    for (int i = 0; i < c.argc; ++i) out += toText(c.args[i]);
    setText(r, std::move(out));
}

void fnReverse(const Call& c, Value& r) {
    if (anyNull(c)) return setNull(r);
    std::string s = toText(c.args[0]);
    auto off = cps(s);
    std::string out;
    for (size_t k = off.size(); k-- > 0;) {
        size_t e = k + 1 < off.size() ? off[k + 1] : s.size();
        out += s.substr(off[k], e - off[k]);
    }
    setText(r, std::move(out));
}

void fnIsNumeric(const Call& c, Value& r) {
    const Value& v = c.args[0];
    if (v.isNull()) return setInt(r, 0);
    if (isNumber(v)) return setInt(r, 1);
    try {
        detail::toNumber(v, "float");
        setInt(r, v.s.find_first_not_of(" \t") != std::string::npos);
    } catch (const Error&) {
        setInt(r, 0);
    }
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

// --- the registry's entries ---------------------------------------------------

using krdb::engine::kAnyArgCount;
constexpr unsigned kPure = krdb::engine::fn::kDeterministic;
constexpr unsigned kReads = krdb::engine::fn::kNeedsConnection;

krdb::engine::Function scalar(const char* name, int args, unsigned flags, krdb::engine::ScalarBody body,
                              intptr_t variant = 0) {
    return krdb::engine::Function{name, args, flags, body, nullptr, variant};
}

// The layer's builtins. Deterministic: the result follows from the
// arguments alone; such a function reads and changes nothing outside them.
const krdb::engine::Function kFunctions[] = {
    scalar("tsql_add", 2, kPure, fnAdd),
    scalar("tsql_sub", 2, kPure, fnSub),
    scalar("tsql_xor", 2, kPure, fnXor),
    scalar("tsql_num", 1, kPure, fnNum),
    scalar("tsql_like", 2, kPure, fnLike),
    scalar("tsql_like", 3, kPure, fnLike),
    scalar("tsql_like_cs", 2, kPure, fnLike, 1),
    scalar("tsql_like_cs", 3, kPure, fnLike, 1),
    scalar("tsql_len", 1, kPure, fnLen),
    scalar("tsql_datalength", 1, kPure, fnDataLength),
    scalar("tsql_datalength", 2, kPure, fnDataLength),
    scalar("tsql_datalength", 4, kReads, fnDataLength),
    scalar("tsql_getdate", 0, 0, fnNow),
    scalar("tsql_getutcdate", 0, 0, fnNow, 1),
    scalar("tsql_checksum", kAnyArgCount, kPure, fnChecksum),
    scalar("tsql_str", kAnyArgCount, kPure, fnStr),
    scalar("tsql_datepart", 2, kPure, fnDatePart),
    scalar("tsql_datename", 2, kPure, fnDateName),
    scalar("tsql_year", 1, kPure, fnYmd, static_cast<intptr_t>(Part::Year)),
    scalar("tsql_month", 1, kPure, fnYmd, static_cast<intptr_t>(Part::Month)),
    scalar("tsql_day", 1, kPure, fnYmd, static_cast<intptr_t>(Part::Day)),
    scalar("tsql_dateadd", 3, kPure, fnDateAdd),
    scalar("tsql_divisor", 1, kPure, fnDivisor),
    scalar("tsql_datefromparts", 3, kPure, fnFromParts, 0),
    scalar("tsql_datetimefromparts", 7, kPure, fnFromParts, 1),
    scalar("tsql_timefromparts", 5, kPure, fnFromParts, 2),
    scalar("tsql_datediff", 3, kPure, fnDateDiff),
    scalar("tsql_cast", 2, kPure, fnCast),
    scalar("tsql_convert", kAnyArgCount, kPure, fnConvert),
    scalar("tsql_convert_time", 3, kPure, fnConvertTime),
    scalar("tsql_convert_date", 3, kPure, fnConvertDate),
    scalar("tsql_binary", 1, kPure, fnBinary),
    scalar("tsql_convert_varchar", 3, kPure, fnConvertVarchar),
    scalar("tsql_try_cast", 2, kPure, fnCast, 1),
    scalar("tsql_try_convert", kAnyArgCount, kPure, fnConvert, 1),
    scalar("tsql_try_convert_time", 3, kPure, fnConvertTime, 1),
    scalar("tsql_try_convert_date", 3, kPure, fnConvertDate, 1),
    scalar("tsql_try_convert_varchar", 3, kPure, fnConvertVarchar, 1),
    scalar("tsql_newid", 0, 0, fnNewId),
    scalar("tsql_object_id", 1, kReads, fnObjectId),
    scalar("tsql_call", kAnyArgCount, kReads, fnCall),
    scalar("tsql_identity_next", 4, kReads, fnIdentityNext),
    scalar("tsql_isnull", 4, kReads, fnIsNull),
    scalar("tsql_substring", kAnyArgCount, kPure, fnSubstring),
    scalar("tsql_left", 2, kPure, fnLeftRight),
    scalar("tsql_right", 2, kPure, fnLeftRight, 1),
    scalar("tsql_charindex", kAnyArgCount, kPure, fnCharIndex),
    scalar("tsql_charindex_cs", kAnyArgCount, kPure, fnCharIndex, 1),
    scalar("tsql_replace", 3, kPure, fnReplace),
    scalar("tsql_replicate", 2, kPure, fnReplicate),
    scalar("tsql_space", 1, kPure, fnReplicate, 1),
    scalar("tsql_concat", kAnyArgCount, kPure, fnConcat),
    scalar("tsql_reverse", 1, kPure, fnReverse),
    scalar("tsql_isnumeric", 1, kPure, fnIsNumeric),
    scalar("tsql_ceiling", 1, kPure, fnMath, 0),
    scalar("tsql_floor", 1, kPure, fnMath, 1),
    scalar("tsql_power", 2, kPure, fnMath, 2),
    scalar("tsql_round", kAnyArgCount, kPure, fnMath, 3),
    {"tsql_one", 1, 0, nullptr, make<One>, 0},
    {"tsql_avg", 1, kPure, nullptr, make<Avg>, 0},
};

const krdb::engine::Collation kCollations[] = {
    {kTextCollation, collateNoCase},
    {"KRCASE", collateCase},
    {kAccentCollation, collateNoAccent},
    {kDateCollation, collateDate},
};

// Put in the registry when the library loads, before any connection opens.
[[maybe_unused]] const bool s_registered = [] {
    krdb::engine::FunctionRegistry& r = krdb::engine::functions();
    for (const auto& c : kCollations) r.add(c);
    for (const auto& f : kFunctions) r.add(f);
    // The session begins with the connection, while no statement runs;
    // it ends when the connection closes.
    r.add([](krdb::engine::DriverConnection& c) { detail::session(&c); });
    return true;
}();

}  // namespace

Value detail::callScalarFunction(DbConnection* db, const std::string& name, const std::vector<Value>& args) {
    return callDbo(db, name, args);
}

bool detail::callComputesOnly(DbConnection* db, const std::string& key) {
    if (!catalogFunctionKnownAbsent(db, key)) return false;
    std::shared_ptr<const krdb::engine::DboFunction> f = krdb::engine::functions().findDbo(key);
    return f && !(f->flags & krdb::engine::fn::kNeedsConnection);
}

bool detail::computesOnly(const char* name, size_t length) {
    return krdb::engine::functions().deterministic(name, length);
}

void registerScalarFunction(const std::string& name, int nArgs,
                            std::function<Value(FunctionContext, const std::vector<Value>&)> fn,
                            const std::string& serverText) {
    krdb::engine::functions().addDbo(
        name, krdb::engine::DboFunction{nArgs, krdb::engine::fn::kNeedsConnection, std::move(fn), serverText});
}

void registerScalarFunction(const std::string& name, int nArgs,
                            std::function<Value(const std::vector<Value>&)> fn, const std::string& serverText) {
    krdb::engine::functions().addDbo(
        name, krdb::engine::DboFunction{nArgs, 0,
                                        [fn](FunctionContext, const std::vector<Value>& a) { return fn(a); },
                                        serverText});
}

krdb::engine::DriverConnection& FunctionContext::connection(const char* what) const {
    if (!m_connection)
        throw Error(std::string(what) +
                    " reads the database, and the connection of the statement calling it is not known here.");
    return *m_connection;
}

int FunctionContext::runBatch(const std::string& batch, const std::vector<std::pair<std::string, Value>>& params,
                              ResultSet& out, std::string& err) const {
    DbConnection* db = nullptr;
    try {
        db = &connection("A dbo. function's batch");
    } catch (const std::exception& e) {
        err = e.what();
        return 3;
    }
    return tsql::runBatch(db, batch, params, out, err);
}

}  // namespace tsql
