// The collations and SQL functions that give SQLite the server's meaning.
#include "db/engine/Dialect.h"
#include "db/engine/sqlite/SqliteEngine.h"
#include "db/tsql/Tsql.h"
#include "db/tsql/TsqlDate.h"
#include "db/tsql/TsqlSession.h"
#include "db/tsql/TsqlValue.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string_view>

namespace tsql {

namespace {

using detail::DateOrder;
using detail::DateTime;
using detail::fromSqlite;
using detail::setResult;
using detail::toText;

struct ScalarFn {
    int nArgs;
    std::function<Value(FunctionContext, const std::vector<Value>&)> fn;
    // Registered without the connection: it answers from its arguments
    // alone and reaches nothing on the connection.
    bool computesOnly = false;
};

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

// Shared so that a call holds the function it found while the registry,
// locked only for the look-up, may be changed beside it.
std::map<std::string, std::shared_ptr<const ScalarFn>>& registry() {
    static std::map<std::string, std::shared_ptr<const ScalarFn>> r;
    return r;
}

std::string lowerAscii(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return s;
}

// The library's connection a function runs on (null for a handle the
// engine did not open).
DbConnection* layerOf(sqlite3_context* ctx) {
    DbConnection* c = krdb::engine::sqlite::connectionOf(sqlite3_context_db_handle(ctx));
    if (!c) throw Error("this function needs a connection opened by the library");
    return c;
}

std::vector<Value> argValues(int argc, sqlite3_value** argv, int from = 0) {
    std::vector<Value> a;
    for (int i = from; i < argc; ++i) a.push_back(fromSqlite(argv[i]));
    return a;
}

// Runs a function body, turning tsql::Error into an SQL error.
template <class F>
void guarded(sqlite3_context* ctx, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

// A text argument's bytes where SQLite keeps them (valid until the argument
// changes). Read as a blob, which converts nothing: asked for as text, a
// column's value read from its row is first copied to end it with a NUL,
// once per row and argument.
std::string_view textBytes(sqlite3_value* v) {
    const char* p = static_cast<const char*>(sqlite3_value_blob(v));
    return std::string_view(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v)));
}

// An argument's text as toText(fromSqlite(v)) gives it: a text is read where
// SQLite keeps it (see textBytes), any other value is formatted into buf.
std::string_view argText(sqlite3_value* v, std::string& buf) {
    if (sqlite3_value_type(v) == SQLITE_TEXT) return textBytes(v);
    buf = toText(fromSqlite(v));
    return buf;
}

bool anyNull(int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
    return false;
}

int collateNoCase(void*, int na, const void* a, int nb, const void* b) {
    return detail::compareNoCase(static_cast<const char*>(a), na, static_cast<const char*>(b), nb);
}

int collateNoAccent(void*, int na, const void* a, int nb, const void* b) {
    return detail::compareNoAccent(static_cast<const char*>(a), na, static_cast<const char*>(b), nb);
}

// Date and time columns compare as points in time, so that a text such as
// '2020-01-01' finds the stored '2020-01-01 00:00:00.000' as the server's
// conversion would. Texts that are no date and time sort after the others,
// by their bytes.
int collateDate(void*, int na, const void* a, int nb, const void* b) {
    std::string x(static_cast<const char*>(a), static_cast<size_t>(na));
    std::string y(static_cast<const char*>(b), static_cast<size_t>(nb));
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

int collateCase(void*, int na, const void* a, int nb, const void* b) {
    const char* x = static_cast<const char*>(a);
    const char* y = static_cast<const char*>(b);
    while (na > 0 && x[na - 1] == ' ') --na;
    while (nb > 0 && y[nb - 1] == ' ') --nb;
    int c = std::memcmp(x, y, static_cast<size_t>(std::min(na, nb)));
    if (c) return c;
    return na < nb ? -1 : na > nb ? 1 : 0;
}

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

void fnAdd(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    guarded(ctx, [&] {
        Value a = fromSqlite(argv[0]), b = fromSqlite(argv[1]);
        if (looksLikeDateTime(a) && isNumber(b)) return setResult(ctx, addDays(a, asDouble(b)));
        if (looksLikeDateTime(b) && isNumber(a)) return setResult(ctx, addDays(b, asDouble(a)));
        if (!isNumber(a) && !isNumber(b)) return setResult(ctx, Value::text(toText(a) + toText(b)));
        // A number outranks text: the text side must read as a number.
        const char* type = a.type == Value::Type::Real || b.type == Value::Type::Real ? "numeric" : "int";
        setResult(ctx, numericOp(detail::toNumber(a, type), detail::toNumber(b, type), '+'));
    });
}

void fnSub(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    guarded(ctx, [&] {
        Value a = fromSqlite(argv[0]), b = fromSqlite(argv[1]);
        if (looksLikeDateTime(a) && isNumber(b)) return setResult(ctx, addDays(a, -asDouble(b)));
        setResult(ctx, numericOp(a, b, '-'));
    });
}

// The numeric reading of a value compared with a number: a datetime gives
// its day count since 1900-01-01, a numeric text its number.
void fnNum(sqlite3_context* ctx, int, sqlite3_value** argv) {
    Value v = fromSqlite(argv[0]);
    if (v.type != Value::Type::Text) return setResult(ctx, v);
    if (looksLikeDateTime(v)) {
        DateTime t;
        if (detail::toDate(v, t)) {
            int64_t ms = detail::toEpochMillis(t) - detail::daysFromCivil(1900, 1, 1) * 86400000LL;
            if (ms % 86400000 == 0) return sqlite3_result_int64(ctx, ms / 86400000);
            return sqlite3_result_double(ctx, static_cast<double>(ms) / 86400000.0);
        }
    }
    try {
        setResult(ctx, detail::toNumber(v, "int"));
    } catch (const Error&) {
        setResult(ctx, v);
    }
}

void fnXor(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]) ^ sqlite3_value_int64(argv[1]));
}

void fnLike(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    int esc = -1;
    if (argc == 3) {
        std::string e = toText(fromSqlite(argv[2]));
        if (detail::utf8Length(e) != 1) {
            sqlite3_result_error(ctx, "The escape character in LIKE must be a single character.", -1);
            return;
        }
        esc = static_cast<unsigned char>(e[0]);
    }
    bool caseSensitive = sqlite3_user_data(ctx) != nullptr;
    std::string textBuf, patternBuf;
    const std::string_view text = argText(argv[0], textBuf);
    const std::string_view pattern = argText(argv[1], patternBuf);
    sqlite3_result_int(ctx, detail::likeMatch(text, pattern, esc, caseSensitive));
}

void fnLen(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    std::string buf;
    std::string_view s = argText(argv[0], buf);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    int64_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;  // as utf8Length counts
    sqlite3_result_int64(ctx, n);
}

// DATALENGTH(x [, bytes per character]): 2 for the national types (the
// default), 1 for char and varchar.
void fnDataLength(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    Value v = fromSqlite(argv[0]);
    int64_t per = argc > 1 ? sqlite3_value_int64(argv[1]) : 2;
    if (per == 0 && argc > 3) {
        // A column: one byte per character for char and varchar columns.
        per = 2;
        try {
            const detail::TableInfo& info =
                detail::tableInfo(layerOf(ctx), toText(fromSqlite(argv[2])));
            std::string col = "\"" + toText(fromSqlite(argv[3])) + "\"";
            for (size_t i = 0; i < info.columns.size(); ++i)
                if (sqlite3_stricmp(info.columns[i].c_str(), col.c_str()) == 0 &&
                    (info.types[i].rfind("CHAR", 0) == 0 || info.types[i].rfind("VARCHAR", 0) == 0))
                    per = 1;
        } catch (const Error&) {
            // not a table this layer can read: national characters
        }
    }
    if (v.type == Value::Type::Text) return sqlite3_result_int64(ctx, static_cast<int64_t>(per * detail::utf8Length(v.s)));
    if (v.type == Value::Type::Blob) return sqlite3_result_int64(ctx, static_cast<int64_t>(v.s.size()));
    sqlite3_result_int64(ctx, v.type == Value::Type::Real ? 8 : 4);
}

void fnNow(sqlite3_context* ctx, int, sqlite3_value**) {
    bool utc = sqlite3_user_data(ctx) != nullptr;
    std::string s = detail::formatDateTime(detail::roundToDatetime(detail::now(utc)));
    sqlite3_result_text(ctx, s.c_str(), -1, SQLITE_TRANSIENT);
}

// A deterministic 32-bit hash of the arguments. Texts hash by their folded
// form without trailing blanks, so that texts equal under the collation
// have equal checksums. Every row written to a table with a checksum column
// computes one: the argument is read where SQLite keeps it, and an ASCII
// text (nearly every name) is folded byte by byte as it is mixed, by the
// rule that folds it as a whole.
void fnChecksum(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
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
    for (int i = 0; i < argc; ++i) {
        sqlite3_value* a = argv[i];
        switch (sqlite3_value_type(a)) {
            case SQLITE_INTEGER: {
                tag(Value::Type::Integer);
                const int64_t v = sqlite3_value_int64(a);
                mix(&v, sizeof v);
                break;
            }
            case SQLITE_FLOAT: {
                tag(Value::Type::Real);
                const double v = sqlite3_value_double(a);
                mix(&v, sizeof v);
                break;
            }
            case SQLITE_TEXT: {
                tag(Value::Type::Text);
                const char* t = reinterpret_cast<const char*>(sqlite3_value_text(a));
                size_t n = static_cast<size_t>(sqlite3_value_bytes(a));
                while (n > 0 && t[n - 1] == ' ') --n;
                bool ascii = true;
                for (size_t k = 0; k < n && ascii; ++k) ascii = static_cast<unsigned char>(t[k]) < 0x80;
                if (ascii) {
                    for (size_t k = 0; k < n; ++k) {
                        const unsigned char c = static_cast<unsigned char>(t[k]);
                        mixByte(c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c);
                    }
                } else {
                    const std::string folded = detail::foldCase(std::string(t, n));
                    mix(folded.data(), folded.size());
                }
                break;
            }
            case SQLITE_BLOB: {
                tag(Value::Type::Blob);
                const void* p = sqlite3_value_blob(a);
                if (p) mix(p, static_cast<size_t>(sqlite3_value_bytes(a)));
                break;
            }
            default: tag(Value::Type::Null);
        }
    }
    sqlite3_result_int64(ctx, static_cast<int32_t>(h));
}

// STR(x [, length [, decimals]]): right-aligned, '*' when it does not fit.
void fnStr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    guarded(ctx, [&] {
        int len = argc > 1 ? sqlite3_value_int(argv[1]) : 10;
        int dec = argc > 2 ? sqlite3_value_int(argv[2]) : 0;
        if (len <= 0 || len > 8000 || dec < 0) return sqlite3_result_null(ctx);
        if (dec == 0 && sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
            // A whole number the double holds exactly reads as itself: written
            // without the floating-point formatting (STR of an id, per row).
            const sqlite3_int64 i = sqlite3_value_int64(argv[0]);
            if (i > -(sqlite3_int64(1) << 53) && i < (sqlite3_int64(1) << 53)) {
                char b[32];
                const int n = static_cast<int>(std::to_chars(b, b + sizeof b, static_cast<long long>(i)).ptr - b);
                std::string s = n > len ? std::string(static_cast<size_t>(len), '*') : std::string(b, static_cast<size_t>(n));
                if (static_cast<int>(s.size()) < len) s.insert(0, static_cast<size_t>(len) - s.size(), ' ');
                return sqlite3_result_text(ctx, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            }
        }
        double x = asDouble(fromSqlite(argv[0]));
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
        std::string s = fixed(dec);
        if (static_cast<int>(s.size()) > len) {
            // Fewer decimals first, as the server does, then asterisks.
            size_t dot = s.find('.');
            if (dot != std::string::npos && static_cast<int>(dot) <= len) {
                int d = len - static_cast<int>(dot) - 1;
                s = fixed(d < 0 ? 0 : d);
            }
            if (static_cast<int>(s.size()) > len) s = std::string(static_cast<size_t>(len), '*');
        }
        if (static_cast<int>(s.size()) < len) s = std::string(static_cast<size_t>(len) - s.size(), ' ') + s;
        sqlite3_result_text(ctx, s.c_str(), -1, SQLITE_TRANSIENT);
    });
}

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

DateTime dateArg(sqlite3_value* v) {
    DateTime t;
    if (!detail::toDate(fromSqlite(v), t))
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

void fnDatePart(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    guarded(ctx, [&] {
        Part p = partOf(toText(fromSqlite(argv[0])));
        sqlite3_result_int64(ctx, datePart(p, dateArg(argv[1])));
    });
}

void fnDateName(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    guarded(ctx, [&] {
        static const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
        static const char* days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
        Part p = partOf(toText(fromSqlite(argv[0])));
        DateTime t = dateArg(argv[1]);
        std::string s = p == Part::Month ? months[t.month - 1]
                        : p == Part::Weekday ? days[weekday(t) - 1]
                                             : std::to_string(datePart(p, t));
        sqlite3_result_text(ctx, s.c_str(), -1, SQLITE_TRANSIENT);
    });
}

void fnYmd(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    guarded(ctx, [&] {
        Part p = static_cast<Part>(reinterpret_cast<intptr_t>(sqlite3_user_data(ctx)));
        sqlite3_result_int64(ctx, datePart(p, dateArg(argv[0])));
    });
}

void fnDateAdd(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    guarded(ctx, [&] {
        Part p = partOf(toText(fromSqlite(argv[0])));
        int64_t n = static_cast<int64_t>(std::trunc(asDouble(fromSqlite(argv[1]))));
        DateTime t = dateArg(argv[2]);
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
        std::string s = detail::formatDateTime(t);
        sqlite3_result_text(ctx, s.c_str(), -1, SQLITE_TRANSIENT);
    });
}

int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

void fnDateDiff(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    guarded(ctx, [&] {
        Part p = partOf(toText(fromSqlite(argv[0])));
        DateTime a = dateArg(argv[1]), b = dateArg(argv[2]);
        int64_t r = 0;
        int64_t ma = detail::toEpochMillis(a), mb = detail::toEpochMillis(b);
        switch (p) {
        case Part::Year: r = b.year - a.year; break;
        case Part::Quarter: r = (b.year * 4 + (b.month - 1) / 3) - (a.year * 4 + (a.month - 1) / 3); break;
        case Part::Month: r = (b.year * 12 + b.month) - (a.year * 12 + a.month); break;
        case Part::DayOfYear:
        case Part::Day:
        case Part::Weekday: r = dayNumber(b) - dayNumber(a); break;
        case Part::Week: r = floorDiv(dayNumber(b) - 3, 7) - floorDiv(dayNumber(a) - 3, 7); break;
        case Part::Hour: r = floorDiv(mb, 3600000) - floorDiv(ma, 3600000); break;
        case Part::Minute: r = floorDiv(mb, 60000) - floorDiv(ma, 60000); break;
        case Part::Second: r = floorDiv(mb, 1000) - floorDiv(ma, 1000); break;
        case Part::Millisecond: r = mb - ma; break;
        }
        // The result is an int: a count that does not fit is the server's overflow error.
        if (r < INT32_MIN || r > INT32_MAX)
            throw Error("The datediff function resulted in an overflow. The number of dateparts separating two "
                        "date/time instances is too large. Try to use datediff with a less precise datepart.");
        sqlite3_result_int64(ctx, r);
    });
}

// Runs a conversion. Registered with user data for TRY_CONVERT and TRY_CAST:
// then a value that does not convert gives NULL; what is refused whatever the
// value (an unknown type, a style that is none) still raises.
template <class F>
void conversion(sqlite3_context* ctx, F&& f) {
    try {
        f();
    } catch (const detail::ConversionFailed& e) {
        if (sqlite3_user_data(ctx)) sqlite3_result_null(ctx);
        else sqlite3_result_error(ctx, e.what(), -1);
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

// A whole number to varchar(n) or nvarchar(n) (n written, not MAX) whose
// digits fit: its text, as castTo answers, read and written in place (a
// lookup's CONVERT of an id runs once per row and call). False, with
// nothing answered, for anything else.
bool wholeNumberAsVarchar(sqlite3_context* ctx, sqlite3_value* type, sqlite3_value* v) {
    if (sqlite3_value_type(v) != SQLITE_INTEGER || sqlite3_value_type(type) != SQLITE_TEXT) return false;
    char text[detail::kWholeNumberText];
    const int length = detail::wholeNumberAsVarchar(sqlite3_value_int64(v),
                                                    reinterpret_cast<const char*>(sqlite3_value_text(type)), text);
    if (length < 0) return false;
    sqlite3_result_text(ctx, text, length, SQLITE_TRANSIENT);
    return true;
}

// A text holding a plain whole number to bigint, or to int when it fits
// (see plainWholeNumber): its value, as castTo answers, read in place (a
// join on an id kept as text converts it once per row). False, with
// nothing answered, for anything else.
bool plainTextAsWholeNumber(sqlite3_context* ctx, sqlite3_value* type, sqlite3_value* v) {
    if (sqlite3_value_type(v) != SQLITE_TEXT || sqlite3_value_type(type) != SQLITE_TEXT) return false;
    const char* ty = reinterpret_cast<const char*>(sqlite3_value_text(type));
    const bool big = std::strcmp(ty, "BIGINT") == 0;
    if (!big && std::strcmp(ty, "INT") != 0 && std::strcmp(ty, "INTEGER") != 0) return false;
    int64_t x = 0;
    if (!detail::plainWholeNumber(textBytes(v), x)) return false;
    if (!big && (x < INT32_MIN || x > INT32_MAX)) return false;  // castTo's to refuse
    sqlite3_result_int64(ctx, x);
    return true;
}

void fnCast(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (wholeNumberAsVarchar(ctx, argv[1], argv[0]) || plainTextAsWholeNumber(ctx, argv[1], argv[0])) return;
    conversion(ctx, [&] { setResult(ctx, detail::castTo(fromSqlite(argv[0]), toText(fromSqlite(argv[1])))); });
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
void fnConvert(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc == 2 && wholeNumberAsVarchar(ctx, argv[0], argv[1])) return;
    conversion(ctx, [&] {
        std::string type = toText(fromSqlite(argv[0]));
        Value v = fromSqlite(argv[1]);
        int style = argc > 2 ? sqlite3_value_int(argv[2]) : -1;
        DateTime t;
        bool toChar = type.find("CHAR") != std::string::npos;
        if (style >= 0 && toChar && !v.isNull() && looksLikeDateTime(v) && detail::toDate(v, t))
            return setResult(ctx, detail::castTo(Value::text(detail::formatStyle(t, style)), type));
        bool toDateType = !toChar && type.find("DATE") != std::string::npos;
        if (style >= 0 && toDateType) {
            DateOrder order = styleOrder(style, type);
            if (v.type == Value::Type::Text && order != DateOrder::MonthDayYear) {
                if (!detail::parseDateTime(v.s, t, order))
                    throw detail::ConversionFailed("Conversion failed when converting date and/or time from character string.");
                return setResult(ctx, detail::castTo(Value::text(detail::formatDateTime(t)), type));
            }
        }
        setResult(ctx, detail::castTo(v, type));
    });
}

// CONVERT(VARCHAR(n) or NVARCHAR(n), value) with no style, the type read
// apart when translated: (value, n, the type as written). A whole number
// whose digits fit is written in place, with no type to read; anything else
// converts as CONVERT does (castTo). Registered with user data for
// TRY_CONVERT, as CONVERT is.
void fnConvertVarchar(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
        char text[detail::kWholeNumberText];
        const int length =
            detail::wholeNumberAsVarchar(sqlite3_value_int64(argv[0]), sqlite3_value_int(argv[1]), text);
        if (length >= 0) return sqlite3_result_text(ctx, text, length, SQLITE_TRANSIENT);
    }
    conversion(ctx, [&] { setResult(ctx, detail::castTo(fromSqlite(argv[0]), toText(fromSqlite(argv[2])))); });
}

// CONVERT(char type, time value, style): the styles of the time of day
// (hh:mi:ss, hh:mi:ss:mmm); the others are refused by name.
void fnConvertTime(sqlite3_context* ctx, int, sqlite3_value** argv) {
    conversion(ctx, [&] {
        std::string type = toText(fromSqlite(argv[0]));
        Value v = fromSqlite(argv[1]);
        if (v.isNull() || sqlite3_value_type(argv[2]) == SQLITE_NULL) return sqlite3_result_null(ctx);
        int style = sqlite3_value_int(argv[2]);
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
        setResult(ctx, detail::castTo(Value::text(buf), type));
    });
}

void fnNewId(sqlite3_context* ctx, int, sqlite3_value**) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    uint64_t a = rng(), b = rng();
    a = (a & 0xFFFFFFFFFFFF0FFFULL) | 0x4000ULL;
    b = (b & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                  static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    sqlite3_result_text(ctx, buf, -1, SQLITE_TRANSIENT);
}

// OBJECT_ID('[db.][schema.]name'): non-null when a table or view of that
// name exists (temporary ones for '#' names; one an ended session left
// hidden does not).
void fnObjectId(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    std::string name = toText(fromSqlite(argv[0]));
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name = name.substr(dot + 1);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    DbConnection* db = layerOf(ctx);
    if (name[0] == '#' && detail::hiddenTemp(db, name)) return sqlite3_result_null(ctx);
    const char* sql = db->dialect().objectNumberQuery(name[0] == '#');
    std::unique_ptr<Statement> st;
    if (db->prepare(sql, std::strlen(sql), st) != SQLITE_OK) {
        sqlite3_result_error(ctx, db->lastError(), -1);
        return;
    }
    st->bindText(1, name.data(), name.size());
    if (st->step() == SQLITE_ROW) sqlite3_result_int64(ctx, st->columnInt64(0) + (name[0] == '#' ? -1000000 : 1000));
    else sqlite3_result_null(ctx);
}

struct OneState {
    int64_t n;
    sqlite3_value* first;
};

void oneStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* s = static_cast<OneState*>(sqlite3_aggregate_context(ctx, sizeof(OneState)));
    if (!s) return sqlite3_result_error_nomem(ctx);
    if (++s->n == 1) s->first = sqlite3_value_dup(argv[0]);
    else if (s->n == 2)
        sqlite3_result_error(ctx,
                             "Subquery returned more than 1 value. This is not permitted when the subquery follows =, !=, <, <= , >, >= or when the subquery is used as an expression.",
                             -1);
}

void oneFinal(sqlite3_context* ctx) {
    auto* s = static_cast<OneState*>(sqlite3_aggregate_context(ctx, 0));
    if (!s || s->n == 0) return sqlite3_result_null(ctx);
    if (s->n == 1) sqlite3_result_value(ctx, s->first);
    sqlite3_value_free(s->first);
}

// AVG with the server's types: the average of integers is an integer.
struct AvgState {
    int64_t n;
    int64_t isum;
    double dsum;
    bool real;
};

void avgStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
    auto* s = static_cast<AvgState*>(sqlite3_aggregate_context(ctx, sizeof(AvgState)));
    if (!s) return sqlite3_result_error_nomem(ctx);
    ++s->n;
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
        s->isum += sqlite3_value_int64(argv[0]);
        s->dsum += static_cast<double>(sqlite3_value_int64(argv[0]));
    } else {
        s->real = true;
        s->dsum += sqlite3_value_double(argv[0]);
    }
}

void avgFinal(sqlite3_context* ctx) {
    auto* s = static_cast<AvgState*>(sqlite3_aggregate_context(ctx, 0));
    if (!s || s->n == 0) return sqlite3_result_null(ctx);
    if (s->real) sqlite3_result_double(ctx, s->dsum / static_cast<double>(s->n));
    else sqlite3_result_int64(ctx, s->isum / s->n);
}

void fnCall(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    std::string name = toText(fromSqlite(argv[0]));
    const std::vector<Value> args = argValues(argc, argv, 1);
    Value v;
    try {
        v = detail::callScalarFunction(layerOf(ctx), name, args);
    } catch (const std::exception& e) {
        return sqlite3_result_error(ctx, e.what(), -1);
    }
    setResult(ctx, v);
}

// ISNULL(column, value, table, column name): the value takes the column's
// type (a number column makes it a number or a conversion error).
void fnIsNull(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) != SQLITE_NULL) return sqlite3_result_value(ctx, argv[0]);
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    guarded(ctx, [&] {
        Value v = fromSqlite(argv[1]);
        std::string type;
        try {
            const detail::TableInfo& info =
                detail::tableInfo(layerOf(ctx), toText(fromSqlite(argv[2])));
            std::string col = "\"" + toText(fromSqlite(argv[3])) + "\"";
            for (size_t i = 0; i < info.columns.size(); ++i)
                if (sqlite3_stricmp(info.columns[i].c_str(), col.c_str()) == 0) type = info.types[i];
        } catch (const Error&) {
            // not a table this layer can read: the value as it is
        }
        if (type.find("INT") != std::string::npos) return setResult(ctx, detail::castTo(v, "INT"));
        if (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
            type.find("DOUB") != std::string::npos || type.find("NUM") != std::string::npos)
            return setResult(ctx, detail::toNumber(v, "numeric"));
        setResult(ctx, v);
    });
}

// The column default of an identity column generated by this layer:
// tsql_identity_next(schema, table, seed, increment).
void fnIdentityNext(sqlite3_context* ctx, int, sqlite3_value** argv) {
    guarded(ctx, [&] {
        sqlite3_result_int64(ctx, detail::nextIdentity(layerOf(ctx), toText(fromSqlite(argv[0])),
                                                       toText(fromSqlite(argv[1])), sqlite3_value_int64(argv[2]),
                                                       sqlite3_value_int64(argv[3])));
    });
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

void fnSubstring(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    guarded(ctx, [&] {
        // Start and length are ints: a text is converted (or refused) as
        // the server converts it, a value beyond int is an overflow, also
        // beside a NULL argument.
        int64_t n[2] = {0, INT32_MAX};
        bool null = sqlite3_value_type(argv[0]) == SQLITE_NULL;
        for (int i = 1; i < argc && i < 3; ++i) {
            Value v = fromSqlite(argv[i]);
            if (v.isNull()) {
                null = true;
                continue;
            }
            if (v.type == Value::Type::Real) {
                if (v.r < INT32_MIN || v.r > INT32_MAX)
                    throw Error("Arithmetic overflow error converting expression to data type int.");
                v = Value::integer(static_cast<int64_t>(v.r));
            }
            if (v.type == Value::Type::Integer && (v.i < INT32_MIN || v.i > INT32_MAX))
                throw Error("Arithmetic overflow error converting expression to data type int.");
            n[i - 1] = detail::castTo(v, "INT").i;
        }
        if (null) return sqlite3_result_null(ctx);
        if (n[1] < 0) throw Error("Invalid length parameter passed to the substring function.");
        std::string r = charSlice(toText(fromSqlite(argv[0])), n[0], n[1]);
        sqlite3_result_text(ctx, r.c_str(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
    });
}

void fnLeftRight(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    bool right = sqlite3_user_data(ctx) != nullptr;
    std::string s = toText(fromSqlite(argv[0]));
    int64_t n = sqlite3_value_int64(argv[1]);
    if (n < 0) return sqlite3_result_error(ctx, "Invalid length parameter passed to the left or right function.", -1);
    int64_t total = static_cast<int64_t>(detail::utf8Length(s));
    std::string r = right ? charSlice(s, total - n + 1, n) : charSlice(s, 1, n);
    sqlite3_result_text(ctx, r.c_str(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
}

// CHARINDEX(needle, text [, start]); the user data marks a case-sensitive
// (binary or _CS) collation given with COLLATE.
void fnCharIndex(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    bool caseSensitive = sqlite3_user_data(ctx) != nullptr;
    std::string needle = toText(fromSqlite(argv[0]));
    std::string fh = toText(fromSqlite(argv[1]));
    if (!caseSensitive) {
        needle = detail::foldCase(needle);
        fh = detail::foldCase(fh);
    }
    int64_t start = argc > 2 ? std::max<int64_t>(sqlite3_value_int64(argv[2]), 1) : 1;
    if (needle.empty()) return sqlite3_result_int(ctx, 0);
    auto off = cps(fh);
    if (start > static_cast<int64_t>(off.size())) return sqlite3_result_int(ctx, 0);
    size_t pos = fh.find(needle, off[static_cast<size_t>(start - 1)]);
    if (pos == std::string::npos) return sqlite3_result_int(ctx, 0);
    sqlite3_result_int64(ctx, static_cast<int64_t>(detail::utf8Length(fh.substr(0, pos))) + 1);
}

void fnReplace(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    std::string sBuf, fromBuf, toBuf;
    const std::string_view s = argText(argv[0], sBuf);
    const std::string_view from = argText(argv[1], fromBuf);
    const std::string_view to = argText(argv[2], toBuf);
    // Both texts given back end where their storage ends, in a NUL.
    auto textResult = [&](std::string_view t) {
        sqlite3_result_text(ctx, t.data(), detail::textLength(t.data(), t.size()), SQLITE_TRANSIENT);
    };
    if (from.empty()) return textResult(s);
    std::string out;
    if (!detail::replaceText(s, from, to, out)) return textResult(s);
    textResult(out);
}

void fnReplicate(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    bool space = sqlite3_user_data(ctx) != nullptr;
    std::string s = space ? " " : toText(fromSqlite(argv[0]));
    int64_t n = sqlite3_value_int64(argv[space ? 0 : 1]);
    if (n < 0) return sqlite3_result_null(ctx);
    std::string out;
    for (int64_t i = 0; i < n && out.size() < 1000000; ++i) out += s;
    setResult(ctx, Value::text(out));
}

void fnConcat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    std::string out;
    for (int i = 0; i < argc; ++i) out += toText(fromSqlite(argv[i]));
    setResult(ctx, Value::text(out));
}

void fnReverse(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
    std::string s = toText(fromSqlite(argv[0]));
    auto off = cps(s);
    std::string out;
    for (size_t k = off.size(); k-- > 0;) {
        size_t e = k + 1 < off.size() ? off[k + 1] : s.size();
        out += s.substr(off[k], e - off[k]);
    }
    setResult(ctx, Value::text(out));
}

void fnIsNumeric(sqlite3_context* ctx, int, sqlite3_value** argv) {
    Value v = fromSqlite(argv[0]);
    if (v.isNull()) return sqlite3_result_int(ctx, 0);
    if (isNumber(v)) return sqlite3_result_int(ctx, 1);
    try {
        detail::toNumber(v, "float");
        std::string t = v.s;
        sqlite3_result_int(ctx, t.find_first_not_of(" \t") != std::string::npos);
    } catch (const Error&) {
        sqlite3_result_int(ctx, 0);
    }
}

void fnMath(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(std::min(argc, 2), argv)) return sqlite3_result_null(ctx);
    guarded(ctx, [&] {
        intptr_t which = reinterpret_cast<intptr_t>(sqlite3_user_data(ctx));
        Value v = detail::toNumber(fromSqlite(argv[0]), "float");
        if (v.type == Value::Type::Integer && which != 2 && which != 3) return setResult(ctx, v);
        double x = v.type == Value::Type::Real ? v.r : static_cast<double>(v.i);
        if (which == 0) return sqlite3_result_double(ctx, std::ceil(x));
        if (which == 1) return sqlite3_result_double(ctx, std::floor(x));
        if (which == 2) {
            double y = asDouble(fromSqlite(argv[1]));
            double r = std::pow(x, y);
            if (v.type == Value::Type::Integer) return sqlite3_result_int64(ctx, static_cast<int64_t>(r));
            return sqlite3_result_double(ctx, r);
        }
        // ROUND(x, d [, f [, p, s]]): half away from zero, or truncated when
        // f is not 0; integers keep their type; a numeric(p, s) argument
        // overflows when the result needs more integer digits than p - s.
        int d = argc > 1 ? sqlite3_value_int(argv[1]) : 0;
        bool truncate = argc > 2 && sqlite3_value_type(argv[2]) != SQLITE_NULL && sqlite3_value_int(argv[2]) != 0;
        double f = std::pow(10.0, d);
        double r = truncate ? std::trunc(x * f) / f : std::round(x * f) / f;
        if (argc > 4 && sqlite3_value_type(argv[3]) != SQLITE_NULL) {
            int p = sqlite3_value_int(argv[3]), sc = sqlite3_value_int(argv[4]);
            if (std::fabs(r) >= std::pow(10.0, p - sc))
                throw Error("Arithmetic overflow error converting expression to data type numeric.");
        }
        if (v.type == Value::Type::Integer) return sqlite3_result_int64(ctx, static_cast<int64_t>(r));
        sqlite3_result_double(ctx, r);
    });
}

struct FnDef {
    const char* name;
    int nArg;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
    intptr_t data;
    bool deterministic;
};

// The layer's scalar functions. deterministic: the result follows from the
// arguments alone; such a function reads and changes nothing outside them.
const FnDef kFunctions[] = {
    {"tsql_add", 2, fnAdd, 0, true},
    {"tsql_sub", 2, fnSub, 0, true},
    {"tsql_xor", 2, fnXor, 0, true},
    {"tsql_num", 1, fnNum, 0, true},
    {"tsql_like", 2, fnLike, 0, true},
    {"tsql_like", 3, fnLike, 0, true},
    {"tsql_like_cs", 2, fnLike, 1, true},
    {"tsql_like_cs", 3, fnLike, 1, true},
    {"tsql_len", 1, fnLen, 0, true},
    {"tsql_datalength", 1, fnDataLength, 0, true},
    {"tsql_datalength", 2, fnDataLength, 0, true},
    {"tsql_datalength", 4, fnDataLength, 0, false},
    {"tsql_getdate", 0, fnNow, 0, false},
    {"tsql_getutcdate", 0, fnNow, 1, false},
    {"tsql_checksum", -1, fnChecksum, 0, true},
    {"tsql_str", -1, fnStr, 0, true},
    {"tsql_datepart", 2, fnDatePart, 0, true},
    {"tsql_datename", 2, fnDateName, 0, true},
    {"tsql_year", 1, fnYmd, static_cast<intptr_t>(Part::Year), true},
    {"tsql_month", 1, fnYmd, static_cast<intptr_t>(Part::Month), true},
    {"tsql_day", 1, fnYmd, static_cast<intptr_t>(Part::Day), true},
    {"tsql_dateadd", 3, fnDateAdd, 0, true},
    {"tsql_datediff", 3, fnDateDiff, 0, true},
    {"tsql_cast", 2, fnCast, 0, true},
    {"tsql_convert", -1, fnConvert, 0, true},
    {"tsql_convert_time", 3, fnConvertTime, 0, true},
    {"tsql_convert_varchar", 3, fnConvertVarchar, 0, true},
    {"tsql_try_cast", 2, fnCast, 1, true},
    {"tsql_try_convert", -1, fnConvert, 1, true},
    {"tsql_try_convert_time", 3, fnConvertTime, 1, true},
    {"tsql_try_convert_varchar", 3, fnConvertVarchar, 1, true},
    {"tsql_newid", 0, fnNewId, 0, false},
    {"tsql_object_id", 1, fnObjectId, 0, false},
    {"tsql_call", -1, fnCall, 0, false},
    {"tsql_identity_next", 4, fnIdentityNext, 0, false},
    {"tsql_isnull", 4, fnIsNull, 0, false},
    {"tsql_substring", -1, fnSubstring, 0, true},
    {"tsql_left", 2, fnLeftRight, 0, true},
    {"tsql_right", 2, fnLeftRight, 1, true},
    {"tsql_charindex", -1, fnCharIndex, 0, true},
    {"tsql_charindex_cs", -1, fnCharIndex, 1, true},
    {"tsql_replace", 3, fnReplace, 0, true},
    {"tsql_replicate", 2, fnReplicate, 0, true},
    {"tsql_space", 1, fnReplicate, 1, true},
    {"tsql_concat", -1, fnConcat, 0, true},
    {"tsql_reverse", 1, fnReverse, 0, true},
    {"tsql_isnumeric", 1, fnIsNumeric, 0, true},
    {"tsql_ceiling", 1, fnMath, 0, true},
    {"tsql_floor", 1, fnMath, 1, true},
    {"tsql_power", 2, fnMath, 2, true},
    {"tsql_round", -1, fnMath, 3, true},
};

}  // namespace

Value detail::callScalarFunction(DbConnection* db, const std::string& name, const std::vector<Value>& args) {
    // The database's own functions first: a function registered in C++
    // under the same name never shadows them.
    Value v;
    if (detail::callCatalogFunction(db, name, args, v)) return v;
    std::shared_ptr<const ScalarFn> f;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        auto it = registry().find(lowerAscii(name));
        if (it == registry().end())
            throw Error("Cannot find either column \"dbo\" or the user-defined function or aggregate \"dbo." + name +
                        "\", or the name is ambiguous.");
        f = it->second;
    }
    if (f->nArgs >= 0 && f->nArgs != static_cast<int>(args.size()))
        throw Error("An insufficient number of arguments were supplied for the procedure or function dbo." + name + ".");
    return f->fn(FunctionContext(db), args);
}

bool detail::callComputesOnly(DbConnection* db, const std::string& key) {
    if (!catalogFunctionKnownAbsent(db, key)) return false;
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = registry().find(key);
    return it != registry().end() && it->second->computesOnly;
}

bool detail::computesOnly(const char* name, size_t length) {
    bool found = false;
    for (const FnDef& d : kFunctions) {
        if (std::strlen(d.name) != length) continue;
        bool same = true;
        for (size_t i = 0; i < length && same; ++i)
            same = std::tolower(static_cast<unsigned char>(name[i])) == d.name[i];
        if (!same) continue;
        if (!d.deterministic) return false;  // every registration of the name must be
        found = true;
    }
    return found;
}

namespace {

void registerFunction(const std::string& name, int nArgs, std::function<Value(FunctionContext, const std::vector<Value>&)> fn,
                      bool computesOnly) {
    std::string key = lowerAscii(name);
    if (key.rfind("dbo.", 0) == 0) key = key.substr(4);
    std::lock_guard<std::mutex> lock(registryMutex());
    registry()[key] = std::make_shared<const ScalarFn>(ScalarFn{nArgs, std::move(fn), computesOnly});
}

}  // namespace

void registerScalarFunction(const std::string& name, int nArgs,
                            std::function<Value(FunctionContext, const std::vector<Value>&)> fn) {
    registerFunction(name, nArgs, std::move(fn), false);
}

void registerScalarFunction(const std::string& name, int nArgs,
                            std::function<Value(const std::vector<Value>&)> fn) {
    registerFunction(name, nArgs, [fn](FunctionContext, const std::vector<Value>& a) { return fn(a); }, true);
}

void registerExtensions(sqlite3* db) {
    sqlite3_create_collation(db, kTextCollation, SQLITE_UTF8, nullptr, collateNoCase);
    sqlite3_create_collation(db, "KRCASE", SQLITE_UTF8, nullptr, collateCase);
    sqlite3_create_collation(db, kAccentCollation, SQLITE_UTF8, nullptr, collateNoAccent);
    sqlite3_create_collation(db, kDateCollation, SQLITE_UTF8, nullptr, collateDate);
    for (const auto& d : kFunctions) {
        int flags = SQLITE_UTF8 | (d.deterministic ? SQLITE_DETERMINISTIC : 0);
        sqlite3_create_function_v2(db, d.name, d.nArg, flags, reinterpret_cast<void*>(d.data), d.fn, nullptr,
                                   nullptr, nullptr);
    }
    sqlite3_create_function_v2(db, "tsql_one", 1, SQLITE_UTF8, nullptr, nullptr, oneStep, oneFinal, nullptr);
    sqlite3_create_function_v2(db, "tsql_avg", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr, avgStep,
                               avgFinal, nullptr);
}

}  // namespace tsql
