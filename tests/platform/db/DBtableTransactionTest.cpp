// The database stand-in's transactions on a real database: commit and
// rollback, savepoints, writers of several threads, a failed rollback, and
// the connection rules (the engine setting, the database configured now).
#include "DBtableFixture.h"
#include "TestBindings.h"

#include "db/engine/Engine.h"
#include "db/layer/DBconnection.h"
#include "db/layer/DBtran.h"
#include "db/layer/KRSimpleDBConnObject.h"
#include "db/tsql/Tsql.h"
#include "util/Settings.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Reads sent along with another's open (readAlong) answer as each would
// alone: on no transaction, in a transaction whose first exchange they are
// (a server sends them with its BEGIN, with no savepoint of their own), and
// in one that read before. Whichever of them fails at run time (its
// condition's subquery gives several rows), that one's open reports it, the
// others deliver their rows and the transaction goes on: a row another
// connection commits after the first open is seen by none of the later
// reads (one snapshot; on a server, where another writer can commit
// meanwhile) and a write after them commits. A read whose condition
// changed after it went along reads what the new one names.
TEST_F(DBtableTest, reads_sent_along_answer_as_alone_whichever_fails) {
    const bool server = std::string(krdb::engine::current().name()) != "sqlite";
    struct Case {
        const char* what;
        bool inTransaction;
        bool readBefore;  // the transaction read once before the three
        int failing;      // which of the three fails (-1: none)
    } cases[] = {
        {"no transaction", false, false, -1},       {"no transaction, the second fails", false, false, 1},
        {"first exchange", true, false, -1},        {"first exchange, the first fails", true, false, 0},
        {"first exchange, the second fails", true, false, 1},
        {"first exchange, the third fails", true, false, 2},
        {"after a read", true, true, -1},           {"after a read, the first fails", true, true, 0},
        {"after a read, the third fails", true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sql("DELETE FROM TstPair; INSERT INTO TstPair (a, b) VALUES (1, 5), (2, 6), (3, 7)");
        std::optional<DBtran> t;
        if (c.inTransaction) {
            t.emplace();
            ASSERT_EQ(0, t->startTran());
        }
        DBtran* on = c.inTransaction ? &*t : nullptr;
        if (c.readBefore) {
            TstPair before(on);
            before.setWhere("a = 1");
            ASSERT_EQ(0, getOneRow(&before, false, -1, 0));
        }
        // The rows each read names: a = 1, a >= 2, a >= 3.
        const char* const conditions[] = {"a = %d", "a >= %d", "a >= %d"};
        std::vector<std::unique_ptr<TstPair>> reads;
        for (int k = 0; k < 3; ++k) {
            reads.emplace_back(new TstPair(on));
            if (k == c.failing)
                reads[k]->setWhere("a = (SELECT b FROM TstPair WHERE b > %d)", 0);
            else
                reads[k]->setWhere(conditions[k], k + 1);
            reads[k]->setOrderBy("a");
        }
        reads[0]->readAlong({reads[1].get(), reads[2].get()});
        std::vector<int> opened(3), rows(3, 0);
        for (int k = 0; k < 3; ++k) {
            opened[k] = reads[k]->openCursor();
            while (opened[k] == 0 && reads[k]->fetchCursor(true) == 0) ++rows[k];
            if (opened[k] == 0) reads[k]->closeCursor();
            // Committed by another connection once the transaction read.
            // (The embedded engine's transaction holds the write lock.)
            if (server && k == 0 && c.inTransaction && c.failing != 0) sql("INSERT INTO TstPair (a, b) VALUES (4, 8)");
        }
        const int wanted[] = {1, 2, 1};
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            if (k == c.failing) {
                EXPECT_NE(0, opened[k]);
                EXPECT_NE(std::string::npos, std::string(reads[k]->getErrorStr(opened[k])).find("Subquery returned"))
                    << reads[k]->getErrorStr(opened[k]);
                continue;
            }
            ASSERT_EQ(0, opened[k]) << reads[k]->getErrorStr(opened[k]);
            EXPECT_EQ(wanted[k], rows[k]);
        }
        if (c.inTransaction) {
            TstPair add(on);
            add.getDataPtr()->a = 9;
            add.getDataPtr()->b = 9;
            ASSERT_EQ(0, add.rowInsert(true)) << add.getErrorStr(0);
            ASSERT_EQ(0, t->commitTran());
            EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM TstPair WHERE a = 9"));
        }
    }
    // A read whose condition changed after it went along reads anew.
    sql("DELETE FROM TstPair; INSERT INTO TstPair (a, b) VALUES (1, 5), (2, 6)");
    DBtran t;
    ASSERT_EQ(0, t.startTran());
    TstPair first(&t), along(&t);
    first.setWhere("a = %d", 1);
    along.setWhere("a = %d", 1);
    first.readAlong({&along});
    ASSERT_EQ(0, getOneRow(&first, false, -1, 0));
    along.setWhere("a = %d", 2);
    ASSERT_EQ(0, getOneRow(&along, false, -1, 0));
    EXPECT_EQ(6, along.getDataPtr()->b);
    ASSERT_EQ(0, t.commitTran());
}

TEST_F(DBtableTest, commit_persists_and_rollback_discards) {
    {
        DBtran t;
        ASSERT_EQ(0, t.startTran());
        TstPair p(&t);
        p.getDataPtr()->a = 1;
        ASSERT_EQ(0, p.rowInsert(true));
        ASSERT_EQ(0, t.commitTran());
    }
    {
        DBtran t;
        ASSERT_EQ(0, t.startTran());
        TstPair p(&t);
        p.getDataPtr()->a = 2;
        ASSERT_EQ(0, p.rowInsert(true));
        ASSERT_EQ(0, t.rollbackTran());
    }
    TstPair c(nullptr);
    int code = 0;
    EXPECT_EQ(1, c.getRowsInTable(&code, true));
}

TEST_F(DBtableTest, read_without_transaction_beside_open_write_returns_at_once) {
    sql("INSERT INTO TstPair (a, b) VALUES (1, 1)");
    DBtran t;
    ASSERT_EQ(0, t.startTran());
    TstPair w(&t);
    w.getDataPtr()->a = 2;
    ASSERT_EQ(0, w.rowInsert(true));
    auto start = std::chrono::steady_clock::now();
    TstPair r(nullptr);
    int code = 0;
    EXPECT_EQ(1, r.getRowsInTable(&code, true)) << "sees committed data only";
    // A write on no transaction joins the thread's open transaction instead of waiting on it.
    TstPair w2(nullptr);
    w2.getDataPtr()->a = 3;
    EXPECT_EQ(0, w2.rowInsert(true));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    ASSERT_EQ(0, t.rollbackTran());
    EXPECT_EQ(1, r.getRowsInTable(&code, true)) << "the joined write was rolled back with it";
}

TEST_F(DBtableTest, nested_transaction_on_one_thread_is_a_savepoint) {
    DBtran outer;
    ASSERT_EQ(0, outer.startTran());
    {
        DBtran inner;
        ASSERT_EQ(0, inner.startTran());
        TstPair p(&inner);
        p.getDataPtr()->a = 5;
        ASSERT_EQ(0, p.rowInsert(true));
        ASSERT_EQ(0, inner.rollbackTran());
    }
    {
        DBtran inner;
        ASSERT_EQ(0, inner.startTran());
        TstPair p(&inner);
        p.getDataPtr()->a = 6;
        ASSERT_EQ(0, p.rowInsert(true));
        ASSERT_EQ(0, inner.commitTran());
    }
    ASSERT_EQ(0, outer.commitTran());
    TstPair c(nullptr);
    int code = 0;
    c.setWhere("a = 6");
    EXPECT_EQ(1, c.getRowsInTable(&code, true));
    c.setWhere("a = 5");
    EXPECT_EQ(0, c.getRowsInTable(&code, true));
}

TEST_F(DBtableTest, a_second_writer_thread_fails_in_bounded_time_with_a_clear_text) {
    platform::Settings::set("Database", "dBusyTimeoutMs", "200");
    // A server has no lock on the whole database: one writer at a time is its setting.
    if (testdb::onServer()) platform::Settings::set("Database", "dOneWriter", "1");
    DBtran t;
    ASSERT_EQ(0, t.startTran());
    int rc = 0;
    std::string text;
    std::thread other([&] {
        DBtran t2;
        rc = t2.startTran();
        text = t2.getErrorStr(rc);
    });
    other.join();
    platform::Settings::unset("Database", "dBusyTimeoutMs");
    platform::Settings::unset("Database", "dOneWriter");
    EXPECT_EQ(DB_ERR_BUSY, rc);
    // It says who held the database, and for how long it was waited for.
    EXPECT_NE(text.find("another"), std::string::npos) << text;
    EXPECT_NE(text.find("200 ms"), std::string::npos) << text;
}

// One writer at a time: a writer that waits is served once the holder ends,
// well inside its busy timeout, without polling (on the server it queues
// on the writers' lock; on the embedded engine on the file's write lock).
TEST_F(DBtableTest, a_waiting_writer_is_served_when_the_holder_commits) {
    platform::Settings::set("Database", "dBusyTimeoutMs", "20000");
    if (testdb::onServer()) platform::Settings::set("Database", "dOneWriter", "1");
    std::atomic<bool> waiting{false}, served{false};
    int rc = -1;
    std::thread other;
    {
        DBtran t;
        ASSERT_EQ(0, t.startTran());
        other = std::thread([&] {
            DBtran t2;
            waiting = true;
            rc = t2.startTran();
            served = true;
            if (rc == 0) t2.commitTran();
        });
        while (!waiting) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // Still held: the second writer is waiting, not refused.
        EXPECT_FALSE(served.load());
        EXPECT_EQ(0, t.commitTran());
    }
    other.join();
    platform::Settings::unset("Database", "dBusyTimeoutMs");
    platform::Settings::unset("Database", "dOneWriter");
    EXPECT_EQ(0, rc);
}

// A write running again alone asks for its turn in the writers' queue;
// while it waits there every later writer waits behind it, and a writer
// holding a name's lock ahead of its snapshot, waiting so, can close a
// circle with a writer at work that waits for that name: the server's
// deadlock check then broke it after a second, every writer held up
// meanwhile. So the turn is waited for briefly only: not had while another
// writer is at work, the write runs beside it (serialisable as any writer),
// neither waiting for it to end nor answering busy, and both commit. A
// write's last run, which could only lose once more beside the others,
// waits longer: it has its turn once that writer ends.
TEST_F(DBtableTest, a_write_running_again_alone_goes_beside_a_writer_at_work_rather_than_wait_for_it) {
    if (!testdb::onServer()) GTEST_SKIP() << "the embedded engine's writers wait for its one write lock";
    platform::Settings::set("Database", "dBusyTimeoutMs", "3000");
    for (const bool lastRun : {false, true}) {
        SCOPED_TRACE(lastRun ? "its last run: waits for its turn" : "goes beside");
        sql("DELETE FROM TstPair; DELETE FROM TstNamed");
        int rc = -1;
        std::string text;
        std::atomic<bool> begun{false};
        {
            DBtran t;
            ASSERT_EQ(0, t.startTran());
            TstPair w(&t);
            w.getDataPtr()->a = 1;
            ASSERT_EQ(0, w.rowInsert(true));  // at work: in the queue, its transaction open
            std::thread other([&] {
                DBtran t2;
                t2.setRunsAlone(true, lastRun);
                rc = t2.startTran();
                begun = true;
                if (rc != 0) {
                    text = t2.getErrorStr(rc);
                    return;
                }
                TstNamed w2(&t2);  // another table: nothing but the queue is shared
                std::strcpy(w2.getDataPtr()->name, "beside");
                rc = w2.rowInsert(true);
                if (rc == 0) rc = t2.commitTran();
                else text = w2.getErrorStr(rc);
            });
            if (!lastRun) {
                other.join();  // while the first writer is still at work
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                EXPECT_FALSE(begun.load()) << "still waiting for its turn";
            }
            EXPECT_EQ(0, t.commitTran());
            if (other.joinable()) other.join();
        }
        EXPECT_EQ(0, rc) << text;
        int code = 0;
        EXPECT_EQ(1, TstPair(nullptr).getRowsInTable(&code, true));
        EXPECT_EQ(1, TstNamed(nullptr).getRowsInTable(&code, true));
    }
    platform::Settings::unset("Database", "dBusyTimeoutMs");
}

}  // namespace

namespace {

TEST_F(DBtableTest, several_threads_write_in_their_own_transactions) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // The embedded file queues writers; a server lets them run side by side
    // and answers one that lost a conflict busy (its predicate locks may
    // cover more than the rows written), for its caller to run again.
    const bool mayLoseConflicts = testdb::onServer();
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &failures, mayLoseConflicts] {
            for (int i = 0; i < 20; ++i) {
                for (int run = 0;; ++run) {
                    DBtran tran;
                    int rc = tran.startTran();
                    if (rc == 0) {
                        TstPair p(&tran);
                        p.getDataPtr()->a = t;
                        p.getDataPtr()->b = i;
                        rc = p.rowInsert(true);
                        if (rc == 0) rc = tran.commitTran();
                    }
                    if (rc == DB_ERR_BUSY && mayLoseConflicts && run < 20) continue;
                    if (rc != 0) ++failures;
                    break;
                }
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(0, failures.load());
    TstPair c(nullptr);
    int code = 0;
    EXPECT_EQ(80, c.getRowsInTable(&code, true));
}

// A thread keeps the connection of its last transaction for its next one:
// the next one still starts a new session (no #temp table of the last) and
// runs on the database configured now, not on the one the connection was
// opened on.
TEST_F(DBtableTest, a_threads_next_transaction_starts_a_new_session_on_the_database_configured_now) {
    auto batch = [](DBtran& t, const std::string& text) {
        tsql::ResultSet out;
        std::string err;
        EXPECT_EQ(0, tsql::runBatch(t.connection()->handle(), text, {}, out, err)) << err << "\n" << text;
        return out.rows.empty() || out.rows[0].empty() ? std::string("no row") : out.rows[0][0].s;  // every question below answers a text
    };
    auto pairs = [] {
        TstPair c(nullptr);
        int code = 0;
        return c.getRowsInTable(&code, true);
    };
    {
        DBtran t;
        ASSERT_EQ(0, t.startTran());
        batch(t, "CREATE TABLE #kept (id int) INSERT INTO #kept VALUES (1)");
        EXPECT_EQ("1", batch(t, "SELECT CAST(COUNT(*) AS varchar(10)) FROM #kept"));
        ASSERT_EQ(0, t.commitTran());
    }
    {
        DBtran t;
        ASSERT_EQ(0, t.startTran());
        EXPECT_EQ("NULL", batch(t, "SELECT ISNULL(CAST(OBJECT_ID('tempdb..#kept') AS varchar(20)), 'NULL')"));
        ASSERT_EQ(0, t.commitTran());
    }
    const std::string first = krdb::databasePath(), second = secondDatabase();
    ASSERT_NE("", second);
    krdb::setDatabasePath(second);
    {
        DBtran t;
        ASSERT_EQ(0, t.startTran());
        TstPair p(&t);
        p.getDataPtr()->a = 1;
        p.getDataPtr()->b = 2;
        ASSERT_EQ(0, p.rowInsert(true));
        ASSERT_EQ(0, t.commitTran());
    }
    EXPECT_EQ(1, pairs());
    krdb::setDatabasePath(first);
    EXPECT_EQ(0, pairs());
}

}  // namespace

namespace {

TEST_F(DBtableTest, ending_the_outer_transaction_ends_a_savepoint_still_open_in_it) {
    DBtran outer;
    ASSERT_EQ(0, outer.startTran());
    DBtran inner;
    ASSERT_EQ(0, inner.startTran());
    TstPair p(&inner);
    p.getDataPtr()->a = 1;
    ASSERT_EQ(0, p.rowInsert(true));
    ASSERT_EQ(0, outer.commitTran());
    EXPECT_FALSE(inner.isStarted());
    EXPECT_EQ(0, inner.rollbackTran()) << "nothing left to roll back";
    TstPair c(nullptr);
    int code = 0;
    EXPECT_EQ(1, c.getRowsInTable(&code, true)) << "the work was committed by the outer transaction";
}

}  // namespace

namespace {

TEST_F(DBtableTest, a_writing_procedure_on_no_transaction_joins_the_threads_open_one) {
    procedure("TstProc", "@id int, @a nvarchar(64), @b nvarchar(64)",
              "INSERT INTO TstPair (a, b, name) VALUES (@id, 0, @a); SELECT @id AS o_id, @b AS o_text");
    platform::Settings::set("Database", "dBusyTimeoutMs", "2000");
    DBtran t;
    ASSERT_EQ(0, t.startTran());
    auto start = std::chrono::steady_clock::now();
    TstProc p(nullptr);
    p.setValues(9, "x", "y");
    EXPECT_EQ(0, getOneRow(&p, false, -1, 0)) << p.getErrorStr(DB_ERR_BUSY);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    ASSERT_EQ(0, t.rollbackTran());
    platform::Settings::unset("Database", "dBusyTimeoutMs");
    TstPair c(nullptr);
    int code = 0;
    EXPECT_EQ(0, c.getRowsInTable(&code, true));
}

}  // namespace

namespace {

class DBtranRollbackFailure : public TestDatabase {};

// Destroying a transaction whose rollback fails used to leave the freed
// object on the thread's stack, and the next start read freed memory.
TEST_F(DBtranRollbackFailure, failed_rollback_in_the_destructor_leaves_nothing_behind) {
    struct {
        const char* what;
        bool nested;
    } cases[] = {{"own transaction", false}, {"savepoint in an outer one", true}};
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<DBtran> outer;
        if (c.nested) {
            outer.reset(new DBtran);
            ASSERT_EQ(0, outer->startTran());
        }
        {
            DBtran t;
            ASSERT_EQ(0, t.startTran());
            TstPair p(&t);
            p.getDataPtr()->a = 41;
            ASSERT_EQ(0, p.rowInsert(true));
            krdb::DBfault::failNth(krdb::DBfault::Rollback, 1, DB_ERR_INJECTED, "rollback refused");
        }
        krdb::DBfault::reset();
        EXPECT_EQ(outer.get(), krdb::threadOpenTransaction());
        if (outer) {
            ASSERT_EQ(0, outer->commitTran());
        }
        DBtran next;
        ASSERT_EQ(0, next.startTran());
        EXPECT_EQ(&next, krdb::threadOpenTransaction());
        TstPair q(&next);
        q.getDataPtr()->a = 42;
        EXPECT_EQ(0, q.rowInsert(true));
        EXPECT_EQ(0, next.commitTran());
        TstPair count(nullptr);
        int code = 0;
        count.setWhere("a = 41");
        EXPECT_EQ(0, count.getRowsInTable(&code, true)) << "the failed transaction's work was kept";
        count.setWhere("a = 42");
        EXPECT_EQ(1, count.getRowsInTable(&code, true));
        sql("DELETE FROM TstPair");
    }
}

}  // namespace

namespace {

// [Database] sEngine in a settings file (or set in memory, as a host may):
// each case stands for a new process (the engine is read once per process),
// except where it says the setting changed in the same process.
class ConnectionEngineSetting : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        if (const char* env = std::getenv(platform::Settings::kEnvVar)) m_env = env;
        m_file = sideFile(".ini");
        setenv(platform::Settings::kEnvVar, m_file.c_str(), 1);
    }
    void TearDown() override {
        if (m_env) setenv(platform::Settings::kEnvVar, m_env->c_str(), 1);
        else unsetenv(platform::Settings::kEnvVar);
        platform::Settings::unset("Database", "sEngine");
        platform::Settings::reload();
        krdb::resetEngineForTests();
        TestDatabase::TearDown();
    }
    std::optional<std::string> m_env;
    std::string m_file;
};

TEST_F(ConnectionEngineSetting, sqlite_by_default_and_an_unknown_engine_fails_every_open_naming_it) {
    // Each case opens the test's database as the engine the setting names:
    // the embedded engine's file.
    if (testdb::onServer()) GTEST_SKIP() << "the default engine opens the test's database as a file";
    const std::string noSuch =
        "[Database] sEngine = 'inkwell': this build has no such database engine (sqlite, postgresql)";
    struct Case {
        const char* what;
        const char* fileLine;  // the [Database] section's line; null: no such line
        const char* inMemory;  // set over the file; null: not set
        bool newProcess;
        std::string error;  // empty: every open works
    } cases[] = {
        {"absent", nullptr, nullptr, true, ""},
        {"sqlite", "sEngine = sqlite", nullptr, true, ""},
        {"case and blanks do not count", "sEngine =   SQLite  ", nullptr, true, ""},
        {"case and blanks do not count, in memory", nullptr, " \tSQLite ", true, ""},
        {"empty counts as not set", "sEngine =", nullptr, true, ""},
        {"an engine this build lacks", "sEngine = inkwell", nullptr, true, noSuch},
        {"in memory, over sqlite in the file", "sEngine = sqlite", " inkwell ", true, noSuch},
        {"not sqlite whatever its case", "sEngine = SQLite3", nullptr, true,
         "[Database] sEngine = 'SQLite3': this build has no such database engine (sqlite, postgresql)"},
        {"sqlite again", "sEngine = sqlite", nullptr, true, ""},
        // Read once: a running process keeps the engine it started with.
        {"changed later in the same process", "sEngine = inkwell", nullptr, false, ""},
    };
    int written = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream ini(m_file);
            ini << "[Database]\n" << (c.fileLine ? c.fileLine : "") << "\n";
        }
        platform::Settings::reload();
        if (c.inMemory) platform::Settings::set("Database", "sEngine", c.inMemory);
        else platform::Settings::unset("Database", "sEngine");
        if (c.newProcess) krdb::resetEngineForTests();

        const int expected = c.error.empty() ? 0 : DB_ERR_CANNOT_OPEN_DB;
        // A write on no transaction (the thread's own connection).
        TstPair alone(nullptr);
        alone.getDataPtr()->a = 100 + written;
        const int rc = alone.rowInsert(true);
        EXPECT_EQ(expected, rc);
        if (rc != 0) EXPECT_EQ(c.error, alone.getErrorStr(rc));
        else ++written;
        // A transaction (a pooled connection).
        DBtran t;
        const int started = t.startTran();
        EXPECT_EQ(expected, started);
        if (started != 0) {
            EXPECT_EQ(c.error, t.getErrorStr(started));
        } else {
            TstPair inTran(&t);
            inTran.getDataPtr()->a = 100 + written;
            EXPECT_EQ(0, inTran.rowInsert(true));
            EXPECT_EQ(0, t.commitTran());
            ++written;
        }
        // The simple connection opens one of its own.
        KRSimpleDBConnObject simple;
        EXPECT_EQ(expected, simple.execQuery("SELECT 1", false, false));
        if (expected) {
            EXPECT_EQ(c.error, simple.getErrorText());
        }
    }
    // A failed open wrote nothing.
    EXPECT_EQ(written, queryNumber("SELECT COUNT(*) FROM TstPair WHERE a >= 100"));
    EXPECT_EQ(14, written);
}

}  // namespace
