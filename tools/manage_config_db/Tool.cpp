// The helpers the commands of manage_config_db share; see Tool.h.
#include "Tool.h"

#include "db/engine/Engine.h"
#include "db/engine/ServerDatabase.h"
#include "db/layer/DBschema.h"
#include "db/tsql/dialect/Dialect.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tool {
namespace {

// A volatile sig_atomic_t because a signal handler writes it while the ordinary code reads it. 0
// stands for no signal, which works since no signal has that number.
volatile std::sig_atomic_t g_signal = 0;

// Only notes the signal (and says so once): the run stops at its next
// question (between tables, every some thousand rows, between steps) and
// undoes what it made on its way out.
void onInterrupt(int sig) {
    // A second signal is not announced again, but its number still replaces the first: SIGINT
    // followed by SIGTERM makes the exit code 143.
    if (!g_signal) {
        static const char kSaid[] = "\nmanage_config_db: interrupted: stopping and removing what this run made\n";
        // The plain write call is used because stdio is not allowed inside a signal handler. The
        // length leaves out the closing NUL.
        ssize_t w = ::write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
        (void)w;
    }
    g_signal = sig;
}

}  // namespace

void catchInterrupts() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets an interrupted read or write go on instead of failing with EINTR, so the
    // signal shows only where the run asks interrupted().
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int interrupted() { return g_signal; }

// Meaningful only once interrupted() is not 0: SIGINT (2) gives 130, SIGTERM (15) gives 143.
int interruptedExit() { return 128 + g_signal; }

bool showProgress(const Invocation& inv) {
    // --quiet and a dry run win over --progress; only then does --progress or a terminal on stderr
    // decide.
    return !inv.quiet && !inv.dryRun && (inv.progress || isatty(STDERR_FILENO));
}

// Does not look at on, as step and end do: the caller decides whether to call it.
void Progress::operator()(const std::string& t, long long done, long long total) {
    const auto now = std::chrono::steady_clock::now();
    if (t != table) {
        table = t;
        tableStart = now;
    }
    // The last call of a table (done equal to total) gets past the limit, so the line ends on the
    // full count.
    if (done < total && now - shown < std::chrono::milliseconds(200)) return;
    shown = now;
    // The rate is the mean since the table's first call: 5000 rows after 2 s show as 2500 rows/s.
    // At that first call no time has passed, hence the guard against dividing by zero.
    const double s = std::chrono::duration<double>(now - tableStart).count();
    // Goes back to the start of the line and erases it first, or a shorter text would leave the
    // tail of the longer one before it.
    std::fprintf(stderr, "\r\033[K%s: %lld of %lld rows, %.0f rows/s", t.c_str(), done, total,
                 s > 0 ? static_cast<double>(done) / s : 0.0);
    std::fflush(stderr);
}

void Progress::step(const std::string& what) {
    if (!on) return;
    // Kept in table so that end() knows there is a line to erase, and so that the next table's
    // name differs and restarts its clock.
    table = what;
    std::fprintf(stderr, "\r\033[K%s ...", what.c_str());
    std::fflush(stderr);
}

void Progress::end() {
    if (on && !table.empty()) std::fprintf(stderr, "\r\033[K");
}

void say(const std::string& line) { std::fprintf(stderr, "manage_config_db: %s\n", line.c_str()); }

// Goes by the wording of the error text, and keeps that text in brackets so the cause is not lost.
std::string plainly(const std::string& err) {
    // The server's lock timeout (SQLSTATE 55P03) on the lock a schema build
    // takes, and the file's write lock not had within the busy timeout.
    if (err.find("55P03") != std::string::npos || err.find("database is locked") != std::string::npos)
        return "another run holds this database (a create, upgrade or move of it, or a host's long write, is under "
               "way): run this again once it has ended (" + err + ")";
    return err;
}

bool isFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string readFile(const std::string& path, bool& ok) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // A failed open leaves in with its fail bit and without eof, so ok is false. An empty file
    // puts a fail bit on text only, so it counts as read, with an empty result.
    ok = static_cast<bool>(in) || in.eof();
    return text.str();
}

std::vector<std::pair<std::string, long long>> tableRows(krdb::DbConnection* db) {
    std::vector<std::string> names;
    {
        std::unique_ptr<krdb::engine::Statement> st;
        if (db->prepare(db->dialect().everyColumnQuery(), st) != krdb::engine::code::kOk || !st)
            throw std::runtime_error(std::string("reading the tables: ") + db->lastError());
        // A name may come back on several rows: the set lets its first through, while names keeps
        // the order they came in.
        std::set<std::string> seen;
        while (st->step() == krdb::engine::code::kRow) {
            size_t n = 0;
            const char* t = st->columnText(0, n);
            std::string name(t ? t : "", t ? n : 0);
            if (seen.insert(name).second) names.push_back(name);
        }
    }
    std::vector<std::pair<std::string, long long>> out;
    for (const std::string& t : names) {
        std::unique_ptr<krdb::engine::Statement> st;
        // A table's name cannot be a bound parameter, so it goes into the text quoted. count(*)
        // gives a row even for an empty table, so anything but a row is a failure.
        if (db->prepare("SELECT count(*) FROM " + krdb::quoteIdentifier(t), st) != krdb::engine::code::kOk || !st ||
            st->step() != krdb::engine::code::kRow)
            throw std::runtime_error(t + ": " + db->lastError());
        out.emplace_back(t, st->columnInt64(0));
    }
    return out;
}

std::string reached(const krdb::engine::Engine& engine, const std::string& target) {
    const krdb::engine::ServerDatabase* server = krdb::engine::serverDatabase(engine);
    return server ? server->reached(target) : engine.where(target);
}

// What the write-ahead log holds goes into the file now, so that a copy of
// the file alone (an operator's cp) misses nothing while this process's
// connections stay open to its end.
void checkpoint(const std::string& file) {
    // A failure is passed over because it loses nothing: the rows stay in the log, which SQLite
    // reads together with the file.
    try {
        krdb::engine::embedded().open(file)->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const std::exception&) {
    }
}

void removeFileMade(const std::string& file) {
    // The results are ignored since some of the four names need not exist. A log or journal left
    // behind could be taken for that of a later database of the same name.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((file + suffix).c_str());
}

std::string json(const std::string& s) {
    std::string out = "\"";
    // Unsigned, so that the bytes of UTF-8 text (0x80 and up) do not turn negative, pass the test
    // for under 0x20 and get escaped; they go out unchanged.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char u[8];
                    std::snprintf(u, sizeof u, "\\u%04x", c);
                    out += u;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace tool
