// Which claims' locks a transaction takes ahead of its snapshot, as the
// process learns it from lost conflicts (the server's writers): a name
// after its first loss, an owner only while its names lose often.
#include "db/engine/postgres/PgContention.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using krdb::engine::postgres::Contention;
using Keys = std::vector<std::string>;

// A moment well past the clock's zero, which the memory reads as "no turns yet".
const Contention::Clock::time_point t0 = Contention::Clock::time_point{} + std::chrono::hours(1);

// n claims of names of owner "t:o" nobody lost on, each answering nothing ahead.
void claimsSideBySide(Contention& c, unsigned n, Contention::Clock::time_point at) {
    for (unsigned i = 0; i < n; ++i) ASSERT_EQ(Keys{}, c.ahead("t:o:quiet" + std::to_string(i), false, at)) << i;
}

// Losses on n different names of owner "t:o"; what the last one answered.
Keys losses(Contention& c, unsigned n, Contention::Clock::time_point at, const std::string& tag = "") {
    Keys last;
    for (unsigned i = 0; i < n; ++i) last = c.ahead("t:o:lost" + tag + std::to_string(i), true, at);
    return last;
}

TEST(PgContention, a_name_lost_on_is_taken_ahead_from_then_on_and_its_owner_only_after_several_losses) {
    Contention c;
    EXPECT_EQ(Keys{"t:o:a"}, c.ahead("t:o:a", true, t0)) << "one loss: the name, not its owner";
    EXPECT_EQ(Keys{"t:o:a"}, c.ahead("t:o:a", false, t0));
    EXPECT_EQ(Keys{}, c.ahead("t:o:b", false, t0)) << "another name of the owner goes side by side";
    EXPECT_EQ(Keys{}, c.ahead("t:other:a", false, t0)) << "the same name under another owner";
    // Three more losses (four in all) among the owner's claims: its turns.
    EXPECT_EQ((Keys{"t:o", "t:o:lost2"}), losses(c, 3, t0));
    EXPECT_EQ(Keys{"t:o"}, c.ahead("t:o:b", false, t0)) << "the owner before the name, names nobody lost on too";
    EXPECT_EQ((Keys{"t:o", "t:o:a"}), c.ahead("t:o:a", false, t0));
    EXPECT_EQ(Keys{}, c.ahead("t:other:b", false, t0));
}

TEST(PgContention, an_owner_whose_names_rarely_lose_never_takes_turns) {
    // Losses each followed by enough claims side by side: never
    // kLossesForTurns of them among kClaimsCounted claims.
    const unsigned spread = Contention::kClaimsCounted / (Contention::kLossesForTurns - 1);
    Contention c;
    for (unsigned i = 0; i < 3 * Contention::kLossesForTurns; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Keys{"t:o:lost" + std::to_string(i)}, c.ahead("t:o:lost" + std::to_string(i), true, t0));
        claimsSideBySide(c, spread, t0);
    }
    // The same number of losses close together: turns.
    Contention busy;
    EXPECT_EQ((Keys{"t:o", "t:o:lost3"}), losses(busy, Contention::kLossesForTurns, t0));
}

TEST(PgContention, turns_end_after_their_time_and_taken_again_at_once_they_last_twice_as_long) {
    using std::chrono::milliseconds;
    const auto turns = Contention::kTurnsFor;
    Contention c;
    ASSERT_EQ((Keys{"t:o", "t:o:lost3"}), losses(c, Contention::kLossesForTurns, t0));
    EXPECT_EQ(Keys{"t:o"}, c.ahead("t:o:b", false, t0 + turns - milliseconds(1)));
    // Ended: side by side again, counted afresh.
    auto at = t0 + turns;
    EXPECT_EQ(Keys{}, c.ahead("t:o:b", false, at));
    // Losses again before the owner was forgotten: twice as long, each time, up to the longest.
    for (unsigned strike = 1; strike <= Contention::kLongestTurnsDoubled + 1; ++strike) {
        SCOPED_TRACE(strike);
        const std::string tag = "again" + std::to_string(strike) + "-";
        ASSERT_EQ((Keys{"t:o", "t:o:lost" + tag + "3"}), losses(c, Contention::kLossesForTurns, at, tag));
        const auto lasts = turns * (1u << std::min(strike, Contention::kLongestTurnsDoubled));
        EXPECT_EQ(Keys{"t:o"}, c.ahead("t:o:b", false, at + lasts - milliseconds(1)));
        at += lasts;
        EXPECT_EQ(Keys{}, c.ahead("t:o:b", false, at));
    }
    // A stretch of claims with few losses forgets the owner: its next turns are short again.
    claimsSideBySide(c, Contention::kClaimsCounted, at);
    ASSERT_EQ((Keys{"t:o", "t:o:lostlate3"}), losses(c, Contention::kLossesForTurns, at, "late"));
    EXPECT_EQ(Keys{}, c.ahead("t:o:b", false, at + turns));
}

TEST(PgContention, a_bare_table_never_takes_turns) {
    Contention c;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "bare:" + std::to_string(i);
        EXPECT_EQ(Keys{name}, c.ahead(name, true, t0)) << "only the name lost on";
    }
    EXPECT_EQ(Keys{}, c.ahead("bare:other", false, t0));
    EXPECT_EQ(Keys{"plain"}, c.ahead("plain", true, t0)) << "a key with no owner at all";
}

}  // namespace
