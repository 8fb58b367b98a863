// Client-group membership (with its alerts) and the searches by property,
// by content and by retention time of the main facade, on a small fixture
// database.
#include "../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "event/EvAlertEx.h"
#include "event/EvLog.h"
#include "foundation/TableWrapper.h"

#include "Db/Tbl/APP_ClientGroupAssoc.h"

#include <functional>
#include <vector>

namespace {

using krdb::DBfault;
using Ids = std::list<unsigned long>;
using Texts = std::vector<std::string>;

class MembershipTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_Client (id, name) VALUES (3, 'alpha'), (4, 'bravo'), (5, 'charlie')");
        // Client 3 is in groups 1 and 2, client 4 in group 1, and client 5 in none. The expected
        // lists of the cases below are this state with the call's changes applied.
        sql("INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (1, 3), (2, 3), (1, 4)");
        // The sent alerts are reached through static functions and so outlive a single test. They
        // are cleared here and again in TearDown, so that no test sees another's.
        EvAlertEx::clearSentAlerts();
    }
    void TearDown() override {
        EvAlertEx::clearSentAlerts();
        TestDatabase::TearDown();
    }
    // Every membership as "group client", in order.
    Texts memberships() {
        Texts out;
        readMemberships(out);
        return out;
    }
    // Separate from memberships() because a googletest ASSERT leaves the function with a plain
    // return and so needs one that returns void. If the cursor cannot be opened, out stays empty.
    void readMemberships(Texts& out) {
        TableWrapper<APP_ClientGroupAssoc, APP_ClientGroupAssoc_t> t("MembershipTest", nullptr);
        t.setWhere("clientGroupId > 0");
        // The sorted order makes the result comparable with the literal lists of the cases.
        t.setOrderBy("clientGroupId, clientId");
        ASSERT_EQ(0, t.openCursor(nullptr));
        // Any non-zero result ends the loop, so a failed fetch would show up as missing
        // memberships.
        while (t.fetchCursor(true, nullptr) == 0)
            out.push_back(std::to_string(t.getDataPtr()->clientGroupId) + " " +
                          std::to_string(t.getDataPtr()->clientId));
    }
    // Each sent alert as "group: its text arguments (send arguments)".
    static Texts alerts() {
        Texts out;
        for (const EvSentAlert& s : EvAlertEx::sentAlerts()) {
            std::string line = std::to_string(s.alert.getClientGroupId()) + ":";
            EXPECT_EQ(0x550004E4u, s.alert.getCommentMessageId());
            // Only arguments of kind text go into the line, so for client 3 joining group 3 it
            // reads "3: alpha (59,16,0)".
            for (const AlertEventMsg& m : s.alert.getMessageArguments())
                if (m.kind == AlertEventMsg::kText) line += " " + m.text;
            line += " (" + std::to_string(s.a) + "," + std::to_string(s.b) + "," + std::to_string(s.c) + ")";
            out.push_back(line);
        }
        return out;
    }
    AdaptersInterfaceDB facade;
    std::string err = "untouched";
};

// One call with everything it should leave behind. The call takes the facade and the error text as
// parameters because the table is built outside any fixture.
struct MembershipCase {
    const char* what;
    std::function<unsigned int(AdaptersInterfaceDB&, std::string&)> call;
    Texts memberships;  // afterwards, "group client"
    Texts alerts;       // sent, in order
    // Not a sign of failure: a successful call may leave "No data found" from a lookup that met no
    // row, such as joining a group the client was not in. It stays "untouched" where no lookup
    // came up empty.
    const char* err;    // the error text afterwards
    const char* trace;  // the success trace
};

// The number after the list is 1 to keep other memberships and 0 to drop them. Joining 3 and 5
// with 0 removes "1 3" and "2 3" but leaves "1 4" of the other client. Only setClientGroupList
// with a non-empty list sends alerts, one per listed group, even if the group is named twice.
// Client 9 has no row to read a name from, so its alert has an empty name between two spaces.
const MembershipCase kMembershipCases[] = {
    {"join groups 3 and 5, keeping the others",
     [](AdaptersInterfaceDB& f, std::string& e) { return f.setClientGroupList(3, {3, 5}, 1, e, nullptr); },
     {"1 3", "1 4", "2 3", "3 3", "5 3"}, {"3: alpha (59,16,0)", "5: alpha (59,16,0)"}, "No data found",
     "Client association to groups [3,5] was successful."},
    {"join groups 3 and 5 only",
     [](AdaptersInterfaceDB& f, std::string& e) { return f.setClientGroupList(3, {3, 5}, 0, e, nullptr); },
     {"1 4", "3 3", "5 3"}, {"3: alpha (59,16,0)", "5: alpha (59,16,0)"}, "No data found",
     "Client association to groups [3,5] was successful."},
    {"a group named twice is one membership and two alerts",
     [](AdaptersInterfaceDB& f, std::string& e) { return f.setClientGroupList(3, {1, 1}, 1, e, nullptr); },
     {"1 3", "1 4", "2 3"}, {"1: alpha (59,16,0)", "1: alpha (59,16,0)"}, "untouched",
     "Client association to groups [1,1] was successful."},
    {"an empty list with flag 0 leaves every group",
     [](AdaptersInterfaceDB& f, std::string& e) { return f.setClientGroupList(3, {}, 0, e, nullptr); },
     {"1 4"}, {}, "untouched", "Client association to groups [] was successful."},
    {"an empty list with flag 0 for a client in no group",
     [](AdaptersInterfaceDB& f, std::string& e) { return f.setClientGroupList(5, {}, 0, e, nullptr); },
     {"1 3", "1 4", "2 3"}, {}, "No data found", "Client association to groups [] was successful."},
    {"a client whose name cannot be read still joins",
     [](AdaptersInterfaceDB& f, std::string& e) { return f.setClientGroupList(9, {2}, 1, e, nullptr); },
     {"1 3", "1 4", "2 3", "2 9"}, {"2:  (59,16,0)"}, "No data found",
     "Client association to groups [2] was successful."},
    {"a group gets exactly the listed clients",
     [](AdaptersInterfaceDB& f, std::string& e) { return f.setClientList(1, {5}, 0, e, nullptr); },
     {"1 5", "2 3"}, {}, "No data found", "Clients [5] associated successfully."},
    {"a group gets the listed clients besides its own",
     [](AdaptersInterfaceDB& f, std::string& e) { return f.setClientList(1, {5, 3}, 1, e, nullptr); },
     {"1 3", "1 4", "1 5", "2 3"}, {}, "No data found", "Clients [5,3] associated successfully."},
    {"removing a client from groups, one of which it is not in",
     [](AdaptersInterfaceDB& f, std::string& e) { return f.removeClientGroup(3, {2, 6}, e, nullptr); },
     {"1 3", "1 4"}, {}, "No data found", "Client removed from groups [2,6] successfully."},
    {"removing non-members from a group",
     [](AdaptersInterfaceDB& f, std::string& e) { return f.removeClient(2, {4, 5}, e, nullptr); },
     {"1 3", "1 4", "2 3"}, {}, "No data found", "Clients [4,5] were removed successfully."},
    {"removing an empty list",
     [](AdaptersInterfaceDB& f, std::string& e) { return f.removeClient(1, {}, e, nullptr); },
     {"1 3", "1 4", "2 3"}, {}, "untouched", "Clients [] were removed successfully."},
};

TEST_F(MembershipTest, each_call_leaves_the_memberships_and_alerts_of_its_case) {
    for (const MembershipCase& c : kMembershipCases) {
        SCOPED_TRACE(c.what);
        // Rebuilds the fixture for each case. The framework has already run SetUp once and will
        // run TearDown once at the end, so tearing down first keeps the calls paired.
        TearDown();
        SetUp();
        err = "untouched";
        // Has to exist before the call, because it is asked afterwards for the trace the call
        // wrote.
        platform::EvLogCapture cap(4);
        EXPECT_EQ(0u, c.call(facade, err));
        EXPECT_EQ(c.err, err);
        EXPECT_EQ(c.memberships, memberships());
        EXPECT_EQ(c.alerts, alerts());
        EXPECT_TRUE(cap.contains(c.trace));
    }
}

TEST_F(MembershipTest, refused_insert_leaves_no_membership_and_sends_no_alert) {
    const Texts before = memberships();
    // Lets the first insert, for group 3, succeed and refuses the second, for group 5. With flag 0
    // the call also has old memberships to remove, so the unchanged list afterwards shows that
    // everything was undone together.
    DBfault::failNth(DBfault::Insert, 2, 2000101, "insert refused");
    EXPECT_EQ(2000101u, facade.setClientGroupList(3, {3, 5}, 0, err, nullptr));
    EXPECT_NE("untouched", err);
    EXPECT_NE("No data found", err);
    EXPECT_EQ(before, memberships());
    EXPECT_TRUE(alerts().empty()) << "the alert of group 3 is not sent for a call that failed";
}

TEST_F(MembershipTest, failed_commit_sends_no_alert) {
    // All statements succeed here and only the commit is refused. The alert must therefore wait
    // for the commit, or it would announce a membership that does not exist.
    DBfault::failNth(DBfault::Commit, 1, 2000102, "commit refused");
    EXPECT_EQ(2000102u, facade.setClientGroupList(3, {3}, 1, err, nullptr));
    EXPECT_EQ((Texts{"1 3", "1 4", "2 3"}), memberships());
    EXPECT_TRUE(alerts().empty());
}

// With a caller's transaction the facade neither commits nor holds back the alert: it is already
// there before the caller commits. The membership becomes permanent only with the caller's own
// commit.
TEST_F(MembershipTest, callers_transaction_holds_the_changes_and_the_alerts_follow_success) {
    DBtran caller(true);
    EXPECT_EQ(0u, facade.setClientGroupList(4, {2}, 1, err, &caller));
    EXPECT_TRUE(caller.isStarted());
    EXPECT_EQ((Texts{"2: bravo (59,16,0)"}), alerts());
    ASSERT_EQ(0, caller.commitTran());
    EXPECT_EQ((Texts{"1 3", "1 4", "2 3", "2 4"}), memberships());
}

// ---- searches

class SearchTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // Modified 0 marks the current row, so client 4 is red now and its blue is history. Colour
        // and Co_or are there for the patterns: each differs from Color in a way that only a
        // wildcard or an exact comparison tells apart.
        sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (3, 'Color', 1, 'blue', 1, 0), (3, 'Colour', 1, 'blue', 1, 0), (4, 'Color', 1, 'blue', 1, 99),"
            " (4, 'Color', 1, 'red', 99, 0), (5, 'Name', 1, 'O''Brien', 1, 0), (9, 'Co_or', 1, 'blue', 1, 0)");
        // Values around the length at which a search text is cut: 1500 characters for owner 6,
        // exactly 1023 for owner 7, and 1022 plus an apostrophe, again 1023, for owner 8.
        sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (6, 'Long', 1, '" + std::string(1500, 'v') + "', 1, 0), (7, 'Long', 1, '" + std::string(1023, 'v') +
            "', 1, 0), (8, 'Long', 1, '" + std::string(1022, 'q') + "''', 1, 0)");
        // The same property is stored once in each of the other four tables under a different
        // owner, so the id found tells which table was searched.
        const std::pair<const char*, int> owners[] = {
            {"APP_InstanceProp", 21}, {"APP_BackupSetProp", 22}, {"APP_SubClientProp", 23}, {"APP_WLAProp", 24}};
        for (const auto& o : owners)
            sql(std::string("INSERT INTO ") + o.first +
                " (componentNameId, attrName, attrType, attrVal, created, modified) VALUES (" +
                std::to_string(o.second) + ", 'Tag', 1, 'x', 1, 0)");
        // Owner 5 has the same path under both types, and the row of owner 7 is superseded, so
        // type and currency are each needed for the right answer.
        sql("INSERT INTO APP_InstFilterFile (componentNameId, type, fileName, created, modified) VALUES"
            " (5, 1, '/data/a', 1, 0), (5, 2, '/data/a', 1, 0), (6, 1, '/data/b', 1, 0), (7, 1, '/data/a', 1, 9)");
        sql("INSERT INTO APP_ScFilterFile (componentNameId, type, fileName, created, modified) VALUES"
            " (100, 1, '/home/o''neil', 1, 0), (101, 1, '/home/x', 1, 0)");
    }
    AdaptersInterfaceDB facade;
    std::string err = "untouched";
};

// The search returns owners and not rows, in the order compared here, and does not remove
// duplicates: Colo% matches both Color and Colour of owner 3 and lists it twice. Co_or as a
// pattern finds 3 and 9, but only 9 as an exact name. A table number outside 1 to 5 returns 0 with
// nothing found and no error text.
TEST_F(SearchTest, property_search_finds_the_owners_of_current_matching_rows) {
    struct Case {
        const char* what;
        int table;
        // The value is cut to 1023 characters before it is compared. A search for 1500 times v
        // therefore finds owner 7 and not owner 6, which stores all 1500. The cut counts an
        // apostrophe as one character, so the last one before "tail" is kept and owner 8 is found.
        std::string name, value;
        bool wildcard;
        Ids found;
    } cases[] = {
        {"exact", 1, "Color", "blue", false, {3}},
        {"superseded rows are not found", 1, "Color", "red", false, {4}},
        {"a pattern of the caller's, owner listed twice", 1, "Colo%", "blue", true, {3, 3}},
        {"the caller's _ keeps its meaning", 1, "Co_or", "blue", true, {3, 9}},
        {"a name with a pattern character is exact without wildcard", 1, "Co_or", "blue", false, {9}},
        {"a quote inside the value", 1, "Name", "O'Brien", false, {5}},
        {"a quote in the name matches no name", 1, "Na'me", "O'Brien", false, {}},
        {"injected condition matches nothing", 1, "Color", "x' OR '1'='1", false, {}},
        {"injected condition in a pattern matches nothing", 1, "%' OR '1'='1", "blue", true, {}},
        {"a 1500-character value is searched as its first 1023", 1, "Long", std::string(1500, 'v'), false, {7}},
        {"the cut keeps a quote whole", 1, "Long", std::string(1022, 'q') + "'tail", false, {8}},
        {"instance table", 2, "Tag", "x", false, {21}},
        {"backup-set table", 3, "Tag", "x", false, {22}},
        {"subclient table", 4, "Tag", "x", false, {23}},
        {"agent table", 5, "Tag", "x", false, {24}},
        {"no table 0", 0, "Color", "blue", false, {}},
        {"no table 6", 6, "Color", "blue", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The entry 500 stands for ids the caller already has, which must stay in front of those
        // found.
        Ids ids{500};
        err = "untouched";
        EXPECT_EQ(0u, facade.getIdsWithProp(ids, err, static_cast<PropTableType>(c.table), c.name, c.value,
                                            c.wildcard, nullptr));
        EXPECT_EQ("untouched", err);
        Ids expected{500};
        expected.insert(expected.end(), c.found.begin(), c.found.end());
        EXPECT_EQ(expected, ids);
    }
}

// The same path may be stored under several types, so the type is part of the match. Table 1
// searches the instance filters and table 2 the subclient filters.
TEST_F(SearchTest, content_search_finds_current_entries_of_the_kind) {
    struct Case {
        const char* what;
        int table;
        std::string file;
        int type;
        bool wildcard;
        Ids found;
    } cases[] = {
        {"exact, of the kind, current only", 1, "/data/a", 1, false, {5}},
        {"the other kind", 1, "/data/a", 2, false, {5}},
        {"a pattern", 1, "/data/%", 1, true, {5, 6}},
        {"a quote in a subclient path", 2, "/home/o'neil", 1, false, {100}},
        {"injected condition matches nothing", 2, "x' OR '1'='1", 1, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ids ids;
        EXPECT_EQ(0u, facade.getIdsWithContent(ids, err, static_cast<ContentTableType>(c.table), c.file, c.type,
                                               c.wildcard, nullptr));
        EXPECT_EQ(c.found, ids);
    }
    // Unlike the property search, this one refuses an unknown table number with an error code and
    // text. The list keeps its entry, and no success trace is written.
    for (int table : {0, 3}) {
        SCOPED_TRACE(table);
        Ids ids{1};
        err = "untouched";
        platform::EvLogCapture cap(10);
        EXPECT_EQ(0xA000Au, facade.getIdsWithContent(ids, err, static_cast<ContentTableType>(table), "/data/a", 1,
                                                     false, nullptr));
        EXPECT_EQ("Bad table id received.", err);
        EXPECT_EQ(Ids{1}, ids);
        EXPECT_FALSE(cap.contains("completed successfully"));
    }
}

TEST_F(SearchTest, search_fetch_failure_keeps_the_ids_read_before_it) {
    // The pattern matches two rows of owner 3. The first is fetched and the second fetch fails, so
    // a single 3 remains beside the error code. A caller that ignores the code would take a
    // partial list for the whole.
    DBfault::failNth(DBfault::Fetch, 2, 2000103, "fetch refused");
    Ids ids;
    EXPECT_EQ(2000103u, facade.getIdsWithProp(ids, err, CLIENT_PROP_TABLE, "Colo%", "blue", true, nullptr));
    EXPECT_EQ(Ids{3}, ids);
    EXPECT_NE("untouched", err);
}

// Five subclients of one client, told apart by archive group and archival time, so that each can
// be left out for a single reason.
class RetentionTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_Client (id, name) VALUES (10, 'alpha')");
        sql("INSERT INTO APP_wLAType (type, name) VALUES (33, 'File System')");
        sql("INSERT INTO APP_InstanceName (id, name, status) VALUES (1, 'Default', 0)");
        sql("INSERT INTO APP_BackupSetName (id, name, status) VALUES (20, 'defaultBackupSet', 8)");
        // Subclient 59 is the only one in group 8, the others are in group 7. The rows named here
        // supply the parts of the chain text the test expects.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, dataArchGrpID, logArchGrpID,"
            " subclientName, subclientStatus, modified) VALUES (57, 10, 33, 1, 20, 7, 7, 'mail', 0, 0),"
            " (58, 10, 33, 1, 20, 7, 7, 'equal', 0, 0), (59, 10, 33, 1, 20, 8, 8, 'other group', 0, 0),"
            " (60, 10, 33, 1, 20, 7, 7, 'superseded', 0, 0), (61, 10, 33, 1, 20, 7, 7, 'shorter', 0, 0)");
        // The times are stored as text. Subclient 60 has a superseded 3000 and a current 100, so
        // it would be listed only if the old row were read.
        sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (57, 'Mailbox Archival Time', 1, '2000', 1, 0), (58, 'Mailbox Archival Time', 1, '1500', 1, 0),"
            " (59, 'Mailbox Archival Time', 1, '3000', 1, 0), (60, 'Mailbox Archival Time', 1, '3000', 1, 5),"
            " (60, 'Mailbox Archival Time', 1, '100', 5, 0), (61, 'Mailbox Archival Time', 1, '900', 1, 0)");
    }
    AdaptersInterfaceDB facade;
    std::string err = "untouched";
};

// The comparison is strict: at 1500, subclient 57 with 2000 is listed and 58 with exactly 1500 is
// not. Compared as text, '900' would come after '1500' and 61 would wrongly appear.
TEST_F(RetentionTest, lists_the_subclients_of_the_group_whose_time_is_later_as_numbers) {
    // Both lists are appended to in step, so an application id and its chain have the same
    // position behind the entry already there.
    std::list<std::string> appIds{"kept"}, chains{"kept"};
    platform::EvLogCapture cap(5);
    EXPECT_EQ(0u, facade.verifyRetTimesForLossmireSP(appIds, chains, err, 7, 1500, nullptr));
    EXPECT_EQ("untouched", err);
    EXPECT_EQ((std::list<std::string>{"kept", "2:57"}), appIds)
        << "equal to the retention time (58), another group (59), superseded (60) and '900' (61) are left out";
    EXPECT_EQ((std::list<std::string>{"kept", "alpha:File System:Default:defaultBackupSet:mail"}), chains);
    EXPECT_TRUE(cap.contains("called with parameters arGroupNumber [7], retTime [1500]",
                             "AdaptersInterfaceDB::getApplications"));

    // Needed because the next call appends again and would otherwise add to the results of the
    // first.
    appIds.clear();
    chains.clear();
    // At 899 the current times 2000, 1500 and 900 are all later, while the 100 of subclient 60 is
    // not.
    EXPECT_EQ(0u, facade.verifyRetTimesForLossmireSP(appIds, chains, err, 7, 899, nullptr));
    // The query names no order: the server may answer in any.
    appIds.sort();
    EXPECT_EQ((std::list<std::string>{"2:57", "2:58", "2:61"}), appIds)
        << "'900' is later than 899 as a number, and '1500' is though not as a text";
}

}  // namespace
