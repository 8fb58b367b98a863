// The PostgreSQL engine's exchanges with the server
// (scripts/pg-test-cluster.sh): the round trips counted, a BEGIN sent with
// the first statement, the COMMIT not waited for, statements sent along
// with another, and a statement that outlives its connection.
#include "EngineTestSupport.h"

#include "db/engine/postgres/PgContention.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using namespace enginetest;

// The exchanges with the server the engine counts for each piece of work:
// the figures of today's engine, so that a change that adds one shows here
// (and one that saves one updates its line). The embedded engine has none.
TEST_F(PgEngine, round_trips_are_counted_for_each_exchange_with_the_server) {
    ASSERT_EQ(code::kOk, m_conn->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER); INSERT INTO t VALUES (1, 0)"));
    std::unique_ptr<Statement> read, write, dup;
    ASSERT_EQ(code::kOk, m_conn->prepare("SELECT n FROM t WHERE id = $1", read));
    ASSERT_EQ(code::kOk, m_conn->prepare("UPDATE t SET n = n + 1 WHERE id = $1", write));
    ASSERT_EQ(code::kOk, m_conn->prepare("INSERT INTO t VALUES ($1, 0)", dup));
    DriverConnection& c = *m_conn;
    auto point = [&] {
        read->bindInt64(1, 1);
        EXPECT_EQ(code::kRow, read->step());
        read->reset();
    };
    // A point read with a count stepped from its exchange (stepThenRead),
    // in a transaction begun first or in none: one exchange; the BEGIN goes
    // with it and the COMMIT of a transaction that only read is not waited
    // for.
    auto twoReads = [&](bool inTransaction) {
        std::unique_ptr<Statement> both;
        ASSERT_EQ(code::kOk, c.prepare("SELECT count(*) FROM t", both));
        const unsigned long long before = krdb::engine::postgres::engine().roundTrips();
        if (inTransaction) { EXPECT_EQ(code::kOk, c.begin()); }
        read->bindInt64(1, 1);
        EXPECT_EQ(code::kRow, read->stepThenRead(*both));
        EXPECT_EQ(code::kRow, both->step());
        EXPECT_EQ(1, both->columnInt64(0));
        read->reset();
        both->reset();
        if (inTransaction) { EXPECT_EQ(code::kOk, c.commit()); }
        EXPECT_EQ(1u, krdb::engine::postgres::engine().roundTrips() - before);
    };
    auto stepped = [](Statement& st, int want) {
        st.bindInt64(1, 1);
        EXPECT_EQ(want, st.step());
        st.reset();
    };
    struct Case {
        const char* work;
        std::function<void()> run;
        unsigned long long exchanges;
    } cases[] = {
        {"a prepared point read", point, 1},
        {"preparing a statement (parse and describe together) and dropping it (DEALLOCATE)",
         [&] {
             std::unique_ptr<Statement> st;
             EXPECT_EQ(code::kOk, c.prepare("SELECT id FROM t", st));
         },
         2},
        {"BEGIN, one write, COMMIT (BEGIN in the write's pipeline; the transaction's first goes without the wrap)",
         [&] {
             EXPECT_EQ(code::kOk, c.begin());
             stepped(*write, code::kDone);
             EXPECT_EQ(code::kOk, c.commit());
         },
         2},
        {"a point read inside a transaction (its COMMIT not waited for: the transaction wrote nothing)", [&] {
             EXPECT_EQ(code::kOk, c.begin());
             point();
             EXPECT_EQ(code::kOk, c.commit());
         },
         1},
        {"BEGIN, a refused write (the transaction's first: rolled back, its BEGIN pending again), ROLLBACK (nothing "
         "sent)",
         [&] {
             EXPECT_EQ(code::kOk, c.begin());
             stepped(*dup, code::kConstraintPrimaryKey);
             EXPECT_EQ(code::kOk, c.rollback());
         },
         2},
        {"BEGIN, a write, a refused write (rolled back to its savepoint), ROLLBACK",
         [&] {
             EXPECT_EQ(code::kOk, c.begin());
             stepped(*write, code::kDone);
             stepped(*dup, code::kConstraintPrimaryKey);
             EXPECT_EQ(code::kOk, c.rollback());
         },
         4},
        {"BEGIN, a write, a savepoint, a write, its release, a write, COMMIT (the savepoint and the release go with "
         "the next write)",
         [&] {
             EXPECT_EQ(code::kOk, c.begin());
             stepped(*write, code::kDone);
             EXPECT_EQ(code::kOk, c.savepoint("mark"));
             stepped(*write, code::kDone);
             EXPECT_EQ(code::kOk, c.release("mark"));
             stepped(*write, code::kDone);
             EXPECT_EQ(code::kOk, c.commit());
         },
         4},
        {"BEGIN and COMMIT with nothing between (nothing sent)",
         [&] {
             EXPECT_EQ(code::kOk, c.begin());
             EXPECT_EQ(code::kOk, c.commit());
         },
         0},
        {"two reads, the second stepped from the first's exchange", [&] { twoReads(false); },
         3},  // with the prepare and the DEALLOCATE
        {"BEGIN, two reads in one exchange (the BEGIN with them), COMMIT", [&] { twoReads(true); },
         2},  // with the prepare; the DEALLOCATE waits for the next prepare (the COMMIT is held)
        // Right after a transaction that only read: its COMMIT, held, goes
        // first and is waited for (a text is no pipeline to carry it).
        {"a text of two statements outside a transaction", [&] { EXPECT_EQ(code::kOk, c.exec("SELECT 1; SELECT 2")); }, 2},
        {"the same again", [&] { EXPECT_EQ(code::kOk, c.exec("SELECT 1; SELECT 2")); }, 1},
        {"a text inside a transaction (BEGIN with its savepoint, taken first)",
         [&] {
             EXPECT_EQ(code::kOk, c.begin());
             EXPECT_EQ(code::kOk, c.exec("UPDATE t SET n = 0"));
             EXPECT_EQ(code::kOk, c.commit());
         },
         3},
    };
    const krdb::engine::Engine& pg = krdb::engine::postgres::engine();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.work);
        const unsigned long long before = pg.roundTrips();
        k.run();
        EXPECT_EQ(k.exchanges, pg.roundTrips() - before);
    }
    EXPECT_EQ(0u, krdb::engine::sqlite::engine().roundTrips());
}

// A BEGIN goes to the server with the transaction's first statement: the
// transaction is as begun all the same (its isolation level as asked, a
// refused first statement undone alone, nothing of it seen outside before
// COMMIT), and one that ran nothing ends without a word to the server.
TEST_F(PgEngine, a_begin_sent_with_the_first_statement_opens_the_transaction_asked_for) {
    ASSERT_EQ(code::kOk, m_conn->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER); INSERT INTO t VALUES (1, 0)"));
    std::unique_ptr<DriverConnection> other = open();
    std::unique_ptr<Statement> begin, commit, level, dup;
    ASSERT_EQ(code::kOk, m_conn->prepare("BEGIN ISOLATION LEVEL SERIALIZABLE", begin));
    ASSERT_EQ(code::kOk, m_conn->prepare("COMMIT", commit));
    ASSERT_EQ(code::kOk, m_conn->prepare("SELECT current_setting('transaction_isolation')", level));
    ASSERT_EQ(code::kOk, m_conn->prepare("INSERT INTO t VALUES (1, 0)", dup));

    ASSERT_EQ(code::kDone, begin->step());
    begin->reset();
    EXPECT_TRUE(m_conn->inTransaction());
    EXPECT_FALSE(m_conn->holdsReadSnapshot());
    ASSERT_EQ(code::kRow, level->step());
    size_t n = 0;
    EXPECT_EQ("serializable", std::string(level->columnText(0, n)));
    level->reset();
    ASSERT_EQ(code::kDone, commit->step());
    commit->reset();
    EXPECT_FALSE(m_conn->inTransaction());

    // The first statement refused: undone alone, the transaction goes on.
    ASSERT_EQ(code::kOk, m_conn->begin());
    EXPECT_EQ(code::kConstraintPrimaryKey, dup->step());
    dup->reset();
    EXPECT_TRUE(m_conn->inTransaction());
    EXPECT_EQ(code::kDone, run(*m_conn, "INSERT INTO t VALUES (2, 0)")) << m_conn->lastError();
    EXPECT_EQ(1, count(*other, "t"));  // not committed yet
    ASSERT_EQ(code::kOk, m_conn->commit()) << m_conn->lastError();
    EXPECT_EQ(2, count(*other, "t"));

    // The first statement a read that fails (sent with the BEGIN, no
    // savepoint around it): the transaction is begun anew, and what runs
    // after it runs and commits in it, as after a failed statement anywhere.
    std::unique_ptr<Statement> bad;
    ASSERT_EQ(code::kOk, m_conn->prepare("SELECT CAST(n AS INTEGER) / (n - n) FROM t WHERE id = 1", bad));
    for (int round = 0; round < 2; ++round) {  // the second: the read's plan kept
        SCOPED_TRACE(round);
        ASSERT_EQ(code::kOk, m_conn->begin());
        EXPECT_NE(code::kRow, bad->step());
        bad->reset();
        EXPECT_TRUE(m_conn->inTransaction());
        EXPECT_EQ(code::kDone, run(*m_conn, "INSERT INTO t VALUES (" + std::to_string(10 + round) + ", 0)"))
            << m_conn->lastError();
        ASSERT_EQ(code::kOk, m_conn->commit()) << m_conn->lastError();
        EXPECT_EQ(3 + round, count(*other, "t"));
    }

    // Begun and ended with nothing run: both ways, and a savepoint after it.
    for (bool commits : {true, false}) {
        ASSERT_EQ(code::kOk, m_conn->begin());
        EXPECT_EQ(code::kError, m_conn->begin());  // as for an open transaction
        EXPECT_EQ(code::kOk, commits ? m_conn->commit() : m_conn->rollback()) << m_conn->lastError();
        EXPECT_FALSE(m_conn->inTransaction());
        EXPECT_EQ(code::kError, m_conn->commit());
    }
    ASSERT_EQ(code::kOk, m_conn->begin());
    ASSERT_EQ(code::kOk, m_conn->savepoint("inner")) << m_conn->lastError();
    EXPECT_EQ(code::kDone, run(*m_conn, "INSERT INTO t VALUES (3, 0)"));
    ASSERT_EQ(code::kOk, m_conn->rollbackTo("inner")) << m_conn->lastError();
    ASSERT_EQ(code::kOk, m_conn->commit()) << m_conn->lastError();
    EXPECT_EQ(4, count(*other, "t"));
}

// The COMMIT of a transaction that wrote nothing is not waited for: the
// transaction has ended on the server at once (another connection takes the
// lock its read held), the connection goes on with that answer read first,
// and what runs next succeeds or fails on its own. A transaction that wrote
// waits for its COMMIT, which may still refuse it.
TEST_F(PgEngine, the_commit_of_a_transaction_that_only_read_is_not_waited_for) {
    ASSERT_EQ(code::kOk, m_conn->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER); INSERT INTO t VALUES (1, 5);"
                                      "CREATE TABLE d (k INTEGER UNIQUE DEFERRABLE INITIALLY DEFERRED)"));
    const krdb::engine::Engine& pg = krdb::engine::postgres::engine();
    std::unique_ptr<DriverConnection> other = open();
    other->setBusyTimeout(5000);
    ASSERT_EQ(code::kOk, m_conn->listen("t_changed"));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(code::kOk, m_conn->begin());
        EXPECT_EQ(1, count(*m_conn, "t"));
        const unsigned long long before = pg.roundTrips();
        ASSERT_EQ(code::kOk, m_conn->commit()) << m_conn->lastError();
        EXPECT_EQ(0u, pg.roundTrips() - before);
        EXPECT_FALSE(m_conn->inTransaction());
        // The read's lock is gone: the table's definition can change.
        EXPECT_EQ(code::kOk, other->exec("ALTER TABLE t ADD COLUMN c" + std::to_string(round) + " INTEGER"))
            << other->lastError();
    }
    // A failure after it is its own; a transaction after it begins and commits.
    EXPECT_EQ(code::kConstraintPrimaryKey, run(*m_conn, "INSERT INTO t (id) VALUES (1)"));
    // A statement prepared before, run on no transaction right after it:
    // its rows, then its failure, are its own.
    std::unique_ptr<Statement> read, insert;
    ASSERT_EQ(code::kOk, m_conn->prepare("SELECT n FROM t WHERE id = $1", read));
    ASSERT_EQ(code::kOk, m_conn->prepare("INSERT INTO t (id) VALUES ($1)", insert));
    for (Statement* st : {read.get(), insert.get()}) {
        ASSERT_EQ(code::kOk, m_conn->begin());
        EXPECT_EQ(1, count(*m_conn, "t"));
        ASSERT_EQ(code::kOk, m_conn->commit());
        st->bindInt64(1, 1);
        if (st == read.get()) {
            ASSERT_EQ(code::kRow, st->step()) << m_conn->lastError();
            EXPECT_EQ(5, st->columnInt64(0));
        } else {
            EXPECT_EQ(code::kConstraintPrimaryKey, st->step());
        }
        st->reset();
    }
    // The next transaction's first statement goes out before the COMMIT's
    // answer is read: its own failure and rows are still its own.
    ASSERT_EQ(code::kOk, m_conn->begin());
    EXPECT_EQ(1, count(*m_conn, "t"));
    ASSERT_EQ(code::kOk, m_conn->commit());
    ASSERT_EQ(code::kOk, m_conn->begin());
    EXPECT_EQ(code::kConstraintPrimaryKey, run(*m_conn, "INSERT INTO t (id) VALUES (1)"));
    EXPECT_TRUE(m_conn->inTransaction());
    EXPECT_EQ(1, count(*m_conn, "t"));
    ASSERT_EQ(code::kOk, m_conn->commit());
    ASSERT_EQ(code::kOk, m_conn->begin());
    EXPECT_EQ(code::kDone, run(*m_conn, "INSERT INTO t (id) VALUES (2)")) << m_conn->lastError();
    EXPECT_EQ(code::kOk, m_conn->commit()) << m_conn->lastError();
    EXPECT_EQ(2, count(*other, "t"));
    // A notification sent after it is taken.
    ASSERT_EQ(code::kOk, m_conn->begin());
    EXPECT_EQ(2, count(*m_conn, "t"));
    ASSERT_EQ(code::kOk, m_conn->commit());
    ASSERT_EQ(code::kOk, other->exec("NOTIFY t_changed"));
    std::vector<std::string> channels;
    EXPECT_EQ(code::kOk, m_conn->takeNotifications(5000, channels));
    EXPECT_EQ(std::vector<std::string>{"t_changed"}, channels);
    // A transaction that wrote waits for its COMMIT: here the server refuses it.
    ASSERT_EQ(code::kOk, m_conn->begin());
    EXPECT_EQ(code::kDone, run(*m_conn, "INSERT INTO d VALUES (1)"));
    EXPECT_EQ(code::kDone, run(*m_conn, "INSERT INTO d VALUES (1)"));
    EXPECT_NE(code::kOk, m_conn->commit());
    EXPECT_FALSE(m_conn->inTransaction());
    EXPECT_EQ(0, count(*other, "d"));
}

// The COMMIT of a transaction that only read is held for the connection's
// next exchange, which carries it in the same send: back to back, such
// transactions cost the server one message each. A connection left idle
// has it sent soon all the same, so that the server keeps no snapshot (nor
// the read's locks) for an idle host, and its next use reads its answer.
TEST_F(PgEngine, a_held_commit_goes_with_the_next_exchange_or_soon_after_alone) {
    ASSERT_EQ(code::kOk, m_conn->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER); INSERT INTO t VALUES (1, 5)"));
    const krdb::engine::Engine& pg = krdb::engine::postgres::engine();
    std::unique_ptr<DriverConnection> other = open();
    std::unique_ptr<Statement> pid, read;
    ASSERT_EQ(code::kOk, m_conn->prepare("SELECT pg_backend_pid()", pid));
    ASSERT_EQ(code::kRow, pid->step());
    const std::string ended = "SELECT count(*) FROM pg_catalog.pg_stat_activity WHERE pid = " +
                              std::to_string(pid->columnInt64(0)) + " AND state = 'idle' AND backend_xmin IS NULL";
    pid.reset();
    ASSERT_EQ(code::kOk, m_conn->prepare("SELECT n FROM t WHERE id = 1", read));
    auto readOnce = [&] {
        ASSERT_EQ(code::kOk, m_conn->begin());
        ASSERT_EQ(code::kRow, read->step()) << m_conn->lastError();
        EXPECT_EQ(5, read->columnInt64(0));
        read->reset();
        ASSERT_EQ(code::kOk, m_conn->commit()) << m_conn->lastError();
    };
    readOnce();  // prepares what the reads use
    // Back to back: each transaction's exchange, and no send of a COMMIT
    // alone (the fewest of three tries: a thread put aside for a while
    // finds its COMMIT sent alone, as an idle one would).
    unsigned long long fewest = ~0ull;
    for (int i = 0; i < 3; ++i) {
        const unsigned long long trips = pg.roundTrips(), sends = pg.unwaitedSends();
        readOnce();
        readOnce();
        fewest = std::min(fewest, pg.roundTrips() - trips + pg.unwaitedSends() - sends);
    }
    EXPECT_EQ(2u, fewest);
    // A text that begins the next transaction carries it as well: that
    // transaction costs what it costs after one that wrote (its BEGIN and
    // savepoint, the text, the COMMIT).
    fewest = ~0ull;
    for (int i = 0; i < 3; ++i) {
        readOnce();
        const unsigned long long trips = pg.roundTrips(), sends = pg.unwaitedSends();
        ASSERT_EQ(code::kOk, m_conn->begin());
        ASSERT_EQ(code::kOk, m_conn->exec("UPDATE t SET n = n + 1 WHERE id = 1")) << m_conn->lastError();
        ASSERT_EQ(code::kOk, m_conn->commit()) << m_conn->lastError();
        fewest = std::min(fewest, pg.roundTrips() - trips + pg.unwaitedSends() - sends);
        ASSERT_EQ(code::kOk, m_conn->exec("UPDATE t SET n = 5 WHERE id = 1")) << m_conn->lastError();
    }
    EXPECT_EQ(3u, fewest);
    EXPECT_EQ("int 5", rows(*other, "SELECT n FROM t WHERE id = 1").at(0).at(0));
    // A read sent along in the transaction and not stepped there is read
    // anew in the next one, which sees a row added meanwhile.
    std::unique_ptr<Statement> along;
    ASSERT_EQ(code::kOk, m_conn->prepare("SELECT count(*) FROM t", along));
    ASSERT_EQ(code::kOk, m_conn->begin());
    ASSERT_EQ(code::kRow, read->stepThenRead(*along));
    read->reset();
    ASSERT_EQ(code::kOk, m_conn->commit());
    ASSERT_EQ(code::kOk, other->exec("INSERT INTO t VALUES (3, 0)"));
    ASSERT_EQ(code::kOk, m_conn->begin());
    ASSERT_EQ(code::kRow, along->step()) << m_conn->lastError();
    EXPECT_EQ(2, along->columnInt64(0));
    along->reset();
    ASSERT_EQ(code::kOk, m_conn->commit());
    // Left idle: the server sees the session out of any transaction, with
    // no snapshot, without this side doing anything.
    readOnce();
    std::string seen;
    for (int i = 0; i < 500 && seen != "int 1"; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seen = rows(*other, ended).at(0).at(0);
    }
    EXPECT_EQ("int 1", seen);
    // The connection serves on, inside a transaction and outside one.
    readOnce();
    EXPECT_EQ(code::kDone, run(*m_conn, "INSERT INTO t VALUES (2, 0)")) << m_conn->lastError();
    EXPECT_EQ(3, count(*other, "t"));
}

// A result read ahead with another statement's (stepThenRead) answers the
// first step only while nothing else reached the server: after another
// statement ran it is read anew. A failure of either, outside a transaction
// or inside one, reaches the step of the statement that caused it.
TEST_F(PgEngine, a_read_sent_along_answers_only_until_another_statement_runs) {
    ASSERT_EQ(code::kOk, m_conn->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER); INSERT INTO t VALUES (1, 5)"));
    std::unique_ptr<Statement> first, along, add;
    ASSERT_EQ(code::kOk, m_conn->prepare("SELECT n FROM t WHERE id = 1", first));
    ASSERT_EQ(code::kOk, m_conn->prepare("SELECT count(*) FROM t", along));
    ASSERT_EQ(code::kOk, m_conn->prepare("INSERT INTO t VALUES (2, 0)", add));
    struct Case {
        const char* what;
        bool otherBetween;
        int64_t count;
    } cases[] = {{"stepped next", false, 1}, {"another statement ran between", true, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(code::kRow, first->stepThenRead(*along));
        EXPECT_EQ(5, first->columnInt64(0));
        if (k.otherBetween) {
            ASSERT_EQ(code::kDone, add->step());
            add->reset();
        }
        ASSERT_EQ(code::kRow, along->step());
        EXPECT_EQ(k.count, along->columnInt64(0));
        EXPECT_EQ(code::kDone, along->step());
        first->reset();
        along->reset();
    }
    // A first statement that fails sends nothing of the second's answer.
    std::unique_ptr<Statement> fails;
    ASSERT_EQ(code::kOk, m_conn->prepare("SELECT 1 / (n - 5) FROM t WHERE id = 1", fails));
    EXPECT_EQ(code::kMismatch, code::primary(fails->stepThenRead(*along)));  // division by zero
    ASSERT_EQ(code::kRow, along->step());
    EXPECT_EQ(2, along->columnInt64(0));
    along->reset();

    // Inside a transaction, in the one savepoint wrap: a failure of either
    // is undone alone, the failing one's step reports it, the other's rows
    // stand and the transaction goes on with what it wrote before.
    std::unique_ptr<Statement> alongFails;
    ASSERT_EQ(code::kOk, m_conn->prepare("SELECT 1 / (count(*) - 3) FROM t", alongFails));
    ASSERT_EQ(code::kOk, m_conn->begin());
    ASSERT_EQ(code::kDone, run(*m_conn, "INSERT INTO t VALUES (3, 0)")) << m_conn->lastError();
    EXPECT_EQ(code::kMismatch, code::primary(fails->stepThenRead(*along)));
    ASSERT_EQ(code::kRow, along->step()) << m_conn->lastError();
    EXPECT_EQ(3, along->columnInt64(0));
    along->reset();
    ASSERT_EQ(code::kRow, first->stepThenRead(*alongFails)) << m_conn->lastError();
    EXPECT_EQ(5, first->columnInt64(0));
    first->reset();
    EXPECT_EQ(code::kMismatch, code::primary(alongFails->step()));
    alongFails->reset();
    ASSERT_EQ(code::kOk, m_conn->commit()) << m_conn->lastError();
    std::unique_ptr<DriverConnection> other = open();
    EXPECT_EQ(3, count(*other, "t"));
}

// An insert sent with a read (stepThenRead) stands or fails as it would
// alone: the read's failure undoes nothing of it, in a transaction or in
// none, and the read meets its failure at its own step. With the
// connection's identity read, lastInsertId answers from the insert's own
// exchange: none used yet in the session (an insert of no rows), a failed
// insert (its drawn value not noted, as when asked), a transaction that
// goes on after it.
TEST_F(PgEngine, an_insert_sent_with_a_read_stands_whatever_the_read_meets) {
    ASSERT_EQ(code::kOk, m_conn->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER);"
                                      "CREATE TABLE ids (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
                                      " v integer NOT NULL)"));
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "in none");
        ASSERT_EQ(code::kOk, m_conn->exec("TRUNCATE t; TRUNCATE ids RESTART IDENTITY"));
        std::unique_ptr<DriverConnection> c = open();  // a session that used no sequence yet
        std::unique_ptr<Statement> add, fails, none, idle, bad;
        ASSERT_EQ(code::kOk, c->prepare("INSERT INTO t VALUES ($1, 0)", add));
        ASSERT_EQ(code::kOk, c->prepare("SELECT 1 / (count(*) - 1) FROM t", fails));
        ASSERT_EQ(code::kOk, c->prepare("INSERT INTO ids (v) SELECT 1 WHERE false", none));
        ASSERT_EQ(code::kOk, c->prepare("INSERT INTO ids (v) VALUES ($1)", idle));
        ASSERT_EQ(code::kOk, c->prepare("INSERT INTO ids (v) VALUES (NULL)", bad));
        ASSERT_TRUE(c->readsIdentityAlong());
        Statement* read = c->identityRead();
        ASSERT_NE(nullptr, read) << c->lastError();
        if (inTransaction) { ASSERT_EQ(code::kOk, c->begin()); }
        // The read fails (division by zero) once the row is in: the row stays.
        add->bindInt64(1, 1);
        EXPECT_EQ(code::kDone, add->stepThenRead(*fails)) << c->lastError();
        EXPECT_EQ(1, c->changes());
        EXPECT_EQ(code::kMismatch, code::primary(fails->step()));
        fails->reset();
        EXPECT_EQ(code::kDone, run(*c, "UPDATE t SET n = 1 WHERE id = 1")) << c->lastError();
        EXPECT_EQ(1, c->changes());  // the row is there, the transaction goes on
        add->reset();
        add->bindInt64(1, 1);
        EXPECT_EQ(code::kConstraintPrimaryKey, add->stepThenRead(*fails));  // its own failure
        add->reset();
        const unsigned long long reads = krdb::engine::postgres::engine().roundTrips();
        // No sequence used yet in this session: the read fails, the
        // transaction goes on (nobody asks for the identity of no rows).
        EXPECT_EQ(code::kDone, none->stepThenRead(*read)) << c->lastError();
        EXPECT_EQ(0, c->changes());
        idle->bindInt64(1, 7);
        EXPECT_EQ(code::kDone, idle->stepThenRead(*read)) << c->lastError();
        idle->reset();
        EXPECT_EQ(1, c->lastInsertId());
        EXPECT_EQ(code::kConstraintNotNull, bad->stepThenRead(*read));
        bad->reset();
        EXPECT_EQ(1, c->lastInsertId());
        idle->bindInt64(1, 8);
        EXPECT_EQ(code::kDone, idle->stepThenRead(*read)) << c->lastError();
        idle->reset();
        EXPECT_EQ(3, c->lastInsertId());  // the failed insert drew 2 for good
        // Each insert with its read, and lastInsertId after it: one exchange;
        // in a transaction the failed insert's undo one more, as alone, and
        // the read that found no value yet (undone alone) one more.
        EXPECT_EQ(inTransaction ? 6u : 4u, krdb::engine::postgres::engine().roundTrips() - reads);
        if (inTransaction) { ASSERT_EQ(code::kOk, c->commit()) << c->lastError(); }
        std::unique_ptr<DriverConnection> other = open();
        EXPECT_EQ(1, count(*other, "t"));
        EXPECT_EQ(2, count(*other, "ids"));
        EXPECT_EQ((std::vector<std::vector<std::string>>{{"int 1"}}), rows(*other, "SELECT n FROM t"));
    }
}

// A lock taken ahead of the snapshot (lockBeforeSnapshot): asked for
// before anything of the transaction went, for a key found contended, it
// goes in the exchange of the first statement, ahead of the BEGIN, so a
// transaction whose lock waited reads what the holder committed; it is let
// go with the COMMIT or ROLLBACK, in the same exchange; a key nobody was
// seen contending is taken ahead of nothing. A statement queued with the
// next write (stepWithWrite) goes only with a write, and never when none
// comes; should it fail, the transaction fails with it.
TEST_F(PgEngine, a_lock_taken_ahead_orders_the_snapshot_and_ends_with_the_transaction) {
    ASSERT_EQ(code::kOk, m_conn->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER); INSERT INTO t VALUES (1, 0);"
                                      "CREATE TABLE c (k TEXT)"));
    const krdb::engine::Engine& pg = krdb::engine::postgres::engine();
    std::unique_ptr<DriverConnection> other = open();
    // Whether another session can take the key's lock now (given back at
    // once); its own exchanges are counted apart.
    unsigned long long asked = 0;
    auto free = [&](const std::string& key = "k") {
        const unsigned long long from = pg.roundTrips();
        struct Count {
            const krdb::engine::Engine& pg;
            unsigned long long from, &to;
            ~Count() { to += pg.roundTrips() - from; }
        } counted{pg, from, asked};
        std::unique_ptr<Statement> st;
        if (other->prepare("SELECT pg_catalog.pg_try_advisory_lock(pg_catalog.hashtextextended('" + key + "', 0))::int",
                           st) != code::kOk ||
            st->step() != code::kRow)
            return false;
        const bool got = st->columnInt64(0) == 1;
        st.reset();
        if (got) other->exec("SELECT pg_catalog.pg_advisory_unlock(pg_catalog.hashtextextended('" + key + "', 0))");
        return got;
    };
    std::unique_ptr<Statement> read, write, claim;
    ASSERT_EQ(code::kOk, m_conn->prepare("SELECT n FROM t WHERE id = 1", read));
    ASSERT_EQ(code::kOk, m_conn->prepare("UPDATE t SET n = n + 1 WHERE id = 1", write));
    ASSERT_EQ(code::kOk, m_conn->prepare("INSERT INTO c VALUES ($1)", claim));
    auto readN = [&] {
        EXPECT_EQ(code::kRow, read->step()) << m_conn->lastError();
        const int64_t n = read->columnInt64(0);
        read->reset();
        return n;
    };
    const struct {
        const char* how;
        bool writes, commits;
        int64_t claimRows;                // rows of c after it
        unsigned long long exchanges;     // the first read, the write, the end
    } ends[] = {
        {"a write, COMMIT", true, true, 1, 3},
        {"reads only, COMMIT (not waited for)", false, true, 0, 1},
        {"a write, ROLLBACK", true, false, 0, 3},
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(e.how);
        ASSERT_EQ(code::kDone, run(*m_conn, "DELETE FROM c"));
        const unsigned long long before = pg.roundTrips();
        asked = 0;
        ASSERT_EQ(code::kOk, m_conn->begin());
        EXPECT_TRUE(m_conn->lockBeforeSnapshot("k", true));  // contended: taken ahead
        EXPECT_TRUE(m_conn->lockBeforeSnapshot("k", true));  // asked twice, held once
        ASSERT_EQ(code::kOk, claim->bindText(1, "k", 1));
        EXPECT_EQ(code::kDone, claim->stepWithWrite());
        claim->reset();
        readN();
        EXPECT_FALSE(m_conn->lockBeforeSnapshot("late", true));  // the snapshot may be taken now
        EXPECT_FALSE(free());
        if (e.writes) {
            EXPECT_EQ(code::kDone, write->step()) << m_conn->lastError();
            write->reset();
        }
        ASSERT_EQ(code::kOk, e.commits ? m_conn->commit() : m_conn->rollback()) << m_conn->lastError();
        EXPECT_EQ(e.exchanges, pg.roundTrips() - before - asked);
        EXPECT_EQ(1, count(*m_conn, "t"));  // an exchange: an unwaited COMMIT's answers are read
        EXPECT_TRUE(free());
        EXPECT_EQ(e.claimRows, count(*other, "c"));
    }
    // A BEGIN never sent: nothing was locked, nothing is let go. (From here
    // on "k" is known contended: asked plainly, it is taken ahead.)
    ASSERT_EQ(code::kOk, m_conn->begin());
    EXPECT_TRUE(m_conn->lockBeforeSnapshot("k"));
    ASSERT_EQ(code::kOk, m_conn->commit());
    EXPECT_TRUE(free());
    // Outside a transaction there is nothing to take it ahead of.
    EXPECT_FALSE(m_conn->lockBeforeSnapshot("k"));

    // A key no transaction of this process lost on: nothing goes ahead of
    // the BEGIN (another session takes its lock meanwhile), the statement
    // queued with the write still goes with it, in as many exchanges.
    static int s_cold = 0;
    const std::string cold = "cold " + std::to_string(++s_cold);
    {
        ASSERT_EQ(code::kDone, run(*m_conn, "DELETE FROM c"));
        const unsigned long long before = pg.roundTrips();
        asked = 0;
        ASSERT_EQ(code::kOk, m_conn->begin());
        EXPECT_TRUE(m_conn->lockBeforeSnapshot(cold));
        ASSERT_EQ(code::kOk, claim->bindText(1, cold.data(), cold.size()));
        EXPECT_EQ(code::kDone, claim->stepWithWrite());
        claim->reset();
        readN();
        EXPECT_TRUE(free(cold));
        EXPECT_EQ(code::kDone, write->step()) << m_conn->lastError();
        write->reset();
        ASSERT_EQ(code::kOk, m_conn->commit()) << m_conn->lastError();
        EXPECT_EQ(3u, pg.roundTrips() - before - asked);
        EXPECT_EQ(1, count(*other, "c"));
    }

    // A statement queued with the write that fails (here a key taken twice,
    // as a claim that lost fails): the write that carried it answers its
    // failure and does not run, and the COMMIT rolls the transaction back
    // and answers it too.
    ASSERT_EQ(code::kOk, m_conn->exec("CREATE TABLE u (k TEXT PRIMARY KEY); INSERT INTO u VALUES ('taken')"));
    {
        std::unique_ptr<Statement> taken;
        ASSERT_EQ(code::kOk, m_conn->prepare("INSERT INTO u VALUES ($1)", taken));
        const int64_t n = readN();
        ASSERT_EQ(code::kOk, m_conn->begin());
        ASSERT_EQ(code::kOk, taken->bindText(1, "taken", 5));
        EXPECT_EQ(code::kDone, taken->stepWithWrite());
        taken->reset();
        EXPECT_EQ(n, readN());  // a read neither carries it nor fails
        EXPECT_NE(code::kDone, write->step());
        EXPECT_NE(std::string::npos, std::string(m_conn->lastError()).find("duplicate key")) << m_conn->lastError();
        write->reset();
        EXPECT_NE(code::kOk, m_conn->commit());
        EXPECT_NE(std::string::npos, std::string(m_conn->lastError()).find("duplicate key")) << m_conn->lastError();
        EXPECT_FALSE(m_conn->inTransaction());
        EXPECT_EQ((std::vector<std::vector<std::string>>{{"int " + std::to_string(n)}}), rows(*other, "SELECT n FROM t"));
        // The connection serves the next transaction as before.
        ASSERT_EQ(code::kOk, m_conn->begin());
        EXPECT_EQ(code::kDone, write->step()) << m_conn->lastError();
        write->reset();
        ASSERT_EQ(code::kOk, m_conn->commit()) << m_conn->lastError();
        EXPECT_EQ(n + 1, readN());
        // Carried by a text instead (sent first, in an exchange of its own,
        // whose answer nobody reads): the text runs, and the COMMIT fails
        // with the queued one's failure and keeps nothing.
        ASSERT_EQ(code::kOk, m_conn->begin());
        ASSERT_EQ(code::kOk, taken->bindText(1, "taken", 5));
        EXPECT_EQ(code::kDone, taken->stepWithWrite());
        taken->reset();
        EXPECT_EQ(code::kOk, m_conn->exec("UPDATE t SET n = n + 10 WHERE id = 1")) << m_conn->lastError();
        EXPECT_NE(code::kOk, m_conn->commit());
        EXPECT_NE(std::string::npos, std::string(m_conn->lastError()).find("duplicate key")) << m_conn->lastError();
        EXPECT_FALSE(m_conn->inTransaction());
        EXPECT_EQ(n + 1, readN());
    }

    // The holder's commit comes before the snapshot of the transaction that
    // waited for the lock: it reads the holder's change.
    std::unique_ptr<DriverConnection> holder = open();
    ASSERT_EQ(code::kOk, holder->exec("SELECT pg_catalog.pg_advisory_lock(pg_catalog.hashtextextended('k', 0))"));
    ASSERT_EQ(code::kOk, holder->exec("BEGIN; UPDATE t SET n = 100 WHERE id = 1"));
    int64_t seen = -1;
    std::thread waiter([&] {
        if (m_conn->begin() != code::kOk || !m_conn->lockBeforeSnapshot("k")) return;
        seen = readN();
        m_conn->commit();
    });
    for (int i = 0; i < 2000 && rows(*other, "SELECT 1 FROM pg_catalog.pg_locks WHERE NOT granted AND locktype = "
                                              "'advisory' AND database = (SELECT oid FROM pg_catalog.pg_database "
                                              "WHERE datname = current_database())").empty();
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(code::kOk, holder->exec("COMMIT"));
    ASSERT_EQ(code::kOk, holder->exec("SELECT pg_catalog.pg_advisory_unlock_all()"));
    waiter.join();
    EXPECT_EQ(100, seen);

    // A wait that fails (the busy timeout) fails nothing: the transaction
    // goes on without the lock, and lets go of nothing it does not hold.
    ASSERT_EQ(code::kOk, holder->exec("SELECT pg_catalog.pg_advisory_lock(pg_catalog.hashtextextended('k', 0))"));
    m_conn->setBusyTimeout(100);
    ASSERT_EQ(code::kOk, m_conn->begin());
    EXPECT_TRUE(m_conn->lockBeforeSnapshot("k"));
    EXPECT_EQ(100, readN());
    EXPECT_EQ(code::kDone, write->step()) << m_conn->lastError();
    write->reset();
    ASSERT_EQ(code::kOk, m_conn->commit()) << m_conn->lastError();
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"int 101"}}), rows(*other, "SELECT n FROM t"));
    EXPECT_FALSE(free());  // still the holder's
}

// Rows staged for the transaction's next statement (stepWithNextOrFail)
// cost no exchange of their own: they go in the exchange of what comes next,
// a write or a read (which sees them), and should they fail, that statement
// answers their failure and does not run. A COMMIT right after sends them
// first and waits for the outcome; a ROLLBACK before they went drops them.
// Failed, the COMMIT rolls back and answers their failure.
TEST_F(PgEngine, a_write_sent_with_the_next_exchange_is_seen_by_it_and_fails_the_transaction_with_it) {
    ASSERT_EQ(code::kOk, m_conn->exec("CREATE TABLE s (k TEXT PRIMARY KEY); INSERT INTO s VALUES ('taken');"
                                      "CREATE TABLE w (n INTEGER); INSERT INTO w VALUES (0)"));
    const krdb::engine::Engine& pg = krdb::engine::postgres::engine();
    std::unique_ptr<DriverConnection> other = open();
    std::unique_ptr<Statement> staged, read, write;
    ASSERT_EQ(code::kOk, m_conn->prepare("INSERT INTO s VALUES ($1)", staged));
    ASSERT_EQ(code::kOk, m_conn->prepare("SELECT count(*) FROM s", read));
    ASSERT_EQ(code::kOk, m_conn->prepare("UPDATE w SET n = (SELECT count(*) FROM s)", write));
    enum Next { kNothing, kRead, kWrite };
    const struct {
        const char* how;
        const char* key;
        Next next;
        bool commits;
        int64_t seen;   // rows of s the next statement counts (0: it fails)
        int64_t kept;   // rows of s after the end (the next case's start)
        unsigned long long exchanges;  // the BEGIN goes with the first
    } cases[] = {
        {"carried by a write, COMMIT", "a", kWrite, true, 2, 2, 2},
        {"carried by a read, COMMIT", "b", kRead, true, 3, 3, 2},
        {"COMMIT right after", "c", kNothing, true, 0, 4, 2},
        {"carried by a write, ROLLBACK", "d", kWrite, false, 5, 4, 2},
        {"ROLLBACK right after: never sent", "e", kNothing, false, 0, 4, 0},
        {"refused, carried by a write", "taken", kWrite, true, 0, 4, 3},
        {"refused, carried by a read", "taken", kRead, true, 0, 4, 3},
        {"refused, COMMIT right after", "taken", kNothing, true, 0, 4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const bool refused = std::strcmp(c.key, "taken") == 0;
        auto refusal = [&] { return std::string(m_conn->lastError()).find("duplicate key") != std::string::npos; };
        const unsigned long long before = pg.roundTrips();
        ASSERT_EQ(code::kOk, m_conn->begin());
        ASSERT_EQ(code::kOk, staged->bindText(1, c.key, std::strlen(c.key)));
        EXPECT_EQ(code::kDone, staged->stepWithNextOrFail());
        staged->reset();
        EXPECT_EQ(before, pg.roundTrips());
        if (c.next != kNothing) {
            Statement& next = c.next == kRead ? *read : *write;
            const int rc = next.step();
            EXPECT_EQ(refused ? code::kConstraint : c.next == kRead ? code::kRow : code::kDone, code::primary(rc))
                << m_conn->lastError();
            EXPECT_EQ(refused, refusal()) << m_conn->lastError();
            if (c.next == kRead && !refused) {
                EXPECT_EQ(c.seen, read->columnInt64(0));
            }
            next.reset();
        }
        const int end = c.commits ? m_conn->commit() : m_conn->rollback();
        EXPECT_EQ(refused ? code::kConstraint : code::kOk, code::primary(end)) << m_conn->lastError();
        EXPECT_EQ(refused, refusal()) << m_conn->lastError();
        EXPECT_FALSE(m_conn->inTransaction());
        EXPECT_EQ(c.exchanges, pg.roundTrips() - before);
        EXPECT_EQ(c.kept, count(*other, "s"));
        if (c.next == kWrite && c.commits && !refused) {
            EXPECT_EQ((std::vector<std::vector<std::string>>{{"int " + std::to_string(c.seen)}}),
                      rows(*other, "SELECT n FROM w"));
        }
    }
}

// A statement sent with its COMMIT behind it (stepThenCommit) as the first
// of its transaction goes without the savepoint wrap: nothing ran before
// it, so should it fail, the transaction ends and begins again with the
// next statement, which undoes what rolling back to the savepoint would.
// Refused, it undoes only itself and the transaction goes on, to a COMMIT
// or a ROLLBACK; after another statement of the transaction it is wrapped
// as before. A fresh connection prepares the wrap on its first use, so the
// wrap's prepared savepoint shows whether it was sent.
TEST_F(PgEngine, a_statement_sent_with_its_commit_as_its_transactions_first_goes_without_the_wrap) {
    ASSERT_EQ(code::kOk, m_conn->exec("CREATE TABLE f (id INTEGER PRIMARY KEY); INSERT INTO f VALUES (1)"));
    const krdb::engine::Engine& pg = krdb::engine::postgres::engine();
    enum End { kCommitted, kThenCommit, kThenRollback };
    const struct {
        const char* how;
        int64_t before;  // a row the transaction writes first (0: none)
        int64_t key;     // the statement's row (1 is taken)
        End end;         // committed with it, or, refused, what the transaction does then
        int64_t wraps;   // the wrap's savepoints prepared when the statement has run
        unsigned long long exchanges;  // up to then
        const char* kept;              // the rows of f after the end, from another connection
    } cases[] = {
        {"first, committed with it", 0, 2, kCommitted, 0, 1, "1 2"},
        // Refused, then its ROLLBACK.
        {"first, refused, the transaction goes on to its COMMIT", 0, 1, kThenCommit, 0, 2, "1 2 13"},
        {"first, refused, then rolled back", 0, 1, kThenRollback, 0, 2, "1 2"},
        // The first write with its BEGIN; the wrapped one refused, then undone to its savepoint.
        {"after a write of its transaction, refused", 5, 1, kThenCommit, 1, 3, "1 2 5 13"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        std::unique_ptr<DriverConnection> conn = open();
        std::unique_ptr<Statement> st, before, wraps;
        ASSERT_EQ(code::kOk, conn->prepare("INSERT INTO f VALUES ($1)", st));
        ASSERT_EQ(code::kOk, conn->prepare("INSERT INTO f VALUES (5)", before));
        ASSERT_EQ(code::kOk,
                  conn->prepare("SELECT count(*) FROM pg_prepared_statements WHERE statement = 'SAVEPOINT appmgr_stmt'", wraps));
        // Each prepared on the server by a first run outside any transaction
        // (a statement prepared in one goes in the wrap).
        auto wrapsNow = [&] {
            const int64_t n = wraps->step() == code::kRow ? wraps->columnInt64(0) : -1;
            wraps->reset();
            return n;
        };
        EXPECT_EQ(0, wrapsNow());
        ASSERT_EQ(code::kOk, st->bindInt64(1, 1));
        EXPECT_EQ(code::kConstraintPrimaryKey, st->step());
        st->reset();
        const unsigned long long from = pg.roundTrips();
        ASSERT_EQ(code::kOk, conn->begin());
        if (c.before) {
            EXPECT_EQ(code::kDone, before->step()) << conn->lastError();
        }
        ASSERT_EQ(code::kOk, st->bindInt64(1, c.key));
        const int rc = st->stepThenCommit();
        st->reset();
        EXPECT_EQ(c.end == kCommitted ? code::kDone : code::kConstraintPrimaryKey, rc) << conn->lastError();
        EXPECT_EQ(c.exchanges, pg.roundTrips() - from);
        if (c.end == kCommitted) {
            EXPECT_EQ(code::kOk, conn->commit()) << conn->lastError();  // sent with the statement
            EXPECT_EQ(c.exchanges, pg.roundTrips() - from);
        }
        EXPECT_EQ(c.wraps, wrapsNow());
        if (c.end != kCommitted) {
            EXPECT_TRUE(conn->inTransaction());
            EXPECT_EQ(code::kDone, run(*conn, "INSERT INTO f VALUES (13)")) << conn->lastError();
            EXPECT_EQ(code::kOk, c.end == kThenRollback ? conn->rollback() : conn->commit()) << conn->lastError();
        }
        EXPECT_FALSE(conn->inTransaction());
        std::string kept;
        for (const auto& r : rows(*m_conn, "SELECT id FROM f ORDER BY id")) kept += (kept.empty() ? "" : " ") + r[0].substr(4);
        EXPECT_EQ(c.kept, kept);
        ASSERT_EQ(code::kOk, m_conn->exec("DELETE FROM f WHERE id IN (5, 13)"));
    }
}

// A claim lost on is taken ahead from then on; the owner its name lies
// under ("table:owner" of "table:owner:name") only once its names lost
// often (Contention): then a claim of another name of that owner takes
// the owner's lock ahead of the snapshot (and not its own name's, which
// nobody lost on), so writers of one owner's names, which a serialisable
// server refuses when their rows share index pages, take turns. A bare
// table ("table" of "table:name") is never taken ahead: every writer of
// the table would take turns.
TEST_F(PgEngine, names_lost_on_often_make_their_owner_taken_ahead_for_the_owners_other_names) {
    ASSERT_EQ(code::kOk, m_conn->exec("CREATE TABLE t (id INTEGER PRIMARY KEY); INSERT INTO t VALUES (1)"));
    std::unique_ptr<DriverConnection> other = open();
    auto free = [&](const std::string& key) {
        std::unique_ptr<Statement> st;
        if (other->prepare("SELECT pg_catalog.pg_try_advisory_lock(pg_catalog.hashtextextended('" + key + "', 0))::int",
                           st) != code::kOk ||
            st->step() != code::kRow)
            return false;
        const bool got = st->columnInt64(0) == 1;
        st.reset();
        if (got) other->exec("SELECT pg_catalog.pg_advisory_unlock(pg_catalog.hashtextextended('" + key + "', 0))");
        return got;
    };
    std::unique_ptr<Statement> read;
    ASSERT_EQ(code::kOk, m_conn->prepare("SELECT id FROM t", read));
    // Keys of this run alone: what was found contended lasts for the process.
    static int s_run = 0;
    const std::string u = std::to_string(++s_run);
    const unsigned often = krdb::engine::postgres::Contention::kLossesForTurns;
    const struct {
        const char* how;
        std::string lost;                  // the names runs lost on: this, with 0, 1, ... after it
        unsigned losses;                   // how many
        std::string asked;                 // the claim a later transaction asks for
        std::vector<std::string> ahead;    // taken ahead of the later transaction's snapshot
        std::vector<std::string> notAhead;
    } cases[] = {
        {"another name of an owner whose names lost often", "tbl:own" + u + ":a", often, "tbl:own" + u + ":b",
         {"tbl:own" + u}, {"tbl:own" + u + ":b", "tbl"}},
        {"another name of an owner whose name lost once", "tbl:one" + u + ":a", 1, "tbl:one" + u + ":b", {},
         {"tbl:one" + u, "tbl:one" + u + ":b"}},
        {"a name of another owner", "tbl:own" + u + "x:a", often, "tbl:own" + u + "y:b", {},
         {"tbl:own" + u + "y", "tbl"}},
        {"another name under a bare table", "bare" + u + ":a", often, "bare" + u + ":b", {},
         {"bare" + u, "bare" + u + ":b"}},
        {"a name lost on, under its owner", "tbl:own" + u + "z:a", often, "tbl:own" + u + "z:a0",
         {"tbl:own" + u + "z", "tbl:own" + u + "z:a0"}, {}},
        {"a name lost on once, under its owner", "tbl:one" + u + "z:a", 1, "tbl:one" + u + "z:a0",
         {"tbl:one" + u + "z:a0"}, {"tbl:one" + u + "z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        for (unsigned i = 0; i < c.losses; ++i) {
            ASSERT_EQ(code::kOk, m_conn->begin());
            EXPECT_TRUE(m_conn->lockBeforeSnapshot(c.lost + std::to_string(i), true));  // the run again of one that lost
            ASSERT_EQ(code::kOk, m_conn->rollback());
        }
        ASSERT_EQ(code::kOk, m_conn->begin());
        EXPECT_TRUE(m_conn->lockBeforeSnapshot(c.asked));
        EXPECT_EQ(code::kRow, read->step()) << m_conn->lastError();
        read->reset();
        for (const std::string& k : c.ahead) EXPECT_FALSE(free(k)) << k;
        for (const std::string& k : c.notAhead) EXPECT_TRUE(free(k)) << k;
        ASSERT_EQ(code::kOk, m_conn->commit()) << m_conn->lastError();
        EXPECT_EQ(code::kRow, read->step());  // an exchange: an unwaited COMMIT's answers are read
        read->reset();
        for (const std::string& k : c.ahead) EXPECT_TRUE(free(k)) << k;
    }
}

TEST_F(PgEngine, a_statement_may_outlive_its_connection) {
    std::unique_ptr<Statement> st;
    ASSERT_EQ(code::kOk, m_conn->prepare("SELECT 41 + $1", st));
    m_conn.reset();
    ASSERT_EQ(code::kOk, st->bindInt64(1, 1));
    ASSERT_EQ(code::kRow, st->step());
    EXPECT_EQ(42, st->columnInt64(0));
}

}  // namespace
