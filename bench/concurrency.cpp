// Calls per second of whole operations from 1, 2, 4 and 8 threads in 1, 2
// and 4 processes on one database, a writer committing beside them, with
// the rate at which operations lost a conflict and ran again (the frame's
// own counts, OperationFrame::runCounts). Engine-neutral: it runs on the
// database the settings name when they name the server's engine (a
// database manage_config_db made there; the rows it adds are removed
// again), else on a fresh SQLite file. Part of db_bench; no test.
//
// Each measured process is db_bench started again with the work in its
// environment (nothing of the parent's connections is inherited): its
// threads run the mix below for a fixed time and it writes one line of
// counts to the pipe it was given. The writer is a thread of db_bench
// itself, replacing one shared rule every millisecond.
//
// Here too: the start of such processes for the other tables that measure
// processes (startMeasured), and the mixed writes: 4 threads in 1 and in
// 8 processes writing client properties (one each thread alone writes, one
// all of them write) and reading them, with [Database] dOneWriter 0 and 1,
// and on a server the same work of the careful raw client beside each line.
#include "BenchSupport.h"
#include "WholeOperations.h"

#include "Db/Tbl/APP_Client.h"
#include "Db/Tbl/APP_ClientProp.h"
#include "applib/ApplProperty.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBconnection.h"
#include "db/layer/DBtran.h"
#include "entities/clients/clientinterfacedb.h"
#include "foundation/OperationFrame.h"
#include "foundation/TableWrapper.h"
#include "util/Settings.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace bench {
namespace {

constexpr const char* kWorkerEnv = "APPMGR_BENCH_CONCURRENCY";  // "<threads> <milliseconds> <process number>"
constexpr const char* kWorkerDbEnv = "APPMGR_BENCH_CONCURRENCY_DB";
constexpr const char* kWorkEnv = "APPMGR_BENCH_WORK";  // "<kind> <arguments>" (startMeasured)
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

// ---- mixed writes --------------------------------------------------------

constexpr const char* kMixedClient = "bench mixed writers";
constexpr const char* kSharedProperty = "bench mixed shared";
constexpr int kMixedThreads = 4;

// Answers of one kind of call: how many, how many busy, how many failed otherwise.
struct Answers {
    unsigned long long calls = 0, busy = 0, other = 0;
    void note(unsigned rc) {
        ++calls;
        if (rc == static_cast<unsigned>(DB_ERR_BUSY)) ++busy;
        else if (rc != 0) ++other;
    }
    void add(const Answers& a) {
        calls += a.calls;
        busy += a.busy;
        other += a.other;
    }
    unsigned long long done() const { return calls - busy - other; }
};

// Read latencies on a log scale (each bucket 5 % wider than the one
// before, from 1 microsecond), merged across threads and processes.
struct Latencies {
    static constexpr int kBuckets = 400;
    unsigned long long counts[kBuckets] = {};
    void note(double seconds) {
        const double us = seconds * 1e6;
        int b = us <= 1 ? 0 : static_cast<int>(std::log(us) / std::log(1.05));
        counts[std::min(b, kBuckets - 1)]++;
    }
    void add(const Latencies& l) {
        for (int i = 0; i < kBuckets; ++i) counts[i] += l.counts[i];
    }
    // The latency (in ms) below which the share q of the reads fell: the
    // upper edge of the bucket it falls in.
    double quantileMs(double q) const {
        unsigned long long n = 0;
        for (unsigned long long c : counts) n += c;
        if (n == 0) return 0;
        const unsigned long long want = static_cast<unsigned long long>(std::ceil(q * static_cast<double>(n)));
        unsigned long long seen = 0;
        for (int i = 0; i < kBuckets; ++i) {
            seen += counts[i];
            if (seen >= want) return std::pow(1.05, i + 1) / 1000.0;
        }
        return std::pow(1.05, kBuckets) / 1000.0;
    }
    std::string text() const {
        std::string t;
        for (int i = 0; i < kBuckets; ++i)
            if (counts[i]) t += " " + std::to_string(i) + ":" + std::to_string(counts[i]);
        return t;
    }
    void parse(const char* p) {
        int i;
        unsigned long long c;
        int used;
        while (std::sscanf(p, " %d:%llu%n", &i, &c, &used) == 2) {
            if (i >= 0 && i < kBuckets) counts[i] += c;
            p += used;
        }
    }
};

struct Mixed {
    Answers own, shared, reads;
    unsigned long long runsAgain = 0;  // bodies run again after a lost conflict (all kinds)
    double seconds = 0;
    Latencies readTimes;
};

// A thread of a measured process: three writes of a property of its own to
// one of the property all threads write, each followed by a read of the
// client's properties (every write ends the current row and adds the next:
// history kept), until ms have passed. On side "lib" through the library;
// on "raw" (a server) as a careful program on libpq would: each write in
// one exchange under a lock of the transaction's (the property's, or with
// oneWriter one all writers share), each read in one (CarefulWrites,
// CarefulReads).
void mixedThread(const std::string& side, bool oneWriter, unsigned long client, int process, int thread, int ms,
                 Mixed& m, const std::function<void()>& ready) {
    const std::string own = "bench mixed own " + std::to_string(process) + " " + std::to_string(thread);
    std::function<unsigned(const std::string&, const std::string&)> write;
    std::function<unsigned()> read;
    std::unique_ptr<ClientInterfaceDB> clients;
    std::unique_ptr<PgRawConnection> pg;
    std::unique_ptr<CarefulReads> reads;
    std::unique_ptr<CarefulWrites> writes;
    if (side == "raw") {
        pg.reset(new PgRawConnection(serverConnInfo()));
        reads.reset(new CarefulReads(*pg));
        writes.reset(new CarefulWrites(*pg));
        const int id = static_cast<int>(client);
        write = [&, id, oneWriter](const std::string& name, const std::string& value) -> unsigned {
            const long long now = static_cast<long long>(time(nullptr));
            return writes->write(id, name, value, now, oneWriter ? "bench one writer" : nullptr) ? 0 : 1;
        };
        read = [&, id]() -> unsigned {
            PropertySink r;
            reads->propertyRead(id, r);
            return 0;
        };
    } else {
        clients.reset(new ClientInterfaceDB(2, ""));
        write = [&](const std::string& name, const std::string& value) -> unsigned {
            std::string err;
            const ApplProperty prop(name, 1, value, 0);
            const std::list<const ApplProperty*> one{&prop};
            return clients->setProperties(client, one, true, err, nullptr, nullptr);
        };
        read = [&]() -> unsigned {
            std::string err;
            PropertySink r;
            return clients->getProperties(client, 0, err, &r, nullptr);
        };
    }
    read();  // its connection opened (and its statements prepared) before the clock
    ready();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        const bool shared = i % 4 == 3;
        const std::string value = std::to_string(process) + "." + std::to_string(thread) + "." + std::to_string(i);
        (shared ? m.shared : m.own).note(write(shared ? kSharedProperty : own, value));
        const auto r0 = std::chrono::steady_clock::now();
        m.reads.note(read());
        m.readTimes.note(std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count());
    }
}

Mixed mixedWork(const std::string& side, bool oneWriter, unsigned long client, int process, int ms) {
    std::vector<Mixed> counts(kMixedThreads);
    StartGate gate(kMixedThreads);
    const std::function<void()> arrive = [&] { gate.arrive(); };
    std::vector<std::thread> ts;
    for (int t = 0; t < kMixedThreads; ++t)
        ts.emplace_back([&, t] {
            mixedThread(side, oneWriter, client, process, t, ms, counts[static_cast<size_t>(t)], arrive);
        });
    gate.allArrived();
    readyAndWait();
    const unsigned long long before = OperationFrame::runCounts().runsAgain;
    const auto t0 = std::chrono::steady_clock::now();
    gate.release();
    for (auto& t : ts) t.join();
    Mixed all;
    all.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    all.runsAgain = OperationFrame::runCounts().runsAgain - before;
    for (const Mixed& m : counts) {
        all.own.add(m.own);
        all.shared.add(m.shared);
        all.reads.add(m.reads);
        all.readTimes.add(m.readTimes);
    }
    return all;
}

void printMixed(const Mixed& m) {
    dprintf(kMeasuredFd, "%llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %.6f |%s\n", m.own.calls, m.own.busy,
            m.own.other, m.shared.calls, m.shared.busy, m.shared.other, m.reads.calls, m.reads.busy, m.reads.other,
            m.runsAgain, m.seconds, m.readTimes.text().c_str());
}

Mixed parseMixed(const std::string& line) {
    Mixed m;
    if (std::sscanf(line.c_str(), "%llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %lf", &m.own.calls, &m.own.busy,
                    &m.own.other, &m.shared.calls, &m.shared.busy, &m.shared.other, &m.reads.calls, &m.reads.busy,
                    &m.reads.other, &m.runsAgain, &m.seconds) != 11)
        die("a measured process wrote: " + line);
    const size_t bar = line.find('|');
    if (bar != std::string::npos) m.readTimes.parse(line.c_str() + bar + 1);
    return m;
}

// "mixed <side> <client> <ms> <process> <dOneWriter>"
void mixedWorker(const std::vector<std::string>& args) {
    if (args.size() != 6) _exit(2);
    platform::Settings::set("Database", "dOneWriter", args[5]);
    printMixed(mixedWork(args[1], args[5] == "1", std::stoul(args[2]), std::stoi(args[4]), std::stoi(args[3])));
}

// The client the mixed writes write to, made anew (with what a run stopped
// earlier left of it removed first); its id.
void removeMixedClient() {
    TableWrapper<APP_Client, APP_Client_t> c("Bench::mixed", nullptr);
    c.setWhere("name = N'%s'", kMixedClient);
    if (c.openCursor(nullptr) != 0) return;
    std::vector<int> ids;
    while (c.fetchCursor(true, nullptr) == 0) ids.push_back(c.getDataPtr()->id);
    c.closeCursor(nullptr);
    for (int id : ids) {
        TableWrapper<APP_ClientProp, APP_ClientProp_t> p("Bench::mixed", nullptr);
        p.setWhere("componentNameId = %d", id);
        const int rc = p.rowDelete(nullptr);
        if (rc != 0 && rc != DB_NO_DATA) die("removing the mixed writes' properties: " + std::to_string(rc));
        TableWrapper<APP_Client, APP_Client_t> d("Bench::mixed", nullptr);
        d.setWhere("id = %d", id);
        d.rowDelete(nullptr);
    }
}

unsigned long makeMixedClient() {
    removeMixedClient();
    TableWrapper<APP_Client, APP_Client_t> c("Bench::mixed", nullptr);
    APP_Client_t& r = *c.getDataPtr();
    std::snprintf(r.name, sizeof r.name, "%s", kMixedClient);
    std::snprintf(r.net_hostname, sizeof r.net_hostname, "mixed.example.com");
    std::snprintf(r.GUID, sizeof r.GUID, "bench-mixed-writers");
    check(c.rowInsert(true, nullptr), "the mixed writes' client");
    TableWrapper<APP_Client, APP_Client_t> f("Bench::mixed", nullptr);
    f.setWhere("name = N'%s'", kMixedClient);
    check(f.openCursor(nullptr), "the mixed writes' client");
    check(f.fetchCursor(true, nullptr), "the mixed writes' client");
    const unsigned long id = static_cast<unsigned long>(f.getDataPtr()->id);
    f.closeCursor(nullptr);
    return id;
}

}  // namespace

// ---- processes started to be measured ---------------------------------------

MeasuredProcess startMeasured(const std::string& work, const std::string& db) {
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) die("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        close(in[1]);
        if (dup2(in[0], STDIN_FILENO) < 0 || dup2(out[1], kMeasuredFd) < 0) _exit(126);
        setenv(kWorkEnv, work.c_str(), 1);
        setenv(kWorkerDbEnv, db.c_str(), 1);
        execl("/proc/self/exe", "db_bench", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    close(in[0]);
    MeasuredProcess p;
    p.pid = pid;
    p.out = out[0];
    p.go = in[1];
    return p;
}

void letAllGo(std::vector<MeasuredProcess>& processes) {
    for (MeasuredProcess& p : processes) {
        std::string line;
        char c = 0;
        while (read(p.out, &c, 1) == 1 && c != '\n') line += c;
        if (line != "ready") die("a measured process did not get ready: " + line + finishMeasured(p));
    }
    for (MeasuredProcess& p : processes) {
        if (write(p.go, "g", 1) != 1) die("a measured process went away");
        close(p.go);
        p.go = -1;
    }
}

std::string finishMeasured(MeasuredProcess& p) {
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(p.out, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(p.out);
    if (p.go >= 0) close(p.go);
    int status = 0;
    waitpid(p.pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("a measured process failed: " + out);
    return out;
}

void readyAndWait() {
    if (dprintf(kMeasuredFd, "ready\n") < 0) _exit(3);
    char c = 0;
    if (read(STDIN_FILENO, &c, 1) != 1) _exit(3);
}

void runMixedWrites(const std::string& dir, double seconds) {
    const bool server = krdb::configuredEngine() == krdb::Engine::PostgreSQL;
    std::string db;
    if (!server) {
        db = dir + "/appmgr-mixed-" + std::to_string(getpid()) + ".db";
        freshDatabase(db);
    }
    const int ms = static_cast<int>(seconds * 1000);
    std::printf("\nMixed writes on %s: %d threads in each process for %.0f s, each writing three times a property of its "
                "own to once the property all write (history kept), and reading the client's properties after each "
                "write; busy answers (DB_ERR_BUSY) by kind; reruns: bodies run again after a lost conflict, per 100 "
                "writes%s\n",
                server ? "PostgreSQL" : "SQLite", kMixedThreads, seconds,
                server ? "; beside the library, the careful raw client (each write one exchange under a lock of its "
                         "transaction's: the property's, or with dOneWriter 1 one all share; each read one exchange)"
                       : "");
    std::printf("%-10s %-12s %-9s %-7s %10s %8s   %-20s %-20s %-20s %8s %8s %9s %9s %7s\n", "dOneWriter", "side",
                "processes", "threads", "writes/s", "vs 1x4", "own: busy / writes", "shared: busy / wr.",
                "reads: busy / reads", "reruns", "other", "read p50", "read p99", "p99/1x4");
    std::vector<std::string> sides{"lib"};
    if (server) sides.push_back("raw");
    for (const char* oneWriter : {"0", "1"}) {
        std::vector<double> one(sides.size(), 0), oneP99(sides.size(), 0);
        for (int processes : {1, 8}) {
            for (size_t side = 0; side < sides.size(); ++side) {
                // Each line on a client of its own: one that wrote after another
                // would read and index the history its predecessor left.
                const unsigned long client = makeMixedClient();
                std::vector<MeasuredProcess> ps;
                for (int p = 0; p < processes; ++p)
                    ps.push_back(startMeasured("mixed " + sides[side] + " " + std::to_string(client) + " " +
                                                   std::to_string(ms) + " " + std::to_string(p) + " " + oneWriter,
                                               db));
                letAllGo(ps);
                Mixed all;
                double rate = 0;
                for (MeasuredProcess& p : ps) {
                    const Mixed m = parseMixed(finishMeasured(p));
                    all.own.add(m.own);
                    all.shared.add(m.shared);
                    all.reads.add(m.reads);
                    all.readTimes.add(m.readTimes);
                    all.runsAgain += m.runsAgain;
                    rate += static_cast<double>(m.own.done() + m.shared.done()) / m.seconds;
                }
                const double p99 = all.readTimes.quantileMs(0.99);
                if (processes == 1) {
                    one[side] = rate;
                    oneP99[side] = p99;
                }
                auto share = [](const Answers& a) {
                    char b[48];
                    std::snprintf(b, sizeof b, "%llu / %llu (%.1f%%)", a.busy, a.calls,
                                  a.calls ? 100.0 * static_cast<double>(a.busy) / static_cast<double>(a.calls) : 0.0);
                    return std::string(b);
                };
                const unsigned long long writes = all.own.calls + all.shared.calls;
                std::printf("%-10s %-12s %-9d %-7d %10.0f %7.2fx   %-20s %-20s %-20s %8.1f %8llu %6.2f ms %6.2f ms %6.2fx\n",
                            oneWriter, sides[side] == "raw" ? "careful raw" : "library", processes, kMixedThreads,
                            rate, rate / one[side], share(all.own).c_str(), share(all.shared).c_str(),
                            share(all.reads).c_str(),
                            writes ? 100.0 * static_cast<double>(all.runsAgain) / static_cast<double>(writes) : 0.0,
                            all.own.other + all.shared.other + all.reads.other, all.readTimes.quantileMs(0.5), p99,
                            oneP99[side] > 0 ? p99 / oneP99[side] : 0.0);
                std::fflush(stdout);
            }
        }
    }
    removeMixedClient();
    if (!server) removeDatabase(db);
}

// The measured process's entry (main, before anything else): runs the
// work its environment names, prints its counts and ends the process.
void concurrencyWorker() {
    if (const char* work = std::getenv(kWorkEnv)) {
        if (const char* db = std::getenv(kWorkerDbEnv); db && *db) krdb::setDatabasePath(db);
        std::istringstream in(work);
        std::vector<std::string> args;
        for (std::string w; in >> w;) args.push_back(w);
        if (args.empty()) _exit(2);
        if (args[0] == "mixed") mixedWorker(args);
        else if (args[0] == "scale") scaleWorker(args);
        else _exit(2);
        std::fflush(stdout);
        _exit(0);
    }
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
