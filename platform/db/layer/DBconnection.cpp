// Connections of the database stand-in; see DBconnection.h.
#include "db/layer/DBconnection.h"
#include "db/layer/DBschema.h"

#include "db/layer/DBcodes.h"
#include "db/tsql/Tsql.h"
#include "event/EvLog.h"
#include "util/SettingsCatalog.h"
#include "util/SettingsFile.h"

#include <algorithm>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <strings.h>
#include <vector>

namespace krdb {
namespace {
std::mutex g_pathMutex;
std::string g_pathOverride;
std::atomic<unsigned> g_generation{1};
// Lost connections seen by the process (dropped by the pool or a thread).
std::atomic<unsigned> g_losses{0};
// This process's id: set at load and, through the fork handler below, in a
// forked child (so that asking costs no system call per statement).
std::atomic<pid_t> g_pid{getpid()};

// Whether c cannot serve again: the server dropped it, or dropped another
// connection after c was opened. Counts c's own loss.
bool stale(const PooledConnection& c) {
    if (c.handle()->lost()) {
        g_losses.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    return c.openedBeforeALoss() || c.openedInAnotherProcess();
}

}  // namespace

__thread ThreadState* t_threadState = nullptr;

ThreadState& makeThreadState() {
    // The object itself is the thread's; the pointer finds it afterwards.
    thread_local ThreadState own;
    t_threadState = &own;
    return own;
}

namespace {
// The override as this thread last read it (empty: none). Asked at every
// transaction's start and every call outside one: each thread reads it
// again only when the generation has moved.
const std::string& pathOverride(ThreadState& seen) {
    const unsigned now = g_generation.load(std::memory_order_acquire);
    if (seen.pathGeneration != now) {
        std::lock_guard<std::mutex> lock(g_pathMutex);
        seen.pathOverride = g_pathOverride;
        seen.pathGeneration = now;
    }
    return seen.pathOverride;
}

// The database path without copying it when it is the override; fromSetting
// holds it when it comes from the settings.
// On PostgreSQL the target is the server's connection string, [Database]
// sPgConnInfo ([Database] sConfigDbPath names the embedded engine's file).
const std::string& currentPath(ThreadState& s, std::string& fromSetting) {
    const std::string& override = pathOverride(s);
    if (!override.empty()) return override;
    bool server = false;
    try {
        server = configuredEngine() == Engine::PostgreSQL;
    } catch (const std::exception&) {
        // no such engine: the open that follows fails naming the setting
    }
    return fromSetting = platform::Settings::text(server ? platform::settings::kPgConnInfo
                                                         : platform::settings::kConfigDbPath);
}
}  // namespace

std::string databasePath() {
    std::string fromSetting;
    return currentPath(threadState(), fromSetting);
}

void setDatabasePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_pathMutex);
    g_pathOverride = path;
    g_generation.fetch_add(1, std::memory_order_release);
}

int busyTimeoutMs() {
    return static_cast<int>(platform::Settings::number(platform::settings::kBusyTimeoutMs));
}

namespace {
struct EngineName {
    const char* name;
    Engine engine;
};
constexpr EngineName kEngines[] = {{"sqlite", Engine::SQLite}, {"postgresql", Engine::PostgreSQL}};

std::mutex g_engineMutex;
bool g_engineRead = false;
Engine g_engine = Engine::SQLite;
std::string g_engineError;  // set when the setting names no engine of this build

void readEngineLocked() {
    const platform::Setting& s = platform::settings::kDatabaseEngine;
    std::string value;
    platform::Settings::getString(s, value);
    const size_t b = value.find_first_not_of(" \t\r\n");
    value = b == std::string::npos ? "" : value.substr(b, value.find_last_not_of(" \t\r\n") - b + 1);
    if (value.empty()) value = s.dflt;
    std::string names;
    for (const EngineName& e : kEngines) {
        if (strcasecmp(value.c_str(), e.name) == 0) {
            g_engine = e.engine;
            g_engineError.clear();
            return;
        }
        names += (names.empty() ? "" : ", ") + std::string(e.name);
    }
    g_engineError = std::string("[") + s.section + "] " + s.name + " = '" + value +
                    "': this build has no such database engine (" + names + ")";
}
}  // namespace

Engine configuredEngine() {
    std::lock_guard<std::mutex> lock(g_engineMutex);
    if (!g_engineRead) {
        readEngineLocked();
        g_engineRead = true;
    }
    if (!g_engineError.empty()) throw std::runtime_error(g_engineError);
    return g_engine;
}

// The seam's choice of engine is the layer's: it reads the setting.
const engine::Engine& engine::current() {
    switch (configuredEngine()) {
        case krdb::Engine::SQLite: break;
        case krdb::Engine::PostgreSQL: return engine::server();
    }
    return engine::embedded();
}

void resetEngineForTests() {
    {
        std::lock_guard<std::mutex> lock(g_engineMutex);
        g_engineRead = false;
        g_engineError.clear();
    }
    engine::nextEpoch();
    std::lock_guard<std::mutex> lock(g_pathMutex);
    g_generation.fetch_add(1, std::memory_order_release);
}

PooledConnection::PooledConnection(const std::string& path)
    : m_path(path), m_generation(g_generation.load()), m_lossesBefore(g_losses.load(std::memory_order_relaxed)),
      m_pid(g_pid.load(std::memory_order_relaxed)) {
    // Before anything is opened: a settings file that was refused, or a
    // setting naming no engine of this build, fails every open (nothing is
    // made where the refused file would have pointed elsewhere).
    const std::string refused = platform::settingsFileRefused();
    if (!refused.empty()) {
        const std::string why = "Cannot open the configuration database: " + refused;
        platform::EvLog::write(platform::EvLog::kAlways, "PooledConnection", why);
        throw std::runtime_error(why);
    }
    m_db = engine::current().open(path);
    // Once per open (connections are pooled), never per statement: a
    // database a later build wrote is not written into by this one.
    m_schemaVersion = refuseLaterSchema(m_db.get(), path);
    refreshBusyTimeout();
    m_statements.reset(new tsql::StatementCache(m_db.get()));
}

bool PooledConnection::openedBeforeALoss() const {
    return m_lossesBefore != g_losses.load(std::memory_order_relaxed);
}

pid_t processId() { return g_pid.load(std::memory_order_relaxed); }

bool PooledConnection::openedInAnotherProcess() const { return m_pid != processId(); }

PooledConnection::~PooledConnection() {
    if (openedInAnotherProcess()) {
        // Inherited by a forked child: the server's session (its socket),
        // or the file's locks and shared memory, are the parent's, which
        // goes on using them. Nothing of it is read, finalised or closed
        // here (a close would end the parent's session, or a last close
        // of the file could take the parent's journal): it is left as it is.
        (void)m_statements.release();
        (void)m_db.release();
        return;
    }
    readAllStreaming();
    m_statements.reset();
}

void PooledConnection::setBusyTimeout(int ms) {
    if (ms == m_busyTimeoutMs) return;
    m_db->setBusyTimeout(ms);
    m_busyTimeoutMs = ms;
}

void PooledConnection::refreshBusyTimeout() {
    // The count is read before the setting: a change in between only makes
    // the next transaction read it again.
    const uint64_t now = platform::Settings::changeCount() + 1;
    if (m_busyTimeoutSeen == now) return;
    setBusyTimeout(busyTimeoutMs());
    m_busyTimeoutSeen = now;
}

void PooledConnection::addStreaming(StreamingResult* r) { m_streaming.push_back(r); }

void PooledConnection::removeStreaming(StreamingResult* r) {
    auto it = std::find(m_streaming.begin(), m_streaming.end(), r);
    if (it != m_streaming.end()) m_streaming.erase(it);
}

void PooledConnection::readAllStreaming() {
    // readRest unregisters each result.
    while (!m_streaming.empty()) {
        StreamingResult* r = m_streaming.back();
        r->readRest();
        removeStreaming(r);
    }
}

void PooledConnection::beforeStatement(bool mayWrite) {
    if (m_streaming.empty()) return;
    if (mayWrite || !m_db->inTransaction()) readAllStreaming();
}

int PooledConnection::exec(const std::string& sql, std::string& err) {
    readAllStreaming();
    const int rc = m_db->exec(sql);
    if (rc != engine::code::kOk) err = m_db->lastError();
    return rc;
}

int PooledConnection::control(const char* sql, std::string& err) {
    readAllStreaming();
    int rc = engine::code::kOk;
    // Ended by the COMMIT sent behind its last statement: its outcome, even
    // where the connection broke after (a COMMIT that may have run).
    const bool commit = strcasecmp(sql, "COMMIT") == 0;
    if ((commit || strcasecmp(sql, "ROLLBACK") == 0) && m_db->endedBehindLastStatement(commit, rc)) {
        if (rc != engine::code::kOk) err = m_db->lastError();
        return rc;
    }
    engine::Statement* st = m_statements->acquire(sql, rc);
    if (!st) {
        err = m_db->lastError();
        return rc;
    }
    rc = st->step();
    if (rc == engine::code::kDone || rc == engine::code::kRow) rc = engine::code::kOk;
    else err = m_db->lastError();
    m_statements->release(st);  // the reset keeps the failure's code on the connection
    return rc;
}

int openFailureCode(const std::exception& e) {
    return dynamic_cast<const engine::Unreachable*>(&e) ? DB_ERR_CONNECTION_LOST : DB_ERR_CANNOT_OPEN_DB;
}

namespace {
std::unique_ptr<PooledConnection> pooledOrNew(const std::string& path);
}  // namespace

PooledConnection* threadConnection(std::string& err, int* code) {
    ThreadState& s = threadState();
    // Read before the path: a change in between only makes the next call look again.
    const unsigned gen = g_generation.load(std::memory_order_acquire);
    const uint64_t changes = platform::Settings::changeCount();
    if (s.conn && s.connGeneration == gen && s.connChanges == changes && !stale(*s.conn)) return s.conn.get();
    std::string fromSetting;  // the path is copied only when it comes from the settings
    const std::string& path = currentPath(s, fromSetting);
    if (!s.conn || s.conn->path() != path || s.conn->generation() != g_generation.load() || stale(*s.conn)) {
        // A lost connection goes with its kept statements and session (its
        // #temp tables died with the server's session anyway).
        s.conn.reset();
        try {
            s.conn = pooledOrNew(path);
        } catch (const std::exception& e) {
            err = e.what();
            if (code) *code = openFailureCode(e);
            return nullptr;
        }
    }
    s.connGeneration = gen;
    s.connChanges = changes;
    return s.conn.get();
}

namespace {
std::mutex g_poolMutex;
std::vector<std::unique_ptr<PooledConnection>> g_pool;
// Enough idle connections for a busy host's threads: a thread that finds
// none opens one, which costs more than a short transaction.
constexpr size_t kPoolSize = 32;

// A fork while another thread holds the pool's lock would leave the child's
// pool locked for ever: the fork waits for it, and the child learns its own
// id (the connections it inherits are then another process's).
void lockPoolForFork() { g_poolMutex.lock(); }
void unlockPoolInParent() { g_poolMutex.unlock(); }
void unlockPoolInChild() {
    g_pid.store(getpid(), std::memory_order_relaxed);
    g_poolMutex.unlock();
}
[[maybe_unused]] const int g_forkHandlers = pthread_atfork(lockPoolForFork, unlockPoolInParent, unlockPoolInChild);

void poolConnection(std::unique_ptr<PooledConnection> c) {
    std::vector<std::unique_ptr<PooledConnection>> earlier;  // closed after the lock is let go
    std::lock_guard<std::mutex> lock(g_poolMutex);
    if (g_pool.size() >= kPoolSize) {
        // Connections to an earlier database path are never handed out
        // again: they make room rather than keep out a usable one.
        const unsigned gen = g_generation.load();
        for (auto& p : g_pool)
            if (p->generation() != gen) earlier.push_back(std::move(p));
        g_pool.erase(std::remove(g_pool.begin(), g_pool.end(), nullptr), g_pool.end());
    }
    if (g_pool.size() < kPoolSize) g_pool.push_back(std::move(c));
}

// Each thread keeps the idle connection of its last transaction for its
// next one: the connection's memory (its page cache, its statements, what
// SQLite allocated on this thread) stays with the thread that uses it, and
// a thread running one short transaction after another meets no other
// thread on the pool's lock. At most kPoolSize threads hold a place for a
// connection (beyond that they go to the shared pool); a thread keeps its
// place from its first release to its end, so a steady thread touches no
// counter shared with the others, and its connection goes back to the
// shared pool when the thread ends.
std::atomic<size_t> g_threadPlaces{0};
bool usable(const PooledConnection& c, const std::string& path, unsigned gen) {
    return c.path() == path && c.generation() == gen && !stale(c);
}

// A connection that served a thread or a transaction, for the shared pool:
// the next user starts a new session, as a reset pooled connection of the
// server does (no #temp tables or @@IDENTITY of this one). Never pooled
// mid-transaction, with a result still reading from it, or dropped by the
// server: closed instead.
void endAndPool(std::unique_ptr<PooledConnection> c) {
    if (!c || stale(*c) || c->handle()->inTransaction() || c->hasStreaming()) return;
    tsql::endSession(c->handle());
    poolConnection(std::move(c));
}

// A usable idle connection of the shared pool (the unusable ones met are
// closed), else a new one; throws as PooledConnection's constructor does.
std::unique_ptr<PooledConnection> pooledOrNew(const std::string& path) {
    const unsigned gen = g_generation.load();
    std::unique_ptr<PooledConnection> found;
    {
        std::lock_guard<std::mutex> lock(g_poolMutex);
        while (!g_pool.empty() && !found) {
            found = std::move(g_pool.back());
            g_pool.pop_back();
            if (!usable(*found, path, gen)) found.reset();
        }
    }
    if (!found) return std::unique_ptr<PooledConnection>(new PooledConnection(path));
    found->refreshBusyTimeout();
    return found;
}
}  // namespace

// The thread's own connection outlives the thread in the shared pool, as
// its idle one does: a host whose threads come and go opens a connection
// (on a server: a session to authenticate, whose statements are prepared
// again and whose caches fill again) once, not once for every thread.
ThreadState::~ThreadState() {
    endAndPool(std::move(conn));
    if (!hasPlace) return;
    g_threadPlaces.fetch_sub(1);
    if (idle) poolConnection(std::move(idle));
}

std::unique_ptr<PooledConnection> acquireConnection() {
    ThreadState& s = threadState();
    std::string fromSetting;  // as in threadConnection
    const std::string& path = currentPath(s, fromSetting);
    if (s.idle) {
        std::unique_ptr<PooledConnection> found = std::move(s.idle);
        if (usable(*found, path, g_generation.load())) {
            found->refreshBusyTimeout();
            return found;
        }
    }
    return pooledOrNew(path);
}

void releaseConnection(std::unique_ptr<PooledConnection> c) {
    // Never pool a connection mid-transaction, nor one the server dropped.
    if (!c || stale(*c) || c->handle()->inTransaction()) return;
    // The next user starts a new session, as a reset pooled connection of
    // the server does: no #temp tables or @@IDENTITY of this one.
    tsql::endSession(c->handle());
    ThreadState& s = threadState();
    if (!s.hasPlace) {
        if (g_threadPlaces.fetch_add(1) < kPoolSize) s.hasPlace = true;
        else g_threadPlaces.fetch_sub(1);
    }
    if (s.hasPlace && !s.idle) {
        s.idle = std::move(c);
        return;
    }
    poolConnection(std::move(c));
}

void popThreadTransaction(DBtran* t) {
    if (popInnermostTransaction(t)) return;  // as transactions nearly always end
    auto& v = threadState().openTrans;
    auto it = std::find(v.begin(), v.end(), t);
    if (it != v.end()) v.erase(it);
}

std::vector<DBtran*> threadTransactionsAfter(DBtran* t) {
    auto& v = threadState().openTrans;
    auto it = std::find(v.begin(), v.end(), t);
    return it == v.end() ? std::vector<DBtran*>() : std::vector<DBtran*>(it + 1, v.end());
}

int mapEngineError(int ext) {
    switch (ext) {
        case engine::code::kConstraintPrimaryKey:
        case engine::code::kConstraintRowid: return DB_DUPLICATE_KEY;
        case engine::code::kConstraintUnique: return DB_DUPLICATE_UNIQUE;
        case engine::code::kConnectionLost: return DB_ERR_CONNECTION_LOST;
        case engine::code::kCommitInDoubt: return DB_ERR_COMMIT_IN_DOUBT;
        case engine::code::kPermission: return DB_ERR_NO_RIGHT;
        default: break;
    }
    if ((ext & 0xff) == engine::code::kBusy || (ext & 0xff) == engine::code::kLocked) {
        ++threadState().busyCount;
        if (ext == engine::code::kBusyReadOnlyBegun) threadState().writeRefusedAsReadOnly = true;
        return DB_ERR_BUSY;
    }
    if ((ext & 0xff) == engine::code::kConstraint) return DB_ERR_CONSTRAINT;
    return DB_ERR_SQLITE_BASE + ext;
}

}  // namespace krdb
