// Batches the procedure bodies and cursor batches rely on, each with the
// server's answer or a named refusal: changes with FROM and OUTPUT of joined
// tables, datetime edges and date parts, string function edges, cursors and
// CREATE PROCEDURE. Run on a database file; every case starts from the same
// fixture rows.
#include "TsqlTestUtil.h"
#include "db/tsql/StatementCache.h"

#include <gtest/gtest.h>
#include "db/engine/Engine.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

using tsqltest::rowsText;

struct Case {
    const char* batch;
    const char* expected;  // rows as rowsText prints them, or "ERR<code>: <start of message>"
    // The server engine's answer where it must differ (platform/db/layer/README.md
    // lists why); null where it answers as expected.
    const char* server = nullptr;
};

class TsqlServerAnswers : public ::testing::Test {
protected:
    void SetUp() override {
        own_ = std::make_unique<tsqltest::Db>(tsqltest::OnFile);
        db_ = own_->get();
        tsql::ensureProcedureCatalog(db_);
        exec("CREATE TABLE t (id INTEGER NOT NULL, v INTEGER, p INTEGER, PRIMARY KEY (id))");
        exec("INSERT INTO t VALUES (1, 10, NULL), (2, 20, 1), (3, 30, 2)");
        exec("CREATE TABLE s (id INTEGER, w INTEGER)");
        exec("INSERT INTO s VALUES (1, 5), (1, 6), (2, 7)");
        exec("CREATE VIEW tv AS SELECT id, v FROM t");
    }
    void TearDown() override { own_.reset(); }

    void exec(const std::string& sql) { own_->exec(sql); }

    std::string run(const std::string& batch) {
        tsql::ResultSet rs;
        std::string err;
        int rc = tsql::runBatch(db_, batch, {}, rs, err);
        if (rc) return "ERR" + std::to_string(rc) + ": " + err;
        return rowsText(rs);
    }

    void check(const Case* cases, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            exec("BEGIN");
            std::string r = run(cases[i].batch);
            exec("ROLLBACK");
            tsql::endSession(db_);
            std::string want = testdb::onServer() && cases[i].server ? cases[i].server : cases[i].expected;
            if (want.compare(0, 3, "ERR") == 0)
                EXPECT_EQ(0u, r.find(want)) << cases[i].batch << "\n got: " << r;
            else
                EXPECT_EQ(want, r) << cases[i].batch;
        }
    }

    std::unique_ptr<tsqltest::Db> own_;
    krdb::engine::DriverConnection* db_ = nullptr;
};

TEST_F(TsqlServerAnswers, UpdateAndDeleteWithFrom) {
    const Case cases[] = {
        // The target named by its alias in a self-join: values read before the change.
        {"UPDATE c SET v = par.v FROM t c JOIN t par ON par.id = c.p SELECT id, v FROM t ORDER BY id", "1,10;2,10;3,20"},
        // The target named by its table name, referenced in FROM once, through an alias.
        {"UPDATE t SET v = x.w FROM t AS y JOIN s AS x ON x.id = y.id AND x.w <> 6 SELECT id, v FROM t ORDER BY id",
         "1,5;2,7;3,30"},
        {"DELETE t FROM t AS y WHERE y.id = 1 SELECT id FROM t", "2;3"},
        // Referenced several times, every time through an alias: the server's error.
        {"UPDATE t SET v = 0 FROM t a JOIN t b ON a.id = b.p", "ERR1: The table 't' is ambiguous."},
        {"DELETE t FROM t a JOIN t b ON a.id = b.p", "ERR1: The table 't' is ambiguous."},
        // Several source rows for one target row: the row changes once, with the first.
        {"UPDATE t SET v = s.w FROM t JOIN s ON s.id = t.id SELECT @@ROWCOUNT SELECT id, v FROM t ORDER BY id",
         "2;1,5;2,7;3,30"},
        {"UPDATE t SET v = v + s.w FROM t JOIN s ON s.id = t.id SELECT id, v FROM t ORDER BY id", "1,15;2,27;3,30"},
        {"UPDATE t SET v = s.w FROM s WHERE s.id = t.id SELECT id, v FROM t ORDER BY id", "1,5;2,7;3,30"},
        {"UPDATE t SET v = s.w OUTPUT deleted.v, inserted.v FROM t JOIN s ON s.id = t.id", "10,5;20,7"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(TsqlServerAnswers, OutputOfJoinedTables) {
    const Case cases[] = {
        {"DELETE t OUTPUT deleted.id, s.w FROM t JOIN s ON s.id = t.id WHERE s.w > 6 SELECT id FROM t", "2,7;1;3"},
        {"DELETE t OUTPUT deleted.id, s.* FROM t JOIN s ON s.id = t.id WHERE s.w = 7", "2,2,7"},
        {"DELETE FROM c OUTPUT deleted.* FROM t AS c JOIN s ON s.id = c.id WHERE s.w = 7", "2,20,1"},
        // One output row per deleted row, and @@ROWCOUNT counts deleted rows.
        {"DELETE t OUTPUT deleted.v, s.w FROM t JOIN s ON s.id = t.id SELECT @@ROWCOUNT", "10,5;20,7;2"},
        {"DECLARE @o TABLE (id int, w int) "
         "DELETE t OUTPUT deleted.id, s.w INTO @o FROM t JOIN s ON s.id = t.id "
         "SELECT @@ROWCOUNT SELECT id, w FROM @o ORDER BY id",
         "2;1,5;2,7"},
        {"DELETE t OUTPUT deleted.id, s.w FROM t JOIN s ON s.id = t.id WHERE s.w > 100", ""},
        // UPDATE ... OUTPUT reads the other tables of its FROM clause too (the row the change took).
        {"UPDATE t SET v = s.w OUTPUT inserted.id, deleted.v, inserted.v, s.w FROM t JOIN s ON s.id = t.id "
         "SELECT @@ROWCOUNT",
         "1,10,5,5;2,20,7,7;2"},
        {"DECLARE @o TABLE (id int, w int) UPDATE x SET v = 0 OUTPUT inserted.id, y.v INTO @o "
         "FROM t x JOIN t y ON y.id = x.p SELECT id, w FROM @o ORDER BY id",
         "2,10;3,20"},
        {"UPDATE t SET v = s.w OUTPUT inserted.v, s.* FROM t JOIN s ON s.id = t.id",
         "ERR1: OUTPUT of another table's columns by * (s) is not supported here"},
        {"UPDATE t SET v = 1 OUTPUT s.w WHERE id = 1", "ERR1: OUTPUT of another table's column (s) is not supported here"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(TsqlServerAnswers, DatetimeRangeRoundingAndDateParts) {
    const Case cases[] = {
        {"SELECT CAST('1753-1-1' AS datetime), CAST('2020-3-5 10:00' AS datetime), "
         "CAST('9999-12-31 23:59:59.997' AS datetime)",
         "1753-01-01 00:00:00.000,2020-03-05 10:00:00.000,9999-12-31 23:59:59.997"},
        {"SELECT CAST('1752-12-31' AS datetime)", "ERR3: The conversion of a varchar data type to a datetime"},
        // .999 rounds to the next day before the date is taken; .997 stays.
        {"SELECT CONVERT(varchar(10), CAST(CAST('2020-01-01 23:59:59.999' AS datetime) AS date), 120), "
         "CONVERT(varchar(10), CAST(CAST('2020-01-01 23:59:59.997' AS datetime) AS date), 120)",
         "2020-01-02,2020-01-01"},
        // Boundaries crossed: weeks start on Sunday.
        {"SELECT DATEDIFF(week, '2020-01-04', '2020-01-05'), DATEDIFF(week, '2020-01-05', '2020-01-11'), "
         "DATEDIFF(year, '2019-12-31 23:59', '2020-01-01'), DATEDIFF(millisecond, '2020-01-01', "
         "'2020-01-01 00:00:01.003'), DATEDIFF(day, '2020-01-02', '2020-01-01')",
         "1,0,1,1003,-1"},
        {"SELECT DATEDIFF(millisecond, '1900-01-01', '2020-01-01')",
         "ERR3: The datediff function resulted in an overflow."},
        {"SELECT DATEDIFF(second, '1753-01-01', '9999-12-31')", "ERR3: The datediff function resulted in an overflow."},
        // Parts finer than the millisecond are refused by name, never read as another unit.
        {"SELECT DATEPART(microsecond, '2020-01-01 10:00:00.123')",
         "ERR1: The datepart microsecond is not supported; the finest is millisecond."},
        {"SELECT DATEDIFF(mcs, '2020-01-01', '2020-01-01 00:00:01')", "ERR1: The datepart mcs is not supported"},
        {"SELECT DATEDIFF(NS, '2020-01-01', '2020-01-01 00:00:01')", "ERR1: The datepart ns is not supported"},
        {"SELECT DATEADD(nanosecond, 1, CAST('2020-01-01' AS datetime))", "ERR1: The datepart nanosecond is not supported"},
        {"SELECT DATEPART(fortnight, '2020-01-01')", "ERR3: 'fortnight' is not a recognized datepart option."},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(TsqlServerAnswers, StringFunctionEdges) {
    const Case cases[] = {
        {"SELECT SUBSTRING(NULL, 1, 2)", "ERR1: Argument data type NULL is invalid for argument 1 of substring function."},
        {"SELECT SUBSTRING('abc', NULL, 2), SUBSTRING('abc', 1, NULL), SUBSTRING(N'abc', 2, 5)", "NULL,NULL,bc"},
        // A start or length of a string type is converted to int; its NULL gives NULL.
        {"DECLARE @s varchar(5), @n nvarchar(5) = N'2' SELECT SUBSTRING('abc', @s, 1), SUBSTRING('abc', 1, @s), "
         "SUBSTRING('abcd', @n, @n), SUBSTRING('abc', '3', 1)",
         "NULL,NULL,bc,c"},
        {"SELECT SUBSTRING('abc', 'x', 1)", "ERR3: Conversion failed when converting the "},
        {"SELECT SUBSTRING('abc', GETDATE(), 1)", "ERR1: Argument data type datetime is invalid for argument 2 of substring function."},
        {"SELECT SUBSTRING('abc', 3000000000, 1)", "ERR3: Arithmetic overflow error converting expression to data type int."},
        {"SELECT SUBSTRING('abc', 1, 3000000000)", "ERR3: Arithmetic overflow error converting expression to data type int."},
        {"SELECT STR(123456, 3), STR(-12345, 5), STR(12.5, 6, 1), STR(1.5)", "***,*****,  12.5,         2"},
        {"SELECT STR(0), STR(-7), STR(1234567890), STR(-123456789), STR(12345678901), STR(42, 2), STR(42, 5, 2), "
         "STR(9007199254740993, 20), STR(-9223372036854775808, 25)",
         "         0,        -7,1234567890,-123456789,**********,42,42.00,    9007199254740992,     -9223372036854775808"},
        {"SELECT DATALENGTH('ab' + 'cd'), DATALENGTH(N'ab' + N'cd'), DATALENGTH('ab' + N'cd'), DATALENGTH('ab')",
         "4,8,8,2"},
        {"SELECT CHARINDEX('B', 'abc' COLLATE Latin1_General_BIN), CHARINDEX('B', 'abc'), "
         "CHARINDEX('b' COLLATE Latin1_General_CS_AS, 'aBcb')",
         "0,2,4"},
        // Ranges follow the collation: punctuation, then digits, then letters (case ignored).
        {"SELECT CASE WHEN 'B' LIKE '[0-a]' THEN 1 ELSE 0 END, CASE WHEN 'A' LIKE '[0-a]' THEN 1 ELSE 0 END, "
         "CASE WHEN '5' LIKE '[0-a]' THEN 1 ELSE 0 END, CASE WHEN ':' LIKE '[0-a]' THEN 1 ELSE 0 END",
         "0,1,1,0",
         // The server's patterns take a range by code: ':' lies between '0' and 'a'.
         "0,1,1,1"},
        // ']' outside a class is literal; the escape character is matched as written.
        {"SELECT CASE WHEN 'a]' LIKE 'a]' THEN 1 ELSE 0 END, CASE WHEN 'a%' LIKE 'aX%' ESCAPE 'X' THEN 1 ELSE 0 END, "
         "CASE WHEN 'a%' LIKE 'ax%' ESCAPE 'X' THEN 1 ELSE 0 END, CASE WHEN 'ax%' LIKE 'ax%' ESCAPE 'X' THEN 1 ELSE 0 END",
         "1,1,0,1"},
        // REPLACE finds ASCII letters whatever their case and every other character as written, left to
        // right without overlaps; a value that is not text is replaced in as its text.
        {"SELECT REPLACE(N'aBcB', N'b', N'x'), REPLACE('abc', 'B', 'XY'), REPLACE('aaa', 'aa', 'b'), "
         "REPLACE('abc', 'z', 'x'), REPLACE('abc', '', 'x'), REPLACE('abc', 'abc', '')",
         "axcx,aXYc,ba,abc,abc,"},
        {"SELECT REPLACE(NULL, 'a', 'b'), REPLACE('a', NULL, 'b'), REPLACE('a', 'a', NULL), REPLACE(12312, 1, 9), "
         "REPLACE(N'x\xE2\x82\xACy\xE2\x82\xAC', N'\xE2\x82\xAC', N'E'), REPLACE(N'A-b_a', N'A', N'[a]')",
         "NULL,NULL,NULL,92392,xEyE,[a]-b_[a]"},
        {"DECLARE @n nvarchar(50) = N'O''Neil & <Sons> \"x\"' SELECT REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(@n, "
         "N'&', N'&amp;'), N'<', N'&lt;'), N'>', N'&gt;'), N'\"', N'&quot;'), N'''', N'&apos;')",
         "O&apos;Neil &amp; &lt;Sons&gt; &quot;x&quot;"},
        // A text holding a NUL keeps it through variables, functions and concatenation.
        {"DECLARE @v nvarchar(10) = N'a' + NCHAR(0) + N'b' SELECT LEN(@v), DATALENGTH(@v), "
         "LEN(REPLACE(@v, N'a', N'xy')), LEN(@v + N'c'), CASE WHEN @v LIKE N'a_b' THEN 1 ELSE 0 END, "
         "LEN(REPLACE(N'a' + CHAR(0) + N'b', N'b', N'cd'))",
         "3,6,4,4,1,4",
         // The server's texts cannot hold the character 0: refused by name.
         "ERR3: CHAR(0) and NCHAR(0) are not supported on the server engine"},
        {"DECLARE @t time = '13:45:12.1234567' SELECT CONVERT(varchar(8), @t, 8), CONVERT(varchar(12), @t, 14), "
         "CONVERT(varchar(8), @t, 108), CONVERT(varchar(12), @t, 114), CONVERT(varchar(20), @t)",
         "13:45:12,13:45:12:123,13:45:12,13:45:12:123,13:45:12.1234567"},
        {"SELECT CONVERT(varchar(30), CAST('13:45:12' AS time), 22)",
         "ERR3: CONVERT of a time value with style 22 is not supported."},
        {"SELECT CAST(1 AS sql_variant)", "ERR1: The type sql_variant is not supported."},
        {"DECLARE @v sql_variant", "ERR1: The type sql_variant is not supported."},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

// TRY_CONVERT and TRY_CAST give NULL where the value cannot be converted and
// CONVERT's value where it can; CONVERT beside each shows the failure they
// turn into NULL.
TEST_F(TsqlServerAnswers, TryConversionsGiveNullWhereTheValueDoesNotConvert) {
    const Case cases[] = {
        // Integers: text that is no whole number, values out of the type's range.
        {"SELECT TRY_CONVERT(int, '42'), TRY_CONVERT(int, ' 7 '), TRY_CONVERT(int, 'abc'), TRY_CONVERT(int, '1.5'), "
         "TRY_CAST('12x' AS smallint)",
         "42,7,NULL,NULL,NULL"},
        {"SELECT CONVERT(int, 'abc')", "ERR3: Conversion failed when converting the varchar value 'abc' to data type int."},
        {"SELECT TRY_CONVERT(int, 2147483647), TRY_CONVERT(int, 2147483648), TRY_CAST(40000 AS smallint), "
         "TRY_CAST(-1 AS tinyint), TRY_CAST(255 AS tinyint)",
         "2147483647,NULL,NULL,NULL,255"},
        {"SELECT CONVERT(int, 2147483648)", "ERR3: Arithmetic overflow error converting expression to data type int."},
        {"SELECT CAST(-1 AS tinyint)", "ERR3: Arithmetic overflow error converting expression to data type tinyint."},
        // bigint: the text or number beyond 64 bits overflows instead of being clipped.
        {"SELECT TRY_CONVERT(bigint, '9223372036854775807'), TRY_CONVERT(bigint, '9223372036854775808'), "
         "TRY_CONVERT(bigint, '-9223372036854775809'), TRY_CAST(1e19 AS bigint), TRY_CAST(-1e19 AS bigint)",
         "9223372036854775807,NULL,NULL,NULL,NULL"},
        {"SELECT CONVERT(bigint, '9223372036854775808')", "ERR3: Conversion failed when converting the varchar value "
                                                           "'9223372036854775808' to data type bigint."},
        {"SELECT CAST(1e19 AS bigint)", "ERR3: Arithmetic overflow error converting expression to data type bigint."},
        // decimal and money: rounded to the scale, then checked against the precision or range.
        {"SELECT TRY_CONVERT(decimal(5,2), '123.456'), TRY_CONVERT(decimal(5,2), '1234.5'), TRY_CAST(999.4 AS numeric(3)), "
         "TRY_CAST(999.5 AS numeric(3)), TRY_CONVERT(decimal(5,2), 'x'), TRY_CAST(-99.994 AS decimal(4,2))",
         "123.46,NULL,999,NULL,NULL,-99.99"},
        {"SELECT CONVERT(decimal(5,2), 1234.5)", "ERR3: Arithmetic overflow error converting expression to data type numeric."},
        {"SELECT CONVERT(decimal(5,2), 'x')", "ERR3: Conversion failed when converting the nvarchar value 'x' to data type numeric."},
        {"SELECT TRY_CONVERT(money, '12.34567'), TRY_CONVERT(money, 'ten'), TRY_CONVERT(money, 1e15), "
         "TRY_CAST(-214748 AS smallmoney), TRY_CAST(214749 AS smallmoney)",
         "12.3457,NULL,NULL,-214748,NULL"},
        {"SELECT CAST(214749 AS smallmoney)", "ERR3: Arithmetic overflow error converting expression to data type smallmoney."},
        {"SELECT CONVERT(money, 1e15)", "ERR3: Arithmetic overflow error converting expression to data type money."},
        // Dates: text that is no date, dates outside the type's range.
        {"SELECT TRY_CONVERT(datetime, '2020-02-29'), TRY_CONVERT(datetime, '2020-02-30'), TRY_CONVERT(date, 'soon'), "
         "TRY_CAST('1752-12-31' AS datetime), TRY_CAST('2079-06-07' AS smalldatetime), TRY_CAST('10:30' AS time(0))",
         "2020-02-29 00:00:00.000,NULL,NULL,NULL,NULL,10:30:00"},
        {"SELECT CONVERT(datetime, '2020-02-30')",
         "ERR3: Conversion failed when converting date and/or time from character string."},
        {"SELECT CAST('2079-06-07' AS smalldatetime)",
         "ERR3: The conversion of a varchar data type to a smalldatetime data type resulted in an out-of-range value."},
        // Styles format a date as CONVERT does.
        {"DECLARE @d datetime = '2020-03-04 09:05:06' DECLARE @t time = '13:45:12.1234567' "
         "SELECT TRY_CONVERT(varchar(30), @d, 103), TRY_CONVERT(varchar(8), @d, 112), TRY_CONVERT(varchar(10), @d, 120), "
         "TRY_CONVERT(varchar(8), @t, 108), TRY_CONVERT(varchar(30), NULL, 103)",
         "04/03/2020,20200304,2020-03-04,13:45:12,NULL"},
        // Text lengths: text is cut to the length; an int too long for char
        // or varchar is '*', for the national types and for other numbers an
        // overflow.
        {"SELECT TRY_CONVERT(varchar(3), 'abcdef'), TRY_CONVERT(char(5), 'ab') + '|', TRY_CONVERT(varchar(3), 12345), "
         "TRY_CONVERT(nvarchar(3), 12345), TRY_CONVERT(varchar(3), 12.5), TRY_CAST(123 AS nchar(3))",
         "abc,ab   |,*,NULL,NULL,123"},
        {"SELECT CONVERT(varchar(3), 12345), CAST(-12 AS char(2))", "*,* "},
        {"SELECT CONVERT(varchar(3), 123), CAST(-12 AS varchar(3)), CONVERT(nvarchar(10), 2147483647), "
         "CAST(7 AS varchar(max)), CONVERT(varchar(2), -12), CAST(0 AS nvarchar(1)), CONVERT(varchar(4), id) FROM t "
         "WHERE id = 1",
         "123,-12,2147483647,7,*,0,1"},
        {"SELECT CONVERT(nvarchar(3), 12345)", "ERR3: Arithmetic overflow error converting expression to data type nvarchar."},
        {"SELECT CAST(12.5 AS varchar(3))", "ERR3: Arithmetic overflow error converting expression to data type varchar."},
        // NULL converts to NULL.
        {"SELECT TRY_CONVERT(int, NULL), TRY_CAST(NULL AS datetime), CONVERT(int, NULL), TRY_CONVERT(varchar(2), NULL, 120)",
         "NULL,NULL,NULL,NULL"},
        // In variables, table rows and conditions.
        {"DECLARE @n int = TRY_CAST('x' AS int), @m int = TRY_CAST('8' AS int) SELECT ISNULL(@n, -1), @m", "-1,8"},
        {"SELECT id, TRY_CONVERT(tinyint, v * 10) FROM t ORDER BY id", "1,100;2,200;3,NULL"},
        {"SELECT COUNT(*) FROM t WHERE TRY_CAST(CAST(v AS varchar(5)) + 'x' AS int) IS NULL", "3"},
        // Only its own conversion: a failure inside the argument still raises.
        {"SELECT TRY_CONVERT(int, CONVERT(int, 'x'))",
         "ERR3: Conversion failed when converting the varchar value 'x' to data type int."},
        {"SELECT TRY_CAST(TRY_CAST('x' AS int) AS varchar(5)), TRY_CAST(TRY_CAST('5' AS int) + 1 AS varchar(5))", "NULL,6"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

// What the server refuses before converting any value, TRY_CONVERT and
// TRY_CAST refuse too: an unknown type, a conversion between types that is
// not allowed, a style that is not one.
TEST_F(TsqlServerAnswers, TryConversionsStillRefuseWhatNoValueCouldPass) {
    const Case cases[] = {
        {"SELECT TRY_CAST('1' AS whole)", "ERR1: Type WHOLE is not a defined system type."},
        {"SELECT TRY_CONVERT(whole, NULL)", "ERR1: Type WHOLE is not a defined system type."},
        {"SELECT CAST(NULL AS whole)", "ERR1: Type WHOLE is not a defined system type."},
        {"SELECT TRY_CAST(1 AS sql_variant)", "ERR1: The type sql_variant is not supported."},
        {"DECLARE @d date = '2020-01-01' SELECT TRY_CONVERT(int, @d)",
         "ERR1: Explicit conversion from data type date to int is not allowed."},
        {"DECLARE @d date = '2020-01-01' SELECT CONVERT(int, @d)",
         "ERR1: Explicit conversion from data type date to int is not allowed."},
        {"DECLARE @t time = '10:00' SELECT TRY_CAST(@t AS decimal(9,2))",
         "ERR1: Explicit conversion from data type time to decimal is not allowed."},
        {"SELECT TRY_CAST(5 AS date)", "ERR1: Explicit conversion from data type int to date is not allowed."},
        {"SELECT CAST(5 AS date)", "ERR1: Explicit conversion from data type int to date is not allowed."},
        {"DECLARE @n int = 5 SELECT TRY_CONVERT(datetime2, @n)",
         "ERR1: Explicit conversion from data type int to datetime2 is not allowed."},
        {"DECLARE @g uniqueidentifier = NEWID() SELECT TRY_CAST(@g AS int)",
         "ERR1: Explicit conversion from data type uniqueidentifier to int is not allowed."},
        {"SELECT TRY_CAST(1.5 AS uniqueidentifier)",
         "ERR1: Explicit conversion from data type numeric to uniqueidentifier is not allowed."},
        // A column's type is not known when the statement is read: the refusal comes with its value.
        {"SELECT TRY_CAST(v AS date) FROM t", "ERR3: Explicit conversion from data type int to date is not allowed."},
        // A date and time as a number is not converted here; named, not answered differently.
        {"DECLARE @d datetime = '2020-01-01' SELECT TRY_CONVERT(int, @d)",
         "ERR1: Conversion of a datetime value to a number is not supported."},
        {"SELECT CAST(GETDATE() AS float)", "ERR1: Conversion of a datetime value to a number is not supported."},
        {"SELECT TRY_CONVERT(varchar(30), CAST('2020-03-04' AS datetime), 99)",
         "ERR3: 99 is not a valid style number when converting from datetime to a character string."},
        {"SELECT TRY_CONVERT(varchar(30), CAST('13:45:12' AS time), 22)",
         "ERR3: CONVERT of a time value with style 22 is not supported."},
        {"SELECT TRY_CAST('1' AS int AS int)", "ERR1: Incorrect syntax"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

// A date written as three numbers is read month first, or in the order a
// CONVERT style gives; a year of two digits is in 1950-2049.
TEST_F(TsqlServerAnswers, DatesWrittenAsNumbersReadInTheirStylesOrder) {
    const Case cases[] = {
        {"SELECT CONVERT(datetime, '01/02/2020', 103), CONVERT(datetime, '01/02/2020', 101), "
         "CONVERT(datetime, '01/02/2020')",
         "2020-02-01 00:00:00.000,2020-01-02 00:00:00.000,2020-01-02 00:00:00.000"},
        {"SELECT CONVERT(date, '13/12/2026', 103), CONVERT(datetime, '13.12.2026 10:30', 104), "
         "CONVERT(smalldatetime, '13-12-26', 5), CONVERT(datetime2, '13/12/2026 10:30:15.5', 3)",
         "2026-12-13,2026-12-13 10:30:00.000,2026-12-13 00:00:00.000,2026-12-13 10:30:15.500"},
        {"SELECT CONVERT(datetime, '26/12/13', 11), CONVERT(datetime, '2026.12.13', 102), "
         "CONVERT(datetime, '261213', 12), CONVERT(datetime, '20261213', 112), CONVERT(datetime, '12-13-2026', 110)",
         "2026-12-13 00:00:00.000,2026-12-13 00:00:00.000,2026-12-13 00:00:00.000,2026-12-13 00:00:00.000,"
         "2026-12-13 00:00:00.000"},
        // Without a style: month first, any of the three separators, two-digit years.
        {"SELECT CAST('1/2/26' AS datetime), CAST('01-02-2026' AS date), CAST('1.2.1999' AS datetime), "
         "CAST('2026/12/13' AS datetime), CAST('491231' AS date), CAST('500101' AS date)",
         "2026-01-02 00:00:00.000,2026-01-02,1999-01-02 00:00:00.000,2026-12-13 00:00:00.000,2049-12-31,1950-01-01"},
        // A date value keeps its date whatever the style; a four-digit first number is the year.
        {"DECLARE @d datetime = '2026-12-01' SELECT CONVERT(datetime, @d, 103), CONVERT(date, '2026/12/01', 103)",
         "2026-12-01 00:00:00.000,2026-12-01"},
        // Numbers that are no date in the style's order.
        {"SELECT TRY_CONVERT(datetime, '13/12/2026', 101), TRY_CONVERT(datetime, '31/02/2026', 103), "
         "TRY_CONVERT(datetime, '1/2/345', 103)",
         "NULL,NULL,NULL"},
        {"SELECT CONVERT(datetime, '31/02/2026', 103)",
         "ERR3: Conversion failed when converting date and/or time from character string."},
        // A number that is no style is refused, also by TRY_CONVERT.
        {"SELECT TRY_CONVERT(datetime, '01/02/2020', 99)",
         "ERR3: 99 is not a valid style number when converting to datetime."},
        {"SELECT CONVERT(date, '01/02/2020', 130)", "ERR3: CONVERT of text to a date with style 130 is not supported."},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(TsqlServerAnswers, CursorsTheBodiesUse) {
    const char* loop =
        "OPEN c FETCH NEXT FROM c INTO @a WHILE @@FETCH_STATUS = 0 BEGIN SET @n = @n + @a "
        "FETCH NEXT FROM c INTO @a END CLOSE c DEALLOCATE c SELECT @n, @@FETCH_STATUS";
    std::string overTable = std::string("DECLARE @a int, @n int = 0 DECLARE c CURSOR LOCAL FAST_FORWARD FOR "
                                        "SELECT v FROM t ") + loop;
    std::string overTableVar = std::string("DECLARE @x TABLE (v int) INSERT @x VALUES (4), (5) DECLARE @a int, "
                                           "@n int = 0 DECLARE c CURSOR LOCAL STATIC READ_ONLY FORWARD_ONLY FOR "
                                           "SELECT v FROM @x ") + loop;
    std::string overTemp = std::string("CREATE TABLE #x (v int) INSERT #x VALUES (7), (8) DECLARE @a int, @n int = 0 "
                                       "DECLARE c INSENSITIVE CURSOR FOR SELECT v FROM #x ") + loop;
    const Case cases[] = {
        {overTable.c_str(), "60,-1"},
        {overTableVar.c_str(), "9,-1"},
        {overTemp.c_str(), "15,-1"},
        // FOR UPDATE OF, and an update of the cursor's own table inside the loop.
        {"DECLARE @id int DECLARE c CURSOR LOCAL FOR SELECT id FROM t ORDER BY id FOR UPDATE OF v "
         "OPEN c FETCH NEXT FROM c INTO @id WHILE @@FETCH_STATUS = 0 BEGIN "
         "UPDATE t SET v = v + @id WHERE id = @id FETCH NEXT FROM c INTO @id END "
         "CLOSE c DEALLOCATE c SELECT id, v FROM t",
         "1,11;2,22;3,33"},
        // FETCH without INTO hands the row on; @@FETCH_STATUS is -1 before and past the end.
        {"DECLARE c CURSOR FOR SELECT id FROM t WHERE id < 3 ORDER BY id FOR READ ONLY SELECT @@FETCH_STATUS "
         "OPEN c FETCH NEXT FROM c FETCH c SELECT @@FETCH_STATUS FETCH NEXT FROM c SELECT @@FETCH_STATUS",
         "-1;1;2;0;-1"},
        // A cursor that is not STATIC sees changes to rows it has not fetched
        // yet: the new values, a deleted row skipped, a row no longer selected skipped.
        {"DECLARE @id int, @v int DECLARE c CURSOR LOCAL FAST_FORWARD FOR SELECT id, v FROM t ORDER BY id "
         "OPEN c FETCH NEXT FROM c INTO @id, @v WHILE @@FETCH_STATUS = 0 BEGIN SELECT @id, @v "
         "UPDATE t SET v = v + 1 DELETE FROM t WHERE id = 3 FETCH NEXT FROM c INTO @id, @v END",
         "1,10;2,21"},
        {"DECLARE c CURSOR FOR SELECT x.v FROM t AS x WHERE x.v < 25 ORDER BY x.id "
         "OPEN c FETCH NEXT FROM c UPDATE t SET v = 100 WHERE id = 2 FETCH NEXT FROM c SELECT @@FETCH_STATUS",
         "10;-1"},
        // STATIC (and INSENSITIVE) keep the rows as they were at the open.
        {"DECLARE @id int, @v int DECLARE c CURSOR LOCAL STATIC FOR SELECT id, v FROM t ORDER BY id "
         "OPEN c FETCH NEXT FROM c INTO @id, @v WHILE @@FETCH_STATUS = 0 BEGIN SELECT @id, @v "
         "UPDATE t SET v = v + 1 DELETE FROM t WHERE id = 3 FETCH NEXT FROM c INTO @id, @v END",
         "1,10;2,20;3,30"},
        // A join and a view are read once, at the open.
        {"DECLARE c CURSOR FOR SELECT t.v FROM t JOIN s ON s.id = t.id AND s.w = 7 "
         "OPEN c UPDATE t SET v = 0 FETCH NEXT FROM c",
         "20"},
        {"DECLARE c CURSOR FOR SELECT v FROM tv WHERE id = 1 OPEN c UPDATE t SET v = 0 FETCH NEXT FROM c", "10"},
        {"DECLARE c CURSOR FOR SELECT 1 OPEN c OPEN c", "ERR3: The cursor is already open."},
        {"DECLARE c CURSOR FOR SELECT 1 OPEN c CLOSE c FETCH NEXT FROM c", "ERR3: Cursor is not open."},
        {"DECLARE c CURSOR FOR SELECT 1 FETCH NEXT FROM c", "ERR3: Cursor is not open."},
        {"DECLARE c CURSOR FOR SELECT 1 OPEN c CLOSE c CLOSE c", "ERR3: Cursor is not open."},
        {"DECLARE c CURSOR FOR SELECT 1 DEALLOCATE c DEALLOCATE c", "ERR3: A cursor with the name 'c' does not exist."},
        {"DECLARE c CURSOR FOR SELECT 1 DECLARE c CURSOR FOR SELECT 2", "ERR3: A cursor with the name 'c' already exists."},
        // Refused by name: what scrolls, positions or outlives the batch.
        {"DECLARE c CURSOR SCROLL FOR SELECT 1", "ERR1: A SCROLL cursor is not supported"},
        {"DECLARE c SCROLL CURSOR FOR SELECT 1", "ERR1: A SCROLL cursor is not supported"},
        {"DECLARE c CURSOR GLOBAL FOR SELECT 1", "ERR1: A GLOBAL cursor is not supported"},
        {"DECLARE c CURSOR KEYSET FOR SELECT 1", "ERR1: A KEYSET cursor is not supported"},
        {"DECLARE c CURSOR DYNAMIC FOR SELECT 1", "ERR1: A DYNAMIC cursor is not supported"},
        {"DECLARE c CURSOR FOR SELECT 1 OPEN c FETCH PRIOR FROM c", "ERR1: FETCH PRIOR is not supported; only FETCH NEXT."},
        {"DECLARE c CURSOR FOR SELECT 1 OPEN c FETCH ABSOLUTE 1 FROM c",
         "ERR1: FETCH ABSOLUTE is not supported; only FETCH NEXT."},
        {"DECLARE c CURSOR FOR SELECT id FROM t OPEN c FETCH NEXT FROM c UPDATE t SET v = 0 WHERE CURRENT OF c",
         "ERR1: WHERE CURRENT OF is not supported"},
    };
    check(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(TsqlServerAnswers, CreateProcedureWithDateFunctionsRunsWhenCalled) {
    const Case created[] = {
        {"CREATE PROCEDURE dbo.DaysLeft @from datetime, @extra int = 1 AS "
         "SELECT DATEDIFF(day, @from, '2020-01-10') + @extra AS n, DATEPART(weekday, @from) AS w",
         ""},
        {"CREATE OR ALTER PROC Later (@from datetime, @days int) WITH RECOMPILE AS "
         "BEGIN SELECT CONVERT(varchar(10), DATEADD(day, @days, @from), 120) END",
         ""},
        {"CREATE PROCEDURE Bad AS BEGIN TRY SELECT 1 END TRY", "ERR1: Incorrect syntax: unexpected end of the batch."},
        {"CREATE PROCEDURE Bad AS RAISERROR(50001, 16, 1)",
         "ERR1: RAISERROR with a message number is not supported; give the message's text."},
        {"CREATE PROCEDURE Drain AS DECLARE @v int DECLARE d CURSOR LOCAL FOR SELECT v FROM t "
         "OPEN d FETCH NEXT FROM d INTO @v WHILE @@FETCH_STATUS = 0 FETCH NEXT FROM d INTO @v CLOSE d DEALLOCATE d",
         ""},
    };
    for (const Case& c : created) {
        std::string r = run(c.batch);
        if (std::string(c.expected).empty()) EXPECT_EQ("", r) << c.batch;
        else EXPECT_EQ(0u, r.find(c.expected)) << c.batch << "\n got: " << r;
    }
    const Case calls[] = {
        {"EXEC DaysLeft '2020-01-04'", "7,7"},
        {"EXEC dbo.DaysLeft @from = '2020-01-09', @extra = 0", "1,5"},
        {"DECLARE @d datetime = '2020-02-27' EXEC Later @d, 3", "2020-03-01"},
        {"EXEC Bad", "ERR3: Could not find stored procedure 'Bad'."},
        // @@FETCH_STATUS is the connection's: a called procedure's last fetch shows in the caller.
        {"DECLARE c CURSOR FOR SELECT id FROM t OPEN c FETCH NEXT FROM c SELECT @@FETCH_STATUS EXEC Drain "
         "SELECT @@FETCH_STATUS FETCH NEXT FROM c SELECT @@FETCH_STATUS",
         "1;0;-1;2;0"},
    };
    check(calls, sizeof calls / sizeof calls[0]);
}

}  // namespace

namespace {

// A cursor whose SELECT calls no function reads its rows from its statement
// as they are fetched while nothing changes; whatever changes rows in its
// loop (a write, one in a called procedure, a rollback, a table made and
// dropped) comes after the rest is read, so every answer is the one of a
// cursor read whole at its open.
TEST_F(TsqlServerAnswers, CursorsReadAsTheyAreFetchedAnswerAsReadAtTheOpen) {
    // Rows in id order read through an index, not sorted at the open: a
    // statement left on its row reads the table as it is when it steps.
    exec("CREATE INDEX t_by_id ON t (id)");
    const Case created[] = {
        {"CREATE PROCEDURE BumpNext @id int AS UPDATE t SET v = v + 100 WHERE id = @id + 1", ""},
        {"CREATE PROCEDURE AddAndWipe AS INSERT t VALUES (9, 90, NULL) DELETE FROM t WHERE id = 3", ""},
        {"CREATE FUNCTION dbo.AddRow (@id int) RETURNS int AS BEGIN INSERT t VALUES (@id + 10, 0, NULL) "
         "UPDATE t SET v = v + 1000 RETURN @id END",
         "",
         // A function the server makes holds no statement that writes: refused by name.
         "ERR3: The function dbo.AddRow cannot be made in this database: its body holds INSERT"},
    };
    for (const Case& c : created) {
        const std::string want = testdb::onServer() && c.server ? c.server : c.expected;
        const std::string r = run(c.batch);
        EXPECT_EQ(want, r.substr(0, want.empty() ? std::string::npos : want.size())) << c.batch;
    }
    const char* loop = "OPEN c FETCH NEXT FROM c INTO @id, @v WHILE @@FETCH_STATUS = 0 BEGIN SELECT @id, @v ";
    const char* next = " FETCH NEXT FROM c INTO @id, @v END CLOSE c DEALLOCATE c";
    auto cursor = [&](const char* kind, const char* body) {
        return std::string("DECLARE @id int, @v int DECLARE c CURSOR LOCAL ") + kind +
               " FOR SELECT id, v FROM t ORDER BY id " + loop + body + next;
    };
    const std::string keysetProc = cursor("FORWARD_ONLY", "EXEC BumpNext @id");
    const std::string staticProc = cursor("STATIC", "EXEC BumpNext @id");
    const std::string keysetWipe = cursor("FAST_FORWARD", "IF @id = 1 EXEC AddAndWipe");
    const std::string staticWipe = cursor("STATIC", "IF @id = 1 EXEC AddAndWipe");
    const std::string tempEachRow =
        cursor("FAST_FORWARD", "CREATE TABLE #k (x int) INSERT #k VALUES (@v + 1) SELECT x FROM #k DROP TABLE #k");
    const std::string tableVarInLoop = cursor("STATIC", "DECLARE @k TABLE (x int) INSERT @k VALUES (@id) DELETE @k");
    const std::string functionWrites = cursor("STATIC", "SET @v = dbo.AddRow(@id)");
    const Case cases[] = {
        // A procedure called in the loop changes a row not fetched yet.
        {keysetProc.c_str(), "1,10;2,120;3,130"},
        {staticProc.c_str(), "1,10;2,20;3,30"},
        // ... or adds a row and deletes one.
        {keysetWipe.c_str(), "1,10;2,20"},
        {staticWipe.c_str(), "1,10;2,20;3,30"},
        // A #temp table made and dropped for each row, a table variable.
        {tempEachRow.c_str(), "1,10;11;2,20;21;3,30;31"},
        {tableVarInLoop.c_str(), "1,10;2,20;3,30"},
        // ... or a function that writes, called in the loop.
        {functionWrites.c_str(), "1,10;2,20;3,30",
         "ERR3: Cannot find either column \"dbo\" or the user-defined function or aggregate \"dbo.addrow\""},
        // A rollback after the open: the rows of the open.
        {"BEGIN TRAN INSERT t VALUES (4, 40, NULL) DECLARE @id int, @v int "
         "DECLARE c CURSOR LOCAL STATIC FOR SELECT id, v FROM t ORDER BY id OPEN c ROLLBACK "
         "FETCH NEXT FROM c INTO @id, @v WHILE @@FETCH_STATUS = 0 BEGIN SELECT @id FETCH NEXT FROM c INTO @id, @v END "
         "SELECT COUNT(*) FROM t",
         "1;2;3;4;3"},
        // Two cursors over the same text at once: each has its own rows.
        {"DECLARE @a int, @b int, @n int = 0 DECLARE o CURSOR FOR SELECT id FROM t ORDER BY id OPEN o "
         "FETCH NEXT FROM o INTO @a WHILE @@FETCH_STATUS = 0 BEGIN "
         "DECLARE i CURSOR FOR SELECT id FROM t ORDER BY id OPEN i FETCH NEXT FROM i INTO @b "
         "WHILE @@FETCH_STATUS = 0 BEGIN SET @n = @n * 2 + @a * @b FETCH NEXT FROM i INTO @b END "
         "CLOSE i DEALLOCATE i FETCH NEXT FROM o INTO @a END SELECT @n",
         "913"},
        // Closed and opened again: from the first row; a view; FETCH without INTO.
        {"DECLARE c CURSOR FOR SELECT id, v FROM tv ORDER BY id OPEN c FETCH NEXT FROM c FETCH NEXT FROM c "
         "CLOSE c OPEN c FETCH NEXT FROM c",
         "1,10;2,20;1,10"},
        // The cursor's own #temp table dropped while it is open: the rows read at the open.
        {"CREATE TABLE #x (v int) INSERT #x VALUES (7), (8) DECLARE c CURSOR FOR SELECT v FROM #x OPEN c "
         "FETCH NEXT FROM c DROP TABLE #x FETCH NEXT FROM c FETCH NEXT FROM c SELECT @@FETCH_STATUS",
         "7;8;-1"},
        {"CREATE TABLE #x (v int) INSERT #x VALUES (7), (8) DECLARE c CURSOR FOR SELECT v FROM #x OPEN c "
         "FETCH NEXT FROM c DEALLOCATE c DROP TABLE #x SELECT 1",
         "7;1"},
    };
    check(cases, sizeof cases / sizeof cases[0]);

    // A cursor that calls a function fails at its open on any row, before the
    // batch goes on (the insert after the open never runs).
    exec("BEGIN");
    EXPECT_EQ(0u, run("DECLARE c CURSOR FOR SELECT CAST(CASE WHEN id = 3 THEN 'x' ELSE '1' END AS int) FROM t "
                      "ORDER BY id OPEN c INSERT s VALUES (8, 8) FETCH NEXT FROM c")
                      .find("ERR3: Conversion failed"));
    tsql::ResultSet rs;
    std::string err;
    ASSERT_EQ(0, tsql::runBatch(db_, "SELECT COUNT(*) FROM s", {}, rs, err));
    EXPECT_EQ("3", rowsText(rs));
    exec("ROLLBACK");
}

}  // namespace

namespace {

// A batch's last result left on its statement (runBatch's rest): the rows
// read from the statement after those of the batch's earlier results are the
// rows of the batch read whole, and a batch with something left to undo or
// a result that could fail on a later row is read whole.
TEST_F(TsqlServerAnswers, LastResultLeftOnItsStatementReadsAsTheWholeBatch) {
    struct Left {
        const char* batch;
        const char* expected;
        bool left;  // the last result stays on its statement
    };
    const Left cases[] = {
        {"SET NOCOUNT ON DECLARE @p int SET @p = 2 SELECT DISTINCT t.id, t.v FROM t WHERE t.id >= @p ORDER BY t.id "
         "SET NOCOUNT OFF",
         "2,20;3,30", true},
        {"SELECT id FROM t WHERE id = 1 SELECT v FROM t ORDER BY v DESC PRINT 'done'", "1;30;20;10", true},
        {"CREATE TABLE #y (a int) INSERT #y VALUES (5), (6) SELECT a FROM #y", "5;6", true},
        {"SELECT v FROM t WHERE id > 5", "", false},  // no row: nothing to leave
        {"SELECT v FROM t SELECT 1 RETURN", "10;20;30;1", false},
        {"SELECT CAST(v AS varchar(5)) + 'x' FROM t WHERE id = 1", "10x", false},
        {"SELECT id FROM t WHERE v LIKE '2%'", "2", false},
        {"DECLARE @k TABLE (x int) INSERT @k VALUES (4) SELECT x FROM @k", "4", false},
        // A batch that leaves its transaction open (kept for the next batch) reads its rows whole.
        {"BEGIN TRAN INSERT t VALUES (4, 40, NULL) SELECT id FROM t ORDER BY id", "1;2;3;4", false},
        {"EXEC NoSuchProcedure", "ERR3: Could not find stored procedure", false},
    };
    for (const Left& c : cases) {
        SCOPED_TRACE(c.batch);
        for (bool leave : {false, true}) {
            exec("BEGIN");
            tsql::ResultSet rs;
            std::string err;
            tsql::CachedStatement rest;
            int rc = tsql::runBatch(db_, c.batch, {}, rs, err, nullptr, leave ? &rest : nullptr);
            std::string got = rc ? "ERR" + std::to_string(rc) + ": " + err : rowsText(rs);
            EXPECT_EQ(leave && c.left, static_cast<bool>(rest));
            if (rest) {
                ASSERT_FALSE(rs.columns.empty());
                // The statement is on the result's first row.
                int step = krdb::engine::code::kRow;
                for (; step == krdb::engine::code::kRow; step = rest.get()->step()) {
                    std::string row;
                    for (int i = 0; i < rest.get()->columnCount(); ++i) {
                        size_t n = 0;
                        const char* t = rest.get()->columnText(i, n);
                        row += (i ? "," : "") + std::string(t ? std::string(t, n) : "NULL");
                    }
                    got += (got.empty() ? "" : ";") + row;
                }
                EXPECT_EQ(krdb::engine::code::kDone, step);
                rest.reset();
            }
            if (std::string(c.expected).compare(0, 3, "ERR") == 0)
                EXPECT_EQ(0u, got.find(c.expected)) << got;
            else
                EXPECT_EQ(c.expected, got);
            exec("ROLLBACK");
            tsql::endSession(db_);
        }
    }
    tsql::ResultSet rs;
    std::string err;
    ASSERT_EQ(0, tsql::runBatch(db_, "SELECT COUNT(*) FROM t", {}, rs, err));
    EXPECT_EQ("3", rowsText(rs));
}

}  // namespace
