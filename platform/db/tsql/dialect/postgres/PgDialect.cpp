// The PostgreSQL engine's dialect; see PgDialect.h.
#include "db/tsql/dialect/postgres/PgDialect.h"
#include "db/engine/postgres/PgText.h"

#include "db/tsql/dialect/postgres/PgSchemaScript.h"
#include "db/tsql/TsqlTranslate.h"
#include "db/tsql/TsqlValue.h"

#include <cctype>
#include <cstring>
#include <strings.h>
#include <stdexcept>
#include <vector>

namespace krdb {
namespace engine {
namespace postgres {

namespace {
std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(' ') - b + 1);
}
// CAST and CONVERT give their result as a text (PgBuiltinsConvert.cpp):
// read back as the storage of the type they name, the text literal the
// translator writes last (CAST) or first (CONVERT). Anything else as it is.
std::string typedConversion(const std::string& function, const std::string& args, const std::string& call) {
    const bool cast = function == "tsql_cast" || function == "tsql_try_cast";
    if (!cast && function != "tsql_convert" && function != "tsql_try_convert") return call;
    std::string type;
    if (cast && args.size() > 2 && args.back() == '\'') {
        const size_t open = args.rfind('\'', args.size() - 2);
        if (open != std::string::npos) type = args.substr(open + 1, args.size() - open - 2);
    } else if (!cast && !args.empty() && args[0] == '\'') {
        const size_t close = args.find('\'', 1);
        if (close != std::string::npos) type = args.substr(1, close - 1);
    }
    if (type.empty() || type.find('\'') != std::string::npos) return call;
    switch (tsql::detail::castStorage(type)) {
        case Dialect::Storage::Integer: return "(" + call + ")::bigint";
        case Dialect::Storage::Real: return "(" + call + ")::double precision";
        case Dialect::Storage::Blob: return "decode(" + call + ", 'hex')";
        case Dialect::Storage::Text: break;
    }
    return call;
}

}  // namespace

std::vector<std::string> PgDialect::castOnWrite(bool temp, const std::string& table, const ColumnCasts& casts) const {
    // A row trigger before the write sets the row's values as they are
    // stored: the server converts them once, with no second write.
    const std::string bare = table.size() > 1 && table[0] == '"' ? table.substr(1, table.size() - 2) : table;
    const std::string function = (temp ? "pg_temp." : "") + tsql::detail::quoteIdent("tsql_cast_" + bare);
    std::string body;
    for (const auto& c : casts) body += "NEW." + c.first + " := " + call("tsql_cast", "NEW." + c.first + ", '" + c.second + "'") + "; ";
    return {"CREATE OR REPLACE FUNCTION " + function + "() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN " + body +
                "RETURN NEW; END $f$",
            "DROP TRIGGER IF EXISTS " + tsql::detail::quoteIdent("tsql_cast_" + bare) + " ON " + table,
            "CREATE TRIGGER " + tsql::detail::quoteIdent("tsql_cast_" + bare) + " BEFORE INSERT OR UPDATE ON " + table +
                " FOR EACH ROW EXECUTE FUNCTION " + function + "()"};
}

namespace {
// A channel or a setting's name is written into the statement's text: only
// a plain name passes.
const std::string& plainName(const std::string& name) {
    bool ok = !name.empty() && name.size() < 64;
    for (char c : name) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!ok) throw std::invalid_argument("not a plain name: '" + name + "'");
    return name;
}
}  // namespace

std::vector<std::string> PgDialect::countWrites(const std::string& table, const std::string& counter) const {
    // Once per transaction (TRUNCATE too): the count moves, by how much does
    // not matter, and a reader compares committed counts only. Each server
    // process counts in its own row (its process id): one row for all would
    // make every two transactions that write counted tables at once wait
    // for each other, and the later one be refused.
    // Not once per statement: each statement of a transaction runs in a
    // subtransaction of its own (the engine's statement rollback), and the
    // server keeps every version of a row updated by many of them, each
    // locked by two transaction ids, so that every further update walked
    // them all (5,000 inserts in one transaction: 10 s of the server's time
    // instead of 1). A transaction-local setting marks the row as moved; a
    // rollback (to a savepoint too) undoes both together.
    // A row trigger whose condition reads that setting, not a statement
    // trigger: an AFTER statement trigger on a table, even one whose
    // condition is false, makes the server keep some memory of every
    // subtransaction that writes the table until the transaction ends, a
    // new allocation per statement (5,000 inserts in one transaction: some
    // 50 us more for each). The row trigger runs once, at the transaction's
    // first changed row; a statement that changes no row moves nothing. A
    // TRUNCATE, which has no rows to fire on, keeps a statement trigger of
    // its own.
    const std::string function = tsql::detail::quoteIdent(counter + "_count");
    const std::string trigger = tsql::detail::quoteIdent(table + "_counted");
    const std::string truncated = tsql::detail::quoteIdent(table + "_counted_truncate");
    const std::string c = tsql::detail::quoteIdent(counter);
    const std::string t = tsql::detail::quoteIdent(table);
    const std::string moved = "'krdb." + plainName(counter) + "_moved'";
    const std::string unmoved = "current_setting(" + moved + ", true) IS DISTINCT FROM 'y'";
    // The row's own values go on unchanged (NEW is null for a statement).
    return {"CREATE OR REPLACE FUNCTION " + function + "() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN IF " +
                unmoved + " THEN INSERT INTO " + c +
                " (id, version) VALUES (pg_backend_pid(), 1) ON CONFLICT (id) DO UPDATE SET version = " + c +
                ".version + 1; PERFORM set_config(" + moved + ", 'y', true); END IF; IF TG_OP = 'DELETE' THEN "
                "RETURN OLD; END IF; RETURN NEW; END $f$",
            "CREATE OR REPLACE TRIGGER " + trigger + " BEFORE INSERT OR UPDATE OR DELETE ON " + t +
                " FOR EACH ROW WHEN (" + unmoved + ") EXECUTE FUNCTION " + function + "()",
            "CREATE OR REPLACE TRIGGER " + truncated + " AFTER TRUNCATE ON " + t + " FOR EACH STATEMENT EXECUTE FUNCTION " +
                function + "()"};
}

std::vector<std::string> PgDialect::notifyOnWrite(const std::string& table, const std::string& channel) const {
    // Once per statement; the server sends one notification per channel
    // and transaction, at its commit, and none for a rollback.
    const std::string function = tsql::detail::quoteIdent(table + "_notify");
    const std::string trigger = tsql::detail::quoteIdent(table + "_notified");
    return {"CREATE OR REPLACE FUNCTION " + function + "() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN NOTIFY " +
                plainName(channel) + "; RETURN NULL; END $f$",
            "CREATE OR REPLACE TRIGGER " + trigger + " AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON " +
                tsql::detail::quoteIdent(table) + " FOR EACH STATEMENT EXECUTE FUNCTION " + function + "()"};
}

std::string PgDialect::notifyText(const std::string& channel) const { return "NOTIFY " + plainName(channel); }

std::string PgDialect::insertRowsAsArrays(const std::string& table, const std::vector<std::string>& columns,
                                          const std::vector<bool>& integer) const {
    std::string into, from, arrays, names;
    for (size_t k = 0; k < columns.size(); ++k) {
        const std::string c = tsql::detail::quoteIdent(columns[k]);
        into += (k ? ", " : "") + c;
        from += (k ? ", r." : "r.") + c;
        arrays += (k ? ", pg_catalog.unnest($" : "pg_catalog.unnest($") + std::to_string(k + 1) +
                  (integer[k] ? "::int8[])" : "::text[])");
        names += c + ", ";
    }
    return "INSERT INTO " + tsql::detail::quoteIdent(table) + " (" + into + ") SELECT " + from +
           " FROM ROWS FROM (" + arrays + ") WITH ORDINALITY AS r (" + names +
           "tsql_ordinality) ORDER BY r.tsql_ordinality";
}

void PgDialect::appendColumnArray(const tsql::Value* values, size_t count, size_t width, size_t column,
                                  std::string& out) const {
    out += '{';
    for (size_t row = 0; row < count; ++row) {
        if (row) out += ',';
        const tsql::Value& v = values[row * width + column];
        if (v.type == tsql::Value::Type::Null) {
            out += "NULL";
            continue;
        }
        // Quoted, a backslash before each quote and backslash (a blob's
        // input text comes with its backslash so written).
        out += '"';
        if (!krdb::engine::postgres::appendInputText(v, out)) {
            const std::string_view text = std::string_view(v.s).substr(0, v.s.find('\0'));  // as bound: up to a NUL
            size_t from = 0;
            for (size_t at = text.find_first_of("\"\\"); at != std::string_view::npos;
                 at = text.find_first_of("\"\\", at + 1)) {
                out.append(text.data() + from, at - from).append(1, '\\');
                from = at;
            }
            out.append(text.data() + from, text.size() - from);
        }
        out += '"';
    }
    out += '}';
}

std::string PgDialect::upsert(const std::string& table, const std::string& columns,
                                       const std::string& values) const {
    const size_t comma = columns.find(',');
    const std::string key = trimmed(columns.substr(0, comma));
    std::string sets;
    for (size_t at = comma; at != std::string::npos;) {
        const size_t next = columns.find(',', at + 1);
        const std::string c = trimmed(columns.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
        sets += (sets.empty() ? "" : ", ") + c + " = EXCLUDED." + c;
        at = next;
    }
    return "INSERT INTO " + table + " (" + columns + ") VALUES (" + values + ") ON CONFLICT (" + key + ") DO " +
           (sets.empty() ? "NOTHING" : "UPDATE SET " + sets);
}

namespace {
// A call's argument list split at its top-level commas (none inside
// parentheses, quoted texts or quoted names).
std::vector<std::string> topLevelArgs(const std::string& args) {
    std::vector<std::string> out;
    int depth = 0;
    size_t from = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const char c = args[i];
        if (c == '\'' || c == '"') {
            const size_t end = args.find(c, i + 1);  // a doubled quote closes and reopens
            if (end == std::string::npos) break;
            i = end;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            out.push_back(args.substr(from, i - from));
            from = i + 1;
        }
    }
    out.push_back(args.substr(from));
    return out;
}
}  // namespace

std::string PgDialect::call(const std::string& function, const std::string& args) const {
    // The plain functions the server spells otherwise; the layer's own
    // helpers (tsql_x) are the functions tsql.x the prelude makes
    // (PgBuiltins.h), unless written here as the server's own expression.
    static const struct {
        const char* layer;
        const char* server;
    } kNames[] = {{"ifnull", "coalesce"}, {"char", "tsql.chr"}, {"unicode", "ascii"}};
    for (const auto& n : kNames)
        if (function == n.layer) return std::string(n.server) + "(" + args + ")";
    // The layer's helpers the server's own expression answers alike: CONCAT
    // takes NULL as empty; NEWID is a random (version 4) id in capitals.
    if (function == "tsql_concat") return "concat(" + args + ")";
    if (function == "tsql_newid") return "upper(gen_random_uuid()::text)";
    if (function == "tsql_checksum") {
        // Past two values (whose kinds the overloads take), each value is
        // made its kind and text one at a time: overloads of every
        // combination of kinds would grow as six to the count.
        const std::vector<std::string> a = topLevelArgs(args);
        if (a.size() > 2) {
            std::string kinds, texts;
            for (const auto& v : a) {
                kinds += (kinds.empty() ? "" : ", ") + std::string("tsql.kind_of(") + v + ")";
                texts += (texts.empty() ? "" : ", ") + std::string("tsql.text_of(") + v + ")";
            }
            return "tsql.cv_checksum(ARRAY[" + kinds + "], ARRAY[" + texts + "])";
        }
    }
    if (function.rfind("tsql_", 0) == 0) return typedConversion(function, args, "tsql." + function.substr(5) + "(" + args + ")");
    return function + "(" + args + ")";
}

namespace {
// The server's longest name (its NAMEDATALEN less one); a longer one it
// cuts, which is left to it.
constexpr size_t kLongestName = 63;

// A name at p as the server reads it: quoted as written (a doubled quote
// one), else folded to small letters (ASCII ones, as it folds in UTF-8).
bool readName(const std::string& s, size_t& p, std::string& name) {
    name.clear();
    if (p < s.size() && s[p] == '"') {
        for (++p; p < s.size(); ++p) {
            if (s[p] != '"') {
                name += s[p];
            } else if (p + 1 < s.size() && s[p + 1] == '"') {
                name += '"';
                ++p;
            } else {
                ++p;
                return !name.empty();
            }
        }
        return false;
    }
    if (p >= s.size() || !startsWord(s[p])) return false;
    for (; p < s.size() && isWordChar(s[p]); ++p)
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(s[p])));
    return true;
}

bool wordAt(const std::string& s, size_t p, size_t e, const char* w) {
    const size_t n = std::strlen(w);
    return p + n <= e && strncasecmp(s.c_str() + p, w, n) == 0 && (p + n == e || !isWordChar(s[p + n])) &&
           (p == 0 || !isWordChar(s[p - 1]));
}

// Past the text literal or quoted name that opens at p.
size_t pastQuoted(const std::string& s, size_t p, size_t e) {
    const char q = s[p];
    for (++p; p < e; ++p) {
        if (s[p] != q) continue;
        if (p + 1 < e && s[p + 1] == q) {
            ++p;
            continue;
        }
        return p + 1;
    }
    return std::string::npos;
}

// Past what closes the '(' or CASE opening at p (its ')' or END), nesting
// and literals read through; npos when nothing does.
size_t pastGroup(const std::string& s, size_t p, size_t e) {
    int depth = 0;
    while (p < e) {
        const char c = s[p];
        if (c == '\'' || c == '"') {
            if ((p = pastQuoted(s, p, e)) == std::string::npos) return p;
            continue;
        }
        if (c == '(') {
            ++depth;
            ++p;
        } else if (c == ')') {
            --depth;
            ++p;
        } else if (c == ':' && p + 1 < e && isWordChar(s[p + 1])) {
            for (++p; p < e && isWordChar(s[p]); ++p) {
            }  // a variable, whatever its name
        } else if (startsWord(c)) {
            const size_t w = p;
            while (p < e && isWordChar(s[p])) ++p;
            if (wordAt(s, w, e, "CASE")) ++depth;
            else if (wordAt(s, w, e, "END")) --depth;
        } else {
            ++p;
        }
        if (depth == 0) return p;
        if (depth < 0) return std::string::npos;
    }
    return std::string::npos;
}

// The name the server figures for the expression s[b, e) given none: how
// strongly it holds (2 a function's name, 1 CASE's or a cast's type, 0
// none: "?column?"), or -1 for an expression not read here.
int figuredName(const std::string& s, size_t b, size_t e, std::string& name) {
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    if (b >= e) return -1;
    size_t p = b;
    int strength = -1;
    const char c = s[p];
    if (c == '(') {
        const size_t close = pastGroup(s, p, e);
        if (close == std::string::npos) return -1;
        strength = figuredName(s, p + 1, close - 1, name);  // parentheses are no node of their own
        p = close;
    } else if (c == '\'') {
        if ((p = pastQuoted(s, p, e)) == std::string::npos) return -1;
        strength = 0;
    } else if (c == ':' && p + 1 < e && isWordChar(s[p + 1])) {
        for (++p; p < e && isWordChar(s[p]); ++p) {
        }
        strength = 0;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
        while (p < e && (std::isdigit(static_cast<unsigned char>(s[p])) || s[p] == '.')) ++p;
        if (p < e && isWordChar(s[p])) return -1;
        strength = 0;
    } else if (wordAt(s, p, e, "CASE")) {
        if ((p = pastGroup(s, p, e)) == std::string::npos) return -1;
        name = "case";
        strength = 1;
    } else if (wordAt(s, p, e, "NULL")) {
        p += 4;
        strength = 0;
    } else {
        // A function's call, its schema before it: named by the function.
        std::string part;
        if (!readName(s, p, part)) return -1;
        while (p < e && s[p] == '.') {
            ++p;
            if (!readName(s, p, part)) return -1;
        }
        if (p >= e || s[p] != '(') return -1;  // a column, or a word read otherwise
        if ((p = pastGroup(s, p, e)) == std::string::npos) return -1;
        name = part;
        strength = 2;
    }
    for (;;) {
        while (p < e && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
        if (s.compare(p, 2, "::") != 0 || p + 2 > e) break;
        p += 2;
        std::string type;
        if (!readName(s, p, type)) return -1;
        // A type the grammar names otherwise, or one of two words or a
        // length, is not read here.
        static const struct {
            const char* written;
            const char* named;
        } kKeywords[] = {{"bigint", "int8"}, {"integer", "int4"}, {"int", "int4"}, {"smallint", "int2"},
                         {"real", "float4"}, {"boolean", "bool"}};
        static const char* const kRefused[] = {"double", "character", "char", "varchar", "national", "nchar", "bit",
                                               "time", "timestamp", "interval", "decimal", "dec", "numeric",
                                               "float", "setof"};
        for (const char* r : kRefused)
            if (type == r) return -1;
        for (const auto& k : kKeywords)
            if (type == k.written) type = k.named;
        if (p < e && (s[p] == '(' || s[p] == '[' || s[p] == '.')) return -1;
        if (strength <= 1) {
            name = type;
            strength = 1;
        }
    }
    if (p == e) return strength;
    // An operator after it: the whole is the operator's, which has no name.
    if (std::strchr("|+-*/<>=!~%^&#", s[p])) return 0;
    static const char* const kOperatorWords[] = {"AND", "OR", "IS", "LIKE", "ILIKE", "NOT", "IN", "BETWEEN", "SIMILAR",
                                                 "ISNULL", "NOTNULL"};
    for (const char* w : kOperatorWords)
        if (wordAt(s, p, e, w)) return 0;
    return -1;
}
}  // namespace

std::string PgDialect::selectedColumnName(const std::string& expression, const std::string& alias) const {
    std::string name;
    if (!alias.empty()) {
        size_t p = 0;
        if (!readName(alias, p, name) || p != alias.size()) return std::string();
    } else {
        const int strength = figuredName(expression, 0, expression.size(), name);
        if (strength < 0) return std::string();
        if (strength == 0) name = "?column?";
    }
    return name.size() > kLongestName ? std::string() : name;
}

std::string PgDialect::like(const std::string& text, const std::string& pattern, const std::string& escape,
                            bool caseSensitive, const std::string* literal) const {
    // Trailing blanks of the text do not count. LIKE and regular expressions
    // are refused under the nondeterministic krnocase: a case-blind match
    // compares both sides in small letters under the ICU root collation
    // (Unicode case folding; "C" folds ASCII alone), a binary one under "C".
    const std::string t = "rtrim((" + text + ")::text, ' ')";
    // The server's own LIKE folds the escape character with the pattern: a
    // case-blind match with an escape that is a letter (or not a one-byte
    // literal) goes to the function, which reads the escape as written.
    const bool foldableEscape = !caseSensitive && !escape.empty() &&
                                !(escape.size() == 3 && escape[0] == '\'' && escape[2] == '\'' &&
                                  !std::isalpha(static_cast<unsigned char>(escape[1])) &&
                                  static_cast<unsigned char>(escape[1]) < 0x80);
    if (literal && literal->find('[') == std::string::npos && !foldableEscape) {
        const std::string esc = " ESCAPE " + (escape.empty() ? std::string("''") : escape);  // no default escape
        if (caseSensitive) return "(" + t + " COLLATE \"C\" LIKE " + pattern + esc + ")";
        return "(lower(" + t + " COLLATE \"und-x-icu\") LIKE lower(" + pattern + " COLLATE \"und-x-icu\")" + esc + ")";
    }
    return call(caseSensitive ? "tsql_like_cs" : "tsql_like",
                "(" + text + ")::text, (" + pattern + ")::text" + (escape.empty() ? "" : ", (" + escape + ")::text"));
}

std::string PgDialect::dboCall(const std::string& name, const std::string& args) const {
    // Names are case-blind, as the server's are: one spelling for every call.
    std::string key = name;
    for (auto& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return "dbo." + tsql::detail::quoteIdent(key) + "(" + args + ")";
}

const char* PgDialect::collation(Collation c) const {
    switch (c) {
        case Collation::Accent: return "krnoaccent";
        // Quoted: the server folds an unquoted name to lower case, and
        // its byte-order collation is named "C".
        case Collation::Case:
        case Collation::Date: return "\"C\"";
        case Collation::Text: break;
    }
    return "krnocase";
}

namespace {
int byteOrder(const char* a, size_t na, const char* b, size_t nb) {
    const int c = std::memcmp(a, b, na < nb ? na : nb);
    if (c) return c;
    return na < nb ? -1 : na > nb ? 1 : 0;
}
}  // namespace

Dialect::TextOrder PgDialect::collationOrder(const std::string& written) const {
    return written == "\"C\"" ? &byteOrder : nullptr;
}

const char* PgDialect::columnType(Storage s) const {
    switch (s) {
        case Storage::Integer: return "BIGINT";
        case Storage::Real: return "DOUBLE PRECISION";
        case Storage::Blob: return "BYTEA";
        case Storage::Text: break;
    }
    return "TEXT";
}

const char* PgDialect::tempTableExistsQuery() const {
    return "SELECT 1 FROM pg_catalog.pg_class WHERE relnamespace = pg_catalog.pg_my_temp_schema() AND relkind = 'r'"
           " AND lower(relname) = lower($1)";
}

const char* PgDialect::tableColumnsQuery() const {
    // As the embedded engine lists them: position from 0, name, declared
    // type, not-null flag, default text, position in the primary key (from
    // 1; 0: not in it; an index's key array counts from 0), 1 for an
    // identity and 2 for a generated column (which the embedded engine's
    // list leaves out).
    return "SELECT a.attnum - 1, a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod), a.attnotnull::int,"
           " pg_catalog.pg_get_expr(d.adbin, d.adrelid),"
           " COALESCE(array_position(i.indkey::int2[], a.attnum) + 1, 0),"
           " CASE WHEN a.attgenerated <> '' THEN 2 ELSE (a.attidentity <> '')::int END"
           " FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid"
           " LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum"
           " LEFT JOIN pg_catalog.pg_index i ON i.indrelid = c.oid AND i.indisprimary"
           " WHERE lower(c.relname) = lower($1) AND a.attnum > 0 AND NOT a.attisdropped AND c.relnamespace ="
           " CASE $2 WHEN 'temp' THEN pg_catalog.pg_my_temp_schema()"
           " ELSE (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = current_schema()) END"
           " ORDER BY a.attnum";
}

const char* PgDialect::schemaVersionQuery(bool temp) const {
    // The newest object of the schema: moves with every table created or changed.
    // Found from the newest object back along the catalogue's oid index,
    // not by reading every object of the database (a tenth of the time on a
    // schema of some hundred tables, with every statement that reads it).
    return temp ? "SELECT COALESCE((SELECT oid FROM pg_catalog.pg_class"
                  " WHERE relnamespace = pg_catalog.pg_my_temp_schema() ORDER BY oid DESC LIMIT 1)::text::bigint, 0)"
                : "SELECT COALESCE((SELECT oid FROM pg_catalog.pg_class"
                  " WHERE relnamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = current_schema())"
                  " ORDER BY oid DESC LIMIT 1)::text::bigint, 0)";
}

std::string PgDialect::identityCounterReset(const std::string& schema) const {
    // The sequence of the table's identity column (the server's own, tied to
    // the column) set back to its start.
    return std::string("SELECT pg_catalog.setval(s.seqrelid, s.seqstart, false) FROM pg_catalog.pg_sequence s"
                       " JOIN pg_catalog.pg_depend d ON d.classid = 'pg_catalog.pg_class'::regclass"
                       " AND d.objid = s.seqrelid AND d.deptype = 'i'"
                       " JOIN pg_catalog.pg_class c ON c.oid = d.refobjid"
                       " WHERE lower(c.relname) = lower($1::text) AND c.relnamespace = ") +
           (schema == "temp" ? "pg_catalog.pg_my_temp_schema()"
                             : "(SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = current_schema())");
}

const char* PgDialect::objectNumberQuery(bool temp) const {
    return temp ? "SELECT oid::text::bigint FROM pg_catalog.pg_class WHERE relnamespace = pg_catalog.pg_my_temp_schema()"
                  " AND relkind IN ('r', 'v') AND lower(relname) = lower($1)"
                : "SELECT oid::text::bigint FROM pg_catalog.pg_class WHERE relnamespace = (SELECT oid FROM"
                  " pg_catalog.pg_namespace WHERE nspname = current_schema()) AND relkind IN ('r', 'v')"
                  " AND lower(relname) = lower($1)";
}

std::string PgDialect::declaredName(const std::string& name) const {
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return tsql::detail::quoteIdent(lower);
}

// Folded as the server folds an unquoted name (ASCII letters only), so that
// an unquoted agentId or AGENTID names a column declared AgentId.
std::string PgDialect::batchColumnName(const std::string& name) const { return declaredName(name); }

std::string PgDialect::schemaScript(const std::string& script) const { return postgres::schemaScript(script); }

std::vector<std::string> PgDialect::schemaPrelude() const { return postgres::schemaPrelude(); }

const char* PgDialect::schemaObjectsQuery() const {
    return "SELECT 'table', table_name::text, '' FROM information_schema.tables"
           " WHERE table_schema = current_schema() AND table_type = 'BASE TABLE'"
           " UNION ALL SELECT 'view', viewname::text, definition FROM pg_catalog.pg_views"
           " WHERE schemaname = current_schema()"
           " UNION ALL SELECT 'index', indexname::text, indexdef FROM pg_catalog.pg_indexes"
           " WHERE schemaname = current_schema()";
}

const char* PgDialect::objectsOfOtherRolesQuery() const {
    // The session's own role, and pg_database_owner where the session's role
    // owns the database (the owner of the schema public a database of
    // PostgreSQL 15 starts with). The schemas: those of the pinned search
    // path that exist, and tsql and dbo, which the schema's prelude makes.
    // An index, a table's row type and a sequence of an identity belong to
    // the table's owner, so they are named with it.
    return "WITH me(oid) AS (SELECT oid FROM pg_catalog.pg_roles WHERE rolname = current_user"
           " UNION ALL SELECT r.oid FROM pg_catalog.pg_roles r JOIN pg_catalog.pg_database d"
           " ON d.datname = pg_catalog.current_database() AND d.datdba = (SELECT oid FROM pg_catalog.pg_roles"
           " WHERE rolname = current_user) WHERE r.rolname = 'pg_database_owner'),"
           " s AS (SELECT oid, nspname, nspowner FROM pg_catalog.pg_namespace"
           " WHERE nspname = ANY (pg_catalog.current_schemas(false)) OR nspname IN ('tsql', 'dbo')),"
           " o(kind, name, owner) AS ("
           "SELECT 'schema', pg_catalog.quote_ident(s.nspname), s.nspowner FROM s"
           " UNION ALL SELECT CASE c.relkind WHEN 'v' THEN 'view' WHEN 'm' THEN 'materialized view'"
           " WHEN 'S' THEN 'sequence' WHEN 'i' THEN 'index' WHEN 'I' THEN 'index' WHEN 'c' THEN 'type'"
           " WHEN 'f' THEN 'foreign table' ELSE 'table' END,"
           " pg_catalog.quote_ident(s.nspname) || '.' || pg_catalog.quote_ident(c.relname), c.relowner"
           " FROM pg_catalog.pg_class c JOIN s ON c.relnamespace = s.oid"
           " UNION ALL SELECT CASE p.prokind WHEN 'p' THEN 'procedure' WHEN 'a' THEN 'aggregate' ELSE 'function' END,"
           " pg_catalog.quote_ident(s.nspname) || '.' || pg_catalog.quote_ident(p.proname) || '('"
           " || pg_catalog.pg_get_function_identity_arguments(p.oid) || ')', p.proowner"
           " FROM pg_catalog.pg_proc p JOIN s ON p.pronamespace = s.oid"
           " UNION ALL SELECT 'type', pg_catalog.quote_ident(s.nspname) || '.' || pg_catalog.quote_ident(t.typname),"
           " t.typowner FROM pg_catalog.pg_type t JOIN s ON t.typnamespace = s.oid"
           " UNION ALL SELECT 'collation', pg_catalog.quote_ident(s.nspname) || '.' || pg_catalog.quote_ident(l.collname),"
           " l.collowner FROM pg_catalog.pg_collation l JOIN s ON l.collnamespace = s.oid"
           " UNION ALL SELECT 'operator', pg_catalog.quote_ident(s.nspname) || '.' || x.oprname, x.oprowner"
           " FROM pg_catalog.pg_operator x JOIN s ON x.oprnamespace = s.oid"
           " UNION ALL SELECT 'trigger ' || pg_catalog.quote_ident(g.tgname) || ' of table '"
           " || pg_catalog.quote_ident(s.nspname) || '.' || pg_catalog.quote_ident(c.relname) || ', running function',"
           " p.oid::regprocedure::text, p.proowner FROM pg_catalog.pg_trigger g"
           " JOIN pg_catalog.pg_class c ON c.oid = g.tgrelid JOIN s ON c.relnamespace = s.oid"
           " JOIN pg_catalog.pg_proc p ON p.oid = g.tgfoid WHERE NOT g.tgisinternal)"
           " SELECT o.kind || ' ' || o.name || ' belongs to role ' || pg_catalog.quote_ident(pg_catalog.pg_get_userbyid(o.owner))"
           " || ', not to ' || pg_catalog.quote_ident(current_user)"
           " FROM o WHERE o.owner NOT IN (SELECT oid FROM me) ORDER BY 1";
}

const char* PgDialect::everyColumnQuery() const {
    return "SELECT c.relname::text, a.attname::text,"
           " CASE WHEN a.attidentity <> '' THEN 'identity' WHEN a.attgenerated <> '' THEN 'computed' ELSE '' END,"
           " CASE WHEN a.atttypid IN (16, 20, 21, 23, 26) THEN 'integer' WHEN a.atttypid IN (700, 701, 1700) THEN 'real'"
           " WHEN a.atttypid = 17 THEN 'blob' ELSE 'text' END,"
           " COALESCE(array_position(i.indkey::int2[], a.attnum) + 1, 0)"  // the key array counts from 0
           " FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid"
           " LEFT JOIN pg_catalog.pg_index i ON i.indrelid = c.oid AND i.indisprimary"
           " WHERE c.relnamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = current_schema())"
           " AND c.relkind IN ('r', 'p') AND a.attnum > 0 AND NOT a.attisdropped"
           " ORDER BY c.relname, a.attnum";
}

std::string PgDialect::identityAfterRows(const std::string& table, const std::string& column) const {
    // The identity's sequence set so that its next value is one past the
    // largest id, never back: a sequence already past it (or starting past
    // it) stays. Set as drawn up to the largest id (is_called), so that the
    // guard can read where it stands: the catalogue shows no value for a
    // sequence set but not yet drawn from, and a setval outlives a rollback,
    // so a guard that misread it would move the sequence back for good.
    // The names go in as literals.
    const std::string t = tsql::detail::quoteIdent(table), c = tsql::detail::quoteIdent(column);
    auto literal = [](const std::string& s) {
        std::string out = "'";
        for (char ch : s) out += ch == '\'' ? std::string("''") : std::string(1, ch);
        return out + "'";
    };
    return "SELECT pg_catalog.setval(x.s, x.m, true) FROM (SELECT pg_catalog.pg_get_serial_sequence(" +
           literal(t) + ", " + literal(column) + ")::regclass AS s, max(" + c + ") AS m FROM " + t +
           ") x JOIN pg_catalog.pg_sequence q ON q.seqrelid = x.s WHERE x.m IS NOT NULL AND x.m + 1 >"
           " COALESCE(pg_catalog.pg_sequence_last_value(x.s) + q.seqincrement, q.seqstart)";
}

std::string PgDialect::dropView(const std::string& quotedName) const {
    return "DROP VIEW IF EXISTS " + quotedName + " CASCADE";
}

std::string PgDialect::createView(const std::string& quotedName, const std::string& storedDefinition) const {
    return "CREATE VIEW " + quotedName + " AS " + storedDefinition;  // pg_views keeps the query alone
}

const Dialect& dialect() {
    static const PgDialect d;
    return d;
}

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
