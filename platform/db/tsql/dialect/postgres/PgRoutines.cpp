// Scalar functions written in T-SQL, made on the server as PL/pgSQL so that
// a statement calls them over its columns (the server cannot call the host,
// which runs the body where the embedded engine is used). The layer hands
// the body over compiled (Dialect::RoutineStep); each value is a translated
// "SELECT" whose variables are written ":key", read here as the function's
// own "@key" (a name no column has).
#include "db/tsql/dialect/postgres/PgDialect.h"

#include "db/engine/postgres/PgText.h"

#include <set>
#include <strings.h>

namespace krdb {
namespace engine {
namespace postgres {

namespace {

std::string quoted(const std::string& name) {
    std::string q = "\"";
    for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

std::string routineVariable(const std::string& key) { return quoted("@" + key); }

// The text between dollar quotes of a tag it does not hold (a name or a
// literal inside may hold any fixed one, and would end the quotes early).
std::string dollarQuoted(const std::string& text, const std::string& base) {
    std::string tag = "$" + base + "$";
    for (int i = 1; text.find(tag) != std::string::npos; ++i) tag = "$" + base + std::to_string(i) + "$";
    return tag + text + tag;
}

// The text with each variable (":key", outside literals and quoted names;
// not the second ':' of a cast) written as the function's own.
std::string ownVariables(const std::string& sql) {
    std::string out;
    const size_t n = sql.size();
    for (size_t i = 0; i < n;) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            const size_t j = pastQuoteOrComment(sql.data(), n, i);
            out.append(sql, i, j - i);
            i = j;
            continue;
        }
        if (variableAt(sql.data(), n, i)) {
            size_t j = i + 1;
            while (j < n && isWordChar(sql[j])) ++j;
            const std::string key = sql.substr(i + 1, j - i - 1);
            // A text variable compared with a column without its trailing
            // blanks, as the layer binds it.
            static const std::string trimmed = "tsql_trimmed_";
            if (key.compare(0, trimmed.size(), trimmed) == 0)
                out += "rtrim(" + routineVariable(key.substr(trimmed.size())) + ", ' ')";
            else
                out += routineVariable(key);
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// The expression of a "SELECT <expression>" that reads no table and
// names no column (no FROM, WHERE, alias or second column at its top),
// or empty. PL/pgSQL runs an expression as such a SELECT itself, and one
// without a subquery its quick way, with no query plan run for it: a value
// written "(SELECT 0)" costs the routine a query each time it is reached.
std::string bareExpression(const std::string& select) {
    const size_t n = select.size();
    size_t i = select.find_first_not_of(" \n\t");
    if (i == std::string::npos || n - i < 7 || strncasecmp(select.c_str() + i, "select", 6) != 0 ||
        isWordChar(select[i + 6]))
        return {};
    const size_t from = i + 6;
    int depth = 0;
    bool first = true;
    for (i = from; i < n;) {
        const char c = select[i];
        if (c == '\'' && i > 0 && (select[i - 1] == 'E' || select[i - 1] == 'e')) return {};  // escapes inside
        const size_t past = pastQuoteOrComment(select.data(), n, i);
        if (past != i) {
            // A quoted text or name is passed over; a comment leaves the
            // SELECT as it is.
            if (c != '\'' && c != '"') return {};
            i = past;
            continue;
        }
        if (c == '$' || c == ';') return {};
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (depth == 0 && c == ',') return {};
        if (startsWord(c) && (i == 0 || !isWordChar(select[i - 1]))) {
            size_t j = i;
            while (j < n && isWordChar(select[j])) ++j;
            if (depth == 0) {
                static const char* const kClauses[] = {"from",      "where",  "group", "having", "order",
                                                       "limit",     "offset", "union", "intersect", "except",
                                                       "window",    "fetch",  "for",   "into",   "as"};
                const std::string w = select.substr(i, j - i);
                for (const char* k : kClauses)
                    if (strcasecmp(w.c_str(), k) == 0) return {};
                if (first && (strcasecmp(w.c_str(), "distinct") == 0 || strcasecmp(w.c_str(), "all") == 0)) return {};
            }
            first = false;
            i = j;
            continue;
        }
        if (c != ' ' && c != '\n' && c != '\t') first = false;
        ++i;
    }
    if (depth != 0) return {};
    const size_t b = select.find_first_not_of(" \n\t", from);
    return b == std::string::npos ? std::string() : select.substr(b);
}

std::string value(const std::string& select) {
    const std::string bare = bareExpression(select);
    return "(" + ownVariables(bare.empty() ? select : bare) + ")";
}

// The value a Declare or Assign step gives its variable.
std::string assigned(const Dialect::RoutineStep& s) {
    return s.whole ? "trunc(" + value(s.sql) + "::numeric)" : value(s.sql);
}

// A procedure's routine's own names: its return code, @@ROWCOUNT (the
// layer's :tsql_rowcount), the record a result's rows pass through, the
// label of the body's block (which a RETURN leaves).
const char* const kReturnCode = "\"@@code\"";
const char* const kRowcount = "\"@tsql_rowcount\"";
const char* const kRowRecord = "\"@@r\"";
const char* const kBodyLabel = "tsql_body";
// The column of the call's answer that says whether the transaction may
// commit with it (null: the caller commits later), and its last value.
const char* const kVerdict = "\"@@verdict\"";
const char* const kSaid = "\"@@said\"";

// What a procedure's routine keeps while its steps are written: each
// Rows step's result number, in the order the body reaches them.
struct ProcedureParts {
    int results = 0;
    std::string claimFirst;  // the claims' writes, where not yet made
};

std::string textLiteral(const std::string& text) {
    std::string literal = "'";
    for (char c : text) literal += c == '\'' ? std::string("''") : std::string(1, c);
    return literal + "'";
}

void write(const PgDialect& d, const std::vector<Dialect::RoutineStep>& steps, std::string& code,
           std::set<std::string>& declared, std::string& declarations, ProcedureParts* procedure = nullptr) {
    if (steps.empty()) code += " NULL;";
    for (const Dialect::RoutineStep& s : steps) {
        switch (s.kind) {
            case Dialect::RoutineStep::Declare:
                if (declared.insert(s.var).second) {
                    declarations += " " + routineVariable(s.var) + " " + d.columnType(s.type);
                    if (s.type == Dialect::Storage::Text)
                        declarations += std::string(" COLLATE ") + d.collation(Dialect::Collation::Text);
                    declarations += ";";
                }
                if (!s.sql.empty()) code += " " + routineVariable(s.var) + " := " + assigned(s) + ";";
                break;
            case Dialect::RoutineStep::Assign:
                code += " " + routineVariable(s.var) + " := " + assigned(s) + ";";
                break;
            case Dialect::RoutineStep::If:
                code += " IF " + value(s.sql) + " = 1 THEN";
                write(d, s.then, code, declared, declarations, procedure);
                if (!s.otherwise.empty()) {
                    code += " ELSE";
                    write(d, s.otherwise, code, declared, declarations, procedure);
                }
                code += " END IF;";
                break;
            case Dialect::RoutineStep::AssignRows: {
                // A loop's targets take each row in turn, as SELECT @v = ...
                // sets its variables for every row; no row leaves them.
                std::string targets;
                for (const std::string& v : s.vars) targets += (targets.empty() ? "" : ", ") + routineVariable(v);
                code += " FOR " + targets + " IN " + ownVariables(s.sql) + " LOOP NULL; END LOOP;";
                break;
            }
            case Dialect::RoutineStep::Return:
                if (procedure) {
                    // The return code, then on to the routine's end.
                    code += std::string(" ") + kReturnCode + " := " + (s.sql.empty() ? std::string("0") : value(s.sql)) +
                            "; " + kRowcount + " := 1; EXIT " + kBodyLabel + ";";
                    break;
                }
                code += " RETURN " + (s.sql.empty() ? std::string("NULL") : value(s.sql)) + ";";
                break;
            case Dialect::RoutineStep::Change:
                // The claims go with the first change, as the layer sends
                // them with a transaction's first write: a call that
                // changes nothing writes none of them.
                if (procedure) code += procedure->claimFirst;
                code += " " + ownVariables(s.sql) + "; GET DIAGNOSTICS " + kRowcount + " = ROW_COUNT;";
                // The identity its last row took, as the layer reads it
                // after an insert on this engine.
                if (!s.identityTable.empty())
                    code += std::string(" IF ") + kRowcount + " > 0 THEN " + routineVariable("tsql_scope_identity") +
                            " := lastval(); END IF;";
                break;
            case Dialect::RoutineStep::Rows: {
                // Each row as it comes, in the query's order, numbered by
                // its result.
                const int set = procedure ? procedure->results++ : 0;
                const std::string query = ownVariables(s.sql);
                // Where the call decides its transaction's COMMIT, the
                // value its answer gives under the column named for it.
                // Named as the caller names it, in any case (as the layer
                // reads a column); a row without it, or with it NULL, says
                // nothing that lets the work commit.
                // Looked up in lower case first, as the server names a
                // column whose alias is not quoted.
                const std::string said =
                    procedure ? std::string(" IF ") + kVerdict + " <> '' THEN " + kSaid +
                                    " := \"@@row\"::json ->> lower(" + kVerdict + "); IF " + kSaid +
                                    " IS NULL THEN " + kSaid +
                                    " := (SELECT value FROM json_each_text(\"@@row\"::json) WHERE lower(key) = lower(" +
                                    kVerdict + ") LIMIT 1); END IF; END IF;"
                              : std::string();
                code += std::string(" ") + kRowcount + " := 0; FOR " + kRowRecord + " IN " + query +
                        " LOOP \"@@set\" := " + std::to_string(set) + "; \"@@row\" := to_json(" + kRowRecord +
                        ")::text;" + said + " RETURN NEXT; " + kRowcount + " := " + kRowcount + " + 1; END LOOP;";
                // A result without rows still has its columns' names: one
                // row of NULLs under them, numbered -2 - the result's.
                code += std::string(" IF ") + kRowcount + " = 0 THEN FOR " + kRowRecord +
                        " IN SELECT tsql_q.* FROM (SELECT 1) tsql_one LEFT JOIN (" + query +
                        ") tsql_q ON true LOOP \"@@set\" := " + std::to_string(-2 - set) + "; \"@@row\" := to_json(" +
                        kRowRecord + ")::text; RETURN NEXT; END LOOP; END IF;";
                break;
            }
            case Dialect::RoutineStep::Fail:
                // Undoes the call; its caller runs the body for the error.
                code += " RAISE EXCEPTION USING ERRCODE = 'KRD03', MESSAGE = 'the body raises an error here';";
                break;
        }
        if (s.kind == Dialect::RoutineStep::Assign && procedure && !s.keepsRowcount)
            code += std::string(" ") + kRowcount + " := 1;";
    }
}


// Drops every function of dbo named one of names, whatever its parameters
// (another parameter list would be another function beside the old one).
std::string dropEvery(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + textLiteral(n);
    return "DO " + dollarQuoted(" DECLARE f regprocedure; BEGIN FOR f IN SELECT p.oid::regprocedure FROM pg_proc p"
                                " JOIN pg_namespace s ON s.oid = p.pronamespace WHERE s.nspname = 'dbo' AND p.proname IN (" +
                                    list + ") LOOP EXECUTE 'DROP FUNCTION ' || f::text; END LOOP; END ",
                                "tsql_drop");
}

}  // namespace

std::vector<std::string> PgDialect::scalarFunction(const std::string& name,
                                                   const std::vector<std::pair<std::string, Storage>>& params,
                                                   Storage returns, const std::vector<RoutineStep>& body) const {
    // Every function of the name goes first.
    const std::string drop = dropEvery({name});
    std::string signature;
    std::set<std::string> declared;
    for (const auto& p : params) {
        signature += (signature.empty() ? "" : ", ") + routineVariable(p.first) + " " + columnType(p.second);
        declared.insert(p.first);
    }
    std::string declarations, code;
    write(*this, body, code, declared, declarations);
    // No RETURN reached ends the function as the server's end without one.
    code += " RETURN NULL;";
    const std::string text = (declarations.empty() ? "" : " DECLARE" + declarations) + " BEGIN" + code + " END ";
    return {drop, "CREATE FUNCTION dbo." + quoted(name) + "(" + signature + ") RETURNS " + columnType(returns) +
                      " LANGUAGE plpgsql AS " + dollarQuoted(text, "tsql_fn")};
}

std::string PgDialect::procedureRoutineName(const std::string& name, bool writes) const {
    return (writes ? std::string(kWritingRoutinePrefix) : std::string("read:")) + name;
}

std::vector<std::string> PgDialect::dropProcedureRoutines(const std::string& name) const {
    return {dropEvery({procedureRoutineName(name, true), procedureRoutineName(name, false)})};
}

std::vector<std::string> PgDialect::procedureRoutine(const std::string& routineName, const RoutineSource& source,
                                                     const std::vector<std::pair<std::string, Storage>>& params,
                                                     const std::vector<std::string>& outputs,
                                                     const std::vector<RoutineStep>& body) const {
    // The routines' names are the procedure's in lower case (as calls
    // name them): those of every former definition go first.
    std::string key = source.name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    std::vector<std::string> out = dropProcedureRoutines(key);
    std::string signature = "\"@@definition\" text, \"@@claims\" text, " + std::string(kVerdict) + " text";
    std::set<std::string> declared;
    for (const auto& p : params) {
        signature += ", " + routineVariable(p.first) + " " + columnType(p.second);
        declared.insert(p.first);
    }
    declared.insert("tsql_rowcount");
    declared.insert("tsql_scope_identity");
    std::string declarations = std::string(" ") + kReturnCode + " int8 := 0; " + kRowcount + " int8 := 0; " +
                               routineVariable("tsql_scope_identity") + " int8; " + kRowRecord +
                               " record; \"@@claimed\" boolean := false; \"@@claim\" text; " + kSaid + " text;";
    std::string code;
    ProcedureParts parts;
    // The resources the caller claims (a JSON array of texts), each as
    // sp_getapplock claims one (claimKey, its parameter the resource).
    std::string claim = claimKey();
    for (size_t at = claim.find("$1"); at != std::string::npos; at = claim.find("$1", at))
        claim.replace(at, 2, "\"@@claim\"");
    parts.claimFirst = " IF NOT \"@@claimed\" THEN \"@@claimed\" := true; FOR \"@@claim\" IN SELECT"
                       " json_array_elements_text(\"@@claims\"::json) LOOP " + claim + "; END LOOP; END IF;";
    write(*this, body, code, declared, declarations, &parts);
    // A call from a definition since replaced (its parameters may be other
    // ones), or one made while the catalogue holds other texts than this
    // routine was made from (a row written by other means), is refused as
    // the engine refuses a statement prepared before its schema changed:
    // the caller reads the definition again.
    const std::string check =
        " IF \"@@definition\" IS DISTINCT FROM " + textLiteral(source.digest) + " OR NOT EXISTS (SELECT 1 FROM " +
        source.procedureTable + " WHERE name = " + textLiteral(source.name) + " AND params = " +
        textLiteral(source.params) + " AND body = " + textLiteral(source.body) +
        ") THEN RAISE EXCEPTION USING ERRCODE = 'KRD01', MESSAGE = " +
        textLiteral("The definition of procedure " + source.name + " changed since the call was prepared.") +
        "; END IF;";
    // Called with the transaction's COMMIT behind it, a call whose answer
    // says its work fails (a return code, or the last value of the column
    // named, other than 0; no such value at all; with no column named, the
    // return code alone) refuses to let it commit: undone whole, it is
    // called again without the COMMIT for that answer.
    const std::string refuse = std::string(" IF ") + kVerdict + " IS NOT NULL AND (" + kReturnCode + " <> 0 OR (" +
                               kVerdict + " <> '' AND " + kSaid + " IS DISTINCT FROM '0')) THEN RAISE EXCEPTION USING ERRCODE = 'KRD02', MESSAGE = " +
                               textLiteral("The answer of procedure " + source.name +
                                           " says its work fails: its transaction does not commit with it.") +
                               "; END IF;";
    std::string end = refuse + " \"@@set\" := -1; \"@@row\" := json_build_array(" + std::string(kReturnCode) + ", " + kRowcount;
    for (const std::string& o : outputs) end += ", " + routineVariable(o);
    // Whether the transaction wrote, the call included: the server gives
    // it an id at its first write.
    end += ", pg_current_xact_id_if_assigned() IS NOT NULL)::text; RETURN NEXT; RETURN;";
    const std::string text = " DECLARE" + declarations + " BEGIN" + check + " <<" + std::string(kBodyLabel) +
                             ">> BEGIN" + code + " END;" + end + " END ";
    out.push_back("CREATE FUNCTION dbo." + quoted(routineName) + "(" + signature +
                  ") RETURNS TABLE(\"@@set\" int4, \"@@row\" text) LANGUAGE plpgsql AS " +
                  dollarQuoted(text, "tsql_proc"));
    return out;
}

std::string PgDialect::procedureCall(const std::string& routineName, const std::vector<Storage>& params) const {
    std::string call =
        "SELECT \"@@set\", \"@@row\" FROM dbo." + quoted(routineName) + "($1::text, $2::text, $3::text";
    for (size_t i = 0; i < params.size(); ++i)
        call += ", $" + std::to_string(i + 4) + "::" + columnType(params[i]);
    return call + ")";
}

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
