// Prepared statements kept per connection; see StatementCache.h.
#include "db/tsql/StatementCache.h"

#include <sqlite3.h>

#include <atomic>
#include <mutex>

namespace tsql {
namespace {
std::mutex g_attachedMutex;
// Changes with every attach and detach, so that a thread's memo of its last
// lookup is known to be current without taking the lock.
std::atomic<unsigned long> g_attachedVersion{0};
struct Memo {
    unsigned long version = ~0ul;
    sqlite3* db = nullptr;
    StatementCache* cache = nullptr;
};
thread_local Memo t_memo;
std::unordered_map<sqlite3*, StatementCache*>& attached() {
    static std::unordered_map<sqlite3*, StatementCache*> m;
    return m;
}
}  // namespace

StatementCache::StatementCache(sqlite3* db, size_t capacity) : m_db(db), m_capacity(capacity ? capacity : 1) {
    std::lock_guard<std::mutex> lock(g_attachedMutex);
    attached()[db] = this;
    ++g_attachedVersion;
}

StatementCache::~StatementCache() {
    {
        std::lock_guard<std::mutex> lock(g_attachedMutex);
        auto it = attached().find(m_db);
        if (it != attached().end() && it->second == this) attached().erase(it);
        ++g_attachedVersion;
    }
    m_definitions.clear();
    m_definitionOrder.clear();  // the plans finalise their statements
    for (auto& e : m_order) sqlite3_finalize(e.st);
    sqlite3_finalize(m_readOpener);
}

StatementCache::Definition* StatementCache::definition(const std::string& key) {
    // The procedure called last, most often the one called next, is first
    // in the order: found there without hashing its name.
    if (!m_definitionOrder.empty() && m_definitionOrder.front().first == key) return &m_definitionOrder.front().second;
    auto it = m_definitions.find(key);
    if (it == m_definitions.end()) return nullptr;
    m_definitionOrder.splice(m_definitionOrder.begin(), m_definitionOrder, it->second);
    return &it->second->second;
}

StatementCache::Definition& StatementCache::keep(const std::string& key, Definition d) {
    auto it = m_definitions.find(key);
    if (it != m_definitions.end()) {
        m_definitionOrder.splice(m_definitionOrder.begin(), m_definitionOrder, it->second);
        it->second->second = std::move(d);
        return it->second->second;
    }
    m_definitionOrder.emplace_front(key, std::move(d));
    m_definitions.emplace(key, m_definitionOrder.begin());
    while (m_definitionOrder.size() > kPlans) {
        m_definitions.erase(m_definitionOrder.back().first);
        m_definitionOrder.pop_back();
    }
    return m_definitionOrder.front().second;
}

void StatementCache::forget(const std::string& key) {
    auto it = m_definitions.find(key);
    if (it == m_definitions.end()) return;
    m_definitionOrder.erase(it->second);
    m_definitions.erase(it);
}

sqlite3_stmt* StatementCache::lendReadOpener() {
    if (m_readOpenerLent) return nullptr;
    if (!m_readOpener &&
        sqlite3_prepare_v3(m_db, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT, &m_readOpener, nullptr) !=
            SQLITE_OK) {
        sqlite3_finalize(m_readOpener);
        m_readOpener = nullptr;
        return nullptr;
    }
    m_readOpenerLent = true;
    return m_readOpener;
}

void StatementCache::giveBackReadOpener() {
    if (m_readOpener) sqlite3_reset(m_readOpener);
    m_readOpenerLent = false;
}

StatementCache* StatementCache::of(sqlite3* db) {
    Memo& m = t_memo;
    if (m.db == db && m.version == g_attachedVersion.load(std::memory_order_acquire)) return m.cache;
    std::lock_guard<std::mutex> lock(g_attachedMutex);
    auto it = attached().find(db);
    m.db = db;
    m.cache = it == attached().end() ? nullptr : it->second;
    m.version = g_attachedVersion.load(std::memory_order_relaxed);
    return m.cache;
}

sqlite3_stmt* StatementCache::acquire(const std::string& sql, int& rc) {
    auto it = m_bySql.find(std::string_view(sql));
    if (it != m_bySql.end()) {
        Node n = it->second;
        m_bySql.erase(it);
        m_lent.splice(m_lent.begin(), m_order, n);
        rc = SQLITE_OK;
        return n->st;
    }
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size()) + 1, SQLITE_PREPARE_PERSISTENT, &st,
                            nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        return nullptr;
    }
    ++m_prepared;
    m_lent.push_front(Entry{sql, st});
    return st;
}

void StatementCache::release(sqlite3_stmt* st) {
    if (!st) return;
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    Node n = m_lent.begin();
    while (n != m_lent.end() && n->st != st) ++n;
    if (n != m_lent.end()) {
        m_order.splice(m_order.begin(), m_lent, n);
    } else {
        const char* text = sqlite3_sql(st);
        m_order.push_front(Entry{text ? text : "", st});
    }
    m_bySql.emplace(std::string_view(m_order.front().sql), m_order.begin());
    while (m_order.size() > m_capacity) {
        Node last = std::prev(m_order.end());
        auto range = m_bySql.equal_range(std::string_view(last->sql));
        for (auto i = range.first; i != range.second; ++i)
            if (i->second == last) {
                m_bySql.erase(i);
                break;
            }
        sqlite3_finalize(last->st);
        m_order.erase(last);
    }
}

CachedStatement& CachedStatement::operator=(CachedStatement&& o) noexcept {
    if (this != &o) {
        reset();
        m_cache = o.m_cache;
        m_st = o.m_st;
        m_lender = std::move(o.m_lender);
        o.m_cache = nullptr;
        o.m_st = nullptr;
    }
    return *this;
}

void CachedStatement::lend(std::shared_ptr<StatementLender> lender, sqlite3_stmt* st) {
    reset();
    m_lender = std::move(lender);
    m_st = st;
}

int CachedStatement::prepare(StatementCache& cache, const std::string& sql) {
    reset();
    int rc = SQLITE_OK;
    m_st = cache.acquire(sql, rc);
    if (m_st) m_cache = &cache;
    return rc;
}

int CachedStatement::prepare(sqlite3* db, const std::string& sql) {
    if (StatementCache* cache = StatementCache::of(db)) return prepare(*cache, sql);
    reset();
    int rc = SQLITE_OK;
    rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()) + 1, &m_st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_st);
        m_st = nullptr;
    }
    return rc;
}

void CachedStatement::reset() {
    if (!m_st) return;
    if (m_lender) {
        // The lender goes after its statement is back: it may be the last
        // that holds it (a plan replaced meanwhile), and finalise it then.
        std::shared_ptr<StatementLender> lender = std::move(m_lender);
        sqlite3_stmt* st = m_st;
        m_st = nullptr;
        m_cache = nullptr;
        lender->giveBack(st);
        return;
    }
    if (m_cache)
        m_cache->release(m_st);
    else
        sqlite3_finalize(m_st);
    m_st = nullptr;
    m_cache = nullptr;
}

}  // namespace tsql
