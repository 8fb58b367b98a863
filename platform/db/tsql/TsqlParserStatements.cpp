// The batch compiler's statements with a grammar of their own: CREATE
// FUNCTION and PROCEDURE, DECLARE, SET, THROW, RAISERROR, the transaction
// statements, TRY...CATCH, EXEC, FETCH and MERGE, each read into its node.
#include "db/tsql/TsqlParserInternal.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace tsql {
namespace batch {

// CREATE [OR ALTER] FUNCTION [schema.]name ([params]) RETURNS type [WITH ...]
// AS BEGIN ... END: the rest of the batch is the function's body.
void Parser::createFunction(Node& n) {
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
void Parser::createProcedure(Node& n, size_t i) {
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
void Parser::followChanges(Node& n, size_t b, size_t e) {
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

void Parser::declare(Node& n, size_t b, size_t e) {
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
                d.varcharValue = varcharValue(s, i);
            }
        }
        n.decls.push_back(d);
        if (i < e && isOp(t_[i], ",")) { ++i; continue; }
        if (i != e) syntax(t_[i]);
        break;
    }
}

void Parser::set(Node& n, size_t b, size_t e) {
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
        n.varcharValue = n.op == "=" && varcharValue(i, e);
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
void Parser::throwStatement(Node& n, size_t b, size_t e) {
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
void Parser::raiserror(Node& n, size_t b, size_t e) {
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
std::string Parser::transactionName(size_t& i) {
    const Token& t = t_[i];
    if (t.kind == Tok::Var) unsupported("A transaction or savepoint name held in a variable is not supported.");
    if (t.kind != Tok::Ident && t.kind != Tok::QIdent) syntax(t);
    // The server keeps 32 characters of a name and refuses a longer one
    // when it compiles the batch.
    size_t chars = 0, cut = t.text.size();
    for (size_t k = 0; k < t.text.size(); ++k) {
        if ((static_cast<unsigned char>(t.text[k]) & 0xC0) == 0x80) continue;  // inside a character
        if (chars++ == 32) cut = k;
    }
    if (chars > 32)
        throw Error("The identifier that starts with '" + t.text.substr(0, cut) +
                    "' is too long. Maximum length is 32.");
    ++i;
    return t.text;
}

// After BEGIN TRAN: the transaction's name, when one follows.
void Parser::tranName(Node& n) {
    if (cur().kind == Tok::Var) transactionName(p_);
    if ((cur().kind == Tok::Ident && !isStartWord(cur()) && !isSaveTran(p_) && !isWord(cur(), "WITH")) ||
        cur().kind == Tok::QIdent)
        n.name = transactionName(p_);
    if (isWord(cur(), "WITH") && isWord(at(p_ + 1), "MARK"))
        unsupported("BEGIN TRANSACTION ... WITH MARK is not supported.");
}

// SAVE TRAN[SACTION] starting at i.
bool Parser::isSaveTran(size_t i) const {
    return isWord(at(i), "SAVE") && (isWord(at(i + 1), "TRAN") || isWord(at(i + 1), "TRANSACTION"));
}

// BEGIN TRY ... END TRY BEGIN CATCH ... END CATCH: the TRY block in a, the
// CATCH block in c.
void Parser::tryCatch(Node& n) {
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
std::unique_ptr<Node> Parser::blockUntil(const char* word) {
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
int Parser::lineOf(const Token& t) {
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

void Parser::exec(Node& n, size_t b, size_t e) {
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

void Parser::fetch(Node& n, size_t b, size_t e) {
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
void Parser::merge(Node& n, size_t b, size_t e) {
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
            std::vector<std::string> columns;  // as written, each value's
            if (isOp(t_[k], "(")) {
                size_t c = closeParen(t_, k, i);
                columns.emplace_back();
                for (size_t j = k + 1; j < c; ++j) {
                    const bool comma = isOp(t_[j], ",");
                    const std::string name = comma ? std::string() : nameAsWritten(detail::processDialect(), t_[j]);
                    wh.cols += comma ? std::string(", ") : name;
                    if (comma) columns.emplace_back();
                    else columns.back() = name;
                }
                wh.cols = "(" + wh.cols + ")";
                k = c + 1;
            }
            if (!isWord(t_[k], "VALUES") || !isOp(t_[k + 1], "(")) syntax(t_[k]);
            size_t c = closeParen(t_, k + 1, i);
            // Each value goes to its column: a binary one is converted to
            // the column's type, as an INSERT's VALUES are.
            wh.values = translateAssignedValuesRange(t_, k + 2, c, columns, &vt_);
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
void Parser::mergeClausesAllowed(const std::vector<Node::When>& whens) {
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

}  // namespace batch
}  // namespace tsql
