// The builtins on text with the server's argument conventions: LIKE, LEN,
// DATALENGTH, STR, SUBSTRING, LEFT, RIGHT, CHARINDEX, REPLACE, REPLICATE,
// CONCAT, REVERSE and ISNUMERIC.
#include "db/tsql/TsqlFunctionsInternal.h"
#include "db/tsql/TsqlSession.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace tsql {
namespace builtins {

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

namespace {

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

}  // namespace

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

}  // namespace builtins
}  // namespace tsql
