// The application-id record: which access mode each combination of given
// fields selects, and its one-line log form.
#include "catalog/AppIdInfo.h"

#include "foundation/AppConstants.h"

#include <gtest/gtest.h>

namespace {

// One row of the mode table: the fields to put into a record and the access mode setAccessMode
// must then choose, with 0 or an empty string meaning the field is not given. The first test walks
// the table with a fresh record for each row. The other two call dump on records filled by hand
// and compare the text with one built by joined, which uses the same delimiter constant, so they
// fix the order and number of fields but not the delimiter itself.
struct ModeCase {
    const char* what;
    uint64_t orvane, app, client, type, inst, bs, sc;
    const char *instName, *bsName, *scName;
    int mode;
};

// The modes are tried in the order 2 to 6 and the first fit wins. Ids for instance and backup set
// plus both names fit 4 and 5 and give 4; all ids plus a subclient name fit 5 and 6 and give 5.
// Without the Orvane nothing fits, even with an application id, and the mode is 0.
const ModeCase kModes[] = {
    {"application id", 2, 105, 0, 0, 0, 0, 0, "", "", "", 2},
    {"application id wins over the names", 2, 105, 5, 1, 0, 0, 0, "inst", "bs", "sc", 2},
    {"application id wins over all ids", 2, 105, 5, 1, 7, 9, 11, "", "", "", 2},
    {"names", 2, 0, 5, 1, 0, 0, 0, "inst", "bs", "sc", 3},
    {"names with ids beside them", 2, 0, 5, 1, 7, 9, 0, "inst", "bs", "sc", 3},
    {"names without the Orvane", 0, 0, 5, 1, 0, 0, 0, "inst", "bs", "sc", 0},
    {"names without the client", 2, 0, 0, 1, 0, 0, 0, "inst", "bs", "sc", 0},
    {"names without the agent type", 2, 0, 5, 0, 0, 0, 0, "inst", "bs", "sc", 0},
    {"names without the subclient name", 2, 0, 5, 1, 0, 0, 0, "inst", "bs", "", 0},
    {"instance id, backup-set and subclient names", 2, 0, 5, 1, 7, 0, 0, "", "bs", "sc", 4},
    {"instance and backup-set ids, subclient name", 2, 0, 5, 1, 7, 9, 0, "", "", "sc", 5},
    {"instance and backup-set ids, both names", 2, 0, 5, 1, 7, 9, 0, "", "bs", "sc", 4},
    {"instance id and only the subclient name", 2, 0, 5, 1, 7, 0, 0, "", "", "sc", 0},
    {"all ids", 2, 0, 5, 1, 7, 9, 11, "", "", "", 6},
    {"all ids and a subclient name", 2, 0, 5, 1, 7, 9, 11, "", "", "sc", 5},
    {"all ids but the backup set", 2, 0, 5, 1, 7, 0, 11, "", "", "", 0},
    {"application id without the Orvane", 0, 105, 5, 1, 7, 9, 11, "", "", "", 0},
    {"nothing", 0, 0, 0, 0, 0, 0, 0, "", "", "", 0},
};

TEST(AppIdInfo, access_mode_is_the_first_that_fits) {
    for (const auto& c : kModes) {
        AppIdInfo a;
        // 99 is not one of the modes, so the rows expecting 0 prove that setAccessMode writes 0
        // when nothing fits and does not just leave the field alone.
        a.accessMode = 99;
        a.orvaneId = c.orvane;
        a.appId = c.app;
        a.clientId = c.client;
        a.appTypeId = c.type;
        a.instanceId = c.inst;
        a.backupSetId = c.bs;
        a.subclientId = c.sc;
        a.instanceName = c.instName;
        a.backupSetName = c.bsName;
        a.subclientName = c.scName;
        a.setAccessMode();
        EXPECT_EQ(c.mode, a.accessMode) << c.what;
    }
}

// The flag, not out.empty(), decides about the delimiter: after an empty first field out is still
// empty, and the delimiter that marks that field would be lost.
std::string joined(std::initializer_list<std::string> fields) {
    std::string out;
    bool first = true;
    for (const auto& f : fields) {
        if (!first) out += KR_STRING_APPLICATIONID_DELIMITER;
        out += f;
        first = false;
    }
    return out;
}

TEST(AppIdInfo, dump_of_a_fresh_record_has_seven_zeros_and_three_empty_names) {
    AppIdInfo a;
    // dump replaces the string and does not append to it, so none of this text may remain.
    std::string out = "previous text";
    a.dump(out);
    EXPECT_EQ(joined({"0", "0", "0", "0", "0", "0", "0", "", "", ""}), out);
    size_t delimiters = 0;
    for (size_t p = out.find(KR_STRING_APPLICATIONID_DELIMITER); p != std::string::npos;
         p = out.find(KR_STRING_APPLICATIONID_DELIMITER, p + 1))
        ++delimiters;
    EXPECT_EQ(9u, delimiters);
}

TEST(AppIdInfo, dump_writes_ids_in_order_then_names_but_no_archive_groups_or_mode) {
    AppIdInfo a;
    a.orvaneId = 2;
    a.clientId = 5;
    a.appTypeId = 1;
    a.instanceName = "inst";
    a.backupSetName = "bs";
    a.subclientName = "sc";
    // The archive groups and the mode get values that would be easy to spot in the text, and the
    // expected string has no place for them.
    a.dataArchGrpId = 77;
    a.logArchGrpId = 78;
    a.accessMode = 3;
    std::string out;
    a.dump(out);
    EXPECT_EQ(joined({"2", "0", "5", "1", "0", "0", "0", "inst", "bs", "sc"}), out);

    // This is 2^64 - 1, which a signed conversion would print as -1. The 4000000000 below is above
    // 2147483647 and would turn negative in a signed 32-bit one.
    a.appId = 18446744073709551615ULL;  // unsigned, all 64 bits
    a.subclientId = 4000000000ULL;
    a.dump(out);
    EXPECT_EQ(joined({"2", "18446744073709551615", "5", "1", "0", "0", "4000000000", "inst", "bs", "sc"}), out);
}

}  // namespace
