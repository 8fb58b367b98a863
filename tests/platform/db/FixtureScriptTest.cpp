// Fixture and seed SQL written in the embedded engine's SQL (krdb::runSql)
// has the same effect on every engine: the server's dialect rewrites its
// row ids, INSERT OR IGNORE, computed columns and triggers (BEFORE/AFTER,
// WHEN, RAISE, DROP TRIGGER without a table) as it rewrites the schema
// scripts; rows given their ids move the identity past them.
#include "../../support/TestDatabase.h"

#include <string>

namespace {

class FixtureScript : public TestDatabase {
protected:
    bool tryRun(const std::string& text, std::string& err) { return krdb::runSql(text, err); }
};

TEST_F(FixtureScript, row_ids_and_insert_or_ignore) {
    sql("CREATE TABLE fx_log (n INTEGER PRIMARY KEY AUTOINCREMENT, what TEXT COLLATE KRNOCASE UNIQUE)");
    sql("INSERT INTO fx_log (what) VALUES ('a'); INSERT OR IGNORE INTO fx_log (what) VALUES ('A'), ('b');"
        "INSERT INTO fx_log (what) VALUES ('c')");
    // A row id is given to each row in order (an ignored row may use one up).
    EXPECT_EQ(testdb::Rows({"a", "b", "c"}), queryRows("SELECT what FROM fx_log WHERE n > 0 ORDER BY n"));
}

// A fixture that writes rows with their ids, then the library adds one: the
// new row's id follows the largest, in the schema's tables and the test's
// own, however the script names the table.
TEST_F(FixtureScript, rows_given_their_ids_move_the_identity_past_them) {
    sql("CREATE TABLE fx_keyed (n INTEGER PRIMARY KEY AUTOINCREMENT, what TEXT)");
    sql("INSERT INTO fx_keyed (n, what) VALUES (7, 'given'), (3, 'given');"
        "INSERT OR IGNORE INTO \"APP_Client\" (\"id\", \"name\") VALUES (40, 'fx-given')");
    sql("INSERT INTO fx_keyed (what) VALUES ('next'); INSERT INTO APP_Client (name) VALUES ('fx-next')");
    EXPECT_EQ(testdb::Rows({"3 given", "7 given", "8 next"}), queryRows("SELECT n, what FROM fx_keyed ORDER BY n"));
    EXPECT_EQ(testdb::Rows({"40 fx-given", "41 fx-next"}),
              queryRows("SELECT id, name FROM APP_Client WHERE name IN ('fx-given', 'fx-next') ORDER BY id"));
}

// A column named offset (a name the embedded engine takes unquoted) is a
// column wherever it is written, while OFFSET after a LIMIT, at any depth,
// stays the clause's word.
TEST_F(FixtureScript, a_column_named_offset_beside_limit_offset_clauses) {
    sql("CREATE TABLE fx_months (m INTEGER, offset INTEGER)");
    sql("INSERT INTO fx_months (m, offset) VALUES (1, 0), (2, -4), (3, 9); UPDATE fx_months SET offset = offset + 1"
        " WHERE m IN (SELECT m FROM fx_months ORDER BY m LIMIT 1 OFFSET 1)");
    sql("DELETE FROM fx_months WHERE (offset) > 5 AND m NOT IN (SELECT m FROM fx_months ORDER BY m LIMIT 5 OFFSET 0)");
    sql("INSERT INTO fx_months SELECT m + 10, offset FROM fx_months ORDER BY m LIMIT 1 OFFSET 1");
    EXPECT_EQ(testdb::Rows({"1 0", "2 -3", "3 9", "12 -3"}),
              queryRows("SELECT m, \"offset\" FROM fx_months ORDER BY m"));
}

// A computed column naming no storage is computed on reading on the
// embedded engine; where only stored ones exist it is stored, same values.
TEST_F(FixtureScript, a_computed_column_without_storage_gives_its_values) {
    sql("CREATE TABLE fx_calc (a INTEGER, twice INTEGER GENERATED ALWAYS AS ((a + a)), label TEXT)");
    sql("INSERT INTO fx_calc (a, label) VALUES (2, 'x'); UPDATE fx_calc SET a = 5");
    EXPECT_EQ(testdb::Rows({"5 10 x"}), queryRows("SELECT a, twice, label FROM fx_calc"));
}

TEST_F(FixtureScript, triggers_in_the_embedded_form_run_per_row_with_their_condition) {
    sql("CREATE TABLE fx_item (id INTEGER, kind TEXT, grp INTEGER);"
        "CREATE TABLE fx_moves (id INTEGER, grp INTEGER);"
        "INSERT INTO fx_item VALUES (1, 'keep', 10), (2, 'plain', 20), (3, 'plain', 30)");
    sql("CREATE TRIGGER fx_moved AFTER UPDATE OF grp ON fx_item WHEN NEW.kind = 'plain'"
        " BEGIN INSERT INTO fx_moves VALUES (NEW.id, OLD.grp); END;"
        "CREATE TRIGGER fx_refuse BEFORE DELETE ON fx_item WHEN OLD.kind = 'keep'"
        " BEGIN SELECT RAISE(ABORT, 'kept by the fixture'); END");
    sql("UPDATE fx_item SET grp = grp + 1");
    EXPECT_EQ(testdb::Rows({"2 20", "3 30"}), queryRows("SELECT id, grp FROM fx_moves ORDER BY id"))
        << "one row per updated row the condition admits, the old value seen";

    std::string err;
    EXPECT_FALSE(tryRun("DELETE FROM fx_item WHERE id = 1", err));
    EXPECT_NE(std::string::npos, err.find("kept by the fixture")) << err;
    sql("DELETE FROM fx_item WHERE id = 2");
    EXPECT_EQ(testdb::Rows({"1", "3"}), queryRows("SELECT id FROM fx_item ORDER BY id"));

    sql("DROP TRIGGER IF EXISTS fx_refuse; DROP TRIGGER IF EXISTS fx_never_made");
    sql("DELETE FROM fx_item WHERE id = 1");
    EXPECT_EQ(testdb::Rows({"3"}), queryRows("SELECT id FROM fx_item ORDER BY id")) << "the dropped trigger is gone";
    EXPECT_FALSE(tryRun("DROP TRIGGER fx_never_made", err)) << "a missing trigger without IF EXISTS is an error";
}

TEST_F(FixtureScript, a_trigger_can_skip_its_row) {
    sql("CREATE TABLE fx_in (v INTEGER);"
        "CREATE TRIGGER fx_skip BEFORE INSERT ON fx_in WHEN NEW.v < 0 BEGIN SELECT RAISE(IGNORE); END");
    sql("INSERT INTO fx_in VALUES (1); INSERT INTO fx_in VALUES (-1); INSERT INTO fx_in VALUES (2)");
    EXPECT_EQ(testdb::Rows({"1", "2"}), queryRows("SELECT v FROM fx_in ORDER BY v"));
}

}  // namespace
