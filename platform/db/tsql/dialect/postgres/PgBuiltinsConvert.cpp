// The conversion and date builtins on PostgreSQL; see PgBuiltins.h.
//
// The server's types are static where the layer's values are not, so every
// builtin here works on a value as a pair: its kind ('i' a whole number,
// 'r' a real, 't' a text, 'b' bytes as hex) and its text ('i' in digits,
// 'r' as the server writes a double, which reads back exactly; NULL for
// NULL). One function of the schema tsql per builtin and kind of argument
// (text, bigint, integer, double precision, numeric, bytea) turns its
// arguments into such pairs and calls one PL/pgSQL body, named cv_*, that
// follows the embedded engine's rules (TsqlValue.cpp, TsqlDate.cpp,
// TsqlFunctionsConversions.cpp). A text argument is read under the collation "C":
// the texts' own collation may not be one the server can match patterns in.
//
// Failures raise with the layer's message: a value that does not convert
// with SQLSTATE KRCNV (which the TRY_ forms turn into NULL), anything else
// with P0001. CAST and CONVERT give their result as a text; the dialect
// reads it back as the type's storage (PgDialect::call).
#include "db/tsql/dialect/postgres/PgBuiltins.h"

#include <cstddef>

namespace krdb {
namespace engine {
namespace postgres {

namespace {

// A kind of argument: its SQL type, and the pair it makes of a parameter
// named p ($ stands for the name).
struct ValueType {
    const char* sql;
    const char* kind;
    const char* text;
};

const ValueType kValueTypes[] = {
    {"text", "'t'", "$ COLLATE \"C\""},
    {"bigint", "'i'", "$::text"},
    {"integer", "'i'", "$::text"},
    {"double precision", "'r'", "$::text"},
    // A numeric without a fraction is a whole number, as the engine reads one.
    {"numeric", "CASE WHEN $ = trunc($) AND abs($) <= 9223372036854775807 THEN 'i' ELSE 'r' END",
     "CASE WHEN $ = trunc($) AND abs($) <= 9223372036854775807 THEN trunc($)::text ELSE $::float8::text END"},
    {"bytea", "'b'", "encode($, 'hex')"},
};

std::string replaced(std::string s, const std::string& what, const std::string& with) {
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
    return s;
}

// The public functions of one builtin: params are the SQL types of its
// parameters, "*" where any kind of value goes; call is the body's
// expression, where p1, p2 ... name the fixed parameters and k1, s1,
// k2, s2 ... the pair of each value parameter. One function for every
// combination of kinds at the "*" places.
void overloads(std::vector<std::string>& out, const std::string& name, const std::vector<std::string>& params,
               const std::string& returns, const std::string& call, bool pure = true) {
    std::vector<size_t> slots;
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i] == "*") slots.push_back(i);
    const size_t kinds = sizeof kValueTypes / sizeof kValueTypes[0];
    size_t combinations = 1;
    for (size_t k = 0; k < slots.size(); ++k) combinations *= kinds;
    for (size_t c = 0; c < combinations; ++c) {
        std::string list, body = call;
        size_t rest = c, slot = 0;
        for (size_t i = 0; i < params.size(); ++i) {
            const std::string p = "p" + std::to_string(i + 1);
            std::string type = params[i];
            if (type == "*") {
                const ValueType& v = kValueTypes[rest % kinds];
                rest /= kinds;
                type = v.sql;
                const std::string n = std::to_string(++slot);
                body = replaced(body, "k" + n + "@", "(" + replaced(v.kind, "$", p) + ")");
                body = replaced(body, "s" + n + "@", "(" + replaced(v.text, "$", p) + ")");
            }
            list += (i ? ", " : "") + p + " " + type;
        }
        out.push_back("CREATE OR REPLACE FUNCTION tsql." + name + "(" + list + ") RETURNS " + returns +
                      " LANGUAGE sql " + (pure ? "IMMUTABLE " : "") + "PARALLEL SAFE AS $f$ SELECT " + body + " $f$");
    }
}

// The bodies: the embedded engine's rules, step by step.
const char* const kBodies[] = {
    // The text the server writes for a double: whole numbers below 1e15 as
    // such, the others with 15 significant digits (as C's %.15g).
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_real_text(d double precision) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE x numeric; e int; t text;
BEGIN
  IF d IS NULL THEN RETURN NULL; END IF;
  IF d = 'NaN'::float8 THEN RETURN 'nan'; END IF;
  IF d = 'Infinity'::float8 THEN RETURN 'inf'; END IF;
  IF d = '-Infinity'::float8 THEN RETURN '-inf'; END IF;
  IF d = floor(d) AND abs(d) < 1e15 THEN
    RETURN CASE WHEN d = 0 AND d::text LIKE '-%' THEN '-0' ELSE d::numeric::text END;
  END IF;
  x := d::numeric;  -- the double's 15 significant digits
  e := floor(log(abs(x)));
  IF e < -4 OR e >= 15 THEN
    t := (x * 10::numeric ^ (-e))::text;
    IF position('.' in t) > 0 THEN t := rtrim(rtrim(t, '0'), '.'); END IF;
    RETURN t || 'e' || CASE WHEN e < 0 THEN '-' ELSE '+' END || lpad(abs(e)::text, 2, '0');
  END IF;
  t := x::text;
  IF position('.' in t) > 0 THEN t := rtrim(rtrim(t, '0'), '.'); END IF;
  RETURN t;
END $f$)sql",

    // A float's text as the server writes it in a CONVERT style: 0 at most
    // six significant digits (as C's %g), 1 eight and 2 sixteen in
    // scientific notation, the exponent of three digits. The double's own
    // shortest text read as a number keeps its digits.
    R"sql(CREATE OR REPLACE FUNCTION tsql.float_text(d double precision, style int) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE x numeric; e int; m numeric; t text; sig int;
BEGIN
  IF d IS NULL OR style IS NULL THEN RETURN NULL; END IF;
  IF style NOT IN (0, 1, 2) THEN
    RAISE EXCEPTION USING ERRCODE = 'KRCNV',
      MESSAGE = style || ' is not a valid style number when converting from float to a character string.';
  END IF;
  IF d = 0 THEN
    RETURN CASE style WHEN 0 THEN '0' WHEN 1 THEN '0.0000000e+000' ELSE '0.000000000000000e+000' END;
  END IF;
  sig := CASE style WHEN 0 THEN 6 WHEN 1 THEN 8 ELSE 16 END;
  x := d::text::numeric;
  e := floor(log(abs(x)));
  m := round(x / 10::numeric ^ e, sig - 1);
  IF abs(m) >= 10 THEN
    e := e + 1;
    m := round(x / 10::numeric ^ e, sig - 1);
  END IF;
  IF style = 0 AND e >= -4 AND e < 6 THEN
    t := round(x, 5 - e)::text;
    IF position('.' in t) > 0 THEN t := rtrim(rtrim(t, '0'), '.'); END IF;
    RETURN t;
  END IF;
  t := m::text;
  IF style = 0 AND position('.' in t) > 0 THEN t := rtrim(rtrim(t, '0'), '.'); END IF;
  RETURN t || 'e' || CASE WHEN e < 0 THEN '-' ELSE '+' END || lpad(abs(e)::text, 3, '0');
END $f$)sql",

    // A value's text as the server converts it to nvarchar.
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_text(k text, s text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$
SELECT CASE WHEN k = 'r' THEN tsql.cv_real_text(s::float8) WHEN k = 'b' THEN convert_from(decode(s, 'hex'), 'UTF8') ELSE s END
$f$)sql",

    // A value read as a number (nk 'i' or 'r'); a text that is none does not
    // convert to target.
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_number(k text, s text, target text, OUT nk text, OUT nv text)
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE t text; n numeric;
BEGIN
  IF s IS NULL OR k IN ('i', 'r') THEN nk := k; nv := s; RETURN; END IF;
  IF k = 'b' THEN s := convert_from(decode(s, 'hex'), 'UTF8'); END IF;
  IF s ~ '^-?[0-9]{1,18}$' THEN nk := 'i'; nv := s::bigint::text; RETURN; END IF;
  t := btrim(s, E' \t\n\r\f\v');
  IF t = '' THEN nk := 'i'; nv := '0'; RETURN; END IF;
  IF t !~ '[.eE]' THEN
    IF t ~ '^[+-]?[0-9]+$' THEN
      n := t::numeric;
      IF n BETWEEN -9223372036854775808 AND 9223372036854775807 THEN
        nk := 'i'; nv := n::bigint::text;
      ELSE
        nk := 'r'; nv := n::float8::text;
      END IF;
      RETURN;
    END IF;
  ELSIF t ~ '^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$' THEN
    nk := 'r'; nv := t::float8::text; RETURN;
  END IF;
  RAISE EXCEPTION USING ERRCODE = 'KRCNV', MESSAGE = 'Conversion failed when converting the '
    || CASE WHEN k = 't' THEN 'nvarchar value ''' ELSE 'value ''' END || s || ''' to data type ' || target || '.';
END $f$)sql",

    // A date and time text read as the server reads one: ts to the
    // millisecond, f7 the fraction in 100 ns when written with more than
    // three digits (else -1); ts NULL when the text is none. ord: the order
    // of three numbers, 0 month-day-year, 1 day-month-year, 2 year-month-day.
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_parse(txt text, ord int, OUT ts timestamp, OUT f7 int)
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE s text; r text[]; y int; mo int; d int; n int := 0; d1 int; d3 int; rest text; q int;
  h int := 0; mi int := 0; se int := 0; ms int := 0; fr numeric; pm boolean; leap boolean;
BEGIN
  f7 := -1;
  IF txt IS NULL THEN RETURN; END IF;
  s := btrim(txt, ' ');
  IF s = '' THEN ts := timestamp '1900-01-01'; RETURN; END IF;
  IF s ~ '^[0-9]{1,2}:' THEN
    y := 1900; mo := 1; d := 1;
  ELSE
    r := regexp_match(s, '^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})');
    IF r IS NOT NULL AND length(s) >= 8 AND length(r[1] || r[2] || r[3]) + 2 >= 8 THEN
      y := r[1]::int; mo := r[2]::int; d := r[3]::int; n := length(r[1] || r[2] || r[3]) + 2;
    ELSE
      r := regexp_match(s, '^([0-9]{1,9})([/.-])([0-9]{1,2})\2([0-9]{1,9})');
      IF r IS NOT NULL THEN
        d1 := length(r[1]); d3 := length(r[4]);
        IF d1 = 4 THEN ord := 2;
        ELSIF d1 > 2 OR (ord <> 2 AND d3 = 3) OR d3 > 4 THEN r := NULL;
        END IF;
        IF r IS NOT NULL AND ord = 2 AND d3 > 2 THEN r := NULL; END IF;
      END IF;
      IF r IS NOT NULL THEN
        IF ord = 0 THEN mo := r[1]::int; d := r[3]::int; y := r[4]::int;
        ELSIF ord = 1 THEN d := r[1]::int; mo := r[3]::int; y := r[4]::int;
        ELSE y := r[1]::int; mo := r[3]::int; d := r[4]::int; d3 := d1;
        END IF;
        IF d3 <= 2 THEN y := CASE WHEN y < 50 THEN 2000 + y ELSE 1900 + y END; END IF;
        n := length(r[1]) + length(r[3]) + length(r[4]) + 2;
      ELSIF length(s) >= 8 AND s ~ '^[0-9]{8}' THEN
        y := substr(s, 1, 4)::int; mo := substr(s, 5, 2)::int; d := substr(s, 7, 2)::int; n := 8;
      ELSIF s ~ '^[0-9]{6}($|[^0-9])' THEN
        y := substr(s, 1, 2)::int; mo := substr(s, 3, 2)::int; d := substr(s, 5, 2)::int; n := 6;
        y := CASE WHEN y < 50 THEN 2000 + y ELSE 1900 + y END;
      ELSE
        mo := array_position(ARRAY['JAN','FEB','MAR','APR','MAY','JUN','JUL','AUG','SEP','OCT','NOV','DEC'],
                             upper(substr(s, 1, 3)));
        IF mo IS NULL OR length(s) < 3 THEN RETURN; END IF;
        q := position(' ' in s);
        IF q = 0 THEN RETURN; END IF;
        r := regexp_match(substr(s, q), '^\s*([+-]?[0-9]{1,9})(?![0-9])\s*([+-]?[0-9]{1,9})');
        IF r IS NULL THEN RETURN; END IF;
        d := r[1]::int; y := r[2]::int;
        n := q - 1 + length((regexp_match(substr(s, q), '^\s*[+-]?[0-9]+\s*[+-]?[0-9]+'))[1]);
      END IF;
    END IF;
  END IF;
  rest := ltrim(substr(s, n + 1), ' T');
  IF rest <> '' THEN
    r := regexp_match(rest,
      '^\s*([+-]?[0-9]{1,9}):\s*([+-]?[0-9]{1,9})(:\s*([+-]?[0-9]{1,9})([.:]([0-9]*))?)? *([AaPp][Mm])? *(Z.*)?$');
    IF r IS NULL THEN RETURN; END IF;
    h := r[1]::int; mi := r[2]::int;
    IF r[4] IS NOT NULL THEN se := r[4]::int; END IF;
    IF r[6] IS NOT NULL AND r[6] <> '' THEN
      fr := ('0.' || r[6])::numeric;
      ms := least(round(fr * 1000), 999);
      IF length(r[6]) > 3 THEN f7 := least(round(fr * 10000000), 9999999); END IF;
    END IF;
    IF r[7] IS NOT NULL THEN
      IF h < 1 OR h > 12 THEN f7 := -1; RETURN; END IF;
      pm := upper(r[7]) = 'PM';
      h := h % 12 + CASE WHEN pm THEN 12 ELSE 0 END;
    END IF;
  END IF;
  leap := (y % 4 = 0 AND y % 100 <> 0) OR y % 400 = 0;
  IF y < 1 OR y > 9999 OR mo < 1 OR mo > 12 OR d < 1
     OR d > (ARRAY[31, CASE WHEN leap THEN 29 ELSE 28 END, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31])[mo]
     OR h < 0 OR h > 23 OR mi < 0 OR mi > 59 OR se < 0 OR se > 59 THEN
    f7 := -1; RETURN;
  END IF;
  ts := make_timestamp(y, mo, d, h, mi, 0) + (se * 1000 + ms) * interval '1 millisecond';
END $f$)sql",

    // A value read as a date and time: a text as the server reads one, a
    // number as days since 1900-01-01; ts NULL when it is none.
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_date(k text, s text, ord int, OUT ts timestamp, OUT f7 int)
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE p double precision; t double precision;
BEGIN
  f7 := -1;
  IF s IS NULL THEN RETURN; END IF;
  IF k = 't' THEN SELECT x.ts, x.f7 INTO ts, f7 FROM tsql.cv_parse(s, ord) x; RETURN; END IF;
  IF k = 'b' THEN RETURN; END IF;
  p := s::float8 * 86400000.0;
  t := trunc(p);
  IF abs(p - t) >= 0.5 THEN t := t + sign(p); END IF;
  IF abs(t) > 3.2e14 THEN RETURN; END IF;
  ts := timestamp '1900-01-01' + t::bigint * interval '1 millisecond';
END $f$)sql",

    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_date_or_fail(k text, s text) RETURNS timestamp
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE t timestamp;
BEGIN
  SELECT x.ts INTO t FROM tsql.cv_date(k, s, 0) x;
  IF t IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'KRCNV', MESSAGE = 'Conversion failed when converting date and/or time from character string.';
  END IF;
  RETURN t;
END $f$)sql",

    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_format(t timestamp) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT to_char(t, 'YYYY-MM-DD HH24:MI:SS.MS') $f$)sql",

    // Rounded to the datetime type's 1/300 s, half up.
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_round_datetime(t timestamp) RETURNS timestamp
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE day timestamp := date_trunc('day', t); ms bigint; ticks bigint;
BEGIN
  ms := round(extract(epoch FROM t - day) * 1000);
  ticks := (ms * 3 + 5) / 10;
  RETURN day + ((ticks * 10 + 1) / 3) * interval '1 millisecond';
END $f$)sql",

    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_round_minute(t timestamp) RETURNS timestamp
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE r timestamp := tsql.cv_round_datetime(t); m timestamp;
BEGIN
  m := date_trunc('minute', r);
  IF extract(epoch FROM r - m) * 1000 >= 29999 THEN m := m + interval '1 minute'; END IF;
  RETURN m;
END $f$)sql",

    // The time of day to scale digits of the second (from 0 to 7).
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_format_time(t timestamp, f7 int, scale int) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE f bigint; ticks bigint; unit bigint; secs bigint; out text;
BEGIN
  scale := greatest(0, least(7, scale));
  f := CASE WHEN f7 >= 0 THEN f7 ELSE (extract(milliseconds FROM t)::numeric % 1000) * 10000 END;
  ticks := (extract(hour FROM t)::bigint * 3600 + extract(minute FROM t)::bigint * 60 + floor(extract(second FROM t))::bigint)
           * 10000000 + f;
  unit := 10 ^ (7 - scale);
  ticks := (ticks + unit / 2) / unit * unit;
  IF ticks >= 864000000000 THEN ticks := 864000000000 - unit; END IF;
  secs := ticks / 10000000;
  out := lpad((secs / 3600)::text, 2, '0') || ':' || lpad((secs / 60 % 60)::text, 2, '0') || ':' || lpad((secs % 60)::text, 2, '0');
  IF scale = 0 THEN RETURN out; END IF;
  RETURN out || '.' || lpad((ticks % 10000000 / unit)::text, scale, '0');
END $f$)sql",

    // DATEFROMPARTS, DATETIMEFROMPARTS and TIMEFROMPARTS: the parts as
    // ints (the translator's conversions), the precision a constant; a part
    // out of its range is the server's error.
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_fromparts(kind text, y bigint, mo bigint, d bigint, h bigint, mi bigint,
  s bigint, f bigint, p bigint) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE t timestamp; units bigint; first_year int;
BEGIN
  IF y IS NULL OR mo IS NULL OR d IS NULL OR h IS NULL OR mi IS NULL OR s IS NULL OR f IS NULL THEN RETURN NULL; END IF;
  units := 10 ^ p;
  first_year := CASE WHEN kind = 'datetime' THEN 1753 ELSE 1 END;
  IF y NOT BETWEEN first_year AND 9999 OR mo NOT BETWEEN 1 AND 12
     OR d NOT BETWEEN 1 AND 31 OR h NOT BETWEEN 0 AND 23 OR mi NOT BETWEEN 0 AND 59 OR s NOT BETWEEN 0 AND 59
     OR f NOT BETWEEN 0 AND units - 1
     OR d > extract(day FROM make_date(y::int, mo::int, 1) + interval '1 month' - interval '1 day') THEN
    RAISE EXCEPTION 'Cannot construct data type %, some of the arguments have values which are not valid.', kind;
  END IF;
  t := make_timestamp(y::int, mo::int, d::int, h::int, mi::int, s);
  IF kind = 'date' THEN RETURN to_char(t, 'YYYY-MM-DD'); END IF;
  IF kind = 'time' THEN RETURN tsql.cv_format_time(t, (f * (10000000 / units))::int, p::int); END IF;
  t := tsql.cv_round_datetime(t + f * interval '1 millisecond');
  IF extract(year FROM t) > 9999 THEN
    RAISE EXCEPTION 'Cannot construct data type datetime, some of the arguments have values which are not valid.';
  END IF;
  RETURN tsql.cv_format(t);
END $f$)sql",

    R"sql(CREATE OR REPLACE FUNCTION tsql.datefromparts(y bigint, mo bigint, d bigint) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT tsql.cv_fromparts('date', y, mo, d, 0, 0, 0, 0, 3) $f$)sql",

    R"sql(CREATE OR REPLACE FUNCTION tsql.datetimefromparts(y bigint, mo bigint, d bigint, h bigint, mi bigint,
  s bigint, ms bigint) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT tsql.cv_fromparts('datetime', y, mo, d, h, mi, s, ms, 3) $f$)sql",

    R"sql(CREATE OR REPLACE FUNCTION tsql.timefromparts(h bigint, mi bigint, s bigint, f bigint, p bigint) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT tsql.cv_fromparts('time', 1900, 1, 1, h, mi, s, f, p) $f$)sql",

    // A date and time written in a CONVERT style.
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_format_style(t timestamp, style int) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE base int := CASE WHEN style >= 100 AND style < 200 THEN style - 100 ELSE style END;
  y text; mon text := to_char(t, 'Mon'); dd text := to_char(t, 'DD'); mm text := to_char(t, 'MM');
  yyyy text := to_char(t, 'YYYY'); h12 text := lpad(to_char(t, 'FMHH12'), 2, ' '); ampm text := to_char(t, 'AM');
  hms text := to_char(t, 'HH24:MI:SS'); msec text := to_char(t, 'MS');
BEGIN
  y := CASE WHEN style >= 100 THEN yyyy ELSE lpad((extract(year FROM t)::int % 100)::text, 2, '0') END;
  CASE style
    WHEN 0, 100 THEN RETURN mon || ' ' || lpad(to_char(t, 'FMDD'), 2, ' ') || ' ' || yyyy || ' ' || h12 || ':' || to_char(t, 'MI') || ampm;
    WHEN 9, 109 THEN RETURN mon || ' ' || lpad(to_char(t, 'FMDD'), 2, ' ') || ' ' || yyyy || ' ' || h12 || ':' || to_char(t, 'MI:SS') || ':' || msec || ampm;
    WHEN 13, 113 THEN RETURN dd || ' ' || mon || ' ' || yyyy || ' ' || hms || ':' || msec;
    WHEN 20, 120 THEN RETURN to_char(t, 'YYYY-MM-DD HH24:MI:SS');
    WHEN 21, 25, 121 THEN RETURN tsql.cv_format(t);
    WHEN 22 THEN RETURN mm || '/' || dd || '/' || to_char(t, 'YY') || ' ' || h12 || ':' || to_char(t, 'MI:SS') || ' ' || ampm;
    WHEN 23 THEN RETURN to_char(t, 'YYYY-MM-DD');
    WHEN 126, 127 THEN
      RETURN to_char(t, 'YYYY-MM-DD"T"HH24:MI:SS') || CASE WHEN msec <> '000' THEN '.' || msec ELSE '' END;
    ELSE NULL;
  END CASE;
  CASE base
    WHEN 1 THEN RETURN mm || '/' || dd || '/' || y;
    WHEN 2 THEN RETURN y || '.' || mm || '.' || dd;
    WHEN 3 THEN RETURN dd || '/' || mm || '/' || y;
    WHEN 4 THEN RETURN dd || '.' || mm || '.' || y;
    WHEN 5 THEN RETURN dd || '-' || mm || '-' || y;
    WHEN 6 THEN RETURN dd || ' ' || mon || ' ' || y;
    WHEN 7 THEN RETURN mon || ' ' || dd || ', ' || y;
    WHEN 8, 24 THEN RETURN hms;
    WHEN 10 THEN RETURN mm || '-' || dd || '-' || y;
    WHEN 11 THEN RETURN y || '/' || mm || '/' || dd;
    WHEN 12 THEN RETURN y || mm || dd;
    WHEN 14 THEN RETURN hms || ':' || msec;
    ELSE NULL;
  END CASE;
  RAISE EXCEPTION '% is not a valid style number when converting from datetime to a character string.', style;
END $f$)sql",

    // CAST(value AS ty): the result's text ('i' in digits, 'r' as a
    // double's text, bytes in hex). try: TRY_CAST.
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_cast(k text, s text, ty text, try boolean) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE base text; inner_ text; n int := -1; m int := -1; p int; word text; x record; lo numeric; hi numeric;
  num boolean := k IN ('i', 'r'); t text; cnt int; d double precision; f double precision; sc int; dt record;
  money boolean; rd double precision; from_ text; g text;
BEGIN
  IF try THEN
    BEGIN
      RETURN tsql.cv_cast(k, s, ty, false);
    EXCEPTION WHEN SQLSTATE 'KRCNV' THEN RETURN NULL;
    END;
  END IF;
  p := position('(' in ty);
  base := rtrim(CASE WHEN p > 0 THEN substr(ty, 1, p - 1) ELSE ty END, ' ');
  IF p > 0 THEN
    inner_ := substr(ty, p + 1);
    inner_ := CASE WHEN position(')' in inner_) > 0 THEN substr(inner_, 1, position(')' in inner_) - 1) ELSE inner_ END;
    IF position('MAX' in inner_) > 0 THEN n := 0;
    ELSE
      n := coalesce((regexp_match(inner_, '^\s*([+-]?[0-9]{1,9})'))[1]::int, 0);
      IF position(',' in inner_) > 0 THEN
        m := coalesce((regexp_match(substr(inner_, position(',' in inner_) + 1), '^\s*([+-]?[0-9]{1,9})'))[1]::int, 0);
      END IF;
    END IF;
  END IF;
  IF s IS NULL OR base = 'SQL_VARIANT' THEN RETURN s; END IF;
  IF base IN ('INT', 'INTEGER', 'BIGINT', 'SMALLINT', 'TINYINT') AND k = 'b' THEN
    -- Bytes as a whole number: the last ones the type holds, the first of
    -- them highest, as the server reads a binary value.
    cnt := CASE base WHEN 'BIGINT' THEN 8 WHEN 'SMALLINT' THEN 2 WHEN 'TINYINT' THEN 1 ELSE 4 END;
    t := lpad(right(s, 2 * cnt), 16, '0');
    lo := ('x' || t)::bit(64)::bigint;
    IF cnt = 4 AND lo >= 2147483648 THEN lo := lo - 4294967296; END IF;
    IF cnt = 2 AND lo >= 32768 THEN lo := lo - 65536; END IF;
    RETURN lo::text;
  END IF;
  IF base IN ('INT', 'INTEGER', 'BIGINT', 'SMALLINT', 'TINYINT') THEN
    word := lower(CASE WHEN base = 'INTEGER' THEN 'INT' ELSE base END);
    SELECT * INTO x FROM tsql.cv_number(k, s, word);
    IF k IN ('t', 'b') AND x.nk = 'r' THEN
      RAISE EXCEPTION USING ERRCODE = 'KRCNV', MESSAGE = 'Conversion failed when converting the '
        || CASE WHEN k = 't' THEN 'nvarchar value ''' ELSE 'value ''' END || tsql.cv_text(k, s) || ''' to data type ' || word || '.';
    END IF;
    lo := CASE base WHEN 'BIGINT' THEN -9223372036854775808 WHEN 'SMALLINT' THEN -32768 WHEN 'TINYINT' THEN 0 ELSE -2147483648 END;
    hi := CASE base WHEN 'BIGINT' THEN 9223372036854775807 WHEN 'SMALLINT' THEN 32767 WHEN 'TINYINT' THEN 255 ELSE 2147483647 END;
    IF x.nk = 'r' THEN
      d := trunc(x.nv::float8);
      IF d >= lo::float8 AND d < hi::float8 + 1.0 THEN RETURN d::numeric::bigint::text; END IF;
    ELSIF x.nv::numeric BETWEEN lo AND hi THEN
      RETURN x.nv;
    END IF;
    RAISE EXCEPTION USING ERRCODE = 'KRCNV', MESSAGE = 'Arithmetic overflow error converting expression to data type ' || word || '.';
  END IF;
  IF base = 'BIT' THEN
    IF k = 't' AND lower(btrim(s, E' \t\n\r\f\v')) = 'true' THEN RETURN '1'; END IF;
    IF k = 't' AND lower(btrim(s, E' \t\n\r\f\v')) = 'false' THEN RETURN '0'; END IF;
    SELECT * INTO x FROM tsql.cv_number(k, s, 'bit');
    RETURN CASE WHEN x.nv::float8 <> 0 THEN '1' ELSE '0' END;
  END IF;
  IF base IN ('FLOAT', 'REAL') THEN
    SELECT * INTO x FROM tsql.cv_number(k, s, 'float');
    RETURN x.nv::float8::text;
  END IF;
  IF base IN ('DECIMAL', 'NUMERIC', 'MONEY', 'SMALLMONEY') THEN
    money := base IN ('MONEY', 'SMALLMONEY');
    IF money AND k = 't' THEN
      -- A currency sign before the number, after its own sign if any.
      s := regexp_replace(s, E'^([ \\t\\n\\r\\f\\v]*[-+]?[ \\t\\n\\r\\f\\v]*)[$\u00A3\u20AC\u00A5]', E'\\1');
    END IF;
    SELECT * INTO x FROM tsql.cv_number(k, s, 'numeric');
    sc := CASE WHEN money THEN 4 WHEN m < 0 THEN 0 ELSE m END;
    d := x.nv::float8;
    f := 10.0::float8 ^ sc;
    rd := d * f;
    d := trunc(rd) + CASE WHEN abs(rd - trunc(rd)) >= 0.5 THEN sign(rd) ELSE 0 END;
    d := d / f;
    IF base = 'MONEY' AND NOT (abs(d) <= 922337203685477.5807::float8) THEN
      RAISE EXCEPTION USING ERRCODE = 'KRCNV', MESSAGE = 'Arithmetic overflow error converting expression to data type money.';
    END IF;
    IF base = 'SMALLMONEY' AND NOT (d >= -214748.3648::float8 AND d <= 214748.3647::float8) THEN
      RAISE EXCEPTION USING ERRCODE = 'KRCNV', MESSAGE = 'Arithmetic overflow error converting expression to data type smallmoney.';
    END IF;
    IF NOT money AND NOT (abs(d) < 10.0::float8 ^ (CASE WHEN n < 0 THEN 18 ELSE n END - sc)) THEN
      RAISE EXCEPTION USING ERRCODE = 'KRCNV', MESSAGE = 'Arithmetic overflow error converting expression to data type numeric.';
    END IF;
    IF sc = 0 AND abs(d) < 9.2e18 THEN RETURN d::numeric::bigint::text; END IF;
    RETURN d::text;
  END IF;
  IF position('CHAR' in base) > 0 OR base IN ('TEXT', 'NTEXT', 'SYSNAME', 'XML') THEN
    t := tsql.cv_text(k, s);
    IF n > 0 AND (octet_length(t) > n OR base IN ('CHAR', 'NCHAR')) THEN
      cnt := char_length(t);
      IF cnt > n AND num THEN
        IF k = 'r' OR left(base, 1) = 'N' THEN
          RAISE EXCEPTION USING ERRCODE = 'KRCNV', MESSAGE = 'Arithmetic overflow error converting expression to data type ' || lower(base) || '.';
        END IF;
        t := '*'; cnt := 1;
      END IF;
      IF cnt > n THEN t := left(t, n); END IF;
      IF base IN ('CHAR', 'NCHAR') AND cnt < n THEN t := t || repeat(' ', n - cnt); END IF;
    END IF;
    RETURN t;
  END IF;
  IF base IN ('DATETIME', 'SMALLDATETIME', 'DATETIME2', 'DATE', 'TIME') THEN
    IF num AND base NOT IN ('DATETIME', 'SMALLDATETIME') THEN
      RAISE EXCEPTION 'Explicit conversion from data type % to % is not allowed.',
        CASE WHEN k = 'i' THEN 'int' ELSE 'numeric' END, lower(base);
    END IF;
    SELECT * INTO dt FROM tsql.cv_date(k, s, 0);
    IF dt.ts IS NULL THEN
      RAISE EXCEPTION USING ERRCODE = 'KRCNV', MESSAGE = 'Conversion failed when converting date and/or time from character string.';
    END IF;
    IF base = 'TIME' THEN RETURN tsql.cv_format_time(dt.ts, dt.f7, CASE WHEN n < 0 THEN 7 ELSE n END); END IF;
    IF base = 'DATE' THEN RETURN to_char(dt.ts, 'YYYY-MM-DD'); END IF;
    from_ := CASE WHEN k = 't' THEN 'The conversion of a varchar data type to a ' ELSE 'Arithmetic overflow error converting expression to data type ' END;
    IF base = 'DATETIME' THEN
      dt.ts := tsql.cv_round_datetime(dt.ts);
      IF extract(year FROM dt.ts) < 1753 OR extract(year FROM dt.ts) > 9999 THEN
        RAISE EXCEPTION USING ERRCODE = 'KRCNV', MESSAGE = from_ || CASE WHEN k = 't' THEN 'datetime data type resulted in an out-of-range value.' ELSE 'datetime.' END;
      END IF;
    END IF;
    IF base = 'SMALLDATETIME' THEN
      dt.ts := tsql.cv_round_minute(dt.ts);
      IF extract(year FROM dt.ts) < 1900 OR dt.ts > timestamp '2079-06-06 23:59:00' THEN
        RAISE EXCEPTION USING ERRCODE = 'KRCNV', MESSAGE = from_ || CASE WHEN k = 't' THEN 'smalldatetime data type resulted in an out-of-range value.' ELSE 'smalldatetime.' END;
      END IF;
    END IF;
    RETURN tsql.cv_format(dt.ts);
  END IF;
  IF base = 'UNIQUEIDENTIFIER' THEN
    IF num THEN
      RAISE EXCEPTION 'Explicit conversion from data type % to uniqueidentifier is not allowed.', CASE WHEN k = 'i' THEN 'int' ELSE 'numeric' END;
    END IF;
    g := btrim(tsql.cv_text(k, s), E' \t\n\r\f\v');
    IF length(g) = 38 AND left(g, 1) = '{' AND right(g, 1) = '}' THEN g := substr(g, 2, 36); END IF;
    IF g !~ '^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$' THEN
      RAISE EXCEPTION USING ERRCODE = 'KRCNV', MESSAGE = 'Conversion failed when converting from a character string to uniqueidentifier.';
    END IF;
    RETURN upper(g);
  END IF;
  IF position('BINARY' in base) > 0 THEN
    IF k = 'i' THEN
      t := lpad(to_hex(s::bigint), 16, '0');
      RETURN CASE WHEN n > 0 AND n < 8 THEN right(t, 2 * n) ELSE t END;
    END IF;
    IF k = 'b' THEN RETURN s; END IF;
    RETURN encode(convert_to(tsql.cv_text(k, s), 'UTF8'), 'hex');
  END IF;
  RAISE EXCEPTION 'Type % is not a defined system type.', ty;
END $f$)sql",

    // CAST of a value of a character type without N: a text that does not
    // convert is named as such a value ("the varchar value 'x'").
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_cast_varchar(k text, s text, ty text) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
BEGIN
  RETURN tsql.cv_cast(k, s, ty, false);
EXCEPTION WHEN SQLSTATE 'KRCNV' THEN
  RAISE EXCEPTION USING ERRCODE = 'KRCNV',
    MESSAGE = regexp_replace(SQLERRM, '^(Conversion failed when converting the )nvarchar value', '\1varchar value');
END $f$)sql",

    // The order CONVERT's style reads a date of three numbers in (0
    // month-day-year, 1 day-month-year, 2 year-month-day); a number that is
    // no style is refused.
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_style_order(style int, ty text) RETURNS int
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
BEGIN
  IF style IN (0, 100, 1, 101, 6, 106, 7, 107, 8, 108, 9, 109, 10, 110, 13, 113, 14, 114, 22, 24) THEN RETURN 0; END IF;
  IF style IN (3, 103, 4, 104, 5, 105) THEN RETURN 1; END IF;
  IF style IN (2, 102, 11, 111, 12, 112, 20, 120, 21, 121, 23, 25, 126, 127) THEN RETURN 2; END IF;
  IF style IN (130, 131) THEN
    RAISE EXCEPTION 'CONVERT of text to a date with style % is not supported.', style;
  END IF;
  RAISE EXCEPTION '% is not a valid style number when converting to %.', style,
    lower(CASE WHEN position('(' in ty) > 0 THEN substr(ty, 1, position('(' in ty) - 1) ELSE ty END);
END $f$)sql",

    // CONVERT(ty, value [, style]); style -1 when none. try: TRY_CONVERT.
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_convert(ty text, k text, s text, style int, try boolean) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE to_char_ boolean := position('CHAR' in ty) > 0; dt record; ord int;
BEGIN
  IF try THEN
    BEGIN
      RETURN tsql.cv_convert(ty, k, s, style, false);
    EXCEPTION WHEN SQLSTATE 'KRCNV' THEN RETURN NULL;
    END;
  END IF;
  IF style >= 0 AND to_char_ AND k = 't' AND s ~ '^[0-9].{3}-.{2}-.{2} .{2}:.{2}:.{2}' THEN
    SELECT * INTO dt FROM tsql.cv_date(k, s, 0);
    IF dt.ts IS NOT NULL THEN RETURN tsql.cv_cast('t', tsql.cv_format_style(dt.ts, style), ty, false); END IF;
  END IF;
  IF style >= 0 AND NOT to_char_ AND position('DATE' in ty) > 0 THEN
    ord := tsql.cv_style_order(style, ty);
    IF k = 't' AND s IS NOT NULL AND ord <> 0 THEN
      SELECT * INTO dt FROM tsql.cv_parse(s, ord);
      IF dt.ts IS NULL THEN
        RAISE EXCEPTION USING ERRCODE = 'KRCNV', MESSAGE = 'Conversion failed when converting date and/or time from character string.';
      END IF;
      RETURN tsql.cv_cast('t', tsql.cv_format(dt.ts), ty, false);
    END IF;
  END IF;
  RETURN tsql.cv_cast(k, s, ty, false);
END $f$)sql",

    // CONVERT(character type, time value, style): the styles of the time of day.
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_convert_time(ty text, k text, s text, style bigint, try boolean) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE dt record; t text;
BEGIN
  IF try THEN
    BEGIN
      RETURN tsql.cv_convert_time(ty, k, s, style, false);
    EXCEPTION WHEN SQLSTATE 'KRCNV' THEN RETURN NULL;
    END;
  END IF;
  IF s IS NULL OR style IS NULL THEN RETURN NULL; END IF;
  SELECT * INTO dt FROM tsql.cv_date(k, s, 0);
  IF dt.ts IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'KRCNV', MESSAGE = 'Conversion failed when converting date and/or time from character string.';
  END IF;
  IF style IN (8, 108, 24) THEN t := to_char(dt.ts, 'HH24:MI:SS');
  ELSIF style IN (14, 114) THEN
    t := to_char(dt.ts, 'HH24:MI:SS') || ':' || CASE WHEN dt.f7 >= 0 THEN lpad((dt.f7 / 10000)::text, 3, '0') ELSE to_char(dt.ts, 'MS') END;
  ELSE
    RAISE EXCEPTION 'CONVERT of a time value with style % is not supported.', style;
  END IF;
  RETURN tsql.cv_cast('t', t, ty, false);
END $f$)sql",

    // CONVERT(character type, date value, style): the style's date alone.
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_convert_date(ty text, k text, s text, style bigint, try boolean) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE dt record; keep int;
BEGIN
  IF try THEN
    BEGIN
      RETURN tsql.cv_convert_date(ty, k, s, style, false);
    EXCEPTION WHEN SQLSTATE 'KRCNV' THEN RETURN NULL;
    END;
  END IF;
  IF s IS NULL OR style IS NULL THEN RETURN NULL; END IF;
  IF style IN (0, 100, 9, 109, 13, 113) THEN keep := 11;
  ELSIF style IN (20, 120, 21, 121, 25, 126, 127) THEN keep := 10;
  ELSIF style = 22 THEN keep := 8;
  ELSIF style IN (1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 23, 101, 102, 103, 104, 105, 106, 107, 110, 111, 112) THEN keep := 40;
  ELSIF style IN (8, 108, 24, 14, 114) THEN
    RAISE EXCEPTION 'CONVERT of a date value with style % is not supported.', style;
  ELSE
    RAISE EXCEPTION '% is not a valid style number when converting from date to a character string.', style;
  END IF;
  SELECT * INTO dt FROM tsql.cv_date(k, s, 0);
  IF dt.ts IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'KRCNV', MESSAGE = 'Conversion failed when converting date and/or time from character string.';
  END IF;
  RETURN tsql.cv_cast('t', substr(tsql.cv_format_style(dt.ts, style::int), 1, keep), ty, false);
END $f$)sql",

    // A date part by any of its names: 0 year, 1 quarter, 2 month, 3 day of
    // the year, 4 day, 5 week, 6 weekday, 7 hour, 8 minute, 9 second,
    // 10 millisecond; refused when it is none.
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_part(raw text) RETURNS int
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE l text := lower(raw); p int;
BEGIN
  p := CASE
    WHEN l IN ('year', 'yy', 'yyyy') THEN 0 WHEN l IN ('quarter', 'qq', 'q') THEN 1
    WHEN l IN ('month', 'mm', 'm') THEN 2 WHEN l IN ('dayofyear', 'dy', 'y') THEN 3
    WHEN l IN ('day', 'dd', 'd') THEN 4 WHEN l IN ('week', 'wk', 'ww') THEN 5
    WHEN l IN ('weekday', 'dw', 'w') THEN 6 WHEN l IN ('hour', 'hh') THEN 7
    WHEN l IN ('minute', 'mi', 'n') THEN 8 WHEN l IN ('second', 'ss', 's') THEN 9
    WHEN l IN ('millisecond', 'ms') THEN 10 END;
  IF p IS NULL THEN RAISE EXCEPTION USING MESSAGE = '''' || raw || ''' is not a recognized datepart option.'; END IF;
  RETURN p;
END $f$)sql",

    // A part of a date as a number; Sunday is the first day of the week.
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_datepart(part text, k text, s text) RETURNS bigint
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE p int; t timestamp; jan1 date;
BEGIN
  IF part IS NULL OR s IS NULL THEN RETURN NULL; END IF;
  p := tsql.cv_part(part);
  t := tsql.cv_date_or_fail(k, s);
  jan1 := make_date(extract(year FROM t)::int, 1, 1);
  RETURN CASE p
    WHEN 0 THEN extract(year FROM t) WHEN 1 THEN extract(quarter FROM t) WHEN 2 THEN extract(month FROM t)
    WHEN 3 THEN extract(doy FROM t) WHEN 4 THEN extract(day FROM t)
    WHEN 5 THEN (t::date - jan1 + extract(dow FROM jan1)::int) / 7 + 1
    WHEN 6 THEN extract(dow FROM t) + 1 WHEN 7 THEN extract(hour FROM t) WHEN 8 THEN extract(minute FROM t)
    WHEN 9 THEN floor(extract(second FROM t)) ELSE extract(milliseconds FROM t)::bigint % 1000 END;
END $f$)sql",

    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_datename(part text, k text, s text) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE p int;
BEGIN
  IF part IS NULL OR s IS NULL THEN RETURN NULL; END IF;
  p := tsql.cv_part(part);
  IF p = 2 THEN RETURN to_char(tsql.cv_date_or_fail(k, s), 'FMMonth'); END IF;
  IF p = 6 THEN RETURN to_char(tsql.cv_date_or_fail(k, s), 'FMDay'); END IF;
  RETURN tsql.cv_datepart(part, k, s)::text;
END $f$)sql",

    // DATEADD: months kept within the month (31 January and a month is the
    // last day of February); the result a datetime.
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_dateadd(part text, kn text, sn text, k text, s text) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE p int; n numeric; t timestamp; total numeric; unit bigint; ms numeric; x record;
BEGIN
  IF part IS NULL OR sn IS NULL OR s IS NULL THEN RETURN NULL; END IF;
  p := tsql.cv_part(part);
  SELECT * INTO x FROM tsql.cv_number(kn, sn, 'float');
  n := trunc(x.nv::float8::numeric);
  t := tsql.cv_date_or_fail(k, s);
  IF p IN (0, 1, 2) THEN
    total := extract(year FROM t) * 12 + extract(month FROM t) - 1 + n * CASE p WHEN 0 THEN 12 WHEN 1 THEN 3 ELSE 1 END;
    IF total < 12 OR total >= 120000 THEN
      RAISE EXCEPTION 'Adding a value to a ''datetime'' column caused an overflow.';
    END IF;
    t := t + (total - extract(year FROM t) * 12 - extract(month FROM t) + 1)::int * interval '1 month';
  ELSE
    unit := CASE p WHEN 5 THEN 604800000 WHEN 7 THEN 3600000 WHEN 8 THEN 60000 WHEN 9 THEN 1000 WHEN 10 THEN 1
                   ELSE 86400000 END;
    ms := round(extract(epoch FROM t) * 1000) + n * unit;
    IF ms < -62135596800000 OR ms >= 253402300800000 THEN
      RAISE EXCEPTION 'Adding a value to a ''datetime'' column caused an overflow.';
    END IF;
    t := timestamp '1970-01-01' + make_interval(days => floor(ms / 86400000)::int,
                                                secs => ((ms - floor(ms / 86400000) * 86400000) / 1000)::float8);
  END IF;
  t := tsql.cv_round_datetime(t);
  IF extract(year FROM t) < 1753 OR extract(year FROM t) > 9999 THEN
    RAISE EXCEPTION 'Adding a value to a ''datetime'' column caused an overflow.';
  END IF;
  RETURN tsql.cv_format(t);
END $f$)sql",

    // DATEDIFF: the count of part boundaries crossed from a to b (weeks
    // begin on Sunday), an int.
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_datediff(part text, ka text, sa text, kb text, sb text) RETURNS bigint
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE p int; a timestamp; b timestamp; d numeric; ma numeric; mb numeric; da int; db int;
BEGIN
  IF part IS NULL OR sa IS NULL OR sb IS NULL THEN RETURN NULL; END IF;
  p := tsql.cv_part(part);
  a := tsql.cv_date_or_fail(ka, sa);
  b := tsql.cv_date_or_fail(kb, sb);
  ma := round(extract(epoch FROM a) * 1000);
  mb := round(extract(epoch FROM b) * 1000);
  da := a::date - date '1970-01-01';
  db := b::date - date '1970-01-01';
  d := CASE p
    WHEN 0 THEN extract(year FROM b) - extract(year FROM a)
    WHEN 1 THEN (extract(year FROM b) * 4 + extract(quarter FROM b)) - (extract(year FROM a) * 4 + extract(quarter FROM a))
    WHEN 2 THEN (extract(year FROM b) * 12 + extract(month FROM b)) - (extract(year FROM a) * 12 + extract(month FROM a))
    WHEN 5 THEN floor((db - 3) / 7.0) - floor((da - 3) / 7.0)
    WHEN 7 THEN floor(mb / 3600000) - floor(ma / 3600000)
    WHEN 8 THEN floor(mb / 60000) - floor(ma / 60000)
    WHEN 9 THEN floor(mb / 1000) - floor(ma / 1000)
    WHEN 10 THEN mb - ma
    ELSE db - da END;
  IF d < -2147483648 OR d > 2147483647 THEN
    RAISE EXCEPTION 'The datediff function resulted in an overflow. The number of dateparts separating two date/time instances is too large. Try to use datediff with a less precise datepart.';
  END IF;
  RETURN d;
END $f$)sql",

    // A double with d decimals, half away from zero (C's %.*f of the
    // rounded value; a value too large to scale is written as it is).
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_fixed(x double precision, d int) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE f double precision := 10.0::float8 ^ d; p double precision; q double precision; t text;
  m double precision; k int := 0;
BEGIN
  -- The server raises where the product would overflow: a value that
  -- large has no fraction left to round, and is written as it is.
  IF x <> x OR abs(x) > 1.7976931348623157e308::float8 / f THEN p := 'Infinity'::float8; ELSE p := x * f; END IF;
  IF p = 'Infinity'::float8 OR p = '-Infinity'::float8 OR p <> p THEN
    q := x;
  ELSE
    q := trunc(p);
    IF abs(p - q) >= 0.5 THEN q := q + sign(p); END IF;
    q := q / f;
  END IF;
  IF abs(q) >= 9007199254740992 AND abs(q) < 'Infinity'::float8 THEN
    -- Whole and past 2^53: written with every digit, as printf writes it
    -- (a double's cast to numeric keeps 15); halving is exact.
    m := q;
    WHILE abs(m) >= 9007199254740992 LOOP m := m / 2; k := k + 1; END LOOP;
    t := round(m::bigint::numeric * (2::numeric ^ k), d)::text;
  ELSE
    t := round(q::numeric, d)::text;
  END IF;
  IF q::text LIKE '-%' AND t NOT LIKE '-%' THEN t := '-' || t; END IF;
  RETURN t;
END $f$)sql",

    // STR(x [, length [, decimals]]): right-aligned, fewer decimals when
    // the whole part leaves too few places, asterisks when it does not fit.
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_str(k text, s text, len bigint, decimals bigint) RETURNS text
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE x double precision; t text; dot int; r record;
BEGIN
  IF s IS NULL THEN RETURN NULL; END IF;
  len := coalesce(len, 0); decimals := coalesce(decimals, 0);
  IF len <= 0 OR len > 8000 OR decimals < 0 THEN RETURN NULL; END IF;
  IF decimals = 0 AND k = 'i' AND abs(s::numeric) < 9007199254740992 THEN
    t := s;
    IF length(t) > len THEN t := repeat('*', len::int); END IF;
    RETURN lpad(t, len::int, ' ');
  END IF;
  SELECT * INTO r FROM tsql.cv_number(k, s, 'float');
  x := r.nv::float8;
  IF decimals > 16 THEN decimals := 16; END IF;
  -- The decimals that fit beside the whole part as it is, before any
  -- rounding; rounded to those, a value that no longer fits is asterisks.
  dot := length(tsql.cv_fixed(trunc(x), 0));
  IF dot > len THEN RETURN repeat('*', len::int); END IF;
  t := tsql.cv_fixed(x, greatest(least(decimals::int, len::int - dot - 1), 0));
  IF length(t) > len THEN t := repeat('*', len::int); END IF;
  RETURN lpad(t, len::int, ' ');
END $f$)sql",

    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_isnumeric(k text, s text) RETURNS bigint
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
BEGIN
  IF s IS NULL THEN RETURN 0; END IF;
  IF k IN ('i', 'r') THEN RETURN 1; END IF;
  PERFORM tsql.cv_number(k, s, 'float');
  RETURN CASE WHEN btrim(s, E' \t') = '' THEN 0 ELSE 1 END;
EXCEPTION WHEN SQLSTATE 'KRCNV' THEN RETURN 0;
END $f$)sql",

    // CHECKSUM of values: 32-bit FNV-1a over each value's type tag (0 NULL,
    // 1 whole number, 2 real, 3 text, 4 bytes) and its bytes: a number's 8
    // in memory order (little-endian), a text's without trailing blanks with
    // ASCII and Latin-1 capitals folded (as tsql_checksum(text)).
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_checksum(ks text[], ss text[]) RETURNS bigint
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$
DECLARE h bigint := 2166136261; b bytea; tag int; i int; j int;
BEGIN
  FOR i IN 1 .. coalesce(array_length(ks, 1), 0) LOOP
    IF ss[i] IS NULL THEN tag := 0; b := ''::bytea;
    ELSIF ks[i] = 'i' THEN tag := 1; b := int8send(ss[i]::bigint);
    ELSIF ks[i] = 'r' THEN tag := 2; b := float8send(ss[i]::float8);
    ELSIF ks[i] = 'b' THEN tag := 4; b := decode(ss[i], 'hex');
    ELSE
      tag := 3;
      b := convert_to(translate(rtrim(ss[i], ' '),
        'ABCDEFGHIJKLMNOPQRSTUVWXYZ' || (SELECT string_agg(chr(c), '' ORDER BY c) FROM generate_series(192, 222) c WHERE c <> 215),
        'abcdefghijklmnopqrstuvwxyz' || (SELECT string_agg(chr(c + 32), '' ORDER BY c) FROM generate_series(192, 222) c WHERE c <> 215)),
        'UTF8');
    END IF;
    IF ks[i] IN ('i', 'r') AND ss[i] IS NOT NULL THEN
      -- sent big-endian; the engine mixes them in memory order
      b := substr(b, 8, 1) || substr(b, 7, 1) || substr(b, 6, 1) || substr(b, 5, 1)
        || substr(b, 4, 1) || substr(b, 3, 1) || substr(b, 2, 1) || substr(b, 1, 1);
    END IF;
    h := ((h # tag) * 16777619) % 4294967296;
    FOR j IN 0 .. length(b) - 1 LOOP
      h := ((h # get_byte(b, j)) * 16777619) % 4294967296;
    END LOOP;
  END LOOP;
  RETURN CASE WHEN h >= 2147483648 THEN h - 4294967296 ELSE h END;
END $f$)sql",

    // DATALENGTH: bytes of a text at per bytes a character, of bytes as
    // they are, 8 for a real, 4 for a whole number.
    R"sql(CREATE OR REPLACE FUNCTION tsql.cv_datalength(k text, s text, per bigint) RETURNS bigint
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$
SELECT CASE WHEN s IS NULL THEN NULL WHEN k = 't' THEN coalesce(per, 0) * char_length(s)
  WHEN k = 'b' THEN length(s) / 2 WHEN k = 'r' THEN 8 ELSE 4 END
$f$)sql",
};

// A call of cv_cast (slow) to the type named by parameter type, with the
// answer it gives a whole number going to a VARCHAR or NVARCHAR its text
// fits (MAX, or a length the text does not pass) worked out beside it: that
// text itself. A call names the type by a constant, so the server folds the
// type's test away when it inlines the function, and the procedural
// conversion (some 50 us a row) runs only where it has work to do.
std::string castFolding(const std::string& type, const std::string& slow) {
    return "CASE WHEN k1@ = 'i' AND " + type + " ~ '^N?VARCHAR\\((MAX|[0-9]{1,9})\\)$' AND (" + type +
           " ~ 'MAX' OR octet_length(s1@) <= substring(" + type + " from '[0-9]+')::int) THEN s1@ ELSE " + slow + " END";
}

}  // namespace

std::vector<std::string> conversionBuiltins() {
    std::vector<std::string> out(std::begin(kBodies), std::end(kBodies));
    // CONVERT(VARCHAR(n) or NVARCHAR(n), value): value, n, the type.
    overloads(out, "convert_varchar", {"*", "bigint", "text"}, "text", castFolding("p3", "tsql.cv_cast(k1@, s1@, p3, false)"));
    overloads(out, "try_convert_varchar", {"*", "bigint", "text"}, "text",
              castFolding("p3", "tsql.cv_cast(k1@, s1@, p3, true)"));
    overloads(out, "cast", {"*", "text"}, "text", castFolding("p2", "tsql.cv_cast(k1@, s1@, p2, false)"));
    overloads(out, "try_cast", {"*", "text"}, "text", castFolding("p2", "tsql.cv_cast(k1@, s1@, p2, true)"));
    // The same of a value of a character type without N (the 1 between):
    // its failure names "the varchar value".
    overloads(out, "cast", {"*", "bigint", "text"}, "text", castFolding("p3", "tsql.cv_cast_varchar(k1@, s1@, p3)"));
    overloads(out, "try_cast", {"*", "bigint", "text"}, "text", castFolding("p3", "tsql.cv_cast(k1@, s1@, p3, true)"));
    overloads(out, "convert", {"text", "*"}, "text", "tsql.cv_convert(p1, k1@, s1@, -1, false)");
    overloads(out, "try_convert", {"text", "*"}, "text", "tsql.cv_convert(p1, k1@, s1@, -1, true)");
    overloads(out, "convert", {"text", "*", "bigint"}, "text", "tsql.cv_convert(p1, k1@, s1@, coalesce(p3, 0)::int, false)");
    overloads(out, "try_convert", {"text", "*", "bigint"}, "text",
              "tsql.cv_convert(p1, k1@, s1@, coalesce(p3, 0)::int, true)");
    overloads(out, "convert_time", {"text", "*", "bigint"}, "text", "tsql.cv_convert_time(p1, k1@, s1@, p3, false)");
    overloads(out, "try_convert_time", {"text", "*", "bigint"}, "text", "tsql.cv_convert_time(p1, k1@, s1@, p3, true)");
    overloads(out, "convert_date", {"text", "*", "bigint"}, "text", "tsql.cv_convert_date(p1, k1@, s1@, p3, false)");
    overloads(out, "try_convert_date", {"text", "*", "bigint"}, "text", "tsql.cv_convert_date(p1, k1@, s1@, p3, true)");
    overloads(out, "datepart", {"text", "*"}, "bigint", "tsql.cv_datepart(p1, k1@, s1@)");
    overloads(out, "datename", {"text", "*"}, "text", "tsql.cv_datename(p1, k1@, s1@)");
    overloads(out, "year", {"*"}, "bigint", "tsql.cv_datepart('year', k1@, s1@)");
    overloads(out, "month", {"*"}, "bigint", "tsql.cv_datepart('month', k1@, s1@)");
    overloads(out, "day", {"*"}, "bigint", "tsql.cv_datepart('day', k1@, s1@)");
    overloads(out, "dateadd", {"text", "*", "*"}, "text", "tsql.cv_dateadd(p1, k1@, s1@, k2@, s2@)");
    overloads(out, "datediff", {"text", "*", "*"}, "bigint", "tsql.cv_datediff(p1, k1@, s1@, k2@, s2@)");
    overloads(out, "str", {"*"}, "text", "tsql.cv_str(k1@, s1@, 10, 0)");
    overloads(out, "str", {"*", "bigint"}, "text", "tsql.cv_str(k1@, s1@, p2, 0)");
    overloads(out, "str", {"*", "bigint", "bigint"}, "text", "tsql.cv_str(k1@, s1@, p2, p3)");
    overloads(out, "isnumeric", {"*"}, "bigint", "tsql.cv_isnumeric(k1@, s1@)");
    // One and two values (the library checksums one name); more in PgDialect::call.
    overloads(out, "checksum", {"*"}, "bigint", "tsql.cv_checksum(ARRAY[k1@], ARRAY[s1@])");
    overloads(out, "checksum", {"*", "*"}, "bigint", "tsql.cv_checksum(ARRAY[k1@, k2@], ARRAY[s1@, s2@])");
    // More values: each value's kind and text (PgDialect::call).
    overloads(out, "kind_of", {"*"}, "text", "k1@");
    overloads(out, "text_of", {"*"}, "text", "s1@");
    overloads(out, "datalength", {"*"}, "bigint", "tsql.cv_datalength(k1@, s1@, 2)");
    overloads(out, "datalength", {"*", "bigint"}, "bigint", "tsql.cv_datalength(k1@, s1@, p2)");
    // A column named (bytes per character 0): every text column of this
    // engine is declared TEXT, holding national characters.
    overloads(out, "datalength", {"*", "bigint", "text", "text"}, "bigint",
              "tsql.cv_datalength(k1@, s1@, CASE WHEN p2 = 0 THEN 2 ELSE p2 END)");
    return out;
}

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
