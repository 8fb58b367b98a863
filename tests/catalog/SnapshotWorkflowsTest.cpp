// Snapshot volume workflows of the main facade and their operation lists, on
// a real database file.
#include "../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"

#include <vector>

namespace {

using Ids = std::list<unsigned long>;

// Each test fills a fresh set of clients and applications, writes workflows through the facade and
// then checks them through the facade or with direct SQL. Member err starts as "untouched", so a
// test can tell whether a failing call wrote its own text.
class SnapshotWorkflowsTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_Client (id, name) VALUES (3, 'alpha'), (4, 'bravo')");
        // A workflow reaches its client through snapshotVolId, which holds an application id.
        // Volumes 30 and 31 therefore lead to client 3 and volume 40 to client 4, which the client
        // list test relies on.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet) VALUES"
            " (30, 3, 33, 1, 1), (31, 3, 33, 1, 1), (40, 4, 33, 1, 1)");
    }
    // Both property texts contain apostrophes, so every workflow built here also checks that
    // quotes survive the way into the database. The id is left at its default of 0.
    _SnapshotVolWorkFlowInfo sample(const std::string& name, unsigned long volume = 30) {
        _SnapshotVolWorkFlowInfo w;
        w.name = name;
        w.property = "<p a='1'/>";
        w.volProperty = "vol 'x'";
        w.flag = 5;
        w.status = 6;
        w.snapshotVolId = volume;
        return w;
    }
    // The new id comes back in the struct passed to the call. EXPECT is used because the ASSERT
    // macros cannot stand in a function that returns a value.
    unsigned long create(const std::string& name, unsigned long volume = 30) {
        _SnapshotVolWorkFlowInfo w = sample(name, volume);
        EXPECT_EQ(0u, facade.snapshotVolWorkFlowCreate(w, err, nullptr)) << err;
        return w.id;
    }
    // The four lists are parallel: the entries at one position make up one operation. A test that
    // wants a refusal passes the expected code as rc.
    void setOps(unsigned long id, Ids types, Ids values, Ids orders, Ids displays, unsigned rc = 0) {
        EXPECT_EQ(rc, facade.setWorkFlowOperation(id, types, values, orders, displays, nullptr));
    }
    // Counts the rows in the table itself, so the result does not depend on getWorkFlowOperation.
    // The column really is spelled worklFlowId.
    long long operations(unsigned long id) {
        return queryNumber("SELECT COUNT(*) FROM APP_ZIPWorkFlow WHERE worklFlowId = " + std::to_string(id));
    }
    AdaptersInterfaceDB facade;
    std::string err = "untouched";
};

TEST_F(SnapshotWorkflowsTest, create_then_lookup_by_id_and_by_a_name_with_an_apostrophe) {
    unsigned long id = create("o'neil's workflow");
    ASSERT_NE(0u, id);
    // Creating stamps refTime and modified with the same non-zero time.
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_ZIPWorkFlowName WHERE refTime > 0 AND refTime = modified"));
    struct Case {
        const char* what;
        unsigned long id;
        std::string name;
    } cases[] = {{"by id, the name ignored", id, "not this one"}, {"by name", 0, "o'neil's workflow"},
                 {"by name, case-blind", 0, "O'NEIL'S WORKFLOW"}};
    // A non-zero id decides the lookup and the name is ignored; with id 0 the name is the key. In
    // each case the struct ends with the stored spelling, so "O'NEIL'S WORKFLOW" comes back in
    // lower case.
    for (const auto& c : cases) {
        _SnapshotVolWorkFlowInfo w;
        w.id = c.id;
        w.name = c.name;
        ASSERT_EQ(0u, facade.snapshotVolWorkFlowLookup(w, err, nullptr)) << c.what;
        EXPECT_EQ(id, w.id) << c.what;
        EXPECT_EQ("o'neil's workflow", w.name) << c.what;
        EXPECT_EQ("<p a='1'/>", w.property) << c.what;
        EXPECT_EQ("vol 'x'", w.volProperty) << c.what;
        EXPECT_EQ(5u, w.flag);
        EXPECT_EQ(6u, w.status);
        EXPECT_EQ(30u, w.snapshotVolId);
    }
    // Id 0 searches by the name and 999 by the id. The name must be compared as plain text: pasted
    // into the statement unescaped, its OR 1=1 would match the row created above.
    for (unsigned long missing : {0ul, 999ul}) {
        _SnapshotVolWorkFlowInfo w;
        w.id = missing;
        w.name = "x' OR 1=1 --";
        // Reset on each pass, or the text of the first failure would satisfy the check in the
        // second.
        err = "untouched";
        EXPECT_EQ(100u, facade.snapshotVolWorkFlowLookup(w, err, nullptr));
        EXPECT_NE("untouched", err);
        // A failed lookup leaves the caller's id and name as they were.
        EXPECT_EQ(missing, w.id);
        EXPECT_EQ("x' OR 1=1 --", w.name);
    }
}

TEST_F(SnapshotWorkflowsTest, update_rewrites_the_row_and_a_missing_id_gives_100_and_changes_nothing) {
    unsigned long id = create("first");
    _SnapshotVolWorkFlowInfo w = sample("renamed 'one'", 31);
    w.id = id;
    w.flag = 9;
    w.property = "it's";
    ASSERT_EQ(0u, facade.snapshotVolWorkFlowUpdate(w, err, nullptr)) << err;
    _SnapshotVolWorkFlowInfo back;
    back.id = id;
    ASSERT_EQ(0u, facade.snapshotVolWorkFlowLookup(back, err, nullptr));
    EXPECT_EQ("renamed 'one'", back.name);
    EXPECT_EQ("it's", back.property);
    EXPECT_EQ(9u, back.flag);
    EXPECT_EQ(31u, back.snapshotVolId);

    // Only the id and name change here; the struct is otherwise the one that was just accepted, so
    // the 100 comes from the missing row.
    w.id = 999;
    w.name = "never";
    EXPECT_EQ(100u, facade.snapshotVolWorkFlowUpdate(w, err, nullptr));
    EXPECT_NE("untouched", err);
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_ZIPWorkFlowName WHERE name = 'never'"));
    // The count stays at 1, so an update never falls back to inserting.
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_ZIPWorkFlowName"));
}

TEST_F(SnapshotWorkflowsTest, texts_longer_than_their_columns_are_refused_before_anything_is_written) {
    unsigned long id = create("kept");
    struct Case {
        const char* field;
        _SnapshotVolWorkFlowInfo w;
    } cases[] = {{"name", sample(std::string(300, 'n'))},
                 {"property", sample("p")},
                 {"volProperty", sample("v")}};
    // sample() takes only the name, so the two long properties are set afterwards. 2049 is one
    // character more than the 2048 accepted at the end of the test.
    cases[1].w.property = std::string(2049, 'p');
    cases[2].w.volProperty = std::string(2049, 'v');
    for (auto& c : cases) {
        err = "untouched";
        // Works on a copy whose id is 0 for the create; the same copy then gets the id of the
        // "kept" row for the update.
        _SnapshotVolWorkFlowInfo w = c.w;
        EXPECT_EQ(kRecordTextTooLong, facade.snapshotVolWorkFlowCreate(w, err, nullptr)) << c.field;
        // The text names the offending field in brackets, for example "[volProperty]".
        EXPECT_NE(std::string::npos, err.find(std::string("[") + c.field + "]")) << err;
        EXPECT_EQ(0u, w.id);
        w.id = id;
        EXPECT_EQ(kRecordTextTooLong, facade.snapshotVolWorkFlowUpdate(w, err, nullptr)) << c.field;
    }
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_ZIPWorkFlowName WHERE name = 'kept' AND property = '<p a=''1''/>'"));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_ZIPWorkFlowName"));
    _SnapshotVolWorkFlowInfo fits = sample(std::string(256, 'n'));  // exactly the column
    fits.property = std::string(2048, 'p');
    EXPECT_EQ(0u, facade.snapshotVolWorkFlowCreate(fits, err, nullptr));
}

TEST_F(SnapshotWorkflowsTest, list_of_a_client_keeps_what_the_caller_had_in_front) {
    unsigned long a = create("a", 30), b = create("b", 31), c = create("c", 40);
    Ids ids{77};
    ASSERT_EQ(0u, facade.getSnapshotWorkflowList(3, ids, err, nullptr));
    EXPECT_EQ(77u, ids.front());
    // The caller's 77 is taken off first and the rest sorted, so the test does not depend on the
    // order in which the two new ids arrive.
    ids.pop_front();
    ids.sort();
    EXPECT_EQ((Ids{a, b}), ids);
    ids = {77};
    ASSERT_EQ(0u, facade.getSnapshotWorkflowList(4, ids, err, nullptr));
    EXPECT_EQ((Ids{77, c}), ids);
    ids = {77};
    // Client 5 has no rows at all. That is a success with nothing added, not a 100.
    ASSERT_EQ(0u, facade.getSnapshotWorkflowList(5, ids, err, nullptr));
    EXPECT_EQ((Ids{77}), ids);
}

TEST_F(SnapshotWorkflowsTest, operations_replaced_and_read_back_ordered_by_order_id) {
    unsigned long id = create("w");
    // Order ids 3, 1, 2 mean the second operation comes first, then the third, then the first.
    // Types 1, 2, 3 are therefore read back as 2, 3, 1, and the other lists move with them.
    Ids t{1, 2, 3}, v{10, 20, 30}, o{3, 1, 2}, d{7, 8, 9};
    Ids t2{99}, v2{98}, o2{97}, d2{96};
    Ids other{5}, none;
    unsigned long otherId = create("other");
    setOps(otherId, other, other, other, other);
    setOps(id, t, v, o, d);
    // The zeros must vanish: this call replaces the contents of the lists, unlike
    // getSnapshotWorkflowList, which adds to them.
    Ids rt{0}, rv{0}, ro{0}, rd{0};
    ASSERT_EQ(0u, facade.getWorkFlowOperation(id, rt, rv, ro, rd, nullptr));
    EXPECT_EQ((Ids{2, 3, 1}), rt);
    EXPECT_EQ((Ids{20, 30, 10}), rv);
    EXPECT_EQ((Ids{1, 2, 3}), ro);
    EXPECT_EQ((Ids{8, 9, 7}), rd);

    setOps(id, t2, v2, o2, d2);  // replaces the list
    ASSERT_EQ(0u, facade.getWorkFlowOperation(id, rt, rv, ro, rd, nullptr));
    EXPECT_EQ((Ids{99}), rt);
    EXPECT_EQ((Ids{96}), rd);

    setOps(id, none, none, none, none);  // empty lists delete all
    EXPECT_EQ(0, operations(id));
    ASSERT_EQ(0u, facade.getWorkFlowOperation(id, rt, rv, ro, rd, nullptr));
    EXPECT_TRUE(rt.empty() && rv.empty() && ro.empty() && rd.empty());

    setOps(id, none, none, none, none);  // nothing there, nothing given
    EXPECT_EQ(0, operations(id));
    EXPECT_EQ(1, operations(otherId)) << "another workflow's operations stay";
}

TEST_F(SnapshotWorkflowsTest, unequal_operation_lists_are_refused_with_nothing_changed) {
    unsigned long id = create("w");
    Ids one{1}, two{1, 2};
    setOps(id, two, two, two, two);
    struct Case {
        // Each list in turn differs in length from the others. In the last case the types are
        // empty while the rest have one entry, which must not be taken for the empty lists that
        // delete everything.
        Ids t, v, o, d;
    } cases[] = {{two, one, two, two}, {two, two, one, two}, {two, two, two, one}, {one, two, two, two},
                 {{}, one, one, one}};
    for (const auto& c : cases) setOps(id, c.t, c.v, c.o, c.d, kWorkflowListsUnequal);
    EXPECT_EQ(2, operations(id));
}

TEST_F(SnapshotWorkflowsTest, values_with_the_top_bit_set_come_back_sign_extended) {
    _SnapshotVolWorkFlowInfo w = sample("signed");
    // The columns hold signed 32-bit numbers. 0x80000001 is stored as -2147483647 and widens to
    // 0xFFFFFFFF80000001 when read into a 64-bit unsigned long; 0xFFFFFFFF becomes -1 and so has
    // all 64 bits set.
    w.flag = 0x80000001ul;
    w.status = 0xFFFFFFFFul;
    ASSERT_EQ(0u, facade.snapshotVolWorkFlowCreate(w, err, nullptr));
    _SnapshotVolWorkFlowInfo back;
    back.id = w.id;
    ASSERT_EQ(0u, facade.snapshotVolWorkFlowLookup(back, err, nullptr));
    EXPECT_EQ(static_cast<unsigned long>(static_cast<long>(static_cast<int>(0x80000001u))), back.flag);
    EXPECT_EQ(static_cast<unsigned long>(-1L), back.status);
    Ids big{0x80000000ul};
    setOps(w.id, big, big, big, big);
    Ids rt, rv, ro, rd;
    ASSERT_EQ(0u, facade.getWorkFlowOperation(w.id, rt, rv, ro, rd, nullptr));
    EXPECT_EQ(0xFFFFFFFF80000000ul, rv.front());
}

TEST_F(SnapshotWorkflowsTest, remove_with_and_without_operations_and_of_a_missing_id) {
    unsigned long withOps = create("with"), without = create("without");
    Ids l{1, 2};
    setOps(withOps, l, l, l, l);
    EXPECT_EQ(0u, facade.snapshotVolWorkFlowRemove(withOps, err, nullptr)) << err;
    EXPECT_EQ(0, operations(withOps));
    EXPECT_EQ(0u, facade.snapshotVolWorkFlowRemove(without, err, nullptr)) << err;
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_ZIPWorkFlowName"));

    // Operation rows whose workflow row is gone: the own transaction puts them back.
    sql("INSERT INTO APP_ZIPWorkFlow (worklFlowId, OperationType, OperationValue, orderId, displayOrder, modified)"
        " VALUES (999, 1, 1, 1, 1, 0)");
    err = "untouched";
    EXPECT_EQ(100u, facade.snapshotVolWorkFlowRemove(999, err, nullptr));
    EXPECT_NE("untouched", err);
    // The operation row is back although the removal deletes it before it finds the workflow
    // missing.
    EXPECT_EQ(1, operations(999));

    // In a caller's transaction the operation rows' delete stays for the caller.
    {
        DBtran tran;
        ASSERT_EQ(0, tran.startTran());
        // Same call and same 100 as above, but no rollback happens here, so the commit that
        // follows makes the deletion final and the count drops to 0.
        EXPECT_EQ(100u, facade.snapshotVolWorkFlowRemove(999, err, &tran));
        ASSERT_EQ(0, tran.commitTran());
    }
    EXPECT_EQ(0, operations(999));
}

}  // namespace
