// Failover under load: a PostgreSQL primary and its synchronous streaming
// standby of this test's own (scripts/pg-standby-pair.sh), client groups
// created and client properties written (through the procedure
// AppInsertClientProp) in a loop by several threads through the library's
// operations,
// the primary killed (SIGQUIT to its postmaster) and the standby promoted.
// Every operation either succeeded, and its row is on the promoted standby,
// or failed busy, with its connection lost (its row is not there) or with
// its commit in doubt; none hangs; every operation begun after the
// promotion succeeds; then the old primary follows the new one (pg_rewind).
//
// It starts servers and takes a minute, so it runs once, as the CTest entry
// "failover" (APPMGR_FAILOVER_TEST=1); elsewhere it is skipped. Skipped too,
// with the reason, without PostgreSQL 15 or a postgres user.
#include "../support/CreateConfigDb.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBconnection.h"
#include "db/engine/Engine.h"
#include "applib/ApplProperty.h"
#include "entities/clients/ClientGroupInterfacedb.h"
#include "entities/clients/ClientInterface.h"
#include "util/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;
extern "C" void* getLibraryInterface(int code);

namespace {

using Clock = std::chrono::steady_clock;

// Runs a program (no shell), its output into log; its exit status or -1.
int runProgram(std::vector<std::string> args, const std::string& log) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A port the kernel has free on 127.0.0.1 right now.
int freePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// The pair of this test: made by the constructor, removed by the destructor.
struct Pair {
    std::string script = std::string(APPMGR_SOURCE_DIR) + "/scripts/pg-standby-pair.sh";
    std::string base = "/var/tmp/appmgr-failover-" + std::to_string(getpid());
    std::string log = "/tmp/appmgr-failover-" + std::to_string(getpid()) + ".log";
    std::map<std::string, std::string> env;  // what the script wrote
    int status = -1;

    Pair() {
        const int a = freePort(), b = freePort();
        status = runProgram({"bash", script, "start", base, std::to_string(a), std::to_string(b)}, log);
        std::ifstream in(base + "/pg.env");
        std::string line;
        while (std::getline(in, line)) {
            const size_t eq = line.find('=');
            if (!line.empty() && line[0] != '#' && eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    ~Pair() {
        runProgram({"bash", script, "remove", base}, log);
        for (const char* suffix : {"", ".create", ".create.ini"}) unlink((log + suffix).c_str());
    }
    // A node's data directory, port and socket directory ("A" or "B").
    std::vector<std::string> node(const char* which) const {
        std::vector<std::string> parts;
        const auto it = env.find(std::string("APPMGR_PG_NODE_") + which);
        if (it == env.end()) return parts;
        size_t from = 0;
        for (size_t to; (to = it->second.find(':', from)) != std::string::npos; from = to + 1)
            parts.push_back(it->second.substr(from, to - from));
        parts.push_back(it->second.substr(from));
        return parts;
    }
    // The node alone (no list): to read what is on it.
    std::string nodeConninfo(const char* which) const {
        return "host=127.0.0.1 port=" + node(which)[1] + " dbname=appmgr_test user=appmgr_test";
    }
    // SQL as the superuser over the node's socket.
    int superSql(const char* which, const std::string& sql) const {
        const std::vector<std::string> n = node(which);
        return runProgram({"runuser", "-u", "postgres", "--", "/usr/lib/postgresql/15/bin/psql", "-X", "-q", "-At",
                           "-v", "ON_ERROR_STOP=1", "-h", n[2], "-p", n[1], "-U", "postgres", "-d", "postgres", "-c",
                           sql},
                          log);
    }
};

struct Outcome {
    std::string name;
    unsigned rc;
    std::string err;
    bool afterPromotion;  // begun once the promotion had returned
    double seconds;
};

// The process's database for the test, and back to the test default after.
struct OnServer {
    explicit OnServer(const std::string& conninfo) {
        platform::Settings::set("Database", "sEngine", "postgresql");
        krdb::resetEngineForTests();
        krdb::setDatabasePath(conninfo);
    }
    ~OnServer() {
        platform::Settings::unset("Database", "sEngine");
        krdb::resetEngineForTests();
        krdb::setDatabasePath("");
    }
};

TEST(Failover, writes_go_on_after_the_standby_is_promoted_and_no_committed_row_is_lost) {
    const char* on = std::getenv("APPMGR_FAILOVER_TEST");
    if (!on || std::string(on) != "1")
        GTEST_SKIP() << "runs as its own CTest entry 'failover' (APPMGR_FAILOVER_TEST=1): it starts servers";
    Pair pair;
    if (pair.env.count("APPMGR_PG_SKIP")) GTEST_SKIP() << "no standby pair: " << pair.env["APPMGR_PG_SKIP"];
    ASSERT_EQ(0, pair.status) << fileText(pair.log);
    ASSERT_EQ(1u, pair.env.count("APPMGR_PG_CONNINFO")) << fileText(pair.log);
    ASSERT_EQ(3u, pair.node("A").size());
    ASSERT_EQ(3u, pair.node("B").size());
    setenv("PGPASSFILE", pair.env["PGPASSFILE"].c_str(), 1);
    const std::string conninfo = pair.env["APPMGR_PG_CONNINFO"];
    std::string out;
    ASSERT_EQ(0, testdb::createConfigDb({"--engine", "postgresql", conninfo}, pair.log + ".create", out)) << out;
    OnServer server(conninfo);
    {
        // The client whose properties the procedure-backed writers write.
        std::unique_ptr<krdb::engine::DriverConnection> a = krdb::engine::current().open(pair.nodeConninfo("A"));
        ASSERT_EQ(krdb::engine::code::kOk, a->exec("INSERT INTO app_client (id, name) VALUES (7, 'fo_client')"))
            << a->lastError();
    }

    // Writers: each creates groups (even ones) or writes properties of client
    // 7 through a procedure (odd ones), of names of its own, until told to stop.
    constexpr int kThreads = 4;
    std::atomic<bool> stop{false}, promoted{false};
    std::atomic<int> okBefore{0}, okAfter{0};
    std::mutex m;
    std::vector<Outcome> outcomes;
    std::vector<std::thread> writers;
    for (int w = 0; w < kThreads; ++w) {
        writers.emplace_back([&, w] {
            ClientGroupInterfaceDB groups;
            std::unique_ptr<ClientInterface> clients(static_cast<ClientInterface*>(getLibraryInterface(4)));
            for (int i = 0; !stop; ++i) {
                const std::string name = "fo_" + std::to_string(w) + "_" + std::to_string(i);
                const bool after = promoted;
                const Clock::time_point start = Clock::now();
                std::string err;
                unsigned rc;
                if (w % 2 == 0) {
                    _AppClientGroupInfo g;
                    g.clientGroupName = name;
                    g.description = "failover";
                    g.flag = 1;
                    g.status = 1;
                    g.userId = 1;
                    rc = groups.create(g, err, nullptr);
                } else {
                    const ApplProperty p(name, 1, "failover", 0);
                    rc = clients->setProperties(7, {&p}, false, err, nullptr, nullptr);
                }
                const double s = std::chrono::duration<double>(Clock::now() - start).count();
                if (rc == 0) ++(after ? okAfter : okBefore);
                std::lock_guard<std::mutex> lock(m);
                outcomes.push_back({name, rc, err, after, s});
            }
        });
    }
    // Generous deadlines: they fail a hang, never measure speed.
    auto waitFor = [](const std::function<bool()>& done, int seconds) {
        const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
        while (!done() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return done();
    };
    const bool wrote = waitFor([&] { return okBefore >= 40; }, 300);
    // Kill the primary's postmaster as a crash would (its backends quit at once).
    const std::string pidLine = fileText(pair.node("A")[0] + "/postmaster.pid");
    const pid_t primary = static_cast<pid_t>(std::atol(pidLine.c_str()));
    const bool killed = wrote && primary > 0 && ::kill(primary, SIGQUIT) == 0;
    const bool promotedOk = killed && pair.superSql("B", "SELECT pg_promote()") == 0;
    promoted = true;
    const bool wroteAfter = promotedOk && waitFor([&] { return okAfter >= 40; }, 300);
    stop = true;
    for (std::thread& t : writers) t.join();
    ASSERT_TRUE(wrote) << "no writes before the failover\n" << fileText(pair.log);
    ASSERT_TRUE(killed) << "cannot kill the primary's postmaster (" << pidLine << ")";
    ASSERT_TRUE(promotedOk) << "cannot promote the standby\n" << fileText(pair.log);
    EXPECT_TRUE(wroteAfter) << "no writes after the promotion";

    // What the promoted standby holds.
    std::set<std::string> there;
    {
        std::unique_ptr<krdb::engine::DriverConnection> b = krdb::engine::current().open(pair.nodeConninfo("B"));
        std::unique_ptr<krdb::engine::Statement> st;
        // All names (LIKE is refused under the names' case-blind collation).
        ASSERT_EQ(krdb::engine::code::kOk,
                  b->prepare("SELECT name FROM app_clientgroup UNION ALL"
                             " SELECT attrName FROM app_clientprop WHERE componentNameId = 7",
                             st))
            << b->lastError();
        int rc;
        while ((rc = st->step()) == krdb::engine::code::kRow) {
            size_t n = 0;
            const char* text = st->columnText(0, n);
            if (n > 3 && std::string(text, 3) == "fo_") there.insert(std::string(text, n));
        }
        ASSERT_EQ(krdb::engine::code::kDone, rc) << b->lastError();
    }
    std::map<unsigned, int> seen;
    std::set<std::string> doubtful;
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.name + ": " + o.err);
        ++seen[o.rc];
        // Bounded by the connect timeout (5 s) of each attempt's connects, far above.
        EXPECT_LT(o.seconds, 120.0);
        switch (o.rc) {
            case 0: EXPECT_EQ(1u, there.count(o.name)) << "committed, yet not on the promoted standby"; break;
            case DB_ERR_BUSY:
            case DB_ERR_CONNECTION_LOST: EXPECT_EQ(0u, there.count(o.name)) << "failed, yet written"; break;
            case DB_ERR_COMMIT_IN_DOUBT: doubtful.insert(o.name); break;
            default: ADD_FAILURE() << "an outcome other than success, busy, lost or in doubt: " << o.rc;
        }
        // Begun after the promotion: nothing of the failover is seen any
        // more (a conflict between the writers themselves stays possible).
        if (o.afterPromotion) {
            EXPECT_TRUE(o.rc == 0 || o.rc == DB_ERR_BUSY) << "begun after the promotion, yet failed: " << o.rc;
        }
    }
    for (const std::string& name : there) {
        const bool known = std::any_of(outcomes.begin(), outcomes.end(), [&](const Outcome& o) {
            return o.name == name && (o.rc == 0 || o.rc == DB_ERR_COMMIT_IN_DOUBT);
        });
        EXPECT_TRUE(known) << name << " is there, yet no operation wrote it";
    }
    std::string summary;
    for (const auto& s : seen) summary += " " + std::to_string(s.first) + ":" + std::to_string(s.second);
    std::printf("outcomes (code:count):%s; in doubt: %zu\n", summary.c_str(), doubtful.size());

    // The old primary follows the new one; it never runs as a primary again.
    EXPECT_EQ(0, runProgram({"bash", pair.script, "rejoin", pair.base}, pair.log)) << fileText(pair.log);
}

}  // namespace
