// Per-call transaction guard. Built on the caller's transaction (which it
// only forwards: never starts, commits, rolls back or deletes it) or on none,
// in which case it creates, starts, commits and rolls back one of its own,
// rolling it back on destruction if it is still open. Its own transaction
// takes the write lock at its first write, so reads run beside other
// transactions, unless told before ensureTran that the work writes. Lives on one
// operation's stack; takes no lock.
#pragma once
#include "db/layer/DBtran.h"
#include "util/Format.h"

#include <optional>
#include <string>

class TranWrapper {
public:
    // methodName names the guard in its failure texts; it is kept, not
    // copied, so it must outlive the guard (an operation's name does).
    // Inline, as are the checks of ensureTran and commitIfOwnTran: every
    // operation makes one guard, and most find nothing more to do.
    TranWrapper(DBtran* tran, const char* methodName) : m_methodName(methodName), m_tran(tran) {
        if (!tran) {
            m_tran = &m_own.emplace(false);
            m_tran->setWriteLockUpFront(false);
            m_ownTran = true;
        } else {
            m_tranStarted = m_tran->isStarted();
        }
        m_tran->setArithAbort(true);
    }
    virtual ~TranWrapper();

    // 0, or the start's code with "[name] - Error starting transaction. [db text]" in *err.
    int ensureTran(std::string* err) {
        if (!m_tran || !m_ownTran) return 0;
        m_tranStarted = m_tran->isStarted();
        return m_tranStarted ? 0 : startOwnTran(err);
    }
    int commitIfOwnTran(std::string* err) {
        if (!m_tranStarted || !m_ownTran || !m_tran) return 0;
        return commitOwnTran(err);
    }
    int rollbackIfOwnTran(std::string* err);
    // Formats a failure text, logs it unchanged and copies it into *err (may be null).
    void formatMessage(std::string* err, const char* format, ...) KR_PRINTF(3, 4);
    void setHint(DB_Hint hint) {
        if (m_tran) m_tran->setHint(hint);
    }
    // Before ensureTran: an own transaction takes the write lock when it
    // starts (the work writes) instead of at its first write. A caller's
    // transaction is not touched.
    void lockUpFront(bool upFront) {
        if (m_ownTran && m_tran) m_tran->setWriteLockUpFront(upFront);
    }
    // Before ensureTran: an own transaction is of work that means only to
    // read (DBtran::setReadsOnly): a write in it is refused busy, and the
    // work must run again as a writer. A caller's transaction is not touched.
    // refusesWrites false: a write goes ahead in its snapshot.
    void readsOnly(bool on, bool refusesWrites = true) {
        if (m_ownTran && m_tran) m_tran->setReadsOnly(on, refusesWrites);
    }
    // Before ensureTran: an own transaction that takes its write lock up
    // front runs alone among the writers (DBtran::setRunsAlone): a run
    // again after a lost conflict, lastRun when none may follow it.
    void runsAlone(bool alone, bool lastRun = false) {
        if (m_ownTran && m_tran) m_tran->setRunsAlone(alone, lastRun);
    }
    // Before ensureTran: an own transaction that runs alone among the
    // writers waits for its turn with its first statement
    // (DBtran::setTurnWithFirstStatement).
    void turnWithFirstStatement(bool with) {
        if (m_ownTran && m_tran) m_tran->setTurnWithFirstStatement(with);
    }
    // Before ensureTran: an own transaction claims these first
    // (DBtran::setClaimsFirst): a run again after a conflict lost on them.
    void claimsFirst(std::vector<std::string> resources) {
        if (m_ownTran && m_tran) m_tran->setClaimsFirst(std::move(resources));
    }
    // Before ensureTran: the work is one statement that only reads, so an
    // own transaction begins nothing (DBtran::setSingleRead). A caller's
    // transaction is not touched.
    void singleRead(bool on) {
        if (m_ownTran && m_tran) m_tran->setSingleRead(on);
    }
    operator DBtran*() const { return m_tran; }

    bool ownsTran() const { return m_ownTran; }

    TranWrapper(const TranWrapper&) = delete;
    TranWrapper& operator=(const TranWrapper&) = delete;

private:
    int startOwnTran(std::string* err);
    int commitOwnTran(std::string* err);

    const char* m_methodName;
    std::optional<DBtran> m_own;  // the own transaction, in place (no allocation per operation)
    DBtran* m_tran;
    bool m_ownTran = false;
    bool m_tranStarted = false;
};
