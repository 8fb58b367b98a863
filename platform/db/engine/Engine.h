// The seam between the database layer and the engine underneath it: what
// the layer asks of a connection and of a prepared statement, the codes its
// answers carry, and the engine that opens connections. The layer (DBtran,
// DBtable, the T-SQL runner, the procedure catalogue) speaks only these
// types; an engine's own calls live in its folder (engine/sqlite/) alone.
//
// Codes: every call that can fail answers an int code. The numbers are the
// layer's own vocabulary, fixed here (an engine maps its failures onto
// them), and they are what DB_ERR_SQLITE_BASE + code has always reported,
// so a host that logged a code before reads the same number now.
//
// Cost: a statement is reached through one virtual call per call, so the
// hot loops use the calls that move a whole row (readRow, bindAll), never a
// call per value, and one engine object per prepared statement is made once
// at prepare time (the statement cache and the procedure plans keep it).
#pragma once
#include "db/engine/Values.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tsql {
class StatementCache;
}

namespace krdb {
namespace engine {

namespace code {
constexpr int kOk = 0;
constexpr int kError = 1;        // an error in the SQL or at run time (message on the connection)
constexpr int kInternal = 2;
constexpr int kPermission = 3;   // the database refused the session's role a right the statement needs
constexpr int kAbort = 4;        // a callback (a function of the dialect) stopped the statement
constexpr int kBusy = 5;         // the database stayed locked beyond the busy timeout
constexpr int kLocked = 6;       // a table of this connection is locked by another of its statements
constexpr int kNoMemory = 7;
constexpr int kReadOnly = 8;
constexpr int kInterrupt = 9;
constexpr int kIoError = 10;
constexpr int kCorrupt = 11;
constexpr int kCantOpen = 14;
constexpr int kSchema = 17;      // the schema changed under a prepared statement
constexpr int kTooBig = 18;
constexpr int kConstraint = 19;  // a constraint refused the change (kinds below)
constexpr int kMismatch = 20;
constexpr int kMisuse = 21;
constexpr int kRange = 25;       // a parameter index out of range
constexpr int kConnectionLost = 64;  // the connection to a database server broke (no embedded engine answers it)
constexpr int kRow = 100;        // step: a row is ready
constexpr int kDone = 101;       // step: the statement has run to its end
// Extended codes: primary code + kind * 256.
constexpr int kBusySnapshot = kBusy | (2 << 8);  // a read snapshot too old to write from
// A write in a transaction begun to read only (Dialect::beginReadOnlyText,
// DriverConnection::refuseWritesAfterReads):
// the work lost nothing but must run again as a writer, from its start.
constexpr int kBusyReadOnlyBegun = kBusy | (3 << 8);
// The connection broke after COMMIT was sent: the server may have committed.
constexpr int kCommitInDoubt = kConnectionLost | (1 << 8);
constexpr int kConstraintCheck = kConstraint | (1 << 8);
constexpr int kConstraintForeignKey = kConstraint | (3 << 8);
constexpr int kConstraintNotNull = kConstraint | (5 << 8);
constexpr int kConstraintPrimaryKey = kConstraint | (6 << 8);
constexpr int kConstraintUnique = kConstraint | (8 << 8);
constexpr int kConstraintRowid = kConstraint | (10 << 8);
// An error of the statement's SQL itself (a name unknown or already taken)
// that an engine finds only when the statement runs, where another finds it
// when it prepares the statement: the same failure either way.
constexpr int kErrorInStatement = kError | (16 << 8);
// A statement sent with its transaction's COMMIT behind it
// (Statement::stepThenCommit) answered that its work fails, so it refused
// to let the transaction commit: nothing of it stands, the transaction
// goes on as after any failed statement, and the statement is to run
// again without the COMMIT for its answer.
constexpr int kRefusedToCommit = kError | (17 << 8);
// The primary code of an extended one.
constexpr int primary(int c) { return c & 0xff; }
}  // namespace code

// The type of a column's value in the current row.
using ColumnType = tsql::Value::Type;

// A column's value as the statement holds it (Statement::columnView): a
// text's or a blob's bytes stay the statement's, valid as a column text is.
struct ColumnView {
    int64_t i = 0;
    double r = 0;
    const char* p = nullptr;  // Text and Blob
    size_t n = 0;
};

// A value for the parameter of an index (Statement::bindEach).
struct ParameterValue {
    int index;
    const tsql::Value* value;
};

// One prepared statement. Parameters and columns count as the engine
// counts them: parameters from 1, columns from 0. Texts and blobs a column
// call returns stay valid until the next step, reset or column call of the
// same column. Used by one thread at a time.
class Statement {
public:
    virtual ~Statement() = default;

    // kRow, kDone or a failure code (the message is the connection's lastError).
    virtual int step() = 0;
    // The first step, with after (another statement of the connection,
    // bound, not yet run) sent along where the engine can carry both in one
    // exchange with a server: after then runs right after this one, in the
    // same snapshot or a later one, and its own first step answers from
    // what came back while nothing else reached the server in between.
    // after only reads and leaves no trace; this one may write (an insert
    // sent with the read of the identity it gave, DriverConnection::identityRead):
    // a failure of either undoes nothing of the other, so a write stands or
    // fails as it would alone. Elsewhere, and on an engine with no
    // exchanges: step(), after runs at its own first step.
    int stepThenRead(Statement& after) {
        Statement* one = &after;
        return stepThenRead(&one, 1);
    }
    // The same with n statements sent along, each one only reading and
    // leaving no trace (a table read of the same operation that needs no
    // other's rows), run after this one in its order; each one's first step
    // answers from what came back while nothing else reached the server
    // and it is bound to the values it went with. A failure of any of them
    // leaves each to run at its own first step.
    virtual int stepThenRead(Statement* const* after, size_t n) {
        (void)after;
        (void)n;
        return step();
    }
    // Runs this statement (bound, answering no rows) with the connection's
    // next exchange with a server instead of in one of its own, in front of
    // whatever that exchange sends, and answers kDone at once; the
    // statement may be reset, bound again or run again meanwhile (what was
    // bound now is what runs). Asked for outside a transaction it runs in
    // one of its own, ahead of a pending BEGIN; inside one it runs in that
    // transaction, and a ROLLBACK (or a ROLLBACK TO a savepoint taken
    // before it) that comes first drops it unsent, as it would have undone
    // it. For work whose caller knows nothing but a lost connection can
    // make it fail (a write to a work table it knows is there, that no
    // constraint can refuse); should it fail all the same, the
    // connection's rollbackCount moves, as for work undone, and what was
    // sent with it runs as it would have alone. Elsewhere, and on an engine
    // with no exchanges: steps it to its end now.
    virtual int stepWithNext() {
        int rc = step();
        while (rc == code::kRow) rc = step();
        return rc;
    }
    // Runs this statement (bound, a write answering no rows) inside the open
    // transaction in front of the transaction's next write, in that write's
    // exchange with a server, and answers kDone at once; should the
    // transaction end without another write (COMMIT or ROLLBACK), it never
    // runs. For bookkeeping that matters only to a transaction that changes
    // something (the row of a claim taken ahead of the snapshot: a
    // transaction that wrote nothing decided nothing another could miss).
    // A read between neither carries it nor waits for it; anything else
    // sent in the transaction carries it. The transaction rests on it:
    // should it fail, the statement that carried it answers its failure
    // and does not run, and the transaction's COMMIT rolls back and
    // answers it too. Elsewhere, and on an engine with no exchanges:
    // stepped to its end now.
    virtual int stepWithWrite() {
        int rc = step();
        while (rc == code::kRow) rc = step();
        return rc;
    }
    // Runs this statement (bound, a write answering no rows) inside the open
    // transaction in front of the connection's next exchange with a server,
    // whatever that exchange carries (a read too: it sees the write), and
    // answers kDone at once; a ROLLBACK that comes first drops it, a COMMIT
    // sends it first. For work the rest of the transaction needs but whose
    // outcome its caller reads nothing of (rows staged for the statement
    // that merges them). The transaction rests on it, as on stepWithWrite's:
    // should it fail, the statement that carried it answers its failure and
    // does not run, and the transaction's COMMIT rolls back and answers it
    // too. Outside a transaction, and on an engine with no exchanges:
    // stepped to its end now.
    virtual int stepWithNextOrFail() {
        int rc = step();
        while (rc == code::kRow) rc = step();
        return rc;
    }
    // The first step with write (another statement of the connection,
    // bound, answering no rows, that the caller would have run to its end
    // right before this one) run in front of it, in the same exchange where
    // the engine can carry both inside the open transaction, each undone
    // alone should it fail (a savepoint wrap of its own). Should write
    // fail, this statement does not run: the answer is the write's failure
    // (the connection's lastError), writeFailed is set and the write is
    // undone. Otherwise as stepThenRead(after, n). Elsewhere, and on an
    // engine with no exchanges: the write stepped to its end, then this.
    virtual int stepAfterWrite(Statement& write, bool& writeFailed, Statement* const* after, size_t n) {
        int rc = write.step();
        while (rc == code::kRow) rc = write.step();
        writeFailed = rc != code::kDone;
        if (writeFailed) return rc;
        return stepThenRead(after, n);
    }
    // The first step of the open transaction's last statement (bound, sent
    // inside the transaction, its rows read whole), with the transaction's
    // COMMIT behind it in the same exchange with a server. Where this
    // statement fails, the COMMIT does not run and the transaction goes on
    // as after any failed statement. Where it worked, the transaction has
    // ended: the connection's next COMMIT answers that COMMIT's outcome
    // with no exchange (kOk, busy where the server refused it, in doubt
    // where the connection broke after it was sent), a ROLLBACK answers
    // that it is too late, and any other statement is refused. A
    // connection lost during the exchange answers code::kCommitInDoubt
    // unless the server ended the session before it ran any of it.
    // Elsewhere, and on an engine with no exchanges: step(), the
    // transaction still open.
    virtual int stepThenCommit() { return step(); }
    // Back to before the first step; bindings stay.
    virtual void reset() = 0;
    virtual void clearBindings() = 0;
    // True when the statement writes nothing (a SELECT, a read of the catalogue).
    virtual bool readOnly() const = 0;
    // The text it was prepared from.
    virtual const char* sql() const = 0;
    // How often the engine prepared it again by itself since it was made
    // (after a schema change): a kept plan that depends on its columns checks it.
    virtual int timesReprepared() const = 0;

    virtual int parameterCount() const = 0;
    // A parameter's name with its sign ("?1", ":x", "@x"), or null for an anonymous one.
    virtual const char* parameterName(int i) const = 0;
    // The index of a named parameter (with its sign), 0 when it has none.
    virtual int parameterIndex(const char* name) const = 0;
    virtual int bindNull(int i) = 0;
    virtual int bindInt64(int i, int64_t v) = 0;
    virtual int bindDouble(int i, double v) = 0;
    // Texts and blobs are copied: the caller's memory may go right after.
    virtual int bindText(int i, const char* s, size_t n) = 0;
    virtual int bindBlob(int i, const void* p, size_t n) = 0;
    // A text read where it is, not copied: the caller keeps it unchanged
    // until the statement has run and is reset.
    virtual int bindTextInPlace(int i, const char* s, size_t n) = 0;
    virtual int bind(int i, const tsql::Value& v) = 0;
    // Parameters first .. first + n - 1 from n values, in one call.
    virtual int bindAll(int first, const tsql::Value* values, size_t n) = 0;
    // n parameters, each by its index, in one call.
    virtual int bindEach(const ParameterValue* bindings, size_t n) = 0;

    virtual int columnCount() const = 0;
    virtual const char* columnName(int c) const = 0;
    // The declared type of a column read straight from a table, or null.
    virtual const char* columnDeclaredType(int c) const = 0;
    virtual ColumnType columnType(int c) = 0;
    virtual int64_t columnInt64(int c) = 0;
    virtual double columnDouble(int c) = 0;
    // The column as text (a number converted); null for NULL. n: its length in bytes.
    virtual const char* columnText(int c, size_t& n) = 0;
    virtual const void* columnBlob(int c, size_t& n) = 0;
    // The column's type, with its value in view, in one call.
    virtual ColumnType columnView(int c, ColumnView& view) = 0;
    // The column as a value, written over into (whose text memory is reused).
    virtual void column(int c, tsql::Value& into) = 0;
    // Columns 0 .. n - 1 of the current row, each written over into[c].
    virtual void readRow(tsql::Value* into, size_t n) = 0;
};

// How the T-SQL layer writes SQL for an engine: the layer's, above the
// drivers (platform/db/tsql/dialect/Dialect.h). A driver never names one.
class Dialect;
class Engine;

// Rows added to one table in bulk (DriverConnection::bulkInsert), the way an
// engine has that is faster than statements (a server's copy protocol),
// with no limit on their number. Values go as a statement binds them: each
// row has a value per column named, in that order.
class BulkInsert {
public:
    // Dropped before finish: the rows sent are undone, as a failed
    // statement is (the transaction goes on).
    virtual ~BulkInsert() = default;
    // One row. A failure (the connection's lastError) may be found only
    // at a later call: the copy is then to be dropped.
    virtual int add(const tsql::Value* row, size_t n) = 0;
    // The last rows sent and the engine's answer to them all: kOk, or the
    // first row the table refused (a constraint, a value its column cannot
    // take), every row undone. Nothing may be added after it.
    virtual int finish() = 0;
};

// One open connection. Used by one thread at a time.
class DriverConnection {
public:
    virtual ~DriverConnection() = default;

    // Prepares one statement (the text up to its first complete statement).
    // kept: the statement will be kept and run many times (the engine may
    // spend more on it once). Sets out, owned by the caller, or leaves it
    // null with the code returned and the message in lastError.
    virtual int prepare(const char* sql, size_t n, std::unique_ptr<Statement>& out, bool kept = false) = 0;
    int prepare(const std::string& sql, std::unique_ptr<Statement>& out, bool kept = false) {
        return prepare(sql.c_str(), sql.size(), out, kept);
    }
    // Runs one or more statements without results; the first failure stops
    // them and is returned (message in lastError).
    virtual int exec(const char* sql) = 0;
    int exec(const std::string& sql) { return exec(sql.c_str()); }

    // Transaction control.
    virtual int begin() = 0;
    virtual int commit() = 0;
    virtual int rollback() = 0;
    virtual int savepoint(const std::string& name) = 0;
    virtual int release(const std::string& name) = 0;
    virtual int rollbackTo(const std::string& name) = 0;
    // Right after the BEGIN of Dialect::beginReadOnlyText ran on this
    // connection: the transaction it began is of work that means only to
    // read and runs again as a writer when it writes, so a statement that
    // changes data in it once it has read is refused
    // (code::kBusyReadOnlyBegun). Said here, not by the BEGIN's text, which
    // is the same whether or not its writes are refused. An engine whose
    // readers are isolated as its writers refuses nothing (the default).
    virtual void refuseWritesAfterReads() {}
    // A transaction is open (BEGIN, or a savepoint outside any).
    virtual bool inTransaction() const = 0;
    // The open transaction has written to the database (or holds the right
    // to write); a write to the connection's temporary tables alone does not count.
    virtual bool inWriteTransaction() const = 0;
    // The open transaction wrote nothing so far, by the database's own
    // account (a routine's call, which reads as a write, changed no row and
    // carried nothing that did): from here on it is taken as one that did
    // not write, whose end need not be waited for. Nothing where the
    // engine tells a write by the statement itself.
    virtual void transactionWroteNothing() {}
    // Whether the open transaction has ended on the server with the COMMIT
    // sent behind its last statement (Statement::stepThenCommit); if so,
    // rc is the answer to the COMMIT (commit) or ROLLBACK the caller asks
    // for now (the message in lastError), with no exchange and whatever
    // became of the connection since, and the transaction is over.
    virtual bool endedBehindLastStatement(bool commit, int& rc) {
        (void)commit, (void)rc;
        return false;
    }
    // The connection reads from a snapshot of the database right now (an
    // open transaction that has read, or a statement that holds a read).
    virtual bool holdsReadSnapshot() const = 0;

    // Rows the last INSERT, UPDATE or DELETE changed; all since the connection opened.
    virtual int64_t changes() const = 0;
    virtual int64_t totalChanges() const = 0;
    // The row id (identity) the last insert on this connection gave.
    virtual int64_t lastInsertId() const = 0;
    // Whether lastInsertId asks a server (an exchange of its own after an
    // insert) and the connection has a read to send along with the insert
    // instead (identityRead). False on an embedded engine: no statement.
    virtual bool readsIdentityAlong() const { return false; }
    // That read, for Statement::stepThenRead of an insert: once it came back
    // with the insert's answer, lastInsertId answers from it with no exchange
    // (what it answers is what it would have asked right then). The
    // connection's own statement, made at the first call; never stepped by
    // the caller. Null where readsIdentityAlong is false or the read cannot
    // be made (lastInsertId then asks as before).
    virtual Statement* identityRead() { return nullptr; }
    // Whether Statement::stepThenRead and stepAfterWrite carry the
    // statements sent along in the statement's own exchange (a server's
    // pipeline). Elsewhere each of them runs at its own step, so a read sent
    // ahead or a write held for the next statement saves nothing.
    virtual bool sendsReadsAlong() const { return false; }
    // Orders the open transaction after any other that holds key, from
    // before anything in it reads. True where nothing was sent in the
    // transaction yet (its BEGIN still pending): the claim of key may then
    // go with the transaction's first write (Statement::stepWithWrite).
    // The lock itself is taken only for a key found contended: asked so
    // now (contended: the transaction runs again after losing on it) or
    // so asked before in this process (the engine keeps a bounded memory
    // of such keys). It is taken ahead of the BEGIN, in the exchange of the
    // transaction's first statement, so the snapshot comes after the end
    // of any other transaction that held key; held until the transaction
    // ends and let go in the exchange of its COMMIT or ROLLBACK. For a key
    // no writer was seen contending nothing goes ahead: a writer that then
    // finds it claimed by another loses on the claim once and runs again,
    // the key contended from then on. The lock orders snapshots and
    // nothing more: should its wait fail (the busy timeout, a deadlock),
    // nothing fails, and whatever the transaction then claims waits and
    // conflicts as it would have without it. False where it cannot be so
    // taken (the transaction already sent something, none is open, or the
    // engine's writers take turns on the database's one write lock
    // anyway).
    virtual bool lockBeforeSnapshot(const std::string& key, bool contended = false) {
        (void)key;
        (void)contended;
        return false;
    }
    // A number that moves whenever another connection commits a change.
    virtual bool dataVersion(unsigned& version) = 0;
    // A number that moves whenever this connection changes a schema (main's
    // or its temporary one), or rolls such a change back. False where the
    // engine keeps no such count: the dialect's schemaVersionQuery tells it
    // there. The library never changes the schema of a database another
    // connection has open, so the count stands for the schema as this
    // connection sees it.
    virtual bool schemaChangeCount(int64_t& n) const {
        (void)n;
        return false;
    }
    // A number that moves whenever work of this connection may have been
    // undone: a rollback (whole, or to a savepoint) or a transaction that
    // ended otherwise than by a COMMIT that worked. The engine's own undo of
    // a statement that failed (which undoes that statement alone) need not
    // move it. False where the engine keeps no such count: what the layer
    // keeps in memory of its own work tables is then read back from them.
    virtual bool rollbackCount(int64_t& n) const {
        (void)n;
        return false;
    }
    // Two numbers of this connection's transactions: commits moves whenever
    // one ends by a COMMIT that worked; undos whenever written work is
    // undone (a transaction that wrote ended otherwise, or rolled back to a
    // savepoint). Where commits moved since both were read and undos did
    // not, the transaction that was open then has committed what it had
    // written by then (the first end after that is its own); what other
    // transactions read and rolled back since does not matter. False where
    // the engine keeps no such counts.
    virtual bool commitsAndUndos(int64_t& commits, int64_t& undos) const {
        (void)commits;
        (void)undos;
        return false;
    }
    // Notifications between connections, sent when the transaction that
    // sends one commits (Dialect::notifyText). An engine without them (an
    // embedded one) answers kMisuse to both calls, and its caches rely on
    // their check interval alone.
    // Asks to be told, from now on, of every notification on channel (a
    // name of letters, digits and '_'). Call it outside any transaction: a
    // listening connection is best kept for listening alone.
    virtual int listen(const std::string& channel) {
        (void)channel;
        return code::kMisuse;
    }
    // Waits at most waitMs (0: not at all) for a notification; the channels
    // of those that arrived since the last call go into channels (one entry
    // each, in the order they were sent; empty when none came). kOk,
    // kConnectionLost (listen again on a new connection: what was sent in
    // between is lost), kMisuse.
    virtual int takeNotifications(int waitMs, std::vector<std::string>& channels) {
        (void)waitMs;
        channels.clear();
        return code::kMisuse;
    }
    // The connection to a server broke (kConnectionLost was answered, or the
    // client library sees it closed): every later call fails, so the layer
    // drops it, with its statements and session, and opens another. An
    // embedded engine never loses its connection.
    virtual bool lost() const { return false; }
    // The last failure's code (extended) and message.
    virtual int lastErrorCode() const = 0;
    virtual const char* lastError() const = 0;
    // How long a statement waits for a locked database, in milliseconds.
    virtual void setBusyTimeout(int ms) = 0;
    // Starts adding rows in bulk to table (named as everyColumnQuery gives
    // it) into the columns named (likewise). Sets out, or leaves it null
    // where the engine has no such way (an embedded engine, whose inserts
    // of several rows a statement are as fast): the caller then runs
    // statements. A
    // statement observer is not told of it (it is no statement). Until out
    // finishes or goes, the connection runs nothing else.
    virtual int bulkInsert(const std::string& table, const std::vector<std::string>& columns,
                           std::unique_ptr<BulkInsert>& out) {
        (void)table;
        (void)columns;
        out.reset();
        return code::kOk;
    }
    // Whether a column of a table (schema "main" or "temp") is the engine's
    // own identity (a row id the engine generates and never gives again).
    virtual bool isNativeIdentity(const std::string& schema, const std::string& table, const std::string& column) = 0;

    // The engine this connection is one of.
    virtual const Engine& owningEngine() const = 0;
    // The T-SQL layer's dialect of that engine (owningEngine().dialect()).
    const Dialect& dialect() const;

    // The T-SQL layer's own state of this connection (its statement cache,
    // which keeps the procedure plans and the session): set by the owner
    // of the cache for as long as it lives.
    tsql::StatementCache* statements() const { return m_statements; }
    void setStatements(tsql::StatementCache* c) { m_statements = c; }

    // What the T-SQL layer keeps for as long as the connection lives (its
    // session: #temp tables, @@IDENTITY), ended when the connection closes.
    class LayerState {
    public:
        virtual ~LayerState() = default;
    };
    LayerState* layerState() const { return m_layerState.get(); }
    void setLayerState(std::unique_ptr<LayerState> s) { m_layerState = std::move(s); }

private:
    tsql::StatementCache* m_statements = nullptr;
    std::unique_ptr<LayerState> m_layerState;
};

// What Engine::open throws when a database server could not be reached:
// refused, timed out (the connection string's connect_timeout), or none of
// its hosts was one that takes writes (target_session_attrs=read-write)
// while a standby is being promoted. The layer answers it as a lost
// connection, which an own transaction runs again after; every other
// failure to open (a setting naming no engine, a password in the
// connection string) is a plain std::runtime_error.
class Unreachable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An engine: what opens connections of its kind.
class Engine {
public:
    virtual ~Engine() = default;
    // The engine's name as [Database] sEngine spells it.
    virtual const char* name() const = 0;
    // Opens a connection to target (a file's path for an embedded engine)
    // with the layer's functions and collations ready on it. Throws
    // std::runtime_error naming target and the reason when it cannot.
    virtual std::unique_ptr<DriverConnection> open(const std::string& target) const = 0;
    // Opens a connection that only reads target: it creates, changes and
    // converts nothing there (an embedded engine's file stays byte for byte
    // as it was). Throws as open does, also when target does not exist.
    virtual std::unique_ptr<DriverConnection> openReadOnly(const std::string& target) const = 0;
    // The T-SQL layer's dialect of this engine, chosen by the engine's name
    // above the drivers (platform/db/tsql/dialect/Dialects.cpp).
    const Dialect& dialect() const;
    // Makes the database target names where the engine keeps databases on
    // a server and that one does not exist yet: true when it made it.
    // Throws std::runtime_error saying why it cannot (a role that may not
    // create databases: the text says to run createdb first). An embedded
    // engine makes its file as it opens it: false.
    virtual bool makeDatabase(const std::string& target) const {
        (void)target;
        return false;
    }
    // Removes the database makeDatabase made (a run that failed leaves
    // nothing made); nothing where none is made. Throws std::runtime_error
    // saying why when the database is still there.
    virtual void removeDatabase(const std::string& target) const { (void)target; }
    // Where target is, as an operator is told: a file's path; a server's
    // host, port and database, never the rest of a connection string.
    virtual std::string where(const std::string& target) const { return target; }
    // Exchanges with a database server so far, over every connection of the
    // process: each time one sent work and waited for the answer (a
    // statement run, a pipeline of several, a prepare, BEGIN, COMMIT; making
    // the connection itself not counted). What the benchmark prints per
    // operation: on a server each costs a network round trip whatever is
    // in it. An embedded engine has none: 0.
    virtual unsigned long long roundTrips() const { return 0; }
    // Sends to a server not waited for (the COMMIT of a transaction that
    // wrote nothing sent on its own, its answer read with the connection's
    // next exchange): no round trip of their own, yet a message the server
    // answers all the same, so that an operation that needs no transaction
    // sends none.
    virtual unsigned long long unwaitedSends() const { return 0; }
};

// What a test installs to see each statement the process's connections run
// (the query-plan tests explain every one). None in production: an engine
// asks for it each time a statement starts to run, one load and a branch.
class StatementObserver {
public:
    virtual ~StatementObserver() = default;
    // A statement starts to run (its first step; again after it ran to its
    // end or was reset). sql: the text as the engine runs it, parameters
    // written as the engine writes them; parameters: how many it takes. A
    // text run by DriverConnection::exec comes whole (it may hold several
    // statements) with parameters 0. Called on the thread that runs the
    // statement, before it runs: it must not use that connection.
    virtual void running(const char* sql, int parameters) = 0;
};

// Installs the process's one observer (nullptr: none). The caller keeps it
// alive until it installs another, and no other thread runs statements
// while it changes it.
void setStatementObserver(StatementObserver* observer);
extern std::atomic<StatementObserver*> g_statementObserver;
inline StatementObserver* statementObserver() { return g_statementObserver.load(std::memory_order_acquire); }

// The text of a code ("database is locked"), the same for every engine.
const char* codeText(int code);

// The engine [Database] sEngine names, chosen once per process (see
// krdb::configuredEngine); throws as configuredEngine does.
const Engine& current();

// The engine that keeps a database in a file of its own, whatever the
// settings say: what a move to a server reads from.
const Engine& embedded();
// The engine that keeps a database on a server, whatever the settings say:
// what a move back to a file reads from.
const Engine& server();

// A number that moves when the process's engine may change (only a test
// does that, krdb::resetEngineForTests): what keeps texts written in the
// engine's dialect across connections (translations, a binding's
// statements) drops them when it moved. One relaxed atomic read.
unsigned epoch();
void nextEpoch();

}  // namespace engine

// The layer's name for a connection of the engine.
using DbConnection = engine::DriverConnection;
}  // namespace krdb

namespace tsql {
using DbConnection = krdb::engine::DriverConnection;
using krdb::engine::Statement;
}  // namespace tsql
