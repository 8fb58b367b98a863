// A small thread-safe least-recently-used map from a text to a shared,
// immutable value: the translation caches of the T-SQL layer. Internal.
#pragma once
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
        auto it = map_.find(key);
        if (it == map_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second.second);
        return it->second.first;
    }
    void put(const std::string& key, std::shared_ptr<const V> v) {
        std::lock_guard<std::mutex> lock(m_);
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
    size_t cap_;
    std::mutex m_;
    std::list<std::string> order_;
    std::unordered_map<std::string, std::pair<std::shared_ptr<const V>, std::list<std::string>::iterator>> map_;
};

}  // namespace detail
}  // namespace tsql
