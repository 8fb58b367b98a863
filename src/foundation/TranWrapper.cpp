#include "foundation/TranWrapper.h"

#include "foundation/FatalErrorConstants.h"

#include "event/EvDebug.h"

#include <cstdarg>
#include <cstdio>

TranWrapper::TranWrapper(DBtran* tran, const char* methodName)
    : m_methodName(methodName), m_tran(tran), m_ownTran(false), m_tranStarted(false) {
    if (!tran) {
        m_tran = &m_own.emplace(false);
        m_tran->setArithAbort(true);
        m_tran->setWriteLockUpFront(false);
        m_tranStarted = false;
        m_ownTran = true;
    } else {
        m_tran->setArithAbort(true);
        m_tranStarted = m_tran->isStarted();
        m_ownTran = false;
    }
}

TranWrapper::~TranWrapper() {
    if (m_ownTran && m_tran) {
        if (m_tranStarted) {
            int rc = m_tran->rollbackTran();
            if (rc != 0)
                EvDebug::Debug(m_methodName, "%s. [%s]", "Error rolling back transaction",
                               m_tran->getErrorStr(rc));
            m_tranStarted = m_tran->isStarted();
        }
        m_own.reset();
        m_tran = nullptr;
    }
}

int TranWrapper::ensureTran(std::string* err) {
    if (!m_tran || !m_ownTran) return 0;
    m_tranStarted = m_tran->isStarted();
    if (m_tranStarted) return 0;
    int rc = m_tran->startTran();
    if (rc != 0)
        formatMessage(err, "[%s] - %s. [%s]", m_methodName, "Error starting transaction",
                      m_tran->getErrorStr(rc));
    m_tranStarted = m_tran->isStarted();
    return rc;
}

int TranWrapper::commitIfOwnTran(std::string* err) {
    if (!m_tranStarted || !m_ownTran || !m_tran) return 0;
    int rc = m_tran->commitTran(false);
    if (rc != 0)
        formatMessage(err, "[%s] - %s. [%s]", m_methodName, "Error committing transaction",
                      m_tran->getErrorStr(rc));
    m_tranStarted = m_tran->isStarted();
    return rc;
}

int TranWrapper::rollbackIfOwnTran(std::string* err) {
    if (!m_tranStarted || !m_ownTran || !m_tran) return 0;
    int rc = m_tran->rollbackTran();
    if (rc != 0)
        formatMessage(err, "[%s] - %s. [%s]", m_methodName, "Error rolling back transaction",
                      m_tran->getErrorStr(rc));
    m_tranStarted = m_tran->isStarted();
    return rc;
}

void TranWrapper::formatMessage(std::string* err, const char* format, ...) {
    char buffer[4096];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    EvDebug::debug(buffer);
    if (err) *err = buffer;
}
