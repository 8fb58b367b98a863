// The batch runner: variables, control flow, cursors, temporary tables,
// MERGE, OUTPUT and the expression semantics of the server.
#include "TsqlTestUtil.h"

#include <gtest/gtest.h>

namespace {

using tsqltest::Db;
using tsqltest::rowsText;

class TsqlBatch : public ::testing::Test {
protected:
    void SetUp() override {
        db.exec("CREATE TABLE APP_Client (id INTEGER PRIMARY KEY, name TEXT COLLATE KRNOCASE, "
                "simOperatingSystemid INTEGER, status INTEGER)");
        db.exec("CREATE TABLE APP_Platform (clientId INTEGER, platformType INTEGER)");
        db.exec("INSERT INTO APP_Client VALUES (1, 'hub', 1, 0), (2, 'alpha', 2, 0), (3, 'beta', 2, 1)");
        db.exec("INSERT INTO APP_Platform VALUES (1, 3), (2, 3), (3, 4)");
    }

    // Runs a batch; returns its rows as text, or "ERR<code>: message".
    std::string run(const std::string& batch, const std::vector<std::pair<std::string, tsql::Value>>& params = {}) {
        tsql::ResultSet rs;
        std::string err;
        int rc = tsql::runBatch(db.get(), batch, params, rs, err);
        if (rc) return "ERR" + std::to_string(rc) + ": " + err;
        return rowsText(rs);
    }

    Db db;
};

TEST_F(TsqlBatch, RunsCursorQueries) {
    EXPECT_EQ("1,hub;2,alpha",
              run("SET NOCOUNT ON \n\tselect APP_Client.id, APP_Client.name \n\t  from APP_Client, APP_Platform \n\t"
                  "    where APP_Client.id = APP_Platform.clientId and \n\t\tplatformType = 3 \n\tSET NOCOUNT OFF"));
    EXPECT_EQ("2,alpha,2,0;3,beta,2,1",
              run("SET NOCOUNT ON \nselect CL.id, CL.name,  CL.simOperatingSystemid , CL.status from APP_Client AS CL "
                  "\nwhere CL.id > 1 \n\tSET NOCOUNT OFF"));
    EXPECT_EQ("3", run("SET NOCOUNT ON\nSET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED\n"
                       "select id from APP_Client where status = @s", {{"s", tsql::Value::integer(1)}}));
}

}  // namespace

namespace {

TEST_F(TsqlBatch, ExpressionsHaveTheServersMeaning) {
    struct Case {
        const char* batch;
        const char* rows;
    } cases[] = {
        {"SELECT 7 / 2, 7.0 / 2, -7 / 2, 7 % 3", "3,3.5,-3,1"},
        {"DECLARE @a int = 5, @b nvarchar(10) = N'x' SELECT @b + CAST(@a AS nvarchar(10)), @a + 1", "x5,6"},
        {"DECLARE @s varchar(3) SET @s = 'abcdef' SELECT @s, LEN(@s)", "abc,3"},
        {"DECLARE @c nchar(4) = 'ab' SELECT '[' + @c + ']', LEN(@c)", "[ab  ],2"},
        {"DECLARE @i int SET @i = 7.9 SELECT @i", "7"},
        {"SELECT ISNULL(NULL, 3), ISNULL(N'a', N'b'), NULL + 1", "3,a,NULL"},
        {"SELECT CAST(0 AS DATETIME), CAST('12/31/2023 13:45' AS datetime)",
         "1900-01-01 00:00:00.000,2023-12-31 13:45:00.000"},
        {"SELECT DATEPART(weekday, '2024-02-18'), DATEPART(hour, '2024-02-18 07:08:09'), DATEPART(dy, '2024-02-01')",
         "1,7,32"},
        {"SELECT DATEADD(month, 1, '2024-01-31'), DATEADD(day, -1, '2024-03-01')",
         "2024-02-29 00:00:00.000,2024-02-29 00:00:00.000"},
        {"SELECT DATEDIFF(day, '2024-01-01 23:00', '2024-01-02 01:00'), DATEDIFF(month, '2023-12-31', '2024-01-01')",
         "1,1"},
        {"DECLARE @d datetime SET @d = 0 SELECT CASE WHEN @d <> 0 THEN 'set' ELSE 'zero' END", "zero"},
        {"SELECT LTRIM(STR(12)) + '/' + LTRIM(STR(5))", "12/5"},
        // '+' takes the type of higher precedence: a number makes the text a number.
        {"SELECT 1 + '2', '1' + '2', N' 4' + 1.5, '3' + NULL", "3,12,5.5,NULL"},
        {"DECLARE @s varchar(10) = '7', @n int = 1 SELECT @s + @n, @s + '1', @n + @s", "8,71,8"},
        {"SELECT name + N'!', id + '1' FROM APP_Client WHERE id = 2", "alpha!,3"},
        {"SELECT 'x' + 1", "ERR3: Conversion failed when converting the nvarchar value 'x' to data type int."},
        {"SELECT 0x0F & 6, 5 | 2, 6 ^ 3, ~5", "6,7,5,-6"},
        {"SELECT CASE WHEN N'abc' = N'ABC ' THEN 1 ELSE 0 END, "
         "CASE WHEN N'abc' COLLATE Latin1_General_CS_AS = N'ABC' THEN 1 ELSE 0 END",
         "1,0"},
        {"DECLARE @V int = 1 SET @v = @V + 1 SELECT @v", "2"},
        {"SELECT LEN(newid())", "36"},
        {"SELECT CONVERT(varchar(8), CAST('2024-05-06' AS datetime), 112), CONVERT(int, '42')", "20240506,42"},
        {"SELECT SUBSTRING(N'abcdef', 2, 3), LEFT('abc', 2), RIGHT('abc', 2), CHARINDEX('C', 'abc')", "bcd,ab,bc,3"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rows, run(c.batch)) << c.batch;
}

TEST_F(TsqlBatch, ControlFlowVariablesAndCursors) {
    EXPECT_EQ("2,alpha;3,beta", run(R"(
        SET NOCOUNT ON
        DECLARE @id int, @name nvarchar(100), @n int
        SET @n = 0
        DECLARE c CURSOR LOCAL FAST_FORWARD FOR SELECT id, name FROM APP_Client WHERE id > 1 ORDER BY id
        OPEN c
        FETCH NEXT FROM c INTO @id, @name
        WHILE @@FETCH_STATUS = 0
        BEGIN
            SET @n = @n + 1
            IF @n > 5 BREAK
            SELECT @id, @name
            FETCH NEXT FROM c INTO @id, @name
        END
        CLOSE c
        DEALLOCATE c)"));
    EXPECT_EQ("8", run(R"(
        DECLARE @i int = 0, @sum int = 0
        WHILE @i < 5
        BEGIN
            SET @i += 1
            IF @i = 2 CONTINUE
            ELSE IF @i = 5 BREAK
            SET @sum = @sum + @i
        END
        SELECT @sum)"));
}

TEST_F(TsqlBatch, SelectAssignmentKeepsValuesWhenNoRow) {
    EXPECT_EQ("keep,3", run("DECLARE @n nvarchar(20) = N'keep', @c int "
                            "SELECT @n = name FROM APP_Client WHERE id = 99 "
                            "SELECT @c = COUNT(*) FROM APP_Client SELECT @n, @c"));
    EXPECT_EQ("beta", run("DECLARE @n nvarchar(20) SELECT @n = name FROM APP_Client ORDER BY id SELECT @n"));
}

TEST_F(TsqlBatch, ScalarSubqueryWithSeveralRowsIsARuntimeError) {
    std::string r = run("DECLARE @x int SET @x = (SELECT id FROM APP_Client WHERE id > 1) SELECT @x");
    EXPECT_EQ(0u, r.find("ERR3: Subquery returned more than 1 value.")) << r;
    EXPECT_EQ("3", run("DECLARE @x int SET @x = (SELECT id FROM APP_Client WHERE id > 2) SELECT @x"));
    EXPECT_EQ("NULL", run("DECLARE @x int SET @x = (SELECT id FROM APP_Client WHERE id > 9) SELECT @x"));
}

TEST_F(TsqlBatch, TempTablesTableVariablesAndOutput) {
    EXPECT_EQ("2;3", run(R"(
        IF OBJECT_ID('tempdb.dbo.#ids') IS NOT NULL DROP TABLE #ids
        CREATE TABLE #ids (id INT PRIMARY KEY, tag nvarchar(10))
        INSERT INTO #ids (id, tag) SELECT id, name FROM APP_Client WITH (NOLOCK) WHERE id > 1
        DECLARE @changed TABLE (id int)
        UPDATE APP_Client SET status = status | 2 OUTPUT inserted.id INTO @changed WHERE id IN (SELECT id FROM #ids)
        SELECT id FROM @changed ORDER BY id)"));
    // The temporary table belongs to the connection's session: the next
    // batch sees it, and it is gone when the session ends.
    EXPECT_NE("NULL", run("SELECT OBJECT_ID('tempdb..#ids')"));
    tsql::endSession(db.get());
    EXPECT_EQ("NULL", run("SELECT OBJECT_ID('tempdb..#ids')"));
    EXPECT_EQ("2,2;3,3", run("SELECT id, status INTO #s FROM APP_Client WHERE status > 0 "
                             "SELECT id, status FROM #s ORDER BY id"));
    EXPECT_EQ("1", run("SELECT name INTO #n FROM APP_Client SELECT COUNT(*) FROM #n WHERE name = 'HUB'"));
}

TEST_F(TsqlBatch, MergeInsertsUnmatchedAndUpdatesMatched) {
    db.exec("CREATE TABLE APP_ClientProp (componentNameId INTEGER, attrName TEXT COLLATE KRNOCASE, "
            "attrVal TEXT COLLATE KRNOCASE, modified INTEGER)");
    db.exec("INSERT INTO APP_ClientProp VALUES (2, 'p', 'old', 0)");
    std::string batch = R"(
        MERGE APP_ClientProp AS t
        USING (SELECT DISTINCT id FROM APP_Client WHERE id > 1) AS s
        ON t.componentNameId = s.id AND t.attrName = N'P' AND t.modified = 0
        WHEN MATCHED THEN UPDATE SET t.attrVal = N'new'
        WHEN NOT MATCHED THEN INSERT (componentNameId, attrName, attrVal, modified) VALUES (s.id, N'p', N'ins', 0);
        SELECT @@ROWCOUNT)";
    EXPECT_EQ("2", run(batch));
    EXPECT_EQ("2,new;3,ins", run("SELECT componentNameId, attrVal FROM APP_ClientProp ORDER BY 1"));
}

// A MERGE that only inserts: the match of every source row is decided
// before the first insert (a source row matching a row the same MERGE
// inserts is inserted too), duplicates in the source are each inserted, the
// extra condition compares with the source columns' own collation (case-blind
// here), @@ROWCOUNT counts the inserts, and a table variable can be the target.
TEST_F(TsqlBatch, MergeThatOnlyInsertsDecidesEveryMatchBeforeItsFirstInsert) {
    db.exec("CREATE TABLE APP_Seen (clientId INTEGER, tag TEXT COLLATE KRNOCASE)");
    db.exec("INSERT INTO APP_Seen VALUES (1, 'x')");
    struct Case {
        const char* batch;
        const char* rows;
    } cases[] = {
        {"MERGE INTO APP_Seen AS t USING (SELECT clientId FROM APP_Platform) AS s ON t.clientId = s.clientId"
         " WHEN NOT MATCHED THEN INSERT (clientId, tag) VALUES (s.clientId, N'new');"
         " SELECT @@ROWCOUNT SELECT clientId, tag FROM APP_Seen ORDER BY clientId, tag",
         "2;1,x;2,new;3,new"},
        {"MERGE APP_Seen t USING (SELECT 5 AS id UNION ALL SELECT 5) s ON t.clientId = s.id"
         " WHEN NOT MATCHED BY TARGET THEN INSERT (clientId, tag) VALUES (s.id, N'dup');"
         " SELECT COUNT(*) FROM APP_Seen WHERE clientId = 5",
         "2"},
        {"MERGE APP_Seen AS t USING APP_Client AS s ON t.clientId = s.id + 10"
         " WHEN NOT MATCHED AND s.name <> N'HUB' THEN INSERT (clientId, tag) VALUES (s.id + 10, s.name);"
         " SELECT @@ROWCOUNT SELECT clientId, tag FROM APP_Seen WHERE clientId > 10 ORDER BY clientId",
         "2;12,alpha;13,beta"},
        {"DECLARE @t TABLE (id int) INSERT INTO @t VALUES (2)"
         " MERGE @t AS t USING (SELECT id FROM APP_Client) AS s ON t.id = s.id"
         " WHEN NOT MATCHED THEN INSERT (id) VALUES (s.id);"
         " SELECT id FROM @t ORDER BY id",
         "1;2;3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.batch);
        EXPECT_EQ(c.rows, run(c.batch));
    }
}

// A MERGE with MATCHED actions compares the source columns with their own
// collation in every clause (the ON condition, the extra conditions of
// MATCHED and NOT MATCHED), whatever the source is: a table, a subquery, a
// table variable or a #temp table. The source rows differ from the target
// rows only by case; a source column declared case-sensitive keeps
// comparing case.
TEST_F(TsqlBatch, MergeWithMatchedActionsComparesWithTheSourceColumnsCollation) {
    db.exec("CREATE TABLE APP_Named (name TEXT COLLATE KRNOCASE, tag TEXT COLLATE KRNOCASE, hits INTEGER)");
    struct Case {
        const char* batch;
        const char* rows;  // @@ROWCOUNT, then the target's rows
    } cases[] = {
        {"MERGE APP_Named AS t USING APP_Client AS s ON t.name = s.name"
         " WHEN MATCHED AND s.name = N'HUB' THEN UPDATE SET t.tag = s.name, t.hits = t.hits + 1"
         " WHEN NOT MATCHED AND s.name <> N'BETA' THEN INSERT (name, tag, hits) VALUES (s.name, N'new', 0);",
         "1;ALPHA,x,0;HUB,hub,1"},
        {"MERGE APP_Named AS t USING APP_Client AS s ON s.name = t.name"
         " WHEN MATCHED THEN DELETE"
         " WHEN NOT MATCHED THEN INSERT (name, tag, hits) VALUES (s.name, N'new', 0);",
         "3;beta,new,0"},
        {"MERGE INTO APP_Named t USING (SELECT id, name FROM APP_Client WHERE id < 3) s ON s.name = t.name"
         " WHEN MATCHED AND s.name IN (N'Alpha') THEN UPDATE SET t.hits = s.id;",
         "1;ALPHA,x,2;HUB,x,0"},
        {"DECLARE @s TABLE (name nvarchar(20), n int) INSERT INTO @s VALUES (N'Hub', 4), (N'Gamma', 5)"
         " MERGE APP_Named AS t USING @s AS s ON s.name = t.name"
         " WHEN MATCHED AND s.name = N'hub' THEN UPDATE SET t.hits = s.n"
         " WHEN NOT MATCHED AND s.name = N'GAMMA' THEN INSERT (name, tag, hits) VALUES (s.name, N'new', s.n);",
         "2;ALPHA,x,0;Gamma,new,5;HUB,x,4"},
        {"CREATE TABLE #src (name nvarchar(20)) INSERT INTO #src VALUES (N'alpha'), (N'Delta')"
         " MERGE APP_Named AS t USING #src AS s ON s.name = t.name"
         " WHEN MATCHED AND s.name LIKE N'ALP%' THEN DELETE"
         " WHEN NOT MATCHED AND s.name BETWEEN N'DA' AND N'DZ' THEN INSERT (name, tag, hits) VALUES (s.name, N'new', 1);",
         "2;Delta,new,1;HUB,x,0"},
        // Declared case-sensitive: 'HUB' differs from N'hub', 'Gamma' from N'gamma'.
        {"DECLARE @s TABLE (name nvarchar(20) COLLATE Latin1_General_CS_AS) INSERT INTO @s VALUES (N'HUB'), (N'Alpha'),"
         " (N'Gamma')"
         " MERGE APP_Named AS t USING @s AS s ON t.name = s.name"
         " WHEN MATCHED AND s.name <> N'hub' THEN UPDATE SET t.hits = 9"
         " WHEN NOT MATCHED AND s.name = N'gamma' THEN INSERT (name, tag, hits) VALUES (s.name, N'new', 0);",
         // The server will not compare two columns of different declared
         // collations (the embedded engine takes the left one's) and says so;
         // its words end with the step it was planning (hashing, comparison).
         testdb::onServer() ? "ERR2: could not determine which collation to use for string "
                            : "2;ALPHA,x,9;HUB,x,9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.batch);
        db.exec("DELETE FROM APP_Named");
        db.exec("INSERT INTO APP_Named VALUES ('HUB', 'x', 0), ('ALPHA', 'x', 0)");
        const std::string got =
            run(std::string(c.batch) + " SELECT @@ROWCOUNT SELECT name, tag, hits FROM APP_Named ORDER BY name");
        if (std::string(c.rows).rfind("ERR", 0) == 0)
            EXPECT_EQ(0u, got.rfind(c.rows, 0)) << got;
        else
            EXPECT_EQ(c.rows, got);
    }
}

// With two MATCHED clauses each matched target row takes the first clause
// whose condition holds on the rows as they were before the MERGE changed
// anything, and is changed by that clause only: an UPDATE never hands its row
// to a later DELETE (not even when it makes that clause's condition or the ON
// condition true), and @@ROWCOUNT counts each changed row once.
TEST_F(TsqlBatch, MergeWithMatchedActionsAppliesOneClausePerMatchedRow) {
    db.exec("CREATE TABLE APP_Tally (id INTEGER, name TEXT COLLATE KRNOCASE, n INTEGER)");
    struct Case {
        const char* batch;
        const char* rows;  // @@ROWCOUNT, then the target's rows
        const char* tail = " SELECT @@ROWCOUNT SELECT id, name, n FROM APP_Tally ORDER BY id";
    } cases[] = {
        // UPDATE, then an unconditional DELETE: only the other row is deleted.
        {"MERGE APP_Tally AS t USING (SELECT id FROM APP_Client WHERE id < 3) AS s ON t.id = s.id"
         " WHEN MATCHED AND s.id = 1 THEN UPDATE SET t.n = t.n + 1"
         " WHEN MATCHED THEN DELETE;",
         "2;1,hub,1;3,beta,5"},
        // DELETE first, then UPDATE, beside an insert of the unmatched source row.
        {"MERGE APP_Tally AS t USING (SELECT id, name, status FROM APP_Client UNION ALL SELECT 4, N'delta', 0) AS s"
         " ON t.id = s.id"
         " WHEN MATCHED AND s.status = 1 THEN DELETE"
         " WHEN MATCHED THEN UPDATE SET t.n = t.n + 10"
         " WHEN NOT MATCHED THEN INSERT (id, name, n) VALUES (s.id, s.name, 0);",
         "4;1,hub,10;2,alpha,10;4,delta,0"},
        // Both conditions hold for rows 1 and 2: the first clause wins; row 3
        // meets neither and is left alone.
        {"MERGE APP_Tally AS t USING APP_Client AS s ON t.id = s.id"
         " WHEN MATCHED AND t.n = 0 THEN UPDATE SET t.n = 7"
         " WHEN MATCHED AND s.id <= 2 THEN DELETE;",
         "2;1,hub,7;2,alpha,7;3,beta,5"},
        {"MERGE APP_Tally AS t USING APP_Client AS s ON t.id = s.id"
         " WHEN MATCHED AND s.name = N'ALPHA' THEN DELETE"
         " WHEN MATCHED AND s.id >= 2 THEN UPDATE SET t.n = 1;",
         "2;1,hub,0;3,beta,1"},
        // The UPDATE makes the later clause's condition true: decided before, so no delete.
        {"MERGE APP_Tally AS t USING APP_Client AS s ON t.id = s.id"
         " WHEN MATCHED AND t.n = 0 THEN UPDATE SET t.n = 5"
         " WHEN MATCHED AND t.n = 5 THEN DELETE;",
         "3;1,hub,5;2,alpha,5"},
        // The UPDATE makes the later clause's condition false for its own row;
        // the other row meeting it is deleted.
        {"MERGE APP_Tally AS t USING APP_Client AS s ON t.id = s.id"
         " WHEN MATCHED AND s.id = 1 THEN UPDATE SET t.n = 3"
         " WHEN MATCHED AND t.n < 3 THEN DELETE;",
         "2;1,hub,3;3,beta,5"},
        // The UPDATE moves its row onto another source row's key: that source
        // row's target row is deleted, the moved row is kept.
        {"MERGE APP_Tally AS t USING (SELECT id FROM APP_Client WHERE id < 3) AS s ON t.id = s.id"
         " WHEN MATCHED AND s.id = 1 THEN UPDATE SET t.id = 2"
         " WHEN MATCHED THEN DELETE;",
         "2;2,hub,0;3,beta,5"},
        // A table variable as the target.
        {"DECLARE @t TABLE (id int, n int) INSERT INTO @t VALUES (1, 0), (2, 0)"
         " MERGE @t AS t USING APP_Client AS s ON t.id = s.id"
         " WHEN MATCHED AND s.id = 2 THEN UPDATE SET t.n = 1"
         " WHEN MATCHED THEN DELETE;",
         "2;2,1", " SELECT @@ROWCOUNT SELECT id, n FROM @t ORDER BY id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.batch);
        db.exec("DELETE FROM APP_Tally");
        db.exec("INSERT INTO APP_Tally VALUES (1, 'hub', 0), (2, 'alpha', 0), (3, 'beta', 5)");
        EXPECT_EQ(c.rows, run(std::string(c.batch) + c.tail));
    }
}

// A target row matched by several source rows: only the pairs whose clause
// condition holds act, and the row is refused (before anything changes) when
// two of them would change it, as the server refuses it; an update takes its
// values from the one source row that chose its clause.
TEST_F(TsqlBatch, MergeChangesATargetRowForOneSourceRowOnly) {
    db.exec("CREATE TABLE APP_Tally (id INTEGER, name TEXT COLLATE KRNOCASE, n INTEGER)");
    const char* refused =
        "ERR3: The MERGE statement attempted to UPDATE or DELETE the same row more than once. This happens when a "
        "target row matches more than one source row. A MERGE statement cannot UPDATE/DELETE the same row of the "
        "target table multiple times. Refine the ON clause to ensure a target row matches at most one source row, "
        "or use the GROUP BY clause to group the source rows.";
    const std::string after = "1,hub,0;2,alpha,0;3,beta,5";
    struct Case {
        const char* batch;
        std::string rows;  // @@ROWCOUNT, then the target's rows; or the error
    } cases[] = {
        // Two source rows for row 1, only one meets the clause: its values.
        {"MERGE APP_Tally AS t USING (SELECT 1 AS id, 7 AS v UNION ALL SELECT 1, 9) AS s ON t.id = s.id"
         " WHEN MATCHED AND s.v > 8 THEN UPDATE SET t.n = s.v;",
         "1;1,hub,9;2,alpha,0;3,beta,5"},
        // The pair meeting no clause comes first: the other pair still acts.
        {"MERGE APP_Tally AS t USING (SELECT 1 AS id, 0 AS v UNION ALL SELECT 1, 1) AS s ON t.id = s.id"
         " WHEN MATCHED AND s.v = 1 THEN DELETE;",
         "1;2,alpha,0;3,beta,5"},
        // Neither pair meets a clause: nothing changes, nothing is refused.
        {"MERGE APP_Tally AS t USING (SELECT 1 AS id, 0 AS v UNION ALL SELECT 1, 1) AS s ON t.id = s.id"
         " WHEN MATCHED AND s.v > 5 THEN UPDATE SET t.n = s.v;",
         "0;" + after},
        // Two pairs would change row 1: refused, and row 2's update is not made either.
        {"MERGE APP_Tally AS t USING (SELECT 1 AS id, 7 AS v UNION ALL SELECT 1, 9 UNION ALL SELECT 2, 4) AS s"
         " ON t.id = s.id WHEN MATCHED THEN UPDATE SET t.n = s.v;",
         refused},
        {"MERGE APP_Tally AS t USING (SELECT 1 AS id, 7 AS v UNION ALL SELECT 1, 9) AS s ON t.id = s.id"
         " WHEN MATCHED AND s.v = 7 THEN UPDATE SET t.n = s.v WHEN MATCHED THEN DELETE;",
         refused},
        // Every source row matching every target row.
        {"MERGE APP_Tally AS t USING APP_Client AS s ON 1 = 1 WHEN MATCHED THEN DELETE;", refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.batch);
        db.exec("DELETE FROM APP_Tally");
        db.exec("INSERT INTO APP_Tally VALUES (1, 'hub', 0), (2, 'alpha', 0), (3, 'beta', 5)");
        EXPECT_EQ(c.rows, run(std::string(c.batch) + " SELECT @@ROWCOUNT SELECT id, name, n FROM APP_Tally ORDER BY id"));
        if (c.rows == refused) {
            EXPECT_EQ(after, run("SELECT id, name, n FROM APP_Tally ORDER BY id"));
        }
    }
}

// A MERGE takes one clause per action, and of two MATCHED clauses the first
// has a condition: other lists are refused before any row changes.
TEST_F(TsqlBatch, MergeClauseListsBeyondOnePerActionAreRefused) {
    db.exec("CREATE TABLE APP_Tally (id INTEGER, name TEXT COLLATE KRNOCASE, n INTEGER)");
    db.exec("INSERT INTO APP_Tally VALUES (1, 'hub', 0), (2, 'alpha', 0)");
    const std::string head = "MERGE APP_Tally AS t USING (SELECT 1 AS id, 5 AS v UNION ALL SELECT 7, 6) AS s ON t.id = s.id";
    const struct {
        const char* clauses;
        const char* error;
    } cases[] = {
        {" WHEN NOT MATCHED AND s.v = 6 THEN INSERT (id, n) VALUES (s.id, s.v)"
         " WHEN NOT MATCHED THEN INSERT (id, n) VALUES (s.id, 0);",
         "ERR1: A MERGE statement takes at most one WHEN NOT MATCHED clause."},
        {" WHEN MATCHED AND s.v = 5 THEN UPDATE SET t.n = 1 WHEN MATCHED THEN UPDATE SET t.n = 2;",
         "ERR1: A MERGE statement takes at most one WHEN MATCHED ... THEN UPDATE clause."},
        {" WHEN MATCHED AND s.v = 5 THEN DELETE WHEN MATCHED AND s.v = 6 THEN DELETE;",
         "ERR1: A MERGE statement takes at most one WHEN MATCHED ... THEN DELETE clause."},
        {" WHEN MATCHED THEN UPDATE SET t.n = 1 WHEN MATCHED AND s.v = 5 THEN DELETE;",
         "ERR1: The first of two WHEN MATCHED clauses of a MERGE statement must have an AND condition."},
        {" WHEN MATCHED AND s.v = 5 THEN UPDATE SET t.n = 1 WHEN MATCHED THEN DELETE"
         " WHEN MATCHED AND s.v = 6 THEN DELETE;",
         "ERR1: A MERGE statement takes at most one WHEN MATCHED ... THEN DELETE clause."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clauses);
        EXPECT_EQ(c.error, run(head + c.clauses));
        EXPECT_EQ("1,hub,0;2,alpha,0", run("SELECT id, name, n FROM APP_Tally ORDER BY id"));
    }
    // One clause of each kind, the first MATCHED one conditional, still runs.
    EXPECT_EQ("2;2,alpha,0;7,NULL,6",
              run(head + " WHEN MATCHED AND s.v = 5 THEN DELETE WHEN MATCHED THEN UPDATE SET t.n = 9"
                         " WHEN NOT MATCHED THEN INSERT (id, n) VALUES (s.id, s.v); SELECT @@ROWCOUNT"
                         " SELECT id, name, n FROM APP_Tally ORDER BY id"));
}

// Batches that differ only in the whole-number constants their SETs assign
// (as a binding formats its values) share one compiled program; each run
// still answers for its own constants, also in loops, at the limits of the
// variable's type, and where a procedure body keeps its text.
TEST_F(TsqlBatch, BatchesDifferingOnlyInSetConstantsEachAnswerForTheirOwn) {
    struct Case {
        const char* batch;  // "%s" stands for the constant
        std::vector<std::pair<const char*, const char*>> runs;  // constant, rows
    } cases[] = {
        {"SET NOCOUNT ON\nDECLARE @id int\nSET @id = %s\nSELECT name FROM APP_Client WHERE id = @id\nSELECT @id * 2",
         {{"1", "hub;2"}, {"3", "beta;6"}, {"-3", "-6"}, {"0", "0"}}},
        {"DECLARE @n int, @t bigint\nSET @t = 0\nSET @n = %s\nWHILE @n > 0\nBEGIN\n SET @t = @t + @n\n"
         " SET @n = @n - 1\nEND\nSELECT @t",
         {{"3", "6"}, {"100", "5050"}, {"-1", "0"}}},
        {"DECLARE @i int\nSET @i = %s;\nSELECT @i",
         {{"2147483647", "2147483647"},
          {"2147483648", "ERR3: Arithmetic overflow error converting expression to data type int."},
          {"-2147483648", "-2147483648"}}},
        {"DECLARE @b bigint\nSET @b = %s\nSELECT @b",
         {{"9223372036854775807", "9223372036854775807"}, {"-9223372036854775808", "-9223372036854775808"}, {"7", "7"}}},
        {"DECLARE @v nvarchar(10)\nSET @v = %s\nSELECT @v + N'!'", {{"12", "12!"}, {"007", "7!"}}},
        {"DECLARE @r float\nSET @r = %s\nSELECT @r * 2", {{"1.5", "3"}, {"2", "4"}, {"2.25", "4.5"}}},
        {"SET @undeclared = %s", {{"1", "ERR3: Must declare the scalar variable \"@undeclared\"."}}},
        {"UPDATE APP_Client SET @x = %s\nSELECT 1",
         {{"1", "ERR1: Assigning a variable inside an UPDATE set list is not supported."}}},
        // Texts that look like such a SET where it is none, or where it is
        // more than a number: each run answers with its own text.
        {"DECLARE @x int\nSET @x = 4\nSELECT N'SET @y = %s;'", {{"1", "SET @y = 1;"}, {"2", "SET @y = 2;"}}},
        {"DECLARE @x int\n/* SET @x = %s\n*/ SET @x = 4\nSELECT @x", {{"1", "4"}, {"2", "4"}}},
        {"DECLARE @x int\nSET @x = %s + 1\nSELECT @x", {{"1", "2"}, {"5", "6"}}},
        {"DECLARE @x int\nSET @x = %s\n-- SET @x = 9\nSELECT @x", {{"1", "1"}, {"3", "3"}}},
    };
    for (const auto& c : cases) {
        for (const auto& r : c.runs) {
            std::string batch = c.batch;
            batch.replace(batch.find("%s"), 2, r.first);
            SCOPED_TRACE(batch);
            EXPECT_EQ(r.second, run(batch));
        }
    }
    // A procedure created by a batch keeps the body as that batch wrote it.
    for (const char* n : {"5", "6"}) {
        SCOPED_TRACE(n);
        EXPECT_EQ("", run(std::string("CREATE PROCEDURE AppLiteral AS\nDECLARE @x int\nSET @x = ") + n + "\nSELECT @x"));
        EXPECT_EQ(n, run("EXEC AppLiteral"));
    }
}

TEST_F(TsqlBatch, DeleteThroughAnAliasAndJoin) {
    EXPECT_EQ("1", run("DELETE c FROM APP_Client AS c LEFT OUTER JOIN APP_Platform p ON p.clientId = c.id AND "
                       "p.platformType = 3 WHERE p.clientId IS NULL SELECT @@ROWCOUNT"));
    EXPECT_EQ("1,2", run("SELECT id FROM APP_Client ORDER BY id").replace(1, 1, ","));
}

TEST_F(TsqlBatch, ProcedureBodyWithVariablesBranchesAndLoops) {
    tsql::defineProcedure(db.get(), "AppCountUp", "@upTo int, @label nvarchar(20) = N'n', @total int OUTPUT",
                          R"(
        DECLARE @i int = 1
        SET @total = 0
        IF @upTo < 0
        BEGIN
            SELECT @label + N': negative'
            RETURN 1
        END
        WHILE @i <= @upTo
        BEGIN
            SET @total = @total + @i
            SET @i = @i + 1
        END
        SELECT @label + N'=' + CAST(@total AS nvarchar(10))
        RETURN 0)");
    EXPECT_EQ("n=6", run("EXEC AppCountUp 3"));
    EXPECT_EQ("s: negative;1", run("DECLARE @rc int, @t int EXEC @rc = AppCountUp @upTo = -1, @label = N's', "
                                   "@total = @t OUTPUT SELECT @rc"));
    EXPECT_EQ("x=10;10", run("DECLARE @t int EXEC dbo.AppCountUp 4, N'x', @total = @t OUTPUT SELECT @t"));
    EXPECT_EQ("n=3;1", run("DECLARE @r TABLE (v nvarchar(20)) INSERT INTO @r EXEC AppCountUp 2 "
                           "SELECT v FROM @r SELECT COUNT(*) FROM @r"));
}

// Each level of a procedure calling itself has its own parameters and
// variables: the outer level reads its own after the inner one returns, a
// failure deep down leaves nothing behind for the next call.
TEST_F(TsqlBatch, AProcedureCallingItselfKeepsEachLevelsVariables) {
    tsql::defineProcedure(db.get(), "AppTrail", "@n int, @trail nvarchar(200) OUTPUT",
                          R"(
        DECLARE @next int, @below nvarchar(200)
        SET @below = N''
        IF @n > 0
        BEGIN
            SET @next = @n - 1
            EXEC AppTrail @next, @trail = @below OUTPUT
        END
        SET @trail = CAST(@n AS nvarchar(10)) + N'(' + @below + N')'
        RETURN @n)");
    struct Case {
        const char* batch;
        const char* result;
    } cases[] = {
        {"DECLARE @t nvarchar(200), @rc int EXEC @rc = AppTrail 3, @trail = @t OUTPUT SELECT @t, @rc", "3(2(1(0()))),3"},
        {"DECLARE @t nvarchar(200), @rc int EXEC @rc = AppTrail 0, @trail = @t OUTPUT SELECT @t, @rc", "0(),0"},
        {"DECLARE @t nvarchar(200) EXEC AppTrail 40, @trail = @t OUTPUT SELECT @t",
         "ERR3: Maximum stored procedure nesting level exceeded (limit 32)."},
        {"DECLARE @t nvarchar(200), @rc int EXEC @rc = AppTrail 2, @trail = @t OUTPUT SELECT @t, @rc", "2(1(0())),2"},
        {"DECLARE @t nvarchar(200) EXEC AppTrail @n = 1, @trail = @t OUTPUT SELECT @t", "1(0())"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, run(c.batch)) << c.batch;
}

TEST_F(TsqlBatch, ThrowEndsTheBatchWithItsMessageAndKeepsEarlierWork) {
    struct Case {
        const char* batch;
        const char* result;
    } cases[] = {
        {"UPDATE APP_Client SET status = 9 WHERE id = 1 "
         "IF EXISTS (SELECT 1 FROM APP_Client WHERE id = 1) THROW 50001, N'client ' + CAST(1 AS nvarchar(5)) + N' is taken', 1 "
         "SELECT 1",
         "ERR3: client 1 is taken"},
        {"IF 1 = 0 THROW 50000, N'never', 1 SELECT 2", "2"},
        {"THROW 49999, N'low', 1", "ERR3: Error number in the THROW statement is outside the valid range."},
        {"THROW", "ERR1: To rethrow an error, a THROW statement must be used inside a CATCH block."},
        {"THROW 50000, N'two arguments'", "ERR1: Incorrect syntax near 'THROW'."},
    };
    for (const auto& c : cases) {
        std::string r = run(c.batch);
        EXPECT_EQ(0u, r.find(c.result)) << c.batch << "\n" << r;
    }
    // Work done before the THROW stays, as on the server without XACT_ABORT.
    EXPECT_EQ("9", run("SELECT status FROM APP_Client WHERE id = 1"));
}

TEST_F(TsqlBatch, UnsupportedStatementsFailClearly) {
    struct Case {
        const char* batch;
        const char* error;
    } cases[] = {
        {"GRANT SELECT ON APP_Client TO someone", "ERR1: The statement 'GRANT' is not supported"},
        {"EXEC ('SELECT 1')", "ERR1: EXEC of a dynamic SQL string is not supported."},
        {"SET ROWCOUNT 5", "ERR1: SET ROWCOUNT is not supported."},
        {"BEGIN TRY SELECT 1 END TRY", "ERR1: Incorrect syntax"},
        {"RAISERROR(50001, 16, 1)", "ERR1: RAISERROR with a message number is not supported"},
        {"BEGIN TRAN @name", "ERR1: A transaction or savepoint name held in a variable is not supported."},
        {"SELECT @undeclared", "ERR3: Must declare the scalar variable \"@undeclared\"."},
        {"SELECT nosuchcol FROM APP_Client", "ERR2: Invalid column name 'nosuchcol'."},
        {"SELECT id FROM APP_Client WHERE id IN ()", "ERR1: Incorrect syntax near ')'."},
    };
    for (const auto& c : cases) {
        std::string r = run(c.batch);
        EXPECT_EQ(0u, r.find(c.error)) << c.batch << "\n" << r;
    }
}

}  // namespace

namespace {

// Loops whose counters and conditions are whole-number arithmetic (worked
// out without a statement where the values allow) give the server's answers,
// also where they meet NULL, a value beyond the variable's type, the layer's
// own counters or several cursors.
TEST_F(TsqlBatch, LoopsOfCountersAndCursorsGiveTheServersAnswers) {
    struct Case {
        const char* batch;
        const char* rows;
    } cases[] = {
        {"DECLARE @i int = 0, @t bigint = 2147483640 WHILE @i < 10 BEGIN SET @i = @i + 1 SET @t = @t + @i END "
         "SELECT @i, @t",
         "10,2147483695"},
        // An overflow ends its statement alone: the loop goes on, the
        // variable as the last SET that worked left it.
        {"DECLARE @i int = 2147483640, @n int = 0 WHILE @n < 20 BEGIN SET @n = @n + 1 SET @i = @i + 1 END "
         "SELECT @n, @i",
         "ERR3: Arithmetic overflow error converting expression to data type int."},
        {"DECLARE @i int, @n int = 0 WHILE @n < 3 BEGIN SET @n = @n + 1 SET @i = @i + 1 END SELECT @n, @i", "3,NULL"},
        {"DECLARE @s nvarchar(10) = N'7', @n int = 0 SET @n = @n + @s SET @s = @n * 2 SELECT @n, @s", "7,14"},
        {"SET @x = 1", "ERR3: Must declare the scalar variable \"@x\"."},
        {"DECLARE @n int = 0 SET @n = @n + @y", "ERR3: Must declare the scalar variable \"@y\"."},
        {"DECLARE @k int = 0 UPDATE APP_Client SET status = status WHERE id < 3 "
         "WHILE @@ROWCOUNT > 0 BEGIN SET @k = @k + 1 IF @k = 5 BREAK END SELECT @k",
         "5"},
        {"DECLARE @a int, @b int, @s int = 0, @r int = 0 "
         "DECLARE x CURSOR FOR SELECT id FROM APP_Client ORDER BY id "
         "DECLARE y CURSOR FOR SELECT id FROM APP_Client ORDER BY id DESC "
         "OPEN x OPEN y FETCH NEXT FROM x INTO @a FETCH NEXT FROM y INTO @b "
         "WHILE @@FETCH_STATUS = 0 BEGIN SET @s = @s * 10 + @a SET @r = @r * 10 + @b "
         "FETCH NEXT FROM x INTO @a FETCH NEXT FROM y INTO @b END "
         "CLOSE x CLOSE y DEALLOCATE x DEALLOCATE y SELECT @s, @r",
         "123,321"},
        {"DECLARE @k int = 0, @id int, @sum int = 0 WHILE @k < 3 BEGIN SET @k = @k + 1 "
         "DECLARE c CURSOR FOR SELECT id FROM APP_Client WHERE id <= @k OPEN c FETCH NEXT FROM c INTO @id "
         "WHILE @@FETCH_STATUS = 0 BEGIN SET @sum = @sum + @id FETCH NEXT FROM c INTO @id END "
         "CLOSE c DEALLOCATE c END SELECT @sum",
         "10"},
        {"DECLARE @id int, @name nvarchar(3) DECLARE c CURSOR FOR SELECT id, name FROM APP_Client WHERE id > 1 ORDER BY id "
         "OPEN c FETCH NEXT FROM c INTO @id, @name WHILE @@FETCH_STATUS = 0 BEGIN "
         "UPDATE APP_Client SET status = status + @id WHERE id = 3 SELECT @id, @name "
         "FETCH NEXT FROM c INTO @id, @name END CLOSE c DEALLOCATE c SELECT status FROM APP_Client WHERE id = 3",
         "2,alp;3,bet;6"},
        {"DECLARE @id int DECLARE c CURSOR FOR SELECT id FROM APP_Client OPEN c DEALLOCATE c FETCH NEXT FROM c INTO @id",
         "ERR3: A cursor with the name 'c' does not exist."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.batch);
        EXPECT_EQ(c.rows, run(c.batch));
    }
}

}  // namespace

namespace {

// A text that grows at its end, piece by piece (SET @out = @out + ...),
// answers as the server does: cut to its variable's length, NULL once a piece
// is NULL, read twice where the variable is named twice.
TEST_F(TsqlBatch, TextsGrownAtTheirEndGiveTheServersAnswers) {
    struct Case {
        const char* batch;
        const char* rows;
    } cases[] = {
        {"DECLARE @o nvarchar(max) = N'<r>', @i int = 0 WHILE @i < 3 BEGIN SET @i = @i + 1 "
         "SET @o = @o + N'<i n=\"' + CAST(@i AS nvarchar(12)) + N'\"/>' END SELECT @o + N'</r>'",
         "<r><i n=\"1\"/><i n=\"2\"/><i n=\"3\"/></r>"},
        {"DECLARE @o nvarchar(5) = N'abc' SET @o = @o + N'defg' SELECT @o", "abcde"},
        {"DECLARE @o varchar(10) = 'x', @i int = 12 SET @o = @o + CAST(@i AS varchar(10)) + 'y' SELECT @o", "x12y"},
        {"DECLARE @o nvarchar(20) = N'abc', @n nvarchar(5) SET @o = @o + @n SELECT ISNULL(@o, N'none')", "none"},
        {"DECLARE @o nvarchar(20) SET @o = @o + N'x' SELECT ISNULL(@o, N'none')", "none"},
        {"DECLARE @o nvarchar(20) = N'ab' SET @o = @o + @o SELECT @o", "abab"},
        {"DECLARE @o nvarchar(20) = N'a', @n nvarchar(20) = N'<&>' "
         "SET @o = @o + REPLACE(REPLACE(@n, N'&', N'&amp;'), N'<', N'&lt;') SELECT @o",
         "a&lt;&amp;>"},
        {"DECLARE @c char(5) = 'ab' SET @c = @c + 'c' SELECT @c + '|'", "ab   |"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.batch);
        EXPECT_EQ(c.rows, run(c.batch));
    }
}

}  // namespace
