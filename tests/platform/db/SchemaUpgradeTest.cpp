// Bringing an existing database up to this build in place (createDatabase,
// as manage_config_db runs it on an existing file), and the schema version
// it records: what the build declares comes back, every row stays, an
// operator's changed seed row is kept, a failed upgrade changes nothing, and
// a database a later build wrote is refused on every open.
#include "../../support/PgTestServer.h"
#include "../../support/TestDatabase.h"

#include "db/layer/DBchanges.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "db/tsql/dialect/Dialect.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <strings.h>

namespace {

// Table names as the test declares them and as a server that folds them
// to lower case lists them are the same names.
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

// Every table of a database: its columns and its rows (each row's values
// joined), rows sorted, so two dumps compare whatever order the rows lie in.
struct Table {
    std::vector<std::string> columns;
    std::vector<std::string> rows;
};
using Dump = std::map<std::string, Table, NoCase>;

owndb::Result must(const std::string& path, const std::string& sql) {
    owndb::Result r = owndb::query(path, sql);
    EXPECT_TRUE(r.ok) << r.error << "\n" << sql;
    return r;
}

// The schema's tables, views and indexes with their stored definitions.
std::set<std::string> objects(const std::string& path, const char* kind) {
    std::set<std::string> out;
    for (auto& r : must(path, krdb::engine::current().dialect().schemaObjectsQuery()).rows)
        if (*r[0] == kind) out.insert(*r[1] + (std::string(kind) == "table" ? "" : " := " + r[2].value_or("")));
    return out;
}

std::vector<std::string> columnsOf(const std::string& path, const std::string& table) {
    std::unique_ptr<krdb::engine::DriverConnection> c = owndb::open(path);
    std::vector<std::string> out;
    std::unique_ptr<krdb::engine::Statement> st;
    const char* q = c->dialect().tableColumnsQuery();
    if (c->prepare(q, std::strlen(q), st) != krdb::engine::code::kOk) return out;
    st->bindText(1, table.c_str(), table.size());
    st->bindText(2, "main", 4);
    while (st->step() == krdb::engine::code::kRow) {
        size_t n = 0;
        const char* t = st->columnText(1, n);
        out.emplace_back(t, n);
    }
    return out;
}

// Every table's rows; with `like`, each table read by the columns `like`
// gives it (a table `like` lacks is read whole).
Dump dump(const std::string& path, const Dump* like = nullptr) {
    Dump d;
    for (const std::string& name : objects(path, "table")) {
        Table& t = d[name];
        auto it = like ? like->find(name) : Dump::const_iterator();
        t.columns = like && it != like->end() ? it->second.columns : columnsOf(path, name);
        std::string list;
        for (auto& c : t.columns) list += (list.empty() ? "" : ", ") + krdb::quoteIdentifier(c);
        for (auto& row : must(path, "SELECT " + list + " FROM " + krdb::quoteIdentifier(name)).rows)
            t.rows.push_back(owndb::joined(row, " | "));
        std::sort(t.rows.begin(), t.rows.end());
    }
    return d;
}

void exec(const std::string& path, const std::string& sql) {
    std::string why;
    std::unique_ptr<krdb::engine::DriverConnection> c = owndb::open(path, &why);
    ASSERT_TRUE(c) << why;
    ASSERT_EQ(krdb::engine::code::kOk, c->exec(sql)) << c->lastError() << "\n" << sql;
}

bool has(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

class SchemaUpgradeTest : public TestDatabase {
protected:
    // A database made by this process's build, with rows of an operator's:
    // a file beside the test's, or on the server a database of its own.
    std::string made() {
        std::string p = path() + ".made" + std::to_string(++m_made);
        if (testdb::onServer()) {
            m_server.push_back(std::make_unique<testpg::FreshDatabase>());
            EXPECT_EQ("", m_server.back()->skip);
            p = m_server.back()->conninfo;
        }
        std::string err;
        EXPECT_TRUE(krdb::createDatabase(p, err)) << err;
        exec(p,
             "INSERT INTO APP_Client (id, name, net_hostname) VALUES (7, 'host-seven', 'h7.example');"
             "INSERT INTO APP_Client (id, name) VALUES (8, 'host-eight');"
             "INSERT INTO QVGlobalParam (name, value, modified) VALUES ('Operator Param', '12', 0);");
        return p;
    }

private:
    int m_made = 0;
    std::vector<std::unique_ptr<testpg::FreshDatabase>> m_server;
};

// A procedure of the build, whichever is first by name.
std::string someProcedure(const std::string& p) {
    return *must(p, "SELECT min(name) FROM krdb_procedure").rows.at(0).at(0);
}

struct Damage {
    const char* name;
    const char* sql;                                     // the change made to the database
    std::function<void(const krdb::SchemaChanges&)> reported;  // what the upgrade says it did
    std::set<std::string, NoCase> rowsChange;            // tables whose rows may differ afterwards
    std::function<void(const std::string&)> after;       // what must hold afterwards
};

TEST_F(SchemaUpgradeTest, upgrade_restores_what_the_build_declares_and_keeps_every_row) {
    // A database per case: on the server that is PgSchemaUpgrade's, on one.
    if (testdb::onServer()) GTEST_SKIP() << "a database per case; PgSchemaUpgrade covers the server";
    const std::string probe = made();  // the build's schema, for comparison
    std::string err;
    const std::string proc = someProcedure(probe);

    const std::vector<Damage> cases = {
        {"nothing changed", "", [](const krdb::SchemaChanges& c) { EXPECT_TRUE(c.none()); }, {}, nullptr},
        {"table dropped", "DROP TABLE AppCDRPairJob",
         [](const krdb::SchemaChanges& c) { EXPECT_TRUE(has(c.tablesAdded, "AppCDRPairJob")); }, {"AppCDRPairJob"},
         nullptr},
        {"column dropped", "ALTER TABLE APP_Client DROP COLUMN jobResultDir",
         [](const krdb::SchemaChanges& c) {
             EXPECT_EQ(std::vector<std::string>{"APP_Client.jobResultDir"}, c.columnsAdded);
         },
         {},
         [](const std::string& p) {
             // Existing rows take the declared default.
             EXPECT_EQ(3, owndb::number(p, "SELECT count(*) FROM APP_Client WHERE jobResultDir = ''").value_or(-1));
         }},
        {"index dropped", "DROP INDEX APP_Client_name",
         [](const krdb::SchemaChanges& c) { EXPECT_EQ(std::vector<std::string>{"APP_Client_name"}, c.indexesAdded); },
         {}, nullptr},
        {"view changed", "DROP VIEW AppGlobalParam; CREATE VIEW AppGlobalParam AS SELECT 'x' AS name, 'y' AS value",
         [](const krdb::SchemaChanges& c) { EXPECT_EQ(std::vector<std::string>{"AppGlobalParam"}, c.viewsReplaced); },
         {},
         [](const std::string& p) {
             EXPECT_EQ("12", *must(p, "SELECT value FROM AppGlobalParam WHERE name = 'Operator Param'")
                                  .rows.at(0).at(0));
         }},
        {"procedure body changed", nullptr,
         [proc](const krdb::SchemaChanges& c) { EXPECT_EQ(std::vector<std::string>{proc}, c.proceduresReplaced); },
         {"krdb_procedure"}, nullptr},
        {"seed row deleted", "DELETE FROM APP_Orvane WHERE id = 2", nullptr, {"APP_Orvane"},
         [](const std::string& p) {
             EXPECT_EQ(1, owndb::number(p, "SELECT count(*) FROM APP_Orvane WHERE id = 2 AND clientId = 2")
                              .value_or(-1));
         }},
        {"seed row changed by an operator", "UPDATE APP_Client SET name = 'central' WHERE id = 2", nullptr,
         {},
         [](const std::string& p) {
             EXPECT_EQ(1, owndb::number(p, "SELECT count(*) FROM APP_Client WHERE id = 2 AND name = 'central'")
                              .value_or(-1));
         }},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = made();
        const Dump fresh = dump(p);
        exec(p, c.sql ? std::string(c.sql)
                      : "UPDATE krdb_procedure SET body = 'SELECT 0' WHERE name = '" + proc + "'");
        const Dump before = dump(p);
        krdb::SchemaChanges changes;
        ASSERT_TRUE(krdb::createDatabase(p, err, &changes)) << err;
        EXPECT_TRUE(changes.existed);
        EXPECT_EQ(krdb::kSchemaVersion, changes.fromVersion);
        if (c.reported) c.reported(changes);

        // The schema is the build's again: every table, view and index.
        EXPECT_EQ(objects(probe, "table"), objects(p, "table"));
        EXPECT_EQ(objects(probe, "view"), objects(p, "view"));
        EXPECT_EQ(objects(probe, "index"), objects(p, "index"));
        EXPECT_EQ(dump(probe)["krdb_procedure"].rows, dump(p)["krdb_procedure"].rows);
        // Every row kept; only the tables the case names change, and only
        // back to what the build made.
        const Dump upgraded = dump(p, &before);
        for (auto& t : before) {
            SCOPED_TRACE(t.first);
            if (t.first == krdb::kSchemaVersionTable) continue;  // rewritten with its time when anything changed
            if (t.first == tsql::kCatalogVersionTable) continue;  // counts the catalogue's writes, an upgrade's too
            if (t.first == krdb::kChangeVersionTable) continue;   // counts the cached tables' writes, likewise
            const auto& now = upgraded.at(t.first).rows;
            if (c.rowsChange.count(t.first)) {
                EXPECT_EQ(fresh.at(t.first).rows, dump(p, &fresh).at(t.first).rows);
            } else {
                EXPECT_EQ(t.second.rows, now);
            }
        }
        EXPECT_EQ(krdb::kSchemaVersion, owndb::number(p, "SELECT version FROM krdb_schema").value_or(-1));
        if (c.after) c.after(p);
    }
}

TEST_F(SchemaUpgradeTest, upgrade_of_a_database_made_by_this_build_changes_nothing) {
    const std::string p = made();
    const Dump before = dump(p);
    const std::set<std::string> views = objects(p, "view"), indexes = objects(p, "index");
    std::string err;
    krdb::SchemaChanges changes;
    ASSERT_TRUE(krdb::createDatabase(p, err, &changes)) << err;
    EXPECT_TRUE(changes.none());
    // Every table, the recorded version and its time among them.
    const Dump after = dump(p);
    EXPECT_EQ(before.size(), after.size());
    // The catalogue's version counts writes of the catalogue, which an
    // upgrade makes again with the same texts; a kept plan then reads its
    // definition back, finds it unchanged and stays.
    for (auto& t : before)
        if (t.first != tsql::kCatalogVersionTable && t.first != krdb::kChangeVersionTable) {
            EXPECT_EQ(t.second.rows, after.at(t.first).rows) << t.first;
        }
    EXPECT_EQ(views, objects(p, "view"));
    EXPECT_EQ(indexes, objects(p, "index"));
}

TEST_F(SchemaUpgradeTest, an_operators_own_view_is_kept) {
    const std::string p = made();
    exec(p, "CREATE VIEW OperatorHosts AS SELECT name FROM APP_Client WHERE id > 2");
    std::string err;
    ASSERT_TRUE(krdb::createDatabase(p, err)) << err;
    EXPECT_EQ(2, owndb::number(p, "SELECT count(*) FROM OperatorHosts").value_or(-1));
}

// A database made before versions were recorded: accepted by the library,
// and given this build's version by an upgrade.
TEST_F(SchemaUpgradeTest, database_without_a_recorded_version_is_opened_and_upgraded) {
    exec(path(), "DROP TABLE krdb_schema");
    DBtran t;
    ASSERT_EQ(DB_SUCCESS, t.startTran()) << t.getErrorStr(DB_ERR_CANNOT_OPEN_DB);
    t.rollbackTran();
    std::string err;
    krdb::SchemaChanges changes;
    ASSERT_TRUE(krdb::createDatabase(path(), err, &changes)) << err;
    EXPECT_EQ(-1, changes.fromVersion);
    EXPECT_EQ(krdb::kSchemaVersion, owndb::number(path(), "SELECT version FROM krdb_schema").value_or(-1));
    EXPECT_EQ(1, owndb::number(path(), "SELECT count(*) FROM krdb_schema").value_or(-1));
}

TEST_F(SchemaUpgradeTest, database_of_a_later_version_is_refused_on_every_open_and_by_an_upgrade) {
    EXPECT_EQ(krdb::kSchemaVersion, owndb::number(path(), "SELECT version FROM krdb_schema").value_or(-1));
    const long long later = krdb::kSchemaVersion + 1;
    exec(path(), "UPDATE krdb_schema SET version = " + std::to_string(later));
    freshConnections();  // as a process started after a later build upgraded the database
    const Dump before = dump(path());
    const std::string expected = "configuration database " + path() + " has schema version " + std::to_string(later) +
                                 ", later than this build's " + std::to_string(krdb::kSchemaVersion);
    DBtran t;
    ASSERT_EQ(DB_ERR_CANNOT_OPEN_DB, t.startTran());
    EXPECT_NE(std::string::npos, std::string(t.getErrorStr(DB_ERR_CANNOT_OPEN_DB)).find(expected))
        << t.getErrorStr(DB_ERR_CANNOT_OPEN_DB);
    std::string err;
    EXPECT_FALSE(krdb::runSql("INSERT INTO APP_Client (id) VALUES (9)", err));
    EXPECT_NE(std::string::npos, err.find(expected)) << err;
    EXPECT_FALSE(krdb::createDatabase(path(), err));
    EXPECT_NE(std::string::npos, err.find(expected)) << err;
    const Dump after = dump(path());
    for (auto& tb : before) EXPECT_EQ(tb.second.rows, after.at(tb.first).rows) << tb.first;
}

TEST_F(SchemaUpgradeTest, failed_upgrade_names_the_step_and_leaves_the_database_as_it_was) {
    // A registration lives for the whole process: this step fails only
    // while it is armed, for the one upgrade below.
    static bool armed = false;
    krdb::registerSchemaStep(krdb::kSchemaSeedRows, "probe upgrade step that fails", [](krdb::engine::DriverConnection*) {
        if (armed) throw std::runtime_error("refused");
    });
    const std::string p = made();
    // Work the upgrade would do before the step fails.
    exec(p,
         "DROP TABLE AppCDRPairJob; DROP INDEX APP_Client_name; ALTER TABLE APP_Client DROP COLUMN "
         "jobResultDir; DELETE FROM APP_Orvane; DROP VIEW AppGlobalParam; DELETE FROM krdb_schema");
    const Dump before = dump(p);
    const std::set<std::string> tables = objects(p, "table"), views = objects(p, "view"), indexes = objects(p, "index");
    std::string err;
    armed = true;
    const bool ok = krdb::createDatabase(p, err);
    armed = false;
    EXPECT_FALSE(ok);
    EXPECT_NE(std::string::npos, err.find("probe upgrade step that fails: refused")) << err;
    EXPECT_EQ(tables, objects(p, "table"));
    EXPECT_EQ(views, objects(p, "view"));
    EXPECT_EQ(indexes, objects(p, "index"));
    const Dump after = dump(p);
    for (auto& t : before) {
        EXPECT_EQ(t.second.columns, after.at(t.first).columns) << t.first;
        EXPECT_EQ(t.second.rows, after.at(t.first).rows) << t.first;
    }
}

// A configuration database made by an earlier build with rows in every
// table (tests/fixtures, made by scripts/make-upgrade-fixture.sh), upgraded
// in place: every row is still there, table by table.
TEST_F(SchemaUpgradeTest, database_with_rows_in_every_table_keeps_them_all) {
    if (testdb::onServer()) GTEST_SKIP() << "the fixture is a dump of the embedded engine's file";
    std::ifstream in(std::string(APPMGR_SOURCE_DIR) + "/tests/fixtures/sqlite-config-with-rows.sql");
    ASSERT_TRUE(in) << "the fixture dump is missing";
    std::stringstream text;
    text << in.rdbuf();
    const std::string p = path() + ".shown";
    {
        std::string why;
        std::ofstream(p).close();
        exec(p, text.str());
    }
    const Dump before = dump(p);
    size_t tablesWithRows = 0;
    for (auto& t : before) tablesWithRows += !t.second.rows.empty();
    ASSERT_GT(tablesWithRows, 100u);
    std::string err;
    krdb::SchemaChanges changes;
    ASSERT_TRUE(krdb::createDatabase(p, err, &changes)) << err;
    EXPECT_TRUE(changes.existed);
    const Dump after = dump(p, &before);
    for (auto& t : before) {
        if (t.first == "krdb_procedure" || t.first == "krdb_function" || t.first == "krdb_schema" ||
            t.first == tsql::kCatalogVersionTable || t.first == krdb::kChangeVersionTable)
            continue;
        EXPECT_EQ(t.second.rows, after.at(t.first).rows) << t.first;
    }
    EXPECT_EQ(krdb::kSchemaVersion, owndb::number(p, "SELECT version FROM krdb_schema").value_or(-1));
}

}  // namespace
