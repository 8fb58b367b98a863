// The translator writes every engine-specific text through the dialect it
// is given: a dialect that spells each choice otherwise (still SQL the
// embedded engine reads) changes the text at that point, and the rows stay
// the ones the embedded engine's own dialect gives, on that engine whatever
// the process's engine.
#include "TsqlTestUtil.h"

#include "db/tsql/dialect/sqlite/SqliteDialect.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

using tsqltest::Db;
using Collation = krdb::engine::Dialect::Collation;

// Every choice below in a spelling of its own: functions upper case,
// collations lower case, the other row-id alias, ...
class OtherSpelling : public krdb::engine::SqliteDialect {
public:
    std::string call(const std::string& function, const std::string& args) const override {
        std::string upper = function;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper + "(" + args + ")";
    }
    std::string concat(const std::string& l, const std::string& r) const override {
        return "printf('%s%s', " + l + ", " + r + ")";
    }
    std::string asNumber(const std::string& v) const override { return "(" + v + " + 0)"; }
    std::string variable(const std::string& key) const override { return "$" + key; }
    std::string rowLimit(const std::string& n) const override { return "LIMIT " + n + " OFFSET 0"; }
    const char* namedQueries() const override { return "WITH RECURSIVE"; }
    const char* collation(Collation c) const override {
        return c == Collation::Text ? "krnocase" : SqliteDialect::collation(c);
    }
    std::string rowId(const std::string& q) const override { return q.empty() ? "_rowid_" : q + "._rowid_"; }
};

struct DialectCase {
    const char* what;
    bool fragment;       // a condition on APP_Client, else a whole statement
    const char* tsql;
    const char* written;  // in the other spelling's text, not in the process's
};

class TsqlTranslateDialect : public ::testing::Test {
protected:
    static void fill(Db& db) {
        db.exec("CREATE TABLE APP_Client (id INTEGER PRIMARY KEY, name TEXT COLLATE KRNOCASE, x INTEGER)");
        db.exec("CREATE TABLE APP_ClientGroupAssoc (clientGroupId INTEGER, clientId INTEGER)");
        db.exec("INSERT INTO APP_Client VALUES (1, 'hub', NULL), (2, 'O''Brien', 0), (3, 'abc', 5), (4, 'Zed', 7)");
        db.exec("INSERT INTO APP_ClientGroupAssoc VALUES (5, 2), (5, 3), (6, 4)");
    }

    // The ids the translated text selects (or leaves, for a change), on a fresh fixture.
    static std::string run(const DialectCase& c, const std::string& sql) {
        Db db(tsqltest::Embedded);
        fill(db);
        if (c.fragment) return db.one(db.joined("id", "(SELECT id FROM APP_Client WHERE " + sql + " ORDER BY id)"));
        if (sql.rfind("SELECT", 0) == 0 || sql.rfind("WITH", 0) == 0) return db.one(db.joined("id", "(" + sql + ")"));
        db.exec(sql);
        return db.one(db.joined("id", "(SELECT id FROM APP_Client ORDER BY id)"));
    }
};

TEST_F(TsqlTranslateDialect, EachChoiceIsWrittenAsTheDialectSpellsIt) {
    const DialectCase cases[] = {
        {"text '+' text", true, "N'hu' + N'b' = name", "printf('%s%s', 'hu', 'b')"},
        {"number against a column", true, "x = 5", "(5 + 0)"},
        {"a function", true, "LEN(name) = 3", "TSQL_LEN(name)"},
        {"the text collation", true, "N'HUB' = N'hub' AND id < 3", "COLLATE krnocase"},
        {"a variable", true, "id = @Wanted", "$wanted"},
        {"TOP", false, "SELECT TOP 2 id FROM APP_Client ORDER BY id", "LIMIT 2 OFFSET 0"},
        {"named queries", false, "WITH t AS (SELECT id FROM APP_Client WHERE id > 2) SELECT id FROM t",
         "WITH RECURSIVE t AS"},
        {"the row id", false,
         "DELETE c FROM APP_Client c JOIN APP_ClientGroupAssoc g ON g.clientId = c.id WHERE g.clientGroupId = 5",
         "c._rowid_"},
    };
    const OtherSpelling other;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const krdb::engine::Dialect& embedded = krdb::engine::sqliteDialect();
        const std::string own =
            c.fragment ? tsql::translateFragment(c.tsql, embedded) : tsql::translateStatement(c.tsql, embedded);
        const std::string spelled =
            c.fragment ? tsql::translateFragment(c.tsql, other) : tsql::translateStatement(c.tsql, other);
        EXPECT_EQ(std::string::npos, own.find(c.written)) << own;
        EXPECT_NE(std::string::npos, spelled.find(c.written)) << spelled;
        EXPECT_EQ(run(c, own), run(c, spelled)) << own << "\n" << spelled;
    }
}

// The process's engine's translation is the one kept: asking for another
// dialect in between neither takes the kept text nor replaces it.
TEST_F(TsqlTranslateDialect, AnotherDialectNeitherReadsNorReplacesTheKeptTranslation) {
    const std::string text = "N'a' + N'b' = name AND id > 99";
    const std::string own = tsql::translateFragment(text);
    EXPECT_NE(own, tsql::translateFragment(text, OtherSpelling()));
    EXPECT_EQ(own, tsql::translateFragment(text));
    EXPECT_EQ(own, tsql::translateFragment(text, krdb::engine::current().dialect()));
}

}  // namespace
