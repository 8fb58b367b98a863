// Scalar functions written in T-SQL, made on the server as PL/pgSQL so that
// a statement calls them over its columns (the server cannot call the host,
// which runs the body where the embedded engine is used). The layer hands
// the body over compiled (Dialect::RoutineStep); each value is a translated
// "SELECT" whose variables are written ":key", read here as the function's
// own "@key" (a name no column has).
#include "db/tsql/dialect/postgres/PgDialect.h"

#include <set>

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
            // E'...' texts take a backslash before a quote.
            const bool escapes = c == '\'' && i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') &&
                                 (i == 1 || !isWordChar(sql[i - 2]));
            size_t j = i + 1;
            while (j < n) {
                if (escapes && sql[j] == '\\') {
                    j += 2;
                    continue;
                }
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            j = j < n ? j + 1 : n;
            out.append(sql, i, j - i);
            i = j;
            continue;
        }
        if (variableAt(sql.data(), n, i)) {
            size_t j = i + 1;
            while (j < n && isWordChar(sql[j])) ++j;
            out += routineVariable(sql.substr(i + 1, j - i - 1));
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

std::string value(const std::string& select) { return "(" + ownVariables(select) + ")"; }

void write(const PgDialect& d, const std::vector<Dialect::RoutineStep>& steps, std::string& code,
           std::set<std::string>& declared, std::string& declarations) {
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
                if (!s.sql.empty()) code += " " + routineVariable(s.var) + " := " + value(s.sql) + ";";
                break;
            case Dialect::RoutineStep::Assign:
                code += " " + routineVariable(s.var) + " := " + value(s.sql) + ";";
                break;
            case Dialect::RoutineStep::If:
                code += " IF " + value(s.sql) + " = 1 THEN";
                write(d, s.then, code, declared, declarations);
                if (!s.otherwise.empty()) {
                    code += " ELSE";
                    write(d, s.otherwise, code, declared, declarations);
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
                code += " RETURN " + (s.sql.empty() ? std::string("NULL") : value(s.sql)) + ";";
                break;
        }
    }
}

}  // namespace

std::vector<std::string> PgDialect::scalarFunction(const std::string& name,
                                                   const std::vector<std::pair<std::string, Storage>>& params,
                                                   Storage returns, const std::vector<RoutineStep>& body) const {
    std::string literal = "'";
    for (char c : name) literal += c == '\'' ? std::string("''") : std::string(1, c);
    literal += "'";
    // Another parameter list would be another function beside the old one:
    // every function of the name goes first.
    const std::string drop =
        "DO " + dollarQuoted(" DECLARE f regprocedure; BEGIN FOR f IN SELECT p.oid::regprocedure FROM pg_proc p"
                             " JOIN pg_namespace s ON s.oid = p.pronamespace WHERE s.nspname = 'dbo' AND p.proname = " +
                                 literal + " LOOP EXECUTE 'DROP FUNCTION ' || f::text; END LOOP; END ",
                             "tsql_drop");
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

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
