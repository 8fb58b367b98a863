// Store and wildcard associations of a backup set's subclients on a real
// database: the subclient a store belongs to (stored form, containment,
// retired rows, the earliest row, the candidate subclients, pattern
// characters and quotes taken literally) and the gathered store and
// wildcard-expression lists (decoding, hidden subclients, order, a failure
// part-way through).
#include "../../support/TestDatabase.h"

#include "entities/appids/BSInterfaceDB.h"
#include "entities/instances/SCInterface.h"
#include "foundation/SqlSafe.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

// Drives the backup-set interface, obtained from a C factory function, against subclient rows
// seeded by the fixture. Each case swaps in its own property rows through setRows before calling
// the interface, so cases in one test do not see each other's data. The two list getters share a
// signature and run through one table of member pointers. Failures are injected by counting
// transaction starts, so those expectations depend on how many transactions an operation opens.
// One test writes through the subclient interface instead of planting rows, which ties the two
// encodings together.
extern "C" void* getLibraryInterface(int code);

namespace {

using krdb::DBfault;

const char* const kStores = "Associated Stores";
const char* const kWildcards = "Associated Wildcard Expression";

// Backup set 50: subclients 201 (uninstalled, status 2), 202 (deleted, 4),
// 203 (live, 0), 204 (6). Backup set 51: 211 (deleted). Backup set 60:
// 301 (live), 302 (default, 8), 303 (live), 304 (deleted), 305 (0x10),
// 306 (uninstalled); listed in id order, 304 and 305 hidden. Backup set 61:
// 311 without any property.
class StoreAssociations : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // The cast from void* checks nothing, so code 7 has to yield a BSInterface; the unique_ptr
        // then owns it for the length of the test.
        sets.reset(static_cast<BSInterface*>(getLibraryInterface(7)));
        ASSERT_NE(nullptr, sets);
        // Status 6 on 204 is 2 and 4 together. In backup set 60, status 2 (306) stays listed while
        // 4 (304) and 16 (305) do not.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, "
            "subclientStatus) VALUES (201, 4, 33, 1, 50, 'u', 2), (202, 4, 33, 1, 50, 'd', 4), "
            "(203, 4, 33, 1, 50, 'live', 0), (204, 4, 33, 1, 50, 'ud', 6), (211, 4, 33, 1, 51, 'o', 4), "
            "(301, 4, 33, 1, 60, 'a', 0), (302, 4, 33, 1, 60, 'default', 8), (303, 4, 33, 1, 60, 'c', 0), "
            "(304, 4, 33, 1, 60, 'del', 4), (305, 4, 33, 1, 60, 'x10', 16), (306, 4, 33, 1, 60, 'un', 2), "
            "(311, 4, 33, 1, 61, 'bare', 0)");
    }
    // Rows are brace-initialised by position, and swapping created and modified would still
    // compile. The value is the raw stored form, not the decoded name.
    struct Row {
        int subclient;
        const char* value;
        int created;
        int modified;  // 0: current
        const char* name;
    };
    // Replaces the whole property table, not just the rows of the named subclients. Only the value
    // goes through sqlText, because cases such as O'Brien contain a quote; the property name is
    // pasted in as it is.
    void setRows(const std::vector<Row>& rows) {
        sql("DELETE FROM APP_SubClientProp");
        for (const Row& r : rows)
            sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) "
                "VALUES (" + std::to_string(r.subclient) + ", '" + r.name + "', 1, '" + krdb::sqlText(r.value) +
                "', " + std::to_string(r.created) + ", " + std::to_string(r.modified) + ")");
    }

    std::unique_ptr<BSInterface> sets;
    std::string err;
};

// Stored values write a blank as +1 and a plus sign as +2, with | between entries, so "my store"
// is found in "my+1store|x". In the percent, underscore, bracket and apostrophe cases the decoy on
// 202 is created earlier (10 against 20): if the character were treated as a pattern or dropped,
// 202 would win instead of 201. In the earliest-row case 204 wins with 100, although 201 has the
// lower id and is inserted first.
TEST_F(StoreAssociations, the_subclient_of_a_store_is_the_earliest_matching_candidate) {
    const struct {
        const char* name;
        std::vector<Row> rows;
        const char* store;
        // 100 is the result when no candidate matches.
        unsigned int rc;
        unsigned long subclient;  // 777: left as it was
    } cases[] = {
        {"a blank matches its escaped form", {{201, "my+1store|x", 10, 0, kStores}}, "my store", 0, 201},
        {"a blank stored as it is does not match", {{201, "c d", 10, 0, kStores}}, "c d", 100, 777},
        {"a plus sign matches its escaped form", {{201, "a+2b", 10, 0, kStores}}, "a+b", 0, 201},
        {"a plus sign stored as it is does not match", {{201, "a+b", 10, 0, kStores}}, "a+b", 100, 777},
        {"containment in a longer entry", {{202, "bigstore1", 10, 0, kStores}}, "store", 0, 202},
        {"a match across two entries", {{201, "ab|cd", 10, 0, kStores}}, "b|c", 0, 201},
        {"a retired row counts", {{202, "old", 10, 20, kStores}}, "old", 0, 202},
        {"the earliest created row wins",
         {{201, "s1", 300, 0, kStores}, {204, "s1", 100, 0, kStores}, {202, "s1", 200, 0, kStores}}, "s1", 0, 204},
        {"a live subclient is no candidate", {{203, "live", 10, 0, kStores}}, "live", 100, 777},
        {"another backup set's subclient is no candidate", {{211, "other", 10, 0, kStores}}, "other", 100, 777},
        {"another property does not count", {{201, "st", 10, 0, kWildcards}}, "st", 100, 777},
        {"a percent sign is a character",
         {{202, "50Xoff", 10, 0, kStores}, {201, "50%off", 20, 0, kStores}}, "50%off", 0, 201},
        {"an underscore is a character", {{202, "aXb", 10, 0, kStores}, {201, "a_b", 20, 0, kStores}}, "a_b", 0, 201},
        {"a bracket is a character", {{202, "a", 10, 0, kStores}, {201, "[ab]", 20, 0, kStores}}, "[ab]", 0, 201},
        {"a percent sign alone matches no other name", {{201, "abc", 10, 0, kStores}}, "%", 100, 777},
        {"an apostrophe is a character", {{202, "OBrien", 10, 0, kStores}, {201, "O'Brien", 20, 0, kStores}},
         "O'Brien", 0, 201},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setRows(c.rows);
        unsigned long subclient = 777;
        // The text is a fixture member shared by all cases, so a message left by an earlier one
        // would break the empty check below.
        err.clear();
        EXPECT_EQ(c.rc, sets->getDefaultSubclientForStore(subclient, 50, c.store, err, nullptr)) << err;
        EXPECT_EQ(c.subclient, subclient);
        if (c.rc == 0) {
            EXPECT_EQ("", err);
        }
    }
}

using ListRead = unsigned int (BSInterface::*)(unsigned long, std::list<std::string>&, std::string&, void*);

// One list getter with the property it must read and the one it must ignore.
struct ListCase {
    const char* name;
    ListRead read;
    const char* property;
    const char* other;
};
// Each getter's property serves as the other's decoy, so reading the wrong one shows up in either
// direction.
const ListCase kLists[] = {
    {"stores", &BSInterface::getStoreList, kStores, kWildcards},
    {"wildcard expressions", &BSInterface::getWildcardExpressionList, kWildcards, kStores},
};

TEST_F(StoreAssociations, lists_gather_the_decoded_entries_of_the_listed_subclients) {
    for (const ListCase& l : kLists) {
        SCOPED_TRACE(l.name);
        // "a+1b|`" decodes to "a b" and an empty entry; in "c+2d|``tick" the doubled leading
        // backtick stands for one real backtick. The row "gone" is retired (modified 8) and is
        // left out, unlike in the store look-up, where retired rows count.
        setRows({{301, "a+1b|`", 10, 0, l.property},
                 {301, "gone", 5, 8, l.property},
                 {302, "c+2d|``tick", 10, 0, l.property},
                 {304, "hidden-deleted", 10, 0, l.property},
                 {305, "hidden-0x10", 10, 0, l.property},
                 {306, "x|x", 10, 0, l.property},
                 {303, "not-this-list", 10, 0, l.other}});
        std::list<std::string> entries = {"keep"};
        ASSERT_EQ(0u, (sets.get()->*l.read)(60, entries, err, nullptr)) << err;
        // The list is not cleared; a lone backtick is the empty entry;
        // duplicates stay; 303 has no value and adds nothing.
        EXPECT_EQ((std::list<std::string>{"keep", "a b", "", "c+d", "`tick", "x", "x"}), entries);

        // A backup set whose only subclient has no property is a success that adds nothing, not an
        // error.
        entries = {"keep"};
        ASSERT_EQ(0u, (sets.get()->*l.read)(61, entries, err, nullptr)) << err;
        EXPECT_EQ(std::list<std::string>{"keep"}, entries);
    }
}

TEST_F(StoreAssociations, a_failure_at_the_third_subclient_keeps_the_entries_before_it) {
    for (const ListCase& l : kLists) {
        SCOPED_TRACE(l.name);
        // Start 1 is the operation's own, 2 reads 301, 3 reads 302, and 4, for 303, is refused.
        // "four" on 306 must therefore be absent too: the walk stops at the failure.
        setRows({{301, "one", 10, 0, l.property}, {302, "two", 10, 0, l.property}, {303, "three", 10, 0, l.property},
                 {306, "four", 10, 0, l.property}});
        // Transactions started: the operation's own, then one per subclient read.
        DBfault::failNth(DBfault::Start, 4, 2000777, "third read refused");
        std::list<std::string> entries;
        err.clear();
        EXPECT_EQ(2000777u, (sets.get()->*l.read)(60, entries, err, nullptr));
        EXPECT_NE(std::string::npos, err.find("third read refused")) << err;
        EXPECT_EQ((std::list<std::string>{"one", "two"}), entries);
        // Disarms the fault before the next pass plants its rows and counts starts again.
        DBfault::reset();
    }
}

// What the subclient side stores is what the backup-set side finds and reads.
TEST_F(StoreAssociations, stores_written_by_the_subclient_side_are_found_and_read_back) {
    std::unique_ptr<SCInterface> subclients(static_cast<SCInterface*>(getLibraryInterface(8)));
    ASSERT_NE(nullptr, subclients);
    sql("DELETE FROM APP_SubClientProp");
    // The names cover a blank, a plus sign, an empty name, pattern characters with a quote, and a
    // leading backtick, each of which the encoding must bring back unchanged.
    const std::list<std::string> names = {"my store", "a+b", "", "50%_[x]'s", "`tick"};
    ASSERT_EQ(0u, subclients->SetStoreAssociation(301, names, err, nullptr)) << err;
    // 201 is uninstalled, which makes it a candidate for the look-up; a live subclient such as 301
    // would not be found.
    ASSERT_EQ(0u, subclients->SetStoreAssociation(201, {"my store", "other"}, err, nullptr)) << err;
    std::list<std::string> read;
    ASSERT_EQ(0u, sets->getStoreList(60, read, err, nullptr)) << err;
    EXPECT_EQ(names, read);
    for (const char* name : {"my store", "other"}) {
        SCOPED_TRACE(name);
        // Starts at 0 so that a call which succeeds without setting it fails the check.
        unsigned long subclient = 0;
        ASSERT_EQ(0u, sets->getDefaultSubclientForStore(subclient, 50, name, err, nullptr)) << err;
        EXPECT_EQ(201u, subclient);
    }
}

TEST_F(StoreAssociations, a_transaction_that_cannot_start_leaves_outputs_alone) {
    // Both calls would find data here, so the untouched outputs come from the refused transaction
    // and not from an empty result.
    setRows({{201, "s", 10, 0, kStores}, {301, "one", 10, 0, kStores}});
    DBfault::failNth(DBfault::Start, 1, 2000555, "no transaction");
    unsigned long subclient = 777;
    EXPECT_EQ(2000555u, sets->getDefaultSubclientForStore(subclient, 50, "s", err, nullptr));
    EXPECT_EQ(777u, subclient);
    // Armed again so that the list call meets a refusal at its own first start.
    DBfault::failNth(DBfault::Start, 1, 2000555, "no transaction");
    std::list<std::string> entries = {"keep"};
    EXPECT_EQ(2000555u, sets->getStoreList(60, entries, err, nullptr));
    EXPECT_EQ(std::list<std::string>{"keep"}, entries);
}

}  // namespace
