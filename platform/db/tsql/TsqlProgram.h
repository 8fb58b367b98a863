// The compiled form of a batch or a procedure body (a tree of statements
// over translated SQL), the failure that ends a batch with its result code,
// and the one place where such a failure becomes the layer's result. Shared
// by the batch parser, the runner and the procedure catalogue. Internal.
#pragma once
#include "db/tsql/IntegerExpression.h"
#include "db/tsql/Tsql.h"
#include "db/tsql/TsqlLexer.h"
#include "db/tsql/TsqlTranslate.h"
#include "db/tsql/ValueExpression.h"

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tsql {
namespace batch {

using namespace detail;

// The column a cursor's statements name the row by where the engine's row
// id is not stable (Parser::followChanges): the runner writes the table's
// key in its place.
inline constexpr const char* kCursorKey = "tsql_cursor_key";

// ASCII letters only, whatever the process's locale. Eight bytes at a time
// (a name is looked up in lower case on every call that names it): in each
// byte below 0x80 from 'A' to 'Z' the 0x20 bit is set; the last block
// overlaps the one before it, which gives its bytes the same again.
inline std::string lowerAscii(std::string s) {
    const size_t n = s.size();
    char* p = &s[0];
    if (n < 8) {
        for (size_t i = 0; i < n; ++i)
            if (p[i] >= 'A' && p[i] <= 'Z') p[i] = static_cast<char>(p[i] + ('a' - 'A'));
        return s;
    }
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    for (size_t at = 0;; at += 8) {
        if (at + 8 > n) at = n - 8;
        uint64_t w;
        std::memcpy(&w, p + at, 8);
        const uint64_t low = w & ~kHigh;  // no byte carries into the next below
        const uint64_t fromA = (low + (0x80 - 'A') * kOnes) & kHigh;  // the byte is 'A' or above
        const uint64_t pastZ = (low + (0x7f - 'Z') * kOnes) & kHigh;  // the byte is above 'Z'
        w |= (fromA & ~pastZ & ~w) >> 2;  // ~w: the byte itself below 0x80
        std::memcpy(p + at, &w, 8);
        if (at + 8 == n) return s;
    }
}

// Failure of a batch with its result code (see runBatch), and what the
// server's ERROR_...() functions tell of it inside a CATCH block: number 0
// is worked out from the message when asked (errorNumber), line 0 is the
// failing statement's once the runner has seen it, proc empty outside a
// procedure.
struct Failure {
    Failure(int c, std::string m, int e) : code(c), msg(std::move(m)), engineCode(e) {}
    int code;
    std::string msg;
    int engineCode;
    int number = 0;
    int severity = 16;
    int state = 1;
    int line = 0;
    std::string proc;
    // Raised by THROW or RAISERROR (neither ends a transaction or makes it
    // uncommittable); goesOn: by RAISERROR, after which the batch goes on.
    bool raised = false;
    bool goesOn = false;
};

// The server's error number of a failure (its own, or the one its message
// stands for; 50000 for a message the server has no number of here).
int errorNumber(const Failure& f);
// Whether the server ends only the failing statement for this error and
// goes on with the next one (a key or constraint violation, a subquery of
// several rows, a transaction statement without its transaction, RAISERROR
// below severity 19), where every other error ends the batch.
bool endsStatementOnly(const Failure& f);

[[noreturn]] inline void unsupported(const std::string& what) { throw Failure{1, what, 0}; }
[[noreturn]] inline void runtimeError(const std::string& what) { throw Failure{3, what, 0}; }

// Runs f and turns how it ended into the layer's result: 0, or the code of
// the Failure it threw with err (and *engineCode) set; a tsql::Error thrown
// outside the parser is an unsupported construct (1).
template <class F>
int asResult(F&& f, std::string& err, int* engineCode) {
    if (engineCode) *engineCode = 0;
    try {
        f();
        return 0;
    } catch (const Failure& x) {
        err = x.msg;
        if (engineCode) *engineCode = x.engineCode;
        return x.code;
    } catch (const Error& e) {
        err = e.what();
        return 1;
    }
}

struct Decl {
    std::string key;   // variable name, lower case
    std::string type;  // upper case, "NVARCHAR(255)"
    std::string init;  // SELECT of the initial value, or empty
    // init compiled, as Node::arithmetic and Node::built (shared: a Decl is copied).
    std::shared_ptr<const IntegerExpression> arithmetic;
    std::shared_ptr<const ValueExpression> built;
    bool table = false;
    bool varcharValue = false;  // init is such a value (Node::varcharValue)
    int slot = -1;  // a scalar variable's program slot (Node::slot)
    // The longest text a scalar variable of type keeps as it is assigned
    // (detail::textKeptUpTo), worked out when compiled; -2 when it was not.
    int64_t keptUpTo = -2;
    int whole = 0;  // 32 or 64 for an int or bigint variable (Var::whole)
    std::string columns;  // table variables: SQLite column definitions "(...)"
    std::vector<std::pair<std::string, std::string>> castColumns;
};

struct ExecArg {
    std::string param;  // @name = ..., lower case, or empty
    std::string sql;    // SELECT of the value; empty for DEFAULT
    std::string outVar; // @var OUTPUT
};

struct Node {
    enum Kind {
        Block, If, While, Sql, Declare, DeclareCursor, SetVar, Nop, Exec, InsertExec, Open, Fetch,
        Close, Deallocate, Break, Continue, Return, Merge, BeginTran, CommitTran, RollbackTran, Throw, CreateFunction,
        CreateProcedure, Try, SaveTran, Raiserror, SetXactAbort, Print
    } kind = Nop;
    // The statement's line in the batch or body (1 first), for ERROR_LINE().
    int line = 0;
    std::vector<std::unique_ptr<Node>> kids;
    std::unique_ptr<Node> a, c;
    std::string sql;        // condition / value SELECT
    // SET @v = <whole number> in a batch compiled with its constants apart
    // (compile's literals): the index of the run's value; -1 otherwise.
    int literal = -1;
    // sql compiled once when it is whole-number arithmetic on variables
    // (IF, WHILE, SET, RETURN): evaluated without a statement where it can be.
    std::unique_ptr<const IntegerExpression> arithmetic;
    // Otherwise, sql compiled once when it builds a text from variables and
    // literals or asks whether one is NULL (SET, IF, WHILE, RETURN).
    std::unique_ptr<const ValueExpression> built;
    // A data statement that is a SELECT without FROM handing its one row
    // on, each item a value ValueExpression reads: the row made without a
    // statement where every item can be worked out.
    std::unique_ptr<const ValueExpression::Row> row;
    Translation tr;         // data statements
    std::string createsTemp;  // CREATE TABLE #t: the translated name
    std::vector<Decl> decls;
    std::string name;       // variable, cursor, procedure, transaction or savepoint
    std::string op;         // SET @v op= expr
    // SET @v = x, x a literal '...' or a varchar, char or text variable: a
    // text that does not convert to @v's type is named "the varchar value".
    bool varcharValue = false;
    std::vector<ExecArg> args;
    std::string returnVar;  // EXEC @rc = proc
    std::string nameVarSql; // EXEC @procName ...: the variable holding the procedure's name
    std::vector<std::string> intoVars;
    // Slots: each variable name of a program has a number, so that a runner
    // finds a variable it has found once without looking its name up again.
    // slot is SET's variable, intoSlots FETCH's; -1 where there is none.
    int slot = -1;
    std::vector<int> intoSlots;
    // Slots of the layer's own whole-number values in compiled arithmetic.
    static constexpr int kFetchStatusSlot = -2, kRowcountSlot = -3;
    // Whether the node may run while a put-off check of its procedure's
    // definition is pending (Runner::run): its statements go through
    // prepare, which settles the check before any that is not a pure read.
    // Worked out when compiled.
    bool beforeCheck = false;
    // DECLARE CURSOR: the open may leave its rows on its statement and read
    // them as they are fetched (see readsWithoutFailing): no row after the
    // first can fail, so the open still shows every failure.
    bool streams = false;
    std::string target;     // INSERT ... EXEC target table
    std::string targetCols;
    std::string params, returns, body;  // CREATE FUNCTION, CREATE PROCEDURE
    // MERGE
    std::string mergeSource, mergeTarget, mergeTargetAlias, mergeSourceAlias, mergeOn;
    struct When {
        int kind;  // 0 matched update, 1 matched delete, 2 not matched insert
        std::string cond, set, cols, values;
    };
    std::vector<When> whens;
};

struct Program {
    std::vector<Token> toks;
    std::unique_ptr<Node> root;
    // Every variable the program declares or takes as a parameter, and every
    // one its SET, FETCH and compiled expressions name, has a slot: a runner
    // keeps the program's variables in an array by slot, made when it
    // begins, so that neither a DECLARE nor a read or an assignment looks a
    // name up or allocates. The parameters come first, in their order.
    int slots = 0;  // variable names numbered (Node::slot)
    std::unordered_map<std::string, int> slotOf;
    // The slot of a variable name (lower case, without '@'); -1 for a name
    // the program does not know (a batch's parameters, the layer's own).
    int slotFor(const std::string& key) const {
        auto it = slotOf.find(key);
        return it == slotOf.end() ? -1 : it->second;
    }
    // The last statement of the program's own block when it is a SELECT that
    // hands its rows on, reads without failing and is followed only by
    // statements that do nothing (SET NOCOUNT and the like): its rows can be
    // read by the caller after the program has ended. Null otherwise.
    const Node* tail = nullptr;
    // A run of it as a batch (or a procedure's body called from outside
    // one) had main's schema version read by a table look-up: the next runs
    // read it along with their first statement (Runner::stepFresh). Learnt
    // by any connection for all: a hint, right or wrong only in exchanges.
    mutable std::atomic<bool> readsMainVersion{false};
};

// True for a translated SELECT whose later rows cannot fail: it calls no
// function (the layer's own raise errors on a row; SQLite's on overflow) but
// the compared number, which answers every value, and uses no operator that
// is one (LIKE and the like). What it may still meet
// on a later row is what any read may meet (a full disk, a broken file).
bool readsWithoutFailing(const std::string& sql);
// True for a translated SELECT that calls no function but the layer's own
// that compute from their arguments alone (detail::computesOnly): it may
// fail on a row, but stepping it reads and changes nothing outside it.
bool readsLeavingNoTrace(const std::string& sql);

// Compiles a batch, or a procedure body with its parameter list; compiled
// programs are kept by text. Throws Failure (code 1) on a syntax error or an
// unsupported construct. With literals, a batch's whole-number constants
// that are the entire value of a SET of a variable ("SET @id = 42", as a
// binding formats its values) are taken out of the program: their values go
// to literals (Node::literal indexes them), and batches that differ only in
// them share one program, kept by the text without them.
std::shared_ptr<const Program> compile(const std::string& text, const std::string& params = std::string(),
                                       std::vector<int64_t>* literals = nullptr);

}  // namespace batch
}  // namespace tsql
