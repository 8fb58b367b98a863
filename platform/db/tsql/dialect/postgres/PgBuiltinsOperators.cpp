// The operators the translator cannot write natively on PostgreSQL; see
// PgBuiltins.h.
//
// '+', '-' and '^' where the translator does not know both operands' kinds
// (a column, a function's value) are the overloaded functions tsql.add,
// tsql.sub and tsql.xor: the server picks the overload from the operands'
// types, as the other server decides by type precedence. A number on either
// side makes the text side a number (tsql.to_number: an unconvertible text is
// the conversion error); two texts are joined by '+'. Each number type has its
// own text overload, so that an integer beside a text is not taken for a
// double (the server's preferred number type) but matched exactly. A date
// and time plus or minus a number is tsql.add_days, which gives the date's
// text, as the translator knows which side is the date.
//
// LIKE with a pattern known only at run time, or with [...] classes, is
// tsql.like (tsql.like_cs for binary and case-sensitive collations): the
// pattern made an anchored regular expression, matched against the text
// without its trailing blanks. The comparison runs under the ICU root
// collation "und-x-icu": the server refuses LIKE and regular expressions on
// the nondeterministic krnocase, and "C" folds ASCII letters only.
#include "db/tsql/dialect/postgres/PgBuiltins.h"

namespace krdb {
namespace engine {
namespace postgres {

namespace {

// The number types an operand may have beside a text.
const char* const kNumberTypes[] = {"integer", "bigint", "numeric", "double precision"};

}  // namespace

std::vector<std::string> operatorBuiltins() {
    std::vector<std::string> s = {
        // A text read as a number where the server converts it for an
        // operator: blanks around it ignored, an empty text is 0.
        "CREATE OR REPLACE FUNCTION tsql.to_number(v text, target text) RETURNS numeric LANGUAGE plpgsql"
        " IMMUTABLE PARALLEL SAFE AS $f$ DECLARE s text COLLATE \"C\" := btrim(v COLLATE \"C\", E' \\t\\n\\r'); BEGIN"
        " IF v IS NULL THEN RETURN NULL; END IF;"
        " IF s = '' THEN RETURN 0; END IF;"
        " IF s ~ '^[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]+)?$' THEN RETURN s::numeric; END IF;"
        " RAISE EXCEPTION 'Conversion failed when converting the nvarchar value ''%'' to data type %.', v, target"
        " USING ERRCODE = 'KRCNV'; END $f$",
        // The numeric reading of a value compared with a number: a date and
        // time text its day count since 1900-01-01, a numeric text its
        // number; any other text compares with no number (NULL).
        "CREATE OR REPLACE FUNCTION tsql.num(v text) RETURNS numeric LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE AS $f$"
        " DECLARE s text COLLATE \"C\" := btrim(v COLLATE \"C\", E' \\t\\n\\r'); BEGIN"
        " IF s ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}' THEN"
        " RETURN round((extract(epoch FROM s::timestamp) - extract(epoch FROM timestamp '1900-01-01'))::numeric"
        " / 86400, 10); END IF;"
        " IF s = '' THEN RETURN 0; END IF;"
        " IF s ~ '^[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]+)?$' THEN RETURN s::numeric; END IF;"
        " RETURN NULL; EXCEPTION WHEN others THEN RETURN NULL; END $f$",
        "CREATE OR REPLACE FUNCTION tsql.num(v anycompatiblenonarray) RETURNS anycompatiblenonarray LANGUAGE sql"
        " IMMUTABLE PARALLEL SAFE AS $f$ SELECT v $f$",
        // Two numbers of any types: their common type.
        "CREATE OR REPLACE FUNCTION tsql.add(a anycompatiblenonarray, b anycompatiblenonarray) RETURNS"
        " anycompatiblenonarray LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT a + b $f$",
        "CREATE OR REPLACE FUNCTION tsql.sub(a anycompatiblenonarray, b anycompatiblenonarray) RETURNS"
        " anycompatiblenonarray LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT a - b $f$",
        // Two texts: '+' joins them; '-' reads both as numbers.
        "CREATE OR REPLACE FUNCTION tsql.add(a text, b text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS"
        " $f$ SELECT a || b $f$",
        "CREATE OR REPLACE FUNCTION tsql.sub(a text, b text) RETURNS numeric LANGUAGE sql IMMUTABLE PARALLEL SAFE AS"
        " $f$ SELECT tsql.to_number(a, 'numeric') - tsql.to_number(b, 'numeric') $f$",
        // A date and time text moved by a number of days (Dialect::addDays),
        // to the millisecond, in the form dates are stored in.
        "CREATE OR REPLACE FUNCTION tsql.add_days(d text, n numeric) RETURNS text LANGUAGE sql IMMUTABLE STRICT"
        " PARALLEL SAFE AS $f$ SELECT tsql.cv_format(tsql.cv_date_or_fail('t', d)"
        " + round(n * 86400000)::bigint * interval '1 millisecond') $f$",
        "CREATE OR REPLACE FUNCTION tsql.xor(a bigint, b bigint) RETURNS bigint LANGUAGE sql IMMUTABLE PARALLEL SAFE"
        " AS $f$ SELECT a # b $f$",
        "CREATE OR REPLACE FUNCTION tsql.xor(a text, b bigint) RETURNS bigint LANGUAGE sql IMMUTABLE PARALLEL SAFE"
        " AS $f$ SELECT tsql.to_number(a, 'int')::bigint # b $f$",
        "CREATE OR REPLACE FUNCTION tsql.xor(a bigint, b text) RETURNS bigint LANGUAGE sql IMMUTABLE PARALLEL SAFE"
        " AS $f$ SELECT a # tsql.to_number(b, 'int')::bigint $f$",
    };
    for (const char* type : kNumberTypes) {
        // An integer beside a text names int in the conversion error, as the
        // server converts the text to the number's type; the sum keeps a
        // fraction the text had, as the embedded engine's does.
        const std::string t = type;
        const std::string target = t == "integer" || t == "bigint" ? "int" : t == "numeric" ? "numeric" : "float";
        const std::string result = t == "double precision" ? t : "numeric";
        const std::string cast = t == "double precision" ? "::double precision" : "";
        for (const char* op : {"add", "sub"}) {
            const std::string sign = std::string(op) == "add" ? " + " : " - ";
            s.push_back("CREATE OR REPLACE FUNCTION tsql." + std::string(op) + "(a text, b " + t + ") RETURNS " +
                        result + " LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT tsql.to_number(a, '" + target +
                        "')" + cast + sign + "b $f$");
            s.push_back("CREATE OR REPLACE FUNCTION tsql." + std::string(op) + "(a " + t + ", b text) RETURNS " +
                        result + " LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT a" + sign + "tsql.to_number(b, '" +
                        target + "')" + cast + " $f$");
        }
    }
    // LIKE's pattern as an anchored regular expression: '%' any run, '_' one
    // character, [...] and [^...] a class (closed by the first ']', so "[]"
    // matches nothing; a range running downwards, "[c-a]", holds no
    // character), the escape character's next character as itself; an
    // unclosed '[' matches nothing. Every other character stands for itself.
    s.push_back(
        "CREATE OR REPLACE FUNCTION tsql.like_char(c text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS"
        " $f$ SELECT CASE WHEN c COLLATE \"C\" ~ '^[[:alnum:]]$' THEN c ELSE '\\' || c END $f$");
    s.push_back(
        "CREATE OR REPLACE FUNCTION tsql.like_regex(p text, e text) RETURNS text LANGUAGE plpgsql IMMUTABLE"
        " PARALLEL SAFE AS $f$ DECLARE q text COLLATE \"C\" := p; x text COLLATE \"C\" := e;"
        " r text COLLATE \"C\" := '^'; i int := 1; n int := length(p); c text COLLATE \"C\"; j int; k int;"
        " close int; cls text COLLATE \"C\"; BEGIN"
        " IF q IS NULL THEN RETURN NULL; END IF;"
        " IF x IS NOT NULL AND length(x) <> 1 THEN"
        " RAISE EXCEPTION 'The escape character in LIKE must be a single character.' USING ERRCODE = '22019'; END IF;"
        " WHILE i <= n LOOP c := substr(q, i, 1);"
        " IF x IS NOT NULL AND c = x AND i < n THEN"
        " r := r || tsql.like_char(substr(q, i + 1, 1)); i := i + 2; CONTINUE; END IF;"
        " IF c = '%' THEN r := r || '.*';"
        " ELSIF c = '_' THEN r := r || '.';"
        " ELSIF c = '[' THEN j := i + 1;"
        " IF substr(q, j, 1) = '^' THEN j := j + 1; END IF;"
        " close := position(']' IN substr(q, j));"
        " IF close = 0 THEN RETURN '.^'; END IF;"  // no text matches
        " close := j + close - 1; k := j; cls := '';"
        " WHILE k < close LOOP"
        " IF k + 2 < close AND substr(q, k + 1, 1) = '-' THEN"
        " IF substr(q, k, 1) <= substr(q, k + 2, 1) THEN"
        " cls := cls || tsql.like_char(substr(q, k, 1)) || '-' || tsql.like_char(substr(q, k + 2, 1)); END IF;"
        " k := k + 3;"
        " ELSE cls := cls || tsql.like_char(substr(q, k, 1)); k := k + 1; END IF; END LOOP;"
        " IF cls = '' THEN r := r || (CASE WHEN j > i + 1 THEN '.' ELSE '.^' END);"
        " ELSE r := r || '[' || (CASE WHEN j > i + 1 THEN '^' ELSE '' END) || cls || ']'; END IF;"
        " i := close;"
        " ELSE r := r || tsql.like_char(c); END IF;"
        " i := i + 1; END LOOP;"
        " RETURN r || '$'; END $f$");
    for (const char* variant : {"like", "like_cs"}) {
        const bool cs = std::string(variant) == "like_cs";
        const std::string text = cs ? "rtrim(t, ' ') COLLATE \"C\"" : "lower(rtrim(t, ' ') COLLATE \"und-x-icu\")";
        const std::string re = cs ? "tsql.like_regex(p, e) COLLATE \"C\""
                                  : "lower(tsql.like_regex(p, e) COLLATE \"und-x-icu\")";
        s.push_back("CREATE OR REPLACE FUNCTION tsql." + std::string(variant) +
                    "(t text, p text, e text DEFAULT NULL) RETURNS boolean LANGUAGE sql IMMUTABLE PARALLEL SAFE AS"
                    " $f$ SELECT " + text + " ~ " + re + " $f$");
    }
    return s;
}

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
