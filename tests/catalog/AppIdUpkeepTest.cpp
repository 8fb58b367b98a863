// Application-id upkeep and pruning of the main facade on a real database
// file: archive groups moved, orphaned properties pruned in two commit units.
#include "../support/CallersTransaction.h"
#include "../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/DBcodes.h"
#include "db/DBtran.h"

#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_ClientProp.h"
#include "Db/Tbl/APP_SubClientProp.h"

using platform::EvLogCapture;

namespace {

class AppIdUpkeepTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_Client (id, name) VALUES (3, 'c3')");
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, subclientName, dataArchGrpID, logArchGrpID) VALUES"
            " (10, 3, 33, 'a', 5, 5), (11, 3, 33, 'b', 5, 6), (12, 3, 33, 'c', 7, 5), (13, 3, 33, 'd', 7, 7)");
        // Owners 10 and 3 exist; 99 and 98 are gone.
        sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (10, 'kept', 1, 'v', 1, 0), (99, 'orphan', 1, 'v', 1, 0), (99, 'orphan2', 1, 'v', 1, 0)");
        sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (3, 'kept', 1, 'v', 1, 0), (98, 'orphan', 1, 'v', 1, 0)");
    }
    std::string groups(int id) {
        APP_Application a(nullptr);
        a.setWhere("id = %d", id);
        EXPECT_EQ(0, getOneRow(&a, false, -1, 0));
        return std::to_string(a.getDataPtr()->dataArchGrpID) + "/" + std::to_string(a.getDataPtr()->logArchGrpID);
    }
    template <class X>
    int rows() {
        X t(nullptr);
        t.setWhere("id > 0");
        int code = 0;
        return t.getRowsInTable(&code, true);
    }
    AdaptersInterfaceDB facade;
    std::string err = "untouched";
};

TEST_F(AppIdUpkeepTest, archive_groups_move_for_data_and_logs) {
    EXPECT_EQ(0u, facade.updateAppIdsSPs(5, 9, err, nullptr)) << err;
    EXPECT_EQ("9/9", groups(10));
    EXPECT_EQ("9/6", groups(11));
    EXPECT_EQ("7/9", groups(12));
    EXPECT_EQ("7/7", groups(13));
    EXPECT_EQ(0u, facade.updateAppIdsSPs(5, 9, err, nullptr)) << "a run that moves nothing is success";
    EXPECT_EQ("untouched", err);
}

TEST_F(AppIdUpkeepTest, archive_group_move_in_a_caller_transaction_is_not_committed) {
    expectCallersTransactionKept(path(), {
        {"updateAppIdsSPs", [&](DBtran* t) { return facade.updateAppIdsSPs(7, 8, err, t); }},
    });
    krdb::DBfault::failNth(krdb::DBfault::Open, 1, 2000099, "injected open failure");
    EvLogCapture cap(10);
    EXPECT_EQ(2000099u, facade.updateAppIdsSPs(7, 8, err, nullptr));
    EXPECT_NE(std::string::npos, err.find("injected open failure")) << err;
    EXPECT_TRUE(cap.contains("Failed with errorCode [2000099]"));
    EXPECT_EQ("7/5", groups(12));
}

TEST_F(AppIdUpkeepTest, pruning_removes_properties_of_vanished_owners) {
    EvLogCapture cap(10);
    EXPECT_EQ(0u, facade.pruneUnusedData(0, err, nullptr)) << err;
    EXPECT_EQ(1, rows<APP_SubClientProp>());
    EXPECT_EQ(1, rows<APP_ClientProp>());
    EXPECT_TRUE(cap.contains("called with appId [0]"));
    EXPECT_TRUE(cap.contains("Got XML output [<?xml version='1.0' encoding='utf-8' ?><PrunedProperties client=\"1\" "
                             "instance=\"0\" backupSet=\"0\" subclient=\"2\" agent=\"0\"/>]"))
        << "an empty second answer leaves the first one's text";
    EXPECT_EQ("untouched", err);
}

TEST_F(AppIdUpkeepTest, second_pruning_failure_keeps_the_first_committed) {
    krdb::DBfault::failNth(krdb::DBfault::Xml, 2);
    EXPECT_EQ(0xFFFFFFFFu, facade.pruneUnusedData(7, err, nullptr));
    EXPECT_EQ("untouched", err);
    EXPECT_EQ(1, rows<APP_SubClientProp>()) << "the first procedure's work is its own commit unit";
}

TEST_F(AppIdUpkeepTest, first_pruning_failure_and_caller_transaction_commit_nothing) {
    krdb::DBfault::failNth(krdb::DBfault::Xml, 1);
    EXPECT_EQ(0xFFFFFFFFu, facade.pruneUnusedData(7, err, nullptr));
    EXPECT_EQ(3, rows<APP_SubClientProp>());
    expectCallersTransactionKept(path(), {
        {"pruneUnusedData", [&](DBtran* t) { return facade.pruneUnusedData(7, err, t); }},
    });
}

}  // namespace
