// The session a connection and its statements share; see PgLink.h.
#include "db/engine/postgres/PgLink.h"
#include "db/engine/postgres/PgContention.h"
#include "db/engine/postgres/PgText.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <strings.h>

namespace krdb {
namespace engine {
namespace postgres {

std::atomic<unsigned long long> g_roundTrips{0};
std::atomic<unsigned long long> g_unwaitedSends{0};

namespace {
// How long a COMMIT of a transaction that only read may wait for the
// connection's next exchange (ServerLink::held): a connection that is used
// again soon sends it with that exchange; one left idle has it sent by the
// sweeper, so no snapshot stays open for long on an idle connection.
constexpr auto kCommitHeldFor = std::chrono::milliseconds(10);

// The process's held COMMITs and the thread that sends those held too long.
// Made once and never freed: a connection closed during the process's exit
// (after the stopper below) still finds its lock.
struct HeldCommits {
    std::mutex m;
    std::condition_variable cv;
    std::vector<ServerLink*> links;  // holding, oldest first
    std::thread* sweeper = nullptr;  // this process's (a forked child's is not)
    bool running = false;   // the sweeper runs (in this process)
    bool stopped = false;   // the library is being unloaded: nothing is held any more
    bool sleeping = false;  // the sweeper waits for a hold (a hold wakes it)
};
HeldCommits& heldCommits() {
    static HeldCommits* h = new HeldCommits;
    return *h;
}

void sweep() {
    HeldCommits& h = heldCommits();
    std::unique_lock<std::mutex> lock(h.m);
    while (!h.stopped) {
        if (h.links.empty()) {
            h.sleeping = true;
            h.cv.wait(lock);
            h.sleeping = false;
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        auto next = now + kCommitHeldFor;
        std::vector<ServerLink*> keep;
        for (ServerLink* l : h.links) {
            if (now - l->heldSince >= kCommitHeldFor) {
                l->sendHeld();
            } else {
                next = std::min(next, l->heldSince + kCommitHeldFor);
                keep.push_back(l);
            }
        }
        h.links.swap(keep);
        h.cv.wait_until(lock, next);
    }
}

// A fork while the sweeper holds the lock would leave the child's locked for
// ever. The child has no sweeper (threads do not fork), and the connections
// it inherits are the parent's: it holds nothing.
void lockHeldForFork() { heldCommits().m.lock(); }
void unlockHeldInParent() { heldCommits().m.unlock(); }
void unlockHeldInChild() {
    HeldCommits& h = heldCommits();
    h.links.clear();
    h.running = false;
    h.sleeping = false;
    h.sweeper = nullptr;  // the parent's thread: not this process's to join
    h.m.unlock();
}
[[maybe_unused]] const int g_heldForkHandlers = pthread_atfork(lockHeldForFork, unlockHeldInParent, unlockHeldInChild);

// At exit or when the library is unloaded: the sweeper ends (its code is
// about to go) after sending what is held; from then on nothing is held.
// Registered when the sweeper starts, so after the server's client library
// registered its own clean-up at exit (at the first connection): handlers
// run in the reverse order, so this one ends the sweeper before that
// clean-up, which a thread still in the client library would trip on.
void stopSweeper() {
    HeldCommits& h = heldCommits();
    std::thread* t = nullptr;
    {
        std::lock_guard<std::mutex> lock(h.m);
        h.stopped = true;
        h.cv.notify_all();
        std::swap(t, h.sweeper);
        h.running = false;
    }
    if (t && t->joinable()) t->join();
    delete t;
    std::lock_guard<std::mutex> lock(h.m);
    for (ServerLink* l : h.links) l->sendHeld();
    h.links.clear();
}
}  // namespace

ServerLink::~ServerLink() {
    if (!conn) return;
    // A COMMIT still held goes before the session ends, so that the server
    // sees a transaction ended, not a client gone in the middle of one.
    if (takeBackHeld()) sendHeldCommit();
    PQfinish(conn);
}

bool ServerLink::holdCommit() {
    HeldCommits& h = heldCommits();
    std::lock_guard<std::mutex> lock(h.m);
    if (h.stopped) return false;
    if (!h.running) {
        static const bool stopsAtExit = std::atexit(stopSweeper) == 0;
        if (!stopsAtExit) return false;
        try {
            h.sweeper = new std::thread(sweep);
        } catch (const std::exception&) {
            return false;  // no thread to bound the hold: the COMMIT goes now
        }
        h.running = true;
    }
    heldSince = std::chrono::steady_clock::now();
    heldSendFailed = false;
    h.links.push_back(this);
    held.store(true, std::memory_order_relaxed);
    if (h.sleeping) h.cv.notify_one();
    return true;
}

bool ServerLink::takeBackHeld() {
    bool mine = false;
    if (held.load(std::memory_order_acquire)) {
        HeldCommits& h = heldCommits();
        std::lock_guard<std::mutex> lock(h.m);
        if (held.load(std::memory_order_relaxed)) {  // else the sweeper sent it meanwhile
            h.links.erase(std::remove(h.links.begin(), h.links.end(), this), h.links.end());
            held.store(false, std::memory_order_relaxed);
            mine = true;
        }
    }
    if (heldSendFailed) {  // the sweeper's send failed: the connection is given up
        heldSendFailed = false;
        lost = true;
    }
    return mine;
}

void ServerLink::sendHeld() {
    // Under the sweeper's lock, while held: this side of the connection
    // waits for the lock before it uses the connection.
    if (sendHeldCommit()) {
        commitInFlight = true;
        g_unwaitedSends.fetch_add(1, std::memory_order_relaxed);
    } else {
        heldSendFailed = true;
    }
    held.store(false, std::memory_order_release);
}

bool ServerLink::sendHeldCommit() {
    if (!PQenterPipelineMode(conn)) return false;
    if (sendPlain("COMMIT") && PQpipelineSync(conn)) return true;
    PQexitPipelineMode(conn);
    return false;
}

bool ServerLink::queuedInside() const {
    for (const Queued& q : queued)
        if (q.inside && !q.untilWrite) return true;
    return false;
}

bool ServerLink::firstOfTransaction(bool readOnly) const {
    if (!beginPending() || !marks.empty()) return false;
    // What waits for a write stays queued behind a read; a write carries it.
    for (const Queued& q : queued)
        if (q.inside && (!readOnly || !q.untilWrite)) return false;
    return true;
}

bool ServerLink::queuedBeforeReads() const {
    for (const Queued& q : queued)
        if (!q.untilWrite) return true;
    return false;
}

void ServerLink::dropUntilWrite() {
    marks.clear();
    queued.erase(std::remove_if(queued.begin(), queued.end(), [](const Queued& q) { return q.untilWrite; }),
                 queued.end());
}

bool ServerLink::queuedRestedOn() const {
    for (const Queued& q : queued)
        if (q.inside && q.restsOn && !q.untilWrite) return true;
    return false;
}

void ServerLink::loseQueuedInside() {
    if (queuedRestedOn() && lostWrite == code::kOk && realStatus() != PQTRANS_IDLE) {
        lostWrite = code::kError;
        lostWriteMessage = "a write the transaction rests on could not run: the transaction had failed";
    }
    dropQueuedInside();
}

void ServerLink::dropQueuedInside() {
    marks.clear();
    queued.erase(std::remove_if(queued.begin(), queued.end(), [](const Queued& q) { return q.inside; }), queued.end());
}

bool ServerLink::sendQueued(const Queued& q) {
    std::vector<const char*> pointers(q.values.size());
    for (size_t k = 0; k < q.values.size(); ++k) pointers[k] = q.null[k] ? nullptr : q.values[k].c_str();
    if (q.text)
        return PQsendQueryParams(conn, q.text, static_cast<int>(q.values.size()), nullptr, pointers.data(), nullptr,
                                 nullptr, 0);
    return PQsendQueryPrepared(conn, q.name.c_str(), static_cast<int>(q.values.size()), pointers.data(),
                               q.lengths.data(), q.formats.data(), 0);
}

namespace {
// The session's lock of a key, as the dialect's claim digests it
// (Dialect::claimKey: the same function and seed, so that a claim taken in
// a transaction meets one taken ahead of it).
const char* const kLockAhead = "SELECT 1 FROM pg_catalog.pg_advisory_lock(pg_catalog.hashtextextended($1::text, 0))";
const char* const kLetLocksGo = "SELECT pg_catalog.pg_advisory_unlock_all()";
}  // namespace

bool ServerLink::lockAhead(const std::string& key, bool contended) {
    // Counted whether or not it can go ahead: the process learns from
    // every claim of its writers (Contention).
    const std::vector<std::string> keys =
        Contention::process().ahead(key, contended, Contention::Clock::now());
    // Only before anything of the transaction went: once its BEGIN was
    // sent with a statement, its snapshot may already be taken.
    if (!beginPending() || ran || lost) return false;
    for (const std::string& k : keys) {
        bool held = false;
        for (const std::string& h : lockedKeys) held = held || h == k;
        if (held) continue;  // one lock a key: asked twice, held once
        lockedKeys.push_back(k);
        Queued q;
        q.values.push_back(k);
        q.null.push_back(0);
        q.text = kLockAhead;
        queued.push_back(std::move(q));
    }
    return true;
}

std::string ServerLink::endText(const char* sql) const { return std::string(sql) + ";\n" + kLetLocksGo; }

void ServerLink::letLocksGo() {
    lockedKeys.clear();
    if (!locksHeld) return;
    locksHeld = 0;
    // A session that may still hold them must not serve another
    // transaction: given up as a lost one is (its end lets them go).
    if (!lost && !quietly(kLetLocksGo)) lost = true;
}

void ServerLink::dropLocksAhead() {
    queued.erase(std::remove_if(queued.begin(), queued.end(), [](const Queued& q) { return q.text != nullptr; }),
                 queued.end());
    if (!locksHeld) lockedKeys.clear();
}

bool ServerLink::markLater(std::string text) {
    // Behind a statement queued for the next exchange it would go ahead of
    // it (marks go before the wrap, that statement in it): then sent now.
    if (lost || !usable() || commitInFlight || realStatus() != PQTRANS_INTRANS || !queued.empty()) return false;
    marks.push_back(std::move(text));
    clearError();
    return true;
}

void ServerLink::flushQueued() {
    if ((queued.empty() && marks.empty()) || lost) return;
    if (status() == PQTRANS_INERROR && queuedInside()) {
        // What waits for a write stays: it goes with the transaction begun
        // again (beginAgain), or a ROLLBACK drops it.
        queued.erase(std::remove_if(queued.begin(), queued.end(),
                                    [](const Queued& q) { return q.inside && !q.untilWrite && !q.restsOn; }),
                     queued.end());
        noteUndo();
    }
    bool inside = false;  // what waits for a write too: a flush sends it
    for (const Queued& q : queued) inside = inside || q.inside;
    if ((queued.empty() && marks.empty()) || (inside && status() == PQTRANS_INERROR)) return;
    std::vector<PGresult*> results(inside ? 2 : 0, nullptr);  // the wrap's savepoint and release
    holdBegin = !inside;
    pipeline(results, [](const Units&) { return true; }, inside);
    holdBegin = false;
    for (PGresult* r : results)
        if (r) PQclear(r);
}

void ServerLink::exchanged() {
    flushQueued();
    settle();
    counted();
}

void ServerLink::counted() {
    ++exchanges;
    g_roundTrips.fetch_add(1, std::memory_order_relaxed);
}

void ServerLink::settle() {
    if (takeBackHeld()) {
        // An exchange that is no pipeline cannot carry it: sent now, and
        // its answer read before that exchange goes (a round trip).
        counted();
        if (sendHeldCommit()) commitInFlight = true;
    }
    if (!commitInFlight) return;
    readUnwaitedCommit();
    PQexitPipelineMode(conn);
}

void ServerLink::readUnwaitedCommit() {
    commitInFlight = false;
    while (PGresult* r = PQgetResult(conn)) PQclear(r);
    readSync();
    if (!unlockInFlight) return;
    unlockInFlight = false;
    bool letGo = false;
    while (PGresult* r = PQgetResult(conn)) {
        letGo = letGo || PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
    }
    readSync();
    // A session that may still hold them must not serve another transaction.
    if (!letGo) lost = true;
}

void ServerLink::readSync() {
    while (PGresult* r = PQgetResult(conn)) {
        const bool synced = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (synced) break;
    }
}

PGTransactionStatusType ServerLink::realStatus() const {
    // Held: the transaction has ended as far as the layer is concerned,
    // and the connection may be the sweeper's (held is read first).
    if (held.load(std::memory_order_acquire) || commitInFlight) return PQTRANS_IDLE;
    return PQtransactionStatus(conn);
}

PGTransactionStatusType ServerLink::status() const {
    const PGTransactionStatusType s = realStatus();
    return s == PQTRANS_IDLE && (!pendingBegin.empty() || endedAlong) ? PQTRANS_INTRANS : s;
}

std::string ServerLink::takeBegin() {
    std::string b;
    if (beginPending()) b.swap(pendingBegin);
    pendingBegin.clear();
    return b;
}

void ServerLink::beginLater(const std::string& text) {
    noteTransaction(true);
    pendingBegin = text;
    readerBegun = false;  // until the layer says so (refuseWritesAfterReads)
    clearError();
}

int ServerLink::endUnsent() {
    pendingBegin.clear();
    dropUntilWrite();
    dropLocksAhead();
    afterEnd();  // held since a BEGIN sent with a read that failed (beginAgain)
    clearError();
    noteTransaction(true);
    return code::kOk;
}

void ServerLink::clearError() {
    code = code::kOk;
    message = "not an error";
}

bool ServerLink::usable() const {
    const PGTransactionStatusType s = status();
    return s == PQTRANS_IDLE || s == PQTRANS_INTRANS;
}

int ServerLink::fail(int c, std::string m) {
    // Once lost, never trusted again: a server that ended the session
    // (57P01) may still look connected until the socket is read.
    if (code::primary(c) == code::kConnectionLost) lost = true;
    code = c;
    message = std::move(m);
    return c;
}

int ServerLink::failFrom(const PGresult* r, bool running) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (!state) {  // the client's own: the connection broke, memory ran out
        const int c = PQstatus(conn) == CONNECTION_BAD ? code::kConnectionLost : code::kError;
        return fail(c, oneLine(r ? PQresultErrorMessage(r) : PQerrorMessage(conn)));
    }
    // A transaction whose BEGIN was refused runs nothing: what fails in
    // it fails for that reason.
    if (beginRefused != code::kOk) return fail(beginRefused, beginRefusedMessage);
    const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    // A scalar subquery gave several rows: the server's own words, as
    // the embedded engine's check reports them.
    if (std::strcmp(state, "21000") == 0) return fail(code::kError, tsql::kSubqueryRowsMessage);
    // A division by zero: the server's own words.
    if (std::strcmp(state, "22012") == 0) return fail(codeOf(state, nullptr), "Divide by zero error encountered.");
    // A unique violation's text names its constraint only: the table it
    // guards is named after it, as the not-null violation's text does,
    // so the layer can say which object refused the row.
    std::string text = primary ? primary : "error";
    const char* table = PQresultErrorField(r, PG_DIAG_TABLE_NAME);
    if (std::strcmp(state, "23505") == 0 && table && text.find(" of relation ") == std::string::npos)
        text += std::string(" of relation \"") + table + "\"";
    // The layer's own functions raise their failures (SQLSTATE KR...)
    // in the words callers are to see: those stand alone.
    if (state[0] == 'K' && state[1] == 'R') return fail(codeOf(state, nullptr), text);
    // Class 42 is the statement's own error (a name unknown), found here
    // at its run, save a missing right, which is a right and stays one.
    const bool inStatement = running && state[0] == '4' && state[1] == '2' && std::strcmp(state, "42501") != 0;
    const int c =
        inStatement ? code::kErrorInStatement : codeOf(state, PQresultErrorField(r, PG_DIAG_CONSTRAINT_NAME));
    // A builtin's RAISE without a state of its own: its text alone too.
    if (std::strcmp(state, "P0001") == 0) return fail(c, text);
    // A text that is not valid UTF-8 (a name or value as the caller gave
    // it): the server refuses it where the embedded engine stores the
    // bytes as they are. Said as what it is, never with the value (it
    // may be a secret).
    if (std::strcmp(state, "22021") == 0 || std::strcmp(state, "22P05") == 0)
        return fail(c, "a text given to the configuration database is not valid UTF-8, which the database "
                       "server does not take: " + text + " (SQLSTATE " + state + ")");
    return fail(c, text + " (SQLSTATE " + state + ")");
}

bool ServerLink::beginWith(const std::string& begin, const char* sql) {
    exchanged();
    PGresult* r = PQexec(conn, (begin + "; " + sql).c_str());
    const bool ok = succeeded(r);
    // Its statements are the BEGIN's, or the one after them, which does not
    // fail where they worked (a savepoint).
    if (!ok && r && PQresultErrorField(r, PG_DIAG_SQLSTATE) && PQtransactionStatus(conn) == PQTRANS_INERROR)
        refuseBegin(begin, r);
    else if (!ok)
        failFrom(r);
    PQclear(r);
    return ok;
}

size_t ServerLink::beginStatements(const std::string& begin) {
    size_t n = 0;
    for (size_t from = 0; from < begin.size();) {
        size_t to = begin.find(';', from);
        if (to == std::string::npos) to = begin.size();
        if (begin.find_first_not_of(" \n", from) < to) ++n;
        from = to + 1;
    }
    return n;
}

void ServerLink::refuseBegin(const std::string& sql, const PGresult* r) {
    const int c = failFrom(r);
    if (PQtransactionStatus(conn) != PQTRANS_INERROR) return;  // nothing was begun
    std::string why = "the transaction did not begin: " + sql;
    if (code::primary(c) == code::kBusy && busyMs > 0)
        why += " waited longer than the busy timeout (" + std::to_string(busyMs) + " ms)";
    else
        why += " failed";
    beginRefused = c;
    beginRefusedMessage = why + ": " + message;
    // Its COMMIT rolls back and answers this (the server would answer a
    // COMMIT of a refused transaction as though it had worked).
    lostWrite = c;
    lostWriteMessage = beginRefusedMessage;
    fail(c, beginRefusedMessage);
}

void ServerLink::succeeded(const PGresult* r, bool readOnly) {
    clearError();
    const char* tag = PQcmdStatus(const_cast<PGresult*>(r));
    // A query's tag (most results: every read, the catalogue's version
    // sent along with a call) is none of those looked for below.
    if (tag && std::strncmp(tag, "SELECT ", 7) == 0) tag = nullptr;
    if (tag && tagCountsChanges(tag)) {
        changes = parseInt(PQcmdTuples(const_cast<PGresult*>(r)), std::strlen(PQcmdTuples(const_cast<PGresult*>(r))));
        totalChanges += changes;
    }
    if (tag && (std::strncmp(tag, "INSERT ", 7) == 0 || std::strncmp(tag, "MERGE ", 6) == 0)) lastIdStale = true;
    if (tag && (std::strcmp(tag, "DISCARD ALL") == 0 || std::strncmp(tag, "DEALLOCATE", 10) == 0))
        guardReady = false;  // the wrap's statements may be gone (see guardReady)
    if (tag && tagChangesSchema(tag)) {
        ++schemaChanges;
        changedSchemaInTransaction = true;
    } else if (tag && changedSchemaInTransaction && std::strncmp(tag, "ROLLBACK", 8) == 0) {
        ++schemaChanges;  // the change undone is a change too
    }
    // ROLLBACK, ROLLBACK TO, and a COMMIT the server answered by rolling back.
    if (tag && std::strncmp(tag, "ROLLBACK", 8) == 0) noteUndo();
    else if (tag && std::strcmp(tag, "COMMIT") == 0) committed = true;
    noteTransaction(readOnly);
}

void ServerLink::noteLostWrite(const PGresult* r) {
    const int c = code;
    const std::string m = message;
    lostWrite = failFrom(r);
    lostWriteMessage = message;
    code = c;  // the answer is the exchange's, as its caller reads it
    message = m;
}

int ServerLink::refuseCommit() {
    if (lostWrite == code::kOk) return code::kOk;
    const int c = lostWrite;
    std::string m = lostWriteMessage;
    dropUntilWrite();
    quietly("ROLLBACK");
    noteTransaction(true);
    afterEnd();
    return fail(c, std::move(m));
}

void ServerLink::noteTransaction(bool readOnly) {
    if (realStatus() == PQTRANS_IDLE) {
        lostWrite = code::kOk;
        lostWriteMessage.clear();
        beginRefused = code::kOk;
        beginRefusedMessage.clear();
        if (pendingBegin.empty()) readerBegun = false;  // else the BEGIN kept says
        // A transaction that ran something and ended without its COMMIT
        // working (a failed COMMIT, a failure that ended it) was undone.
        if (ran && !committed) noteUndo();
        if (committed) ++commits;
        committed = false;
        wrote = ran = false;
        changedSchemaInTransaction = false;
        savepoints.clear();
        savepointOpened = false;
        busyInTransaction = false;
    } else {
        ran = true;
        if (!readOnly) wrote = true;
    }
}

bool ServerLink::succeeded(const PGresult* r) {
    return r && (PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK);
}

PGresult* ServerLink::guardedOutcome(std::vector<PGresult*>& results, size_t want, bool guarded) {
    PGresult* out = nullptr;
    size_t at = want;
    for (size_t i = 0; i < results.size(); ++i) {
        if (!succeeded(results[i])) {
            at = i;
            break;
        }
    }
    out = results[at];
    results[at] = nullptr;
    for (PGresult* r : results)
        if (r) PQclear(r);
    if (guarded && at > 0 && !succeeded(out) && status() == PQTRANS_INERROR) undoGuarded();
    return out;
}

bool ServerLink::beginAgain(const std::string& begin) {
    if (begin.empty() || commitInFlight || beginRefused != code::kOk || PQtransactionStatus(conn) != PQTRANS_INERROR)
        return false;
    if (!quietly("ROLLBACK")) return false;
    pendingBegin = begin;
    ran = wrote = committed = false;
    changedSchemaInTransaction = false;
    return true;
}

bool ServerLink::sendCommitBehind() { return sendPlain("COMMIT") && (!unlockBehind || sendPlain(kLetLocksGo)); }

int ServerLink::failInDoubt() {
    return fail(code::kCommitInDoubt, "the connection to the configuration database was lost after COMMIT was sent: "
                                      "whether the transaction was committed is not known (" + message + ")");
}

int ServerLink::endAlong(Control c) {
    if (c != Control::Commit && c != Control::Rollback)
        return fail(code::kMisuse, "the transaction was ended by the COMMIT sent behind its last statement: "
                                   "nothing more runs in it");
    endedAlong = false;
    const int outcome = alongCode;
    alongCode = code::kOk;
    if (outcome != code::kOk) {
        // It did not commit: the server ended it, as a rollback would.
        if (c == Control::Rollback) {
            clearError();
            return code::kOk;
        }
        return fail(outcome, std::move(alongMessage));
    }
    if (c == Control::Rollback)
        return fail(code::kMisuse, "the transaction was committed with its last statement: too late to roll it back");
    clearError();
    return code::kOk;
}

PGresult* ServerLink::execThenCommit(const char* name, int n, const char* const* values, const int* lengths,
                                     const int* formats) {
    // savepoint, statement, release, COMMIT and, where locks were taken
    // ahead, their release: one exchange, one sync, so that a failure of
    // the statement stops the COMMIT (the rest of the transaction goes on,
    // undone to the savepoint as any failed statement is).
    // The transaction's first statement goes without the wrap, behind its
    // pending BEGIN (firstOfTransaction, beginAgain): BEGIN, the statement
    // and COMMIT.
    const bool unwrapped = firstOfTransaction(false);
    const std::string begin = unwrapped ? pendingBegin : std::string();
    unlockBehind = locksHeld > 0 || !lockedKeys.empty();
    const bool unlock = unlockBehind;
    const size_t work = unwrapped ? 1 : 3;  // the statement, or the wrap's savepoint, statement and release
    std::vector<PGresult*> results(work + (unlock ? 2 : 1), nullptr);
    commitBehind = true;
    pipeline(
        results, [&](const Units&) { return PQsendQueryPrepared(conn, name, n, values, lengths, formats, 0); }, !unwrapped);
    commitBehind = false;
    PGresult* commit = results[work];
    if (unlock) PQclear(results[work + 1]);
    results.resize(work);
    bool worked = true;
    for (PGresult* r : results) worked = worked && succeeded(r);

    // Lost before the server answered anything of it: it may have run it
    // all, the COMMIT too. Not so where the server said first that it ended
    // the session (a connection it ended while idle).
    const char* first = results[0] ? PQresultErrorField(results[0], PG_DIAG_SQLSTATE) : nullptr;
    const bool endedBefore = first && (std::strncmp(first, "57P0", 4) == 0 || std::strncmp(first, "08", 2) == 0);
    alongInDoubt = !worked && PQstatus(conn) == CONNECTION_BAD && !endedBefore;
    PGresult* out = unwrapped ? results[0] : guardedOutcome(results, 1, true);
    if (!worked) {
        PQclear(commit);
        if (unwrapped) beginAgain(begin);
        return out;
    }
    endedAlong = true;
    const int c = code;
    const std::string m = message;
    if (succeeded(commit)) {
        succeeded(commit, false);
        alongCode = code::kOk;
    } else {
        alongCode = failFrom(commit);
        alongMessage = message;
        // A COMMIT whose answer was lost may have committed.
        if (!commit || !PQresultErrorField(commit, PG_DIAG_SQLSTATE) || PQstatus(conn) == CONNECTION_BAD) {
            alongCode = failInDoubt();
            alongMessage = message;
        }
        noteTransaction(true);
    }
    code = c;
    message = m;
    PQclear(commit);
    return out;
}

PGresult* ServerLink::execPrepared(const char* name, int n, const char* const* values, const int* lengths,
                                   const int* formats, bool readOnly, bool thenCommit) {
    auto statement = [&](const Units&) { return PQsendQueryPrepared(conn, name, n, values, lengths, formats, 0); };
    // A connection known lost sends nothing: its failure is an ordinary loss.
    if (thenCommit && !readOnly && guards() && savepoints.empty() && beginRefused == code::kOk &&
        lostWrite == code::kOk && !lost && PQstatus(conn) == CONNECTION_OK)
        return execThenCommit(name, n, values, lengths, formats);
    ReadsOnly only(*this, readOnly);
    if (firstOfTransaction(readOnly)) {
        // The transaction's first statement: no wrap (see beginAgain).
        const std::string begin = pendingBegin;
        std::vector<PGresult*> results(1, nullptr);
        pipeline(results, statement);
        if (!succeeded(results[0])) beginAgain(begin);
        return results[0];
    }
    if (!guards()) {
        if (!held.load(std::memory_order_acquire) && !commitInFlight && queued.empty()) {
            exchanged();
            return PQexecPrepared(conn, name, n, values, lengths, formats, 0);
        }
        // Behind an unwaited COMMIT, or with statements queued to go
        // first: a pipeline of its own (see pipeline).
        std::vector<PGresult*> results(1, nullptr);
        pipeline(results, statement);
        return results[0];
    }
    std::vector<PGresult*> results(3, nullptr);  // savepoint, statement, release
    pipeline(results, statement, true);
    return guardedOutcome(results, 1, true);
}

PGresult* ServerLink::prepareDescribed(const std::string& name, const std::string& text,
                                       std::vector<Oid>& types, std::vector<char>& flexible, bool& parsed) {
    std::vector<size_t> guessed;  // flexible parameters declared text here, not yet bigint
    for (;;) {
        PGresult* out = prepareDescribedAs(name, text, types, parsed);
        bool ambiguous = false;
        const size_t k = undecidedParameter(out, ambiguous);
        if (k == 0 || k > 65535 || (k <= types.size() && types[k - 1] != 0)) {
            if (succeeded(out) || guessed.empty()) return out;
            // A text refused where the places want a number: whole numbers.
            PQclear(out);
            for (size_t g : guessed) types[g] = kInt8Oid;
            guessed.clear();
            continue;
        }
        PQclear(out);
        if (types.size() < k) types.resize(k, 0);
        types[k - 1] = kTextOid;
        if (ambiguous) {
            if (flexible.size() < k) flexible.resize(k, 0);
            flexible[k - 1] = 1;
            guessed.push_back(k - 1);
        }
    }
}

size_t ServerLink::undecidedParameter(const PGresult* r, bool& ambiguous) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const char* message = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (!state || !message) return 0;
    ambiguous = std::strcmp(state, "42P08") == 0;
    if (!ambiguous && std::strcmp(state, "42P18") != 0) return 0;
    const char* dollar = std::strrchr(message, '$');
    return dollar ? static_cast<size_t>(std::strtoul(dollar + 1, nullptr, 10)) : 0;
}

PGresult* ServerLink::prepareDescribedAs(const std::string& name, const std::string& text,
                                         const std::vector<Oid>& types, bool& parsed) {
    const bool guarded = guards();
    std::vector<PGresult*> results(guarded ? 4 : 2, nullptr);
    pipeline(
        results,
        [&](const Units&) {
            return PQsendPrepare(conn, name.c_str(), text.c_str(), static_cast<int>(types.size()),
                                 types.empty() ? nullptr : types.data()) &&
                   PQsendDescribePrepared(conn, name.c_str());
        },
        guarded);
    // A prepared statement outlives a rollback to the savepoint.
    parsed = succeeded(results[guarded ? 1 : 0]);
    return guardedOutcome(results, guarded ? 2 : 1, guarded);
}

namespace {
// One LOCK TABLE statement, and nothing else in the text.
bool locksOnly(const char* sql) {
    const size_t n = std::strlen(sql);
    bool lock = false, first = true;
    size_t end = n;
    walkWords(sql, n, [&](const std::string& w) {
        if (first) lock = strcasecmp(w.c_str(), "lock") == 0;
        first = false;
        return lock;
    }, &end);
    return lock && isBlank(sql + end, n - end);
}
}  // namespace

int ServerLink::beforeWrite(const char* sql, size_t n) {
    if (!readerBegun || writesPrivateTable(sql, n)) return code::kOk;
    if (beginPending() && pendingBegin.find(';') == std::string::npos) {
        // Nothing of it was read, nor sent along with its BEGIN.
        pendingBegin = kBeginToWrite;
        readerBegun = false;
        return code::kOk;
    }
    // What it read was read under an isolation no write may be decided on:
    // nothing is lost, and the work runs again as the writer it is.
    return fail(code::kBusyReadOnlyBegun,
                "a write in a transaction begun to read, after its reads: the work runs again as a writer");
}

int ServerLink::run(const char* sql, bool* sent) {
    if (endedAlong) return endAlong(controlOf(sql, std::strlen(sql)));
    if (readerBegun && changesData(sql, std::strlen(sql)))
        if (const int rc = beforeWrite(sql, std::strlen(sql))) return rc;
    if (beginPending() && pendingBegin.find(';') == std::string::npos && locksOnly(sql)) {
        // A table lock asked for first in a transaction whose BEGIN is
        // still pending goes with that BEGIN (see pendingBegin), to the
        // server with the first statement: it reads nothing, so it still
        // holds from before anything reads, and costs no exchange of its
        // own. A failure of it (a lock timeout) is that statement's. Only
        // the first: a later one goes in the savepoint wrap, so that its
        // failure (a table gone) undoes only itself.
        pendingBegin += "; ";
        pendingBegin += sql;
        clearError();
        return code::kOk;
    }
    // What is queued runs first, in an exchange of its own: a text cannot
    // carry prepared statements. A ROLLBACK would undo what is queued
    // inside the transaction: that is dropped instead.
    const Control control = controlOf(sql, std::strlen(sql));
    if (control == Control::Commit && lostWrite != code::kOk) return refuseCommit();
    if (control == Control::Rollback) dropQueuedInside();
    if (control == Control::Commit) dropUntilWrite();
    flushQueued();
    // What the transaction rests on, sent just now, may have failed.
    if (control == Control::Commit && lostWrite != code::kOk) return refuseCommit();
    const bool guarded = guards() && !controlsTransaction(sql, std::strlen(sql));
    std::string begin = takeBegin();
    // A text run with no transaction open runs in one of its own, which its
    // success commits (each result is noted while the exchange is still on,
    // as though a transaction were open).
    const bool alone = begin.empty() && control == Control::Other && realStatus() == PQTRANS_IDLE;
    // A COMMIT held (the last transaction only read) goes in front of a
    // text that begins the next transaction, which is a block of
    // statements already: no exchange of its own, and none to wait for.
    if (!begin.empty() && takeBackHeld()) begin = "COMMIT;\n" + begin;
    if (guarded && begin.empty() && !quietly("SAVEPOINT appmgr_stmt")) return failFrom(nullptr);
    if (guarded && !begin.empty() && !beginWith(begin, "SAVEPOINT appmgr_stmt")) return code;
    // The transaction's end lets its locks taken ahead go in the same
    // exchange (after a COMMIT that failed the release does not run: then
    // in one of its own).
    const bool ends = locksHeld && (control == Control::Commit || control == Control::Rollback) && begin.empty();
    std::string text;
    if (guarded) text = std::string(sql) + "\n;RELEASE SAVEPOINT appmgr_stmt";
    else if (!begin.empty()) text = begin + ";\n" + sql;
    else if (ends) text = endText(sql);
    exchanged();
    if (!PQsendQuery(conn, text.empty() ? sql : text.c_str())) return failFrom(nullptr);
    if (sent) *sent = true;
    int rc = code::kOk;
    bool letGo = false;
    // Guarded, the BEGIN went ahead with the savepoint (beginWith).
    BeginResults front(*this, guarded ? std::string() : begin);
    while (PGresult* r = PQgetResult(conn)) {
        const ExecStatusType st = PQresultStatus(r);
        // The only rows a transaction's end answers are the release's.
        if (ends && st == PGRES_TUPLES_OK) letGo = true;
        bool firstFailure = false;
        if (rc == code::kOk) {
            if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY) {
                const char* tag = PQcmdStatus(r);
                succeeded(r, tag && tagReadsOnly(tag));
            } else {
                rc = failFrom(r);
                firstFailure = true;
            }
        }
        if (!front.keep(r, firstFailure)) PQclear(r);
    }
    rc = front.settle(rc);
    if (rc != code::kOk && guarded && status() == PQTRANS_INERROR) undoGuarded();
    if (rc == code::kOk && alone && realStatus() == PQTRANS_IDLE) committed = true;
    if (rc != code::kOk || (alone && realStatus() == PQTRANS_IDLE)) noteTransaction(true);
    if (letGo) {
        locksHeld = 0;
        lockedKeys.clear();
    }
    afterEnd();
    return rc;
}

int ServerLink::commitNow() {
    if (commitUnwaited()) return code::kOk;
    bool sent = false;
    const int rc = run("COMMIT", &sent);
    if (sent && rc == code::kConnectionLost) return fail(code::kCommitInDoubt, message);
    return rc;
}

bool ServerLink::commitUnwaited() {
    if (wrote || changedSchemaInTransaction || lost || lostWrite != code::kOk || realStatus() != PQTRANS_INTRANS)
        return false;
    if (queuedRestedOn()) return false;  // a write still to go: its COMMIT's outcome is waited for
    dropUntilWrite();  // nothing else was written: what waited for a write goes no more
    flushQueued();     // before the COMMIT, in the transaction
    if (realStatus() != PQTRANS_INTRANS) return false;
    // Locks taken ahead go right after, unwaited too (read with the COMMIT's answer).
    const bool unlock = locksHeld > 0;
    // Held without locks to let go: sent with the connection's next
    // exchange, or by the sweeper. Else sent now, not waited for.
    if (unlock || !holdCommit()) {
        if (!PQenterPipelineMode(conn)) return false;  // the waited COMMIT then says what is wrong
        if (!sendPlain("COMMIT") || !PQpipelineSync(conn) ||
            (unlock && (!sendPlain(kLetLocksGo) || !PQpipelineSync(conn)))) {
            PQexitPipelineMode(conn);
            return false;
        }
        unlockInFlight = unlock;
        locksHeld = 0;
        lockedKeys.clear();
        g_unwaitedSends.fetch_add(1, std::memory_order_relaxed);
        commitInFlight = true;
    }
    // Either way the transaction has ended: what was read ahead in it stands no more.
    ++exchanges;
    clearError();
    committed = true;
    noteTransaction(true);
    return true;
}

bool ServerLink::quietly(const char* sql) {
    exchanged();
    PGresult* r = PQexec(conn, sql);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    return ok;
}

void ServerLink::deallocate(const std::string& name) {
    // With a COMMIT held the connection may be the sweeper's: freed later.
    if (held.load(std::memory_order_acquire)) return toDeallocate.push_back(name);
    if (PQstatus(conn) != CONNECTION_OK) return;
    if (usable()) quietly(("DEALLOCATE " + name).c_str());
    else toDeallocate.push_back(name);
}

void ServerLink::deallocateKept() {
    if (toDeallocate.empty() || !usable()) return;
    std::string sql;
    for (const std::string& n : toDeallocate) sql += "DEALLOCATE " + n + ";";
    toDeallocate.clear();
    quietly(sql.c_str());
}

void ServerLink::applyBusyTimeout() {
    flushQueued();
    const bool inside = status() != PQTRANS_IDLE;
    const std::string begin = takeBegin();
    const std::string sql = (begin.empty() ? std::string() : begin + "; ") + "SET lock_timeout = " +
                            std::to_string(busyMs <= 0 ? 1 : busyMs);
    if (!quietly(sql.c_str()) || inside) busyInTransaction = true;
}

void ServerLink::busyTimeoutAfterRollback() {
    if (!busyInTransaction || busyMs < 0) return;
    busyInTransaction = false;
    applyBusyTimeout();
}

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
