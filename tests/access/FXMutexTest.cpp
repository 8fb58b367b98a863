// The recursive mutex that serialises the access object's creation.
#include "access/FXMutex.h"
#include "util/FXLockableResource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(FXMutex, one_thread_may_take_it_again_and_each_hold_is_counted) {
    FXMutex m;
    m.Lock();
    EXPECT_TRUE(m.TryLock());
    EXPECT_TRUE(m.TryLock(CTimeInterval::FromMilliseconds(5)));
    EXPECT_EQ(3, m.lockCount());
    EXPECT_NE(0u, m.GetLockOwner());
    m.Unlock();
    m.Unlock();
    EXPECT_NE(0u, m.GetLockOwner());
    m.Unlock();
    EXPECT_EQ(0, m.lockCount());
    EXPECT_EQ(0u, m.GetLockOwner());
    // Holds still counted when it is destroyed are released by its destructor.
    m.Lock();
    m.Lock();
    EXPECT_EQ(2, m.lockCount());
}

TEST(FXMutex, another_thread_cannot_try_it_while_it_is_held) {
    FXMutex m;
    {
        auto_lock l(&m, true);
        bool taken = true;
        std::thread([&] { taken = m.TryLock(); }).join();
        EXPECT_FALSE(taken);
    }
    bool taken = false;
    std::thread([&] {
        taken = m.TryLock();
        if (taken) m.Unlock();
    }).join();
    EXPECT_TRUE(taken);
}

TEST(FXMutex, serialises_threads) {
    FXMutex m;
    long counter = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            auto_lock l(&m, true);
            if (inside.fetch_add(1) != 0) overlap = true;
            ++counter;
            inside.fetch_sub(1);
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(60000, counter);
}
