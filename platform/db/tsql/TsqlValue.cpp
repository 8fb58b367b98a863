#include "db/tsql/TsqlValue.h"
#include "util/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tsql {
namespace detail {

namespace {

std::string formatReal(double d) {
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
        char b[32];
        std::snprintf(b, sizeof b, "%.0f", d);
        return b;
    }
    char b[40];
    std::snprintf(b, sizeof b, "%.15g", d);
    return b;
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Code points above Unicode's range stand for bytes that are not part of a
// well-formed UTF-8 sequence: such a byte compares by its own value and never
// equals a valid character.
constexpr uint32_t kInvalidByte = 0x110000;

// Decodes one UTF-8 code point; advances i. A stray continuation byte, a
// truncated sequence, an overlong form, a surrogate or a value above
// U+10FFFF is not decoded: its first byte becomes kInvalidByte + byte.
uint32_t decode(const char* s, int n, int& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) { ++i; return c; }
    int len;
    uint32_t min;
    if (c >= 0xC2 && c <= 0xDF) { len = 2; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; min = 0x10000; }
    else { ++i; return kInvalidByte + c; }
    if (i + len > n) { ++i; return kInvalidByte + c; }
    uint32_t cp = c & (0x7Fu >> len);
    for (int k = 1; k < len; ++k) {
        unsigned char b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) { ++i; return kInvalidByte + c; }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return kInvalidByte + c; }
    i += len;
    return cp;
}

uint32_t fold(uint32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    return c;
}

// A folded Latin-1 letter without its accent ('é' -> 'e'); other
// characters as they are.
uint32_t baseLetter(uint32_t c) {
    c = fold(c);
    if (c < 0xE0 || c > 0xFF) return c;
    static const char base[] = "aaaaaa\xE6" "ceeeeiiii\xF0" "nooooo\xF7" "ouuuuy\xFE" "y";
    return static_cast<unsigned char>(base[c - 0xE0]);
}

void encode(uint32_t cp, std::string& out) {
    if (cp >= kInvalidByte) out += static_cast<char>(cp - kInvalidByte);  // the byte as it was
    else platform::appendUtf8(out, cp);
}

// Length (n) and scale (m) of "TYPE(n[,m])"; -1 when absent, 0 for MAX.
void typeArgs(const std::string& type, std::string& base, int& n, int& m) {
    size_t p = type.find('(');
    base = type.substr(0, p);
    base.resize(withoutTrailingBlanks(base).size());
    n = m = -1;
    if (p == std::string::npos) return;
    std::string inner = type.substr(p + 1, type.find(')') - p - 1);
    if (inner.find("MAX") != std::string::npos) { n = 0; return; }
    n = std::atoi(inner.c_str());
    size_t c = inner.find(',');
    if (c != std::string::npos) m = std::atoi(inner.c_str() + c + 1);
}

// What castTo needs of a type text, read apart once per text: the family
// that decides the conversion, the base name, the word its errors use, and
// the length (n) and scale (m) as typeArgs gives them.
enum class Kind { Integer, Bit, Float, Decimal, Char, Date, Guid, Binary, Variant, Unknown };

struct TypeDesc {
    Kind kind;
    std::string base;
    std::string word;  // lower-case name in an integer's errors ("int" for INTEGER)
    int n, m;
};

TypeDesc readType(const std::string& type) {
    TypeDesc d;
    typeArgs(type, d.base, d.n, d.m);
    const std::string& b = d.base;
    // Tried in this order: a name could match more than one family by its
    // letters ("CHAR" and "BINARY" are found anywhere in the name).
    if (b == "SQL_VARIANT") d.kind = Kind::Variant;
    else if (b == "INT" || b == "INTEGER" || b == "BIGINT" || b == "SMALLINT" || b == "TINYINT") d.kind = Kind::Integer;
    else if (b == "BIT") d.kind = Kind::Bit;
    else if (b == "FLOAT" || b == "REAL") d.kind = Kind::Float;
    else if (b == "DECIMAL" || b == "NUMERIC" || b == "MONEY" || b == "SMALLMONEY") d.kind = Kind::Decimal;
    else if (b.find("CHAR") != std::string::npos || b == "TEXT" || b == "NTEXT" || b == "SYSNAME" || b == "XML") d.kind = Kind::Char;
    else if (b == "DATETIME" || b == "SMALLDATETIME" || b == "DATETIME2" || b == "DATE" || b == "TIME") d.kind = Kind::Date;
    else if (b == "UNIQUEIDENTIFIER") d.kind = Kind::Guid;
    else if (b.find("BINARY") != std::string::npos) d.kind = Kind::Binary;
    else d.kind = Kind::Unknown;
    if (d.kind == Kind::Integer) {
        d.word = b == "INTEGER" ? "INT" : b;
        for (auto& c : d.word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return d;
}

// A procedure body converts the same few type texts for every row and every
// call, so each thread keeps what it read of them. Type texts come from
// statements, not from data, but the map is still bounded: past its limit it
// starts again empty.
const TypeDesc& describeType(const std::string& type) {
    thread_local std::unordered_map<std::string, TypeDesc> seen;
    auto it = seen.find(type);
    if (it != seen.end()) return it->second;
    if (seen.size() >= 256) seen.clear();
    return seen.emplace(type, readType(type)).first->second;
}

// Number of code points as decode reads them (a stray byte counts as one);
// with limit, stops there and gives in *bytes where that many end.
size_t countCodePoints(const std::string& s, size_t limit = SIZE_MAX, size_t* bytes = nullptr) {
    int i = 0, n = static_cast<int>(s.size());
    size_t k = 0;
    while (i < n && k < limit) {
        decode(s.data(), n, i);
        ++k;
    }
    if (bytes) *bytes = static_cast<size_t>(i);
    return k;
}

[[noreturn]] void conversionFailed(const Value& v, const std::string& type) {
    throw ConversionFailed("Conversion failed when converting the " + std::string(v.type == Value::Type::Text ? "nvarchar value '" : "value '") +
                toText(v) + "' to data type " + type + ".");
}

std::string lowerWord(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

[[noreturn]] void overflow(const std::string& typeWord) {
    throw ConversionFailed("Arithmetic overflow error converting expression to data type " + typeWord + ".");
}

// A number to a type that holds no number: refused whatever the value, as the
// server refuses it before converting anything.
[[noreturn]] void notAllowed(const Value& v, const std::string& base) {
    throw Error(std::string("Explicit conversion from data type ") + (v.type == Value::Type::Integer ? "int" : "numeric") +
                " to " + lowerWord(base) + " is not allowed.");
}

}  // namespace

bool replaceText(std::string_view s, std::string_view from, std::string_view to, std::string& out) {
    // Lowering keeps every byte where it is, so positions in the lowered
    // copies are positions in s; a search text without ASCII letters is
    // looked for as it is.
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    auto lowered = [](std::string_view x) {
        std::string l(x);
        for (auto& c : l)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        return l;
    };
    std::string ls, lf;
    std::string_view hay = s, needle = from;
    if (std::any_of(from.begin(), from.end(), letter)) {
        ls = lowered(s);
        lf = lowered(from);
        hay = ls;
        needle = lf;
    }
    size_t p = hay.find(needle);
    if (p == std::string_view::npos) return false;
    out.clear();
    out.reserve(s.size());
    size_t i = 0;
    for (; p != std::string_view::npos; p = hay.find(needle, i)) {
        out.append(s.substr(i, p - i));
        out.append(to);
        i = p + from.size();
    }
    out.append(s.substr(i));
    return true;
}

size_t utf8Length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string_view withoutTrailingBlanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

int64_t lenOfText(std::string_view s) {
    int64_t n = 0;
    for (unsigned char c : withoutTrailingBlanks(s))
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string foldCase(const std::string& s) {
    std::string out;
    int i = 0, n = static_cast<int>(s.size());
    while (i < n) encode(fold(decode(s.data(), n, i)), out);
    return out;
}

int compareNoAccent(const char* a, int na, const char* b, int nb) {
    na = static_cast<int>(withoutTrailingBlanks({a, static_cast<size_t>(na)}).size());
    nb = static_cast<int>(withoutTrailingBlanks({b, static_cast<size_t>(nb)}).size());
    int i = 0, j = 0;
    while (i < na && j < nb) {
        uint32_t x = baseLetter(decode(a, na, i));
        uint32_t y = baseLetter(decode(b, nb, j));
        if (x != y) return x < y ? -1 : 1;
    }
    if (i < na) return 1;
    if (j < nb) return -1;
    return 0;
}

int compareNoCase(const char* a, int na, const char* b, int nb) {
    na = static_cast<int>(withoutTrailingBlanks({a, static_cast<size_t>(na)}).size());
    nb = static_cast<int>(withoutTrailingBlanks({b, static_cast<size_t>(nb)}).size());
    int i = 0, j = 0;
    while (i < na && j < nb) {
        // Every index of a text column compares through here, and names are
        // nearly always ASCII: a pair of ASCII bytes is one code point each,
        // folded by the same rule, without decoding.
        const unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        if ((ca | cb) < 0x80) {
            if (ca != cb) {
                const uint32_t x = ca >= 'A' && ca <= 'Z' ? ca + 32u : ca;
                const uint32_t y = cb >= 'A' && cb <= 'Z' ? cb + 32u : cb;
                if (x != y) return x < y ? -1 : 1;
            }
            ++i;
            ++j;
            continue;
        }
        uint32_t x = fold(decode(a, na, i));
        uint32_t y = fold(decode(b, nb, j));
        if (x != y) return x < y ? -1 : 1;
    }
    if (i < na) return 1;
    if (j < nb) return -1;
    return 0;
}

std::string toText(const Value& v) {
    switch (v.type) {
    case Value::Type::Null: return std::string();
    case Value::Type::Integer: return std::to_string(v.i);
    case Value::Type::Real: return formatReal(v.r);
    default: return v.s;
    }
}

bool plainWholeNumber(std::string_view t, int64_t& x) {
    const size_t from = !t.empty() && t[0] == '-' ? 1 : 0;
    if (t.size() <= from || t.size() - from > 18) return false;
    int64_t r = 0;
    for (size_t k = from; k < t.size(); ++k) {
        if (t[k] < '0' || t[k] > '9') return false;
        r = r * 10 + (t[k] - '0');
    }
    x = from ? -r : r;
    return true;
}

Value toNumber(const Value& v, const char* targetType) {
    if (v.type == Value::Type::Integer || v.type == Value::Type::Real || v.type == Value::Type::Null) return v;
    // A key kept as text is converted once per row read: its plain form
    // is read without a trimmed copy.
    int64_t whole = 0;
    if (plainWholeNumber(v.s, whole)) return Value::integer(whole);
    std::string s = trim(v.s);
    if (s.empty()) return Value::integer(0);
    const char* p = s.c_str();
    char* end = nullptr;
    bool isInt = s.find_first_of(".eE") == std::string::npos;
    if (isInt) {
        errno = 0;
        long long x = std::strtoll(p, &end, 10);
        // Beyond 64 bits the number is read as a float: a numeric target can
        // hold it, an integer one refuses it rather than taking the clipped value.
        if (*end == '\0' && errno != ERANGE) return Value::integer(x);
        if (*end == '\0') return Value::real(std::strtod(p, nullptr));
    } else {
        double d = std::strtod(p, &end);
        if (*end == '\0') return Value::real(d);
    }
    conversionFailed(v, targetType);
}

bool toDate(const Value& v, DateTime& out) {
    switch (v.type) {
    case Value::Type::Integer: out = fromServerDays(static_cast<double>(v.i)); return true;
    case Value::Type::Real: out = fromServerDays(v.r); return true;
    case Value::Type::Text: return parseDateTime(v.s, out);
    default: return false;
    }
}

void checkType(const std::string& type) {
    std::string base;
    int n, m;
    typeArgs(type, base, n, m);
    // Values here carry no type of their own to keep beside them.
    if (base == "SQL_VARIANT") throw Error("The type sql_variant is not supported.");
    static const char* known[] = {
        "INT", "INTEGER", "BIGINT", "SMALLINT", "TINYINT", "BIT", "FLOAT", "REAL", "DECIMAL",
        "NUMERIC", "MONEY", "SMALLMONEY", "CHAR", "NCHAR", "VARCHAR", "NVARCHAR", "TEXT", "NTEXT", "SYSNAME",
        "XML", "DATETIME", "SMALLDATETIME", "DATETIME2", "DATE", "TIME", "UNIQUEIDENTIFIER", "BINARY", "VARBINARY"};
    for (const char* k : known)
        if (base == k) return;
    throw Error("Type " + type + " is not a defined system type.");
}

int64_t textKeptUpTo(const std::string& type) {
    const TypeDesc& d = describeType(type);
    if (d.kind == Kind::Variant || (d.kind == Kind::Char && d.n <= 0)) return INT64_MAX;
    if (d.kind == Kind::Char && d.base != "CHAR" && d.base != "NCHAR") return d.n;
    return -1;
}

int varcharLength(const char* type) {
    const char* p = type;
    if (*p == 'N') ++p;
    // Compared in line (each letter read only while the ones before it
    // matched): a lookup's CONVERT asks this once per row.
    if (!(p[0] == 'V' && p[1] == 'A' && p[2] == 'R' && p[3] == 'C' && p[4] == 'H' && p[5] == 'A' && p[6] == 'R' &&
          p[7] == '('))
        return -1;
    p += 8;
    const char* digits = p;
    int n = 0;
    while (*p >= '0' && *p <= '9' && n < 100000) n = n * 10 + (*p++ - '0');
    if (p == digits || p[0] != ')' || p[1] != '\0') return -1;
    return n;
}

int wholeNumberAsVarchar(int64_t i, const char* type, char* text) {
    const int n = varcharLength(type);
    return n < 0 ? -1 : wholeNumberAsVarchar(i, n, text);
}

krdb::engine::Dialect::Storage castStorage(const std::string& type) {
    using Storage = krdb::engine::Dialect::Storage;
    const TypeDesc& d = describeType(type);
    switch (d.kind) {
        case Kind::Integer:
        case Kind::Bit: return Storage::Integer;
        case Kind::Float: return Storage::Real;
        case Kind::Decimal:
            return d.base == "MONEY" || d.base == "SMALLMONEY" || d.m > 0 ? Storage::Real : Storage::Integer;
        case Kind::Binary: return Storage::Blob;
        default: break;
    }
    return Storage::Text;
}

Value castFromVarchar(const Value& v, const std::string& type) {
    try {
        return castTo(v, type);
    } catch (const ConversionFailed& e) {
        static const std::string national = "Conversion failed when converting the nvarchar value '";
        std::string m = e.what();
        if (m.compare(0, national.size(), national) != 0) throw;
        m.erase(national.find("nvarchar"), 1);
        throw ConversionFailed(m);
    }
}

// A text read as money may have a currency sign before its number, after
// its own sign if it has one ("$12.5", "-$3"): the number without it.
static Value withoutCurrencySign(const Value& v) {
    static const char* const kSigns[] = {"$", "\xC2\xA3", "\xE2\x82\xAC", "\xC2\xA5"};  // $, pound, euro, yen
    const std::string& s = v.s;
    size_t at = s.find_first_not_of(" \t\n\r\f\v");
    if (at == std::string::npos) return v;
    if (s[at] == '-' || s[at] == '+') at = s.find_first_not_of(" \t\n\r\f\v", at + 1);
    if (at == std::string::npos) return v;
    for (const char* sign : kSigns) {
        const size_t n = std::strlen(sign);
        if (s.compare(at, n, sign) == 0) return Value::text(s.substr(0, at) + s.substr(at + n));
    }
    return v;
}

Value castTo(const Value& v, const std::string& type) {
    // The usual cases first, without reading the type apart: an integer kept
    // in an int or bigint (a value out of range takes the general path,
    // which refuses it), or written as a varchar or nvarchar it fits.
    if (v.type == Value::Type::Integer) {
        const std::string_view ty = type;  // compared by length first, inline
        if (ty == "BIGINT") return Value::integer(v.i);
        if ((ty == "INT" || ty == "INTEGER") && v.i >= INT32_MIN && v.i <= INT32_MAX) return Value::integer(v.i);
        char text[kWholeNumberText];
        const int length = wholeNumberAsVarchar(v.i, type.c_str(), text);
        if (length >= 0) return Value::text(std::string(text, static_cast<size_t>(length)));
    }
    const TypeDesc& d = describeType(type);
    const std::string& base = d.base;
    const int n = d.n, m = d.m;
    if (v.isNull() || d.kind == Kind::Variant) return v;
    if (d.kind == Kind::Integer && v.type == Value::Type::Blob) {
        // Bytes as a whole number: the last ones the type holds, the
        // first of them highest, as the server reads a binary value.
        const size_t width = base == "BIGINT" ? 8 : base == "SMALLINT" ? 2 : base == "TINYINT" ? 1 : 4;
        uint64_t u = 0;
        for (size_t k = v.s.size() > width ? v.s.size() - width : 0; k < v.s.size(); ++k)
            u = (u << 8) | static_cast<unsigned char>(v.s[k]);
        if (width == 8) return Value::integer(static_cast<int64_t>(u));
        if (width == 4) return Value::integer(static_cast<int32_t>(static_cast<uint32_t>(u)));
        if (width == 2) return Value::integer(static_cast<int16_t>(static_cast<uint16_t>(u)));
        return Value::integer(static_cast<int64_t>(u));
    }
    if (d.kind == Kind::Integer) {
        const std::string& word = d.word;
        Value x = v.type == Value::Type::Text ? toNumber(v, word.c_str()) : v;
        if (v.type == Value::Type::Text && x.type == Value::Type::Real) conversionFailed(v, word);
        if (x.type == Value::Type::Blob) conversionFailed(v, word);
        int64_t lo = INT64_MIN, hi = INT64_MAX;
        if (base == "INT" || base == "INTEGER") { lo = INT32_MIN; hi = INT32_MAX; }
        else if (base == "SMALLINT") { lo = -32768; hi = 32767; }
        else if (base == "TINYINT") { lo = 0; hi = 255; }
        bool fits;
        int64_t r = 0;
        if (x.type == Value::Type::Real) {
            // Checked as a float first: a float beyond 64 bits has no integer to compare.
            double t = std::trunc(x.r);
            fits = t >= static_cast<double>(lo) && t < static_cast<double>(hi) + 1.0;
            if (fits) r = static_cast<int64_t>(t);
        } else {
            r = x.i;
            fits = r >= lo && r <= hi;
        }
        if (!fits) overflow(word);
        return Value::integer(r);
    }
    if (d.kind == Kind::Bit) {
        if (v.type == Value::Type::Text) {
            std::string u = foldCase(trim(v.s));
            if (u == "true") return Value::integer(1);
            if (u == "false") return Value::integer(0);
        }
        Value x = toNumber(v, "bit");
        return Value::integer(x.type == Value::Type::Real ? x.r != 0 : x.i != 0);
    }
    if (d.kind == Kind::Float) {
        Value x = toNumber(v, "float");
        return Value::real(x.type == Value::Type::Real ? x.r : static_cast<double>(x.i));
    }
    if (d.kind == Kind::Decimal) {
        bool money = base == "MONEY" || base == "SMALLMONEY";
        Value x = toNumber(money && v.type == Value::Type::Text ? withoutCurrencySign(v) : v, "numeric");
        int scale = money ? 4 : (m < 0 ? 0 : m);
        double d = x.type == Value::Type::Real ? x.r : static_cast<double>(x.i);
        double f = std::pow(10.0, scale);
        d = std::round(d * f) / f;
        // Rounded to the scale first, then held against the precision
        // (18 when none is given) or the range of the money types.
        if (base == "MONEY" && !(std::fabs(d) <= 922337203685477.5807)) overflow("money");
        if (base == "SMALLMONEY" && !(d >= -214748.3648 && d <= 214748.3647)) overflow("smallmoney");
        if (!money && !(std::fabs(d) < std::pow(10.0, (n < 0 ? 18 : n) - scale))) overflow("numeric");
        if (scale == 0 && std::fabs(d) < 9.2e18) return Value::integer(static_cast<int64_t>(d));
        return Value::real(d);
    }
    if (d.kind == Kind::Char) {
        std::string s = toText(v);
        // A text no longer in bytes than a variable length has no more
        // characters: nothing to count, cut or pad.
        if (n > 0 && (s.size() > static_cast<size_t>(n) || base == "CHAR" || base == "NCHAR")) {
            const size_t len = static_cast<size_t>(n);
            // Counted only as far as one past the length: whether the text
            // is cut is all that is asked of a longer one.
            size_t count = countCodePoints(s, len + 1);
            if (count > len && (v.type == Value::Type::Integer || v.type == Value::Type::Real)) {
                // A number is never cut: an int too long for char or varchar
                // shows '*', any other case overflows.
                if (v.type == Value::Type::Real || base[0] == 'N') overflow(lowerWord(base));
                s = "*";
                count = 1;
            }
            if (count > len) {
                // decode keeps every byte (a stray one as itself), so the
                // first n code points are the bytes they were read from.
                size_t bytes = 0;
                countCodePoints(s, len, &bytes);
                s.resize(bytes);
            }
            if ((base == "CHAR" || base == "NCHAR") && count < len) s.append(len - count, ' ');
        }
        return Value::text(std::move(s));
    }
    if (d.kind == Kind::Date) {
        // Only datetime and smalldatetime count days from a number.
        bool number = v.type == Value::Type::Integer || v.type == Value::Type::Real;
        if (number && base != "DATETIME" && base != "SMALLDATETIME") notAllowed(v, base);
        DateTime t;
        if (!toDate(v, t)) throw ConversionFailed("Conversion failed when converting date and/or time from character string.");
        if (base == "TIME") return Value::text(formatTime(t, n < 0 ? 7 : n));
        // A date has no time part and is written as the server writes it,
        // "YYYY-MM-DD" (where a datetime is compared with one, the translator
        // reads the date as the datetime of its midnight).
        if (base == "DATE") return Value::text(formatDateTime(t).substr(0, 10));
        const char* from = v.type == Value::Type::Text ? "The conversion of a varchar data type to a "
                                                        : "Arithmetic overflow error converting expression to data type ";
        if (base == "DATETIME") {
            t = roundToDatetime(t);
            if (t.year < 1753 || t.year > 9999)
                throw ConversionFailed(std::string(from) + (v.type == Value::Type::Text ? "datetime data type resulted in an out-of-range value." : "datetime."));
        }
        if (base == "SMALLDATETIME") {
            t = roundToMinute(t);
            if (t.year < 1900 || toEpochMillis(t) > toEpochMillis(DateTime{2079, 6, 6, 23, 59, 0, 0}))
                throw ConversionFailed(std::string(from) + (v.type == Value::Type::Text ? "smalldatetime data type resulted in an out-of-range value." : "smalldatetime."));
        }
        return Value::text(formatDateTime(t));
    }
    if (d.kind == Kind::Guid) {
        // 8-4-4-4-12 hexadecimal digits, optionally in braces; printed in
        // upper case as the server does.
        if (v.type == Value::Type::Integer || v.type == Value::Type::Real) notAllowed(v, base);
        std::string t = trim(toText(v));
        if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
        bool ok = t.size() == 36;
        for (size_t i = 0; ok && i < t.size(); ++i) {
            bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            ok = dash ? t[i] == '-' : std::isxdigit(static_cast<unsigned char>(t[i])) != 0;
            t[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[i])));
        }
        if (!ok) throw ConversionFailed("Conversion failed when converting from a character string to uniqueidentifier.");
        return Value::text(t);
    }
    if (d.kind == Kind::Binary) {
        if (v.type == Value::Type::Integer) {
            std::string b;
            for (int k = 7; k >= 0; --k) b += static_cast<char>((v.i >> (8 * k)) & 0xFF);
            Value x;
            x.type = Value::Type::Blob;
            x.s = n > 0 && n < 8 ? b.substr(8 - static_cast<size_t>(n)) : b;
            return x;
        }
        Value x;
        x.type = Value::Type::Blob;
        x.s = v.s;
        return x;
    }
    throw Error("Type " + type + " is not a defined system type.");
}

namespace {

// The code points of a text as decode reads them (folded or as written),
// kept on the stack when the text is short: LIKE runs for every row a
// condition reads, and its texts and patterns are mostly a few dozen
// characters.
class CodePoints {
public:
    CodePoints(std::string_view s, bool folded) {
        uint32_t* out = s.size() <= kInline ? inline_ : (heap_.resize(s.size()), heap_.data());
        const int n = static_cast<int>(s.size());
        int i = 0;
        while (i < n) {
            uint32_t c = decode(s.data(), n, i);
            out[size_++] = folded ? fold(c) : c;
        }
        data_ = out;
    }
    CodePoints(const CodePoints&) = delete;
    CodePoints& operator=(const CodePoints&) = delete;
    size_t size() const { return size_; }
    uint32_t operator[](size_t k) const { return data_[k]; }

private:
    static constexpr size_t kInline = 128;  // a code point takes at least one byte
    uint32_t inline_[kInline];
    std::vector<uint32_t> heap_;
    const uint32_t* data_ = nullptr;
    size_t size_ = 0;
};

// A text of ASCII bytes read as the code points CodePoints would give for
// it (each byte its own code point, folded the same way), without
// decoding: LIKE's texts and patterns are mostly ASCII. Kept on the stack
// when short, as CodePoints keeps its code points.
class AsciiPoints {
public:
    // ascii() tells whether s was ASCII alone; nothing else may be asked otherwise.
    AsciiPoints(std::string_view s, bool folded) : size_(s.size()) {
        unsigned char* out = s.size() <= kInline ? inline_ : (heap_.resize(s.size()), heap_.data());
        unsigned char seen = 0;
        for (size_t k = 0; k < s.size(); ++k) {
            const unsigned char c = static_cast<unsigned char>(s[k]);
            seen |= c;
            out[k] = folded && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;  // as fold
        }
        ascii_ = seen < 0x80;
        data_ = out;
    }
    bool ascii() const { return ascii_; }
    AsciiPoints(const AsciiPoints&) = delete;
    AsciiPoints& operator=(const AsciiPoints&) = delete;
    size_t size() const { return size_; }
    uint32_t operator[](size_t k) const { return data_[k]; }

private:
    static constexpr size_t kInline = 128;
    unsigned char inline_[kInline];
    std::vector<unsigned char> heap_;
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
    bool ascii_ = false;
};

// The match itself, over code points as Points gives them (text and pattern
// folded unless caseSensitive; written: the pattern as written, where the
// escape character is looked for).
template <class Points>
bool likeMatchPoints(const Points& s, const Points& p, const Points& written, int escape, bool caseSensitive) {
    uint32_t esc = escape < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(escape);
    auto isEsc = [&](size_t i) { return escape >= 0 && written[i] == esc; };
    // Where the class opened at each '[' closes, found on its first use: a
    // class after '%' is tried again at every later character. 0: not yet.
    constexpr size_t kKnownCloses = 64;
    uint8_t closes[kKnownCloses] = {};
    // Matches one pattern element at p[pi] against c; sets next to the index
    // after the element. Returns false on a malformed class (treated as literal).
    auto element = [&](size_t pi, uint32_t c, size_t& next) -> bool {
        if (isEsc(pi) && pi + 1 < p.size()) {
            next = pi + 2;
            return p[pi + 1] == c;
        }
        if (p[pi] == '_') { next = pi + 1; return true; }
        if (p[pi] == '[') {
            size_t j = pi + 1;
            bool neg = j < p.size() && p[j] == '^';
            if (neg) ++j;
            size_t close = j;
            if (pi < kKnownCloses && closes[pi]) {
                close = closes[pi];
            } else {
                // The class ends at the first ']', also right after '[' or
                // '[^', as on the server: "[]" is an empty class, which no
                // character matches, and "[]]" is that class and a ']'.
                while (close < p.size() && p[close] != ']') ++close;
                if (pi < kKnownCloses && close < kKnownCloses) closes[pi] = static_cast<uint8_t>(close);
            }
            // An unclosed '[' never matches, as on the server.
            if (close >= p.size()) { next = p.size(); return false; }
            bool in = false;
            // Ranges follow the collation's order: by letter ignoring case
            // and accent first, then by character ('a' < 'á' < 'b').
            // A binary collation orders by code alone.
            // Blanks, punctuation and symbols sort before digits, digits
            // before letters.
            auto key = [&](uint32_t x) {
                if (caseSensitive) return static_cast<uint64_t>(x);
                uint32_t b = baseLetter(x);
                uint64_t cls = (b >= '0' && b <= '9') ? 1 : (b >= 'a' && b <= 'z') || b >= 0xC0 ? 2 : 0;
                return (cls << 60) | (static_cast<uint64_t>(b) << 24) | x;
            };
            const uint64_t keyC = key(c);  // read once for every range of the class
            for (size_t k = j; k < close && !in; ++k) {
                if (k + 2 < close && p[k + 1] == '-') {
                    if (keyC >= key(p[k]) && keyC <= key(p[k + 2])) in = true;
                    k += 2;
                } else if (p[k] == c) {
                    in = true;
                }
            }
            next = close + 1;
            return in != neg;
        }
        next = pi + 1;
        return p[pi] == c;
    };
    // Iterative matching with backtracking on the last '%'.
    size_t si = 0, pi = 0, starP = std::string::npos, starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == '%' && !isEsc(pi)) {
            starP = ++pi;
            starS = si;
            continue;
        }
        size_t next;
        if (pi < p.size() && element(pi, s[si], next)) {
            pi = next;
            ++si;
            continue;
        }
        if (starP != std::string::npos) {
            pi = starP;
            si = ++starS;
            continue;
        }
        return false;
    }
    while (pi < p.size() && p[pi] == '%') ++pi;
    return pi == p.size();
}

}  // namespace

bool likeMatch(std::string_view text, std::string_view pattern, int escape, bool caseSensitive) {
    // Trailing blanks of the matched text do not count, as on the server.
    text = withoutTrailingBlanks(text);
    // The escape character is matched as written, whatever the collation.
    const bool foldsEscape = !caseSensitive && escape >= 0;
    {
        const AsciiPoints s(text, !caseSensitive), p(pattern, !caseSensitive);
        if (s.ascii() && p.ascii()) {
            const AsciiPoints unfolded(foldsEscape ? pattern : std::string_view(), false);
            return likeMatchPoints(s, p, foldsEscape ? unfolded : p, escape, caseSensitive);
        }
    }
    const CodePoints s(text, !caseSensitive);
    const CodePoints p(pattern, !caseSensitive);
    const CodePoints unfolded(foldsEscape ? pattern : std::string_view(), false);
    return likeMatchPoints(s, p, foldsEscape ? unfolded : p, escape, caseSensitive);
}

int32_t checksumOf(const Value* values, size_t count) {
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
    for (size_t i = 0; i < count; ++i) {
        const Value& a = values[i];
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
    return static_cast<int32_t>(h);
}

}  // namespace detail
}  // namespace tsql
