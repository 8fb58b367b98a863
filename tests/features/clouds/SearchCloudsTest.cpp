// Search clouds on a real database through the factory's facade: the clouds
// of an Orvane, replacing and extending a cloud's members, the member list
// (also of an analytics cloud), the content-index engine and its fallback,
// and what a failure partway leaves, with and without a caller's transaction.
#include "../../support/CloudRows.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBfault.h"
#include "db/layer/DBtran.h"
#include "util/Settings.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

extern "C" void* getLibraryInterface(int code);

namespace {

using Ids = std::list<unsigned long>;

class SearchClouds : public CloudRowsFixture {
protected:
    void SetUp() override {
        CloudRowsFixture::SetUp();
        facade.reset(static_cast<AdaptersInterface*>(getLibraryInterface(1)));
    }
    // "client:role" of each current member of a cloud, as stored (committed).
    std::vector<std::string> members(int cloudId) const {
        return queryRows("SELECT n.longVal || ':' || COALESCE(CAST((SELECT r.longVal FROM APP_ComponentProp r WHERE "
                         "r.componentType = 3 AND r.componentId = n.id AND r.propertyTypeId = 1009 AND r.modified = 0)"
                         " AS TEXT), '-') FROM APP_ComponentProp n WHERE n.componentType = 2 AND n.componentId = " +
                         std::to_string(cloudId) + " AND n.propertyTypeId = 1008 AND n.modified = 0 ORDER BY n.longVal");
    }
    unsigned int setList(int cloudId, Ids clients, Ids roles, void* tran = nullptr) {
        return facade->setCloudClientList(clients, roles, static_cast<unsigned long>(cloudId), err, tran);
    }
    std::unique_ptr<AdaptersInterface> facade;
    std::string err;
};

using Members = std::vector<std::string>;

TEST_F(SearchClouds, the_clouds_of_an_orvane) {
    row(5, 1, 2, 1, 0, "first");
    row(6, 1, 2, 1, 0, "O''Brien");
    row(7, 1, 3, 1, 0, "elsewhere");
    Ids ids{1};
    std::list<std::string> names{"kept"};
    ASSERT_EQ(0u, facade->getCloudList(ids, names, 2, err, nullptr)) << err;
    EXPECT_EQ((Ids{1, 5, 6}), ids);
    EXPECT_EQ((std::list<std::string>{"kept", "first", "O'Brien"}), names);
    ASSERT_EQ(0u, facade->getCloudList(ids, names, 4, err, nullptr));
    EXPECT_EQ(3u, ids.size()) << "an Orvane without clouds appends nothing";
}

TEST_F(SearchClouds, replacing_the_members_of_a_cloud) {
    const struct {
        const char* what;
        Ids clients, roles;
        Members expected;
    } cases[] = {
        {"pairs up to the shorter list (roles)", {10, 11, 12}, {1, 2}, {"10:1", "11:2"}},
        {"pairs up to the shorter list (clients)", {13}, {4, 5}, {"13:4"}},
        {"a client twice: one node, the last role by value", {10, 10}, {1, 1}, {"10:1"}},
        {"empty lists: no members", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sql("DELETE FROM APP_ComponentProp");
        row(20, 2, 5, 1008, 30);     // an old member of cloud 5
        row(21, 3, 20, 1009, 1);     // its role
        row(22, 7, 20, 1100, 0);     // a mailbox property whose component id equals the node row's id
        row(23, 2, 6, 1008, 30);     // a member of another cloud
        row(24, 3, 23, 1009, 1);
        ASSERT_EQ(0u, setList(5, c.clients, c.roles)) << err;
        EXPECT_EQ(c.expected, members(5));
        EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_ComponentProp WHERE id = 22")) << "unrelated row";
        EXPECT_EQ(Members{"30:1"}, members(6));
        EXPECT_EQ(Members{}, queryRows("SELECT id FROM APP_ComponentProp WHERE id IN (20, 21)"));
    }
    // Empty lists on a cloud without members.
    EXPECT_EQ(0u, setList(9, {}, {}));
}

TEST_F(SearchClouds, adding_a_member_twice_keeps_one_node_and_changes_its_role_in_place) {
    ASSERT_EQ(0u, facade->addCloudClient(10, 1, 5, err, nullptr)) << err;
    const long long roleRow = queryNumber("SELECT id FROM APP_ComponentProp WHERE propertyTypeId = 1009");
    ASSERT_EQ(0u, facade->addCloudClient(11, 2, 5, err, nullptr)) << err;
    ASSERT_EQ(0u, facade->addCloudClient(10, 4, 5, err, nullptr)) << err;
    EXPECT_EQ((Members{"10:4", "11:2"}), members(5));
    EXPECT_EQ(roleRow, queryNumber("SELECT r.id FROM APP_ComponentProp r, APP_ComponentProp n WHERE "
                                   "r.componentId = n.id AND r.componentType = 3 AND n.longVal = 10"));
    EXPECT_EQ(4, queryNumber("SELECT COUNT(*) FROM APP_ComponentProp"));
}

TEST_F(SearchClouds, the_member_list) {
    row(20, 2, 5, 1008, 10);
    row(21, 3, 20, 1009, 3);
    row(22, 2, 5, 1008, -11);  // a member without a role row
    row(23, 2, 5, 1008, 12);
    sql("UPDATE APP_ComponentProp SET modified = 50 WHERE id = 23");  // no longer a member
    core(2, 8, 41);            // analytics cloud 8 with two cores: the first in core order
    core(1, 8, 40);
    core(3, 5, 42);            // a core of cloud 5 without role 2
    sql("INSERT INTO DMSCloudCoreRole (CloudId, roleId) VALUES (8, 2), (5, 1)");
    const struct {
        int cloud;
        Ids clients, roles;
    } cases[] = {
        {5, {10, static_cast<unsigned long>(-11L)}, {3, 0}},
        {8, {40}, {31}},
        {9, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cloud);
        Ids clients, roles;
        ASSERT_EQ(0u, facade->getCloudClientList(clients, roles, c.cloud, err, nullptr)) << err;
        EXPECT_EQ(c.clients, clients);
        EXPECT_EQ(c.roles, roles);
    }
}

TEST_F(SearchClouds, the_content_index_engine_and_its_fallback) {
    core(7, 5, 21);
    row(20, 2, 5, 1008, 30);
    row(21, 3, 20, 1009, 2);
    row(22, 2, 5, 1008, 31);
    row(23, 3, 22, 1009, 3);
    row(24, 2, 6, 1008, 32);
    row(25, 3, 24, 1009, 6);
    const struct {
        const char* what;
        int cloud, ma;
        unsigned long client, core;
    } cases[] = {
        {"a core of the cloud on the media agent", 5, 21, 21, 7},
        {"none: the first member with role bit 1", 5, 22, 31, 0},
        {"none, and no member with role bit 1", 6, 21, 0, 0},
        {"none, and no members", 7, 21, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned long client = 99, core = 99;
        ASSERT_EQ(0u, facade->getContentIndexEngineForCloud(client, core, c.cloud, c.ma, 1, 2, 3, 4, 5, err, nullptr))
            << err;
        EXPECT_EQ(c.client, client);
        EXPECT_EQ(c.core, core);
    }
    // A procedure that cannot be run: its code, outputs and err untouched.
    krdb::DBfault::failNth(krdb::DBfault::Open, 1);
    unsigned long client = 99, core = 99;
    err.clear();
    EXPECT_NE(0u, facade->getContentIndexEngineForCloud(client, core, 5, 21, 1, 2, 3, 4, 5, err, nullptr));
    EXPECT_EQ(99ul, client);
    EXPECT_TRUE(err.empty());
}

TEST_F(SearchClouds, a_failure_partway_leaves_the_cloud_as_it_was_without_a_callers_transaction) {
    // Nothing runs again here: a conflict lost goes back as it is.
    platform::Settings::set("Database", "dConflictRetries", "0");
    const struct {
        const char* what;
        int nthInsert;
        bool add;
        int code;  // the failure injected, and answered
    } cases[] = {
        {"replace: the first node", 1, false, DB_ERR_INJECTED},
        {"replace: the second role", 4, false, DB_ERR_INJECTED},
        {"add: the role", 2, true, DB_ERR_INJECTED},
        {"add: the node, a conflict lost", 1, true, DB_ERR_BUSY},
        {"add: the role, a conflict lost", 2, true, DB_ERR_BUSY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sql("DELETE FROM APP_ComponentProp");
        row(20, 2, 5, 1008, 30);
        row(21, 3, 20, 1009, 1);
        err.clear();
        krdb::DBfault::failNth(krdb::DBfault::Insert, c.nthInsert, c.code);
        const unsigned int rc =
            c.add ? facade->addCloudClient(40, 1, 5, err, nullptr) : setList(5, {40, 41}, {1, 1});
        krdb::DBfault::reset();
        EXPECT_EQ(static_cast<unsigned>(c.code), rc);
        // The failure's text, naming the write that failed.
        EXPECT_NE(std::string::npos, err.find("insert failed: injected failure inserting")) << err;
        EXPECT_EQ(Members{"30:1"}, members(5));
    }
    platform::Settings::unset("Database", "dConflictRetries");
}

TEST_F(SearchClouds, with_a_callers_transaction_the_rows_stay_uncommitted_for_the_caller) {
    row(20, 2, 5, 1008, 30);
    row(21, 3, 20, 1009, 1);
    {
        DBtran tran(true);
        ASSERT_EQ(0u, setList(5, {40}, {2}, &tran)) << err;
        ASSERT_EQ(0u, facade->addCloudClient(41, 3, 5, err, &tran)) << err;
        EXPECT_EQ(Members{"30:1"}, members(5)) << "nothing committed";
        ASSERT_EQ(0, tran.commitTran());
    }
    EXPECT_EQ((Members{"40:2", "41:3"}), members(5));
    {
        // A failure partway: the caller decides; the rows written so far stay
        // in its transaction.
        DBtran tran(true);
        krdb::DBfault::failNth(krdb::DBfault::Insert, 3);
        EXPECT_NE(0u, setList(5, {50, 51}, {1, 1}, &tran));
        krdb::DBfault::reset();
        ASSERT_EQ(0, tran.commitTran());
    }
    EXPECT_EQ(Members{"50:1"}, members(5));
}

}  // namespace
