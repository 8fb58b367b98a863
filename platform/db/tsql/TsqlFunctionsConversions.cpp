// The builtins that convert: CAST, CONVERT and their TRY_ forms with the
// server's styles, and NEWID.
#include "db/tsql/TsqlFunctionsInternal.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>

namespace tsql {
namespace builtins {

namespace {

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

}  // namespace

void fnCast(const Call& c, Value& r) {
    if (wholeNumberAsVarchar(c.args[1], c.args[0], r) || plainTextAsWholeNumber(c.args[1], c.args[0], r)) return;
    conversion(c, r, [&] { r = detail::castTo(c.args[0], toText(c.args[1])); });
}

// CAST of a value of a character type without N (value, 1, type): a text
// that does not convert is named as such a value.
void fnCastVarchar(const Call& c, Value& r) {
    if (plainTextAsWholeNumber(c.args[2], c.args[0], r)) return;
    conversion(c, r, [&] { r = detail::castFromVarchar(c.args[0], toText(c.args[2])); });
}

namespace {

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

}  // namespace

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

// A float's text as the server writes it in a CONVERT style (CAST's is 0):
// 0 at most six significant digits (as %g), 1 eight and 2 sixteen in
// scientific notation; the exponent has three digits.
void fnFloatText(const Call& c, Value& r) {
    if (c.args[0].isNull() || c.args[1].isNull()) return void(r = Value::null());
    const int style = int32Of(c.args[1]);
    if (style != 0 && style != 1 && style != 2)
        throw Error(std::to_string(style) + " is not a valid style number when converting from float to a character "
                    "string.");
    const Value x = detail::castTo(c.args[0], "FLOAT");
    const double d = x.type == Value::Type::Real ? x.r : static_cast<double>(x.i);
    char buf[64];
    std::snprintf(buf, sizeof buf, style == 0 ? "%g" : style == 1 ? "%.7e" : "%.15e", d);
    std::string s = buf;
    const size_t e = s.find('e');
    if (e != std::string::npos && e + 2 < s.size()) {
        std::string digits = s.substr(e + 2);
        while (digits.size() < 3) digits.insert(0, "0");
        s = s.substr(0, e + 2) + digits;
    }
    r = Value::text(s);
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

}  // namespace builtins
}  // namespace tsql
