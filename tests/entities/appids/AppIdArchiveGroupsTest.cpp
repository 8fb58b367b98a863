// Archive groups of an application id on a real database: moving a subclient
// to other data and log archive groups (what is recorded for each side, the
// change flags, one move through the subclient procedure, failures that
// leave nothing behind, a caller's transaction left open) and the
// incremental storage policy of a storage policy.
#include "../../support/TestDatabase.h"

#include "db/layer/DBtran.h"
#include "entities/appids/AppIdInterfaceDB.h"
#include "event/EvLog.h"

#include <climits>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

extern "C" void* getLibraryInterface(int code);

namespace {

using krdb::DBfault;

// Subclient 100 uses data archive group 1 and log archive group 2. Every
// change of an application id's archive groups is written to MoveLog by a
// trigger, so the moves the subclient procedure made are visible.
class AppIdArchiveGroups : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        appIds.reset(static_cast<AppIdInterface*>(getLibraryInterface(2)));
        ASSERT_NE(nullptr, appIds);
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, "
            "dataArchGrpID, logArchGrpID, modified) VALUES (100, 5, 33, 7, 20, 'sc', 1, 2, 0);"
            "INSERT INTO archGroup (id, name, incrSP) VALUES (1, 'sp1', 7), (2, 'sp2', -1), (3, 'sp3', 0);"
            "CREATE TABLE MoveLog (appId INTEGER, dataGroup INTEGER, logGroup INTEGER, modified INTEGER);"
            "CREATE TRIGGER MoveCounter AFTER UPDATE OF dataArchGrpID, logArchGrpID ON APP_Application "
            "BEGIN INSERT INTO MoveLog VALUES (NEW.id, NEW.dataArchGrpID, NEW.logArchGrpID, NEW.modified); END;");
    }
    // Back to groups 1 and 2, no property, no move.
    void reset() {
        sql("DELETE FROM APP_SubClientProp; DELETE FROM MoveLog;"
            "UPDATE APP_Application SET dataArchGrpID = 1, logArchGrpID = 2 WHERE id = 100; DELETE FROM MoveLog");
    }
    // "name=value" of the subclient's committed current properties, by name
    // (letter case ignored, as the column compares);
    // a value within [from, to] (the call's time) shows as "{now}".
    std::vector<std::string> properties(long long from = 0, long long to = -1) {
        std::vector<std::string> out;
        for (const std::string& row : queryRows("SELECT attrType, attrName || '=' || attrVal FROM APP_SubClientProp "
                                                "WHERE componentNameId = 100 AND modified = 0 ORDER BY attrName")) {
            EXPECT_EQ("10 ", row.substr(0, 3)) << row;
            std::string p = row.substr(3);
            const std::string value = p.substr(p.find('=') + 1);
            const long long n = std::atoll(value.c_str());
            if (n >= from && n <= to && std::to_string(n) == value) p = p.substr(0, p.find('=') + 1) + "{now}";
            out.push_back(p);
        }
        return out;
    }
    std::string groups() { return queryRows("SELECT dataArchGrpID, logArchGrpID FROM APP_Application WHERE id = 100")[0]; }
    long long moves() { return queryNumber("SELECT COUNT(*) FROM MoveLog"); }

    std::unique_ptr<AppIdInterface> appIds;
    std::string err;
};

TEST_F(AppIdArchiveGroups, each_changed_side_records_its_previous_group_and_sets_its_flag) {
    using V = std::vector<std::string>;
    const struct {
        const char* name;
        unsigned long dar, iar;
        bool withFlags;
        int flagsBefore, flagsAfter;
        V props;
        size_t writes;  // property writes of the call
        long long moves;
        const char* groupsAfter;
    } cases[] = {
        {"both unchanged", 1, 2, true, 0x1234, 0x1234, {}, 0, 0, "1 2"},
        {"only the log group, flags 0", 1, 5, true, 0, 0x8002, {"last idx arch change={now}", "last log SP=2"}, 1, 1,
         "1 5"},
        {"only the data group, flags set before", 4, 2, true, 0x10, 0x8001,
         {"last data arch change={now}", "last data SP=1"}, 1, 1, "4 2"},
        {"both", 3, 5, true, 0, 0x8003,
         {"last data arch change={now}", "last data SP=1", "last idx arch change={now}", "last log SP=2"}, 2, 1,
         "3 5"},
        {"both, no flags", 3, 5, false, 0, 0, {"last data SP=1", "last log SP=2"}, 2, 1, "3 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        int flags = c.flagsBefore;
        platform::EvLogCapture log(10);
        const long long from = static_cast<long long>(time(nullptr));
        ASSERT_EQ(0u, appIds->updateArchiveGroups(100, c.dar, c.iar, err, nullptr, c.withFlags ? &flags : nullptr))
            << err;
        const long long to = static_cast<long long>(time(nullptr));
        EXPECT_EQ(c.flagsAfter, flags);
        EXPECT_EQ(c.props, properties(from, to));
        EXPECT_EQ(c.writes, log.count("called with subclientId [100] and ["));
        EXPECT_EQ(c.moves, moves());
        EXPECT_EQ(c.groupsAfter, groups());
        EXPECT_TRUE(log.contains("Update appId - [100] with darGroup [" + std::to_string(c.dar) + "], iarGroup [" +
                                 std::to_string(c.iar) + "]"));
    }
    // The one move carried both new groups and the call's time.
    EXPECT_EQ(1u, queryRows("SELECT 1 FROM MoveLog WHERE appId = 100 AND dataGroup = 3 AND logGroup = 5 "
                            "AND modified > 0").size());
}

TEST_F(AppIdArchiveGroups, a_missing_application_id_gives_100_and_writes_nothing) {
    int flags = 0x77;
    err.clear();
    EXPECT_EQ(100u, appIds->updateArchiveGroups(999, 3, 5, err, nullptr, &flags));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(0x77, flags);
    EXPECT_EQ(std::vector<std::string>{}, properties());
    EXPECT_EQ(0, moves());
}

// The properties and the move are one unit of work: a move the procedure
// refuses, or a procedure that cannot run, leaves no property saying the
// groups changed, with an own transaction or in the caller's one.
TEST_F(AppIdArchiveGroups, a_failed_move_leaves_no_property_behind) {
    const struct {
        const char* name;
        const char* body;
        unsigned int code;  // 0: any database code
        const char* text;
    } failures[] = {
        {"refused by the procedure", "SELECT 50299, N'moving refused'", 50299, "moving refused"},
        {"the procedure cannot run", "SELECT errCode, errString FROM NoSuchTable", 0, nullptr},
    };
    for (const auto& c : failures) {
        for (bool callers : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (callers ? ", caller's transaction" : ", own transaction"));
            reset();
            procedure("AppUpdateSubclient",
                      "@subclientId int, @mask int, @subclientName nvarchar(max), @subclientStatus int, "
                      "@dataArchGrpId int, @logArchGrpId int, @modified int",
                      c.body);
            DBtran tran(callers);
            int flags = 0;
            err.clear();
            const unsigned int rc = appIds->updateArchiveGroups(100, 3, 5, err, callers ? &tran : nullptr, &flags);
            if (c.code) {
                EXPECT_EQ(c.code, rc);
            } else {
                EXPECT_NE(0u, rc);
            }
            if (c.text) {
                EXPECT_EQ(c.text, err);
            } else {
                EXPECT_FALSE(err.empty());
            }
            EXPECT_EQ(callers, tran.isStarted()) << "a caller's transaction stays open";
            if (callers) {
                EXPECT_EQ(0, tran.rollbackTran());
            }
            EXPECT_EQ(std::vector<std::string>{}, properties());
            EXPECT_EQ("1 2", groups());
        }
    }
}

TEST_F(AppIdArchiveGroups, in_a_callers_transaction_nothing_is_committed) {
    DBtran tran(true);
    int flags = 0;
    ASSERT_EQ(0u, appIds->updateArchiveGroups(100, 3, 5, err, &tran, &flags)) << err;
    EXPECT_EQ(0x8003, flags);
    EXPECT_TRUE(tran.isStarted());
    EXPECT_EQ(std::vector<std::string>{}, properties()) << "nothing committed yet";
    EXPECT_EQ("1 2", groups());
    ASSERT_EQ(0, tran.commitTran());
    EXPECT_EQ(4u, properties().size());
    EXPECT_EQ("3 5", groups());
}

TEST_F(AppIdArchiveGroups, a_transaction_that_cannot_start_ends_the_move_before_anything) {
    DBfault::failNth(DBfault::Start, 1, 2000123, "no transaction today");
    int flags = 0x5;
    EXPECT_EQ(2000123u, appIds->updateArchiveGroups(100, 3, 5, err, nullptr, &flags));
    EXPECT_EQ(0x5, flags);
    EXPECT_EQ(std::vector<std::string>{}, properties());
    EXPECT_EQ(0, moves());
}

TEST_F(AppIdArchiveGroups, incremental_storage_policy_is_widened_with_its_sign) {
    const struct {
        unsigned long policy;
        unsigned int rc;
        unsigned long incr;
    } cases[] = {
        {1, 0, 7},
        {2, 0, ULONG_MAX},  // -1: every bit set
        {3, 0, 0},
        {99, 100, 4242},  // no such policy: output unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.policy);
        unsigned long incr = 4242;
        err.clear();
        EXPECT_EQ(c.rc, appIds->getIncrArchiveGroup(incr, c.policy, err, nullptr));
        EXPECT_EQ(c.incr, incr);
        EXPECT_EQ(c.rc != 0, !err.empty()) << err;
    }
    // A caller's transaction is read in and left open.
    DBtran tran(true);
    unsigned long incr = 0;
    ASSERT_EQ(0u, appIds->getIncrArchiveGroup(incr, 1, err, &tran)) << err;
    EXPECT_EQ(7u, incr);
    EXPECT_TRUE(tran.isStarted());
}

}  // namespace
