// manage_config_db as an operator runs it (a child process): what a bad
// invocation answers and leaves behind, every SQL file run in the one
// transaction of the schema, check on databases of this, an older and a
// later schema version, --dry-run writing nothing, and a move at size, file
// to server to file. The server's cases work in databases of their own and
// are skipped, with the reason, when there is no server.
#include "../../support/CreateConfigDb.h"
#include "../../support/OwnConnection.h"
#include "../../support/PgTestServer.h"

#include "db/layer/DBschema.h"
#include "db/tsql/dialect/Dialect.h"
#include "db/engine/Engine.h"
#include "db/engine/postgres/PgEngine.h"
#include "db/engine/sqlite/SqliteEngine.h"
#include "db/tsql/Tsql.h"
#include "db/layer/DBchanges.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using krdb::engine::DriverConnection;

// The names in a folder.
std::set<std::string> listing(const std::string& dir) {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// Every table of a database but the ones each database keeps of its own:
// its rows, each row's values as text in the columns' order by name, rows
// sorted (the engines order texts differently), digested per table.
std::map<std::string, std::string> digest(DriverConnection& c, std::map<std::string, long long>* counts = nullptr) {
    std::map<std::string, std::map<std::string, std::string>> columns;
    const owndb::Result cols = owndb::query(c, c.dialect().everyColumnQuery());
    EXPECT_TRUE(cols.ok) << cols.error;
    for (const owndb::Row& r : cols.rows) columns[*r[0]][testdb::lowerCase(*r[1])] = *r[1];
    std::map<std::string, std::string> out;
    for (auto& t : columns) {
        const std::string name = testdb::lowerCase(t.first);
        if (name == krdb::kSchemaVersionTable || name == tsql::kCatalogVersionTable || name == krdb::kChangeVersionTable)
            continue;
        std::string list;
        for (auto& col : t.second) list += (list.empty() ? "\"" : ", \"") + col.second + "\"";
        std::unique_ptr<krdb::engine::Statement> st;
        EXPECT_EQ(krdb::engine::code::kOk, c.prepare("SELECT " + list + " FROM \"" + t.first + "\"", st)) << c.lastError();
        if (!st) continue;
        std::vector<std::string> rows;
        while (st->step() == krdb::engine::code::kRow) {
            std::string row;
            for (int i = 0; i < st->columnCount(); ++i) {
                size_t n = 0;
                const char* v = st->columnText(i, n);
                row += v ? std::to_string(n) + ":" + std::string(v, n) : std::string("null");
                row += '|';
            }
            rows.push_back(std::move(row));
        }
        std::sort(rows.begin(), rows.end());
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        const std::string head = "columns: " + testdb::lowerCase(list) + "\n";
        EVP_DigestUpdate(ctx, head.data(), head.size());
        for (auto& r : rows) {
            EVP_DigestUpdate(ctx, r.data(), r.size());
            EVP_DigestUpdate(ctx, "\n", 1);
        }
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx, md, &n);
        EVP_MD_CTX_free(ctx);
        out[name] = std::string(reinterpret_cast<const char*>(md), n);
        if (counts) (*counts)[name] = static_cast<long long>(rows.size());
    }
    return out;
}

class ConfigDbTool : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/appmgr-tool-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        file = dir + "/config.db";
        logs = dir + ".logs";
        fs::create_directories(logs);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
        if (!logs.empty()) fs::remove_all(logs);
    }
    int run(const std::vector<std::string>& args, std::string& out) {
        return testdb::createConfigDb(args, logs + "/run" + std::to_string(++runs) + ".log", out);
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string p = logs + "/" + name;
        std::ofstream(p) << text;
        return p;
    }
    std::unique_ptr<DriverConnection> lite(const std::string& path) { return krdb::engine::sqlite::engine().open(path); }
    static std::unique_ptr<DriverConnection> pg(const std::string& conninfo) {
        return krdb::engine::postgres::engine().open(conninfo);
    }
    static bool databaseExists(const std::string& name) {
        auto c = pg(testpg::server().conninfo);
        return owndb::first(owndb::query(*c, "SELECT count(*) FROM pg_database WHERE datname = '" + name + "'"))
                   .value_or("") == "1";
    }

    std::string dir, file, logs;
    int runs = 0;
};

// Each bad invocation: its exit code, what it says, and nothing made in
// the folder it names nor in the working directory (where the old tool
// made a database of the settings' name).
TEST_F(ConfigDbTool, bad_invocations_say_why_exit_with_the_documented_code_and_make_nothing) {
    const std::string good = write("good.sql", "INSERT INTO \"APP_Client\" (\"id\", \"name\") VALUES (70, 'seventy');");
    const std::string bad =
        write("bad.sql", "INSERT INTO \"APP_Client\" (\"id\", \"name\") VALUES (71, 'seventy-one');\n"
                         "INSERT INTO no_such_table VALUES (1);");
    const std::string missing = dir + "/missing.db";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::vector<std::string> said;
    } cases[] = {
        {{"--help"}, 0, {"usage: manage_config_db", "exit codes: 0 done; 1 refused"}},
        {{"-h"}, 0, {"usage: manage_config_db"}},
        {{"help"}, 0, {"usage: manage_config_db"}},
        {{"move", "--help"}, 0, {"usage: manage_config_db"}},
        {{"--version"}, 0, {"schema version " + std::to_string(krdb::kSchemaVersion)}},
        {{"version"}, 0, {"schema version " + std::to_string(krdb::kSchemaVersion)}},
        {{"--bogus"}, 2, {"unknown option --bogus", "usage: manage_config_db"}},
        {{"-x", file}, 2, {"unknown option -x", "usage:"}},
        {{}, 2, {"no command given", "usage:"}},
        {{"create", "--bogus", file}, 2, {"unknown option --bogus for create", "usage:"}},
        {{"create", "--engine", "oracle", file}, 2, {"the engines are sqlite and postgresql", "usage:"}},
        {{"create", "--engine"}, 2, {"--engine needs", "usage:"}},
        {{"create", "--dry-run", file}, 2, {"unknown option --dry-run for create"}},
        {{"move"}, 2, {"move: an argument is missing", "usage:"}},
        {{"move", file, "dbname=x", "extra"}, 2, {"move: too many arguments"}},
        {{"load", good}, 2, {"load: an argument is missing"}},
        {{"check", file, file}, 2, {"check: too many arguments"}},
        {{"--move"}, 2, {"usage:"}},
        {{"upgrade", missing}, 1, {missing + " does not exist: nothing to upgrade"}},
        {{"upgrade", "--dry-run", missing}, 1, {"does not exist"}},
        {{"check", missing}, 1, {"cannot check " + missing, "does not exist"}},
        {{"move", missing, "host=/nonexistent dbname=x"}, 1, {"cannot move " + missing, "nothing was changed"}},
        {{"create", file, logs + "/no-such.sql"}, 1, {"cannot read " + logs + "/no-such.sql", "nothing was changed"}},
        {{"create", file, good, bad}, 1, {"cannot run " + bad, "no_such_table", "nothing was made"}},
        {{file, good, bad}, 1, {"cannot run " + bad, "nothing was made"}},
        {{"load", logs + "/no-such.sql", file}, 1, {"cannot read"}},
        {{"load", bad, file}, 1, {"cannot load", "nothing was made"}},
    };
    const std::set<std::string> cwdBefore = listing(".");
    for (const Case& k : cases) {
        std::string joined;
        for (auto& a : k.args) joined += " " + a;
        SCOPED_TRACE(joined);
        std::string out;
        EXPECT_EQ(k.code, run(k.args, out)) << out;
        for (auto& s : k.said) EXPECT_NE(std::string::npos, out.find(s)) << s << "\n" << out;
        EXPECT_TRUE(listing(dir).empty()) << "left in the folder: " << *listing(dir).begin();
        EXPECT_EQ(cwdBefore, listing("."));
    }
}

// Every SQL file runs in the one transaction of the schema: a failing one
// leaves an existing database as it was, rows of the files before it too.
TEST_F(ConfigDbTool, a_failing_sql_file_leaves_an_existing_database_as_it_was) {
    std::string out;
    ASSERT_EQ(0, run({"create", file}, out)) << out;
    const std::string before = testdb::fileSha256(file);
    const std::string good = write("good.sql", "INSERT INTO \"APP_Client\" (\"id\", \"name\") VALUES (70, 'seventy');");
    const std::string bad = write("bad.sql", "INSERT INTO \"APP_Client\" (\"id\", \"name\") VALUES (71, 'x');\n"
                                             "INSERT INTO no_such_table VALUES (1);");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"upgrade", file, good, bad}, std::vector<std::string>{file, good, bad}}) {
        EXPECT_EQ(1, run(args, out)) << out;
        EXPECT_NE(std::string::npos, out.find("the database is left as it was")) << out;
        EXPECT_EQ(before, testdb::fileSha256(file));
    }
    EXPECT_EQ(1, run({"create", file, good}, out)) << out;
    EXPECT_NE(std::string::npos, out.find("holds a configuration database already")) << out;
    EXPECT_EQ(before, testdb::fileSha256(file));
    // The same files without the failing one stand, and run once.
    ASSERT_EQ(0, run({"upgrade", file, good}, out)) << out;
    EXPECT_EQ("1", owndb::first(owndb::query(*lite(file), "SELECT count(*) FROM \"APP_Client\" WHERE \"id\" = 70")));
}

// On the server: a database that does not exist is made by create (and
// removed again when a file fails), never by upgrade or check.
TEST_F(ConfigDbTool, a_missing_server_database_is_made_by_create_only_and_removed_when_the_run_fails) {
    if (!testpg::server().skip.empty()) GTEST_SKIP() << testpg::server().skip;
    const std::string name = "appmgr_tool" + std::to_string(getpid());
    const std::string conninfo = testpg::server().conninfo + " dbname=" + name;
    std::string why;
    testpg::runOnServer("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", why);
    const std::string bad = write("bad.sql", "INSERT INTO no_such_table VALUES (1);");
    const std::string good = write("good.sql", "INSERT INTO \"APP_Client\" (\"id\", \"name\") VALUES (70, 'seventy');");
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* said;
        bool exists;
    } cases[] = {
        {{"upgrade", "--engine", "postgresql", conninfo}, 1, "does not exist", false},
        {{"check", "--engine", "postgresql", conninfo}, 1, "cannot check the PostgreSQL server (", false},
        {{"create", "--engine", "postgresql", conninfo, bad}, 1, "nothing was made", false},
        {{"create", "--engine", "postgresql", conninfo, good}, 0, "created configuration database", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args[0] + " " + k.args.back());
        std::string out;
        EXPECT_EQ(k.code, run(k.args, out)) << out;
        EXPECT_NE(std::string::npos, out.find(k.said)) << out;
        EXPECT_EQ(std::string::npos, out.find(conninfo)) << "a connection string is never repeated\n" << out;
        EXPECT_EQ(k.exists, databaseExists(name));
    }
    EXPECT_EQ("1", owndb::first(owndb::query(*pg(conninfo), "SELECT count(*) FROM app_client WHERE id = 70")));
    testpg::runOnServer("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", why);
}

// check: read only, on both engines, on a database of this build's schema
// version, an older one and a later one.
TEST_F(ConfigDbTool, check_tells_version_upgrade_rows_and_integrity_and_changes_nothing) {
    struct Version {
        const char* name;
        const char* change;  // run on the made database
        int code;
        std::string said;
    } versions[] = {
        {"current", "", 0, "upgrade: not needed"},
        {"older", "UPDATE krdb_schema SET version = 0", 0, "upgrade: needed (manage_config_db upgrade)"},
        {"later", "UPDATE krdb_schema SET version = version + 1", 1, "of a later build"},
    };
    for (const bool server : {false, true}) {
        if (server && !testpg::server().skip.empty()) {
            std::printf("server cases skipped: %s\n", testpg::server().skip.c_str());
            continue;
        }
        for (const Version& v : versions) {
            SCOPED_TRACE(std::string(server ? "server, " : "file, ") + v.name);
            testpg::FreshDatabase db;
            std::string out;
            const std::vector<std::string> engine{"--engine", server ? "postgresql" : "sqlite"};
            const std::string target = server ? db.conninfo : file;
            fs::remove(file);
            ASSERT_EQ(0, run({"create", engine[0], engine[1], target}, out)) << out;
            auto c = server ? pg(target) : lite(target);
            if (*v.change) {
                ASSERT_EQ(krdb::engine::code::kOk, c->exec(v.change)) << c->lastError();
            }
            ASSERT_EQ(krdb::engine::code::kOk, c->exec("INSERT INTO app_client (id, name) VALUES (90, 'ninety')"))
                << c->lastError();
            const auto before = digest(*c);
            const std::string hash = server ? std::string() : testdb::fileSha256(file);
            EXPECT_EQ(v.code, run({"check", engine[0], engine[1], target}, out)) << out;
            for (const std::string& s :
                 {std::string("engine: ") + engine[1], v.said, std::string("schema version: "),
                  std::string(server ? "check constraints validated: ok" : "check integrity_check: ok")})
                EXPECT_NE(std::string::npos, out.find(s)) << s << "\n" << out;
            const std::string clients = testdb::lowerCase(out).find("  app_client: ") != std::string::npos
                                            ? testdb::lowerCase(out).substr(testdb::lowerCase(out).find("  app_client: ") + 14)
                                            : std::string();
            EXPECT_EQ(0u, clients.find(owndb::first(owndb::query(*c, "SELECT count(*) FROM app_client")).value_or("?") +
                                       "\n"))
                << out;
            EXPECT_EQ(before, digest(*c));
            if (!server) {
                EXPECT_EQ(hash, testdb::fileSha256(file));
            }
        }
    }
}

// A fault the embedded engine's integrity check finds: pages of the file
// overwritten.
TEST_F(ConfigDbTool, check_reports_a_damaged_file_and_exits_1) {
    std::string out;
    ASSERT_EQ(0, run({"create", file}, out)) << out;
    ASSERT_EQ(0, run({"check", file}, out)) << out;
    EXPECT_NE(std::string::npos, out.find("check integrity_check: ok")) << out;
    const auto size = fs::file_size(file);
    ASSERT_GT(size, 64u * 4096u);
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
        const std::string garbage(8 * 4096, '\x5a');
        f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    EXPECT_EQ(1, run({"check", file}, out)) << out;
    EXPECT_TRUE(out.find("check integrity_check: FAILED") != std::string::npos ||
                out.find("malformed") != std::string::npos)
        << out;
}

// --dry-run: an upgrade of an older database (the kept fixture, loaded as
// it is) and a move each way say what they would do and write nothing.
TEST_F(ConfigDbTool, dry_runs_say_what_would_change_and_write_nothing) {
    std::string out;
    const std::string fixture = std::string(APPMGR_SOURCE_DIR) + "/tests/fixtures/sqlite-config-with-rows.sql";
    ASSERT_EQ(0, run({"load", fixture, file}, out)) << out;
    ASSERT_EQ(0, run({"check", file}, out)) << out;
    EXPECT_NE(std::string::npos, out.find("upgrade: needed")) << out;
    const std::string before = testdb::fileSha256(file);
    ASSERT_EQ(0, run({"upgrade", "--dry-run", file}, out)) << out;
    EXPECT_NE(std::string::npos, out.find("dry run: would upgrade configuration database " + file)) << out;
    EXPECT_NE(std::string::npos, out.find("dry run: nothing was written")) << out;
    EXPECT_EQ(before, testdb::fileSha256(file));
    ASSERT_EQ(0, run({"upgrade", file}, out)) << out;
    EXPECT_NE(std::string::npos, out.find("upgraded configuration database " + file)) << out;
    EXPECT_NE(before, testdb::fileSha256(file));

    if (!testpg::server().skip.empty()) GTEST_SKIP() << testpg::server().skip;
    testpg::FreshDatabase db;
    ASSERT_TRUE(db.skip.empty()) << db.skip;
    const std::string upgraded = testdb::fileSha256(file);
    ASSERT_EQ(0, run({"move", "--dry-run", file, db.conninfo}, out)) << out;
    EXPECT_NE(std::string::npos, out.find("dry run: would move " + file)) << out;
    EXPECT_EQ(upgraded, testdb::fileSha256(file));
    EXPECT_EQ("0", owndb::first(owndb::query(*pg(db.conninfo), "SELECT count(*) FROM pg_catalog.pg_tables"
                                                                " WHERE schemaname = current_schema()")));
    ASSERT_EQ(0, run({"move", file, db.conninfo}, out)) << out;
    const std::string back = dir + "/back.db";
    ASSERT_EQ(0, run({"move", "--to-file", "--dry-run", db.conninfo, back}, out)) << out;
    EXPECT_NE(std::string::npos, out.find("dry run: would move the PostgreSQL server (")) << out;
    EXPECT_FALSE(fs::exists(back));
}

// The move at size, file to server to file: 100,000 clients and 1,000,000
// properties, every table equal each way, identities continued after the
// largest id on both. Its own CTest entry (move_at_size); elsewhere skipped.
TEST_F(ConfigDbTool, move_at_size_file_to_server_to_file_keeps_every_row) {
    if (!std::getenv("APPMGR_MOVE_AT_SIZE_TEST")) GTEST_SKIP() << "runs as the CTest entry move_at_size";
    if (!testpg::server().skip.empty()) GTEST_SKIP() << testpg::server().skip;
    testpg::FreshDatabase db;
    ASSERT_TRUE(db.skip.empty()) << db.skip;
    std::string out;
    ASSERT_EQ(0, run({"create", file}, out)) << out;
    {
        auto c = lite(file);
        ASSERT_EQ(krdb::engine::code::kOk,
                  c->exec("BEGIN;"
                          "WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < 100999)"
                          " INSERT INTO \"APP_Client\" (\"id\", \"name\") SELECT i, 'client ' || i FROM n;"
                          "WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < 1000999)"
                          " INSERT INTO \"APP_SubClientProp\" (\"id\", \"componentNameId\", \"attrName\", \"attrVal\")"
                          " SELECT i, 1000 + i % 100000, 'prop ' || (i % 7), 'a\\b' || char(9) || i || char(10) FROM n;"
                          "COMMIT;"))
            << c->lastError();
    }
    std::map<std::string, long long> counts;
    const auto fromFile = digest(*lite(file), &counts);
    ASSERT_GE(counts["app_client"], 100000);
    ASSERT_GE(counts["app_subclientprop"], 1000000);

    ASSERT_EQ(0, run({"move", "--progress", file, db.conninfo}, out)) << out;
    EXPECT_NE(std::string::npos, out.find("app_subclientprop: ")) << out;
    EXPECT_NE(std::string::npos, out.find(" rows, ")) << "progress shown when asked\n" << out;
    {
        auto c = pg(db.conninfo);
        EXPECT_EQ(fromFile, digest(*c));
        EXPECT_EQ("101000", owndb::first(owndb::query(*c, "INSERT INTO app_client (name) VALUES ('next') RETURNING id")));
        EXPECT_EQ("1001000",
                  owndb::first(owndb::query(*c, "INSERT INTO app_subclientprop (attrname) VALUES ('next') RETURNING id")));
        ASSERT_EQ(krdb::engine::code::kOk,
                  c->exec("DELETE FROM app_client WHERE id = 101000; DELETE FROM app_subclientprop WHERE id = 1001000"))
            << c->lastError();
    }
    const std::string back = dir + "/back.db";
    ASSERT_EQ(0, run({"move", "--to-file", "--quiet", db.conninfo, back}, out)) << out;
    EXPECT_EQ(std::string::npos, out.find(" rows, ")) << "--quiet shows no progress\n" << out;
    auto c = lite(back);
    EXPECT_EQ(fromFile, digest(*c));
    EXPECT_EQ("101000", owndb::first(owndb::query(*c, "INSERT INTO \"APP_Client\" (\"name\") VALUES ('next') RETURNING \"id\"")));
}

}  // namespace
