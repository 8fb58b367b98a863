// Real SQLite transactions behind DBtran; see DBtran.h.
#include "db/layer/DBtran.h"

#include "db/tsql/dialect/Dialect.h"

#include "db/layer/DBtable.h"
#include "db/layer/DBclaim.h"
#include "db/layer/DBschema.h"

#include "db/layer/DBconnection.h"
#include "db/layer/DBfault.h"
#include "db/tsql/StatementCache.h"
#include "db/tsql/Tsql.h"
#include "db/layer/DBerrors.h"
#include "util/KrNamedMutex.h"
#include "util/SettingsCatalog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <stdexcept>

using krdb::PooledConnection;
using krdb::DBfault;

namespace {
std::atomic<unsigned> g_savepointSeq{0};

const char kSavepoint[] = "krdb_sp";
}

DBtran::DBtran(bool startNow) {
    if (startNow) startTran();
}

DBtran::~DBtran() {
    if (m_started) rollbackTran();
    if (!m_started) return;
    // The rollback failed. This object is going away, so its work is undone
    // here and it leaves the thread's stack whatever happens: a savepoint is
    // rolled back once more (errors ignored); an own connection still in its
    // transaction is closed by finish(), and closing rolls it back.
    if (!m_savepoint.empty() && m_conn) {
        std::string ignored;
        if (m_conn->exec("ROLLBACK TO " + m_savepoint, ignored) == krdb::engine::code::kOk) m_conn->exec("RELEASE " + m_savepoint, ignored);
        if (m_beganTransaction && m_conn->handle()->inTransaction()) m_conn->control("ROLLBACK", ignored);
    }
    finish();
}

int DBtran::fail(int code, const std::string& msg) {
    m_lastCode = code;
    m_lastError = msg;
    return code;
}

int DBtran::startTran() {
    if (m_started) return DB_SUCCESS;
    if (int inj = DBfault::check(DBfault::Start))
        return fail(inj, DBfault::message(DBfault::Start) ? DBfault::message(DBfault::Start) : "injected failure starting a transaction");
    DBtran* outer = m_apart ? nullptr : krdb::threadOpenTransaction();
    std::string err;
    const bool joins = outer && outer->connection() && outer->connection()->path() == krdb::databasePath();
    // A single read begins nothing: inside the open transaction it sees what
    // that sees, outside one it reads committed data in the statement's own snapshot.
    const bool plainRead = m_singleRead && !m_lockUpFront;
    if (joins) {
        m_conn = outer->connection();
        if (!plainRead) {
            // Same thread, same database: join as a savepoint rather than wait on ourselves.
            // An outer transaction that began nothing (a single read): the
            // savepoint begins the connection's transaction first, on every
            // engine (a server takes no savepoint outside one), and its end
            // ends that transaction too.
            const bool begins = !m_conn->handle()->inTransaction();
            m_beganTransaction = begins;
            m_savepoint = kSavepoint + std::to_string(++g_savepointSeq);
            const krdb::engine::Dialect& d = m_conn->handle()->dialect();
            int rc = begins ? m_conn->control(m_readsOnly ? d.beginReadOnlyText() : d.beginText(false), err)
                            : krdb::engine::code::kOk;
            if (rc == krdb::engine::code::kOk && begins && m_readsOnly && m_refusesWrites)
                m_conn->handle()->refuseWritesAfterReads();
            if (rc == krdb::engine::code::kOk) rc = m_conn->exec("SAVEPOINT " + m_savepoint, err);
            if (rc != krdb::engine::code::kOk) {
                const int code = krdb::mapEngineError(m_conn->handle()->lastErrorCode());
                std::string ignored;
                if (begins && m_conn->handle()->inTransaction()) m_conn->control("ROLLBACK", ignored);
                m_conn = nullptr;
                m_savepoint.clear();
                m_beganTransaction = false;
                return fail(code, err);
            }
        }
        m_outer = outer;
    } else {
        try {
            m_ownConn = krdb::acquireConnection();
        } catch (const std::exception& e) {
            return fail(krdb::openFailureCode(e), e.what());
        }
        // An apart transaction only holds a named lock while the thread's
        // writers commit beside it: it must not keep them out, nor queue.
        const bool writer = !plainRead && m_lockUpFront && !m_apart;
        // The claims this transaction will note are its own (see tsql::noteClaim).
        if (!m_apart) {
            tsql::takeNotedClaims();
            krdb::threadState().writeRefusedAsReadOnly = false;
        }
        if (writer) {
            if (int code = beginWriter(err)) {
                std::string ignored;
                if (m_ownConn->handle()->inTransaction()) m_ownConn->control("ROLLBACK", ignored);
                giveWriterLockBack();
                krdb::releaseConnection(std::move(m_ownConn));
                return fail(code, err);
            }
        }
        const krdb::engine::Dialect& d = m_ownConn->handle()->dialect();
        const bool reader = !plainRead && !writer && m_readsOnly && !m_lockUpFront;
        int rc = plainRead || writer
                     ? krdb::engine::code::kOk
                     : m_ownConn->control(reader ? d.beginReadOnlyText() : d.beginText(m_lockUpFront), err);
        if (rc == krdb::engine::code::kOk && reader && m_refusesWrites) m_ownConn->handle()->refuseWritesAfterReads();
        if (rc != krdb::engine::code::kOk) {
            int code = krdb::mapEngineError(m_ownConn->handle()->lastErrorCode());
            krdb::releaseConnection(std::move(m_ownConn));
            if (code == DB_ERR_BUSY)
                err = "the configuration database stayed locked by another transaction for " +
                      std::to_string(krdb::busyTimeoutMs()) + " ms: " + err;
            return fail(code, err);
        }
        m_conn = m_ownConn.get();
    }
    m_plainRead = plainRead;
    m_started = true;
    m_busyAtStart = m_apart ? krdb::threadBusyCount() : krdb::pushThreadTransaction(this);
    return DB_SUCCESS;
}

int DBtran::beginWriter(std::string& err) {
    krdb::PooledConnection& c = *m_ownConn;
    const krdb::engine::Dialect& d = c.handle()->dialect();
    const bool oneWriter = platform::Settings::number(platform::settings::kOneWriter) == 1;
    // A write running again alone has its turn at once or not at all
    // (beginAloneWithin): what follows stands in the queue side by side,
    // or alone for every writer (dOneWriter).
    const bool alone = oneWriter;
    const bool hasQueue = c.schemaVersion() >= krdb::kClaimsTableSince;
    // The queue is a lock of the claims' table: a database made before it
    // has none, and there one writer at a time takes the lock of old.
    const std::string queue = hasQueue ? d.writersQueue(alone) : std::string();
    if (queue.empty() && oneWriter)
        if (int code = takeWriterLock(err)) return code;
    const std::string begin = d.beginText(true);
    const std::string aloneQueue =
        hasQueue && !oneWriter && m_runsAlone ? d.writersQueueAloneBriefly(m_aloneWaitMs) : std::string();
    if (!aloneQueue.empty()) {
        const int code = beginAloneWithin(begin + "; " + aloneQueue, err);
        if (code != kRunSideBySide) return code;
    }
    int rc;
    if (queue.empty()) {
        rc = c.control(begin.c_str(), err);
    } else if (!alone || m_turnWithFirst) {
        // The engine keeps a lock asked for first with the BEGIN and sends
        // both with the first statement: standing in the queue costs no
        // exchange of its own. Alone, that statement waits for the turn
        // before anything reads; nothing is claimed ahead then, as at once
        // below (a claim held while waiting would hold up the writer whose
        // turn it is, should that one claim it).
        rc = c.control(begin.c_str(), err);
        if (rc == krdb::engine::code::kOk) rc = c.exec(queue, err);
        if (rc == krdb::engine::code::kOk && !alone) takeClaimsFirst();
    } else {
        // At once, one text with the BEGIN: the start waits, and once it is
        // served this transaction holds the database as a writer of the
        // embedded engine does from its BEGIN.
        rc = c.exec(begin + "; " + queue, err);
    }
    if (rc == krdb::engine::code::kOk) return DB_SUCCESS;
    const int code = krdb::mapEngineError(c.handle()->lastErrorCode());
    const std::string ms = std::to_string(krdb::busyTimeoutMs()) + " ms";
    if (code != DB_ERR_BUSY) return code;
    if (queue.empty())
        err = "the configuration database stayed locked by another transaction for " + ms + ": " + err;
    else if (oneWriter)
        err = "another writer held the configuration database for " + ms +
              " (one writer at a time: [Database] dOneWriter): " + err;
    else
        err = "other writers held the configuration database for " + ms + ": " + err;
    return code;
}

// A write running again alone waits a short while only (kAloneWaitMs, its
// last run kLastAloneWaitMs) for its turn, at its start (the BEGIN and the
// lock in one text), and for any lock once it runs. While it waits in the
// server's queue every writer that comes after it waits behind it; and
// while it runs alone, a writer that took a name's lock ahead of its
// snapshot waits there, holding that name. Waiting for that name, or for a writer at work that waits for it,
// closes a circle the server's deadlock check broke only after a second,
// with every writer of the database held up meanwhile. So a turn not had
// by then is given up (the transaction rolled back, the write run beside
// the others, serialisable as every writer is), and a lock not had by then
// while alone fails the run busy, to be run again as any lost conflict.
int DBtran::beginAloneWithin(const std::string& beginAndLock, std::string& err) {
    krdb::PooledConnection& c = *m_ownConn;
    std::string why;
    if (c.exec(beginAndLock, why) == krdb::engine::code::kOk) return DB_SUCCESS;
    const int code = krdb::mapEngineError(c.handle()->lastErrorCode());
    std::string ignored;
    c.control("ROLLBACK", ignored);
    if (code == DB_ERR_BUSY) return kRunSideBySide;
    err = why;
    return code;
}

int DBtran::takeWriterLock(std::string& err) {
    const std::string sql = m_ownConn->handle()->dialect().writerLock();
    if (sql.empty()) return DB_SUCCESS;
    auto failed = [&] {
        err = m_ownConn->handle()->lastError();
        return krdb::mapEngineError(m_ownConn->handle()->lastErrorCode());
    };
    // Kept by the connection's cache: prepared once per connection, not per BEGIN.
    tsql::CachedStatement kept;
    if (kept.prepare(m_ownConn->statements(), sql) != krdb::engine::code::kOk) return failed();
    krdb::engine::Statement* st = kept.get();
    // One statement that waits in the server's queue, as a write of the
    // embedded engine waits for its lock: for the busy timeout, which the
    // connection was given when it was taken from the pool.
    st->reset();
    const int rc = st->step();
    st->reset();
    if (rc == krdb::engine::code::kRow) {
        m_writerLock = true;
        return DB_SUCCESS;
    }
    const int code = failed();
    if (code == DB_ERR_BUSY)
        err = "another writer held the configuration database for " + std::to_string(krdb::busyTimeoutMs()) +
              " ms (one writer at a time: [Database] dOneWriter)";
    return code;
}

void DBtran::takeClaimsFirst() {
    std::vector<std::string> resources;
    resources.swap(m_claimsFirst);  // once: a transaction begun again takes none
    // One order for every transaction that claims first: two of them never
    // hold a claim each while waiting for the other's. The engine takes
    // them ahead of the BEGIN, with the first statement, and lets them go
    // with the COMMIT or ROLLBACK.
    std::sort(resources.begin(), resources.end());
    for (const std::string& r : resources) m_ownConn->handle()->lockBeforeSnapshot(r, true);
}

void DBtran::giveWriterLockBack() {
    if (!m_writerLock) return;
    m_writerLock = false;
    if (!m_ownConn) return;
    const krdb::engine::Dialect& d = m_ownConn->handle()->dialect();
    if (m_ownConn->handle()->inTransaction() ||
        m_ownConn->handle()->exec(d.releaseWriterLock()) != krdb::engine::code::kOk) {
        // Never pooled while it may still hold the lock: closing the
        // connection ends its session, and the server lets the lock go.
        m_ownConn.reset();
    }
}

std::vector<std::string> DBtran::takeNotedClaims() { return tsql::takeNotedClaims(); }

bool DBtran::writeRefusedAsReadOnly() { return krdb::threadState().writeRefusedAsReadOnly; }

bool DBtran::answeredBusy() const { return m_started && krdb::threadBusyCount() != m_busyAtStart; }

bool DBtran::openOnThread() { return krdb::threadOpenTransaction() != nullptr; }

bool DBtran::singleReadNeedsNone() {
    if (krdb::threadOpenTransaction()) return false;
    if (DBfault::armed(DBfault::Start) || DBfault::armed(DBfault::Commit) || DBfault::armed(DBfault::Rollback))
        return false;
    // A connection that cannot be opened is reported as a transaction's
    // start reports it: the caller then starts one.
    std::string err;
    PooledConnection* c = krdb::threadConnection(err);
    if (!c) return false;
    c->refreshBusyTimeout();  // as a pooled connection is told when taken
    return true;
}

void DBtran::finish() {
    // Ending this transaction ends every savepoint nested in it as well: the
    // inner ones must not go on using a connection that may now serve others.
    // The thread's innermost transaction has none inside it, and leaves at once.
    if (!m_apart && !krdb::popInnermostTransaction(this)) {
        for (DBtran* inner : krdb::threadTransactionsAfter(this)) {
            if (inner->m_outer == nullptr) continue;
            inner->setLastError(DB_ERR_NO_TRANSACTION, "the enclosing transaction has already ended");
            krdb::popThreadTransaction(inner);
            inner->m_started = false;
            inner->m_conn = nullptr;
            inner->m_savepoint.clear();
            inner->m_beganTransaction = false;
            inner->m_outer = nullptr;
            inner->m_plainRead = false;
        }
        krdb::popThreadTransaction(this);
    }
    m_started = false;
    m_conn = nullptr;
    giveWriterLockBack();
    krdb::releaseConnection(std::move(m_ownConn));
    m_savepoint.clear();
    m_beganTransaction = false;
    m_outer = nullptr;
    m_plainRead = false;
}

bool DBtran::beganOnOwnConnection() const {
    // A single read's own connection in a transaction after all (something
    // run on it began one): it is ended as an own transaction is.
    return m_ownConn && m_ownConn->handle()->inTransaction();
}

void DBtran::commitWithNextCall(const char* verdict) {
    if (!m_started || !m_savepoint.empty() || m_plainRead || m_apart || !m_conn ||
        krdb::threadBusyCount() != m_busyAtStart || DBfault::armed(DBfault::Commit))
        return;
    tsql::commitWithNextCall(verdict, m_conn->handle());
}

int DBtran::commitTran(bool) {
    tsql::dropCommitWithNextCall();
    if (!m_started) return DB_SUCCESS;
    if (int inj = DBfault::check(DBfault::Commit))
        return fail(inj, DBfault::message(DBfault::Commit) ? DBfault::message(DBfault::Commit) : "injected failure committing a transaction");
    if (m_plainRead && !beganOnOwnConnection()) {
        // Its one statement has read and ended; a failure of it was that statement's.
        finish();
        return DB_SUCCESS;
    }
    if (m_savepoint.empty() && krdb::threadBusyCount() != m_busyAtStart) {
        // A statement of this transaction was answered busy: a write that
        // could not take the lock because another writer held it or had
        // committed since this transaction's first read. Whatever else was
        // done cannot be committed without it. A lock taken up front keeps
        // this from happening only where it excludes every other writer (the
        // embedded file); a server locks rows as they are written.
        std::string ignored;
        if (m_conn->handle()->inTransaction()) m_conn->control("ROLLBACK", ignored);
        finish();
        if (krdb::threadState().writeRefusedAsReadOnly)
            return fail(DB_ERR_BUSY,
                        "the transaction was rolled back: it was begun to read only and then wrote; the work "
                        "must run again as a writer");
        return fail(DB_ERR_BUSY,
                    "the transaction was rolled back: another writer changed the configuration database "
                    "after it had read, so its write could not go ahead");
    }
    std::string err;
    // Lost before COMMIT went out: nothing was committed, as for any failure.
    const bool lostBefore = m_conn->handle()->lost();
    int rc = m_savepoint.empty() ? m_conn->control("COMMIT", err) : m_conn->exec("RELEASE " + m_savepoint, err);
    if (rc == krdb::engine::code::kOk && m_beganTransaction && m_conn->handle()->inTransaction())
        rc = m_conn->control("COMMIT", err);
    if (rc != krdb::engine::code::kOk) {
        int code = krdb::mapEngineError(m_conn->handle()->lastErrorCode());
        if (code == DB_ERR_CONNECTION_LOST && m_savepoint.empty() && !lostBefore) {
            // COMMIT was sent and its answer lost: the server may have
            // committed (even a session it ended may have committed first),
            // so running the work again could do it twice. The connection is
            // gone; the transaction ends here and the caller is told.
            finish();
            return fail(DB_ERR_COMMIT_IN_DOUBT,
                        "the connection to the configuration database was lost after COMMIT was sent: whether the "
                        "transaction was committed is not known (" + err + ")");
        }
        // A failed COMMIT may leave the transaction open; it stays started so it is rolled back.
        if (m_savepoint.empty() && !m_conn->handle()->inTransaction()) finish();
        return fail(code, err);
    }
    finish();
    return DB_SUCCESS;
}

int DBtran::rollbackTran() {
    tsql::dropCommitWithNextCall();
    if (!m_started) return DB_SUCCESS;
    if (int inj = DBfault::check(DBfault::Rollback))
        return fail(inj, DBfault::message(DBfault::Rollback) ? DBfault::message(DBfault::Rollback) : "injected failure rolling back a transaction");
    if (m_plainRead && !beganOnOwnConnection()) {
        finish();
        return DB_SUCCESS;
    }
    std::string err;
    int rc;
    if (m_savepoint.empty()) {
        rc = m_conn->control("ROLLBACK", err);
    } else {
        rc = m_conn->exec("ROLLBACK TO " + m_savepoint, err);
        if (rc == krdb::engine::code::kOk) rc = m_conn->exec("RELEASE " + m_savepoint, err);
        if (m_beganTransaction && m_conn->handle()->inTransaction()) {
            std::string ended;
            const int ending = m_conn->control("ROLLBACK", ended);
            if (rc == krdb::engine::code::kOk && ending != krdb::engine::code::kOk) {
                rc = ending;
                err = ended;
            }
        }
    }
    int code = rc == krdb::engine::code::kOk ? DB_SUCCESS : krdb::mapEngineError(m_conn->handle()->lastErrorCode());
    finish();
    return code == DB_SUCCESS ? DB_SUCCESS : fail(code, err);
}

int DBtran::lockWriters(const std::string& table) {
    if (!m_started || !m_conn) return fail(DB_ERR_NO_TRANSACTION, "no started transaction to hold the lock of " + table);
    const krdb::engine::Dialect& d = m_conn->handle()->dialect();
    const std::string sql = d.writersOneAtATime(d.declaredName(table));
    if (sql.empty()) return DB_SUCCESS;
    std::string err;
    if (m_conn->exec(sql, err) == krdb::engine::code::kOk) {
        // Where writers keep a snapshot each, the lock alone serves a
        // transaction whose snapshot comes after it (the lock was its first
        // statement). One that had read before may read the largest id as it
        // was before the writer it waited for: claiming the table's key too
        // refuses it then (busy, run again), and costs the other nothing.
        const int code = krdb::claimForTransaction(*this, "table:" + table, err);
        return code == DB_SUCCESS ? DB_SUCCESS : fail(code, err);
    }
    int code = krdb::mapEngineError(m_conn->handle()->lastErrorCode());
    if (code == DB_ERR_BUSY)
        err = "another writer held " + table + " for " + std::to_string(krdb::busyTimeoutMs()) + " ms: " + err;
    return fail(code, err);
}

bool DBtran::namedLocksInTransactions() {
    try {
        // Only where a database is named: a process that names none has no
        // server to hold the lock on.
        return !krdb::engine::current().dialect().tryNamedLock(0).empty() && !krdb::databasePath().empty();
    } catch (const std::exception&) {
        return false;  // no such engine: the open that follows fails naming the setting
    }
}

int64_t DBtran::nameKey(const std::string& name) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : name) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return static_cast<int64_t>(h);
}

int DBtran::lockName(const std::string& name, long waitMs) {
    if (!m_started || !m_conn) return fail(DB_ERR_NO_TRANSACTION, "no started transaction to hold the lock [" + name + "]");
    const std::string sql = m_conn->handle()->dialect().tryNamedLock(nameKey(name));
    if (sql.empty()) return fail(DB_ERR_BAD_CALL, "the database engine has no locks by name");
    // Begun again while it waits only when it is the outermost transaction
    // and nothing but the lock's try has run in it.
    const bool outermost = m_savepoint.empty() && !m_outer && !m_plainRead && !m_conn->handle()->inWriteTransaction() &&
                           !m_conn->handle()->holdsReadSnapshot();
    m_conn->beforeStatement(true);
    std::unique_ptr<krdb::engine::Statement> st;
    int rc = m_conn->handle()->prepare(sql, st);
    if (rc != krdb::engine::code::kOk)
        return fail(krdb::mapEngineError(m_conn->handle()->lastErrorCode()), m_conn->handle()->lastError());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
    for (;;) {
        st->reset();
        rc = st->step();
        if (rc != krdb::engine::code::kRow)
            return fail(krdb::mapEngineError(m_conn->handle()->lastErrorCode()), m_conn->handle()->lastError());
        const bool held = st->columnInt64(0) == 1;
        st->reset();
        if (held) return DB_SUCCESS;
        if (waitMs >= 0 && std::chrono::steady_clock::now() >= deadline)
            return fail(DB_ERR_BUSY, "another transaction held the lock [" + name + "] for " + std::to_string(waitMs) + " ms");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!outermost) continue;
        // The try read the database: a transaction that reads one snapshot
        // now reads as it was then, before the holder's writes.
        // Begun again, it reads what the holder committed.
        std::string err;
        if (m_conn->control("ROLLBACK", err) != krdb::engine::code::kOk ||
            m_conn->control(m_conn->handle()->dialect().beginText(m_lockUpFront), err) != krdb::engine::code::kOk)
            return fail(krdb::mapEngineError(m_conn->handle()->lastErrorCode()), err);
    }
}

void DBtran::addObject(DBtable* table) {
    if (DBfault::check(DBfault::AddObject)) throw std::runtime_error("injected failure registering a binding");
    if (table->m_registered) return;
    table->m_registered = true;
    ++m_objects;
}

void DBtran::removeObject(DBtable* table) {
    if (!table->m_registered) return;
    table->m_registered = false;
    --m_objects;
}

const char* DBtran::getErrorStr(int code) {
    m_errorText = krdb::errorText(code, m_lastCode, m_lastError);
    return m_errorText.c_str();
}

namespace {
// The named mutex's lock on a database server: a transaction of its own,
// apart from the thread's, holding the name's lock until it is dropped
// (its rollback gives the lock back).
class TransactionNamedLock : public platform::HeldNamedLock {
public:
    explicit TransactionNamedLock(std::unique_ptr<DBtran> tran) : m_tran(std::move(tran)) {}

private:
    std::unique_ptr<DBtran> m_tran;
};

std::unique_ptr<platform::HeldNamedLock> takeNamedLock(const std::string& name, long waitMs, std::string& err) {
    auto tran = std::make_unique<DBtran>();
    tran->setApart(true);
    int rc = tran->startTran();
    if (rc == DB_SUCCESS) rc = tran->lockName(name, waitMs);
    if (rc == DB_SUCCESS) return std::make_unique<TransactionNamedLock>(std::move(tran));
    err = tran->getErrorStr(rc);
    return nullptr;  // the transaction is rolled back as it goes
}

// Registered when the library loads, so a named mutex of any host finds it.
const bool g_namedLockSourceSet = [] {
    platform::NamedLockSource source;
    source.inUse = &DBtran::namedLocksInTransactions;
    source.take = &takeNamedLock;
    platform::setNamedLockSource(source);
    return true;
}();
}  // namespace

namespace krdb {

int claimForTransaction(DBtran& tran, const std::string& resource, std::string& err) {
    PooledConnection* conn = tran.isStarted() ? tran.connection() : nullptr;
    if (!conn) {
        err = "no started transaction to hold the claim [" + resource + "]";
        return DB_ERR_NO_TRANSACTION;
    }
    const std::string claim = conn->handle()->dialect().claimKey();
    if (claim.empty()) return DB_SUCCESS;
    tsql::noteClaim(resource);
    conn->beforeStatement(true);
    // As sp_getapplock's (the T-SQL runner's): where nothing of the
    // transaction was sent yet, its row goes with the transaction's first
    // write (and, for a resource found contended, its lock ahead of the
    // snapshot).
    const bool ahead = conn->handle()->lockBeforeSnapshot(resource);
    tsql::CachedStatement kept;  // prepared once per connection
    int rc = kept.prepare(conn->statements(), claim);
    if (rc == engine::code::kOk) {
        engine::Statement* st = kept.get();
        st->reset();
        rc = st->bindText(1, resource.data(), resource.size());
        if (rc == engine::code::kOk) rc = ahead ? st->stepWithWrite() : st->step();
        st->reset();
    }
    if (rc == engine::code::kDone) return DB_SUCCESS;
    err = conn->handle()->lastError();
    const int code = mapEngineError(conn->handle()->lastErrorCode());
    if (code == DB_ERR_BUSY)
        err = "another writer claimed [" + resource + "] and committed after this transaction read: " + err;
    return code;
}

}  // namespace krdb
