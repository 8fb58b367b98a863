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
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using krdb::engine::DriverConnection;

// The names in a folder.
std::set<std::string> listing(const std::string& dir) {
    std::set<std::string> out;
    // The set sorts the names, since a folder is listed in no fixed order, so two listings compare
    // with ==. Subfolders are named but not entered, and a folder that does not exist throws.
    for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// Every table of a database but the ones each database keeps of its own:
// its rows, each row's values as text in the columns' order by name, rows
// sorted (the engines order texts differently), digested per table.
std::map<std::string, std::string> digest(DriverConnection& c, std::map<std::string, long long>* counts = nullptr) {
    // Table name as the engine gives it, then column name in lower case, then the column as
    // spelled. The inner key makes "attrVal" of a file and attrval of a server fall in the same
    // place of the column order; the spelling is kept because the SELECT below quotes it.
    std::map<std::string, std::map<std::string, std::string>> columns;
    const owndb::Result cols = owndb::query(c, c.dialect().everyColumnQuery());
    EXPECT_TRUE(cols.ok) << cols.error;
    // Both values are dereferenced unasked, so a dialect's everyColumnQuery has to answer the
    // table first and the column second, neither of them NULL.
    for (const owndb::Row& r : cols.rows) columns[*r[0]][testdb::lowerCase(*r[1])] = *r[1];
    std::map<std::string, std::string> out;
    for (auto& t : columns) {
        const std::string name = testdb::lowerCase(t.first);
        if (name == krdb::kSchemaVersionTable || name == tsql::kCatalogVersionTable || name == krdb::kChangeVersionTable)
            continue;
        std::string list;
        // For the columns id and name this builds "id", "name" with the double quotes in it: the
        // opening quote comes with the separator, the closing one with each column. Unquoted, a
        // server would fold capitals to lower case.
        for (auto& col : t.second) list += (list.empty() ? "\"" : ", \"") + col.second + "\"";
        std::unique_ptr<krdb::engine::Statement> st;
        EXPECT_EQ(krdb::engine::code::kOk, c.prepare("SELECT " + list + " FROM \"" + t.first + "\"", st)) << c.lastError();
        // A table that cannot be read has failed the test already and gets no entry, so the map
        // also differs from that of a database where it was read.
        if (!st) continue;
        std::vector<std::string> rows;
        while (st->step() == krdb::engine::code::kRow) {
            std::string row;
            for (int i = 0; i < st->columnCount(); ++i) {
                size_t n = 0;
                const char* v = st->columnText(i, n);
                // The length in front keeps values apart whatever they hold: one value "a|1:b"
                // becomes "5:a|1:b|", while the two values "a" and "b" become "1:a|1:b|". An empty
                // text is "0:|" and a NULL "null|", and a text with a zero byte in it is taken
                // whole because n says where it ends.
                row += v ? std::to_string(n) + ":" + std::string(v, n) : std::string("null");
                row += '|';
            }
            // Equal rows all stay in the vector, so a row lost or doubled in a move changes the
            // digest even if its twin is still there.
            rows.push_back(std::move(row));
        }
        std::sort(rows.begin(), rows.end());
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        // The column names are hashed ahead of the rows, in lower case so both engines agree. An
        // empty table thus still differs from an empty table with other columns.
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
        // The 32 raw bytes of the SHA-256, not printable text, under the table's lower-case name;
        // counts, when asked for, uses the same keys, so callers look up "app_client" on either
        // engine.
        out[name] = std::string(reinterpret_cast<const char*>(md), n);
        if (counts) (*counts)[name] = static_cast<long long>(rows.size());
    }
    return out;
}

// Gives each test an empty folder for its databases and a second one for the tool's logs and the
// SQL files it is fed. Tests start the tool with run(), which waits for it and hands back its exit
// code and output, then look at the result through connections of their own from lite() and pg(),
// so what the tool says is checked against what is really there.
class ConfigDbTool : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/appmgr-tool-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        file = dir + "/config.db";
        // Beside the folder and not in it: some tests check that the folder is still empty after a
        // run, and a log inside would count as something left behind.
        logs = dir + ".logs";
        fs::create_directories(logs);
    }
    void TearDown() override {
        // TearDown also runs when the ASSERT in SetUp failed. Both names are still empty then, and
        // there is nothing to remove.
        if (!dir.empty()) fs::remove_all(dir);
        if (!logs.empty()) fs::remove_all(logs);
    }
    int run(const std::vector<std::string>& args, std::string& out) {
        // The counter gives every run a log of its own (run1.log, run2.log and so on). The
        // interrupted moves, which start the tool without this method, take their log numbers from
        // the same counter.
        return testdb::createConfigDb(args, logs + "/run" + std::to_string(++runs) + ".log", out);
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string p = logs + "/" + name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a run can read the file. A name used twice in one test replaces the earlier text.
        std::ofstream(p) << text;
        return p;
    }
    // Makes the file if it is missing, which some tests use to set up another program's database.
    // Mostly used as a temporary inside one expression, so the connection is closed again before
    // the tool runs or the file is hashed.
    std::unique_ptr<DriverConnection> lite(const std::string& path) { return krdb::engine::sqlite::engine().open(path); }
    static std::unique_ptr<DriverConnection> pg(const std::string& conninfo) {
        return krdb::engine::postgres::engine().open(conninfo);
    }
    static bool databaseExists(const std::string& name) {
        // Asked over the server's own connection string, since connecting to the database in
        // question would fail just when it is missing. The name goes into the SQL as it is, so it
        // must hold no single quote, and it is compared with its capitals: AppMgr-Tool1 is not
        // appmgr-tool1.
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
    // The first file works alone. The second has a good INSERT before its failing one, so a run
    // that fails on it has already written a row that must not stay.
    const std::string good = write("good.sql", "INSERT INTO \"APP_Client\" (\"id\", \"name\") VALUES (70, 'seventy');");
    const std::string bad =
        write("bad.sql", "INSERT INTO \"APP_Client\" (\"id\", \"name\") VALUES (71, 'seventy-one');\n"
                         "INSERT INTO no_such_table VALUES (1);");
    // SQLite makes a missing file by default when it is opened, so the empty-folder check after
    // each run also catches a command that opened this path just to look.
    const std::string missing = dir + "/missing.db";
    // In the rows below, code 2 goes with a command line that cannot be understood and code 1 with
    // a proper command that could not be carried out. Each text in said must occur somewhere in
    // the output; their order does not matter.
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
        // A misspelled command is no file to make (the old form takes a path only).
        {{"updgrade", file}, 2, {"unknown command updgrade", "usage: manage_config_db"}},
        {{"chek", file}, 2, {"unknown command chek"}},
        {{"chek"}, 2, {"unknown command chek"}},
        {{"verison"}, 2, {"unknown command verison"}},
        {{"check", "--engine=oracle", file}, 2, {"the engines are sqlite and postgresql"}},
        {{"check", "--json", "--progress", file}, 2, {"unknown option --progress for check"}},
        {{"help", "chek"}, 2, {"help: no command chek"}},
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
    // Taken once for all the rows. The working directory is shared with whatever else runs in it,
    // so a file another process makes there meanwhile fails the comparison too.
    const std::set<std::string> cwdBefore = listing(".");
    for (const Case& k : cases) {
        std::string joined;
        for (auto& a : k.args) joined += " " + a;
        SCOPED_TRACE(joined);
        std::string out;
        EXPECT_EQ(k.code, run(k.args, out)) << out;
        for (auto& s : k.said) EXPECT_NE(std::string::npos, out.find(s)) << s << "\n" << out;
        // The text after << is worked out only when the expectation fails, so begin() is not
        // dereferenced on an empty listing. Nothing is cleaned up between rows: a file left by one
        // row shows in all the rows after it.
        EXPECT_TRUE(listing(dir).empty()) << "left in the folder: " << *listing(dir).begin();
        EXPECT_EQ(cwdBefore, listing("."));
    }
}

// Every SQL file runs in the one transaction of the schema: a failing one
// leaves an existing database as it was, rows of the files before it too.
TEST_F(ConfigDbTool, a_failing_sql_file_leaves_an_existing_database_as_it_was) {
    std::string out;
    ASSERT_EQ(0, run({"create", file}, out)) << out;
    // Hashing the file's bytes is stricter than comparing rows: a write that was undone row by row
    // but left its pages changed would still show.
    const std::string before = testdb::fileSha256(file);
    const std::string good = write("good.sql", "INSERT INTO \"APP_Client\" (\"id\", \"name\") VALUES (70, 'seventy');");
    const std::string bad = write("bad.sql", "INSERT INTO \"APP_Client\" (\"id\", \"name\") VALUES (71, 'x');\n"
                                             "INSERT INTO no_such_table VALUES (1);");
    // The same files with the upgrade command and in the old form, a path with no command, which
    // on an existing database has to behave alike.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"upgrade", file, good, bad}, std::vector<std::string>{file, good, bad}}) {
        EXPECT_EQ(1, run(args, out)) << out;
        EXPECT_NE(std::string::npos, out.find("the database is left as it was")) << out;
        EXPECT_EQ(before, testdb::fileSha256(file));
    }
    // create turns down a database that is already there even with an SQL file that would work,
    // and the hash shows that the file was not run: row 70 is still to come from the upgrade
    // below.
    EXPECT_EQ(1, run({"create", file, good}, out)) << out;
    EXPECT_NE(std::string::npos, out.find("holds a configuration database already")) << out;
    EXPECT_EQ(before, testdb::fileSha256(file));
    // The same files without the failing one stand, and run once.
    ASSERT_EQ(0, run({"upgrade", file, good}, out)) << out;
    EXPECT_EQ("1", owndb::first(owndb::query(*lite(file), "SELECT count(*) FROM \"APP_Client\" WHERE \"id\" = 70")));
}

// On the server: a database that does not exist is made by create or a
// move (and removed again when the run fails), never by upgrade or check;
// under a plain name and one the server keeps only quoted (capitals, a
// dash). Each database goes when the test ends, however it ends.
TEST_F(ConfigDbTool, a_missing_server_database_is_made_by_create_only_and_removed_when_the_run_fails) {
    if (!testpg::server().skip.empty()) GTEST_SKIP() << testpg::server().skip;
    const std::string bad = write("bad.sql", "INSERT INTO no_such_table VALUES (1);");
    const std::string good = write("good.sql", "INSERT INTO \"APP_Client\" (\"id\", \"name\") VALUES (70, 'seventy');");
    // Files to move: one of this build, one of an older schema version.
    std::string out;
    ASSERT_EQ(0, run({"create", file, good}, out)) << out;
    const std::string older = dir + "/older.db";
    ASSERT_EQ(0, run({"create", older}, out)) << out;
    // The stored version alone makes the file count as older, though its tables are those of this
    // build. That is enough for the move of it below to be refused.
    ASSERT_EQ(krdb::engine::code::kOk, lite(older)->exec("UPDATE krdb_schema SET version = 0"));
    // The process id keeps runs at the same time on one server from sharing a database.
    for (const std::string& name : {"appmgr_tool" + std::to_string(getpid()), "AppMgr-Tool" + std::to_string(getpid())}) {
        SCOPED_TRACE(name);
        const std::string conninfo = testpg::server().conninfo + " dbname=" + name;
        std::string why;
        // The first two cases need the database to be missing, so one left under this name by an
        // earlier process with the same id goes first.
        ASSERT_TRUE(testpg::dropDatabase(name, why)) << why;
        testpg::DroppedAtEnd dropped(name);
        // The rows are in order and build on one another: the first three leave no database, the
        // fourth makes one, the fifth drops that one first so its refused move starts from nothing
        // again, and the last finds none and makes it. exists is the state after the row, so a new
        // row has to fit the one before it.
        struct Case {
            std::vector<std::string> args;
            int code;
            const char* said;
            bool exists;
            bool dropFirst = false;  // the database made by the row before goes first
        } cases[] = {
            {{"upgrade", "--engine", "postgresql", conninfo}, 1, "does not exist", false},
            {{"check", "--engine", "postgresql", conninfo}, 1, "cannot check the PostgreSQL server (", false},
            {{"create", "--engine", "postgresql", conninfo, bad}, 1, "nothing was made", false},
            {{"create", "--engine", "postgresql", conninfo, good}, 0, "created configuration database", true},
            {{"--move", older, conninfo}, 1, "nothing was changed", false, true},
            {{"--move", file, conninfo}, 0, "moved ", true},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(k.args[0] + " " + k.args[1] + " " + k.args.back());
            if (k.dropFirst) {
                ASSERT_TRUE(testpg::dropDatabase(name, why)) << why;
            }
            EXPECT_EQ(k.code, run(k.args, out)) << out;
            EXPECT_NE(std::string::npos, out.find(k.said)) << out;
            // A connection string can hold a password, and the output may end up in logs.
            EXPECT_EQ(std::string::npos, out.find(conninfo)) << "a connection string is never repeated\n" << out;
            EXPECT_EQ(k.exists, databaseExists(name));
            if (k.exists) {
                // Row 70 gets there two ways: the create runs the SQL file that inserts it, and
                // the move brings it from the file made with that same SQL.
                EXPECT_EQ("1", owndb::first(owndb::query(*pg(conninfo), "SELECT count(*) FROM app_client WHERE id = 70")));
            }
        }
    }
}

// check: read only, on both engines, on a database of this build's schema
// version, an older one and a later one.
TEST_F(ConfigDbTool, check_tells_version_upgrade_rows_and_integrity_and_changes_nothing) {
    // An empty change leaves the database as made. Version 0 and version + 1 are older and later
    // whatever number this build has, as long as that is above 0, so the table need not change
    // when the schema does.
    struct Version {
        const char* name;
        const char* change;  // run on the made database
        int code;
        std::string said;
    } versions[] = {
        {"current", "", 0, "upgrade: not needed"},
        {"older", "UPDATE krdb_schema SET version = 0", 3, "upgrade: needed (manage_config_db upgrade)"},
        {"later", "UPDATE krdb_schema SET version = version + 1", 1, "of a later build"},
    };
    for (const bool server : {false, true}) {
        if (server && !testpg::server().skip.empty()) {
            std::printf("server cases skipped: %s\n", testpg::server().skip.c_str());
            // GTEST_SKIP would leave the whole test and mark it skipped, hiding that the file's
            // cases ran; going on skips just the server's half.
            continue;
        }
        for (const Version& v : versions) {
            SCOPED_TRACE(std::string(server ? "server, " : "file, ") + v.name);
            testpg::FreshDatabase db;
            std::string out;
            const std::vector<std::string> engine{"--engine", server ? "postgresql" : "sqlite"};
            const std::string target = server ? db.conninfo : file;
            // create refuses a file that already holds a database, so the one of the version
            // before has to go. On the first pass there is none, which remove takes without an
            // error.
            fs::remove(file);
            ASSERT_EQ(0, run({"create", engine[0], engine[1], target}, out)) << out;
            auto c = server ? pg(target) : lite(target);
            if (*v.change) {
                ASSERT_EQ(krdb::engine::code::kOk, c->exec(v.change)) << c->lastError();
            }
            ASSERT_EQ(krdb::engine::code::kOk, c->exec("INSERT INTO app_client (id, name) VALUES (90, 'ninety')"))
                << c->lastError();
            // The digest compares rows on both engines but leaves out the version tables; the
            // hash, which a server has no counterpart for, covers every byte of the file, that row
            // included.
            const auto before = digest(*c);
            const std::string hash = server ? std::string() : testdb::fileSha256(file);
            EXPECT_EQ(v.code, run({"check", engine[0], engine[1], target}, out)) << out;
            for (const std::string& s :
                 {std::string("engine: ") + engine[1], v.said, std::string("schema version: "),
                  std::string(server ? "check constraints validated: ok" : "check integrity_check: ok")})
                EXPECT_NE(std::string::npos, out.find(s)) << s << "\n" << out;
            // The 14 is the length of "  app_client: " with its two leading spaces, so this is
            // what follows the label, starting with the row count. The output is lower-cased
            // because the file's table is spelled APP_Client. Without the label the text is empty
            // and the next check fails.
            const std::string clients = testdb::lowerCase(out).find("  app_client: ") != std::string::npos
                                            ? testdb::lowerCase(out).substr(testdb::lowerCase(out).find("  app_client: ") + 14)
                                            : std::string();
            // Found at 0 means the count comes straight after the label, and the line end closes
            // it: for one row "1\n" is looked for, which "12\n" does not start with. A count that
            // gives no value becomes "?", which matches no number.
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
    // With more than 262144 bytes in the file, the 32768 written from its middle end well before
    // its last byte, so the file keeps its length, and the header at its start is not touched.
    ASSERT_GT(size, 64u * 4096u);
    {
        // Opened for reading and writing, which keeps the contents; an output stream alone would
        // empty the file. The block closes the stream, so the bytes are on file before check
        // starts.
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        // Integer division rounds the middle down to a multiple of 4096: a size of 300000 gives
        // 150000, then 36, then the offset 147456.
        f.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
        const std::string garbage(8 * 4096, '\x5a');
        f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    EXPECT_EQ(1, run({"check", file}, out)) << out;
    // Where the damage lands depends on the layout of the file. SQLite may report a malformed
    // database when a query first meets a broken page, or let the integrity check finish and list
    // the faults, so either text is taken.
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
    // load does not upgrade what it loads, and the dry run below needs a database that still has
    // something to upgrade.
    ASSERT_EQ(3, run({"check", file}, out)) << out;
    EXPECT_NE(std::string::npos, out.find("upgrade: needed")) << out;
    const std::string before = testdb::fileSha256(file);
    ASSERT_EQ(0, run({"upgrade", "--dry-run", file}, out)) << out;
    EXPECT_NE(std::string::npos, out.find("dry run: would upgrade configuration database " + file)) << out;
    EXPECT_NE(std::string::npos, out.find("dry run: nothing was written")) << out;
    EXPECT_EQ(before, testdb::fileSha256(file));
    ASSERT_EQ(0, run({"upgrade", file}, out)) << out;
    EXPECT_NE(std::string::npos, out.find("upgraded configuration database " + file)) << out;
    // The real run has to change the hash. That shows the equal hash after the dry run meant
    // something, as there was work that it left undone.
    EXPECT_NE(before, testdb::fileSha256(file));

    // The file's part is done by now, so without a server just the moves are left out.
    if (!testpg::server().skip.empty()) GTEST_SKIP() << testpg::server().skip;
    testpg::FreshDatabase db;
    ASSERT_TRUE(db.skip.empty()) << db.skip;
    const std::string upgraded = testdb::fileSha256(file);
    ASSERT_EQ(0, run({"move", "--dry-run", file, db.conninfo}, out)) << out;
    EXPECT_NE(std::string::npos, out.find("dry run: would move " + file)) << out;
    EXPECT_EQ(upgraded, testdb::fileSha256(file));
    // The database itself is there before the dry run, so an empty schema is the sign that nothing
    // was written.
    EXPECT_EQ("0", owndb::first(owndb::query(*pg(db.conninfo), "SELECT count(*) FROM pg_catalog.pg_tables"
                                                                " WHERE schemaname = current_schema()")));
    // The real move, so that the dry run the other way has a configuration database to read.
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
        // Ids 1000 to 100999 make the 100,000 clients and 1000 to 1000999 the 1,000,000
        // properties. 1000 + i % 100000 stays within the client ids, ten properties to each: 1000
        // and 101000 both give client 2000 and 1000. The values hold a backslash, a tab and a line
        // end, characters that a copy through text lines must escape to bring over whole.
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
    // Lower bounds, so rows that a new database may already hold do not matter. They guard against
    // comparing two digests of a file that was never filled.
    ASSERT_GE(counts["app_client"], 100000);
    ASSERT_GE(counts["app_subclientprop"], 1000000);

    ASSERT_EQ(0, run({"move", "--progress", file, db.conninfo}, out)) << out;
    EXPECT_NE(std::string::npos, out.find("app_subclientprop: ")) << out;
    EXPECT_NE(std::string::npos, out.find(" rows, ")) << "progress shown when asked\n" << out;
    {
        auto c = pg(db.conninfo);
        EXPECT_EQ(fromFile, digest(*c));
        // The largest client id moved is 100999 and the largest property id 1000999, so the next
        // ones must be 101000 and 1001000. An identity left at its start would hand out a low
        // number instead.
        EXPECT_EQ("101000", owndb::first(owndb::query(*c, "INSERT INTO app_client (name) VALUES ('next') RETURNING id")));
        EXPECT_EQ("1001000",
                  owndb::first(owndb::query(*c, "INSERT INTO app_subclientprop (attrname) VALUES ('next') RETURNING id")));
        // The two probe rows go again, or the file moved back could not equal the digest taken at
        // the start.
        ASSERT_EQ(krdb::engine::code::kOk,
                  c->exec("DELETE FROM app_client WHERE id = 101000; DELETE FROM app_subclientprop WHERE id = 1001000"))
            << c->lastError();
    }
    const std::string back = dir + "/back.db";
    ASSERT_EQ(0, run({"move", "--to-file", "--quiet", db.conninfo, back}, out)) << out;
    EXPECT_EQ(std::string::npos, out.find(" rows, ")) << "--quiet shows no progress\n" << out;
    auto c = lite(back);
    EXPECT_EQ(fromFile, digest(*c));
    // The server has already given out 101000 and deleted it, yet the file gives it again: the ids
    // go on from the largest one in the rows that were moved.
    EXPECT_EQ("101000", owndb::first(owndb::query(*c, "INSERT INTO \"APP_Client\" (\"name\") VALUES ('next') RETURNING \"id\"")));
}

// What each command answers one command's --help with: that command's
// usage and no other's; forms an operator tries: --engine=<name>,
// --progress on a create.
TEST_F(ConfigDbTool, each_command_has_its_own_help_and_the_equals_forms_are_read) {
    // notSaid holds pieces of other commands' usage, so a command that answered with the whole
    // help would fail. The order of the last two rows matters: the check needs the file that the
    // create before it made.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::vector<std::string> said, notSaid;
    } cases[] = {
        {{"move", "--help"}, 0, {"usage: manage_config_db move [--dry-run]", "move --to-file"}, {"load <dump.sql>", "check ["}},
        {{"move", "--to-file", "--help"}, 0, {"usage: manage_config_db move --to-file"}, {"load <dump.sql>"}},
        {{"help", "check"}, 0, {"usage: manage_config_db check", "--json", "exit codes:"}, {"move [--dry-run]"}},
        {{"check", "-h"}, 0, {"usage: manage_config_db check"}, {"upgrade [--engine"}},
        {{"help"}, 0, {"usage: manage_config_db <command>", "load <dump.sql>", "move [--dry-run]"}, {}},
        {{"create", "--engine=sqlite", "--progress", file}, 0, {"created configuration database " + file, "building the schema"}, {}},
        {{"check", "--engine=sqlite", file}, 0, {"engine: sqlite", "upgrade: not needed"}, {}},
    };
    for (const Case& k : cases) {
        std::string joined;
        for (auto& a : k.args) joined += " " + a;
        SCOPED_TRACE(joined);
        std::string out;
        EXPECT_EQ(k.code, run(k.args, out)) << out;
        for (auto& w : k.said) EXPECT_NE(std::string::npos, out.find(w)) << w << "\n" << out;
        for (auto& w : k.notSaid) EXPECT_EQ(std::string::npos, out.find(w)) << w << "\n" << out;
    }
}

// check --json: one JSON object with what the lines say, and the exit code
// a script tests: 0 current, 3 an upgrade needed, 1 no configuration database.
TEST_F(ConfigDbTool, check_json_and_exit_codes_tell_a_script_what_to_do) {
    std::string out;
    ASSERT_EQ(0, run({"create", file}, out)) << out;
    const std::string older = dir + "/older.db", foreign = dir + "/foreign.db";
    ASSERT_EQ(0, run({"create", older}, out)) << out;
    // Version 1 here and not 0, so that the number in the object is seen to be the stored one. The
    // comma after it in the expected text keeps 1 from matching a version such as 12.
    ASSERT_EQ(krdb::engine::code::kOk, lite(older)->exec("UPDATE krdb_schema SET version = 1"));
    ASSERT_EQ(krdb::engine::code::kOk, lite(foreign)->exec("CREATE TABLE t (a INTEGER)"));
    struct Case {
        std::string target;
        int code;
        std::vector<std::string> said;
    } cases[] = {
        {file, 0, {"{\"exit\": 0, \"engine\": \"sqlite\"", "\"upgrade\": \"not needed\"", "\"APP_Client\": ",
                   "\"integrity_check\": {\"ok\": true, \"faults\": []}", "\"schemaVersion\": " + std::to_string(krdb::kSchemaVersion)}},
        {older, 3, {"{\"exit\": 3", "\"upgrade\": \"needed\"", "\"schemaVersion\": 1,"}},
        {foreign, 1, {"{\"exit\": 1", "\"holds\": \"other tables\"", "\"error\": \"it holds tables (t)"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.target);
        EXPECT_EQ(k.code, run({"check", "--json", k.target}, out)) << out;
        for (auto& w : k.said) EXPECT_NE(std::string::npos, out.find(w)) << w << "\n" << out;
        // The spaced form belongs to the plain output; the object's key is schemaVersion, so it
        // does not trip this.
        EXPECT_EQ(std::string::npos, out.find("schema version: ")) << "no lines besides the object\n" << out;
    }
}

// Another program's database (tables, none of them a configuration
// database's) is refused by create, upgrade, the old form, move and check,
// naming what was found, and left as it was; an empty file's check says
// it is empty.
TEST_F(ConfigDbTool, another_programs_database_is_refused_by_every_command_and_left_as_it_was) {
    ASSERT_EQ(krdb::engine::code::kOk, lite(file)->exec("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1)"));
    const std::string hash = testdb::fileSha256(file);
    const std::string said = "it holds tables (t) but no configuration database";
    // This local list hides the fixture's counter of the same name, while run() goes on counting
    // in the member. The entry with the path alone is the old form.
    std::vector<std::vector<std::string>> runs{{"create", file}, {"upgrade", file}, {file}, {"check", file}};
    const bool server = testpg::server().skip.empty();
    // No server answers at this host, yet the message expected is the one about the file: the
    // source has to be looked at before the target is connected to.
    if (server) runs.push_back({"move", file, "host=/nonexistent dbname=x"});
    for (auto& args : runs) {
        SCOPED_TRACE(args[0]);
        std::string out;
        EXPECT_EQ(1, run(args, out)) << out;
        EXPECT_NE(std::string::npos, out.find(said)) << out;
        EXPECT_EQ(hash, testdb::fileSha256(file));
    }
    const std::string empty = dir + "/empty.db";
    // SQLite takes a file of 0 bytes as an empty database, so a check that wrote to it would give
    // it pages. The size is looked at again after the run for that reason.
    std::ofstream(empty).close();
    std::string out;
    EXPECT_EQ(1, run({"check", empty}, out)) << out;
    EXPECT_NE(std::string::npos, out.find("cannot check " + empty + ": it holds no table")) << out;
    EXPECT_NE(std::string::npos, out.find("the file is empty, 0 bytes")) << out;
    EXPECT_EQ(0u, fs::file_size(empty));

    if (!server) GTEST_SKIP() << testpg::server().skip;
    // On the server: a database holding a table of another program's.
    testpg::FreshDatabase db;
    ASSERT_TRUE(db.skip.empty()) << db.skip;
    ASSERT_EQ(krdb::engine::code::kOk, pg(db.conninfo)->exec("CREATE TABLE t (a integer); INSERT INTO t VALUES (1)"));
    // A proper source, so that the refusal of the move can only be about the target.
    const std::string good = dir + "/good.db";
    ASSERT_EQ(0, run({"create", good}, out)) << out;
    for (auto& args : std::vector<std::vector<std::string>>{{"create", "--engine", "postgresql", db.conninfo},
                                                            {"upgrade", "--engine", "postgresql", db.conninfo},
                                                            {"check", "--engine", "postgresql", db.conninfo},
                                                            {"move", good, db.conninfo}}) {
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(1, run(args, out)) << out;
        EXPECT_NE(std::string::npos, out.find(said)) << out;
        // One text for the whole schema: "t:1" says that t is the one table there and still has
        // its one row. A table added by a command would appear as a further entry after a comma.
        EXPECT_EQ("t:1", owndb::first(owndb::query(*pg(db.conninfo),
                                                   "SELECT string_agg(tablename || ':' || (SELECT count(*) FROM t), ',')"
                                                   " FROM pg_catalog.pg_tables WHERE schemaname = current_schema()")))
            << "the database is left as it was";
    }
}

// Ctrl-C or SIGTERM half-way through a move, each way: the run stops, says
// so, exits 128 + the signal, and removes what it made (the server's
// database, the new file), never what it found (a database made
// beforehand stays, empty of tables as it was).
TEST_F(ConfigDbTool, an_interrupted_move_removes_what_it_made_and_nothing_it_found) {
    if (!testpg::server().skip.empty()) GTEST_SKIP() << testpg::server().skip;
    std::string out;
    ASSERT_EQ(0, run({"create", file}, out)) << out;
    // 20,000 clients and 200,000 properties. With few rows the move could be over before the
    // signal arrives, and the run would then exit 0.
    ASSERT_EQ(krdb::engine::code::kOk,
              lite(file)->exec("BEGIN;"
                               "WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < 20999)"
                               " INSERT INTO \"APP_Client\" (\"id\", \"name\") SELECT i, 'client ' || i FROM n;"
                               "WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < 200999)"
                               " INSERT INTO \"APP_SubClientProp\" (\"id\", \"componentNameId\", \"attrName\", \"attrVal\")"
                               " SELECT i, 1000 + i % 20000, 'prop', 'value ' || i FROM n;"
                               "COMMIT;"));
    testpg::FreshDatabase full;
    ASSERT_TRUE(full.skip.empty()) << full.skip;
    // Moved whole before the loop, as the source for the two cases that go back to a file.
    ASSERT_EQ(0, run({"move", file, full.conninfo}, out)) << out;
    const std::string name = "appmgr_interrupted" + std::to_string(getpid());
    const std::string conninfo = testpg::server().conninfo + " dbname=" + name;
    const std::string back = dir + "/back.db";
    struct Case {
        const char* name;
        int signal;
        bool toFile;
        bool found;  // the server's database is there before the run
    } cases[] = {
        {"to the server, SIGINT, database made by the run", SIGINT, false, false},
        {"to the server, SIGTERM, database found", SIGTERM, false, true},
        {"to a file, SIGINT", SIGINT, true, false},
        {"to a file, SIGTERM", SIGTERM, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string why;
        // Clears what the case before left. The result is not looked at, since mostly there is
        // nothing to drop, and FORCE ends sessions that are still connected. The name is not
        // quoted, so it has to stay in lower case without a dash.
        testpg::runOnServer("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", why);
        if (k.found) {
            ASSERT_TRUE(testpg::runOnServer("CREATE DATABASE " + name, why)) << why;
        }
        const std::string log = logs + "/interrupted" + std::to_string(++runs) + ".log";
        // --progress is needed for the wait below, which watches the log for the line it prints.
        const std::vector<std::string> args = k.toFile ? std::vector<std::string>{"move", "--to-file", "--progress", full.conninfo, back}
                                                       : std::vector<std::string>{"move", "--progress", file, conninfo};
        const pid_t pid = testdb::startConfigDb(args, log);
        ASSERT_GT(pid, 0);
        // Half-way: once rows are being copied (the first table's progress line).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // The log is read over and over while the tool runs. If the line does not come within the
        // 120 seconds the signal is sent all the same, and the checks after it tell what happened.
        while (testdb::fileText(log).find(" rows, ") == std::string::npos && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(pid, k.signal);
        // 130 for SIGINT, which is signal 2, and 143 for SIGTERM, which is 15.
        EXPECT_EQ(128 + k.signal, testdb::finishConfigDb(pid, log, out)) << out;
        EXPECT_NE(std::string::npos, out.find("interrupted")) << out;
        if (k.toFile) {
            // The file itself and the ones SQLite keeps beside it: the write-ahead log, its shared
            // memory and the rollback journal. One left behind could be taken up by a later
            // database of the same name.
            for (const char* suffix : {"", "-wal", "-shm", "-journal"}) EXPECT_FALSE(fs::exists(back + suffix)) << suffix;
        } else {
            EXPECT_EQ(k.found, databaseExists(name));
            if (k.found) {
                EXPECT_EQ("0", owndb::first(owndb::query(*pg(conninfo), "SELECT count(*) FROM pg_catalog.pg_tables"
                                                                        " WHERE schemaname = current_schema()")));
            }
        }
    }
    std::string why;
    testpg::runOnServer("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", why);
}

// A dry run of a move to a database not yet made says the real run would
// make it, and the rows it would take, and makes nothing.
TEST_F(ConfigDbTool, a_dry_run_move_to_a_database_not_yet_made_says_what_the_run_would_do) {
    if (!testpg::server().skip.empty()) GTEST_SKIP() << testpg::server().skip;
    std::string out, why;
    ASSERT_EQ(0, run({"create", file}, out)) << out;
    ASSERT_EQ(krdb::engine::code::kOk,
              lite(file)->exec("INSERT INTO \"APP_Client\" (\"id\", \"name\") VALUES (70, 'seventy'), (71, 'seventy-one')"));
    // Counted and not written as 2, because a new database may hold clients of its own besides the
    // two inserted.
    const long long clients = std::stoll(owndb::first(owndb::query(*lite(file), "SELECT count(*) FROM \"APP_Client\"")).value_or("0"));
    const std::string name = "appmgr_dryrun" + std::to_string(getpid());
    testpg::runOnServer("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", why);
    ASSERT_EQ(0, run({"move", "--dry-run", file, testpg::server().conninfo + " dbname=" + name}, out)) << out;
    for (const std::string& w : {std::string("dry run: would move " + file), std::string("would make the server's database"),
                                 "APP_Client: " + std::to_string(clients) + " rows", std::string("dry run: nothing was written")})
        EXPECT_NE(std::string::npos, out.find(w)) << w << "\n" << out;
    EXPECT_FALSE(databaseExists(name));
}

// The server named by libpq's environment alone (PGHOST, PGPORT,
// PGDATABASE, PGUSER; or PGSERVICE with a service file), no connection
// string given nor set: the output names the server reached.
TEST_F(ConfigDbTool, libpq_environment_names_the_server_and_the_output_the_one_reached) {
    if (!testpg::server().skip.empty()) GTEST_SKIP() << testpg::server().skip;
    testpg::FreshDatabase db;
    ASSERT_TRUE(db.skip.empty()) << db.skip;
    std::string out;
    ASSERT_EQ(0, run({"create", "--engine", "postgresql", db.conninfo}, out)) << out;
    std::map<std::string, std::string> parts;
    // Splits the string at white space into key=value words, so "host=/tmp port=5433" gives two
    // entries. A quoted value with a space in it would be cut apart, and a word without = is
    // dropped.
    std::istringstream words(db.conninfo);
    for (std::string w; words >> w;)
        if (w.find('=') != std::string::npos) parts[w.substr(0, w.find('='))] = w.substr(w.find('=') + 1);
    ASSERT_TRUE(parts.count("host") && parts.count("port") && parts.count("dbname")) << db.conninfo;
    // The lambda is called on the spot and gives the same settings as lines under the section
    // [appmgr_test], the form in which libpq reads a service file.
    const std::string services = write("pg_service.conf", "[appmgr_test]\n" + [&] {
        std::string lines;
        for (auto& p : parts) lines += p.first + "=" + p.second + "\n";
        return lines;
    }());
    const std::string reached = "the PostgreSQL server (host " + parts["host"] + ", port " + parts["port"] +
                                ", database " + parts["dbname"] + ")";
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string said;
    } cases[] = {
        {"PGHOST and the rest", {{"PGHOST", parts["host"]}, {"PGPORT", parts["port"]}, {"PGDATABASE", parts["dbname"]},
                                 {"PGUSER", parts.count("user") ? parts["user"] : ""}}, "where: " + reached},
        {"PGSERVICE", {{"PGSERVICE", "appmgr_test"}, {"PGSERVICEFILE", services}},
         "where: the PostgreSQL server (service appmgr_test, host " + parts["host"]},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Set in this process for the tool to inherit. An empty PGUSER is left out, so that libpq
        // falls back to its own default user.
        for (auto& e : k.env)
            if (!e.second.empty()) setenv(e.first.c_str(), e.second.c_str(), 1);
        const int rc = run({"check", "--engine=postgresql"}, out);
        // Cleared before the next row, or PGHOST and the rest would still be set when the service
        // alone is to name the server.
        for (auto& e : k.env) unsetenv(e.first.c_str());
        EXPECT_EQ(0, rc) << out;
        EXPECT_NE(std::string::npos, out.find(k.said)) << out;
    }
}

// Two runs at once on one database: the one that waits past its busy
// timeout says another run holds the database, on either engine.
TEST_F(ConfigDbTool, a_run_that_finds_the_database_held_says_another_run_holds_it) {
    std::string out;
    ASSERT_EQ(0, run({"create", file}, out)) << out;
    // Settings text for the runs below: a wait of 300 milliseconds, so that they give up soon
    // while the holder keeps its lock.
    const std::string shortWait = "[Database]\ndBusyTimeoutMs=300\n";
    {
        auto holder = lite(file);
        // IMMEDIATE takes SQLite's write lock at once. A plain BEGIN takes none until its first
        // statement, and the upgrade would find the database free.
        ASSERT_EQ(krdb::engine::code::kOk, holder->exec("BEGIN IMMEDIATE"));
        EXPECT_EQ(1, testdb::createConfigDb({"upgrade", file}, logs + "/held.log", out, shortWait)) << out;
        EXPECT_NE(std::string::npos, out.find("another run holds this database")) << out;
        holder->exec("ROLLBACK");
    }
    if (!testpg::server().skip.empty()) GTEST_SKIP() << testpg::server().skip;
    testpg::FreshDatabase db;
    ASSERT_TRUE(db.skip.empty()) << db.skip;
    ASSERT_EQ(0, run({"create", "--engine", "postgresql", db.conninfo}, out)) << out;
    auto holder = pg(db.conninfo);
    // Two locks held in one transaction. ACCESS EXCLUSIVE on the table makes even readers wait;
    // the advisory lock stops just those who ask for the same key, here the hash of that text, and
    // ends with the ROLLBACK below.
    ASSERT_EQ(krdb::engine::code::kOk,
              holder->exec("BEGIN; LOCK TABLE app_client IN ACCESS EXCLUSIVE MODE;"
                           " SELECT pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext('krdb schema prelude'))"))
        << holder->lastError();
    EXPECT_EQ(1, testdb::createConfigDb({"upgrade", "--engine", "postgresql", db.conninfo}, logs + "/held-pg.log", out,
                                        shortWait))
        << out;
    EXPECT_NE(std::string::npos, out.find("another run holds this database")) << out;
    holder->exec("ROLLBACK");
}

// dump pairs with load: a file with rows of every kind (a quote, a NULL, a
// real, a blob, a text that reads as a number) dumped and loaded again is
// the same database, its schema objects (triggers too) and every row.
TEST_F(ConfigDbTool, a_dump_loads_back_into_the_same_database) {
    std::string out;
    // Values that are easily bent in a dump: a quote that must be doubled again, a blob whose
    // first byte is zero and would end a C string, and a line end inside a text.
    const std::string seed = write("rows.sql",
        "INSERT INTO \"APP_Client\" (\"id\", \"name\", \"net_hostname\") VALUES (70, 'O''Brien', NULL), (71, '12', 'h');"
        "INSERT INTO \"APP_SubClientProp\" (\"id\", \"componentNameId\", \"attrName\", \"attrVal\") VALUES"
        " (5, 70, 'real', 0.1), (6, 70, 'blob', X'00ff10'), (7, 71, 'line', 'a' || char(10) || 'b');");
    ASSERT_EQ(0, run({"create", file, seed}, out)) << out;
    const std::string text = dir + "/config.sql", back = dir + "/back.db";
    ASSERT_EQ(0, run({"dump", file, text}, out)) << out;
    EXPECT_EQ(1, run({"dump", file, text}, out)) << "a dump file is never written over\n" << out;
    ASSERT_EQ(0, run({"load", text, back}, out)) << out;
    // The sql column is compared too, so a table or trigger that came back under its name but with
    // another definition fails. The ORDER BY makes the order in which load made the objects
    // irrelevant.
    const std::string objects = "SELECT type || ' ' || name || ' ' || sql FROM sqlite_master ORDER BY type, name";
    EXPECT_EQ(owndb::query(*lite(file), objects).rows, owndb::query(*lite(back), objects).rows);
    EXPECT_EQ(digest(*lite(file)), digest(*lite(back)));
    EXPECT_EQ(0, run({"check", back}, out)) << out;
    // The digest reads each value as text and cannot tell the number 12 from the text '12', so the
    // stored types are asked for as well. They are compared between the two files and not with
    // fixed names, as the column's declared type can change what is stored.
    const std::string kinds = "SELECT group_concat(typeof(\"attrVal\"), ',') FROM (SELECT \"attrVal\" FROM \"APP_SubClientProp\""
                              " WHERE \"id\" IN (5, 6, 7) ORDER BY \"id\")";
    EXPECT_EQ(owndb::first(owndb::query(*lite(file), kinds)), owndb::first(owndb::query(*lite(back), kinds)));
}

// Ctrl-C while a create runs its SQL files: the new file goes with its
// journal and write-ahead log; while an upgrade of a file it found runs
// them, the file stays byte for byte as it was.
TEST_F(ConfigDbTool, an_interrupted_create_removes_its_file_and_an_interrupted_upgrade_keeps_the_one_it_found) {
    // 400,000 rows keep the statement busy long enough for the interrupt to arrive while it runs;
    // a short file could be finished and committed first.
    const std::string rows = write("rows.sql",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400000)"
        " INSERT INTO \"APP_SubClientProp\" (\"id\", \"componentNameId\", \"attrName\", \"attrVal\")"
        " SELECT 1000 + i, 1, 'p', 'value ' || i FROM n;");
    const std::string found = dir + "/found.db";
    std::string out;
    ASSERT_EQ(0, run({"create", found}, out)) << out;
    const std::string hash = testdb::fileSha256(found);
    for (const std::string command : {"create", "upgrade"}) {
        SCOPED_TRACE(command);
        // create gets a path with no file yet, upgrade the database made above, so the two ends
        // can be told apart: the first must vanish, the second stay.
        const std::string target = command == "create" ? file : found;
        const std::string log = logs + "/" + command + ".log";
        const pid_t pid = testdb::startConfigDb({command, "--progress", target, rows}, log);
        ASSERT_GT(pid, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The interrupt has to wait until the SQL file is announced in the log. Sent earlier, it
        // could stop the tool before it had made or changed anything, and the checks at the end
        // would prove little.
        while (testdb::fileText(log).find("running " + rows) == std::string::npos &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(pid, SIGINT);
        EXPECT_EQ(128 + SIGINT, testdb::finishConfigDb(pid, log, out)) << out;
        EXPECT_NE(std::string::npos, out.find("stopped by an interrupt")) << out;
    }
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) EXPECT_FALSE(fs::exists(file + suffix)) << suffix;
    EXPECT_EQ(hash, testdb::fileSha256(found));
}

}  // namespace
