// The PostgreSQL engine's connection, its rows in bulk and its open on
// libpq; see PgEngine.h. The session they share is PgLink.h, the statement
// PgStatement.h.
#include "db/engine/postgres/PgEngine.h"

#include "db/engine/ServerDatabase.h"
#include "db/engine/Values.h"
#include "db/engine/postgres/PgLink.h"
#include "db/engine/postgres/PgStatement.h"
#include "db/engine/postgres/PgStatementText.h"
#include "db/engine/postgres/PgText.h"
#include "db/engine/postgres/PgValues.h"
#include "event/EvLog.h"
#include "util/Settings.h"
#include "util/SettingsCatalog.h"
#include "util/Utf8.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <string>
#include <strings.h>
#include <vector>

namespace krdb {
namespace engine {
namespace postgres {
namespace {

// A savepoint's name is written into the statement as it is: plain names only.
bool plainName(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name)
        if (!isWordChar(c) || static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// ---- rows in bulk ---------------------------------------------------------

// The server's copy protocol (COPY ... FROM STDIN, text format): rows go as
// lines of tab-separated texts in large pieces, with no statement (and no
// limit on parameters) per row. Inside a transaction it is wrapped in the
// savepoint appmgr_stmt as a statement is: a failed copy undoes itself alone.
// Two exchanges in all: the copy's start (with a pending BEGIN and the
// savepoint), and its rows with its end (with the savepoint's release).
class PgBulkInsert final : public BulkInsert {
public:
    PgBulkInsert(std::shared_ptr<ServerLink> s, bool guarded) : m_s(std::move(s)), m_guarded(guarded) {}
    ~PgBulkInsert() override {
        if (!m_open) return;
        // Dropped unfinished: the server is told to refuse the copy.
        PQputCopyEnd(m_s->conn, "the rows were abandoned");
        while (PGresult* r = PQgetResult(m_s->conn)) PQclear(r);
        if (m_guarded && m_s->status() == PQTRANS_INERROR) m_s->undoGuarded();
        m_s->noteTransaction(true);
    }
    int add(const tsql::Value* row, size_t n) override {
        if (!m_open) return m_s->fail(code::kMisuse, "the copy has ended");
        for (size_t c = 0; c < n; ++c) {
            if (c) m_buf += '\t';
            append(row[c]);
        }
        m_buf += '\n';
        return m_buf.size() >= kPiece ? send() : code::kOk;
    }
    int finish() override {
        if (!m_open) return m_s->fail(code::kMisuse, "the copy has ended");
        int rc = send();
        m_open = false;
        m_s->counted();  // the end of the copy waits for the server's answer
        if (rc != code::kOk) {
            PQputCopyEnd(m_s->conn, "the rows could not be sent");
        } else if (PQputCopyEnd(m_s->conn, nullptr) != 1) {
            rc = m_s->failFrom(nullptr);
        }
        // The copy's answer, then (in the wrap) the release's, sent with it.
        bool first = true;
        while (PGresult* r = PQgetResult(m_s->conn)) {
            if (rc == code::kOk) {
                if (PQresultStatus(r) == PGRES_COMMAND_OK) m_s->succeeded(r, !first);
                else rc = m_s->failFrom(r);
            }
            first = false;
            PQclear(r);
        }
        if (m_guarded && rc != code::kOk && m_s->status() == PQTRANS_INERROR) m_s->undoGuarded();
        if (rc != code::kOk) m_s->noteTransaction(true);
        return rc;
    }

private:
    static constexpr size_t kPiece = 1 << 18;
    int send() {
        if (m_buf.empty()) return code::kOk;
        if (PQputCopyData(m_s->conn, m_buf.data(), static_cast<int>(m_buf.size())) != 1) return m_s->failFrom(nullptr);
        m_buf.clear();
        return code::kOk;
    }
    // A value as the text format writes it: \N for NULL, a blob as bytea's
    // hex, a text up to its first NUL (as it is bound) with backslash, tab,
    // newline and carriage return escaped.
    void append(const tsql::Value& v) {
        if (appendInputText(v, m_buf)) return;
        if (v.type == tsql::Value::Type::Null) {
            m_buf += "\\N";
            return;
        }
        for (char ch : v.s) {
            switch (ch) {
                case '\0': return;
                case '\\': m_buf += "\\\\"; break;
                case '\t': m_buf += "\\t"; break;
                case '\n': m_buf += "\\n"; break;
                case '\r': m_buf += "\\r"; break;
                default: m_buf += ch;
            }
        }
    }

    std::shared_ptr<ServerLink> m_s;
    const bool m_guarded;
    bool m_open = true;
    std::string m_buf;
};

// ---- the connection ------------------------------------------------------

class PgConnection final : public DriverConnection {
    // A preparation refused for its types: no operator or function for
    // them (42883), none that is the best (42725, `$1 * $2` of two lifted
    // constants), or types that cannot be matched (42804).
    static bool mismatchedTypes(const PGresult* r) {
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        return state && (std::strcmp(state, "42883") == 0 || std::strcmp(state, "42725") == 0 ||
                         std::strcmp(state, "42804") == 0);
    }

public:
    explicit PgConnection(std::shared_ptr<ServerLink> s) : m_s(std::move(s)) {}

    int prepare(const char* sql, size_t n, std::unique_ptr<Statement>& out, bool) override {
        out.reset();
        size_t end = n;
        walkWords(sql, n, [](const std::string&) { return true; }, &end);
        if (isBlank(sql, end)) return m_s->fail(code::kMisuse, "no statement to prepare");
        m_s->deallocateKept();
        std::vector<std::string> named;
        const std::string text = numberNamed(std::string(sql, end), named);
        const std::string name = "appmgr_s" + std::to_string(++m_s->named);
        bool parsed = false;
        std::vector<Oid> types;
        std::vector<char> flexible;
        PGresult* d = m_s->prepareDescribed(name, text, types, flexible, parsed);
        if (PQresultStatus(d) != PGRES_COMMAND_OK && !parsed && flexible.empty() && !named.empty() &&
            mismatchedTypes(d)) {
            // The server typed a parameter from its first place (a text, as
            // an argument of an overloaded function) and another place
            // refuses that type (`bigint = text`): every parameter is then
            // declared as the value bound to it, at the first run.
            flexible.assign(named.size(), 1);
        }
        if (PQresultStatus(d) != PGRES_COMMAND_OK && !parsed && !flexible.empty()) {
            // No declaration the server takes before the values are known:
            // prepared at the first run, with them (retype).
            PQclear(d);
            m_s->clearError();
            out.reset(new PgStatement(m_s, name, text, nullptr, named, std::vector<Oid>(), std::move(flexible)));
            return code::kOk;
        }
        if (PQresultStatus(d) != PGRES_COMMAND_OK) {
            const int rc = m_s->failFrom(d);
            PQclear(d);
            if (parsed) m_s->deallocate(name);
            m_s->noteTransaction(true);
            return rc;
        }
        m_s->clearError();
        out.reset(new PgStatement(m_s, name, text, d, named, std::move(types), std::move(flexible)));
        return code::kOk;
    }
    int exec(const char* sql) override {
        if (StatementObserver* o = statementObserver()) o->running(sql, 0);
        // A BEGIN alone, with no transaction open, goes with the first
        // statement of its transaction, as a prepared one does.
        const size_t n = std::strlen(sql);
        if (m_s->status() == PQTRANS_IDLE && m_s->usable() && !std::memchr(sql, ';', n) &&
            controlOf(sql, n) == Control::Begin) {
            m_s->beginLater(sql);
            return code::kOk;
        }
        return m_s->run(sql);
    }

    int begin() override {
        if (m_s->status() != PQTRANS_IDLE)
            return m_s->fail(code::kError, "cannot start a transaction within a transaction");
        // A transaction opened here (a batch's BEGIN TRAN, a procedure's
        // unit) may write: serialisable, as the layer's writers.
        if (!m_s->usable()) return m_s->run(kBeginToWrite);  // answers what is wrong with the connection
        m_s->beginLater(kBeginToWrite);
        return code::kOk;
    }
    void refuseWritesAfterReads() override {
        // The BEGIN just run is kept to go with the first statement.
        if (!m_s->pendingBegin.empty()) m_s->readerBegun = true;
    }
    int commit() override {
        switch (m_s->status()) {
            case PQTRANS_IDLE: return m_s->fail(code::kError, "cannot commit: no transaction is active");
            case PQTRANS_INERROR:
                // A transaction whose BEGIN was refused did nothing: rolled
                // back here, the refusal the answer.
                if (m_s->beginRefused != code::kOk) return m_s->refuseCommit();
                // The server would answer COMMIT by rolling back; the caller
                // learns that its work is lost and rolls back itself.
                return m_s->fail(code::kError,
                                 "cannot commit: a statement of this transaction failed; it can only be rolled back");
            default: break;
        }
        // A write the transaction rests on, still queued, is sent with its BEGIN.
        if (m_s->beginPending() && !m_s->queuedRestedOn()) return m_s->endUnsent();
        return m_s->commitNow();
    }
    int rollback() override {
        if (m_s->status() == PQTRANS_IDLE) return m_s->fail(code::kError, "cannot roll back: no transaction is active");
        if (m_s->beginPending()) {
            m_s->dropQueuedInside();  // never sent: nothing to undo
            return m_s->endUnsent();
        }
        const bool undoesTimeout = m_s->busyInTransaction;
        const int rc = m_s->run("ROLLBACK");
        if (rc == code::kOk && undoesTimeout) {
            m_s->busyInTransaction = true;
            m_s->busyTimeoutAfterRollback();
        }
        return rc;
    }
    int savepoint(const std::string& name) override {
        if (!plainName(name)) return badName(name);
        const bool opens = m_s->status() == PQTRANS_IDLE;
        if (!opens && m_s->markLater("SAVEPOINT " + quoted(name))) {
            m_s->savepoints.push_back(name);
            return code::kOk;
        }
        const int rc = m_s->run(((opens ? "BEGIN; SAVEPOINT " : "SAVEPOINT ") + quoted(name)).c_str());
        if (rc != code::kOk) {
            if (opens && m_s->status() != PQTRANS_IDLE) m_s->quietly("ROLLBACK");
            m_s->noteTransaction(true);
            return rc;
        }
        if (opens) m_s->savepointOpened = true;
        m_s->savepoints.push_back(name);
        return rc;
    }
    int release(const std::string& name) override {
        if (!plainName(name)) return badName(name);
        // One taken through savepoint() whose release does not end the
        // transaction goes as a mark with the next exchange.
        const size_t taken = find(name);
        if (taken != npos && !(taken == 0 && m_s->savepointOpened) &&
            m_s->markLater("RELEASE SAVEPOINT " + quoted(name))) {
            m_s->savepoints.resize(taken);
            return code::kOk;
        }
        const int rc = m_s->run(("RELEASE SAVEPOINT " + quoted(name)).c_str());
        if (rc != code::kOk) return rc;
        const size_t at = find(name);
        if (at == npos) return rc;
        m_s->savepoints.resize(at);
        // Releasing the savepoint that opened the transaction commits it.
        if (m_s->savepoints.empty() && m_s->savepointOpened) return m_s->commitNow();
        return rc;
    }
    int rollbackTo(const std::string& name) override {
        if (!plainName(name)) return badName(name);
        const int rc = m_s->run(("ROLLBACK TO SAVEPOINT " + quoted(name)).c_str());
        if (rc != code::kOk) return rc;
        const size_t at = find(name);
        if (at != npos) m_s->savepoints.resize(at + 1);
        m_s->busyTimeoutAfterRollback();
        return rc;
    }
    bool inTransaction() const override { return m_s->status() != PQTRANS_IDLE; }
    bool inWriteTransaction() const override { return inTransaction() && m_s->wrote; }
    void transactionWroteNothing() override {
        if (inTransaction() && !m_s->changedSchemaInTransaction) m_s->wrote = false;
    }
    bool holdsReadSnapshot() const override { return inTransaction() && m_s->ran; }
    bool endedBehindLastStatement(bool commit, int& rc) override {
        if (!m_s->endedAlong) return false;
        rc = m_s->endAlong(commit ? Control::Commit : Control::Rollback);
        return true;
    }

    int64_t changes() const override { return m_s->changes; }
    int64_t totalChanges() const override { return m_s->totalChanges; }
    int64_t lastInsertId() const override {
        ServerLink& s = *m_s;
        if (!s.lastIdStale || !s.usable()) return s.lastId;
        s.flushQueued();
        s.lastIdStale = false;
        // lastval() fails when no sequence was used yet in this session; in
        // a transaction that failure must not spoil it, hence the savepoint.
        const bool inside = s.realStatus() == PQTRANS_INTRANS;
        s.exchanged();
        if (!PQsendQuery(s.conn, inside ? "SAVEPOINT appmgr_lastval; SELECT lastval(); RELEASE appmgr_lastval"
                                        : "SELECT lastval()"))
            return s.lastId;
        bool failed = false;
        while (PGresult* r = PQgetResult(s.conn)) {
            if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
                s.lastId = parseInt(PQgetvalue(r, 0, 0), static_cast<size_t>(PQgetlength(r, 0, 0)));
            else if (PQresultStatus(r) != PGRES_COMMAND_OK)
                failed = true;
            PQclear(r);
        }
        if (failed && inside) s.quietly("ROLLBACK TO SAVEPOINT appmgr_lastval; RELEASE appmgr_lastval");
        return s.lastId;
    }
    bool readsIdentityAlong() const override { return true; }
    bool sendsReadsAlong() const override { return true; }
    bool lockBeforeSnapshot(const std::string& key, bool contended) override { return m_s->lockAhead(key, contended); }
    Statement* identityRead() override {
        if (m_identityTried || !m_s->usable()) return m_identityRead.get();
        m_identityTried = true;
        // lastval() fails where the session used no sequence yet (an insert
        // of no rows first): the insert stands all the same (see runWith),
        // and lastInsertId then asks as it would have.
        const int code = m_s->code;
        const std::string message = m_s->message;
        static const char kSql[] = "SELECT lastval()";
        std::unique_ptr<Statement> st;
        if (prepare(kSql, sizeof kSql - 1, st, true) == code::kOk) {
            m_identityRead.reset(static_cast<PgStatement*>(st.release()));
            m_identityRead->serveAsIdentityRead();
        }
        m_s->code = code;  // the caller's last error stays
        m_s->message = message;
        return m_identityRead.get();
    }
    bool dataVersion(unsigned&) override { return false; }
    int listen(const std::string& channel) override {
        if (!plainName(channel)) return badName(channel);
        return m_s->run(("LISTEN " + channel).c_str());
    }
    int takeNotifications(int waitMs, std::vector<std::string>& channels) override {
        channels.clear();
        m_s->settle();
        PGconn* c = m_s->conn;
        auto drain = [&] {
            while (PGnotify* n = PQnotifies(c)) {
                channels.emplace_back(n->relname);
                PQfreemem(n);
            }
        };
        auto lost = [&] { return m_s->fail(code::kConnectionLost, oneLine(PQerrorMessage(c))); };
        if (PQstatus(c) != CONNECTION_OK || !PQconsumeInput(c)) return lost();
        drain();
        if (!channels.empty() || waitMs <= 0) return code::kOk;
        pollfd p{PQsocket(c), POLLIN, 0};
        if (p.fd < 0) return lost();
        if (poll(&p, 1, waitMs) > 0) {
            if (!PQconsumeInput(c)) return lost();
            drain();
        }
        return code::kOk;
    }
    bool schemaChangeCount(int64_t& n) const override {
        n = m_s->schemaChanges;
        return true;
    }
    bool rollbackCount(int64_t& n) const override {
        n = m_s->rollbacks;
        return true;
    }
    bool commitsAndUndos(int64_t& commits, int64_t& undos) const override {
        commits = m_s->commits;
        undos = m_s->undos;
        return true;
    }
    bool lost() const override {
        // With a COMMIT held the connection may be the sweeper's: it was
        // sound when the transaction ended, and its next use tells.
        if (m_s->lost || m_s->held.load(std::memory_order_acquire)) return m_s->lost;
        return PQstatus(m_s->conn) == CONNECTION_BAD;
    }
    int lastErrorCode() const override { return m_s->code; }
    const char* lastError() const override { return m_s->message.c_str(); }
    void setBusyTimeout(int ms) override {
        m_s->busyMs = ms;
        m_s->applyBusyTimeout();
    }
    int bulkInsert(const std::string& table, const std::vector<std::string>& columns,
                   std::unique_ptr<BulkInsert>& out) override {
        out.reset();
        if (!m_s->usable()) return m_s->run("SELECT 1");  // answers what is wrong with the connection
        auto name = [](const std::string& n) {
            std::string q = "\"";
            for (char c : n) q += c == '"' ? std::string("\"\"") : std::string(1, c);
            return q + "\"";
        };
        std::string sql = "COPY " + name(table) + " (";
        for (size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + name(columns[i]);
        sql += ") FROM STDIN";
        // One text, one exchange up to the copy's start: a pending BEGIN, the
        // savepoint of the wrap, the copy, and the wrap's release, which the
        // server runs once the copy has ended (its answer comes with the
        // copy's, see PgBulkInsert::finish). A failure skips the rest of the
        // text, so the release never runs after a failed copy.
        m_s->flushQueued();
        const bool guarded = m_s->guards();
        const std::string begin = m_s->takeBegin();
        std::string text = begin.empty() ? std::string() : begin + ";\n";
        if (guarded) text += "SAVEPOINT appmgr_stmt;\n" + sql + ";\nRELEASE SAVEPOINT appmgr_stmt";
        else text += sql;
        m_s->exchanged();
        if (!PQsendQuery(m_s->conn, text.c_str())) return m_s->failFrom(nullptr);
        int rc = code::kOk;
        bool copying = false;
        ServerLink::BeginResults front(*m_s, begin);
        while (PGresult* r = PQgetResult(m_s->conn)) {
            const ExecStatusType st = PQresultStatus(r);
            if (st == PGRES_COPY_IN) {
                PQclear(r);
                copying = rc == code::kOk;
                break;
            }
            bool firstFailure = false;
            if (rc == code::kOk && st != PGRES_COMMAND_OK) {
                rc = m_s->failFrom(r);
                firstFailure = true;
            } else if (rc == code::kOk) {
                m_s->succeeded(r, true);
            }
            if (!front.keep(r, firstFailure)) PQclear(r);
        }
        if (!copying) {
            if (rc == code::kOk) rc = m_s->failFrom(nullptr);
            while (PGresult* more = PQgetResult(m_s->conn)) PQclear(more);
            if (front.refused()) rc = front.settle(rc);
            else if (guarded && m_s->status() == PQTRANS_INERROR) m_s->undoGuarded();
            m_s->noteTransaction(true);
            return rc;
        }
        m_s->clearError();
        out.reset(new PgBulkInsert(m_s, guarded));
        return code::kOk;
    }
    bool isNativeIdentity(const std::string& schema, const std::string& table, const std::string& column) override {
        if (!m_s->usable()) return false;
        // Names are compared as the server folds unquoted ones (to lower case).
        static const char kSql[] =
            "SELECT 1 FROM information_schema.columns WHERE is_identity = 'YES' AND table_schema = CASE $1::text"
            " WHEN 'main' THEN current_schema()"
            " WHEN 'temp' THEN (SELECT nspname FROM pg_catalog.pg_namespace WHERE oid = pg_catalog.pg_my_temp_schema())"
            " ELSE $1::text END AND lower(table_name) = lower($2::text) AND lower(column_name) = lower($3::text)";
        const char* values[] = {schema.c_str(), table.c_str(), column.c_str()};
        m_s->exchanged();
        PGresult* r = PQexecParams(m_s->conn, kSql, 3, nullptr, values, nullptr, nullptr, 0);
        const bool has = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0;
        PQclear(r);
        return has;
    }
    const Engine& owningEngine() const override { return postgres::engine(); }

private:
    static constexpr size_t npos = static_cast<size_t>(-1);
    // The newest savepoint of that name taken through savepoint().
    size_t find(const std::string& name) const {
        const std::vector<std::string>& v = m_s->savepoints;
        for (size_t i = v.size(); i-- > 0;)
            if (strcasecmp(v[i].c_str(), name.c_str()) == 0) return i;
        return npos;
    }
    // A plain name quoted, so that a reserved word ("outer") serves as well,
    // and folded as the server folds it unquoted (the embedded engine
    // compares savepoint names without regard to case).
    static std::string quoted(const std::string& name) {
        std::string q = "\"";
        for (char c : name) q += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return q + "\"";
    }
    int badName(const std::string& name) {
        return m_s->fail(code::kMisuse, "'" + name + "' is not a plain savepoint name");
    }

    std::shared_ptr<ServerLink> m_s;
    std::unique_ptr<PgStatement> m_identityRead;  // see identityRead
    bool m_identityTried = false;
};

void dropNotice(void*, const char*) {}

// Where a connection string points, for the message of a failed open:
// its hosts, ports and database as given (never its other options).
std::string whereOf(PQconninfoOption* opts) {
    std::string host, port, db, service;
    for (PQconninfoOption* o = opts; o && o->keyword; ++o) {
        if (!o->val || !*o->val) continue;
        if (std::strcmp(o->keyword, "host") == 0 || (std::strcmp(o->keyword, "hostaddr") == 0 && host.empty()))
            host = o->val;
        else if (std::strcmp(o->keyword, "port") == 0)
            port = o->val;
        else if (std::strcmp(o->keyword, "dbname") == 0)
            db = o->val;
        else if (std::strcmp(o->keyword, "service") == 0)
            service = o->val;
    }
    // What the string leaves out, libpq takes from the environment (a
    // service file's entries are read only when connecting: named as such).
    auto env = [](std::string& v, const char* name) {
        if (v.empty())
            if (const char* e = std::getenv(name)) v = e;
    };
    env(host, "PGHOST");
    env(host, "PGHOSTADDR");
    env(port, "PGPORT");
    env(db, "PGDATABASE");
    env(service, "PGSERVICE");
    return (service.empty() ? std::string() : "service " + service + ", ") + "host " +
           (host.empty() ? std::string("(default)") : host) + ", port " +
           (port.empty() ? std::string("(default)") : port) + ", database " +
           (db.empty() ? std::string("(default)") : db);
}

// Whether libpq's environment names a server by itself (a connection
// string left out then means "as the environment says").
bool environmentNamesAServer() {
    for (const char* name : {"PGSERVICE", "PGHOST", "PGHOSTADDR", "PGDATABASE", "PGPORT"})
        if (const char* e = std::getenv(name))
            if (*e) return true;
    return false;
}

// Whether a failed open was the server refusing the session for good: the
// database missing (3D000), the role or its password refused (class 28), no
// right to connect (class 42), a password it asked for that the client does
// not have. Such a server was reached, and running the
// work again cannot help; a server that was not reached, or one that turns
// sessions away for now (starting up, shutting down, too many clients), is
// unreachable. libpq keeps no SQLSTATE of a failed open and gives the
// server's words in the server's language: when its message holds an answer
// of the server (set out by libpq as "<severity>:  <text>"), the open is
// made once more with libpq told to give the SQLSTATE instead. Should that
// one succeed, conn is open after all.
bool refusedForGood(PGconn* conn) {
    // The server asked for a password and none was at hand (no password file entry).
    if (PQconnectionNeedsPassword(conn)) return true;
    const char* message = PQerrorMessage(conn);
    if (!message || !std::strstr(message, ":  ")) return false;
    const PGVerbosity was = PQsetErrorVerbosity(conn, PQERRORS_SQLSTATE);
    PQreset(conn);
    PQsetErrorVerbosity(conn, was);
    if (PQstatus(conn) == CONNECTION_OK) return false;
    const std::string again = PQerrorMessage(conn);
    const size_t at = again.rfind(":  ");
    if (at == std::string::npos || again.size() < at + 8) return false;
    const std::string state = again.substr(at + 3, 5);
    return state == "3D000" || state.compare(0, 2, "28") == 0 || state.compare(0, 2, "42") == 0;
}

// The longest name the server keeps whole (NAMEDATALEN - 1 bytes): a longer
// database name it cuts, at the open and at CREATE DATABASE alike, so two
// long names would name one database.
constexpr size_t kLongestServerName = 63;

// Throws where the server would not take a database name as it is: one that
// is not well-formed UTF-8 (it cannot be quoted, nor told apart by the
// server), or one longer than it keeps. `named`: where the name came from.
void refuseDatabaseName(const std::string& db, const std::string& named) {
    if (!platform::isWellFormedUtf8(db))
        throw std::runtime_error("the database name " + named +
                                 " is not valid UTF-8, which no name on the server may be: refused");
    if (db.size() > kLongestServerName)
        throw std::runtime_error("the database name " + db + " (" + named + ") is " + std::to_string(db.size()) +
                                 " bytes long; the server keeps at most " + std::to_string(kLongestServerName) +
                                 " bytes of a name and would take it as " + db.substr(0, kLongestServerName) +
                                 ": refused");
}

// Whether a session reaches its server on this host only: over a socket, or
// to a loopback address (what libpq connected to, whatever name it was given).
bool onThisHostOnly(PGconn* c) {
    const char* host = PQhost(c);
    if (host && (host[0] == '/' || host[0] == '@')) return true;
    const char* numeric = PQhostaddr(c);
    const std::string addr = numeric && *numeric ? numeric : host ? host : "";
    return addr.compare(0, 4, "127.") == 0 || addr == "::1" || addr.compare(0, 11, "::ffff:127.") == 0 ||
           addr == "localhost";
}

// A session to a server on another host that is not encrypted carries the
// configuration database (its passwords encrypted, the rest in clear) and
// the role's authentication across the network as it is, and anyone between
// could change what it carries: said once per process at level 1, so that
// an operator who left sslmode out sees it (a server that offers no TLS
// falls back to clear under libpq's default, sslmode=prefer, silently).
void warnIfNotEncrypted(PGconn* c, const std::string& where) {
    static std::atomic<bool> warned{false};
    if (PQsslInUse(c) || onThisHostOnly(c) || warned.exchange(true)) return;
    platform::EvLog::write(1, "PostgreSQL",
                           "the session to the configuration database on PostgreSQL (" + where +
                               ") is not encrypted: another host on the network can read and change what it "
                               "carries. Give sslmode=verify-full and sslrootcert=<the CA's certificate> in "
                               "[Database] sPgConnInfo (docs/OPERATING.md). Said once per process.");
}

// Seconds an open waits for a server when the connection string names no
// connect_timeout (README, [Database] sPgConnInfo).
constexpr const char* kDefaultConnectTimeout = "10";

// The connection string target gives (empty: [Database] sPgConnInfo),
// refused when it is none or holds a password; where: the place it names;
// bounded (when asked): whether it (or the environment) names a connect_timeout.
std::string checkedConninfo(const std::string& target, std::string& where, bool* bounded = nullptr) {
    const platform::Setting& setting = platform::settings::kPgConnInfo;
    const std::string named = std::string("[") + setting.section + "] " + setting.name;
    std::string conninfo = target;
    if (conninfo.find_first_not_of(" \t\r\n") == std::string::npos) platform::Settings::getString(setting, conninfo);
    if (conninfo.find_first_not_of(" \t\r\n") == std::string::npos) {
        if (!environmentNamesAServer())
            throw std::runtime_error(named + " is not set, nor does libpq's environment (PGSERVICE, PGHOST, "
                                             "PGDATABASE, ...) name a server: no PostgreSQL server to open");
        conninfo.clear();  // every part as libpq's environment gives it
    }
    // The text is never repeated in a message: it may hold a secret.
    char* parseError = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &parseError);
    if (!opts) {
        PQfreemem(parseError);
        throw std::runtime_error(named + " is not a valid libpq connection string or URI");
    }
    for (PQconninfoOption* o = opts; o->keyword; ++o) {
        if (o->val && *o->val &&
            (std::strcmp(o->keyword, "password") == 0 || std::strcmp(o->keyword, "sslpassword") == 0)) {
            // The keyword lives in the options: its text is taken before they are freed.
            const std::string which = o->keyword;
            PQconninfoFree(opts);
            throw std::runtime_error(named + " holds a password (" + which +
                                     "), which the settings must not: give it in a password file "
                                     "(PGPASSFILE or passfile=) or a service file");
        }
    }
    for (PQconninfoOption* o = opts; o->keyword; ++o) {
        if (std::strcmp(o->keyword, "dbname") != 0 || !o->val) continue;
        try {
            refuseDatabaseName(o->val, "in the connection string");
        } catch (...) {
            PQconninfoFree(opts);
            throw;
        }
    }
    where = whereOf(opts);
    if (bounded) {
        // Without a bound, an open against a server that takes the
        // connection and never answers waits for ever: a string (or the
        // environment) that names none gets the default bound.
        *bounded = std::getenv("PGCONNECT_TIMEOUT") != nullptr;
        for (PQconninfoOption* o = opts; o->keyword && !*bounded; ++o)
            *bounded = std::strcmp(o->keyword, "connect_timeout") == 0 && o->val && *o->val;
    }
    PQconninfoFree(opts);
    return conninfo;
}

// A connection to the server's maintenance database (postgres, else
// template1) with everything else of conninfo kept; null when neither
// takes the session.
PGconn* maintenanceConnection(const std::string& conninfo) {
    for (const char* db : {"postgres", "template1"}) {
        const char* keys[] = {"dbname", "dbname", "client_encoding", "fallback_application_name", nullptr};
        const char* values[] = {conninfo.c_str(), db, "UTF8", "appmgrdb", nullptr};
        PGconn* c = PQconnectdbParams(keys, values, 1);
        if (c && PQstatus(c) == CONNECTION_OK) {
            PQsetNoticeProcessor(c, dropNotice, nullptr);
            return c;
        }
        if (c) PQfinish(c);
    }
    return nullptr;
}

// The database conninfo names: its dbname, else PGDATABASE, else (as libpq
// does) the role's name, asked of the server on c.
std::string databaseNamed(const std::string& conninfo, PGconn* c) {
    std::string db;
    if (PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), nullptr)) {
        for (PQconninfoOption* o = opts; o->keyword; ++o)
            if (std::strcmp(o->keyword, "dbname") == 0 && o->val) db = o->val;
        PQconninfoFree(opts);
    }
    if (db.empty())
        if (const char* e = std::getenv("PGDATABASE")) db = e;
    if (db.empty()) db = PQuser(c) ? PQuser(c) : "";
    return db;
}

class PgEngine final : public Engine, public ServerDatabase {
public:
    const char* name() const override { return "postgresql"; }
    std::unique_ptr<DriverConnection> open(const std::string& target) const override {
        std::string where;
        bool bounded = false;
        const std::string conninfo = checkedConninfo(target, where, &bounded);

        const char* keys[] = {"dbname", "client_encoding", "fallback_application_name",
                              bounded ? nullptr : "connect_timeout", nullptr};
        const char* values[] = {conninfo.c_str(), "UTF8", "appmgrdb", bounded ? nullptr : kDefaultConnectTimeout,
                                nullptr};
        auto s = std::make_shared<ServerLink>();
        s->conn = PQconnectdbParams(keys, values, 1);
        if (!s->conn) throw std::runtime_error("cannot open the configuration database on PostgreSQL: out of memory");
        if (PQstatus(s->conn) != CONNECTION_OK) {
            const std::string why =
                "cannot open the configuration database on PostgreSQL (" + where + "): " + oneLine(PQerrorMessage(s->conn));
            if (refusedForGood(s->conn)) throw std::runtime_error(why);
            if (PQstatus(s->conn) != CONNECTION_OK) throw Unreachable(why);
        }
        if (PQserverVersion(s->conn) < 150000)
            throw std::runtime_error("cannot open the configuration database on PostgreSQL (" + where +
                                     "): the server is older than PostgreSQL 15");
        PQsetNoticeProcessor(s->conn, dropNotice, nullptr);
        warnIfNotEncrypted(s->conn, where);
        // The text forms the statement reads results in, and texts read as
        // the library writes them: a backslash in a quoted text is a
        // backslash, whatever the role, the database or the connection
        // string's options set (every LIKE pattern and quoted value relies
        // on it).
        // The search path names the library's own schemas only: the schemas
        // the configured path names (the tables' schema first; public when
        // it names none), never "$user" (a schema named like the role, made
        // by anyone allowed to create schemas, would take over the tables'
        // unqualified names), then tsql and dbo, and the connection's own
        // tables (pg_temp) last, so that an unqualified name finds the
        // database's table even where a temporary one has its name (the
        // dialect's mainTable relies on it); a path that names pg_temp
        // itself keeps it where it stands.
        if (!s->quietly("SET bytea_output = hex; SET extra_float_digits = 1; SET standard_conforming_strings = on;"
                        " WITH p AS (SELECT pg_catalog.btrim(x) AS e, n FROM pg_catalog.unnest(pg_catalog.string_to_array("
                        "pg_catalog.current_setting('search_path'), ',')) WITH ORDINALITY AS u(x, n)),"
                        " k AS (SELECT e, n, pg_catalog.lower(pg_catalog.btrim(e, '\"')) AS b FROM p"
                        " WHERE e <> '' AND pg_catalog.btrim(e, '\"') <> '$user')"
                        " SELECT pg_catalog.set_config('search_path', pg_catalog.array_to_string("
                        " CASE WHEN EXISTS (SELECT 1 FROM k WHERE b NOT IN ('tsql', 'dbo', 'pg_temp', 'pg_catalog'))"
                        " THEN ARRAY[]::text[] ELSE ARRAY['public'] END"
                        " || ARRAY(SELECT e FROM k ORDER BY n)"
                        " || ARRAY(SELECT w FROM pg_catalog.unnest(ARRAY['tsql', 'dbo', 'pg_temp']) WITH ORDINALITY AS"
                        " v(w, m) WHERE w NOT IN (SELECT b FROM k) ORDER BY m), ', '), false)")) {
            if (PQstatus(s->conn) == CONNECTION_BAD)
                throw Unreachable("cannot open the configuration database on PostgreSQL (" + where +
                                  "): " + oneLine(PQerrorMessage(s->conn)));
            throw std::runtime_error("cannot open the configuration database on PostgreSQL (" + where +
                                     "): " + oneLine(PQerrorMessage(s->conn)));
        }
        return std::unique_ptr<DriverConnection>(new PgConnection(std::move(s)));
    }
    std::unique_ptr<DriverConnection> openReadOnly(const std::string& target) const override {
        std::unique_ptr<DriverConnection> c = open(target);
        if (c->exec("SET default_transaction_read_only = on") != code::kOk)
            throw std::runtime_error(std::string("cannot open the configuration database on PostgreSQL to read: ") +
                                     c->lastError());
        return c;
    }
    bool makeDatabase(const std::string& target) const override { return missingDatabase(target, true); }
    bool wouldMakeDatabase(const std::string& target) const override { return missingDatabase(target, false); }
    // makeDatabase (make true) and wouldMakeDatabase (false): the same
    // checks, the role's right to create databases asked where nothing is made.
    bool missingDatabase(const std::string& target, bool make) const {
        std::string where;
        const std::string conninfo = checkedConninfo(target, where);
        {
            // Reached already: nothing to make (a server that refuses the
            // session for another reason answers that reason below).
            const char* keys[] = {"dbname", "fallback_application_name", nullptr};
            const char* values[] = {conninfo.c_str(), "appmgrdb", nullptr};
            PGconn* c = PQconnectdbParams(keys, values, 1);
            const bool open = c && PQstatus(c) == CONNECTION_OK;
            if (c) PQfinish(c);
            if (open) return false;
        }
        PGconn* c = maintenanceConnection(conninfo);
        if (!c) {
            open(target);  // throws the reason the server gives for the database itself
            return false;
        }
        const std::string db = databaseNamed(conninfo, c);
        try {
            refuseDatabaseName(db, "to be made");
        } catch (...) {
            PQfinish(c);
            throw;
        }
        const char* params[] = {db.c_str()};
        PGresult* r = PQexecParams(c, "SELECT 1 FROM pg_catalog.pg_database WHERE datname = $1", 1, nullptr, params,
                                   nullptr, nullptr, 0);
        const bool exists = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0;
        PQclear(r);
        if (exists) {
            PQfinish(c);
            open(target);  // it exists but refuses this session: the server's reason
            return false;
        }
        const std::string noRightText = "the server's database does not exist (" + where +
                                        ") and this role may not create databases: run createdb " + db +
                                        " first (as a role that may), then run this again";
        if (!make) {
            r = PQexec(c, "SELECT rolcreatedb OR rolsuper FROM pg_catalog.pg_roles WHERE rolname = current_user");
            const bool may = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 &&
                             std::strcmp(PQgetvalue(r, 0, 0), "t") == 0;
            PQclear(r);
            PQfinish(c);
            if (!may) throw std::runtime_error(noRightText);
            return true;
        }
        char* quoted = PQescapeIdentifier(c, db.c_str(), db.size());
        const std::string create = std::string("CREATE DATABASE ") + (quoted ? quoted : "\"\"");
        if (quoted) PQfreemem(quoted);
        r = PQexec(c, create.c_str());
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
            const std::string why = oneLine(PQresultErrorMessage(r));
            const bool noRight = state && std::strcmp(state, "42501") == 0;
            PQclear(r);
            PQfinish(c);
            if (noRight) throw std::runtime_error(noRightText);
            throw std::runtime_error("cannot create the server's database (" + where + "): " + why);
        }
        PQclear(r);
        PQfinish(c);
        return true;
    }
    void removeDatabase(const std::string& target) const override {
        std::string where;
        const std::string conninfo = checkedConninfo(target, where);
        PGconn* c = maintenanceConnection(conninfo);
        if (!c)
            throw std::runtime_error("the database made on the PostgreSQL server (" + where +
                                     ") could not be removed: no maintenance database could be reached");
        const std::string db = databaseNamed(conninfo, c);
        char* quoted = PQescapeIdentifier(c, db.c_str(), db.size());
        std::string why = quoted ? std::string() : oneLine(PQerrorMessage(c));
        const std::string drop = quoted ? std::string("DROP DATABASE IF EXISTS ") + quoted + " WITH (FORCE)" : "";
        if (quoted) PQfreemem(quoted);
        // FORCE ends the sessions on it, but one that connects in between
        // (the process's change listener coming back, say) keeps it in
        // use: tried again for a few seconds before the failure is told.
        for (int attempt = 0; !drop.empty() && attempt < 50; ++attempt) {
            PGresult* r = PQexec(c, drop.c_str());
            const bool dropped = PQresultStatus(r) == PGRES_COMMAND_OK;
            why = oneLine(PQerrorMessage(c));
            PQclear(r);
            if (dropped) {
                PQfinish(c);
                return;
            }
            if (PQstatus(c) != CONNECTION_OK) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        PQfinish(c);
        throw std::runtime_error("the database made on the PostgreSQL server (" + where +
                                 ") could not be removed: " + why);
    }
    std::string where(const std::string& target) const override {
        std::string where;
        checkedConninfo(target, where);
        return "the PostgreSQL server (" + where + ")";
    }
    std::string reached(const std::string& target) const override {
        std::string where;
        bool bounded = false;
        const std::string conninfo = checkedConninfo(target, where, &bounded);
        const char* keys[] = {"dbname", "fallback_application_name", bounded ? nullptr : "connect_timeout", nullptr};
        const char* values[] = {conninfo.c_str(), "appmgrdb", bounded ? nullptr : kDefaultConnectTimeout, nullptr};
        PGconn* c = PQconnectdbParams(keys, values, 1);
        if (!c || PQstatus(c) != CONNECTION_OK) {
            if (c) PQfinish(c);
            return "the PostgreSQL server (" + where + ")";
        }
        const char* host = PQhost(c);
        const char* port = PQport(c);
        const std::string out = std::string("the PostgreSQL server (") +
                                (where.compare(0, 8, "service ") == 0 ? where.substr(0, where.find(',') + 2) : "") +
                                "host " + (host && *host ? host : "(default)") + ", port " +
                                (port && *port ? port : "(default)") + ", database " + (PQdb(c) ? PQdb(c) : "") + ")";
        PQfinish(c);
        return out;
    }
    unsigned long long roundTrips() const override { return g_roundTrips.load(std::memory_order_relaxed); }
    unsigned long long unwaitedSends() const override { return g_unwaitedSends.load(std::memory_order_relaxed); }
};

}  // namespace

const Engine& engine() {
    static const PgEngine e;
    return e;
}

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
