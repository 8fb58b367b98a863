// What the benchmark's parts share: time measurement (processor time of the
// thread on the embedded engine, wall time on a server, where the server
// does the work), round trips, the report line (both times, their ratio,
// the target, on a server the round trips of each side), failure exits and
// the fresh database. The raw baselines' connections are in
// SqliteBaseline.h and PgBaseline.h. Bench only.
#pragma once
#include "db/layer/DBconnection.h"
#include "db/layer/DBschema.h"
#include "db/engine/Engine.h"
#include "db/tsql/Tsql.h"
#include "foundation/PropCallBack.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

// The benchmark runs on a database server (the settings name its engine):
// times are wall time and the round trips print beside them.
inline bool g_onServer = false;

// Exchanges of the raw baseline with the server (PgBaseline.h counts them;
// threads of the thread table each run a raw connection of their own).
inline std::atomic<unsigned long long> g_rawTrips{0};
// Round trips of both sides so far: the engine's count and the raw one.
inline unsigned long long exchanges() { return krdb::engine::current().roundTrips() + g_rawTrips; }
// The round trips of the last run seconds() measured on the calling thread:
// each thread writes its own (the thread table times each of its threads
// with seconds(), and counts the round trips of the whole run itself).
inline thread_local double g_lastTrips = 0;
inline double lastTrips() { return g_lastTrips; }

// Processor time of the calling thread (user and system) spent in f: on a
// machine busy with other work this moves far less than the wall clock.
// Everything measured runs on this thread and reads a file the page cache
// holds. On a server the work is the server's, so it is the wall time.
inline double seconds(const std::function<void()>& f) {
    const clockid_t clock = g_onServer ? CLOCK_MONOTONIC : CLOCK_THREAD_CPUTIME_ID;
    timespec a{}, b{};
    const unsigned long long trips = exchanges();
    clock_gettime(clock, &a);
    f();
    clock_gettime(clock, &b);
    g_lastTrips = static_cast<double>(exchanges() - trips);
    return static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9;
}

// The best of three runs (of work that leaves the data as it found it): the figure least disturbed by the rest of the machine.
inline double best(const std::function<void()>& f) {
    double b = seconds(f);
    for (int i = 0; i < 2; ++i) b = std::min(b, seconds(f));
    return b;
}

// Takes the properties a read delivers and counts them.
struct PropertySink : PropCallBack {
    int n = 0;
    int getPropertiesCallback(std::string, unsigned long, std::string, unsigned long) override { return ++n, 0; }
};

[[noreturn]] inline void die(const std::string& what) {
    std::fprintf(stderr, "db_bench: %s\n", what.c_str());
    std::exit(1);
}

// A call of the library that failed: on a server the part it belongs to is
// skipped with a line naming it (what does not run there yet); on the
// embedded engine the program ends.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline void check(int rc, const char* what) {
    if (rc != 0) throw Refused(std::string(what) + " failed with code " + std::to_string(rc));
}

// A new configuration database at path (any older file there is removed),
// made the library's database.
inline void freshDatabase(const std::string& path) {
    std::remove(path.c_str());
    std::string err;
    krdb::setDatabasePath(path);
    if (!krdb::createDatabase(path, err)) die(err);
}

inline void removeDatabase(const std::string& path) {
    for (const char* s : {"", "-wal", "-shm"}) std::remove((path + s).c_str());
}

// One line: both times, their ratio, the target; on a server the round
// trips per call of each side (libTrips, rawTrips) beside them, and the
// careful raw client's time, the library's ratio to it and its round trips
// where it ran (careful > 0; else dashes). On a server the target is the
// ratio to the careful client.
void report(const std::string& work, double lib, double raw, const char* target, double libTrips = 0,
            double rawTrips = 0, double careful = 0, double carefulTrips = 0);
// The header of the lines report prints (both sides; on a server the
// careful client's columns too).
void reportHeader(const char* rawSide);

// Resident set of this process, in kB.
long residentKb();
// Runs a program (no shell, found on the PATH) with its output and errors
// dropped; its exit status, or -1 when it did not run or did not exit.
int runQuietly(std::vector<std::string> args);

// Runs f in a child process and returns the growth of its peak resident set
// over the resident set it started with, in kB.
long peakGrowthKb(const std::function<void()>& f);

// The part of the benchmark that measures whole operations of the interfaces
// beside the same statements written directly: the five operations, the
// size table (1,000 and 100,000 rows per table), the thread table and the
// memory of a million procedure calls.
void runWholeOperations(const std::string& dir, const std::string& only);

// On a server, before anything is measured: the rows the whole operations,
// the member servers and the alert detail add through libpq taken away,
// whatever a run stopped earlier left behind. The main lines' clients take
// their ids from the identity's sequence, which reaches the ids those parts
// write (10000 and up, 1000 and up). Nothing on the embedded engine, where
// each run makes fresh files.
void removeOperationRows();
void removeMemberServerRows();
void removeAlertDetailRows();

// A virtual server's member servers through the agent request beside the
// same statements written directly, at 1,000 and at 100,000 clients.
void runMemberServers(const std::string& dir);

// An alert's detail whose entity tree names 2,000 clients, through the
// console request: its processor time and peak memory.
void runAlertDetail(const std::string& dir);

// Calls per second from 1-8 threads in 1-4 processes on one database with a
// writer beside them, and the rate of operations run again after a conflict
// (bench/concurrency.cpp): on the database the settings name when that is
// the server's engine, else on a fresh SQLite file in dir.
void runConcurrency(const std::string& dir);

// The time from killing a PostgreSQL primary (SIGQUIT to its postmaster)
// to the first write that succeeds on its promoted standby, with the writes
// that failed meanwhile by kind (bench/failover.cpp): on the pair the file
// APPMGR_BENCH_PAIR names (the pg.env scripts/pg-standby-pair.sh start
// writes); a line saying why when none is named.
void runFailover();
bool failoverPairConfigured();

// The move of a file of `rows` clients and ten properties each to a
// database of its own on the settings' PostgreSQL server and back to a new
// file, by the manage_config_db built beside self (db_bench's argv[0]):
// rows per second each way (bench/move.cpp); a line saying why when the
// settings name no server.
void runMove(const std::string& dir, int rows, const std::string& self);

// In a process db_bench started to be measured (by runConcurrency,
// runProcesses or runMixedWrites): runs its work and ends the process.
// Returns at once in any other.
void concurrencyWorker();

// Processes db_bench starts again to be measured (bench/concurrency.cpp),
// each on connections of its own: the work is named in its environment
// ("<kind> <arguments>"; db, for SQLite, the database file). Each gets
// ready (connections opened, a warm-up), says so and waits; the parent lets
// all of them go at once once every one is ready, so that their measured
// stretches overlap; each then writes one line of counts.
// The descriptor a measured process writes its ready line and its counts
// to (its output stays the library's log's).
inline constexpr int kMeasuredFd = 3;
struct MeasuredProcess {
    int pid = -1;
    int out = -1;  // its output
    int go = -1;   // its input: one byte lets it go
};
MeasuredProcess startMeasured(const std::string& work, const std::string& db);
void letAllGo(std::vector<MeasuredProcess>& processes);
// Its line of counts (the program ends when the process failed).
std::string finishMeasured(MeasuredProcess& process);
// In a measured process: tells the parent it is ready and waits to be let go.
void readyAndWait();

// In a measured process, the work of the process table (bench/whole_operations_processes.cpp):
// "scale <props|os> <lib|raw> <ms> <process>".
void scaleWorker(const std::vector<std::string>& args);

// Calls per second of the property read and getSimOSType from 1, 2, 4 and
// 8 processes, summed, the library beside the careful raw client on a
// server, and each one's gain over one process (bench/whole_operations_processes.cpp);
// seconds per measured stretch.
void runProcesses(const std::string& dir, double seconds);

// Mixed writes of 4 threads in 1 and in 8 processes for seconds, with
// [Database] dOneWriter 0 and 1: writes per second, busy answers by kind
// (a property only its thread writes, one property all write), reads
// answered busy (bench/concurrency.cpp).
void runMixedWrites(const std::string& dir, double seconds);

// Threads that begin their measured work at one moment: each calls arrive()
// once it is ready (connected, prepared) and waits there; the measuring
// thread waits for all of them (allArrived), starts its clock and lets them
// go (release).
class StartGate {
public:
    explicit StartGate(int threads) : m_threads(threads) {}
    void arrive() {
        std::unique_lock<std::mutex> hold(m_lock);
        ++m_ready;
        m_changed.notify_all();
        m_changed.wait(hold, [&] { return m_go; });
    }
    void allArrived() {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] { return m_ready == m_threads; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_go = true;
        }
        m_changed.notify_all();
    }

private:
    const int m_threads;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_ready = 0;
    bool m_go = false;
};

}  // namespace bench
