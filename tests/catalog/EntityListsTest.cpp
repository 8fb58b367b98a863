// The agent-type, instance, backup-set and subclient lists of the main facade
// on a small fixture tree: two clients, two agent types, instance 1 and
// others, a default backup set, a subclient policy, subclients with status
// bits 0x2, 0x4, 0x8, 0x10, 0x20 and 0x40.
#include "../support/CallersTransaction.h"
#include "../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"

#include <set>

namespace {

using Ids = std::list<unsigned long>;
using Names = std::list<std::string>;

std::set<unsigned long> asSet(const Ids& l) { return std::set<unsigned long>(l.begin(), l.end()); }

class EntityListsTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_Client (id, name) VALUES (3, 'alpha'), (4, 'bravo')");
        sql("INSERT INTO APP_wLAType (type, name) VALUES (33, 'File System'), (34, 'SQL Server'), (1030, 'Policy')");
        sql("INSERT INTO APP_WLAName (clientId, appTypeId, status) VALUES (3, 33, 0), (3, 34, 16), (4, 33, 2),"
            " (4, 34, 32)");
        sql("INSERT INTO APP_InstanceName (id, name, status) VALUES (1, 'default', 0), (5, 'inst5', 16),"
            " (6, 'inst6', 32), (7, 'inst7', 2), (8, 'unused', 0)");
        sql("INSERT INTO APP_BackupSetName (id, name, status) VALUES (10, 'defaultBS', 8), (11, 'bs11', 16),"
            " (12, 'policy', 128), (13, 'bs13', 32), (14, 'bs14', 2)");
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName,"
            " subclientStatus, dataArchGrpID, logArchGrpID) VALUES"
            " (100, 3, 33, 1, 10, 'default', 8, 50, 0),"
            " (101, 3, 33, 1, 10, 'sc-deconf', 2, 0, 0),"
            " (102, 3, 33, 1, 10, 'sc-4', 4, 0, 0),"
            " (103, 3, 33, 1, 10, 'sc-10', 16, 0, 0),"
            " (104, 3, 33, 1, 10, 'sc-20', 32, 0, 0),"
            " (105, 3, 33, 1, 10, 'sc-44', 68, 0, 0),"
            " (106, 3, 33, 5, 11, 'bs11-sc', 0, 0, 0),"
            " (107, 3, 34, 5, 13, 'sql-sc', 0, 0, 50),"
            " (108, 4, 33, 1, 14, 'ez-sc', 0, 50, 0),"
            " (109, 4, 34, 6, 11, 'b-sql', 0, 51, 0),"
            " (110, 4, 33, 7, 14, 'b-inst7', 0, 0, 0),"
            " (111, 3, 1030, 1, 12, 'policy-sc', 0, 0, 0)");
    }
    AdaptersInterfaceDB facade;
    std::string err = "untouched";
};

TEST_F(EntityListsTest, agent_types_of_a_client_and_their_hide_mask) {
    struct Case {
        unsigned long client;
        int hide;
        Ids codes;
    } cases[] = {
        {3, 0, {33, 34}}, {3, 0x1, {33}},     {3, 0x2, {33, 34}}, {3, 0x8, {33, 34}},
        {4, 0x8, {33, 34}},  // 0x8 is not tested for agent types
        {4, 0x2, {34}},   {4, 0x4, {33, 34}}, {4, 0xB, {34}},
    };
    for (const auto& c : cases) {
        Ids codes{900};
        Names names{"kept"};
        EXPECT_EQ(0u, facade.getApplicationTypes(codes, names, err, c.client, nullptr, c.hide));
        codes.pop_front();
        EXPECT_EQ(asSet(c.codes), asSet(codes)) << c.client << " hide " << c.hide;
        EXPECT_EQ("kept", names.front());
        EXPECT_EQ(codes.size() + 1, names.size());
    }
    Ids codes;
    Names names;
    ASSERT_EQ(0u, facade.getApplicationTypes(codes, names, err, 3, nullptr, 0));
    auto n = names.begin();
    for (unsigned long code : codes) EXPECT_EQ(code == 33 ? "File System" : "SQL Server", *n++);
}

TEST_F(EntityListsTest, instance_lists_and_their_hide_mask) {
    enum Form { ByOrvaneClientType, ByOrvaneType, ClientTypeFirst };
    struct Case {
        Form form;
        unsigned long client, type;
        int hide;
        Ids ids;
    } cases[] = {
        {ByOrvaneClientType, 3, 33, 0, {1, 5}}, {ByOrvaneClientType, 3, 33, 0x1, {1}},
        {ClientTypeFirst, 3, 33, 0, {1, 5}},    {ClientTypeFirst, 3, 33, 0x1, {1}},
        {ClientTypeFirst, 4, 33, 0x2, {1}},     {ClientTypeFirst, 4, 34, 0x8, {}},
        {ByOrvaneType, 0, 33, 0, {1, 5, 7}},    {ByOrvaneType, 0, 33, 0x2, {1, 5}},
        {ByOrvaneType, 0, 34, 0, {5, 6}},       {ByOrvaneType, 0, 34, 0x8, {5}},
        {ByOrvaneType, 0, 34, 0x30, {5, 6}},  // bits the mask does not know
    };
    for (const auto& c : cases) {
        Ids ids{900};
        Names names{"kept"};
        unsigned rc = c.form == ByOrvaneClientType ? facade.getInstanceList(ids, names, err, 2, c.client, c.type,
                                                                            nullptr, c.hide)
                      : c.form == ByOrvaneType     ? facade.getInstanceList(ids, names, err, 2, c.type, nullptr, c.hide)
                                                   : facade.getInstanceList(c.client, c.type, ids, names, err, nullptr,
                                                                            c.hide);
        EXPECT_EQ(0u, rc);
        EXPECT_EQ(900u, ids.front());
        ids.pop_front();
        EXPECT_EQ(asSet(c.ids), asSet(ids)) << c.form << " " << c.client << " " << c.type << " hide " << c.hide;
        EXPECT_EQ(ids.size(), asSet(ids).size()) << "each instance once";
        EXPECT_EQ(ids.size() + 1, names.size());
    }
}

TEST_F(EntityListsTest, backup_set_list_branches_and_flags) {
    struct Case {
        const char* branch;
        unsigned long client, type, instance;
        int hide;
        Ids ids;
    } cases[] = {
        {"agent type 1030: every subclient policy", 4, 1030, 6, 0, {12}},
        {"no client, no instance: instance 1 everywhere", 0, 33, 0, 0, {10, 14}},
        {"client, no instance: instance 1 of the client", 3, 33, 0, 0, {10}},
        {"instance, no client", 0, 33, 7, 0, {14}},
        {"client and instance", 4, 34, 6, 0, {11}},
        {"client and instance, hidden by 0x1", 4, 34, 6, 0x1, {}},
        {"hide 0x2", 0, 33, 0, 0x2, {10}},
        {"hide 0x8", 3, 34, 5, 0x8, {}},
        {"hide 0x4 has no effect", 3, 34, 5, 0x4, {13}},
    };
    for (const auto& c : cases) {
        Ids ids{900};
        Names names{"kept"};
        std::list<bool> flags{true};
        EXPECT_EQ(0u, facade.getBackupSetList(ids, names, flags, err, c.client, c.type, c.instance, nullptr, c.hide));
        ids.pop_front();
        EXPECT_EQ(asSet(c.ids), asSet(ids)) << c.branch;
        ASSERT_EQ(ids.size() + 1, flags.size()) << c.branch;
        flags.pop_front();
        auto flag = flags.begin();
        for (unsigned long id : ids) EXPECT_EQ(id == 10, *flag++) << c.branch << ": only status 0x8 is default";
    }
    Ids ids;
    Names names;
    std::list<int> statuses{-1};
    EXPECT_EQ(0u, facade.getBackupSetList(ids, names, statuses, err, 0, 1030, 0, nullptr, 0));
    EXPECT_EQ((std::list<int>{-1, 128}), statuses) << "the whole status value";
    EXPECT_EQ("untouched", err);
}

TEST_F(EntityListsTest, subclients_of_a_backup_set_with_the_first_forms_hide_mask) {
    struct Case {
        int hide;
        Ids ids;
    } cases[] = {
        {0, {100, 101, 102, 103, 104, 105}},
        {0x1, {100, 101, 102, 104, 105}},
        {0x2, {100, 102, 103, 104, 105}},
        {0x4, {100, 101, 103, 104}},
        {0x5, {100, 101, 104}},  // what the backup-set interface asks
        {0x8, {100, 101, 102, 103, 105}},
        {0x24, {100, 101, 103, 104, 105}},  // 0x40 lists 0x44 despite 0x4
        {0x20, {100, 101, 102, 103, 104, 105}},
        {0x2F, {100, 105}},
    };
    for (const auto& c : cases) {
        Ids ids{900};
        Names names{"kept"};
        std::list<bool> flags;
        EXPECT_EQ(0u, facade.getSubclientList(ids, names, flags, err, 33, 10, nullptr, c.hide));
        ids.pop_front();
        EXPECT_EQ(asSet(c.ids), asSet(ids)) << "hide " << std::hex << c.hide;
        EXPECT_EQ(ids.size(), flags.size());
        auto flag = flags.begin();
        for (unsigned long id : ids) EXPECT_EQ(id == 100, *flag++) << id;
    }
}

TEST_F(EntityListsTest, subclients_under_the_most_specific_entity_given) {
    struct Case {
        const char* branch;
        unsigned long client, type, instance, backupSet;
        int hide;
        Ids ids;
    } cases[] = {
        {"all four given: the backup set alone decides", 4, 34, 6, 10, 0, {100, 101, 102, 103, 104, 105}},
        {"client, agent type, instance", 3, 33, 5, 0, 0, {106}},
        {"client, agent type", 3, 33, 0, 0, 0, {100, 101, 102, 103, 104, 105, 106}},
        {"client only", 4, 0, 0, 0, 0, {108, 109, 110}},
        {"nothing: every subclient", 0, 0, 0, 0, 0, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111}},
        {"backup set without a client counts as nothing", 0, 0, 0, 11, 0x0,
         {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111}},
        {"0x20 has no effect in this form", 4, 34, 6, 10, 0x24, {100, 101, 103, 104}},
        {"0x4 drops 0x4 and 0x44", 4, 34, 6, 10, 0x4, {100, 101, 103, 104}},
        {"0x1 and 0x8", 4, 34, 6, 10, 0x9, {100, 101, 102, 105}},
    };
    for (const auto& c : cases) {
        Ids ids{900};
        Names names{"kept"};
        EXPECT_EQ(0u, facade.getSubclientList(ids, names, err, c.client, c.type, c.instance, c.backupSet, nullptr,
                                              c.hide));
        ids.pop_front();
        EXPECT_EQ(asSet(c.ids), asSet(ids)) << c.branch;
        EXPECT_EQ(ids.size() + 1, names.size());
    }
}

TEST_F(EntityListsTest, an_id_above_2147483647_reaches_the_cursor_as_its_low_32_bits) {
    Ids ids;
    Names names;
    std::list<bool> flags;
    EXPECT_EQ(0u, facade.getSubclientList(ids, names, flags, err, 33, 0x10000000AUL, nullptr, 0));
    EXPECT_EQ(6u, ids.size()) << "backup set 10";
    Ids bs;
    std::list<bool> bsFlags;
    EXPECT_EQ(0u, facade.getBackupSetList(bs, names, bsFlags, err, 0x100000000UL, 33, 0x100000007UL, nullptr, 0));
    EXPECT_EQ(Ids{14}, bs) << "client 0 (every client), instance 7";
}

TEST_F(EntityListsTest, siblings_of_a_subclient) {
    sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrVal, modified) VALUES"
        " (101, 'DELETED', '1', 0), (102, 'DELETED', '0', 0), (103, 'DELETED', '0', 1234)");
    Ids ids{900};
    Names names{"kept"};
    unsigned long orvane = 77, client = 78, type = 79, instance = 80, backupSet = 81;
    EXPECT_EQ(0u, facade.getSiblingSubclientList(100, ids, names, orvane, client, type, instance, backupSet, err,
                                                 nullptr, false));
    ids.pop_front();
    EXPECT_EQ((std::set<unsigned long>{102, 104, 105}), asSet(ids))
        << "never itself; DELETED 1 absent, 0 present, superseded only absent";
    EXPECT_EQ(2u, orvane);
    EXPECT_EQ(3u, client);
    EXPECT_EQ(33u, type);
    EXPECT_EQ(1u, instance);
    EXPECT_EQ(10u, backupSet);

    Ids none;
    orvane = 77;
    EXPECT_EQ(0u, facade.getSiblingSubclientList(107, none, names, orvane, client, type, instance, backupSet, err,
                                                 nullptr, true));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(77u, orvane) << "no sibling: the outputs stay as passed";

    sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrVal, modified) VALUES"
        " (104, 'DEFAULT', '0', 0), (104, 'UNINSTALLED', '0', 0)");
    Ids failing;
    EXPECT_NE(0u, facade.getSiblingSubclientList(100, failing, names, orvane, client, type, instance, backupSet, err,
                                                 nullptr, false));
    EXPECT_NE(std::string::npos, err.find("Subquery returned more than 1 value")) << err;
}

TEST_F(EntityListsTest, instances_of_an_archive_group_by_their_current_db2_properties) {
    sql("INSERT INTO APP_InstanceProp (componentNameId, attrName, attrVal, modified) VALUES"
        " (1, 'DB2 Default Data SP ', '50', 0), (5, 'DB2 Default Index SP', '50', 0),"
        " (6, 'DB2 Default Command Line SP', '50', 1234), (8, 'DB2 Default Data SP ', '50', 0),"
        " (7, 'Other SP', '50', 0), (7, 'DB2 Default Index SP', '500', 0)");
    Ids ids{900};
    EXPECT_EQ(0u, facade.getInstanceList(ids, 2, 50, err, nullptr));
    ids.pop_front();
    EXPECT_EQ((std::set<unsigned long>{1, 5}), asSet(ids));
    EXPECT_EQ("untouched", err);
}

TEST_F(EntityListsTest, application_ids_of_an_archive_group_leave_ez_backup_sets_out) {
    sql("INSERT INTO APP_BackupSetProp (componentNameId, attrName, attrVal, modified) VALUES"
        " (14, 'EZ Backupset', '1', 0), (13, 'EZ Backupset', '1', 99), (11, 'EZ Backupset', '0', 0)");
    struct Case {
        unsigned long group;
        bool haveEzOnEntry;
        std::set<std::string> texts;
        bool haveEz;
    } cases[] = {
        {50, false, {"7:100", "7:107"}, true},
        {51, true, {"7:109"}, false},
        {52, true, {}, false},
    };
    for (const auto& c : cases) {
        std::list<std::string> texts{"kept"};
        bool haveEz = c.haveEzOnEntry;
        EXPECT_EQ(0u, facade.getApplications(texts, 7, c.group, haveEz, err, nullptr));
        texts.pop_front();
        EXPECT_EQ(c.texts, std::set<std::string>(texts.begin(), texts.end())) << c.group;
        EXPECT_EQ(c.haveEz, haveEz) << c.group;
    }
    krdb::DBfault::failNth(krdb::DBfault::Start, 1);
    std::list<std::string> texts;
    bool haveEz = true;
    EXPECT_NE(0u, facade.getApplications(texts, 7, 50, haveEz, err, nullptr));
    EXPECT_TRUE(haveEz) << "a guard failure leaves the flag as it was";
}

TEST_F(EntityListsTest, application_ids_with_a_current_policy_association) {
    sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrVal, modified) VALUES"
        " (106, 'Associated subclient Policy', '111', 0), (107, 'Associated subclient Policy', '111', 55),"
        " (108, 'Associated subclient Policy', '1110', 0), (109, 'Other', '111', 0)");
    Ids ids{900};
    EXPECT_EQ(0u, facade.getAssociatedSubclient(ids, err, 2, 111, nullptr));
    EXPECT_EQ((Ids{900, 106}), ids);
}

TEST_F(EntityListsTest, callers_transaction_keeps_hint_6_and_is_never_committed) {
    Ids ids;
    Names names;
    std::list<bool> flags;
    expectCallersTransactionKept(path(), {
        {"getBackupSetList", [&](DBtran* t) {
             unsigned rc = facade.getBackupSetList(ids, names, flags, err, 3, 33, 0, t, 0);
             EXPECT_EQ(6, t->getHint());
             return rc;
         }, kReads},
        {"getSubclientList", [&](DBtran* t) { return facade.getSubclientList(ids, names, flags, err, 33, 10, t, 0); },
         kReads},
        {"getApplicationTypes", [&](DBtran* t) { return facade.getApplicationTypes(ids, names, err, 3, t, 0); }, kReads},
    });
}

TEST_F(EntityListsTest, open_failure_returns_the_template_text_and_appends_nothing) {
    krdb::DBfault::failNth(krdb::DBfault::Open, 1, DB_ERR_INJECTED, "cursor refused");
    Ids ids{900};
    Names names;
    std::list<bool> flags;
    EXPECT_EQ(unsigned(DB_ERR_INJECTED), facade.getSubclientList(ids, names, flags, err, 33, 10, nullptr, 0));
    EXPECT_EQ("cursor refused", err);
    EXPECT_EQ(Ids{900}, ids);
}

}  // namespace
