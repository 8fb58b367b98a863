// Per-call transaction guard. Built on the caller's transaction (which it
// only forwards: never starts, commits, rolls back or deletes it) or on none,
// in which case it creates, starts, commits and rolls back one of its own,
// rolling it back on destruction if it is still open. Its own transaction
// takes the write lock at its first write, so reads run beside other
// transactions, unless told before ensureTran that the work writes. Lives on one
// operation's stack; takes no lock.
#pragma once
#include "db/DBtran.h"
#include "util/Format.h"

#include <optional>
#include <string>

class TranWrapper {
public:
    // methodName names the guard in its failure texts; it is kept, not
    // copied, so it must outlive the guard (an operation's name does).
    TranWrapper(DBtran* tran, const char* methodName);
    virtual ~TranWrapper();

    // 0, or the start's code with "[name] - Error starting transaction. [db text]" in *err.
    int ensureTran(std::string* err);
    int commitIfOwnTran(std::string* err);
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
    const char* m_methodName;
    std::optional<DBtran> m_own;  // the own transaction, in place (no allocation per operation)
    DBtran* m_tran;
    bool m_ownTran;
    bool m_tranStarted;
};
