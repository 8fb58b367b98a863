// The text, number and other builtins, case by case on both engines: the
// embedded engine's bodies and the PostgreSQL server's functions must give
// the same answers (the row's columns are in BuiltinsOnEngines.h). A float
// that is a whole number reads "3.0" on one engine and "3" on the other, so
// such answers are compared in a CASE instead.
#include "BuiltinsOnEngines.h"

namespace {

using builtincases::expectOnBothEngines;

TEST(BuiltinTextCases, lengths_and_slices) {
    expectOnBothEngines({
        // LEN does not count trailing blanks; a number is measured as its text.
        {"LEN(pad)", "2"}, {"LEN(N'  x  ')", "3"}, {"LEN(N'')", "0"}, {"LEN(nul)", "NULL"},
        {"LEN(N'caf\xC3\xA9')", "4"}, {"LEN(num)", "2"}, {"LEN(neg)", "2"}, {"LEN(big)", "10"}, {"LEN(flt)", "3"},
        {"LEN(0.001)", "5"},
        {"LEFT(txt, 2)", "Ab"}, {"LEFT(txt, 0)", ""}, {"LEFT(txt, 10)", "Abc"}, {"LEFT(txt, nul)", "NULL"},
        {"RIGHT(pad, 3)", "b  "}, {"RIGHT(num, 1)", "2"}, {"LEFT(flt, 2)", "2."}, {"RIGHT(big, 3)", "000"},
        // A count given as a text is read by its leading digits; a float is truncated.
        {"LEFT(txt, numtxt)", "Abc"}, {"LEFT(txt, N' 2x')", "Ab"}, {"LEFT(txt, N'x')", ""}, {"LEFT(txt, 1.9)", "A"},
        {"LEFT(txt, -1)", "ERROR: Invalid length parameter passed to the left or right function."},
        {"RIGHT(txt, neg)", "ERROR: Invalid length parameter passed to the left or right function."},
        // SUBSTRING's start and length are ints: a text is converted as CAST
        // converts it, a value beyond int overflows.
        {"SUBSTRING(txt, 2, 5)", "bc"}, {"SUBSTRING(txt, 0, 2)", "A"}, {"SUBSTRING(txt, -3, 10)", "Abc"},
        {"SUBSTRING(pad, 2, 3)", "b  "}, {"SUBSTRING(txt, N'2', N' 1 ')", "b"}, {"SUBSTRING(txt, 2.9, 1)", "b"},
        {"SUBSTRING(txt, 2, nul)", "NULL"}, {"SUBSTRING(nul, 1, 1)", "NULL"},
        {"SUBSTRING(txt, 1, -1)", "ERROR: Invalid length parameter passed to the substring function."},
        {"SUBSTRING(txt, big, 1)", "ERROR: Arithmetic overflow error converting expression to data type int."},
        {"SUBSTRING(nul, 1, big)", "ERROR: Arithmetic overflow error converting expression to data type int."},
        {"SUBSTRING(txt, N'x', 1)", "ERROR: Conversion failed when converting the nvarchar value 'x' to data type int."},
        {"SUBSTRING(txt, N'1.5', 1)", "ERROR: Conversion failed when converting the nvarchar value '1.5' to data type int."},
    });
}

TEST(BuiltinTextCases, searching_and_replacing) {
    expectOnBothEngines({
        // CHARINDEX folds ASCII and Latin-1 letters, unless a case-sensitive
        // collation is given; the start counts from 1 (less is 1).
        {"CHARINDEX(N'b', txt)", "2"}, {"CHARINDEX(N'BC', txt)", "2"}, {"CHARINDEX(N'\xC3\x89', N'caf\xC3\xA9')", "4"},
        {"CHARINDEX(N'B', txt COLLATE Latin1_General_CS_AS)", "0"},
        {"CHARINDEX(N'b', txt COLLATE Latin1_General_CS_AS)", "2"},
        {"CHARINDEX(N'c', N'abcabc', 4)", "6"}, {"CHARINDEX(N'b', N'abcabc', 3)", "5"},
        {"CHARINDEX(N'c', N'abcabc', N'4')", "6"},
        {"CHARINDEX(N'a', N'abc', 0)", "1"}, {"CHARINDEX(N'a', N'abc', 10)", "0"}, {"CHARINDEX(N'x', txt)", "0"},
        {"CHARINDEX(N'', txt)", "0"}, {"CHARINDEX(nul, txt)", "NULL"}, {"CHARINDEX(N'a', txt, nul)", "NULL"},
        {"CHARINDEX(2, num)", "2"}, {"CHARINDEX(N' ', pad)", "3"},
        // REPLACE matches ASCII letters case-blind, left to right, without overlaps.
        {"REPLACE(txt, N'B', N'x')", "Axc"}, {"REPLACE(N'aAa', N'a', N'b')", "bbb"}, {"REPLACE(N'aaa', N'aa', N'b')", "ba"},
        {"REPLACE(N'caf\xC3\xA9', N'\xC3\x89', N'e')", "caf\xC3\xA9"}, {"REPLACE(pad, N' ', N'_')", "ab__"},
        {"REPLACE(txt, N'', N'x')", "Abc"}, {"REPLACE(txt, nul, N'x')", "NULL"}, {"REPLACE(nul, N'a', N'x')", "NULL"},
        {"REPLACE(num, 4, 5)", "52"}, {"REPLACE(N'a.c', N'.', N'\\&')", "a\\&c"}, {"REPLACE(N'a%c', N'%', N'')", "ac"},
    });
}

TEST(BuiltinTextCases, building_texts) {
    expectOnBothEngines({
        {"REPLICATE(N'ab', 3)", "ababab"}, {"REPLICATE(N'ab', 0)", ""}, {"REPLICATE(N'ab', -1)", "NULL"},
        {"REPLICATE(num, 2)", "4242"}, {"REPLICATE(N'x', N'3')", "xxx"}, {"REPLICATE(nul, 2)", "NULL"},
        {"REPLICATE(N'x', nul)", "NULL"}, {"LEN(REPLICATE(N'x', 2000000))", "1000000"},
        {"N'[' + SPACE(2) + N']'", "[  ]"}, {"SPACE(0)", ""}, {"SPACE(-1)", "NULL"},
        {"REVERSE(txt)", "cbA"}, {"REVERSE(N'n\xC3\xA9')", "\xC3\xA9n"}, {"REVERSE(num)", "24"},
        {"REVERSE(nul)", "NULL"}, {"REVERSE(pad)", "  ba"},
        // CONCAT takes NULL as an empty text.
        {"CONCAT(txt, nul, num)", "Abc42"}, {"CONCAT(nul, nul)", ""}, {"CONCAT(txt, N' ', neg)", "Abc -7"},
        {"CONCAT(big, flt)", "50000000002.5"},
        // NEWID: a version 4 id, 36 characters in capitals.
        {"LEN(NEWID())", "36"}, {"SUBSTRING(NEWID(), 15, 1)", "4"}, {"LEN(REPLACE(NEWID(), N'-', N''))", "32"},
        {"CHARINDEX(N'a', NEWID() COLLATE Latin1_General_CS_AS) + CHARINDEX(N'f', NEWID() COLLATE Latin1_General_CS_AS)",
         "0"},
        // GETDATE, GETUTCDATE: the stored datetime text, in the datetime's 1/300 s ticks.
        {"LEN(GETDATE())", "23"}, {"CONCAT(LEFT(RIGHT(GETUTCDATE(), 19), 1), LEFT(RIGHT(GETUTCDATE(), 4), 1))", "-."},
        {"CASE WHEN RIGHT(GETUTCDATE(), 1) IN (N'0', N'3', N'7') THEN N'tick' ELSE RIGHT(GETUTCDATE(), 4) END", "tick"},
        {"CASE WHEN RIGHT(GETDATE(), 1) IN (N'0', N'3', N'7') THEN N'tick' ELSE RIGHT(GETDATE(), 4) END", "tick"},
    });
}

TEST(BuiltinTextCases, numbers_keep_their_type) {
    expectOnBothEngines({
        // A whole number stays whole; a float's whole answers compared in a CASE.
        {"CEILING(num)", "42"}, {"FLOOR(neg)", "-7"}, {"CEILING(N'12')", "12"}, {"FLOOR(nul)", "NULL"},
        {"CASE WHEN CEILING(flt) = 3 AND FLOOR(flt) = 2 AND CEILING(-2.5) = -2 AND FLOOR(-2.5) = -3 THEN N'ok' END",
         "ok"},
        {"CASE WHEN CEILING(N'2.5') = 3 AND FLOOR(N'-2.5') = -3 THEN N'ok' END", "ok"},
        {"CEILING(N'x')", "ERROR: Conversion failed when converting the nvarchar value 'x' to data type float."},
        // POWER of a whole number is truncated to a whole number.
        {"POWER(num, -1)", "0"}, {"POWER(2, 10)", "1024"}, {"POWER(flt, 2)", "6.25"}, {"POWER(N'2', N'3')", "8"},
        {"POWER(N'2.5', 2)", "6.25"}, {"POWER(2, nul)", "NULL"}, {"POWER(big, 0.5)", "70710"},
        // ROUND: half away from zero, or truncated with a function argument
        // that is not 0; a whole number stays whole.
        {"ROUND(2.45, 1)", "2.5"}, {"ROUND(-2.45, 1)", "-2.5"}, {"ROUND(2.45, 1, 1)", "2.4"},
        {"ROUND(-2.45, 1, 1)", "-2.4"}, {"ROUND(flt, 1)", "2.5"}, {"ROUND(1.015, 2)", "1.01"},
        {"CASE WHEN ROUND(flt, 0) = 3 AND ROUND(-flt, 0) = -3 AND ROUND(flt, 0, 1) = 2 THEN N'ok' END", "ok"},
        {"ROUND(num, -1)", "40"}, {"ROUND(45, -1)", "50"}, {"ROUND(neg, -1)", "-10"}, {"ROUND(neg, -1, 1)", "0"},
        {"ROUND(big, -9)", "5000000000"}, {"ROUND(num, 2)", "42"},
        {"ROUND(N'2.567', 2)", "2.57"}, {"ROUND(N'45', -1)", "50"}, {"ROUND(flt, N'1x')", "2.5"},
        {"ROUND(nul, 1)", "NULL"}, {"ROUND(flt, nul)", "NULL"},
    });
}

TEST(BuiltinTextCases, isnull_of_a_column_takes_the_column_type) {
    expectOnBothEngines({
        {"ISNULL(nul, N'x')", "x"}, {"ISNULL(txt, N'x')", "Abc"}, {"ISNULL(nul, num)", "42"}, {"ISNULL(nul, nul)", "NULL"},
        {"ISNULL(num, N'7')", "42"},
        // An int column's replacement is made an int: a text read as one, a float truncated.
        {"ISNULL(nonum, N' 7 ')", "7"}, {"ISNULL(nonum, 2.7)", "2"}, {"ISNULL(nonum, N'')", "0"},
        {"ISNULL(nonum, nul)", "NULL"},
        {"ISNULL(nonum, big)", "ERROR: Arithmetic overflow error converting expression to data type int."},
        {"ISNULL(nonum, N'x')", "ERROR: Conversion failed when converting the nvarchar value 'x' to data type int."},
    });
}

TEST(BuiltinTextCases, avg_of_whole_numbers_is_truncated) {
    expectOnBothEngines({
        {"AVG(num)", "42"}, {"AVG(flt)", "2.5"}, {"AVG(nul)", "NULL"}, {"AVG(nonum)", "NULL"},
        // A text is read by its leading number, as a float.
        {"AVG(numtxt) / 5", "2.4"}, {"CASE WHEN AVG(pad) = 0 THEN N'none' END", "none"},
        // Over several rows (a row set read with IN, whose answer is then written).
        {"CASE WHEN 1 IN (SELECT AVG(v) FROM (SELECT 1 AS v UNION ALL SELECT 2 UNION ALL SELECT NULL) AS t)"
         " THEN N'1' END", "1"},
        {"CASE WHEN -1 IN (SELECT AVG(v) FROM (SELECT -1 AS v UNION ALL SELECT -2) AS t) THEN N'-1' END", "-1"},
        {"CASE WHEN 1.5 IN (SELECT AVG(v) FROM (SELECT 1.0 AS v UNION ALL SELECT 2.0) AS t) THEN N'1.5' END",
         "1.5"},
    });
}

}  // namespace
