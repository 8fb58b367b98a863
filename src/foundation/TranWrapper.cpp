/*
 * Runs the start, commit and rollback of a guard's own transaction, to which the header's inline
 * checks of ownership and state hand over. Each step then asks the transaction itself whether it
 * is open, so m_tranStarted follows its real state and not the return code. The destructor relies
 * on that flag for a last rollback.
 */
#include "foundation/TranWrapper.h"

#include "foundation/FatalErrorConstants.h"

#include "event/EvDebug.h"

#include <cstdarg>
#include <cstdio>

TranWrapper::~TranWrapper() {
    if (m_ownTran && m_tran) {
        if (m_tranStarted) {
            int rc = m_tran->rollbackTran();
            // A destructor has no caller to return a code to, so the failure is only logged.
            if (rc != 0)
                EvDebug::Debug(m_methodName, "%s. [%s]", "Error rolling back transaction",
                               m_tran->getErrorStr(rc));
            m_tranStarted = m_tran->isStarted();
        }
        m_own.reset();
        m_tran = nullptr;
    }
}

int TranWrapper::startOwnTran(std::string* err) {
    int rc = m_tran->startTran();
    if (rc != 0)
        formatMessage(err, "[%s] - %s. [%s]", m_methodName, "Error starting transaction",
                      m_tran->getErrorStr(rc));
    m_tranStarted = m_tran->isStarted();
    return rc;
}

int TranWrapper::commitOwnTran(std::string* err) {
    int rc = m_tran->commitTran(false);
    if (rc != 0)
        formatMessage(err, "[%s] - %s. [%s]", m_methodName, "Error committing transaction",
                      m_tran->getErrorStr(rc));
    m_tranStarted = m_tran->isStarted();
    return rc;
}

int TranWrapper::rollbackIfOwnTran(std::string* err) {
    // With nothing of its own open this answers 0, so an error path may call it without asking
    // first.
    if (!m_tranStarted || !m_ownTran || !m_tran) return 0;
    int rc = m_tran->rollbackTran();
    if (rc != 0)
        formatMessage(err, "[%s] - %s. [%s]", m_methodName, "Error rolling back transaction",
                      m_tran->getErrorStr(rc));
    m_tranStarted = m_tran->isStarted();
    return rc;
}

void TranWrapper::formatMessage(std::string* err, const char* format, ...) {
    // A longer text is cut to 4095 characters and a terminating zero.
    char buffer[4096];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    EvDebug::debug(buffer);
    if (err) *err = buffer;
}
