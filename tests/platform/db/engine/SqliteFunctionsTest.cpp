// The function registry on SQLite connections: the call context a body gets
// on a connection the engine opened, and on a handle nobody registered the
// functions on.
#include "db/engine/sqlite/SqliteEngine.h"
#include "db/tsql/Tsql.h"
#include "db/tsql/TsqlSession.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using krdb::engine::DriverConnection;
using krdb::engine::Statement;
namespace code = krdb::engine::code;

// The first column of the first row of sql on c, as text; the error text when it fails.
std::string one(DriverConnection& c, const std::string& sql) {
    std::unique_ptr<Statement> st;
    if (c.prepare(sql, st) != code::kOk) return std::string("ERROR: ") + c.lastError();
    const int rc = st->step();
    if (rc != code::kRow) return std::string("ERROR: ") + c.lastError();
    size_t n = 0;
    const char* t = st->columnText(0, n);
    return t ? std::string(t, n) : "NULL";
}

// Where the last call of dbo.SeenConnection ran.
const DriverConnection* g_seen = nullptr;

void registerSeenConnection() {
    tsql::registerScalarFunction("SeenConnection", 0, [](tsql::FunctionContext c, const std::vector<tsql::Value>&) {
        g_seen = &c.connection("dbo.SeenConnection");
        tsql::ResultSet rows;
        std::string err;
        if (c.runBatch("SELECT COUNT(*) FROM seen", {}, rows, err) != 0) throw tsql::Error(err);
        return rows.rows[0][0];
    });
}

TEST(SqliteFunctions, engine_connection_is_the_call_context_of_a_function_registered_after_it_opened) {
    const std::string path = ::testing::TempDir() + "sqlite-functions-" + std::to_string(getpid()) + ".db";
    std::remove(path.c_str());
    {
        std::unique_ptr<DriverConnection> c = krdb::engine::sqlite::engine().open(path);
        registerSeenConnection();
        ASSERT_EQ(code::kOk, c->exec("CREATE TABLE seen (a INT)"));
        ASSERT_EQ(code::kOk, c->begin());
        ASSERT_EQ(code::kOk, c->exec("INSERT INTO seen VALUES (1), (2)"));
        g_seen = nullptr;
        // The body reads the caller's uncommitted rows: it runs on the caller's connection.
        EXPECT_EQ("2", one(*c, "SELECT tsql_call('SeenConnection')"));
        EXPECT_EQ(c.get(), g_seen);
        // A builtin that reads the catalogue reaches it through the same connection.
        EXPECT_EQ("1001", one(*c, "SELECT tsql_object_id('dbo.seen') - rowid + 1 FROM sqlite_master WHERE name = 'seen'"));
        EXPECT_EQ("NULL", one(*c, "SELECT tsql_object_id('missing')"));
        ASSERT_EQ(code::kOk, c->rollback());
    }
    std::remove(path.c_str());
}

TEST(SqliteFunctions, function_needing_the_connection_fails_by_name_where_it_is_not_known) {
    registerSeenConnection();
    // A call made where the calling statement's connection is not known
    // finds none to give the body.
    try {
        tsql::detail::callScalarFunction(nullptr, "SeenConnection", {});
        ADD_FAILURE() << "no error";
    } catch (const tsql::Error& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("dbo.SeenConnection"));
        EXPECT_NE(std::string::npos, std::string(e.what()).find("not known")) << e.what();
    }
}

}  // namespace
