// Batches whose meaning is the server's documented one: data changes with
// FROM and OUTPUT, identity columns, table variables and #temp tables,
// functions stored in the database, common table expressions and errors in
// the server's terms. Each case is an input batch and the rows (or the error)
// the server gives.
#include "TsqlTestUtil.h"

#include <gtest/gtest.h>

namespace {

using tsqltest::Db;
using tsqltest::rowsText;

struct Case {
    const char* batch;
    const char* expected;  // rows as rowsText prints them, or "ERR<code>: <start of message>"
};

class TsqlServer : public ::testing::Test {
protected:
    void SetUp() override {
        tsql::ensureProcedureCatalog(db.get());
        db.exec("CREATE TABLE t1 (a INTEGER)");
        db.exec("INSERT INTO t1 VALUES (1), (2), (3)");
        db.exec("CREATE TABLE tbl (fname TEXT COLLATE KRNOCASE, lname TEXT COLLATE KRNOCASE)");
        db.exec("INSERT INTO tbl VALUES ('ann', 'a'), ('bob', 'b'), ('cid', 'c')");
        db.exec("CREATE TABLE tbl2 (lname TEXT COLLATE KRNOCASE)");
        db.exec("INSERT INTO tbl2 VALUES ('b'), ('c')");
    }

    std::string run(const std::string& batch) {
        tsql::ResultSet rs;
        std::string err;
        int rc = tsql::runBatch(db.get(), batch, {}, rs, err);
        if (rc) return "ERR" + std::to_string(rc) + ": " + err;
        return rowsText(rs);
    }

    // Runs each case on a fresh copy of the fixture tables (the #temp tables
    // of the session are ended between cases).
    void check(const Case* cases, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            db.exec("BEGIN");
            std::string r = run(cases[i].batch);
            db.exec("ROLLBACK");
            tsql::endSession(db.get());
            std::string want = cases[i].expected;
            if (want.compare(0, 3, "ERR") == 0)
                EXPECT_EQ(0u, r.find(want)) << cases[i].batch << "\n got: " << r;
            else
                EXPECT_EQ(want, r) << cases[i].batch;
        }
    }

    Db db{tsqltest::OnFile};
};

TEST_F(TsqlServer, DataChangesWithFromAndOutput) {
    const Case cases[] = {
        // deleted. in UPDATE ... OUTPUT is the old value, inserted. the new.
        {"UPDATE t1 SET a = 20 OUTPUT deleted.a, inserted.a WHERE a > 1", "2,20;3,20"},
        {"UPDATE t1 SET a = a * 10 OUTPUT inserted.a - deleted.a AS grew WHERE a = 3", "27"},
        {"DECLARE @tv TABLE (old int, new int) "
         "UPDATE t1 SET a = a * 10 OUTPUT deleted.a, inserted.a INTO @tv WHERE a >= 2 "
         "SELECT old, new FROM @tv ORDER BY old",
         "2,20;3,30"},
        {"UPDATE t1 SET a = 0 OUTPUT deleted.a WHERE a > 5", ""},
        // The target named again in FROM under an alias, in a self-join and
        // next to a derived table.
        {"UPDATE tbl SET fname = 'x' FROM tbl t1 JOIN tbl2 t2 ON t1.lname = t2.lname WHERE t2.lname = 'b' "
         "SELECT fname FROM tbl ORDER BY lname",
         "ann;x;cid"},
        {"UPDATE tbl SET fname = t2.lname FROM tbl JOIN tbl t2 ON t2.lname = 'c' WHERE tbl.lname = 'a' "
         "SELECT fname FROM tbl ORDER BY lname",
         "c;bob;cid"},
        {"UPDATE t1 SET a = d.a + 100 FROM t1 JOIN (SELECT a FROM t1 WHERE a > 1) d ON d.a = t1.a "
         "SELECT a FROM t1 ORDER BY a",
         "1;102;103"},
        {"UPDATE x SET fname = UPPER(x.fname) OUTPUT deleted.fname, inserted.fname FROM tbl AS x "
         "WHERE x.lname = 'c'",
         "cid,CID"},
        // DELETE target OUTPUT ... FROM ...
        {"DELETE t1 OUTPUT deleted.a FROM t1 WHERE a = 2", "2"},
        {"DELETE x OUTPUT deleted.a FROM t1 x JOIN tbl2 ON x.a = 3 WHERE tbl2.lname = 'c' SELECT COUNT(*) FROM t1",
         "3;2"},
        {"DELETE FROM t1 OUTPUT deleted.a WHERE a < 3", "1;2"},
        // FETCH without INTO returns the row.
        {"DECLARE c CURSOR FOR SELECT a, a * 2 AS d FROM t1 ORDER BY a "
         "OPEN c FETCH NEXT FROM c FETCH NEXT FROM c CLOSE c DEALLOCATE c",
         "1,2;2,4"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(TsqlServer, Identity) {
    db.exec("CREATE TABLE native_ids (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT)");
    tsql::defineProcedure(db.get(), "AddFifty", "", "INSERT INTO fifty (v) VALUES (1)");
    const Case cases[] = {
        // The values fill the columns after the identity, in order.
        {"CREATE TABLE #t (id int IDENTITY, v int) INSERT INTO #t VALUES (2) INSERT INTO #t (v) VALUES (3) "
         "SELECT id, v FROM #t",
         "1,2;2,3"},
        {"DECLARE @t TABLE (id int IDENTITY(1,1), v nvarchar(5)) INSERT INTO @t VALUES ('a'), ('b') "
         "SELECT id, v FROM @t",
         "1,a;2,b"},
        {"INSERT INTO native_ids VALUES ('x') SELECT id, name, @@IDENTITY, SCOPE_IDENTITY() FROM native_ids",
         "1,x,1,1"},
        // Seed and increment, negative ones too, per row of INSERT ... SELECT.
        {"CREATE TABLE #t (id int IDENTITY(100, -5) PRIMARY KEY, v int) INSERT #t VALUES (1), (2), (3) "
         "SELECT id FROM #t ORDER BY v",
         "100;95;90"},
        {"CREATE TABLE #t (v int, id bigint IDENTITY(10, 10)) INSERT INTO #t SELECT a FROM t1 ORDER BY a "
         "SELECT v, id FROM #t ORDER BY v",
         "1,10;2,20;3,30"},
        {"CREATE TABLE #t (id int IDENTITY(1,1), v int) INSERT #t OUTPUT inserted.id VALUES (7)", "1"},
        // TRUNCATE starts again at the seed; DELETE does not.
        {"CREATE TABLE #t (id int IDENTITY(5,1), v int) INSERT #t VALUES (1) INSERT #t VALUES (2) "
         "TRUNCATE TABLE #t INSERT #t VALUES (3) SELECT id, v FROM #t",
         "5,3"},
        {"CREATE TABLE #t (id int IDENTITY(5,1), v int) INSERT #t VALUES (1) INSERT #t VALUES (2) "
         "DELETE FROM #t INSERT #t VALUES (3) SELECT id, v FROM #t",
         "7,3"},
        {"INSERT native_ids VALUES ('a') DELETE FROM native_ids TRUNCATE TABLE native_ids "
         "INSERT native_ids VALUES ('b') SELECT id FROM native_ids",
         "1"},
        // @@IDENTITY keeps its value after an insert into a table without
        // an identity; SCOPE_IDENTITY() ignores inserts of called procedures.
        {"SELECT @@IDENTITY, SCOPE_IDENTITY()", "NULL,NULL"},
        {"CREATE TABLE #t (id int IDENTITY(7,1), v int) CREATE TABLE #n (v int) "
         "INSERT #t VALUES (1) INSERT #n VALUES (1) SELECT @@IDENTITY, SCOPE_IDENTITY()",
         "7,7"},
        {"CREATE TABLE fifty (id int IDENTITY(50,1), v int) CREATE TABLE #t (id int IDENTITY, v int) "
         "INSERT #t VALUES (1) EXEC AddFifty SELECT @@IDENTITY, SCOPE_IDENTITY()",
         "50,1"},
        {"CREATE TABLE #t (id int IDENTITY, v int) INSERT INTO #t VALUES (1, 2)",
         "ERR2: Column name or number of supplied values does not match table definition."},
        {"CREATE TABLE #t (id int IDENTITY(1, 0), v int)", "ERR1: Incorrect IDENTITY (seed, increment)"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(TsqlServer, TableVariablesOutsideTheTransaction) {
    const Case cases[] = {
        {"DECLARE @t TABLE (v int) BEGIN TRAN INSERT @t VALUES (1) ROLLBACK SELECT COUNT(*) FROM @t", "1"},
        {"BEGIN TRAN DECLARE @t TABLE (v int) INSERT @t VALUES (1) ROLLBACK INSERT @t VALUES (2) "
         "SELECT v FROM @t ORDER BY v",
         "1;2"},
        {"DECLARE @t TABLE (id int IDENTITY, v int) BEGIN TRAN INSERT @t VALUES (5) ROLLBACK "
         "INSERT @t VALUES (6) SELECT id, v FROM @t",
         "1,5;2,6"},
        // #temp tables and real tables are part of it.
        {"CREATE TABLE #t (v int) BEGIN TRAN INSERT #t VALUES (1) ROLLBACK SELECT COUNT(*) FROM #t", "0"},
        {"BEGIN TRAN INSERT t1 VALUES (4) ROLLBACK SELECT COUNT(*) FROM t1", "3"},
        // A DECLARE inside a loop declares once; its initial value is assigned each time.
        {"DECLARE @i int = 0 WHILE @i < 3 BEGIN DECLARE @t TABLE (v int) INSERT @t VALUES (@i) SET @i += 1 END "
         "SELECT COUNT(*) FROM @t",
         "3"},
        {"DECLARE @i int = 0, @s int = 0 WHILE @i < 3 BEGIN DECLARE @x int SET @x = ISNULL(@x, 0) + 1 "
         "DECLARE @y int = 10 SET @y += 1 SET @s = @s + @x + @y SET @i += 1 END SELECT @s",
         "39"},
        {"DECLARE @t TABLE (v int) DECLARE @t TABLE (w int)", "ERR3: The variable name '@t' has already been declared."},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(TsqlServer, TempTablesLiveForTheSession) {
    EXPECT_EQ("", run("CREATE TABLE #s (v int) INSERT #s VALUES (4)"));
    EXPECT_EQ("4", run("SELECT v FROM #s"));
    EXPECT_EQ("ERR2: There is already an object named '#s' in the database.", run("CREATE TABLE #s (v int)"));
    EXPECT_EQ("1", run("SELECT 1 FROM t1 WHERE OBJECT_ID('tempdb..#s') IS NOT NULL AND a = 1"));
    tsql::endSession(db.get());
    EXPECT_EQ("ERR2: Invalid object name '#s'.", run("SELECT v FROM #s"));
    EXPECT_EQ("", run("SELECT a INTO #i FROM t1 WHERE a > 1 DROP TABLE #i CREATE TABLE #i (x int)"));
    EXPECT_EQ("0", run("SELECT COUNT(*) FROM #i"));
}

TEST_F(TsqlServer, ProcedureTempTablesHideTheCallers) {
    tsql::defineProcedure(db.get(), "OwnTemp", "",
                          "CREATE TABLE #t (v nvarchar(10)) INSERT #t VALUES ('inner') SELECT v FROM #t");
    tsql::defineProcedure(db.get(), "ReadCallers", "", "SELECT v FROM #c");
    tsql::defineProcedure(db.get(), "LeavesTemp", "", "CREATE TABLE #p (v int)");
    const Case cases[] = {
        {"CREATE TABLE #t (v nvarchar(10)) INSERT #t VALUES ('outer') EXEC OwnTemp SELECT v FROM #t",
         "inner;outer"},
        {"CREATE TABLE #c (v nvarchar(10)) INSERT #c VALUES ('seen') EXEC ReadCallers", "seen"},
        {"EXEC LeavesTemp SELECT CASE WHEN OBJECT_ID('tempdb..#p') IS NULL THEN 'gone' ELSE 'kept' END", "gone"},
        {"EXEC OwnTemp EXEC OwnTemp", "inner;inner"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(TsqlServer, FunctionsStoredInTheDatabase) {
    db.exec("CREATE TABLE cal (d INTEGER, name TEXT COLLATE KRNOCASE)");
    db.exec("INSERT INTO cal VALUES (1, 'one'), (2, 'two')");
    ASSERT_EQ("", run("CREATE FUNCTION dbo.AddOne (@x int) RETURNS int AS BEGIN RETURN @x + 1 END"));
    ASSERT_EQ("", run(R"(CREATE FUNCTION [dbo].[DayName] (@d int, @fallback nvarchar(10))
        RETURNS nvarchar(20)
        AS
        BEGIN
            DECLARE @n nvarchar(20)
            SELECT @n = name FROM cal WHERE d = @d
            IF @n IS NULL SET @n = @fallback
            RETURN @n
        END)"));
    tsql::defineFunction(db.get(), "Depth", "@n int", "int",
                         "BEGIN IF @n <= 0 RETURN 0 RETURN 1 + dbo.Depth(@n - 1) END");
    tsql::defineFunction(db.get(), "Endless", "@n int", "int", "BEGIN RETURN dbo.Endless(@n) END");
    tsql::defineFunction(db.get(), "Bad", "", "int", "BEGIN RETURN 'abc' END");
    // A stand-in registered in C++ never shadows the database's function;
    // one that is only registered reaches the caller's connection.
    tsql::registerScalarFunction("AddOne", 1, [](const std::vector<tsql::Value>&) { return tsql::Value::integer(-1); });
    tsql::registerScalarFunction("RowsOfT1", 0, [](tsql::FunctionContext c, const std::vector<tsql::Value>&) {
        tsql::ResultSet rows;
        std::string err;
        if (c.runBatch("SELECT COUNT(*) FROM t1", {}, rows, err) != 0) throw tsql::Error(err);
        return rows.rows[0][0];
    });
    const Case cases[] = {
        {"SELECT dbo.AddOne(41), DBO.ADDONE(1), [dbo].[addone](NULL)", "42,2,NULL"},
        {"SELECT a, dbo.DayName(a, N'none') FROM t1 ORDER BY a", "1,one;2,two;3,none"},
        {"INSERT INTO cal VALUES (3, 'three') SELECT dbo.DayName(3, N'-')", "three"},
        // A function whose value is set to a variable answers, and fails, as in a SELECT.
        {"DECLARE @v int SET @v = dbo.RowsOfT1() SELECT @v", "3"},
        {"DECLARE @v int, @s nvarchar(10) SET @v = 41 SET @s = dbo.DayName(@v, N'none') SELECT @s", "none"},
        {"DECLARE @v int SET @v = dbo.AddOne()",
         "ERR3: An insufficient number of arguments were supplied for the procedure or function dbo.AddOne."},
        {"DECLARE @v int SET @v = dbo.Bad() SELECT @v",
         "ERR3: Conversion failed when converting the nvarchar value 'abc' to data type int."},
        {"DECLARE @v int SET @v = dbo.NoSuchFunction(@v)",
         "ERR3: Cannot find either column \"dbo\" or the user-defined function"},
        {"INSERT INTO t1 VALUES (9) SELECT dbo.RowsOfT1()", "4"},
        {"SELECT dbo.Depth(5)", "5"},
        {"SELECT a FROM t1 WHERE dbo.AddOne(a) = 3", "2"},
        {"DECLARE @v int SET @v = dbo.AddOne(dbo.AddOne(1)) SELECT @v", "3"},
        {"SELECT dbo.AddOne()",
         "ERR3: An insufficient number of arguments were supplied for the procedure or function dbo.AddOne."},
        {"SELECT dbo.AddOne(1, 2)", "ERR3: Procedure or function dbo.AddOne has too many arguments specified."},
        {"SELECT dbo.Endless(1)",
         "ERR3: Maximum stored procedure, function, trigger, or view nesting level exceeded (limit 32)."},
        {"SELECT dbo.Bad()", "ERR3: Conversion failed when converting the nvarchar value 'abc' to data type int."},
        {"SELECT dbo.NoSuchFunction(1)", "ERR3: Cannot find either column \"dbo\" or the user-defined function"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
    EXPECT_TRUE(tsql::functionExists(db.get(), "dayname"));
    EXPECT_FALSE(tsql::functionExists(db.get(), "RowsOfT1"));
    EXPECT_EQ(0u, run("CREATE FUNCTION dbo.T () RETURNS TABLE AS RETURN (SELECT 1 AS x)")
                      .find("ERR1: Table-valued functions are not supported"));
    EXPECT_THROW(tsql::defineFunction(db.get(), "X", "@a", "int", "BEGIN RETURN 1 END"), tsql::Error);
    EXPECT_THROW(tsql::defineFunction(db.get(), "X", "", "nosuchtype", "BEGIN RETURN 1 END"), tsql::Error);
}

// A function's name is only ever a name: one holding the quote tags the
// server's definitions use is made, made again over itself (its earlier
// definition dropped first) and called.
TEST_F(TsqlServer, FunctionNamesHoldingQuoteTags) {
    for (const char* name : {"Tag$tsql_drop$Fn", "Tag$tsql_fn$Fn", "Tag$$Fn"}) {
        SCOPED_TRACE(name);
        for (const char* body : {"BEGIN RETURN @x + 1 END", "BEGIN RETURN @x + 2 END"})
            ASSERT_NO_THROW(tsql::defineFunction(db.get(), name, "@x int", "int", body));
        EXPECT_EQ("42", run("SELECT dbo.[" + std::string(name) + "](40)"));
    }
}

TEST_F(TsqlServer, CommonTableExpressions) {
    const Case cases[] = {
        {"WITH c AS (SELECT a FROM t1 WHERE a > 1) SELECT a FROM c ORDER BY a", "2;3"},
        {"WITH c (x, y) AS (SELECT a, a * 2 FROM t1) SELECT SUM(y) FROM c", "12"},
        {"WITH n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) SELECT SUM(i) FROM n", "15"},
        {"WITH a AS (SELECT a AS v FROM t1), b AS (SELECT v * 10 AS w FROM a) SELECT MAX(w) FROM b", "30"},
        {"WITH c AS (SELECT a FROM t1) INSERT INTO t1 (a) SELECT a + 10 FROM c; SELECT COUNT(*), @@ROWCOUNT FROM t1",
         "6,3"},
        {";WITH c AS (SELECT a FROM t1 WHERE a = 1) UPDATE t1 SET a = 100 WHERE a IN (SELECT a FROM c) "
         "SELECT MAX(a) FROM t1",
         "100"},
        {"WITH c AS (SELECT a FROM t1 WHERE a < 3) DELETE FROM t1 WHERE a IN (SELECT a FROM c) SELECT @@ROWCOUNT",
         "2"},
        {"DECLARE @n int; WITH c AS (SELECT a FROM t1) SELECT @n = COUNT(*) FROM c SELECT @n", "3"},
        // Without the ';' the WITH belongs to the statement before, as on the server.
        {"DECLARE @n int WITH c AS (SELECT a FROM t1) SELECT @n = COUNT(*) FROM c", "ERR1: Incorrect syntax near 'WITH'."},
        {"SELECT (SELECT MAX(a) FROM (SELECT a FROM t1 UNION SELECT 10) u)", "10"},
        {"WITH c AS (SELECT 1) EXEC x", "ERR1: A common table expression must be followed by"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(TsqlServer, SpProceduresRunWhenDefined) {
    tsql::defineProcedure(db.get(), "sp_AppTotals", "@min int", "SELECT COUNT(*) FROM t1 WHERE a >= @min");
    const Case cases[] = {
        {"EXEC sp_AppTotals 2", "2"},
        {"EXEC dbo.SP_APPTOTALS @min = 1", "3"},
        {"EXEC sp_who", "ERR1: The system procedure 'sp_who' is not supported."},
        {"EXEC NoSuchProc", "ERR3: Could not find stored procedure 'NoSuchProc'."},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(TsqlServer, ErrorsInTheServersTerms) {
    const Case cases[] = {
        {"SELECT nosuchcol FROM t1", "ERR2: Invalid column name 'nosuchcol'."},
        {"SELECT * FROM nosuch", "ERR2: Invalid object name 'nosuch'."},
        {"DECLARE @t TABLE (id int PRIMARY KEY) INSERT @t VALUES (1) INSERT @t VALUES (1)",
         "ERR2: Violation of PRIMARY KEY constraint 'PK_@t'. Cannot insert duplicate key in object 'dbo.@t'."},
        {"CREATE TABLE #u (id int, code nvarchar(5) UNIQUE) INSERT #u VALUES (1, 'x'), (2, 'X')",
         "ERR2: Violation of UNIQUE KEY constraint 'UQ_#u'. Cannot insert duplicate key in object 'dbo.#u'."},
        {"CREATE TABLE #u (id int NOT NULL) INSERT #u VALUES (NULL)",
         "ERR2: Cannot insert the value NULL into column 'id', table 'dbo.#u'; column does not allow nulls."},
        {"SELECT CAST('x' AS int)", "ERR3: Conversion failed when converting the varchar value 'x' to data type int."},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

// A DECLARE declares once per batch: run again in a loop it only assigns its
// initial value again, and a second DECLARE of a name is refused.
TEST_F(TsqlServer, DeclarationsHoldForTheBatch) {
    const Case cases[] = {
        {"DECLARE @n int = 0 WHILE @n < 3 BEGIN DECLARE @x int = 5 SET @x = @x + @n SET @n = @n + 1 END SELECT @x, @n",
         "7,3"},
        {"DECLARE @n int = 0 WHILE @n < 3 BEGIN DECLARE @y int SET @y = ISNULL(@y, 0) + 1 SET @n = @n + 1 END SELECT @y",
         "3"},
        {"DECLARE @n int = 0 WHILE @n < 2 BEGIN DECLARE @t TABLE (v int) INSERT @t VALUES (@n) SET @n = @n + 1 END "
         "SELECT COUNT(*) FROM @t",
         "2"},
        {"DECLARE @a int DECLARE @a int", "ERR3: The variable name '@a' has already been declared."},
        {"DECLARE @a int, @a bigint", "ERR3: The variable name '@a' has already been declared."},
        // Scalar and table variables share one set of names.
        {"DECLARE @a int DECLARE @a TABLE (v int)", "ERR3: The variable name '@a' has already been declared."},
        {"DECLARE @a TABLE (v int) DECLARE @a int", "ERR3: The variable name '@a' has already been declared."},
        {"DECLARE @a TABLE (v int), @a int", "ERR3: The variable name '@a' has already been declared."},
        {"DECLARE @n int = 0 WHILE @n < 2 BEGIN SET @n = @n + 1 DECLARE @n int END",
         "ERR3: The variable name '@n' has already been declared."},
        // A batch with more variables than a scope keeps side by side: the
        // later ones hold, are assigned and are refused a second DECLARE alike.
        {"DECLARE @v1 int = 1, @v2 int = 2, @v3 int = 3, @v4 int = 4, @v5 int = 5, @v6 int = 6, @v7 int = 7, "
         "@v8 int = 8, @v9 int = 9, @v10 varchar(3) = 'abcd', @v11 bigint = 11 "
         "DECLARE @n int = 0 WHILE @n < 3 BEGIN DECLARE @v12 int = 100 SET @v12 = @v12 + @n SET @v9 = @v9 + @v1 "
         "SET @n = @n + 1 END SELECT @v1 + @v8, @v9, @v10, @v11 * @v2, @v12",
         "9,12,abc,22,102"},
        {"DECLARE @v1 int, @v2 int, @v3 int, @v4 int, @v5 int, @v6 int, @v7 int, @v8 int, @v9 int, @v10 int "
         "DECLARE @v10 int",
         "ERR3: The variable name '@v10' has already been declared."},
        {"DECLARE @v1 int, @v2 int, @v3 int, @v4 int, @v5 int, @v6 int, @v7 int, @v8 int, @v9 int "
         "SET @v9 = 1 SET @v10 = 2",
         "ERR3: Must declare the scalar variable \"@v10\"."},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

// Whole numbers read from texts and written as texts, in statements and in
// a batch's own expressions over variables: the plain forms and those around
// them (blanks, signs, leading zeros, lengths at the edge) answer alike.
// A text variable compares with a value as the server's texts do, without
// its trailing blanks, whichever side; it is stored as written, and a number
// column compared with it reads it as a number.
TEST_F(TsqlServer, TextVariablesCompareWithoutTheirTrailingBlanks) {
    const Case cases[] = {
        {"DECLARE @a nvarchar(10) = N'x ', @b varchar(10) = 'X' SELECT CASE WHEN @a = @b THEN 1 ELSE 0 END", "1"},
        {"DECLARE @a nvarchar(10) = N'x  ' SELECT CASE WHEN N'X' <> @a THEN 1 ELSE 0 END", "0"},
        {"DECLARE @a nvarchar(10) = N'b ' SELECT COUNT(*) FROM tbl WHERE @a BETWEEN N'b' AND UPPER(fname)", "2"},
        {"DECLARE @a nvarchar(10) = N'Y ', @b nvarchar(10) = N'y' SELECT COUNT(*) FROM t1 WHERE @a IN (N'x', @b)",
         "3"},
        {"DECLARE @t nvarchar(10) = N'2' SELECT COUNT(*) FROM t1 WHERE a = @t", "1"},
        // Beside a column too, text or number, and the column keeps its blanks.
        {"DECLARE @t nvarchar(10) = N'2  ' SELECT a FROM t1 WHERE @t = a", "2"},
        {"DECLARE @n nvarchar(10) = N'BOB  ' SELECT fname FROM tbl WHERE fname = @n OR @n IN (lname)", "bob"},
        {"DECLARE @n nvarchar(10) = N'b  ' SELECT COUNT(*) FROM tbl WHERE lname >= @n AND lname LIKE @n", "0"},
        {"DECLARE @n nvarchar(10) = N'b  ' SELECT COUNT(*) FROM tbl WHERE lname >= @n AND @n + N'x' = lname + N'  x'",
         "1"},
        {"DECLARE @n nvarchar(10) = N'dan  ' INSERT tbl VALUES (@n, 'd') SELECT LEN(fname + N'|') FROM tbl "
         "WHERE lname = 'd'",
         "6"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(TsqlServer, WholeNumbersBetweenTextsAndIntegers) {
    const Case cases[] = {
        {"SELECT CAST('123' AS int), CAST('-5' AS int), CAST('007' AS bigint), CAST(' 12 ' AS int), CAST('+3' AS int), "
         "CAST('-0' AS int)",
         "123,-5,7,12,3,0"},
        {"SELECT CAST('999999999999999999' AS bigint), CAST('-999999999999999999' AS bigint), "
         "CAST('9223372036854775807' AS bigint)",
         "999999999999999999,-999999999999999999,9223372036854775807"},
        {"SELECT TRY_CAST('12a' AS int), TRY_CAST('1-2' AS int), TRY_CAST('-' AS int), TRY_CAST('' AS int)",
         "NULL,NULL,NULL,0"},
        {"SELECT CAST('3000000000' AS int)", "ERR3: "},
        {"CREATE TABLE #n (k int, v nvarchar(30)) INSERT #n VALUES (1, '42'), (2, ' 7'), (3, '-3'), (4, 'x1'), "
         "(5, '3000000000'), (6, '-9223372036854775808'), (7, '1.5') "
         "SELECT k, TRY_CAST(v AS int), TRY_CAST(v AS bigint), TRY_CAST(v AS integer) FROM #n ORDER BY k",
         "1,42,42,42;2,7,7,7;3,-3,-3,-3;4,NULL,NULL,NULL;5,NULL,3000000000,NULL;"
         "6,NULL,-9223372036854775808,NULL;7,NULL,NULL,NULL"},
        {"SELECT CAST(123 AS varchar(3)), CAST(-12 AS nvarchar(3)), CAST(1234 AS varchar(3)), CAST(-5 AS varchar(10))",
         "123,-12,*,-5"},
        {"SELECT CAST(1234 AS nvarchar(3))", "ERR3: Arithmetic overflow error converting expression to data type nvarchar."},
        {"DECLARE @i int = 42, @t nvarchar(20) = N' 77 ' SELECT CAST(@i AS nvarchar(2)) + N'x', CAST(@t AS int) + 1",
         "42x,78"},
        {"DECLARE @i int = 420, @s nvarchar(10) SET @s = CAST(@i AS nvarchar(2))", "ERR3: Arithmetic overflow"},
        {"DECLARE @i bigint = -9223372036854775807, @s nvarchar(30) SET @s = CAST(@i AS varchar(20)) SELECT @s",
         "-9223372036854775807"},
        {"DECLARE @i bigint = -9223372036854775807 SELECT CAST(@i AS varchar(19))", "*"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(TsqlServer, DatetimeValues) {
    tsql::defineProcedure(db.get(), "AtTime", "@t time(0)", "SELECT @t");
    const Case cases[] = {
        // datetime keeps 1/300 s: milliseconds end in 0, 3 or 7.
        {"SELECT CAST('2020-01-01 10:00:00.998' AS datetime), CAST('2020-01-01 10:00:00.999' AS datetime), "
         "CAST('2020-01-01 10:00:00.005' AS datetime), CAST('2020-01-01 10:00:00.002' AS datetime)",
         "2020-01-01 10:00:00.997,2020-01-01 10:00:01.000,2020-01-01 10:00:00.007,2020-01-01 10:00:00.003"},
        {"SELECT DATEADD(ms, 56, CAST('2020-01-01' AS datetime)), DATEADD(ms, 1, '2020-12-31 23:59:59.998')",
         "2020-01-01 00:00:00.057,2021-01-01 00:00:00.000"},
        {"DECLARE @d datetime = '2020-01-01T10:00:00.998' SELECT @d", "2020-01-01 10:00:00.997"},
        {"DECLARE @d datetime2 = '2020-01-01 10:00:00.998' SELECT @d", "2020-01-01 10:00:00.998"},
        // A bare time is that time on 1900-01-01.
        {"SELECT CAST('10:30' AS datetime), CAST('1:02:03 PM' AS datetime)",
         "1900-01-01 10:30:00.000,1900-01-01 13:02:03.000"},
        {"SELECT CAST('1752-12-31' AS datetime)",
         "ERR3: The conversion of a varchar data type to a datetime data type resulted in an out-of-range value."},
        {"DECLARE @d datetime SET @d = '1700-01-01'",
         "ERR3: The conversion of a varchar data type to a datetime data type resulted in an out-of-range value."},
        // smalldatetime: to the minute (29.998 s down, 29.999 s up), 1900-01-01 to 2079-06-06.
        {"SELECT CAST('2020-01-01 10:30:29.998' AS smalldatetime), CAST('2020-01-01 10:30:29.999' AS smalldatetime)",
         "2020-01-01 10:30:00.000,2020-01-01 10:31:00.000"},
        {"SELECT CAST('2079-06-07' AS smalldatetime)",
         "ERR3: The conversion of a varchar data type to a smalldatetime data type resulted in an out-of-range value."},
        // time as a CAST, CONVERT and variable type.
        {"SELECT CAST('10:30:15.1234567' AS time), CONVERT(time(0), '2020-01-01 10:30:15'), CAST('10:30' AS time(3))",
         "10:30:15.1234567,10:30:15,10:30:00.000"},
        {"DECLARE @t time(2) = '23:59:59.994' SELECT @t", "23:59:59.99"},
        {"EXEC AtTime '10:11:12.7'", "10:11:13"},
        // The date styles of CONVERT.
        {"DECLARE @d datetime = '2020-03-04 13:05:06.007' "
         "SELECT CONVERT(varchar(30), @d, 100), CONVERT(varchar(30), @d, 102), CONVERT(varchar(30), @d, 109)",
         "Mar  4 2020  1:05PM,2020.03.04,Mar  4 2020  1:05:06:007PM"},
        {"DECLARE @d datetime = '2020-03-04 09:05:06' "
         "SELECT CONVERT(varchar(30), @d, 1), CONVERT(varchar(30), @d, 103), CONVERT(varchar(30), @d, 106), "
         "CONVERT(varchar(30), @d, 107), CONVERT(varchar(30), @d, 113), CONVERT(varchar(30), @d, 126)",
         "03/04/20,04/03/2020,04 Mar 2020,Mar 04, 2020,04 Mar 2020 09:05:06:000,2020-03-04T09:05:06"},
        {"SELECT CONVERT(varchar(30), CAST('2020-03-04' AS datetime), 99)",
         "ERR3: 99 is not a valid style number when converting from datetime to a character string."},
        // Text written into a date or time column is converted and checked.
        {"CREATE TABLE #d (id int IDENTITY, d datetime, s smalldatetime, t time(3)) "
         "INSERT #d (d, s, t) VALUES ('2020-01-01', '2020-01-01 10:00:40', '10:11:12.12345') SELECT d, s, t FROM #d",
         "2020-01-01 00:00:00.000,2020-01-01 10:01:00.000,10:11:12.123"},
        {"DECLARE @t TABLE (d datetime) INSERT @t VALUES ('10:30') UPDATE @t SET d = '2021-02-03T04:05:06.998' "
         "SELECT d FROM @t",
         "2021-02-03 04:05:06.997"},
        {"DECLARE @t TABLE (d datetime) INSERT @t VALUES ('1700-01-01')",
         "ERR3: The conversion of a varchar data type to a datetime data type resulted in an out-of-range value."},
        // ... and compared with a text as a point in time.
        {"CREATE TABLE #d (d datetime) INSERT #d VALUES ('2020-01-01'), ('2019-12-31 23:00'), ('2020-01-01 00:00:01') "
         "SELECT COUNT(*) FROM #d WHERE d = '2020-01-01' "
         "SELECT COUNT(*) FROM #d WHERE d >= '20200101' AND d < '01/01/2020 00:00:01' "
         "SELECT CONVERT(varchar(30), MIN(d), 120) FROM #d",
         // PostgreSQL compares the stored text by its bytes (reading each
         // value as a point in time would cost the column's index): a text in
         // another form than the stored one finds nothing.
         testdb::onServer() ? "0;0;2019-12-31 23:00:00" : "1;1;2019-12-31 23:00:00"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(TsqlServer, TypesOfBuiltIns) {
    const Case cases[] = {
        // ISNULL has the type of its first argument.
        {"DECLARE @n numeric(10,2) SELECT ISNULL(@n, 'N/A')",
         "ERR3: Conversion failed when converting the nvarchar value 'N/A' to data type numeric."},
        {"DECLARE @s varchar(3) SELECT ISNULL(@s, 'abcdef'), ISNULL(NULL, 5)", "abc,5"},
        {"CREATE TABLE #n (id int, v numeric(10,2)) INSERT #n VALUES (1, 2.5), (2, NULL) "
         "SELECT ISNULL(v, 'N/A') FROM #n ORDER BY id",
         // The server keeps a batch's numeric column as a float: its type is the stored one.
         testdb::onServer() ? "ERR3: Conversion failed when converting the nvarchar value 'N/A' to data type float."
                            : "ERR3: Conversion failed when converting the nvarchar value 'N/A' to data type numeric."},
        {"CREATE TABLE #n (id int, v int) INSERT #n VALUES (1, NULL) "
         "SELECT ISNULL(x.v, ''), ISNULL(x.v, '12') + 1 FROM #n x",
         "0,13"},
        {"SELECT (SELECT ISNULL(MAX(fname), 0) FROM tbl)",
         // The layer cannot see an aggregate's type; the server will not make
         // one value of a text and a number, and says so.
         testdb::onServer() ? "ERR2: COALESCE types text and integer cannot be matched (SQLSTATE 42804)" : "cid"},
        // money to int rounds; other numbers are truncated.
        {"SELECT CAST(CAST(2.5 AS money) AS int), CONVERT(int, CAST(3.49 AS money)), CAST(2.5 AS int)", "3,3,2"},
        {"DECLARE @m money = 7.5 SELECT CAST(@m AS int)", "8"},
        // ROUND: a third argument truncates; the result keeps the argument's type.
        {"SELECT ROUND(748.58, 0, 1), ROUND(748.58, 0), ROUND(-1.5, 0), ROUND(748.58, -2)", "748,749,-2,700"},
        {"SELECT ROUND(748.58, -3)", "ERR3: Arithmetic overflow error converting expression to data type numeric."},
        // DATALENGTH counts the declared type's bytes.
        {"SELECT DATALENGTH(CAST('abc' AS varchar(10))), DATALENGTH(N'abc'), DATALENGTH('abc'), "
         "DATALENGTH(CAST('ab' AS char(5))), DATALENGTH(tbl.fname) FROM tbl WHERE lname = 'a'",
         "3,6,3,5,6"},
        {"CREATE TABLE #c (v varchar(10), n nvarchar(10), c char(4)) INSERT #c VALUES ('abc', N'abc', 'ab') "
         "SELECT DATALENGTH(v), DATALENGTH(x.n), DATALENGTH(c) FROM #c x",
         // The server declares every text column of a batch's table as national text: 2 bytes a character.
         testdb::onServer() ? "6,6,8" : "3,6,4"},
        // SUBSTRING checks its arguments.
        {"SELECT SUBSTRING('abc', 2)", "ERR1: The substring function requires 3 argument(s)."},
        {"SELECT SUBSTRING(1234, 2, 2)", "ERR1: Argument data type int is invalid for argument 1 of substring function."},
        {"SELECT SUBSTRING('abcdef', 2, 3), SUBSTRING(N'abc', 0, 2)", "bcd,a"},
        // STR rounds half away from zero; a negative decimals argument gives NULL.
        {"SELECT STR(123.45, 6, 1), STR(123.45, 6, -1), STR(2.5), STR(-0.5, 3), STR(1234.5678, 6, 2), STR(12345, 3)",
         " 123.5,NULL,         3, -1,1234.6,***"},
        // COLLATE applies through a function argument; binary compares by
        // code, _AI ignores accents.
        {"SELECT CASE WHEN LEFT(N'Abc' COLLATE Latin1_General_BIN, 1) = N'a' THEN 1 ELSE 0 END, "
         "CASE WHEN LEFT(N'Abc', 1) = N'a' THEN 1 ELSE 0 END, "
         "CASE WHEN N'r\xC3\xA9sum\xC3\xA9' = N'RESUME' COLLATE Latin1_General_CI_AI THEN 1 ELSE 0 END, "
         "CASE WHEN N'r\xC3\xA9sum\xC3\xA9' = N'RESUME' THEN 1 ELSE 0 END",
         "0,1,1,0"},
        // LIKE ranges follow the collation's order; an unclosed '[' never matches.
        {"SELECT CASE WHEN 'B' LIKE '[a-c]' THEN 1 ELSE 0 END, CASE WHEN N'\xC3\xA1' LIKE '[a-c]' THEN 1 ELSE 0 END, "
         "CASE WHEN N'\xC3\xA7' LIKE '[a-c]' THEN 1 ELSE 0 END, CASE WHEN 'a[' LIKE 'a[' THEN 1 ELSE 0 END, "
         "CASE WHEN 'a[b' LIKE 'a[[]b' THEN 1 ELSE 0 END",
         // The server's patterns take a range by code: an accented letter lies past 'z'.
         testdb::onServer() ? "1,0,0,0,1" : "1,1,0,0,1"},
        {"SELECT CASE WHEN 'abc' LIKE 'A%' COLLATE Latin1_General_BIN THEN 1 ELSE 0 END, "
         "CASE WHEN 'Abc' LIKE 'A%' COLLATE Latin1_General_CS_AS THEN 1 ELSE 0 END, "
         "CASE WHEN 'abc' LIKE 'A%' THEN 1 ELSE 0 END, CASE WHEN 'B' LIKE '[a-c]' COLLATE Latin1_General_BIN THEN 1 ELSE 0 END",
         "0,1,1,0"},
        // uniqueidentifier prints in upper case and checks its form.
        {"SELECT CAST('6f9619ff-8b86-d011-b42d-00c04fc964ff' AS uniqueidentifier), "
         "CAST('{6f9619ff-8b86-d011-b42d-00c04fc964ff}' AS uniqueidentifier)",
         "6F9619FF-8B86-D011-B42D-00C04FC964FF,6F9619FF-8B86-D011-B42D-00C04FC964FF"},
        {"SELECT CAST('nope' AS uniqueidentifier)",
         "ERR3: Conversion failed when converting from a character string to uniqueidentifier."},
        {"DECLARE @g uniqueidentifier = NEWID() SELECT CASE WHEN @g = UPPER(@g) COLLATE Latin1_General_BIN "
         "AND @g LIKE '________-____-4___-____-____________' THEN 1 ELSE 0 END",
         "1"},
        // Types the server names differently.
        {"DECLARE @d double precision = 1.5 SELECT @d, CAST('2020-01-01' AS sys.datetime)", "1.5,2020-01-01 00:00:00.000"},
        {"SELECT (SELECT 1 UNION SELECT 2 EXCEPT SELECT 2)", "1"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

}  // namespace
