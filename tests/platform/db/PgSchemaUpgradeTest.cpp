// manage_config_db (as a child process) on a PostgreSQL database it made
// before: on one of this build it changes nothing; on one that lacks a
// table, column, index or view it adds them back and keeps every row. The
// server spells every name in lower case; the declarations spell them
// mixed, so what the upgrade compares it compares without case. Skipped,
// with the reason, when there is no server.
#include "../../support/CreateConfigDb.h"
#include "../../support/OwnConnection.h"
#include "../../support/PgTestServer.h"

#include "db/layer/DBchanges.h"
#include "db/tsql/Tsql.h"
#include "db/tsql/dialect/Dialect.h"
#include "db/engine/Engine.h"
#include "db/engine/postgres/PgEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace {

using krdb::engine::DriverConnection;

// The schema's tables, views and indexes with their stored definitions.
std::set<std::string> objects(DriverConnection& c) {
    std::set<std::string> out;
    const owndb::Result r = owndb::query(c, c.dialect().schemaObjectsQuery());
    EXPECT_TRUE(r.ok) << r.error;
    for (const owndb::Row& row : r.rows) out.insert(*row[0] + " " + *row[1] + " := " + row[2].value_or(""));
    return out;
}

// Every table's columns and rows (values as text, sorted).
using Dump = std::map<std::string, std::vector<std::string>>;
Dump dump(DriverConnection& c) {
    std::map<std::string, std::set<std::string>> columns;  // by name: a column added back comes last
    const owndb::Result cols = owndb::query(c, c.dialect().everyColumnQuery());
    EXPECT_TRUE(cols.ok) << cols.error;
    for (const owndb::Row& r : cols.rows) columns[*r[0]].insert(*r[1]);
    std::map<std::string, std::string> lists;
    for (auto& t : columns)
        for (auto& name : t.second) lists[t.first] += (lists[t.first].empty() ? "\"" : ", \"") + name + "\"";
    Dump d;
    for (auto& t : lists) {
        if (t.first == "krdb_schema") continue;  // rewritten with its time when anything changed
        const owndb::Result rows = owndb::query(c, "SELECT " + t.second + " FROM " + t.first);
        EXPECT_TRUE(rows.ok) << rows.error;
        auto& out = d[t.first];
        out.push_back(t.second);
        for (const owndb::Row& r : rows.rows) out.push_back(owndb::joined(r, " | "));
        std::sort(out.begin() + 1, out.end());
    }
    return d;
}

TEST(PgSchemaUpgrade, restores_what_the_build_declares_and_keeps_every_row) {
    testpg::FreshDatabase db;
    if (!db.skip.empty()) GTEST_SKIP() << db.skip;
    char tmpl[] = "/tmp/appmgr-pgupgrade-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string dir = tmpl;
    int runs = 0;
    auto run = [&](std::string& out) {
        return testdb::createConfigDb({"--engine", "postgresql", db.conninfo},
                                         dir + "/run" + std::to_string(++runs) + ".log", out);
    };
    std::string out;
    ASSERT_EQ(0, run(out)) << out;
    auto c = krdb::engine::postgres::engine().open(db.conninfo);
    ASSERT_EQ(krdb::engine::code::kOk,
              c->exec("INSERT INTO app_client (id, name, net_hostname) VALUES (7, 'host-seven', 'h7.example');"
                      "INSERT INTO app_client (id, name) VALUES (8, 'host-eight');"
                      "INSERT INTO qvglobalparam (name, value, modified) VALUES ('Operator Param', '12', 0);"
                      "INSERT INTO appcdrpairjob (pairid, jobid) VALUES (1, 2);"))
        << c->lastError();
    const std::set<std::string> built = objects(*c);
    const Dump rows = dump(*c);

    struct Case {
        const char* name;
        const char* damage;                 // what is done to the database first
        const char* reported;               // the line manage_config_db prints
        std::set<std::string> rowsGo;       // tables whose rows the damage took with it
    } cases[] = {
        {"nothing changed", "", "  nothing to change", {}},
        {"table dropped", "DROP TABLE appcdrpairjob", "  table added: appcdrpairjob", {"appcdrpairjob"}},
        {"column dropped", "ALTER TABLE app_client DROP COLUMN jobresultdir", "  column added: APP_Client.jobResultDir", {}},
        {"index dropped", "DROP INDEX app_client_name", "  index added: app_client_name", {}},
        {"view changed", "DROP VIEW appglobalparam; CREATE VIEW appglobalparam AS SELECT 'x'::text AS name, 'y'::text AS value",
         "  view replaced: appglobalparam", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (*k.damage) {
            ASSERT_EQ(krdb::engine::code::kOk, c->exec(k.damage)) << c->lastError();
        }
        ASSERT_EQ(0, run(out)) << out;
        EXPECT_NE(std::string::npos, out.find("upgraded configuration database")) << out;
        EXPECT_NE(std::string::npos, out.find(std::string(k.reported) + "\n")) << out;
        EXPECT_EQ(built, objects(*c));
        const Dump now = dump(*c);
        for (auto& t : rows) {
            SCOPED_TRACE(t.first);
            if (t.first == tsql::kCatalogVersionTable) continue;  // counts the catalogue's writes, an upgrade's too
            if (t.first == krdb::kChangeVersionTable) continue;   // counts the cached tables' writes, likewise
            if (k.rowsGo.count(t.first)) {
                EXPECT_EQ(std::vector<std::string>{t.second.at(0)}, now.at(t.first)) << "made again, empty";
                ASSERT_EQ(krdb::engine::code::kOk, c->exec("INSERT INTO appcdrpairjob (pairid, jobid) VALUES (1, 2)"));
            } else if (t.first == "app_client" && std::string(k.name) == "column dropped") {
                // Existing rows take the declared default.
                EXPECT_EQ("3", owndb::first(owndb::query(*c, "SELECT count(*) FROM app_client WHERE jobresultdir = ''")));
            } else {
                EXPECT_EQ(t.second, now.at(t.first));
            }
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
