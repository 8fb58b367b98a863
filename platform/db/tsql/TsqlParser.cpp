// The batch parser: turns the tokens of a batch or a procedure body into
// the statement tree the runner walks (TsqlProgram.h), translating each data
// statement, condition and value once. Compiled programs are kept by text.
#include "db/tsql/TsqlParserInternal.h"
#include "db/tsql/LruCache.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <strings.h>

namespace tsql {
namespace batch {

bool isStartWord(const Token& t) {
    static const std::set<std::string> s = {
        "SELECT", "INSERT", "UPDATE",   "DELETE",   "MERGE",    "DECLARE", "SET",    "IF",
        "WHILE",  "BEGIN",  "END",      "EXEC",     "EXECUTE",  "PRINT",   "RETURN", "OPEN",
        "FETCH",  "CLOSE",  "DEALLOCATE", "CREATE", "DROP",     "BREAK",   "CONTINUE", "TRUNCATE",
        "ELSE",   "GO",     "COMMIT",   "ROLLBACK", "RAISERROR", "THROW",  "WAITFOR", "USE",
        "GRANT",  "ALTER",
    };
    return t.kind == Tok::Ident && s.count(t.up) > 0;
}

std::unique_ptr<Node> Parser::parseAll() {
    auto root = std::make_unique<Node>();
    root->kind = Node::Block;
    while (cur().kind != Tok::End) {
        if (isOp(cur(), ";")) { ++p_; continue; }
        if (isWord(cur(), "END")) unsupported("Incorrect syntax near 'END'.");
        if (isWord(cur(), "ELSE")) unsupported("Incorrect syntax near 'ELSE'.");
        root->kids.push_back(statement());
    }
    return root;
}

// Declared variable types: "@name type" in DECLAREs and parameter lists.
void Parser::collectTypes(const std::vector<Token>& t) {
    static const std::set<std::string> types = {
        "INT", "INTEGER", "BIGINT", "SMALLINT", "TINYINT", "BIT", "FLOAT", "REAL", "DECIMAL", "NUMERIC",
        "MONEY", "CHAR", "NCHAR", "VARCHAR", "NVARCHAR", "TEXT", "NTEXT", "SYSNAME", "DATETIME", "DATE",
        "SMALLDATETIME", "DATETIME2", "UNIQUEIDENTIFIER", "XML", "VARBINARY", "BINARY", "TIME", "SMALLMONEY"};
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i].kind != Tok::Var) continue;
        if (i > 0 && !isWord(t[i - 1], "DECLARE") && !isOp(t[i - 1], ",")) continue;
        size_t j = i + 1;
        if (isWord(t[j], "AS")) ++j;
        if (t[j].kind == Tok::Ident && (types.count(t[j].up) || isWord(t[j], "SYS") || isWord(t[j], "DOUBLE"))) {
            try {
                vt_.emplace(varKey(t[i].up), readTypeName(t, j, t.size() - 1));
            } catch (const Error&) {
                // not a declaration after all
            }
        }
    }
}

[[noreturn]] void Parser::syntax(const Token& t) const {
    if (t.kind == Tok::End) unsupported("Incorrect syntax: unexpected end of the batch.");
    unsupported("Incorrect syntax near '" + t.text + "'.");
}

// First token after the statement that starts at b.
size_t Parser::stmtEnd(size_t b, bool condition) const {
    std::string kind = condition ? std::string() : t_[b].up;
    bool cursorDecl = false, seenBody = false, seenSet = false;
    int depth = 0, caseDepth = 0;
    for (size_t i = condition ? b : b + 1; i < t_.size(); ++i) {
        const Token& t = t_[i];
        if (t.kind == Tok::End) return i;
        if (isOp(t, "(")) { ++depth; continue; }
        if (isOp(t, ")")) {
            if (--depth < 0) return i;
            continue;
        }
        if (depth > 0) continue;
        if (isOp(t, ";")) return i;
        if (isWord(t, "CASE")) { ++caseDepth; continue; }
        if (isWord(t, "END") && caseDepth > 0) { --caseDepth; continue; }
        if (isWord(t, "CURSOR")) cursorDecl = true;
        if (isWord(t, "VALUES")) seenBody = true;
        if ((!isStartWord(t) && !isSaveTran(i)) || caseDepth > 0) continue;
        const Token& prev = t_[i - 1];
        const std::string& w = t.up;
        if (i == b && condition) continue;
        if (kind == "WITH" && (w == "SELECT" || w == "INSERT" || w == "UPDATE" || w == "DELETE")) {
            kind = w;
            continue;
        }
        if (w == "SELECT" && (isWord(prev, "UNION") || isWord(prev, "ALL") || isWord(prev, "EXCEPT") ||
                              isWord(prev, "INTERSECT") || (isWord(prev, "FOR") && cursorDecl)))
            continue;
        if ((w == "SELECT" || w == "EXEC" || w == "EXECUTE") && kind == "INSERT" && !seenBody) {
            seenBody = true;
            continue;
        }
        if (w == "SET" && ((kind == "UPDATE" && !seenSet) || kind == "MERGE")) {
            seenSet = true;
            continue;
        }
        if ((w == "UPDATE" || w == "DELETE" || w == "INSERT") && isWord(prev, "THEN")) continue;
        if (w == "UPDATE" && cursorDecl && isWord(prev, "FOR")) continue;  // FOR UPDATE [OF ...]
        if (w == "IF" && isWord(prev, "TABLE")) continue;
        return i;
    }
    return t_.size() - 1;
}

std::string Parser::condSql(size_t b, size_t e) {
    return "SELECT CASE WHEN " + translateFragmentRange(t_, b, e, &vt_) + " THEN 1 ELSE 0 END";
}

// The end of the list item starting at i: the next ',' outside
// parentheses, or e.
size_t Parser::itemEnd(size_t i, size_t e) const {
    int depth = 0;
    while (i < e && !(depth == 0 && isOp(t_[i], ","))) {
        if (isOp(t_[i], "(")) ++depth;
        if (isOp(t_[i], ")")) --depth;
        ++i;
    }
    return i;
}

std::string Parser::valueSql(size_t b, size_t e) {
    if (b >= e) syntax(t_[e]);
    return "SELECT " + translateFragmentRange(t_, b, e, &vt_);
}

bool Parser::varcharValue(size_t b, size_t e) const {
    if (e != b + 1) return false;
    const Token& t = t_[b];
    if (t.kind == Tok::String) return t.up != "N";
    if (t.kind != Tok::Var) return false;
    const auto it = vt_.find(varKey(t.up));
    if (it == vt_.end()) return false;
    const std::string base = it->second.substr(0, it->second.find('('));
    return base == "VARCHAR" || base == "CHAR" || base == "TEXT";
}

std::string Parser::typeAt(size_t& i, size_t e) {
    if (t_[i].kind != Tok::Ident && t_[i].kind != Tok::QIdent) syntax(t_[i]);
    std::string ty = readTypeName(t_, i, e);
    if (ty.find('(') == std::string::npos && ty.find("CHAR") != std::string::npos)
        ty += "(1)";  // the server's default length in declarations
    checkType(ty);
    return ty;
}

std::unique_ptr<Node> Parser::statement() {
    auto n = std::make_unique<Node>();
    const Token& t = cur();
    if (t.kind != Tok::Ident) syntax(t);
    const std::string w = t.up;
    size_t b = p_;
    try {
        n->line = lineOf(t);
        if (w == "BEGIN") {
            if (isWord(at(p_ + 1), "TRAN") || isWord(at(p_ + 1), "TRANSACTION")) {
                n->kind = Node::BeginTran;
                p_ += 2;
                tranName(*n);
                return n;
            }
            if (isWord(at(p_ + 1), "TRY")) {
                tryCatch(*n);
                return n;
            }
            ++p_;
            n->kind = Node::Block;
            while (!isWord(cur(), "END")) {
                if (cur().kind == Tok::End) unsupported("Incorrect syntax: BEGIN without END.");
                if (isOp(cur(), ";")) { ++p_; continue; }
                n->kids.push_back(statement());
            }
            ++p_;
            return n;
        }
        if (w == "IF" || w == "WHILE") {
            size_t ce = stmtEnd(p_ + 1, true);
            if (ce == p_ + 1) syntax(at(ce));
            n->kind = w == "IF" ? Node::If : Node::While;
            n->sql = condSql(p_ + 1, ce);
            p_ = ce;
            while (isOp(cur(), ";")) ++p_;
            n->a = statement();
            if (w == "IF") {
                size_t save = p_;
                while (isOp(cur(), ";")) ++p_;
                if (isWord(cur(), "ELSE")) {
                    ++p_;
                    n->c = statement();
                } else {
                    p_ = save;
                }
            }
            return n;
        }
        if (w == "CREATE") {
            size_t k = p_ + 1;
            if (isWord(at(k), "OR") && isWord(at(k + 1), "ALTER")) k += 2;
            if (isWord(at(k), "FUNCTION")) {
                createFunction(*n);
                return n;
            }
            if (isWord(at(k), "PROCEDURE") || isWord(at(k), "PROC")) {
                createProcedure(*n, k + 1);
                return n;
            }
        }
        size_t e = stmtEnd(p_);
        simple(*n, w, b, e);
        p_ = e;
        if (isOp(cur(), ";")) ++p_;
        return n;
    } catch (const Error& err) {
        throw Failure{1, err.what(), 0};
    }
}

void Parser::simple(Node& n, const std::string& w, size_t b, size_t e) {
    if (w == "UPDATE" || w == "DELETE")
        for (size_t i = b; i + 1 < e; ++i)
            if (isWord(t_[i], "CURRENT") && isWord(t_[i + 1], "OF"))
                unsupported("WHERE CURRENT OF is not supported; change the row by its key.");
    if (w == "SELECT" || w == "UPDATE" || w == "DELETE" || w == "WITH" || w == "TRUNCATE" ||
        (w == "DROP" && isWord(at(b + 1), "TABLE"))) {
        n.kind = Node::Sql;
        n.tr = translateRange(t_, b, e, &vt_);
        return;
    }
    if (w == "CREATE") {
        if (!isWord(at(b + 1), "TABLE")) unsupported("CREATE " + at(b + 1).text + " is not supported in a batch.");
        n.kind = Node::Sql;
        n.tr = translateRange(t_, b, e, &vt_);
        if (at(b + 2).kind == Tok::Temp) {
            n.tr.sql.replace(0, 12, "CREATE TEMP TABLE");
            n.createsTemp = quoteIdent(at(b + 2).text);
        }
        return;
    }
    if (w == "INSERT") {
        for (size_t i = b; i < e; ++i) {
            if (isWord(t_[i], "EXEC") || isWord(t_[i], "EXECUTE")) {
                n.kind = Node::InsertExec;
                size_t k = b + 1;
                if (isWord(t_[k], "INTO")) ++k;
                n.target = translateTableName(t_, k, i, k);
                if (isOp(t_[k], "(")) {
                    size_t c = closeParen(t_, k, i);
                    for (size_t j = k + 1; j < c; ++j)
                        n.targetCols += isOp(t_[j], ",") ? std::string(", ")
                                                        : detail::processDialect().batchColumnName(t_[j].text);
                    n.targetCols = "(" + n.targetCols + ")";
                    k = c + 1;
                }
                if (k != i) syntax(t_[k]);
                n.a = std::make_unique<Node>();
                exec(*n.a, i, e);
                return;
            }
        }
        n.kind = Node::Sql;
        n.tr = translateRange(t_, b, e, &vt_);
        return;
    }
    if (w == "DECLARE") return declare(n, b, e);
    if (w == "SET") return set(n, b, e);
    if (w == "EXEC" || w == "EXECUTE") return exec(n, b, e);
    if (w == "GO") { n.kind = Node::Nop; return; }
    if (w == "PRINT") {
        // The message goes nowhere, but its value is worked out: an error
        // in it is the statement's. A lone literal has nothing to work out
        // (no value kept: a batch's last result before it stays on its
        // statement, see tailOf).
        n.kind = Node::Print;
        if (e == b + 2 && (t_[b + 1].kind == Tok::String || t_[b + 1].kind == Tok::Number)) return;
        n.sql = valueSql(b + 1, e);
        return;
    }
    if (w == "BREAK" || w == "CONTINUE") {
        n.kind = w == "BREAK" ? Node::Break : Node::Continue;
        if (e != b + 1) syntax(t_[b + 1]);
        return;
    }
    if (w == "RETURN") {
        n.kind = Node::Return;
        if (e > b + 1) n.sql = valueSql(b + 1, e);
        return;
    }
    if (w == "THROW") return throwStatement(n, b, e);
    if (w == "OPEN" || w == "CLOSE" || w == "DEALLOCATE") {
        n.kind = w == "OPEN" ? Node::Open : w == "CLOSE" ? Node::Close : Node::Deallocate;
        if (e != b + 2 || (t_[b + 1].kind != Tok::Ident && t_[b + 1].kind != Tok::QIdent)) syntax(t_[b + 1]);
        n.name = lowerAscii(t_[b + 1].text);
        return;
    }
    if (w == "FETCH") return fetch(n, b, e);
    if (w == "MERGE") return merge(n, b, e);
    if (w == "COMMIT" || w == "ROLLBACK") {
        n.kind = w == "COMMIT" ? Node::CommitTran : Node::RollbackTran;
        size_t i = b + 1;
        if (isWord(at(i), "TRAN") || isWord(at(i), "TRANSACTION")) {
            ++i;
            if (i < e) n.name = transactionName(i);
        } else if (isWord(at(i), "WORK")) {
            ++i;
        }
        if (i < e) syntax(t_[i]);
        return;
    }
    if (w == "SAVE") {
        // SAVE TRAN[SACTION] name (statement() only sends it here so)
        n.kind = Node::SaveTran;
        size_t i = b + 2;
        if (i >= e) syntax(t_[i]);
        n.name = transactionName(i);
        if (i < e) syntax(t_[i]);
        return;
    }
    if (w == "RAISERROR") return raiserror(n, b, e);
    unsupported("The statement '" + w + "' is not supported by this batch runner.");
}

namespace {

// Nodes that may run while a put-off definition check is pending (see
// Node::beforeCheck).
bool runsBeforeCheck(const Node& n) {
    switch (n.kind) {
    case Node::Block: case Node::If: case Node::While: case Node::Break: case Node::Continue: case Node::Return:
    case Node::Nop: case Node::Throw: case Node::Declare: case Node::DeclareCursor: case Node::SetVar: case Node::Print:
        return true;
    case Node::Exec:
        // The server's application lock, which the runner takes itself: its
        // claim depends on no definition, and goes to the server with the
        // check (a body that claims first then sends both in one exchange).
        return n.nameVarSql.empty() && procedureName(n.name).key == "sp_getapplock";
    case Node::Sql: {
        // A statement with nothing run before or after it, and nothing made or dropped.
        const Translation& tr = n.tr;
        return n.createsTemp.empty() && tr.intoTable.empty() && tr.droppedTable.empty() && tr.before.empty() &&
               tr.after.empty() && tr.insertTable.empty() && tr.insertColsAt == std::string::npos &&
               tr.truncatedTable.empty() && tr.createdTable.empty() && tr.outputInto.empty();
    }
    default:
        return false;
    }
}

// A query whose rows all go to the caller, with nothing run before or
// after it and nothing made, filled or dropped.
bool handsRowsOn(const Node& n) {
    if (n.kind != Node::Sql || !n.createsTemp.empty()) return false;
    const Translation& tr = n.tr;
    return tr.returnsRows && tr.isQuery && tr.assign.empty() && tr.intoTable.empty() && tr.outputInto.empty() &&
           tr.insertTable.empty() && tr.before.empty() && tr.after.empty() && tr.hiddenColumns == 0 &&
           tr.createdTable.empty() && tr.droppedTable.empty() && tr.truncatedTable.empty();
}

// Conditions and values that are whole-number arithmetic, or texts built
// from variables and literals, get their compiled form beside their text;
// the parameters (first), the scalar variables DECLARE makes and the
// variables SET, FETCH and those expressions name get their slots.
class SlotNumbering {
public:
    int of(const std::string& key) {
        auto it = slots_.emplace(key, static_cast<int>(slots_.size())).first;
        return it->second;
    }
    // A compiled expression's variable: the layer's own values (tsql_...)
    // have no slot, the runner reads them by name.
    int ofRead(const std::string& key) { return key.compare(0, 5, "tsql_") == 0 ? -1 : of(key); }
    int count() const { return static_cast<int>(slots_.size()); }
    std::unordered_map<std::string, int> take() { return std::move(slots_); }

    // A procedure's or function's parameter list: each @name in it is a parameter.
    void parameters(const std::vector<Token>& toks) {
        for (const Token& t : toks)
            if (t.kind == Tok::Var) of(varKey(t.up));
    }

    // A value's SELECT compiled once when it is whole-number arithmetic on
    // variables, else when it builds a value from variables and literals
    // (Node::arithmetic, Node::built): worked out without a statement
    // where it can be.
    template <class Arithmetic, class Built>
    void compileValue(const std::string& sql, Arithmetic& arithmetic, Built& built) {
        std::unique_ptr<IntegerExpression> e = IntegerExpression::compile(sql, detail::processDialect());
        if (e) {
            for (const auto& v : e->variables())
                e->slots().push_back(v == "tsql_fetch_status" ? Node::kFetchStatusSlot
                                     : v == "tsql_rowcount"   ? Node::kRowcountSlot
                                     : ofRead(v));
            arithmetic = std::move(e);
        } else if (std::unique_ptr<ValueExpression> b = ValueExpression::compile(sql, detail::processDialect())) {
            for (const auto& v : b->variables()) b->slots().push_back(ofRead(v));
            built = std::move(b);
        }
    }

    void number(Node& n) {
        n.beforeCheck = runsBeforeCheck(n);
        if ((n.kind == Node::If || n.kind == Node::While || n.kind == Node::SetVar || n.kind == Node::Return ||
             n.kind == Node::Print) &&
            !n.sql.empty())
            compileValue(n.sql, n.arithmetic, n.built);
        if (handsRowsOn(n)) {
            if (std::unique_ptr<ValueExpression::Row> r = ValueExpression::compileRow(n.tr.sql, detail::processDialect())) {
                for (auto& item : r->items)
                    for (const auto& v : item->variables())
                        item->slots().push_back(ofRead(v));
                n.row = std::move(r);
            }
        }
        if (n.kind == Node::DeclareCursor)
            n.streams = readsWithoutFailing(n.tr.sql) && (!n.a || readsWithoutFailing(n.a->tr.sql));
        if (n.kind == Node::Declare)
            for (auto& d : n.decls) {
                if (d.table) continue;
                d.slot = of(d.key);
                d.whole = d.type == "BIGINT" ? 64 : (d.type == "INT" || d.type == "INTEGER") ? 32 : 0;
                if (!d.init.empty()) compileValue(d.init, d.arithmetic, d.built);
                try {
                    d.keptUpTo = textKeptUpTo(d.type);
                } catch (const Error&) {
                    // asked again when a text is assigned, failing there as it does
                }
            }
        if (n.kind == Node::SetVar) n.slot = of(n.name);
        if (n.kind == Node::Fetch)
            for (const auto& v : n.intoVars) n.intoSlots.push_back(of(v));
        for (auto& k : n.kids) number(*k);
        if (n.a) number(*n.a);
        if (n.c) number(*n.c);
    }

private:
    std::unordered_map<std::string, int> slots_;
};

// See Program::tail.
const Node* tailOf(const Node& root) {
    const Node* last = nullptr;
    for (const auto& k : root.kids)
        if (k->kind != Node::Nop && !(k->kind == Node::Print && k->sql.empty())) last = k.get();
    if (!last || !handsRowsOn(*last)) return nullptr;
    return readsWithoutFailing(last->tr.sql) ? last : nullptr;
}

LruCache<Program>& programCache() {
    static LruCache<Program> c(512);
    return c;
}

}  // namespace

namespace {

// Whether sql is a SELECT that calls no function but those callable(name,
// length) allows, and no operator SQLite runs as one.
template <class Callable>
bool selectCallingOnly(const std::string& sql, Callable callable) {
    // Words that may stand before a parenthesis without calling anything
    // (SQLite's CAST converts whatever it is given without an error).
    static const std::set<std::string> grouping = {
        "SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "IN", "EXISTS", "ON", "JOIN", "AS", "BY", "WHEN", "THEN",
        "ELSE", "CASE", "IS", "BETWEEN", "VALUES", "USING", "LIMIT", "OFFSET", "UNION", "ALL", "EXCEPT",
        "INTERSECT", "DISTINCT", "WITH", "HAVING", "CAST"};
    // Operators SQLite runs as functions.
    static const std::set<std::string> calling = {"LIKE", "GLOB", "REGEXP", "MATCH"};
    const size_t n = sql.size();
    size_t i = 0;
    auto word = [&](size_t b) {
        std::string w;
        while (i < n && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_' || sql[i] == '$')) ++i;
        for (size_t k = b; k < i; ++k) w += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[k])));
        return w;
    };
    auto opensParen = [&] {
        size_t k = i;
        while (k < n && std::isspace(static_cast<unsigned char>(sql[k]))) ++k;
        return k < n && sql[k] == '(';
    };
    while (i < n && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    if (word(i) != "SELECT") return false;
    while (i < n) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            for (++i; i < n; ++i) {
                if (sql[i] != close) continue;
                if (close != ']' && i + 1 < n && sql[i + 1] == close) {
                    ++i;
                    continue;
                }
                break;
            }
            ++i;
            // A quoted name before a parenthesis is a function's.
            if (c != '\'' && opensParen()) return false;
        } else if (c == '@' || c == ':' || c == '?' || c == '$') {
            ++i;
            word(i);  // a parameter
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            const size_t b = i;
            const std::string w = word(i);
            if (calling.count(w)) return false;
            if (i + 1 < n && sql[i] == '.' && (std::isalpha(static_cast<unsigned char>(sql[i + 1])) || sql[i + 1] == '_')) {
                // schema.name: a table's column, or a call of a function
                // of that schema, which counts as the layer's helper only
                // where the dialect spells that helper so (tsql_x as tsql.x).
                const size_t dot = i++;
                const size_t nb = i;
                word(i);
                if (!opensParen()) continue;
                std::string layer = sql.substr(b, dot - b) + "_" + sql.substr(nb, i - nb);
                for (char& ch : layer) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                const std::string written = detail::processDialect().call(layer, "");
                if (written.compare(0, i - b, sql, b, i - b) != 0 || written.size() != i - b + 2 ||
                    !callable(layer.data(), layer.size()))
                    return false;
                continue;
            }
            if (opensParen() && !grouping.count(w) && !callable(sql.data() + b, i - b)) return false;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            word(i);  // a number (with its exponent or hexadecimal digits)
        } else {
            ++i;
        }
    }
    return true;
}

}  // namespace

bool readsWithoutFailing(const std::string& sql) {
    // The compared number (tsql_num, which the translator puts round a
    // column compared with a number where the engine would not read it as
    // one) answers every value: a text that is no number is read as itself
    // by the embedded engine's and as NULL by a server's.
    static const char kNum[] = "tsql_num";
    return selectCallingOnly(sql, [](const char* name, size_t length) {
        return length == sizeof kNum - 1 && strncasecmp(name, kNum, length) == 0;
    });
}

bool readsLeavingNoTrace(const std::string& sql) { return selectCallingOnly(sql, computesOnly); }

namespace {

// The value of a whole-number literal with its sign; false for anything
// that is not a decimal integer of 64 bits.
bool wholeNumber(const std::string& digits, bool negative, int64_t& v) {
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    std::string s = (negative ? "-" : "") + digits;
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(s.c_str(), &end, 10);
    if (errno == ERANGE || !end || *end) return false;
    v = n;
    return true;
}

std::shared_ptr<const Program> finish(Parser& parser, std::unique_ptr<Node> root,
                                      const std::vector<Token>* paramToks = nullptr) {
    auto prog = std::make_shared<Program>();
    prog->root = std::move(root);
    SlotNumbering slots;
    if (paramToks) slots.parameters(*paramToks);
    slots.number(*prog->root);
    prog->slots = slots.count();
    prog->slotOf = slots.take();
    prog->tail = tailOf(*prog->root);
    prog->toks = std::move(parser.tokens());
    return prog;
}

// The key compileLifted would make of text, read without lexing it: each
// "SET @name = [-]<digits>" whose digits end the line (or come before ';' or
// the text's end) has its digits taken out and its value kept. Where the
// lexer reads the text otherwise (such a line inside a comment or a string,
// a SET the lexer does not take apart) the key differs from the lexer's, so
// it finds no program: only a text that reads as one compileLifted took
// apart, but for the digits in those places, finds that program. False
// when a value is no 64-bit number (the lexer leaves it in the text too).
bool shapeOfSets(const std::string& text, std::string& key, std::vector<int64_t>& values) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    auto nameChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#' || c == '$' ||
               static_cast<unsigned char>(c) >= 0x80;
    };
    key.assign(1, '\x02');
    size_t copied = 0;
    const size_t n = text.size();
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
        size_t b = at;
        while (b > 0 && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
        if (b == at || b < 3 || lower(text[b - 3]) != 's' || lower(text[b - 2]) != 'e' || lower(text[b - 1]) != 't')
            continue;
        if (b > 3 && !blank(text[b - 4]) && text[b - 4] != ';') continue;
        size_t p = at + 1;
        while (p < n && nameChar(text[p])) ++p;
        while (p < n && (text[p] == ' ' || text[p] == '\t')) ++p;
        if (p >= n || text[p] != '=') continue;
        ++p;
        while (p < n && (text[p] == ' ' || text[p] == '\t')) ++p;
        const bool negative = p < n && text[p] == '-';
        if (negative) {
            ++p;
            while (p < n && (text[p] == ' ' || text[p] == '\t')) ++p;
        }
        const size_t digits = p;
        while (p < n && text[p] >= '0' && text[p] <= '9') ++p;
        if (p == digits || (p < n && !blank(text[p]) && text[p] != ';')) continue;
        int64_t v = 0;
        if (!wholeNumber(text.substr(digits, p - digits), negative, v)) return false;
        values.push_back(v);
        key.append(text, copied, digits - copied);
        key += '\x01';
        copied = p;
        at = p - 1;
    }
    if (values.empty()) return false;
    key.append(text, copied, std::string::npos);
    return true;
}

// The batch compiled with the whole-number values of its SETs apart (see
// compile); null when it has none, or when its program cannot take them
// apart (a SET the parser reads otherwise, a procedure body that keeps its
// text): then the text is compiled as it is.
std::shared_ptr<const Program> compileLifted(const std::string& text, std::vector<int64_t>& values) {
    // A text holding either mark the keys use is compiled as it stands. Each
    // is looked for with one memchr: a find_first_of of two characters tests
    // every byte against both, and the batch is a few kilobytes, every run.
    if (text.find('\x01') != std::string::npos || text.find('\x02') != std::string::npos) return nullptr;
    {
        // A shape met before is found without lexing the text (the binding
        // that formats its values into such SETs runs the same text with
        // other numbers call after call).
        std::string shape;
        std::vector<int64_t> found;
        if (shapeOfSets(text, shape, found))
            if (auto p = programCache().get(shape)) {
                if (!p->root) return nullptr;
                values = std::move(found);
                return p;
            }
    }
    std::vector<Token> toks;
    try {
        toks = lex(text);
    } catch (const Error&) {
        return nullptr;
    }
    std::unordered_map<size_t, int> lifted;
    std::string key(1, '\x02');
    size_t copied = 0;
    for (size_t i = 0; i + 3 < toks.size(); ++i) {
        if (!isWord(toks[i], "SET") || toks[i + 1].kind != Tok::Var || !isOp(toks[i + 2], "=")) continue;
        size_t j = i + 3;
        const bool negative = isOp(toks[j], "-");
        if (negative) ++j;
        if (j + 1 >= toks.size() || toks[j].kind != Tok::Number) continue;
        const Token& next = toks[j + 1];
        if (next.kind != Tok::End && !isOp(next, ";") && !isStartWord(next)) continue;
        int64_t v = 0;
        if (!wholeNumber(toks[j].text, negative, v)) continue;
        lifted.emplace(j, static_cast<int>(values.size()));
        values.push_back(v);
        key.append(text, copied, toks[j].pos - copied);
        key += '\x01';
        copied = toks[j].end;
    }
    if (lifted.empty()) return nullptr;
    key.append(text, copied, std::string::npos);
    if (auto p = programCache().get(key)) return p->root ? p : nullptr;
    const size_t count = lifted.size();
    Parser parser(std::move(toks), nullptr, text);
    parser.liftLiterals(std::move(lifted));
    std::unique_ptr<Node> root;
    try {
        root = parser.parseAll();
    } catch (const Failure&) {
        return nullptr;  // compiled as it is, failing there as it does
    }
    if (parser.claimedLiterals() != count) {
        programCache().put(key, std::make_shared<Program>());  // a program without a root: not for other values
        return nullptr;
    }
    auto prog = finish(parser, std::move(root));
    programCache().put(key, prog);
    return prog;
}

}  // namespace

std::shared_ptr<const Program> compile(const std::string& text, const std::string& params,
                                       std::vector<int64_t>* literals) {
    if (literals && params.empty()) {
        literals->clear();
        if (auto p = compileLifted(text, *literals)) return p;
        literals->clear();
    }
    std::string key = params.empty() ? text : params + '\x01' + text;
    if (auto p = programCache().get(key)) return p;
    std::vector<Token> toks, paramToks;
    try {
        toks = lex(text);
        if (!params.empty()) paramToks = lex(params);
    } catch (const Error& e) {
        throw Failure{1, e.what(), 0};
    }
    Parser parser(std::move(toks), params.empty() ? nullptr : &paramToks, text);
    auto root = parser.parseAll();
    auto prog = finish(parser, std::move(root), params.empty() ? nullptr : &paramToks);
    programCache().put(key, prog);
    return prog;
}

}  // namespace batch
}  // namespace tsql
