// A small thread-safe least-recently-used map from a text to a shared,
// immutable value: the translation caches of the T-SQL layer, emptied when
// the process's engine may have changed (engine::epoch). Internal.
#pragma once
#include "db/engine/Engine.h"

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace tsql {
namespace detail {
// A least-recently-used map from text to a shared, immutable value.
template <class V>
class LruCache {
public:
    explicit LruCache(size_t cap) : cap_(cap) {}
    std::shared_ptr<const V> get(const std::string& key) {
        std::lock_guard<std::mutex> lock(m_);
        sameEngine();
        auto it = map_.find(key);
        if (it == map_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second.second);
        return it->second.first;
    }
    void put(const std::string& key, std::shared_ptr<const V> v) {
        std::lock_guard<std::mutex> lock(m_);
        sameEngine();
        auto it = map_.find(key);
        if (it != map_.end()) {
            it->second.first = std::move(v);
            order_.splice(order_.begin(), order_, it->second.second);
            return;
        }
        order_.push_front(key);
        map_.emplace(key, std::make_pair(std::move(v), order_.begin()));
        while (map_.size() > cap_) {
            map_.erase(order_.back());
            order_.pop_back();
        }
    }

private:
    // Under the lock: what was kept for another engine's dialect goes.
    void sameEngine() {
        const unsigned now = krdb::engine::epoch();
        if (now == epoch_) return;
        epoch_ = now;
        map_.clear();
        order_.clear();
    }
    size_t cap_;
    unsigned epoch_ = krdb::engine::epoch();
    std::mutex m_;
    std::list<std::string> order_;
    std::unordered_map<std::string, std::pair<std::shared_ptr<const V>, std::list<std::string>::iterator>> map_;
};

}  // namespace detail
}  // namespace tsql
