// The row the builtin cases read, as each engine stores and gives it back.
#include "BuiltinsOnEngines.h"

namespace {

TEST(BuiltinsOnEngines, the_row_reads_alike_on_both_engines) {
    builtincases::expectOnBothEngines({
        {"txt", "Abc"}, {"pad", "ab  "}, {"num", "42"}, {"neg", "-7"}, {"big", "5000000000"},
        {"flt", "2.5"}, {"dt", "2024-02-29 13:45:30.123"}, {"nul", "NULL"}, {"numtxt", "12"},
        {"UPPER(txt)", "ABC"}, {"num * 2", "84"},
        {"no_such_column", "ERROR: no_such_column"},
    });
}

}  // namespace
