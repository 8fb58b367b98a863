// A small interpreter of the server's batches over SQLite: variables,
// control flow, cursors, temporary tables and table variables, EXEC of
// catalogued procedures and MERGE. Each data statement is translated once
// (batches are cached by text) and run with the variables bound as named
// parameters.
#include "db/tsql/Tsql.h"
#include "db/tsql/LruCache.h"
#include "db/tsql/StatementCache.h"
#include "db/tsql/TsqlLexer.h"
#include "db/tsql/TsqlSession.h"
#include "db/tsql/TsqlTranslate.h"
#include "db/tsql/TsqlValue.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

namespace tsql {

using namespace detail;

namespace {

// Bytes go through unsigned char because std::tolower is undefined for negative values and char
// may be signed. The length of the text never changes, which withTableVars relies on when it edits
// a text and its lower-cased copy side by side.
std::string lowerAscii(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Failure of a batch with its result code.
struct Failure {
    // Becomes the return value of runBatch and execProcedure through failureResult. unsupported()
    // sets 1, runtimeError() sets 3, and Runner::sqliteFailure chooses between 2 and 3.
    int code;
    std::string msg;
    // SQLite's extended result code, or 0 when the failure was raised by the interpreter itself.
    // failureResult hands it to a caller that passed a pointer for it.
    int sqliteCode;
};

[[noreturn]] void unsupported(const std::string& what) { throw Failure{1, what, 0}; }
[[noreturn]] void runtimeError(const std::string& what) { throw Failure{3, what, 0}; }

// A batch may leave out ';', so Parser::stmtEnd takes these words as the start of the next
// statement and thereby the end of the current one. The list also holds words that simple()
// refuses, such as WAITFOR and GRANT: they must still end the statement before them, and then get
// an error that names them.
bool isStartWord(const Token& t) {
    static const std::set<std::string> s = {
        "SELECT", "INSERT", "UPDATE",   "DELETE",   "MERGE",    "DECLARE", "SET",    "IF",
        "WHILE",  "BEGIN",  "END",      "EXEC",     "EXECUTE",  "PRINT",   "RETURN", "OPEN",
        "FETCH",  "CLOSE",  "DEALLOCATE", "CREATE", "DROP",     "BREAK",   "CONTINUE", "TRUNCATE",
        "ELSE",   "GO",     "COMMIT",   "ROLLBACK", "RAISERROR", "THROW",  "WAITFOR", "USE",
        "GRANT",  "ALTER",
    };
    // A quoted identifier has another token kind, so a column written in quotes under one of these
    // names does not cut its statement short.
    return t.kind == Tok::Ident && s.count(t.up) > 0;
}

// One item of a DECLARE. Runner::declare compares the address of a Decl to tell a declaration that
// runs again from a second one of the same name, so the list must stay in place once the program
// is compiled.
struct Decl {
    std::string key;   // variable name, lower case
    std::string type;  // upper case, "NVARCHAR(255)"
    std::string init;  // SELECT of the initial value, or empty
    bool table = false;
    std::string columns;  // table variables: SQLite column definitions "(...)"
    // Pairs of column and type filled by translateColumnDefs. Runner::castOnWrite turns them into
    // triggers that convert what is written to those columns.
    std::vector<std::pair<std::string, std::string>> castColumns;
};

// One argument of EXEC, also reused for the three values of THROW. EXEC p @a = @x OUTPUT gives
// param "a", a SELECT of @x in sql and outVar "x": the variable's value goes in first, and the
// parameter's final value is copied back after the call.
struct ExecArg {
    std::string param;  // @name = ..., lower case, or empty
    std::string sql;    // SELECT of the value; empty for DEFAULT
    std::string outVar; // @var OUTPUT
};

// One statement of the parsed batch; kind decides which of the other fields mean something. The
// parser fills the tree once, and after that it is only read, because one compiled program can be
// run by several Runners through the program cache. State that changes during a run therefore
// belongs in Runner, not here.
struct Node {
    enum Kind {
        Block, If, While, Sql, Declare, DeclareCursor, SetVar, Nop, Exec, InsertExec, Open, Fetch,
        Close, Deallocate, Break, Continue, Return, Merge, BeginTran, CommitTran, RollbackTran, Throw, CreateFunction
    } kind = Nop;
    std::vector<std::unique_ptr<Node>> kids;
    // For If, a is the branch taken and c the optional ELSE branch; for While, a is the loop body;
    // for InsertExec, a is the EXEC whose rows are inserted.
    std::unique_ptr<Node> a, c;
    std::string sql;        // condition / value SELECT
    Translation tr;         // data statements
    std::string createsTemp;  // CREATE TABLE #t: the translated name
    std::vector<Decl> decls;
    std::string name;       // variable, cursor or procedure
    std::string op;         // SET @v op= expr
    std::vector<ExecArg> args;
    std::string returnVar;  // EXEC @rc = proc
    std::string nameVarSql; // EXEC @procName ...: the variable holding the procedure's name
    std::vector<std::string> intoVars;
    std::string target;     // INSERT ... EXEC target table
    std::string targetCols;
    std::string params, returns, body;  // CREATE FUNCTION
    // MERGE
    std::string mergeSource, mergeTarget, mergeTargetAlias, mergeSourceAlias, mergeOn;
    struct When {
        int kind;  // 0 matched update, 1 matched delete, 2 not matched insert
        std::string cond, set, cols, values;
    };
    std::vector<When> whens;
};

// A compiled batch or body, shared through programCache. While a batch runs, its cursors and its
// table of declarations hold plain pointers into root, so whoever runs it must keep the shared_ptr
// at least as long as the Runner.
struct Program {
    std::vector<Token> toks;
    std::unique_ptr<Node> root;
};

// --- parsing -------------------------------------------------------------

class Parser {
public:
    // Types are collected over the whole text before any statement is parsed, since a statement is
    // translated while it is parsed and the translation is given the variable types. The parameter
    // list comes first: collectTypes keeps the first type it finds for a name, so a parameter's
    // type wins over a later match in the body.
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
            // A block consumes its own END and an IF its own ELSE inside statement(), so one that
            // shows up here has no opening statement.
            if (isWord(cur(), "END")) unsupported("Incorrect syntax near 'END'.");
            if (isWord(cur(), "ELSE")) unsupported("Incorrect syntax near 'ELSE'.");
            root->kids.push_back(statement());
        }
        return root;
    }

    std::vector<Token>& tokens() { return t_; }

private:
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
            // A declared variable follows DECLARE or a comma, or opens a parameter list, and has a
            // type name after it. In "DECLARE @a int, @b bit" both are found; in "SELECT @a, @b
            // FROM t" the second passes this test but is dropped below, as FROM is no type.
            if (i > 0 && !isWord(t[i - 1], "DECLARE") && !isOp(t[i - 1], ",")) continue;
            size_t j = i + 1;
            if (isWord(t[j], "AS")) ++j;
            if (t[j].kind == Tok::Ident && (types.count(t[j].up) || isWord(t[j], "SYS") || isWord(t[j], "DOUBLE"))) {
                try {
                    // emplace leaves an earlier entry alone, so the first type found for a name is
                    // the one that stays.
                    vt_.emplace(varKey(t[i].up), readTypeName(t, j, t.size() - 1));
                } catch (const Error&) {
                    // not a declaration after all
                }
            }
        }
    }

    const Token& cur() const { return t_[p_]; }
    // Looking ahead past the end gives the last token, the End marker, instead of reading outside
    // the vector. The parser can therefore test the next word or two without checking the length
    // first.
    const Token& at(size_t i) const { return t_[std::min(i, t_.size() - 1)]; }

    [[noreturn]] void syntax(const Token& t) const {
        if (t.kind == Tok::End) unsupported("Incorrect syntax: unexpected end of the batch.");
        unsupported("Incorrect syntax near '" + t.text + "'.");
    }

    // First token after the statement that starts at b.
    size_t stmtEnd(size_t b, bool condition = false) const {
        // Finds the end without a grammar: it scans for the next start word that cannot belong to
        // the current statement. For the condition of IF or WHILE there is no leading keyword, so
        // kind is empty and the scan includes the first token. In "IF @a = 1 SELECT 2" the
        // condition ends at SELECT.
        std::string kind = condition ? std::string() : t_[b].up;
        bool cursorDecl = false, seenBody = false, seenSet = false;
        int depth = 0, caseDepth = 0;
        for (size_t i = condition ? b : b + 1; i < t_.size(); ++i) {
            const Token& t = t_[i];
            if (t.kind == Tok::End) return i;
            if (isOp(t, "(")) { ++depth; continue; }
            if (isOp(t, ")")) {
                // A closing parenthesis that was not opened inside this statement belongs to
                // something around it, so the statement stops before it.
                if (--depth < 0) return i;
                continue;
            }
            // Words inside parentheses are passed over, which keeps subqueries such as "EXISTS
            // (SELECT ...)" within the statement that holds them.
            if (depth > 0) continue;
            if (isOp(t, ";")) return i;
            // CASE is counted so that its END is not taken for the END of a surrounding BEGIN
            // block. Nested CASE expressions raise the count and each END lowers it by one.
            if (isWord(t, "CASE")) { ++caseDepth; continue; }
            if (isWord(t, "END") && caseDepth > 0) { --caseDepth; continue; }
            if (isWord(t, "CURSOR")) cursorDecl = true;
            if (isWord(t, "VALUES")) seenBody = true;
            if (!isStartWord(t) || caseDepth > 0) continue;
            const Token& prev = t_[i - 1];
            const std::string& w = t.up;
            if (i == b && condition) continue;
            // After the common table expressions of a WITH comes the real statement. Its keyword
            // replaces WITH as the kind, so that the rules below for INSERT and UPDATE apply to
            // it.
            if (kind == "WITH" && (w == "SELECT" || w == "INSERT" || w == "UPDATE" || w == "DELETE")) {
                kind = w;
                continue;
            }
            // A SELECT continues the statement after a set operator, including the ALL of UNION
            // ALL, and after the FOR of a cursor declaration. Elsewhere outside parentheses it
            // starts a new statement, apart from the INSERT case below.
            if (w == "SELECT" && (isWord(prev, "UNION") || isWord(prev, "ALL") || isWord(prev, "EXCEPT") ||
                                  isWord(prev, "INTERSECT") || (isWord(prev, "FOR") && cursorDecl)))
                continue;
            // The first SELECT or EXEC after INSERT supplies its rows. Once that, or a VALUES
            // list, has been seen, a further one starts a new statement: in "INSERT INTO t VALUES
            // (1) SELECT 2" the INSERT ends before SELECT.
            if ((w == "SELECT" || w == "EXEC" || w == "EXECUTE") && kind == "INSERT" && !seenBody) {
                seenBody = true;
                continue;
            }
            // UPDATE owns one SET, so in "UPDATE t SET a = 1 SET @x = 2" the second one starts a
            // new statement. MERGE may have a SET in several WHEN branches and keeps them all.
            if (w == "SET" && ((kind == "UPDATE" && !seenSet) || kind == "MERGE")) {
                seenSet = true;
                continue;
            }
            // These are the actions of a MERGE branch, as in "WHEN MATCHED THEN UPDATE", not
            // statements of their own.
            if ((w == "UPDATE" || w == "DELETE" || w == "INSERT") && isWord(prev, "THEN")) continue;
            // The IF in "DROP TABLE IF EXISTS t" belongs to the DROP.
            if (w == "IF" && isWord(prev, "TABLE")) continue;
            return i;
        }
        return t_.size() - 1;
    }

    // CASE turns a condition into a value that Runner::truth can read. A condition that comes out
    // as NULL takes the ELSE and gives 0, so IF skips its branch and WHILE stops, as three-valued
    // logic requires.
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

    // An empty range, as in "SET @a =" with nothing after it, is refused here, so callers need not
    // check for a missing expression themselves.
    std::string valueSql(size_t b, size_t e) {
        if (b >= e) syntax(t_[e]);
        return "SELECT " + translateFragmentRange(t_, b, e, &vt_);
    }

    // Reads a type and moves i past it. A character type without a length gets "(1)", so a plain
    // NVARCHAR becomes NVARCHAR(1) and a longer value is later converted to that length. checkType
    // then throws for a type the layer does not know, which stops the batch before anything has
    // run.
    std::string typeAt(size_t& i, size_t e) {
        if (t_[i].kind != Tok::Ident && t_[i].kind != Tok::QIdent) syntax(t_[i]);
        std::string ty = readTypeName(t_, i, e);
        if (ty.find('(') == std::string::npos && ty.find("CHAR") != std::string::npos)
            ty += "(1)";  // the server's default length in declarations
        checkType(ty);
        return ty;
    }

    // Parses the statement at p_ and leaves p_ on the first token after it. Nested statements of
    // blocks, IF and WHILE come from recursive calls; the simple ones get their range from
    // stmtEnd. Errors thrown by the lexer or translator are turned into a Failure with code 1,
    // while a Failure raised further down passes through unchanged.
    std::unique_ptr<Node> statement() {
        auto n = std::make_unique<Node>();
        const Token& t = cur();
        if (t.kind != Tok::Ident) syntax(t);
        const std::string w = t.up;
        size_t b = p_;
        try {
            if (w == "BEGIN") {
                if (isWord(at(p_ + 1), "TRAN") || isWord(at(p_ + 1), "TRANSACTION")) {
                    n->kind = Node::BeginTran;
                    p_ += 2;
                    // Skips an optional transaction name. A start word here is the next statement
                    // instead, since BEGIN TRAN needs no ';' after it.
                    if (cur().kind == Tok::Ident && !isStartWord(cur())) ++p_;
                    return n;
                }
                if (isWord(at(p_ + 1), "TRY")) unsupported("BEGIN TRY ... END TRY is not supported.");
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
                // The condition has no closing mark, so it runs up to the first word that can
                // start a statement. An end equal to the start means that the condition is
                // missing.
                size_t ce = stmtEnd(p_ + 1, true);
                if (ce == p_ + 1) syntax(at(ce));
                n->kind = w == "IF" ? Node::If : Node::While;
                n->sql = condSql(p_ + 1, ce);
                p_ = ce;
                while (isOp(cur(), ";")) ++p_;
                n->a = statement();
                if (w == "IF") {
                    // ELSE may come after a ';' that closes the first branch, so semicolons are
                    // skipped on trial. Without an ELSE the position goes back to where it was.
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
            if (w == "CREATE" && (isWord(at(p_ + 1), "FUNCTION") || (isWord(at(p_ + 1), "OR") && isWord(at(p_ + 2), "ALTER")))) {
                createFunction(*n);
                return n;
            }
            // The range is fixed before the statement is parsed, so each handler can insist that
            // it uses the tokens up to e and report the first one left over.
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
                // The first 12 characters are "CREATE TABLE". They are replaced so that SQLite
                // puts a # table into its temp schema, where it stays private to the connection.
                // The quoted name is kept for Runner::declareTemp, which decides whose table it
                // is.
                n.tr.sql.replace(0, 12, "CREATE TEMP TABLE");
                n.createsTemp = quoteIdent(at(b + 2).text);
            }
            return;
        }
        if (w == "INSERT") {
            // INSERT ... EXEC has no counterpart in SQLite, so it is split here: the target and
            // its columns are kept as text, and the EXEC becomes a child node whose rows are
            // collected and then inserted. Other INSERTs are translated whole.
            for (size_t i = b; i < e; ++i) {
                if (isWord(t_[i], "EXEC") || isWord(t_[i], "EXECUTE")) {
                    n.kind = Node::InsertExec;
                    size_t k = b + 1;
                    if (isWord(t_[k], "INTO")) ++k;
                    n.target = translateTableName(t_, k, i, k);
                    if (isOp(t_[k], "(")) {
                        size_t c = closeParen(t_, k, i);
                        for (size_t j = k + 1; j < c; ++j)
                            n.targetCols += isOp(t_[j], ",") ? std::string(", ") : quoteIdent(t_[j].text);
                        n.targetCols = "(" + n.targetCols + ")";
                        k = c + 1;
                    }
                    // After the table and the optional column list the next token must be the EXEC
                    // itself.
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
        // PRINT produces nothing here and GO is only a separator, so both parse to a node that
        // does nothing.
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
            // These statements take exactly one cursor name. It is stored in lower case, as
            // declare() and fetch() store theirs, so the spelling may differ between statements.
            if (e != b + 2 || (t_[b + 1].kind != Tok::Ident && t_[b + 1].kind != Tok::QIdent)) syntax(t_[b + 1]);
            n.name = lowerAscii(t_[b + 1].text);
            return;
        }
        if (w == "FETCH") return fetch(n, b, e);
        if (w == "MERGE") return merge(n, b, e);
        if (w == "COMMIT" || w == "ROLLBACK") {
            n.kind = w == "COMMIT" ? Node::CommitTran : Node::RollbackTran;
            return;
        }
        unsupported("The statement '" + w + "' is not supported by this batch runner.");
    }

    // CREATE [OR ALTER] FUNCTION [schema.]name ([params]) RETURNS type [WITH ...]
    // AS BEGIN ... END: the rest of the batch is the function's body.
    void createFunction(Node& n) {
        size_t i = p_ + 1;
        if (isWord(t_[i], "OR")) i += 2;
        ++i;  // FUNCTION
        std::string name;
        // Takes the last part of a name such as [dbo].[f]; the schema is dropped.
        while (t_[i].kind == Tok::Ident || t_[i].kind == Tok::QIdent || isOp(t_[i], ".")) {
            if (!isOp(t_[i], ".")) name = t_[i].text;
            ++i;
        }
        if (name.empty() || !isOp(t_[i], "(")) syntax(t_[i]);
        size_t close = closeParen(t_, i, t_.size() - 1);
        if (close >= t_.size() - 1) syntax(t_.back());
        // Parameters and body are cut from the source text by token position rather than rebuilt
        // from tokens, because the catalogue stores text that is parsed again when the function is
        // called. An empty pair of parentheses gives an empty parameter list.
        n.params = close > i + 1 ? src_.substr(t_[i + 1].pos, t_[close].pos - t_[i + 1].pos) : std::string();
        i = close + 1;
        if (!isWord(t_[i], "RETURNS")) syntax(t_[i]);
        ++i;
        if (isWord(t_[i], "TABLE") || t_[i].kind == Tok::Var)
            unsupported("Table-valued functions are not supported; only scalar functions.");
        n.returns = typeAt(i, t_.size() - 1);
        if (isWord(t_[i], "WITH")) {
            ++i;
            // Options between WITH and AS are read and dropped; they have no effect on how the
            // function is run.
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
        // The body took the remaining text, so parsing continues at the End token and the outer
        // loop stops.
        p_ = t_.size() - 1;
    }

    void declare(Node& n, size_t b, size_t e) {
        size_t i = b + 1;
        // DECLARE name CURSOR [options] FOR select
        if ((t_[i].kind == Tok::Ident || t_[i].kind == Tok::QIdent) && isWord(t_[i + 1], "CURSOR")) {
            n.kind = Node::DeclareCursor;
            n.name = lowerAscii(t_[i].text);
            size_t k = i + 2;
            static const std::set<std::string> opts = {"LOCAL", "GLOBAL", "FORWARD_ONLY", "SCROLL", "STATIC",
                                                       "KEYSET", "DYNAMIC", "FAST_FORWARD", "READ_ONLY",
                                                       "SCROLL_LOCKS", "OPTIMISTIC", "TYPE_WARNING", "INSENSITIVE"};
            while (k < e && t_[k].kind == Tok::Ident && opts.count(t_[k].up)) ++k;
            if (!isWord(t_[k], "FOR")) syntax(t_[k]);
            n.tr = translateRange(t_, k + 1, e, &vt_);
            // Opening the cursor stores the rows of this statement, so a statement that returns
            // none is refused while parsing.
            if (!n.tr.returnsRows) unsupported("A cursor must be declared for a plain SELECT.");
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
                // The definitions are translated under the name "@<key>". Each run makes its own
                // table name, which withTableVars puts in place of this one when the DECLARE is
                // executed.
                d.columns = translateColumnDefs(t_, i, c + 1, quoteIdent("@" + d.key), &d.castColumns);
                i = c + 1;
            } else {
                d.type = typeAt(i, e);
                if (i < e && isOp(t_[i], "=")) {
                    size_t s = ++i;
                    // The initial value ends at the next comma outside parentheses. In "DECLARE @a
                    // int = ISNULL(@x, 1), @b int" the comma inside ISNULL does not split the
                    // item.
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
            // For a compound assignment this text is replaced below, but building it first also
            // rejects an empty right-hand side.
            n.sql = valueSql(i, e);
            if (n.op != "=") {
                // SET @v += x means SET @v = @v + (x), with the server's '+'.
                std::vector<Token> tmp;
                Token v = t;
                tmp.push_back(v);
                Token o;
                o.kind = Tok::Op;
                o.text = n.op;
                tmp.push_back(o);
                // The parentheses keep the right-hand side together. With @v = 4, "SET @v *= 2 +
                // 3" must give 4 * (2 + 3) = 20; without them it would give 4 * 2 + 3 = 11.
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
        // Session options: the ones that change nothing here are accepted.
        static const std::set<std::string> ignored = {
            "NOCOUNT", "TRANSACTION", "XACT_ABORT", "ANSI_NULLS", "QUOTED_IDENTIFIER", "ANSI_WARNINGS",
            "ARITHABORT", "CONCAT_NULL_YIELDS_NULL", "DEADLOCK_PRIORITY", "LOCK_TIMEOUT", "ANSI_PADDING",
            "NUMERIC_ROUNDABORT", "IMPLICIT_TRANSACTIONS"};
        if (t.kind == Tok::Ident && ignored.count(t.up)) {
            n.kind = Node::Nop;
            return;
        }
        unsupported("SET " + t.text + " is not supported.");
    }

    // THROW number, message, state: ends the batch with a runtime error whose
    // text is the message. The bare form re-raises inside CATCH, which this
    // runner does not have.
    void throwStatement(Node& n, size_t b, size_t e) {
        n.kind = Node::Throw;
        if (e == b + 1) unsupported("THROW without arguments is not supported.");
        size_t i = b + 1;
        // Splits the arguments at commas outside parentheses. They are stored as SELECTs and
        // worked out when the THROW runs, so they may use variables.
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

    void exec(Node& n, size_t b, size_t e) {
        n.kind = Node::Exec;
        size_t i = b + 1;
        if (isOp(t_[i], "(")) unsupported("EXEC of a dynamic SQL string is not supported.");
        // In "EXEC @rc = proc" the variable receives the procedure's RETURN value; a variable with
        // no '=' after it names the procedure to run.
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
            // Stops once the dotted name is complete, that is when neither the token just read nor
            // the next one is a dot. Otherwise an identifier that begins the arguments would be
            // taken as a further part of the name.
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
                // OUTPUT is cut off the value, which must then be a single variable, since the
                // result has to be stored somewhere. The variable's name goes to outVar, and its
                // current value is still passed in.
                --ve;
                if (ve != s + 1 || t_[s].kind != Tok::Var) syntax(t_[s]);
                a.outVar = varKey(t_[s].up);
            }
            // DEFAULT is recorded as an empty sql. Runner::execProc then leaves a named argument
            // out of the call, so that the declared default applies.
            if (ve == s + 1 && isWord(t_[s], "DEFAULT")) a.sql.clear();
            else a.sql = valueSql(s, ve);
            n.args.push_back(a);
            if (i < e) ++i;
        }
    }

    void fetch(Node& n, size_t b, size_t e) {
        n.kind = Node::Fetch;
        size_t i = b + 1;
        if (isWord(t_[i], "NEXT")) ++i;
        else if (t_[i].kind == Tok::Ident && !isWord(t_[i], "FROM") && isWord(t_[i + 1], "FROM"))
            unsupported("FETCH " + t_[i].up + " is not supported; only FETCH NEXT.");
        if (isWord(t_[i], "FROM")) ++i;
        if (t_[i].kind != Tok::Ident && t_[i].kind != Tok::QIdent) syntax(t_[i]);
        n.name = lowerAscii(t_[i].text);
        ++i;
        if (i < e) {
            if (!isWord(t_[i], "INTO")) syntax(t_[i]);
            ++i;
            // The number of variables is not compared with the cursor's columns here;
            // Runner::fetch does that when it has a row.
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
        // Keeps the parts of a MERGE as separate SQL pieces, because Runner::merge carries it out
        // as one statement per WHEN branch over a table of flagged source rows. The pieces refer
        // to target and source through their aliases, so those alias names must be used unchanged
        // in the statements built later.
        n.kind = Node::Merge;
        size_t i = b + 1;
        if (isWord(t_[i], "INTO")) ++i;
        size_t nameAt = i;
        n.mergeTarget = translateTableName(t_, i, e, i);
        n.mergeTargetAlias = n.mergeTarget;
        // Reads an optional alias with or without AS, and skips a WITH (...) table hint on either
        // side of it. If there is no alias, out keeps the table name it was given beforehand.
        // USING, ON and start words are excluded because they continue the MERGE.
        auto alias = [&](std::string& out) {
            if (isWord(t_[i], "WITH") && isOp(t_[i + 1], "(")) i = closeParen(t_, i + 1, e) + 1;
            if (isWord(t_[i], "AS")) ++i;
            if ((t_[i].kind == Tok::Ident && !isStartWord(t_[i]) && !isWord(t_[i], "USING") && !isWord(t_[i], "ON") &&
                 !isWord(t_[i], "WITH")) ||
                t_[i].kind == Tok::QIdent) {
                out = t_[i].kind == Tok::Ident ? t_[i].text : quoteIdent(t_[i].text);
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
        // Parentheses are jumped over as a unit, so a WHEN inside a parenthesised part of the
        // condition does not end it.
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
            // The action must suit the branch: UPDATE SET and DELETE for matched rows, INSERT for
            // unmatched ones. Other combinations are syntax errors, so the runner sees only the
            // three kinds.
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
                    // The column list is copied token by token. Quoted names are quoted again,
                    // since the token's text carries the bare name.
                    for (size_t j = k + 1; j < c; ++j)
                        wh.cols += isOp(t_[j], ",") ? std::string(", ")
                                                    : (t_[j].kind == Tok::QIdent ? quoteIdent(t_[j].text) : t_[j].text);
                    wh.cols = "(" + wh.cols + ")";
                    k = c + 1;
                }
                if (!isWord(t_[k], "VALUES") || !isOp(t_[k + 1], "(")) syntax(t_[k]);
                size_t c = closeParen(t_, k + 1, i);
                // The text between the parentheses of VALUES is kept without them: Runner::merge
                // places it after SELECT, so that each unmatched source row yields one inserted
                // row.
                wh.values = translateFragmentRange(t_, k + 2, c, &vt_);
                if (c + 1 != i) syntax(t_[c + 1]);
            } else {
                syntax(t_[s]);
            }
            n.whens.push_back(wh);
        }
        if (n.whens.empty()) syntax(t_[e]);
    }
};

LruCache<Program>& programCache() {
    static LruCache<Program> c(512);
    return c;
}

// Compiles a batch, or a procedure body with its parameter list.
std::shared_ptr<const Program> compile(const std::string& text, const std::string& params = std::string()) {
    // The parameter list is part of the key because its types influence the translation of the
    // body: the same text with other parameters is another program. The \x01 between them marks
    // where one ends and the other begins.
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
    auto prog = std::make_shared<Program>();
    prog->root = parser.parseAll();
    prog->toks = std::move(parser.tokens());
    // Reached only when parsing succeeded. A batch that fails is not cached and is parsed again,
    // with the same error, the next time it is run.
    programCache().put(key, prog);
    return prog;
}

// --- running -------------------------------------------------------------

struct Var {
    std::string type;
    Value v;
};

// A declared cursor. OPEN reads the whole result into rows, and FETCH walks through it with pos,
// so later changes to the tables do not alter what an open cursor returns. decl points into the
// compiled program.
struct Cursor {
    const Node* decl = nullptr;
    bool open = false;
    std::vector<std::string> names;
    std::vector<std::vector<Value>> rows;
    size_t pos = 0;
};

// A statement prepared for one use, or taken from the connection's cache
// (prepareCached) and given back to it.
class StmtHandle {
public:
    StmtHandle() = default;
    // A cached statement goes back to the connection's cache, and one prepared directly is
    // finalized. The cached case is tested first because st_ is set in both, and finalizing a
    // statement the cache still owns would leave the cache with a dead pointer.
    ~StmtHandle() {
        if (cached_) cached_.reset();
        else if (st_) sqlite3_finalize(st_);
    }
    StmtHandle(const StmtHandle&) = delete;
    StmtHandle& operator=(const StmtHandle&) = delete;
    // For sqlite3_prepare_v2 to write the new statement into. The handle must be empty then, since
    // a statement already held would be overwritten without being released.
    sqlite3_stmt*& ref() { return st_; }
    sqlite3_stmt* get() const { return st_; }
    int prepareCached(sqlite3* db, const std::string& sql) {
        int rc = cached_.prepare(db, sql);
        st_ = cached_.get();
        return rc;
    }
    void reset() {
        if (cached_) cached_.reset();
        else if (st_) sqlite3_finalize(st_);
        st_ = nullptr;
    }

private:
    CachedStatement cached_;
    sqlite3_stmt* st_ = nullptr;
};

// Source of the number each Runner adds to the names of its temporary tables. It is unique in the
// process, so a procedure that calls itself on the same connection gets separate tables at each
// level.
std::atomic<int> g_runnerIds{0};

// A table or variable name as the batch wrote it: without the suffix that
// keeps a table variable or a procedure's #temp table apart.
std::string writtenName(std::string n) {
    if (!n.empty() && (n[0] == '#' || n[0] == '@')) {
        // The mark before the number is '~' for a #temp table and '_' for a table variable:
        // "#t~12" becomes "#t" and "@rows_7" becomes "@rows". A tail that is not made of digits is
        // part of the name and stays.
        size_t cut = n.find_last_of(n[0] == '#' ? '~' : '_');
        if (cut != std::string::npos && cut + 1 < n.size() &&
            n.find_first_not_of("0123456789", cut + 1) == std::string::npos)
            n = n.substr(0, cut);
    }
    return n;
}

// SQLite's message in the server's terms where the server has one.
std::string serverMessage(const std::string& msg, int ext) {
    auto after = [&](const char* prefix, std::string& rest) {
        size_t n = std::strlen(prefix);
        if (msg.compare(0, n, prefix) != 0) return false;
        rest = msg.substr(n);
        return true;
    };
    // SQLite reports a column as "table.column", and for a key over several columns as a list of
    // these. The part before the first dot is the table in both cases.
    auto tableOf = [](const std::string& tc) { return writtenName(tc.substr(0, tc.find('.'))); };
    auto columnOf = [](const std::string& tc) {
        size_t d = tc.find('.');
        return d == std::string::npos ? tc : tc.substr(d + 1);
    };
    std::string rest;
    if (after("UNIQUE constraint failed: ", rest)) {
        std::string t = tableOf(rest);
        // SQLite words primary key and unique violations alike, so only the extended code tells
        // them apart. "UNIQUE constraint failed: users.name" without the primary key code becomes
        // a violation of 'UQ_users' in 'dbo.users'.
        bool pk = ext == SQLITE_CONSTRAINT_PRIMARYKEY;
        return std::string("Violation of ") + (pk ? "PRIMARY KEY" : "UNIQUE KEY") + " constraint '" +
               (pk ? "PK_" : "UQ_") + t + "'. Cannot insert duplicate key in object 'dbo." + t + "'.";
    }
    if (after("NOT NULL constraint failed: ", rest))
        return "Cannot insert the value NULL into column '" + columnOf(rest) + "', table 'dbo." + tableOf(rest) +
               "'; column does not allow nulls.";
    if (after("no such table: ", rest)) return "Invalid object name '" + writtenName(columnOf(rest)) + "'.";
    if (after("no such column: ", rest)) return "Invalid column name '" + columnOf(rest) + "'.";
    if (after("no such function: ", rest)) return "'" + rest + "' is not a recognized built-in function name.";
    if (after("table ", rest) && rest.find(" already exists") != std::string::npos) {
        std::string t = rest.substr(0, rest.find(" already exists"));
        // The name may arrive with its quotes, which have to go before writtenName can look at its
        // first character.
        if (t.size() >= 2 && t.front() == '"') t = t.substr(1, t.size() - 2);
        return "There is already an object named '" + writtenName(t) + "' in the database.";
    }
    // SQLite has two wordings for a wrong number of values, "2 values for 3 columns" and "table t
    // has 3 columns but 2 values were supplied". Both become the server's one message.
    if ((msg.find(" values for ") != std::string::npos && msg.find(" columns") != std::string::npos) ||
        (msg.find(" has ") != std::string::npos && msg.find(" values were supplied") != std::string::npos))
        return "Column name or number of supplied values does not match table definition.";
    if (msg == "integer overflow") return "Arithmetic overflow error converting expression to data type int.";
    return msg;
}

// Writes a string literal with each quote doubled, so O'Brien becomes 'O''Brien'.
std::string sqlText(const std::string& v) {
    std::string o = "'";
    for (char c : v) {
        if (c == '\'') o += '\'';
        o += c;
    }
    return o + "'";
}

// Executes one scope: a batch, a procedure body or a function body. It holds that scope's
// variables, cursors, table variables and temporary tables, and walks the node tree with run().
// Calls to procedures make a nested Runner that points back to its caller, so an inner scope sees
// the outer #temp tables but not the outer variables. Failures leave as exceptions, and the
// destructor removes the tables the scope created.
class Runner {
public:
    // parent: the calling scope (a procedure's caller), whose #temp tables
    // this scope sees.
    Runner(sqlite3* db, ResultSet& out, int depth, const Runner* parent = nullptr)
        : db_(db), out_(out), depth_(depth), id_(++g_runnerIds), parent_(parent) {}

    ~Runner() {
        releaseHeldRead();  // a held read would keep the temp tables from being dropped
        // Tables go in reverse order of creation. The results of these calls are ignored, because
        // a destructor may run while a Failure is already on its way and must not throw another.
        for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
            std::string sql = "DROP TABLE IF EXISTS temp." + *it;
            sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
        }
        if (savepoints_ > 0) {
            sqlite3_exec(db_, "ROLLBACK TO tsql_tran; RELEASE tsql_tran", nullptr, nullptr, nullptr);
        }
    }

    // Keeps h (a statement on its row) open until the first statement has
    // read, or until a statement that may write is about to run.
    void holdRead(StmtHandle* h) { heldRead_ = h; }
    void releaseHeldRead() {
        if (heldRead_) heldRead_->reset();
        heldRead_ = nullptr;
    }

    // Stores the value as it is, without conversion. A caller that wants it in the declared type
    // converts it first, as runProcedure does with castTo.
    void setVar(const std::string& key, const std::string& type, const Value& v) {
        vars_[key] = Var{type, v};
    }

    // Tells the enclosing statements how a statement ended. Blocks pass on anything but Normal, a
    // loop absorbs Break and Continue, and Return travels up to the top of the scope.
    enum Flow { Normal, Break, Continue, Return };

    Flow run(const Node& n) {
        switch (n.kind) {
        case Node::Block:
            for (const auto& k : n.kids) {
                Flow f = run(*k);
                if (f != Normal) return f;
            }
            return Normal;
        case Node::If:
            if (truth(n.sql)) return run(*n.a);
            if (n.c) return run(*n.c);
            return Normal;
        case Node::While:
            // The condition is evaluated again before each pass. Continue needs no case of its
            // own: it has already ended the body, and the loop goes on as after Normal.
            while (truth(n.sql)) {
                Flow f = run(*n.a);
                if (f == Break) break;
                if (f == Return) return f;
            }
            return Normal;
        case Node::Break: return Break;
        case Node::Continue: return Continue;
        case Node::Return:
            // RETURN without a value gives 0, the same value that returnValue_ starts with for a
            // body that has no RETURN at all.
            if (!n.sql.empty()) returnValue_ = scalar(n.sql);
            else returnValue_ = Value::integer(0);
            return Return;
        case Node::Nop: return Normal;
        case Node::Throw: {
            Value number = scalar(n.args[0].sql);
            // The number is checked but is not part of the resulting failure, which carries code 3
            // and the message. THROW 50001, 'x', 1 passes; 49999 is refused with the range error.
            if (number.type != Value::Type::Integer || number.i < 50000 || number.i > 2147483647)
                runtimeError("Error number in the THROW statement is outside the valid range. Specify an error "
                             "number in the valid range of 50000 to 2147483647.");
            Value message = scalar(n.args[1].sql);
            runtimeError(message.isNull() ? std::string() : toText(message));
        }
        case Node::Sql:
            // The name must be registered before the statement runs, because prepare() swaps in
            // the scope's own table name while the CREATE is prepared.
            if (!n.createsTemp.empty()) declareTemp(n.createsTemp);
            sqlStatement(n.tr);
            return Normal;
        case Node::CreateFunction:
            try {
                defineFunction(db_, n.name, n.params, n.returns, n.body);
            } catch (const Error& e) {
                runtimeError(e.what());
            }
            return Normal;
        case Node::Declare: declare(n); return Normal;
        case Node::DeclareCursor: {
            Cursor& c = cursors_[n.name];
            // operator[] has just made an empty entry if the name was new, so a set decl means
            // that the cursor was declared before and not deallocated since.
            if (c.decl) runtimeError("A cursor with the name '" + n.name + "' already exists.");
            c.decl = &n;
            return Normal;
        }
        case Node::SetVar: {
            Value v = scalar(n.sql);
            assign(n.name, v);
            rowcount_ = 1;
            return Normal;
        }
        case Node::Exec: {
            ResultSet* saved = nullptr;
            // The Flow of the called body stays inside runProcedure, so a RETURN there ends the
            // procedure and not the caller.
            execProc(n, out_, saved);
            return Normal;
        }
        case Node::InsertExec: insertExec(n); return Normal;
        case Node::Open: openCursor(n.name); return Normal;
        case Node::Fetch: fetch(n); return Normal;
        case Node::Close: cursor(n.name).open = false; cursor(n.name).rows.clear(); return Normal;
        // The first call is there for its check: it raises the error for a name that was not
        // declared, where erase would silently do nothing.
        case Node::Deallocate: cursor(n.name); cursors_.erase(n.name); return Normal;
        case Node::Merge: merge(n); return Normal;
        case Node::BeginTran:
            // A savepoint works both on its own and inside a transaction the caller has open,
            // where SQLite would refuse a second BEGIN. Nested levels reuse the name, and SQLite
            // resolves it to the innermost savepoint.
            exec("SAVEPOINT tsql_tran");
            ++savepoints_;
            return Normal;
        case Node::CommitTran:
            // The count belongs to this scope, so a procedure cannot commit a transaction that its
            // caller began.
            if (savepoints_ == 0) runtimeError("The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
            exec("RELEASE tsql_tran");
            --savepoints_;
            return Normal;
        case Node::RollbackTran: {
            if (savepoints_ == 0) runtimeError("The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
            // Table variables are not part of the transaction: their rows
            // (and the variables themselves) outlive the rollback.
            std::vector<SavedTable> saved = saveTableVars();
            // ROLLBACK undoes all the levels this scope opened, not just the innermost. ROLLBACK
            // TO leaves its savepoint on the stack, so the RELEASE is needed before the next pass
            // can reach the one below.
            while (savepoints_ > 0) {
                exec("ROLLBACK TO tsql_tran");
                exec("RELEASE tsql_tran");
                --savepoints_;
            }
            restoreTableVars(saved);
            return Normal;
        }
        }
        return Normal;
    }

    const Value& returnValue() const { return returnValue_; }
    int procDepth() const { return depth_; }
    const Runner* parent() const { return parent_; }
    Var* findVar(const std::string& key) {
        auto it = vars_.find(key);
        return it == vars_.end() ? nullptr : &it->second;
    }

private:
    sqlite3* db_;
    StmtHandle* heldRead_ = nullptr;
    ResultSet& out_;
    int depth_;
    int id_;
    std::map<std::string, Var> vars_;
    std::map<std::string, std::string> tableVars_;  // key -> SQLite table name
    std::map<std::string, Cursor> cursors_;
    std::vector<std::string> created_;
    const Runner* parent_;
    // #temp tables created by this procedure: lower-case quoted name ->
    // the SQLite name, so that a caller's table of the same name is hidden.
    std::map<std::string, std::string> temps_;
    std::map<std::string, std::string> tableVarDefs_;  // key -> column definitions
    // Tells a DECLARE that runs again in a loop, which is allowed, from a second declaration of
    // the same name, which is an error.
    std::map<std::string, const Decl*> declaredBy_;     // key -> the declaration that made it
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> tableVarCasts_;
    bool hasScopeIdentity_ = false;
    int64_t scopeIdentity_ = 0;
    int64_t rowcount_ = 0;
    int fetchStatus_ = -1;
    int savepoints_ = 0;
    Value returnValue_ = Value::integer(0);

    [[noreturn]] void sqliteFailure(bool atStep) {
        int ext = sqlite3_extended_errcode(db_);
        std::string msg = serverMessage(sqlite3_errmsg(db_), ext);
        // The low byte of an extended code is the primary one: SQLITE_CONSTRAINT_UNIQUE, 2067,
        // gives 19, SQLITE_CONSTRAINT. The constraint code therefore falls under SQL errors even
        // when it is raised at a step.
        int primary = ext & 0xFF;
        // Failures of the layer's own functions while a statement runs are
        // runtime errors of the batch; the rest are SQLite's.
        if (atStep && primary == SQLITE_ERROR) throw Failure{3, msg, ext};
        throw Failure{2, msg, ext};
    }

    // Table variables and procedure-scoped #temp tables under their SQLite
    // names: this scope's table variables, then the #temp tables of this
    // scope and of its callers (the innermost one wins).
    bool hasScopedTables() const {
        bool any = !tableVars_.empty();
        for (const Runner* r = this; r && !any; r = r->parent_) any = !r->temps_.empty();
        return any;
    }
    std::string withTableVars(const std::string& sql) const {
        if (!hasScopedTables()) return sql;
        std::map<std::string, std::string> names;
        // emplace keeps the first entry for a name. Table variables go in first and scopes are
        // visited from the inside out, so a procedure's own #t hides a #t of its caller.
        for (const auto& tv : tableVars_) names.emplace(quoteIdent("@" + tv.first), quoteIdent(tv.second));
        for (const Runner* r = this; r; r = r->parent_)
            for (const auto& t : r->temps_) names.emplace(t.first, t.second);
        std::string s = sql;
        std::string low = lowerAscii(s);
        for (const auto& nm : names) {
            // The search runs on the lower-cased copy and both texts get the same replacement,
            // which keeps their positions equal. It continues behind the inserted name, so a
            // replacement is not searched again. The names include their quotes, so "#t" does not
            // match inside "#total".
            for (size_t p = low.find(nm.first); p != std::string::npos; p = low.find(nm.first, p + nm.second.size())) {
                s.replace(p, nm.first.size(), nm.second);
                low.replace(p, nm.first.size(), lowerAscii(nm.second));
            }
        }
        return s;
    }

    // CREATE TABLE #t / SELECT ... INTO #t: at the top level of a batch the
    // table belongs to the connection's session; inside a procedure it is
    // the procedure's own, dropped when the procedure ends.
    void declareTemp(const std::string& quoted) {
        if (depth_ == 0) {
            // The session keeps the name, and this Runner's destructor leaves the table alone, so
            // a later batch on the connection can still use it.
            session(db_).temps.insert(quoted);
            return;
        }
        std::string bare = quoted.substr(1, quoted.size() - 2);
        // The Runner's number goes inside the quotes: "#t" in Runner 7 becomes "#t~7". The '~' is
        // what writtenName looks for when it restores the name for a message.
        std::string actual = quoteIdent(bare + "~" + std::to_string(id_));
        temps_[lowerAscii(quoted)] = actual;
        created_.push_back(actual);
    }

    // Date, time and fixed-length character columns hold the server's
    // values: what is written into them is converted (and checked) as CAST
    // to the column's type does.
    void castOnWrite(const std::string& table, const std::vector<std::pair<std::string, std::string>>& cols) {
        if (cols.empty()) return;
        std::string sets;
        for (const auto& c : cols)
            sets += (sets.empty() ? "" : ", ") + c.first + " = tsql_cast(" + c.first + ", '" + c.second + "')";
        std::string bare = table.size() > 1 && table[0] == '"' ? table.substr(1, table.size() - 2) : table;
        // A trigger on a temporary table must be created in the temp schema as well, so the schema
        // of the table decides the form of the CREATE.
        bool temp = schemaOf(db_, table) == "temp";
        // SQLite does not enforce column types such as dates or fixed lengths, so a trigger
        // rewrites the row just written through tsql_cast. IF NOT EXISTS allows this to be called
        // again for a table that still has its triggers, as restoreTableVars does after a
        // rollback.
        for (const char* ev : {"INSERT", "UPDATE"})
            exec(std::string("CREATE ") + (temp ? "TEMP " : "") + "TRIGGER IF NOT EXISTS " +
                 quoteIdent("tsql_cast_" + std::string(ev) + "_" + bare) + " AFTER " + ev + " ON " + table +
                 " BEGIN UPDATE " + table + " SET " + sets + " WHERE rowid = NEW.rowid; END");
    }

    // What is needed to build a table variable again after a rollback: its SQLite name,
    // definitions and casts, its rows and its identity counter. identity stays null when no
    // counter was recorded.
    struct SavedTable {
        std::vector<std::pair<std::string, std::string>> casts;
        std::string name, columns;
        std::vector<std::vector<Value>> rows;
        Value identity;
    };

    std::vector<SavedTable> saveTableVars() {
        std::vector<SavedTable> out;
        for (const auto& tv : tableVars_) {
            SavedTable t;
            t.name = quoteIdent(tv.second);
            t.columns = tableVarDefs_[tv.first];
            t.casts = tableVarCasts_[tv.first];
            query("SELECT * FROM " + t.name, [&](const std::vector<Value>& r, sqlite3_stmt*) { t.rows.push_back(r); });
            StmtHandle h;
            std::string sql = "SELECT last FROM temp.tsql_identity WHERE tbl = " + sqlText(tv.second);
            // A failure to prepare counts the same as a missing row: the table then has no
            // recorded identity value.
            if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &h.ref(), nullptr) == SQLITE_OK &&
                sqlite3_step(h.get()) == SQLITE_ROW)
                t.identity = columnValue(h.get(), 0);
            out.push_back(std::move(t));
        }
        return out;
    }

    void restoreTableVars(const std::vector<SavedTable>& saved) {
        for (const auto& t : saved) {
            // A table created inside the transaction is gone after the rollback and is made anew;
            // one created before it still exists with its old rows. Deleting them and inserting
            // the saved rows brings both cases to the same state.
            exec("CREATE TEMP TABLE IF NOT EXISTS " + t.name + " " + t.columns);
            castOnWrite(t.name, t.casts);
            exec("DELETE FROM " + t.name);
            // The last argument makes the insert fill the identity column too, so the rows keep
            // the numbers they had. The counter is set afterwards, so the next generated value
            // follows the saved one.
            insertRows(t.name, "", t.rows, t.rows.empty() ? 0 : static_cast<int>(t.rows[0].size()), true);
            resetIdentity(db_, t.name);
            if (!t.identity.isNull()) setIdentityState(db_, "temp", t.name, t.identity.i);
        }
    }

    void prepare(const std::string& sql, StmtHandle& h) {
        std::string renamed;
        // Private names are longer than the names they replace, so an unchanged length means that
        // nothing was replaced and the text can be shared through the statement cache.
        const std::string& s = hasScopedTables() ? (renamed = withTableVars(sql)) : sql;
        // Texts naming this run's table variables are never seen again: they bypass the cache.
        int rc = s.size() == sql.size() ? h.prepareCached(db_, s)
                                        : sqlite3_prepare_v2(db_, s.c_str(), -1, &h.ref(), nullptr);
        if (rc != SQLITE_OK) sqliteFailure(false);
        // Here the statement is known to be able to write. The held read has to end first: SQLite
        // can refuse to turn an open read transaction into a write when another connection has
        // written in the meantime.
        if (heldRead_ && !sqlite3_stmt_readonly(h.get())) releaseHeldRead();
        int n = sqlite3_bind_parameter_count(h.get());
        for (int i = 1; i <= n; ++i) {
            const char* nm = sqlite3_bind_parameter_name(h.get(), i);
            // A '?' without a name is left for the caller to bind, as insertRows does for its row
            // values.
            if (!nm) continue;
            // The name comes with its '@', which is skipped, and is lower-cased to match the keys
            // of vars_. A name starting with tsql_ that is not one of the layer's own is looked up
            // as an ordinary variable.
            std::string key = lowerAscii(nm + 1);
            if (key.compare(0, 5, "tsql_") == 0 && bindLayerValue(h.get(), i, key)) continue;
            auto it = vars_.find(key);
            if (it == vars_.end()) runtimeError("Must declare the scalar variable \"@" + std::string(nm + 1) + "\".");
            bindValue(h.get(), i, it->second.v);
        }
    }

    // Binds the value of one of the layer's own parameters (@@ROWCOUNT and
    // the like, translated to @tsql_...); false when key names none of them.
    bool bindLayerValue(sqlite3_stmt* st, int i, const std::string& key) {
        if (key == "tsql_rowcount") sqlite3_bind_int64(st, i, rowcount_);
        else if (key == "tsql_fetch_status") sqlite3_bind_int64(st, i, fetchStatus_);
        else if (key == "tsql_trancount") sqlite3_bind_int64(st, i, savepoints_ > 0 || !sqlite3_get_autocommit(db_));
        else if (key == "tsql_error") sqlite3_bind_int64(st, i, 0);
        else if (key == "tsql_identity") {
            Session& ss = session(db_);
            if (ss.hasIdentity) sqlite3_bind_int64(st, i, ss.lastIdentity);
            else sqlite3_bind_null(st, i);
        } else if (key == "tsql_scope_identity") {
            if (hasScopeIdentity_) sqlite3_bind_int64(st, i, scopeIdentity_);
            else sqlite3_bind_null(st, i);
        } else {
            return false;
        }
        return true;
    }

    // For statements whose rows do not matter. It steps to the end even when rows come back, since
    // a statement left half-way has not finished its work.
    void exec(const std::string& sql) {
        StmtHandle h;
        prepare(sql, h);
        int rc;
        while ((rc = sqlite3_step(h.get())) == SQLITE_ROW) {}
        if (rc != SQLITE_DONE) sqliteFailure(true);
    }

    // Runs sql and gives every row to f; returns the row count.
    template <class F>
    int64_t query(const std::string& sql, F&& f, std::vector<std::string>* names = nullptr) {
        StmtHandle h;
        prepare(sql, h);
        int cols = sqlite3_column_count(h.get());
        if (names) names->reserve(names->size() + static_cast<size_t>(cols));
        if (names)
            for (int c = 0; c < cols; ++c) {
                const char* nm = sqlite3_column_name(h.get(), c);
                names->push_back(nm ? nm : "");
            }
        int64_t count = 0;
        int rc;
        std::vector<Value> row;  // f may take its values
        // One row buffer is used for the whole result. f may move values out of it, which is why
        // it is cleared and reserved again for each row. Rows reach f before a later step can
        // fail, so on an error f may have seen part of the result.
        while ((rc = sqlite3_step(h.get())) == SQLITE_ROW) {
            row.clear();
            row.reserve(static_cast<size_t>(cols));
            for (int c = 0; c < cols; ++c) row.push_back(columnValue(h.get(), c));
            f(row, h.get());
            ++count;
        }
        // The first completed read has shared the held read transaction, which is all it was kept
        // for; later statements open their own.
        releaseHeldRead();
        if (rc != SQLITE_DONE) sqliteFailure(true);
        return count;
    }

    // Gives the first column of the result, or NULL when there is no row. The SELECTs built by
    // valueSql and condSql have no FROM of their own, so they produce a single row.
    Value scalar(const std::string& sql) {
        Value v;
        query(sql, [&](const std::vector<Value>& r, sqlite3_stmt*) { v = r.empty() ? Value() : r[0]; });
        return v;
    }

    bool truth(const std::string& sql) {
        Value v = scalar(sql);
        return v.type == Value::Type::Integer && v.i != 0;
    }

    void assign(const std::string& key, const Value& v) {
        auto it = vars_.find(key);
        // Assignment does not create variables. Those come from DECLARE or from setVar, and any
        // other name is reported as undeclared.
        if (it == vars_.end()) runtimeError("Must declare the scalar variable \"@" + key + "\".");
        try {
            // The value takes the variable's type, not its own, so a failed conversion ends the
            // batch with code 3 and leaves the old value in place.
            it->second.v = castTo(v, it->second.type);
        } catch (const Error& e) {
            runtimeError(e.what());
        }
    }

    void declare(const Node& n) {
        for (const auto& d : n.decls) {
            // A DECLARE run again (in a loop) declares nothing new: the
            // server declares once per batch; an initial value is assigned
            // again.
            auto by = declaredBy_.find(d.key);
            // A variable without an initial value keeps what it held on the previous pass, and a
            // table variable keeps its rows.
            if (by != declaredBy_.end() && by->second == &d) {
                if (!d.table && !d.init.empty()) assign(d.key, scalar(d.init));
                continue;
            }
            if (d.table) {
                if (tableVars_.count(d.key))
                    runtimeError("The variable name '@" + d.key + "' has already been declared. Variable names must be unique within a query batch or stored procedure.");
                declaredBy_[d.key] = &d;
                // The number makes the name unique on the connection: @rows in Runner 7 is stored
                // as "@rows_7".
                std::string name = "@" + d.key + "_" + std::to_string(id_);
                tableVars_[d.key] = name;
                // The definitions may name the table itself, and that name must become the private
                // one. This works because tableVars_ was filled just before.
                std::string columns = withTableVars(d.columns);
                tableVarDefs_[d.key] = columns;
                exec("CREATE TEMP TABLE " + quoteIdent(name) + " " + columns);
                created_.push_back(quoteIdent(name));
                resetIdentity(db_, quoteIdent(name), columns.find("tsql_identity_next") != std::string::npos);
                tableVarCasts_[d.key] = d.castColumns;
                castOnWrite(quoteIdent(name), d.castColumns);
                continue;
            }
            if (vars_.count(d.key))
                runtimeError("The variable name '@" + d.key + "' has already been declared. Variable names must be unique within a query batch or stored procedure.");
            declaredBy_[d.key] = &d;
            vars_[d.key] = Var{d.type, Value()};
            // The variable already exists when its initial value is evaluated, and items are
            // handled in order, so a later item of the same DECLARE can use an earlier one.
            if (!d.init.empty()) assign(d.key, scalar(d.init));
        }
    }

    void appendRows(const std::vector<std::string>& names, std::vector<std::vector<Value>>&& rows, ResultSet& out) {
        // The first result set names the columns. Rows of later ones are appended beneath it
        // without a check that their columns agree.
        if (out.columns.empty() && out.rows.empty()) out.columns = names;
        for (auto& r : rows) out.rows.push_back(std::move(r));
    }

    // Creates a temporary table for SELECT ... INTO with the column types of
    // the query (text columns take the server's collation).
    void selectInto(const Translation& tr) {
        StmtHandle h;
        prepare(tr.sql, h);
        int cols = sqlite3_column_count(h.get());
        std::vector<std::vector<Value>> rows;
        int rc;
        while ((rc = sqlite3_step(h.get())) == SQLITE_ROW) {
            // The result is read completely before the table is created, since the fallback for
            // untyped columns below looks at the first row's values.
            std::vector<Value> r;
            for (int c = 0; c < cols; ++c) r.push_back(columnValue(h.get(), c));
            rows.push_back(std::move(r));
        }
        if (rc != SQLITE_DONE) sqliteFailure(true);
        std::string defs, marks;
        for (int c = 0; c < cols; ++c) {
            // A plain column has a declared type and an expression has none. NVARCHAR(50) becomes
            // TEXT with the server's collation; an expression whose first row holds text gets the
            // same. A column that fits no case is created without a type.
            const char* decl = sqlite3_column_decltype(h.get(), c);
            std::string ty = decl ? decl : "";
            std::string up;
            for (char ch : ty) up += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            std::string def;
            if (up.find("INT") != std::string::npos) def = "INTEGER";
            else if (up.find("REAL") != std::string::npos || up.find("FLOA") != std::string::npos) def = "REAL";
            else if (up.find("TEXT") != std::string::npos || up.find("CHAR") != std::string::npos)
                def = std::string("TEXT COLLATE ") + kTextCollation;
            else if (!rows.empty() && rows[0][static_cast<size_t>(c)].type == Value::Type::Text)
                def = std::string("TEXT COLLATE ") + kTextCollation;
            const char* nm = sqlite3_column_name(h.get(), c);
            defs += (c ? ", " : "") + quoteIdent(nm ? nm : ("c" + std::to_string(c))) + (def.empty() ? "" : " " + def);
            marks += c ? ", ?" : "?";
        }
        exec("CREATE TEMP TABLE " + tr.intoTable + " (" + defs + ")");
        insertRows(tr.intoTable, "", rows, cols, true);
        rowcount_ = static_cast<int64_t>(rows.size());
    }

    // Inserts rows into a table. Without a column list the rows fill every
    // column but an identity column (unless allColumns), as INSERT does.
    void insertRows(const std::string& table, const std::string& cols, const std::vector<std::vector<Value>>& rows,
                    int ncols, bool allColumns = false) {
        if (rows.empty()) return;
        std::string target = withTableVars(table);
        std::string list = cols;
        // The list is written out when the identity column has to be left out: for columns id, a,
        // b with identity id it becomes "(a, b)". With allColumns the full list is written, so the
        // given identity values are stored.
        if (list.empty()) {
            const TableInfo& info = tableInfo(db_, target);
            if (info.identity >= 0 || allColumns) {
                for (size_t c = 0; c < info.columns.size(); ++c)
                    if (allColumns || static_cast<int>(c) != info.identity)
                        list += (list.empty() ? "(" : ", ") + info.columns[c];
                list += ")";
            }
        }
        std::string marks;
        for (int c = 0; c < ncols; ++c) marks += c ? ", ?" : "?";
        // Taken before the insert, so that noteInserted can tell by comparison whether the layer
        // generated an identity value.
        uint64_t generated = session(db_).identityCount;
        StmtHandle h;
        prepare("INSERT INTO " + target + (list.empty() ? "" : " " + list) + " VALUES (" + marks + ")", h);
        for (const auto& r : rows) {
            if (static_cast<int>(r.size()) != ncols)
                runtimeError("Column name or number of supplied values does not match table definition.");
            // The statement is prepared once and reset for each row. A reset is needed before
            // SQLite accepts new bindings.
            sqlite3_reset(h.get());
            for (int c = 0; c < ncols; ++c) bindValue(h.get(), c + 1, r[static_cast<size_t>(c)]);
            if (sqlite3_step(h.get()) != SQLITE_DONE) sqliteFailure(true);
        }
        // With allColumns the rows are a copy that carries its own identity values, so @@IDENTITY
        // and SCOPE_IDENTITY() must not change.
        if (!allColumns) noteInserted(target, generated);
    }

    // After an insert into table: SCOPE_IDENTITY() and @@IDENTITY follow an
    // identity value generated here or by SQLite's AUTOINCREMENT.
    void noteInserted(const std::string& table, uint64_t generatedBefore) {
        Session& ss = session(db_);
        // An unchanged count means that the layer generated nothing. The value can then only come
        // from SQLite's own AUTOINCREMENT, which needs a row actually inserted and a table that
        // has such a column.
        if (ss.identityCount == generatedBefore) {
            if (sqlite3_changes(db_) == 0) return;
            const TableInfo* info = nullptr;
            try {
                info = &tableInfo(db_, table);
            } catch (const Error&) {
                return;
            }
            if (!info->nativeIdentity) return;
            noteIdentity(db_, sqlite3_last_insert_rowid(db_));
        }
        hasScopeIdentity_ = true;
        scopeIdentity_ = ss.lastIdentity;
    }

    // Statements a translation runs after its own, also when it failed.
    struct After {
        Runner* r;
        const std::vector<std::string>& sql;
        ~After() {
            for (const auto& s : sql) sqlite3_exec(r->db_, r->withTableVars(s).c_str(), nullptr, nullptr, nullptr);
        }
    };

    // Runs one translated data statement with the extra work its translation asks for. SELECT ...
    // INTO and variable assignment have their own paths and return early; the rest run once, then
    // identity state, OUTPUT rows and the row count are settled, in an order that matters below.
    void sqlStatement(const Translation& tr) {
        if (!tr.intoTable.empty()) {
            // The name is quoted, so the '#' of a temporary table is its second character.
            if (tr.intoTable.compare(0, 2, "\"#") == 0) declareTemp(tr.intoTable);
            selectInto(tr);
            if (tr.intoTable.compare(0, 2, "\"#") != 0) created_.push_back(tr.intoTable);
            return;
        }
        if (!tr.droppedTable.empty()) resetIdentity(db_, withTableVars(tr.droppedTable));
        // Created before the preparatory statements run, so the clean-up also happens when one of
        // those fails.
        After after{this, tr.after};
        for (const auto& b : tr.before) exec(b);
        if (!tr.assign.empty()) {
            int64_t n = query(tr.sql, [&](const std::vector<Value>& r, sqlite3_stmt*) {
                // Each row is assigned in turn, so after several rows the variables hold the last
                // one's values, and with no rows they keep what they had. @@ROWCOUNT gets the
                // number of rows read.
                for (size_t i = 0; i < tr.assign.size() && i < r.size(); ++i) assign(tr.assign[i], r[i]);
            });
            rowcount_ = n;
            return;
        }
        std::string sql = tr.sql;
        std::string insertTarget = tr.insertTable.empty() ? std::string() : withTableVars(tr.insertTable);
        // insertColsAt is an offset into the translated text, so the list has to go in before
        // prepare() replaces table names, which would shift it.
        if (tr.insertColsAt != std::string::npos) {
            // INSERT without a column list fills every column but the identity.
            const TableInfo& info = tableInfo(db_, insertTarget);
            if (info.identity >= 0) {
                std::string list;
                for (size_t c = 0; c < info.columns.size(); ++c)
                    if (static_cast<int>(c) != info.identity) list += (list.empty() ? " (" : ", ") + info.columns[c];
                sql.insert(tr.insertColsAt, list + ")");
            }
        }
        uint64_t generated = session(db_).identityCount;
        std::vector<std::string> names;
        std::vector<std::vector<Value>> rows;
        // Rows are needed either for the client or for the target of OUTPUT ... INTO; otherwise
        // they are counted and dropped.
        bool wantRows = tr.returnsRows || !tr.outputInto.empty();
        int64_t n = query(sql, [&](std::vector<Value>& r, sqlite3_stmt*) {
            if (wantRows) rows.push_back(std::move(r));
        }, &names);
        // The change count must be read at once. The identity, trigger and OUTPUT ... INTO steps
        // below may run statements of their own, and SQLite would then report their changes
        // instead.
        int64_t changes = tr.isQuery ? n : sqlite3_changes(db_);
        if (!insertTarget.empty()) noteInserted(insertTarget, generated);
        if (!tr.truncatedTable.empty()) resetIdentity(db_, withTableVars(tr.truncatedTable));
        if (!tr.createdTable.empty()) {
            resetIdentity(db_, withTableVars(tr.createdTable), tr.sql.find("tsql_identity_next") != std::string::npos);
            // The conversion triggers can be attached only after the CREATE TABLE has run, because
            // they refer to the new table.
            castOnWrite(withTableVars(tr.createdTable), tr.castColumns);
        }
        if (!tr.outputInto.empty()) {
            insertRows(tr.outputInto, tr.outputCols, rows, static_cast<int>(names.size()));
        } else if (tr.returnsRows) {
            appendRows(names, std::move(rows), out_);
        }
        rowcount_ = changes;
    }

    Cursor& cursor(const std::string& name) {
        auto it = cursors_.find(name);
        if (it == cursors_.end() || !it->second.decl) runtimeError("A cursor with the name '" + name + "' does not exist.");
        return it->second;
    }

    void openCursor(const std::string& name) {
        Cursor& c = cursor(name);
        if (c.open) runtimeError("The cursor is already open.");
        // A cursor may be opened again after CLOSE. Old rows and names are cleared, because
        // query() appends to the names it is given.
        c.rows.clear();
        c.pos = 0;
        c.names.clear();
        // The rows are copied here rather than read one by one, so no statement stays open on the
        // tables between two FETCHes.
        query(c.decl->tr.sql, [&](const std::vector<Value>& r, sqlite3_stmt*) { c.rows.push_back(r); }, &c.names);
        c.open = true;
    }

    void fetch(const Node& n) {
        Cursor& c = cursor(n.name);
        if (!c.open) runtimeError("The cursor is not open.");
        if (c.pos >= c.rows.size()) {
            // Past the last row the INTO variables keep their values and only the status changes
            // to -1, which is what ends a loop on @@FETCH_STATUS = 0.
            fetchStatus_ = -1;
            return;
        }
        const auto& row = c.rows[c.pos++];
        if (n.intoVars.empty()) {
            // FETCH without INTO hands the row to the client.
            appendRows(c.names, std::vector<std::vector<Value>>{row}, out_);
            fetchStatus_ = 0;
            return;
        }
        if (n.intoVars.size() != row.size())
            runtimeError("The number of variables declared in the INTO list must match that of selected columns.");
        for (size_t i = 0; i < n.intoVars.size(); ++i) assign(n.intoVars[i], row[i]);
        fetchStatus_ = 0;
    }

    void execProc(const Node& n, ResultSet& out, ResultSet*);
    void insertExec(const Node& n) {
        ResultSet rs;
        ResultSet* dummy = nullptr;
        // The procedure writes into a local result set, so its rows go to the table and not to the
        // client.
        execProc(*n.a, rs, dummy);
        int cols = rs.rows.empty() ? 0 : static_cast<int>(rs.rows[0].size());
        insertRows(withTableVars(n.target), n.targetCols, rs.rows, cols);
        rowcount_ = static_cast<int64_t>(rs.rows.size());
    }

    void merge(const Node& n) {
        // The source rows with a flag telling whether each matches a target
        // row, taken before any change, as the server decides the actions.
        std::string src = "tsql_merge_" + std::to_string(id_);
        std::string target = withTableVars(n.mergeTarget);
        exec("DROP TABLE IF EXISTS temp." + src);
        // The flag is worked out for the whole source before the first branch runs. Otherwise a
        // row inserted by one branch would count as matched in the next one and could be updated
        // by the same MERGE. The table carries the source's alias in the later statements, so the
        // translated conditions fit without change.
        exec("CREATE TEMP TABLE " + src + " AS SELECT " + n.mergeSourceAlias + ".*, EXISTS (SELECT 1 FROM " +
             target + " AS " + n.mergeTargetAlias + " WHERE " + n.mergeOn + ") AS tsql_matched FROM " +
             n.mergeSource + " AS " + n.mergeSourceAlias);
        int64_t total = 0;
        try {
            for (const auto& w : n.whens) {
                // The extra condition goes in parentheses because it may contain OR, which would
                // otherwise bind more loosely than the AND before it.
                std::string extra = w.cond.empty() ? "" : " AND (" + w.cond + ")";
                if (w.kind == 0) {
                    exec("UPDATE " + target + " AS " + n.mergeTargetAlias + " SET " + w.set + " FROM " + src + " AS " +
                         n.mergeSourceAlias + " WHERE " + n.mergeSourceAlias + ".tsql_matched = 1 AND (" + n.mergeOn +
                         ")" + extra);
                } else if (w.kind == 1) {
                    exec("DELETE FROM " + target + " AS " + n.mergeTargetAlias + " WHERE EXISTS (SELECT 1 FROM " + src +
                         " AS " + n.mergeSourceAlias + " WHERE " + n.mergeSourceAlias + ".tsql_matched = 1 AND (" +
                         n.mergeOn + ")" + extra + ")");
                } else {
                    exec("INSERT INTO " + target + " " + w.cols + " SELECT " + w.values + " FROM " + src + " AS " +
                         n.mergeSourceAlias + " WHERE " + n.mergeSourceAlias + ".tsql_matched = 0" + extra);
                }
                // Added after each branch, as sqlite3_changes reports only the latest statement.
                // Two updated and three inserted rows give @@ROWCOUNT 5.
                total += sqlite3_changes(db_);
            }
        } catch (...) {
            // The failure is passed on unchanged after the helper table is removed. The drop uses
            // sqlite3_exec directly, because exec() could throw a second failure in place of the
            // first.
            sqlite3_exec(db_, ("DROP TABLE IF EXISTS temp." + src).c_str(), nullptr, nullptr, nullptr);
            throw;
        }
        exec("DROP TABLE IF EXISTS temp." + src);
        rowcount_ = total;
    }
};

// --- procedures ----------------------------------------------------------

struct Param {
    std::string key;
    std::string type;
    bool hasDefault = false;
    Value def;
    bool output = false;
};

// Reads a declaration list such as "@id int, @name nvarchar(20) = N'x' OUTPUT". It throws Error
// instead of Failure because it also serves defineProcedure and defineFunction, which pass that on
// to their callers.
std::vector<Param> parseParams(const std::string& text) {
    std::vector<Param> ps;
    std::vector<Token> t = lex(text);
    size_t i = 0;
    while (t[i].kind != Tok::End) {
        if (t[i].kind != Tok::Var) throw Error("Malformed parameter list near '" + t[i].text + "'.");
        Param p;
        p.key = varKey(t[i].up);
        ++i;
        if (isWord(t[i], "AS")) ++i;
        if (t[i].kind != Tok::Ident) throw Error("Malformed parameter list: type of @" + p.key + " missing.");
        p.type = readTypeName(t, i, t.size() - 1);
        // Matches the length that Parser::typeAt gives a character type declared without one.
        if (p.type.find('(') == std::string::npos && p.type.find("CHAR") != std::string::npos) p.type += "(1)";
        checkType(p.type);  // rejects unknown types
        if (isOp(t[i], "=")) {
            ++i;
            size_t s = i;
            while (t[i].kind != Tok::End && !isOp(t[i], ",") && !isWord(t[i], "OUTPUT") && !isWord(t[i], "OUT")) ++i;
            std::vector<Value> v;
            // Literal defaults only: numbers, strings, NULL.
            std::string clause;
            // Puts the tokens of the default back together as text for parseValuesClause: '-' and
            // '5' become "-5", and a string gets its quotes doubled again, since the lexer has
            // already reduced them. An expression such as GETDATE() is refused there as malformed.
            for (size_t k = s; k < i; ++k) {
                if (t[k].kind == Tok::String) {
                    std::string q;
                    for (char ch : t[k].text) q += ch == '\'' ? std::string("''") : std::string(1, ch);
                    clause += "'" + q + "'";
                } else {
                    clause += t[k].text;
                }
            }
            v = parseValuesClause(clause);
            if (v.size() != 1) throw Error("Malformed default of @" + p.key + ".");
            p.hasDefault = true;
            p.def = v[0];
        }
        if (isWord(t[i], "OUTPUT") || isWord(t[i], "OUT")) {
            p.output = true;
            ++i;
        }
        ps.push_back(p);
        if (isOp(t[i], ",")) {
            ++i;
            continue;
        }
        if (t[i].kind != Tok::End) throw Error("Malformed parameter list near '" + t[i].text + "'.");
    }
    return ps;
}

// Reads a procedure from the catalog; h keeps the catalog statement on its
// row (see Runner::holdRead).
bool loadProcedure(sqlite3* db, const std::string& name, std::string& params, std::string& body, StmtHandle& h) {
    std::string sql = std::string("SELECT params, body FROM ") + kProcedureTable + " WHERE name = ?1";
    // A failure to prepare, such as a database without the catalogue table, is reported like a
    // missing row: there is no such procedure.
    if (h.prepareCached(db, sql) != SQLITE_OK) return false;
    sqlite3_bind_text(h.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(h.get()) != SQLITE_ROW) return false;
    auto text = [&](int c) {
        const unsigned char* p = sqlite3_column_text(h.get(), c);
        return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
    };
    params = text(0);
    body = text(1);
    return true;
}

bool loadProcedure(sqlite3* db, const std::string& name, std::string& params, std::string& body) {
    StmtHandle h;
    return loadProcedure(db, name, params, body, h);
}

// Removes the schema and the brackets, so dbo.[My Proc] and My Proc lead to the same catalogue
// entry. Definition and lookup both go through here, and therefore agree.
std::string bareProcName(const std::string& name) {
    std::string n = name;
    size_t dot = n.rfind('.');
    if (dot != std::string::npos) n = n.substr(dot + 1);
    if (n.size() >= 2 && n.front() == '[' && n.back() == ']') n = n.substr(1, n.size() - 2);
    return n;
}

LruCache<std::vector<Param>>& paramCache() {
    static LruCache<std::vector<Param>> c(512);
    return c;
}

// Parsed lists are kept by their text, so procedures with the same parameters share one. A
// malformed list becomes a Failure with code 1 and is not kept.
std::shared_ptr<const std::vector<Param>> cachedParams(const std::string& paramText) {
    std::shared_ptr<const std::vector<Param>> params = paramCache().get(paramText);
    if (!params) {
        try {
            params = std::make_shared<std::vector<Param>>(parseParams(paramText));
        } catch (const Error& e) {
            throw Failure{1, e.what(), 0};
        }
        paramCache().put(paramText, params);
    }
    return params;
}

// A procedure's parameter list and body, parsed.
struct ProcedureCode {
    std::shared_ptr<const std::vector<Param>> params;
    std::shared_ptr<const Program> prog;
};

std::shared_ptr<const ProcedureCode> parseProcedure(const std::string& params, const std::string& body) {
    auto code = std::make_shared<ProcedureCode>();
    code->params = cachedParams(params);
    code->prog = compile(body, params);
    return code;
}

// A procedure's parsed definition, from the connection's kept definitions
// when the database has not changed since it was read (PRAGMA data_version
// tells a commit of another connection, the change count one of this
// connection), otherwise from the catalog; null when the catalog has no such
// procedure. hold keeps the statement that opened the read.
std::shared_ptr<const ProcedureCode> findProcedure(sqlite3* db, const std::string& name, StmtHandle& hold) {
    std::string params, body;
    StatementCache* cache = StatementCache::of(db);
    if (!cache || hold.prepareCached(db, "PRAGMA data_version") != SQLITE_OK || sqlite3_step(hold.get()) != SQLITE_ROW) {
        hold.reset();
        if (!loadProcedure(db, name, params, body, hold)) return nullptr;
        return parseProcedure(params, body);
    }
    long long version = sqlite3_column_int64(hold.get(), 0);
    long long changes = sqlite3_total_changes64(db);
    std::string key = lowerAscii(name);
    auto& kept = cache->definitions();
    auto it = kept.find(key);
    // Both numbers must be the same as when the definition was read. A write by this connection to
    // any table changes the count, so the definition is then read again even if the procedure
    // itself is unchanged; its parsed form may still come from the program cache.
    if (it != kept.end() && it->second.dataVersion == version && it->second.changes == changes)
        return std::static_pointer_cast<const ProcedureCode>(it->second.code);
    StmtHandle lookup;
    if (!loadProcedure(db, name, params, body, lookup)) {
        // Removes the outdated entry of a procedure that has since disappeared from the catalogue.
        kept.erase(key);
        return nullptr;
    }
    std::shared_ptr<const ProcedureCode> code = parseProcedure(params, body);  // a failure keeps nothing
    kept[key] = StatementCache::Definition{code, version, changes};
    return code;
}

// Runs a procedure: named or positional arguments, defaults, OUTPUT
// parameters copied back through outs (key -> value).
int runProcedure(sqlite3* db, const std::string& rawName, const std::vector<std::pair<std::string, Value>>& named,
                 const std::vector<Value>& positional, ResultSet& out, std::map<std::string, Value>* outs,
                 Value* returnValue, int depth, const Runner* caller) {
    // Stops a procedure that calls itself without end before it uses up the C++ stack.
    // execProcedure starts at depth 1 and execProc adds one per call.
    if (depth > 32) runtimeError("Maximum stored procedure nesting level exceeded (limit 32).");
    std::string name = bareProcName(rawName);
    // Must be declared before the Runner below: the Runner keeps a plain pointer to it and uses
    // that in its destructor, which runs first because locals are destroyed in reverse order.
    StmtHandle catalogRead;
    std::shared_ptr<const ProcedureCode> code = findProcedure(db, name, catalogRead);
    if (!code) {
        // The server's own system procedures are not here; one the
        // database defines under an sp_ name runs like any other.
        if (name.size() > 3 && lowerAscii(name.substr(0, 3)) == "sp_")
            unsupported("The system procedure '" + name + "' is not supported.");
        runtimeError("Could not find stored procedure '" + name + "'.");
    }
    const std::vector<Param>* params = code->params.get();
    const Program* prog = code->prog.get();
    Runner r(db, out, depth, caller);
    // On no transaction the catalog read and the body's first reading
    // statement share one read transaction instead of opening two.
    if (sqlite3_get_autocommit(db)) r.holdRead(&catalogRead);
    else catalogRead.reset();
    if (positional.size() > params->size())
        runtimeError("Procedure or function " + name + " has too many arguments specified.");
    // Marks the parameters that received a value, so the loop further down can tell a missing
    // argument from one passed as NULL.
    std::vector<char> given(params->size(), 0);  // by parameter index
    for (size_t i = 0; i < positional.size(); ++i) {
        const Param& p = (*params)[i];
        try {
            r.setVar(p.key, p.type, castTo(positional[i], p.type));
        } catch (const Error& e) {
            runtimeError(std::string("Error converting a parameter of ") + name + ": " + e.what());
        }
        given[i] = 1;
    }
    for (const auto& nv : named) {
        auto it = std::find_if(params->begin(), params->end(), [&](const Param& p) { return p.key == nv.first; });
        if (it == params->end())
            runtimeError("@" + nv.first + " is not a parameter for procedure " + name + ".");
        try {
            r.setVar(it->key, it->type, castTo(nv.second, it->type));
        } catch (const Error& e) {
            runtimeError(std::string("Error converting a parameter of ") + name + ": " + e.what());
        }
        given[static_cast<size_t>(it - params->begin())] = 1;
    }
    for (size_t i = 0; i < params->size(); ++i) {
        const Param& p = (*params)[i];
        if (given[i]) continue;
        // An OUTPUT parameter without a default may be left out and starts as NULL, while an input
        // parameter without one must be supplied.
        if (!p.hasDefault && !p.output)
            runtimeError("Procedure or function '" + name + "' expects parameter '@" + p.key + "', which was not supplied.");
        r.setVar(p.key, p.type, p.hasDefault ? castTo(p.def, p.type) : Value());
    }
    r.run(*prog->root);
    // Copied only after the body has finished. A failure in the body leaves by exception, so the
    // caller's variables then keep their values.
    if (outs)
        for (const auto& p : *params)
            if (p.output)
                if (Var* v = r.findVar(p.key)) (*outs)[p.key] = v->v;
    if (returnValue) *returnValue = r.returnValue();
    return 0;
}

void Runner::execProc(const Node& n, ResultSet& out, ResultSet*) {
    std::vector<std::pair<std::string, Value>> named;
    std::vector<Value> positional;
    std::map<std::string, std::string> outMap;  // param -> caller variable
    for (size_t i = 0; i < n.args.size(); ++i) {
        const ExecArg& a = n.args[i];
        // Arguments are evaluated in the caller's scope and before the procedure starts. An empty
        // sql stands for DEFAULT.
        Value v = a.sql.empty() ? Value() : scalar(a.sql);
        if (a.param.empty()) {
            // Once an argument was passed by name, a later one without a name has no clear
            // position, so it is refused with the number of that argument.
            if (!named.empty()) runtimeError("Must pass parameter number " + std::to_string(i + 1) + " and subsequent parameters as '@name = value'.");
            if (a.sql.empty()) unsupported("DEFAULT as a positional argument is not supported.");
            positional.push_back(v);
        } else if (!a.sql.empty()) {
            named.emplace_back(a.param, v);
        }
        if (!a.outVar.empty()) {
            if (a.param.empty()) unsupported("OUTPUT arguments must be passed by name here.");
            outMap[a.param] = a.outVar;
        }
    }
    std::map<std::string, Value> outs;
    Value rv;
    std::string name = n.name;
    if (!n.nameVarSql.empty()) {
        Value v = scalar(n.nameVarSql);
        if (v.isNull() || v.type != Value::Type::Text || v.s.empty())
            runtimeError("The procedure name in " + n.name + " is not a name.");
        name = v.s;
    }
    // Passing this as the caller lets the procedure see the #temp tables of the scopes above it.
    // Its rows go to out, which is the client's result set or the one collected by insertExec.
    runProcedure(db_, name, named, positional, out, &outs, &rv, depth_ + 1, this);
    for (const auto& o : outMap) {
        auto it = outs.find(o.first);
        // assign converts the result once more, from the parameter's type to that of the caller's
        // variable, and fails if that variable is not declared.
        if (it != outs.end()) assign(o.second, it->second);
    }
    if (!n.returnVar.empty()) assign(n.returnVar, rv);
}

// Changes whenever a function is defined, so that sessions reload their
// cached function catalogue.
std::atomic<uint64_t> g_functionGeneration{1};
// Counts nested function calls on this thread. Each function call creates a Runner at depth 1 from
// within SQLite, so the Runner's own depth cannot show a function that calls itself.
thread_local int t_functionDepth = 0;

LruCache<std::string>& fragmentCache() {
    static LruCache<std::string> c(4096);
    return c;
}

LruCache<std::string>& statementCache() {
    static LruCache<std::string> c(2048);
    return c;
}

int failureResult(const Failure& f, std::string& err, int* sqliteCode) {
    err = f.msg;
    if (sqliteCode) *sqliteCode = f.sqliteCode;
    return f.code;
}

}  // namespace

std::string translateFragment(const std::string& text) {
    if (auto c = fragmentCache().get(text)) return *c;
    std::vector<Token> toks = lex(text);
    // The lexer ends its list with an End token, which is left out of the range. No variable types
    // are passed here, as a fragment has no declarations.
    auto s = std::make_shared<std::string>(translateFragmentRange(toks, 0, toks.size() - 1));
    fragmentCache().put(text, s);
    return *s;
}

std::string translateStatement(const std::string& text) {
    if (auto c = statementCache().get(text)) return *c;
    std::vector<Token> toks = lex(text);
    size_t e = toks.size() - 1;
    while (e > 0 && isOp(toks[e - 1], ";")) --e;
    Translation tr = translateRange(toks, 0, e);
    bool createNeedsRunner = !tr.castColumns.empty() || tr.sql.find("tsql_identity_next") != std::string::npos;
    // These forms need more than one SQL statement or some work around it, which
    // Runner::sqlStatement does. Returning only the main text would lose that part without notice,
    // so they are refused.
    if (!tr.assign.empty() || !tr.intoTable.empty() || !tr.outputInto.empty() || !tr.before.empty() ||
        createNeedsRunner || !tr.truncatedTable.empty())
        throw Error("Variable assignment, SELECT ... INTO, OUTPUT ... INTO, OUTPUT deleted. in UPDATE, TRUNCATE TABLE "
                    "and CREATE TABLE with identity, date or char columns need runBatch.");
    auto s = std::make_shared<std::string>(tr.sql);
    statementCache().put(text, s);
    return *s;
}

int runBatch(sqlite3* db, const std::string& batch, const std::vector<std::pair<std::string, Value>>& params,
             ResultSet& out, std::string& err, int* sqliteCode) {
    if (sqliteCode) *sqliteCode = 0;
    try {
        auto prog = compile(batch);
        // Depth 0 marks the top level of a batch, where declareTemp gives #temp tables to the
        // session. prog is declared before the Runner and so outlives it, as its pointers into the
        // program require.
        Runner r(db, out, 0);
        // A preset name may come with or without its '@'. The value is stored as passed.
        for (const auto& p : params) r.setVar(varKey(p.first[0] == '@' ? p.first.substr(1) : p.first), "SQL_VARIANT", p.second);
        r.run(*prog->root);
        return 0;
    } catch (const Failure& f) {
        // Expected errors of a batch come as Failure with their own code; an Error that reaches
        // this level is reported as 1, with 0 left in sqliteCode.
        return failureResult(f, err, sqliteCode);
    } catch (const Error& e) {
        err = e.what();
        return 1;
    }
}

void ensureProcedureCatalog(sqlite3* db) {
    // NOCASE on the key makes both the lookup and the uniqueness of names ignore ASCII case. IF
    // NOT EXISTS lets the define functions call this each time.
    std::string sql = std::string("CREATE TABLE IF NOT EXISTS ") + kProcedureTable +
                      " (name TEXT PRIMARY KEY COLLATE NOCASE, params TEXT NOT NULL DEFAULT '', body TEXT NOT NULL);" +
                      "CREATE TABLE IF NOT EXISTS " + kFunctionTable +
                      " (name TEXT PRIMARY KEY COLLATE NOCASE, params TEXT NOT NULL DEFAULT '', returns TEXT NOT NULL, "
                      "body TEXT NOT NULL)";
    char* msg = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
        // The message is copied before it is freed, because SQLite allocated it and the exception
        // needs it afterwards.
        std::string m = msg ? msg : "unknown error";
        sqlite3_free(msg);
        throw Error("Cannot create the procedure catalog: " + m);
    }
}

// Only the parameter list is checked here. The body is stored as text, so a mistake in it shows up
// when the procedure is first run. An existing procedure of the same bare name is replaced.
void defineProcedure(sqlite3* db, const std::string& name, const std::string& params, const std::string& body) {
    parseParams(params);  // rejects a malformed list before it is stored
    ensureProcedureCatalog(db);
    std::string sql = std::string("INSERT OR REPLACE INTO ") + kProcedureTable + " (name, params, body) VALUES (?1, ?2, ?3)";
    StmtHandle h;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &h.ref(), nullptr) != SQLITE_OK) throw Error(sqlite3_errmsg(db));
    std::string bare = bareProcName(name);
    sqlite3_bind_text(h.get(), 1, bare.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(h.get(), 2, params.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(h.get(), 3, body.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(h.get()) != SQLITE_DONE) throw Error(sqlite3_errmsg(db));
}

namespace {

std::string upperAscii(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool loadFunction(sqlite3* db, const std::string& name, Session::Fn& fn) {
    StmtHandle h;
    std::string sql = std::string("SELECT params, returns, body FROM ") + kFunctionTable + " WHERE name = ?1";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &h.ref(), nullptr) != SQLITE_OK) return false;
    sqlite3_bind_text(h.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(h.get()) != SQLITE_ROW) return false;
    auto text = [&](int c) {
        const unsigned char* p = sqlite3_column_text(h.get(), c);
        return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
    };
    fn.params = text(0);
    fn.returns = text(1);
    fn.body = text(2);
    // An empty return type is reported as not found, because callCatalogFunction uses exactly that
    // to remember a function that does not exist.
    return !fn.returns.empty();
}

}  // namespace

void defineFunction(sqlite3* db, const std::string& name, const std::string& params, const std::string& returns,
                    const std::string& body) {
    parseParams(params);
    std::vector<Token> rt = lex(returns);
    size_t ri = 0;
    std::string type = readTypeName(rt, ri, rt.size() - 1);
    // Anything left after the type, as in "int x", makes the declaration malformed. What gets
    // stored is the type as readTypeName gives it, not the caller's text.
    if (rt[ri].kind != Tok::End) throw Error("Malformed return type of function " + name + ": " + returns);
    checkType(type);  // rejects an unknown type
    {
        std::vector<Token> t = lex(body);
        if (!isWord(t[0], "BEGIN")) throw Error("The body of function " + name + " must be BEGIN ... END.");
    }
    ensureProcedureCatalog(db);
    std::string sql = std::string("INSERT OR REPLACE INTO ") + kFunctionTable +
                      " (name, params, returns, body) VALUES (?1, ?2, ?3, ?4)";
    StmtHandle h;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &h.ref(), nullptr) != SQLITE_OK) throw Error(sqlite3_errmsg(db));
    std::string bare = bareProcName(name);
    sqlite3_bind_text(h.get(), 1, bare.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(h.get(), 2, params.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(h.get(), 3, type.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(h.get(), 4, body.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(h.get()) != SQLITE_DONE) throw Error(sqlite3_errmsg(db));
    // Raised only after the row was written. Sessions compare this number at their next function
    // call and then forget the definitions they kept.
    ++g_functionGeneration;
}

bool functionExists(sqlite3* db, const std::string& name) {
    Session::Fn fn;
    return loadFunction(db, bareProcName(name), fn);
}

namespace detail {

// Runs a catalogued function for a call inside an SQL statement. It returns false, leaving out
// untouched, when the database has no function of that name; problems with the arguments or in the
// body are thrown as Error.
bool callCatalogFunction(sqlite3* db, const std::string& rawName, const std::vector<Value>& args, Value& out) {
    Session& ss = session(db);
    uint64_t gen = g_functionGeneration.load();
    if (ss.functionsGeneration != gen) {
        ss.functions.clear();
        ss.functionsGeneration = gen;
    }
    std::string name = bareProcName(rawName);
    std::string key = lowerAscii(name);
    auto it = ss.functions.find(key);
    if (it == ss.functions.end()) {
        Session::Fn fn;
        // A missing function is kept as well, as an entry with no return type, so repeated calls
        // do not query the catalogue each time. defineFunction makes such entries invalid through
        // the generation number.
        if (!loadFunction(db, name, fn)) fn = Session::Fn();
        it = ss.functions.emplace(key, fn).first;
    }
    if (it->second.returns.empty()) return false;
    Session::Fn fn = it->second;  // the cache may change while the body runs
    if (t_functionDepth >= 32)
        throw Error("Maximum stored procedure, function, trigger, or view nesting level exceeded (limit 32).");
    // The destructor lowers the count on each way out, including an exception, so a failed call
    // does not use up nesting levels for later ones.
    struct Depth {
        Depth() { ++t_functionDepth; }
        ~Depth() { --t_functionDepth; }
    } depth;
    try {
        std::shared_ptr<const std::vector<Param>> params = cachedParams(fn.params);
        // The number of arguments must match exactly: declared defaults are not filled in for
        // functions, unlike for procedures.
        if (args.size() < params->size())
            throw Error("An insufficient number of arguments were supplied for the procedure or function dbo." + name + ".");
        if (args.size() > params->size())
            throw Error("Procedure or function dbo." + name + " has too many arguments specified.");
        auto prog = compile(fn.body, fn.params);
        // A function returns a single value, so rows that a SELECT in its body produces are
        // collected and discarded.
        ResultSet ignored;
        // Depth 1 makes #temp tables belong to the function's own scope. No caller is passed, so
        // private tables of the calling scope are not visible to it.
        Runner r(db, ignored, 1);
        for (size_t i = 0; i < args.size(); ++i) {
            const Param& p = (*params)[i];
            try {
                r.setVar(p.key, p.type, castTo(args[i], p.type));
            } catch (const Error& e) {
                throw Error(std::string("Error converting an argument of dbo.") + name + ": " + e.what());
            }
        }
        r.run(*prog->root);
        out = castTo(r.returnValue(), fn.returns);
        return true;
    } catch (const Failure& f) {
        // Failure is internal to this interpreter, so it is turned into Error for the code that
        // called the function. The number codes are lost at this point; the message stays.
        throw Error(f.msg);
    }
}

}  // namespace detail

bool procedureExists(sqlite3* db, const std::string& name) {
    std::string p, b;
    return loadProcedure(db, bareProcName(name), p, b);
}

int execProcedure(sqlite3* db, const std::string& name, const std::vector<Value>& args, ResultSet& out,
                  std::string& err, int* sqliteCode) {
    if (sqliteCode) *sqliteCode = 0;
    try {
        // Called from outside a batch, so there is no caller scope, and OUTPUT values and the
        // RETURN value are not handed back. Depth 1 makes the body's #temp tables end with the
        // call.
        runProcedure(db, name, {}, args, out, nullptr, nullptr, 1, nullptr);
        return 0;
    } catch (const Failure& f) {
        return failureResult(f, err, sqliteCode);
    } catch (const Error& e) {
        err = e.what();
        return 1;
    }
}

// Reads values separated by commas into a list: "12,N'O''Brien',-3" gives the integer 12, the text
// O'Brien and the integer -3. An empty clause gives an empty list, and anything but a literal,
// such as a function call, is an error.
std::vector<Value> parseValuesClause(const std::string& clause) {
    std::vector<Value> out;
    std::vector<Token> t = lex(clause);
    size_t i = 0;
    if (t[0].kind == Tok::End) return out;
    for (;;) {
        bool neg = false;
        if (isOp(t[i], "-") || isOp(t[i], "+")) {
            neg = t[i].text == "-";
            ++i;
            // A sign must be followed by a number, so "-NULL" and "-'x'" are malformed.
            if (t[i].kind != Tok::Number) throw Error("Malformed values clause near offset " + std::to_string(t[i].pos) + ".");
        }
        const Token& x = t[i];
        if (x.kind == Tok::Number) {
            // A decimal point or an exponent makes the value a real: "3" stays an integer, while
            // "3.0" and "1e3" do not.
            bool isInt = x.text.find_first_of(".eE") == std::string::npos;
            if (isInt) {
                // strtoll reports overflow only through errno and leaves it alone on success, so
                // an old value must be cleared first.
                errno = 0;
                long long v = std::strtoll(x.text.c_str(), nullptr, 10);
                if (errno == ERANGE) throw Error("Integer out of range in values clause: " + x.text);
                out.push_back(Value::integer(neg ? -v : v));
            } else {
                double d = std::strtod(x.text.c_str(), nullptr);
                out.push_back(Value::real(neg ? -d : d));
            }
        } else if (x.kind == Tok::String) {
            out.push_back(Value::text(x.text));
        } else if (isWord(x, "NULL")) {
            out.push_back(Value::null());
        } else {
            throw Error("Malformed values clause near '" + x.text + "' (offset " + std::to_string(x.pos) + ").");
        }
        ++i;
        if (t[i].kind == Tok::End) break;
        if (!isOp(t[i], ",")) throw Error("Malformed values clause near '" + t[i].text + "' (offset " + std::to_string(t[i].pos) + ").");
        ++i;
        // After a comma another value has to follow. Without this check "1,2," would be reported
        // as malformed near an empty token instead of naming the missing value.
        if (t[i].kind == Tok::End) throw Error("Malformed values clause: a value is missing after the last ','.");
    }
    return out;
}

}  // namespace tsql
