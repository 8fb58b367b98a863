// The move of a configuration database between a file and a PostgreSQL
// server, as an operator runs it (manage_config_db in a child process, the
// one built beside db_bench): a file of `rows` clients and ten properties
// each, moved to a database of its own on the settings' server and back to
// a new file, each way's rows per second (bench/README.md).
#include "BenchSupport.h"

#include "db/engine/Engine.h"
#include "util/Settings.h"
#include "util/SettingsCatalog.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Measures both directions of the move with one generated data set. It fills a SQLite file through
// the embedded engine, then runs the tool as a child process for each direction and times the
// whole process, startup included. The way back reads the database that the way there wrote, so
// the order is fixed. A missing setting, a failed create or a failed fill prints a skipped line
// and returns before anything is timed.
extern char** environ;

namespace bench {
namespace {

// Runs the tool with args, its output dropped; its exit status (-1: it did not run).
int runTool(const std::string& tool, std::vector<std::string> args) {
    args.insert(args.begin(), tool);
    return runQuietly(std::move(args));
}

}  // namespace

void runMove(const std::string& dir, int rows, const std::string& self) {
    const char* name = "move, rows per second (manage_config_db move)";
    std::string conninfo;
    platform::Settings::getString(platform::settings::kPgConnInfo, conninfo);
    // A value of only spaces and tabs counts as not set.
    if (conninfo.find_first_not_of(" \t") == std::string::npos) {
        std::printf("%-62s skipped: no [Database] sPgConnInfo in the settings\n", name);
        return;
    }
    // Keeps the directory part of self: "build/db_bench" gives "build/manage_config_db". Without a
    // slash, rfind gives npos, npos + 1 wraps to 0, and the bare name is left.
    const std::string tool = self.substr(0, self.rfind('/') + 1) + "manage_config_db";
    const std::string file = dir + "/appmgr-bench-move-" + std::to_string(getpid()) + ".db";
    const std::string back = file + ".back";
    // The process id keeps runs side by side from sharing a database.
    const std::string target = conninfo + " dbname=appmgr_bench_move_" + std::to_string(getpid());
    std::remove(file.c_str());
    std::remove(back.c_str());
    if (runTool(tool, {"create", file}) != 0) {
        std::printf("%-62s skipped: %s create failed\n", name, tool.c_str());
        return;
    }
    // Zero or negative rows fall back to 10000 clients, hence 100000 properties and a total of
    // 110000.
    const long long clients = rows > 0 ? rows : 10000, props = clients * 10;
    {
        // The block ends the connection before the tool opens the same file.
        auto c = krdb::engine::embedded().open(file);
        // With 10000 clients the ids run from 1000 to 10999. Property i goes to client 1000 + i %
        // 10000, so each client gets exactly ten.
        const std::string fill =
            "BEGIN;"
            "WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(999 + clients) +
            ") INSERT INTO \"APP_Client\" (\"id\", \"name\", \"net_hostname\") SELECT i, 'client ' || i, 'host' || i || '.example' FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(props) +
            ") INSERT INTO \"APP_SubClientProp\" (\"id\", \"componentNameId\", \"attrName\", \"attrType\", \"attrVal\", \"created\")"
            " SELECT i, 1000 + i % " + std::to_string(clients) + ", 'property ' || (i % 7), 7, 'value ' || i, 1700000000 + i FROM n;"
            "COMMIT;";
        if (c->exec(fill) != krdb::engine::code::kOk) {
            std::printf("%-62s skipped: filling the file: %s\n", name, c->lastError());
            std::remove(file.c_str());
            return;
        }
    }
    const long long total = clients + props;
    // Returns seconds, or -1 when the tool fails, so callers test for a value above zero.
    auto timed = [&](const std::vector<std::string>& args) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = runTool(tool, args);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return rc == 0 ? s : -1.0;
    };
    const double there = timed({"move", "--quiet", file, target});
    const double backAgain = there > 0 ? timed({"move", "--to-file", "--quiet", target, back}) : -1.0;
    // Runs even after a failed move; an exception here must not keep the files from being removed
    // or the results from being printed.
    try {
        krdb::engine::server().removeDatabase(target);
    } catch (const std::exception&) {
    }
    std::remove(file.c_str());
    std::remove(back.c_str());
    const std::string what = std::to_string(total) + " rows (" + std::to_string(clients) + " clients, " +
                             std::to_string(props) + " properties)";
    if (there > 0)
        std::printf("%-62s %10.0f rows/s  %.1f s\n", ("move file -> PostgreSQL, " + what).c_str(), total / there, there);
    else
        std::printf("%-62s failed (run manage_config_db move by hand to see why)\n", "move file -> PostgreSQL");
    // If the first move failed, the way back was never tried and prints nothing.
    if (backAgain > 0)
        std::printf("%-62s %10.0f rows/s  %.1f s\n", ("move PostgreSQL -> SQLite file, " + what).c_str(),
                    total / backAgain, backAgain);
    else if (there > 0)
        std::printf("%-62s failed (run manage_config_db move --to-file by hand to see why)\n", "move PostgreSQL -> file");
}

}  // namespace bench
