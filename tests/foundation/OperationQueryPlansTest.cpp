// The query-plan rule on a database server: no statement an operation runs
// (a binding's, or the layer's own) reads a whole table it filters, so the
// cost of an operation follows the rows it finds and not the size of the
// database. The operations are OperationPlanCases.h's, on a schema
// manage_config_db makes in a child process on the PostgreSQL test server
// (skipped, with the reason, when there is none). Each statement an
// operation runs is seen through the engine's statement observer and
// explained afterwards on a connection of the test's own, as the server
// plans it for any parameter values (its generic plan).
//
// Every table holds a thousand rows more and is analysed, so that the server
// weighs a whole-table read as it would in use; on a table of a page or two
// it would rightly prefer one to an index. The explaining connection also
// turns sequential scans off, so one shows only where no index can serve
// the filter, which is the fault looked for. With them off the server may
// walk a whole index instead (an index scan with no index condition, in the
// order an ORDER BY wants): that counts as reading the whole table too.
#include "OperationPlanCases.h"

#include "../support/CreateConfigDb.h"
#include "../support/OwnConnection.h"
#include "../support/PgTestServer.h"

#include "db/layer/DBconnection.h"
#include "db/layer/DBschema.h"
#include "db/engine/Engine.h"
#include "db/engine/postgres/PgEngine.h"
#include "util/Settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using krdb::engine::DriverConnection;
namespace code = krdb::engine::code;

// A thousand rows in every table beside the operations' own (each value
// distinct, from 100001 up, so none is a row an operation looks for; the
// layer's own tables, krdb_*, keep their rows: the schema's version, the
// procedure bodies), and
// the statistics of the schema's tables taken: a whole-table read then costs
// what it would in a real database. A table whose constraints refuse such rows stays as it is.
const char* const kMoreRows =
    "DO $$ DECLARE t record; cols text; vals text; BEGIN"
    " FOR t IN SELECT tablename FROM pg_catalog.pg_tables WHERE schemaname = current_schema()"
    " AND tablename NOT IN ('app_subclientproptemp', 'app_scfilterfiletemp') AND tablename NOT LIKE 'krdb\\_%' LOOP"
    " SELECT string_agg(quote_ident(column_name), ', ' ORDER BY ordinal_position),"
    " string_agg(CASE WHEN data_type IN ('bigint', 'integer', 'smallint', 'double precision', 'real', 'numeric')"
    " THEN '100000 + i' WHEN data_type = 'text' THEN '''f'' || i' ELSE 'NULL' END, ', ' ORDER BY ordinal_position)"
    " INTO cols, vals FROM information_schema.columns WHERE table_schema = current_schema()"
    " AND table_name = t.tablename AND is_generated = 'NEVER';"
    " BEGIN EXECUTE format('INSERT INTO %I (%s) SELECT %s FROM generate_series(1, 1000) i', t.tablename, cols, vals);"
    " EXCEPTION WHEN others THEN NULL; END;"
    " END LOOP; END $$;"
    // Rows given their ids: each identity goes on after the highest.
    "DO $$ DECLARE r record; BEGIN FOR r IN SELECT table_name, column_name FROM information_schema.columns"
    " WHERE table_schema = current_schema() AND is_identity = 'YES' LOOP"
    " EXECUTE format('SELECT setval(pg_get_serial_sequence(%L, %L), greatest(1, (SELECT max(%I) FROM %I)))',"
    " r.table_name, r.column_name, r.column_name, r.table_name); END LOOP; END $$;"
    // The statistics of this schema's tables alone. A bare ANALYZE takes
    // every table of the database the role may analyse, the schemas of the
    // tests running beside this one included, and in this one transaction
    // it holds a lock on each until the end: a test that meanwhile changes
    // its own tables in a transaction of its own then deadlocks with it.
    "DO $$ DECLARE t record; BEGIN FOR t IN SELECT tablename FROM pg_catalog.pg_tables"
    " WHERE schemaname = current_schema() LOOP EXECUTE format('ANALYZE %I', t.tablename); END LOOP; END $$;";

// Each statement that starts to run, once per text, with its parameter count.
struct Seen : krdb::engine::StatementObserver {
    std::vector<std::pair<std::string, int>> statements;
    std::set<std::string> texts;
    void running(const char* sql, int parameters) override {
        if (texts.insert(sql).second) statements.emplace_back(sql, parameters);
    }
};

// The lines of a statement's generic plan on c (sequential scans off), or
// the server's refusal in why.
std::vector<std::string> planOf(DriverConnection& c, const std::string& sql, int parameters, std::string& why) {
    std::string explain = "EXPLAIN " + sql;
    if (parameters > 0) {
        if (c.exec("PREPARE appmgr_plan AS " + sql) != code::kOk) {
            why = c.lastError();
            return {};
        }
        explain = "EXPLAIN EXECUTE appmgr_plan(NULL";
        for (int i = 1; i < parameters; ++i) explain += ", NULL";
        explain += ")";
    }
    const owndb::Result r = owndb::query(c, explain);
    if (parameters > 0) c.exec("DEALLOCATE appmgr_plan");
    if (!r.ok) why = r.error;
    std::vector<std::string> lines;
    for (const owndb::Row& row : r.rows) lines.push_back(row[0].value_or(""));
    return lines;
}

// The plan's lines that read a whole table of `tables`: a sequential scan,
// or an index scan with no index condition (the whole index walked).
std::vector<std::string> wholeReads(const std::vector<std::string>& plan, const std::set<std::string>& tables) {
    static const std::regex scan("^\\s*(?:->\\s+)?((?:Parallel )?Seq Scan|Index(?: Only)? Scan(?: Backward)?)"
                                 "(?: using \\S+)? on (\\w+)");
    static const std::regex detail("^\\s*[A-Z][A-Za-z -]*: ");
    std::vector<std::string> out;
    for (size_t i = 0; i < plan.size(); ++i) {
        std::smatch m;
        if (!std::regex_search(plan[i], m, scan) || !tables.count(m[2].str())) continue;
        bool indexCondition = false;
        for (size_t d = i + 1; d < plan.size() && std::regex_search(plan[d], detail); ++d)
            if (plan[d].find("Index Cond:") != std::string::npos) indexCondition = true;
        if (m[1].str().find("Seq Scan") != std::string::npos || !indexCondition) out.push_back(plan[i]);
    }
    return out;
}

class OperationQueryPlansOnPostgres : public ::testing::Test {
protected:
    void SetUp() override {
        const testpg::Server& s = testpg::server();
        if (!s.skip.empty()) GTEST_SKIP() << s.skip;
        char tmpl[] = "/tmp/appmgr-plans-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        m_dir = tmpl;
        m_schema = testpg::freshSchema();
        m_target = s.conninfo + " options='-c search_path=" + m_schema + "'";
        ASSERT_EQ(code::kOk, krdb::engine::postgres::engine().open(s.conninfo)->exec("CREATE SCHEMA " + m_schema));
        std::string out;
        ASSERT_EQ(0, testdb::createConfigDb({"--engine", "postgresql", m_target}, m_dir + "/make.log", out)) << out;
        platform::Settings::set("Database", "sEngine", "postgresql");
        krdb::resetEngineForTests();
        krdb::setDatabasePath(m_target);
        std::string err;
        ASSERT_TRUE(krdb::runSql(plancases::kOperationPlanRows, err)) << err;
        std::unique_ptr<DriverConnection> c = krdb::engine::current().open(m_target);
        ASSERT_EQ(code::kOk, c->exec(kMoreRows)) << c->lastError();
    }
    void TearDown() override {
        if (m_schema.empty()) return;
        krdb::setDatabasePath("");
        platform::Settings::unset("Database", "sEngine");
        krdb::resetEngineForTests();
        krdb::engine::postgres::engine().open(testpg::server().conninfo)->exec("DROP SCHEMA IF EXISTS " + m_schema +
                                                                                " CASCADE");
        std::filesystem::remove_all(m_dir);
    }

    std::string m_dir, m_schema, m_target;
};

// Operations that need the T-SQL layer are marked so in the table and wait
// for it on this engine: the property writes and the subclient property read
// (tsql_one, and a parameter the server cannot type), the cascade deletes,
// global parameter and firewall reads (tsql_getutcdate), the virtual clients
// and table filters (tsql_str), the replication paths and pair jobs, the
// operating system of a client and the agent requests (procedures).
TEST_F(OperationQueryPlansOnPostgres, no_operation_reads_a_whole_table_it_filters) {
    std::unique_ptr<DriverConnection> explainer = krdb::engine::current().open(m_target);
    ASSERT_EQ(code::kOk, explainer->exec("SET enable_seqscan = off; SET plan_cache_mode = force_generic_plan"))
        << explainer->lastError();
    std::set<std::string> tables;
    for (const owndb::Row& row :
         owndb::query(*explainer, "SELECT tablename FROM pg_catalog.pg_tables WHERE schemaname = current_schema()").rows)
        tables.insert(*row[0]);
    ASSERT_GT(tables.size(), 100u);
    // The staging tables are read whole by design: their rows are the input.
    for (const char* input : {"app_subclientproptemp", "app_scfilterfiletemp"}) tables.erase(input);

    plancases::Operations ops;
    ASSERT_TRUE(ops.ready());
    for (const plancases::Case& c : ops.cases) {
        if (c.tsql) continue;
        Seen seen;
        DBtran tran;
        ASSERT_EQ(0, tran.startTran());
        krdb::engine::setStatementObserver(&seen);
        const unsigned rc = c.run(&tran);
        krdb::engine::setStatementObserver(nullptr);
        EXPECT_EQ(0u, rc) << c.what << ": " << ops.err;
        EXPECT_EQ(0, tran.commitTran()) << c.what;

        static const std::regex filters("\\b(WHERE|ON)\\b", std::regex::icase);
        // Only what reads or writes rows has a plan (a setting another part
        // of the library sends on a connection of its own has none).
        static const std::regex rows("^\\s*(SELECT|INSERT|UPDATE|DELETE|WITH)\\b", std::regex::icase);
        int explained = 0;
        for (const auto& [sql, parameters] : seen.statements) {
            if (!std::regex_search(sql, rows)) continue;
            if (!std::regex_search(sql, filters)) continue;  // a whole listing is no filter
            std::string why;
            const std::vector<std::string> plan = planOf(*explainer, sql, parameters, why);
            if (!why.empty()) {
                ADD_FAILURE() << c.what << ": cannot explain: " << why << "\n" << sql;
                continue;
            }
            ++explained;
            const std::vector<std::string> whole = wholeReads(plan, tables);
            if (whole.empty()) continue;
            std::string shown;
            for (const std::string& line : plan) shown += "\n    " + line;
            for (const std::string& line : whole) ADD_FAILURE() << c.what << ": " << line << "   in   " << sql << shown;
        }
        EXPECT_GT(explained, 0) << c.what << ": no filtering statement was seen";
    }
}

}  // namespace
