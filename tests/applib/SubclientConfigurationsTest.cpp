// The subclient stand-ins of the application library on real tables: the
// deletion time of the subclient helper, the OCS question of the Windows
// file-system configuration, the volume map of the replication
// configuration and the content list.
#include "../support/TestDatabase.h"

#include "foundation/AppConstants.h"
#include "applib/BackupContent.h"
#include "applib/ReplicationSubclientConfiguration.h"
#include "applib/SubclientHelper.h"
#include "applib/Win2KFsSubclientConfiguration.h"
#include "db/layer/DBcodes.h"

#include <map>
#include <string>
#include <vector>

namespace {

using krdb::DBfault;

class SubclientConfigurations : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_Client (id, name) VALUES (4, 'own');"
            "INSERT INTO APP_Application (id, clientId, appTypeId, subclientStatus, modified) VALUES "
            "(10, 4, 33, 0, 0), (11, 4, 33, 4, 1700000000);");
    }
};

// The elements of a BackupContent are pointers to strings, hence the double dereference. The text
// is copied out in list order so that lists can be compared by value.
std::vector<std::string> paths(const BackupContent& c) {
    std::vector<std::string> v;
    for (auto it = c.begin(); it != c.end(); ++it) v.push_back(**it);
    return v;
}

TEST_F(SubclientConfigurations, deleted_time_is_the_rows_modified_time) {
    struct Case {
        unsigned long subclient;
        int rc;
        long time;
    } cases[] = {{10, 0, 0}, {11, 0, 1700000000}, {99, 100, 0}};
    SubclientHelper helper;
    for (const Case& c : cases) {
        // Starting from -1 shows that the time is written in every case: 0 for the live subclient
        // and also 0 for the unknown one, which answers 100.
        long t = -1;
        EXPECT_EQ(c.rc, helper.getDeletedTime(c.subclient, t, nullptr)) << c.subclient;
        EXPECT_EQ(c.time, t) << c.subclient;
    }
    DBfault::failNth(DBfault::Open, 1, DB_ERR_INJECTED, "gone");
    long t = -1;
    EXPECT_EQ(DB_ERR_INJECTED, helper.getDeletedTime(11, t, nullptr));
    EXPECT_EQ(0, t);
}

TEST_F(SubclientConfigurations, ocs_is_enabled_by_a_current_non_zero_property) {
    // Only the row with modified = 0 decides. A retired '1' beside a current '0' gives false, '2'
    // counts as enabled, and 'yes' is no number and gives false without an error.
    struct Case {
        const char* rows;  // property rows of subclient 10
        bool enabled;
    } cases[] = {
        {"", false},
        {"('Backup OCS', '1', 0)", true},
        {"('Backup OCS', '0', 0)", false},
        {"('Backup OCS', 'yes', 0)", false},
        {"('Backup OCS', '1', 500), ('Backup OCS', '0', 0)", false},
        {"('Backup OCS', '0', 500), ('Backup OCS', '2', 0)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        sql("DELETE FROM APP_SubClientProp");
        // With no rows the insert is skipped, since VALUES with nothing after it is not valid SQL.
        // The UPDATE can do without a WHERE because the table was emptied just before.
        if (*c.rows)
            sql(std::string("INSERT INTO APP_SubClientProp (attrName, attrVal, modified) VALUES ") + c.rows +
                "; UPDATE APP_SubClientProp SET componentNameId = 10, attrType = 2, created = 1");
        Win2KFsSubclientConfiguration conf(10);
        bool enabled = !c.enabled;
        EXPECT_EQ(0, conf.isOCSEnabled(enabled, nullptr));
        EXPECT_EQ(c.enabled, enabled);
    }
    Win2KFsSubclientConfiguration conf(10);
    // The flag starts as true to show that a failed read sets it to false as well as returning the
    // code.
    bool enabled = true;
    DBfault::failNth(DBfault::Open, 1, DB_ERR_INJECTED, "gone");
    EXPECT_EQ(DB_ERR_INJECTED, conf.isOCSEnabled(enabled, nullptr));
    EXPECT_FALSE(enabled);
}

TEST_F(SubclientConfigurations, volume_map_groups_compound_content_paths_by_volume) {
    const std::string d(1, KR_APPMAN_COMPOUND_CONTENT_DELIM);
    // Compound content is the volume number, the delimiter and the path, so the first row files
    // D:\data under volume 2. Four rows must stay out: the one without a delimiter, the retired
    // one, the one of type 13 and the one of subclient 11.
    sql("INSERT INTO APP_ScFilterFile (componentNameId, type, fileName, created, modified) VALUES "
        "(10, 1, '2" + d + "D:\\data', 1, 0), (10, 1, '1" + d + "C:\\O''Brien', 1, 0), "
        "(10, 1, '2" + d + "D:\\more', 1, 0), (10, 1, 'C:\\no volume', 1, 0), "
        "(10, 1, '3" + d + "E:\\retired', 1, 9), (10, 13, '4" + d + "F:\\a filter', 1, 0), "
        "(11, 1, '5" + d + "G:\\other subclient', 1, 0)");
    ReplicationSubclientConfiguration conf(10);
    std::map<int, BackupContent>* volumes = nullptr;
    ASSERT_EQ(0, conf.getVolumeMap(volumes, nullptr));
    ASSERT_NE(nullptr, volumes);
    std::map<int, std::vector<std::string>> got;
    for (const auto& v : *volumes) got[v.first] = paths(v.second);
    EXPECT_EQ((std::map<int, std::vector<std::string>>{{1, {"C:\\O'Brien"}}, {2, {"D:\\data", "D:\\more"}}}), got);

    // The map belongs to conf, so a caller must not delete it, and a second call refills the map
    // that earlier pointers already refer to.
    std::map<int, BackupContent>* again = nullptr;
    ASSERT_EQ(0, conf.getVolumeMap(again, nullptr));
    EXPECT_EQ(volumes, again) << "the object's own map, read afresh";
    EXPECT_EQ(2u, again->size());

    DBfault::failNth(DBfault::Open, 1, DB_ERR_INJECTED, "gone");
    EXPECT_EQ(DB_ERR_INJECTED, conf.getVolumeMap(again, nullptr));
}

TEST(BackupContent, copies_are_deep_and_keep_the_order) {
    BackupContent a;
    a.add("C:\\one");
    a.add("C:\\two");
    BackupContent b(a);
    a.clear();
    a.add("C:\\three");
    EXPECT_EQ((std::vector<std::string>{"C:\\one", "C:\\two"}), paths(b));
    b = a;
    EXPECT_EQ((std::vector<std::string>{"C:\\three"}), paths(b));
    // Both lists now hold the same path, so this compares the element pointers, not the text: an
    // assigned copy has strings of its own.
    EXPECT_NE(*a.begin(), *b.begin());
}

}  // namespace
