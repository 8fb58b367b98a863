// Translation of the server's SQL dialect into an engine's: built-in function
// calls, CAST and CONVERT with the conversions the server refuses, and the
// server's type names.
#include "db/tsql/TsqlTranslator.h"

#include <cctype>
#include <cstdlib>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tsql {
namespace detail {
namespace translator {

std::string Translator::typeName() {
    if (cur().kind != Tok::Ident && cur().kind != Tok::QIdent) syntax(cur());
    size_t i = p_;
    std::string ty = readTypeName(t_, i, stop_);
    p_ = i;
    return ty;
}

K Translator::kindOfType(const std::string& ty) {
    if (ty.find("CHAR") != std::string::npos || ty.find("TEXT") != std::string::npos ||
        ty.rfind("SYSNAME", 0) == 0 || ty.rfind("UNIQUEIDENTIFIER", 0) == 0)
        return K::Text;
    if (ty.find("DATE") != std::string::npos || ty.find("TIME") != std::string::npos) return K::Date;
    if (ty.find("BINARY") != std::string::npos) return K::Unknown;
    return K::Num;
}

void Translator::conversionAllowed(const E& x, const std::string& ty) {
    detail::checkType(ty);
    std::string from = x.type.substr(0, x.type.find('('));
    if (from.empty() && x.k == K::Date) from = "DATETIME";
    std::string to = ty.substr(0, ty.find('('));
    auto family = [](const std::string& b) {
        static const std::set<std::string> numbers = {"INT",   "INTEGER", "BIGINT",  "SMALLINT", "TINYINT",
                                                      "BIT",   "FLOAT",   "REAL",    "DECIMAL",  "NUMERIC",
                                                      "MONEY", "SMALLMONEY"};
        if (numbers.count(b)) return 'n';
        if (b == "DATETIME" || b == "SMALLDATETIME") return 'd';
        if (b == "DATE" || b == "TIME" || b == "DATETIME2") return 't';
        if (b == "UNIQUEIDENTIFIER") return 'g';
        return ' ';
    };
    char f = family(from), t = family(to);
    if (x.k == K::Null || f == ' ' || t == ' ') return;
    bool refused = (f == 'n' && t == 't') || (f == 't' && t == 'n') || (f == 'g') != (t == 'g') ||
                   (from == "DATE" && to == "TIME") || (from == "TIME" && to == "DATE");
    auto word = [](const std::string& b) { return b == "INTEGER" ? std::string("int") : lower(b); };
    if (refused)
        throw Error("Explicit conversion from data type " + word(from) + " to " + word(to) + " is not allowed.");
    if (f == 'd' && t == 'n') throw Error("Conversion of a datetime value to a number is not supported.");
}

bool Translator::namedVarchar(const E& x, const std::string& ty) {
    auto base = [](const std::string& t) { return t.substr(0, t.find('(')); };
    const std::string from = base(x.type), to = base(ty);
    const bool narrow = from == "VARCHAR" || from == "CHAR" || from == "TEXT";
    // Only a whole-number or bit type names the value it fails on this way.
    return narrow && (to == "INT" || to == "INTEGER" || to == "BIGINT" || to == "SMALLINT" || to == "TINYINT" ||
                      to == "BIT");
}

std::string Translator::moneyToInt(const E& x, const std::string& ty) const {
    bool money = x.type == "MONEY" || x.type == "SMALLMONEY";
    bool integer = ty == "INT" || ty == "INTEGER" || ty == "BIGINT" || ty == "SMALLINT" || ty == "TINYINT";
    // The whole form of ROUND's call (length, function, precision, scale),
    // which every engine's round takes.
    return money && integer ? call("tsql_round", x.sql + ", 0, 0, NULL, NULL") : x.sql;
}

const Translator::Ref* Translator::scopeTable(const E& column) const {
    const Ref* table = nullptr;
    for (const auto& r : scope_) {
        if (r.real.empty()) continue;
        bool match = column.colTable.empty() ? scope_.size() == 1
                                             : (r.alias.empty() ? r.name : r.alias) == column.colTable;
        if (match) table = &r;
    }
    return table;
}

bool Translator::isLargeObjectType(const std::string& ty) {
    return ty == "TEXT" || ty == "NTEXT" || ty == "IMAGE";
}

bool Translator::floatAsText(E& x, const std::string& ty, const std::string& style) {
    const std::string base = x.type.substr(0, x.type.find('('));
    if ((base != "FLOAT" && base != "REAL") || !isCharacterType(ty)) return false;
    // A style written as a number is checked here; another when it runs.
    char* end = nullptr;
    const long n = std::strtol(style.c_str(), &end, 10);
    if (!style.empty() && end && *end == '\0') {
        if (n == 3 || n == 126 || n == 128 || n == 129)
            throw Error("CONVERT of a float to a character string with style " + style + " is not supported.");
        if (n != 0 && n != 1 && n != 2)
            throw Error(style + " is not a valid style number when converting from float to a character string.");
    }
    x.sql = call("tsql_float_text", x.sql + ", " + style);
    x.k = K::Text;
    x.type = "VARCHAR";
    return true;
}

bool Translator::isCharacterType(const std::string& ty) {
    return ty.find("CHAR") != std::string::npos || ty == "TEXT" || ty == "NTEXT" || ty == "SYSNAME";
}

std::string Translator::typeWord(const E& e) {
    if (e.k == K::Null) return "NULL";
    if (!e.type.empty()) {
        std::string t = lower(e.type.substr(0, e.type.find('(')));
        return t == "integer" ? "int" : t;
    }
    return e.k == K::Date ? "datetime" : e.k == K::Text ? "varchar" : "int";
}

E Translator::function(const std::string& rawName, bool qualified) {
    std::string name = rawName;
    for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    size_t open = p_;
    size_t close = closeOf(open);
    E out;
    auto datePart = [&]() {
        ++p_;
        const Token& part = cur();
        if (part.kind != Tok::Ident && part.kind != Tok::String) syntax(part);
        // Date parts finer than the millisecond of the stored values.
        static const std::set<std::string> finer = {"microsecond", "mcs", "nanosecond", "ns"};
        if (finer.count(lower(part.text)))
            throw Error("The datepart " + lower(part.text) + " is not supported; the finest is millisecond.");
        std::string pn = sqlString(lower(part.text));
        ++p_;
        if (!isOp(cur(), ",")) syntax(cur());
        ++p_;
        auto rest = args(close);
        return std::make_pair(pn, rest);
    };
    if (qualified) {
        ++p_;
        auto a = args(close);
        out.sql = d_.dboCall(rawName, joinArgs(a));
        return out;
    }
    // TRY_CAST and TRY_CONVERT are CAST and CONVERT whose conversion
    // gives NULL for a value that does not convert (tsql_try_*).
    if (name == "CAST" || name == "TRY_CAST") {
        ++p_;
        size_t saved = stop_;
        stop_ = close;
        E x = expr(0);
        if (!isWord(cur(), "AS")) syntax(cur());
        ++p_;
        std::string ty = typeName();
        if (cur().kind != Tok::End) syntax(cur());
        stop_ = saved;
        conversionAllowed(x, ty);
        p_ = close + 1;
        floatAsText(x, ty, "0");
        out.sql = call(name == "CAST" ? "tsql_cast" : "tsql_try_cast",
                       moneyToInt(x, ty) + (namedVarchar(x, ty) ? ", 1, " : ", ") + sqlString(ty));
        out.k = kindOfType(ty);
        out.type = ty;
        return out;
    }
    if (name == "CONVERT" || name == "TRY_CONVERT") {
        ++p_;
        size_t saved = stop_;
        stop_ = close;
        std::string ty = typeName();
        stop_ = saved;
        if (!isOp(cur(), ",")) syntax(cur());
        ++p_;
        auto a = args(close);
        if (a.empty()) syntax(at(close));
        conversionAllowed(a[0], ty);
        if (a.size() <= 2 && floatAsText(a[0], ty, a.size() == 2 ? a[1].sql : "0")) a.resize(1);
        a[0].sql = moneyToInt(a[0], ty);
        bool timeStyle = a.size() == 2 && a[0].type.rfind("TIME", 0) == 0 && ty.find("CHAR") != std::string::npos;
        // A date's text in a style: its own styles (a text of the same form
        // keeps its text, as a character value ignores the style).
        bool dateStyle = a.size() == 2 && a[0].type == "DATE" && ty.find("CHAR") != std::string::npos;
        const bool plain = name == "CONVERT";
        // To a variable-length character type of a written length with no
        // style: the length goes as a number, so that a row's whole
        // number is written without the type being read apart again.
        const int length = a.size() == 1 ? detail::varcharLength(ty.c_str()) : -1;
        if (length >= 0)
            out.sql = call(plain ? "tsql_convert_varchar" : "tsql_try_convert_varchar",
                           a[0].sql + ", " + std::to_string(length) + ", " + sqlString(ty));
        else if (timeStyle)
            out.sql = call(plain ? "tsql_convert_time" : "tsql_try_convert_time", sqlString(ty) + ", " + joinArgs(a));
        else if (dateStyle)
            out.sql = call(plain ? "tsql_convert_date" : "tsql_try_convert_date", sqlString(ty) + ", " + joinArgs(a));
        else if (a.size() == 1 && namedVarchar(a[0], ty))
            // Without a style CONVERT converts as CAST does.
            out.sql = call(plain ? "tsql_cast" : "tsql_try_cast", a[0].sql + ", 1, " + sqlString(ty));
        else
            out.sql = call(plain ? "tsql_convert" : "tsql_try_convert", sqlString(ty) + ", " + joinArgs(a));
        out.k = kindOfType(ty);
        out.type = ty;
        // A date's or a number's text in a style takes the text collation,
        // as the server gives it the database's: an engine that carries the
        // date column's own collation into the text cannot compare it with
        // a text column otherwise.
        if (out.k == K::Text && a.size() == 2 && a[0].k != K::Text && !a[0].collated) {
            out.collation = d_.collation(Collation::Text);
            out.sql = "(" + out.sql + " COLLATE " + out.collation + ")";
            out.collated = true;
        }
        return out;
    }
    if (name == "DATEPART" || name == "DATEADD" || name == "DATEDIFF" || name == "DATENAME") {
        auto pa = datePart();
        out.sql = d_.call("tsql_" + lower(name), pa.first + (pa.second.empty() ? "" : ", ") + joinArgs(pa.second));
        out.k = name == "DATEADD" ? K::Date : (name == "DATENAME" ? K::Text : K::Num);
        return out;
    }
    ++p_;
    std::vector<E> a = args(close);
    if (name == "SUBSTRING") {
        if (a.size() != 3) throw Error("The substring function requires 3 argument(s).");
        for (size_t i = 0; i < a.size(); ++i) {
            // A bare NULL has no string type to take the substring of.
            // A character start or length is converted to int when it
            // runs; the large-object types (text, ntext, image) never
            // convert to int, so the server refuses them as it does a date.
            bool bad = i == 0 ? (isNumK(a[i].k) || a[i].k == K::Date || a[i].k == K::Null)
                              : a[i].k == K::Date || isLargeObjectType(a[i].type);
            if (bad)
                throw Error("Argument data type " + typeWord(a[i]) + " is invalid for argument " +
                            std::to_string(i + 1) + " of substring function.");
        }
    }
    if (name == "CHARINDEX") {
        // A case-sensitive collation given to either text compares case.
        for (const E& x : a)
            if (x.collation == d_.collation(Collation::Case)) {
                out.sql = call("tsql_charindex_cs", joinArgs(a));
                out.k = K::Num;
                return out;
            }
    }
    if (name == "DATALENGTH" && a.size() == 1 && a[0].k == K::Column && !a[0].colName.empty()) {
        if (const Ref* table = scopeTable(a[0])) {
            out.sql = call("tsql_datalength",
                           a[0].sql + ", 0, " + sqlString(table->real) + ", " + sqlString(a[0].colName));
            out.k = K::Num;
            return out;
        }
    }
    if (name == "DATALENGTH" && a.size() == 1) {
        // Bytes of the declared type: one per character for char and
        // varchar, two for the national types (the library's columns).
        const std::string& ty = a[0].type;
        bool single = !ty.empty() && ty[0] != 'N' && (ty.find("CHAR") != std::string::npos || ty.rfind("TEXT", 0) == 0);
        out.sql = call("tsql_datalength", a[0].sql + ", " + (single ? "1" : "2"));
        out.k = K::Num;
        return out;
    }
    if (name == "ROUND" && (a.size() == 2 || a.size() == 3)) {
        // The result keeps the argument's type: a numeric(p, s) that
        // cannot hold the rounded value overflows.
        std::string p = "NULL", sc = "NULL";
        const std::string& ty = a[0].type;
        if (ty.rfind("NUMERIC(", 0) == 0 || ty.rfind("DECIMAL(", 0) == 0) {
            size_t open = ty.find('('), comma = ty.find(','), close = ty.find(')');
            p = ty.substr(open + 1, (comma == std::string::npos ? close : comma) - open - 1);
            sc = comma == std::string::npos ? "0" : ty.substr(comma + 1, close - comma - 1);
        }
        out.sql = call("tsql_round",
                       a[0].sql + ", " + a[1].sql + ", " + (a.size() == 3 ? a[2].sql : "0") + ", " + p + ", " + sc);
        out.k = K::Num;
        out.type = ty;
        return out;
    }
    if (name == "ISNULL" && a.size() == 2 && a[0].k == K::Column && !a[0].colName.empty()) {
        // A column of a table of this SELECT's FROM clause: the second
        // argument takes the column's type when it is used.
        if (const Ref* table = scopeTable(a[0])) {
            out.sql = call("tsql_isnull",
                           a[0].sql + ", " + a[1].sql + ", " + sqlString(table->real) + ", " + sqlString(a[0].colName));
            return out;
        }
    }
    if (name == "ISNULL" && a.size() == 2 && !a[0].type.empty() && a[0].k != K::Column) {
        // The result has the type of the first argument: the second is
        // converted to it (a conversion error when it cannot be).
        out.sql = call("ifnull", a[0].sql + ", " + call("tsql_cast", a[1].sql + ", " + sqlString(a[0].type)));
        out.k = a[0].k;
        out.type = a[0].type;
        return out;
    }
    if (name == "ERROR_NUMBER" || name == "ERROR_SEVERITY" || name == "ERROR_STATE" || name == "ERROR_LINE" ||
        name == "XACT_STATE" || name == "ERROR_MESSAGE" || name == "ERROR_PROCEDURE") {
        // The error of the CATCH block running and the transaction's state:
        // the runner's own values, as @@ERROR is.
        if (!a.empty()) throw Error("The " + lower(name) + " function requires 0 argument(s).");
        const bool text = name == "ERROR_MESSAGE" || name == "ERROR_PROCEDURE";
        const std::string key = "tsql_" + lower(name);
        if (text) {
            out.sql = d_.typedVariable(key, krdb::engine::Dialect::Storage::Text);
            out.k = K::Text;
            out.type = name == "ERROR_MESSAGE" ? "NVARCHAR(4000)" : "NVARCHAR(128)";
        } else {
            out.sql = d_.typedVariable(key, krdb::engine::Dialect::Storage::Integer);
            out.k = K::Num;
        }
        return out;
    }
    if (name == "DATETIME2FROMPARTS" || name == "SMALLDATETIMEFROMPARTS" || name == "DATETIMEOFFSETFROMPARTS")
        throw Error(name + " is not supported; build the value with DATETIMEFROMPARTS, or CONVERT of its text.");
    if (name == "DATEFROMPARTS" || name == "DATETIMEFROMPARTS" || name == "TIMEFROMPARTS") {
        // Each part is an int (a text converted as one, NULL giving NULL);
        // TIMEFROMPARTS's precision is a constant the server knows when it
        // compiles the call, as the type's scale.
        const bool time = name == "TIMEFROMPARTS";
        const size_t want = name == "DATEFROMPARTS" ? 3 : time ? 5 : 7;
        if (a.size() != want)
            throw Error("The " + lower(name) + " function requires " + std::to_string(want) + " argument(s).");
        std::string list;
        for (size_t i = 0; i < a.size(); ++i) {
            if (time && i + 1 == a.size()) {
                const Token& scale = at(close - 1);
                if (scale.kind != Tok::Number || !isOp(at(close - 2), ",") ||
                    scale.text.find_first_not_of("0123456789") != std::string::npos)
                    throw Error("Scale argument is not valid. Valid expressions for data type time scale argument are "
                                "integer constants and constant expressions.");
                if (scale.text.size() > 1 || scale.text[0] > '7')
                    throw Error("Specified scale " + scale.text + " is invalid.");
                list += ", " + scale.text;
                out.type = "TIME(" + scale.text + ")";
                continue;
            }
            list += (i ? ", " : "") + call("tsql_cast", a[i].sql + ", 'INT'");
        }
        out.sql = d_.call("tsql_" + lower(name), list);
        out.k = K::Date;
        if (!time) out.type = name == "DATEFROMPARTS" ? "DATE" : "DATETIME";
        return out;
    }
    if (name == "ISDATE") {
        // 1 where the value, as a text, reads as a datetime; 0 otherwise, NULL too.
        if (a.size() != 1) throw Error("The isdate function requires 1 argument(s).");
        if (a[0].k == K::Date) throw Error("Argument data type " + typeWord(a[0]) + " is invalid for argument 1 of isdate function.");
        out.sql = "CASE WHEN " + call("tsql_try_cast", call("tsql_cast", a[0].sql + ", 'NVARCHAR(4000)'") + ", 'DATETIME'") +
                  " IS NULL THEN 0 ELSE 1 END";
        out.k = K::Num;
        return out;
    }
    if (name == "STUFF") {
        // STUFF(text, start, length, replacement): the text with length
        // characters from start replaced; NULL for a start before the
        // first character or past the last (trailing blanks count) or a
        // negative length; a NULL replacement only deletes.
        if (a.size() != 4) throw Error("The stuff function requires 4 argument(s).");
        const std::string& s = a[0].sql;
        const std::string st = "(" + a[1].sql + ")", ln = "(" + a[2].sql + ")";
        const std::string text = call("tsql_cast", s + ", 'NVARCHAR(MAX)'");
        out.sql = "CASE WHEN " + st + " < 1 OR " + ln + " < 0 OR " + st + " > " +
                  call("tsql_len", d_.concat(text, "'x'")) + " - 1 THEN NULL ELSE " +
                  d_.concat(d_.concat(call("tsql_left", text + ", " + st + " - 1"), "COALESCE(" + a[3].sql + ", '')"),
                            call("tsql_substring", text + ", " + st + " + " + ln + ", 2147483647")) +
                  " END";
        out.k = K::Text;
        out.type = a[0].type.empty() || a[0].type[0] == 'N' || (!a[3].type.empty() && a[3].type[0] == 'N')
                       ? "NVARCHAR" : "VARCHAR";
        return out;
    }
    if (name == "IIF") {
        // The server's shorthand for a CASE of one condition, on every
        // engine (not every one has the function).
        if (a.size() != 3) throw Error("The iif function requires 3 argument(s).");
        std::vector<E> results{a[1], a[2]};
        return caseOf("CASE", {a[0].sql}, results, true);
    }
    if (name == "SCOPE_IDENTITY") {
        if (!a.empty()) throw Error("The scope_identity function requires 0 argument(s).");
        out.sql = d_.typedVariable("tsql_scope_identity", krdb::engine::Dialect::Storage::Integer);
        out.k = K::Num;
        return out;
    }
    struct Map { const char* to; K k; };
    static const std::unordered_map<std::string, Map> simple = {
        {"LEN", {"tsql_len", K::Num}},          {"DATALENGTH", {"tsql_datalength", K::Num}},
        {"GETDATE", {"tsql_getdate", K::Date}}, {"GETUTCDATE", {"tsql_getutcdate", K::Date}},
        {"SYSDATETIME", {"tsql_getdate", K::Date}}, {"SYSUTCDATETIME", {"tsql_getutcdate", K::Date}},
        {"CHECKSUM", {"tsql_checksum", K::Num}}, {"BINARY_CHECKSUM", {"tsql_checksum", K::Num}},
        {"STR", {"tsql_str", K::Text}},         {"LTRIM", {"ltrim", K::Text}},
        {"RTRIM", {"rtrim", K::Text}},          {"UPPER", {"upper", K::Text}},
        {"LOWER", {"lower", K::Text}},          {"SUBSTRING", {"tsql_substring", K::Text}},
        {"RIGHT", {"tsql_right", K::Text}},     {"LEFT", {"tsql_left", K::Text}},
        {"CHARINDEX", {"tsql_charindex", K::Num}}, {"REPLACE", {"tsql_replace", K::Text}},
        {"REPLICATE", {"tsql_replicate", K::Text}}, {"SPACE", {"tsql_space", K::Text}},
        {"CONCAT", {"tsql_concat", K::Text}},   {"NEWID", {"tsql_newid", K::Text}},
        {"OBJECT_ID", {"tsql_object_id", K::Num}},
        {"YEAR", {"tsql_year", K::Num}},        {"MONTH", {"tsql_month", K::Num}},
        {"DAY", {"tsql_day", K::Num}},          {"ISNUMERIC", {"tsql_isnumeric", K::Num}},
        {"CEILING", {"tsql_ceiling", K::Num}},  {"FLOOR", {"tsql_floor", K::Num}},
        {"POWER", {"tsql_power", K::Num}},      {"SIGN", {"sign", K::Num}},
        {"ABS", {"abs", K::Num}},               {"ROUND", {"tsql_round", K::Num}},
        {"COUNT", {"count", K::Num}},           {"COUNT_BIG", {"count", K::Num}},
        {"SUM", {"sum", K::Num}},               {"AVG", {"tsql_avg", K::Num}},
        {"ISNULL", {"ifnull", K::Unknown}},     {"COALESCE", {"coalesce", K::Unknown}},
        {"NULLIF", {"nullif", K::Unknown}},     {"MAX", {"max", K::Unknown}},
        {"MIN", {"min", K::Unknown}},
        {"REVERSE", {"tsql_reverse", K::Text}}, {"CHAR", {"char", K::Text}},
        {"NCHAR", {"char", K::Text}},           {"ASCII", {"unicode", K::Num}},
        {"UNICODE", {"unicode", K::Num}},
    };
    auto it = simple.find(name);
    if (it == simple.end())
        throw Error("'" + rawName + "' is not a recognized built-in function name.");
    if (name == "ISNULL" && a.size() != 2)
        throw Error("The isnull function requires 2 argument(s).");
    out.sql = call(it->second.to, joinArgs(a));
    out.k = it->second.k;
    // The character type of a text function's result where the server's
    // is known (DATALENGTH counts its bytes): SPACE and STR give varchar;
    // the others their text argument's type, REPLACE the national one when
    // any argument is national.
    if (name == "SPACE" || name == "STR") {
        out.type = "VARCHAR";
    } else if (out.k == K::Text && !a.empty() && isCharacterType(a[0].type) &&
               (name == "REPLICATE" || name == "LEFT" || name == "RIGHT" || name == "SUBSTRING" || name == "UPPER" ||
                name == "LOWER" || name == "LTRIM" || name == "RTRIM" || name == "REVERSE" || name == "REPLACE")) {
        out.type = a[0].type;
        if (name == "REPLACE")
            for (const E& x : a)
                if (!x.type.empty() && x.type[0] == 'N') out.type = "NVARCHAR";
    }
    // A text function keeps the collation its text argument was given.
    if (out.k == K::Text && !a.empty() && a[0].collated) {
        out.sql = "(" + out.sql + " COLLATE " + a[0].collation + ")";
        out.collated = true;
        out.collation = a[0].collation;
    }
    if (out.k == K::Unknown && !a.empty() && (name == "ISNULL" || name == "COALESCE" || name == "NULLIF"))
        out.k = a[0].k == K::Column ? K::Unknown : a[0].k;
    if ((name == "COUNT" || name == "SUM" || name == "MAX" || name == "MIN" || name == "AVG") && a.size() != 1)
        throw Error("The " + lower(name) + " function requires 1 argument(s).");
    return out;
}

}  // namespace translator

std::string readTypeName(const std::vector<Token>& t, size_t& i, size_t e) {
    auto upper = [](std::string x) {
        for (auto& c : x) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return x;
    };
    auto word = [&](size_t k) { return k < e ? upper(t[k].text) : std::string(); };
    // The system types may be named with their schema: sys.datetime.
    if ((t[i].kind == Tok::Ident || t[i].kind == Tok::QIdent) && word(i) == "SYS" && i + 2 < e && isOp(t[i + 1], "."))
        i += 2;
    if (i >= e || (t[i].kind != Tok::Ident && t[i].kind != Tok::QIdent))
        throw Error("Incorrect syntax near '" + (i < e ? t[i].text : std::string("end of text")) + "': a type name was expected.");
    std::string ty = word(i);
    ++i;
    if (ty == "DOUBLE" && word(i) == "PRECISION") {
        ty = "FLOAT";
        ++i;
    }
    if ((ty == "CHARACTER" || ty == "CHAR" || ty == "NCHAR" || ty == "NATIONAL") && word(i) == "VARYING") {
        ty = ty == "CHARACTER" || ty == "CHAR" ? "VARCHAR" : "NVARCHAR";
        ++i;
    }
    if (i < e && isOp(t[i], "(")) {
        size_t c = closeParen(t, i, e);
        if (c >= e) throw Error("Incorrect syntax: missing ')' after the type " + ty + ".");
        ty += "(";
        for (size_t k = i + 1; k < c; ++k) ty += t[k].kind == Tok::Ident ? t[k].up : t[k].text;
        ty += ")";
        i = c + 1;
    }
    return ty;
}

Dialect::Storage storageOf(const std::string& ty) {
    using Storage = Dialect::Storage;
    if (ty.find("CHAR") != std::string::npos || ty == "TEXT" || ty == "NTEXT" || ty == "SYSNAME" ||
        ty == "UNIQUEIDENTIFIER" || ty == "XML")
        return Storage::Text;
    if (ty == "INT" || ty == "INTEGER" || ty == "BIGINT" || ty == "SMALLINT" || ty == "TINYINT" || ty == "BIT")
        return Storage::Integer;
    if (ty == "DATETIME" || ty == "DATETIME2" || ty == "DATE" || ty == "SMALLDATETIME" || ty == "TIME")
        return Storage::Text;
    if (ty == "FLOAT" || ty == "REAL" || ty == "DECIMAL" || ty == "NUMERIC" || ty == "MONEY" || ty == "SMALLMONEY")
        return Storage::Real;
    if (ty.find("BINARY") != std::string::npos || ty == "IMAGE") return Storage::Blob;
    throw Error("Column type '" + ty + "' is not supported.");
}

std::string columnTypeDecl(const std::string& ty, const Dialect& d) {
    const Dialect::Storage s = storageOf(ty);
    const std::string collate = std::string(" COLLATE ") + d.collation(Dialect::Collation::Text);
    if (ty.find("CHAR") != std::string::npos) return d.characterColumnType(ty) + collate;
    // Dates are stored as their texts, compared as the column's own collation says.
    if (s == Dialect::Storage::Text && ty.find("DATE") == std::string::npos && ty != "TIME")
        return d.columnType(s) + collate;
    return d.columnType(s);
}

}  // namespace detail
}  // namespace tsql
