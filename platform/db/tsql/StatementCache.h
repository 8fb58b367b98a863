// A bounded cache of prepared statements for one connection, keyed by
// their SQL text. A statement is handed out to one user at a time (a second
// user of the same text gets a statement of its own) and comes back reset,
// its parameters cleared; the least recently returned are finalised when the
// cache is full. The engine prepares a cached statement again by itself after
// a schema change. The owner of the connection owns its cache and destroys it
// before closing the connection; the batch runner finds it through the
// connection (engine::DriverConnection::statements) and keeps its own per-connection state here too (procedure plans, the statement
// that opens a read, the session). One thread at a time uses a connection and
// its cache.
#pragma once
#include "db/engine/Engine.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tsql {
namespace batch {
struct Plan;
}
namespace detail {
struct Session;
}

class StatementCache {
public:
    // Attaches the cache to db until destroyed.
    explicit StatementCache(DbConnection* db, size_t capacity = 256);
    ~StatementCache();  // finalises every statement it keeps and detaches

    // A prepared statement for sql: a kept one, or a new one. Null with the
    // engine's code in rc when sql does not prepare (the message is on the connection).
    Statement* acquire(const std::string& sql, int& rc);
    // Gives a statement from acquire back: reset, parameters cleared, kept
    // for reuse under the text it was acquired with (a statement the cache
    // did not hand out is kept under its own text).
    void release(Statement* st);

    // The cache attached to db, or null.
    static StatementCache* of(DbConnection* db) { return db ? db->statements() : nullptr; }

    // Procedures called on this connection (lower-case name): each one's plan
    // (its parsed definition and its statements prepared on this connection,
    // see batch::Plan) and the catalogue's version (krdb_catalog_version,
    // which every change of a procedure or function moves) at which its
    // definition was last read from committed data (committed false: read
    // inside a write transaction of this connection, which may yet be rolled
    // back). At most kPlans are kept; the least recently called goes first.
    // Of one read inside a write transaction, where the engine counts them:
    // the connection's commits and undos when it was read (commitsAt -1: not
    // known; DriverConnection::commitsAndUndos), which tell later whether
    // that transaction committed.
    struct Definition {
        std::shared_ptr<batch::Plan> plan;
        int64_t catalogVersion = 0;
        bool committed = false;
        int64_t commitsAt = -1;
        int64_t undosAt = 0;
    };
    static constexpr size_t kPlans = 64;
    // The kept definition of key (now the most recently called), or null.
    Definition* definition(const std::string& key);
    // Keeps d under key (replacing what was kept), dropping the least recently called beyond kPlans.
    Definition& keep(const std::string& key, Definition d);
    void forget(const std::string& key);
    size_t definitionsKept() const { return m_definitionOrder.size(); }

    // A statement of this connection that opens a read transaction on the
    // main database when stepped (the dialect's readOpener), lent to one user
    // at a time: null while it is lent or when it does not prepare. Given
    // back with giveBackReadOpener (reset).
    Statement* lendReadOpener();
    void giveBackReadOpener();
    // Whether the dialect has a read opener at all (see Dialect::readSnapshotOpener).
    bool hasReadOpener();

    // The batch runner's session of this connection (TsqlSession.h), found
    // here without the process-wide lookup once it is known.
    detail::Session* session() const { return m_session; }
    void setSession(detail::Session* s) { m_session = s; }

    size_t kept() const { return m_order.size(); }
    // Statements prepared so far (reuse does not count).
    size_t prepared() const { return m_prepared; }

    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

private:
    // A statement and its text. Its node moves between the two lists as the
    // statement is handed out and returned, so a round trip copies no text.
    struct Entry {
        std::string sql;
        std::unique_ptr<Statement> st;
    };
    using Node = std::list<Entry>::iterator;
    DbConnection* m_db;
    size_t m_capacity;
    size_t m_prepared = 0;
    std::list<Entry> m_order;  // kept, most recently returned first
    std::list<Entry> m_lent;   // handed out (a few at a time)
    // The kept ones by text; the key views the text of the entry's node.
    std::unordered_multimap<std::string_view, Node> m_bySql;
    // Kept definitions, most recently called first, and by name.
    using Kept = std::list<std::pair<std::string, Definition>>;
    Kept m_definitionOrder;
    std::unordered_map<std::string, Kept::iterator> m_definitions;
    std::unique_ptr<Statement> m_readOpener;
    bool m_readOpenerLent = false;
    int m_hasReadOpener = -1;  // not yet asked
    detail::Session* m_session = nullptr;
};

// Something that lends statements of its own for a while (a procedure's
// plan) and takes each back, reset, when its user is done with it.
class StatementLender {
public:
    virtual ~StatementLender() = default;
    virtual void giveBack(Statement* st) = 0;
};

// A statement from the connection's cache when it has one, otherwise
// prepared for this use alone, or lent by a StatementLender (which it keeps
// alive meanwhile); returned, finalised or given back when it goes.
class CachedStatement {
public:
    CachedStatement() = default;
    ~CachedStatement() { reset(); }
    CachedStatement(CachedStatement&& o) noexcept
        : m_cache(o.m_cache), m_st(o.m_st), m_lender(std::move(o.m_lender)) {
        o.m_cache = nullptr;
        o.m_st = nullptr;
    }
    CachedStatement& operator=(CachedStatement&& o) noexcept;
    // Prepares (or takes from the cache) sql on db; returns the engine's code.
    int prepare(DbConnection* db, const std::string& sql);
    // The same from a cache known to the caller.
    int prepare(StatementCache& cache, const std::string& sql);
    // Holds st, lent by lender, until reset gives it back.
    void lend(std::shared_ptr<StatementLender> lender, Statement* st);
    // Returns the statement (to the cache or its lender, or finalises it).
    void reset();
    Statement* get() const { return m_st; }
    explicit operator bool() const { return m_st != nullptr; }

private:
    StatementCache* m_cache = nullptr;
    Statement* m_st = nullptr;
    std::shared_ptr<StatementLender> m_lender;
};

}  // namespace tsql
