// What the process learnt from lost conflicts; see PgContention.h.
#include "db/engine/postgres/PgContention.h"
#include <algorithm>

namespace krdb {
namespace engine {
namespace postgres {

Contention& Contention::process() {
    // Never freed: a connection closed during the process's exit still finds it.
    static Contention* c = new Contention;
    return *c;
}

bool Contention::ownerTakesTurns(const std::string& owner, bool lost, Clock::time_point now) {
    auto it = m_owners.find(owner);
    if (it == m_owners.end()) {
        if (!lost) return false;  // an owner is remembered from its first loss on
        if (m_owners.size() >= kOwnersKept) m_owners.clear();
        it = m_owners.emplace(owner, Owner{}).first;
    }
    Owner& o = it->second;
    if (now < o.turnsUntil) return true;
    if (o.turnsUntil != Clock::time_point{}) {  // its turns ended: counted afresh
        o.claims = o.losses = 0;
        o.turnsUntil = Clock::time_point{};
    }
    ++o.claims;
    if (lost) ++o.losses;
    if (o.losses >= kLossesForTurns) {
        o.turnsUntil = now + kTurnsFor * (1u << std::min(o.strikes, kLongestTurnsDoubled));
        ++o.strikes;
        return true;
    }
    if (o.claims >= kClaimsCounted) m_owners.erase(it);  // few losses: forgotten
    return false;
}

std::vector<std::string> Contention::ahead(const std::string& key, bool lost, Clock::time_point now) {
    std::vector<std::string> keys;
    const size_t last = key.rfind(':');
    std::lock_guard<std::mutex> hold(m_mutex);
    // The owner just above the name, where the name has one ("table:owner"
    // of "table:owner:name"; not the bare table of "table:name").
    if (last != std::string::npos && last > 0) {
        const std::string owner = key.substr(0, last);
        if (owner.find(':') != std::string::npos && ownerTakesTurns(owner, lost, now)) keys.push_back(owner);
    }
    if (lost) {
        if (m_names.size() >= kNamesKept && !m_names.count(key)) m_names.clear();
        m_names.insert(key);
    }
    if (m_names.count(key)) keys.push_back(key);
    return keys;
}

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
