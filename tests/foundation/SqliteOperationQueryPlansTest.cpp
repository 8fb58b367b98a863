// Every statement a table of operations runs (their own, and those of the
// procedures and batches they call) is explained with EXPLAIN QUERY PLAN just
// before it runs: none may read a whole table it filters, so the cost of an
// operation follows the rows it finds and not the size of the database.
// The staging tables are read whole by design: their rows are the input.
// The operations are OperationPlanCases.h's, all of them.
#include "../support/SqliteHandle.h"
#include "../support/TestDatabase.h"

#include "OperationPlanCases.h"
#include "db/layer/DBconnection.h"

#include <sqlite3.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// What the trace sees of the connections an operation reads on (its
// transaction's, and the thread's own for reads outside a transaction): each
// statement's plan lines that read a whole table of the database which the
// statement filters.
struct PlanWatch {
    std::vector<sqlite3*> dbs;
    std::set<std::string> tables;     // tables of the main database
    std::set<std::string> wholeInput; // tables read whole by design
    std::set<std::string> seen;
    std::vector<std::string> scans;
    int explained = 0;

    // The table an alias or name in a plan line stands for.
    std::string tableOf(const std::string& sql, const std::string& name) const {
        if (tables.count(name)) return name;
        std::regex alias("(?:FROM|JOIN|UPDATE|INTO)\\s+\"?(\\w+)\"?(?:\\s+AS)?\\s+\"?" + name + "\"?\\b",
                         std::regex::icase);
        std::smatch m;
        if (std::regex_search(sql, m, alias) && tables.count(m[1].str())) return m[1].str();
        return "";
    }

    void explain(sqlite3* on, const std::string& sql) {
        if (!seen.insert(sql).second) return;
        static const std::regex filters("\\b(WHERE|ON)\\b", std::regex::icase);
        if (!std::regex_search(sql, filters)) return;  // a whole listing is no filter
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(on, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return;  // transaction control and the like
        }
        ++explained;
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
            std::smatch m;
            static const std::regex scan("^SCAN (\\w+)");
            if (!std::regex_search(detail, m, scan)) continue;
            std::string table = tableOf(sql, m[1].str());
            if (!table.empty() && !wholeInput.count(table)) scans.push_back(detail + "   in   " + sql);
        }
        sqlite3_finalize(st);
    }

    static int onTrace(unsigned, void* self, void* stmt, void*) {
        auto* st = static_cast<sqlite3_stmt*>(stmt);
        const char* sql = sqlite3_sql(st);
        if (sql) static_cast<PlanWatch*>(self)->explain(sqlite3_db_handle(st), sql);
        return 0;
    }
};

class OperationQueryPlansTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        if (testdb::onServer())
            GTEST_SKIP() << "reads the embedded engine's query plans through its connections' SQLite handles";
        sql(plancases::kOperationPlanRows);
    }
};

TEST_F(OperationQueryPlansTest, no_operation_reads_a_whole_table_it_filters) {
    plancases::Operations ops;
    ASSERT_TRUE(ops.ready());
    std::string& err = ops.err;
    for (const plancases::Case& c : ops.cases) {
        DBtran tran;
        ASSERT_EQ(0, tran.startTran());
        std::string connErr;
        krdb::PooledConnection* own = krdb::threadConnection(connErr);
        ASSERT_NE(nullptr, own) << connErr;
        PlanWatch w{{sqlitetest::handleOf(tran.connection()->handle()), sqlitetest::handleOf(own->handle())}, {}, {}, {}, {}};
        ASSERT_TRUE(w.dbs[0] && w.dbs[1]) << "the connections' SQLite handles";
        for (const auto& row : queryRows("SELECT name FROM sqlite_master WHERE type = 'table'")) w.tables.insert(row);
        w.wholeInput = {"APP_SubClientPropTemp", "APP_ScFilterFileTemp"};
        for (sqlite3* db : w.dbs) sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &PlanWatch::onTrace, &w);
        EXPECT_EQ(0u, c.run(&tran)) << c.what << ": " << err;
        for (sqlite3* db : w.dbs) sqlite3_trace_v2(db, 0, nullptr, nullptr);
        EXPECT_GT(w.explained, 0) << c.what << ": no filtering statement was seen";
        for (const auto& s : w.scans) ADD_FAILURE() << c.what << ": " << s;
        EXPECT_EQ(0, tran.commitTran());
    }
}

// A database made by an older build has none of the indexes: creating the
// database again over it (manage_config_db on the file) adds them and keeps
// its rows.
TEST_F(OperationQueryPlansTest, completing_an_older_database_adds_the_indexes) {
    const std::string indexes = "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL";
    const long long made = queryNumber(indexes);
    ASSERT_GT(made, 10);
    for (const auto& name : queryRows("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"))
        sql("DROP INDEX \"" + name + "\"");
    ASSERT_EQ(0, queryNumber(indexes));
    std::string e;
    ASSERT_TRUE(krdb::createDatabase(path(), e)) << e;
    EXPECT_EQ(made, queryNumber(indexes));
    EXPECT_EQ(2, queryNumber("SELECT COUNT(*) FROM APP_ClientProp"));
}

}  // namespace
