// A host that opens the library's connections and then forks (a service
// that forks its workers): the child opens connections of its own and
// leaves the parent's alone, so a named mutex the child holds excludes the
// parent (on a server it is a lock of the child's own session) and what
// both processes write is kept. Through the factory's log-monitoring object.
#include "../support/LogMonitorObject.h"

#include "util/KrNamedMutex.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

class ForkedHost : public LogMonitorObject {};

TEST_F(ForkedHost, the_child_opens_its_own_connections_and_both_writes_are_kept) {
    std::string err;
    // The parent's connections are open (its thread's, and the pool's).
    ASSERT_EQ(0u, lm->setLogMonitorPolicyStringProperty(2, 501, "Parent Before", "1", err, nullptr)) << err;
    {
        KrNamedMutex warm("forked-host-warm-" + std::to_string(getpid()));
        ASSERT_TRUE(warm.lock(5000)) << warm.lastError();
        warm.unlock();
    }
    const std::string mutexName = "forked-host-" + std::to_string(getpid());
    int toParent[2], toChild[2];
    ASSERT_EQ(0, pipe(toParent));
    ASSERT_EQ(0, pipe(toChild));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(toParent[0]);
        close(toChild[1]);
        int code = 0;
        {
            KrNamedMutex m(mutexName);
            std::string e;
            if (!m.lock(5000)) code = 1;
            else if (lm->setLogMonitorPolicyStringProperty(2, 502, "Child", "c", e, nullptr) != 0) code = 2;
            const char said = code ? 'x' : 'l';
            if (write(toParent[1], &said, 1) != 1) code = 3;
            char go = 0;
            if (read(toChild[0], &go, 1) != 1) code = 4;  // the parent has tried the mutex and written
            if (m.getLockCnt() > 0) m.unlock();
            if (!code && lm->setLogMonitorPolicyStringProperty(2, 504, "Child After", "c", e, nullptr) != 0)
                code = 5;
        }
        _exit(code);
    }
    close(toParent[1]);
    close(toChild[0]);
    char said = 0;
    ASSERT_EQ(1, read(toParent[0], &said, 1));
    EXPECT_EQ('l', said) << "the child took the mutex and wrote";
    {
        KrNamedMutex m(mutexName);
        EXPECT_FALSE(m.lock(300)) << "the child holds the mutex";
        if (m.getLockCnt() > 0) m.unlock();
    }
    EXPECT_EQ(0u, lm->setLogMonitorPolicyStringProperty(2, 503, "Parent While", "p", err, nullptr)) << err;
    ASSERT_EQ(1, write(toChild[1], "g", 1));
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    close(toParent[0]);
    close(toChild[1]);
    {
        KrNamedMutex m(mutexName);
        EXPECT_TRUE(m.lock(5000)) << "free once the child let it go";
        if (m.getLockCnt() > 0) m.unlock();
    }
    // The parent's connections still serve it after the child ended.
    EXPECT_EQ(0u, lm->setLogMonitorPolicyStringProperty(2, 505, "Parent After", "p", err, nullptr)) << err;
    EXPECT_EQ(5, queryNumber("SELECT COUNT(*) FROM APP_MonitoringPolicyProp WHERE monitorPolicyId BETWEEN 501 AND 505"));
}

}  // namespace
