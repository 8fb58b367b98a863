// The test fixture's reset on the server (TestDatabase.cpp): whatever a test
// wrote, dropped or made again, the next test starts from exactly the
// template's database: every table's rows and shape, every sequence's
// position, every view, routine and trigger as the template had them. On
// the embedded engine each test copies the template's file instead.
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

class TestDatabaseReset : public TestDatabase {
protected:
    void SetUp() override {
        if (!testdb::onServer()) GTEST_SKIP() << "the embedded engine copies the template's file before each test";
        TestDatabase::SetUp();
        m_own = owndb::open(path(), &m_why);
        ASSERT_TRUE(m_own) << m_why;
    }

    // Everything a test sees of the database, by object: each table's
    // columns and rows, each sequence's position, each view's, routine's
    // and trigger's text. The change version and the catalogue's are left
    // out: the reset moves them on by design.
    std::map<std::string, std::string> everything() {
        std::map<std::string, std::string> all;
        const owndb::Result objects = owndb::query(
            *m_own,
            "SELECT c.relkind::text || ' ' || c.relname, CASE c.relkind"
            " WHEN 'r' THEN format('SELECT (SELECT string_agg(a.attname || '' '' || format_type(a.atttypid,"
            "  a.atttypmod) || COALESCE('' default '' || pg_get_expr(d.adbin, d.adrelid), ''''), '', '' ORDER BY"
            "  a.attnum) FROM pg_attribute a LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum"
            "  WHERE a.attrelid = %s AND a.attnum > 0 AND NOT a.attisdropped) || '': '' ||"
            "  COALESCE((SELECT string_agg(t::text, ''|'' ORDER BY t::text) FROM public.%I t), '''')', c.oid, c.relname)"
            " WHEN 'S' THEN format('SELECT last_value || '' '' || is_called FROM public.%I', c.relname)"
            " ELSE format('SELECT pg_get_viewdef(%s)', c.oid) END"
            " FROM pg_class c WHERE c.relnamespace = 'public'::regnamespace AND c.relkind IN ('r', 'S', 'v')"
            " AND c.relname NOT IN ('krdb_change_version', 'krdb_catalog_version')"
            " UNION ALL SELECT 'routine ' || p.oid::regprocedure::text, format('SELECT %L', pg_get_functiondef(p.oid))"
            " FROM pg_proc p WHERE p.pronamespace IN ('public'::regnamespace, to_regnamespace('dbo'))"
            " UNION ALL SELECT 'trigger ' || c.relname || '.' || tg.tgname, format('SELECT %L || %L',"
            " pg_get_triggerdef(tg.oid), tg.tgenabled) FROM pg_trigger tg JOIN pg_class c ON c.oid = tg.tgrelid"
            " WHERE c.relnamespace = 'public'::regnamespace AND NOT tg.tgisinternal");
        EXPECT_TRUE(objects.ok) << objects.error;
        for (const owndb::Row& o : objects.rows) {
            const owndb::Result r = owndb::query(*m_own, *o[1]);
            EXPECT_TRUE(r.ok) << *o[0] << ": " << r.error;
            all[*o[0]] = r.ok && !r.rows.empty() && r.rows[0][0] ? *r.rows[0][0] : "";
        }
        return all;
    }
    void run(const char* sql) { ASSERT_EQ(krdb::engine::code::kOk, m_own->exec(sql)) << sql << ": " << m_own->lastError(); }
    // The reset as the next test's SetUp runs it; whether it had to put
    // objects back.
    bool resetAsTheNextTest() {
        std::string err;
        bool objects = false;
        EXPECT_TRUE(testdb::Template::get().reset(err, objects)) << err;
        return objects;
    }

    std::unique_ptr<krdb::engine::DriverConnection> m_own;
    std::string m_why;
};

// Rows alone: written, deleted, an identity drawn by an insert that failed;
// nothing of the schema is made again.
TEST_F(TestDatabaseReset, rows_written_and_identities_drawn_are_put_back) {
    const std::map<std::string, std::string> before = everything();
    ASSERT_GT(before.size(), 100u);
    run("INSERT INTO app_client (name) VALUES ('reset one'), ('reset two')");
    run("UPDATE krdb_procedure SET name = name || ' changed'");
    run("DELETE FROM app_client WHERE id = (SELECT min(id) FROM app_client)");
    // An identity drawn with no row written (as by an insert that failed).
    run("SELECT nextval(pg_get_serial_sequence('app_orvane', 'id'))");
    EXPECT_NE(before, everything());
    EXPECT_FALSE(resetAsTheNextTest());
    EXPECT_EQ(before, everything());
}

// The schema: a template table dropped (with the view over it) and made
// again with another shape, a routine of the template replaced and another
// dropped (with the trigger calling it), a trigger disabled, a table, view,
// sequence and routine of the test's own, a function of the dbo schema
// replaced; then rows written into all of it.
TEST_F(TestDatabaseReset, objects_dropped_made_again_and_made_are_put_back) {
    const std::map<std::string, std::string> before = everything();
    ASSERT_EQ(1u, before.count("v appfrpairview"));
    ASSERT_EQ(1u, before.count("routine tsql_checksum(text)"));
    run("DROP TABLE app_client CASCADE");
    run("CREATE TABLE app_client (id bigint, note text)");
    run("INSERT INTO app_client VALUES (7, 'made again')");
    run("CREATE OR REPLACE FUNCTION tsql_checksum(value text) RETURNS bigint LANGUAGE sql AS 'SELECT 1::bigint'");
    // A function of the dbo schema, which statements of every schema call.
    run("CREATE OR REPLACE FUNCTION dbo.appisclientskewtimeupdatable(stored bigint, fresh bigint) RETURNS bigint"
        " LANGUAGE sql AS 'SELECT 7::bigint'");
    run("DROP FUNCTION krdb_change_version_notify() CASCADE");
    run("CREATE TABLE reset_own (id int GENERATED BY DEFAULT AS IDENTITY, x text)");
    run("INSERT INTO reset_own (x) VALUES ('a')");
    run("CREATE VIEW reset_own_view AS SELECT x FROM reset_own");
    run("CREATE SEQUENCE reset_own_seq");
    run("CREATE FUNCTION reset_own_fn() RETURNS int LANGUAGE sql AS 'SELECT 1'");
    run("INSERT INTO krdb_procedure SELECT * FROM krdb_procedure LIMIT 0");
    run("UPDATE app_orvane SET aliasname = 'reset'");
    EXPECT_NE(before, everything());
    EXPECT_TRUE(resetAsTheNextTest());
    EXPECT_EQ(before, everything());
    // What was made again is the template's from now on: the next reset
    // finds nothing to put back.
    EXPECT_FALSE(resetAsTheNextTest());
    EXPECT_EQ(before, everything());
}

}  // namespace
