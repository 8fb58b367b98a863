// Writers in other processes beside this one's operations, as several
// services share one configuration database: a read never answers busy
// and sees one state whole, writers of different rows never answer busy
// (bounded counts, not times), nor do writers adding different names to
// one client, writers of one row all go in, two bulk writes of different subclients
// both go in, and writers that both add the same new names to one
// subclient leave each name's current row there once; the bodies that
// replace a fixed name's row claim it, so that one current row stays.
#include "../support/AnotherProcess.h"
#include "../support/LayerSql.h"
#include "../support/TestDatabase.h"

#include "applib/ApplProperty.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "db/tsql/dialect/Dialect.h"
#include "db/tsql/Tsql.h"
#include "entities/clients/ClientInterface.h"
#include "entities/instances/SCInterfaceDB.h"
#include "foundation/OperationFrame.h"
#include "foundation/PropCallBack.h"
#include "util/Settings.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" void* getLibraryInterface(int code);

namespace {

constexpr unsigned long kClient = 7;
constexpr int kSetSize = 10;       // the properties every rewrite of the set changes together
constexpr int kSetRewrites = 120;  // the other process's rewrites of the set
constexpr int kThreads = 4, kOwnWrites = 25;

std::list<const ApplProperty*> ptrs(const std::vector<ApplProperty>& v) {
    std::list<const ApplProperty*> l;
    for (const auto& p : v) l.push_back(&p);
    return l;
}
std::vector<ApplProperty> props(const std::string& prefix, int n, const std::string& value) {
    std::vector<ApplProperty> v;
    for (int i = 0; i < n; ++i) v.emplace_back(prefix + std::to_string(i), 1, value.empty() ? "v" + std::to_string(i) : value, 0);
    return v;
}
int envNumber(const char* name, int otherwise) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : otherwise;
}
std::unique_ptr<ClientInterface> clients() {
    return std::unique_ptr<ClientInterface>(static_cast<ClientInterface*>(getLibraryInterface(4)));
}

// Rewrites the set s0..s9 of the client, every property to the round's
// value in one operation, kSetRewrites times: 1 when a rewrite failed.
const bool kRewritesSet = testproc::childTask("rewrites-client-set", [] {
    std::unique_ptr<ClientInterface> c = clients();
    for (int i = 0; i < kSetRewrites; ++i) {
        std::string err;
        const std::vector<ApplProperty> set = props("s", kSetSize, "round " + std::to_string(i));
        if (c->setProperties(kClient, ptrs(set), true, err, nullptr, nullptr) != 0) return 1;
    }
    return 0;
});

// kThreads threads, each rewriting a property of the client only it
// writes ("own <process>-<thread>"), kOwnWrites times: 1 when a write
// failed, else 0.
// Waits for the moment APPMGR_TEST_START_AT (milliseconds of the steady
// clock's epoch, so that processes begin together; none: at once).
void waitForStart() {
    const long long startAt = std::atoll(std::getenv("APPMGR_TEST_START_AT") ? std::getenv("APPMGR_TEST_START_AT") : "0");
    while (std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count() < startAt)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// kThreads threads from the start moment, each making `writes` one-property
// writes of the client, write(t, i) being thread t's i-th: how many failed.
int writesFromThreads(int writes, const std::function<ApplProperty(int, int)>& write) {
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::unique_ptr<ClientInterface> c = clients();
            waitForStart();
            for (int i = 0; i < writes; ++i) {
                std::string err;
                const std::vector<ApplProperty> one = {write(t, i)};
                if (const unsigned rc = c->setProperties(kClient, ptrs(one), true, err, nullptr, nullptr)) {
                    ++failed;
                    std::fprintf(stderr, "write %d of thread %d failed: %u %s\n", i, t, rc, err.c_str());
                }
            }
        });
    for (auto& t : threads) t.join();
    return failed;
}

const bool kWritesOwn = testproc::childTask("writes-own-client-property", [] {
    const int process = envNumber("APPMGR_TEST_PROCESS", 0);
    const int failed = writesFromThreads(kOwnWrites, [&](int t, int i) {
        return ApplProperty("own " + std::to_string(process) + "-" + std::to_string(t), 1, "w" + std::to_string(i), 0);
    });
    // Serialisable writers of one client's rows may meet on an index page
    // the server locks whole and run again; none may fail.
    return failed ? 1 : 0;
});

// kThreads threads, each adding kOwnWrites new properties of the client
// ("new <process>-<thread>-<i>", every write a name nobody wrote before, so
// every write claims its name before it adds the row), from the moment
// APPMGR_TEST_START_AT: 1 when a write failed, else 0.
const bool kAddsOwn = testproc::childTask("adds-own-client-properties", [] {
    const int process = envNumber("APPMGR_TEST_PROCESS", 0);
    const int failed = writesFromThreads(kOwnWrites, [&](int t, int i) {
        return ApplProperty("new " + std::to_string(process) + "-" + std::to_string(t) + "-" + std::to_string(i), 1, "v", 0);
    });
    // Serialisable writers of one client's rows may meet on an index page
    // the server locks whole and run again; none may fail.
    return failed ? 1 : 0;
});

// kThreads threads, each writing kSharedWrites times the one property of
// the client every thread of every such process writes ("shared"), each
// write a value no other write gives it, history kept, from the moment
// APPMGR_TEST_START_AT: 1 when a write failed, else 0.
constexpr int kSharedWrites = 25;
const bool kWritesShared = testproc::childTask("writes-shared-client-property", [] {
    const int process = envNumber("APPMGR_TEST_PROCESS", 0);
    const int failed = writesFromThreads(kSharedWrites, [&](int t, int i) {
        return ApplProperty("shared", 1, std::to_string(process) + "-" + std::to_string(t) + "-" + std::to_string(i), 0);
    });
    return failed ? 1 : 0;
});

// From the moment APPMGR_TEST_START_AT (milliseconds of the steady clock's
// epoch, so that two processes begin together), APPMGR_TEST_ROUNDS calls,
// each writing APPMGR_TEST_COUNT properties "<APPMGR_TEST_PREFIX><round>-<i>"
// of the subclient APPMGR_TEST_SUBCLIENT (staged from 1000 on): 1 when a
// call failed.
const bool kWritesSubclient = testproc::childTask("writes-subclient-properties", [] {
    waitForStart();
    const std::string prefix = std::getenv("APPMGR_TEST_PREFIX") ? std::getenv("APPMGR_TEST_PREFIX") : "p";
    if (const char* retries = std::getenv("APPMGR_TEST_RETRIES"))
        platform::Settings::set("Database", "dConflictRetries", retries);
    SCInterfaceDB sc;
    const unsigned long subclient = static_cast<unsigned long>(envNumber("APPMGR_TEST_SUBCLIENT", 10));
    for (int round = 0; round < envNumber("APPMGR_TEST_ROUNDS", 1); ++round) {
        const std::vector<ApplProperty> set =
            props(prefix + std::to_string(round) + "-", envNumber("APPMGR_TEST_COUNT", 1), std::string());
        std::string err;
        if (sc.setProperties(subclient, ptrs(set), true, err, nullptr, nullptr) != 0) return 1;
    }
    return 0;
});
// The steady clock a little ahead, for APPMGR_TEST_START_AT.
std::string startSoon() {
    return "APPMGR_TEST_START_AT=" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::steady_clock::now().time_since_epoch())
                                                        .count() +
                                                    400);
}

class SideBySideWriters : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        (void)kRewritesSet;
        (void)kWritesOwn;
        (void)kWritesSubclient;
        (void)kAddsOwn;
        (void)kWritesShared;
        sql("INSERT INTO APP_Client (id, name) VALUES (7, 'c7');"
            "INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName) VALUES "
            "(10, 7, 33, 7, 22, 'a'), (11, 7, 33, 7, 22, 'b');"
            "INSERT INTO APP_BackupSetProp (componentNameId, attrName, attrType, attrVal, created, modified) "
            "VALUES (22, 'Subclient Dirty', 1, '1500000000', 1, 0)");
    }
    pid_t start(const std::string& task, const std::vector<std::string>& env = {}) {
        return testproc::startTask(task, path(), env);
    }
    long long current(const std::string& table, const std::string& where) {
        // Through the layer's translation: a condition may LIKE a case-blind column.
        return queryNumber(testdb::layerSql("SELECT COUNT(*) FROM " + table + " WHERE modified = 0 AND " + where));
    }
};

// The values of a read, by name.
struct Collect : PropCallBack {
    std::map<std::string, std::string> values;
    int getPropertiesCallback(std::string name, unsigned long, std::string value, unsigned long) override {
        values[name] = value;
        return 0;
    }
};

TEST_F(SideBySideWriters, a_read_beside_another_process_rewriting_what_it_reads_never_answers_busy) {
    {
        std::string err;
        const std::vector<ApplProperty> set = props("s", kSetSize, "before");
        ASSERT_EQ(0u, clients()->setProperties(kClient, ptrs(set), true, err, nullptr, nullptr)) << err;
    }
    std::unique_ptr<ClientInterface> c = clients();
    const pid_t writer = start("rewrites-client-set");
    int reads = 0, status = 0;
    bool running = true;
    // Reads until the writer is done (each read checked), at most 20000.
    for (; running && reads < 20000; ++reads) {
        running = waitpid(writer, &status, WNOHANG) == 0;
        Collect got;
        std::string err;
        const unsigned rc = c->getProperties(kClient, 0, err, &got, nullptr);
        ASSERT_EQ(0u, rc) << "read " << reads << ": " << err;
        ASSERT_EQ(static_cast<size_t>(kSetSize), got.values.size()) << "read " << reads;
        for (const auto& v : got.values)
            ASSERT_EQ(got.values.begin()->second, v.second) << "read " << reads << " saw two rewrites at once";
    }
    if (running) {
        ASSERT_EQ(writer, waitpid(writer, &status, 0));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a rewrite failed";
    EXPECT_GT(reads, 1) << "no read overlapped the writes";
    EXPECT_EQ(kSetSize, current("APP_ClientProp", "attrName LIKE 's%' AND attrVal = 'round " +
                                                     std::to_string(kSetRewrites - 1) + "'"));
}

TEST_F(SideBySideWriters, writers_of_different_rows_in_two_processes_never_answer_busy) {
    // Every thread's property is there before: each write changes its own row alone.
    std::vector<ApplProperty> own;
    for (int p = 0; p < 2; ++p)
        for (int t = 0; t < kThreads; ++t) own.emplace_back("own " + std::to_string(p) + "-" + std::to_string(t), 1, "w", 0);
    std::string err;
    ASSERT_EQ(0u, clients()->setProperties(kClient, ptrs(own), true, err, nullptr, nullptr)) << err;
    const pid_t a = start("writes-own-client-property", {"APPMGR_TEST_PROCESS=0"});
    const pid_t b = start("writes-own-client-property", {"APPMGR_TEST_PROCESS=1"});
    EXPECT_EQ(0, testproc::finished(a)) << "a write failed";
    EXPECT_EQ(0, testproc::finished(b)) << "a write failed";
    for (const ApplProperty& p : own) {
        SCOPED_TRACE(p.getName());
        EXPECT_EQ(1, current("APP_ClientProp", "attrName = '" + p.getName() + "' AND attrVal = 'w" +
                                                   std::to_string(kOwnWrites - 1) + "'"));
        EXPECT_EQ(kOwnWrites + 1, queryNumber("SELECT COUNT(*) FROM APP_ClientProp WHERE attrName = '" + p.getName() + "'"));
    }
}

// Every write adds a name of one client: where a writer claimed the whole
// client before it added a name, these writers would wait for and refuse
// each other at every write.
TEST_F(SideBySideWriters, writers_adding_different_names_to_one_client_in_two_processes_never_answer_busy) {
    // The test database notes each table a test writes in a row of its own,
    // written by the table's first writer: a name added here first writes
    // the property table and the claims' table, so that the writers below
    // meet only in what they write themselves.
    std::string err;
    const std::vector<ApplProperty> first = {ApplProperty("first", 1, "v", 0)};
    ASSERT_EQ(0u, clients()->setProperties(kClient, ptrs(first), true, err, nullptr, nullptr)) << err;
    const std::string together = startSoon();
    const pid_t a = start("adds-own-client-properties", {"APPMGR_TEST_PROCESS=0", together});
    const pid_t b = start("adds-own-client-properties", {"APPMGR_TEST_PROCESS=1", together});
    EXPECT_EQ(0, testproc::finished(a)) << "a write failed";
    EXPECT_EQ(0, testproc::finished(b)) << "a write failed";
    EXPECT_EQ(2 * kThreads * kOwnWrites, current("APP_ClientProp", "componentNameId = 7 AND attrName LIKE 'new %'"));
    EXPECT_EQ(2 * kThreads * kOwnWrites,
              queryNumber(testdb::layerSql("SELECT COUNT(DISTINCT attrName) FROM APP_ClientProp WHERE attrName LIKE 'new %'")));
}

// Eight writers of one row: most lose their first run to another, and a run
// again that could lose once more to the same crowd would fail once its
// runs are spent. Run again alone, each goes in: every write is there once,
// one after the other, and one of them is the current row.
TEST_F(SideBySideWriters, writers_of_one_row_in_two_processes_all_succeed_and_each_write_is_there_once) {
    const std::string together = startSoon();
    const pid_t a = start("writes-shared-client-property", {"APPMGR_TEST_PROCESS=0", together});
    const pid_t b = start("writes-shared-client-property", {"APPMGR_TEST_PROCESS=1", together});
    EXPECT_EQ(0, testproc::finished(a)) << "a write failed";
    EXPECT_EQ(0, testproc::finished(b)) << "a write failed";
    EXPECT_EQ(1, current("APP_ClientProp", "componentNameId = 7 AND attrName = 'shared'"));
    EXPECT_EQ(2 * kThreads * kSharedWrites,
              queryNumber("SELECT COUNT(*) FROM APP_ClientProp WHERE componentNameId = 7 AND attrName = 'shared'"));
    EXPECT_EQ(2 * kThreads * kSharedWrites,
              queryNumber("SELECT COUNT(DISTINCT attrVal) FROM APP_ClientProp WHERE componentNameId = 7 AND attrName = 'shared'"));
    // Retired one after the other: every retired row ends when a later one begins.
    EXPECT_EQ(2 * kThreads * kSharedWrites - 1,
              queryNumber("SELECT COUNT(*) FROM APP_ClientProp WHERE componentNameId = 7 AND attrName = 'shared' AND modified <> 0"));
}

TEST_F(SideBySideWriters, two_processes_each_writing_1200_properties_of_another_subclient_both_succeed) {
    const std::string together = startSoon();
    const pid_t a = start("writes-subclient-properties", {"APPMGR_TEST_SUBCLIENT=10", "APPMGR_TEST_COUNT=1200", together});
    const pid_t b = start("writes-subclient-properties", {"APPMGR_TEST_SUBCLIENT=11", "APPMGR_TEST_COUNT=1200", together});
    EXPECT_EQ(0, testproc::finished(a));
    EXPECT_EQ(0, testproc::finished(b));
    EXPECT_EQ(1200, current("APP_SubClientProp", "componentNameId = 10"));
    EXPECT_EQ(1200, current("APP_SubClientProp", "componentNameId = 11"));
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_SubClientPropTemp"));
}

// Two writers of two clients' properties, each changing a current row
// and adding the next twice, held open side by side and then committed: the
// rows they read and write lie apart in the owner's and name's index,
// and each retires its row through that index, so nothing of one is read
// by the other and both commit. (A row retired by its id would be read
// through the id index's newest page, which every insert of the table
// writes to: the server then refused one of any two such writers, of
// whichever clients.) On the embedded engine writers take turns at the
// file's one write lock, so the two cannot be held open together there.
TEST_F(SideBySideWriters, writers_of_two_clients_held_open_side_by_side_both_commit) {
    if (!testdb::onServer()) GTEST_SKIP() << "writers take turns at the file's one write lock";
    // Other clients' rows between the two clients' in the owner's index,
    // and the two current rows added last, next to each other by id.
    sql("INSERT INTO APP_Client (id, name) VALUES (9000, 'c9000');"
        "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) "
        "SELECT g, 'filler', 1, 'v', 1, 0 FROM generate_series(100, 1599) g;"
        "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) "
        "VALUES (7, 'held', 1, 'old', 1, 0), (9000, 'held', 1, 'old', 1, 0)");
    sql("ANALYZE APP_ClientProp");
    // The tables the writers write noted by a writer before them (the test
    // database notes each table's first writer), so that the two meet
    // only in what they write themselves.
    std::string err;
    const std::vector<ApplProperty> first = {ApplProperty("first", 1, "v", 0)};
    ASSERT_EQ(0u, clients()->setProperties(kClient, ptrs(first), true, err, nullptr, nullptr)) << err;
    const unsigned long owners[] = {7, 9000};
    // The writes take turns, each writer's two writes between the other's,
    // so that each reads what the other has written to by then (any
    // overlap of two writers' reads and writes shows so), and both commit
    // at the end.
    std::atomic<int> turn{0};
    auto waitFor = [&](int t) {
        while (turn.load() < t) std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    unsigned writeRc[2][2] = {{1, 1}, {1, 1}}, commitRc[2] = {1, 1};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&, w] {
            DBtran tran;
            const bool begun = tran.startTran() == 0;
            for (int i = 0; i < 2; ++i) {
                waitFor(2 * i + w);
                std::string err;
                const std::vector<ApplProperty> one = {ApplProperty("held", 1, "new " + std::to_string(i), 0)};
                if (begun) writeRc[w][i] = clients()->setProperties(owners[w], ptrs(one), true, err, &tran, nullptr);
                ++turn;
            }
            waitFor(4);
            if (begun) commitRc[w] = static_cast<unsigned>(tran.commitTran());
        });
    for (auto& t : threads) t.join();
    for (int w = 0; w < 2; ++w) {
        SCOPED_TRACE(owners[w]);
        EXPECT_EQ(0u, writeRc[w][0]);
        EXPECT_EQ(0u, writeRc[w][1]);
        EXPECT_EQ(0u, commitRc[w]);
        EXPECT_EQ(1, current("APP_ClientProp", "componentNameId = " + std::to_string(owners[w]) +
                                                   " AND attrName = 'held' AND attrVal = 'new 1'"));
    }
}

// Neither writer sees the other's new rows (each reads before the other
// commits): without a conflict between them both would add every name.
TEST_F(SideBySideWriters, two_processes_adding_the_same_new_names_to_one_subclient_leave_each_name_once) {
    const struct {
        const char* what;
        const char* count;  // one row at a time below 1000, staged from 1000 on
        const char* rounds;
        const char* prefix;
        long long names;
    } cases[] = {{"one row at a time", "APPMGR_TEST_COUNT=4", "APPMGR_TEST_ROUNDS=40", "APPMGR_TEST_PREFIX=row", 160},
                 {"staged", "APPMGR_TEST_COUNT=1000", "APPMGR_TEST_ROUNDS=4", "APPMGR_TEST_PREFIX=staged", 4000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both add new names at every round, so they meet on the subclient's
        // claim again and again: the loser may have to run again more often
        // than by default on a loaded machine.
        const std::vector<std::string> env = {"APPMGR_TEST_SUBCLIENT=10", c.count, c.rounds, c.prefix, startSoon(),
                                              "APPMGR_TEST_RETRIES=40"};
        const pid_t a = start("writes-subclient-properties", env), b = start("writes-subclient-properties", env);
        EXPECT_EQ(0, testproc::finished(a));
        EXPECT_EQ(0, testproc::finished(b));
        const std::string mine = std::string("componentNameId = 10 AND attrName LIKE '") + (c.prefix + 19) + "%'";
        EXPECT_EQ(c.names, current("APP_SubClientProp", mine));
        EXPECT_EQ(c.names, queryNumber(testdb::layerSql(
                               "SELECT COUNT(DISTINCT attrName) FROM APP_SubClientProp WHERE modified = 0 AND " + mine)));
    }
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_SubClientPropTemp"));
}

// The claim a procedure body takes before it adds a row it found missing:
// held by the transaction, nothing outside one, only the kinds it needs.
TEST_F(SideBySideWriters, sp_getapplock_takes_a_claim_held_by_the_transaction_and_refuses_the_rest) {
    std::unique_ptr<krdb::engine::DriverConnection> db = owndb::open(path());
    ASSERT_TRUE(db);
    // The batch's rows as text ("0"), or its error message.
    auto run = [](krdb::engine::DriverConnection* on, const std::string& batch) {
        tsql::ResultSet rs;
        std::string err;
        if (tsql::runBatch(on, batch, {}, rs, err) != 0) return "error: " + err;
        std::string out;
        for (size_t r = 0; r < rs.rowCount(); ++r) {
            size_t w = 0;
            const tsql::Value* v = rs.row(r, w);
            for (size_t i = 0; i < w; ++i)
                out += (out.empty() ? "" : ",") + (v[i].type == tsql::Value::Type::Integer ? std::to_string(v[i].i)
                                                   : v[i].isNull()                        ? std::string("NULL")
                                                                                          : v[i].s);
        }
        return out;
    };
    const struct {
        const char* batch;
        const char* answer;  // the rows, or a part of the error's text
    } cases[] = {
        {"BEGIN TRAN DECLARE @r int EXEC @r = sp_getapplock @Resource = N'k1', @LockMode = N'Exclusive' SELECT @r "
         "COMMIT",
         "0"},
        {"BEGIN TRAN DECLARE @r int, @k nvarchar(20) SET @k = N'k' + CAST(2 AS nvarchar(5)) "
         "EXEC @r = dbo.sp_getapplock @k, N'Update', N'Transaction' SELECT @r COMMIT",
         "0"},
        {"DECLARE @r int EXEC @r = sp_getapplock @Resource = N'k3', @LockMode = N'Exclusive' SELECT @r", "-999"},
        {"BEGIN TRAN EXEC sp_getapplock @Resource = N'k4', @LockMode = N'Shared' COMMIT", "is not supported"},
        {"BEGIN TRAN EXEC sp_getapplock @Resource = N'k5', @LockMode = N'Exclusive', @LockOwner = N'Session' COMMIT",
         "is not supported"},
        {"BEGIN TRAN EXEC sp_getapplock @Resource = N'k6', @LockMode = N'Sideways' COMMIT", "@LockMode"},
        {"BEGIN TRAN EXEC sp_getapplock @Resource = N'k7' COMMIT", "expects parameter '@LockMode'"},
        {"BEGIN TRAN EXEC sp_getapplock @Resource = N'k8', @LockMode = N'Exclusive', @Colour = 1 COMMIT",
         "is not a parameter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.batch);
        const std::string got = run(db.get(), c.batch);
        if (std::string(c.answer) == "0" || std::string(c.answer) == "-999") {
            EXPECT_EQ(c.answer, got);
        } else {
            EXPECT_NE(std::string::npos, got.find(c.answer)) << got;
        }
        if (db->inTransaction()) db->exec("ROLLBACK");  // a batch the failure ended before its COMMIT
    }

    // A claim taken after another transaction claimed the same resource and
    // committed since this one's snapshot: what this one read may predate
    // the other's writes. Where writers run side by side it is refused busy;
    // where one writer at a time holds the database it is granted.
    std::unique_ptr<krdb::engine::DriverConnection> other = owndb::open(path());
    ASSERT_TRUE(other);
    const std::string claim = "EXEC sp_getapplock @Resource = N'shared key', @LockMode = N'Exclusive'";
    // An operation's own transaction (T-SQL's BEGIN TRAN reads committed
    // data afresh at each statement, as the server's default isolation does).
    ASSERT_EQ(krdb::engine::code::kOk, db->exec(db->dialect().beginText(true)));
    ASSERT_EQ("1", run(db.get(), "SELECT COUNT(*) FROM APP_Client WHERE id = 7"));
    ASSERT_EQ("", run(other.get(), "BEGIN TRAN " + claim + " COMMIT"));
    const std::string late = run(db.get(), claim);
    if (testdb::onServer()) {
        EXPECT_NE(std::string::npos, late.find("could not serialize")) << late;
    } else {
        EXPECT_EQ("", late);
    }
    db->exec("ROLLBACK");
    // Claims of other resources, or after the other's commit, are granted.
    ASSERT_EQ("", run(db.get(), "BEGIN TRAN " + claim + " EXEC sp_getapplock N'another key', N'Exclusive' COMMIT"));
}


// The bodies that retire a fixed name's current row and add the next claim
// the name first: one whose snapshot predates another's commit of that
// name is refused busy (and runs again, finding the other's row), where
// without the claim its retiring update would find nothing and both rows
// would stay current. One writer at a time: the second simply follows.
TEST_F(SideBySideWriters, bodies_that_replace_a_named_row_claim_the_name_so_one_current_row_stays) {
    // Another property of the client, written before: the test database's
    // own note of the tables written then conflicts with nothing below.
    sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) "
        "VALUES (7, 'another', 1, 'x', 1, 0)");
    std::unique_ptr<krdb::engine::DriverConnection> db = owndb::open(path()), other = owndb::open(path());
    ASSERT_TRUE(db && other);
    auto run = [](krdb::engine::DriverConnection* on, const std::string& batch) {
        tsql::ResultSet rs;
        std::string err;
        return tsql::runBatch(on, batch, {}, rs, err) != 0 ? "error: " + err : std::string();
    };
    const struct {
        const char* exec;
        const char* table;
        const char* rows;  // the name's rows of its owner
    } cases[] = {
        {"EXEC AppPlanPostInstallActions 1, 7, N'<a/>', 0, N''", "APP_ClientProp",
         "componentNameId = 7 AND attrName = 'Post Install Actions'"},
        {"EXEC SetFsNodeActivity 7, N'busy', 3, 1", "APP_ClientProp",
         "componentNameId = 7 AND attrName = 'FS Node Activity'"},
        {"EXEC AppAssocSubClientPolicy 22, 5, 1700000000", "APP_BackupSetProp",
         "componentNameId = 22 AND attrName = 'Associated subclient Policy'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        const std::string once = std::string("BEGIN TRAN ") + c.exec + " COMMIT";
        if (testdb::onServer()) {
            // An operation's own transaction, its snapshot taken by a read
            // before the other writer commits the name's first row.
            ASSERT_EQ(krdb::engine::code::kOk, db->exec(db->dialect().beginText(true)));
            ASSERT_EQ("", run(db.get(), "SELECT COUNT(*) FROM APP_Client"));
            ASSERT_EQ("", run(other.get(), once));
            const std::string late = run(db.get(), c.exec);
            EXPECT_NE(std::string::npos, late.find("could not serialize")) << late;
            db->exec(late.empty() ? "COMMIT" : "ROLLBACK");
            if (!late.empty()) {
                ASSERT_EQ("", run(db.get(), once));  // run again
            }
        } else {
            ASSERT_EQ("", run(other.get(), once));
            ASSERT_EQ("", run(db.get(), once));  // second in turn
        }
        EXPECT_EQ(1, current(c.table, c.rows));
        EXPECT_EQ(2, queryNumber(std::string("SELECT COUNT(*) FROM ") + c.table + " WHERE " + c.rows));
    }
}


// A write of a name another writer holds claims it: it waits only for the
// writer of that name, not for every writer running (a third, still open
// here, writes another name), and goes in once that one committed. A name
// no writer of this process was seen contending is taken ahead of nothing:
// the later writer loses on its claim once and runs again with it taken
// ahead; from then on the name is known contended, and a later writer
// waits for the holder before its snapshot and never loses to it.
TEST_F(SideBySideWriters, a_later_writer_of_a_claimed_name_waits_for_it_and_reads_what_it_wrote) {
    platform::Settings::set("Database", "dBusyTimeoutMs", "3000");
    std::unique_ptr<ClientInterface> c = clients();
    auto write = [&](const char* name, const char* value, DBtran* tran) {
        std::string err;
        const std::vector<ApplProperty> one = {ApplProperty(name, 1, value, 0)};
        return c->setProperties(kClient, ptrs(one), true, err, tran, nullptr);
    };
    // A name added before: the test database's own note of the tables
    // written (the properties', the claims') then makes no writer below wait
    // for another.
    ASSERT_EQ(0u, write("another", "x", nullptr));
    // Another writer in the middle of its work, on a thread of its own.
    std::atomic<int> stage{0};
    unsigned thirdWrote = 1, thirdEnded = 1;
    std::thread third;
    if (testdb::onServer()) {
        third = std::thread([&] {
            DBtran t;
            if (t.startTran() == 0) thirdWrote = write("third", "t", &t);
            stage = 1;
            while (stage < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            thirdEnded = t.commitTran();
        });
        while (stage < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(0u, thirdWrote);
    }
    // The later writer's connection has read the procedure's definition
    // before (a warm-up write), so its claim is the first statement of its
    // transaction. The name is new to this process (the claims it learnt
    // outlive a test), so the first round meets it not yet contended.
    static int s_round = 0;
    const std::string name = "claimed " + std::to_string(++s_round);
    const struct {
        const char* what;
        unsigned long long runsAgain;  // of the later writer, on the server
        const char* value;             // the later writer's
    } cases[] = {{"not yet seen contended: loses once", 1, "later 1"}, {"seen contended: waits ahead", 0, "later 2"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const unsigned long long runsBefore = OperationFrame::runCounts().runsAgain;
        unsigned late = 1;
        std::atomic<bool> warmed{false};
        std::thread later;
        int firstEnded = -1;
        {
            DBtran first;
            ASSERT_EQ(0, first.startTran());
            ASSERT_EQ(0u, write(name.c_str(), "first", &first));
            later = std::thread([&] {
                if (testdb::onServer()) write("warm-up", "w", nullptr);  // the embedded engine: waits for the first
                warmed = true;
                late = write(name.c_str(), k.value, nullptr);
            });
            // Until the later write waits for the name (on the server, its claim; on
            // the embedded engine its start waits for the file's write lock).
            if (testdb::onServer()) {
                // (Of this database: other tests' databases on the server have waiters of their own.)
                for (int i = 0; i < 2000 && queryNumber("SELECT COUNT(*) FROM pg_catalog.pg_locks WHERE NOT granted "
                                                        "AND locktype = 'advisory' AND database = (SELECT oid FROM "
                                                        "pg_catalog.pg_database WHERE datname = current_database())") < 1;
                     ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            } else {
                while (!warmed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            firstEnded = first.commitTran();
        }
        later.join();
        // Serialisable, the server may refuse the first writer rather than
        // the later one (the third's rows of the client share its index
        // pages): then the later one had nothing to lose to. Never both.
        EXPECT_TRUE(firstEnded == 0 || (testdb::onServer() && firstEnded == DB_ERR_BUSY)) << firstEnded;
        EXPECT_EQ(0u, late);
        // At most once more than the claims alone would make it: the third
        // writer's rows of the client may refuse it once more.
        const unsigned long long ranAgain = OperationFrame::runCounts().runsAgain - runsBefore;
        if (!testdb::onServer()) {
            EXPECT_EQ(0u, ranAgain);
        } else if (firstEnded == 0) {
            EXPECT_GE(ranAgain, k.runsAgain);
            EXPECT_LE(ranAgain, k.runsAgain + 1);
        }
        EXPECT_EQ(1, current("APP_ClientProp", "attrName = '" + name + "' AND attrVal = '" + k.value + "'"));
        EXPECT_EQ(1, current("APP_ClientProp", "attrName = '" + name + "'"));
    }
    if (third.joinable()) {
        EXPECT_EQ(1, stage.load());  // the third was still at work meanwhile
        stage = 2;
        third.join();
        // Serialisable beside the writes of its client's other names, the
        // third may be refused (busy) at its commit; it never fails otherwise.
        EXPECT_TRUE(thirdEnded == 0 || thirdEnded == static_cast<unsigned>(DB_ERR_BUSY)) << thirdEnded;
    }
    platform::Settings::unset("Database", "dBusyTimeoutMs");
}

}  // namespace
