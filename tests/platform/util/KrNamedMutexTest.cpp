// The named mutex across processes (a forked child) and within one thread.
#include "util/KrNamedMutex.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

TEST(KrNamedMutex, is_recursive_and_counts_its_holds) {
    KrNamedMutex m("test-recursive-" + std::to_string(getpid()));
    EXPECT_EQ(0, m.getLockCnt());
    ASSERT_TRUE(m.lock());
    ASSERT_TRUE(m.lock(10));
    EXPECT_EQ(2, m.getLockCnt());
    m.unlock();
    m.unlock();
    EXPECT_EQ(0, m.getLockCnt());
}

TEST(KrNamedMutex, another_process_cannot_take_it_while_held) {
    std::string name = "test-cross-" + std::to_string(getpid());
    KrNamedMutex m(name);
    ASSERT_TRUE(m.lock());
    pid_t child = fork();
    if (child == 0) {
        KrNamedMutex other(name);
        bool got = other.lock(50);
        _exit(got ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the child must time out";
    m.unlock();
    child = fork();
    if (child == 0) {
        KrNamedMutex other(name);
        bool got = other.lock(500);
        _exit(got ? 0 : 1);
    }
    waitpid(child, &status, 0);
    EXPECT_EQ(0, WEXITSTATUS(status)) << "free again after unlock";
    unlink(m.path().c_str());
}
