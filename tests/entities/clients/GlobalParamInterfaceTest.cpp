// Global parameters through the object the factory hands out (code 9), on a
// real database: reads now and as of a time, the view fallback, versioned
// writes, removal, the per-agent-type settings, the process-wide cache of
// "DisableGeoLocation", names with apostrophes, and failures.
#include "../../support/CallersTransaction.h"
#include "../../support/TestDatabase.h"

#include "applib/ApplProperty.h"
#include "db/layer/DBchanges.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "entities/clients/GlobalParamInterfaceDB.h"
#include "event/EvLog.h"

#include <memory>
#include <string>

// Checks named global settings by comparing return codes, output values and error texts with rows
// the tests insert directly into QVGlobalParam. SetUp takes the object from the factory and the
// tests call it through params, or through db() where the concrete class is needed. Code 0 means
// success and 100 means that no row answers. The shared value and err start with marker texts, so
// an output that was left alone can be told from one that was cleared. Failures are armed through
// DBfault just before the call they should hit, and DBfault::reset() disarms them before calls
// that must succeed.
extern "C" void* getLibraryInterface(int code);

namespace {

using krdb::DBfault;

class GlobalParamInterfaceTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // The cache is tested against the test's own writes: the change
        // version does not drop it here (access/CachesAcrossProcessesTest does).
        krdb::holdChangeEpochForTests(true);
        // The cache outlives the interface object, so it is dropped before and after each test.
        // Otherwise a value remembered in one test would answer reads in the next.
        globalparam::resetCacheForTests();
        params.reset(static_cast<GlobalParamInterface*>(getLibraryInterface(9)));
        ASSERT_NE(nullptr, dynamic_cast<GlobalParamInterfaceDB*>(params.get()));
    }
    void TearDown() override {
        // The object goes first, while the database it works on still exists.
        params.reset();
        globalparam::resetCacheForTests();
        krdb::holdChangeEpochForTests(false);
        TestDatabase::TearDown();
    }
    // Dereferences the cast without a check, which relies on the assertion in SetUp having passed.
    GlobalParamInterfaceDB& db() { return *dynamic_cast<GlobalParamInterfaceDB*>(params.get()); }

    std::unique_ptr<GlobalParamInterface> params;
    std::string value = "before";
    std::string err = "untouched";
};

// A row answers for created <= refTime < modified, where modified 0 means still current, and
// refTime 0 asks for the current row. So 'Retention' gives v1 at 199 but v2 at 200, and 'Gone' has
// no current value because it was closed at 300.
TEST_F(GlobalParamInterfaceTest, value_now_and_as_of_a_time) {
    sql("INSERT INTO QVGlobalParam (name, value, created, modified) VALUES "
        "('Retention', 'v1', 100, 200), ('Retention', 'v2', 200, 0), ('Empty', NULL, 100, 0), "
        "('Later', 'x', 500, 0), ('Gone', 'g', 100, 300)");
    struct Case {
        const char* name;
        long refTime;
        unsigned rc;
        // Besides the time limits, the table fixes three rules: names match in any letter case, a
        // NULL value reads as an empty text with code 0, and a miss clears value instead of
        // leaving "before".
        const char* value;
    } cases[] = {
        {"Retention", 0, 0, "v2"},    {"Retention", 99, 100, ""},   {"Retention", 100, 0, "v1"},
        {"Retention", 199, 0, "v1"},  {"Retention", 200, 0, "v2"},  {"retention", 0, 0, "v2"},
        {"Empty", 0, 0, ""},          {"Later", 499, 100, ""},      {"Later", 500, 0, "x"},
        {"Gone", 0, 100, ""},         {"Gone", 299, 0, "g"},        {"Gone", 300, 100, ""},
        {"Nothing", 0, 100, ""},
    };
    for (const Case& c : cases) {
        value = "before";
        err = "untouched";
        EXPECT_EQ(c.rc, params->getProperty(c.name, value, err, c.refTime, nullptr)) << c.name << " " << c.refTime;
        EXPECT_EQ(c.value, value) << c.name << " " << c.refTime;
        // A miss is reported by code 100 alone; the error text is not written.
        EXPECT_EQ("untouched", err);
    }
}

TEST_F(GlobalParamInterfaceTest, disable_geo_location_is_read_once_per_process) {
    // This miss is what fills the cache: the empty value is remembered, so the row inserted next
    // is not seen under this spelling.
    EXPECT_EQ(100u, params->getProperty("DisableGeoLocation", value, err, 0, nullptr));
    EXPECT_EQ("", value);
    sql("INSERT INTO QVGlobalParam (name, value, created, modified) VALUES ('DisableGeoLocation', '1', 1, 0)");
    // Armed so that any attempt to start a transaction would fail. The next read still returns 0,
    // although the first returned 100, and its reference time 12345 plays no part.
    DBfault::failNth(DBfault::Start, 1, DB_ERR_INJECTED, "no transaction");
    value = "x";
    EXPECT_EQ(0u, params->getProperty("DisableGeoLocation", value, err, 12345, nullptr))
        << "served from memory without a database read";
    EXPECT_EQ("", value);
    // The cached read did not use up the fault, so it must be disarmed before a read that does go
    // to the table.
    DBfault::reset();
    EXPECT_EQ(0u, params->getProperty("disablegeolocation", value, err, 0, nullptr)) << "other names read the table";
    EXPECT_EQ("1", value);
}

TEST_F(GlobalParamInterfaceTest, trap_line_for_the_windows_exclude_filters) {
    platform::EvLogCapture cap(1);
    EXPECT_EQ(100u, params->getProperty("Windows FS Exclude Filters", value, err, 0, nullptr));
    EXPECT_TRUE(cap.contains("Trap for [Windows FS Exclude Filters] hit", "GlobalParamInterfaceDB::getProperty()"));
}

TEST_F(GlobalParamInterfaceTest, old_read_falls_back_to_the_view) {
    // The replacement view adds a name the table lacks, so "from view" can only have come through
    // the fallback. A name found in neither place gives 100 and clears value.
    sql("DROP VIEW AppGlobalParam;"
        "CREATE VIEW AppGlobalParam AS SELECT name, value FROM QVGlobalParam WHERE modified = 0 "
        "UNION ALL SELECT 'Only In View', 'from view'");
    sql("INSERT INTO QVGlobalParam (name, value, created, modified) VALUES ('Table One', 't', 1, 0)");
    struct Case {
        const char* name;
        unsigned rc;
        const char* value;
    } cases[] = {{"Table One", 0, "t"}, {"Only In View", 0, "from view"}, {"Neither", 100, ""}};
    for (const Case& c : cases) {
        value = "before";
        EXPECT_EQ(c.rc, db().getPropertyOld(c.name, value, err, nullptr)) << c.name;
        EXPECT_EQ(c.value, value) << c.name;
    }
    EXPECT_EQ("untouched", err);
}

TEST_F(GlobalParamInterfaceTest, writes_with_and_without_history_read_back_at_both_times) {
    ASSERT_EQ(0u, params->setProperty(ApplProperty("O'Reilly's limit", 1, "10", 0), err, true, nullptr)) << err;
    // Moves the first row's start back so that time 150 falls inside its life: it runs from 100
    // until the second write retires it. Left at the real clock time, it would begin long after
    // 150.
    sql("UPDATE QVGlobalParam SET created = 100");  // the first write as of time 100
    ASSERT_EQ(0u, params->setProperty(ApplProperty("O'Reilly's limit", 1, "it's 20", 0), err, true, nullptr));
    EXPECT_EQ(0u, params->getProperty("O'Reilly's limit", value, err, 0, nullptr));
    EXPECT_EQ("it's 20", value);
    EXPECT_EQ(0u, params->getProperty("O'Reilly's limit", value, err, 150, nullptr));
    EXPECT_EQ("10", value) << "the retired row still answers for its time";

    // With the history flag false the current row is overwritten, so 30 replaces "it's 20" and no
    // retired row is left for that text.
    ASSERT_EQ(0u, params->setProperty(ApplProperty("O'Reilly's limit", 1, "30", 0), err, false, nullptr));
    EXPECT_EQ(0u, params->getProperty("O'Reilly's limit", value, err, 0, nullptr));
    EXPECT_EQ("30", value);
    EXPECT_EQ(0u, params->getProperty("O'Reilly's limit", value, err, 150, nullptr));
    EXPECT_EQ("10", value) << "a rewrite in place keeps the history rows";

    EXPECT_EQ(0u, params->removeProperty("O'Reilly's limit", err, nullptr));
    EXPECT_EQ(100u, params->getProperty("O'Reilly's limit", value, err, 150, nullptr)) << "every row goes";
    // Removing a name that has no rows counts as success, not as code 100.
    EXPECT_EQ(0u, params->removeProperty(ApplProperty("never there", 1, "v", 0), err, nullptr));
    EXPECT_EQ("untouched", err);
}

TEST_F(GlobalParamInterfaceTest, a_callers_transaction_is_never_committed) {
    // Both steps run on the helper's transaction t, so the read sees the value the first step
    // wrote before any commit.
    expectCallersTransactionKept(path(), {
        {"setProperty", [&](DBtran* t) { return params->setProperty(ApplProperty("In Tran", 1, "v", 0), err, false, t); }},
        {"getProperty", [&](DBtran* t) { return params->getProperty("In Tran", value, err, 0, t); }, kReads},
    });
    EXPECT_EQ("v", value) << "read in the transaction";
}

TEST_F(GlobalParamInterfaceTest, failures_give_the_code_and_text_and_write_nothing) {
    DBfault::failNth(DBfault::Open, 1, DB_ERR_INJECTED, "open failed");
    EXPECT_EQ(static_cast<unsigned>(DB_ERR_INJECTED),
              params->setProperty(ApplProperty("P", 1, "v", 0), err, false, nullptr));
    EXPECT_EQ("open failed", err);
    DBfault::failNth(DBfault::Open, 1, DB_ERR_INJECTED, "read failed");
    EXPECT_EQ(static_cast<unsigned>(DB_ERR_INJECTED), params->getProperty("P", value, err, 0, nullptr));
    EXPECT_EQ("read failed", err);
    // Here the write itself gets through and only the commit fails, so the read after the reset
    // proves that the row was rolled back.
    DBfault::failNth(DBfault::Commit, 1, DB_ERR_INJECTED, "commit failed");
    EXPECT_NE(0u, params->setProperty(ApplProperty("P", 1, "v", 0), err, false, nullptr));
    DBfault::reset();
    EXPECT_EQ(100u, params->getProperty("P", value, err, 0, nullptr)) << "nothing was written";
    DBfault::failNth(DBfault::Delete, 1, DB_ERR_INJECTED, "delete failed");
    EXPECT_EQ(static_cast<unsigned>(DB_ERR_INJECTED), params->removeProperty("P", err, nullptr));
    EXPECT_EQ("delete failed", err);
}

TEST_F(GlobalParamInterfaceTest, agent_type_settings_read_from_the_group_or_the_type) {
    // Types 10 and 33 name group 100010, which leads to the row of type 10. Type 40 names 100077,
    // for which there is no group row. Each text carries its row and column in its letters, so a
    // result shows where it was read.
    sql("INSERT INTO APP_wLAType (type, name, AppGroup1, priority, caseSensitivity, dirOrder, dirDelim, "
        "updateRecoSec, chunkSizeMB, updateIntervalSec, isCWEjobValid) VALUES "
        "(10, 'group', 100010, 'gp', 'gc', 'go', 'gd', 'gr', 'gk', 'gi', 0), "
        "(33, 'fs', 100010, 'tp', 'tc', 'to', 'td', 'tr', 'tk', 'ti', 1), "
        "(40, 'orphan', 100077, 'op', 'oc', 'oo', 'od', 'or', 'ok', 'oi', 0)");
    // Settings 1, 5, 6 and 7 come from the group's row, and 2, 3, 4 and 8 from the type's own.
    // Type 40 therefore fails on 1 but answers 2. Numbers 0 and 9 return 0 with value unchanged,
    // and unlike getProperty a miss leaves value alone too.
    struct Case {
        unsigned long type, prop;
        unsigned rc;
        const char* value;
    } cases[] = {
        {33, 1, 0, "gp"}, {33, 2, 0, "tc"}, {33, 3, 0, "to"}, {33, 4, 0, "td"}, {33, 5, 0, "gr"},
        {33, 6, 0, "gi"}, {33, 7, 0, "gk"}, {33, 8, 0, "1"},  {33, 0, 0, "before"}, {33, 9, 0, "before"},
        {40, 1, 100, "before"}, {40, 2, 0, "oc"}, {99, 2, 100, "before"},
    };
    for (const Case& c : cases) {
        value = "before";
        EXPECT_EQ(c.rc, params->getAppProperty(c.type, c.prop, value, err, nullptr)) << c.type << "/" << c.prop;
        EXPECT_EQ(c.value, value) << c.type << "/" << c.prop;
    }
    EXPECT_EQ(0u, params->setAppProperty(33, 1, "it's high", err, nullptr));
    EXPECT_EQ(0u, params->getAppProperty(33, 1, value, err, nullptr));
    EXPECT_EQ("gp", value) << "written on the type's own row, read from the group's";
    // The group's own row still holds "gp", so the write to type 33 did not spill over to it.
    EXPECT_EQ(0u, params->getAppProperty(10, 1, value, err, nullptr));
    EXPECT_EQ("gp", value);
    EXPECT_EQ(0u, params->setAppProperty(33, 8, "0", err, nullptr));
    EXPECT_EQ(0u, params->getAppProperty(33, 8, value, err, nullptr));
    EXPECT_EQ("0", value);
    EXPECT_EQ(0u, params->setAppProperty(99, 2, "x", err, nullptr)) << "an unknown type changes nothing";
    // Writing is stricter than reading: getAppProperty accepts 9 with code 0, while setAppProperty
    // refuses it and sets the error text.
    EXPECT_NE(0u, params->setAppProperty(33, 9, "x", err, nullptr)) << "no column for the setting";
    EXPECT_NE("untouched", err);
}

}  // namespace
