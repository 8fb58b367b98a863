// Connections of the database stand-in to the configuration database,
// opened by the engine of this process (db/engine/Engine.h; the embedded
// SQLite file by default) with a busy timeout. Which database: setting
// [Database] sConfigDbPath (on PostgreSQL: the connection string
// [Database] sPgConnInfo), or the target a host or test sets with
// setDatabasePath. Internal to platform/db: nothing above the database
// layer touches the engine.
#pragma once
#include <sys/types.h>
#include "db/layer/StreamingResult.h"
#include "db/engine/Engine.h"
#include "db/tsql/StatementCache.h"


#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

class DBtran;

namespace krdb {

// The configured database: the file, or on PostgreSQL the connection string.
std::string databasePath();
// Overrides the setting for this process (tests, hosts). Connections opened
// on an earlier path are not reused afterwards.
void setDatabasePath(const std::string& path);
// Milliseconds a statement waits for a locked database: [Database] dBusyTimeoutMs, default 5000.
int busyTimeoutMs();

// The database engines this build has ("sqlite", "postgresql"). On
// PostgreSQL the database path is a libpq connection string; the schema is
// made there (createDatabase), but procedure bodies and batches do not run
// there yet.
enum class Engine { SQLite, PostgreSQL };
// The engine [Database] sEngine names (default sqlite; case and surrounding
// blanks do not count, empty is not set). Read once per process, on the
// first open of a connection, so a running process never switches engines.
// Throws std::runtime_error naming the setting, its value and the engines
// this build has when it names none of them: every open then fails, never
// falls back on another engine.
Engine configuredEngine();
// Tests only: the next open reads the setting again, and no connection
// opened before is reused.
void resetEngineForTests();

// The layer's pooled connection: one open connection of the engine, with the
// server-dialect extensions registered and a bounded cache of its prepared
// statements.
class PooledConnection {
public:
    // Throws std::runtime_error with the engine's message when the database cannot be opened.
    explicit PooledConnection(const std::string& path);
    ~PooledConnection();  // open results read their rest first; cached statements are finalised
    engine::DriverConnection* handle() const { return m_db.get(); }
    const std::string& path() const { return m_path; }
    unsigned generation() const { return m_generation; }
    // The schema version the database recorded when this connection opened
    // (-1: none): what the layer's own tables of that version let it use.
    long long schemaVersion() const { return m_schemaVersion; }
    // Whether a lost connection has been seen since this one opened: after
    // one, every connection opened before it is suspect (a server that went
    // away took them all; a standby promoted in its place has none of them).
    bool openedBeforeALoss() const;
    // Whether it was opened by another process: inherited by a forked child
    // (the child opens its own; the inherited one is left to the parent).
    bool openedInAnotherProcess() const;
    // Runs a statement without results (transaction control, scripts);
    // returns the engine's code and fills err. Open results read their rest first.
    int exec(const std::string& sql, std::string& err);
    // Runs a transaction-control statement of a fixed text (BEGIN, COMMIT,
    // ROLLBACK) as exec does, from a statement prepared once per connection:
    // a short transaction otherwise spends much of its time parsing them.
    int control(const char* sql, std::string& err);
    tsql::StatementCache& statements() { return *m_statements; }
    // How long a statement waits for a locked database, in milliseconds; a
    // connection taken from the pool is told again only when it changed.
    void setBusyTimeout(int ms);
    // The busy timeout as the settings give it now: read again only when the
    // settings changed since this connection was last told.
    void refreshBusyTimeout();

    // Results being read row by row from this connection.
    void addStreaming(StreamingResult* r);
    void removeStreaming(StreamingResult* r);
    bool hasStreaming() const { return !m_streaming.empty(); }
    // Before a statement runs: every open result reads its rest into memory
    // when the statement may write, or when the connection has no transaction
    // (so that the statement reads committed data afresh, not the open
    // result's snapshot).
    void beforeStatement(bool mayWrite);

    PooledConnection(const PooledConnection&) = delete;
    PooledConnection& operator=(const PooledConnection&) = delete;

private:
    void readAllStreaming();

    std::unique_ptr<engine::DriverConnection> m_db;
    std::string m_path;
    unsigned m_generation;
    unsigned m_lossesBefore;  // lost connections seen when this one opened
    pid_t m_pid;              // the process that opened it
    long long m_schemaVersion = -1;
    int m_busyTimeoutMs = -1;  // as the engine was last told (-1: not yet)
    uint64_t m_busyTimeoutSeen = 0;  // the settings' change count + 1 when it was read (0: never)
    std::unique_ptr<tsql::StatementCache> m_statements;
    std::vector<StreamingResult*> m_streaming;
};

// This process's id, known without a system call: a forked child's own
// once it runs (the connections a child inherits are another process's).
pid_t processId();

// The calling thread's connection for work outside any transaction
// (autocommit: reads see committed data). Taken on first use from the shared
// pool of idle connections (a new session: see releaseConnection), else
// opened; opened again after the server was lost (a new connection from the
// connection string, without the lost one's statements or session). When the
// thread ends it goes to the shared pool, unless a transaction begun on it
// is still open or a result still reads from it (then it is closed). Null when it cannot be
// opened, with err and, when asked, the layer's code (openFailureCode).
PooledConnection* threadConnection(std::string& err, int* code = nullptr);

// The layer's code for a failed open: DB_ERR_CONNECTION_LOST when the
// server could not be reached (engine::Unreachable), which an own
// transaction runs again after; DB_ERR_CANNOT_OPEN_DB for anything else.
int openFailureCode(const std::exception& e);

// A connection for a transaction, from a small pool of idle ones (opening
// one and registering the dialect costs more than a short transaction); a
// lost one is never handed out. Throws std::runtime_error when the
// database cannot be opened (engine::Unreachable: the server could not be reached).
std::unique_ptr<PooledConnection> acquireConnection();
// Returns a connection with no transaction open to the pool; a lost one is
// closed instead.
void releaseConnection(std::unique_ptr<PooledConnection> c);

// The calling thread's own state: its connection for work outside any
// transaction, its started transactions (innermost last), its busy count,
// the idle connection it keeps for its next transaction and the database
// path as it last read it. Made on the thread's first use, destroyed when
// the thread ends. Every transaction reads and changes it at its start and
// its end, so it is reached inline through a plain thread-local pointer
// (no call, no guard of an object with a destructor).
struct ThreadState {
    std::unique_ptr<PooledConnection> conn;
    std::vector<DBtran*> openTrans;
    unsigned busyCount = 0;
    // A write was refused since the thread's last outermost transaction
    // started, its transaction begun to read only (DBtran::setReadsOnly).
    bool writeRefusedAsReadOnly = false;
    std::unique_ptr<PooledConnection> idle;
    bool hasPlace = false;  // holds one of the places for an idle connection
    unsigned pathGeneration = 0;
    std::string pathOverride;
    // The override's generation and the settings' change count when conn
    // was last found to be on the configured path: while neither moves, the
    // path is neither read nor compared again.
    unsigned connGeneration = 0;
    uint64_t connChanges = 0;
    ~ThreadState();  // the thread's own and its idle connection go back to the shared pool
};
extern __thread ThreadState* t_threadState;  // null until the thread's first use
ThreadState& makeThreadState();
inline ThreadState& threadState() {
    ThreadState* s = t_threadState;
    return s ? *s : makeThreadState();
}

// The innermost started transaction of the calling thread, or null.
inline DBtran* threadOpenTransaction() {
    const std::vector<DBtran*>& v = threadState().openTrans;
    return v.empty() ? nullptr : v.back();
}
// Makes t the thread's innermost started transaction; returns the thread's
// busy count as it stands (what t's commit compares with, threadBusyCount).
inline unsigned pushThreadTransaction(DBtran* t) {
    ThreadState& s = threadState();
    s.openTrans.push_back(t);
    return s.busyCount;
}
void popThreadTransaction(DBtran* t);
// Takes t off the thread's list when it is the innermost (nearly always);
// false, changing nothing, when it is not.
inline bool popInnermostTransaction(DBtran* t) {
    std::vector<DBtran*>& v = threadState().openTrans;
    if (v.empty() || v.back() != t) return false;
    v.pop_back();
    return true;
}
// The transactions the calling thread started after t (innermost last).
std::vector<DBtran*> threadTransactionsAfter(DBtran* t);

// Maps an engine failure (an extended code of engine::code) to the
// stand-in's code (101/102 for key and unique violations, DB_ERR_BUSY,
// DB_ERR_CONSTRAINT, or DB_ERR_SQLITE_BASE + the code). Every busy answer
// mapped on a thread is counted (threadBusyCount): a transaction that saw
// one cannot be committed whole.
int mapEngineError(int extendedCode);
inline unsigned threadBusyCount() { return threadState().busyCount; }

}  // namespace krdb
