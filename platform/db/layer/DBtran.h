// Stand-in for the database-access library's transaction. A started DBtran
// is a real transaction of the engine on a connection of its own (on
// PostgreSQL a serialisable one, or a repeatable-read one for work that
// means to read, setReadsOnly; conflicts answer busy as below). By default it
// takes the write lock up front (BEGIN IMMEDIATE, so two writers queue for
// the busy timeout instead of deadlocking); one told to take it at its first
// write (setWriteLockUpFront(false): BEGIN) reads beside other transactions,
// and when its first write finds that another writer got there first, that
// write fails busy and the transaction can no longer commit: its commit rolls
// everything back and answers busy, so it is never half done. A
// DBtran started on a thread that already holds a started one joins it as a
// savepoint: its commit releases the savepoint and its rollback undoes only
// its own work; everything becomes durable when the outermost commits.
// One told its work is a single read (setSingleRead) begins nothing: see there.
// On PostgreSQL BEGIN takes no write lock. An outermost transaction taking
// it up front (not one kept apart) stands in the writers' queue
// (Dialect::writersQueue): side by side with the others, or alone with
// [Database] dOneWriter = 1 or when told to run alone (setRunsAlone, a
// write that runs again after a lost conflict, unless it claims first what
// it lost on: setClaimsFirst): then it waits at its start (or, told so,
// at its first statement: setTurnWithFirstStatement)
// for the busy timeout until no other such writer runs, and keeps them out
// until it ends: writers then run one after the other, as on SQLite.
// One DBtran is used by one thread at a time.
#pragma once
#include "db/layer/DBcodes.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class DBtable;
namespace krdb {
class PooledConnection;
}

class DBtran {
public:
    explicit DBtran(bool startNow = false);
    // Rolls back a transaction still started; when that rollback fails, the
    // work is still undone and the transaction leaves the thread's stack.
    virtual ~DBtran();

    void setArithAbort(bool on) { m_arithAbort = on; }
    bool getArithAbort() const { return m_arithAbort; }
    void setHint(DB_Hint hint) { m_hint = hint; }
    DB_Hint getHint() const { return m_hint; }
    void setIsolationType(unsigned t) { m_isolation = t; }
    // Before startTran: whether an outermost transaction takes SQLite's write
    // lock when it starts (true, the default) or at its first write. A
    // transaction joining an outer one as a savepoint has the outer's lock.
    void setWriteLockUpFront(bool upFront) { m_lockUpFront = upFront; }
    bool writeLockUpFront() const { return m_lockUpFront; }
    // Before startTran: the work means only to read (an operation not known
    // to write). An outermost transaction that does not take its write
    // lock up front then begins as Dialect::beginReadOnlyText says, and
    // tells its engine so (DriverConnection::refuseWritesAfterReads): on a
    // server, one snapshot that no writer can fail, and read only, so that
    // a write in it is refused busy (tookWriteRefusal) instead of being
    // decided on reads a writer's isolation would have checked; the work
    // runs again as a writer. Every other transaction may write, isolated
    // so that writers side by side give an outcome of some order of them.
    // refusesWrites false: begun the same, but a write in it goes ahead in
    // its snapshot (work that cannot run again and says when it writes).
    void setReadsOnly(bool readsOnly, bool refusesWrites = true) {
        m_readsOnly = readsOnly;
        m_refusesWrites = refusesWrites;
    }
    // Whether a write was refused on the calling thread, since its last
    // outermost transaction started, because its transaction was begun to
    // read only (setReadsOnly): the work must run again as a writer.
    static bool writeRefusedAsReadOnly();
    // Whether a statement of this started transaction (of a savepoint: since
    // it was taken) was answered busy on the calling thread: a conflict lost
    // to another writer, after which an outermost transaction can only be
    // rolled back (commitTran answers DB_ERR_BUSY). False when not started.
    bool answeredBusy() const;
    // Before startTran: an outermost transaction that takes its write lock
    // up front runs alone in the writers' queue (see the top of the file):
    // its start waits until the writers running now have ended, and its
    // snapshot comes after their commits. A write that lost a conflict and
    // runs again is so run, so that it cannot lose to the same writers
    // once more. It waits so briefly only (kAloneWaitMs), at its start,
    // and then runs side by side; once alone, a lock it waits for longer
    // than that fails it busy (see beginAloneWithin). A write's last run
    // (lastRun: none comes after it should it lose) waits longer
    // (kLastAloneWaitMs): side by side it could only lose once more, while
    // its turn comes as soon as the writers at work end, which a loaded
    // machine can keep past the brief wait. Nothing to do where writers run
    // one at a time anyway.
    void setRunsAlone(bool alone, bool lastRun = false) {
        m_runsAlone = alone;
        m_aloneWaitMs = lastRun ? kLastAloneWaitMs : kAloneWaitMs;
    }
    // Before startTran: a writer that runs alone by dOneWriter waits for
    // its turn with its first statement instead of
    // at its start: the lock goes with the BEGIN in that statement's
    // exchange, still ahead of anything it reads, so the turn costs no
    // exchange of its own and is held one exchange less. For work that
    // goes on to its statements at once (an operation's own transaction);
    // a host's own transaction waits at its start, as SQLite's does. Its
    // wait then ends as that statement's: DB_ERR_BUSY after the busy
    // timeout.
    void setTurnWithFirstStatement(bool with) { m_turnWithFirst = with; }
    // Before startTran: an outermost transaction that takes its write lock
    // up front claims these resources before anything of it reads
    // (DriverConnection::lockBeforeSnapshot, in the order of their texts,
    // each waiting for the busy timeout), and holds them until it ends; it
    // stands in the writers' queue side by side. A write that lost a conflict on its claims runs again so: it
    // waits only for the writers of what it claimed, its snapshot comes
    // after theirs, and none can claim them before it ends. Where the
    // engine has no such claim the transaction begins as it would without.
    void setClaimsFirst(std::vector<std::string> resources) { m_claimsFirst = std::move(resources); }
    // What the thread claimed since its last outermost transaction started
    // (tsql::noteClaim), taken: for a run again after a lost conflict.
    static std::vector<std::string> takeNotedClaims();
    // Before startTran: the work is one statement that only reads (one
    // SELECT, or one procedure whose body reads once). SQLite reads a
    // statement in one snapshot of its own, so such a transaction takes a
    // connection (or, on a thread with a transaction open, the open one's)
    // and begins nothing: the statement runs as it would outside any
    // transaction, its read ending with it, and commit and rollback only give
    // the connection back. Work that writes, or reads with more than one
    // statement, must not be run so: each statement would be committed, or
    // read, on its own.
    void setSingleRead(bool singleRead) { m_singleRead = singleRead; }
    // Before startTran: the transaction stays apart from the thread's
    // others. It begins on a connection of its own even when the thread has
    // one open, and a transaction started on the thread after it does not
    // join it. For a transaction that only holds a lock (KrNamedMutex)
    // while the thread's work commits in transactions of its own.
    void setApart(bool apart) { m_apart = apart; }
    bool singleRead() const { return m_singleRead; }
    // Whether a single read started now on the calling thread would join
    // nothing and could only give its connection back: no transaction is
    // open on the thread, no failure is armed for a transaction's steps and
    // the thread's own connection is open. Such a read needs no transaction
    // at all: run on none, its statement goes to that connection (the one
    // for work outside any transaction) and reads committed data in a
    // snapshot of its own, as a started single read's does on a pooled one.
    static bool singleReadNeedsNone();
    // Whether the calling thread has a started transaction: one started now
    // would join it as a savepoint, and its rollback would undo only its own part.
    static bool openOnThread();

    bool isStarted() const { return m_started; }
    int startTran();
    // An outermost transaction in which a statement was answered busy (its write could not take the lock,
    // or a server found it in conflict) is rolled back here and answers DB_ERR_BUSY. A savepoint joining a
    // single read began the connection's transaction, and its commit ends that too.
    int commitTran(bool flag = false);
    int rollbackTran();
    // The thread's next procedure call is this transaction's last statement
    // and decides its end: commitTran follows at once where the call's
    // return code and the last value of its answer's column verdict (null:
    // the return code alone) are 0, and nothing runs in between. On a database server whose engine runs
    // the procedure's body itself, the COMMIT then goes behind the call, in
    // its exchange (the call refuses it where its answer says otherwise,
    // and runs again without it). Only an outermost transaction that no
    // statement answered busy and no test means to fail at its commit;
    // elsewhere nothing changes.
    void commitWithNextCall(const char* verdict);

    // --- Locks held until the transaction ends (on a started one).
    // Makes every other writer of table (a declared table's name) wait
    // until this transaction ends, reading nothing: taken before a read
    // that a write depends on (the largest id plus one). 0, or the
    // failure's code (DB_ERR_BUSY: another writer held the table beyond the
    // busy timeout). Nothing to do where a writing transaction already
    // excludes every other writer (the dialect's writersOneAtATime). Where
    // writers keep a snapshot each, the table's key is claimed as well
    // (Dialect::claimKey): one that had read before it waited is refused
    // busy, since what it read may predate the other's commit.
    int lockWriters(const std::string& table);
    // Whether the engine offers locks by name that a transaction holds
    // (the dialect's tryNamedLock): else a named lock is the machine's.
    static bool namedLocksInTransactions();
    // Takes the lock of name (a 64-bit digest of it: two names that meet
    // on one digest only wait for each other), held until this transaction
    // ends, trying again every few milliseconds for at most waitMs (< 0:
    // without limit). 0 when held; DB_ERR_BUSY when another transaction
    // held it all that time; another code when the engine failed. Taken
    // first in an outermost transaction, that transaction is begun again
    // while it waits, so that once it holds the lock it reads what the
    // holder before it committed; taken later (or in a savepoint), what it
    // read before stays as read, and a conflict with the holder's writes is
    // the engine's to find (busy at a write or at the commit).
    int lockName(const std::string& name, long waitMs);
    // The digest lockName uses: FNV-1a over the name's bytes.
    static int64_t nameKey(const std::string& name);

    // Registers a binding built on this transaction (throws only when a test injects it).
    void addObject(DBtable* table);
    void removeObject(DBtable* table);
    size_t objectCount() const { return m_objects; }

    // Text of a result code: the last failure's message for its code.
    const char* getErrorStr(int code);

    // The connection statements of this transaction run on (null unless started).
    krdb::PooledConnection* connection() const { return m_conn; }
    void setLastError(int code, const std::string& msg) {
        m_lastCode = code;
        m_lastError = msg;
    }

    DBtran(const DBtran&) = delete;
    DBtran& operator=(const DBtran&) = delete;

private:
    int fail(int code, const std::string& msg);
    // The BEGIN of an own transaction that takes its write lock up front,
    // with its place in the writers' queue: sent with the first statement
    // when it stands side by side, at once when alone (the wait is the
    // start's, DB_ERR_BUSY after the busy timeout) unless its turn goes
    // with the first statement (setTurnWithFirstStatement).
    int beginWriter(std::string& err);
    // [Database] dOneWriter on a database without the claims' table (made
    // before it): the writers' one lock on the own connection, taken before
    // BEGIN (DB_ERR_BUSY after the busy timeout), given back at the end.
    int takeWriterLock(std::string& err);
    // A write running again alone: its BEGIN and its turn, had within
    // kAloneWaitMs, or kRunSideBySide (nothing begun) when not.
    int beginAloneWithin(const std::string& beginAndLock, std::string& err);
    static constexpr int kRunSideBySide = -1;
    static constexpr int kAloneWaitMs = 50;
    // Below the server's deadlock check (a second): a circle the wait
    // closes is still given up by this writer first.
    static constexpr int kLastAloneWaitMs = 500;
    // The claims of setClaimsFirst on the own connection, its BEGIN pending.
    void takeClaimsFirst();
    // Gives back the writers' one lock; a connection that cannot is not pooled.
    void giveWriterLockBack();
    void finish();
    bool beganOnOwnConnection() const;

    bool m_started = false;
    bool m_arithAbort = false;
    DB_Hint m_hint = 0;
    unsigned m_isolation = 0;
    bool m_lockUpFront = true;
    bool m_runsAlone = false;
    int m_aloneWaitMs = kAloneWaitMs;
    bool m_turnWithFirst = false;
    bool m_singleRead = false;
    bool m_readsOnly = false;
    bool m_refusesWrites = true;
    bool m_apart = false;
    bool m_writerLock = false;  // the own connection holds the writers' one lock
    std::vector<std::string> m_claimsFirst;
    bool m_plainRead = false;  // started as a single read: nothing was begun on m_conn
    unsigned m_busyAtStart = 0;  // the thread's busy count when this transaction started
    std::unique_ptr<krdb::PooledConnection> m_ownConn;
    krdb::PooledConnection* m_conn = nullptr;
    std::string m_savepoint;  // non-empty when nested in an outer transaction
    bool m_beganTransaction = false;  // that savepoint began the connection's transaction
    DBtran* m_outer = nullptr;
    // Bindings registered and not yet destroyed: a count, since nothing
    // walks them (each binding knows whether it was registered).
    size_t m_objects = 0;
    int m_lastCode = 0;
    std::string m_lastError;
    std::string m_errorText;
};
