// The semaphore and critical-section stand-ins: counting, and the texts they
// throw when no handle can be made (an allocation that fails, a count the
// system refuses).
#include "util/KrSync.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

namespace {
bool g_failNothrowNew = false;
}  // namespace

// The stand-ins allocate their handles with the non-throwing new; this test
// binary's replacement can make that allocation fail on demand.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_failNothrowNew) return nullptr;
    try {
        return ::operator new(size);  // freed by the ordinary delete
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }

namespace {

template <class Make>
std::string thrownText(Make make) {
    try {
        make();
    } catch (const char* text) {
        return text;
    }
    return "(nothing thrown)";
}

TEST(KrSync, construction_without_a_handle_throws_the_platform_texts) {
    struct {
        const char* what;
        bool failAllocation;
        std::string (*attempt)();
        const char* text;
    } cases[] = {
        {"semaphore, no memory", true, [] { return thrownText([] { KrSemaphore s(1); }); },
         "Not enough memory to initialize KrSemaphore"},
        {"semaphore, count refused", false, [] { return thrownText([] { KrSemaphore s(-1); }); },
         "Not enough memory to initialize KrSemaphore"},
        {"critical section, no memory", true, [] { return thrownText([] { KrCriticalSection c; }); },
         "Not enough memory to initialize KrCriticalSection"},
    };
    for (const auto& c : cases) {
        g_failNothrowNew = c.failAllocation;
        std::string got = c.attempt();
        g_failNothrowNew = false;
        EXPECT_EQ(c.text, got) << c.what;
    }
}

TEST(KrSync, semaphore_counts_what_is_released) {
    KrSemaphore s(1);
    EXPECT_TRUE(s.tryWait());
    EXPECT_FALSE(s.tryWait());
    EXPECT_EQ(0, s.release(3));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(s.tryWait()) << i;
    EXPECT_FALSE(s.tryWait());
}

}  // namespace
