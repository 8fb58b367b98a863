// "Another process" for tests that need a change made outside the test's
// own process: the test program started again with the database path, the
// engine and the SQL in its environment (and the server's password file,
// where one is set) runs the SQL on a connection of its own and ends,
// before any test (or anything else of the program) runs.
#pragma once
#include "OwnConnection.h"

#include "util/Settings.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testproc {

inline const bool g_childRan = [] {
    const char* db = std::getenv("PLAN_TEST_CHILD_DB");
    const char* sql = std::getenv("PLAN_TEST_CHILD_SQL");
    if (!db || !sql) return false;
    if (const char* engine = std::getenv("PLAN_TEST_CHILD_ENGINE"))
        platform::Settings::set("Database", "sEngine", engine);
    std::unique_ptr<krdb::engine::Connection> c = owndb::open(db);
    int rc = c ? krdb::engine::code::kOk : krdb::engine::code::kCantOpen;
    if (c) {
        c->setBusyTimeout(5000);
        rc = c->exec(sql);
    }
    c.reset();
    _exit(rc == krdb::engine::code::kOk ? 0 : 10 + rc);
}();

// Runs sql on the database file at path in another process: 0 when it ran.
inline int inAnotherProcess(const std::string& path, const std::string& sql) {
    (void)g_childRan;  // keeps the child's entry in every program that starts one
    std::string dbEnv = "PLAN_TEST_CHILD_DB=" + path, sqlEnv = "PLAN_TEST_CHILD_SQL=" + sql;
    std::string engineEnv = std::string("PLAN_TEST_CHILD_ENGINE=") + krdb::engine::current().name();
    const char* passFile = std::getenv("PGPASSFILE");
    std::string passEnv = std::string("PGPASSFILE=") + (passFile ? passFile : "");
    char* env[] = {dbEnv.data(), sqlEnv.data(), engineEnv.data(), passFile ? passEnv.data() : nullptr, nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        execle("/proc/self/exe", "unit_tests", static_cast<char*>(nullptr), env);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testproc
