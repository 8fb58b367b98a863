// Deleting replication sets on a real database through a facade object, on a
// caller's transaction that is never committed: the order in which a
// client's application ids go (a refused removal shows how far it got), the
// pair data, the consistency points once per set and only for a whole
// agent, the archive entries and the content index of agent type 93, and
// entries that cannot be resolved.
#include "../../support/CallersTransaction.h"
#include "../../support/LayerSql.h"
#include "../../support/TestDatabase.h"

#include "applib/ArchBaseError.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBtran.h"
#include "event/EvLog.h"


#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::string>;

// Client 3, agent type 84. Instance 7: backup set 21 (default) with its
// default subclient 100 and the non-default subclient 101; backup set 20 (not
// default) with subclients 102 and 103 (its default one). The ids run against
// the removal order, so a walk in id order would show. Each subclient
// has two pair properties ("FR ...") and one other property, and an archive
// entry; client 4 has subclient 200 (instance 9) with the same. Consistency
// points: two of set 20, one of set 21, one of set 99.
class ReplicationSetDeletion : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        ArchBaseError::clearRecordedCalls();
        sql("INSERT INTO APP_Client (id, name, status, releaseId) VALUES (3, 'src3', 0, 0), (4, 'other4', 0, 0)");
        sql("INSERT INTO APP_wLAType (type, name) VALUES (84, 'Snap Replication'), (93, 'Content Index'), (5, 'fs')");
        sql("INSERT INTO APP_WLAName (clientId, appTypeId, status, ccpId) VALUES (3, 84, 0, 0), (4, 84, 0, 0)");
        sql("INSERT INTO APP_InstanceName (id, name) VALUES (1, 'default'), (7, 'inst7'), (8, 'inst8'), (9, 'inst9')");
        sql("INSERT INTO APP_BackupSetName (id, name, status, modified, GUID) VALUES (20, 'set20', 0, 5, 'g20'), "
            "(21, 'set21', 8, 5, 'g21'), (22, 'set22', 8, 5, 'g22'), (30, 'set30', 0, 5, 'g30')");
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, subclientStatus,"
            " dataArchGrpID, logArchGrpID) VALUES (100, 3, 84, 7, 21, 'default', 8, 1, 1), (101, 3, 84, 7, 21, 'extra',"
            " 0, 1, 1), (102, 3, 84, 7, 20, 'a', 0, 1, 1), (103, 3, 84, 7, 20, 'default', 8, 1, 1),"
            " (200, 4, 84, 9, 30, 'elsewhere', 8, 1, 1)");
        for (int sc : {100, 101, 102, 103, 200}) {
            const std::string id = std::to_string(sc);
            sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
                " (" + id + ", 'FR Source Path', 1, '/src', 1, 0), (" + id + ", 'FR Destination Path', 1, '/dst', 1, 2),"
                " (" + id + ", 'Encryption Flag', 7, '2', 1, 0)");
            sql("INSERT INTO AppArchiveEntry (appId, name) VALUES (" + id + ", 'entry" + id + "')");
        }
        sql("INSERT INTO AppConsistencyPoint (repSetId, created) VALUES (20, 1), (20, 2), (21, 3), (99, 4)");
    }

    // The subclients left, as the caller's transaction sees them.
    Rows left(DBtran& tran, const std::string& query = "SELECT id FROM APP_Application ORDER BY id") {
        Rows rows;
        const owndb::Result r = owndb::query(*tran.connection()->handle(), testdb::layerSql(query));
        EXPECT_TRUE(r.ok || !r.rows.empty()) << r.error;
        for (const owndb::Row& row : r.rows) rows.push_back(owndb::joined(row));
        return rows;
    }
    static size_t callsOf(const char* name) {
        size_t n = 0;
        for (const ArchCall& c : ArchBaseError::recordedCalls()) n += c.call == name;
        return n;
    }

    AdaptersInterfaceDB facade;
};

TEST_F(ReplicationSetDeletion, client_zero_touches_nothing_and_no_match_is_success) {
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    EXPECT_EQ(-1, facade.deleteRepSet(0, 84, 0, 0, &tran));
    EXPECT_EQ(0, facade.deleteRepSet(3, 5, 0, 0, &tran)) << "client 3 has no agent of type 5";
    EXPECT_EQ(0, facade.deleteRepSet(9, 84, 0, 0, &tran)) << "no client 9";
    EXPECT_TRUE(ArchBaseError::recordedCalls().empty());
    EXPECT_EQ((Rows{"100", "101", "102", "103", "200"}), left(tran));
    EXPECT_EQ((Rows{"10"}), left(tran, "SELECT COUNT(*) FROM APP_SubClientProp WHERE attrName LIKE 'FR %'"));
    ASSERT_EQ(0, tran.rollbackTran());
}

// Refusing the removal of one subclient's row stops the deletion there: what
// went before it is gone, it and what follows are left. So the order is the
// non-default backup set's entries, the non-default subclient, the default one.
TEST_F(ReplicationSetDeletion, application_ids_go_in_order_and_a_refused_removal_stops_there) {
    const struct {
        int refused;
        Rows left;
    } cases[] = {
        {102, {"100", "101", "102", "103", "200"}},
        {103, {"100", "101", "103", "200"}},
        {101, {"100", "101", "200"}},
        {100, {"100", "200"}},
        {0, {"200"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        sql("DROP TRIGGER IF EXISTS tst_refuse");
        sql("CREATE TRIGGER tst_refuse BEFORE DELETE ON APP_Application WHEN OLD.id = " + std::to_string(c.refused) +
            " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
        DBtran tran;
        ASSERT_EQ(0, tran.startTran());
        const int rc = facade.deleteRepSet(3, 84, 0, 0, &tran);
        if (c.refused) EXPECT_NE(0, rc);
        else EXPECT_EQ(0, rc);
        EXPECT_EQ(c.left, left(tran));
        // Pair data goes for every entry before anything is removed.
        EXPECT_EQ((Rows{"200 FR Destination Path", "200 FR Source Path"}),
                  left(tran, "SELECT componentNameId, attrName FROM APP_SubClientProp WHERE attrName LIKE 'FR %' "
                             "ORDER BY 1, 2"));
        ASSERT_EQ(0, tran.rollbackTran());
    }
}

TEST_F(ReplicationSetDeletion, removed_entries_lose_their_archive_entries_and_other_properties) {
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    ASSERT_EQ(0, facade.deleteRepSet(3, 84, 0, 0, &tran));
    EXPECT_EQ((Rows{"200"}), left(tran, "SELECT appId FROM AppArchiveEntry"));
    EXPECT_EQ((Rows{"200"}), left(tran, "SELECT DISTINCT componentNameId FROM APP_SubClientProp"));
    EXPECT_EQ((Rows{"22", "30"}), left(tran, "SELECT id FROM APP_BackupSetName ORDER BY id"));
    EXPECT_EQ(4u, callsOf("deleteArchStuffForAppId"));
    for (const ArchCall& c : ArchBaseError::recordedCalls()) EXPECT_EQ(&tran, c.tran) << c.call;
    ASSERT_EQ(0, tran.rollbackTran());
}

TEST_F(ReplicationSetDeletion, consistency_points_go_once_per_live_set_and_only_for_a_whole_agent) {
    const struct {
        const char* what;
        unsigned long instance, backupSet;
        int set20Status;
        size_t calls;
        Rows points;
    } cases[] = {
        {"whole agent: set 20 once (two entries), default set 21 kept", 0, 0, 0, 1, {"21", "99"}},
        {"a deleted set keeps its points", 0, 0, 2, 0, {"20", "20", "21", "99"}},
        {"an instance given", 7, 0, 0, 0, {"20", "20", "21", "99"}},
        {"a backup set given", 0, 20, 0, 0, {"20", "20", "21", "99"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ArchBaseError::clearRecordedCalls();
        sql("UPDATE APP_BackupSetName SET status = " + std::to_string(c.set20Status) + " WHERE id = 20");
        DBtran tran;
        ASSERT_EQ(0, tran.startTran());
        EXPECT_EQ(0, facade.deleteRepSet(3, 84, c.instance, c.backupSet, &tran));
        EXPECT_EQ(c.calls, callsOf("DeleteAllCPsByRepSetId"));
        EXPECT_EQ(c.points, left(tran, "SELECT repSetId FROM AppConsistencyPoint ORDER BY repSetId"));
        ASSERT_EQ(0, tran.rollbackTran());
    }
}

TEST_F(ReplicationSetDeletion, a_refused_consistency_point_deletion_stops_before_any_removal) {
    ArchBaseError::setCallResult("DeleteAllCPsByRepSetId", 7);
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    EXPECT_EQ(-1, facade.deleteRepSet(3, 84, 0, 0, &tran));
    EXPECT_EQ((Rows{"100", "101", "102", "103", "200"}), left(tran));
    ASSERT_EQ(0, tran.rollbackTran());
}

TEST_F(ReplicationSetDeletion, a_refused_archive_deletion_stops_with_its_code) {
    ArchBaseError::setCallResult("deleteArchStuffForAppId", 0x1234);
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    EXPECT_EQ(0x1234, facade.deleteRepSet(3, 84, 0, 0, &tran));
    EXPECT_EQ((Rows{"100", "101", "102", "103", "200"}), left(tran));
    ASSERT_EQ(0, tran.rollbackTran());
}

// Removing 100 takes 104 with it (a trigger of the test), so 104 cannot be
// resolved in the last walk: it is logged and skipped, and 105 after it is
// still removed.
TEST_F(ReplicationSetDeletion, an_unresolvable_entry_in_the_last_walk_is_skipped_and_the_rest_still_go) {
    sql("INSERT INTO APP_BackupSetName (id, name, status, modified, GUID) VALUES (23, 'set23', 8, 5, 'g23')");
    sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, subclientStatus,"
        " dataArchGrpID, logArchGrpID) VALUES (104, 3, 84, 7, 21, 'default2', 8, 1, 1),"
        " (105, 3, 84, 8, 23, 'default', 8, 1, 1)");
    sql("CREATE TRIGGER tst_takes_along AFTER DELETE ON APP_Application WHEN OLD.id = 100"
        " BEGIN DELETE FROM APP_Application WHERE id = 104; END");
    platform::EvLogCapture log;
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    EXPECT_EQ(0, facade.deleteRepSet(3, 84, 0, 0, &tran));
    EXPECT_EQ((Rows{"200"}), left(tran));
    EXPECT_EQ(1u, log.count("Failed to get appId [2:104]"));
    EXPECT_EQ(5u, callsOf("deleteArchStuffForAppId")) << "100 to 103 and 105, each once";
    ASSERT_EQ(0, tran.rollbackTran());
}

class ArchiveStuffDeletion : public ReplicationSetDeletion {
protected:
    void SetUp() override {
        ReplicationSetDeletion::SetUp();
        sql("INSERT INTO AppSubclientCICloud (subclientId, cloudId) VALUES (102, 9)");
        sql("INSERT INTO AppOnlineContentIndex (cloudId, orvaneId, appId) VALUES (9, 2, 102), (9, 2, 102), "
            "(9, 2, 103), (8, 2, 102)");
    }
};

TEST_F(ArchiveStuffDeletion, only_agent_type_93_loses_its_online_content_index) {
    const struct {
        int appType;
        Rows index;
        size_t indexCalls;
    } cases[] = {
        {5, {"8 102", "9 102", "9 102", "9 103"}, 0},
        {84, {"8 102", "9 102", "9 102", "9 103"}, 0},
        {93, {"8 102", "9 103"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appType);
        ArchBaseError::clearRecordedCalls();
        DBtran tran;
        ASSERT_EQ(0, tran.startTran());
        EXPECT_EQ(0, facade.deleteArchStuffForAppId(2, c.appType, 102, &tran));
        EXPECT_EQ((Rows{"100", "101", "103", "200"}), left(tran, "SELECT appId FROM AppArchiveEntry ORDER BY appId"));
        EXPECT_EQ(c.index, left(tran, "SELECT cloudId, appId FROM AppOnlineContentIndex ORDER BY cloudId, appId"));
        EXPECT_EQ(1u, callsOf("deleteArchStuffForAppId"));
        EXPECT_EQ(c.indexCalls, callsOf("deleteOnlineContentIndexByApp"));
        ASSERT_EQ(0, tran.rollbackTran());
    }
}

TEST_F(ArchiveStuffDeletion, failures_give_their_codes) {
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    EXPECT_EQ(1, facade.deleteArchStuffForAppId(2, 93, 999, &tran)) << "no subclient 999";
    ArchBaseError::setCallResult("deleteOnlineContentIndexByApp", 41);
    EXPECT_EQ(41, facade.deleteArchStuffForAppId(2, 93, 102, &tran));
    ArchBaseError::setCallResult("deleteArchStuffForAppId", 40);
    EXPECT_EQ(40, facade.deleteArchStuffForAppId(2, 93, 103, &tran));
    EXPECT_EQ((Rows{"9 103"}), left(tran, "SELECT cloudId, appId FROM AppOnlineContentIndex WHERE appId = 103"));
    ASSERT_EQ(0, tran.rollbackTran());
}

TEST_F(ArchiveStuffDeletion, the_callers_transaction_holds_all_the_work) {
    expectCallersTransactionKept(path(), {
        {"archive entries and content index", [&](DBtran* t) { return facade.deleteArchStuffForAppId(2, 93, 102, t); }},
        {"the replication sets of client 3", [&](DBtran* t) { return facade.deleteRepSet(3, 84, 0, 0, t); }},
    });
}

}  // namespace
