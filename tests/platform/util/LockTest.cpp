// Tests of the lockable-resource family: the scoped holder's call pattern,
// the recursive critical section and the time interval.
#include "util/CAutoMemory.h"
#include "util/CTimeInterval.h"
#include "util/FXCriticalSection.h"
#include "util/FXLockableResource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Counts only Lock and Unlock. TryLock succeeds without being counted, so a holder that took the
// resource that way would leave the expected totals short.
class CountingResource : public FXLockableResource {
public:
    bool TryLock() override { return true; }
    bool TryLock(CTimeInterval) override { return true; }
    void Lock() override { ++locks; }
    void Unlock() override { ++unlocks; }
    int locks = 0, unlocks = 0;
};

}  // namespace

TEST(CTimeInterval, milliseconds_truncate_toward_zero) {
    struct {
        // One millisecond is 10000 units. -15000 units are -1.5 ms and have to give -1, where
        // rounding down would give -2.
        int64_t units, ms;
    } cases[] = {{15000, 1}, {9999, 0}, {-15000, -1}, {0, 0}, {-9999, 0}, {20000, 2}};
    for (auto c : cases) EXPECT_EQ(c.ms, CTimeInterval(c.units).AsMilliseconds()) << c.units;
}

TEST(AutoLock, calls_the_resource_once_per_hold) {
    CountingResource r;
    { auto_lock l(&r, false); }
    EXPECT_EQ(0, r.locks);
    EXPECT_EQ(0, r.unlocks);
    {
        auto_lock l(&r, false);
        l.Lock();
        // The holder remembers that it has the lock, so the second call does not reach the
        // resource, and the destructor unlocks once.
        l.Lock();
        EXPECT_EQ(1, r.locks);
    }
    EXPECT_EQ(1, r.unlocks);
    {
        auto_lock l(&r, true);
        l.Unlock();
        // Neither this second call nor the destructor may unlock again. The counters carry on from
        // the block above, hence 2 in total.
        l.Unlock();
    }
    EXPECT_EQ(2, r.locks);
    EXPECT_EQ(2, r.unlocks);
}

TEST(AutoLock, null_resource_makes_no_call) {
    auto_lock l(nullptr, true);
    l.Lock();
    l.Unlock();
    EXPECT_FALSE(l.IsHeld());
}

TEST(FXCriticalSection, is_recursive_and_records_the_owner) {
    FXCriticalSection cs;
    EXPECT_EQ(0u, cs.GetLockOwner());
    cs.Lock();
    cs.Lock();
    EXPECT_EQ(GetCurrentThreadId(), cs.GetLockOwner());
    bool otherGotIt = true;
    // The attempt needs another thread, since the owner would get in again through recursion.
    std::thread([&] { otherGotIt = cs.TryLock(CTimeInterval::FromMilliseconds(20)); }).join();
    EXPECT_FALSE(otherGotIt);
    cs.Unlock();
    // The owner already reads 0 after the first of two unlocks, while one hold is left.
    EXPECT_EQ(0u, cs.GetLockOwner());
    cs.Unlock();
    std::thread([&] {
        otherGotIt = cs.TryLock();
        // Unlocked inside the thread that took it, because the hold belongs to that thread.
        if (otherGotIt) cs.Unlock();
    }).join();
    EXPECT_TRUE(otherGotIt);
}

TEST(FXCriticalSection, serialises_threads_through_auto_lock) {
    FXCriticalSection cs;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                auto_lock l(&cs, true);
                // A plain int on purpose: without mutual exclusion, increments could be lost and
                // the total could fall below 4 times 10000.
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(40000, counter);
}

TEST(CAutoMemory, const_pointer_only_when_sized) {
    CAutoMemory<char> m;
    EXPECT_EQ(nullptr, m.Ptr_const());
    ASSERT_TRUE(m.Allocate(16));
    EXPECT_EQ(m.Ptr(), m.Ptr_const());
    EXPECT_EQ(0, m.Ptr_const()[15]);
    m.Free();
    EXPECT_EQ(nullptr, m.Ptr_const());
}
