// Taking clients out of search clouds and removing clouds, through the
// factory's facade on a real database seeded with clouds, nodes, roles,
// cores, aged content-index entries and client properties: what goes, what
// stays, what a failure partway leaves, and a caller's transaction.
#include "../../support/CallersTransaction.h"
#include "../../support/CloudRows.h"

#include "foundation/AppConstants.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBtran.h"
#include "event/EvLog.h"

#include <memory>
#include <string>
#include <vector>

// Seeds a small set of clouds and members, calls one removal method of the facade, and compares
// what is left in four tables with the expected ids. Row ids are fixed, so a result reads as a
// list of survivors. Failure tests compare a snapshot of the committed data before and after the
// call, which shows that a half-done removal was rolled back. DBfault counts operations of one
// kind, so those tests depend on the order in which the facade issues its deletes. The log text is
// checked too, because some outcomes differ only there.
extern "C" void* getLibraryInterface(int code);

namespace {

using Rows = std::vector<std::string>;
using krdb::DBfault;

class CloudRemoval : public CloudRowsFixture {
protected:
    // The base fixture is set up before the facade is created, and the facade is then owned by the
    // fixture.
    void SetUp() override {
        CloudRowsFixture::SetUp();
        facade.reset(static_cast<AdaptersInterfaceDB*>(getLibraryInterface(1)));
    }
    // In the seeded data the cloudId column holds the id of a node or role row, such as 20 or 21,
    // and not a cloud number such as 5. The archFileId serves only to tell the entries apart.
    void aged(int archFileId, int cloudId) {
        sql("INSERT INTO archContentIndexingAged (archFileId, orvaneId, cloudId, appId, pruneType, agedFlag,"
            " operationType, jobId) VALUES (" +
            std::to_string(archFileId) + ", 2, " + std::to_string(cloudId) + ", 0, 0, 0, 0, 0)");
    }
    void clientProp(int clientId, const std::string& name) {
        sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
            " VALUES (" + std::to_string(clientId) + ", '" + name + "', 1, 'v', 1, 0, 0)");
    }

    // Two clouds: client 30 in both, client 31 in cloud 5 only; node rows
    // 20, 23, 25 with role rows 21, 24, 26 and a node-level setting 22; the
    // client properties 1025 and 1026 of client 30 (27, 28); a mailbox row
    // (type 7) whose component id collides with node row 20; aged entries of
    // both nodes of client 30, of the role row 21 and of client 31's node;
    // cores of each member; search client properties and one other.
    void seed() {
        row(5, 1, 2, 1, 0);
        row(6, 1, 2, 1, 0);
        // The arguments are row id, component type, component id, property and value. A node row
        // has type 2, names its cloud as component and its client as value. Role and setting rows
        // have type 3 and name the node row's id as component, so 21 and 22 hang below 20.
        row(20, 2, 5, 1008, 30);
        row(21, 3, 20, 1009, 1);
        row(22, 3, 20, 1002, 7);
        row(23, 2, 6, 1008, 30);
        row(24, 3, 23, 1009, 2);
        row(25, 2, 5, 1008, 31);
        row(26, 3, 25, 1009, 1);
        row(27, 5, 30, 1025, 1);
        row(28, 5, 30, 1026, 1);
        // Type 7 with component id 20, the same number as node row 20. A delete that matched on
        // the component id without the type would take this row as well.
        row(29, 7, 20, 1100, 0);
        aged(1, 20);
        aged(2, 21);
        aged(3, 23);
        aged(4, 25);
        core(1, 5, 30);
        core(2, 6, 30);
        core(3, 5, 31);
        clientProp(30, KR_PROP_CLOUD_ID);
        clientProp(30, "FAST_platform");
        clientProp(30, KR_PROP_FAST_QPS_URL);
        // The one property of client 30 that is expected to survive a removal, which shows that
        // properties are deleted by name and not by client alone.
        clientProp(30, "Client Version");
        clientProp(31, "FAST_hostname");
    }
    Rows componentRows() const { return queryRows("SELECT id FROM APP_ComponentProp ORDER BY id"); }
    Rows agedRows() const { return queryRows("SELECT archFileId FROM archContentIndexingAged ORDER BY archFileId"); }
    Rows coreRows() const { return queryRows("SELECT CoreId FROM DMSSearchServerCoreInfo ORDER BY CoreId"); }
    // The columns of a row come back joined by a space, so an expected entry reads like "30 Client
    // Version".
    Rows clientProps() const {
        return queryRows("SELECT componentNameId, attrName FROM APP_ClientProp ORDER BY componentNameId, attrName");
    }

    std::unique_ptr<AdaptersInterfaceDB> facade;
    std::string err;
};

// Traced for client 30 and cloud 5: node 20 goes with rows 21 and 22 below it, and so do 27, 28
// and aged entries 1 and 2. Cores are removed by client, so core 2 goes too although it belongs to
// cloud 6. With cloud 0 both nodes go, but rows 27 and 28 stay.
TEST_F(CloudRemoval, taking_a_client_out_of_one_cloud_or_of_every_cloud) {
    const struct {
        const char* what;
        unsigned long client, cloud;
        Rows components, agedLeft, coresLeft, props;
    } cases[] = {
        {"one cloud: its node, roles and settings, the client's 1025 and 1026; its node elsewhere stays",
         30, 5,
         {"5", "6", "23", "24", "25", "26", "29"},
         {"3", "4"},
         {"3"},
         {"30 Client Version", "31 FAST_hostname"}},
        {"every cloud: every node of the client and the rows below them; the colliding mailbox row stays",
         30, 0,
         {"5", "6", "25", "26", "27", "28", "29"},
         {"4"},
         {"3"},
         {"30 Client Version", "31 FAST_hostname"}},
        {"the other member: its one node; client 30 untouched",
         31, 5,
         {"5", "6", "20", "21", "22", "23", "24", "27", "28", "29"},
         {"1", "2", "3"},
         {"1", "2"},
         {"30 Client Version", "30 FAST_platform", "30 " + KR_PROP_CLOUD_ID, "30 " + KR_PROP_FAST_QPS_URL}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case has changed these tables and seed() inserts fixed ids, so they are
        // emptied before seeding again.
        for (const char* t : {"APP_ComponentProp", "archContentIndexingAged", "DMSSearchServerCoreInfo", "APP_ClientProp"})
            sql(std::string("DELETE FROM ") + t);
        seed();
        platform::EvLogCapture log(10);
        ASSERT_EQ(0u, facade->delCloudClient(c.client, c.cloud, err, nullptr)) << err;
        EXPECT_EQ(c.components, componentRows());
        EXPECT_EQ(c.agedLeft, agedRows());
        EXPECT_EQ(c.coresLeft, coreRows());
        EXPECT_EQ(c.props, clientProps());
        EXPECT_TRUE(log.contains("completed successfully"));
    }
}

TEST_F(CloudRemoval, a_client_that_is_not_a_member_gives_100_and_removes_nothing) {
    seed();
    const Rows before = callers_tran::committed(path());
    platform::EvLogCapture log(10);
    // A leftover text is put in first, so the empty string checked below proves that the call
    // clears it.
    err = "left from before";
    EXPECT_EQ(100u, facade->delCloudClient(31, 6, err, nullptr));
    EXPECT_EQ("", err);
    EXPECT_TRUE(log.contains("errorCode [100] - []"));
    EXPECT_EQ(before, callers_tran::committed(path()));
}

// Client 0 selects the whole cloud. Rows 5, 20 to 22, 25, 26, 40 and 41 go, while 27 and 28 stay,
// unlike when delCloudClient takes client 30 out of cloud 5.
TEST_F(CloudRemoval, removing_a_whole_cloud_with_its_members_properties) {
    seed();
    row(40, 2, 5, 1008, 0);   // members without a client: passed over
    row(41, 2, 5, 1008, -3);
    clientProp(0, "FAST_platform");
    clientProp(-3, "FAST_platform");
    platform::EvLogCapture log(10);
    ASSERT_EQ(0u, facade->deleteAppEntriesForCloud(0, 5, err, nullptr)) << err;
    EXPECT_EQ((Rows{"6", "23", "24", "27", "28", "29"}), componentRows());
    EXPECT_EQ((Rows{"2"}), coreRows());
    EXPECT_EQ((Rows{"-3 FAST_platform", "0 FAST_platform", "30 Client Version"}), clientProps());
    // Four node rows belong to cloud 5, but only clients 30 and 31 have a positive id, hence two
    // messages.
    EXPECT_EQ(2u, log.count("Successfully deleted client Properties for node ["));
    EXPECT_TRUE(log.contains("Successfully deleted Component Properties for cloudId [5]"));
    EXPECT_TRUE(log.contains("Successfully deleted search engine cloud [5]."));
    EXPECT_EQ((Rows{"1", "2", "3", "4"}), agedRows()) << "aged entries are delCloudClient's";
}

TEST_F(CloudRemoval, a_cloud_without_members_still_loses_its_row_and_cores) {
    seed();
    row(7, 1, 2, 1, 0);
    // Core 9 belongs to client 44, which has no node row. It still goes, because the cores are
    // found by cloud here.
    core(9, 7, 44);
    platform::EvLogCapture log(10);
    ASSERT_EQ(0u, facade->deleteAppEntriesForCloud(0, 7, err, nullptr)) << err;
    EXPECT_TRUE(log.contains("No any node exists for the cloudId [7]"));
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_ComponentProp WHERE id = 7"));
    EXPECT_EQ((Rows{"1", "2", "3"}), coreRows());
    // A cloud with nothing at all: nothing found is no failure.
    ASSERT_EQ(0u, facade->deleteAppEntriesForCloud(0, 8, err, nullptr)) << err;
    EXPECT_TRUE(log.contains("Component Properties not found for cloudId [8]"));
    EXPECT_TRUE(log.contains("No entries found into  DMSSearchServerCoreInfo table"));
}

TEST_F(CloudRemoval, one_nodes_entries_and_the_aged_entries_of_a_node_or_a_client) {
    seed();
    // With a client given, only that client's core and search properties go: core 3, and one of
    // the five seeded client properties.
    ASSERT_EQ(0u, facade->deleteAppEntriesForCloud(31, 5, err, nullptr)) << err;
    EXPECT_EQ((Rows{"1", "2"}), coreRows());
    EXPECT_EQ(12u, componentRows().size()) << "the node rows are delCloudClient's";
    EXPECT_EQ(4u, clientProps().size());

    EXPECT_EQ(0u, facade->delArchContentIndexingAgedInfo(30, 20, err, nullptr)) << err;
    EXPECT_EQ((Rows{"3", "4"}), agedRows()) << "the node's entry and its role row's";
    // The same call again finds nothing left and answers 100, not 0.
    EXPECT_EQ(100u, facade->delArchContentIndexingAgedInfo(30, 20, err, nullptr));
    // Node 0 stands for every node of the client. Client 31 has only node 25, so entry 4 goes and
    // entry 3 remains.
    EXPECT_EQ(0u, facade->delArchContentIndexingAgedInfo(31, 0, err, nullptr)) << err;
    EXPECT_EQ((Rows{"3"}), agedRows());
}

// The position of a delete follows from the order of work: one for the aged entries, ten for the
// client properties, so the cores come at 1 + 10 + 1 = 12 and the node rows at 13. Adding or
// moving a delete in delCloudClient shifts these numbers.
TEST_F(CloudRemoval, a_failure_partway_without_a_callers_transaction_leaves_everything_in_place) {
    const struct {
        const char* what;
        DBfault::Op op;
        int nth;
    } cases[] = {
        {"the aged entries", DBfault::Delete, 1},
        {"counting the client's cores", DBfault::Count, 1},
        // The aged entries, ten client properties, the cores, then the node rows.
        {"the cores", DBfault::Delete, 12},
        {"the node rows", DBfault::Delete, 13},
    };
    // Seeding once is enough, because each failed call has to leave the data as it was for the
    // next case.
    seed();
    const Rows before = callers_tran::committed(path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DBfault::failNth(c.op, c.nth);
        EXPECT_NE(0u, facade->delCloudClient(30, 5, err, nullptr));
        DBfault::reset();
        EXPECT_EQ(before, callers_tran::committed(path()));
    }
    // Ten client properties of each of the two members, then the cloud's rows.
    DBfault::failNth(DBfault::Delete, 21);
    EXPECT_NE(0u, facade->deleteAppEntriesForCloud(0, 5, err, nullptr));
    DBfault::reset();
    EXPECT_EQ(before, callers_tran::committed(path()));
}

TEST_F(CloudRemoval, on_a_callers_transaction_nothing_is_committed) {
    seed();
    // Each lambda passes the transaction it is given as the last argument, where the other tests
    // pass nullptr and leave the transaction to the facade.
    expectCallersTransactionKept(path(), {
        {"delCloudClient", [&](DBtran* t) { return facade->delCloudClient(30, 5, err, t); }},
        {"delCloudClient, every cloud", [&](DBtran* t) { return facade->delCloudClient(31, 0, err, t); }},
        {"deleteAppEntriesForCloud", [&](DBtran* t) { return facade->deleteAppEntriesForCloud(0, 6, err, t); }},
        {"deleteCloud", [&](DBtran* t) { return facade->deleteCloud(5, err, t); }},
    });
}

TEST_F(CloudRemoval, deleting_a_cloud_through_its_procedure) {
    seed();
    // Cloud 0: nothing runs (the pending open failure is never met).
    DBfault::failNth(DBfault::Open, 1);
    EXPECT_EQ(0u, facade->deleteCloud(0, err, nullptr));
    // The armed failure is still pending, since the call for cloud 0 returned without opening
    // anything. It has to be cleared before the next query.
    DBfault::reset();
    EXPECT_EQ(12u, componentRows().size());

    ASSERT_EQ(0u, facade->deleteCloud(5, err, nullptr)) << err;
    EXPECT_EQ((Rows{"6", "23", "24", "27", "28", "29"}), componentRows());
    EXPECT_EQ((Rows{"2"}), coreRows());

    // A failing call: its code and the database's text.
    DBfault::failNth(DBfault::Open, 1, 2000099, "procedure offline");
    // Emptied first, so the text found below must come from this call.
    err.clear();
    EXPECT_EQ(2000099u, facade->deleteCloud(6, err, nullptr));
    DBfault::reset();
    EXPECT_NE(std::string::npos, err.find("procedure offline")) << err;
}

TEST_F(CloudRemoval, an_error_the_procedure_answers_is_a_failure_and_undoes_its_work) {
    seed();
    // Replaces the procedure with one that deletes the cores before it answers error 17. The
    // delete has really happened by then, so the cores can only be back if the caller rolls back
    // on an answered error.
    procedure("AppRemoveSearchEngine", "@cloudId int", R"(
DELETE FROM DMSSearchServerCoreInfo WHERE CloudId = @cloudId
SELECT 17 AS o_errorCode, N'cloud is in use' AS o_errorString)");
    platform::EvLogCapture log(10);
    EXPECT_EQ(17u, facade->deleteCloud(5, err, nullptr));
    EXPECT_EQ("cloud is in use", err);
    EXPECT_TRUE(log.contains("Failed to delete cloudId [5].errorCode [17] - [cloud is in use]"));
    EXPECT_EQ((Rows{"1", "2", "3"}), coreRows()) << "rolled back";
}

}  // namespace
