// The configuration schema made on PostgreSQL by manage_config_db (run as a
// child process, as an installer runs it), held against the schema the same
// program makes in an embedded database: the same tables with the same
// columns, every index and view, lower-case names, bigint integers,
// identities given by default, no foreign keys, the case-blind collation and
// the checksum column. Skipped, with the reason, when there is no server.
#include "../../../support/CreateConfigDb.h"
#include "../../../support/OwnConnection.h"
#include "../../../support/PgTestServer.h"

#include "db/tsql/dialect/Dialect.h"
#include "db/engine/Engine.h"
#include "db/engine/postgres/PgEngine.h"
#include "db/engine/sqlite/SqliteEngine.h"
#include "db/tsql/Tsql.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using krdb::engine::DriverConnection;
using testdb::createConfigDb;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::set<std::string> column0(DriverConnection& c, const std::string& sql) {
    const owndb::Result r = owndb::query(c, sql);
    EXPECT_TRUE(r.ok) << r.error << "\n" << sql;
    std::set<std::string> out;
    for (const owndb::Row& row : r.rows) out.insert(lower(row[0].value_or("NULL")));
    return out;
}

// A table's column names in order, lower case, by the engine's own
// catalogue query.
std::vector<std::string> columnsOf(DriverConnection& c, const std::string& table) {
    std::unique_ptr<krdb::engine::Statement> st;
    EXPECT_EQ(krdb::engine::code::kOk, c.prepare(c.dialect().tableColumnsQuery(), st)) << c.lastError();
    std::vector<std::string> out;
    if (!st) return out;
    st->bindText(1, table.data(), table.size());
    st->bindText(2, "main", 4);
    while (st->step() == krdb::engine::code::kRow) {
        size_t n = 0;
        const char* name = st->columnText(1, n);
        out.push_back(lower(std::string(name, n)));
    }
    return out;
}

// The schemas are made once for all cases: a PostgreSQL schema of its own
// (made twice over: the second run must change nothing) and an embedded file.
class PgSchema : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const testpg::Server& s = testpg::server();
        if (!s.skip.empty()) return;
        char tmpl[] = "/tmp/appmgr-pgschema-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir() = tmpl;
        schema() = testpg::freshSchema();
        target() = s.conninfo + " options='-c search_path=" + schema() + "'";
        krdb::engine::postgres::engine().open(s.conninfo)->exec("CREATE SCHEMA " + schema());
        runs().push_back(createConfigDb({"--engine", "postgresql", target()}, dir() + "/pg1.log", outputs()[0]));
        runs().push_back(createConfigDb({dir() + "/config.db"}, dir() + "/lite.log", outputs()[1]));
    }
    static void TearDownTestSuite() {
        if (!schema().empty())
            krdb::engine::postgres::engine().open(testpg::server().conninfo)->exec("DROP SCHEMA IF EXISTS " + schema() +
                                                                                     " CASCADE");
        if (!dir().empty()) std::filesystem::remove_all(dir());
    }
    void SetUp() override {
        if (!testpg::server().skip.empty()) GTEST_SKIP() << testpg::server().skip;
        ASSERT_EQ(2u, runs().size()) << "no temporary directory";
        ASSERT_EQ(0, runs()[0]) << outputs()[0];
        ASSERT_EQ(0, runs()[1]) << outputs()[1];
        pg = krdb::engine::postgres::engine().open(target());
        lite = krdb::engine::sqlite::engine().open(dir() + "/config.db");
    }
    static std::string& dir() { static std::string d; return d; }
    static std::string& schema() { static std::string s; return s; }
    static std::string& target() { static std::string t; return t; }
    static std::vector<int>& runs() { static std::vector<int> r; return r; }
    static std::string* outputs() { static std::string o[3]; return o; }

    std::unique_ptr<DriverConnection> pg, lite;
};

const char* const kPgTables = "SELECT tablename FROM pg_catalog.pg_tables WHERE schemaname = current_schema()";
const char* const kLiteTables = "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'";

TEST_F(PgSchema, has_every_table_of_the_embedded_schema_with_the_same_columns_in_lower_case) {
    const std::set<std::string> tables = column0(*lite, kLiteTables);
    ASSERT_GT(tables.size(), 100u);
    EXPECT_EQ(tables, column0(*pg, kPgTables));
    // The embedded engine's catalogue lists no computed column; here the
    // checksum column is the one, stored.
    const std::set<std::string> computed = column0(
        *pg, "SELECT c.relname || '.' || a.attname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_attribute a ON"
             " a.attrelid = c.oid WHERE c.relnamespace = current_schema()::regnamespace AND a.attgenerated = 's'");
    EXPECT_EQ((std::set<std::string>{"app_subclientprop.cs_attrname"}), computed);
    for (const std::string& t : tables) {
        SCOPED_TRACE(t);
        std::vector<std::string> stored = columnsOf(*pg, t);
        stored.erase(std::remove_if(stored.begin(), stored.end(),
                                    [&](const std::string& c) { return computed.count(t + "." + c) > 0; }),
                     stored.end());
        EXPECT_EQ(columnsOf(*lite, t), stored);
    }
    // Every name as the server folds an unquoted one.
    EXPECT_EQ(std::set<std::string>{},
              column0(*pg, "SELECT c.relname || '.' || a.attname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_attribute a"
                           " ON a.attrelid = c.oid WHERE c.relnamespace = current_schema()::regnamespace AND a.attnum > 0"
                           " AND (c.relname <> lower(c.relname) OR a.attname <> lower(a.attname))"));
}

TEST_F(PgSchema, stores_whole_numbers_as_bigint_row_ids_as_identities_and_declares_no_foreign_key) {
    // Every column is a bigint or a text (a real or a blob where declared).
    EXPECT_EQ((std::set<std::string>{"bigint", "text"}),
              column0(*pg, "SELECT DISTINCT pg_catalog.format_type(a.atttypid, a.atttypmod) FROM pg_catalog.pg_attribute a"
                           " JOIN pg_catalog.pg_class c ON c.oid = a.attrelid WHERE c.relnamespace ="
                           " current_schema()::regnamespace AND c.relkind = 'r' AND a.attnum > 0 AND NOT a.attisdropped"));
    // A row id the embedded engine gives when none is given: an identity here.
    struct Case {
        const char* table;
        const char* column;
        const char* identity;  // pg_attribute.attidentity
    } cases[] = {
        {"app_client", "id", "d"},          // declared identity
        {"app_exchmailbox", "id", "d"},     // INTEGER PRIMARY KEY AUTOINCREMENT in a script
        {"ntalertrequest", "notificationid", "d"},  // INTEGER PRIMARY KEY
        {"dmscloud", "cloudid", "d"},       // INTEGER NOT NULL PRIMARY KEY
        {"appaccessrule", "clientid", ""},  // part of a wider key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column);
        EXPECT_EQ((std::set<std::string>{c.identity}),
                  column0(*pg, std::string("SELECT a.attidentity FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c"
                                           " ON c.oid = a.attrelid WHERE c.relnamespace = current_schema()::regnamespace"
                                           " AND c.relname = '") + c.table + "' AND a.attname = '" + c.column + "'"));
    }
    EXPECT_EQ((std::set<std::string>{"0"}),
              column0(*pg, "SELECT count(*) FROM pg_catalog.pg_constraint WHERE contype = 'f'"
                           " AND connamespace = current_schema()::regnamespace"));
}

TEST_F(PgSchema, has_every_index_and_view_of_the_embedded_schema) {
    const std::set<std::string> pgIndexes =
        column0(*pg, "SELECT indexname FROM pg_catalog.pg_indexes WHERE schemaname = current_schema()");
    const std::set<std::string> indexes =
        column0(*lite, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
    ASSERT_GT(indexes.size(), 50u);
    for (const std::string& i : indexes) EXPECT_EQ(1u, pgIndexes.count(i)) << i;
    const std::set<std::string> views = column0(*lite, "SELECT name FROM sqlite_master WHERE type = 'view'");
    EXPECT_FALSE(views.empty());
    EXPECT_EQ(views, column0(*pg, "SELECT viewname FROM pg_catalog.pg_views WHERE schemaname = current_schema()"));
    for (const std::string& v : views) {
        SCOPED_TRACE(v);
        EXPECT_TRUE(owndb::query(*pg, "SELECT * FROM " + v).ok) << owndb::query(*pg, "SELECT * FROM " + v).error;
    }
}

// krnocase is ICU's strength 2: case does not count, accents do. Trailing
// blanks DO count (unlike the server's comparison): the layer trims the
// texts it binds only to compare them. krnoaccent (strength 1) ignores
// accents too.
TEST_F(PgSchema, text_columns_compare_without_case_but_with_accents_and_trailing_blanks) {
    struct Case {
        const char* a;
        const char* b;
        const char* noCase;    // = under krnocase
        const char* noAccent;  // = under krnoaccent
    } cases[] = {
        {"ABC", "abc", "1", "1"},
        {"ABC", "abc ", "0", "0"},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", "1", "1"},  // capital and small accented letters
        {"\xC3\xA9t\xC3\xA9", "ete", "0", "1"},
        {"abc", "abd", "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const std::string a = std::string("'") + c.a + "'", b = std::string("'") + c.b + "'";
        EXPECT_EQ(c.noCase, owndb::first(owndb::query(*pg, "SELECT (" + a + " = " + b + " COLLATE krnocase)::int")));
        EXPECT_EQ(c.noAccent, owndb::first(owndb::query(*pg, "SELECT (" + a + " = " + b + " COLLATE krnoaccent)::int")));
    }
    // A declared text column and a key of a script's table use it.
    EXPECT_EQ((std::set<std::string>{"krnocase"}),
              column0(*pg, "SELECT co.collname FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid ="
                           " a.attrelid JOIN pg_catalog.pg_collation co ON co.oid = a.attcollation WHERE c.relnamespace ="
                           " current_schema()::regnamespace AND (c.relname, a.attname) IN (('app_client', 'name'),"
                           " ('appclientfile', 'filename'))"));
    ASSERT_EQ(krdb::engine::code::kOk, pg->exec("INSERT INTO appclientfile (clientid, filename) VALUES (1, 'A.txt')"))
        << pg->lastError();
    EXPECT_NE(krdb::engine::code::kOk, pg->exec("INSERT INTO appclientfile (clientid, filename) VALUES (1, 'a.TXT')"));
}

TEST_F(PgSchema, checksum_function_and_column_agree_with_the_embedded_engine) {
    const char* inputs[] = {"Subclient Deconfigured Time", "", "abc", "ABC  ", " lead", "x y z",
                            "\xC3\x84rger \xC3\xA9t\xC3\xA9 \xC3\x9E\xC3\x97", "\xC3\x9F\xE2\x82\xAC\xE4\xB8\xAD",
                            "A very long property name that goes on past sixty-four characters to be sure"};
    for (const char* in : inputs) {
        SCOPED_TRACE(in);
        const std::string literal = std::string("'") + in + "'";
        const owndb::Cell expected = owndb::first(owndb::query(*lite, "SELECT tsql_checksum(" + literal + ")"));
        ASSERT_TRUE(expected);
        EXPECT_EQ(expected, owndb::first(owndb::query(*pg, "SELECT tsql_checksum(" + literal + ")")));
        // The stored column of the subclient properties computes the same.
        ASSERT_EQ(krdb::engine::code::kOk,
                  pg->exec("INSERT INTO app_subclientprop (attrname) VALUES (" + literal + ")")) << pg->lastError();
        EXPECT_EQ(expected, owndb::first(owndb::query(*pg, "SELECT cs_attrname FROM app_subclientprop WHERE attrname = " +
                                                             literal + " COLLATE \"C\" ORDER BY id DESC LIMIT 1")));
    }
    EXPECT_EQ(owndb::first(owndb::query(*lite, "SELECT tsql_checksum(NULL)")),
              owndb::first(owndb::query(*pg, "SELECT tsql_checksum(NULL)")));
}

// The engine puts the connection's own tables last in its search path: an
// unqualified name is the schema's table even beside a temporary one.
TEST_F(PgSchema, a_table_of_the_schema_is_found_before_a_temporary_table_of_its_name) {
    ASSERT_EQ(krdb::engine::code::kOk, pg->exec("CREATE TEMP TABLE app_orvane (other text)")) << pg->lastError();
    ASSERT_EQ(krdb::engine::code::kOk, pg->exec("INSERT INTO pg_temp.app_orvane VALUES ('a'), ('b')"));
    EXPECT_EQ("2", owndb::first(owndb::query(*pg, "SELECT string_agg(id::text, ',') FROM app_orvane")));
    EXPECT_EQ("2", owndb::first(owndb::query(*pg, "SELECT count(*) FROM pg_temp.app_orvane")));
}

TEST_F(PgSchema, running_manage_config_db_again_keeps_rows_and_changes_nothing) {
    const char* const objects =
        "SELECT count(*) FROM pg_catalog.pg_class WHERE relnamespace = current_schema()::regnamespace";
    const owndb::Cell before = owndb::first(owndb::query(*pg, objects));
    ASSERT_EQ(krdb::engine::code::kOk, pg->exec("INSERT INTO appcredentialgrant (userid, credentialid) VALUES (7, 8)"))
        << pg->lastError();
    EXPECT_EQ(0, createConfigDb({"--engine", "postgresql", target()}, dir() + "/pg2.log", outputs()[2])) << outputs()[2];
    EXPECT_EQ(before, owndb::first(owndb::query(*pg, objects)));
    EXPECT_EQ("1", owndb::first(owndb::query(*pg, "SELECT count(*) FROM appcredentialgrant")));
    // The seed rows are there once.
    EXPECT_EQ("2", owndb::first(owndb::query(*pg, "SELECT string_agg(id::text, ',') FROM app_client")));
    EXPECT_EQ("1", owndb::first(owndb::query(*pg, "SELECT count(*) FROM app_orvane")));
    // The connection string is never repeated in the output.
    EXPECT_EQ(std::string::npos, outputs()[2].find(testpg::server().conninfo)) << outputs()[2];
    // The procedure bodies are stored.
    EXPECT_NE("0", owndb::first(owndb::query(*pg, "SELECT count(*) FROM " + std::string(tsql::kProcedureTable))));
}

}  // namespace
