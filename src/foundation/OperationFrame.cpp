#include "foundation/OperationFrame.h"

#include "event/CLogWriterInterface.h"
#include "event/EvDebug.h"
#include "event/EvLog.h"

#include "util/ConflictPause.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <thread>

namespace {
int levelOf(FrameTrace call, int level) {
    return call == FrameTrace::DebugUnlevelled ? EvEventWrapper::kUnlevelled : level;
}
bool admitted(FrameTrace call, int level) {
    if (call == FrameTrace::LogWriter) return g_ptrLogWriter->admits(level);
    return platform::EvLog::admits(levelOf(call, level));
}
}  // namespace

void OperationFrame::write(FrameTrace call, int level, const std::string& text) {
    switch (call) {
        case FrameTrace::AsEntry:
        case FrameTrace::DebugLvl: EvEventWrapper::DebugLvl(m_name, level, "%s", text.c_str()); break;
        case FrameTrace::Debug: EvEventWrapper::DebugLvl(m_name, level, "%s", text.c_str()); break;
        case FrameTrace::DebugUnlevelled: EvEventWrapper::DebugSrc(m_name, "%s", text.c_str()); break;
        case FrameTrace::EvDebugLvl: EvDebug::DebugLvl(m_name, level, "%s", text.c_str()); break;
        case FrameTrace::LogWriter: g_ptrLogWriter->write(level, m_name, text); break;
    }
}

// Formats only when the level admits the line: most traces are never written.
#define KR_FRAME_TRACE(call, level)                                   \
    if (!admitted(call, level)) return;                               \
    va_list ap;                                                       \
    va_start(ap, format);                                             \
    std::string text = platform::vformat(format, ap);                 \
    va_end(ap);                                                       \
    write(call, level, text)

void OperationFrame::enter(const char* format, ...) { KR_FRAME_TRACE(m_opt.traceCall, m_opt.traceLevel); }

void OperationFrame::trace(const char* format, ...) { KR_FRAME_TRACE(m_opt.traceCall, m_opt.traceLevel); }

void OperationFrame::traceAt(int level, const char* format, ...) { KR_FRAME_TRACE(m_opt.traceCall, level); }

bool OperationFrame::traces(int level) const { return admitted(m_opt.traceCall, level); }

void OperationFrame::traceVia(FrameTrace call, int level, const char* format, ...) { KR_FRAME_TRACE(call, level); }

void OperationFrame::error(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = platform::vformat(format, ap);
    va_end(ap);
    EvDebug::Error(m_name, "%s", text.c_str());
}

int OperationFrame::begin() {
    if (!m_opt.withGuard) return 0;
    // One statement that only reads, on no transaction of the caller's and
    // none open on the thread: an own transaction would begin nothing and
    // only take a connection and give it back, so none is made (and nothing
    // is there for a commit or a rollback to end).
    if (m_opt.singleRead && !m_callerTran && !m_opt.setHint6 && DBtran::singleReadNeedsNone()) return 0;
    m_guard.emplace(m_callerTran, m_opt.guardName ? m_opt.guardName : m_name);
    m_ownOutermost = m_guard->ownsTran() && !DBtran::openOnThread();
    if (m_opt.setHint6) m_guard->setHint(6);
    // Work run by run() and not known to write reads in a transaction
    // begun to read: a write there after a read is refused, and the
    // operation runs again as a writer, so that whatever its path, no write
    // of it is decided on reads a writer's isolation did not check. Known
    // from then on, it begins as a writer. An operation built on the stack
    // cannot run again: it says writes() when it writes, and one that does
    // not reads and writes as before, in one snapshot.
    const bool writes = m_opt.writesUpFront || m_asWriter || knownWriter(m_name);
    m_guard->lockUpFront(writes);
    m_readsOnly = !writes && m_ownOutermost && m_byRun;
    m_guard->readsOnly(!writes, m_readsOnly);
    // The body goes on to its statements at once: a writer that runs alone
    // waits for its turn with the first of them, which costs no exchange
    // of its own and shortens the turn by one.
    m_guard->turnWithFirstStatement(true);
    // Run again after a lost conflict: with the claims of the run that
    // lost taken first, so that it waits only for the writers of those and
    // they cannot take them from it again; with none (the conflict was
    // not on a claim), or after a run that claimed first lost again, alone
    // among the writers, so that it meets none of those it lost to (it
    // starts once they have ended). Either way the writers of one name or
    // row converge instead of losing to each other again.
    if (m_runAgain) {
        if (!m_claimsFirst.empty()) m_guard->claimsFirst(std::move(m_claimsFirst));
        else m_guard->runsAlone(true, m_lastRun);
    }
    if (m_opt.singleRead) m_guard->singleRead(true);
    return m_guard->ensureTran(&m_err);
}

void OperationFrame::lastCallDecides(const char* verdict) {
    if (!m_guard || !m_ownOutermost || m_opt.endKind == FrameEnd::NoCommit) return;
    if (DBtran* t = tran()) t->commitWithNextCall(verdict);
}

int OperationFrame::fetchFailed(int rc, const std::string& text) {
    if (m_opt.fetchErrorLine) EvDebug::Error(m_name, m_opt.fetchErrorLine, text.c_str());
    if (textToErr(m_opt.fetchErrorToErr, rc)) m_err = text;
    return rc;
}

// A transaction that ends here no longer tells whether it lost a conflict
// (DBtran::answeredBusy asks a started one): the frame keeps it for run().
int OperationFrame::commit() {
    if (!m_guard || m_opt.endKind == FrameEnd::NoCommit) return 0;
    const bool lost = lostConflict();
    const int rc = m_guard->commitIfOwnTran(&m_err);
    m_lostConflict = lost || rc == DB_ERR_BUSY;
    return rc;
}

int OperationFrame::rollback() {
    if (!m_guard) return 0;
    m_lostConflict = lostConflict();
    return m_guard->rollbackIfOwnTran(&m_err);
}

void OperationFrame::traceSuccess() {
    if (!m_opt.successText) return;
    FrameTrace call = m_opt.successCall == FrameTrace::AsEntry ? m_opt.traceCall : m_opt.successCall;
    if (!platform::EvLog::admits(levelOf(call, m_opt.traceLevel))) return;
    write(call, m_opt.traceLevel, m_opt.successText);
}

int OperationFrame::end(int rc) {
    if (rc != 0) {
        if (m_opt.endKind == FrameEnd::CommitOrRollback) rollback();
        return rc;
    }
    rc = commit();
    traceSuccess();
    return rc;
}

bool OperationFrame::retryable(int rc) {
    // A conflict, or a connection lost before COMMIT was sent (the server
    // rolled the work back; the next attempt opens a new connection, to a
    // promoted standby after a failover). A commit in doubt never is.
    return rc == DB_ERR_BUSY || rc == DB_ERR_CONNECTION_LOST;
}

std::vector<std::shared_ptr<void>> OperationFrame::copyInOut(const FrameOptions& options) {
    std::vector<std::shared_ptr<void>> asked;
    asked.reserve(options.inOut.size());
    for (const InOutArg& a : options.inOut) asked.push_back(a.copy(a.at));
    return asked;
}

void OperationFrame::putBackInOut(const FrameOptions& options, const std::vector<std::shared_ptr<void>>& asked) {
    for (size_t i = 0; i < asked.size(); ++i) options.inOut[i].putBack(options.inOut[i].at, asked[i].get());
}

namespace {
// Counted by every thread of the process: relaxed, they order nothing else.
std::atomic<unsigned long long> g_operations{0};
std::atomic<unsigned long long> g_runsAgain{0};
}  // namespace

void OperationFrame::countOperation() { g_operations.fetch_add(1, std::memory_order_relaxed); }

OperationFrame::RunCounts OperationFrame::runCounts() {
    RunCounts c;
    c.operations = g_operations.load(std::memory_order_relaxed);
    c.runsAgain = g_runsAgain.load(std::memory_order_relaxed);
    return c;
}

std::vector<std::string> OperationFrame::claimsOfLostRun(int rc, int attempt) {
    std::vector<std::string> claims = DBtran::takeNotedClaims();
    if (rc != DB_ERR_BUSY || attempt > 1) claims.clear();
    return claims;
}

namespace {
// The operations found to write without saying so, by the address of their
// name (a literal: one per place that names it). Read by every operation
// not known to write, so looked up without a lock; added to rarely.
constexpr size_t kWriterSlots = 1024;
std::atomic<const char*> g_writers[kWriterSlots];
size_t writerSlot(const char* name) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(name) * 0x9E3779B97F4A7C15ull) >> 54) % kWriterSlots;
}
}  // namespace

bool OperationFrame::knownWriter(const char* name) {
    for (size_t i = 0, at = writerSlot(name); i < kWriterSlots; ++i, at = (at + 1) % kWriterSlots) {
        const char* p = g_writers[at].load(std::memory_order_acquire);
        if (p == name) return true;
        if (!p) return false;
    }
    return false;
}

void OperationFrame::learnWriter(const char* name) {
    for (size_t i = 0, at = writerSlot(name); i < kWriterSlots; ++i, at = (at + 1) % kWriterSlots) {
        const char* expected = nullptr;
        if (g_writers[at].compare_exchange_strong(expected, name, std::memory_order_acq_rel) || expected == name)
            return;
    }
    // Full: the operation goes on beginning to read only and running again.
}

bool OperationFrame::refusedAsReader() const {
    return m_readsOnly && !m_outsideEffect && DBtran::writeRefusedAsReadOnly();
}

void OperationFrame::learnIfRefused() const {
    // A run refused as a reader: the operation begins as a writer from its
    // next call on.
    if (DBtran::writeRefusedAsReadOnly()) {
        learnWriter(m_name);
        platform::EvLog::write(3, m_name, "wrote in a transaction begun to read: runs as a writer from now on");
    }
}

bool OperationFrame::runsAgain(int rc, int attempt) const {
    if (!retryable(rc) || !m_ownOutermost || m_outsideEffect) return false;
    if (attempt > platform::conflictRetries()) return false;
    g_runsAgain.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void OperationFrame::pauseBeforeRunning(const char* name, int attempt, int rc) {
    const int ms = platform::conflictPauseMs(attempt);
    platform::EvLog::write(3, name,
                           platform::format("%s: runs again (%d of at most %lld) after %d ms",
                                            rc == DB_ERR_CONNECTION_LOST ? "lost its connection to the database server"
                                                                         : "lost a conflict with another writer",
                                            attempt, static_cast<long long>(platform::conflictRetries()), ms));
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
