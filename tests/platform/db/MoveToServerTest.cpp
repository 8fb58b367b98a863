// An embedded configuration database moved to the PostgreSQL server by
// manage_config_db --move (run as a child process, as an operator runs it):
// every row of every table arrives, identities continue after the copied
// ids, the file is left byte for byte as it was, and a move that would mix
// its rows with the server's, or cannot copy a value, changes nothing.
// Each case works in a database of its own on the server; skipped, with
// the reason, when there is no server.
#include "../../support/CreateConfigDb.h"
#include "../../support/OwnConnection.h"
#include "../../support/PgTestServer.h"

#include "db/layer/DBchanges.h"
#include "db/layer/DBschema.h"
#include "db/tsql/dialect/Dialect.h"
#include "db/engine/Engine.h"
#include "db/tsql/Tsql.h"
#include "db/engine/postgres/PgEngine.h"
#include "db/engine/sqlite/SqliteEngine.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace {

using krdb::engine::DriverConnection;

// Every table of a database: its columns (computed ones too) and its rows,
// values as text, each row's values joined, rows sorted. Names lower case,
// the recorded schema version left out (each database records its own).
using Dump = std::map<std::string, std::vector<std::string>>;
Dump dump(DriverConnection& c) {
    // Columns by name: an upgrade in place adds a column last, a new schema where it is declared.
    std::map<std::string, std::map<std::string, std::string>> columns;
    const owndb::Result cols = owndb::query(c, c.dialect().everyColumnQuery());
    EXPECT_TRUE(cols.ok) << cols.error;
    for (const owndb::Row& r : cols.rows) columns[*r[0]][testdb::lowerCase(*r[1])] = *r[1];
    Dump d;
    for (auto& t : columns) {
        if (testdb::lowerCase(t.first) == krdb::kSchemaVersionTable) continue;
        std::string list;
        for (auto& col : t.second) list += (list.empty() ? "\"" : ", \"") + col.second + "\"";
        const owndb::Result rows = owndb::query(c, "SELECT " + list + " FROM \"" + t.first + "\"");
        EXPECT_TRUE(rows.ok) << rows.error;
        std::vector<std::string>& out = d[testdb::lowerCase(t.first)];
        out.push_back("columns: " + testdb::lowerCase(list));
        for (const owndb::Row& r : rows.rows) out.push_back(owndb::joined(r, " | "));
        std::sort(out.begin() + 1, out.end());
    }
    return d;
}

class MoveToServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!db.skip.empty()) GTEST_SKIP() << db.skip;
        char tmpl[] = "/tmp/appmgr-move-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        file = dir + "/config.db";
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    int run(const std::vector<std::string>& args, std::string& out) {
        return testdb::createConfigDb(args, dir + "/run" + std::to_string(++runs) + ".log", out);
    }
    // The file made by this build, with sql run on it afterwards.
    void makeFile(const std::string& sql = "") {
        std::string out;
        ASSERT_EQ(0, run({file}, out)) << out;
        if (!sql.empty()) {
            ASSERT_EQ(krdb::engine::code::kOk, lite()->exec(sql)) << lite()->lastError();
        }
    }
    std::unique_ptr<DriverConnection> lite() { return krdb::engine::sqlite::engine().open(file); }
    std::unique_ptr<DriverConnection> pg() { return krdb::engine::postgres::engine().open(db.conninfo); }
    long long serverTables() {
        auto c = pg();
        return std::stoll(owndb::first(owndb::query(
                                           *c, "SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema()"))
                              .value_or("-1"));
    }

    testpg::FreshDatabase db;
    std::string dir, file;
    int runs = 0;
};

// The fixture: rows in every subsystem's tables, written by an earlier build,
// brought up to this build in place, then moved.
TEST_F(MoveToServer, every_row_of_an_upgraded_file_arrives_and_identities_continue_after_it) {
    std::ifstream in(std::string(APPMGR_SOURCE_DIR) + "/tests/fixtures/sqlite-config-with-rows.sql");
    ASSERT_TRUE(in) << "the fixture dump is missing";
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_EQ(krdb::engine::code::kOk, lite()->exec(text.str())) << lite()->lastError();
    std::string out;
    ASSERT_EQ(0, run({file}, out)) << out;
    ASSERT_NE(std::string::npos, out.find("upgraded configuration database")) << out;

    const std::string hash = testdb::fileSha256(file);
    ASSERT_EQ(0, run({"--move", file, db.conninfo}, out)) << out;
    EXPECT_EQ(hash, testdb::fileSha256(file)) << "the move changed the file";
    EXPECT_EQ(std::string::npos, out.find(db.conninfo)) << "the connection string is never repeated\n" << out;

    const Dump fromFile = dump(*lite()), onServer = dump(*pg());
    size_t withRows = 0;
    for (auto& t : fromFile) {
        SCOPED_TRACE(t.first);
        if (t.first == tsql::kCatalogVersionTable) continue;  // each database counts its own catalogue's changes
        if (t.first == krdb::kChangeVersionTable) continue;   // and its own cached tables' changes
        withRows += t.second.size() > 1;
        ASSERT_TRUE(onServer.count(t.first));
        EXPECT_EQ(t.second, onServer.at(t.first));
    }
    EXPECT_GT(withRows, 100u);
    EXPECT_EQ(fromFile.size(), onServer.size());

    // A second move into the database is refused, and changes nothing there.
    EXPECT_EQ(1, run({"--move", file, db.conninfo}, out)) << out;
    const std::string said = "already holds rows (table ";
    const size_t at = out.find(said);
    ASSERT_NE(std::string::npos, at) << out;
    const std::string named = out.substr(at + said.size(), out.find(')', at) - at - said.size());
    EXPECT_NE("0", owndb::first(owndb::query(*pg(), "SELECT count(*) FROM " + named)).value_or("0")) << named;
    EXPECT_EQ(onServer, dump(*pg()));
    EXPECT_EQ(hash, testdb::fileSha256(file));

    // A row added on the server takes an id after the copied ones.
    struct Case {
        const char* table;
        const char* id;
        const char* insert;
    } cases[] = {
        {"app_client", "id", "INSERT INTO app_client (name) VALUES ('after the move') RETURNING id"},
        {"app_subclientprop", "id", "INSERT INTO app_subclientprop (attrname) VALUES ('after the move') RETURNING id"},
        {"ntalertrequest", "notificationid", "INSERT INTO ntalertrequest (request) VALUES ('<after/>') RETURNING notificationid"},
    };
    auto c = pg();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.table);
        const long long largest = std::stoll(
            owndb::first(owndb::query(*c, std::string("SELECT max(") + k.id + ") FROM " + k.table)).value_or("-1"));
        ASSERT_GT(largest, 0) << "the fixture has rows there";
        const owndb::Result added = owndb::query(*c, k.insert);
        ASSERT_TRUE(added.ok) << added.error;
        EXPECT_EQ(largest + 1, std::stoll(added.rows.at(0).at(0).value_or("-1")));
    }
}

// Identities continue after tables of exactly one row too, the smallest
// being one whose only id is 1: a fresh sequence's next value is that id
// itself, so a move that left such a sequence where it stands would hand
// out an id the copied row already has.
TEST_F(MoveToServer, identities_continue_after_a_single_copied_row_and_after_id_1) {
    makeFile("DELETE FROM \"APP_ClientGroup\"; INSERT INTO \"APP_ClientGroup\" (\"id\", \"name\") VALUES (1, 'only');"
             "DELETE FROM \"NTAlertRequest\";"
             " INSERT INTO \"NTAlertRequest\" (\"notificationId\", \"request\") VALUES (1, '<only/>');"
             "DELETE FROM \"APP_SubClientProp\";"
             " INSERT INTO \"APP_SubClientProp\" (\"id\", \"attrName\") VALUES (7, 'only');");
    std::string out;
    ASSERT_EQ(0, run({"--move", file, db.conninfo}, out)) << out;
    struct Case {
        const char* table;
        const char* added;  // an insert that returns the new row's id
        long long id;
    } cases[] = {
        {"app_clientgroup", "INSERT INTO app_clientgroup (name) VALUES ('after the move') RETURNING id", 2},
        {"ntalertrequest", "INSERT INTO ntalertrequest (request) VALUES ('<after/>') RETURNING notificationid", 2},
        {"app_subclientprop", "INSERT INTO app_subclientprop (attrname) VALUES ('after the move') RETURNING id", 8},
    };
    auto c = pg();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.table);
        EXPECT_EQ("1", owndb::first(owndb::query(*c, std::string("SELECT count(*) FROM ") + k.table)).value_or(""))
            << "the file's one row arrived";
        const owndb::Result added = owndb::query(*c, k.added);
        ASSERT_TRUE(added.ok) << added.error;
        EXPECT_EQ(k.id, std::stoll(added.rows.at(0).at(0).value_or("-1")));
    }
}

// The seed rows a freshly made server database holds give way to the file's.
TEST_F(MoveToServer, a_database_made_on_the_server_beforehand_takes_the_files_rows_in_place_of_its_seed_rows) {
    makeFile("UPDATE \"APP_Client\" SET \"name\" = 'central' WHERE \"id\" = 2;"
             "INSERT INTO \"APP_Client\" (\"id\", \"name\") VALUES (40, 'forty');"
             "DROP TABLE \"AppCredentialGrant\"; CREATE TABLE \"AppCredentialGrant\" (\"userId\" INTEGER NOT NULL,"
             " \"credentialId\" INTEGER NOT NULL, \"rights\" NOT NULL DEFAULT 1, PRIMARY KEY (\"userId\", \"credentialId\"));"
             "INSERT INTO \"AppCredentialGrant\" VALUES (7, 8, ' 12'), (7, 9, '3.0');");
    std::string out;
    ASSERT_EQ(0, run({"--engine", "postgresql", db.conninfo}, out)) << out;
    ASSERT_EQ(0, run({"--move", file, db.conninfo}, out)) << out;
    auto c = pg();
    EXPECT_EQ("2 central,40 forty",
              owndb::first(owndb::query(*c, "SELECT string_agg(id || ' ' || name, ',' ORDER BY id) FROM app_client")));
    // A number the file keeps as a text goes in as the number.
    EXPECT_EQ("8:12,9:3", owndb::first(owndb::query(*c, "SELECT string_agg(credentialid || ':' || rights, ','"
                                                         " ORDER BY credentialid) FROM appcredentialgrant")));
}

// Refused moves change nothing on the server nor in the file.
TEST_F(MoveToServer, a_move_that_cannot_be_done_whole_is_refused_with_nothing_changed) {
    struct Case {
        const char* name;
        const char* fileSql;    // run on the file made by this build
        const char* serverSql;  // run on the server's database made beforehand (null: none made)
        std::vector<std::string> said;
    } cases[] = {
        {"file of an older schema version", "UPDATE krdb_schema SET version = 0", nullptr,
         {"schema version 0, older than this build's", "first with manage_config_db upgrade {file} "}},
        {"file of no recorded version", "DROP TABLE krdb_schema", nullptr, {"no recorded schema version"}},
        {"file of a later schema version", "UPDATE krdb_schema SET version = version + 1", nullptr,
         {"later than this build's"}},
        {"server database with a row of its own", "", "INSERT INTO appcredentialgrant (userid, credentialid) VALUES (7, 8)",
         {"already holds rows (table appcredentialgrant)"}},
        {"server database whose seed row an operator changed", "", "UPDATE app_client SET name = 'central' WHERE id = 2",
         {"already holds rows (table app_client)"}},
        {"text that is no number in a whole-number column",
         "INSERT INTO \"APP_Client\" (\"id\", \"name\") VALUES (41, 'forty-one');"
         "INSERT INTO \"AppCredentialGrant\" VALUES (7, 8, 'all')",
         nullptr, {"table AppCredentialGrant, column rights, row userid = 7, credentialid = 8", "nothing was copied"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        testpg::FreshDatabase target;
        ASSERT_TRUE(target.skip.empty()) << target.skip;
        db.conninfo = target.conninfo;  // pg() and serverTables() read it
        std::filesystem::remove(file);
        makeFile(k.fileSql);
        std::string out;
        if (k.serverSql) {
            ASSERT_EQ(0, run({"--engine", "postgresql", target.conninfo}, out)) << out;
            ASSERT_EQ(krdb::engine::code::kOk, pg()->exec(k.serverSql)) << pg()->lastError();
        }
        const Dump before = k.serverSql ? dump(*pg()) : Dump();
        const std::string hash = testdb::fileSha256(file);
        EXPECT_EQ(1, run({"--move", file, target.conninfo}, out)) << out;
        for (std::string s : k.said) {
            if (s.find("{file}") != std::string::npos) s.replace(s.find("{file}"), 6, file);
            EXPECT_NE(std::string::npos, out.find(s)) << s << "\n" << out;
        }
        EXPECT_EQ(hash, testdb::fileSha256(file));
        if (k.serverSql) EXPECT_EQ(before, dump(*pg()));
        else EXPECT_EQ(0, serverTables()) << "the schema made for the move stays only with its rows";
    }
}

// A host goes on writing the file while it moves: each of its transactions
// adds a client and a property of it. The server then holds the file as of
// one moment: every client the writer added with its property, none
// without (read table by table, the later table would hold properties of
// clients the earlier one missed).
TEST_F(MoveToServer, a_file_written_while_it_moves_arrives_as_of_one_moment) {
    makeFile();
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::string writerError;
    std::thread writer([&] {
        auto c = lite();
        for (int id = 500000; !stop; ++id) {
            const std::string n = std::to_string(id);
            if (c->exec("BEGIN; INSERT INTO \"APP_Client\" (\"id\", \"name\") VALUES (" + n + ", 'writer " + n +
                        "'); INSERT INTO \"APP_SubClientProp\" (\"id\", \"componentNameId\", \"attrName\")"
                        " VALUES (" + n + ", " + n + ", 'written with its client'); COMMIT;") != krdb::engine::code::kOk) {
                writerError = c->lastError();
                return;
            }
            ++written;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    while (written < 20 && writerError.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string out;
    const int rc = run({"move", file, db.conninfo}, out);
    const int duringMove = written;
    stop = true;
    writer.join();
    ASSERT_TRUE(writerError.empty()) << writerError;
    ASSERT_EQ(0, rc) << out;
    EXPECT_NE(std::string::npos, out.find("  verified: each of the ")) << "each table counted again\n" << out;
    auto c = pg();
    const std::string clients = owndb::first(owndb::query(
        *c, "SELECT count(*) FROM app_client WHERE id >= 500000")).value_or("?");
    const std::string properties = owndb::first(owndb::query(
        *c, "SELECT count(*) FROM app_subclientprop p JOIN app_client a ON a.id = p.componentnameid"
            " WHERE p.id >= 500000")).value_or("?");
    const std::string orphans = owndb::first(owndb::query(
        *c, "SELECT count(*) FROM app_subclientprop p WHERE p.id >= 500000"
            " AND NOT EXISTS (SELECT 1 FROM app_client a WHERE a.id = p.componentnameid)")).value_or("?");
    EXPECT_EQ(clients, properties) << "clients without their property";
    EXPECT_EQ("0", orphans) << "properties without their client";
    EXPECT_GE(std::stoi(clients), 20) << "the rows written before the move began";
    EXPECT_GT(duringMove, std::stoi(clients)) << "the writer wrote on during the move (else this shows nothing)";
}

}  // namespace
