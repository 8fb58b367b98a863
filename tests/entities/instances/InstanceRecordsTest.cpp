// Instance records, properties and content through the object the factory
// hands out (code 6), on a real database: lookup and update with the
// sibling-name check, the cascaded delete and undelete, property writes and
// removals with and without preservePIT, and the content list read as of a
// time.
#include "../../support/CallersTransaction.h"
#include "../../support/TestDatabase.h"

#include "applib/ApplProperty.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "entities/instances/InstInterfaceDB.h"
#include "foundation/ContentCallBack.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

// Hands out interface objects as bare pointers by number. The fixture asks for code 6, casts the
// result to InstInterface and owns it from then on, so each test gets its own object.
extern "C" void* getLibraryInterface(int code);

namespace {

using krdb::DBfault;
using Rows = std::vector<std::string>;

// Clients 10 and 11, agent types 33 and 37; instances with their
// application ids: 1 'Default' (10/33), 2 'sqlA' (10/37), 3 'sqlB' (10/37),
// 4 'sqlA' (11/37), 5 'other' (10/33), 6 'orphan' without an application id.
class InstanceTest : public TestDatabase {
protected:
    // The base SetUp has to run first, because each sql call below needs the database it prepares.
    // One test also calls this directly to start over between its cases, so it must work again
    // after a TearDown.
    void SetUp() override {
        TestDatabase::SetUp();
        // A cast from void* is unchecked, so the dynamic_cast on the next line is what proves that
        // code 6 yields the database-backed class.
        inst.reset(static_cast<InstInterface*>(getLibraryInterface(6)));
        ASSERT_NE(nullptr, dynamic_cast<InstInterfaceDB*>(inst.get()));
        sql("INSERT INTO APP_Client (id, name) VALUES (10, 'alpha'), (11, 'beta')");
        sql("INSERT INTO APP_wLAType (type, name) VALUES (33, 'File System'), (37, 'SQL Server')");
        // Instance 3 is the row with distinct non-zero values (status 16, ccp 7 and 70, origOVId
        // 3), so a lookup that mixes up columns shows. The name 'sqlA' is on two clients on
        // purpose, for the sibling check.
        sql("INSERT INTO APP_InstanceName (id, name, status, ccpId, ccpTime, origOVId, GUID, modified) VALUES"
            " (1, 'Default', 0, 0, 0, 2, 'g1', 0), (2, 'sqlA', 0, 0, 0, 2, 'g2', 0),"
            " (3, 'sqlB', 16, 7, 70, 3, 'g3', 0), (4, 'sqlA', 0, 0, 0, 2, 'g4', 0),"
            " (5, 'other', 0, 0, 0, 2, 'g5', 0), (6, 'orphan', 0, 0, 0, 2, 'g6', 0)");
        sql("INSERT INTO APP_BackupSetName (id, name, status) VALUES (20, 'bs1', 0), (21, 'bs2', 0),"
            " (22, 'bs3', 0), (23, 'bs4', 0), (24, 'bs5', 0)");
        // These rows are what tie an instance to a client and agent type. Instance 3 has two of
        // them, 102 and 103, sharing backup set 22, and instance 6 has none; the update and delete
        // tests depend on both facts.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName,"
            " subclientStatus, modified) VALUES (100, 10, 33, 1, 20, 'default', 0, 0),"
            " (101, 10, 37, 2, 21, 'default', 0, 0), (102, 10, 37, 3, 22, 'default', 0, 0),"
            " (103, 10, 37, 3, 22, 'logs', 0, 0), (104, 11, 37, 4, 23, 'default', 0, 0),"
            " (105, 10, 33, 5, 24, 'default', 0, 0)");
    }
    std::unique_ptr<InstInterface> inst;
    // A marker rather than an empty string: a successful call must leave the text alone, and a
    // call that wrote an empty string would otherwise go unnoticed.
    std::string err = "untouched";
};

// Checks both halves of the lookup contract: with a row, each output is filled and the error text
// stays as it was; without one, the result is 100, the error text is set and the outputs keep the
// values they had before the call.
TEST_F(InstanceTest, lookup_reads_the_row_and_leaves_the_outputs_without_one) {
    std::string name = "n", guid = "g";
    long status = -5;
    unsigned long ccpId = 1, ccpTime = 1, orig = 1;
    ASSERT_EQ(0u, inst->lookup(3, name, status, ccpId, ccpTime, orig, guid, err, nullptr)) << err;
    EXPECT_EQ("sqlB", name);
    EXPECT_EQ(16, status);
    EXPECT_EQ(7u, ccpId);
    EXPECT_EQ(70u, ccpTime);
    EXPECT_EQ(3u, orig);
    EXPECT_EQ("g3", guid);
    EXPECT_EQ("untouched", err);

    // The outputs go back to recognisable values, since the first lookup has filled them with the
    // data of instance 3.
    name = "n", guid = "g", status = -5, ccpId = ccpTime = orig = 1;
    EXPECT_EQ(100u, inst->lookup(99, name, status, ccpId, ccpTime, orig, guid, err, nullptr));
    EXPECT_EQ("No data found", err);
    EXPECT_EQ("n", name);
    EXPECT_EQ(-5, status);
    // Checks three outputs in one go: each is still 1, so 1 + 1 + 1 - 2 gives 1.
    EXPECT_EQ(1u, ccpId + ccpTime + orig - 2);
    EXPECT_EQ("g", guid);
}

// A name clashes only if another instance with the same client and the same agent type has it.
// Instance 3 is on 10/37, as is instance 2 'sqlA', so that rename is refused with 0x50005.
// Instance 4 (11/37) may take 'sqlB', and instance 5 (10/33) may take 'sqlA', because one half of
// the pair differs each time.
TEST_F(InstanceTest, update_refuses_only_a_sibling_of_the_same_client_and_agent_type) {
    struct Case {
        const char* what;
        unsigned long id;
        const char* name;
        unsigned rc;
    } cases[] = {
        {"the name of an instance of the same client and agent type", 3, "sqlA", 0x50005},
        {"the name of an instance of another client", 4, "sqlB", 0},
        {"the name of an instance of another agent type on the client", 5, "sqlA", 0},
        {"the instance's own name", 3, "sqlB", 0},
        {"an instance without an application id finds no sibling", 6, "sqlA", 0},
        {"a name with an apostrophe is stored as itself", 5, "O'Brien", 0},
        {"no row has the id", 99, "x", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A successful case renames a row, which would change who is whose sibling in the next
        // one, so the database is rebuilt for each case. The pair leaves the fixture set up, ready
        // for the TearDown the framework runs at the end.
        TearDown();
        SetUp();
        // Taken before the call so that a refused update can be shown to have changed no row at
        // all, not just the one addressed.
        const Rows before = queryRows("SELECT id, name, status, modified FROM APP_InstanceName ORDER BY id");
        long status = 8;
        err = "untouched";
        EXPECT_EQ(c.rc, inst->update(c.id, c.name, status, false, 0, 0, err, nullptr));
        if (c.rc == 0) {
            // The third column is a comparison that reads as 1 when true, so "sqlB 8 1" means the
            // name and status are stored and the modification time is set.
            EXPECT_EQ("untouched", err);
            EXPECT_EQ(Rows{std::string(c.name) + " 8 1"},
                      queryRows("SELECT name, status, modified > 0 FROM APP_InstanceName WHERE id = " +
                                std::to_string(c.id)));
        } else {
            // The table has two failing codes, 0x50005 and 100, so whatever is not the sibling
            // refusal must be the missing row.
            EXPECT_EQ(c.rc == 0x50005 ? "Instance update denied. A sibling instance with same name already exists."
                                      : "No data found",
                      err);
            EXPECT_EQ(before, queryRows("SELECT id, name, status, modified FROM APP_InstanceName ORDER BY id"));
        }
    }
}

// The ccp values are passed in both of the first calls, and the boolean before them decides
// whether they count: with false the row keeps 7 and 70, with true it becomes 9 and 90.
TEST_F(InstanceTest, update_writes_ccp_only_when_asked_and_status_bit_4_needs_an_application_id) {
    long status = 1;
    ASSERT_EQ(0u, inst->update(3, "sqlB", status, false, 9, 90, err, nullptr)) << err;
    EXPECT_EQ(Rows{"1 7 70"}, queryRows("SELECT status, ccpId, ccpTime FROM APP_InstanceName WHERE id = 3"));
    ASSERT_EQ(0u, inst->update(3, "sqlB", status, true, 9, 90, err, nullptr)) << err;
    EXPECT_EQ(Rows{"1 9 90"}, queryRows("SELECT status, ccpId, ccpTime FROM APP_InstanceName WHERE id = 3"));

    // With bit 4 in the status the update needs an application row for the instance. Two of them,
    // as instance 3 has, do no harm.
    status = 4;
    EXPECT_EQ(0u, inst->update(3, "renamed", status, false, 0, 0, err, nullptr)) << "two application ids: " << err;
    EXPECT_EQ(Rows{"renamed 4"}, queryRows("SELECT name, status FROM APP_InstanceName WHERE id = 3"));
    err = "untouched";
    // The same instance can be renamed with status 8, as the sibling test shows; with status 4 the
    // call gives 100, and neither the name nor the status may remain changed.
    EXPECT_EQ(100u, inst->update(6, "renamed", status, false, 0, 0, err, nullptr));
    EXPECT_EQ("No data found", err);
    EXPECT_EQ(Rows{"orphan 0"}, queryRows("SELECT name, status FROM APP_InstanceName WHERE id = 6"))
        << "nothing committed";
}

// Deleting sets bit 2 in the status of the instance, its backup set and its subclients, and keeps
// the other bits: 16 becomes 18 and 0 becomes 2. Undeleting clears that bit again, so the state
// must match the first snapshot exactly.
TEST_F(InstanceTest, deleteAll_marks_the_instance_subtree_and_undeleteAll_reinstates_it) {
    // The letter in front tells the three tables apart, and the ordering makes two snapshots
    // comparable row by row.
    const char* state =
        "SELECT 'I', id, status FROM APP_InstanceName UNION ALL SELECT 'B', id, status FROM APP_BackupSetName"
        " UNION ALL SELECT 'A', id, subclientStatus FROM APP_Application ORDER BY 1, 2";
    const Rows before = queryRows(state);
    ASSERT_EQ(0u, inst->deleteAll(3, err, nullptr)) << err;
    Rows expected = before;
    // The expectation is built from the earlier snapshot, so every row not named here, such as
    // those of instances 1 and 2, has to stay as it was.
    for (std::string& r : expected)
        if (r == "I 3 16") r = "I 3 18";
        else if (r == "B 22 0") r = "B 22 2";
        else if (r == "A 102 0") r = "A 102 2";
        else if (r == "A 103 0") r = "A 103 2";
    EXPECT_EQ(expected, queryRows(state));
    ASSERT_EQ(0u, inst->undeleteAll(3, err, nullptr)) << err;
    EXPECT_EQ(before, queryRows(state));
    EXPECT_EQ("untouched", err);
}

// The list holds pointers into the given vector, so the vector must outlive the call that uses the
// list and must not be changed meanwhile. The tests pass named local vectors for this reason.
std::list<const ApplProperty*> ptrs(const std::vector<ApplProperty>& v) {
    std::list<const ApplProperty*> l;
    for (const ApplProperty& p : v) l.push_back(&p);
    return l;
}

// The flag output is 0x3000 if a property changed and 0 if none did. It is written on each call
// here, starting from -1, so even the empty list has to store its 0.
TEST_F(InstanceTest, setProperties_stores_versions_and_sets_the_change_flag) {
    int flags = -1;
    ASSERT_EQ(0u, inst->setProperties(3, {}, true, err, nullptr, &flags)) << err;
    EXPECT_EQ(0, flags) << "an empty list changes nothing";

    const std::vector<ApplProperty> first = {{"Port", 2, "1433", 0}, {"Owner's note", 1, "it's mine", 0}};
    ASSERT_EQ(0u, inst->setProperties(3, ptrs(first), true, err, nullptr, &flags)) << err;
    EXPECT_EQ(0x3000, flags);
    ASSERT_EQ(0u, inst->setProperties(3, ptrs(first), true, err, nullptr, &flags)) << err;
    EXPECT_EQ(0, flags) << "equal values change nothing";

    const std::vector<ApplProperty> changed = {{"Port", 2, "1434", 0}};
    ASSERT_EQ(0u, inst->setProperties(3, ptrs(changed), true, err, nullptr, &flags)) << err;
    EXPECT_EQ(0x3000, flags);
    // A row with modified = 0 is the current one. After Port goes from 1433 to 1434 both rows
    // exist, the old one with a non-zero time, while the untouched note keeps its single row.
    EXPECT_EQ((Rows{"Owner's note it's mine 1", "Port 1433 0", "Port 1434 1"}),
              queryRows("SELECT attrName, attrVal, modified = 0 FROM APP_InstanceProp WHERE componentNameId = 3"
                        " ORDER BY attrName, attrVal"))
        << "with preservePIT the old value is retired";
    // The flag pointer is optional: a caller that does not need the answer may pass null.
    ASSERT_EQ(0u, inst->setProperties(3, {&changed[0]}, false, err, nullptr, nullptr)) << "null flags";
    EXPECT_EQ("untouched", err);
}

// Without a caller's transaction the call opens its own, and that one covers the whole list: if
// property "b" fails, the already written "a" must go too.
TEST_F(InstanceTest, setProperties_failing_on_the_second_property_rolls_back_its_own_transaction) {
    const std::vector<ApplProperty> props = {{"a", 1, "1", 0}, {"b", 1, "2", 0}};
    // The first Open serves property "a" and succeeds; the second fails, so the error strikes in
    // the middle of the list.
    DBfault::failNth(DBfault::Open, 2);
    int flags = -1;
    EXPECT_NE(0u, inst->setProperties(3, ptrs(props), false, err, nullptr, &flags));
    EXPECT_NE("untouched", err);
    // The flag tells that a value had changed along the way, even though the rollback took it
    // back. It must be read together with the result code.
    EXPECT_EQ(0x3000, flags) << "the first one had changed";
    EXPECT_EQ(0, queryNumber("SELECT count(*) FROM APP_InstanceProp"));
    // Clears the injected fault, so that the next failure comes from the unknown instance 99 and
    // from nothing else.
    DBfault::reset();

    err = "untouched";
    EXPECT_EQ(1u, inst->setProperties(99, ptrs(props), false, err, nullptr, nullptr))
        << "the procedure's own refusal is its errCode";
    EXPECT_NE("untouched", err);
    EXPECT_EQ(0, queryNumber("SELECT count(*) FROM APP_InstanceProp"));
}

// The two overloads, by property object and by name, are used with preservePIT on and off. With it
// on, the row stays and gets a modification time; with it off, the row is gone and no earlier time
// can show it.
TEST_F(InstanceTest, removeProperties_deletes_or_retires_and_earlier_times_still_see_retired_rows) {
    // All rows are created at 100, so time 150 lies after creation and before any removal made
    // now. Instance 2 has a property of the same name to show that removal keeps to the given
    // instance.
    sql("INSERT INTO APP_InstanceProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId) VALUES"
        " (3, 'a', 1, 'A', 100, 0, 0), (3, 'b', 1, 'B', 100, 0, 0), (3, 'it''s', 1, 'C', 100, 0, 0),"
        " (2, 'a', 1, 'other', 100, 0, 0)");
    const long long start = time(nullptr);
    int flags = -1;
    // Type 0 and the empty value differ from the stored type 1 and 'A', yet the row is removed:
    // the name alone selects it.
    const std::vector<ApplProperty> byObject = {{"a", 0, "", 0}};
    ASSERT_EQ(0u, inst->removeProperties(3, ptrs(byObject), true, err, nullptr, &flags)) << err;
    EXPECT_EQ(0x3000, flags);
    // A name without a row does not make the call fail, and the apostrophe in "it's" must reach
    // the database as part of the value.
    ASSERT_EQ(0u, inst->removeProperties(3, std::list<std::string>{"b", "it's", "missing"}, false, err, nullptr,
                                         &flags))
        << err;
    EXPECT_EQ(0x3000, flags);
    EXPECT_EQ("untouched", err);
    EXPECT_EQ((Rows{"2 a 1", "3 a 0"}), queryRows("SELECT componentNameId, attrName, modified = 0 FROM"
                                                  " APP_InstanceProp ORDER BY componentNameId"));
    // Valid at a time before the removal: the retired row, and only it.
    EXPECT_EQ(Rows{"a A"}, queryRows("SELECT attrName, attrVal FROM APP_InstanceProp WHERE componentNameId = 3"
                                     " AND created <= 150 AND (modified = 0 OR modified > 150)"));
    // The retired row carries the time of its removal, which is what the comparison with a
    // reference time relies on.
    EXPECT_GE(queryNumber("SELECT modified FROM APP_InstanceProp WHERE componentNameId = 3"), start);

    ASSERT_EQ(0u, inst->removeProperties(3, std::list<std::string>{"nothing"}, true, err, nullptr, &flags));
    EXPECT_EQ(0x3000, flags) << "a name without a current row still counts";
}

// Each writing method gets the transaction of the caller as an argument, and the shared helper
// checks that it is kept. A new writing method with such a parameter belongs in this list.
TEST_F(InstanceTest, a_callers_transaction_is_never_committed) {
    long status = 0;
    const std::vector<ApplProperty> props = {{"a", 1, "1", 0}};
    std::string text = "c:\\data";
    expectCallersTransactionKept(path(), {
        {"update", [&](DBtran* t) { return inst->update(3, "moved", status, false, 0, 0, err, t); }},
        {"setProperties", [&](DBtran* t) { return inst->setProperties(3, ptrs(props), false, err, t, nullptr); }},
        {"removeProperties",
         [&](DBtran* t) { return inst->removeProperties(3, std::list<std::string>{"a"}, true, err, t, nullptr); }},
        {"updateContent",
         [&](DBtran* t) { return inst->updateContent(3, 1, {&text}, {}, false, false, false, err, t, nullptr); }},
        {"deleteAll", [&](DBtran* t) { return inst->deleteAll(3, err, t); }},
    });
}

// Collects each handed-over entry as "type:text", for example "1:old", so that whole content lists
// can be compared as rows.
class Sink : public ContentCallBack {
public:
    void initContentCallback(unsigned long type, std::string text) override {
        got.push_back(std::to_string(type) + ":" + text);
    }
    void SetCaseSensitive(bool) override {}
    Rows got;
};

class InstanceContent : public InstanceTest {
protected:
    // Reads the content of instance 3 as of refTime, where 0 means the current rows. The result is
    // sorted, so the expectations must be written in byte order: "2:O'Neil" comes before "2:old",
    // as capitals sort first.
    Rows read(long refTime) {
        Sink s;
        EXPECT_EQ(0u, inst->initContent(3, refTime, err, &s, nullptr)) << err;
        std::sort(s.got.begin(), s.got.end());
        return s.got;
    }
    // The vectors are taken by value because the interface wants pointers to modifiable strings;
    // the copies live until the call returns.
    unsigned update(int type, std::vector<std::string> add, std::vector<std::string> del, bool pit, int* flags) {
        std::list<std::string*> a, d;
        for (auto& t : add) a.push_back(&t);
        for (auto& t : del) d.push_back(&t);
        return inst->updateContent(3, type, a, d, false, pit, false, err, nullptr, flags);
    }
};

// The steps build on each other: the same database goes through adding, replacing and deleting, so
// changing one step shifts the expected rows of the later ones.
TEST_F(InstanceContent, additions_removals_and_reads_as_of_a_time) {
    EXPECT_TRUE(read(0).empty());
    // 'old' is current, 'gone' was valid from 100 to 200, and 'theirs' belongs to instance 2 and
    // must not turn up in a read.
    sql("INSERT INTO APP_InstFilterFile (componentNameId, type, fileName, created, modified) VALUES"
        " (3, 1, 'old', 100, 0), (3, 1, 'gone', 100, 200), (2, 1, 'theirs', 100, 0)");
    int flags = -1;
    ASSERT_EQ(0u, update(1, {"old"}, {}, true, &flags)) << err;
    EXPECT_EQ(0, flags) << "a duplicate adds nothing";
    ASSERT_EQ(0u, update(2, {"old", "", "O'Neil"}, {}, true, &flags)) << err;
    EXPECT_EQ(0x4000, flags) << "another type is another entry";
    EXPECT_EQ(1, queryNumber("SELECT count(*) FROM APP_InstFilterFile WHERE type = 2 AND fileName IS NULL"))
        << "an empty text is stored as NULL";
    EXPECT_EQ((Rows{"1:old", "2:", "2:O'Neil", "2:old"}), read(0));
    // At time 150 both type 1 rows were valid, while the type 2 rows were created just now and do
    // not show.
    EXPECT_EQ((Rows{"1:gone", "1:old"}), read(150));

    // A text in both lists: retired, then added again as a fresh row.
    ASSERT_EQ(0u, update(1, {"old"}, {"old", "not there"}, true, &flags)) << err;
    EXPECT_EQ(0x4000, flags);
    // Two rows are expected for the one text: the retired one with its creation time 100, and a
    // current one created by this call.
    EXPECT_EQ((Rows{"0 100", "1 now"}), queryRows("SELECT modified = 0, CASE WHEN created = 100 THEN '100' ELSE 'now'"
                                                " END FROM APP_InstFilterFile WHERE type = 1 AND fileName = 'old'"
                                                " ORDER BY 1"));
    EXPECT_EQ((Rows{"1:gone", "1:old"}), read(150)) << "the retired row is still valid before its removal";

    ASSERT_EQ(0u, update(2, {}, {"old", "", "O'Neil"}, false, nullptr)) << err;
    EXPECT_EQ(0, queryNumber("SELECT count(*) FROM APP_InstFilterFile WHERE type = 2 AND fileName IS NOT NULL"))
        << "without preservePIT the rows are deleted";
    EXPECT_EQ("untouched", err);
}

TEST_F(InstanceContent, a_failing_insert_ends_the_call_and_rolls_back_its_own_transaction) {
    // The insert of "a" succeeds and that of "b" fails, so an empty table shows that the first was
    // rolled back with it.
    DBfault::failNth(DBfault::Insert, 2);
    int flags = -1;
    EXPECT_NE(0u, update(1, {"a", "b"}, {}, false, &flags));
    EXPECT_NE("untouched", err);
    EXPECT_EQ(0, queryNumber("SELECT count(*) FROM APP_InstFilterFile"));
}

}  // namespace
