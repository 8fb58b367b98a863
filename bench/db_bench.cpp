// Benchmark of the database layer against the same work written directly on
// the SQLite C API (statements prepared once, bound, stepped; the inline
// wrappers of SqliteBaseline.h), on the same database file in the same run.
// Prints one line per kind of work with both times (processor time of the
// thread), their ratio and the target ratio, then the peak memory of listing
// every row. A plain program: it is no test and has no pass or fail.
//
// When the settings name PostgreSQL ([Database] sEngine, sPgConnInfo), the
// main lines run on that database instead, beside the same statements
// written directly on libpq (PgBaseline.h: prepared once, typed
// parameters), timed by the wall clock (the server does the work), with
// the round trips per call of each side; a part whose library call fails
// there is skipped with a line naming the failure. "failover" measures the
// time from killing a primary to the first write on its promoted standby
// (bench/failover.cpp).
//
//   build/db_bench [rows] [directory] [only] [seconds]   (defaults: 100000, /tmp, all)
// With "only" (insert, point, list, proc, cursor, props, memory) the rows are
// inserted and then that one kind of work runs: for a profiler. "ops" runs
// the whole operations (bench/whole_operations.cpp) with their size table,
// thread table and call memory; "sizes", "threads" and "callmemory" the
// five operations and then that one table; "members" and "alerts" the
// member-server request and the alert detail of 2,000 entities. "lookup"
// runs the procedure lookup alone (library side, 1,000 rows per table).
// "concurrency" runs only the concurrency table (bench/concurrency.cpp);
// "processes [seconds]" the property read and getSimOSType from 1, 2, 4
// and 8 processes (each stretch 3 s unless given); "mixed [seconds]" the
// mixed writes of 4 threads in 1 and 8 processes (30 s unless given). The
// full run ends with these three. "whole" runs the whole operations' first
// table alone. Every part but failover (which makes its own
// pair) runs on the server's engine when the settings name it.
#include "db/layer/DBconnection.h"
#include "db/layer/DBschema.h"
#include "db/layer/DBtran.h"
#include "foundation/KRDBBinding.h"
#include "foundation/SprocWrapper.h"
#include "foundation/TableWrapper.h"
#include "Db/Tbl/APP_Client.h"
#include "Db/Tbl/APP_ClientProp.h"
#include "PgBaseline.h"
#include "SqliteBaseline.h"
#include "util/Settings.h"
#include "util/SettingsCatalog.h"

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

// A procedure and a cursor batch of the benchmark's own.
#define BenchClientById_COLUMNS(COL) COL(id, i) COL(name, s511) COL(status, i)
KRDB_PROCEDURE(BenchClientById, "BenchClientById", "00010001000200010000", "i")

#define BenchCursorLoop_COLUMNS(COL) COL(n, i) COL(total, b)
KRDB_CURSOR(BenchCursorLoop, "BenchCursorLoop", "i",
            "DECLARE @id int, @status int, @n int, @total bigint\n"
            "SET @n = 0 SET @total = 0\n"
            "DECLARE c CURSOR FOR SELECT TOP %d id, status FROM APP_Client ORDER BY id\n"
            "OPEN c\n"
            "FETCH NEXT FROM c INTO @id, @status\n"
            "WHILE @@FETCH_STATUS = 0\n"
            "BEGIN\n"
            "  SET @n = @n + 1\n"
            "  SET @total = @total + @id + @status\n"
            "  FETCH NEXT FROM c INTO @id, @status\n"
            "END\n"
            "CLOSE c\n"
            "DEALLOCATE c\n"
            "SELECT @n AS n, @total AS total")

namespace {

using namespace bench;

// The columns of a client row as the raw code reads them: what a caller keeps.
void readClientRow(RawStatement& st, APP_Client_t& r) {
    const krdb::ObjectDecl& d = APP_Client::declaration();
    for (int i = 0; i < d.columnCount; ++i) {
        const krdb::ColumnDecl& c = d.columns[i];
        char* f = reinterpret_cast<char*>(&r) + c.offset;
        if (c.letter == 'i') {
            *reinterpret_cast<int32_t*>(f) = st.columnInt(i);
        } else if (c.letter == 'x' || c.letter == 'b') {
            *reinterpret_cast<int64_t*>(f) = st.columnInt64(i);
        } else if (c.size > 0) {
            const char* t = st.columnText(i);
            size_t n = t ? std::min(static_cast<size_t>(st.columnBytes(i)), static_cast<size_t>(c.size - 1)) : 0;
            if (n) std::memcpy(f, t, n);
            f[n] = '\0';
        } else {
            char*& p = *reinterpret_cast<char**>(f);
            delete[] p;
            p = nullptr;
            if (const char* t = st.columnText(i)) {
                size_t n = static_cast<size_t>(st.columnBytes(i));
                p = new char[n + 1];
                std::memcpy(p, t, n + 1);
            }
        }
    }
}

std::string clientColumns(bool withIdentity) {
    const krdb::ObjectDecl& d = APP_Client::declaration();
    std::string s;
    for (int i = 0; i < d.columnCount; ++i) {
        if (!withIdentity && std::strcmp(d.columns[i].name, "id") == 0) continue;
        if (!s.empty()) s += ", ";
        s += d.columns[i].name;
    }
    return s;
}

void fillClient(APP_Client_t& r, int i) {
    std::snprintf(r.name, sizeof r.name, "client%d", i);
    std::snprintf(r.net_hostname, sizeof r.net_hostname, "host%d.example.com", i);
    std::snprintf(r.displayName, sizeof r.displayName, "Client %d", i);
    std::snprintf(r.GUID, sizeof r.GUID, "%08X-0000-0000-0000-%012d", i, i);
    r.simOperatingSystemId = i % 7;
    r.refTime = 1700000000 + i;
    r.status = i % 3;
    r.releaseId = 16;
    r.krdPort = 8400;
    r.evtmgrPort = 8401;
}

// Statement of the raw insert: every column but the identity, bound in order.
void rawInsertClient(RawStatement& st, int i) {
    char name[64], host[64], display[64], guid[64];
    std::snprintf(name, sizeof name, "client%d", i);
    std::snprintf(host, sizeof host, "host%d.example.com", i);
    std::snprintf(display, sizeof display, "Client %d", i);
    std::snprintf(guid, sizeof guid, "%08X-0000-0000-0000-%012d", i, i);
    const krdb::ObjectDecl& d = APP_Client::declaration();
    int idx = 0;
    for (int c = 0; c < d.columnCount; ++c) {
        const char* n = d.columns[c].name;
        if (std::strcmp(n, "id") == 0) continue;
        ++idx;
        if (!std::strcmp(n, "name")) st.bindText(idx, name);
        else if (!std::strcmp(n, "net_hostname")) st.bindText(idx, host);
        else if (!std::strcmp(n, "displayName")) st.bindText(idx, display);
        else if (!std::strcmp(n, "GUID")) st.bindText(idx, guid);
        else if (!std::strcmp(n, "clientDescription")) st.bindNull(idx);
        else if (d.columns[c].isText()) st.bindStaticText(idx, "", 0);
        else if (!std::strcmp(n, "simOperatingSystemId")) st.bindInt(idx, i % 7);
        else if (!std::strcmp(n, "refTime")) st.bindInt64(idx, 1700000000 + i);
        else if (!std::strcmp(n, "status")) st.bindInt(idx, i % 3);
        else if (!std::strcmp(n, "releaseId")) st.bindInt(idx, 16);
        else if (!std::strcmp(n, "krdPort")) st.bindInt(idx, 8400);
        else if (!std::strcmp(n, "evtmgrPort")) st.bindInt(idx, 8401);
        else st.bindInt(idx, 0);
    }
    if (!st.stepDone()) die("raw insert failed");
    st.reset();
}

}  // namespace

namespace bench {

struct Line {
    std::string work;
    double lib;
    double raw;
    const char* target;
};

std::vector<Line> g_lines;

void report(const std::string& work, double lib, double raw, const char* target, double libTrips, double rawTrips,
            double careful, double carefulTrips) {
    g_lines.push_back({work, lib, raw, target});
    if (g_onServer && careful > 0)
        std::printf("%-62s %10.1f ms %10.1f ms %7.2fx %10.1f ms %7.2fx   %-9s %9.2f %9.2f %9.4f\n", work.c_str(),
                    lib * 1e3, raw * 1e3, lib / raw, careful * 1e3, lib / careful, target, libTrips, rawTrips,
                    carefulTrips);
    else if (g_onServer)
        std::printf("%-62s %10.1f ms %10.1f ms %7.2fx %13s %8s   %-9s %9.2f %9.2f %9s\n", work.c_str(), lib * 1e3,
                    raw * 1e3, lib / raw, "-", "-", target, libTrips, rawTrips, "-");
    else
        std::printf("%-62s %10.1f ms %10.1f ms %7.2fx   %s\n", work.c_str(), lib * 1e3, raw * 1e3, lib / raw, target);
    std::fflush(stdout);
}

void reportHeader(const char* rawSide) {
    if (g_onServer)
        std::printf("%-62s %13s %13s %8s %13s %8s   %-9s %9s %9s %9s\n", "work", "library", rawSide, "ratio",
                    "careful raw", "ratio", "target", "trips lib", "trips raw", "trips care");
    else
        std::printf("%-62s %13s %13s %8s   %s\n", "work", "library", rawSide, "ratio", "target");
}

long statusKb(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    size_t n = std::strlen(field);
    while (std::getline(f, line))
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
    return -1;
}

// Runs a program (no shell) with its output dropped; its exit status or -1.
int runQuietly(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

long residentKb() { return statusKb("VmRSS:"); }

long peakGrowthKb(const std::function<void()>& f) {
    int fds[2];
    if (pipe(fds) != 0) die("pipe");
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        malloc_trim(0);
        { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets the peak to the present size
        long base = statusKb("VmRSS:");
        try {
            f();
        } catch (const Refused& e) {
            std::fprintf(stderr, "db_bench: %s\n", e.what());
            _exit(1);
        }
        long peak = statusKb("VmHWM:") - base;
        if (write(fds[1], &peak, sizeof peak) != sizeof peak) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    long peak = -1;
    if (read(fds[0], &peak, sizeof peak) != sizeof peak) peak = -1;
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    return peak;
}

}  // namespace bench

namespace {

using namespace bench;

// A client row read from a server result, as readClientRow reads one from a statement.
void readClientRow(const PgResult& res, int row, APP_Client_t& r) {
    const krdb::ObjectDecl& d = APP_Client::declaration();
    for (int i = 0; i < d.columnCount; ++i) {
        const krdb::ColumnDecl& c = d.columns[i];
        char* f = reinterpret_cast<char*>(&r) + c.offset;
        const bool null = res.isNull(row, i);
        if (c.letter == 'i') {
            *reinterpret_cast<int32_t*>(f) = static_cast<int32_t>(res.int64(row, i));
        } else if (c.letter == 'x' || c.letter == 'b') {
            *reinterpret_cast<int64_t*>(f) = res.int64(row, i);
        } else if (c.size > 0) {
            size_t n = null ? 0 : std::min(static_cast<size_t>(res.length(row, i)), static_cast<size_t>(c.size - 1));
            if (n) std::memcpy(f, res.text(row, i), n);
            f[n] = '\0';
        } else {
            char*& p = *reinterpret_cast<char**>(f);
            delete[] p;
            p = nullptr;
            if (!null) {
                size_t n = static_cast<size_t>(res.length(row, i));
                p = new char[n + 1];
                std::memcpy(p, res.text(row, i), n + 1);
            }
        }
    }
}

// The raw insert's parameters on the server: every column but the identity, in order.
void clientParams(PgParams& p, int i) {
    const krdb::ObjectDecl& d = APP_Client::declaration();
    p.clear();
    for (int c = 0; c < d.columnCount; ++c) {
        const char* n = d.columns[c].name;
        if (std::strcmp(n, "id") == 0) continue;
        if (!std::strcmp(n, "name")) p.add("client" + std::to_string(i));
        else if (!std::strcmp(n, "net_hostname")) p.add("host" + std::to_string(i) + ".example.com");
        else if (!std::strcmp(n, "displayName")) p.add("Client " + std::to_string(i));
        else if (!std::strcmp(n, "GUID")) {
            char guid[64];
            std::snprintf(guid, sizeof guid, "%08X-0000-0000-0000-%012d", i, i);
            p.add(std::string(guid));
        } else if (!std::strcmp(n, "clientDescription")) p.null();
        else if (d.columns[c].isText()) p.add(std::string());
        else if (!std::strcmp(n, "simOperatingSystemId")) p.add(i % 7);
        else if (!std::strcmp(n, "refTime")) p.add(1700000000LL + i);
        else if (!std::strcmp(n, "status")) p.add(i % 3);
        else if (!std::strcmp(n, "releaseId")) p.add(16);
        else if (!std::strcmp(n, "krdPort")) p.add(8400);
        else if (!std::strcmp(n, "evtmgrPort")) p.add(8401);
        else p.add(0);
    }
}

void rawInsertClient(PgRawConnection& pg, PgParams& p, int i) {
    clientParams(p, i);
    pg.run("ins", p);
}

std::string placeholders(int n, bool server) {
    std::string q;
    for (int i = 1; i <= n; ++i) q += (i > 1 ? ", " : "") + (server ? "$" + std::to_string(i) : std::string("?"));
    return q;
}

// Peak memory of listing every row on a server, measured in a process
// started for it (db_bench again, with kMemoryEnv set to "lib <rows>" or
// "raw <rows>"): a forked child would share the parent's server
// connections, so this one opens its own. It lists once (the connection,
// its statements and the library's caches made), gives freed memory back,
// then prints the growth of its peak resident set over a second listing.
constexpr const char* kMemoryEnv = "APPMGR_BENCH_MEMORY";

void listWithLibrary(int listed) {
    TableWrapper<APP_Client, APP_Client_t> w("Bench::list", nullptr);
    check(w.openCursor(nullptr), "open");
    int n = 0;
    while (w.fetchCursor(true, nullptr) == 0) ++n;
    if (n != listed) die("library list saw " + std::to_string(n) + " rows");
}

void listWithLibpq(PgRawConnection& pg, int listed) {
    APP_Client_t r{};
    PgResult res = pg.query("SELECT " + clientColumns(true) + " FROM APP_Client");
    int n = 0;
    for (; n < res.rows(); ++n) readClientRow(res, n, r);
    delete[] r.clientDescription;
    if (n != listed) die("raw list saw " + std::to_string(n) + " rows");
}

void memoryWorker() {
    const char* what = std::getenv(kMemoryEnv);
    if (!what) return;
    char side[8] = {};
    int listed = 0;
    if (std::sscanf(what, "%7s %d", side, &listed) != 2) _exit(2);
    std::unique_ptr<PgRawConnection> pg;
    std::function<void()> list = [&] { listWithLibrary(listed); };
    if (std::strcmp(side, "raw") == 0) {
        std::string conninfo;
        platform::Settings::getString(platform::settings::kPgConnInfo, conninfo);
        pg.reset(new PgRawConnection(conninfo));
        list = [&] { listWithLibpq(*pg, listed); };
    }
    try {
        list();
        malloc_trim(0);
        { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets the peak to the present size
        const long base = residentKb();
        list();
        std::printf("%ld\n", statusKb("VmHWM:") - base);
    } catch (const Refused& e) {
        std::fprintf(stderr, "db_bench: %s\n", e.what());
        _exit(1);
    }
    std::fflush(stdout);
    _exit(0);
}

// Starts db_bench again as the memory worker for side; its figure in kB (-1
// when it failed).
long peakGrowthInOwnProcessKb(const char* side, int listed) {
    int fds[2];
    if (pipe(fds) != 0) die("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        setenv(kMemoryEnv, (std::string(side) + " " + std::to_string(listed)).c_str(), 1);
        execl("/proc/self/exe", "db_bench", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buf[64] = {};
    ssize_t got = 0, r = 0;
    while (got < static_cast<ssize_t>(sizeof buf) - 1 && (r = read(fds[0], buf + got, sizeof buf - 1 - got)) > 0) got += r;
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0 || got == 0) return -1;
    return std::atol(buf);
}

// Runs one part of the benchmark; on a server a part whose library call
// failed is skipped with a line naming the failure.
void part(const char* name, const std::function<void()>& f) {
    try {
        f();
    } catch (const Refused& e) {
        if (!g_onServer) die(e.what());
        std::printf("%-62s skipped on PostgreSQL: %s\n", name, e.what());
        std::fflush(stdout);
    }
}

}  // namespace

namespace {

const char kUsage[] =
    "usage: db_bench [rows] [dir] [only] [seconds]\n"
    "  rows     rows of the large tables, a whole number above 0 (default 100000)\n"
    "  dir      where the database file goes (default /tmp)\n"
    "  only     one part alone (the parts: bench/README.md)\n"
    "  seconds  the stretch of the parts processes and mixed\n";

// The rows argument: a whole number above 0 (a part divides by it), else
// the usage on stderr and exit 2.
int rowsArgument(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        std::exit(0);
    }
    if (argc < 2) return 100000;
    char* end = nullptr;
    errno = 0;
    const long rows = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || errno != 0 || rows <= 0 || rows > 100000000) {
        std::fprintf(stderr, "db_bench: rows: %s is no whole number from 1 to 100000000\n%s", argv[1], kUsage);
        std::exit(2);
    }
    return static_cast<int>(rows);
}

}  // namespace

int main(int argc, char** argv) {
    bench::concurrencyWorker();
    memoryWorker();
    const int rows = rowsArgument(argc, argv);
    const std::string dir = argc > 2 ? argv[2] : "/tmp";
    const std::string only = argc > 3 ? argv[3] : "";
    auto runs = [&](const char* what) { return only.empty() || only == what; };
    // The process table's seconds per measured stretch, the mixed writes' seconds.
    const double processSeconds = argc > 4 && only == "processes" ? std::atof(argv[4]) : 3;
    const double mixedSeconds = argc > 4 && only == "mixed" ? std::atof(argv[4]) : 30;
    if (processSeconds <= 0 || mixedSeconds <= 0) die("the seconds must be more than 0");
    if (only == "concurrency") {
        bench::runConcurrency(dir);
        return 0;
    }
    if (only == "processes") {
        bench::runProcesses(dir, processSeconds);
        return 0;
    }
    if (only == "mixed") {
        bench::runMixedWrites(dir, mixedSeconds);
        return 0;
    }
    if (only == "move") {
        bench::runMove(dir, rows, argv[0]);
        return 0;
    }
    if (only == "failover") {
        bench::runFailover();
        return 0;
    }
    // On the server the settings name (a database manage_config_db made
    // there, which the rows added here leave as they found it), else on a
    // fresh SQLite file in dir.
    const bool server = krdb::configuredEngine() == krdb::Engine::PostgreSQL;
    g_onServer = server;
    const std::string path = server ? std::string() : dir + "/appmgr-bench-" + std::to_string(getpid()) + ".db";
    const int points = 10000, calls = 10000, loopRows = std::min(10000, rows), props = 1000;
    std::string err;
    if (!server) {
        std::remove(path.c_str());
        krdb::setDatabasePath(path);
        if (!krdb::createDatabase(path, err)) die(err);
    }
    if (!krdb::defineProcedure("BenchClientById", "@clientId int",
                               "SELECT id, name, status FROM APP_Client WHERE id = @clientId", err))
        die(err);
    std::unique_ptr<RawConnection> lite;
    std::unique_ptr<PgRawConnection> pg;
    if (server) {
        // What a run stopped in a later part left behind, before this part
        // draws ids that may be theirs.
        bench::removeOperationRows();
        bench::removeMemberServerRows();
        bench::removeAlertDetailRows();
        std::string conninfo;
        platform::Settings::getString(platform::settings::kPgConnInfo, conninfo);
        pg.reset(new PgRawConnection(conninfo));
    } else {
        lite.reset(new RawConnection(path));
    }
    auto exec = [&](const std::string& sql) { server ? pg->exec(sql) : lite->exec(sql); };
    const std::string cols = clientColumns(true);
    // The database holds seed clients (and, on a server, whatever else is
    // there); the library's rows follow them.
    auto scalar = [&](const char* sql) {
        if (server) return static_cast<int>(pg->query(sql).int64(0, 0));
        RawStatement st = lite->prepare(sql);
        long long v = st.stepRow() ? st.columnInt64(0) : 0;
        st.finalize();
        return static_cast<int>(v);
    };
    const int base = scalar("SELECT COALESCE(MAX(id), 0) FROM APP_Client");
    const int listed = rows + scalar("SELECT COUNT(*) FROM APP_Client");
    // The library's rows' first id: base + 1 on a fresh file; on a server
    // wherever the identity's sequence stands (an earlier run drew from it).
    int first = base + 1;
    auto pointId = [&](int k) { return first + (k * 7919) % rows; };
    auto propRows = "DELETE FROM APP_ClientProp WHERE componentNameId IN (1, 2) AND created IN (1000, 2000)";
    if (server) exec(propRows);  // what a run that was stopped left behind

    if (server)
        std::printf("On PostgreSQL: wall time of each run (best of 3), the raw sides on libpq: the library's statements "
                    "one exchange each, and a careful client (one exchange where one suffices; where it runs, the target is against "
                    "it); round trips per call of each side\n");
    reportHeader(server ? "raw lib shape" : "raw SQLite");

    // 1. Bulk insert in one transaction: the library's rows get ids 1..rows,
    // the raw rows the next ones, which are removed again afterwards.
    part("rowInsert", [&] {
        double lib = seconds([&] {
            DBtran t;
            check(t.startTran(), "start");
            TableWrapper<APP_Client, APP_Client_t> w("Bench::insert", &t);
            for (int i = 1; i <= rows; ++i) {
                fillClient(*w.getDataPtr(), i);
                check(w.rowInsert(true, nullptr), "rowInsert");
            }
            check(t.commitTran(), "commit");
        });
        const double lt = lastTrips();
        first = scalar(("SELECT COALESCE(MIN(id), 0) FROM APP_Client WHERE id > " + std::to_string(base)).c_str());
        const int n = APP_Client::declaration().columnCount - 1;
        double rw = seconds([&] {
            if (server) {
                pg->exec("BEGIN");
                pg->prepare("ins", "INSERT INTO APP_Client (" + clientColumns(false) + ") VALUES (" +
                                       placeholders(n, true) + ")");
                PgParams p;
                for (int i = 1; i <= rows; ++i) rawInsertClient(*pg, p, base + rows + i);
                pg->deallocate("ins");
                pg->exec("COMMIT");
                return;
            }
            lite->exec("BEGIN IMMEDIATE");
            RawStatement st =
                lite->prepare("INSERT INTO APP_Client (" + clientColumns(false) + ") VALUES (" + placeholders(n, false) + ")");
            for (int i = 1; i <= rows; ++i) rawInsertClient(st, base + rows + i);
            st.finalize();
            lite->exec("COMMIT");
        });
        const double rt = lastTrips();
        // A careful client sends the same rows through COPY: one statement,
        // so no transaction of its own, and two exchanges for any number.
        double care = 0;
        if (server) care = seconds([&] {
            std::string data;
            PgParams p;
            for (int i = 1; i <= rows; ++i) {
                clientParams(p, base + 2 * rows + i);
                p.appendCopyRow(data);
            }
            pg->copyIn("COPY APP_Client (" + clientColumns(false) + ") FROM STDIN", data);
        });
        report(std::to_string(rows) + " rowInsert in one transaction", lib, rw, "<= 1.5x", lt / rows, rt / rows, care,
               lastTrips() / rows);
        exec("DELETE FROM APP_Client WHERE id >= " + std::to_string(first + rows));
    });

    // 2. Point reads by key, no transaction.
    if (runs("point")) part("point reads", [&] {
        double lib = best([&] {
            TableWrapper<APP_Client, APP_Client_t> w("Bench::point", nullptr);
            for (int k = 0; k < points; ++k) {
                w.setWhere("id = %d", pointId(k));
                check(w.openCursor(nullptr), "open");
                check(w.fetchCursor(true, nullptr), "fetch");
                w.closeCursor(nullptr);
            }
        });
        const double lt = lastTrips();
        double rw = best([&] {
            APP_Client_t r{};
            if (server) {
                pg->prepare("pt", "SELECT " + cols + " FROM APP_Client WHERE id = $1", {kPgInt4});
                PgParams p;
                for (int k = 0; k < points; ++k) {
                    p.clear();
                    PgResult res = pg->run("pt", p.add(pointId(k)));
                    if (res.rows() != 1) die("raw point read");
                    readClientRow(res, 0, r);
                }
                pg->deallocate("pt");
            } else {
                RawStatement st = lite->prepare("SELECT " + cols + " FROM APP_Client WHERE id = ?");
                for (int k = 0; k < points; ++k) {
                    st.bindInt(1, pointId(k));
                    if (!st.stepRow()) die("raw point read");
                    readClientRow(st, r);
                    st.reset();
                }
                st.finalize();
            }
            delete[] r.clientDescription;
        });
        report(std::to_string(points) + " point reads (setWhere id = %d, open, fetch)", lib, rw, "<= 1.3x",
               lt / points, lastTrips() / points);
    });

    // 3. List every row.
    auto libList = [&] { listWithLibrary(listed); };
    auto rawList = [&] {
        if (server) return listWithLibpq(*pg, listed);
        APP_Client_t r{};
        int n = 0;
        RawStatement st = lite->prepare("SELECT " + cols + " FROM APP_Client");
        while (st.stepRow()) {
            readClientRow(st, r);
            ++n;
        }
        st.finalize();
        delete[] r.clientDescription;
        if (n != listed) die("raw list saw " + std::to_string(n) + " rows");
    };
    if (runs("list")) part("list", [&] {
        double lib = best(libList);
        const double lt = lastTrips();
        double rw = best(rawList);
        report("list all " + std::to_string(rows) + " rows (open + fetch loop)", lib, rw, "<= 1.3x", lt, lastTrips());
    });

    // 4. Procedure calls, both parameter paths.
    if (runs("proc")) part("procedure calls", [&] {
        auto libProc = [&](int newBase) {
            DBtable::b_newDBBase = newBase;
            double s = best([&] {
                for (int k = 0; k < calls; ++k) {
                    SprocWrapper<BenchClientById, BenchClientById_t> p("Bench::proc", nullptr);
                    p.getCursor()->setValues(pointId(k));
                    check(p.openCursor(nullptr), "proc open");
                    check(p.fetchCursor(true, nullptr), "proc fetch");
                    p.closeCursor(nullptr);
                }
            });
            DBtable::b_newDBBase = 1;
            return s;
        };
        auto rawProc = [&] {
            return best([&] {
                BenchClientById_t r{};
                if (server) {
                    pg->prepare("pc", "SELECT id, name, status FROM APP_Client WHERE id = $1", {kPgInt4});
                    PgParams p;
                    for (int k = 0; k < calls; ++k) {
                        p.clear();
                        PgResult res = pg->run("pc", p.add(pointId(k)));
                        if (res.rows() != 1) die("raw procedure read");
                        r.id = static_cast<int>(res.int64(0, 0));
                        std::snprintf(r.name, sizeof r.name, "%s", res.text(0, 1));
                        r.status = static_cast<int>(res.int64(0, 2));
                    }
                    pg->deallocate("pc");
                    return;
                }
                RawStatement st = lite->prepare("SELECT id, name, status FROM APP_Client WHERE id = ?");
                for (int k = 0; k < calls; ++k) {
                    st.bindInt(1, pointId(k));
                    if (!st.stepRow()) die("raw procedure read");
                    r.id = st.columnInt(0);
                    std::snprintf(r.name, sizeof r.name, "%s", st.columnText(1));
                    r.status = st.columnInt(2);
                    st.reset();
                }
                st.finalize();
            });
        };
        double lib = libProc(1);
        const double lt = lastTrips();
        double rw = rawProc();
        const double rt = lastTrips();
        report(std::to_string(calls) + " procedure calls, typed inputs", lib, rw, "<= 1.3x", lt / calls, rt / calls);
        lib = libProc(0);
        report(std::to_string(calls) + " procedure calls, values clause", lib, rw, "<= 1.3x", lastTrips() / calls,
               rt / calls);
    });

    // 5. A cursor batch walking rows with a server cursor.
    if (runs("cursor")) part("cursor batch", [&] {
        double lib = best([&] {
            CursorWrapper<BenchCursorLoop, BenchCursorLoop_t> c("Bench::cursor", nullptr, CURSOR);
            c.getCursor()->setValues(loopRows);
            check(c.openCursor(nullptr), "cursor open");
            check(c.fetchCursor(true, nullptr), "cursor fetch");
            if (c.getDataPtr()->n != loopRows) die("cursor loop saw " + std::to_string(c.getDataPtr()->n) + " rows");
            c.closeCursor(nullptr);
        });
        const double lt = lastTrips();
        double rw = best([&] {
            int n = 0;
            long long total = 0;
            if (server) {
                pg->prepare("cl", "SELECT id, status FROM APP_Client ORDER BY id LIMIT $1", {kPgInt8});
                PgParams p;
                PgResult res = pg->run("cl", p.add(loopRows));
                for (; n < res.rows(); ++n) total += res.int64(n, 0) + res.int64(n, 1);
                pg->deallocate("cl");
            } else {
                RawStatement st = lite->prepare("SELECT id, status FROM APP_Client ORDER BY id LIMIT ?");
                st.bindInt(1, loopRows);
                while (st.stepRow()) {
                    ++n;
                    total += st.columnInt64(0) + st.columnInt64(1);
                }
                st.finalize();
            }
            if (n != loopRows) die("raw cursor loop");
        });
        report("cursor batch, server-cursor loop over " + std::to_string(loopRows) + " rows", lib, rw, "<= 3x", lt,
               lastTrips());
    });

    // 6. Versioned write of 1,000 properties: the current version of each is
    // marked modified, then the new one is inserted (run twice: create, then
    // a new version of every property).
    if (runs("props")) part("versioned property write", [&] {
        auto libVersioned = [&](int client, long long stamp) {
            DBtran t;
            check(t.startTran(), "start");
            TableWrapper<APP_ClientProp, APP_ClientProp_t> w("Bench::props", &t);
            for (int p = 0; p < props; ++p) {
                w.setWhere("componentNameId = %d AND attrName = N'%s%d' AND modified = 0", client, "prop", p);
                int rc = w.rowUpdate("modified = %lld", stamp);
                if (rc != 0 && rc != 100) check(rc, "rowUpdate");
                APP_ClientProp_t& r = *w.getDataPtr();
                r.componentNameId = client;
                std::snprintf(r.attrName, sizeof r.attrName, "prop%d", p);
                r.attrType = 1;
                std::snprintf(r.attrVal, sizeof r.attrVal, "value %d at %lld", p, stamp);
                r.created = stamp;
                r.modified = 0;
                check(w.rowInsert(true, nullptr), "rowInsert");
            }
            check(t.commitTran(), "commit");
        };
        const char* up = "UPDATE APP_ClientProp SET modified = ? WHERE componentNameId = ? AND attrName = ? AND modified = 0";
        const char* ins = "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified, "
                          "ccpId) VALUES (?, ?, ?, ?, ?, 0, 0)";
        auto numbered = [](std::string s) {
            int k = 0;
            for (size_t i; (i = s.find('?')) != std::string::npos;) s.replace(i, 1, "$" + std::to_string(++k));
            return s;
        };
        auto rawVersioned = [&](int client, long long stamp) {
            char name[64], val[128];
            if (server) {
                pg->exec("BEGIN");
                pg->prepare("ps_up", numbered(up), {kPgInt8, kPgInt4, kPgText});
                pg->prepare("ps_in", numbered(ins), {kPgInt4, kPgText, kPgInt4, kPgText, kPgInt8});
                PgParams p;
                for (int k = 0; k < props; ++k) {
                    std::snprintf(name, sizeof name, "prop%d", k);
                    std::snprintf(val, sizeof val, "value %d at %lld", k, stamp);
                    p.clear();
                    pg->run("ps_up", p.add(stamp).add(client).add(std::string(name)));
                    p.clear();
                    pg->run("ps_in", p.add(client).add(std::string(name)).add(1).add(std::string(val)).add(stamp));
                }
                pg->deallocate("ps_up");
                pg->deallocate("ps_in");
                pg->exec("COMMIT");
                return;
            }
            lite->exec("BEGIN IMMEDIATE");
            RawStatement u = lite->prepare(up);
            RawStatement i = lite->prepare(ins);
            for (int k = 0; k < props; ++k) {
                std::snprintf(name, sizeof name, "prop%d", k);
                std::snprintf(val, sizeof val, "value %d at %lld", k, stamp);
                u.bindInt64(1, stamp);
                u.bindInt(2, client);
                u.bindText(3, name);
                if (!u.stepDone()) die("raw update");
                u.reset();
                i.bindInt(1, client);
                i.bindText(2, name);
                i.bindInt(3, 1);
                i.bindText(4, val);
                i.bindInt64(5, stamp);
                if (!i.stepDone()) die("raw insert");
                i.reset();
            }
            u.finalize();
            i.finalize();
            lite->exec("COMMIT");
        };
        double lib = seconds([&] {
            libVersioned(1, 1000);
            libVersioned(1, 2000);
        });
        const double lt = lastTrips();
        // Each side starts from an empty table (on a server: from none of these rows).
        exec(server ? propRows : "DELETE FROM APP_ClientProp");
        double rw = seconds([&] {
            rawVersioned(2, 1000);
            rawVersioned(2, 2000);
        });
        report(std::to_string(props) + "-property versioned write, twice", lib, rw, "-", lt / (2 * props),
               lastTrips() / (2 * props));
        if (server) exec(propRows);
    });

    // 7. Peak memory while listing every row, each side in a process of its
    // own: a forked child here, on a server one started again (a forked one
    // would share the parent's server connections).
    if (runs("memory")) {
        const long libKb = server ? peakGrowthInOwnProcessKb("lib", listed) : peakGrowthKb(libList);
        const long rawKb = server ? peakGrowthInOwnProcessKb("raw", listed) : peakGrowthKb(rawList);
        if (server && (libKb < 0 || rawKb < 0)) {
            std::printf("%-62s skipped on PostgreSQL: a measuring process failed\n", "peak memory growth listing every row");
        } else {
            std::printf("%-62s %10.1f MB %10.1f MB %+7.1f MB  %s\n",
                        ("peak memory growth listing " + std::to_string(rows) + " rows").c_str(), libKb / 1024.0,
                        rawKb / 1024.0, (libKb - rawKb) / 1024.0, "within +10 MB");
        }
    }

    if (server) {
        exec("DELETE FROM APP_Client WHERE id > " + std::to_string(base));
        pg.reset();
    } else {
        lite.reset();
        removeDatabase(path);
    }

    // 8. Member servers, the alert detail and the whole operations fill
    // their rows through the baseline of the engine they run on.
    const bool ops = only.empty() || only == "ops" || only == "sizes" || only == "threads" || only == "callmemory" ||
                     only == "lookup" || only == "whole" || only == "relay";
    if (runs("members")) bench::runMemberServers(dir);
    if (runs("alerts")) bench::runAlertDetail(dir);
    if (ops) part("whole operations", [&] { bench::runWholeOperations(dir, only); });
    if (only.empty() && server) bench::runMove(dir, rows, argv[0]);
    if (only.empty()) bench::runConcurrency(dir);
    if (only.empty()) bench::runProcesses(dir, processSeconds);
    if (only.empty()) bench::runMixedWrites(dir, mixedSeconds);
    if (only.empty() && bench::failoverPairConfigured()) bench::runFailover();
    return 0;
}
