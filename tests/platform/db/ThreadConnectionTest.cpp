// A thread's own connection (its work outside any transaction) when the
// thread ends: an idle one serves the next thread that needs one, as a new
// session; one the thread left inside a transaction is closed, so what that
// transaction wrote is never committed by whoever would take it next.
#include "../../support/TestDatabase.h"
#include "tsql/TsqlTestUtil.h"

#include "db/layer/DBconnection.h"
#include "db/engine/Engine.h"
#include "db/tsql/Tsql.h"

#include <memory>
#include <string>
#include <thread>

namespace {

using krdb::engine::code::kOk;
using krdb::engine::code::kRow;

class ThreadConnectionTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        sql("CREATE TABLE tc_rows (n INTEGER)");
    }

    // The answer of a one-value query on c, or the failure's text.
    static std::string value(krdb::engine::DriverConnection* c, const std::string& query) {
        std::unique_ptr<krdb::engine::Statement> st;
        if (c->prepare(query, st) != kOk) return std::string("ERR: ") + c->lastError();
        if (st->step() != kRow) return "no row";
        return std::to_string(st->columnInt64(0));
    }
};

TEST_F(ThreadConnectionTest, an_ended_threads_connection_serves_the_next_thread_only_when_idle) {
    struct Case {
        const char* what;
        bool leaveInTransaction;
        const char* sameConnection;  // the marker table read on the next thread's connection
        const char* rows;            // rows the ended thread inserted, as another connection counts them
    };
    const Case cases[] = {
        {"ended idle", false, "0", "1"},
        {"ended inside a transaction", true, "ERR", "0"},
    };
    for (const Case& c : cases) {
        sql("DELETE FROM tc_rows");
        // The ended thread: a mark only its own session sees (a temporary
        // table of the engine's, which outlives a session's end in the
        // layer), a #temp table of the layer's session, a row.
        std::thread([&] {
            std::string err;
            krdb::PooledConnection* own = krdb::threadConnection(err);
            ASSERT_NE(nullptr, own) << err;
            ASSERT_EQ(kOk, own->exec("CREATE TEMP TABLE tc_mark (v INTEGER)", err)) << err;
            tsql::ResultSet rs;
            ASSERT_EQ(0, tsql::runBatch(own->handle(), "CREATE TABLE #tc (v int)", {}, rs, err)) << err;
            if (c.leaveInTransaction) { ASSERT_EQ(kOk, own->exec("BEGIN", err)) << err; }
            ASSERT_EQ(kOk, own->exec("INSERT INTO tc_rows VALUES (1)", err)) << err;
        }).join();
        if (HasFatalFailure()) return;
        std::thread([&] {
            std::string err;
            krdb::PooledConnection* own = krdb::threadConnection(err);
            ASSERT_NE(nullptr, own) << err;
            const std::string mark = value(own->handle(), "SELECT count(*) FROM tc_mark");
            EXPECT_EQ(c.sameConnection, mark.substr(0, 3)) << c.what << ": " << mark;
            // A new session all the same: the ended thread's #temp table is not there.
            tsql::ResultSet rs;
            EXPECT_EQ(0, tsql::runBatch(own->handle(), "SELECT OBJECT_ID('tempdb..#tc')", {}, rs, err)) << err;
            EXPECT_EQ("NULL", tsqltest::rowsText(rs)) << c.what;
            if (mark == "0") { EXPECT_EQ(kOk, own->exec("DROP TABLE tc_mark", err)) << err; }
        }).join();
        krdb::PooledConnection other(path());
        EXPECT_EQ(c.rows, value(other.handle(), "SELECT count(*) FROM tc_rows")) << c.what;
    }
}

}  // namespace
