#include "foundation/OperationFrame.h"

#include "event/CLogWriterInterface.h"
#include "event/EvDebug.h"
#include "event/EvLog.h"

#include <cstdarg>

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
    if (m_opt.setHint6) m_guard->setHint(6);
    m_guard->lockUpFront(m_opt.writesUpFront);
    if (m_opt.singleRead) m_guard->singleRead(true);
    return m_guard->ensureTran(&m_err);
}

int OperationFrame::fetchFailed(int rc, const std::string& text) {
    if (m_opt.fetchErrorLine) EvDebug::Error(m_name, m_opt.fetchErrorLine, text.c_str());
    if (m_opt.fetchErrorToErr) m_err = text;
    return rc;
}

int OperationFrame::commit() {
    if (!m_guard || m_opt.endKind == FrameEnd::NoCommit) return 0;
    return m_guard->commitIfOwnTran(&m_err);
}

int OperationFrame::rollback() { return m_guard ? m_guard->rollbackIfOwnTran(&m_err) : 0; }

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
