// Translation of condition, order and set-list fragments and of whole
// statements, checked by running the result on a small table.
#include "TsqlTestUtil.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

using tsqltest::Db;

// GoogleTest builds a new fixture object for each test, so every test starts from a newly
// constructed Db filled by SetUp. Tests may therefore insert, update and delete rows freely, but
// an expected id list in any test depends on the exact rows below.
class TsqlTranslate : public ::testing::Test {
protected:
    void SetUp() override {
        // Both text columns are declared with KRNOCASE, which the case-blind expectations rest on.
        // The code column holds digits as text, so that a number compared with it has to be
        // converted first.
        db.exec("CREATE TABLE APP_Client (id INTEGER PRIMARY KEY, name TEXT COLLATE KRNOCASE, status INTEGER, "
                "x INTEGER, code TEXT COLLATE KRNOCASE)");
        db.exec("CREATE TABLE APP_ClientGroupAssoc (clientGroupId INTEGER, clientId INTEGER)");
        // Each row separates cases that would otherwise look alike: x is NULL, 0 or a number for
        // ISNULL, 'abc_1' and 'abcX1' tell a literal underscore from a wildcard one, and the
        // blanks after 'abcX1' must not count in LEN.
        db.exec("INSERT INTO APP_Client VALUES (1, 'hub', 0, NULL, '5'), (2, 'O''Brien', 3, 0, '100'), "
                "(3, 'abc_1', 1, 5, '40'), (4, 'abcX1  ', 3, NULL, NULL), (5, 'Zed', 2, 7, '9')");
        // Clients 1 and 5 belong to no group, which gives the outer join in the DELETE test rows
        // without a match.
        db.exec("INSERT INTO APP_ClientGroupAssoc VALUES (5, 2), (5, 3), (6, 4)");
    }

    // The ids of the clients a condition selects, in id order.
    std::string ids(const std::string& condition) {
        // Only the condition goes through the translator; the SELECT around it is already in the
        // engine's SQL. The inner ORDER BY fixes the order of the joined ids, and a condition that
        // selects no row yields the text "NULL".
        return db.one(db.joined("id", "(SELECT id FROM APP_Client WHERE " + tsql::translateFragment(condition) +
                                              " ORDER BY id) AS q"));
    }

    // No engine is named here, so a test whose answer depends on the engine asks this connection's
    // dialect.
    Db db;
};

struct ConditionCase {
    const char* condition;
    // Comma-separated in id order, or "NULL" when no row is selected.
    const char* ids;
    // Where the server's answer differs (else null): its comparison counts
    // trailing blanks, and a literal translated without lifting keeps them
    // beside a column (a lifted one, as bindings send it, is bound without:
    // Parameterize.h; beside no column it is written without).
    const char* serverIds = nullptr;
};

TEST_F(TsqlTranslate, ConditionsSelectTheServersRows) {
    // The bit cases work on the statuses 0, 3, 1, 3, 2: "status & 2 = 2" keeps the 3s and the 2,
    // so ids 2, 4 and 5, and "status | 4 = 7" keeps only the 3s. The codes are '5', '100', '40',
    // NULL, '9': as numbers only 100 exceeds 40, giving id 2, while as text '5' and '9' sort after
    // '40' and '100' before it, giving ids 1 and 5.
    const ConditionCase cases[] = {
        {"name = N'O''Brien'", "2"},
        {"name = N'o''brien  '", "2", "NULL"},  // case- and trailing-blank-blind
        {"id > 1", "2,3,4,5"},
        {"status! = 3", "1,3,5"},
        {"status != 3 AND id <> 1", "3,5"},
        {" (id > 1) AND EXISTS(select * from APP_ClientGroupAssoc where clientGroupId = 5 AND clientId = "
         "APP_Client.id ) ",
         "2,3"},
        {"id IN (select clientId from APP_ClientGroupAssoc WITH (NOLOCK) where clientGroupId = 6)", "4"},
        {"id IN (select clientId from APP_ClientGroupAssoc WITH(READUNCOMMITTED) where clientGroupId = 6)", "4"},
        {"id IN (select clientId from dbo.APP_ClientGroupAssoc (NOLOCK) where clientGroupId = 6)", "4"},
        {"name like 'abc[_]%'", "3"},
        {"name like 'ABC_1'", "3,4"},
        {"name not like 'abc%'", "1,2,5"},
        {"name like 'a!_%' escape '!'", "NULL"},
        {"name like 'abc!_%' escape '!'", "3"},
        {"ISNULL(x, 0) = 0", "1,2,4"},
        {"[name] = 'zed'", "5"},
        {"name + '!' = 'Zed!'", "5"},
        {"id + 1 = 3", "2"},
        {"'a' = 'A' AND id = 1", "1"},
        {"N'a ' = N'A' AND id = 2", "2"},
        {"name COLLATE SQL_Latin1_General_CP1_CS_AS = N'zed' COLLATE SQL_Latin1_General_CP1_CS_AS", "NULL"},
        {"name COLLATE SQL_Latin1_General_CP1_CS_AS <> N'zed' COLLATE SQL_Latin1_General_CP1_CS_AS AND id = 5",
         "5"},
        {"status & 2 = 2", "2,4,5"},
        {"status | 4 = 7", "2,4"},
        {"status ^ 1 = 0", "3"},
        {"x IS NULL AND NOT id = 1", "4"},
        {"id BETWEEN 2 AND 3", "2,3"},
        {"LEN(name) = 5", "3,4"},
        {"id = (SELECT MAX(clientId) FROM APP_ClientGroupAssoc)", "4"},
        {"status IN (1, 2)", "3,5"},
        {"CAST(id AS nvarchar(10)) + N'x' = '5x'", "5"},
        {"id % 2 = 0 AND id / 2 = 1", "2"},
        {"x = 0x07", "5"},
        {"CASE WHEN status = 3 THEN 'y' ELSE 'n' END = 'Y'", "2,4"},
        // A number against text compares numbers: the text is converted.
        {"code > 40", "2"},
        {"40 < code", "2"},
        {"code = 9 OR code < 6", "1,5"},
        {"'5' > 40 AND id = 1", "NULL"},
        {"N'5' < 40 AND id = 1", "1"},
        {"code > '40'", "1,5"},  // text against text stays a text comparison
    };
    // Decides which expected column applies; a case without serverIds uses ids on every engine.
    const bool server = db.get()->dialect().trailingBlanksCount();
    for (const auto& c : cases)
        EXPECT_EQ(server && c.serverIds ? c.serverIds : c.ids, ids(c.condition))
            << c.condition << "\n -> " << tsql::translateFragment(c.condition);
}

TEST_F(TsqlTranslate, OrderByUsesTheCollation) {
    // The new row has the highest id but a name that belongs in the middle, so plain id order
    // (3,4,5,6) cannot pass for name order.
    db.exec("INSERT INTO APP_Client VALUES (6, 'apple', 0, NULL, NULL)");
    // Byte order would put 'Zed' first, since 'Z' is 0x5A and 'a' is 0x61, and 'abcX1' before
    // 'abc_1', since 'X' is 0x58 and '_' is 0x5F. The expected order needs letters compared
    // without case.
    EXPECT_EQ("3,4,6,5", db.one(db.joined("id", "(SELECT id FROM APP_Client WHERE id > 2 ORDER BY " +
                                                    tsql::translateFragment("name ASC, id DESC") + ") AS q")));
}

TEST_F(TsqlTranslate, SetListsUpdateRows) {
    // The set list and the condition are translated separately and joined by plain SQL. Client 2
    // has status 3, so the update leaves 4, and the doubled quote is stored as one.
    db.exec("UPDATE APP_Client SET " + tsql::translateSetList("name = N'O''Neil', status = status + 1") +
            " WHERE " + tsql::translateFragment("id = 2"));
    EXPECT_EQ("O'Neil|4", db.one("SELECT name || '|' || status FROM APP_Client WHERE id = 2"));
}

TEST_F(TsqlTranslate, WholeStatements) {
    struct Case {
        const char* tsql;
        // Null where the value changes from run to run, as with GETDATE().
        const char* result;
    } cases[] = {
        {"SELECT TOP 2 id FROM APP_Client WITH (NOLOCK) WHERE id > 1 ORDER BY id DESC", "5"},
        {"SELECT TOP (1) [name] FROM [dbo].[APP_Client] WHERE id = 3", "abc_1"},
        {"SELECT COUNT(*) FROM APP_Client AS c (NOLOCK) WHERE c.status = 3", "2"},
        {"select cnt = count(*) from APP_Client where name like N'%E%'", "2"},
        {"SELECT GETDATE()", nullptr},
        {"SELECT DATEPART(year, CAST(0 AS DATETIME))", "1900"},
        {"SELECT CAST('02/29/2024' AS datetime)", "2024-02-29 00:00:00.000"},
        {"SELECT LTRIM(STR(42))", "42"},
        {"SELECT STR(3.14159, 6, 2)", "  3.14"},
        {"SELECT 7 / 2", "3"},
        {"SELECT checksum(N'Abc') - checksum(N'aBC ')", "0"},
        // Checksums are kept in the indexes of existing databases: their
        // values stay these, for ASCII and other texts, numbers, NULL and lists.
        {"SELECT checksum(N'Subclient Deconfigured Time')", "144619423"},
        {"SELECT checksum(N'subclient DECONFIGURED time   ')", "144619423"},
        {"SELECT checksum(N'\xC3\x84rger \xC3\x9C" "ber')", "1354700325"},
        {"SELECT checksum(N'\xC3\xA4RGER \xC3\xBC" "BER ')", "1354700325"},
        {"SELECT checksum(42)", "595618406"},
        {"SELECT checksum(1.5)", "2120630976"},
        {"SELECT checksum(NULL)", "84696351"},
        {"SELECT checksum(N'a', 7, NULL, N'B ')", "648124344"},
        {"SELECT checksum(N'')", "101473970"},
        {"SELECT ~0", "-1"},
    };
    for (const auto& c : cases) {
        std::string sql = tsql::translateStatement(c.tsql);
        // Only the first value comes back: the TOP 2 query in descending order yields ids 5 and 4,
        // and "5" is expected.
        std::string r = db.one(sql);
        // A null result must not reach the string comparison, so such a case only has to run
        // without an "ERROR" in its answer.
        if (c.result) EXPECT_EQ(c.result, r) << c.tsql << "\n -> " << sql;
        else EXPECT_EQ(std::string::npos, r.find("ERROR")) << c.tsql << "\n -> " << sql << "\n" << r;
    }
}

// The three statements build on each other: each expected list counts on the rows and statuses the
// one before has left.
TEST_F(TsqlTranslate, DeleteAndUpdateWithJoinsUseTheAliasedTable) {
    krdb::engine::DriverConnection* h = db.get();
    // Clients 1 and 5 have no group row, and "t.id > 1" spares client 1, so only client 5 goes.
    std::string d = tsql::translateStatement(
        "DELETE t FROM APP_Client AS t LEFT OUTER JOIN APP_ClientGroupAssoc g ON g.clientId = t.id "
        "WHERE g.clientId IS NULL AND t.id > 1");
    db.exec(d);
    EXPECT_EQ("1,2,3,4", db.one(db.joined("id", "(SELECT id FROM APP_Client ORDER BY id) AS q")));
    // Clients 2 and 3 take group 5 and client 4 takes group 6; client 1 matches no row of the join
    // and keeps status 0.
    std::string u = tsql::translateStatement(
        "UPDATE c SET c.status = g.clientGroupId FROM APP_Client c JOIN APP_ClientGroupAssoc g ON g.clientId = c.id");
    db.exec(u);
    EXPECT_EQ("0,5,5,6", db.one(db.joined("status", "(SELECT status FROM APP_Client ORDER BY id) AS q")));
    // T-SQL allows DELETE without FROM. Three of the four remaining clients are left.
    db.exec(tsql::translateStatement("DELETE APP_Client WHERE id = 1"));
    EXPECT_EQ("3", db.one("SELECT COUNT(*) FROM APP_Client"));
    (void)h;
}

TEST_F(TsqlTranslate, UnsupportedOrMalformedTextFailsWithTheReason) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"x IN ()", "Incorrect syntax near ')'."},
        {"name = 'open", "Unclosed quotation mark"},
        {"id > 1 AND", "unexpected end"},
        {"NOSUCHFN(1) = 1", "'NOSUCHFN' is not a recognized built-in function name."},
    };
    for (const auto& c : cases) {
        try {
            // The error must come from the translation itself, as nothing is run here. ADD_FAILURE
            // does not end the test, so the remaining texts are still tried.
            tsql::translateFragment(c.text);
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const tsql::Error& e) {
            // Only a part of the message is looked for, so the words around it may differ.
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.message)) << c.text << ": " << e.what();
        }
    }
    EXPECT_THROW(tsql::translateStatement("SELECT TOP 10 PERCENT id FROM APP_Client"), tsql::Error);
    // Statements whose meaning needs the batch runner's steps around them.
    for (const char* t : {"UPDATE APP_Client SET name = 'x' OUTPUT deleted.name", "TRUNCATE TABLE APP_Client",
                          "CREATE TABLE x (id int IDENTITY, d datetime)"})
        EXPECT_THROW(tsql::translateStatement(t), tsql::Error) << t;
    EXPECT_THROW(tsql::translateStatement("SELECT a.id FROM APP_Client a CROSS APPLY f(a.id)"), tsql::Error);
}

TEST_F(TsqlTranslate, DatabaseFunctionsComeFromTheRegistry) {
    // Gives 1 for the argument 3 and 0 for anything else. The conditions below read no column, so
    // they select either every client or none.
    tsql::registerScalarFunction("SomeFn", 1, [](const std::vector<tsql::Value>& a) {
        return tsql::Value::integer(a[0].i == 3 ? 1 : 0);
    });
    // The function's name is compared in lower case because an engine may report it in another
    // case than the query's. The cast to unsigned char is needed because std::tolower is undefined
    // for negative values.
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    if (db.get()->dialect().callsHostFunctions()) {
        EXPECT_EQ("1,2,3,4,5", ids("dbo.SomeFn(3) = 1"));
        EXPECT_EQ("NULL", ids("[dbo].[SomeFn](4) = 1"));
    } else {
        // An engine that cannot call the host runs a function the database
        // holds; a fragment's call is not worked out before the statement
        // (only a batch's are), so one with a C++ body alone fails, named.
        for (const char* c : {"dbo.SomeFn(3) = 1", "[dbo].[SomeFn](4) = 1"})
            EXPECT_NE(std::string::npos, lower(ids(c)).find("dbo.somefn")) << c;
    }
    // Unlike an unknown built-in name, an unknown dbo function passes translation and fails only
    // when the statement runs; one() then returns the engine's message, which must name the
    // function.
    std::string r = db.one("SELECT 1 FROM APP_Client WHERE " + tsql::translateFragment("dbo.Missing(1) = 1"));
    EXPECT_NE(std::string::npos, lower(r).find("dbo.missing")) << r;
}

}  // namespace
