// The batch parser: turns the tokens of a batch or a procedure body into
// the statement tree the runner walks (TsqlProgram.h), translating each data
// statement, condition and value once. Compiled programs are kept by text.
#include "db/tsql/TsqlProgram.h"
#include "db/tsql/LruCache.h"
#include "db/tsql/TsqlValue.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <strings.h>
#include <unordered_map>

namespace tsql {
namespace batch {

namespace {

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

class Parser {
public:
    Parser(std::vector<Token> toks, const std::vector<Token>* paramToks, const std::string& src)
        : t_(std::move(toks)), src_(src) {
        if (paramToks) collectTypes(*paramToks);
        collectTypes(t_);
    }

    std::unique_ptr<Node> parseAll() {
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

    std::vector<Token>& tokens() { return t_; }

    // Number tokens (by index) that are the run's values: a SET whose whole
    // value is one of them takes it from the run (Node::literal).
    void liftLiterals(std::unordered_map<size_t, int> lifted) { lifted_ = std::move(lifted); }
    // How many of them a SET took: all of them, or the program is not one
    // for other values.
    size_t claimedLiterals() const { return claimed_; }

private:
    std::unordered_map<size_t, int> lifted_;
    size_t claimed_ = 0;

    std::vector<Token> t_;
    std::string src_;
    size_t p_ = 0;
    VarTypes vt_;

    // Declared variable types: "@name type" in DECLAREs and parameter lists.
    void collectTypes(const std::vector<Token>& t) {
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

    const Token& cur() const { return t_[p_]; }
    const Token& at(size_t i) const { return t_[std::min(i, t_.size() - 1)]; }

    [[noreturn]] void syntax(const Token& t) const {
        if (t.kind == Tok::End) unsupported("Incorrect syntax: unexpected end of the batch.");
        unsupported("Incorrect syntax near '" + t.text + "'.");
    }

    // First token after the statement that starts at b.
    size_t stmtEnd(size_t b, bool condition = false) const {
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

    std::string condSql(size_t b, size_t e) {
        return "SELECT CASE WHEN " + translateFragmentRange(t_, b, e, &vt_) + " THEN 1 ELSE 0 END";
    }

    // The end of the list item starting at i: the next ',' outside
    // parentheses, or e.
    size_t itemEnd(size_t i, size_t e) const {
        int depth = 0;
        while (i < e && !(depth == 0 && isOp(t_[i], ","))) {
            if (isOp(t_[i], "(")) ++depth;
            if (isOp(t_[i], ")")) --depth;
            ++i;
        }
        return i;
    }

    std::string valueSql(size_t b, size_t e) {
        if (b >= e) syntax(t_[e]);
        return "SELECT " + translateFragmentRange(t_, b, e, &vt_);
    }

    std::string typeAt(size_t& i, size_t e) {
        if (t_[i].kind != Tok::Ident && t_[i].kind != Tok::QIdent) syntax(t_[i]);
        std::string ty = readTypeName(t_, i, e);
        if (ty.find('(') == std::string::npos && ty.find("CHAR") != std::string::npos)
            ty += "(1)";  // the server's default length in declarations
        checkType(ty);
        return ty;
    }

    std::unique_ptr<Node> statement() {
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

    void simple(Node& n, const std::string& w, size_t b, size_t e) {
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
        if (w == "PRINT" || w == "GO") { n.kind = Node::Nop; return; }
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

    // CREATE [OR ALTER] FUNCTION [schema.]name ([params]) RETURNS type [WITH ...]
    // AS BEGIN ... END: the rest of the batch is the function's body.
    void createFunction(Node& n) {
        size_t i = p_ + 1;
        if (isWord(t_[i], "OR")) i += 2;
        ++i;  // FUNCTION
        std::string name;
        while (t_[i].kind == Tok::Ident || t_[i].kind == Tok::QIdent || isOp(t_[i], ".")) {
            if (!isOp(t_[i], ".")) name = t_[i].text;
            ++i;
        }
        if (name.empty() || !isOp(t_[i], "(")) syntax(t_[i]);
        size_t close = closeParen(t_, i, t_.size() - 1);
        if (close >= t_.size() - 1) syntax(t_.back());
        n.params = close > i + 1 ? src_.substr(t_[i + 1].pos, t_[close].pos - t_[i + 1].pos) : std::string();
        i = close + 1;
        if (!isWord(t_[i], "RETURNS")) syntax(t_[i]);
        ++i;
        if (isWord(t_[i], "TABLE") || t_[i].kind == Tok::Var)
            unsupported("Table-valued functions are not supported; only scalar functions.");
        n.returns = typeAt(i, t_.size() - 1);
        if (isWord(t_[i], "WITH")) {
            ++i;
            while (t_[i].kind == Tok::Ident && !isWord(t_[i], "AS")) {
                ++i;
                if (isOp(t_[i], ",")) ++i;
            }
        }
        if (isWord(t_[i], "AS")) ++i;
        if (!isWord(t_[i], "BEGIN")) unsupported("Only a scalar function with a BEGIN ... END body is supported.");
        n.body = src_.substr(t_[i].pos);
        n.name = name;
        n.kind = Node::CreateFunction;
        // The body must be a well-formed batch: compiled here, run when called.
        std::vector<Token> body = lex(n.body);
        Parser check(body, nullptr, n.body);
        check.parseAll();
        p_ = t_.size() - 1;
    }

    // CREATE [OR ALTER] PROC[EDURE] [schema.]name [params] [WITH ...] AS body:
    // the rest of the batch is the body, compiled here (with the parameters'
    // types) and stored in the catalogue when the statement runs.
    void createProcedure(Node& n, size_t i) {
        std::string name;
        while (t_[i].kind == Tok::Ident || t_[i].kind == Tok::QIdent || isOp(t_[i], ".")) {
            if (!isOp(t_[i], ".")) name = t_[i].text;
            ++i;
            if (!isOp(t_[i - 1], ".") && !isOp(t_[i], ".")) break;
        }
        if (name.empty()) syntax(t_[i]);
        size_t pb = i, pe = i;
        bool paren = isOp(t_[i], "(");
        if (paren) {
            pe = closeParen(t_, i, t_.size() - 1);
            if (pe >= t_.size() - 1) syntax(t_.back());
            ++pb;
            i = pe + 1;
        } else {
            while (t_[i].kind != Tok::End && !isWord(t_[i], "AS") && !isWord(t_[i], "WITH")) {
                if (isOp(t_[i], "(")) i = closeParen(t_, i, t_.size() - 1);
                ++i;
            }
            pe = i;
        }
        n.params = pe > pb ? src_.substr(t_[pb].pos, t_[pe - 1].end - t_[pb].pos) : std::string();
        if (isWord(t_[i], "WITH")) {
            ++i;
            while (t_[i].kind == Tok::Ident && !isWord(t_[i], "AS")) {
                if (!isWord(t_[i], "RECOMPILE") && !isWord(t_[i], "ENCRYPTION"))
                    unsupported("CREATE PROCEDURE ... WITH " + t_[i].up + " is not supported.");
                ++i;
                if (isOp(t_[i], ",")) ++i;
            }
        }
        if (!isWord(t_[i], "AS")) syntax(t_[i]);
        ++i;
        if (t_[i].kind == Tok::End) syntax(t_[i]);
        n.body = src_.substr(t_[i].pos);
        n.name = name;
        n.kind = Node::CreateProcedure;
        compile(n.body, n.params);  // a body the runner cannot run is refused now, as the server refuses it
        p_ = t_.size() - 1;
    }

    // A cursor that is not STATIC sees the changes made to its rows before
    // they are fetched. For a SELECT of one table (no join, grouping,
    // DISTINCT, set operator or aggregate) n.a's statement reads each row
    // with its rowid last and n.sql reads one row again by
    // @tsql_cursor_rid: a fetch after a change takes the row as it is then,
    // and skips one deleted or no longer selected. Other cursors (and one
    // over a view, which has no rowid) read their rows once, at the open.
    // Where the engine's row id moves when its row is written, the row is
    // named by the table's key instead: the column kCursorKey stands for
    // it, and the runner puts the key of the table n.a->name in its place
    // (one without a one-column key, a view's among them, is read once).
    void followChanges(Node& n, size_t b, size_t e) {
        if (!isWord(t_[b], "SELECT")) return;
        static const std::set<std::string> blocked = {"DISTINCT", "UNION", "EXCEPT", "INTERSECT", "GROUP", "HAVING",
                                                      "JOIN", "APPLY", "INTO", "COUNT", "COUNT_BIG", "SUM", "MIN",
                                                      "MAX", "AVG", "STDEV", "VAR", "STRING_AGG", "OVER"};
        size_t from = e, where = e, order = e;
        int depth = 0;
        for (size_t i = b; i < e; ++i) {
            const Token& x = t_[i];
            if (x.kind == Tok::Ident && blocked.count(x.up)) return;
            if (isOp(x, "(")) ++depth;
            else if (isOp(x, ")")) --depth;
            else if (depth == 0 && isWord(x, "FROM") && from == e) from = i;
            else if (depth == 0 && isWord(x, "WHERE") && where == e) where = i;
            else if (depth == 0 && isWord(x, "ORDER") && order == e) order = i;
            else if (depth == 0 && from != e && isOp(x, ",") && where == e && order == e) return;
        }
        if (from == e || (where != e && order < where)) return;
        // FROM table [[AS] alias] [WITH (hints)]: the rowid's qualifier.
        size_t i = from + 1;
        if (t_[i].kind != Tok::Ident && t_[i].kind != Tok::QIdent && t_[i].kind != Tok::Temp &&
            t_[i].kind != Tok::Var)
            return;
        const Token* qual = &t_[i];
        ++i;
        while (isOp(t_[i], ".") && i + 1 < e) {
            qual = &t_[i + 1];
            i += 2;
        }
        const Token* table = qual;
        const bool byKey = !detail::processDialect().stableRowId();
        if (byKey && table->kind != Tok::Ident && table->kind != Tok::QIdent) return;
        if (isWord(t_[i], "AS")) ++i;
        if ((t_[i].kind == Tok::Ident && !isWord(t_[i], "WHERE") && !isWord(t_[i], "ORDER") &&
             !isWord(t_[i], "WITH") && !isWord(t_[i], "OPTION") && !isWord(t_[i], "FOR")) ||
            t_[i].kind == Tok::QIdent) {
            qual = &t_[i];
            ++i;
        } else if (qual->kind == Tok::Temp || qual->kind == Tok::Var) {
            return;  // no alias to name the row by
        }
        if (isWord(t_[i], "WITH") && isOp(t_[i + 1], "(")) i = closeParen(t_, i + 1, e) + 1;
        if (i != where && i != order && i != e) return;
        auto tok = [](Tok kind, const std::string& text) {
            Token x;
            x.kind = kind;
            x.text = text;
            x.up = text;
            for (auto& c : x.up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return x;
        };
        Token end = tok(Tok::End, "");
        std::vector<Token> rowid = {*qual, tok(Tok::Op, "."), tok(Tok::Ident, byKey ? kCursorKey : "rowid")};
        auto at = [&](size_t k) { return t_.begin() + static_cast<std::ptrdiff_t>(k); };
        // The open: SELECT <items>, q.rowid FROM ...
        std::vector<Token> open(at(b), at(from));
        open.push_back(tok(Tok::Op, ","));
        open.insert(open.end(), rowid.begin(), rowid.end());
        open.insert(open.end(), at(from), at(e));
        open.push_back(end);
        // The fetch: SELECT <items> FROM ... WHERE (cond) AND q.rowid = @tsql_cursor_rid
        std::vector<Token> again(at(b), at(std::min(where, order)));
        again.push_back(tok(Tok::Ident, "WHERE"));
        if (where != e) {
            again.push_back(tok(Tok::Op, "("));
            again.insert(again.end(), at(where + 1), at(order));
            again.push_back(tok(Tok::Op, ")"));
            again.push_back(tok(Tok::Ident, "AND"));
        }
        again.insert(again.end(), rowid.begin(), rowid.end());
        again.push_back(tok(Tok::Op, "="));
        Token var = tok(Tok::Var, "@tsql_cursor_rid");
        var.up = "TSQL_CURSOR_RID";
        again.push_back(var);
        again.push_back(end);
        n.a = std::make_unique<Node>();
        if (byKey) n.a->name = table->text;
        n.a->tr = translateRange(open, 0, open.size() - 1, &vt_);
        n.sql = translateRange(again, 0, again.size() - 1, &vt_).sql;
    }

    void declare(Node& n, size_t b, size_t e) {
        size_t i = b + 1;
        // DECLARE name CURSOR [options] FOR select [FOR UPDATE [OF cols] | FOR READ ONLY]
        if ((t_[i].kind == Tok::Ident || t_[i].kind == Tok::QIdent) &&
            (isWord(t_[i + 1], "CURSOR") ||
             ((isWord(t_[i + 1], "INSENSITIVE") || isWord(t_[i + 1], "SCROLL")) && isWord(t_[i + 2], "CURSOR")))) {
            n.kind = Node::DeclareCursor;
            n.name = lowerAscii(t_[i].text);
            size_t k = i + 1;
            // The cursor is read once, when it is opened, and fetched
            // forward: the meaning of these options. The others (scrolling,
            // positioned updates, a cursor outliving its batch, one that
            // sees later changes) are refused by name.
            static const std::set<std::string> opts = {"CURSOR",    "LOCAL",        "FORWARD_ONLY", "STATIC",
                                                       "FAST_FORWARD", "READ_ONLY", "TYPE_WARNING", "INSENSITIVE"};
            static const std::set<std::string> refused = {"GLOBAL", "SCROLL", "KEYSET", "DYNAMIC", "SCROLL_LOCKS",
                                                          "OPTIMISTIC"};
            bool insensitive = false;
            while (k < e && t_[k].kind == Tok::Ident && (opts.count(t_[k].up) || refused.count(t_[k].up))) {
                insensitive = insensitive || t_[k].up == "STATIC" || t_[k].up == "INSENSITIVE";
                if (refused.count(t_[k].up))
                    unsupported("A " + t_[k].up + " cursor is not supported; only LOCAL forward-only cursors "
                                "(FORWARD_ONLY, FAST_FORWARD, STATIC, READ_ONLY).");
                ++k;
            }
            if (!isWord(t_[k], "FOR")) syntax(t_[k]);
            size_t selEnd = e;
            int depth = 0;
            for (size_t j = k + 1; j < e; ++j) {
                if (isOp(t_[j], "(")) ++depth;
                else if (isOp(t_[j], ")")) --depth;
                else if (depth == 0 && isWord(t_[j], "FOR") &&
                         (isWord(t_[j + 1], "UPDATE") || (isWord(t_[j + 1], "READ") && isWord(t_[j + 2], "ONLY")))) {
                    selEnd = j;
                    break;
                }
            }
            if (selEnd != e) {
                // FOR UPDATE [OF col, ...] only names what a positioned
                // update may change; FOR READ ONLY forbids one. Neither
                // changes what is fetched.
                size_t j = selEnd + 2;
                if (isWord(t_[selEnd + 1], "READ")) {
                    ++j;
                } else if (isWord(t_[j], "OF")) {
                    ++j;
                    for (;;) {
                        if (t_[j].kind != Tok::Ident && t_[j].kind != Tok::QIdent) syntax(t_[j]);
                        ++j;
                        if (!isOp(t_[j], ",")) break;
                        ++j;
                    }
                }
                if (j != e) syntax(t_[j]);
            }
            n.tr = translateRange(t_, k + 1, selEnd, &vt_);
            if (!n.tr.returnsRows) unsupported("A cursor must be declared for a plain SELECT.");
            if (!insensitive) followChanges(n, k + 1, selEnd);
            return;
        }
        n.kind = Node::Declare;
        for (;;) {
            if (t_[i].kind != Tok::Var) syntax(t_[i]);
            Decl d;
            d.key = varKey(t_[i].up);
            ++i;
            if (isWord(t_[i], "AS")) ++i;
            if (isWord(t_[i], "TABLE")) {
                d.table = true;
                ++i;
                if (!isOp(t_[i], "(")) syntax(t_[i]);
                size_t c = closeParen(t_, i, e);
                d.columns = translateColumnDefs(t_, i, c + 1, quoteIdent("@" + d.key), &d.castColumns);
                i = c + 1;
            } else {
                d.type = typeAt(i, e);
                if (i < e && isOp(t_[i], "=")) {
                    size_t s = ++i;
                    i = itemEnd(i, e);
                    d.init = valueSql(s, i);
                }
            }
            n.decls.push_back(d);
            if (i < e && isOp(t_[i], ",")) { ++i; continue; }
            if (i != e) syntax(t_[i]);
            break;
        }
    }

    void set(Node& n, size_t b, size_t e) {
        const Token& t = t_[b + 1];
        if (t.kind == Tok::Var) {
            n.kind = Node::SetVar;
            n.name = varKey(t.up);
            size_t i = b + 2;
            const Token& op = t_[i];
            if (isOp(op, "=")) {
                n.op = "=";
                ++i;
            } else if (op.kind == Tok::Op && (op.text == "+" || op.text == "-" || op.text == "*" || op.text == "/" ||
                                              op.text == "%" || op.text == "&" || op.text == "|" || op.text == "^") &&
                       isOp(t_[i + 1], "=")) {
                n.op = op.text;
                i += 2;
            } else {
                syntax(op);
            }
            n.sql = valueSql(i, e);
            if (n.op == "=" && !lifted_.empty()) {
                size_t number = isOp(t_[i], "-") ? i + 1 : i;
                auto it = number + 1 == e ? lifted_.find(number) : lifted_.end();
                if (it != lifted_.end()) {
                    n.literal = it->second;
                    ++claimed_;
                }
            }
            if (n.op != "=") {
                // SET @v += x means SET @v = @v + (x), with the server's '+'.
                std::vector<Token> tmp;
                Token v = t;
                tmp.push_back(v);
                Token o;
                o.kind = Tok::Op;
                o.text = n.op;
                tmp.push_back(o);
                Token lp; lp.kind = Tok::Op; lp.text = "(";
                tmp.push_back(lp);
                for (size_t k = i; k < e; ++k) tmp.push_back(t_[k]);
                Token rp; rp.kind = Tok::Op; rp.text = ")";
                tmp.push_back(rp);
                Token end; end.kind = Tok::End;
                tmp.push_back(end);
                n.sql = "SELECT " + translateFragmentRange(tmp, 0, tmp.size() - 1, &vt_);
            }
            return;
        }
        // SET XACT_ABORT ON | OFF: whether every error ends the batch and its transaction.
        if (isWord(t, "XACT_ABORT")) {
            n.kind = Node::SetXactAbort;
            if (e != b + 3 || (!isWord(t_[b + 2], "ON") && !isWord(t_[b + 2], "OFF"))) syntax(t_[b + 2]);
            n.literal = isWord(t_[b + 2], "ON") ? 1 : 0;
            return;
        }
        if (isWord(t, "IMPLICIT_TRANSACTIONS") && isWord(t_[b + 2], "ON"))
            unsupported("SET IMPLICIT_TRANSACTIONS ON is not supported.");
        // Session options: the ones that change nothing here are accepted.
        static const std::set<std::string> ignored = {
            "NOCOUNT", "TRANSACTION", "ANSI_NULLS", "QUOTED_IDENTIFIER", "ANSI_WARNINGS",
            "ARITHABORT", "CONCAT_NULL_YIELDS_NULL", "DEADLOCK_PRIORITY", "LOCK_TIMEOUT", "ANSI_PADDING",
            "NUMERIC_ROUNDABORT", "IMPLICIT_TRANSACTIONS"};
        if (t.kind == Tok::Ident && ignored.count(t.up)) {
            n.kind = Node::Nop;
            return;
        }
        unsupported("SET " + t.text + " is not supported.");
    }

    // THROW number, message, state: ends the batch with a runtime error whose
    // text is the message. The bare form raises again, inside a CATCH block
    // only, the error that block caught.
    void throwStatement(Node& n, size_t b, size_t e) {
        n.kind = Node::Throw;
        if (e == b + 1) {
            if (catchDepth_ == 0)
                unsupported("To rethrow an error, a THROW statement must be used inside a CATCH block. Insert the "
                            "THROW statement inside a CATCH block, or add error parameters to the THROW statement.");
            return;
        }
        size_t i = b + 1;
        while (i < e) {
            size_t s = i;
            i = itemEnd(i, e);
            ExecArg a;
            a.sql = valueSql(s, i);
            n.args.push_back(a);
            if (i < e) ++i;
        }
        if (n.args.size() != 3) syntax(t_[b]);
    }

    // RAISERROR (message, severity, state [, argument]...) [WITH option,...]:
    // the message a text (its %s, %d and %i markers take the arguments).
    void raiserror(Node& n, size_t b, size_t e) {
        n.kind = Node::Raiserror;
        size_t i = b + 1;
        if (!isOp(at(i), "(")) syntax(at(i));
        const size_t close = closeParen(t_, i, e);
        if (close >= e) syntax(at(close));
        if (at(i + 1).kind == Tok::Number)
            unsupported("RAISERROR with a message number is not supported; give the message's text.");
        ++i;
        while (i < close) {
            size_t s = i;
            i = itemEnd(i, close);
            ExecArg a;
            a.sql = valueSql(s, i);
            n.args.push_back(a);
            if (i < close) ++i;
        }
        if (n.args.size() < 3) syntax(t_[close]);
        i = close + 1;
        if (isWord(at(i), "WITH")) {
            for (++i; i < e; ++i) {
                if (isOp(t_[i], ",")) continue;
                if (isWord(t_[i], "NOWAIT")) continue;
                if (isWord(t_[i], "SETERROR")) {
                    n.op = "SETERROR";
                    continue;
                }
                unsupported("RAISERROR WITH " + t_[i].text + " is not supported.");
            }
        }
        if (i < e) syntax(t_[i]);
    }

    // A transaction's or savepoint's name at i (past it after): a name as
    // written; a variable holding one is refused by name.
    std::string transactionName(size_t& i) {
        const Token& t = t_[i];
        if (t.kind == Tok::Var) unsupported("A transaction or savepoint name held in a variable is not supported.");
        if (t.kind != Tok::Ident && t.kind != Tok::QIdent) syntax(t);
        ++i;
        return t.text;
    }

    // After BEGIN TRAN: the transaction's name, when one follows.
    void tranName(Node& n) {
        if (cur().kind == Tok::Var) transactionName(p_);
        if ((cur().kind == Tok::Ident && !isStartWord(cur()) && !isSaveTran(p_) && !isWord(cur(), "WITH")) ||
            cur().kind == Tok::QIdent)
            n.name = transactionName(p_);
        if (isWord(cur(), "WITH") && isWord(at(p_ + 1), "MARK"))
            unsupported("BEGIN TRANSACTION ... WITH MARK is not supported.");
    }

    // SAVE TRAN[SACTION] starting at i.
    bool isSaveTran(size_t i) const {
        return isWord(at(i), "SAVE") && (isWord(at(i + 1), "TRAN") || isWord(at(i + 1), "TRANSACTION"));
    }

    // BEGIN TRY ... END TRY BEGIN CATCH ... END CATCH: the TRY block in a, the
    // CATCH block in c.
    void tryCatch(Node& n) {
        n.kind = Node::Try;
        p_ += 2;
        n.a = blockUntil("TRY");
        while (isOp(cur(), ";")) ++p_;
        if (!isWord(cur(), "BEGIN") || !isWord(at(p_ + 1), "CATCH")) syntax(cur());
        p_ += 2;
        ++catchDepth_;
        n.c = blockUntil("CATCH");
        --catchDepth_;
    }

    // The statements up to END <word>, past it after.
    std::unique_ptr<Node> blockUntil(const char* word) {
        auto block = std::make_unique<Node>();
        block->kind = Node::Block;
        while (!(isWord(cur(), "END") && isWord(at(p_ + 1), word))) {
            if (cur().kind == Tok::End) unsupported(std::string("Incorrect syntax: BEGIN ") + word + " without END " + word + ".");
            if (isOp(cur(), ";")) { ++p_; continue; }
            block->kids.push_back(statement());
        }
        p_ += 2;
        return block;
    }

    // The line of a token in the text (1 the first).
    int lineOf(const Token& t) {
        const size_t to = std::min(static_cast<size_t>(t.pos), src_.size());
        while (lineAt_ < to) {
            if (src_[lineAt_] == '\n') ++line_;
            ++lineAt_;
        }
        if (to < lineAt_) {  // not in order: counted again from the start
            line_ = 1;
            lineAt_ = 0;
            return lineOf(t);
        }
        return line_;
    }
    int line_ = 1;
    size_t lineAt_ = 0;
    int catchDepth_ = 0;

    void exec(Node& n, size_t b, size_t e) {
        n.kind = Node::Exec;
        size_t i = b + 1;
        if (isOp(t_[i], "(")) unsupported("EXEC of a dynamic SQL string is not supported.");
        if (t_[i].kind == Tok::Var && isOp(t_[i + 1], "=")) {
            n.returnVar = varKey(t_[i].up);
            i += 2;
        }
        std::string name;
        if (i < e && t_[i].kind == Tok::Var) {
            // EXEC @procName args: the procedure named by the variable's value when it runs.
            n.nameVarSql = valueSql(i, i + 1);
            name = t_[i].text;
            ++i;
        }
        while (n.nameVarSql.empty() && i < e &&
               (t_[i].kind == Tok::Ident || t_[i].kind == Tok::QIdent || isOp(t_[i], "."))) {
            if (!isOp(t_[i], ".")) name = t_[i].text;
            ++i;
            if (i < e && !isOp(t_[i], ".") && !isOp(t_[i - 1], ".")) break;
        }
        if (name.empty()) syntax(t_[i]);
        n.name = name;
        while (i < e) {
            ExecArg a;
            if (t_[i].kind == Tok::Var && isOp(t_[i + 1], "=")) {
                a.param = varKey(t_[i].up);
                i += 2;
            }
            size_t s = i;
            i = itemEnd(i, e);
            size_t ve = i;
            if (ve > s && (isWord(t_[ve - 1], "OUTPUT") || isWord(t_[ve - 1], "OUT"))) {
                --ve;
                if (ve != s + 1 || t_[s].kind != Tok::Var) syntax(t_[s]);
                a.outVar = varKey(t_[s].up);
            }
            if (ve == s + 1 && isWord(t_[s], "DEFAULT")) a.sql.clear();
            else a.sql = valueSql(s, ve);
            n.args.push_back(a);
            if (i < e) ++i;
        }
    }

    void fetch(Node& n, size_t b, size_t e) {
        n.kind = Node::Fetch;
        size_t i = b + 1;
        static const std::set<std::string> scrolling = {"PRIOR", "FIRST", "LAST", "ABSOLUTE", "RELATIVE"};
        if (isWord(t_[i], "NEXT")) ++i;
        else if (t_[i].kind == Tok::Ident && scrolling.count(t_[i].up))
            unsupported("FETCH " + t_[i].up + " is not supported; only FETCH NEXT.");
        if (isWord(t_[i], "FROM")) ++i;
        if (t_[i].kind != Tok::Ident && t_[i].kind != Tok::QIdent) syntax(t_[i]);
        n.name = lowerAscii(t_[i].text);
        ++i;
        if (i < e) {
            if (!isWord(t_[i], "INTO")) syntax(t_[i]);
            ++i;
            while (i < e) {
                if (t_[i].kind != Tok::Var) syntax(t_[i]);
                n.intoVars.push_back(varKey(t_[i].up));
                ++i;
                if (i < e && isOp(t_[i], ",")) ++i;
            }
        }
    }

    // MERGE [INTO] target [[AS] alias] USING source [AS] alias ON cond
    //   WHEN MATCHED [AND c] THEN UPDATE SET ... | DELETE
    //   WHEN NOT MATCHED [BY TARGET] [AND c] THEN INSERT [(cols)] VALUES (...)
    void merge(Node& n, size_t b, size_t e) {
        n.kind = Node::Merge;
        size_t i = b + 1;
        if (isWord(t_[i], "INTO")) ++i;
        size_t nameAt = i;
        n.mergeTarget = translateTableName(t_, i, e, i);
        n.mergeTargetAlias = n.mergeTarget;
        auto alias = [&](std::string& out) {
            if (isWord(t_[i], "WITH") && isOp(t_[i + 1], "(")) i = closeParen(t_, i + 1, e) + 1;
            if (isWord(t_[i], "AS")) ++i;
            if ((t_[i].kind == Tok::Ident && !isStartWord(t_[i]) && !isWord(t_[i], "USING") && !isWord(t_[i], "ON") &&
                 !isWord(t_[i], "WITH")) ||
                t_[i].kind == Tok::QIdent) {
                out = nameAsWritten(detail::processDialect(), t_[i]);
                ++i;
            }
            if (isWord(t_[i], "WITH") && isOp(t_[i + 1], "(")) i = closeParen(t_, i + 1, e) + 1;
        };
        (void)nameAt;
        alias(n.mergeTargetAlias);
        if (!isWord(t_[i], "USING")) syntax(t_[i]);
        ++i;
        if (isOp(t_[i], "(")) {
            size_t c = closeParen(t_, i, e);
            if (!isWord(t_[i + 1], "SELECT")) unsupported("MERGE ... USING (VALUES ...) is not supported.");
            n.mergeSource = "(" + translateRange(t_, i + 1, c, &vt_).sql + ")";
            i = c + 1;
        } else {
            n.mergeSource = translateTableName(t_, i, e, i);
        }
        n.mergeSourceAlias = n.mergeSource;
        alias(n.mergeSourceAlias);
        if (isOp(t_[i], "(")) unsupported("A column list after the MERGE source alias is not supported.");
        if (!isWord(t_[i], "ON")) syntax(t_[i]);
        size_t onStart = ++i;
        while (i < e && !isWord(t_[i], "WHEN")) {
            if (isOp(t_[i], "(")) i = closeParen(t_, i, e);
            ++i;
        }
        n.mergeOn = translateFragmentRange(t_, onStart, i, &vt_);
        while (i < e) {
            if (!isWord(t_[i], "WHEN")) {
                if (isWord(t_[i], "OUTPUT")) unsupported("MERGE ... OUTPUT is not supported.");
                syntax(t_[i]);
            }
            ++i;
            Node::When wh{};
            bool matched = true;
            if (isWord(t_[i], "NOT")) { matched = false; ++i; }
            if (!isWord(t_[i], "MATCHED")) syntax(t_[i]);
            ++i;
            if (isWord(t_[i], "BY")) {
                if (isWord(t_[i + 1], "SOURCE")) unsupported("WHEN NOT MATCHED BY SOURCE is not supported.");
                i += 2;
            }
            if (isWord(t_[i], "AND")) {
                size_t s = ++i;
                while (i < e && !isWord(t_[i], "THEN")) {
                    if (isOp(t_[i], "(")) i = closeParen(t_, i, e);
                    ++i;
                }
                wh.cond = translateFragmentRange(t_, s, i, &vt_);
            }
            if (!isWord(t_[i], "THEN")) syntax(t_[i]);
            ++i;
            size_t s = i;
            while (i < e && !isWord(t_[i], "WHEN")) {
                if (isOp(t_[i], "(")) i = closeParen(t_, i, e);
                ++i;
            }
            if (matched && isWord(t_[s], "UPDATE") && isWord(t_[s + 1], "SET")) {
                wh.kind = 0;
                wh.set = translateSetListRange(t_, s + 2, i, &vt_);
            } else if (matched && isWord(t_[s], "DELETE") && s + 1 == i) {
                wh.kind = 1;
            } else if (!matched && isWord(t_[s], "INSERT")) {
                wh.kind = 2;
                size_t k = s + 1;
                if (isOp(t_[k], "(")) {
                    size_t c = closeParen(t_, k, i);
                    for (size_t j = k + 1; j < c; ++j)
                        wh.cols += isOp(t_[j], ",") ? std::string(", ")
                                                    : nameAsWritten(detail::processDialect(), t_[j]);
                    wh.cols = "(" + wh.cols + ")";
                    k = c + 1;
                }
                if (!isWord(t_[k], "VALUES") || !isOp(t_[k + 1], "(")) syntax(t_[k]);
                size_t c = closeParen(t_, k + 1, i);
                wh.values = translateFragmentRange(t_, k + 2, c, &vt_);
                if (c + 1 != i) syntax(t_[c + 1]);
            } else {
                syntax(t_[s]);
            }
            n.whens.push_back(wh);
        }
        if (n.whens.empty()) syntax(t_[e]);
        mergeClausesAllowed(n.whens);
    }

    // The server takes at most one clause per action: one NOT MATCHED INSERT,
    // and at most two MATCHED clauses, an UPDATE and a DELETE, the first with
    // a condition (without one it would take every matched row and leave the
    // second nothing). Any other list is refused before anything runs.
    static void mergeClausesAllowed(const std::vector<Node::When>& whens) {
        int inserts = 0, updates = 0, deletes = 0;
        const Node::When* firstMatched = nullptr;
        for (const auto& w : whens) {
            if (w.kind == 2) {
                ++inserts;
                continue;
            }
            if (!firstMatched) firstMatched = &w;
            (w.kind == 0 ? updates : deletes) += 1;
        }
        if (inserts > 1) unsupported("A MERGE statement takes at most one WHEN NOT MATCHED clause.");
        if (updates > 1) unsupported("A MERGE statement takes at most one WHEN MATCHED ... THEN UPDATE clause.");
        if (deletes > 1) unsupported("A MERGE statement takes at most one WHEN MATCHED ... THEN DELETE clause.");
        if (updates + deletes == 2 && firstMatched->cond.empty())
            unsupported("The first of two WHEN MATCHED clauses of a MERGE statement must have an AND condition.");
    }
};

// Nodes that may run while a put-off definition check is pending (see
// Node::beforeCheck).
bool runsBeforeCheck(const Node& n) {
    switch (n.kind) {
    case Node::Block: case Node::If: case Node::While: case Node::Break: case Node::Continue: case Node::Return:
    case Node::Nop: case Node::Throw: case Node::Declare: case Node::DeclareCursor: case Node::SetVar:
        return true;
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
        if ((n.kind == Node::If || n.kind == Node::While || n.kind == Node::SetVar || n.kind == Node::Return) &&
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
        if (k->kind != Node::Nop) last = k.get();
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
