// What the process learnt from the conflicts its writers lost: which
// claims' locks a transaction takes ahead of its snapshot
// (ServerLink::lockAhead), so that writers that kept refusing each other
// take turns instead. Internal to this folder and its tests; one object a
// process, used by every thread.
#pragma once
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace krdb {
namespace engine {
namespace postgres {

// A claim's name reads from the whole to the part ("table:owner:name").
// - The name: once a claim of it was lost, its writers in the process take
//   its lock ahead from then on (writers of one hot name queue). Bounded:
//   past kNamesKept all are forgotten, and each is learnt again by a loss.
// - The owner ("table:owner"): serialisable writers of different names of
//   one owner refuse each other only where their rows share an index page
//   the server locks whole, which depends on the owner's size and on the
//   plan. So the owner takes turns only where its losses are many: at
//   least kLossesForTurns in kClaimsCounted claims of its names, counted
//   as the process asks for them. Its turns then last kTurnsFor, after
//   which its names go side by side again and the counting starts afresh:
//   an owner whose writers rarely meet never takes turns, and one that
//   stopped being busy stops (a young owner's rows share pages most).
//   Turns taken again before kClaimsCounted claims passed with few losses
//   last twice as long as the last ones (at most 2^kLongestTurnsDoubled
//   times kTurnsFor), so that a busy owner's tries side by side, each
//   costing some runs again, grow rare instead of piling up.
// - A bare table ("table" of "table:name") never: every writer of the
//   table would take turns.
class Contention {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kNamesKept = 4096;
    static constexpr size_t kOwnersKept = 4096;
    static constexpr unsigned kClaimsCounted = 64;
    static constexpr unsigned kLossesForTurns = 4;
    static constexpr Clock::duration kTurnsFor = std::chrono::seconds(1);
    static constexpr unsigned kLongestTurnsDoubled = 4;

    // A claim of key asked for at now (lost: by the run again of a
    // transaction that lost a conflict after claiming it). Answers the
    // keys whose locks go ahead of the snapshot, the owner before the name
    // (always that order, so that two writers of one owner do not each
    // hold what the other waits for; should they all the same, across an
    // owner marked between two claims, the server refuses one wait as a
    // deadlock and that transaction's claims meet as without locks ahead).
    std::vector<std::string> ahead(const std::string& key, bool lost, Clock::time_point now);

    // The process's one memory.
    static Contention& process();

private:
    struct Owner {
        unsigned claims = 0, losses = 0;
        unsigned strikes = 0;  // turns taken again each time they ended
        Clock::time_point turnsUntil{};
    };
    std::mutex m_mutex;
    std::unordered_set<std::string> m_names;
    std::unordered_map<std::string, Owner> m_owners;
    // True when the owner takes turns now, after counting this claim.
    bool ownerTakesTurns(const std::string& owner, bool lost, Clock::time_point now);
};

}  // namespace postgres
}  // namespace engine
}  // namespace krdb
