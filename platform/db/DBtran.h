// Stand-in for the database-access library's transaction. A started DBtran
// is a real SQLite transaction on a connection of its own (BEGIN IMMEDIATE,
// so two writers queue for the busy timeout instead of deadlocking). A
// DBtran started on a thread that already holds a started one joins it as a
// savepoint: its commit releases the savepoint and its rollback undoes only
// its own work; everything becomes durable when the outermost commits.
// One DBtran is used by one thread at a time.
#pragma once
#include "db/DBcodes.h"

#include <memory>
#include <set>
#include <string>

class DBtable;
namespace krdb {
class Connection;
}

class DBtran {
public:
    explicit DBtran(bool startNow = false);
    // Rolls back a transaction still started; when that rollback fails, the
    // work is still undone and the transaction leaves the thread's stack.
    virtual ~DBtran();

    void setArithAbort(bool on) { m_arithAbort = on; }
    bool getArithAbort() const { return m_arithAbort; }
    void setHint(DB_Hint hint) { m_hint = hint; }
    DB_Hint getHint() const { return m_hint; }
    void setIsolationType(unsigned t) { m_isolation = t; }

    bool isStarted() const { return m_started; }
    int startTran();
    int commitTran(bool flag = false);
    int rollbackTran();

    // Registers a binding built on this transaction (throws only when a test injects it).
    void addObject(DBtable* table);
    void removeObject(DBtable* table);
    size_t objectCount() const { return m_objects.size(); }

    // Text of a result code: the last failure's message for its code.
    const char* getErrorStr(int code);

    // The connection statements of this transaction run on (null unless started).
    krdb::Connection* connection() const { return m_conn; }
    void setLastError(int code, const std::string& msg) {
        m_lastCode = code;
        m_lastError = msg;
    }

    DBtran(const DBtran&) = delete;
    DBtran& operator=(const DBtran&) = delete;

private:
    int fail(int code, const std::string& msg);
    void finish();

    bool m_started = false;
    bool m_arithAbort = false;
    DB_Hint m_hint = 0;
    unsigned m_isolation = 0;
    std::unique_ptr<krdb::Connection> m_ownConn;
    krdb::Connection* m_conn = nullptr;
    std::string m_savepoint;  // non-empty when nested in an outer transaction
    DBtran* m_outer = nullptr;
    std::set<DBtable*> m_objects;
    int m_lastCode = 0;
    std::string m_lastError;
    std::string m_errorText;
};
