// Translation of the server's SQL dialect into SQLite.
//
// Statements are walked clause by clause; every expression inside them goes
// through a small precedence parser, because several of the server's rules
// depend on the operands (string '+', collation of comparisons between
// non-column values, LIKE with bracket classes, CAST to the server's types).
#include "db/tsql/TsqlTranslate.h"

#include "db/tsql/Tsql.h"
#include "db/tsql/TsqlValue.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace tsql {
namespace detail {

namespace {

// Words that end an expression and are never the start of one.
const std::unordered_set<std::string>& clauseWords() {
    static const std::unordered_set<std::string> s = {
        "SELECT", "FROM",   "WHERE",   "GROUP",    "ORDER",     "BY",     "HAVING", "UNION",
        "EXCEPT", "INTERSECT", "ALL",  "DISTINCT", "INTO",      "VALUES", "SET",    "ON",
        "JOIN",   "INNER",  "LEFT",    "RIGHT",    "FULL",      "OUTER",  "CROSS",  "AS",
        "ASC",    "DESC",   "WITH",    "OPTION",   "INSERT",    "UPDATE", "DELETE", "TOP",
        "OUTPUT", "CREATE", "DROP",    "TABLE",    "TRUNCATE",  "AND",    "OR",     "WHEN",
        "THEN",   "ELSE",   "END",     "DEFAULT",  "PRIMARY",   "KEY",    "USING",  "MERGE",
        "DECLARE", "BEGIN", "IF",      "WHILE",    "RETURN",    "EXEC",   "EXECUTE", "PRINT",
        "OPEN",   "FETCH",  "CLOSE",   "DEALLOCATE", "BREAK",   "CONTINUE", "GO",   "LIKE",
        "IN",     "BETWEEN", "IS",     "COLLATE",  "ESCAPE",    "APPLY",  "FOR",    "CURSOR",
        "UNIQUE", "CONSTRAINT", "REFERENCES", "CHECK", "FOREIGN", "CLUSTERED", "NONCLUSTERED",
        "IDENTITY", "LIMIT", "RETURNING", "MATCHED",
    };
    return s;
}

const std::unordered_set<std::string>& hintWords() {
    static const std::unordered_set<std::string> s = {
        "NOLOCK",     "READUNCOMMITTED", "READCOMMITTED", "REPEATABLEREAD", "SERIALIZABLE",
        "ROWLOCK",    "PAGLOCK",         "TABLOCK",       "TABLOCKX",       "UPDLOCK",
        "XLOCK",      "HOLDLOCK",        "NOWAIT",        "READPAST",       "INDEX",
        "FORCESEEK",  "FORCESCAN",       "NOEXPAND",      "READCOMMITTEDLOCK", "SNAPSHOT",
    };
    return s;
}

bool isClauseWord(const Token& t) { return t.kind == Tok::Ident && clauseWords().count(t.up) > 0; }

std::string sqlString(const std::string& v) {
    std::string o = "'";
    for (char c : v) {
        if (c == '\'') o += '\'';
        o += c;
    }
    return o + "'";
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// What the translator knows about an expression's value.
enum class K { Unknown, Column, Text, Num, Null, Date, Bool };

struct E {
    std::string sql;
    K k = K::Unknown;
    bool collated = false;
    bool var = false;
    std::string type;       // the server's type when known: "VARCHAR(3)", "MONEY", "NUMERIC(5,2)"
    std::string collation;  // the SQLite collation an explicit COLLATE gave
    std::string colTable, colName;  // a column reference: its qualifier (upper case) and name
};

enum class Clause { None, Select, From, Set, Other, Output };

struct Walk {
    Clause clause = Clause::None;
    bool itemStart = false;
    bool tableNext = false;
    bool scalar = false;   // a subquery used as a value
    int items = 0;         // select items seen (scalar subqueries)
    bool setOp = false;    // past UNION/EXCEPT/INTERSECT: items of later members do not count
    bool star = false;
    std::string limit;
    bool createTable = false;
    bool sawSelect = false;
    bool dml = false;      // INSERT/UPDATE/DELETE
    bool insertTarget = false;  // the next table is an INSERT's target
    bool truncate = false;      // the next table is TRUNCATE's
    bool drop = false;          // the next table is DROP TABLE's
    bool top = true;       // the outermost statement
    Translation* tr = nullptr;
    std::string returning;
};

class Translator {
public:
    Translator(const std::vector<Token>& t, size_t b, size_t e, const VarTypes* vt)
        : t_(t), p_(b), stop_(e), varTypes_(vt) {}

    Translation statement() {
        Translation tr;
        // WITH name AS (...) [, ...] before SELECT/INSERT/UPDATE/DELETE.
        if (isWord(cur(), "WITH") && !hintGroupAt(p_ + 1)) {
            ++p_;
            ctePrefix_ = cteList();
            if (!isWord(cur(), "SELECT") && !isWord(cur(), "INSERT") && !isWord(cur(), "UPDATE") &&
                !isWord(cur(), "DELETE"))
                throw Error("A common table expression must be followed by SELECT, INSERT, UPDATE or DELETE, not '" +
                            describe(cur()) + "'.");
        }
        size_t b = p_;
        bool rewritten = isWord(cur(), "DELETE") && rewriteDeleteFrom(tr);
        if (!rewritten) {
            p_ = b;
            rewritten = isWord(cur(), "UPDATE") && rewriteUpdateFrom(tr);
        }
        if (!rewritten) {
            p_ = b;
            tr = Translation();
            Walk w;
            w.tr = &tr;
            tr.sql = walk(w);
            if (!w.returning.empty()) {
                tr.sql += " RETURNING " + w.returning;
                if (tr.outputInto.empty()) tr.returnsRows = true;
            }
            if (w.sawSelect && !w.dml && tr.assign.empty() && tr.intoTable.empty()) tr.returnsRows = true;
            tr.isQuery = w.sawSelect && !w.dml;
            if (!tr.createdTable.empty()) tr.castColumns = castCols_;
        }
        if (!ctePrefix_.empty()) {
            if (!tr.intoTable.empty()) throw Error("SELECT ... INTO after a common table expression is not supported.");
            tr.sql = ctePrefix_ + " " + tr.sql;
            if (tr.insertColsAt != std::string::npos) tr.insertColsAt += ctePrefix_.size() + 1;
        }
        return tr;
    }

    // Column definitions of a table variable named quotedTable.
    std::string tableVarColumns(const std::string& quotedTable,
                                std::vector<std::pair<std::string, std::string>>* castColumns) {
        createName_ = quotedTable;
        std::string s = columnDefs();
        if (castColumns) *castColumns = castCols_;
        return s;
    }

    std::string setList() {
        Walk w;
        w.clause = Clause::Set;
        w.itemStart = true;
        w.top = false;
        return walk(w);
    }

    std::string fragment() {
        Walk w;
        w.clause = Clause::Other;
        w.top = false;
        return walk(w);
    }

    std::string tableName() {
        std::string last;
        Tok lastKind = Tok::End;
        for (;;) {
            const Token& t = cur();
            if (t.kind == Tok::Ident || t.kind == Tok::QIdent || t.kind == Tok::Temp || t.kind == Tok::Var) {
                if (t.kind == Tok::Ident && isClauseWord(t) && lastKind != Tok::End) break;
                last = t.kind == Tok::Var ? "@" + varKey(t.up) : t.text;
                lastKind = t.kind;
                ++p_;
            } else if (isOp(t, ".") && lastKind != Tok::End) {
                ++p_;
                continue;
            } else if (isOp(t, ".")) {
                ++p_;
                continue;
            } else {
                break;
            }
            if (!isOp(cur(), ".")) break;
        }
        if (lastKind == Tok::End) throw Error("Incorrect syntax near '" + describe(cur()) + "': a table name was expected.");
        if (lastKind == Tok::Ident) return last;
        return quoteIdent(last);
    }

    size_t pos() const { return p_; }

private:
    const std::vector<Token>& t_;
    size_t p_;
    size_t stop_;
    bool inOutput_ = false;
    // UPDATE with OUTPUT deleted.x: the old rows are kept in a temporary
    // table keyed by rowid; this is the updated table's rowid in RETURNING.
    std::string deletedRowid_;
    // DELETE ... OUTPUT ... FROM: the name that qualifies the target's
    // columns in the FROM clause; deleted.x reads it there.
    std::string deletedQual_;
    // UPDATE ... OUTPUT ... FROM: the OUTPUT's columns of the other tables
    // of the FROM clause (their SQL), kept with the source rows in
    // temp.tsql_source_; updateRowid_ is the updated table's rowid there.
    std::vector<std::string>* updateOthers_ = nullptr;
    std::string updateRowid_;
    std::string createName_;  // CREATE TABLE: the table's name as written
    // Its columns whose values are converted when written (date and time,
    // fixed-length characters): quoted name, type.
    std::vector<std::pair<std::string, std::string>> castCols_;
    std::string ctePrefix_;   // "WITH ... AS (...)" of the statement
    struct Ref {
        std::string real, name, alias;  // name and alias upper case
        std::string nameSql, aliasSql;
    };
    std::vector<Ref> scope_;  // the FROM clause of the SELECT being translated
    const VarTypes* varTypes_;
    Token end_;

    const Token& cur() const { return p_ < stop_ ? t_[p_] : end_; }
    const Token& at(size_t i) const { return i < stop_ ? t_[i] : end_; }

    static std::string describe(const Token& t) {
        if (t.kind == Tok::End) return "end of text";
        if (t.kind == Tok::String) return sqlString(t.text);
        return t.text;
    }

    [[noreturn]] void syntax(const Token& t) const {
        if (t.kind == Tok::End) throw Error("Incorrect syntax: unexpected end of text.");
        throw Error("Incorrect syntax near '" + describe(t) + "'.");
    }

    void expectOp(const char* op) {
        if (!isOp(cur(), op)) syntax(cur());
        ++p_;
    }

    size_t closeOf(size_t open) const {
        size_t c = closeParen(t_, open, stop_);
        if (c >= stop_) throw Error("Incorrect syntax: missing ')' for the '(' at offset " +
                                    std::to_string(t_[open].pos) + ".");
        return c;
    }

    bool subqueryAt(size_t i) const {
        return isWord(at(i), "SELECT") || (isWord(at(i), "WITH") && !isOp(at(i + 1), "("));
    }

    // Translates the subquery inside the parentheses opening at p_.
    std::string subquery(bool scalar) {
        size_t open = p_;
        size_t close = closeOf(open);
        size_t saved = stop_;
        p_ = open + 1;
        stop_ = close;
        Walk w;
        w.top = false;
        w.scalar = scalar;
        std::vector<Ref> outer = scope_;
        std::string inner = walk(w);
        scope_ = std::move(outer);
        stop_ = saved;
        p_ = close + 1;
        if (scalar && w.items > 1)
            throw Error("Only one expression can be specified in the select list when the subquery is not introduced with EXISTS.");
        if (scalar && w.items == 1 && !w.star)
            return "(SELECT tsql_one(tsql_v_) FROM (" + inner + "))";
        return "(" + inner + ")";
    }

    bool hintGroupAt(size_t i) const {
        if (!isOp(at(i), "(")) return false;
        const Token& w = at(i + 1);
        return w.kind == Tok::Ident && hintWords().count(w.up) > 0;
    }

    void skipHints() {
        for (;;) {
            if (isWord(cur(), "WITH") && hintGroupAt(p_ + 1)) {
                p_ = closeOf(p_ + 1) + 1;
            } else if (hintGroupAt(p_)) {
                p_ = closeOf(p_) + 1;
            } else {
                return;
            }
        }
    }

    std::string aliasAfter() {
        skipHints();
        std::string s;
        if (isWord(cur(), "AS")) {
            ++p_;
            const Token& a = cur();
            if (a.kind != Tok::Ident && a.kind != Tok::QIdent && a.kind != Tok::String) syntax(a);
            s = " AS " + (a.kind == Tok::Ident ? a.text : quoteIdent(a.text));
            ++p_;
        } else if ((cur().kind == Tok::Ident && !isClauseWord(cur())) || cur().kind == Tok::QIdent) {
            s = " " + (cur().kind == Tok::Ident ? cur().text : quoteIdent(cur().text));
            ++p_;
        }
        skipHints();
        return s;
    }

    std::string tableRef() {
        std::string s;
        if (isOp(cur(), "(")) {
            if (!subqueryAt(p_ + 1)) syntax(cur());
            s = subquery(false);
        } else {
            s = tableName();
        }
        if (isOp(cur(), "(") && !hintGroupAt(p_)) return s;  // a column list follows
        return s + aliasAfter();
    }

    // name [(columns)] AS (query) [, ...] after WITH; recursive ones too
    // (SQLite needs no RECURSIVE word).
    std::string cteList() {
        std::string s = "WITH ";
        for (;;) {
            const Token& n = cur();
            if (n.kind != Tok::Ident && n.kind != Tok::QIdent) syntax(n);
            if (n.kind == Tok::Ident && isClauseWord(n)) syntax(n);
            s += n.kind == Tok::Ident ? n.text : quoteIdent(n.text);
            ++p_;
            if (isOp(cur(), "(")) {
                size_t c = closeOf(p_);
                std::string cols;
                for (size_t i = p_ + 1; i < c; ++i) {
                    const Token& x = t_[i];
                    if (isOp(x, ",")) cols += ", ";
                    else if (x.kind == Tok::Ident || x.kind == Tok::QIdent) cols += quoteIdent(x.text);
                    else syntax(x);
                }
                s += "(" + cols + ")";
                p_ = c + 1;
            }
            if (!isWord(cur(), "AS")) syntax(cur());
            ++p_;
            if (!isOp(cur(), "(") || !subqueryAt(p_ + 1)) syntax(cur());
            s += " AS " + subquery(false);
            if (!isOp(cur(), ",")) break;
            ++p_;
            s += ", ";
        }
        return s;
    }

    static void append(std::string& out, const std::string& s) {
        if (s.empty()) return;
        if (!out.empty() && out.back() != '(' && s[0] != ')' && s[0] != ',' && out.back() != ' ')
            out += ' ';
        out += s;
    }

    std::string walk(Walk& w) {
        std::string out;
        while (cur().kind != Tok::End) {
            const Token& t = cur();
            if (t.kind == Tok::Op) {
                if (t.text == ",") {
                    append(out, ",");
                    ++p_;
                    if (w.clause == Clause::Select || w.clause == Clause::Set) w.itemStart = true;
                    if (w.clause == Clause::From) w.tableNext = true;
                    continue;
                }
                if (t.text == ";") { ++p_; continue; }
                if (t.text == "(" && w.createTable) {
                    append(out, columnDefs());
                    w.createTable = false;
                    continue;
                }
                if (t.text == "*" && w.clause == Clause::Select && w.itemStart) {
                    append(out, "*");
                    ++p_;
                    w.itemStart = false;
                    if (!w.setOp) {
                        w.star = true;
                        ++w.items;
                    }
                    continue;
                }
                if (w.tableNext && t.text == "(") {
                    append(out, tableRef());
                    w.tableNext = false;
                    continue;
                }
            }
            bool functionWord = (isWord(t, "LEFT") || isWord(t, "RIGHT")) && isOp(at(p_ + 1), "(");
            if (isClauseWord(t) && !functionWord) {
                keyword(w, out);
                continue;
            }
            if (w.tableNext) {
                w.tableNext = false;
                if (w.insertTarget || w.truncate || w.drop) {
                    std::string name = tableName();
                    append(out, name);
                    if (w.tr && w.top) {
                        if (w.insertTarget) {
                            w.tr->insertTable = name;
                            if (!isOp(cur(), "(") && !isWord(cur(), "DEFAULT")) w.tr->insertColsAt = out.size();
                        }
                        if (w.truncate) w.tr->truncatedTable = name;
                        if (w.drop) w.tr->droppedTable = name;
                    }
                    w.insertTarget = w.truncate = w.drop = false;
                    append(out, aliasAfter());
                    continue;
                }
                std::string r = tableRef();
                if (w.createTable) {
                    createName_ = r;
                    if (w.tr && w.top) w.tr->createdTable = r;
                }
                append(out, r);
                continue;
            }
            if (w.clause == Clause::Select && w.itemStart) {
                selectItem(w, out);
                continue;
            }
            if (w.clause == Clause::Set && w.itemStart) {
                setItem(out);
                w.itemStart = false;
                continue;
            }
            append(out, expr(0).sql);
        }
        if (!w.limit.empty()) append(out, "LIMIT " + w.limit);
        return out;
    }

    void selectItem(Walk& w, std::string& out) {
        const Token& t = cur();
        w.itemStart = false;
        if (!w.setOp) ++w.items;
        if (t.kind == Tok::Var && isOp(at(p_ + 1), "=")) {
            if (!w.top) throw Error("A SELECT that assigns variables cannot be nested in another statement.");
            w.tr->assign.push_back(varKey(t.up));
            p_ += 2;
            append(out, expr(0).sql);
            return;
        }
        if ((t.kind == Tok::QIdent || t.kind == Tok::String || (t.kind == Tok::Ident && !isClauseWord(t))) &&
            isOp(at(p_ + 1), "=")) {
            std::string alias = t.kind == Tok::Ident ? t.text : quoteIdent(t.text);
            p_ += 2;
            std::string e = expr(0).sql;
            append(out, e + (w.scalar ? " AS tsql_v_" : " AS " + alias));
            return;
        }
        std::string e = expr(0).sql;
        if (w.scalar) {
            aliasAfter();
            e += " AS tsql_v_";
        }
        append(out, e);
    }

    void setItem(std::string& out) {
        // target [= expr]: a qualified target keeps only the column name.
        std::string target;
        for (;;) {
            const Token& t = cur();
            if (t.kind == Tok::Ident || t.kind == Tok::QIdent) {
                target = t.kind == Tok::Ident ? t.text : quoteIdent(t.text);
                ++p_;
                if (isOp(cur(), ".")) { ++p_; continue; }
                break;
            }
            if (t.kind == Tok::Var) throw Error("Assigning a variable inside an UPDATE set list is not supported.");
            syntax(t);
        }
        if (!isOp(cur(), "=")) syntax(cur());
        ++p_;
        append(out, target + " = " + expr(0).sql);
    }

    void keyword(Walk& w, std::string& out) {
        const Token& t = cur();
        const std::string& k = t.up;
        ++p_;
        if (k == "SELECT") {
            if (!w.limit.empty()) throw Error("TOP in a member of a UNION is not supported.");
            append(out, "SELECT");
            w.sawSelect = true;
            scope_.clear();
            {
                int depth = 0;
                for (size_t i = p_; i < stop_; ++i) {
                    if (isOp(t_[i], "(")) ++depth;
                    else if (isOp(t_[i], ")")) --depth;
                    if (depth < 0) break;
                    if (depth == 0 && (isWord(t_[i], "UNION") || isWord(t_[i], "EXCEPT") || isWord(t_[i], "INTERSECT")))
                        break;
                    if (depth == 0 && isWord(t_[i], "FROM")) {
                        // Only a help for typing ISNULL and DATALENGTH: a
                        // FROM clause it cannot read is translated as ever.
                        try {
                            scope_ = fromRefs(i);
                        } catch (const Error&) {
                            scope_.clear();
                        }
                        break;
                    }
                }
            }
            if (isWord(cur(), "DISTINCT") || isWord(cur(), "ALL")) {
                append(out, cur().up);
                ++p_;
            }
            if (isWord(cur(), "TOP")) {
                ++p_;
                if (isOp(cur(), "(")) {
                    size_t c = closeOf(p_);
                    size_t saved = stop_;
                    stop_ = c;
                    ++p_;
                    w.limit = expr(0).sql;
                    stop_ = saved;
                    p_ = c + 1;
                } else if (cur().kind == Tok::Number || cur().kind == Tok::Var) {
                    w.limit = cur().kind == Tok::Var ? "@" + varKey(cur().up) : cur().text;
                    ++p_;
                } else {
                    syntax(cur());
                }
                if (isWord(cur(), "PERCENT")) throw Error("TOP ... PERCENT is not supported.");
                if (isWord(cur(), "WITH") && isWord(at(p_ + 1), "TIES")) throw Error("TOP ... WITH TIES is not supported.");
            }
            w.clause = Clause::Select;
            w.itemStart = true;
            return;
        }
        if (k == "FROM") {
            append(out, "FROM");
            w.clause = Clause::From;
            w.tableNext = true;
            return;
        }
        if (k == "JOIN") {
            append(out, "JOIN");
            w.clause = Clause::From;
            w.tableNext = true;
            return;
        }
        if (k == "APPLY") throw Error("CROSS APPLY / OUTER APPLY is not supported.");
        if (k == "INTO") {
            if (w.clause == Clause::Select) {
                if (!w.top) throw Error("SELECT ... INTO inside another statement is not supported.");
                w.tr->intoTable = tableName();
                return;
            }
            append(out, "INTO");
            w.tableNext = true;
            return;
        }
        if (k == "UPDATE" || k == "TABLE") {
            bool drop = k == "TABLE" && out == "DROP";
            append(out, k);
            if (drop && isWord(cur(), "IF") && isWord(at(p_ + 1), "EXISTS")) {
                append(out, "IF EXISTS");
                p_ += 2;
            }
            w.tableNext = true;
            w.dml = w.dml || k == "UPDATE";
            w.createTable = k == "TABLE" && !drop;
            w.drop = drop;
            w.clause = Clause::None;
            return;
        }
        if (k == "TRUNCATE") {
            if (!isWord(cur(), "TABLE")) syntax(cur());
            ++p_;
            append(out, "DELETE FROM");
            w.tableNext = true;
            w.truncate = true;
            w.dml = true;
            return;
        }
        if (k == "DELETE") {
            append(out, "DELETE FROM");
            if (isWord(cur(), "FROM")) ++p_;
            w.tableNext = true;
            w.dml = true;
            w.clause = Clause::None;
            return;
        }
        if (k == "INSERT") {
            append(out, "INSERT INTO");
            if (isWord(cur(), "INTO")) ++p_;
            w.tableNext = true;
            w.insertTarget = true;
            w.dml = true;
            w.clause = Clause::None;
            return;
        }
        if (k == "SET") {
            append(out, "SET");
            w.clause = Clause::Set;
            w.itemStart = true;
            return;
        }
        if (k == "WITH") {
            if (hintGroupAt(p_)) {
                p_ = closeOf(p_) + 1;
                return;
            }
            append(out, cteList());
            return;
        }
        if (k == "OPTION") {
            if (isOp(cur(), "(")) p_ = closeOf(p_) + 1;
            return;
        }
        if (k == "OUTPUT") {
            output(w);
            return;
        }
        if (k == "UNION" || k == "EXCEPT" || k == "INTERSECT") {
            if (!w.limit.empty()) throw Error("TOP in a member of a UNION is not supported.");
            append(out, k);
            w.clause = Clause::Other;
            w.setOp = true;
            return;
        }
        if (k == "AS") {
            const Token& a = cur();
            if (a.kind == Tok::Ident || a.kind == Tok::QIdent || a.kind == Tok::String) {
                append(out, "AS " + (a.kind == Tok::Ident ? a.text : quoteIdent(a.text)));
                ++p_;
                return;
            }
            append(out, "AS");
            return;
        }
        if (k == "WHERE" || k == "GROUP" || k == "ORDER" || k == "HAVING" || k == "ON" ||
            k == "VALUES") {
            w.clause = Clause::Other;
            w.tableNext = false;
            append(out, k);
            return;
        }
        static const std::set<std::string> passThrough = {
            "BY", "ASC", "DESC", "INNER", "LEFT", "RIGHT", "FULL", "OUTER", "CROSS", "AND", "OR",
            "ALL", "DISTINCT", "CREATE", "DROP", "DEFAULT", "PRIMARY", "KEY", "UNIQUE", "IF",
        };
        if (k == "CROSS" && isWord(cur(), "APPLY")) throw Error("CROSS APPLY is not supported.");
        if (k == "OUTER" && isWord(cur(), "APPLY")) throw Error("OUTER APPLY is not supported.");
        if (passThrough.count(k)) {
            append(out, k);
            return;
        }
        --p_;
        throw Error("Unsupported construct near '" + t.text + "'.");
    }

    void output(Walk& w) {
        if (!w.top) throw Error("OUTPUT inside a nested statement is not supported.");
        std::string items;
        inOutput_ = true;
        for (;;) {
            std::string e = expr(0).sql;
            if (isWord(cur(), "AS")) {
                ++p_;
                e += " AS " + (cur().kind == Tok::Ident ? cur().text : quoteIdent(cur().text));
                ++p_;
            }
            items += (items.empty() ? "" : ", ") + e;
            if (!isOp(cur(), ",")) break;
            ++p_;
        }
        inOutput_ = false;
        w.returning = items;
        if (isWord(cur(), "INTO")) {
            ++p_;
            w.tr->outputInto = tableName();
            if (isOp(cur(), "(")) {
                size_t c = closeOf(p_);
                std::string cols;
                for (size_t i = p_ + 1; i < c; ++i) {
                    const Token& x = t_[i];
                    if (isOp(x, ",")) cols += ", ";
                    else cols += x.kind == Tok::QIdent ? quoteIdent(x.text) : x.text;
                }
                w.tr->outputCols = "(" + cols + ")";
                p_ = c + 1;
            }
        }
    }

    // Column definitions of CREATE TABLE / DECLARE @t TABLE.
    std::string columnDefs() {
        size_t close = closeOf(p_);
        ++p_;
        std::string out = "(";
        bool first = true;
        while (p_ < close) {
            if (!first) out += ", ";
            first = false;
            const Token& t = cur();
            if (isWord(t, "PRIMARY") || isWord(t, "UNIQUE") || isWord(t, "CONSTRAINT")) {
                if (isWord(t, "CONSTRAINT")) p_ += 2;
                std::string kind = isWord(cur(), "PRIMARY") ? "PRIMARY KEY" : "UNIQUE";
                while (p_ < close && !isOp(cur(), "(")) ++p_;
                size_t c = closeOf(p_);
                std::string cols;
                for (size_t i = p_ + 1; i < c; ++i) {
                    const Token& x = t_[i];
                    if (isOp(x, ",")) cols += ", ";
                    else if (x.kind == Tok::Ident && (x.up == "ASC" || x.up == "DESC")) continue;
                    else cols += quoteIdent(x.text);
                }
                out += kind + " (" + cols + ")";
                p_ = c + 1;
            } else {
                if (t.kind != Tok::Ident && t.kind != Tok::QIdent) syntax(t);
                std::string name = quoteIdent(t.text);
                ++p_;
                if (cur().kind != Tok::Ident) syntax(cur());
                size_t ti = p_;
                std::string full = readTypeName(t_, ti, close);
                std::string base = full.substr(0, full.find('('));
                std::string decl = columnTypeDecl(base);
                p_ = ti;
                if (base == "DATETIME" || base == "SMALLDATETIME" || base == "DATETIME2" || base == "DATE" ||
                    base == "TIME") {
                    castCols_.emplace_back(name, full);
                    decl = std::string("TEXT COLLATE ") + kDateCollation;
                }
                if (base == "CHAR" || base == "NCHAR") castCols_.emplace_back(name, full == base ? base + "(1)" : full);
                std::string extra;
                bool identity = false, pk = false;
                std::string seed = "1", increment = "1";
                while (p_ < close && !isOp(cur(), ",")) {
                    const Token& x = cur();
                    if (isWord(x, "IDENTITY")) {
                        identity = true;
                        ++p_;
                        if (isOp(cur(), "(")) {
                            size_t c = closeOf(p_);
                            std::string* target = &seed;
                            seed.clear();
                            increment.clear();
                            for (size_t i = p_ + 1; i < c; ++i) {
                                const Token& v = t_[i];
                                if (isOp(v, ",") && target == &seed) target = &increment;
                                else if (v.kind == Tok::Number && v.text.find_first_of(".eE") == std::string::npos) *target += v.text;
                                else if (isOp(v, "-") || isOp(v, "+")) *target += v.text;
                                else throw Error("Incorrect syntax near '" + describe(v) + "': IDENTITY takes (seed, increment).");
                            }
                            if (seed.empty() || increment.empty() || increment == "0" || increment == "-0")
                                throw Error("Incorrect IDENTITY (seed, increment) of column " + name + ".");
                            p_ = c + 1;
                        }
                    } else if (isWord(x, "PRIMARY")) {
                        pk = true;
                        p_ += 2;
                    } else if (isWord(x, "NOT") && isWord(at(p_ + 1), "NULL")) {
                        extra += " NOT NULL";
                        p_ += 2;
                    } else if (isWord(x, "NULL") || isWord(x, "CLUSTERED") || isWord(x, "NONCLUSTERED")) {
                        ++p_;
                    } else if (isWord(x, "UNIQUE")) {
                        extra += " UNIQUE";
                        ++p_;
                    } else if (isWord(x, "DEFAULT")) {
                        ++p_;
                        extra += " DEFAULT (" + unary().sql + ")";
                    } else if (isWord(x, "COLLATE")) {
                        ++p_;
                        decl = decl.substr(0, decl.find(" COLLATE")) + " COLLATE " + collationFor(cur().text);
                        ++p_;
                    } else {
                        throw Error("Unsupported column option near '" + describe(x) + "'.");
                    }
                }
                if (identity) {
                    // Generated by this layer from the column default, so
                    // that seed and increment are honoured; "INT" keeps the
                    // column apart from the rowid (which ignores defaults).
                    if (createName_.empty()) throw Error("IDENTITY needs a named table.");
                    bool temp = createName_.size() > 1 && createName_[0] == '"' &&
                                (createName_[1] == '#' || createName_[1] == '@');
                    out += name + " INT" + (pk ? " PRIMARY KEY" : "") + extra +
                           " DEFAULT (tsql_identity_next('" + (temp ? "temp" : "main") + "', " +
                           sqlString(createName_) + ", " + seed + ", " + increment + "))";
                } else {
                    out += name + " " + decl + (pk ? " PRIMARY KEY" : "") + extra;
                }
            }
            if (isOp(cur(), ",")) ++p_;
        }
        p_ = close + 1;
        return out + ")";
    }

    // The SQLite collation for one of the server's: binary and
    // case-sensitive ones compare by code, accent-insensitive ones ignore
    // accents and case, the rest ignore case.
    static std::string collationFor(const std::string& name) {
        std::string u = name;
        for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (u.find("_CS") != std::string::npos || u.find("_BIN") != std::string::npos || u == "BINARY")
            return "KRCASE";
        if (u.find("_AI") != std::string::npos) return kAccentCollation;
        return kTextCollation;
    }

    // --- expressions -----------------------------------------------------

    static bool isNumK(K k) { return k == K::Num || k == K::Bool; }

    // A date (type date, written "YYYY-MM-DD") beside a column or a value
    // of another date and time type: the server reads the date as the
    // midnight of its day, so the comparison takes the date collation, which
    // compares points in time. Beside a text or a number the date is left
    // as it is (the server converts the text to a date; a number reads
    // either form).
    static void alignDates(std::initializer_list<E*> xs) {
        auto isDate = [](const E* x) { return x->type == "DATE"; };
        auto passes = [](const E* x) { return x->k == K::Text || x->k == K::Null || isNumK(x->k); };
        bool date = false, other = false;
        for (const E* x : xs) {
            if (isDate(x)) date = true;
            else if (!passes(x)) other = true;
        }
        if (!date || !other) return;
        for (E* x : xs)
            if (isDate(x)) {
                x->sql = "(" + x->sql + " COLLATE " + kDateCollation + ")";
                x->collated = true;
                x->collation = kDateCollation;
            }
    }

    E compare(E l, const std::string& op, E r) {
        alignDates({&l, &r});
        std::string o = op;
        if (o == "!=") o = "<>";
        else if (o == "!<") o = ">=";
        else if (o == "!>") o = "<=";
        bool needCollate = l.k != K::Column && r.k != K::Column && !l.collated && !r.collated &&
                           !isNumK(l.k) && !isNumK(r.k) && l.k != K::Null && r.k != K::Null;
        // A number against a text or a value of unknown type (a variable, a
        // function): the server converts the other side to the number's
        // type, which for a datetime gives its day count since 1900-01-01.
        auto numericOther = [](K k) { return k == K::Unknown || k == K::Date || k == K::Text; };
        if (isNumK(r.k) && numericOther(l.k)) l.sql = "tsql_num(" + l.sql + ")";
        else if (isNumK(l.k) && numericOther(r.k)) r.sql = "tsql_num(" + r.sql + ")";
        // A number (variable or literal) against a column: the column's value
        // is read as a number (SQLite would otherwise give the number the
        // text column's affinity and compare the two as texts).
        if (l.k == K::Column && isNumK(r.k)) r.sql = "CAST(" + r.sql + " AS NUMERIC)";
        else if (r.k == K::Column && isNumK(l.k)) l.sql = "CAST(" + l.sql + " AS NUMERIC)";
        E out;
        out.sql = l.sql + (needCollate ? std::string(" COLLATE ") + kTextCollation : "") + " " + o + " " + r.sql;
        out.k = K::Bool;
        return out;
    }

    E expr(int minPrec) {
        E left;
        if (isWord(cur(), "NOT") && minPrec <= 3) {
            ++p_;
            E x = expr(3);
            left.sql = "NOT " + x.sql;
            left.k = K::Bool;
        } else {
            left = unary();
        }
        for (;;) {
            const Token& t = cur();
            int prec = -1;
            bool negated = isWord(t, "NOT") &&
                           (isWord(at(p_ + 1), "LIKE") || isWord(at(p_ + 1), "IN") || isWord(at(p_ + 1), "BETWEEN"));
            if (isWord(t, "OR")) prec = 1;
            else if (isWord(t, "AND")) prec = 2;
            else if (negated || isWord(t, "LIKE") || isWord(t, "IN") || isWord(t, "BETWEEN") || isWord(t, "IS")) prec = 4;
            else if (t.kind == Tok::Op && (t.text == "=" || t.text == "<>" || t.text == "!=" || t.text == "<" ||
                                           t.text == ">" || t.text == "<=" || t.text == ">=" || t.text == "!<" ||
                                           t.text == "!>"))
                prec = 4;
            else if (t.kind == Tok::Op && (t.text == "+" || t.text == "-" || t.text == "&" || t.text == "|" || t.text == "^"))
                prec = 5;
            else if (t.kind == Tok::Op && (t.text == "*" || t.text == "/" || t.text == "%"))
                prec = 6;
            if (prec < 0 || prec < minPrec) break;
            if (prec == 1 || prec == 2) {
                ++p_;
                E r = expr(prec + 1);
                left.sql = left.sql + (prec == 1 ? " OR " : " AND ") + r.sql;
                left.k = K::Bool;
                continue;
            }
            if (prec == 4) {
                if (negated) ++p_;
                const Token& op = cur();
                ++p_;
                if (op.kind == Tok::Op) {
                    E r = expr(5);
                    left = compare(left, op.text, r);
                } else if (op.up == "LIKE") {
                    E r = expr(5);
                    bool binary = left.collation == "KRCASE" || r.collation == "KRCASE";
                    std::string s = (binary ? "tsql_like_cs(" : "tsql_like(") + left.sql + ", " + r.sql;
                    if (isWord(cur(), "ESCAPE")) {
                        ++p_;
                        s += ", " + expr(5).sql;
                    }
                    left.sql = (negated ? "NOT " : "") + s + ")";
                    left.k = K::Bool;
                } else if (op.up == "IN") {
                    left = inList(left, negated);
                } else if (op.up == "BETWEEN") {
                    E lo = expr(5);
                    if (!isWord(cur(), "AND")) syntax(cur());
                    ++p_;
                    E hi = expr(5);
                    alignDates({&left, &lo, &hi});
                    bool coll = left.k != K::Column && !left.collated && !isNumK(left.k) && !isNumK(lo.k);
                    left.sql = left.sql + (coll ? std::string(" COLLATE ") + kTextCollation : "") +
                               (negated ? " NOT BETWEEN " : " BETWEEN ") + lo.sql + " AND " + hi.sql;
                    left.k = K::Bool;
                } else {  // IS [NOT] NULL
                    bool no = false;
                    if (isWord(cur(), "NOT")) { no = true; ++p_; }
                    if (!isWord(cur(), "NULL")) syntax(cur());
                    ++p_;
                    left.sql += no ? " IS NOT NULL" : " IS NULL";
                    left.k = K::Bool;
                }
                continue;
            }
            std::string op = t.text;
            ++p_;
            E r = expr(prec + 1);
            E out;
            if (op == "+") {
                // The operand of higher type precedence decides: text joins
                // text only; with a number on either side the text is read
                // as a number, and the runtime decides what it cannot see.
                if (left.k == K::Text && r.k == K::Text) {
                    out.sql = "(" + left.sql + " || " + r.sql + ")";
                    out.k = K::Text;
                    // The national type wins; two known single-byte texts stay single-byte.
                    if (left.type[0] == 'N' || r.type[0] == 'N') out.type = "NVARCHAR";
                    else if (!left.type.empty() && !r.type.empty()) out.type = "VARCHAR";
                } else if (left.k == K::Text || r.k == K::Text) {
                    out.sql = "tsql_add(" + left.sql + ", " + r.sql + ")";
                    out.k = isNumK(left.k) || isNumK(r.k) ? K::Num : K::Unknown;
                } else if (left.k == K::Date || r.k == K::Date) {
                    out.sql = "tsql_add(" + left.sql + ", " + r.sql + ")";
                    out.k = K::Date;
                } else if (isNumK(left.k) || isNumK(r.k)) {
                    out.sql = "(" + left.sql + " + " + r.sql + ")";
                    out.k = K::Num;
                } else {
                    out.sql = "tsql_add(" + left.sql + ", " + r.sql + ")";
                }
            } else if (op == "-" && (left.k == K::Date || left.k == K::Unknown)) {
                out.sql = "tsql_sub(" + left.sql + ", " + r.sql + ")";
                out.k = left.k == K::Date ? K::Date : K::Unknown;
            } else if (op == "^") {
                out.sql = "tsql_xor(" + left.sql + ", " + r.sql + ")";
                out.k = K::Num;
            } else {
                out.sql = "(" + left.sql + " " + op + " " + r.sql + ")";
                out.k = K::Num;
            }
            left = out;
        }
        return left;
    }

    E inList(const E& left, bool negated) {
        if (!isOp(cur(), "(")) syntax(cur());
        std::string l = left.sql;
        if (left.k != K::Column && !left.collated && !isNumK(left.k)) l += std::string(" COLLATE ") + kTextCollation;
        E out;
        out.k = K::Bool;
        std::string in = negated ? " NOT IN " : " IN ";
        if (subqueryAt(p_ + 1)) {
            out.sql = l + in + subquery(false);
            return out;
        }
        size_t close = closeOf(p_);
        if (close == p_ + 1) throw Error("Incorrect syntax near ')'.");
        size_t saved = stop_;
        stop_ = close;
        ++p_;
        std::string items;
        for (;;) {
            items += (items.empty() ? "" : ", ") + expr(0).sql;
            if (isOp(cur(), ",")) {
                ++p_;
                if (cur().kind == Tok::End) throw Error("Incorrect syntax near ')'.");
                continue;
            }
            if (cur().kind != Tok::End) syntax(cur());
            break;
        }
        stop_ = saved;
        p_ = close + 1;
        out.sql = l + in + "(" + items + ")";
        return out;
    }

    E unary() {
        const Token& t = cur();
        if (t.kind == Tok::Op && (t.text == "-" || t.text == "+" || t.text == "~")) {
            ++p_;
            E x = unary();
            E out;
            if (t.text == "+") return x;
            out.sql = t.text + (x.sql[0] == '-' ? " " : "") + x.sql;
            out.k = K::Num;
            if (t.text == "-") out.type = x.type;
            return out;
        }
        E e = primary();
        while (isWord(cur(), "COLLATE")) {
            ++p_;
            if (cur().kind != Tok::Ident && cur().kind != Tok::QIdent) syntax(cur());
            e.collation = collationFor(cur().text);
            e.sql = "(" + e.sql + " COLLATE " + e.collation + ")";
            e.collated = true;
            ++p_;
        }
        return e;
    }

    std::vector<E> args(size_t close) {
        std::vector<E> a;
        size_t saved = stop_;
        stop_ = close;
        while (cur().kind != Tok::End) {
            if (isOp(cur(), "*")) {
                ++p_;
                E s;
                s.sql = "*";
                a.push_back(s);
            } else if (isWord(cur(), "DISTINCT")) {
                ++p_;
                E s = expr(0);
                s.sql = "DISTINCT " + s.sql;
                a.push_back(s);
            } else {
                a.push_back(expr(0));
            }
            if (isOp(cur(), ",")) {
                ++p_;
                if (cur().kind == Tok::End) syntax(at(close));
                continue;
            }
            if (cur().kind != Tok::End) syntax(cur());
        }
        stop_ = saved;
        p_ = close + 1;
        return a;
    }

    static std::string joinArgs(const std::vector<E>& a, size_t from = 0) {
        std::string s;
        for (size_t i = from; i < a.size(); ++i) s += (i > from ? ", " : "") + a[i].sql;
        return s;
    }

    // A T-SQL type name with its optional (n[,m]) at p_, as text for the
    // conversion functions: "NVARCHAR(255)", "INT", "DATETIME".
    std::string typeName() {
        if (cur().kind != Tok::Ident && cur().kind != Tok::QIdent) syntax(cur());
        size_t i = p_;
        std::string ty = readTypeName(t_, i, stop_);
        p_ = i;
        return ty;
    }

    static K kindOfType(const std::string& ty) {
        if (ty.find("CHAR") != std::string::npos || ty.find("TEXT") != std::string::npos ||
            ty.rfind("SYSNAME", 0) == 0 || ty.rfind("UNIQUEIDENTIFIER", 0) == 0)
            return K::Text;
        if (ty.find("DATE") != std::string::npos || ty.find("TIME") != std::string::npos) return K::Date;
        if (ty.find("BINARY") != std::string::npos) return K::Unknown;
        return K::Num;
    }

    // What the server refuses in a CAST or CONVERT before converting any
    // value, so TRY_CAST and TRY_CONVERT refuse it too: an unknown type, and
    // a conversion between types that hold different things (a date or time
    // and a number, a uniqueidentifier and a number or date). The value's
    // type is known here for variables, literals and conversions; a column's
    // value is held against the target type when it is converted. A datetime
    // as a number of days is not converted by this layer and is named.
    static void conversionAllowed(const E& x, const std::string& ty) {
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

    // CAST(money AS int) rounds, as the server converts money to an integer;
    // other numbers are truncated by the conversion itself.
    static std::string moneyToInt(const E& x, const std::string& ty) {
        bool money = x.type == "MONEY" || x.type == "SMALLMONEY";
        bool integer = ty == "INT" || ty == "INTEGER" || ty == "BIGINT" || ty == "SMALLINT" || ty == "TINYINT";
        return money && integer ? "tsql_round(" + x.sql + ", 0)" : x.sql;
    }

    // The table of this SELECT's FROM clause a column reference reads, or
    // null when that is not plain to see.
    const Ref* scopeTable(const E& column) const {
        const Ref* table = nullptr;
        for (const auto& r : scope_) {
            if (r.real.empty()) continue;
            bool match = column.colTable.empty() ? scope_.size() == 1
                                                 : (r.alias.empty() ? r.name : r.alias) == column.colTable;
            if (match) table = &r;
        }
        return table;
    }

    // text, ntext and image: the types kept out of row, which the server
    // converts to no number.
    static bool isLargeObjectType(const std::string& ty) {
        return ty == "TEXT" || ty == "NTEXT" || ty == "IMAGE";
    }

    static std::string typeWord(const E& e) {
        if (e.k == K::Null) return "NULL";
        if (!e.type.empty()) {
            std::string t = lower(e.type.substr(0, e.type.find('(')));
            return t == "integer" ? "int" : t;
        }
        return e.k == K::Date ? "datetime" : e.k == K::Text ? "varchar" : "int";
    }

    E function(const std::string& rawName, bool qualified) {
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
            out.sql = "tsql_call(" + sqlString(rawName) + (a.empty() ? "" : ", ") + joinArgs(a) + ")";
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
            out.sql = std::string(name == "CAST" ? "tsql_cast(" : "tsql_try_cast(") + moneyToInt(x, ty) + ", " +
                      sqlString(ty) + ")";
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
            a[0].sql = moneyToInt(a[0], ty);
            bool timeStyle = a.size() == 2 && a[0].type.rfind("TIME", 0) == 0 && ty.find("CHAR") != std::string::npos;
            std::string fn = std::string(name == "CONVERT" ? "tsql_" : "tsql_try_") + (timeStyle ? "convert_time(" : "convert(");
            // To a variable-length character type of a written length with no
            // style: the length goes as a number, so that a row's whole
            // number is written without the type being read apart again.
            const int length = a.size() == 1 ? detail::varcharLength(ty.c_str()) : -1;
            if (length >= 0)
                out.sql = std::string(name == "CONVERT" ? "tsql_" : "tsql_try_") + "convert_varchar(" + a[0].sql + ", " +
                          std::to_string(length) + ", " + sqlString(ty) + ")";
            else
                out.sql = fn + sqlString(ty) + ", " + joinArgs(a) + ")";
            out.k = kindOfType(ty);
            out.type = ty;
            return out;
        }
        if (name == "DATEPART" || name == "DATEADD" || name == "DATEDIFF" || name == "DATENAME") {
            auto pa = datePart();
            out.sql = "tsql_" + lower(name) + "(" + pa.first + (pa.second.empty() ? "" : ", ") + joinArgs(pa.second) + ")";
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
                if (x.collation == "KRCASE") {
                    out.sql = "tsql_charindex_cs(" + joinArgs(a) + ")";
                    out.k = K::Num;
                    return out;
                }
        }
        if (name == "DATALENGTH" && a.size() == 1 && a[0].k == K::Column && !a[0].colName.empty()) {
            if (const Ref* table = scopeTable(a[0])) {
                out.sql = "tsql_datalength(" + a[0].sql + ", 0, " + sqlString(table->real) + ", " +
                          sqlString(a[0].colName) + ")";
                out.k = K::Num;
                return out;
            }
        }
        if (name == "DATALENGTH" && a.size() == 1) {
            // Bytes of the declared type: one per character for char and
            // varchar, two for the national types (the library's columns).
            const std::string& ty = a[0].type;
            bool single = !ty.empty() && ty[0] != 'N' && (ty.find("CHAR") != std::string::npos || ty.rfind("TEXT", 0) == 0);
            out.sql = "tsql_datalength(" + a[0].sql + ", " + (single ? "1" : "2") + ")";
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
            out.sql = "tsql_round(" + a[0].sql + ", " + a[1].sql + ", " + (a.size() == 3 ? a[2].sql : "0") + ", " +
                      p + ", " + sc + ")";
            out.k = K::Num;
            out.type = ty;
            return out;
        }
        if (name == "ISNULL" && a.size() == 2 && a[0].k == K::Column && !a[0].colName.empty()) {
            // A column of a table of this SELECT's FROM clause: the second
            // argument takes the column's type when it is used.
            if (const Ref* table = scopeTable(a[0])) {
                out.sql = "tsql_isnull(" + a[0].sql + ", " + a[1].sql + ", " + sqlString(table->real) + ", " +
                          sqlString(a[0].colName) + ")";
                return out;
            }
        }
        if (name == "ISNULL" && a.size() == 2 && !a[0].type.empty() && a[0].k != K::Column) {
            // The result has the type of the first argument: the second is
            // converted to it (a conversion error when it cannot be).
            out.sql = "ifnull(" + a[0].sql + ", tsql_cast(" + a[1].sql + ", " + sqlString(a[0].type) + "))";
            out.k = a[0].k;
            out.type = a[0].type;
            return out;
        }
        if (name == "SCOPE_IDENTITY") {
            if (!a.empty()) throw Error("The scope_identity function requires 0 argument(s).");
            out.sql = "@tsql_scope_identity";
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
            {"MIN", {"min", K::Unknown}},           {"IIF", {"iif", K::Unknown}},
            {"REVERSE", {"tsql_reverse", K::Text}}, {"CHAR", {"char", K::Text}},
            {"NCHAR", {"char", K::Text}},           {"ASCII", {"unicode", K::Num}},
            {"UNICODE", {"unicode", K::Num}},
        };
        auto it = simple.find(name);
        if (it == simple.end())
            throw Error("'" + rawName + "' is not a recognized built-in function name.");
        if (name == "ISNULL" && a.size() != 2)
            throw Error("The isnull function requires 2 argument(s).");
        out.sql = std::string(it->second.to) + "(" + joinArgs(a) + ")";
        out.k = it->second.k;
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

    E primary() {
        const Token& t = cur();
        E e;
        switch (t.kind) {
        case Tok::Number:
            ++p_;
            e.sql = t.text;
            e.k = K::Num;
            if (t.text.find_first_of("eE") != std::string::npos) {
                e.type = "FLOAT";
            } else if (t.text.find('.') != std::string::npos) {
                // A decimal literal is numeric(p, s) of its own digits.
                size_t dot = t.text.find('.');
                size_t intDigits = t.text.find_first_not_of('0') < dot ? dot - t.text.find_first_not_of('0') : 0;
                size_t scale = t.text.size() - dot - 1;
                size_t precision = std::max<size_t>(intDigits + scale, 1);
                e.type = "NUMERIC(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
            } else {
                e.type = "INT";
            }
            return e;
        case Tok::Hex: {
            ++p_;
            if (t.text.size() > 16) throw Error("Binary literals longer than 8 bytes are not supported.");
            unsigned long long v = t.text.empty() ? 0 : std::strtoull(t.text.c_str(), nullptr, 16);
            e.sql = std::to_string(static_cast<long long>(v));
            e.k = K::Num;
            return e;
        }
        case Tok::String:
            ++p_;
            e.sql = sqlString(t.text);
            e.k = K::Text;
            e.type = t.up == "N" ? "NVARCHAR" : "VARCHAR";
            return e;
        case Tok::Var: {
            ++p_;
            e.sql = "@" + varKey(t.up);
            e.var = true;
            if (varTypes_) {
                auto it = varTypes_->find(varKey(t.up));
                if (it != varTypes_->end()) {
                    e.k = kindOfType(it->second);
                    e.type = it->second;
                }
            }
            return e;
        }
        case Tok::SysVar: {
            ++p_;
            if (t.up == "ROWCOUNT" || t.up == "FETCH_STATUS" || t.up == "TRANCOUNT" || t.up == "ERROR") {
                e.sql = "@tsql_" + lower(t.up);
                e.k = K::Num;
                return e;
            }
            if (t.up == "IDENTITY") {
                e.sql = "@tsql_identity";
                e.k = K::Num;
                return e;
            }
            throw Error("The system variable @@" + t.up + " is not supported.");
        }
        case Tok::Temp:
        case Tok::QIdent:
        case Tok::Ident:
            return name();
        case Tok::Op:
            if (t.text == "(") {
                if (subqueryAt(p_ + 1)) {
                    e.sql = subquery(true);
                    return e;
                }
                size_t close = closeOf(p_);
                if (close == p_ + 1) syntax(at(close));
                std::vector<E> a = (++p_, args(close));
                if (a.size() == 1) {
                    e = a[0];
                    e.sql = "(" + e.sql + ")";
                    return e;
                }
                e.sql = "(" + joinArgs(a) + ")";
                return e;
            }
            syntax(t);
        default:
            syntax(t);
        }
    }

    E name() {
        const Token& t = cur();
        E e;
        if (t.kind == Tok::Ident) {
            if (t.up == "NULL") { ++p_; e.sql = "NULL"; e.k = K::Null; return e; }
            if (t.up == "CASE") return caseExpr();
            if (t.up == "EXISTS") {
                ++p_;
                if (!isOp(cur(), "(") || !subqueryAt(p_ + 1)) syntax(cur());
                e.sql = "EXISTS " + subquery(false);
                e.k = K::Bool;
                return e;
            }
            if (t.up == "CURRENT_TIMESTAMP") { ++p_; e.sql = "tsql_getdate()"; e.k = K::Date; return e; }
            if (isClauseWord(t) && !((t.up == "LEFT" || t.up == "RIGHT") && isOp(at(p_ + 1), "(")))
                syntax(t);
        }
        // Dotted name: [db.][schema.]object[.column] or a function call.
        std::vector<const Token*> parts;
        for (;;) {
            const Token& x = cur();
            if (x.kind == Tok::Ident || x.kind == Tok::QIdent || x.kind == Tok::Temp) {
                parts.push_back(&x);
                ++p_;
            } else if (isOp(x, "*") && !parts.empty()) {
                parts.push_back(&x);
                ++p_;
                break;
            } else {
                syntax(x);
            }
            if (!isOp(cur(), ".")) break;
            ++p_;
            while (isOp(cur(), ".")) ++p_;  // db..table
        }
        if (isOp(cur(), "(") && parts.back()->kind != Tok::Temp && !isOp(*parts.back(), "*") && !hintGroupAt(p_)) {
            return function(parts.back()->text, parts.size() > 1);
        }
        if (inOutput_ && parts.size() == 2 && deletedQual_.empty() && parts[0]->up != "INSERTED" &&
            parts[0]->up != "DELETED") {
            if (!updateOthers_ || isOp(*parts[1], "*"))
                throw Error("OUTPUT of another table's " + std::string(updateOthers_ ? "columns by *" : "column") + " (" +
                            parts[0]->text + ") is not supported here; name its columns in UPDATE or DELETE ... FROM.");
            auto name = [](const Token& x) { return x.kind == Tok::Ident ? x.text : quoteIdent(x.text); };
            std::string col = "tsql_o" + std::to_string(updateOthers_->size());
            updateOthers_->push_back(name(*parts[0]) + "." + name(*parts[1]));
            e.sql = "(SELECT " + col + " FROM temp.tsql_source_ WHERE tsql_rid_ = " + updateRowid_ + ")";
            e.k = K::Column;
            e.colName = parts[1]->text;
            return e;
        }
        if (inOutput_ && parts.size() == 2 && (parts[0]->up == "INSERTED" || parts[0]->up == "DELETED")) {
            if (parts[0]->up == "DELETED" && !deletedRowid_.empty()) {
                if (isOp(*parts[1], "*")) throw Error("OUTPUT deleted.* in UPDATE is not supported; name the columns.");
                const Token& c = *parts[1];
                e.sql = "(SELECT " + (c.kind == Tok::Ident ? c.text : quoteIdent(c.text)) +
                        " FROM temp.tsql_deleted_ WHERE tsql_rid_ = " + deletedRowid_ + ")";
                e.k = K::Column;
                return e;
            }
            if (parts[0]->up == "DELETED" && !deletedQual_.empty()) {
                const Token& c = *parts[1];
                e.sql = deletedQual_ + "." +
                        (c.kind == Tok::QIdent ? quoteIdent(c.text) : c.text);
                e.k = K::Column;
                if (!isOp(c, "*")) e.colName = c.text;
                return e;
            }
            parts.erase(parts.begin());
        }
        // A column reference keeps at most table.column: schema parts go.
        if (parts.size() > 2) parts.erase(parts.begin(), parts.end() - 2);
        std::string s;
        for (size_t i = 0; i < parts.size(); ++i) {
            const Token& x = *parts[i];
            if (i) s += ".";
            if (x.kind == Tok::Ident || x.kind == Tok::Op) s += x.text;
            else s += quoteIdent(x.text);
        }
        e.sql = s;
        e.k = K::Column;
        if (!isOp(*parts.back(), "*")) {
            e.colName = parts.back()->text;
            if (parts.size() > 1) {
                e.colTable = parts[parts.size() - 2]->text;
                for (auto& c : e.colTable) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        return e;
    }

    E caseExpr() {
        ++p_;
        std::string s = "CASE";
        if (!isWord(cur(), "WHEN")) s += " " + expr(0).sql;
        K k = K::Unknown;
        bool anyText = false, allNum = true;
        while (isWord(cur(), "WHEN")) {
            ++p_;
            s += " WHEN " + expr(0).sql;
            if (!isWord(cur(), "THEN")) syntax(cur());
            ++p_;
            E r = expr(0);
            anyText = anyText || r.k == K::Text;
            allNum = allNum && isNumK(r.k);
            s += " THEN " + r.sql;
        }
        if (isWord(cur(), "ELSE")) {
            ++p_;
            E r = expr(0);
            anyText = anyText || r.k == K::Text;
            allNum = allNum && (isNumK(r.k) || r.k == K::Null);
            s += " ELSE " + r.sql;
        }
        if (!isWord(cur(), "END")) syntax(cur());
        ++p_;
        if (anyText) k = K::Text;
        else if (allNum) k = K::Num;
        E e;
        e.sql = s + " END";
        e.k = k;
        return e;
    }

    static std::string upperText(const Token& t) {
        std::string u = t.text;
        for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return u;
    }

    // The table references of the FROM clause starting at from, at depth 0:
    // each with its table (empty for a derived table) and alias.
    std::vector<Ref> fromRefs(size_t from) {
        std::vector<Ref> refs;
        int depth = 0;
        bool expectTable = true;
        for (size_t i = from + 1; i < stop_;) {
            const Token& x = t_[i];
            if (depth == 0 && x.kind == Tok::Ident &&
                (x.up == "WHERE" || x.up == "GROUP" || x.up == "ORDER" || x.up == "OPTION" || x.up == "HAVING" ||
                 x.up == "UNION" || x.up == "EXCEPT" || x.up == "INTERSECT" || x.up == "FOR"))
                break;
            if (depth == 0 && expectTable) {
                expectTable = false;
                Ref r;
                size_t next = i;
                if (isOp(x, "(")) {
                    next = closeParen(t_, i, stop_) + 1;
                } else if (x.kind == Tok::Ident || x.kind == Tok::QIdent || x.kind == Tok::Temp || x.kind == Tok::Var) {
                    r.real = translateTableName(t_, i, stop_, next);
                    const Token& last = t_[next - 1];
                    r.name = upperText(last);
                    r.nameSql = r.real;
                } else {
                    ++i;
                    continue;
                }
                size_t j = next;
                auto skipHint = [&]() {
                    if (isWord(at(j), "WITH") && isOp(at(j + 1), "(")) j = closeParen(t_, j + 1, stop_) + 1;
                    else if (isOp(at(j), "(") && at(j + 1).kind == Tok::Ident && hintWords().count(at(j + 1).up))
                        j = closeParen(t_, j, stop_) + 1;
                };
                skipHint();
                if (isWord(at(j), "AS")) ++j;
                const Token& a = at(j);
                if ((a.kind == Tok::Ident && !isClauseWord(a)) || a.kind == Tok::QIdent) {
                    r.alias = upperText(a);
                    r.aliasSql = a.kind == Tok::Ident ? a.text : quoteIdent(a.text);
                    ++j;
                }
                skipHint();
                if (!r.name.empty() || !r.alias.empty()) refs.push_back(r);
                i = j;
                continue;
            }
            if (isOp(x, "(")) ++depth;
            else if (isOp(x, ")")) --depth;
            else if (depth == 0 && (isOp(x, ",") || isWord(x, "JOIN"))) expectTable = true;
            ++i;
        }
        return refs;
    }

    // The target of UPDATE/DELETE ... FROM: finds which reference of the FROM
    // clause (starting at from) is the target, as the server does: a
    // reference aliased with the target's name; else the only reference to
    // the target's table (aliased or not); else, when the table is named
    // several times, the one without an alias. Sets real to the table and
    // qual to the name that qualifies its columns in the FROM clause; false
    // when the FROM clause does not name the target.
    bool fromTarget(size_t from, const Token& target, std::string& real, std::string& qual) {
        std::vector<Ref> refs = fromRefs(from);
        std::string t = upperText(target);
        for (const auto& r : refs)
            if (r.alias == t) {
                if (r.real.empty()) return false;  // a derived table cannot be changed
                real = r.real;
                qual = r.aliasSql;
                return true;
            }
        std::vector<const Ref*> same;
        for (const auto& r : refs)
            if (r.name == t) same.push_back(&r);
        if (same.empty()) return false;
        const Ref* pick = same[0];
        if (same.size() > 1) {
            // Named several times: the one reference without an alias is the
            // target. Two without one share an exposed name, which the server
            // refuses for any statement; with none the target is ambiguous.
            pick = nullptr;
            for (const Ref* r : same) {
                if (!r->alias.empty()) continue;
                if (pick)
                    throw Error("The objects \"" + target.text + "\" and \"" + target.text +
                                "\" in the FROM clause have the same exposed names. Use correlation names to "
                                "distinguish them.");
                pick = r;
            }
            if (!pick)
                throw Error("The table '" + target.text + "' is ambiguous.");
        }
        real = pick->real;
        qual = pick->alias.empty() ? pick->nameSql : pick->aliasSql;
        return true;
    }

    // DELETE target [OUTPUT ...] FROM X [AS alias] JOIN ... WHERE ...: the rows
    // to delete are found by a query over the whole FROM clause and deleted
    // by rowid. With OUTPUT, whose items may read the other tables of the
    // FROM clause, that query keeps the output rows first (one per deleted
    // row: the first the join yields for it), the delete takes their rowids
    // and the statement hands them on.
    bool rewriteDeleteFrom(Translation& tr) {
        ++p_;
        if (isWord(cur(), "FROM")) ++p_;
        size_t targetStart = p_;
        tableName();
        size_t targetEnd = p_;
        skipHints();
        size_t outputAt = isWord(cur(), "OUTPUT") ? p_ : stop_;
        size_t from = stop_;
        for (size_t i = p_, depth = 0; i < stop_; ++i) {
            if (isOp(t_[i], "(")) ++depth;
            else if (isOp(t_[i], ")")) --depth;
            else if (depth == 0 && isWord(t_[i], "FROM")) {
                from = i;
                break;
            }
        }
        if (from == stop_) {
            tr = Translation();
            return false;
        }
        const Token& target = t_[targetEnd - 1];
        std::string real, qual;
        if (!fromTarget(from, target, real, qual)) {
            size_t next;
            real = translateTableName(t_, targetStart, targetEnd, next);
            qual = real;
        }
        Walk ow;
        ow.tr = &tr;
        if (outputAt != stop_) {
            p_ = outputAt + 1;
            deletedQual_ = qual;
            output(ow);
            deletedQual_.clear();
        }
        if (p_ != from) syntax(cur());
        Walk w;
        w.tr = &tr;
        w.top = false;
        std::string rest = walk(w);
        if (ow.returning.empty()) {
            tr.sql = "DELETE FROM " + real + " WHERE rowid IN (SELECT " + qual + ".rowid " + rest + ")";
            return true;
        }
        std::string cte = ctePrefix_.empty() ? "" : ctePrefix_ + " ";
        tr.before.push_back("DROP TABLE IF EXISTS temp.tsql_output_");
        tr.before.push_back("CREATE TEMP TABLE tsql_output_ AS " + cte + "SELECT row_number() OVER () AS tsql_n_, " +
                            qual + ".rowid AS tsql_rid_, " + ow.returning + " " + rest);
        tr.before.push_back("DELETE FROM temp.tsql_output_ WHERE tsql_n_ NOT IN (SELECT min(tsql_n_) FROM "
                            "temp.tsql_output_ GROUP BY tsql_rid_)");
        tr.before.push_back("DELETE FROM " + real + " WHERE rowid IN (SELECT tsql_rid_ FROM temp.tsql_output_)");
        tr.after.push_back("DROP TABLE IF EXISTS temp.tsql_output_");
        tr.sql = "SELECT * FROM temp.tsql_output_ ORDER BY tsql_n_";
        tr.hiddenColumns = 2;  // the row's order and rowid; the count of deleted rows stays the DELETE's
        if (tr.outputInto.empty()) tr.returnsRows = true;
        return true;
    }

    // UPDATE target SET ... [OUTPUT ...] [FROM ...] [WHERE ...]. When the FROM
    // clause names the target, or OUTPUT reads deleted.*, the new values are
    // computed by one query over the FROM clause (the target alone without
    // one) and applied by rowid; the old rows that OUTPUT reads are kept in
    // a temporary table first.
    bool rewriteUpdateFrom(Translation& tr) {
        ++p_;
        size_t nameStart = p_;
        tableName();
        size_t nameEnd = p_;
        const Token& target = t_[p_ - 1];
        skipHints();
        if (!isWord(cur(), "SET")) return false;
        size_t setPos = p_;
        size_t from = stop_;
        bool readsDeleted = false;
        int depth = 0;
        for (size_t i = setPos; i < stop_; ++i) {
            if (isOp(t_[i], "(")) ++depth;
            else if (isOp(t_[i], ")")) --depth;
            else if (!depth && isWord(t_[i], "FROM") && from == stop_) from = i;
            if (isWord(t_[i], "DELETED") && isOp(at(i + 1), ".")) readsDeleted = true;
        }
        std::string real, qual;
        bool named = from != stop_ && fromTarget(from, target, real, qual);
        if (from == stop_ && !readsDeleted) return false;  // a plain UPDATE
        size_t next;
        std::string targetSql = translateTableName(t_, nameStart, nameEnd, next);
        if (!named) {
            real = targetSql;
            qual = targetSql;
        }
        if (readsDeleted) deletedRowid_ = real + ".rowid";
        // SET list: col = expr pairs; each expression ends at a clause word.
        p_ = setPos + 1;
        std::vector<std::pair<std::string, std::string>> sets;
        for (;;) {
            std::string col;
            for (;;) {
                const Token& x = cur();
                if (x.kind != Tok::Ident && x.kind != Tok::QIdent) syntax(x);
                col = x.kind == Tok::Ident ? x.text : quoteIdent(x.text);
                ++p_;
                if (!isOp(cur(), ".")) break;
                ++p_;
            }
            expectOp("=");
            sets.emplace_back(col, expr(0).sql);
            if (!isOp(cur(), ",")) break;
            ++p_;
        }
        Walk ow;
        ow.tr = &tr;
        std::vector<std::string> others;
        if (isWord(cur(), "OUTPUT")) {
            ++p_;
            if (from != stop_) {
                updateOthers_ = &others;
                updateRowid_ = real + ".rowid";
            }
            try {
                output(ow);
            } catch (...) {
                updateOthers_ = nullptr;
                throw;
            }
            updateOthers_ = nullptr;
        }
        deletedRowid_.clear();
        std::string rest;
        if (isWord(cur(), "FROM")) {
            if (p_ != from) syntax(cur());
            Walk w;
            w.tr = &tr;
            w.top = false;
            rest = walk(w);
            // The target not named in FROM is joined to it, as SQLite's
            // UPDATE ... FROM does.
            if (!named) rest = "FROM " + real + ", " + rest.substr(5);
        } else if (isWord(cur(), "WHERE") || isWord(cur(), "OPTION") || cur().kind == Tok::End) {
            Walk w;
            w.tr = &tr;
            w.top = false;
            rest = "FROM " + real + (cur().kind == Tok::End ? "" : " " + walk(w));
        } else {
            syntax(cur());
        }
        std::string sel = "SELECT " + qual + ".rowid AS tsql_rid_";
        std::string assigns;
        for (size_t i = 0; i < sets.size(); ++i) {
            sel += ", " + sets[i].second + " AS tsql_c" + std::to_string(i);
            assigns += (i ? ", " : "") + sets[i].first + " = tsql_s_.tsql_c" + std::to_string(i);
        }
        for (size_t i = 0; i < others.size(); ++i) sel += ", " + others[i] + " AS tsql_o" + std::to_string(i);
        std::string source = sel + " " + rest;
        if (from != stop_) {
            // A join that yields several rows for one target row: the
            // server updates the row once, with the first of them.
            std::string cols = "tsql_rid_";
            for (size_t i = 0; i < sets.size(); ++i) cols += ", tsql_c" + std::to_string(i);
            for (size_t i = 0; i < others.size(); ++i) cols += ", tsql_o" + std::to_string(i);
            source = "SELECT " + cols + ", min(tsql_n_) FROM (" + sel + ", row_number() OVER () AS tsql_n_ " + rest +
                     ") GROUP BY tsql_rid_";
        }
        std::string cte = ctePrefix_.empty() ? "" : ctePrefix_ + " ";
        if (readsDeleted) {
            tr.before.push_back("DROP TABLE IF EXISTS temp.tsql_deleted_");
            tr.before.push_back("CREATE TEMP TABLE tsql_deleted_ AS " + cte + "SELECT " + qual + ".rowid AS tsql_rid_, " +
                                qual + ".* " + rest);
            tr.after.push_back("DROP TABLE IF EXISTS temp.tsql_deleted_");
        }
        if (!others.empty()) {
            // RETURNING reads the other tables' values from the kept source rows.
            tr.before.push_back("DROP TABLE IF EXISTS temp.tsql_source_");
            tr.before.push_back("CREATE TEMP TABLE tsql_source_ AS " + cte + source);
            tr.after.push_back("DROP TABLE IF EXISTS temp.tsql_source_");
            source = "SELECT * FROM temp.tsql_source_";
        }
        tr.sql = "UPDATE " + real + " SET " + assigns + " FROM (" + source + ") AS tsql_s_ WHERE " + real +
                 ".rowid = tsql_s_.tsql_rid_";
        if (!ow.returning.empty()) {
            tr.sql += " RETURNING " + ow.returning;
            if (tr.outputInto.empty()) tr.returnsRows = true;
        }
        return true;
    }
};

}  // namespace

std::string varKey(const std::string& upperName) { return lower(upperName); }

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

std::string quoteIdent(const std::string& name) {
    std::string o = "\"";
    for (char c : name) {
        if (c == '"') o += '"';
        o += c;
    }
    return o + "\"";
}

size_t closeParen(const std::vector<Token>& toks, size_t open, size_t e) {
    int depth = 0;
    for (size_t i = open; i < e && i < toks.size(); ++i) {
        if (isOp(toks[i], "(")) ++depth;
        else if (isOp(toks[i], ")") && --depth == 0) return i;
    }
    return e;
}

std::string columnTypeDecl(const std::string& ty) {
    // Character types keep their name (SQLite reads "CHAR" as text), so
    // that DATALENGTH can tell one-byte from national characters.
    if (ty.find("CHAR") != std::string::npos) return ty + " COLLATE " + kTextCollation;
    if (ty == "TEXT" || ty == "NTEXT" || ty == "SYSNAME" || ty == "UNIQUEIDENTIFIER" || ty == "XML")
        return std::string("TEXT COLLATE ") + kTextCollation;
    if (ty == "INT" || ty == "INTEGER" || ty == "BIGINT" || ty == "SMALLINT" || ty == "TINYINT" || ty == "BIT")
        return "INTEGER";
    if (ty == "DATETIME" || ty == "DATETIME2" || ty == "DATE" || ty == "SMALLDATETIME" || ty == "TIME")
        return "TEXT";
    if (ty == "FLOAT" || ty == "REAL" || ty == "DECIMAL" || ty == "NUMERIC" || ty == "MONEY")
        return "REAL";
    if (ty.find("BINARY") != std::string::npos || ty == "IMAGE") return "BLOB";
    throw Error("Column type '" + ty + "' is not supported.");
}

Translation translateRange(const std::vector<Token>& toks, size_t b, size_t e, const VarTypes* vt) {
    Translator t(toks, b, e, vt);
    return t.statement();
}

std::string translateFragmentRange(const std::vector<Token>& toks, size_t b, size_t e, const VarTypes* vt) {
    Translator t(toks, b, e, vt);
    return t.fragment();
}

std::string translateSetListRange(const std::vector<Token>& toks, size_t b, size_t e, const VarTypes* vt) {
    Translator t(toks, b, e, vt);
    return t.setList();
}

std::string translateColumnDefs(const std::vector<Token>& toks, size_t open, size_t e,
                                const std::string& quotedTable,
                                std::vector<std::pair<std::string, std::string>>* castColumns) {
    Translator t(toks, open, e, nullptr);
    return t.tableVarColumns(quotedTable, castColumns);
}

std::string translateTableName(const std::vector<Token>& toks, size_t b, size_t e, size_t& next) {
    Translator t(toks, b, e, nullptr);
    std::string s = t.tableName();
    next = t.pos();
    return s;
}

}  // namespace detail
}  // namespace tsql
