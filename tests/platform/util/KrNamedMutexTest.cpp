// The named mutex across processes (a forked child) and within one thread.
#include "util/KrNamedMutex.h"
#include "db/layer/DBtran.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

TEST(KrNamedMutex, is_recursive_and_counts_its_holds) {
    // The process id in the name keeps test runs that happen at the same time from locking each
    // other out.
    KrNamedMutex m("test-recursive-" + std::to_string(getpid()));
    EXPECT_EQ(0, m.getLockCnt());
    ASSERT_TRUE(m.lock());
    // The second lock on the same object succeeds at once and raises the count to 2, so two
    // unlocks are needed to bring it back to 0.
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
        // The child opens the lock through an object of its own, because its copy of m was
        // duplicated by fork along with the parent's state.
        KrNamedMutex other(name);
        bool got = other.lock(50);
        // The result travels in the exit status. _exit skips the exit handlers and the flushing of
        // stdio buffers, so the child does not repeat output the parent had pending.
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
        // The meaning is turned round from the first child: here 0 stands for having obtained the
        // lock.
        _exit(got ? 0 : 1);
    }
    waitpid(child, &status, 0);
    EXPECT_EQ(0, WEXITSTATUS(status)) << "free again after unlock";
    unlink(m.path().c_str());
}

#include "util/Settings.h"

#include <sys/stat.h>

#include <cstdlib>

TEST(KrNamedMutex, planted_links_and_foreign_files_are_refused) {
    // The lock file is the embedded engine's: where the database takes
    // named locks itself (a server), no file is made or opened.
    if (platform::namedLocksElsewhere()) GTEST_SKIP() << "named locks are the database's here, not files";
    char tmpl[] = "/tmp/krmutex-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    const std::string dir = tmpl;
    // Set before the mutexes are constructed, so that their lock files land in this private
    // directory, where obstacles can be planted without touching real locks.
    platform::Settings::set("Base", "dTESSARTEMPDIR", dir);
    const std::string target = dir + "/planted-target";
    struct Case {
        const char* what;
        // Puts the obstacle at the exact path the mutex is going to use.
        std::function<void(const std::string&)> plant;
        const char* error;
    } cases[] = {
        {"dangling link", [&](const std::string& p) { ASSERT_EQ(0, symlink(target.c_str(), p.c_str())); },
         "cannot open the lock file"},
        {"fifo", [](const std::string& p) { ASSERT_EQ(0, mkfifo(p.c_str(), 0600)); }, "not a regular file"},
        {"directory", [](const std::string& p) { ASSERT_EQ(0, mkdir(p.c_str(), 0700)); }, "cannot open the lock file"},
        {"another owner's file",
         [](const std::string& p) {
             int fd = open(p.c_str(), O_CREAT | O_WRONLY, 0600);
             ASSERT_GE(fd, 0);
             close(fd);
             // Only root can give a file away, so the owner is changed only then; the loop below
             // leaves this case out for other users.
             if (geteuid() == 0) {
                 ASSERT_EQ(0, chown(p.c_str(), 4242, 4242));
             }
         },
         "not a regular file of this process's owner"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "another owner's file" && geteuid() != 0) continue;  // needs root to plant
        std::string name = "planted-" + std::to_string(++n);
        KrNamedMutex m(name);
        // The path is known before the first lock, which lets the obstacle be in place when lock
        // tries to open the file.
        c.plant(m.path());
        EXPECT_FALSE(m.lock(10));
        EXPECT_NE(std::string::npos, m.lastError().find(c.error)) << m.lastError();
        EXPECT_EQ(0, m.getLockCnt());
        struct stat st;
        // An open that creates files and follows links would make the target of the dangling link.
        // lstat failing shows that the target does not exist.
        EXPECT_NE(0, lstat(target.c_str(), &st)) << "the link's target was created";
    }
    // An ordinary name in the same directory still locks, so the refusals above came from the
    // planted entries and not from the directory.
    KrNamedMutex fine("fine");
    EXPECT_TRUE(fine.lock(10));
    EXPECT_TRUE(fine.lastError().empty());
    fine.unlock();
    platform::Settings::unset("Base", "dTESSARTEMPDIR");
    EXPECT_EQ(0, std::system(("rm -rf '" + dir + "'").c_str()));
}

TEST(KrNamedMutex, names_that_read_alike_lock_apart_and_long_names_lock) {
    char tmpl[] = "/tmp/krmutex-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    const std::string dir = tmpl;
    platform::Settings::set("Base", "dTESSARTEMPDIR", dir);
    struct Case {
        const char* what;
        // The parent holds the first name while a child process tries the second.
        std::string held, other;
    } cases[] = {
        {"a separator and its stand-in", "a/b", "a_b"},
        {"two characters mapped alike", "clu ster", "clu*ster"},
        {"names that differ after the readable part", std::string(150, 'x') + "1", std::string(150, 'x') + "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KrNamedMutex held(c.held), other(c.other);
        // The paths have to differ even where replacing special characters or shortening the name
        // would give the same readable text.
        EXPECT_NE(held.path(), other.path());
        ASSERT_TRUE(held.lock(10)) << held.lastError();
        pid_t child = fork();
        if (child == 0) {
            KrNamedMutex mine(c.other);
            // Exit status 0 means that the child obtained its lock while the parent still held the
            // other name.
            _exit(mine.lock(200) ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(0, WEXITSTATUS(status)) << "the other name is free";
        held.unlock();
    }
    // A very long name (beyond the file-name limit) still names a lock file
    // that can be created, and the same name is the same lock.
    const std::string longName = "RACAutoDiscover_" + std::string(300, 'c');
    KrNamedMutex a(longName), b(longName);
    EXPECT_EQ(a.path(), b.path());
    // The name is 316 characters long, yet the file name, counted here with its leading slash, has
    // to stay below 200.
    EXPECT_LT(a.path().size() - dir.size(), 200u);
    ASSERT_TRUE(a.lock(10)) << a.lastError();
    // Holds are counted per object: b has the same path as a and is refused even within the same
    // thread, until a lets go.
    EXPECT_FALSE(b.lock(10));
    a.unlock();
    EXPECT_TRUE(b.lock(10));
    b.unlock();
    platform::Settings::unset("Base", "dTESSARTEMPDIR");
    EXPECT_EQ(0, std::system(("rm -rf '" + dir + "'").c_str()));
}
