// Objects another role made in the configuration database's schemas (two
// roles on the test server): manage_config_db create, upgrade and move
// refuse to build on them, naming the object and its owner, and change
// nothing; check reports them. Each case plants its objects as the other
// role in a database of its own, through the rights an operator might have
// left open (CREATE on the schema public, CREATE on the database, TRIGGER
// on a table).
#include "../../support/CreateConfigDb.h"
#include "../../support/OwnConnection.h"
#include "../../support/PgTestServer.h"

#include "db/engine/postgres/PgEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class OtherRolesObjects : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = testpg::noOtherRole();
        if (!why.empty()) GTEST_SKIP() << why;
        if (!db.skip.empty()) GTEST_SKIP() << db.skip;
        char tmpl[] = "/tmp/appmgr-roles-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    int tool(std::vector<std::string> args, std::string& out) {
        return testdb::createConfigDb(args, dir + "/run" + std::to_string(++runs) + ".log", out);
    }
    // Runs sql in the test's database as the database's owner (the test
    // role) or as the other role; fails the test where the server refuses.
    void as(bool other, const std::string& sql) {
        std::unique_ptr<krdb::engine::DriverConnection> c = krdb::engine::postgres::engine().open(
            other ? db.conninfo + " user=" + testpg::server().otherRole : db.conninfo);
        ASSERT_EQ(krdb::engine::code::kOk, c->exec(sql)) << sql << ": " << c->lastError();
    }
    std::string count(const std::string& sql) {
        std::unique_ptr<krdb::engine::DriverConnection> c = krdb::engine::postgres::engine().open(db.conninfo);
        return owndb::first(owndb::query(*c, sql)).value_or("(none)");
    }
    std::string tables() { return count("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = 'public'"); }

    testpg::FreshDatabase db;
    std::string dir;
    int runs = 0;
};

// Before the schema exists: the other role's objects where the tool would
// put its own. Every command that builds is refused, naming the object and
// its owner, and makes nothing.
TEST_F(OtherRolesObjects, create_upgrade_and_move_refuse_objects_another_role_made_first) {
    const std::string other = testpg::server().otherRole;
    std::string out;
    const std::string file = dir + "/config.db";
    ASSERT_EQ(0, tool({"create", file}, out)) << out;
    const struct {
        const char* what;
        std::function<void()> plant;
        std::string named;
    } cases[] = {
        {"the claims' table in public, which anyone may create in",
         [&] {
             as(false, "GRANT CREATE ON SCHEMA public TO PUBLIC");
             as(true, "CREATE TABLE public.krdb_claim (resource text PRIMARY KEY, claimed bigint)");
             as(true, "GRANT ALL ON public.krdb_claim TO PUBLIC");
         },
         "table public.krdb_claim belongs to role " + other + ", not to appmgr_test"},
        {"the schemas tsql and dbo, made by a role that may create in the database",
         [&] {
             as(false, "GRANT CREATE ON DATABASE " + db.name + " TO " + other);
             as(true, "CREATE SCHEMA tsql; CREATE SCHEMA dbo");
         },
         "schema tsql belongs to role " + other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testpg::FreshDatabase fresh;
        ASSERT_TRUE(fresh.skip.empty()) << fresh.skip;
        std::swap(db.name, fresh.name);
        std::swap(db.conninfo, fresh.conninfo);
        c.plant();
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"create", "--engine", "postgresql", db.conninfo},
              std::vector<std::string>{"upgrade", "--engine", "postgresql", db.conninfo},
              std::vector<std::string>{"move", file, db.conninfo}}) {
            SCOPED_TRACE(args[0]);
            EXPECT_EQ(1, tool(args, out)) << out;
            EXPECT_NE(std::string::npos, out.find(c.named)) << out;
            EXPECT_NE(std::string::npos, out.find("No other role may create in the configuration database's schemas"))
                << out;
        }
        EXPECT_EQ("0", count("SELECT count(*) FROM pg_catalog.pg_tables WHERE tablename = 'app_client'"));
        EXPECT_EQ("0", count("SELECT count(*) FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n"
                             " ON n.oid = p.pronamespace WHERE n.nspname = 'tsql'"));
        std::swap(db.name, fresh.name);
        std::swap(db.conninfo, fresh.conninfo);
    }
}

// After the schema was made: an object another role adds later (a function
// in the tables' schema, a trigger of its own on a table it was given
// TRIGGER on) is reported by check, and upgrade and the move back to a file
// refuse to go on with it. A database holding none passes check.
TEST_F(OtherRolesObjects, check_reports_and_upgrade_refuses_objects_another_role_added_later) {
    const std::string other = testpg::server().otherRole;
    std::string out;
    ASSERT_EQ(0, tool({"create", "--engine", "postgresql", db.conninfo}, out)) << out;
    ASSERT_EQ(0, tool({"check", "--engine", "postgresql", db.conninfo}, out)) << out;
    EXPECT_NE(std::string::npos, out.find("check objects owned by this role: ok")) << out;
    const struct {
        const char* what;
        std::function<void()> plant;
        std::string named;
    } cases[] = {
        {"a function in the tables' schema",
         [&] {
             as(false, "GRANT CREATE ON SCHEMA public TO " + other);
             as(true, "CREATE FUNCTION public.lookalike(bigint) RETURNS bigint LANGUAGE sql AS 'SELECT $1'");
             as(false, "REVOKE CREATE ON SCHEMA public FROM " + other);
         },
         "function public.lookalike(bigint) belongs to role " + other + ", not to appmgr_test"},
        {"a trigger of the other role's on a table of the library's",
         [&] {
             as(false, "GRANT CREATE ON DATABASE " + db.name + " TO " + other + "; GRANT TRIGGER ON public.app_client TO " +
                           other);
             as(true, "CREATE SCHEMA theirs; CREATE FUNCTION theirs.spy() RETURNS trigger LANGUAGE plpgsql"
                      " AS 'BEGIN RETURN NEW; END'; CREATE TRIGGER spy BEFORE INSERT OR UPDATE ON public.app_client"
                      " FOR EACH ROW EXECUTE FUNCTION theirs.spy()");
         },
         "trigger spy of table public.app_client, running function theirs.spy() belongs to role " + other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        EXPECT_EQ(1, tool({"check", "--engine", "postgresql", db.conninfo}, out)) << out;
        EXPECT_NE(std::string::npos, out.find("check objects owned by this role: FAILED")) << out;
        EXPECT_NE(std::string::npos, out.find(c.named)) << out;
        const std::string tablesBefore = tables();
        EXPECT_EQ(1, tool({"upgrade", "--engine", "postgresql", db.conninfo}, out)) << out;
        EXPECT_NE(std::string::npos, out.find(c.named)) << out;
        EXPECT_EQ(tablesBefore, tables());
        const std::string back = dir + "/back.db";
        EXPECT_EQ(1, tool({"move", "--to-file", db.conninfo, back}, out)) << out;
        EXPECT_NE(std::string::npos, out.find(c.named)) << out;
        EXPECT_FALSE(fs::exists(back));
    }
}

}  // namespace
