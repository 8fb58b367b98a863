// Subclient and backup-set content of the main facade: the policy's entries
// unless decoupled or local, only the kind asked for, deleted entries
// included, appending, and failures partway.
#include "../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"

#include <set>
#include <tuple>

namespace {

// Each test starts from a database in which one policy, 40, is shared by several subclients, so
// the owner id of a returned entry tells whether it came from the policy or from the subclient
// itself. The tests read through the facade and compare whole sets of entries, so a missing row
// and a surplus one both fail.
class SubclientContentTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // 40 the policy; 41 associated; 42 associated, decoupled; 43 associated,
        // local content; 44 no policy; 45 associated, status bit 4.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, backupSet, subclientName, subclientStatus) VALUES"
            " (40, 3, 33, 90, 'policy', 0), (41, 3, 33, 91, 'a', 0), (42, 3, 33, 91, 'b', 0),"
            " (43, 3, 33, 91, 'c', 0), (44, 3, 33, 92, 'd', 0), (45, 3, 33, 92, 'e', 4), (46, 3, 33, 93, 'f', 4)");
        // A row with modified 0 is the current value of its property. Subclient 44 holds a retired
        // '1' (modified 5) beside a current '0' created at 5, so its setting has changed once.
        sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (41, 'Associated subclient Policy', 7, '40', 1, 0), (42, 'Associated subclient Policy', 7, '40', 1, 0),"
            " (43, 'Associated subclient Policy', 7, '40', 1, 0), (45, 'Associated subclient Policy', 7, '40', 1, 0),"
            " (42, 'Decouple SCP Content', 2, '1', 1, 0), (43, 'Use Local Content', 2, '1', 1, 0),"
            " (44, 'Use Local Content', 2, '1', 1, 5), (44, 'Use Local Content', 2, '0', 5, 0)");
        // '/a-old' was created at 1 and ended at 2, which makes it the deleted entry that reads
        // still return. The NULL fileName of 44 has to come back as an empty string, not be
        // dropped.
        sql("INSERT INTO APP_ScFilterFile (componentNameId, type, fileName, created, modified) VALUES"
            " (40, 1, '/policy', 1, 0), (40, 2, '*.tmp', 1, 0), (41, 1, '/a', 2, 0), (41, 1, '/a-old', 1, 2),"
            " (42, 1, '/b', 2, 0), (43, 1, '/c', 2, 0), (44, 1, '/d', 2, 0), (44, 2, '*.bak', 2, 0),"
            " (44, 1, NULL, 3, 0), (45, 1, '/e', 2, 0)");
    }
    using Entry = std::tuple<long long, std::string, long long>;  // owner, content, modified
    // Order does not matter to the comparison, because the set sorts by owner, content and
    // modified; entries equal in all three merge into one.
    static std::set<Entry> entriesOf(const std::list<SubclientContentInfo>& list) {
        std::set<Entry> s;
        for (const auto& e : list) s.emplace(e.subclientId, e.content, e.modified);
        return s;
    }
    AdaptersInterfaceDB facade;
    std::string err = "untouched";
};

TEST_F(SubclientContentTest, subclient_content_with_and_without_its_policy) {
    struct Case {
        unsigned long subclient;
        KR_FILTERS_TYPES type;
        std::set<Entry> expected;
    } cases[] = {
        {41, KR_FILTERS_TYPE_CONTENT, {{41, "/a", 0}, {41, "/a-old", 2}, {40, "/policy", 0}}},
        {41, KR_FILTERS_TYPE_FILTER, {{40, "*.tmp", 0}}},
        {42, KR_FILTERS_TYPE_CONTENT, {{42, "/b", 0}}},  // decoupled
        {43, KR_FILTERS_TYPE_CONTENT, {{43, "/c", 0}}},  // local content
        {44, KR_FILTERS_TYPE_CONTENT, {{44, "/d", 0}, {44, "", 0}}},  // no policy; a null path
        {44, KR_FILTERS_TYPE_FILTER, {{44, "*.bak", 0}}},
        {44, KR_FILTERS_TYPE_EXCEPTION, {}},
    };
    for (const auto& c : cases) {
        // The list starts with one element so that a call which cleared it or inserted in front
        // would fail the check below. Popping that element leaves just what the call added.
        std::list<SubclientContentInfo> list(1);
        list.front().content = "kept";
        EXPECT_EQ(0u, facade.getSubclientContent(c.subclient, c.type, list, err, nullptr)) << c.subclient;
        EXPECT_EQ("kept", list.front().content) << "appended after what the list held";
        list.pop_front();
        EXPECT_EQ(c.expected, entriesOf(list)) << c.subclient << " type " << c.type;
        for (const auto& e : list) EXPECT_EQ(static_cast<long long>(c.type), e.contentType);
    }
}

TEST_F(SubclientContentTest, entries_carry_both_times) {
    std::list<SubclientContentInfo> list;
    ASSERT_EQ(0u, facade.getSubclientContent(41, KR_FILTERS_TYPE_CONTENT, list, err, nullptr));
    bool sawDeleted = false;
    for (const auto& e : list)
        if (e.content == "/a-old") {
            sawDeleted = true;
            EXPECT_EQ(1, e.created);
            EXPECT_EQ(2, e.modified);
        }
    EXPECT_TRUE(sawDeleted);
}

// Set 91 holds 41, 42 and 43, and '/policy' arrives through 41 alone, since 42 is decoupled and 43
// uses local content. In set 92 subclient 45 is skipped for its status bit, and with it both its
// own '/e' and the policy entry it would have brought in.
TEST_F(SubclientContentTest, backup_set_content_over_live_subclients) {
    std::list<SubclientContentInfo> list;
    EXPECT_EQ(0u, facade.getBackupSetContent(91, KR_FILTERS_TYPE_CONTENT, list, err, nullptr));
    EXPECT_EQ((std::set<Entry>{{41, "/a", 0}, {41, "/a-old", 2}, {40, "/policy", 0}, {42, "/b", 0}, {43, "/c", 0}}),
              entriesOf(list));
    list.clear();
    EXPECT_EQ(0u, facade.getBackupSetContent(92, KR_FILTERS_TYPE_CONTENT, list, err, nullptr));
    EXPECT_EQ((std::set<Entry>{{44, "/d", 0}, {44, "", 0}}), entriesOf(list)) << "45 has status bit 4";
    for (unsigned long bs : {93ul, 999ul}) {  // only a subclient with bit 4; none at all
        list.clear();
        EXPECT_EQ(0u, facade.getBackupSetContent(bs, KR_FILTERS_TYPE_CONTENT, list, err, nullptr));
        EXPECT_TRUE(list.empty());
    }
}

TEST_F(SubclientContentTest, failing_subclient_read_keeps_earlier_entries) {
    // Reads in order: the subclient list; 41: decoupling, local content,
    // policy, content; 42 (decoupled): decoupling, local content, content,
    // which fails.
    krdb::DBfault::failNth(krdb::DBfault::Open, 1 + 4 + 3, 2000099, "injected open failure");
    std::list<SubclientContentInfo> list;
    EXPECT_EQ(2000099u, facade.getBackupSetContent(91, KR_FILTERS_TYPE_CONTENT, list, err, nullptr));
    // The entries of 41 were added before the failure and stay. '/b' of 42 is absent because its
    // own read failed, and '/c' of 43 because the walk stops at the first failing subclient.
    EXPECT_EQ((std::set<Entry>{{41, "/a", 0}, {41, "/a-old", 2}, {40, "/policy", 0}}), entriesOf(list));
    EXPECT_NE(std::string::npos, err.find("injected open failure")) << err;
}

TEST_F(SubclientContentTest, failing_decouple_read_returns_its_code_and_text) {
    krdb::DBfault::failNth(krdb::DBfault::Open, 1, 2000099);
    std::list<SubclientContentInfo> list;
    // The decoupling property is the first read of this call, so the failure strikes before any
    // entry is added. err gets a fixed text here, unlike the failing content read above, whose
    // database text is passed on.
    EXPECT_EQ(2000099u, facade.getSubclientContent(41, KR_FILTERS_TYPE_CONTENT, list, err, nullptr));
    EXPECT_EQ("Failed to get decouple SCP content property", err);
    EXPECT_TRUE(list.empty());
}

}  // namespace
