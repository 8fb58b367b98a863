// The row the builtin cases read, as each engine stores and gives it back,
// and its texts compared with and without case.
#include "BuiltinsOnEngines.h"

namespace {

TEST(BuiltinsOnEngines, the_row_reads_alike_on_both_engines) {
    builtincases::expectOnBothEngines({
        {"txt", "Abc"}, {"pad", "ab  "}, {"num", "42"}, {"neg", "-7"}, {"big", "5000000000"},
        {"flt", "2.5"}, {"dt", "2024-02-29 13:45:30.123"}, {"nul", "NULL"}, {"numtxt", "12"},
        {"UPPER(txt)", "ABC"}, {"num * 2", "84"},
        {"no_such_column", "ERROR: no_such_column"},
        // A case-sensitive comparison names the engine's byte-order collation.
        {"CASE WHEN txt COLLATE SQL_Latin1_General_CP1_CS_AS = N'abc' THEN 1 ELSE 0 END", "0"},
        {"CASE WHEN txt COLLATE SQL_Latin1_General_CP1_CS_AS = N'Abc' THEN 1 ELSE 0 END", "1"},
        {"CASE WHEN txt = N'aBC' THEN 1 ELSE 0 END", "1"},
    });
}

}  // namespace
