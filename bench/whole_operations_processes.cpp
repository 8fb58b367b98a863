// The process table of the whole operations: the property read and
// getSimOSType from 1, 2, 4 and 8 processes (db_bench started again, each
// process measured on connections of its own), the library beside the
// careful raw client on a server. Part of db_bench; no test.
#include "WholeOperations.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "entities/clients/clientinterfacedb.h"
#include "db/layer/DBcodes.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bench {
namespace {

// One measured process's calls of op ("props": the property read; "os":
// getSimOSType) on side ("lib": the library; "raw": the careful raw
// client) for ms, after a warm-up: "<calls> <failed> <busy> <seconds>".
std::string scaleCalls(const std::string& op, const std::string& side, int ms, int process) {
    std::unique_ptr<PgRawConnection> pg;
    std::unique_ptr<CarefulReads> reads;
    std::unique_ptr<ClientInterfaceDB> clients;
    std::unique_ptr<AdaptersInterfaceDB> facade;
    std::function<unsigned(int)> call;
    const bool props = op == "props";
    if (side == "raw") {
        pg.reset(new PgRawConnection(serverConnInfo()));
        reads.reset(new CarefulReads(*pg));
        call = [&, props, process](int i) -> unsigned {
            if (props) {
                PropertySink s;
                return reads->propertyRead(kClient, s) == kProps ? 0 : 1;
            }
            return reads->osLookup(kLookupBase + (i * 7 + process) % 800) ? 0 : 1;
        };
    } else {
        clients.reset(new ClientInterfaceDB(2, ""));
        facade.reset(new AdaptersInterfaceDB);
        call = [&, props, process](int i) -> unsigned {
            std::string e;
            if (props) {
                PropertySink s;
                const unsigned rc = clients->getProperties(kClient, 0, e, &s, nullptr);
                return rc != 0 ? rc : s.n == kProps ? 0 : 1;
            }
            unsigned long os = 0;
            std::string a, b, c;
            int type = 0;
            return facade->getSimOSType(kLookupBase + (i * 7 + process) % 800, e, os, a, b, c, type, nullptr);
        };
    }
    for (int i = 0; i < 20; ++i) call(i);  // connections opened, statements prepared
    readyAndWait();
    unsigned long long calls = 0, failed = 0, busy = 0;
    const auto t0 = std::chrono::steady_clock::now(), until = t0 + std::chrono::milliseconds(ms);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        const unsigned rc = call(i);
        ++calls;
        if (rc != 0) ++failed;
        if (rc == static_cast<unsigned>(DB_ERR_BUSY)) ++busy;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    char line[128];
    std::snprintf(line, sizeof line, "%llu %llu %llu %.6f\n", calls, failed, busy, seconds);
    return line;
}

struct Scale {
    double rate = 0;  // calls per second, summed over the processes
    unsigned long long failed = 0, busy = 0;
};

// n processes running op on side at once, on the database at path (empty:
// the settings' server).
Scale scaleRun(int n, const std::string& op, const std::string& side, int ms, const std::string& path) {
    std::vector<MeasuredProcess> ps;
    for (int p = 0; p < n; ++p)
        ps.push_back(startMeasured("scale " + op + " " + side + " " + std::to_string(ms) + " " + std::to_string(p), path));
    letAllGo(ps);
    Scale s;
    for (MeasuredProcess& p : ps) {
        const std::string out = finishMeasured(p);
        unsigned long long calls = 0, failed = 0, busy = 0;
        double seconds = 0;
        if (std::sscanf(out.c_str(), "%llu %llu %llu %lf", &calls, &failed, &busy, &seconds) != 4 || seconds <= 0)
            die("a measured process wrote: " + out);
        s.rate += static_cast<double>(calls) / seconds;
        s.failed += failed;
        s.busy += busy;
    }
    return s;
}

}  // namespace

void scaleWorker(const std::vector<std::string>& args) {
    if (args.size() != 5) _exit(2);
    const std::string line = scaleCalls(args[1], args[2], std::stoi(args[3]), std::stoi(args[4]));
    if (dprintf(kMeasuredFd, "%s", line.c_str()) < 0) _exit(3);
}

void runProcesses(const std::string& dir, double seconds) {
    const bool server = krdb::configuredEngine() == krdb::Engine::PostgreSQL;
    g_onServer = server;
    const std::string path = makeDatabase(dir, 1000, 1000);
    const int ms = static_cast<int>(seconds * 1000);
    std::printf("\nProcesses on %s: calls per second summed over the processes (each %.0f s, all at once; the median "
                "of 3 runs), the library beside the careful raw client%s; gain: over one process (target at 8 for the "
                "property read: at least 0.9 of raw's gain); failed: over all runs\n",
                server ? "PostgreSQL" : "SQLite", seconds, server ? "" : " (on a server only)");
    std::printf("%-10s %12s %7s %12s %7s %7s   %12s %7s %12s %7s %7s   %s\n", "processes", "props lib", "gain",
                "props raw", "gain", "lib/raw", "os lib", "gain", "os raw", "gain", "lib/raw", "failed (busy)");
    Scale one[4], eight[4];
    for (int n : {1, 2, 4, 8}) {
        // Each cell three times, the cells by turns, the median kept: a
        // stretch of a busy machine moves one run, not the figure.
        Scale cell[4];  // props lib, props raw, os lib, os raw
        std::vector<Scale> runs[4];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                const bool raw = c % 2 == 1;
                if (raw && !server) continue;
                runs[c].push_back(scaleRun(n, c < 2 ? "props" : "os", raw ? "raw" : "lib", ms, path));
            }
        for (int c = 0; c < 4; ++c) {
            if (runs[c].empty()) continue;
            std::sort(runs[c].begin(), runs[c].end(), [](const Scale& a, const Scale& b) { return a.rate < b.rate; });
            cell[c] = runs[c][1];
            for (const Scale& s : runs[c]) {  // the failures of all three
                if (&s == &runs[c][1]) continue;
                cell[c].failed += s.failed;
                cell[c].busy += s.busy;
            }
            if (n == 1) one[c] = cell[c];
            if (n == 8) eight[c] = cell[c];
        }
        auto rate = [&](int c, char* b, size_t size) {
            if (cell[c].rate <= 0) std::snprintf(b, size, "%12s %7s", "-", "-");
            else std::snprintf(b, size, "%12.0f %6.2fx", cell[c].rate, cell[c].rate / one[c].rate);
            return b;
        };
        auto ratio = [&](int lib, char* b, size_t size) {
            if (cell[lib + 1].rate <= 0) std::snprintf(b, size, "%7s", "-");
            else std::snprintf(b, size, "%6.2fx", cell[lib].rate / cell[lib + 1].rate);
            return b;
        };
        char b[4][40], r[2][16];
        unsigned long long failed = 0, busy = 0;
        for (const Scale& s : cell) {
            failed += s.failed;
            busy += s.busy;
        }
        std::printf("%-10d %s %s %s   %s %s %s   %llu (%llu)\n", n, rate(0, b[0], sizeof b[0]),
                    rate(1, b[1], sizeof b[1]), ratio(0, r[0], sizeof r[0]), rate(2, b[2], sizeof b[2]),
                    rate(3, b[3], sizeof b[3]), ratio(2, r[1], sizeof r[1]), failed, busy);
        std::fflush(stdout);
    }
    if (server && one[0].rate > 0 && one[1].rate > 0 && eight[1].rate > 0)
        std::printf("property read at 8 processes: the library's gain over raw's %.2f (target >= 0.9)\n",
                    (eight[0].rate / one[0].rate) / (eight[1].rate / one[1].rate));
    dropDatabase(path);
}

}  // namespace bench
