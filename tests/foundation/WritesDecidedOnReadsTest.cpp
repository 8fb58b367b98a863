// A write decided on what its transaction read is right whatever the path
// that makes it: work not known to write may not write after it read where
// readers are kept apart from writers (it runs again as a writer, and is
// known as one from then on), while its own #temp tables and table
// variables stay its to write; a procedure called on no transaction that
// checks and then writes runs as one unit, so two processes racing it on
// the same names leave each name once.
#include "../support/AnotherProcess.h"
#include "../support/TestDatabase.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "db/layer/KRSimpleDBConnObject.h"
#include "db/tsql/dialect/Dialect.h"
#include "foundation/OperationFrame.h"
#include "util/Settings.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kNames = 5, kThreads = 3;

// Where readers begin otherwise than writers (the server): a write after
// a read there is refused and the work runs again as a writer. Where every
// transaction is a writer's (the embedded file), nothing is refused.
bool readersApart() {
    const krdb::engine::Dialect& d = krdb::engine::current().dialect();
    return std::string(d.beginReadOnlyText()) != d.beginText(false);
}

// An operation not said to write: its body runs batch in the operation's
// own transaction (counting its runs), as a body reads and then writes.
unsigned operation(const char* name, const std::string& batch, int& runs) {
    std::string err;
    return OperationFrame::run(name, nullptr, err, FrameOptions(), [&](OperationFrame& f) -> unsigned {
        ++runs;
        if (int rc = f.begin()) return rc;
        KRSimpleDBConnObject c;
        if (int rc = c.execQuery(batch.c_str(), false, false)) return rc;
        return f.end(0);
    });
}

// From the moment APPMGR_TEST_START_AT, kThreads threads each add the
// names n0..n<kNames-1> through the procedure race_add, on no transaction,
// each thread in another order: 1 when a call failed other than busy.
const bool kAddsNames = testproc::childTask("adds-names-through-a-procedure", [] {
    platform::Settings::set("Database", "dConflictRetries", "10");
    const long long startAt = std::atoll(std::getenv("APPMGR_TEST_START_AT") ? std::getenv("APPMGR_TEST_START_AT") : "0");
    while (std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count() < startAt)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            KRSimpleDBConnObject c;
            for (int i = 0; i < kNames; ++i) {
                const std::string name = "n" + std::to_string((i + t) % kNames);
                const int rc = c.execQuery(("EXEC race_add N'" + name + "'").c_str(), false, false);
                if (rc != 0 && rc != DB_ERR_BUSY) ++failed;
            }
        });
    for (auto& t : threads) t.join();
    return failed ? 1 : 0;
});

class WritesDecidedOnReads : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        (void)kAddsNames;
        sql("CREATE TABLE race_names (name VARCHAR(64))");
        procedure("race_add", "@n nvarchar(64)",
                  "IF NOT EXISTS (SELECT 1 FROM race_names WHERE name = @n) "
                  "INSERT INTO race_names (name) VALUES (@n)");
    }
};

// Each name's literal is its operation's key: one per case.
constexpr char kCountsThenAdds[] = "WritesDecidedOnReads::counts_then_adds";

TEST_F(WritesDecidedOnReads, a_write_after_a_read_runs_again_as_a_writer_and_is_known_as_one) {
    const std::string batch =
        "DECLARE @n int; SELECT @n = COUNT(*) FROM race_names; "
        "INSERT INTO race_names (name) VALUES ('r' + CAST(@n AS varchar(10)))";
    int runs = 0;
    ASSERT_EQ(0u, operation(kCountsThenAdds, batch, runs));
    EXPECT_EQ(readersApart() ? 2 : 1, runs) << "refused once as a reader, then run as the writer it is";
    EXPECT_EQ(readersApart(), OperationFrame::knownWriter(kCountsThenAdds));
    runs = 0;
    ASSERT_EQ(0u, operation(kCountsThenAdds, batch, runs));
    EXPECT_EQ(1, runs) << "known to write: begun as a writer";
    EXPECT_EQ((testdb::Rows{"r0", "r1"}), queryRows("SELECT name FROM race_names ORDER BY name"));
}

// What work not known to write may do after it read without being taken
// for a writer: its own tables, and reads.
TEST_F(WritesDecidedOnReads, a_reader_writes_its_own_temp_tables_and_table_variables) {
    struct Case {
        const char* name;  // the operation's key, one literal per case
        const char* batch;
    };
    const Case cases[] = {
        {"WritesDecidedOnReads::temp_table",
         "DECLARE @n int; SELECT @n = COUNT(*) FROM race_names; CREATE TABLE #w (a int); INSERT INTO #w VALUES (1); "
         "UPDATE #w SET a = 2; DELETE FROM #w; DROP TABLE #w"},
        {"WritesDecidedOnReads::temp_table_from_a_select",
         "DECLARE @n int; SELECT @n = COUNT(*) FROM race_names; SELECT name INTO #c FROM race_names; DROP TABLE #c"},
        {"WritesDecidedOnReads::table_variable",
         "DECLARE @n int; SELECT @n = COUNT(*) FROM race_names; DECLARE @w TABLE (a int); INSERT INTO @w VALUES (1); "
         "DELETE FROM @w"},
        {"WritesDecidedOnReads::reads_only", "SELECT COUNT(*) FROM race_names; SELECT name FROM race_names"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int runs = 0;
        EXPECT_EQ(0u, operation(c.name, c.batch, runs));
        EXPECT_EQ(1, runs);
        EXPECT_FALSE(OperationFrame::knownWriter(c.name));
    }
}

TEST_F(WritesDecidedOnReads, a_procedure_that_checks_then_adds_on_no_transaction_adds_each_name_once) {
    const auto startAt = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch()).count() + 400;
    const std::vector<std::string> env = {"APPMGR_TEST_START_AT=" + std::to_string(startAt)};
    const pid_t a = testproc::startTask("adds-names-through-a-procedure", path(), env);
    const pid_t b = testproc::startTask("adds-names-through-a-procedure", path(), env);
    EXPECT_EQ(0, testproc::finished(a));
    EXPECT_EQ(0, testproc::finished(b));
    EXPECT_EQ((testdb::Rows{"n0 1", "n1 1", "n2 1", "n3 1", "n4 1"}),
              queryRows("SELECT name, COUNT(*) FROM race_names GROUP BY name ORDER BY name"));
}

// The unit counts nothing in @@TRANCOUNT, and a body's failure keeps what
// its statements before it did, as on the server without a transaction.
TEST_F(WritesDecidedOnReads, a_procedure_unit_is_nobody_s_transaction) {
    procedure("race_count_and_fail", "",
              "INSERT INTO race_names (name) VALUES (CAST(@@TRANCOUNT AS varchar(10))); "
              "INSERT INTO race_names (name) VALUES ('kept'); "
              "THROW 50001, 'stop here', 1");
    KRSimpleDBConnObject c;
    EXPECT_NE(0, c.execQuery("EXEC race_count_and_fail", false, false));
    EXPECT_EQ((testdb::Rows{"0", "kept"}), queryRows("SELECT name FROM race_names ORDER BY name"));
}

}  // namespace
