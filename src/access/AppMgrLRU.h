// Bounded, time-limited caches of the access-control object. A cache maps a
// key to a node that also sits in a singly linked list from the oldest to the
// youngest entry; the map holds each key's predecessor so that a node leaves
// the list in constant time. Entries older than the timeout count as absent
// for find() but stay until replaced or trimmed; a full cache is trimmed,
// oldest first, to a fraction of its capacity in one step.
//
// Every operation but initLRU holds the cache's own re-enterable lock from
// start to end, so each is atomic; a sequence of two is not (findAndGet is
// the one-step form of find then get). Any thread may call.
//
// Time stamps come from AppMgrLRUClock: the wall clock, or a source a test
// installs so that expiry shows without waiting.
#pragma once
#include "access/AppMgrLRUKeys.h"
#include "util/KrSync.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <ctime>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

enum AppMgrLRUTimeoutMode : int {
    LRU_TIMEOUT_FROM_CREATION = 0,    // age counts from the moment the node was made
    LRU_TIMEOUT_FROM_LAST_OFFER = 1,  // each offer (a get, or storing it again) renews the time stamp
};

// Whole seconds since the epoch, from the wall clock unless a source is installed.
class AppMgrLRUClock {
public:
    using Source = time_t (*)();
    static time_t now() {
        Source s = source().load(std::memory_order_acquire);
        return s ? s() : time(nullptr);
    }
    // Installs a source (null: the wall clock again); returns the one before.
    static Source set(Source s) { return source().exchange(s, std::memory_order_acq_rel); }

private:
    static std::atomic<Source>& source() {
        static std::atomic<Source> s{nullptr};
        return s;
    }
};

template <class K, class V>
class AppMgrLRUNode {
public:
    // An empty key (ids 0, or an empty text), value 0, stamped now.
    AppMgrLRUNode() : m_key(), m_value(), m_timestamp(AppMgrLRUClock::now()) {}
    AppMgrLRUNode(const K& key, const V& value) : m_key(key), m_value(value), m_timestamp(AppMgrLRUClock::now()) {}

    K m_key;
    V m_value;
    time_t m_timestamp;
    boost::shared_ptr<AppMgrLRUNode> m_next;  // the next younger node; empty for the youngest
};

template <class K, class Node>
class AppMgrLRU {
public:
    using NodePtr = boost::shared_ptr<Node>;

    // Capacity 20000, timeout 7200 s, timeout from creation, trimmed to 0.75.
    // Throws what KrCriticalSection throws when it obtains no handle.
    AppMgrLRU()
        : m_capacity(20000), m_timeout(7200), m_timeoutMode(LRU_TIMEOUT_FROM_CREATION), m_evictFactor(0.75),
          m_sentinel(boost::make_shared<Node>()), m_tail(m_sentinel) {}

    // Cuts the chain link by link, so a long list is not released recursively.
    ~AppMgrLRU() {
        NodePtr p = m_sentinel;
        while (p) {
            NodePtr next = p->m_next;
            p->m_next.reset();
            p = next;
        }
    }

    // Forgets every entry (the parameters stay); the chain is cut link by
    // link outside the lock.
    void clear() {
        NodePtr p;
        {
            KrCriticalSectionLock lock(&m_lock);
            p = m_sentinel->m_next;
            m_sentinel->m_next.reset();
            m_tail = m_sentinel;
            m_map.clear();
        }
        while (p) {
            NodePtr next = p->m_next;
            p->m_next.reset();
            p = next;
        }
    }

    // Sets the parameters; entries already present are not touched. Not locked:
    // called while the cache is set up, before other threads can reach it.
    void initLRU(int capacity, long timeout, AppMgrLRUTimeoutMode mode, double factor) {
        m_capacity = capacity;
        m_timeout = timeout;
        m_timeoutMode = mode;
        m_evictFactor = factor;
    }

    // True when the key is present and its entry at most the timeout old.
    // Nothing moves.
    bool find(K key) {
        KrCriticalSectionLock lock(&m_lock);
        auto it = m_map.find(key);
        if (it == m_map.end()) return false;
        const NodePtr& node = it->second->m_next;
        return AppMgrLRUClock::now() - node->m_timestamp <= m_timeout;
    }

    // The key's node, expired or not, made the youngest (its time stamp
    // renewed in timeout mode 1); empty when the key is absent.
    NodePtr get(K key) {
        KrCriticalSectionLock lock(&m_lock);
        auto it = m_map.find(key);
        if (it == m_map.end()) return NodePtr();
        NodePtr node = it->second->m_next;
        evict(key);
        offer(key, node);
        return node;
    }

    // find then get as one step: the node of a present, unexpired entry, or
    // empty. An entry trimmed by another thread is simply a miss.
    NodePtr findAndGet(K key) {
        KrCriticalSectionLock lock(&m_lock);
        if (!find(key)) return NodePtr();
        return get(key);
    }

    // Stores the node under the key. A present key is replaced and nothing
    // else leaves; a new key meeting a full cache first trims it, oldest
    // first, to capacity x factor entries. Always true.
    bool add(const K& key, NodePtr node) {
        KrCriticalSectionLock lock(&m_lock);
        if (m_map.find(key) != m_map.end()) {
            evict(key);
        } else if (static_cast<long>(m_map.size()) >= m_capacity) {
            const double limit = m_capacity * m_evictFactor;
            // Also below the capacity itself, so a factor of 1 or more cannot
            // let the cache outgrow it.
            while (!m_map.empty() && (static_cast<double>(m_map.size()) > limit ||
                                      static_cast<long>(m_map.size()) >= m_capacity))
            {
                K oldest = m_sentinel->m_next->m_key;
                evict(oldest);
            }
        }
        offer(key, node);
        return true;
    }

    // Links the node as the youngest under the key (a step of get and add).
    void offer(const K& key, NodePtr node) {
        KrCriticalSectionLock lock(&m_lock);
        node->m_next.reset();
        node->m_key = key;
        if (m_timeoutMode == LRU_TIMEOUT_FROM_LAST_OFFER) node->m_timestamp = AppMgrLRUClock::now();
        m_tail->m_next = node;
        m_map[key] = m_tail;
        m_tail = node;
    }

    // Takes a present key's node out of the map and the list (a step of get and add).
    void evict(const K& key) {
        KrCriticalSectionLock lock(&m_lock);
        auto it = m_map.find(key);
        if (it == m_map.end()) return;
        NodePtr pred = it->second;
        NodePtr node = pred->m_next;
        m_map.erase(it);
        if (node->m_next)
            m_map[node->m_next->m_key] = pred;
        else
            m_tail = pred;
        pred->m_next = node->m_next;
        node->m_next.reset();
    }

    // Client-name caches only: the first key, in the map's own order, whose
    // entry carries the node's value (expired entries count); "" when none.
    template <class KK = K, class = typename std::enable_if<std::is_same<KK, std::string>::value>::type>
    std::string find(NodePtr node) {
        KrCriticalSectionLock lock(&m_lock);
        if (!node) return std::string();
        for (const auto& e : m_map) {
            const NodePtr& n = e.second->m_next;
            if (n && n->m_value == node->m_value) return e.first;
        }
        return std::string();
    }

    size_t size() {
        KrCriticalSectionLock lock(&m_lock);
        return m_map.size();
    }
    // The keys from the oldest to the youngest entry.
    std::vector<K> keys() {
        KrCriticalSectionLock lock(&m_lock);
        std::vector<K> out;
        for (NodePtr p = m_sentinel->m_next; p; p = p->m_next) out.push_back(p->m_key);
        return out;
    }
    int capacity() const { return m_capacity; }
    long timeout() const { return m_timeout; }
    AppMgrLRUTimeoutMode timeoutMode() const { return m_timeoutMode; }
    double evictFactor() const { return m_evictFactor; }

    AppMgrLRU(const AppMgrLRU&) = delete;
    AppMgrLRU& operator=(const AppMgrLRU&) = delete;

private:
    int m_capacity;
    long m_timeout;
    AppMgrLRUTimeoutMode m_timeoutMode;
    double m_evictFactor;
    KrCriticalSection m_lock;
    NodePtr m_sentinel;  // belongs to no entry; its successor is the oldest
    NodePtr m_tail;      // the youngest node; the sentinel when empty
    std::unordered_map<K, NodePtr> m_map;  // key -> the predecessor of its node
};
