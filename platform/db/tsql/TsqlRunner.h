// The batch runner: walks a compiled program (TsqlProgram.h) over one
// connection, holding the scope's variables, table variables, #temp tables,
// cursors and transaction savepoints. One Runner is one scope: a batch, a
// procedure call or a function call; it is used by one thread. Internal.
#pragma once
#include "db/tsql/HoistedCalls.h"
#include "db/tsql/StatementCache.h"
#include "db/tsql/TsqlProgram.h"
#include "db/tsql/TsqlSession.h"
#include "db/tsql/TsqlValue.h"


#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tsql {
namespace batch {

struct Var {
    Var() = default;
    Var(std::string t, Value value) : type(std::move(t)), v(std::move(value)), whole(wholeOf(type)) {}
    // What whole is for a variable of type.
    static int wholeOf(std::string_view type) {  // compared by length first, inline
        return type == "BIGINT" ? 64 : (type == "INT" || type == "INTEGER") ? 32 : 0;
    }
    // Made (again) by a DECLARE, in place: NULL, with what its compiled
    // declaration knows.
    void declare(const Decl& d) {
        type = d.type;
        v = Value();
        whole = d.whole;
        keptUpTo = d.keptUpTo;
        decl = &d;
        live = true;
    }
    std::string type;
    Value v;
    // 32 or 64 for int and bigint variables: an integer that fits is
    // assigned as it is, without reading the type's name (0 otherwise).
    int whole = 0;
    // The longest text, in bytes, assigned as it is (see textKeptUpTo);
    // kNotAsked until the first text.
    static constexpr int64_t kNotAsked = -2;
    int64_t keptUpTo = kNotAsked;
    // The DECLARE that made it (null for a parameter): run again, in a
    // loop, it declares nothing new.
    const Decl* decl = nullptr;
    // A program slot's variable exists once declared or given (see VarStore).
    bool live = false;
};

// A scope's scalar variables. Those of the program's names (Program::slotOf:
// its parameters and every variable it declares) sit in an array by slot,
// all made when the scope begins, so declaring, reading or assigning one
// through its slot neither looks a name up nor allocates; a name the
// program has no slot for (a batch's parameters) goes to a map. Nothing is
// ever removed: a variable's address stays valid as long as the scope.
class VarStore {
public:
    VarStore() = default;
    VarStore(const VarStore&) = delete;
    VarStore& operator=(const VarStore&) = delete;
    ~VarStore() { giveBack(); }
    // The program whose slots the variables take; before any is set. With
    // kept (a procedure plan's), the slots are those of the array the last
    // scope of that plan gave back, so that a call makes none; the array
    // goes back there, its variables undeclared, when the scope ends.
    void useProgram(const Program& p, std::vector<Var>* kept = nullptr) {
        giveBack();
        prog_ = &p;
        if (kept) {
            slotted_.swap(*kept);  // empty while a scope further out of the same plan holds it
            kept_ = kept;
        }
        slotted_.resize(static_cast<size_t>(p.slots));
    }
    // The variable of a slot named key, or null while it is not declared;
    // a slot past the program's (a plan's own) is looked up by name.
    Var* atSlot(int slot, const std::string& key) {
        if (slot >= 0 && static_cast<size_t>(slot) < slotted_.size()) {
            Var& v = slotted_[static_cast<size_t>(slot)];
            return v.live ? &v : nullptr;
        }
        return find(key);
    }
    Var* find(const std::string& key) {
        if (prog_) {
            const int slot = prog_->slotFor(key);
            if (slot >= 0) return atSlot(slot, key);
        }
        if (more_.empty()) return nullptr;
        auto it = more_.find(key);
        return it == more_.end() ? nullptr : &it->second;
    }
    // Where the variable of a slot named key is kept, declared or not.
    Var& place(int slot, const std::string& key) {
        if (slot >= 0 && static_cast<size_t>(slot) < slotted_.size()) return slotted_[static_cast<size_t>(slot)];
        return more_[key];
    }
    // Makes key a variable of type holding v, replacing one of that name.
    void set(const std::string& key, const std::string& type, Value v) {
        Var& var = place(prog_ ? prog_->slotFor(key) : -1, key);
        var = Var(type, std::move(v));
        var.live = true;
    }
    // The same for a variable of the program's whose slot and whole (see
    // Var::whole) the caller knows: made where it is, without a look-up.
    void set(int slot, const std::string& key, const std::string& type, int whole, Value&& v) {
        Var& var = place(slot, key);
        var.type = type;
        var.v = std::move(v);
        var.whole = whole;
        var.keptUpTo = Var::kNotAsked;
        var.decl = nullptr;
        var.live = true;
    }

private:
    // Gives the array taken with useProgram back, every variable in it
    // undeclared and holding no value of the scope: a slot's other fields
    // are all set again when it is next declared or given.
    void giveBack() {
        if (!kept_) return;
        for (Var& v : slotted_) {
            v.live = false;
            v.v = Value();
        }
        kept_->swap(slotted_);
        kept_ = nullptr;
    }
    const Program* prog_ = nullptr;
    std::vector<Var> slotted_;
    std::vector<Var>* kept_ = nullptr;
    std::map<std::string, Var> more_;
};

// What the calls of one procedure keep on one connection: the definition
// they run (the catalog's texts and what the catalogue made of them) and,
// for each SQL text of its program, the statement prepared for it on this
// connection with how each of its parameters is bound. A call takes its
// statements from here instead of the connection's cache; a statement in use
// (the procedure reached again while one of its statements runs) is not lent
// twice. The engine prepares a kept statement again by itself after a schema
// change; the plan goes when the definition changes (StatementCache::Definition).
// A statement of the plan may also be lent on past the call (a procedure's
// last result read as it is fetched, see runProcedure): the holder keeps the
// plan alive until it gives the statement back.
struct Plan : StatementLender, std::enable_shared_from_this<Plan> {
    Plan(DbConnection* db, std::string params, std::string body, std::shared_ptr<const void> code, const Program& prog);
    ~Plan() override;
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;

    struct Bind {
        int index;            // of the parameter in the statement
        std::string key;      // the variable's name, lower case, without '@'
        std::string written;  // as the statement writes it
        int slot;             // the runner's slot for it (numbered after the program's own)
        bool layer;           // @tsql_...: possibly one of the layer's own values
    };
    struct Statement {
        krdb::engine::Statement* st = nullptr;  // prepared on first use, owned
        bool busy = false;
        // Only reads, and calls no function but those that compute from
        // their arguments alone: stepping it leaves no trace outside the
        // statement (see DeferredCheck), whether or not a row fails.
        bool pureRead = false;
        std::vector<Bind> binds;
        // Whether the statement on a row holds the main database's read (it
        // read a table of main), as learnt at a first step on no open
        // transaction: only what the statement itself opened is open then,
        // which is fixed by its program until SQLite prepares it again
        // (preparedAs: its count of such preparations when learnt). -1: not learnt.
        int mainHeldOnRow = -1;
        int preparedAs = 0;
    };
    // The statement kept for a text of the program (by its address), or null
    // for any other text.
    Statement* find(const std::string& sql) {
        auto it = statements_.find(&sql);
        return it == statements_.end() ? nullptr : &it->second;
    }
    // Prepares s for sql and works out its bindings; the engine's code.
    int prepare(Statement& s, const std::string& sql);
    // Takes back a statement lent on (reset, its values cleared).
    void giveBack(krdb::engine::Statement* st) override;

    DbConnection* const db;
    const std::string params, body;
    const std::shared_ptr<const void> code;  // the catalogue's parsed definition
    // The variables' array of the last call that ended, emptied: the next
    // call makes its variables in it (Runner::useProgram).
    std::vector<Var> slots;
    // The connection's session, once a call asked for it (it outlives the
    // plans, which go with the connection's statement cache).
    Session* session = nullptr;
    // A body that is one SELECT handing its rows on runs without a runner
    // (runSingleSelect) once its statement is prepared and known to read
    // leaving no trace and to bind the procedure's parameters alone:
    // singleArgs then holds, for each of its binds, the parameter's index.
    // singleState: -1 not worked out yet, 0 the body runs as any other, 1 alone.
    int singleState = -1;
    Statement* single = nullptr;
    std::vector<int> singleArgs;

private:
    std::unordered_map<const std::string*, Statement> statements_;
    const Program& prog_;  // kept alive by code
    // Names the program has no slot for, numbered after its own.
    std::unordered_map<std::string, int> slots_;
    int nextSlot_;
};

// A statement prepared for one use, taken from the connection's cache
// (prepareCached) and given back to it, or lent by a plan or as the
// connection's read opener and given back when done.
class StmtHandle {
public:
    StmtHandle() = default;
    ~StmtHandle() { reset(); }
    StmtHandle(const StmtHandle&) = delete;
    StmtHandle& operator=(const StmtHandle&) = delete;
    Statement* get() const { return st_; }
    // The plan's statement lent, or null.
    Plan::Statement* planned() const { return planned_; }
    // Prepares sql for this use alone; the engine's code.
    int prepareOwn(DbConnection* db, const std::string& sql) {
        reset();
        std::unique_ptr<Statement> own;
        const int rc = db->prepare(sql, own);
        st_ = own.release();
        return rc;
    }
    int prepareCached(DbConnection* db, const std::string& sql) {
        int rc = cached_.prepare(db, sql);
        st_ = cached_.get();
        return rc;
    }
    void borrow(Plan& p, Plan::Statement& s) {
        reset();
        s.busy = true;
        plan_ = &p;
        planned_ = &s;
        st_ = s.st;
    }
    void borrowReadOpener(StatementCache& cache, Statement* st) {
        reset();
        opener_ = &cache;
        st_ = st;
    }
    // The statement lent by a plan was given numbers (or NULLs) alone: they
    // hold nothing, and every later use binds each parameter again before
    // it steps, so they need not be cleared.
    void boundNumbersOnly() { numbersOnly_ = true; }
    void reset() {
        if (planned_) {
            st_->reset();
            if (!numbersOnly_) st_->clearBindings();  // no text of this call stays with the statement
            planned_->busy = false;
            planned_ = nullptr;
            plan_ = nullptr;
        } else if (opener_) {
            opener_->giveBackReadOpener();
            opener_ = nullptr;
        } else if (cached_) {
            cached_.reset();
        } else if (st_) {
            delete st_;
        }
        st_ = nullptr;
        numbersOnly_ = false;
    }
    // Hands a statement of the cache or of a plan over (to be given back by
    // its new owner, a plan's with the plan kept alive meanwhile); false, and
    // nothing handed over, for one prepared for this use.
    bool handOver(CachedStatement& to) {
        if (planned_) {
            to.lend(plan_->shared_from_this(), st_);  // still busy: the plan lends it to no one else
            planned_ = nullptr;
            plan_ = nullptr;
            st_ = nullptr;
            return true;
        }
        if (!cached_) return false;
        to = std::move(cached_);
        st_ = nullptr;
        return true;
    }

private:
    CachedStatement cached_;
    Plan* plan_ = nullptr;
    Plan::Statement* planned_ = nullptr;
    StatementCache* opener_ = nullptr;
    Statement* st_ = nullptr;
    bool numbersOnly_ = false;
};

// The check that a kept plan's definition is current, put off by a call on no
// transaction (on a server also in one that wrote nothing) until the body's
// first statement has stepped: that step opens
// the read the check reads in, instead of a statement of its own (see
// runProcedure). Until the check is settled the call leaves no trace outside
// its runner (only reads that call no function but the layer's computing
// ones run), so a call whose
// definition turns out changed is run again from its start.
class DeferredCheck {
public:
    virtual ~DeferredCheck() = default;
    // Whether the definition is current. holdsRead: read inside the read
    // transaction open now (the first statement's); otherwise inside one
    // opened for the check alone, where a changed data version is only
    // borne when the call has read no table so far (independent).
    virtual bool confirm(bool holdsRead, bool independent) = 0;
    // The same before anything else reaches the database: the read opened
    // for the check is kept in *held for the statement that follows.
    virtual bool beforeStatement(StmtHandle*& held) = 0;
    // The first step of the first statement (one that only reads), which
    // the check is settled after: the check's own read may go along in the
    // same exchange (Statement::stepThenRead). mainToo: the batch's read of
    // main's schema version is to go along too (Runner::stepFresh), handed
    // to the session (detail::noteMainVersion) when it came back. ahead: a
    // read of the flow's next statement sent along after the check's own
    // (Runner::readAhead), or null.
    virtual int firstStep(Statement& st, bool mainToo, Statement* ahead = nullptr) {
        (void)mainToo;
        return ahead ? st.stepThenRead(*ahead) : st.step();
    }
};

// Thrown by a runner whose put-off check found the definition changed.
struct StaleDefinition {};

// Thrown from the first step of the statement a write was held for
// (Runner::holdWrite) when that write failed: the statement did not run,
// the write is undone, and owner's block raises the write's failure at the
// write's place (Runner::runBlock).
struct WriteFailedAhead {
    const void* owner;
    Failure failure;
};

// The failure the connection's last error is, in the server's words; atStep:
// it came from a step (the layer's own functions fail there as runtime errors).
Failure failureOf(DbConnection* db, bool atStep);

// Settles a put-off check after the first step (rc) of the first statement,
// h's, which only reads: a failed step's failure is taken before the check
// reads on the connection. Throws StaleDefinition, or the step's Failure.
void confirmAfterFirstStep(DbConnection* db, DeferredCheck& c, int rc, const StmtHandle& h);

// The rows of st, stepped once (rc the code of that step), appended to a
// flat result as they are, written over its kept cells, with the columns'
// names when out takes them; the row count. A failing step throws its
// Failure with out as it was (a statement that fails on a later row
// delivers none of its rows).
int64_t rowsInto(DbConnection* db, Statement* st, int rc, ResultSet& out);
// The rows a statement added to out, taken out again unless it is done:
// a statement that fails on a later row delivers none of its rows.
struct RowsUndo {
    ResultSet& out;
    size_t before;
    bool done = false;
    ~RowsUndo() {
        if (!done) out.truncate(before);
    }
};

// Runs the body of plan when it is one SELECT handing its rows to a flat out
// (Plan::single, singleState 1) as a runner would, with args the values of
// the procedure's parameters by index: the statement bound, stepped, a
// pending check settled after its first step (check is then null), its rows
// read into out, heldRead (the catalog's read, when held) released after them.
// With rest (the SELECT is the program's tail) its rows are left on the
// statement, lent on in rest, as Runner::leaveRows leaves them.
// Throws Failure or StaleDefinition as the runner does.
void runSingleSelect(DbConnection* db, Plan& plan, const Value* args, ResultSet& out, DeferredCheck*& check,
                     StmtHandle* heldRead, CachedStatement* rest);

struct Cursor {
    const Node* decl = nullptr;
    bool open = false;
    std::vector<std::string> names;
    // The rows read at the open, one after another (names.size() values
    // each), in blocks: no allocation per row, and no copying as they grow.
    std::deque<Value> cells;
    size_t rowCount() const { return names.empty() ? 0 : cells.size() / names.size(); }
    const Value& cell(size_t row, size_t col) const { return cells[row * names.size() + col]; }
    size_t pos = 0;
    bool byRowid = false;        // rowids[i] is the rowid of rows[i] (see the parser's followChanges)
    std::deque<int64_t> rowids;
    int64_t changesAtOpen = 0;  // the connection's change count when it was opened
    // A cursor that streams (Node::streams) keeps its rows on the open's
    // statement while nothing changes on the connection, and reads them as
    // they are fetched; cells then stay empty. Before anything may change,
    // the rest is read into cells (Runner::keepStreamedRows), so the rows
    // fetched are the open's either way. ahead: the statement holds the
    // next row; withRowids: its last column is the row's rowid.
    StmtHandle stream;
    bool ahead = false;
    bool withRowids = false;
    // Rows named by the table's key (kCursorKey): the statement that reads
    // one row again, with the key written in; empty: the declaration's.
    std::string again;
};

// What the server keeps of errors while one batch (or a procedure called on
// its own, execProcedure) runs on this thread, the scopes it calls
// included: the first error that ended a statement only, reported when the
// batch ends (the batch goes on after it), and the TRY blocks being run (an
// error inside one goes to its CATCH block). Made by runBatch and
// execProcedure, and made empty for a function's body (runs: false),
// whose every error ends the calling statement; without one (a function's
// body) every error ends the scope as it always did.
class BatchErrors {
public:
    explicit BatchErrors(bool runs = true);
    ~BatchErrors();
    BatchErrors(const BatchErrors&) = delete;
    BatchErrors& operator=(const BatchErrors&) = delete;
    // The one of this thread's batch, or null.
    static BatchErrors* current();
    // No batch ran on this thread when this one began (one a function's
    // body runs is inside another): only then does it end the transaction.
    bool outermost() const { return depth_ == 1; }
    bool reported = false;
    Failure first{0, std::string(), 0};
    int tries = 0;

private:
    BatchErrors* prev_;
    int depth_;
};

// The layer's transaction state (Session::trancount ...) brought in line
// with the connection before a batch: a transaction the library's own
// committed or rolled back around the layer's took the layer's with it.
void syncTransaction(DbConnection* db);
// How a batch (or a procedure called on its own) ends, as the server ends
// it: a failure that ended it (escaped, null when none) rolls the layer's
// transaction back unless THROW or RAISERROR raised it; a transaction an
// error made uncommittable is rolled back (error 3998 when nothing else
// failed); otherwise an open transaction stays for the next batch. Returns
// the result code (0, or the escaped failure's, or the first reported
// one's) with err and engineCode set.
int endBatch(DbConnection* db, const Failure* escaped, const BatchErrors& errors, std::string& err, int* engineCode);
// Rolls the layer's whole transaction back (nothing when none is open).
void rollbackLayerTransaction(DbConnection* db);

// A call of the routine a procedure's body became on the engine
// (Dialect::procedureRoutine), worked out with its definition.
struct RoutineCall {
    std::string sql;     // Dialect::procedureCall
    std::string digest;  // the definition's (detail::definitionDigest)
    std::vector<int> slots;  // each parameter's program slot, in order
    std::vector<std::string> keys;  // and its key
    std::vector<size_t> outputs;  // the OUTPUT parameters, by their index
};

class Runner {
public:
    // parent: the calling scope (a procedure's caller), whose #temp tables
    // this scope sees.
    Runner(DbConnection* db, ResultSet& out, int depth, const Runner* parent = nullptr);

    ~Runner();

    // The plan whose statements this scope's program texts run on (a
    // procedure's), or null: every statement then comes from the connection's cache.
    void usePlan(Plan* p) { plan_ = p; }

    // Keeps h (a statement on its row) open until the first statement has
    // read, or until a statement that may write is about to run.
    void holdRead(StmtHandle* h) { heldRead_ = h; }
    void releaseHeldRead();

    // A put-off check of the definition (runProcedure): settled after the
    // first step of the first statement that only reads, or before anything
    // else reaches the database, whichever comes first.
    void checkLater(DeferredCheck* c) { check_ = c; }
    bool checkPending() const { return check_ != nullptr; }
    // Settles a pending check when nothing of the call was read (the call
    // ends, or fails before any statement stepped). Throws StaleDefinition.
    void settleCheckUnread();

    // The program this scope runs: its variables get their places by slot
    // (in kept, a plan's array, see VarStore::useProgram). Called before any
    // variable is set.
    void useProgram(const Program& p, std::vector<Var>* kept = nullptr) {
        vars_.useProgram(p, kept);
        program_ = &p;
    }

    void setVar(const std::string& key, const std::string& type, Value v) { vars_.set(key, type, std::move(v)); }
    // A parameter of the program, by its slot (see VarStore::set).
    void setVar(int slot, const std::string& key, const std::string& type, int whole, Value&& v) {
        vars_.set(slot, key, type, whole, std::move(v));
    }
    // The values of the program's lifted constants (Node::literal), owned by the caller.
    void useLiterals(const std::vector<int64_t>* literals) { literals_ = literals; }

    // When the program's tail statement (Program::tail) runs and this scope
    // leaves nothing to undo after it (no savepoint, no table of its own to
    // drop), its result is left on its statement in rest instead of being
    // read into the result set (see runBatch).
    void leaveTail(const Node* tail, CachedStatement* rest) {
        tail_ = tail;
        rest_ = rest;
    }

    enum Flow { Normal, Break, Continue, Return };

    Flow run(const Node& n);
    // Runs a procedure's body as the routine the engine holds, in one
    // statement, with the resources it claims before its first change
    // (routineClaims): its rows go to the result, its RETURN value,
    // @@ROWCOUNT and OUTPUT parameters to this scope as the body would
    // leave them. Throws the statement's Failure. verdict, where given:
    // the transaction's COMMIT goes behind the call, unless its return
    // code or the last value of the answer's column so named (none where
    // empty) is not 0 (Dialect::procedureCall); such a call runs again
    // without it.
    void callRoutine(const RoutineCall& call, const std::vector<std::string>& claims,
                     const std::optional<std::string>& verdict = std::nullopt);
    // The resources a body's sp_getapplock calls at its top (nodes of this
    // scope's program) name, for its routine to claim: each noted as a
    // claim of the transaction and ordered ahead of the snapshot where
    // found contended (none outside a transaction, as sp_getapplock claims
    // nothing there).
    std::vector<std::string> routineClaims(const std::vector<const Node*>& claims);

    const Value& returnValue() const { return returnValue_; }
    void setProcName(const std::string& name) { procName_ = name; }
    // @@ROWCOUNT as the scope's last statement left it.
    int64_t rowcount() const { return rowcount_; }
    // @@TRANCOUNT: the layer's transaction's nesting, and one for a
    // transaction the library opened on the connection around it.
    int tranCount();
    int procDepth() const { return depth_; }
    const Runner* parent() const { return parent_; }
    Var* findVar(const std::string& key);

private:
    DbConnection* db_;
    Plan* plan_ = nullptr;
    StmtHandle* heldRead_ = nullptr;
    DeferredCheck* check_ = nullptr;
    // Settles a pending check before a statement that is not a pure read
    // (or anything else that reaches the database) runs.
    void settleCheck();
    // One statement (any node but a block); run catches its failures.
    Flow runStatement(const Node& n);
    // run for the nodes it does not run itself (kept out of line: its
    // frame is what run's own would otherwise be).
    [[gnu::noinline]] Flow runOther(const Node& n);
    // A statement n failed with x: @@ERROR, ERROR_LINE() and the number
    // noted; the failure thrown on unless the server ends the statement
    // alone (outside any TRY), which is then noted for the batch's result.
    [[gnu::noinline]] Flow failed(const Node& n, Failure& x);
    // BEGIN TRY ... END TRY BEGIN CATCH ... END CATCH.
    [[gnu::noinline]] Flow tryCatch(const Node& n);
    // The transaction statements.
    void beginTran(const Node& n);
    void commitTran();
    void rollbackTran(const Node& n);
    void saveTran(const Node& n);
    void raiserror(const Node& n);
    // The procedure this scope runs (empty for a batch).
    std::string procName_;
    // The error the innermost CATCH block running caught (this scope's, or
    // a calling scope's), or null outside any.
    const Failure* caught() const;
    const Failure* caught_ = nullptr;
    // @@ERROR: the number of the error the last statement met, 0 when none.
    int error_ = 0;
    // Settles it after the first step (rc) of the first statement, h's; a
    // failed step's failure is taken before the check reads on the connection.
    void confirmFirstStep(int rc, const StmtHandle& h);
    // The first step of a statement the scope runs: with along (a read of
    // the connection, see Statement::stepThenRead) sent with it; through a
    // pending check (see DeferredCheck::firstStep); and, where this scope
    // began the batch, its program's earlier runs had main's schema version
    // read by a look-up and the batch has not read it yet, with that read
    // along too, handed to the session once it came back.
    int stepFresh(Statement& st, Statement* along = nullptr);
    // Read ahead: the statement the flow runs next, when it is a read whose
    // rows only go into variables (SELECT @v = ... FROM) or an IF's or
    // WHILE's query condition, kept prepared by the plan, reading leaving no
    // trace, calling nothing before it and with every input bound now. It
    // goes with the exchange of the statement about to run (after it, so it
    // sees what that one wrote), once per statement; its rows stand for its
    // own step only when the flow reaches it with the same values and
    // nothing reached the server in between (the driver's preload), else it
    // runs then as it would have. A read sent ahead that fails fails
    // nothing: it runs again at its own step, if the flow reaches it. Null
    // where none goes (an engine that does not carry reads along, nothing
    // that qualifies). running: the statement it is to go with.
    Statement* readAhead(const Statement& running);
    // Whether the value reader reads a SELECT of one value without FROM
    // (sql), so that it may run no statement.
    bool worksOutHere(const std::string& sql);
    // The statement after the one running in its block (no-ops passed
    // over), or null: what readAhead looks at, taken by it.
    const Node* following_ = nullptr;
    // The statement last read ahead, bound with this scope's values: its
    // values and rows dropped when the scope ends unless the flow took it.
    Plan::Statement* ahead_ = nullptr;
    Statement* aheadSt_ = nullptr;
    void dropAhead();
    // A block's statements in order, each knowing the one after it.
    // nops: a statement that does nothing is passed over (not run).
    Flow runBlock(const Node& n, bool nops);
    // Write with the next: a change whose outcome nothing reads before the
    // next statement (no OUTPUT, no steps of the layer's around it, no
    // identity; the next statement, a data statement the plan holds
    // prepared that needs an exchange, reads neither @@ROWCOUNT nor
    // @@ERROR and calls nothing before it) is bound here and held, inside
    // an open transaction, to go in front of the next statement's exchange
    // (Statement::stepAfterWrite), each in a savepoint wrap of its own.
    // Should it fail, the next statement has not run and the write is
    // undone; its failure is then raised at its own place, with all that
    // follows from it there (@@ERROR, TRY...CATCH, the end of the batch),
    // and the next statement runs again only if the flow reaches it. True
    // when w is held (index: its place in the block).
    bool holdWrite(const Node& w, const Node* next);
    // Runs the write held now, alone (something else reaches the
    // connection first); a failure is thrown as WriteFailedAhead.
    void sendHeldWrite();
    // The first step of st with the write held in front (see holdWrite).
    int stepAfterHeldWrite(Statement& st, Statement* const* reads, size_t n);
    StmtHandle writeAhead_;
    ResultSet& out_;
    const std::vector<int64_t>* literals_ = nullptr;
    int depth_;
    // The number in the names of the temporary tables this scope makes,
    // unique in the process; taken from the process-wide counter on the
    // first name (id()), so that a scope that makes none (a lookup's
    // procedure call) writes nothing other threads' calls also write.
    int id_ = 0;
    int id();
    VarStore vars_;
    // What a scope makes beside its scalar variables: most scopes (a
    // lookup's procedure call) make none of it, so it is made on the first
    // need (scoped()) instead of with every scope.
    struct Scoped {
        std::map<std::string, std::string> tableVars;  // key -> SQLite table name
        // Table variables whose tables were taken from the connection's pool
        // (Session::tablePool), given back when the scope ends; the others are
        // this run's own, dropped then.
        std::map<std::string, PooledTable*> pooled;
        std::map<std::string, Cursor> cursors;
        std::vector<std::string> created;
        // #temp tables created by this procedure: lower-case quoted name ->
        // the SQLite name, so that a caller's table of the same name is hidden.
        std::map<std::string, std::string> temps;
        std::map<std::string, std::string> tableVarDefs;  // key -> column definitions
        // key -> the declaration that made it, for names a table variable took
        // (a scalar variable keeps its own, Var::decl, with no entry here).
        std::map<std::string, const Decl*> declaredBy;
        std::map<std::string, std::vector<std::pair<std::string, std::string>>> tableVarCasts;
    };
    std::unique_ptr<Scoped> scoped_;
    Scoped& scoped() {
        if (!scoped_) scoped_.reset(new Scoped);
        return *scoped_;
    }
    const Runner* parent_;
    Runner* outer_;  // the scope running on this thread when this one began
    // The declaration that made key last (null: none did).
    const Decl* lastDeclared(const std::string& key, const Var* var) const;
    bool hasScopeIdentity_ = false;
    int64_t scopeIdentity_ = 0;
    int64_t rowcount_ = 0;
    mutable Session* session_ = nullptr;  // the connection's session, once asked for
    Session* counted_ = nullptr;          // the session whose runners count this one
    // This scope began the batch (no runner ran on the connection before):
    // the session's count of main's schema version read by look-ups then.
    bool firstOfBatch_ = false;
    uint64_t mainReadsAtStart_ = 0;
    const Program* program_ = nullptr;
    Session& sess() const {
        if (!session_) {
            // A plan knows it from an earlier call: no look-up by connection.
            if (plan_ && plan_->session) {
                session_ = plan_->session;
            } else {
                session_ = &session(db_);
                if (plan_) plan_->session = session_;
            }
        }
        return *session_;
    }
    Value returnValue_ = Value::integer(0);
    Value cursorRid_;  // @tsql_cursor_rid: the row a cursor reads again
    const Node* tail_ = nullptr;
    CachedStatement* rest_ = nullptr;
    // Runs the tail's SELECT and leaves its rows in rest_; false (nothing
    // run) when the scope has something left to undo.
    bool leaveRows(const Translation& tr);

    [[noreturn]] void engineFailure(bool atStep);
    Failure failureNow(bool atStep) const;

    // Table variables and procedure-scoped #temp tables under their SQLite
    // names: this scope's table variables, then the #temp tables of this
    // scope and of its callers (the innermost one wins).
    // While an ended session's #temp tables are kept hidden on the
    // connection, a text that names a session-level #temp table may name
    // one of them: it is renamed so that it names no table.
    bool hasScopedTables() const;
    bool mayNameHidden(const std::string& sql) const;
    // perRun (when given) tells whether a name was replaced by one that is
    // this run's alone (a text never seen again).
    std::string withTableVars(const std::string& sql, bool* perRun = nullptr) const;

    // CREATE TABLE #t / SELECT ... INTO #t: at the top level of a batch the
    // table belongs to the connection's session; inside a procedure it is
    // the procedure's own, dropped when the procedure ends. createText is
    // the CREATE TABLE's text (null for SELECT ... INTO). True when a table
    // an ended session left hidden was shown again instead (the CREATE is
    // then not to be run).
    bool declareTemp(const std::string& quoted, const std::string* createText = nullptr);

    // A free pooled table for a table variable of these columns, taken
    // (busy) and emptied; create is set when its table is to be created
    // (new, or gone with a rolled-back transaction). Null when the pool is
    // full of tables in use: the variable then gets a table of its own.
    PooledTable* takePooled(const std::string& key, const std::string& columns, bool& create);
    void givePooledBack();

    // Date, time and fixed-length character columns hold the server's
    // values: what is written into them is converted (and checked) as CAST
    // to the column's type does.
    void castOnWrite(const std::string& table, const std::vector<std::pair<std::string, std::string>>& cols);

    struct SavedTable {
        std::vector<std::pair<std::string, std::string>> casts;
        std::string name, columns;
        std::vector<std::vector<Value>> rows;
        Value identity;
    };

    std::vector<SavedTable> saveTableVars();

    void restoreTableVars(const std::vector<SavedTable>& saved);

    // readFirst: the caller confirms a pending check after the first step
    // (query, leaveRows); a statement that is not a pure read settles it first.
    void prepare(const std::string& sql, StmtHandle& h, bool readFirst = false);
    // prepare from the plan; false when the plan has no statement free for sql.
    bool preparePlanned(const std::string& sql, StmtHandle& h, bool readFirst);

    // Binds the value of one of the layer's own parameters (@@ROWCOUNT and
    // the like, translated to @tsql_...); false when key names none of them.
    bool bindLayerValue(Statement* st, int i, const std::string& key);
    // The value of one of the layer's own session values (@@ROWCOUNT,
    // @@FETCH_STATUS, @@TRANCOUNT, @@ERROR, @@IDENTITY, SCOPE_IDENTITY()) as
    // it would be bound now, for the value reader; null for any other key.
    // Each key has a place of its own, so that several read in one
    // expression stand side by side.
    const Value* layerValue(const std::string& key);
    Value layerValues_[13];

    void exec(const std::string& sql);

    // Runs sql and gives every row to f; returns the row count. The result's
    // columns are read once the statement has run: a kept statement that
    // the engine prepared again (another connection changed a table) has its new
    // columns only then. A failure is taken before the held read goes, whose
    // reset would clear it from the connection.
    template <class F>
    int64_t query(const std::string& sql, F&& f, std::vector<std::string>* names = nullptr) {
        std::vector<Value> row;  // f may take its values
        return eachRow(sql, [&](Statement* st, int cols) {
            row.clear();
            row.resize(static_cast<size_t>(cols));
            st->readRow(row.data(), row.size());
            f(row, st);
        }, names);
    }
    // The same with each row left on the statement for f(st, columns) to read.
    template <class F>
    int64_t eachRow(const std::string& sql, F&& f, std::vector<std::string>* names = nullptr) {
        Statement* along = along_;  // taken first: prepare may run statements of its own
        along_ = nullptr;
        StmtHandle h;
        prepare(sql, h, true);
        Statement* st = h.get();
        int rc = stepFresh(*st, along);
        if (check_) confirmFirstStep(rc, h);
        const int cols = st->columnCount();
        if (names) {
            names->reserve(names->size() + static_cast<size_t>(cols));
            for (int c = 0; c < cols; ++c) {
                const char* nm = st->columnName(c);
                names->push_back(nm ? nm : "");
            }
        }
        int64_t count = 0;
        for (; rc == krdb::engine::code::kRow; rc = st->step()) {
            f(st, cols);
            ++count;
        }
        if (rc != krdb::engine::code::kDone) engineFailure(true);
        releaseHeldRead();
        return count;
    }

    Value scalar(const std::string& sql);
    // SET @v = @v + ...: the rest appended to the variable's own text where
    // it is, instead of to a copy of it; false (the variable as it was) when
    // the value is to be worked out as any other.
    bool growInPlace(const Node& n);
    // A SELECT without FROM whose items are all worked out here: its one
    // row handed on as the statement would hand it (the names the engine
    // gives, @@ROWCOUNT 1); false, nothing done, when an item cannot be.
    bool rowHere(const ValueExpression::Row& row);
    // The value of a node's condition or value SELECT: from its compiled
    // arithmetic or text when that can answer, otherwise from the engine.
    Value scalarOf(const Node& n);
    Value scalarOf(const std::string& sql, const IntegerExpression* arithmetic, const ValueExpression* built);
    bool truthOf(const Node& n);
    static bool readInteger(void* runner, size_t index, int64_t& value);
    const IntegerExpression* evaluating_ = nullptr;  // the expression readInteger reads for
    static const Value* readValue(void* runner, size_t index);
    const ValueExpression* building_ = nullptr;  // the expression readValue reads for
    // dbo. calls worked out before their statement (HoistedCalls.h): sql as
    // it runs, each call made and its value kept in hoisted_ for the
    // statement's tsql_hoist_<n> variables.
    const std::string& withHoistedCalls(const std::string& sql);
    static const Value* readNamed(void* runner, size_t index);
    std::shared_ptr<const HoistedCalls> hoisting_;
    const ValueExpression* hoistedCall_ = nullptr;  // the call readNamed reads for
    std::vector<Value> hoisted_;
    // hoisting_'s text with the variables of number values typed as they
    // came (Dialect::typedVariable); hoisting_'s own when none is.
    const std::string& typedHoisted();
    std::string typedHoisted_;
    // SELECT @v = <value> without FROM: worked out here when the value
    // reader reads it, as SET is (no statement, no round trip, for a value
    // alone); false otherwise.
    bool assignedHere(const Translation& tr);
    // The one value of a SELECT of one item without FROM (sql), worked out
    // here when the value reader can: true with it in v; false, v as it
    // was, when the statement must run.
    bool workedOutHere(const std::string& sql, Value& v);

    bool truth(const std::string& sql);

    void assign(const std::string& key, const Value& v);
    // The same for a variable found through its slot (null: not declared).
    // varcharValue: v is of a character type without N (Node::varcharValue).
    void assign(Var* var, const std::string& key, const Value& v, bool varcharValue = false);
    void assign(Var* var, const std::string& key, Value&& v, bool varcharValue = false);
    // Whether v, a text, is what castTo to var's type would give.
    static bool keepsAsIs(Var* var, const Value& v);
    // The variable of a slot (Node::slot, or a plan's) named key, or null
    // while it is not declared; a slot past the program's is a name the
    // program does not know, looked up by name.
    Var* slotVar(int slot, const std::string& key) { return vars_.atSlot(slot, key); }
    // The cursor a FETCH found last, by the address of the name it was
    // asked for (a name in the program): a loop fetches from one cursor.
    const std::string* lastCursorName_ = nullptr;
    Cursor* lastCursor_ = nullptr;

    void declare(const Node& n);

    void appendRows(std::vector<std::string> names, std::vector<std::vector<Value>>&& rows, ResultSet& out);
    // Runs a SELECT whose rows go to a flat result set as they are (see
    // ResultSet::flat), written over its kept cells; the row count. A
    // failure leaves out as it was.
    int64_t queryInto(const std::string& sql, ResultSet& out);

    // Creates a temporary table for SELECT ... INTO with the column types of
    // the query (text columns take the server's collation).
    void selectInto(const Translation& tr);

    // Inserts rows into a table, several to a statement. Without a column
    // list the rows fill every column but an identity column (unless
    // allColumns), as INSERT does.
    void insertRows(const std::string& table, const std::string& cols, const std::vector<std::vector<Value>>& rows,
                    int ncols, bool allColumns = false);

    // After an insert into table: SCOPE_IDENTITY() and @@IDENTITY follow an
    // identity value generated here or by the engine's own identity.
    void noteInserted(const std::string& table, uint64_t generatedBefore);
    // The connection's identity read to send along with an insert into
    // table (Statement::stepThenRead) where the table has the engine's own
    // identity and asking for it after the insert would cost an exchange
    // (Connection::identityRead); null otherwise. The insert's identity
    // then comes back with it, and noteInserted asks for it at no cost.
    Statement* identityAlong(const std::string& table);
    // The read eachRow sends along with the first step of its statement.
    Statement* along_ = nullptr;

    // Statements a translation runs after its own, also when it failed.
    struct After {
        Runner* r;
        const std::vector<std::string>& sql;
        ~After() {
            for (const auto& s : sql) r->db_->exec(r->withTableVars(s).c_str());
        }
    };

    void sqlStatement(const Translation& tr);
    void sqlSteps(const Translation& tr);

    Cursor& cursor(const std::string& name);
    // Runs a cursor's SELECT sql for c (its names, then its rows); with
    // rowids the last column is each row's rowid, kept apart. Streaming, the
    // rows are left on c.stream from the first on; otherwise read into c's
    // cells. False when a row read has a rowid that is not a number (a
    // view), with the rows read anyway.
    bool readCursorRows(const std::string& sql, Cursor& c, bool rowids, bool streaming);
    // Reads the rows a cursor has left on its statement into its cells.
    void keepRest(Cursor& c);
    // FETCH from a cursor that streams; false when it no longer streams and
    // the row is to be taken from its kept rows.
    bool fetchStreamed(const Node& n, Cursor& c);
    // Before a statement that may change rows: every cursor that still
    // streams on this connection (this scope's, its callers', the scope
    // whose statement calls a function running this one) reads its rest first.
    void keepStreamedRows();

    void openCursor(const std::string& name);

    void fetch(const Node& n);

    void execProc(const Node& n, ResultSet& out, ResultSet*);
    // An EXEC's arguments worked out: by position, by name, and each
    // OUTPUT one's caller variable (param -> variable) where outs is given.
    void execArguments(const Node& n, std::vector<std::pair<std::string, Value>>& named,
                       std::vector<Value>& positional, std::map<std::string, std::string>* outs);
    // sp_getapplock's arguments checked; the resource named.
    std::string appLockResource(const std::vector<std::pair<std::string, Value>>& named,
                                const std::vector<Value>& positional);
    // sp_getapplock: the server's lock of a resource by name, held by the
    // transaction until it ends (Dialect::claimKey); its return value.
    Value getAppLock(const std::vector<std::pair<std::string, Value>>& named, const std::vector<Value>& positional);
    void insertExec(const Node& n);

    void merge(const Node& n);
    // sql (a MERGE clause's set list or values) with each binary value it
    // assigns to a column of table converted to the column's type.
    std::string typedAssignments(const std::string& sql, const std::string& table);
    // Runs a statement the layer makes of several of the engine's (a
    // MERGE's clauses, INSERT ... EXEC, a change with OUTPUT INTO) as the
    // server runs one: an error in any step undoes the earlier steps'
    // changes, and only those.
    template <class Steps>
    void atomically(Steps&& steps);
    // Whether the statement writes what a transaction holds (a table
    // variable's rows it does not): refused while the transaction is doomed.
    static bool writesLog(const Node& n);
};

// Runs a catalogued procedure: named or positional arguments, defaults,
// OUTPUT parameters copied back through outs (key -> value), the RETURN
// value through returnValue. depth counts the nesting (a batch is 0);
// caller is the calling scope, whose #temp tables the procedure sees. With
// rest, the body's last result may be left on its statement, as runBatch
// leaves a batch's; with rowcount, @@ROWCOUNT as the body left it. A body
// that ends with @@TRANCOUNT other than it began with fails with the
// server's error 266 once it has ended (its OUTPUT values and RETURN value
// given back first), its transaction left as it is. Throws Failure; returns 0.
int runProcedure(DbConnection* db, const std::string& rawName, const std::vector<std::pair<std::string, Value>>& named,
                 const std::vector<Value>& positional, ResultSet& out, std::map<std::string, Value>* outs,
                 Value* returnValue, int depth, const Runner* caller, CachedStatement* rest = nullptr,
                 int64_t* rowcount = nullptr);

}  // namespace batch
}  // namespace tsql
