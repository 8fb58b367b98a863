// Connections to the database server lost under the layer (the server ended
// the session, as it does when it shuts down or fails over): the lost
// connection is replaced on its next use and the pooled ones opened before
// it are not handed out; an own transaction that lost its connection before
// COMMIT was sent runs again from its start, a caller's transaction gets the
// lost connection back (also when the loss meets a procedure call's read of
// the procedure catalogue: a loss, never "no such procedure"); a COMMIT
// whose answer was lost is reported in doubt
// and never run again. Only a database server can lose a connection: on the
// embedded engine these tests are skipped.
#include "../support/TestDatabase.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBconnection.h"
#include "db/layer/DBtran.h"
#include "db/layer/KRSimpleDBConnObject.h"
#include "db/engine/Engine.h"
#include "db/tsql/Tsql.h"
#include "foundation/OperationFrame.h"

#include <cstdint>
#include <memory>
#include <string>

namespace {

using krdb::engine::code::kOk;
using krdb::engine::code::kRow;

class ConnectionLoss : public TestDatabase {
protected:
    void SetUp() override {
        if (!testdb::onServer()) GTEST_SKIP() << "only a database server can lose a connection";
        TestDatabase::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        m_killer = krdb::engine::current().open(krdb::databasePath());
        ASSERT_EQ(kOk, m_killer->exec("CREATE TABLE loss_rows (n INTEGER)")) << m_killer->lastError();
    }

    static int64_t pidOf(krdb::engine::DriverConnection* c) {
        std::unique_ptr<krdb::engine::Statement> st;
        if (c->prepare("SELECT pg_backend_pid()", st) != kOk || st->step() != kRow) {
            ADD_FAILURE() << c->lastError();
            return 0;
        }
        return st->columnInt64(0);
    }
    // Ends the server's session of that backend and waits until it has ended.
    void kill(int64_t pid) {
        ASSERT_NE(0, pid);
        ASSERT_EQ(kOk, m_killer->exec("SELECT pg_terminate_backend(" + std::to_string(pid) + ", 60000)"))
            << m_killer->lastError();
    }
    int64_t rows(int n) {
        std::unique_ptr<krdb::engine::Statement> st;
        const std::string sql = "SELECT count(*) FROM loss_rows WHERE n = " + std::to_string(n);
        if (m_killer->prepare(sql, st) != kOk || st->step() != kRow) {
            ADD_FAILURE() << m_killer->lastError();
            return -1;
        }
        return st->columnInt64(0);
    }
    // An insert on the transaction's connection; the layer's code.
    static int insert(DBtran* t, int n, std::string& err) {
        krdb::PooledConnection* c = t->connection();
        if (c->exec("INSERT INTO loss_rows VALUES (" + std::to_string(n) + ")", err) == kOk) return 0;
        return krdb::mapEngineError(c->handle()->lastErrorCode());
    }
    // The same insert by the procedure loss_insert, called on the
    // transaction's connection as a procedure binding calls it (the first
    // thing it sends is the read of the procedure catalogue); the layer's code.
    static int insertByProcedure(DBtran* t, int n, std::string& err) {
        tsql::ResultSet out;
        int engineCode = 0;
        const int rc = tsql::execProcedure(t->connection()->handle(), "loss_insert", {tsql::Value::integer(n)}, out,
                                           err, &engineCode);
        if (rc == 0) return 0;
        return rc == 2 && engineCode ? krdb::mapEngineError(engineCode) : DB_ERR_BATCH;
    }

    std::unique_ptr<krdb::engine::DriverConnection> m_killer;
};

TEST_F(ConnectionLoss, a_lost_connection_fails_each_call_and_is_replaced_on_its_next_use) {
    std::string err;
    krdb::PooledConnection* c = krdb::threadConnection(err);
    ASSERT_NE(nullptr, c) << err;
    ASSERT_EQ(kOk, c->exec("CREATE TEMP TABLE session_only (v INTEGER)", err)) << err;
    const int64_t pid = pidOf(c->handle());
    kill(pid);
    // Every call on the lost one fails lost, never anything else.
    for (int call = 0; call < 2; ++call) {
        EXPECT_NE(kOk, c->exec("SELECT 1", err));
        EXPECT_EQ(DB_ERR_CONNECTION_LOST, krdb::mapEngineError(c->handle()->lastErrorCode())) << err;
    }
    krdb::PooledConnection* again = krdb::threadConnection(err);
    ASSERT_NE(nullptr, again) << err;
    EXPECT_NE(pid, pidOf(again->handle()));
    EXPECT_EQ(0u, again->statements().kept());  // the lost one's statements went with it
    EXPECT_EQ(kOk, again->exec("CREATE TEMP TABLE session_only (v INTEGER)", err)) << err;
}

TEST_F(ConnectionLoss, pooled_connections_opened_before_a_loss_are_not_handed_out) {
    // Two idle connections (the thread's own and one in the shared pool),
    // then the server ends every session of them, as a failover does.
    std::unique_ptr<krdb::PooledConnection> first = krdb::acquireConnection();
    std::unique_ptr<krdb::PooledConnection> second = krdb::acquireConnection();
    const int64_t pids[] = {pidOf(first->handle()), pidOf(second->handle())};
    krdb::releaseConnection(std::move(first));
    krdb::releaseConnection(std::move(second));
    std::string err;
    krdb::PooledConnection* own = krdb::threadConnection(err);
    ASSERT_NE(nullptr, own) << err;
    kill(pidOf(own->handle()));
    for (int64_t pid : pids) kill(pid);
    // One of them is found lost...
    EXPECT_NE(kOk, own->exec("SELECT 1", err));
    ASSERT_EQ(DB_ERR_CONNECTION_LOST, krdb::mapEngineError(own->handle()->lastErrorCode())) << err;
    EXPECT_NE(nullptr, krdb::threadConnection(err)) << err;
    // ...and the next transactions start on new ones at once.
    for (int i = 0; i < 2; ++i) {
        DBtran t;
        const int started = t.startTran();
        ASSERT_EQ(DB_SUCCESS, started) << t.getErrorStr(started);
        const int64_t pid = pidOf(t.connection()->handle());
        EXPECT_NE(pids[0], pid);
        EXPECT_NE(pids[1], pid);
        EXPECT_EQ(DB_SUCCESS, t.commitTran());
    }
}

TEST_F(ConnectionLoss, an_own_transaction_runs_again_a_callers_gets_the_loss) {
    procedure("loss_insert", "@n int", "INSERT INTO loss_rows (n) VALUES (@n)\nSELECT 0 AS failed");
    struct Case {
        const char* what;
        bool callers;
        bool byProcedure;  // the loss meets the read of the procedure catalogue
        bool lastCall;     // the call decides the end: its COMMIT goes behind it
        unsigned result;
        int runs;
        int64_t rowsAfter;
    } cases[] = {
        {"own transaction: run again on a new connection", false, false, false, DB_SUCCESS, 2, 1},
        {"the caller's transaction: the loss goes back", true, false, false, DB_ERR_CONNECTION_LOST, 1, 0},
        {"own transaction, procedure call: run again", false, true, false, DB_SUCCESS, 2, 1},
        {"the caller's transaction, procedure call: the loss goes back", true, true, false, DB_ERR_CONNECTION_LOST, 1,
         0},
        // The server ended the session before the exchange that carried the
        // COMMIT: nothing of it ran, an ordinary loss.
        {"own transaction, the last call with its COMMIT: run again", false, true, true, DB_SUCCESS, 2, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        DBtran caller;
        if (c.callers) {
            ASSERT_EQ(DB_SUCCESS, caller.startTran());
        }
        int runs = 0;
        std::string err;
        const unsigned rc = OperationFrame::run("ConnectionLoss::write", c.callers ? &caller : nullptr, err,
                                                FrameOptions().writes(), [&](OperationFrame& f) -> unsigned {
            ++runs;
            if (int rc = f.begin()) return rc;
            if (runs == 1) kill(pidOf(f.tran()->connection()->handle()));
            if (c.lastCall) f.lastCallDecides("failed");
            if (int rc = c.byProcedure ? insertByProcedure(f.tran(), n, err) : insert(f.tran(), n, err)) return rc;
            return f.end(0);
        });
        EXPECT_EQ(c.result, rc) << err;
        EXPECT_EQ(c.runs, runs);
        if (c.callers) caller.rollbackTran();
        EXPECT_EQ(c.rowsAfter, rows(n));
    }
}

TEST_F(ConnectionLoss, a_commit_whose_answer_was_lost_is_in_doubt_and_never_run_again) {
    // At COMMIT the server ends the session of a transaction that wrote 99:
    // the answer to COMMIT never comes.
    ASSERT_EQ(kOk, m_killer->exec("CREATE FUNCTION loss_end_session() RETURNS trigger LANGUAGE plpgsql AS $$"
                                  " BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(60);"
                                  " RETURN NULL; END $$;"
                                  " CREATE CONSTRAINT TRIGGER loss_at_commit AFTER INSERT ON loss_rows"
                                  " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW WHEN (NEW.n = 99)"
                                  " EXECUTE FUNCTION loss_end_session()"))
        << m_killer->lastError();
    procedure("loss_insert", "@n int", "INSERT INTO loss_rows (n) VALUES (@n)\nSELECT 0 AS failed");
    struct Case {
        const char* what;
        bool callers;
        bool lostBeforeCommit;  // a statement saw the loss: COMMIT is never sent
        unsigned result;
        bool lastCall = false;  // own transaction: the COMMIT goes behind a call that decides the end
    } cases[] = {
        {"own transaction, answer lost", false, false, DB_ERR_COMMIT_IN_DOUBT},
        {"the caller's transaction, answer lost", true, false, DB_ERR_COMMIT_IN_DOUBT},
        {"the caller's transaction, lost before COMMIT", true, true, DB_ERR_CONNECTION_LOST},
        {"own transaction, COMMIT behind the last call, answer lost", false, false, DB_ERR_COMMIT_IN_DOUBT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string err;
        if (c.callers) {
            DBtran t;
            ASSERT_EQ(DB_SUCCESS, t.startTran());
            ASSERT_EQ(0, insert(&t, c.lostBeforeCommit ? 1 : 99, err)) << err;
            if (c.lostBeforeCommit) {
                kill(pidOf(t.connection()->handle()));
                EXPECT_EQ(DB_ERR_CONNECTION_LOST, insert(&t, 2, err));
            }
            const int rc = t.commitTran();
            EXPECT_EQ(c.result, static_cast<unsigned>(rc)) << t.getErrorStr(rc);
            if (c.result == DB_ERR_COMMIT_IN_DOUBT) {
                EXPECT_FALSE(t.isStarted());  // nothing left to roll back
            }
            continue;
        }
        int runs = 0;
        const unsigned rc = OperationFrame::run("ConnectionLoss::commit", nullptr, err, FrameOptions().writes(),
                                                [&](OperationFrame& f) -> unsigned {
            ++runs;
            if (int rc = f.begin()) return rc;
            if (c.lastCall) f.lastCallDecides("failed");
            if (int rc = c.lastCall ? insertByProcedure(f.tran(), 99, err) : insert(f.tran(), 99, err)) return rc;
            return f.end(0);
        });
        EXPECT_EQ(c.result, rc) << err;
        EXPECT_NE(std::string::npos, err.find("whether the transaction was committed is not known")) << err;
        EXPECT_EQ(1, runs);
    }
    {
        // A batch's own COMMIT TRAN, with no transaction around it, is the
        // real commit: the same doubt.
        SCOPED_TRACE("a batch's COMMIT TRAN");
        KRSimpleDBConnObject batch;
        const int rc = batch.execQuery("BEGIN TRAN INSERT INTO loss_rows (n) VALUES (99) COMMIT TRAN", false, false);
        EXPECT_EQ(DB_ERR_COMMIT_IN_DOUBT, rc);
    }
    // The thread goes on, on new connections.
    DBtran after;
    EXPECT_EQ(DB_SUCCESS, after.startTran());
    std::string err;
    EXPECT_EQ(0, insert(&after, 3, err)) << err;
    EXPECT_EQ(DB_SUCCESS, after.commitTran());
    EXPECT_EQ(1, rows(3));
}

}  // namespace
