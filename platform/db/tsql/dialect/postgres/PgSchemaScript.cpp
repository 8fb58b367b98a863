// Schema scripts for PostgreSQL; see PgSchemaScript.h.
#include "db/tsql/dialect/postgres/PgSchemaScript.h"

#include "db/engine/Functions.h"

#include "db/tsql/dialect/Dialect.h"
#include "db/tsql/dialect/postgres/PgBuiltins.h"
#include "db/tsql/dialect/postgres/PgDialect.h"
#include "db/tsql/Tsql.h"

#include <cctype>
#include <stdexcept>
#include <strings.h>

namespace krdb {
namespace engine {
namespace postgres {

namespace {

struct ScriptWord {
    enum Kind { Word, Quoted, Literal, Blank, Other } kind;
    std::string text;
};

std::vector<ScriptWord> tokens(const std::string& s) {
    std::vector<ScriptWord> out;
    size_t i = 0;
    const size_t n = s.size();
    auto closing = [&](char q) {  // from the opening quote to its closing one, doubled quotes inside
        size_t j = i + 1;
        while (j < n) {
            if (s[j] == q) {
                if (j + 1 < n && s[j + 1] == q) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        throw std::runtime_error("schema script: unclosed " + std::string(1, q) + " in: " + s.substr(i, 60));
    };
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t e = i + 1;
        ScriptWord::Kind k = ScriptWord::Other;
        if (c == '\'' || c == '"') {
            e = closing(static_cast<char>(c));
            k = c == '\'' ? ScriptWord::Literal : ScriptWord::Quoted;
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            e = s.find('\n', i);
            e = e == std::string::npos ? n : e;
            k = ScriptWord::Blank;
        } else if (std::isspace(c)) {
            while (e < n && std::isspace(static_cast<unsigned char>(s[e]))) ++e;
            k = ScriptWord::Blank;
        } else if (std::isalpha(c) || c == '_') {
            while (e < n && (std::isalnum(static_cast<unsigned char>(s[e])) || s[e] == '_' || s[e] == '$')) ++e;
            k = ScriptWord::Word;
        }
        out.push_back({k, s.substr(i, e - i)});
        i = e;
    }
    return out;
}

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// The schema's collation for a collation name the scripts use.
std::string collationFor(const std::string& name) {
    const std::string bare = name.size() > 1 && name[0] == '"' ? name.substr(1, name.size() - 2) : name;
    static const struct {
        const char* layer;
        Dialect::Collation what;
    } kNames[] = {{tsql::kTextCollation, Dialect::Collation::Text},
                  {tsql::kAccentCollation, Dialect::Collation::Accent},
                  {tsql::kCaseCollation, Dialect::Collation::Case},
                  {tsql::kDateCollation, Dialect::Collation::Date},
                  {"BINARY", Dialect::Collation::Case}};
    for (const auto& k : kNames)
        if (strcasecmp(bare.c_str(), k.layer) == 0) return dialect().collation(k.what);
    throw std::runtime_error("schema script: no PostgreSQL collation for COLLATE " + name);
}

std::string joinedText(const std::vector<ScriptWord>& t, size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to && i < t.size(); ++i) s += t[i].text;
    const size_t b = s.find_first_not_of(" \t\r\n");
    const size_t e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

std::string schemaScript(const std::string& script);

namespace {

// A trigger of the embedded engine's form, CREATE TRIGGER name BEFORE|AFTER
// event ON table [FOR EACH ROW] [WHEN expr] BEGIN statements END, from token
// begin to its END at end: a trigger function name_body holding the
// statements, then the trigger running it for each row. In the statements
// SELECT RAISE(ABORT|FAIL|ROLLBACK, text) raises text as an error,
// SELECT RAISE(IGNORE) skips the row, another SELECT is run for its effects.
std::string triggerAsFunction(const std::vector<ScriptWord>& t, size_t begin, size_t bodyAt, size_t end) {
    auto word = [&](size_t i, const char* w) {
        return i < t.size() && t[i].kind == ScriptWord::Word && strcasecmp(t[i].text.c_str(), w) == 0;
    };
    std::vector<size_t> h;  // the header's tokens that are not blank
    for (size_t i = begin; i < bodyAt; ++i)
        if (t[i].kind != ScriptWord::Blank) h.push_back(i);
    if (h.size() < 6) throw std::runtime_error("schema script: an incomplete CREATE TRIGGER");
    size_t k = 1;
    if (word(h[k], "TEMP") || word(h[k], "TEMPORARY"))
        throw std::runtime_error("schema script: no temporary triggers on PostgreSQL");
    ++k;  // TRIGGER
    if (word(h[k], "IF")) throw std::runtime_error("schema script: CREATE TRIGGER IF NOT EXISTS has no PostgreSQL form");
    const std::string name = t[h[k++]].text;
    if (k >= h.size() || !(word(h[k], "BEFORE") || word(h[k], "AFTER")))
        throw std::runtime_error("schema script: trigger " + name + " is neither BEFORE nor AFTER");
    const bool before = word(h[k], "BEFORE");
    const size_t eventAt = ++k;
    while (k < h.size() && !word(h[k], "ON")) ++k;
    if (k + 1 >= h.size()) throw std::runtime_error("schema script: trigger " + name + " names no table");
    const bool deletes = word(h[eventAt], "DELETE");
    const std::string event = joinedText(t, h[eventAt], h[k]);
    size_t tableEnd = ++k;
    while (tableEnd < h.size() && !word(h[tableEnd], "FOR") && !word(h[tableEnd], "WHEN")) ++tableEnd;
    const std::string table = joinedText(t, h[k], tableEnd < h.size() ? h[tableEnd] : bodyAt);
    std::string when;
    for (size_t w = tableEnd; w < h.size(); ++w)
        if (word(h[w], "WHEN")) when = joinedText(t, h[w] + 1, bodyAt);

    std::string body;
    size_t from = bodyAt + 1;
    for (size_t i = from; i <= end; ++i) {
        if (i != end && !(t[i].kind == ScriptWord::Other && t[i].text == ";")) continue;
        std::vector<size_t> st;
        for (size_t j = from; j < i; ++j)
            if (t[j].kind != ScriptWord::Blank) st.push_back(j);
        from = i + 1;
        if (st.empty()) continue;
        std::string one = joinedText(t, st.front(), i);
        if (word(st[0], "SELECT") && st.size() > 3 && word(st[1], "RAISE") && t[st[2]].text == "(") {
            if (word(st[3], "IGNORE")) {
                one = "RETURN NULL";
            } else if (st.size() > 6 && t[st[4]].text == "," && t[st[5]].kind == ScriptWord::Literal &&
                       (word(st[3], "ABORT") || word(st[3], "FAIL") || word(st[3], "ROLLBACK"))) {
                one = "RAISE EXCEPTION '%', " + t[st[5]].text;
            } else {
                throw std::runtime_error("schema script: trigger " + name + ": no rule for " + one);
            }
        } else if (word(st[0], "SELECT")) {
            one = "PERFORM " + joinedText(t, st[0] + 1, i);
        } else {
            one = schemaScript(one);
        }
        body += " " + one + ";";
    }
    const std::string function = name + "_body";
    return "CREATE OR REPLACE FUNCTION " + function + "() RETURNS trigger LANGUAGE plpgsql AS $krdb_trigger$ BEGIN" +
           body + " RETURN " + (!before ? "NULL" : deletes ? "OLD" : "NEW") + "; END $krdb_trigger$; CREATE TRIGGER " +
           name + " " + (before ? "BEFORE " : "AFTER ") + schemaScript(event) + " ON " + schemaScript(table) +
           " FOR EACH ROW" + (when.empty() ? "" : " WHEN (" + schemaScript(when) + ")") + " EXECUTE FUNCTION " +
           function + "()";
}

}  // namespace

std::string schemaScript(const std::string& script) {
    const std::vector<ScriptWord> t = tokens(script);
    // The next token after i that is not blank (t.size() when none).
    auto next = [&](size_t i) {
        for (++i; i < t.size() && t[i].kind == ScriptWord::Blank;) ++i;
        return i;
    };
    auto is = [&](size_t i, const char* word) {
        return i < t.size() && t[i].kind == ScriptWord::Word && strcasecmp(t[i].text.c_str(), word) == 0;
    };
    // Whether the words from i on are words..., and the index after them.
    auto words = [&](size_t i, std::initializer_list<const char*> ws, size_t& after) {
        size_t end = i;
        for (const char* w : ws) {
            if (!is(i, w)) return false;
            end = i + 1;
            i = next(i);
        }
        after = end;
        return true;
    };
    std::string out;
    bool onConflict = false;  // the statement is an INSERT that keeps a row already there
    size_t lastSolid = t.size();  // the last token written that is not blank
    size_t storedAt = t.size();   // the ')' closing a computed column's expression that names no storage
    // Per open parenthesis (and the statement's own level), whether a LIMIT
    // was written there: OFFSET is then the clause's word, else a name (the
    // embedded engine takes it unquoted as a column's; PostgreSQL reserves it).
    std::vector<bool> limitAt(1, false);
    for (size_t i = 0; i < t.size();) {
        const ScriptWord& k = t[i];
        size_t after = i + 1;
        std::string write = k.text;
        if (k.kind == ScriptWord::Other) {
            if (k.text == ";") limitAt.assign(1, false);
            else if (k.text == "(") limitAt.push_back(false);
            else if (k.text == ")" && limitAt.size() > 1) limitAt.pop_back();
        }
        if (i == storedAt) {
            // The embedded engine computes such a column on reading it;
            // PostgreSQL has stored computed columns only.
            write = ") STORED";
        } else if (k.kind == ScriptWord::Quoted) {
            write = lowerAscii(k.text);
        } else if (k.kind == ScriptWord::Other && k.text == ";" && onConflict) {
            write = " ON CONFLICT DO NOTHING;";
            onConflict = false;
        } else if (k.kind == ScriptWord::Word && (is(i, "LIMIT") || is(i, "OFFSET"))) {
            if (is(i, "LIMIT")) limitAt.back() = true;
            else if (!limitAt.back()) write = "\"offset\"";
        } else if (k.kind == ScriptWord::Word) {
            if (words(i, {"INTEGER", "PRIMARY", "KEY", "AUTOINCREMENT"}, after) ||
                words(i, {"INTEGER", "NOT", "NULL", "PRIMARY", "KEY", "AUTOINCREMENT"}, after) ||
                words(i, {"INTEGER", "PRIMARY", "KEY"}, after) ||
                words(i, {"INTEGER", "NOT", "NULL", "PRIMARY", "KEY"}, after)) {
                write = dialect().identityColumn(false);
            } else if (is(i, "INTEGER")) {
                write = "BIGINT";
            } else if (is(i, "DATETIME")) {
                write = "TEXT";
            } else if (is(i, "BLOB")) {
                write = "BYTEA";
            } else if (is(i, "X") && i + 1 < t.size() && t[i + 1].kind == ScriptWord::Literal) {
                // X'hex': the bytes it writes.
                write = "'\\x" + t[i + 1].text.substr(1, t[i + 1].text.size() - 2) + "'::bytea";
                after = i + 2;
            } else if (is(i, "AUTOINCREMENT")) {
                throw std::runtime_error("schema script: AUTOINCREMENT other than after INTEGER PRIMARY KEY");
            } else if (is(i, "COLLATE")) {
                const size_t n = next(i);
                if (n == t.size() || (t[n].kind != ScriptWord::Word && t[n].kind != ScriptWord::Quoted))
                    throw std::runtime_error("schema script: COLLATE without a name");
                write = "COLLATE " + collationFor(t[n].text);
                after = n + 1;
            } else if (words(i, {"GENERATED", "ALWAYS", "AS"}, after)) {
                size_t close = next(after - 1);
                if (close < t.size() && t[close].text == "(") {
                    for (int depth = 0; close < t.size(); ++close) {
                        if (t[close].kind != ScriptWord::Other) continue;
                        if (t[close].text == "(") ++depth;
                        if (t[close].text == ")" && --depth == 0) break;
                    }
                    const size_t storage = next(close);
                    if (close < t.size() && !is(storage, "VIRTUAL") && !is(storage, "STORED")) storedAt = close;
                }
                after = i + 1;
            } else if (is(i, "VIRTUAL")) {
                if (lastSolid == t.size() || t[lastSolid].text != ")")
                    throw std::runtime_error("schema script: no virtual tables on PostgreSQL");
                write = "STORED";
            } else if (words(i, {"CREATE", "VIEW", "IF", "NOT", "EXISTS"}, after)) {
                write = "CREATE OR REPLACE VIEW";
            } else if (words(i, {"INSERT", "OR", "IGNORE"}, after)) {
                write = "INSERT";
                onConflict = true;
            } else if (words(i, {"INSERT", "OR"}, after)) {
                throw std::runtime_error("schema script: no rule for INSERT OR " +
                                         (next(next(i)) < t.size() ? t[next(next(i))].text : std::string()));
            } else if (words(i, {"CREATE", "TRIGGER"}, after) || words(i, {"CREATE", "TEMP", "TRIGGER"}, after) ||
                       words(i, {"CREATE", "TEMPORARY", "TRIGGER"}, after)) {
                // The embedded engine's form has its statements between BEGIN
                // and END; PostgreSQL's own form (EXECUTE FUNCTION) is kept.
                size_t bodyAt = after;
                while (bodyAt < t.size() && !is(bodyAt, "BEGIN") && t[bodyAt].text != ";") ++bodyAt;
                if (is(bodyAt, "BEGIN")) {
                    size_t end = next(bodyAt);
                    for (int depth = 1; end < t.size(); end = next(end)) {
                        if (is(end, "CASE") || is(end, "BEGIN")) ++depth;
                        if (is(end, "END") && --depth == 0) break;
                    }
                    if (end == t.size()) throw std::runtime_error("schema script: a trigger without its END");
                    write = triggerAsFunction(t, i, bodyAt, end);
                    after = end + 1;
                } else {
                    after = i + 1;
                }
            } else if (words(i, {"DROP", "TRIGGER", "IF", "EXISTS"}, after) || words(i, {"DROP", "TRIGGER"}, after)) {
                // The embedded engine's form names no table: its trigger
                // goes with the function it runs (made by the rule above).
                const bool ifExists = is(next(next(i)), "IF");
                const size_t name = next(after - 1);
                if (name < t.size() && !is(next(name), "ON")) {
                    write = std::string("DROP FUNCTION ") + (ifExists ? "IF EXISTS " : "") + t[name].text +
                            "_body() CASCADE";
                    after = name + 1;
                } else {
                    after = i + 1;
                }
            } else if (words(i, {"WITHOUT", "ROWID"}, after)) {
                throw std::runtime_error("schema script: WITHOUT ROWID has no PostgreSQL form");
            }
        }
        out += write;
        if (k.kind != ScriptWord::Blank) lastSolid = after - 1;
        i = after;
    }
    if (onConflict) out += " ON CONFLICT DO NOTHING";
    return out;
}

std::vector<std::string> schemaPrelude() {
    // ICU's strength 2 compares letters with their accents but not their
    // case; strength 1 neither. Nondeterministic: equal texts need not be
    // the same bytes (so keys and GROUP BY treat 'ABC' and 'abc' as one).
    // Trailing blanks are NOT ignored: the layer trims the texts it binds
    // only to compare them (Dialect::trailingBlanksCount).
    //
    // tsql_checksum is the layer's checksum function as a computed column
    // can call it: 32-bit FNV-1a over the value's type tag (3 for a text,
    // 0 for NULL) and the bytes of the text without trailing blanks, ASCII
    // and Latin-1 capitals folded to small letters, as a signed number. The
    // same value as the function the embedded engine registers.
    std::vector<std::string> prelude = {
        // The schema tsql and its functions are the database's, shared by
        // every schema in it: two makers replacing them at once would
        // collide ("tuple concurrently updated"). Inside the schema's one
        // transaction this lock makes them take turns until it ends.
        "SELECT pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('krdb schema prelude'))",
        "CREATE COLLATION IF NOT EXISTS krnocase (provider = icu, locale = 'und-u-ks-level2', deterministic = false)",
        "CREATE COLLATION IF NOT EXISTS krnoaccent (provider = icu, locale = 'und-u-ks-level1', deterministic = false)",
        // A loop over the bytes: a computed column calls it once per row
        // written, and the loop costs a fifteenth of a recursive query.
        "CREATE OR REPLACE FUNCTION tsql_checksum(value text) RETURNS bigint LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE"
        " AS $f$ DECLARE b bytea; h bigint; BEGIN"
        " IF value IS NULL THEN h := (2166136261::bigint * 16777619) % 4294967296; ELSE"
        " b := convert_to(translate(rtrim(value, ' '),"
        " 'ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C0\u00C1\u00C2\u00C3\u00C4\u00C5\u00C6\u00C7\u00C8\u00C9\u00CA\u00CB\u00CC"
        "\u00CD\u00CE\u00CF\u00D0\u00D1\u00D2\u00D3\u00D4\u00D5\u00D6\u00D8\u00D9\u00DA\u00DB\u00DC\u00DD\u00DE',"
        " 'abcdefghijklmnopqrstuvwxyz\u00E0\u00E1\u00E2\u00E3\u00E4\u00E5\u00E6\u00E7\u00E8\u00E9\u00EA\u00EB\u00EC"
        "\u00ED\u00EE\u00EF\u00F0\u00F1\u00F2\u00F3\u00F4\u00F5\u00F6\u00F8\u00F9\u00FA\u00FB\u00FC\u00FD\u00FE'),"
        " 'UTF8');"
        " h := ((2166136261::bigint # 3) * 16777619) % 4294967296;"
        " FOR i IN 0 .. length(b) - 1 LOOP h := ((h # get_byte(b, i)) * 16777619) % 4294967296; END LOOP;"
        " END IF;"
        " RETURN CASE WHEN h >= 2147483648 THEN h - 4294967296 ELSE h END; END $f$",
        "CREATE SCHEMA IF NOT EXISTS tsql AUTHORIZATION CURRENT_ROLE",
    };
    for (auto family : {textBuiltins, conversionBuiltins, operatorBuiltins, sessionBuiltins})
        for (std::string& s : family()) prelude.push_back(std::move(s));
    // The dbo. functions a statement calls over columns, as their server
    // texts make them (registered at load, so every database has them).
    prelude.push_back("CREATE SCHEMA IF NOT EXISTS dbo AUTHORIZATION CURRENT_ROLE");
    for (std::string& s : functions().dboServerTexts()) prelude.push_back(std::move(s));
    return prelude;
}

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
