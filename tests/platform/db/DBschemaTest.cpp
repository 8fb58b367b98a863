// Schema steps that subsystems register: a procedure body registered as a
// step is in every database created afterwards and runs there; a failing
// step fails the creation with its name and leaves no half-made schema.
#include "../../support/TestDatabase.h"

#include "db/engine/sqlite/SqliteEngine.h"
#include "db/tsql/Tsql.h"

#include <sqlite3.h>

namespace {

class DBschemaTest : public TestDatabase {};

TEST_F(DBschemaTest, registered_procedure_body_is_in_a_database_created_afterwards) {
    krdb::registerProcedureBody("krdbRegisteredProbe", "@n int",
                                "SET NOCOUNT ON\nSELECT @n + 1 AS next\nSET NOCOUNT OFF");
    std::string err;
    std::string second = path() + ".second";
    ASSERT_TRUE(krdb::createDatabase(second, err)) << err;
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(second.c_str(), &db));
    krdb::engine::sqlite::registerExtensions(db);
    tsql::ResultSet rs;
    EXPECT_EQ(0, tsql::execProcedure(db, "krdbRegisteredProbe", {tsql::Value::integer(41)}, rs, err)) << err;
    ASSERT_EQ(1u, rs.rows.size());
    EXPECT_EQ(42, rs.rows[0][0].i);
    sqlite3_close(db);
}

TEST_F(DBschemaTest, failing_step_fails_creation_with_its_name_and_leaves_no_tables) {
    // A registration lives for the whole process: this step fails only for
    // the one database file it is aimed at.
    static std::string target;
    target = path() + ".failing";
    krdb::registerSchemaStep(krdb::kSchemaSeedRows, "probe step that fails", [](sqlite3* db) {
        const char* file = sqlite3_db_filename(db, "main");
        if (file && target == file) throw std::runtime_error("probe step that fails: refused");
    });
    std::string err;
    EXPECT_FALSE(krdb::createDatabase(target, err));
    EXPECT_NE(std::string::npos, err.find("probe step that fails")) << err;
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(target.c_str(), &db));
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr));
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(st));
    EXPECT_EQ(0, sqlite3_column_int(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
}

}  // namespace
