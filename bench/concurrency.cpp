// Calls per second of whole operations from 1, 2, 4 and 8 threads in 1, 2
// and 4 processes on one database, a writer committing beside them, with
// the rate at which operations lost a conflict and ran again (the frame's
// own counts, OperationFrame::runCounts). Engine-neutral: it runs on the
// database the settings name when they name the server's engine (a
// database create_config_db made there; the rows it adds are removed
// again), else on a fresh SQLite file. Part of db_bench; no test.
//
// Each measured process is db_bench started again with the work in its
// environment (nothing of the parent's connections is inherited): its
// threads run the mix below for a fixed time and it writes one line of
// counts to the pipe it was given. The writer is a thread of db_bench
// itself, replacing one shared rule every millisecond.
#include "BenchSupport.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBconnection.h"
#include "db/layer/DBtran.h"
#include "foundation/OperationFrame.h"
#include "util/Settings.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>
#include <thread>
#include <vector>

namespace bench {
namespace {

constexpr const char* kWorkerEnv = "APPMGR_BENCH_CONCURRENCY";  // "<threads> <milliseconds> <process number>"
constexpr const char* kWorkerDbEnv = "APPMGR_BENCH_CONCURRENCY_DB";
constexpr int kClient = 3;
constexpr unsigned long kSharedRule = 7;      // the writer's
constexpr unsigned long kFirstOwnRule = 1000; // one rule per measured thread
constexpr int kRunMs = 1000;

// Replaces rule id of the bench's client: a write in a transaction of its own.
unsigned replaceRule(AdaptersInterfaceDB& facade, unsigned long id, int day) {
    std::string text = "bench";
    return facade.setOpRule(kClient, 0, 0, 0, 0, 0, 1, {static_cast<unsigned long>(1 + day % 64)}, 0, 0, {0},
                            {86340}, {50}, {0}, false, text, id, true, nullptr, 0);
}

unsigned listRules(AdaptersInterfaceDB& facade) {
    std::list<unsigned long> id, op, days, from, to, start, end, util;
    std::list<bool> on;
    std::list<std::string> text;
    return facade.getOpRules(kClient, 0, 0, 0, 0, 0, id, op, days, from, to, start, end, util, on, text, nullptr, 0);
}

struct Counts {
    unsigned long long calls = 0, failures = 0, operations = 0, runsAgain = 0;
    double seconds = 0;
};

// One measured process: threads running, each for ms, nine rule listings
// to one replacement of a rule of the thread's own (so that writers meet
// only where the engine makes them meet, not on a shared row).
Counts work(int threads, int ms, int process) {
    std::atomic<unsigned long long> calls{0}, failures{0};
    std::vector<std::thread> ts;
    const auto t0 = std::chrono::steady_clock::now();
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&, t] {
            AdaptersInterfaceDB facade;
            const unsigned long own = kFirstOwnRule + static_cast<unsigned long>(process * 100 + t);
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            unsigned long long n = 0, bad = 0;
            for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
                const unsigned rc = i % 10 == 9 ? replaceRule(facade, own, i) : listRules(facade);
                ++n;
                if (rc != 0) ++bad;
            }
            calls += n;
            failures += bad;
        });
    for (auto& t : ts) t.join();
    Counts c;
    c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    c.calls = calls;
    c.failures = failures;
    const OperationFrame::RunCounts r = OperationFrame::runCounts();
    c.operations = r.operations;
    c.runsAgain = r.runsAgain;
    return c;
}

// Starts db_bench again as a measured process; its counts come back on a pipe.
pid_t startWorker(int threads, int process, const std::string& db, int& readFd) {
    int fds[2];
    if (pipe(fds) != 0) die("pipe");
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (dup2(fds[1], STDOUT_FILENO) < 0) _exit(126);
        const std::string what = std::to_string(threads) + " " + std::to_string(kRunMs) + " " + std::to_string(process);
        setenv(kWorkerEnv, what.c_str(), 1);
        setenv(kWorkerDbEnv, db.c_str(), 1);
        execl("/proc/self/exe", "db_bench", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    readFd = fds[0];
    return pid;
}

Counts collect(pid_t pid, int fd) {
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    Counts c;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(out.c_str(), "%llu %llu %llu %llu %lf", &c.calls, &c.failures, &c.operations, &c.runsAgain,
                    &c.seconds) != 5)
        die("a measured process failed: " + out);
    return c;
}

void cleanUp(AdaptersInterfaceDB& facade) {
    std::string err;
    std::list<unsigned long> ids = {kSharedRule};
    for (unsigned long p = 0; p < 4; ++p)
        for (unsigned long t = 0; t < 8; ++t) ids.push_back(kFirstOwnRule + p * 100 + t);
    for (unsigned long id : ids) facade.deleteOpRules(id, nullptr);
}

}  // namespace

// The measured process's entry (main, before anything else): runs the
// work its environment names, prints its counts and ends the process.
void concurrencyWorker() {
    const char* what = std::getenv(kWorkerEnv);
    if (!what) return;
    int threads = 0, ms = 0, process = 0;
    if (std::sscanf(what, "%d %d %d", &threads, &ms, &process) != 3) _exit(2);
    if (const char* db = std::getenv(kWorkerDbEnv); db && *db) krdb::setDatabasePath(db);
    Counts c = work(threads, ms, process);
    std::printf("%llu %llu %llu %llu %.6f\n", c.calls, c.failures, c.operations, c.runsAgain, c.seconds);
    std::fflush(stdout);
    _exit(0);
}

void runConcurrency(const std::string& dir) {
    const bool server = krdb::configuredEngine() == krdb::Engine::PostgreSQL;
    std::string db;  // for the measured processes: empty, the settings' database
    if (!server) {
        db = dir + "/appmgr-concurrency-" + std::to_string(getpid()) + ".db";
        freshDatabase(db);
    }
    AdaptersInterfaceDB facade;
    cleanUp(facade);  // rows a run that was stopped left behind
    check(static_cast<int>(replaceRule(facade, kSharedRule, 0)), "the writer's rule");

    std::printf("\nConcurrency on %s: rule listings and replacements (9 to 1) from threads in processes, a writer "
                "replacing one shared rule every ms beside them; runs again / operations counted by the frame\n",
                server ? "PostgreSQL" : "SQLite");
    std::printf("%-10s %-10s %14s %12s %14s %12s %16s\n", "processes", "threads", "calls/s", "failed", "runs again",
                "retry rate", "writer commits");
    for (int processes : {1, 2, 4}) {
        for (int threads : {1, 2, 4, 8}) {
            std::atomic<bool> stop{false};
            std::atomic<unsigned long long> commits{0}, writerFailures{0};
            const OperationFrame::RunCounts before = OperationFrame::runCounts();
            std::thread writer([&] {
                AdaptersInterfaceDB own;
                for (int i = 1; !stop; ++i) {
                    if (replaceRule(own, kSharedRule, i) == 0) ++commits;
                    else ++writerFailures;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            std::vector<pid_t> pids;
            std::vector<int> fds;
            for (int p = 0; p < processes; ++p) {
                int fd = -1;
                pids.push_back(startWorker(threads, p, db, fd));
                fds.push_back(fd);
            }
            Counts all;
            double rate = 0;
            for (size_t p = 0; p < pids.size(); ++p) {
                Counts c = collect(pids[p], fds[p]);
                all.calls += c.calls;
                all.failures += c.failures;
                all.operations += c.operations;
                all.runsAgain += c.runsAgain;
                rate += static_cast<double>(c.calls) / c.seconds;
            }
            stop = true;
            writer.join();
            const OperationFrame::RunCounts after = OperationFrame::runCounts();
            all.operations += after.operations - before.operations;
            all.runsAgain += after.runsAgain - before.runsAgain;
            char retry[32];
            std::snprintf(retry, sizeof retry, "%.4f", all.operations ? double(all.runsAgain) / all.operations : 0.0);
            std::printf("%-10d %-10d %14.0f %12llu %14llu %12s %10llu (%llu failed)\n", processes, threads, rate,
                        all.failures, all.runsAgain, retry, commits.load(), writerFailures.load());
            std::fflush(stdout);
        }
    }
    cleanUp(facade);
    if (!server) removeDatabase(db);
}

}  // namespace bench
