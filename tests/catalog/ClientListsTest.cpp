// The Orvane, client and client-group lists of the main facade on a small
// fixture database, their hide masks, and the operations it declares without
// implementing them.
#include "../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "event/EvEventWrapper.h"

#include <functional>
#include <vector>

namespace {

using krdb::DBfault;
using platform::EvLogCapture;
using Ids = std::list<unsigned long>;
using Names = std::list<std::string>;

// Checks which clients, client groups and Orvanes the facade's list calls return, in which order,
// and what they do to the lists passed in. The fixture gives each client and group a distinct
// status or flag, so that a mask bit removes a predictable entry. Output lists are seeded with one
// element before most calls, which shows that results are appended and not put in place of what
// was there. Injected failures then show which rows survive a broken read and where the error text
// ends up, in the caller's string or only in the log.
class ClientListsTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // Status and flag values are decimal here and hexadecimal in the masks: 64 is 0x40 and 128
        // is 0x80. Ids 0 and 1 have clean status values on purpose of the id check, since no mask
        // bit would explain their absence from a list.
        sql("INSERT INTO APP_Client (id, name, net_hostname, simOperatingSystemId, status, specialClientFlags) VALUES"
            " (0, 'zero', 'h0', 1, 0, 0), (1, 'one', 'h1', 1, 0, 0),"
            " (3, 'alpha', 'alpha.net', 10, 0, 0), (4, 'bravo', 'bravo.net', 11, 2, 0),"
            " (5, 'charlie', 'charlie.net', 12, 64, 0), (6, 'delta', 'delta.net', 13, 128, 0),"
            " (7, 'echo', 'echo.net', 14, 0, 2)");
        // An update, not an insert: client 2 is already there after the base set-up, and only its
        // name and host name are made predictable.
        sql("UPDATE APP_Client SET name = 'server', net_hostname = 'server.net' WHERE id = 2");
        // Orvane 7 is a child of 5 and so a grandchild of 2. It must not turn up when the children
        // of 2 are listed.
        sql("INSERT INTO APP_Orvane (id, parentId, aliasName) VALUES (5, 2, 'child'), (6, 2, 'child2'), (7, 5, 'grand')");
        // The flags are 1024 = 0x400, 4096 = 0x1000 and 64 = 0x40. The last one exists to show
        // that mask bit 0x40 does not test the flag bit of the same value.
        sql("INSERT INTO APP_ClientGroup (id, name, status, flag) VALUES (1, 'plain', 0, 0), (2, 'status4', 4, 0),"
            " (3, 'flag400', 0, 1024), (4, 'flag1000', 0, 4096), (5, 'flag40', 0, 64)");
        sql("INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (1, 3), (1, 4), (1, 5), (1, 1),"
            " (3, 3)");
        sql("INSERT INTO APP_Platform (clientId, platformType, install_dir) VALUES (3, 7, '/a'), (5, 7, '/c'),"
            " (4, 8, '/b')");
        sql("INSERT INTO APP_WLAName (clientId, appTypeId, status) VALUES (3, 33, 0), (5, 33, 0), (4, 34, 0),"
            " (6, 35, 0)");
        // Group 9 lists type 34 before 33 on purpose, so that association order differs from
        // numeric order. Type 35 sits in a group 9 of another kind, and type 99 has no agent in
        // the fixture.
        sql("INSERT INTO APP_AppTypeGroupAssoc (typeOfGroup, appGroupId, appTypeId) VALUES (0, 9, 34), (0, 9, 33),"
            " (1, 9, 35), (0, 10, 99)");
    }
    AdaptersInterfaceDB facade;
    // The seeded element lets a test tell appending from replacing. Tests that call the facade
    // repeatedly reset the lists to it or use fresh ones, as results would otherwise pile up.
    Ids ids{500};
    Names names{"kept"};
    std::string err = "untouched";

    // The elements appended after the one the lists held before the call.
    static Ids added(const Ids& l) { return Ids(std::next(l.begin()), l.end()); }
    static Names added(const Names& l) { return Names(std::next(l.begin()), l.end()); }
};

// Needs no database, as the function decides from its three numbers alone. Mask bit 0x2 hides
// status 0x2, bit 0x10 hides status 0x40 or 0x80, and bit 0x80 hides special flag 0x2; 0x1, 0x40
// and 0x400 hide nothing. The combined mask 0x92 is 0x80, 0x10 and 0x2 together, so status 0x80 is
// hidden through its 0x10 part.
TEST(HideClient, drops_by_special_flag_0x2_and_status_bits_0x2_0x40_0x80_only) {
    struct Case {
        int hide, status, special;
        bool hidden;
    } cases[] = {
        {0, 0x2 | 0x40 | 0x80, 0x2, false},  // 0 keeps every client
        {0x1, 0x2 | 0x40 | 0x80, 0x2, false},
        {0x2, 0x2, 0, true},
        {0x2, 0x40, 0x2, false},
        {0x10, 0x40, 0, true},
        {0x10, 0x80, 0, true},
        {0x10, 0x2, 0x2, false},
        {0x40, 0x40, 0, false},
        {0x40, 0xff, 0xff, false},
        {0x80, 0, 0x2, true},
        {0x80, 0x2, 0x1, false},
        {0x400, 0xff, 0xff, false},
        {0x92, 0x80, 0, true},
        {0x92, 0x1, 0x1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.hidden, hideClient(c.hide, c.status, c.special))
            << std::hex << "hide " << c.hide << " status " << c.status << " special " << c.special;
}

// The group mask has its own meaning, unlike the client one: 0x4 drops status 4, 0x40 drops flag
// 0x1000 and 0x400 drops flag 0x400. The mask 0x444 applies all three and leaves "plain" and
// "flag40", while 0x2, 0x10 and 0x80 have no effect on groups.
TEST_F(ClientListsTest, client_group_mask_drops_by_group_status_and_flag) {
    struct Case {
        int hide;
        Names kept;
    } cases[] = {
        {0, {"plain", "status4", "flag400", "flag1000", "flag40"}},
        {0x1, {"plain", "status4", "flag400", "flag1000", "flag40"}},
        {0x2, {"plain", "status4", "flag400", "flag1000", "flag40"}},
        {0x4, {"plain", "flag400", "flag1000", "flag40"}},
        {0x10, {"plain", "status4", "flag400", "flag1000", "flag40"}},
        {0x40, {"plain", "status4", "flag400", "flag40"}},  // flag 0x1000, not 0x40
        {0x80, {"plain", "status4", "flag400", "flag1000", "flag40"}},
        {0x400, {"plain", "status4", "flag1000", "flag40"}},
        {0x444, {"plain", "flag40"}},
    };
    for (const auto& c : cases) {
        Ids gi;
        Names gn;
        EXPECT_EQ(0u, facade.getClientGroupList(gi, gn, err, 2, nullptr, c.hide)) << c.hide;
        EXPECT_EQ(c.kept, gn) << std::hex << c.hide;
        // Ids and names are parallel lists, so a dropped group has to be missing from both.
        EXPECT_EQ(gn.size(), gi.size());
    }
    EXPECT_EQ("untouched", err);
}

TEST_F(ClientListsTest, client_lists_never_give_ids_0_or_1_and_apply_the_hide_mask) {
    EXPECT_EQ(0u, facade.getClientList(ids, names, err, 2, nullptr, 0));
    // With mask 0 nobody is hidden, so clients 0 and 1 are left out by their ids alone.
    EXPECT_EQ((Ids{2, 3, 4, 5, 6, 7}), added(ids));
    EXPECT_EQ((Names{"server", "alpha", "bravo", "charlie", "delta", "echo"}), added(names));

    Ids hid{500};
    Names hn{"kept"};
    // Client 4 falls to mask bit 0x2, clients 5 and 6 to 0x10 and client 7 to 0x80, which leaves 2
    // and 3.
    EXPECT_EQ(0u, facade.getClientList(hid, hn, err, 2, nullptr, 0x92));
    EXPECT_EQ((Ids{500, 2, 3}), hid) << "the earlier elements stay, the new rows follow";

    Ids gi{500};
    Names gn{"kept"};
    // In this overload the number after the 2 is the client group. Group 1 holds clients 3, 4, 5
    // and 1.
    EXPECT_EQ(0u, facade.getClientList(gi, gn, err, 2, 1, nullptr, 0));
    EXPECT_EQ((Ids{3, 4, 5}), added(gi)) << "group member 1 is never listed";
    gi = {500};
    gn = {"kept"};
    // Only client 4 has status 0x2. Client 5 stays because its status 0x40 would need mask bit
    // 0x10.
    EXPECT_EQ(0u, facade.getClientList(gi, gn, err, 2, 1, nullptr, 0x2));
    EXPECT_EQ((Names{"alpha", "charlie"}), added(gn));

    Ids hostIds{500};
    Names hosts{"kept"};
    // This call takes no mask, so clients with a hidden status or special flag give their host
    // names too.
    EXPECT_EQ(0u, facade.getAllClientNetHostName(2, hostIds, hosts, err, nullptr));
    EXPECT_EQ((Ids{2, 3, 4, 5, 6, 7}), added(hostIds));
    EXPECT_EQ((Names{"server.net", "alpha.net", "bravo.net", "charlie.net", "delta.net", "echo.net"}), added(hosts));
    EXPECT_EQ("untouched", err);
}

TEST_F(ClientListsTest, client_list_with_operating_systems_drops_only_status_0x2_unless_show_all) {
    Ids os{900};
    // This overload has a show-all switch in place of a mask. Without it only client 4 is dropped;
    // clients 5, 6 and 7 stay although mask 0x92 would hide them. The operating system ids run
    // parallel to the client ids, with 0 for client 2.
    EXPECT_EQ(0u, facade.getClientList(ids, names, os, err, nullptr, false));
    EXPECT_EQ((Ids{2, 3, 5, 6, 7}), added(ids));
    EXPECT_EQ((Ids{0, 10, 12, 13, 14}), added(os));
    EXPECT_EQ((Names{"server", "alpha", "charlie", "delta", "echo"}), added(names));

    Ids all, allOs;
    Names allNames;
    EXPECT_EQ(0u, facade.getClientList(all, allNames, allOs, err, nullptr, true));
    EXPECT_EQ((Ids{2, 3, 4, 5, 6, 7}), all);
    EXPECT_EQ(all.size(), allOs.size());
}

TEST_F(ClientListsTest, orvane_list_gives_the_children_whatever_show_all) {
    // Both values of the switch must give the same two direct children, without the parent 2 and
    // without grandchild 7.
    for (bool showAll : {false, true}) {
        Ids oi{500};
        Names on{"kept"};
        EXPECT_EQ(0u, facade.getOrvaneList(oi, on, err, 2, nullptr, showAll));
        EXPECT_EQ((Ids{5, 6}), added(oi));
        EXPECT_EQ((Names{"child", "child2"}), added(on));
    }
}

TEST_F(ClientListsTest, clients_of_a_platform_type) {
    EvLogCapture cap(10);
    EXPECT_EQ(0u, facade.getClientListOfType(ids, names, err, 2, 7, nullptr, false));
    Ids got = added(ids);
    // Sorted before comparing, so the test does not depend on the order in which the rows arrive.
    got.sort();
    EXPECT_EQ((Ids{3, 5}), got);
    EXPECT_TRUE(cap.contains("CURSOR -> AppPlatTypeClientList {platformtype = 7}"));
    // Starts as false, so the check also fails if the success line is not logged at all. Text and
    // source are both matched because the same text could come from another method.
    bool unlevelled = false;
    for (const auto& l : cap.lines())
        if (l.text == "completed successfully." && l.source == "AdaptersInterfaceDB::getClientListOfType")
            unlevelled = l.level == EvEventWrapper::kUnlevelled;
    EXPECT_TRUE(unlevelled) << "its success trace carries no level";
}

TEST_F(ClientListsTest, groups_of_a_client) {
    EvLogCapture cap(10);
    // Client id 0 is answered with 100, the no-data code, before any lookup. Lists and error text
    // must stay as they were.
    EXPECT_EQ(100u, facade.getClientGroupList(ids, names, err, 2, 0, nullptr, 0));
    EXPECT_EQ(Ids{500}, ids);
    EXPECT_EQ(Names{"kept"}, names);
    EXPECT_EQ("untouched", err);
    EXPECT_TRUE(cap.contains("clientId==0 returning DB_NODATA immediately."));

    EXPECT_EQ(0u, facade.getClientGroupList(ids, names, err, 2, 3, nullptr, 0));
    EXPECT_EQ((Names{"plain", "flag400"}), added(names));
    ids = {500};
    names = {"kept"};
    EXPECT_EQ(0u, facade.getClientGroupList(ids, names, err, 2, 3, nullptr, 0x400));
    EXPECT_EQ((Names{"plain"}), added(names));

    Ids none{500};
    Names noneNames{"kept"};
    // Client 7 exists but belongs to no group, and the answer is 0, not the 100 given for client
    // id 0. A caller has to look at the lists to notice that nothing was found.
    EXPECT_EQ(0u, facade.getClientGroupList(none, noneNames, err, 2, 7, nullptr, 0));
    EXPECT_EQ(Ids{500}, none) << "a client without groups appends nothing";
    EXPECT_EQ("untouched", err);
}

TEST_F(ClientListsTest, group_list_failure_gives_the_database_text_without_a_line_of_its_own) {
    EvLogCapture cap(10);
    // The injected text must reach the caller word for word, without a prefix. Compare the agent
    // type group read, where an open failure is logged and the caller's string is left alone.
    DBfault::failNth(DBfault::Open, 1, DB_ERR_INJECTED, "catalogue offline");
    EXPECT_EQ(unsigned(DB_ERR_INJECTED), facade.getClientGroupList(ids, names, err, 2, nullptr, 0));
    EXPECT_EQ("catalogue offline", err);
    EXPECT_FALSE(cap.contains("Open Cursor on"));
    EXPECT_FALSE(cap.contains("completed successfully"));
}

TEST_F(ClientListsTest, clients_by_agent_type_are_traced_with_their_count) {
    EvLogCapture cap(10);
    EXPECT_EQ(0u, facade.getClientListByAppType(ids, names, err, 2, 33, nullptr));
    EXPECT_EQ((Ids{3, 5}), added(ids));
    EXPECT_EQ((Names{"alpha", "charlie"}), added(names));
    EXPECT_TRUE(cap.contains("Pushing client id[3] name [alpha]"));
    EXPECT_TRUE(cap.contains("Returning with errorCode[0], rowCount[2]", "AdaptersInterfaceDB::getClientListByAppType"));
    EXPECT_FALSE(cap.contains("completed successfully"));

    cap.clear();
    Ids none{500};
    // A type without clients is a success with a row count of 0. The capture was cleared before,
    // so the line cannot stem from the earlier call.
    EXPECT_EQ(0u, facade.getClientListByAppType(none, names, err, 2, 77, nullptr));
    EXPECT_EQ(Ids{500}, none);
    EXPECT_TRUE(cap.contains("Returning with errorCode[0], rowCount[0]"));

    // The first fetch delivers client 3 and the second fails. Rows are pushed as they are read and
    // are not taken back, so a caller that gets an error may hold a partial list.
    DBfault::failNth(DBfault::Fetch, 2, DB_ERR_INJECTED, "agent rows lost");
    Ids partial;
    Names partialNames;
    EXPECT_EQ(unsigned(DB_ERR_INJECTED), facade.getClientListByAppType(partial, partialNames, err, 2, 33, nullptr));
    EXPECT_EQ("agent rows lost", err);
    EXPECT_EQ(Ids{3}, partial);
}

TEST_F(ClientListsTest, clients_of_an_agent_type_group_come_per_member_type_in_association_order) {
    EXPECT_EQ(0u, facade.getClientListByAppGroup(ids, names, err, 2, 9, nullptr));
    // The list is built type by type: type 34 gives client 4, then type 33 gives 3 and 5. It is
    // not sorted by client id across types.
    EXPECT_EQ((Ids{4, 3, 5}), added(ids)) << "type 34 first, then 33; type 35 is of another kind of group";
    EXPECT_EQ((Names{"bravo", "alpha", "charlie"}), added(names));

    Ids none{500};
    EXPECT_EQ(0u, facade.getClientListByAppGroup(none, names, err, 2, 10, nullptr)) << "a type without agents";
    EXPECT_EQ(0u, facade.getClientListByAppGroup(none, names, err, 2, 11, nullptr)) << "a group without types";
    EXPECT_EQ(Ids{500}, none);

    // The call has to work inside a transaction that is already open and leave it open. The commit
    // afterwards belongs to the caller and must still succeed.
    DBtran caller;
    ASSERT_EQ(0, caller.startTran());
    Ids inTran;
    Names inTranNames;
    EXPECT_EQ(0u, facade.getClientListByAppGroup(inTran, inTranNames, err, 2, 9, &caller));
    EXPECT_EQ(3u, inTran.size());
    EXPECT_TRUE(caller.isStarted());
    EXPECT_EQ(6, caller.getHint());
    EXPECT_EQ(0, caller.commitTran());
    EXPECT_EQ("untouched", err);
}

TEST_F(ClientListsTest, agent_type_group_failures) {
    {
        EvLogCapture cap(10);
        DBfault::failNth(DBfault::Open, 1, DB_ERR_INJECTED, "assoc offline");
        EXPECT_EQ(unsigned(DB_ERR_INJECTED), facade.getClientListByAppGroup(ids, names, err, 2, 9, nullptr));
        EXPECT_EQ("untouched", err) << "an open failure of the association read leaves the text";
        EXPECT_TRUE(cap.contains("Open Cursor on [APP_AppTypeGroupAssoc] Table failed. Error [assoc offline]"));
    }
    {
        EvLogCapture cap(10);
        // Fetches: association row 1, the nested procedure's rows (1 + end), then association row 2 fails.
        DBfault::failNth(DBfault::Fetch, 4, DB_ERR_INJECTED, "assoc row lost");
        Ids got;
        Names gotNames;
        EXPECT_EQ(unsigned(DB_ERR_INJECTED), facade.getClientListByAppGroup(got, gotNames, err, 2, 9, nullptr));
        EXPECT_EQ("assoc row lost", err);
        EXPECT_EQ(Ids{4}, got) << "the clients of the types already processed stay";
        EXPECT_TRUE(cap.contains("ERROR: error while fetching cursor [assoc row lost]",
                                 "AdaptersInterfaceDB::getClientListByAppGroup"));
    }
    {
        // The block before left its own text here, so the marker is restored before the next
        // failure.
        err = "untouched";
        // The first start belongs to the group call and the second to the nested call by agent
        // type. The nested method's name therefore appears in the text, and no client has been
        // added yet.
        DBfault::failNth(DBfault::Start, 2, DB_ERR_INJECTED, "nested start refused");
        Ids got;
        Names gotNames;
        EXPECT_EQ(unsigned(DB_ERR_INJECTED), facade.getClientListByAppGroup(got, gotNames, err, 2, 9, nullptr));
        EXPECT_EQ("[AdaptersInterfaceDB::getClientListByAppType] - Error starting transaction. [nested start refused]",
                  err);
        EXPECT_TRUE(got.empty());
    }
}

TEST_F(ClientListsTest, not_implemented_operations_answer_0xa0010_and_touch_no_output) {
    using K = KrEntities::EntityType;
    // The lists get different, non-zero sizes so that clearing or filling one of them would show.
    // One operation also takes the first member by reference, which requires a list that is not
    // empty.
    std::list<EntityInfo> entities(2);
    std::list<EntityMemberInfo> members(3);
    std::list<CostCategoryInfo> categories(1);
    EntityInfo entity;
    AssocLevel level;
    std::string keys = "keys as passed";
    // Wraps operations with different parameters into one shape, so that a single loop can check
    // the code and the text of each. The lambdas capture by reference, so they act on the very
    // objects that are checked after the loop.
    std::vector<std::pair<const char*, std::function<unsigned(std::string&)>>> ops = {
        {"getEntitiesList", [&](std::string& e) { return facade.getEntitiesList(entities, e, nullptr); }},
        {"getEntityMembersList", [&](std::string& e) { return facade.getEntityMembersList(4, members, e, nullptr); }},
        {"setEntityMembersList", [&](std::string& e) { return facade.setEntityMembersList(members, e, nullptr); }},
        {"removeEntityMembersList",
         [&](std::string& e) { return facade.removeEntityMembersList(4, members, true, e, nullptr); }},
        {"getAssociatedEntityInfo",
         [&](std::string& e) { return facade.getAssociatedEntityInfo(entity, level, members.front(), e, nullptr); }},
        {"getCostCategories", [&](std::string& e) { return facade.getCostCategories(categories, e, nullptr); }},
        {"lookupkeys", [&](std::string& e) { return facade.lookupkeys(K::ENTITY_CLIENT, 3, keys, e, nullptr); }},
        {"updatekeys", [&](std::string& e) { return facade.updatekeys(K::ENTITY_CLIENT, 3, "new", e, nullptr); }},
    };
    EvLogCapture cap(10);
    for (auto& op : ops) {
        std::string e = "before";
        EXPECT_EQ(0xa0010u, op.second(e)) << op.first;
        EXPECT_EQ("Api not implemented.", e) << op.first;
    }
    EXPECT_EQ(2u, entities.size());
    EXPECT_EQ(3u, members.size());
    EXPECT_EQ(1u, categories.size());
    EXPECT_EQ("keys as passed", keys);
    krsDatabuf_v2 buf;
    // Has no error string to fill, so only the code is checked, once with a buffer and once with a
    // null pointer.
    EXPECT_EQ(0xa0010u, facade.purgeAppCache(K::ENTITY_CLIENT, 3, &buf));
    EXPECT_EQ(0xa0010u, facade.purgeAppCache(K::ENTITY_NONE, 0, nullptr));
    // The capture was opened before the loop, so this covers the operations in the table and both
    // cache calls.
    EXPECT_TRUE(cap.lines().empty()) << "no trace";
}

}  // namespace
