// Own transactions of the operation frame beside other writers on one file:
// a read takes no write lock, so writers are never held up by it; a write
// that cannot take the lock after the operation has read is refused whole
// (the frame tells its body it lost a conflict), never half done and never
// reported as success; an operation that says it
// writes takes the lock up front and is never refused that way. Several
// threads of reads, writes and procedure calls then check every answer.
#include "../platform/db/TestBindings.h"
#include "../support/TestDatabase.h"

#include "Db/Tbl/APP_Client.h"
#include "applib/ApplProperty.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBconnection.h"
#include "db/layer/DBfault.h"
#include "db/tsql/dialect/Dialect.h"
#include "entities/clients/GlobalParamInterfaceDB.h"
#include "foundation/OperationFrame.h"
#include "foundation/TableWrapper.h"
#include "util/Settings.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

class OwnTransactionsTest : public TestDatabase {
protected:
    // A second writer on its own connection, as another process would be.
    struct Other {
        std::unique_ptr<krdb::engine::DriverConnection> db;
        Other(const std::string& path, int busyMs) : db(owndb::open(path)) {
            EXPECT_TRUE(db) << path;
            if (db) db->setBusyTimeout(busyMs);
        }
        // The primary code of the statements' answer (kBusy for any busy kind).
        int exec(const char* text) { return db ? krdb::engine::code::primary(db->exec(text)) : -1; }
    };
    std::vector<std::string> names() { return queryRows("SELECT name FROM TstNamed ORDER BY name"); }
};

int insertNamed(OperationFrame& f, const char* name) {
    TableWrapper<TstNamed, TstNamed_t> w(f.name(), f.tran());
    std::snprintf(w.getDataPtr()->name, sizeof w.getDataPtr()->name, "%s", name);
    return w.rowInsert(true, nullptr);
}

int readNamed(OperationFrame& f) {
    TableWrapper<TstNamed, TstNamed_t> r(f.name(), f.tran());
    r.setWhere("flags >= 0");
    return f.fetchAll(r, [](const TstNamed_t&) {});
}

TEST_F(OwnTransactionsTest, read_then_write_beside_another_writer_is_refused_whole_or_done_whole) {
    enum class Other_ { CommitsAfterRead, HoldsLockThenRollsBack, WaitsForLock };
    // What the other writer's statement and the operation answer, and the rows then.
    struct Answer {
        int other;       // the other's write (where the case checks it)
        int firstWrite;  // result of the operation's first write
        int end;         // result of the frame's end, the operation ending with 0
        std::vector<std::string> rows;
    };
    struct Case {
        const char* what;
        bool writes;      // the operation says it writes
        bool sameRow;     // both write the row the operation read ("seed"), else each a row of its own
        Other_ other;
        Answer embedded;  // one writer at a time on the whole file
        // A server locks rows, not the database: a writer waits for, or is
        // refused by, one that wrote the same row; rows of their own go in
        // side by side, each transaction in its own snapshot.
        Answer server;
    } cases[] = {
        // Another writer commits between the operation's read and its write:
        // the write cannot go ahead on what was read.
        {"commit after read", false, false, Other_::CommitsAfterRead,
         {krdb::engine::code::kOk, DB_ERR_BUSY, DB_ERR_BUSY, {"other", "seed"}},
         {krdb::engine::code::kOk, 0, 0, {"mine-1", "mine-2", "other", "seed"}}},
        {"commit after read, same row", false, true, Other_::CommitsAfterRead,
         {krdb::engine::code::kOk, DB_ERR_BUSY, DB_ERR_BUSY, {"seed"}},
         {krdb::engine::code::kOk, DB_ERR_BUSY, DB_ERR_BUSY, {"seed"}}},
        // The other writer holds the lock during the first write, then gives
        // up: the second write would go through, but the first is lost, so
        // nothing may be committed.
        {"lock held then released", false, false, Other_::HoldsLockThenRollsBack,
         {krdb::engine::code::kOk, DB_ERR_BUSY, DB_ERR_BUSY, {"seed"}},
         {krdb::engine::code::kOk, 0, 0, {"mine-1", "mine-2", "seed"}}},
        {"lock held then released, same row", false, true, Other_::HoldsLockThenRollsBack,
         {krdb::engine::code::kOk, DB_ERR_BUSY, DB_ERR_BUSY, {"seed"}},
         {krdb::engine::code::kOk, DB_ERR_BUSY, DB_ERR_BUSY, {"seed"}}},
        // Lock up front: the other writer waits instead, the operation is
        // whole. On a server only a writer of the same row waits, and a
        // write of the operation after the other's commit is refused.
        {"writes up front", true, false, Other_::WaitsForLock,
         {krdb::engine::code::kBusy, 0, 0, {"mine-1", "mine-2", "seed"}},
         {krdb::engine::code::kOk, 0, 0, {"mine-1", "mine-2", "other", "seed"}}},
        {"writes up front, same row", true, true, Other_::WaitsForLock,
         {krdb::engine::code::kBusy, 0, 0, {"mine-2", "seed"}},
         {krdb::engine::code::kOk, DB_ERR_BUSY, DB_ERR_BUSY, {"seed"}}},
    };
    // The operation's first write waits at most this long for a row another holds.
    platform::Settings::set("Database", "dBusyTimeoutMs", "200");
    for (const auto& c : cases) {
        const Answer& want = testdb::onServer() ? c.server : c.embedded;
        sql("DELETE FROM TstNamed");
        sql("INSERT INTO TstNamed (name, flags) VALUES ('seed', 0)");
        const std::string othersWrite =
            c.sameRow ? "UPDATE TstNamed SET flags = 1 WHERE name = 'seed'" : "INSERT INTO TstNamed (name, flags) VALUES ('other', 0)";
        Other other(path(), 0);
        std::string e;
        int first = -1, endRc = -1, othersRc = -1;
        {
            OperationFrame f("Test::readThenWrite", nullptr, e, FrameOptions().writes(c.writes));
            ASSERT_EQ(0, f.begin()) << c.what;
            ASSERT_EQ(0, readNamed(f)) << c.what;
            if (c.other == Other_::HoldsLockThenRollsBack) {
                const std::string hold = std::string(krdb::engine::current().dialect().beginText(true)) + "; " + othersWrite;
                ASSERT_EQ(krdb::engine::code::kOk, other.exec(hold.c_str())) << c.what;
            } else {
                othersRc = other.exec(othersWrite.c_str());
                EXPECT_EQ(want.other, othersRc) << c.what << (c.other == Other_::CommitsAfterRead
                                                                  ? ": a reading operation holds up no writer"
                                                                  : ": the operation holds the lock from its start");
            }
            if (c.sameRow) {
                TableWrapper<TstNamed, TstNamed_t> w(f.name(), f.tran());
                w.setWhere("name = 'seed'");
                first = w.rowUpdate("flags = 2");
            } else {
                first = insertNamed(f, "mine-1");
            }
            // What a body that answers its failures with a code of its own asks.
            EXPECT_EQ(want.firstWrite == DB_ERR_BUSY, f.lostConflict()) << c.what;
            if (c.other == Other_::HoldsLockThenRollsBack) {
                ASSERT_EQ(krdb::engine::code::kOk, other.exec("ROLLBACK"));
            }
            insertNamed(f, "mine-2");  // an operation that goes on after a failed write
            endRc = f.end(0);
        }
        EXPECT_EQ(want.firstWrite, first) << c.what;
        EXPECT_EQ(want.end, endRc) << c.what << ": " << e;
        EXPECT_EQ(want.rows, names()) << c.what;
    }
    platform::Settings::unset("Database", "dBusyTimeoutMs");
}

TEST_F(OwnTransactionsTest, a_reading_operation_leaves_the_write_lock_to_others) {
    sql("INSERT INTO TstNamed (name, flags) VALUES ('first', 0)");
    Other other(path(), 0);
    std::string e;
    OperationFrame f("Test::read", nullptr, e);
    ASSERT_EQ(0, f.begin());
    ASSERT_EQ(0, readNamed(f));
    EXPECT_EQ(krdb::engine::code::kOk, other.exec("INSERT INTO TstNamed (name, flags) VALUES ('second', 0)"))
        << "another writer does not wait for a read";
    int seen = 0;
    TableWrapper<TstNamed, TstNamed_t> r(f.name(), f.tran());
    r.setWhere("flags >= 0");
    EXPECT_EQ(0, f.fetchAll(r, [&](const TstNamed_t&) { ++seen; }));
    EXPECT_EQ(1, seen) << "the operation reads one state throughout";
    EXPECT_EQ(0, f.end(0));
}

// An operation that reads with one statement begins nothing of its own: it
// holds no snapshot after its statement (the next call on the same
// connection reads what another connection committed since), reads inside a
// transaction open on its thread without ending it, and a connection given
// back is never left inside a transaction.
TEST_F(OwnTransactionsTest, a_single_read_keeps_no_snapshot_and_leaves_an_open_transaction_open) {
    sql("INSERT INTO simOperatingSystem (id, Name, Type, Version) VALUES (1, 'Win', 'Windows', '10'),"
        " (2, 'Linux', 'Unix', '5.4')");
    sql("INSERT INTO APP_Client (id, name, simOperatingSystemId) VALUES (3, 'c3', 1)");
    AdaptersInterfaceDB facade;
    auto osOf = [&](unsigned long client) {
        std::string e, name, release, version;
        unsigned long osId = 0;
        int osType = 0;
        EXPECT_EQ(0u, facade.getSimOSType(client, e, osId, name, release, version, osType, nullptr)) << e;
        return osId;
    };
    Other other(path(), 0);
    EXPECT_EQ(1u, osOf(3));
    ASSERT_EQ(krdb::engine::code::kOk, other.exec("UPDATE APP_Client SET simOperatingSystemId = 2 WHERE id = 3"))
        << "no read of the last call is still holding the file";
    EXPECT_EQ(2u, osOf(3)) << "the connection given back reads committed data afresh";

    for (bool commitOuter : {true, false}) {
        DBtran outer(false);
        outer.setWriteLockUpFront(false);
        ASSERT_EQ(0, outer.startTran());
        TableWrapper<TstNamed, TstNamed_t> w("Test::outer", &outer);
        std::snprintf(w.getDataPtr()->name, sizeof w.getDataPtr()->name, "%s", "outer row");
        ASSERT_EQ(0, w.rowInsert(true, nullptr));
        ASSERT_EQ(0, outer.connection()->handle()->exec(
                         "INSERT INTO APP_Client (id, name, simOperatingSystemId) VALUES (4, 'c4', 1)"));
        EXPECT_EQ(1u, osOf(4)) << "the read runs inside the thread's open transaction";
        EXPECT_TRUE(outer.isStarted());
        EXPECT_TRUE(outer.connection()->handle()->inTransaction()) << "still inside its transaction";
        EXPECT_EQ(0, commitOuter ? outer.commitTran() : outer.rollbackTran());
        EXPECT_EQ(commitOuter ? std::vector<std::string>{"outer row"} : std::vector<std::string>{}, names());
        sql("DELETE FROM TstNamed");
        sql("DELETE FROM APP_Client WHERE id = 4");
    }
}

// A single read on no transaction, on a thread with none open, takes no
// transaction at all; yet a failure of a transaction's step (armed here) or
// a database that cannot be opened is reported as an own transaction's start
// or commit reports it, with the answer read before a failing commit kept.
TEST_F(OwnTransactionsTest, a_single_read_reports_a_transaction_steps_failure_as_an_own_transaction_does) {
    sql("INSERT INTO simOperatingSystem (id, Name, Type, Version) VALUES (1, 'Win', 'Windows', '10')");
    sql("INSERT INTO APP_Client (id, name, simOperatingSystemId) VALUES (3, 'c3', 1)");
    const std::string missing = path() + ".missing/config.db";
    const std::string prefix = "[AdaptersInterfaceDB::getSimOSType] - ";
    struct Case {
        const char* what;
        bool inject;
        krdb::DBfault::Op op;
        bool unopenable;
        unsigned rc;
        std::string err;
        unsigned long osId;
        // The server's text where it differs: how it begins (the server's
        // open names the host, the port and the database it asked for,
        // never the connection string, which may hold a secret).
        std::string serverErrStart;
    } cases[] = {
        {"start fails", true, krdb::DBfault::Start, false, unsigned(DB_ERR_INJECTED),
         prefix + "Error starting transaction. [refused]", 0, ""},
        {"commit fails", true, krdb::DBfault::Commit, false, unsigned(DB_ERR_INJECTED),
         prefix + "Error committing transaction. [refused]", 1, ""},
        {"rollback would fail", true, krdb::DBfault::Rollback, false, 0u, "", 1, ""},
        {"database cannot be opened", false, krdb::DBfault::Start, true, unsigned(DB_ERR_CANNOT_OPEN_DB),
         prefix + "Error starting transaction. [cannot open configuration database '" + missing +
             "': unable to open database file]",
         0, prefix + "Error starting transaction. [cannot open the configuration database on PostgreSQL (host "},
        {"nothing fails", false, krdb::DBfault::Start, false, 0u, "", 1, ""},
    };
    AdaptersInterfaceDB facade;
    for (const auto& c : cases) {
        std::string e, name, release, version;
        unsigned long osId = 0;
        int osType = 0;
        if (c.inject) krdb::DBfault::failNth(c.op, 1, DB_ERR_INJECTED, "refused");
        if (c.unopenable) krdb::setDatabasePath(missing);
        EXPECT_EQ(c.rc, facade.getSimOSType(3, e, osId, name, release, version, osType, nullptr)) << c.what;
        krdb::DBfault::reset();
        krdb::setDatabasePath(path());
        if (testdb::onServer() && !c.serverErrStart.empty()) {
            EXPECT_EQ(0u, e.rfind(c.serverErrStart, 0)) << c.what << ": " << e;
            EXPECT_NE(std::string::npos, e.find(".missing/config.db")) << c.what << ": the database asked for: " << e;
        } else {
            EXPECT_EQ(c.err, e) << c.what;
        }
        EXPECT_EQ(c.osId, osId) << c.what;
        EXPECT_EQ(nullptr, krdb::threadOpenTransaction()) << c.what << ": nothing is left open on the thread";
    }
}

// A single read between the fetches of a read on no transaction, both on
// the thread's connection for such work: the open read keeps every row and
// each look-up answers for its row.
TEST_F(OwnTransactionsTest, a_single_read_between_the_fetches_of_a_read_on_no_transaction) {
    sql("INSERT INTO simOperatingSystem (id, Name, Type, Version) VALUES (1, 'Win', 'Windows', '10'),"
        " (2, 'Linux', 'Unix', '5.4')");
    sql("INSERT INTO APP_Client (id, name, simOperatingSystemId) VALUES (3, 'c3', 1), (4, 'c4', 2), (5, 'c5', 1),"
        " (6, 'c6', 2)");
    AdaptersInterfaceDB facade;
    std::string e;
    SideRead outer("Test::outer");
    APP_Client clients(outer.tran());
    clients.setWhere("id >= 3");
    std::vector<std::string> seen;
    EXPECT_EQ(0, outer.fetchAll(clients, [&](const APP_Client_t& r) {
        std::string name, release, version;
        unsigned long osId = 0;
        int osType = 0;
        EXPECT_EQ(0u, facade.getSimOSType(r.id, e, osId, name, release, version, osType, nullptr)) << e;
        seen.push_back(std::string(r.name) + ":" + name);
    })) << outer.text();
    EXPECT_EQ((std::vector<std::string>{"c3:Win", "c4:Linux", "c5:Win", "c6:Linux"}), seen);
}

// What is begun on a single read's connection after all (here a transaction
// joining it as a savepoint and left open) is ended with it, as an own
// transaction ends what was joined into it.
TEST_F(OwnTransactionsTest, ending_a_single_read_ends_what_was_begun_on_its_connection) {
    for (bool commit : {true, false}) {
        DBtran read(false);
        read.setWriteLockUpFront(false);
        read.setSingleRead(true);
        ASSERT_EQ(0, read.startTran());
        EXPECT_FALSE(read.connection()->handle()->inTransaction()) << "nothing begun";
        DBtran inner(false);
        ASSERT_EQ(0, inner.startTran());
        EXPECT_EQ(read.connection(), inner.connection());
        TableWrapper<TstNamed, TstNamed_t> w("Test::inner", &inner);
        std::snprintf(w.getDataPtr()->name, sizeof w.getDataPtr()->name, "%s", "joined");
        ASSERT_EQ(0, w.rowInsert(true, nullptr));
        EXPECT_EQ(0, commit ? read.commitTran() : read.rollbackTran());
        EXPECT_FALSE(inner.isStarted());
        EXPECT_EQ(commit ? std::vector<std::string>{"joined"} : std::vector<std::string>{}, names());
        sql("DELETE FROM TstNamed");
    }
}

// Threads of reads (a list, a procedure behind a lookup), writes (global
// parameters, each thread its own) and read-backs on one file; every answer
// is checked and no call may fail busy.
// On the server the writers' first values are new names of one table,
// which take turns on its claim (refused, run again): how often grows with
// the machine's load, not with anything this test checks. They may run
// again more often than by default, so that a loaded machine cannot fail
// the test.
TEST_F(OwnTransactionsTest, threads_of_reads_writes_and_procedure_calls_get_every_answer_right) {
    platform::Settings::set("Database", "dConflictRetries", "12");
    sql("INSERT INTO simOperatingSystem (id, Name, Type, Version) VALUES (1, 'Win', 'Windows', '10'),"
        " (2, 'Linux', 'Unix', '5.4')");
    sql("INSERT INTO APP_Client (id, name, simOperatingSystemId) VALUES (3, 'c3', 1), (4, 'c4', 2)");
    constexpr int kRounds = 150;
    std::atomic<int> wrong{0};
    std::vector<std::string> failures[8];
    auto note = [&](int t, const std::string& what) {
        ++wrong;
        if (failures[t].size() < 5) failures[t].push_back(what);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            AdaptersInterfaceDB facade;
            GlobalParamInterfaceDB params;
            const std::string mine = "thread param " + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                std::string e;
                if (t % 2 == 0) {
                    // Writer: a new value, then read it back on no transaction.
                    const std::string v = std::to_string(t * 1000 + i);
                    unsigned rc = params.setProperty(ApplProperty(mine, 1, v, 0), e, false, nullptr);
                    if (rc != 0) note(t, "setProperty " + std::to_string(rc) + " " + e);
                    std::string got;
                    rc = params.getProperty(mine, got, e, 0, nullptr);
                    if (rc != 0 || got != v) note(t, "getProperty " + std::to_string(rc) + " " + got + " != " + v);
                } else {
                    // Reader: a procedure behind a lookup, then a list.
                    const unsigned long client = 3 + static_cast<unsigned long>(i % 2);
                    unsigned long osId = 0;
                    std::string name, release, version;
                    int osType = 0;
                    unsigned rc = facade.getSimOSType(client, e, osId, name, release, version, osType, nullptr);
                    if (rc != 0 || osId != client - 2 || osType != (client == 3 ? 6 : 5))
                        note(t, "getSimOSType " + std::to_string(rc) + " " + e);
                    std::list<unsigned long> ids;
                    std::list<std::string> clientNames;
                    rc = facade.getClientList(ids, clientNames, e, 2, nullptr, 0);
                    if (rc != 0 || std::count(clientNames.begin(), clientNames.end(), "c3") != 1 ||
                        std::count(clientNames.begin(), clientNames.end(), "c4") != 1)
                        note(t, "getClientList " + std::to_string(rc) + " " + e);
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    platform::Settings::unset("Database", "dConflictRetries");
    for (const auto& f : failures)
        for (const auto& line : f) ADD_FAILURE() << line;
    EXPECT_EQ(0, wrong.load());
    for (int t = 0; t < 8; t += 2)
        EXPECT_EQ(std::to_string(t * 1000 + kRounds - 1),
                  queryRows("SELECT value FROM QVGlobalParam WHERE name = 'thread param " + std::to_string(t) +
                            "' AND modified = 0")
                      .at(0));
}

}  // namespace
