// The time-limited LRU caches on a hand-moved clock: expiry, trimming,
// replacement, the two timeout modes, the search by value, the keys and
// their hashes, and lookups racing trimming.
#include "AccessTestSupport.h"

#include "access/AppMgrLRU.h"
#include "access/AppMgrLRUKeys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

using accesstest::FakeClock;

namespace {

using Key = AppMgrLRUAccessControlKey;
using PairNode = AppMgrLRUNode<Key, unsigned long>;
using PairCache = AppMgrLRU<Key, PairNode>;
using NameNode = AppMgrLRUNode<std::string, unsigned long>;
using NameCache = AppMgrLRU<std::string, NameNode>;

// Drives the AppMgrLRU template directly, without a database, to pin down which entries stay, in
// what order and for how long. Entries are built by node(), stored by add() and read back as a
// list of first numbers, oldest first, so a single comparison shows both what was evicted and what
// was moved. Tests about expiry create a FakeClock before the first entry, since each entry
// carries its own time stamp. Limits are set through initLRU while the cache is still empty.
boost::shared_ptr<PairNode> node(unsigned long a, unsigned long b, unsigned long v) {
    return boost::make_shared<PairNode>(Key(a, b), v);
}
// The key goes in twice, as the cache's key and inside the node. The value may stay 0 where a test
// looks at order alone.
void add(PairCache& c, unsigned long a, unsigned long b, unsigned long v = 0) { c.add(Key(a, b), node(a, b, v)); }
std::vector<unsigned long> firsts(PairCache& c) {
    std::vector<unsigned long> out;
    for (const Key& k : c.keys()) out.push_back(k.m_first);
    return out;
}

TEST(AppMgrLRU, starts_with_the_default_parameters_and_empty) {
    PairCache c;
    EXPECT_EQ(20000, c.capacity());
    EXPECT_EQ(7200, c.timeout());
    EXPECT_EQ(LRU_TIMEOUT_FROM_CREATION, c.timeoutMode());
    EXPECT_DOUBLE_EQ(0.75, c.evictFactor());
    EXPECT_EQ(0u, c.size());
    EXPECT_FALSE(c.find(Key(1, 2)));
    EXPECT_FALSE(c.get(Key(1, 2)));
}

// find and findAndGet respect the lifetime, get does not. At 7201 seconds get still hands out the
// node with 42 and moves it to the young end, but without a new time stamp, so the next find fails
// again.
TEST(AppMgrLRU, entry_is_found_up_to_the_timeout_and_get_still_returns_it_after) {
    FakeClock clock;
    PairCache c;
    add(c, 1, 2, 42);
    add(c, 3, 4);
    clock.advance(7200);
    EXPECT_TRUE(c.find(Key(1, 2)));
    clock.advance(1);
    EXPECT_FALSE(c.find(Key(1, 2)));
    boost::shared_ptr<PairNode> n = c.get(Key(1, 2));
    ASSERT_TRUE(n);
    EXPECT_EQ(42ul, n->m_value);
    EXPECT_EQ((std::vector<unsigned long>{3, 1}), firsts(c));  // moved to the young end
    EXPECT_FALSE(c.find(Key(1, 2)));                          // mode 0: get does not renew
    EXPECT_FALSE(c.findAndGet(Key(1, 2)));
}

// Stored at 0 and offered at 90, the entry is 90 seconds old at 180 and 101 at 191, past the limit
// of 100. The find at 180 does not renew it, or it would still be found at 191.
TEST(AppMgrLRU, mode_1_renews_the_time_stamp_on_every_offer) {
    FakeClock clock;
    PairCache c;
    c.initLRU(10, 100, LRU_TIMEOUT_FROM_LAST_OFFER, 0.75);
    add(c, 1, 2);
    clock.advance(90);
    EXPECT_TRUE(c.get(Key(1, 2)));
    clock.advance(90);
    EXPECT_TRUE(c.find(Key(1, 2)));  // 180 s after creation, 90 after the get
    clock.advance(11);
    EXPECT_FALSE(c.find(Key(1, 2)));
    add(c, 1, 2);  // storing it again starts a new lifetime too
    EXPECT_TRUE(c.find(Key(1, 2)));
}

// The target is 5 * 0.75 = 3.75, cut to 3. Trimming takes place when an add meets a full cache,
// before the new entry goes in: 2 and 3 leave, then 6 is appended. Adding 7 just fills the cache
// to 5; adding 8 trims 4 and 5.
TEST(AppMgrLRU, full_cache_is_trimmed_oldest_first_to_the_factor) {
    PairCache c;
    c.initLRU(5, 7200, LRU_TIMEOUT_FROM_CREATION, 0.75);
    for (unsigned long i = 1; i <= 5; ++i) add(c, i, 0);
    c.get(Key(1, 0));  // 1 becomes the youngest: least recently offered is 2
    EXPECT_EQ((std::vector<unsigned long>{2, 3, 4, 5, 1}), firsts(c));
    add(c, 6, 0);  // 5 keys meet capacity 5: trimmed to 3, then the new one
    EXPECT_EQ((std::vector<unsigned long>{4, 5, 1, 6}), firsts(c));
    add(c, 7, 0);
    EXPECT_EQ(5u, c.size());
    add(c, 8, 0);
    EXPECT_EQ((std::vector<unsigned long>{1, 6, 7, 8}), firsts(c));
    EXPECT_FALSE(c.find(Key(5, 0)));
    EXPECT_TRUE(c.find(Key(1, 0)));
}

// With three of three places taken, storing key 1 again changes its value to 11 and makes it the
// youngest, and no other key has to leave.
TEST(AppMgrLRU, replacing_a_present_key_evicts_nothing_even_when_full) {
    PairCache c;
    c.initLRU(3, 7200, LRU_TIMEOUT_FROM_CREATION, 0.75);
    add(c, 1, 0, 10);
    add(c, 2, 0, 20);
    add(c, 3, 0, 30);
    add(c, 1, 0, 11);
    EXPECT_EQ((std::vector<unsigned long>{2, 3, 1}), firsts(c));
    EXPECT_EQ(11ul, c.get(Key(1, 0))->m_value);
}

// 3 * 1.0 = 3 would free no place, yet a full cache still gives up its oldest entry for each new
// one, so the last three of ten remain.
TEST(AppMgrLRU, factor_of_one_still_keeps_the_cache_within_its_capacity) {
    PairCache c;
    c.initLRU(3, 7200, LRU_TIMEOUT_FROM_CREATION, 1.0);
    for (unsigned long i = 1; i <= 10; ++i) add(c, i, 0);
    EXPECT_EQ(3u, c.size());
    EXPECT_EQ((std::vector<unsigned long>{8, 9, 10}), firsts(c));
}

// The fifth add trims to 4 * 0.5 = 2. Keys 1 and 2 leave because they are the oldest, not because
// they have expired.
TEST(AppMgrLRU, expired_entries_count_and_are_trimmed_like_others) {
    FakeClock clock;
    PairCache c;
    c.initLRU(4, 10, LRU_TIMEOUT_FROM_CREATION, 0.5);
    add(c, 1, 0);
    add(c, 2, 0);
    clock.advance(11);
    add(c, 3, 0);
    add(c, 4, 0);
    EXPECT_EQ(4u, c.size());  // the expired two still count
    add(c, 5, 0);
    EXPECT_EQ((std::vector<unsigned long>{3, 4, 5}), firsts(c));
}

// Covers the ends of the chain: after the youngest is evicted, 4 has to be linked behind 2, and
// after the last entry is gone, 5 has to start a new chain.
TEST(AppMgrLRU, evicting_the_youngest_makes_its_predecessor_the_tail) {
    PairCache c;
    add(c, 1, 0);
    add(c, 2, 0);
    add(c, 3, 0);
    c.evict(Key(3, 0));
    add(c, 4, 0);
    EXPECT_EQ((std::vector<unsigned long>{1, 2, 4}), firsts(c));
    c.evict(Key(1, 0));  // the oldest
    c.evict(Key(2, 0));
    EXPECT_EQ((std::vector<unsigned long>{4}), firsts(c));
    c.evict(Key(4, 0));
    add(c, 5, 0);
    EXPECT_EQ((std::vector<unsigned long>{5}), firsts(c));
}

TEST(AppMgrLRU, pair_keys_are_ordered_pairs) {
    PairCache c;
    add(c, 1, 2, 12);
    add(c, 2, 1, 21);
    EXPECT_EQ(2u, c.size());
    EXPECT_EQ(12ul, c.get(Key(1, 2))->m_value);
    EXPECT_EQ(21ul, c.get(Key(2, 1))->m_value);
    // Swapped pairs share a hash, so it is the comparison of the keys that keeps the two entries
    // apart.
    EXPECT_EQ(std::hash<Key>()(Key(1, 2)), std::hash<Key>()(Key(2, 1)));
}

// The search by value takes a node and looks at its value, not at its name or at the age of the
// entries: after 100000 seconds the lookup by name fails while 7 still leads to "alpha".
TEST(AppMgrLRU, name_cache_finds_a_name_by_value_expired_or_not) {
    FakeClock clock;
    NameCache c;
    c.add("alpha", boost::make_shared<NameNode>("alpha", 7));
    c.add("Alpha", boost::make_shared<NameNode>("Alpha", 8));  // names keep their case
    EXPECT_EQ(2u, c.size());
    clock.advance(100000);
    EXPECT_FALSE(c.find(std::string("alpha")));
    EXPECT_EQ("alpha", c.find(boost::make_shared<NameNode>("", 7)));
    EXPECT_EQ("Alpha", c.find(boost::make_shared<NameNode>("", 8)));
    EXPECT_EQ("", c.find(boost::make_shared<NameNode>("", 9)));
    EXPECT_EQ("", c.find(boost::shared_ptr<NameNode>()));
    // Two names with one value: the first in the map's own order.
    c.add("beta", boost::make_shared<NameNode>("beta", 7));
    std::string first = c.find(boost::make_shared<NameNode>("", 7));
    EXPECT_TRUE(first == "alpha" || first == "beta") << first;
}

struct PropKeyCase {
    unsigned long tableA;
    const char* nameA;
    unsigned long tableB;
    const char* nameB;
    bool same;
};

// The flags are not part of a key's identity: the last lookup passes false for both and still
// finds the entry stored with true. As equal keys need equal hashes, the hash has to ignore case
// just as the comparison does.
TEST(AppMgrLRU, sensitive_property_keys_compare_names_ignoring_case_within_a_table) {
    const PropKeyCase cases[] = {
        {21, "Password", 21, "PASSWORD", true},
        {21, "Password", 31, "Password", false},
        {21, "Password", 21, "Passwort", false},
        {61, "", 61, "", true},
    };
    for (const PropKeyCase& c : cases) {
        std::unordered_set<AppMgrAccessSensitivePropKey> set;
        set.insert(AppMgrAccessSensitivePropKey(c.tableA, c.nameA, true, true));
        set.insert(AppMgrAccessSensitivePropKey(c.tableB, c.nameB, false, false));
        EXPECT_EQ(c.same ? 1u : 2u, set.size()) << c.nameA << "/" << c.nameB;
        auto it = set.find(AppMgrAccessSensitivePropKey(c.tableA, c.nameA, false, false));
        ASSERT_NE(set.end(), it);
        EXPECT_TRUE(it->m_bIsPassword);  // the first entry keeps its flags
    }
}

// The writer cycles 500 keys through 64 places, so entries are trimmed constantly while four
// readers look them up. Each value is ten times its key, which lets a reader recognize an entry
// that belongs to another key.
TEST(AppMgrLRU, lookups_racing_trimming_see_whole_entries_or_misses) {
    PairCache c;
    c.initLRU(64, 7200, LRU_TIMEOUT_FROM_CREATION, 0.75);
    std::atomic<bool> stop{false};
    std::atomic<long> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            unsigned long k = static_cast<unsigned long>(t);
            while (!stop.load()) {
                // Stays within 0 to 499, the keys the writer stores; from 0 it goes to 3, 24, 171
                // and 200.
                k = (k * 7 + 3) % 500;
                // The value only, as the library's readers read a node
                // outside the lock (its key is the cache's, rewritten by an
                // offer under the lock): an entry of another key shows by it.
                if (boost::shared_ptr<PairNode> n = c.findAndGet(Key(k, 1)))
                    if (n->m_value != k * 10) ++bad;
            }
        });
    for (int round = 0; round < 200; ++round)
        for (unsigned long k = 0; k < 500; ++k) add(c, k, 1, k * 10);
    stop = true;
    // The readers use the cache and the counter by reference, so they have to end before the
    // result is read and the cache goes out of scope.
    for (auto& r : readers) r.join();
    EXPECT_EQ(0, bad.load());
    EXPECT_LE(c.size(), 64u);
}

TEST(AppMgrLRU, a_long_cache_is_released_without_deep_recursion) {
    // A million nodes: released node by node through the chain this would
    // overflow the stack.
    auto* cache = new PairCache();
    // Room for two million, so that no add trims and the whole chain is still there when the cache
    // is deleted.
    cache->initLRU(2000000, 7200, LRU_TIMEOUT_FROM_CREATION, 0.75);
    for (unsigned long i = 0; i < 1000000; ++i) {
        AppMgrLRUAccessControlKey k(i, 1);
        cache->add(k, boost::make_shared<PairNode>(k, i));
    }
    EXPECT_EQ(1000000u, cache->size());
    // Returning from this is the actual check; no expectation follows.
    delete cache;
}

}  // namespace
