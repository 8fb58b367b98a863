// Prepared statements kept per connection; see StatementCache.h.
#include "db/tsql/StatementCache.h"

#include "db/tsql/dialect/Dialect.h"

namespace tsql {

// A capacity of 0 becomes 1, so the statement returned last is always kept for reuse.
StatementCache::StatementCache(DbConnection* db, size_t capacity) : m_db(db), m_capacity(capacity ? capacity : 1) {
    db->setStatements(this);
}

StatementCache::~StatementCache() {
    // Detaches only while db still points here; a cache attached to the same connection later
    // stays attached.
    if (m_db->statements() == this) m_db->setStatements(nullptr);
    m_definitions.clear();
    m_definitionOrder.clear();  // the plans finalise their statements
    // The index goes before the list, because its keys are views of the text held in the list's
    // nodes.
    m_bySql.clear();
    m_order.clear();
}

StatementCache::Definition* StatementCache::definition(const std::string& key) {
    // The procedure called last, most often the one called next, is first
    // in the order: found there without hashing its name.
    if (!m_definitionOrder.empty() && m_definitionOrder.front().first == key) return &m_definitionOrder.front().second;
    auto it = m_definitions.find(key);
    if (it == m_definitions.end()) return nullptr;
    // splice relinks the node without copying it, so the iterator stored in m_definitions stays
    // valid and needs no update.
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
    // The new entry is at the front and only the back is dropped: a 65th definition pushes out the
    // least recently called, and the reference returned stays good until its own entry is dropped
    // or forgotten.
    while (m_definitionOrder.size() > kPlans) {
        // The name is read from the node, so the map entry must go before the node does.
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

// Prepared on the first loan, then kept for later ones. A failed prepare leaves the lent flag
// unset, so the next call tries again.
Statement* StatementCache::lendReadOpener() {
    if (m_readOpenerLent) return nullptr;
    if (!m_readOpener) {
        const std::string sql = m_db->dialect().readSnapshotOpener();
        if (m_db->prepare(sql, m_readOpener, true) != krdb::engine::code::kOk) return nullptr;
    }
    m_readOpenerLent = true;
    return m_readOpener.get();
}

bool StatementCache::hasReadOpener() {
    if (m_hasReadOpener < 0) m_hasReadOpener = m_db->dialect().readSnapshotOpener().empty() ? 0 : 1;
    return m_hasReadOpener != 0;
}

void StatementCache::giveBackReadOpener() {
    if (m_readOpener) m_readOpener->reset();
    m_readOpenerLent = false;
}

// A lent statement leaves the index, so a second request for the same text finds no entry and
// prepares another. Once both are returned, two entries share that text, hence the multimap.
Statement* StatementCache::acquire(const std::string& sql, int& rc) {
    auto it = m_bySql.find(std::string_view(sql));
    if (it != m_bySql.end()) {
        Node n = it->second;
        m_bySql.erase(it);
        m_lent.splice(m_lent.begin(), m_order, n);
        rc = krdb::engine::code::kOk;
        return n->st.get();
    }
    std::unique_ptr<Statement> st;
    rc = m_db->prepare(sql, st, true);
    if (rc != krdb::engine::code::kOk) return nullptr;
    ++m_prepared;
    m_lent.push_front(Entry{sql, std::move(st)});
    return m_lent.front().st.get();
}

void StatementCache::release(Statement* st) {
    if (!st) return;
    st->reset();
    st->clearBindings();
    // Searched by pointer from the latest loan on; the text plays no part in finding the node.
    Node n = m_lent.begin();
    while (n != m_lent.end() && n->st.get() != st) ++n;
    if (n != m_lent.end()) {
        m_order.splice(m_order.begin(), m_lent, n);
    } else {
        // Ownership passes to the cache here, so the caller must not delete the statement
        // afterwards.
        m_order.push_front(Entry{st->sql(), std::unique_ptr<Statement>(st)});
    }
    m_bySql.emplace(std::string_view(m_order.front().sql), m_order.begin());
    // Only returned statements count towards the capacity; those still lent are never evicted.
    while (m_order.size() > m_capacity) {
        Node last = std::prev(m_order.end());
        // Entries may share a text, so the one to remove is matched by its node. Erasing by key
        // would also drop a newer twin from the index, which would then never be found again.
        auto range = m_bySql.equal_range(std::string_view(last->sql));
        for (auto i = range.first; i != range.second; ++i)
            if (i->second == last) {
                m_bySql.erase(i);
                break;
            }
        m_order.erase(last);
    }
}

CachedStatement& CachedStatement::operator=(CachedStatement&& o) noexcept {
    if (this != &o) {
        // What this object held goes back first, while its own cache or lender is still known.
        reset();
        m_cache = o.m_cache;
        m_st = o.m_st;
        m_lender = std::move(o.m_lender);
        o.m_cache = nullptr;
        o.m_st = nullptr;
    }
    return *this;
}

void CachedStatement::lend(std::shared_ptr<StatementLender> lender, Statement* st) {
    reset();
    m_lender = std::move(lender);
    m_st = st;
}

int CachedStatement::prepare(StatementCache& cache, const std::string& sql) {
    reset();
    int rc = krdb::engine::code::kOk;
    m_st = cache.acquire(sql, rc);
    // Set only along with a statement; after a failure the object stays empty.
    if (m_st) m_cache = &cache;
    return rc;
}

int CachedStatement::prepare(DbConnection* db, const std::string& sql) {
    if (StatementCache* cache = StatementCache::of(db)) return prepare(*cache, sql);
    reset();
    std::unique_ptr<Statement> own;
    const int rc = db->prepare(sql, own);
    // With neither cache nor lender set, reset deletes this statement itself.
    m_st = own.release();
    return rc;
}

// Does nothing when no statement is held, so repeated calls and the destructor after a move are
// harmless.
void CachedStatement::reset() {
    if (!m_st) return;
    if (m_lender) {
        // The lender goes after its statement is back: it may be the last
        // that holds it (a plan replaced meanwhile), and finalise it then.
        std::shared_ptr<StatementLender> lender = std::move(m_lender);
        Statement* st = m_st;
        m_st = nullptr;
        m_cache = nullptr;
        lender->giveBack(st);
        return;
    }
    if (m_cache)
        m_cache->release(m_st);
    else
        delete m_st;
    m_st = nullptr;
    m_cache = nullptr;
}

}  // namespace tsql
