// CAST, CONVERT and their TRY_ forms, the date-part family, STR, ISNUMERIC,
// CHECKSUM and DATALENGTH: the same answers from both engines.
#include "BuiltinsOnEngines.h"

namespace {

using builtincases::expectOnBothEngines;

// An expected text that starts with "ERROR: " passes when the rest of it occurs anywhere in the
// engine's message; other answers must match exactly. The appended N'|' makes padding visible: 42
// as CHAR(4) keeps two blanks before the bar, while 2.5 as VARCHAR(10) keeps none. NVARCHAR(9) is
// one character short for the ten digits of big. Adding 1 to the cast numtxt gives 13, which shows
// a number and not a joined text. DECIMAL(10,2) turns 2.345 into 2.35, hence 235 after the
// multiplication, where cutting would give 234. DECIMAL(4,2) leaves two digits before the point,
// so 123.4 overflows, or is NULL under TRY_CAST.
TEST(BuiltinConversionCases, cast_and_convert_to_numbers_and_texts) {
    expectOnBothEngines({
        // To varchar of a written length: whole numbers, '*' when too long
        // for varchar, an overflow for nvarchar; texts cut.
        {"CONVERT(VARCHAR(10), num)", "42"},
        {"CONVERT(NVARCHAR(20), big)", "5000000000"},
        {"CONVERT(VARCHAR(1), num)", "*"},
        {"CONVERT(VARCHAR(2), num)", "42"},
        {"CAST(big AS NVARCHAR(9))", "ERROR: Arithmetic overflow error converting expression to data type nvarchar."},
        {"CAST(big AS NVARCHAR(MAX))", "5000000000"},
        {"CAST(nul AS VARCHAR(MAX))", "NULL"},
        {"CAST(num AS CHAR(4)) + N'|'", "42  |"},
        {"CONVERT(NVARCHAR(1), num)", "ERROR: Arithmetic overflow error converting expression to data type nvarchar."},
        {"CONVERT(VARCHAR(2), txt)", "Ab"},
        {"CONVERT(VARCHAR(10), nul)", "NULL"},
        {"TRY_CONVERT(NVARCHAR(1), num)", "NULL"},
        {"CONVERT(NVARCHAR(10), flt)", "2.5"},
        {"CAST(flt AS VARCHAR(10)) + N'|'", "2.5|"},
        {"CAST(txt AS CHAR(5)) + N'|'", "Abc  |"},
        // To integers: texts read as whole numbers, reals truncated, ranges held.
        {"CAST(numtxt AS INT) + 1", "13"},
        {"CAST(N' 17 ' AS INT)", "17"},
        {"CAST(flt AS INT)", "2"},
        {"CAST(big AS INT)", "ERROR: Arithmetic overflow error converting expression to data type int."},
        {"CAST(300 AS TINYINT)", "ERROR: Arithmetic overflow error converting expression to data type tinyint."},
        {"CAST(txt AS INT)", "ERROR: Conversion failed when converting the nvarchar value 'Abc' to data type int."},
        {"CAST(N'1.5' AS INT)", "ERROR: Conversion failed when converting the nvarchar value '1.5' to data type int."},
        {"TRY_CAST(txt AS INT)", "NULL"},
        {"TRY_CAST(numtxt AS BIGINT)", "12"},
        {"CAST(N'true' AS BIT)", "1"},
        {"CAST(neg AS BIT)", "1"},
        // Decimals: rounded half away from zero to the scale, held to the precision.
        {"CAST(CAST(N'2.345' AS DECIMAL(10,2)) * 100 AS INT)", "235"},
        {"CAST(N'-2.5' AS DECIMAL(10,0))", "-3"},
        {"CAST(N'123.4' AS DECIMAL(4,2))", "ERROR: Arithmetic overflow error converting expression to data type numeric."},
        {"TRY_CAST(N'123.4' AS DECIMAL(4,2))", "NULL"},
        // A type that is none is refused also by the TRY_ form.
        {"CAST(num AS UNIQUEIDENTIFIER)", "ERROR: Explicit conversion from data type int to uniqueidentifier is not allowed."},
        {"CAST(N'{6f9619ff-8b86-d011-b42d-00c04fc964ff}' AS UNIQUEIDENTIFIER)", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
        {"CAST(txt AS UNIQUEIDENTIFIER)", "ERROR: Conversion failed when converting from a character string to uniqueidentifier."},
        {"DATALENGTH(CAST(txt AS VARBINARY(MAX)))", "3"},
    });
}

// The column dt holds 2024-02-29 13:45:30.123, so a change to the row changes the styled answers.
// Style 103 reads the day first and 101 the month first, so 01/02/2020 is 1 February or 2 January,
// and 31/02 names no day. Ticks of 1/300 s explain the odd fractions: .002 is 0.6 of a tick and
// becomes one tick, shown as .003, while .999 is 299.7 ticks and becomes 300, which carries
// 23:59:59 into the next day. A number counts days from 1900-01-01, so 2.5 gives noon on 3
// January.
TEST(BuiltinConversionCases, dates_convert_with_their_styles) {
    expectOnBothEngines({
        {"CONVERT(VARCHAR(30), dt, 120)", "2024-02-29 13:45:30"},
        {"CONVERT(VARCHAR(30), dt, 121)", "2024-02-29 13:45:30.123"},
        {"CONVERT(VARCHAR(30), dt, 103)", "29/02/2024"},
        {"CONVERT(VARCHAR(30), dt, 1)", "02/29/24"},
        {"CONVERT(VARCHAR(30), dt, 112)", "20240229"},
        {"CONVERT(VARCHAR(30), dt, 100)", "Feb 29 2024  1:45PM"},
        {"CONVERT(VARCHAR(30), dt, 109)", "Feb 29 2024  1:45:30:123PM"},
        {"CONVERT(VARCHAR(30), dt, 126)", "2024-02-29T13:45:30.123"},
        {"CONVERT(VARCHAR(8), dt, 108)", "13:45:30"},
        {"CONVERT(VARCHAR(30), dt, 199)",
         "ERROR: 199 is not a valid style number when converting from datetime to a character string."},
        // Text to a date: the style says the order of the numbers.
        {"CONVERT(DATETIME, N'01/02/2020', 103)", "2020-02-01 00:00:00.000"},
        {"CONVERT(DATETIME, N'01/02/2020', 101)", "2020-01-02 00:00:00.000"},
        {"CONVERT(DATETIME, N'31/02/2020', 103)",
         "ERROR: Conversion failed when converting date and/or time from character string."},
        {"TRY_CONVERT(DATETIME, N'31/02/2020', 103)", "NULL"},
        {"CONVERT(DATETIME, N'2020-01-01', 999)", "ERROR: 999 is not a valid style number when converting to datetime."},
        // The server's readings of a date text; datetime rounds to 1/300 s.
        {"CAST(N'Jan 5 2020 10:30PM' AS DATETIME)", "2020-01-05 22:30:00.000"},
        {"CAST(N'20200105' AS DATE)", "2020-01-05"},
        {"CAST(N'2020-01-01 23:59:59.999' AS DATETIME)", "2020-01-02 00:00:00.000"},
        {"CAST(N'2020-01-01 10:00:00.002' AS DATETIME)", "2020-01-01 10:00:00.003"},
        {"CAST(N'2020-01-01 10:00:29.999' AS SMALLDATETIME)", "2020-01-01 10:01:00.000"},
        {"CAST(N'12:34:56.1234567' AS TIME)", "12:34:56.1234567"},
        {"CAST(N'12:34:56.5' AS TIME(0))", "12:34:57"},
        {"CAST(N'2023-02-29' AS DATETIME)", "ERROR: Conversion failed when converting date and/or time from character string."},
        {"CAST(N'1700-01-01' AS DATETIME)",
         "ERROR: The conversion of a varchar data type to a datetime data type resulted in an out-of-range value."},
        {"CAST(num AS DATE)", "ERROR: Explicit conversion from data type int to date is not allowed."},
        {"CAST(0 AS DATETIME)", "1900-01-01 00:00:00.000"},
        {"CAST(flt AS DATETIME)", "1900-01-03 12:00:00.000"},
    });
}

// Adding months, quarters or years keeps the day of the month unless the target month is shorter,
// and then takes its last day: 31 January plus a month is 29 February in 2024 but 28 in 2023. One
// added millisecond is 0.3 of a tick and vanishes; two are 0.6 and become .003. The week case goes
// from a Saturday to a Sunday, where the week boundary lies. Day 0 is 1900-01-01, and the 45349
// days from there to dt, at 86400000 ms each, are far beyond an int, hence the overflow. Day 60 of
// the year is 31 plus 29.
TEST(BuiltinConversionCases, date_arithmetic_across_month_ends_and_leap_years) {
    expectOnBothEngines({
        {"DATEADD(month, 1, N'2024-01-31')", "2024-02-29 00:00:00.000"},
        {"DATEADD(month, 1, N'2023-01-31')", "2023-02-28 00:00:00.000"},
        {"DATEADD(year, 1, dt)", "2025-02-28 13:45:30.123"},
        {"DATEADD(quarter, -1, N'2024-05-31')", "2024-02-29 00:00:00.000"},
        {"DATEADD(day, 1, dt)", "2024-03-01 13:45:30.123"},
        {"DATEADD(hour, -14, dt)", "2024-02-28 23:45:30.123"},
        {"DATEADD(ms, 1, N'2024-01-01')", "2024-01-01 00:00:00.000"},
        {"DATEADD(ms, 2, N'2024-01-01')", "2024-01-01 00:00:00.003"},
        {"DATEADD(day, N'x', dt)", "ERROR: Conversion failed when converting the nvarchar value 'x' to data type float."},
        {"DATEADD(year, 8000, dt)", "ERROR: Adding a value to a 'datetime' column caused an overflow."},
        {"DATEADD(day, 1, nul)", "NULL"},
        {"DATEADD(fortnight, 1, dt)", "ERROR: 'fortnight' is not a recognized datepart option."},
        // Boundaries crossed, not whole spans.
        {"DATEDIFF(year, N'2023-12-31 23:59:59', N'2024-01-01')", "1"},
        {"DATEDIFF(month, N'2024-01-31', N'2024-02-01')", "1"},
        {"DATEDIFF(day, N'2024-02-28', N'2024-03-01')", "2"},
        {"DATEDIFF(day, N'2023-02-28', N'2023-03-01')", "1"},
        {"DATEDIFF(week, N'2024-03-02', N'2024-03-03')", "1"},
        {"DATEDIFF(hour, N'2024-01-01 10:59', N'2024-01-01 11:00')", "1"},
        {"DATEDIFF(second, dt, N'2024-02-29 13:45:29')", "-1"},
        {"DATEDIFF(day, 0, dt)", "45349"},
        {"DATEDIFF(ms, N'1900-01-01', dt)",
         "ERROR: The datediff function resulted in an overflow."},
        {"DATEPART(dayofyear, dt)", "60"},
        {"DATEPART(week, dt)", "9"},
        {"DATEPART(weekday, dt)", "5"},
        {"DATEPART(quarter, dt)", "1"},
        {"DATEPART(ms, dt)", "123"},
        // A fraction of half or more is cut, never rounded up into the next
        // second, minute or hour.
        {"DATEPART(second, N'2024-01-01 10:00:29.700')", "29"},
        {"DATEPART(second, N'2024-01-01 10:00:59.997')", "59"},
        {"DATEPART(minute, N'2024-01-01 10:59:59.997')", "59"},
        {"DATEPART(hour, N'2024-01-01 23:59:59.997')", "23"},
        {"DATEPART(ms, N'2024-01-01 23:59:59.997')", "997"},
        {"DATENAME(second, N'2024-01-01 10:00:29.700')", "29"},
        {"DATENAME(month, dt)", "February"},
        {"DATENAME(weekday, dt)", "Thursday"},
        {"DATENAME(year, dt)", "2024"},
        {"YEAR(dt) * 10000 + MONTH(dt) * 100 + DAY(dt)", "20240229"},
        {"YEAR(txt)", "ERROR: Conversion failed when converting date and/or time from character string."},
        {"MONTH(nul)", "NULL"},
    });
}

// STR right-aligns in a width of 10 with no decimals unless told otherwise, so the leading blanks
// are part of the answer. Decimals give way to the width: 1234.5678 in six characters has room for
// one, giving 1234.6, whereas the ten digits of big cannot fit in five and become asterisks. The
// sign survives rounding to zero, as in -0. ISNUMERIC answers 0 for NULL, unlike STR and
// DATALENGTH, which answer NULL. The CHECKSUM constants depend on the row's values; N'aBC  '
// shares the one for Abc because case and trailing blanks do not count. DATALENGTH does count
// those blanks, at two bytes a character: four characters make 8.
TEST(BuiltinConversionCases, str_isnumeric_checksum_and_datalength) {
    expectOnBothEngines({
        {"STR(num)", "        42"},
        {"STR(flt, 6, 2)", "  2.50"},
        {"STR(N'3.14159', 10, 3)", "     3.142"},
        {"STR(1234.5678, 6, 2)", "1234.6"},
        {"STR(big, 5)", "*****"},
        {"STR(-0.4)", "        -0"},
        {"STR(2.5)", "         3"},
        {"STR(num, 0)", "NULL"},
        {"STR(nul)", "NULL"},
        {"STR(txt)", "ERROR: Conversion failed when converting the nvarchar value 'Abc' to data type float."},
        {"ISNUMERIC(numtxt)", "1"},
        {"ISNUMERIC(N' 1e5 ')", "1"},
        {"ISNUMERIC(txt)", "0"},
        {"ISNUMERIC(N'')", "0"},
        {"ISNUMERIC(nul)", "0"},
        {"ISNUMERIC(flt)", "1"},
        // Texts equal under the collation have equal checksums.
        {"CHECKSUM(txt)", "617884534"},
        {"CHECKSUM(N'aBC  ')", "617884534"},
        {"CHECKSUM(num)", "595618406"},
        {"CHECKSUM(flt)", "862762369"},
        {"CHECKSUM(nul)", "84696351"},
        {"CHECKSUM(txt, num)", "-126870177"},
        {"DATALENGTH(txt)", "6"},
        {"DATALENGTH(N'ab  ')", "8"},
        {"DATALENGTH(num)", "4"},
        {"DATALENGTH(flt)", "8"},
        {"DATALENGTH(nul)", "NULL"},
    });
}

}  // namespace
