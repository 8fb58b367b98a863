// A bounded cache of prepared statements for one SQLite connection, keyed by
// their SQL text. A statement is handed out to one user at a time (a second
// user of the same text gets a statement of its own) and comes back reset,
// its parameters cleared; the least recently returned are finalised when the
// cache is full. SQLite prepares a cached statement again by itself after a
// schema change. The owner of the connection owns its cache and destroys it
// before closing the connection; the batch runner finds it by the handle.
// One thread at a time uses a connection and its cache.
#pragma once
#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace tsql {

class StatementCache {
public:
    // Attaches the cache to db until destroyed.
    explicit StatementCache(sqlite3* db, size_t capacity = 256);
    ~StatementCache();  // finalises every statement it keeps and detaches

    // A prepared statement for sql: a kept one, or a new one. Null with the
    // SQLite code in rc when sql does not prepare (SQLite's message is on the connection).
    sqlite3_stmt* acquire(const std::string& sql, int& rc);
    // Gives a statement from acquire back: reset, parameters cleared, kept
    // for reuse under the text it was acquired with (a statement the cache
    // did not hand out is kept under its own text).
    void release(sqlite3_stmt* st);

    // The cache attached to db, or null.
    static StatementCache* of(sqlite3* db);

    // Procedure definitions read from the catalog on this connection (lower-
    // case name), with the database's data version and the connection's
    // change count at the read: still current while both are unchanged.
    // `code` is the batch runner's parsed form of the parameter list and the
    // body, so that a call of a kept procedure neither copies nor parses them.
    struct Definition {
        std::shared_ptr<const void> code;
        long long dataVersion = -1;
        long long changes = -1;
    };
    std::unordered_map<std::string, Definition>& definitions() { return m_definitions; }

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
        sqlite3_stmt* st;
    };
    using Node = std::list<Entry>::iterator;
    sqlite3* m_db;
    size_t m_capacity;
    size_t m_prepared = 0;
    std::list<Entry> m_order;  // kept, most recently returned first
    std::list<Entry> m_lent;   // handed out (a few at a time)
    // The kept ones by text; the key views the text of the entry's node.
    std::unordered_multimap<std::string_view, Node> m_bySql;
    std::unordered_map<std::string, Definition> m_definitions;
};

// A statement from the connection's cache when it has one, otherwise
// prepared for this use alone; returned or finalised when it goes.
class CachedStatement {
public:
    CachedStatement() = default;
    ~CachedStatement() { reset(); }
    CachedStatement(CachedStatement&& o) noexcept : m_cache(o.m_cache), m_st(o.m_st) {
        o.m_cache = nullptr;
        o.m_st = nullptr;
    }
    CachedStatement& operator=(CachedStatement&& o) noexcept;
    // Prepares (or takes from the cache) sql on db; returns the SQLite code.
    int prepare(sqlite3* db, const std::string& sql);
    // The same from a cache known to the caller.
    int prepare(StatementCache& cache, const std::string& sql);
    // Returns the statement (to the cache, or finalises it).
    void reset();
    sqlite3_stmt* get() const { return m_st; }
    explicit operator bool() const { return m_st != nullptr; }

private:
    StatementCache* m_cache = nullptr;
    sqlite3_stmt* m_st = nullptr;
};

}  // namespace tsql
