// The text, number and other builtins on PostgreSQL; see PgBuiltins.h.
// Each gives the answers of its body on tsql::Value (db/tsql/TsqlFunctions*.cpp)
// for the types the server holds: the layer passes texts, whole numbers and
// floats where the embedded engine takes any value, so a builtin is one body
// on the types it reads (its core) and an overload per other type its
// arguments come in, which reads them as the core takes them (a number
// written as the layer writes it as text, a text read as a count as the
// embedded engine reads it). An argument of no type (a NULL, a bound
// parameter the server cannot type) resolves to the text overload, as the
// server prefers texts for it. Bodies that search or compare texts name the
// byte collation, since the text columns' nondeterministic one refuses
// substring searches.
#include "db/tsql/dialect/postgres/PgBuiltins.h"

#include <cstddef>
#include <string>
#include <vector>

namespace krdb {
namespace engine {
namespace postgres {

namespace {

// How one argument of a builtin may be declared: the first form is the
// type the core body takes; read turns the argument ($) into it.
struct Form {
    const char* type;
    const char* read;
};
using Kind = std::vector<Form>;

// A text argument: a number is written as toText writes it.
const Kind kText = {{"text", "$"}, {"bigint", "$::text"}, {"double precision", "tsql.real_text($)"}};
// A count, read as the embedded engine reads one (leading digits of a text,
// a float truncated).
const Kind kCount = {{"bigint", "$"}, {"double precision", "tsql.int_of($)"}, {"text", "tsql.int_of($)"}};
// An int argument converted as CAST to int converts it (SUBSTRING's start
// and length): a text that is no whole number or a value beyond int fails.
const Kind kInt = {{"bigint", "$"}, {"double precision", "tsql.int_arg($)"}, {"text", "tsql.int_arg($)"}};

struct Builtin {
    const char* name;
    std::vector<const char*> parameters;  // the core's parameter names
    std::vector<const Kind*> kinds;
    const char* returns;
    const char* attributes;  // language and the rest, as CREATE FUNCTION takes them
    const char* body;
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The core, then one overload for each other choice of declared types.
void addOverloads(const Builtin& b, std::vector<std::string>& out) {
    const std::string name = std::string("tsql.") + b.name;
    std::string core;
    for (size_t i = 0; i < b.kinds.size(); ++i)
        core += std::string(i ? ", " : "") + b.parameters[i] + " " + (*b.kinds[i])[0].type;
    out.push_back("CREATE OR REPLACE FUNCTION " + name + "(" + core + ") RETURNS " + b.returns + " " +
                  b.attributes + " AS $f$" + b.body + "$f$");
    std::vector<size_t> choice(b.kinds.size(), 0);
    for (;;) {
        size_t i = 0;
        while (i < choice.size() && ++choice[i] == b.kinds[i]->size()) choice[i++] = 0;
        if (i == choice.size()) break;  // every choice made; back at the core
        std::string types, reads;
        for (size_t k = 0; k < choice.size(); ++k) {
            const Form& f = (*b.kinds[k])[choice[k]];
            types += std::string(k ? ", " : "") + f.type;
            reads += std::string(k ? ", " : "") + replaced(f.read, "$", "$" + std::to_string(k + 1));
        }
        out.push_back("CREATE OR REPLACE FUNCTION " + name + "(" + types + ") RETURNS " + b.returns +
                      " LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$SELECT " + name + "(" + reads + ")$f$");
    }
}

constexpr const char* kPureSql = "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE";
constexpr const char* kPurePl = "LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE";

// ASCII and Latin-1 capitals and their small letters (not the sign x): the
// case folding of the layer's case-blind searches.
#define KR_CAPITALS                                                                                             \
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C0\u00C1\u00C2\u00C3\u00C4\u00C5\u00C6\u00C7\u00C8\u00C9\u00CA\u00CB\u00CC" \
    "\u00CD\u00CE\u00CF\u00D0\u00D1\u00D2\u00D3\u00D4\u00D5\u00D6\u00D8\u00D9\u00DA\u00DB\u00DC\u00DD\u00DE"
#define KR_SMALL                                                                                                \
    "abcdefghijklmnopqrstuvwxyz\u00E0\u00E1\u00E2\u00E3\u00E4\u00E5\u00E6\u00E7\u00E8\u00E9\u00EA\u00EB\u00EC" \
    "\u00ED\u00EE\u00EF\u00F0\u00F1\u00F2\u00F3\u00F4\u00F5\u00F6\u00F8\u00F9\u00FA\u00FB\u00FC\u00FD\u00FE"

// Readings of one value as another type, which the overloads use.
std::vector<std::string> readings() {
    return {
        // A float as the layer writes it as text: whole values below 1e15
        // without a fraction, others with 15 significant digits (%.15g).
        // The server's float to numeric conversion keeps 15 digits.
        "CREATE OR REPLACE FUNCTION tsql.real_text(v double precision) RETURNS text " + std::string(kPureSql) +
            " AS $f$SELECT CASE WHEN v = 'NaN' THEN 'nan' WHEN v = 'Infinity' THEN 'inf'"
            " WHEN v = '-Infinity' THEN '-inf' WHEN v = trunc(v) AND abs(v) < 1e15 THEN trunc(v)::numeric::text"
            " WHEN abs(v) >= 1e15 OR abs(v) < 1e-4 THEN regexp_replace(btrim(to_char(v::numeric,"
            " '9.99999999999999EEEE')), '\\.?0*e', 'e')"
            " ELSE rtrim(rtrim(v::numeric::text, '0'), '.') END$f$",
        // A count as the embedded engine reads one: a float truncated (NaN
        // 0), a text by its leading digits after blanks and a sign (0 when
        // none); bounded to 64 bits.
        "CREATE OR REPLACE FUNCTION tsql.int_of(v double precision) RETURNS bigint " + std::string(kPureSql) +
            " AS $f$SELECT CASE WHEN v = 'NaN' THEN 0 WHEN v <= -9223372036854775808 THEN -9223372036854775808"
            " WHEN v >= 9223372036854775807 THEN 9223372036854775807 ELSE trunc(v)::bigint END$f$",
        "CREATE OR REPLACE FUNCTION tsql.int_of(v text) RETURNS bigint " + std::string(kPureSql) +
            " AS $f$SELECT CASE WHEN m IS NULL THEN 0 ELSE greatest(least(m::numeric, 9223372036854775807),"
            " -9223372036854775808)::bigint END"
            " FROM (SELECT substring(v COLLATE \"C\" from '^[[:space:]]*([-+]?[0-9]+)') AS m) AS d$f$",
        // CHAR and NCHAR: the server's texts cannot hold the character 0,
        // so it is refused by name rather than cut or answered otherwise.
        "CREATE OR REPLACE FUNCTION tsql.chr(c bigint) RETURNS text " + std::string(kPurePl) +
            " AS $f$BEGIN IF c = 0 THEN RAISE EXCEPTION 'CHAR(0) and NCHAR(0) are not supported on the server"
            " engine: its texts cannot hold the character 0.'; END IF; RETURN chr(c::int); END$f$",
        // A value converted to int as CAST converts it.
        "CREATE OR REPLACE FUNCTION tsql.int_arg(v double precision) RETURNS bigint " + std::string(kPurePl) +
            " STRICT AS $f$BEGIN IF v = 'NaN' OR v < -2147483648 OR v > 2147483647 THEN RAISE EXCEPTION"
            " 'Arithmetic overflow error converting expression to data type int.'; END IF;"
            " RETURN trunc(v)::bigint; END$f$",
        "CREATE OR REPLACE FUNCTION tsql.int_arg(v text) RETURNS bigint " + std::string(kPurePl) +
            " STRICT AS $f$DECLARE t text COLLATE \"C\" := btrim(v COLLATE \"C\", E' \\t\\n\\r\\f\\v'); x numeric;"
            " BEGIN IF t = '' THEN RETURN 0; END IF;"
            " IF t ~ '^[-+]?[0-9]+$' THEN x := t::numeric; END IF;"
            " IF x IS NULL OR x < -9223372036854775808 OR x > 9223372036854775807 THEN RAISE EXCEPTION"
            " 'Conversion failed when converting the nvarchar value ''%'' to data type int.', v; END IF;"
            " IF x < -2147483648 OR x > 2147483647 THEN RAISE EXCEPTION"
            " 'Arithmetic overflow error converting expression to data type int.'; END IF;"
            " RETURN x; END$f$",
        // A text read as a number: whole (NULL when it is none, or beyond
        // 64 bits), or a float (the server's conversion error when none).
        "CREATE OR REPLACE FUNCTION tsql.whole_of(v text) RETURNS bigint " + std::string(kPureSql) +
            " AS $f$SELECT CASE WHEN t = '' THEN 0 WHEN t ~ '^[-+]?[0-9]+$' THEN CASE WHEN t::numeric"
            " BETWEEN -9223372036854775808 AND 9223372036854775807 THEN t::numeric::bigint END END"
            " FROM (SELECT btrim(v COLLATE \"C\", E' \\t\\n\\r\\f\\v') AS t) AS d$f$",
        "CREATE OR REPLACE FUNCTION tsql.float_of(v text) RETURNS double precision " + std::string(kPurePl) +
            " STRICT AS $f$DECLARE t text COLLATE \"C\" := btrim(v COLLATE \"C\", E' \\t\\n\\r\\f\\v');"
            " BEGIN IF t = '' THEN RETURN 0; END IF;"
            " IF t ~ '^[-+]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][-+]?[0-9]+)?$' THEN RETURN t::double precision;"
            " END IF; RAISE EXCEPTION"
            " 'Conversion failed when converting the nvarchar value ''%'' to data type float.', v; END$f$",
        // A text read as a float the way the embedded engine reads one where
        // it wants a float: its leading decimal number, 0 when none.
        "CREATE OR REPLACE FUNCTION tsql.real_of(v text) RETURNS double precision " + std::string(kPureSql) +
            " AS $f$SELECT coalesce(substring(v COLLATE \"C\" from"
            " '^[[:space:]]*([-+]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][-+]?[0-9]+)?)')::double precision, 0)$f$",
        "CREATE OR REPLACE FUNCTION tsql.fold(v text) RETURNS text " + std::string(kPureSql) +
            " AS $f$SELECT translate(v, '" KR_CAPITALS "', '" KR_SMALL "')$f$",
    };
}

// CHARINDEX's body: the needle's first place at or after start (from 1),
// 0 when none or the needle is empty. FOLD is the case folding, if any.
constexpr const char* kCharIndexBody =
    "SELECT CASE WHEN octet_length(needle) = 0 OR greatest(start, 1) > length(hay) THEN 0"
    " ELSE coalesce(nullif(strpos(substr(FOLD(hay) COLLATE \"C\", greatest(start, 1)::int),"
    " FOLD(needle) COLLATE \"C\"), 0) + greatest(start, 1)::int - 1, 0) END";

std::vector<Builtin> textFunctions() {
    static const std::string folded = replaced(kCharIndexBody, "FOLD", "tsql.fold");
    static const std::string exact = replaced(kCharIndexBody, "FOLD", "");
    return {
        // Trailing blanks are not counted.
        {"len", {"s"}, {&kText}, "bigint", kPureSql, "SELECT length(rtrim(s, ' '))::bigint"},
        // The length is read as a count; it is an int: one beyond
        // overflows, also beside a NULL text.
        {"left", {"s", "n"}, {&kText, &kCount}, "text", kPurePl,
         "BEGIN IF n NOT BETWEEN -2147483648 AND 2147483647 THEN RAISE EXCEPTION"
         " 'Arithmetic overflow error converting expression to data type int.'; END IF;"
         " IF s IS NULL OR n IS NULL THEN RETURN NULL; END IF; IF n < 0 THEN RAISE EXCEPTION"
         " 'Invalid length parameter passed to the left or right function.'; END IF;"
         " RETURN left(s, n::int); END"},
        {"right", {"s", "n"}, {&kText, &kCount}, "text", kPurePl,
         "BEGIN IF n NOT BETWEEN -2147483648 AND 2147483647 THEN RAISE EXCEPTION"
         " 'Arithmetic overflow error converting expression to data type int.'; END IF;"
         " IF s IS NULL OR n IS NULL THEN RETURN NULL; END IF; IF n < 0 THEN RAISE EXCEPTION"
         " 'Invalid length parameter passed to the left or right function.'; END IF;"
         " RETURN right(s, n::int); END"},
        // Start and length beyond int overflow even beside a NULL.
        {"substring", {"s", "start", "n"}, {&kText, &kInt, &kInt}, "text", kPurePl,
         "BEGIN IF start NOT BETWEEN -2147483648 AND 2147483647 OR n NOT BETWEEN -2147483648 AND 2147483647"
         " THEN RAISE EXCEPTION 'Arithmetic overflow error converting expression to data type int.'; END IF;"
         " IF s IS NULL OR start IS NULL OR n IS NULL THEN RETURN NULL; END IF;"
         " IF n < 0 THEN RAISE EXCEPTION 'Invalid length parameter passed to the substring function.'; END IF;"
         " RETURN substr(s, start::int, n::int); END"},
        {"charindex", {"needle", "hay", "start"}, {&kText, &kText, &kCount}, "bigint", kPureSql, folded.c_str()},
        {"charindex", {"needle", "hay"}, {&kText, &kText}, "bigint", kPureSql, "SELECT tsql.charindex(needle, hay, 1)"},
        {"charindex_cs", {"needle", "hay", "start"}, {&kText, &kText, &kCount}, "bigint", kPureSql, exact.c_str()},
        {"charindex_cs", {"needle", "hay"}, {&kText, &kText}, "bigint", kPureSql,
         "SELECT tsql.charindex_cs(needle, hay, 1)"},
        // The search text matched with ASCII letters case-blind, left to
        // right, as the server's default collation matches it.
        {"replace", {"s", "f", "t"}, {&kText, &kText, &kText}, "text", kPurePl,
         "DECLARE hay text COLLATE \"C\" := translate(s COLLATE \"C\", 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz');"
         " needle text COLLATE \"C\" := translate(f COLLATE \"C\", 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz');"
         " out text := ''; i int := 1; p int; BEGIN"
         " IF s IS NULL OR f IS NULL OR t IS NULL THEN RETURN NULL; END IF;"
         " IF octet_length(f) = 0 THEN RETURN s; END IF;"
         " LOOP p := strpos(substr(hay, i), needle); EXIT WHEN p = 0;"
         " out := out || substr(s, i, p - 1) || t; i := i + p - 1 + length(f); END LOOP;"
         " RETURN out || substr(s, i); END"},
        // A negative count gives NULL; the text grows to about a million bytes at most.
        {"replicate", {"s", "n"}, {&kText, &kCount}, "text", kPureSql,
         "SELECT CASE WHEN n < 0 THEN NULL ELSE repeat(s, least(n, CASE WHEN octet_length(s) = 0 THEN 0"
         " ELSE ceil(1000000.0 / octet_length(s)) END)::int) END"},
        {"space", {"n"}, {&kCount}, "text", kPureSql, "SELECT tsql.replicate(' ', n)"},
        {"reverse", {"s"}, {&kText}, "text", kPureSql, "SELECT reverse(s)"},
    };
}

// CEILING, FLOOR, POWER, ROUND: a whole number stays one, a float stays a
// float; a text is read as a number first (numeric answer: whole or not).
std::vector<std::string> mathFunctions() {
    std::vector<std::string> out;
    auto add = [&](const std::string& signature, const char* returns, const char* attributes,
                   const std::string& body) {
        out.push_back("CREATE OR REPLACE FUNCTION tsql." + signature + " RETURNS " + returns + " " + attributes +
                      " AS $f$" + body + "$f$");
    };
    for (const char* f : {"ceiling", "floor"}) {
        const std::string fn = f;
        add(fn + "(x bigint)", "bigint", kPureSql, "SELECT x");
        add(fn + "(x integer)", "bigint", kPureSql, "SELECT x::bigint");
        add(fn + "(x double precision)", "double precision", kPureSql,
            std::string("SELECT ") + (fn == "ceiling" ? "ceil" : "floor") + "(x)");
        add(fn + "(x text)", "numeric", kPureSql,
            "SELECT coalesce(tsql." + fn + "(tsql.whole_of(x))::numeric, tsql." + fn + "(tsql.float_of(x))::numeric)");
    }
    // POWER: the exponent is read as a float; a whole base gives the
    // power truncated to a whole number.
    add("power(x double precision, y double precision)", "double precision", kPureSql, "SELECT power(x, y)");
    add("power(x bigint, y double precision)", "bigint", kPureSql, "SELECT trunc(power(x::double precision, y))::bigint");
    add("power(x integer, y double precision)", "bigint", kPureSql, "SELECT tsql.power(x::bigint, y)");
    add("power(x text, y double precision)", "numeric", kPureSql,
        "SELECT coalesce(tsql.power(tsql.whole_of(x), y)::numeric, tsql.power(tsql.float_of(x), y)::numeric)");
    for (const char* x : {"double precision", "bigint", "integer", "text"})
        add(std::string("power(x ") + x + ", y text)", x == std::string("double precision") ? "double precision"
                                                        : x == std::string("text")           ? "numeric"
                                                                                             : "bigint",
            kPureSql, "SELECT tsql.power(x, tsql.float_of(y))");
    // ROUND(x, length, function, precision, scale): half away from zero, or
    // truncated when function is not 0, on the float; a numeric(precision,
    // scale) argument overflows when the result needs more integer digits
    // than it holds.
    add("round(x double precision, d double precision, f double precision, p double precision, sc double precision)",
        "double precision", kPurePl,
        "DECLARE m double precision; y double precision; r double precision; BEGIN"
        " IF x IS NULL OR d IS NULL THEN RETURN NULL; END IF;"
        " m := power(10::double precision, tsql.int_of(d)::int); y := x * m;"
        " IF f IS NOT NULL AND tsql.int_of(f) <> 0 THEN y := trunc(y);"
        " ELSE y := trunc(y) + sign(y) * CASE WHEN abs(y - trunc(y)) >= 0.5 THEN 1 ELSE 0 END; END IF;"
        " r := y / m;"
        " IF p IS NOT NULL AND sc IS NOT NULL AND abs(r) >= power(10::double precision, tsql.int_of(p) - tsql.int_of(sc))"
        " THEN RAISE EXCEPTION 'Arithmetic overflow error converting expression to data type numeric.'; END IF;"
        " RETURN r; END");
    const std::string rest = "d double precision, f double precision, p double precision, sc double precision";
    add("round(x bigint, " + rest + ")", "bigint", "LANGUAGE sql IMMUTABLE PARALLEL SAFE",
        "SELECT trunc(tsql.round(x::double precision, d, f, p, sc))::bigint");
    add("round(x integer, " + rest + ")", "bigint", "LANGUAGE sql IMMUTABLE PARALLEL SAFE",
        "SELECT tsql.round(x::bigint, d, f, p, sc)");
    add("round(x text, " + rest + ")", "numeric", "LANGUAGE sql IMMUTABLE PARALLEL SAFE",
        "SELECT coalesce(tsql.round(tsql.whole_of(x), d, f, p, sc)::numeric,"
        " tsql.round(tsql.float_of(x), d, f, p, sc)::numeric)");
    // A length written as a text: read as a count.
    const std::string textLength = "d text, f double precision, p double precision, sc double precision";
    for (const char* x : {"double precision", "bigint", "integer", "text"})
        add(std::string("round(x ") + x + ", " + textLength + ")",
            x == std::string("double precision") ? "double precision"
            : x == std::string("text")           ? "numeric"
                                                 : "bigint",
            "LANGUAGE sql IMMUTABLE PARALLEL SAFE", "SELECT tsql.round(x, tsql.int_of(d)::double precision, f, p, sc)");
    return out;
}

// AVG with the server's types: of whole numbers a whole number (the sum
// divided, truncated), of floats a float; texts are read as floats.
std::vector<std::string> aggregates() {
    return {
        "CREATE OR REPLACE FUNCTION tsql.avg_step(s bigint[], v bigint) RETURNS bigint[] " + std::string(kPureSql) +
            " AS $f$SELECT ARRAY[s[1] + v, s[2] + 1]$f$",
        "CREATE OR REPLACE FUNCTION tsql.avg_step(s bigint[], v integer) RETURNS bigint[] " + std::string(kPureSql) +
            " AS $f$SELECT ARRAY[s[1] + v, s[2] + 1]$f$",
        "CREATE OR REPLACE FUNCTION tsql.avg_end(s bigint[]) RETURNS bigint " + std::string(kPureSql) +
            " AS $f$SELECT CASE WHEN s[2] = 0 THEN NULL ELSE s[1] / s[2] END$f$",
        "CREATE OR REPLACE FUNCTION tsql.avg_step(s double precision[], v double precision) RETURNS double precision[] " +
            std::string(kPureSql) + " AS $f$SELECT ARRAY[s[1] + v, s[2] + 1]$f$",
        "CREATE OR REPLACE FUNCTION tsql.avg_end(s double precision[]) RETURNS double precision " +
            std::string(kPureSql) + " AS $f$SELECT CASE WHEN s[2] = 0 THEN NULL ELSE s[1] / s[2] END$f$",
        "CREATE OR REPLACE FUNCTION tsql.avg_step(s double precision[], v text) RETURNS double precision[] " +
            std::string(kPureSql) + " AS $f$SELECT ARRAY[s[1] + tsql.real_of(v), s[2] + 1]$f$",
        "CREATE OR REPLACE AGGREGATE tsql.avg(bigint) (sfunc = tsql.avg_step, stype = bigint[],"
        " finalfunc = tsql.avg_end, initcond = '{0,0}', parallel = safe)",
        "CREATE OR REPLACE AGGREGATE tsql.avg(integer) (sfunc = tsql.avg_step, stype = bigint[],"
        " finalfunc = tsql.avg_end, initcond = '{0,0}', parallel = safe)",
        "CREATE OR REPLACE AGGREGATE tsql.avg(double precision) (sfunc = tsql.avg_step, stype = double precision[],"
        " finalfunc = tsql.avg_end, initcond = '{0,0}', parallel = safe)",
        "CREATE OR REPLACE AGGREGATE tsql.avg(text) (sfunc = tsql.avg_step, stype = double precision[],"
        " finalfunc = tsql.avg_end, initcond = '{0,0}', parallel = safe)",
    };
}

// The rest: the time now as a datetime text, and ISNULL of a column.
std::vector<std::string> others() {
    // GETDATE and GETUTCDATE: now, to the millisecond, rounded to the
    // datetime's 1/300 s (half up), written as the layer stores a datetime.
    auto now = [](const char* name, const char* clock) {
        return std::string("CREATE OR REPLACE FUNCTION tsql.") + name +
               "() RETURNS text LANGUAGE sql VOLATILE PARALLEL SAFE AS $f$SELECT to_char(timestamp '1970-01-01'"
               " + ((ms * 3 + 5) / 10 * 10 + 1) / 3 * interval '1 millisecond', 'YYYY-MM-DD HH24:MI:SS.MS')"
               " FROM (SELECT floor(extract(epoch FROM " +
               clock + ") * 1000)::bigint AS ms) AS t$f$";
    };
    // ISNULL(column, value, table, column name): the value converted to the
    // column's type: to int (as CAST converts to int: a float truncated, a
    // value beyond int an overflow) for a whole-number column, to a float
    // for a float column (blanks alone as 0), as it is for a text column.
    auto isNull = [](const char* valueType, const char* read) {
        return std::string("CREATE OR REPLACE FUNCTION tsql.isnull(c anyelement, v ") + valueType +
               ", t text, n text) RETURNS anyelement LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$BEGIN"
               " IF c IS NOT NULL OR v IS NULL THEN RETURN c; END IF;"
               " IF pg_typeof(c) IN ('bigint'::regtype, 'integer'::regtype, 'smallint'::regtype,"
               " 'double precision'::regtype, 'real'::regtype, 'numeric'::regtype) THEN " +
               read + " END IF; RETURN v; END$f$";
    };
    return {
        // A binary literal's bytes from its hex digits.
        "CREATE OR REPLACE FUNCTION tsql.binary(h text) RETURNS bytea LANGUAGE sql IMMUTABLE PARALLEL SAFE"
        " AS $f$SELECT decode(h, 'hex')$f$",
        // SUBSTRING of a binary value: its bytes (start and length ints, as
        // for a text).
        "CREATE OR REPLACE FUNCTION tsql.substring(s bytea, start bigint, n bigint) RETURNS bytea " +
            std::string(kPurePl) +
            " AS $f$BEGIN IF start NOT BETWEEN -2147483648 AND 2147483647 OR n NOT BETWEEN -2147483648 AND"
            " 2147483647 THEN RAISE EXCEPTION 'Arithmetic overflow error converting expression to data type int.';"
            " END IF; IF s IS NULL OR start IS NULL OR n IS NULL THEN RETURN NULL; END IF;"
            " IF n < 0 THEN RAISE EXCEPTION 'Invalid length parameter passed to the substring function.'; END IF;"
            " RETURN substr(s, greatest(start, 1)::int, greatest(least(start + n, 2147483647) - greatest(start, 1), 0)::int);"
            " END$f$",
        now("getdate", "clock_timestamp()::timestamp"),
        now("getutcdate", "clock_timestamp() AT TIME ZONE 'UTC'"),
        isNull("text",
               "IF btrim(v COLLATE \"C\", E' \\t\\n\\r\\f\\v') = '' THEN RETURN 0; END IF;"
               " IF pg_typeof(c) IN ('bigint'::regtype, 'integer'::regtype, 'smallint'::regtype) THEN"
               " RETURN tsql.int_arg(v); END IF; RETURN tsql.float_of(v);"),
        isNull("bigint", "IF pg_typeof(c) IN ('bigint'::regtype, 'integer'::regtype, 'smallint'::regtype) THEN"
                         " RETURN tsql.int_arg(v::double precision); END IF; RETURN v;"),
        isNull("double precision",
               "IF pg_typeof(c) IN ('bigint'::regtype, 'integer'::regtype, 'smallint'::regtype) THEN"
               " RETURN tsql.int_arg(v); END IF; RETURN v;"),
    };
}

}  // namespace

std::vector<std::string> textBuiltins() {
    std::vector<std::string> out = readings();
    for (const Builtin& b : textFunctions()) addOverloads(b, out);
    for (std::string& s : mathFunctions()) out.push_back(std::move(s));
    for (std::string& s : aggregates()) out.push_back(std::move(s));
    for (std::string& s : others()) out.push_back(std::move(s));
    return out;
}

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
