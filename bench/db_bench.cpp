// Benchmark of the database layer against the same work written directly on
// the SQLite C API (statements prepared once, bound, stepped; the inline
// wrappers of SqliteBaseline.h), on the same database file in the same run.
// Prints one line per kind of work with both times (processor time of the
// thread), their ratio and the target ratio, then the peak memory of listing
// every row. A plain program: it is no test and has no pass or fail.
//
//   build/db_bench [rows] [directory] [only]   (defaults: 100000, /tmp, all)
// With "only" (insert, point, list, proc, cursor, props, memory) the rows are
// inserted and then that one kind of work runs: for a profiler. "ops" runs
// the whole operations (bench/whole_operations.cpp) with their size table,
// thread table and call memory; "sizes", "threads" and "callmemory" the
// five operations and then that one table; "members" and "alerts" the
// member-server request and the alert detail of 2,000 entities.
// "concurrency" runs only the concurrency table (bench/concurrency.cpp),
// the one part that also runs on the server's engine when the settings
// name it; the full run ends with it (on SQLite).
#include "db/DBconnection.h"
#include "db/DBschema.h"
#include "db/DBtran.h"
#include "foundation/KRDBBinding.h"
#include "foundation/SprocWrapper.h"
#include "foundation/TableWrapper.h"
#include "Db/Tbl/APP_Client.h"
#include "Db/Tbl/APP_ClientProp.h"
#include "SqliteBaseline.h"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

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

void report(const std::string& work, double lib, double raw, const char* target) {
    g_lines.push_back({work, lib, raw, target});
    std::printf("%-62s %10.1f ms %10.1f ms %7.2fx   %s\n", work.c_str(), lib * 1e3, raw * 1e3, lib / raw, target);
    std::fflush(stdout);
}

long statusKb(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    size_t n = std::strlen(field);
    while (std::getline(f, line))
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
    return -1;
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
        f();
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

int main(int argc, char** argv) {
    bench::concurrencyWorker();
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::string dir = argc > 2 ? argv[2] : "/tmp";
    const std::string only = argc > 3 ? argv[3] : "";
    auto runs = [&](const char* what) { return only.empty() || only == what; };
    if (only == "concurrency") {
        bench::runConcurrency(dir);
        return 0;
    }
    const std::string path = dir + "/appmgr-bench-" + std::to_string(getpid()) + ".db";
    const int points = 10000, calls = 10000, loopRows = std::min(10000, rows), props = 1000;
    std::remove(path.c_str());
    krdb::setDatabasePath(path);
    std::string err;
    if (!krdb::createDatabase(path, err)) die(err);
    if (!krdb::defineProcedure("BenchClientById", "@clientId int",
                               "SELECT id, name, status FROM APP_Client WHERE id = @clientId", err))
        die(err);
    RawConnection raw(path);
    const std::string cols = clientColumns(true);
    // The fresh database holds seed clients; the library's rows follow them.
    auto scalar = [&](const char* sql) {
        RawStatement st = raw.prepare(sql);
        long long v = st.stepRow() ? st.columnInt64(0) : 0;
        st.finalize();
        return static_cast<int>(v);
    };
    const int base = scalar("SELECT IFNULL(MAX(id), 0) FROM APP_Client");
    const int listed = rows + scalar("SELECT COUNT(*) FROM APP_Client");
    auto pointId = [&](int k) { return base + 1 + (k * 7919) % rows; };

    std::printf("%-62s %13s %13s %8s   %s\n", "work", "library", "raw SQLite", "ratio", "target");

    // 1. Bulk insert in one transaction: the library's rows get ids 1..rows,
    // the raw rows the next ones, which are removed again afterwards.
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
    double rw = seconds([&] {
        raw.exec("BEGIN IMMEDIATE");
        RawStatement st = raw.prepare("INSERT INTO APP_Client (" + clientColumns(false) + ") VALUES (" +
                                       [] {
                                           std::string q;
                                           for (int i = 1; i < APP_Client::declaration().columnCount; ++i)
                                               q += i > 1 ? ", ?" : "?";
                                           return q;
                                       }() + ")");
        for (int i = 1; i <= rows; ++i) rawInsertClient(st, base + rows + i);
        st.finalize();
        raw.exec("COMMIT");
    });
    report(std::to_string(rows) + " rowInsert in one transaction", lib, rw, "<= 1.5x");
    raw.exec("DELETE FROM APP_Client WHERE id > " + std::to_string(base + rows));

    // 2. Point reads by key, no transaction.
    if (runs("point")) {
        lib = best([&] {
            TableWrapper<APP_Client, APP_Client_t> w("Bench::point", nullptr);
            for (int k = 0; k < points; ++k) {
                w.setWhere("id = %d", pointId(k));
                check(w.openCursor(nullptr), "open");
                check(w.fetchCursor(true, nullptr), "fetch");
                w.closeCursor(nullptr);
            }
        });
        rw = best([&] {
            RawStatement st = raw.prepare("SELECT " + cols + " FROM APP_Client WHERE id = ?");
            APP_Client_t r{};
            for (int k = 0; k < points; ++k) {
                st.bindInt(1, pointId(k));
                if (!st.stepRow()) die("raw point read");
                readClientRow(st, r);
                st.reset();
            }
            st.finalize();
            delete[] r.clientDescription;
        });
        report(std::to_string(points) + " point reads (setWhere id = %d, open, fetch)", lib, rw, "<= 1.3x");
    }

    // 3. List every row.
    auto libList = [&] {
        TableWrapper<APP_Client, APP_Client_t> w("Bench::list", nullptr);
        check(w.openCursor(nullptr), "open");
        int n = 0;
        while (w.fetchCursor(true, nullptr) == 0) ++n;
        if (n != listed) die("library list saw " + std::to_string(n) + " rows");
    };
    auto rawList = [&] {
        RawStatement st = raw.prepare("SELECT " + cols + " FROM APP_Client");
        APP_Client_t r{};
        int n = 0;
        while (st.stepRow()) {
            readClientRow(st, r);
            ++n;
        }
        st.finalize();
        delete[] r.clientDescription;
        if (n != listed) die("raw list saw " + std::to_string(n) + " rows");
    };
    if (runs("list")) {
        lib = best(libList);
        rw = best(rawList);
        report("list all " + std::to_string(rows) + " rows (open + fetch loop)", lib, rw, "<= 1.3x");
    }

    // 4. Procedure calls, both parameter paths.
    if (runs("proc")) {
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
                RawStatement st = raw.prepare("SELECT id, name, status FROM APP_Client WHERE id = ?");
                BenchClientById_t r{};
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
        lib = libProc(1);
        rw = rawProc();
        report(std::to_string(calls) + " procedure calls, typed inputs", lib, rw, "<= 1.3x");
        lib = libProc(0);
        report(std::to_string(calls) + " procedure calls, values clause", lib, rw, "<= 1.3x");
    }

    // 5. A cursor batch walking rows with a server cursor.
    if (runs("cursor")) {
        lib = best([&] {
            CursorWrapper<BenchCursorLoop, BenchCursorLoop_t> c("Bench::cursor", nullptr, CURSOR);
            c.getCursor()->setValues(loopRows);
            check(c.openCursor(nullptr), "cursor open");
            check(c.fetchCursor(true, nullptr), "cursor fetch");
            if (c.getDataPtr()->n != loopRows) die("cursor loop saw " + std::to_string(c.getDataPtr()->n) + " rows");
            c.closeCursor(nullptr);
        });
        rw = best([&] {
            RawStatement st = raw.prepare("SELECT id, status FROM APP_Client ORDER BY id LIMIT ?");
            st.bindInt(1, loopRows);
            int n = 0;
            long long total = 0;
            while (st.stepRow()) {
                ++n;
                total += st.columnInt64(0) + st.columnInt64(1);
            }
            st.finalize();
            if (n != loopRows) die("raw cursor loop");
        });
        report("cursor batch, server-cursor loop over " + std::to_string(loopRows) + " rows", lib, rw, "<= 3x");
    }

    // 6. Versioned write of 1,000 properties: the current version of each is
    if (runs("props")) {
        // marked modified, then the new one is inserted (run twice: create, then
        // a new version of every property).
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
        auto rawVersioned = [&](int client, long long stamp) {
            raw.exec("BEGIN IMMEDIATE");
            RawStatement up = raw.prepare(
                "UPDATE APP_ClientProp SET modified = ? WHERE componentNameId = ? AND attrName = ? AND modified = 0");
            RawStatement ins = raw.prepare(
                "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId) "
                "VALUES (?, ?, ?, ?, ?, 0, 0)");
            char name[64], val[128];
            for (int p = 0; p < props; ++p) {
                std::snprintf(name, sizeof name, "prop%d", p);
                std::snprintf(val, sizeof val, "value %d at %lld", p, stamp);
                up.bindInt64(1, stamp);
                up.bindInt(2, client);
                up.bindText(3, name);
                if (!up.stepDone()) die("raw update");
                up.reset();
                ins.bindInt(1, client);
                ins.bindText(2, name);
                ins.bindInt(3, 1);
                ins.bindText(4, val);
                ins.bindInt64(5, stamp);
                if (!ins.stepDone()) die("raw insert");
                ins.reset();
            }
            up.finalize();
            ins.finalize();
            raw.exec("COMMIT");
        };
        lib = seconds([&] {
            libVersioned(1, 1000);
            libVersioned(1, 2000);
        });
        raw.exec("DELETE FROM APP_ClientProp");  // each side starts from an empty table
        rw = seconds([&] {
            rawVersioned(2, 1000);
            rawVersioned(2, 2000);
        });
        report(std::to_string(props) + "-property versioned write, twice", lib, rw, "-");
    }

    // 7. Peak memory while listing every row, each side in a child process.
    if (runs("memory")) {
        long libKb = peakGrowthKb(libList);
        long rawKb = peakGrowthKb(rawList);
        std::printf("%-62s %10.1f MB %10.1f MB %+7.1f MB  %s\n",
                    ("peak memory growth listing " + std::to_string(rows) + " rows").c_str(), libKb / 1024.0,
                    rawKb / 1024.0, (libKb - rawKb) / 1024.0, "within +10 MB");
    }

    std::remove(path.c_str());
    std::remove((path + "-wal").c_str());
    std::remove((path + "-shm").c_str());

    if (runs("members")) bench::runMemberServers(dir);
    if (runs("alerts")) bench::runAlertDetail(dir);

    // 8. Whole operations beside their raw versions, by size and by threads.
    if (only.empty() || only == "ops" || only == "sizes" || only == "threads" || only == "callmemory")
        bench::runWholeOperations(dir, only);
    if (only.empty()) bench::runConcurrency(dir);
    return 0;
}
