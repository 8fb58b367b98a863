// Failover time: writers create client groups in a loop on a PostgreSQL
// primary with a synchronous standby (scripts/pg-standby-pair.sh start
// makes the pair and writes its pg.env; APPMGR_BENCH_PAIR names that file);
// the primary's postmaster is killed (SIGQUIT, as a crash would end it), the
// standby promoted (pg_promote as the server's superuser, over its socket),
// and the writers go on. Prints the time from the kill to the end of the
// first write begun after it that succeeded, and the writes that failed
// meanwhile by kind. Part of db_bench; no test, no pass or fail.
//
// The schema is made on the pair first (as manage_config_db makes it). The
// old primary is left down: the pair's script re-joins it as a standby of
// the new one (never started again as it was: two primaries).
#include "BenchSupport.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBconnection.h"
#include "db/layer/DBschema.h"
#include "entities/clients/ClientGroupInterfacedb.h"
#include "util/Settings.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kPairEnv = "APPMGR_BENCH_PAIR";
constexpr int kWriters = 4;

std::map<std::string, std::string> pairSettings() {
    std::map<std::string, std::string> env;
    const char* file = std::getenv(kPairEnv);
    if (!file || !*file) return env;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (!line.empty() && line[0] != '#' && eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return env;
}

// A node's data directory, port and socket directory ("<dir>:<port>:<socket dir>").
std::vector<std::string> node(const std::string& described) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t to; (to = described.find(':', from)) != std::string::npos; from = to + 1) parts.push_back(described.substr(from, to - from));
    parts.push_back(described.substr(from));
    return parts;
}

// Superuser SQL on a node over its socket, as the server's own user.
int superSql(const std::vector<std::string>& n, const std::string& sql) {
    return runQuietly({"runuser", "-u", "postgres", "--", "/usr/lib/postgresql/15/bin/psql", "-X", "-q", "-At", "-v",
                       "ON_ERROR_STOP=1", "-h", n[2], "-p", n[1], "-U", "postgres", "-d", "postgres", "-c", sql});
}

bool isPrimary(const std::vector<std::string>& n) {
    return superSql(n, "DO $$BEGIN IF pg_is_in_recovery() THEN RAISE 'standby'; END IF; END$$") == 0;
}

struct Write {
    unsigned rc;
    Clock::time_point start, end;
};

}  // namespace

bool failoverPairConfigured() {
    const std::map<std::string, std::string> env = pairSettings();
    return env.count("APPMGR_PG_CONNINFO") && env.count("APPMGR_PG_NODE_A") && env.count("APPMGR_PG_NODE_B");
}

void runFailover() {
    const char* title = "failover: kill the primary, promote the standby";
    std::map<std::string, std::string> env = pairSettings();
    if (!failoverPairConfigured()) {
        std::printf("\n%-62s skipped: %s\n", title,
                    env.count("APPMGR_PG_SKIP") ? ("no standby pair: " + env["APPMGR_PG_SKIP"]).c_str()
                                                : "no standby pair configured (APPMGR_BENCH_PAIR names the pg.env "
                                                  "scripts/pg-standby-pair.sh start writes)");
        return;
    }
    std::vector<std::string> a = node(env["APPMGR_PG_NODE_A"]), b = node(env["APPMGR_PG_NODE_B"]);
    if (a.size() != 3 || b.size() != 3) die("the pair's nodes are not <dir>:<port>:<socket dir>");
    if (!isPrimary(a)) std::swap(a, b);
    if (!isPrimary(a) || isPrimary(b)) {
        std::printf("\n%-62s skipped: the pair is not one primary and one standby (after a failover: "
                    "scripts/pg-standby-pair.sh rejoin)\n", title);
        return;
    }
    if (env.count("PGPASSFILE")) setenv("PGPASSFILE", env["PGPASSFILE"].c_str(), 1);
    // The pair's database, as the library's settings would name it.
    platform::Settings::set("Database", "sEngine", "postgresql");
    platform::Settings::set("Database", "sPgConnInfo", env["APPMGR_PG_CONNINFO"]);
    krdb::setDatabasePath("");
    if (krdb::configuredEngine() != krdb::Engine::PostgreSQL)
        die("failover: the process already runs on another engine (run db_bench 0 <dir> failover)");
    std::string err;
    if (!krdb::createDatabase("", err)) die("failover: cannot make the schema on the pair: " + err);

    std::atomic<bool> stop{false};
    std::mutex m;
    std::vector<Write> writes;
    std::vector<std::thread> writers;
    const std::string tag = std::to_string(getpid());
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            ClientGroupInterfaceDB groups;
            for (int i = 0; !stop; ++i) {
                _AppClientGroupInfo g;
                g.clientGroupName = "bench_fo_" + tag + "_" + std::to_string(w) + "_" + std::to_string(i);
                g.description = "failover bench";
                g.flag = 1;
                g.status = 1;
                g.userId = 1;
                std::string e;
                const Clock::time_point start = Clock::now();
                const unsigned rc = groups.create(g, e, nullptr);
                std::lock_guard<std::mutex> lock(m);
                writes.push_back({rc, start, Clock::now()});
            }
        });
    auto succeeded = [&](Clock::time_point since) {
        std::lock_guard<std::mutex> lock(m);
        for (const Write& x : writes)
            if (x.rc == 0 && x.start >= since) return true;
        return false;
    };
    auto waitFor = [](const std::function<bool()>& done, int seconds) {
        const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
        while (!done() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    const Clock::time_point begun = Clock::now();
    waitFor([&] { return succeeded(begun); }, 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // writes running at full speed

    std::ifstream pidFile(a[0] + "/postmaster.pid");
    long pid = 0;
    pidFile >> pid;
    const Clock::time_point kill = Clock::now();
    const bool killed = pid > 0 && ::kill(static_cast<pid_t>(pid), SIGQUIT) == 0;
    const bool promoted = killed && superSql(b, "SELECT pg_promote()") == 0;
    const Clock::time_point promotedAt = Clock::now();
    const bool wrote = promoted && waitFor([&] { return succeeded(kill); }, 120);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    for (std::thread& t : writers) t.join();
    if (!killed) die("failover: cannot kill the primary's postmaster (pid " + std::to_string(pid) + ")");
    if (!promoted) die("failover: cannot promote the standby on port " + b[1]);

    double first = -1;
    std::map<std::string, int> failed;
    for (const Write& x : writes) {
        if (x.end < kill) continue;
        if (x.rc == 0 && x.start >= kill) {
            const double s = std::chrono::duration<double>(x.end - kill).count();
            if (first < 0 || s < first) first = s;
        }
        if (x.rc == 0) continue;
        const char* kind = x.rc == DB_ERR_BUSY               ? "busy"
                           : x.rc == DB_ERR_CONNECTION_LOST ? "connection lost"
                           : x.rc == DB_ERR_COMMIT_IN_DOUBT ? "in doubt"
                                                            : "other";
        ++failed[kind];
    }
    std::printf("\n%s (%d writers creating client groups)\n", title, kWriters);
    std::printf("%-40s %12.0f ms\n", "promotion (pg_promote returned)",
                std::chrono::duration<double>(promotedAt - kill).count() * 1e3);
    if (wrote)
        std::printf("%-40s %12.0f ms\n", "kill to the first successful write", first * 1e3);
    else
        std::printf("%-40s %15s\n", "kill to the first successful write", "none in 120 s");
    std::printf("%-40s busy %d, connection lost %d, in doubt %d, other %d\n", "writes failed after the kill",
                failed["busy"], failed["connection lost"], failed["in doubt"], failed["other"]);
    std::string base = std::getenv(kPairEnv);
    base = base.substr(0, base.rfind('/'));
    std::printf("the old primary is down: bash scripts/pg-standby-pair.sh rejoin %s makes it follow the new one\n",
                base.c_str());
    std::fflush(stdout);
}

}  // namespace bench
