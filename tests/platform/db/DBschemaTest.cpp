// Schema steps that subsystems register: a procedure body registered as a
// step is in every database created afterwards and runs there; a failing
// step fails the creation with its name and leaves no half-made schema.
#include "../../support/PgTestServer.h"
#include "../../support/TestDatabase.h"

#include "db/engine/Engine.h"
#include "db/tsql/Tsql.h"

#include <memory>
#include <string>

namespace {

class DBschemaTest : public TestDatabase {
protected:
    // Where a second database is created: a file beside the test's, or on
    // the server a database of the test's own (created empty, as an
    // operator creates one before the library makes its schema there).
    std::string another(const std::string& suffix) {
        if (!testdb::onServer()) return path() + suffix;
        m_server.push_back(std::make_unique<testpg::FreshDatabase>());
        if (!m_server.back()->skip.empty()) ADD_FAILURE() << m_server.back()->skip;
        return m_server.back()->conninfo;
    }
    std::vector<std::unique_ptr<testpg::FreshDatabase>> m_server;
};

TEST_F(DBschemaTest, registered_procedure_body_is_in_a_database_created_afterwards) {
    krdb::registerProcedureBody("krdbRegisteredProbe", "@n int",
                                "SET NOCOUNT ON\nSELECT @n + 1 AS next\nSET NOCOUNT OFF");
    std::string err;
    std::string second = another(".second");
    ASSERT_TRUE(krdb::createDatabase(second, err)) << err;
    std::unique_ptr<krdb::engine::DriverConnection> db = owndb::open(second, &err);
    ASSERT_TRUE(db) << err;
    tsql::ResultSet rs;
    EXPECT_EQ(0, tsql::execProcedure(db.get(), "krdbRegisteredProbe", {tsql::Value::integer(41)}, rs, err)) << err;
    ASSERT_EQ(1u, rs.rows.size());
    EXPECT_EQ(42, rs.rows[0][0].i);
}

TEST_F(DBschemaTest, failing_step_fails_creation_with_its_name_and_leaves_no_tables) {
    // A registration lives for the whole process: this step fails only
    // while it is armed, for the one creation below.
    static bool armed = false;
    krdb::registerSchemaStep(krdb::kSchemaSeedRows, "probe step that fails", [](krdb::engine::DriverConnection*) {
        if (armed) throw std::runtime_error("probe step that fails: refused");
    });
    const std::string target = another(".failing");
    std::string err;
    armed = true;
    EXPECT_FALSE(krdb::createDatabase(target, err));
    armed = false;
    EXPECT_NE(std::string::npos, err.find("probe step that fails")) << err;
    std::string why;
    if (testdb::onServer()) {
        EXPECT_EQ(0, owndb::number(target, "SELECT count(*) FROM information_schema.tables WHERE table_schema = "
                                           "current_schema()", &why).value_or(-1)) << why;
    } else if (std::filesystem::exists(target)) {
        EXPECT_EQ(0, owndb::number(target, "SELECT count(*) FROM sqlite_master", &why).value_or(-1)) << why;
    }
}

// A seed row written with its id (the server's own client, id 2) moves the
// identity past it on every engine: the rows added afterwards take new ids
// (on a server, whose identity is a sequence apart from the rows, the
// second client added would otherwise collide with the seed).
TEST_F(DBschemaTest, rows_added_after_the_seed_rows_never_take_a_seed_rows_id) {
    std::unique_ptr<krdb::engine::DriverConnection> db = krdb::engine::current().open(path());
    ASSERT_TRUE(db);
    for (const char* name : {"first", "second", "third"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(krdb::engine::code::kOk,
                  db->exec(std::string("INSERT INTO APP_Client (name) VALUES ('") + name + "')"))
            << db->lastError();
    }
    EXPECT_EQ(4, queryNumber("SELECT count(*) FROM APP_Client"));
}

}  // namespace
