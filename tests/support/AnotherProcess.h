// "Another process" for tests that need a change made outside the test's
// own process: the test program started again with the database path, the
// engine and the SQL in its environment (and the server's password file,
// where one is set) runs the SQL on a connection of its own and ends,
// before any test (or anything else of the program) runs.
#pragma once
#include "OwnConnection.h"
#include "db/layer/DBconnection.h"
#include "util/Settings.h"

#include "util/Settings.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <string>

namespace testproc {

inline const bool g_childRan = [] {
    const char* db = std::getenv("PLAN_TEST_CHILD_DB");
    const char* sql = std::getenv("PLAN_TEST_CHILD_SQL");
    if (!db || !sql) return false;
    if (const char* engine = std::getenv("PLAN_TEST_CHILD_ENGINE"))
        platform::Settings::set("Database", "sEngine", engine);
    std::unique_ptr<krdb::engine::DriverConnection> c = owndb::open(db);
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

namespace testproc {

// A test's own code run in another process that uses the library on the
// test's database: the test program started again with the task's name in
// its environment runs the task when its file's statics are made (before
// any test) and ends with the task's result. Declared at namespace scope of
// the test's file:
//   const bool kTask = testproc::childTask("name", [] { ...; return 0; });
// The child opens connections of its own (nothing of the parent's is
// inherited through exec) on the engine and database the parent uses.
inline bool childTask(const char* name, int (*task)()) {
    const char* want = std::getenv("PLAN_TEST_CHILD_TASK");
    if (!want || std::string(want) != name) return false;
    const char* engine = std::getenv("PLAN_TEST_CHILD_ENGINE");
    const char* db = std::getenv("PLAN_TEST_CHILD_TASK_DB");
    const char* tmp = std::getenv("PLAN_TEST_CHILD_TMP");
    if (engine && *engine) platform::Settings::set("Database", "sEngine", engine);
    if (tmp && *tmp) platform::Settings::set("Base", "dTESSARTEMPDIR", tmp);
    krdb::setDatabasePath(db ? db : "");
    std::fflush(nullptr);
    _exit(task());
}

// Starts the task in another process on the database at path (on the
// engine the settings name now); extra: more NAME=value entries for it,
// each in place of the entry of its name given here (another engine).
// The pid, to wait for with finished().
inline pid_t startTask(const std::string& name, const std::string& path,
                       const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = {"PLAN_TEST_CHILD_TASK=" + name, "PLAN_TEST_CHILD_TASK_DB=" + path,
                                    "PLAN_TEST_CHILD_ENGINE=" + platform::Settings::text("Database", "sEngine", ""),
                                    "PLAN_TEST_CHILD_TMP=" + platform::Settings::text("Base", "dTESSARTEMPDIR", "")};
    for (const char* keep : {"PGPASSFILE", "PATH", "HOME"})
        if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    for (const std::string& e : extra) {
        const std::string key = e.substr(0, e.find('=') + 1);
        env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& x) { return x.rfind(key, 0) == 0; }),
                  env.end());
    }
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execle("/proc/self/exe", "unit_tests", static_cast<char*>(nullptr), envp.data());
        _exit(127);
    }
    return pid;
}

// The task's result (its exit status), -1 when it did not end normally.
inline int finished(pid_t pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testproc
