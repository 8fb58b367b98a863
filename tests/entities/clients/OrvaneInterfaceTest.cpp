// The Orvane record through the object the factory hands out (code 3), on a
// real database: lookup by each key, create, modify only when something
// differs, remove, texts with apostrophes, and the password kept out of the
// log even at trace level 10.
#include "../../support/CallersTransaction.h"
#include "../../support/TestDatabase.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "entities/clients/OrvaneInterfaceDB.h"
#include "event/EvLog.h"

#include <memory>
#include <string>

// Takes records of APP_Orvane through create, lookup, modify and remove, and checks what each call
// returns and what a later lookup reads back. The fixture's wrappers spread a Record over the long
// parameter lists, so the same object carries the keys in and the results out. create fills in the
// id that the later calls depend on. Code 0 is success, and 100 with "No data found" is a lookup
// or removal that met no row.
extern "C" void* getLibraryInterface(int code);

namespace {

using krdb::DBfault;

// The defaults matter: a zero number or an empty text means that the key is not given, so a test
// sets just the key it wants to search by.
struct Record {
    unsigned long id = 0, number = 0, clientId = 0, parentId = 0;
    std::string name, smtp, user, password, timeZone;
    int flags = 0;
    std::string guid;
};

class OrvaneInterfaceTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        orvanes.reset(static_cast<OrvaneInterface*>(getLibraryInterface(3)));
        ASSERT_NE(nullptr, dynamic_cast<OrvaneInterfaceDB*>(orvanes.get()));
        // The sample record refers to client 7 and parent 2. Row 2 also gets a non-empty alias,
        // which keeps it apart from the record with an empty name.
        sql("INSERT INTO APP_Client (id, name) VALUES (7, 'c7'), (8, 'c8');"
            "UPDATE APP_Orvane SET aliasName = 'local' WHERE id = 2");
    }
    unsigned lookup(Record& r) {
        return orvanes->lookup(r.id, r.number, r.clientId, r.parentId, r.name, r.smtp, r.user, r.password,
                               r.timeZone, r.flags, r.guid, err, nullptr);
    }
    // Without a transaction the call commits its own work; with one, committing is left to the
    // caller.
    unsigned create(Record& r, void* tran = nullptr) {
        return orvanes->create(r.id, r.number, r.clientId, r.parentId, r.name, r.smtp, r.user, r.password,
                               r.timeZone, r.flags, r.guid, err, tran);
    }
    unsigned modify(Record& r) {
        return orvanes->modify(r.id, r.number, r.clientId, r.parentId, r.name, r.smtp, r.user, r.password,
                               r.timeZone, r.flags, r.guid, err, nullptr);
    }
    // Most texts hold apostrophes, so a value that is not quoted properly in a statement breaks
    // the test. The id stays 0 until create sets it.
    Record sample() {
        Record r;
        r.number = 4711;
        r.clientId = 7;
        r.parentId = 2;
        r.name = "O'Hara's domain";
        r.smtp = "smtp.example";
        r.user = "ad'min";
        r.password = "pa'ss w0rd!";
        r.timeZone = "(UTC) Coordinated";
        r.flags = 5;
        r.guid = "GUID-'1'";
        return r;
    }
    std::unique_ptr<OrvaneInterface> orvanes;
    std::string err = "untouched";
};

TEST_F(OrvaneInterfaceTest, lookup_by_each_key_in_order_of_precedence) {
    Record a = sample();
    ASSERT_EQ(0u, create(a)) << err;
    Record b = sample();
    // The second record differs from the first in number, client, name and guid, so each key
    // points to exactly one of the two.
    b.number = 99;
    b.clientId = 8;
    b.name = "";
    b.guid = "other";
    ASSERT_EQ(0u, create(b));
    ASSERT_NE(a.id, b.id);
    // The keys are tried in the order id, number, guid, client, name, and the first one given
    // decides. Client 8 belongs to b, yet together with a's guid the result is a. An id without a
    // row does not fall through to the next key: 12345 with an empty name gives 100, although the
    // empty name alone would find b.
    struct Case {
        const char* what;
        unsigned long id, number, clientId;
        const char* guid;
        const char* name;
        unsigned long found;  // 0: none
    } cases[] = {
        {"id wins over number", a.id, 99, 0, "", "", a.id},
        {"number", 0, 99, 0, "", "", b.id},
        {"guid with quotes", 0, 0, 8, "GUID-'1'", "", a.id},
        {"client", 0, 0, 8, "", "O'Hara's domain", b.id},
        {"name with an apostrophe", 0, 0, 0, "", "O'Hara's domain", a.id},
        {"empty name finds only an empty name", 0, 0, 0, "", "", b.id},
        {"no such id", 12345, 0, 0, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record r;
        r.id = c.id;
        r.number = c.number;
        r.clientId = c.clientId;
        r.guid = c.guid;
        r.name = c.name;
        // A value no record here has, so a miss that wrote to the outputs would show.
        r.flags = -7;
        err = "untouched";
        unsigned rc = lookup(r);
        if (!c.found) {
            EXPECT_EQ(100u, rc);
            EXPECT_EQ("No data found", err);
            EXPECT_EQ(-7, r.flags) << "outputs untouched";
            continue;
        }
        ASSERT_EQ(0u, rc) << err;
        EXPECT_EQ(c.found, r.id);
        EXPECT_EQ(c.found == a.id ? a.password : b.password, r.password) << "stored as passed";
        EXPECT_EQ(5, r.flags);
        EXPECT_EQ("untouched", err);
    }
}

TEST_F(OrvaneInterfaceTest, modify_rewrites_the_record_and_a_missing_id_is_no_error) {
    Record a = sample();
    ASSERT_EQ(0u, create(a));
    // The call gets a copy because the wrapper passes the fields of its argument directly, and a
    // stays the reference for the comparisons below.
    Record same = a;
    EXPECT_EQ(0u, modify(same));
    Record back;
    back.id = a.id;
    ASSERT_EQ(0u, lookup(back));
    EXPECT_EQ(a.password, back.password);

    Record changed = a;
    changed.password = "new 'secret'";
    EXPECT_EQ(0u, modify(changed));
    // Starts from an empty record so that the texts checked come from this lookup and not from the
    // previous one.
    back = Record();
    back.id = a.id;
    ASSERT_EQ(0u, lookup(back));
    EXPECT_EQ("new 'secret'", back.password);
    EXPECT_EQ(a.name, back.name);

    // An id without a row is accepted silently here, whereas remove reports 100 for it.
    Record missing = a;
    missing.id = 9999;
    EXPECT_EQ(0u, modify(missing));
}

TEST_F(OrvaneInterfaceTest, modified_time_is_kept_when_nothing_differs) {
    Record a = sample();
    ASSERT_EQ(0u, create(a));
    // Plants a time the clock cannot give, so any later stamp by modify is recognisable as a value
    // other than 1.
    sql("UPDATE APP_Orvane SET modified = 1 WHERE id = " + std::to_string(a.id));
    Record same = a;
    ASSERT_EQ(0u, modify(same));
    // A row whose modified is still 1 is found only by an exact filter on it.
    sql("DELETE FROM APP_Orvane WHERE modified = 1 AND id = " + std::to_string(a.id));
    Record gone;
    gone.id = a.id;
    EXPECT_EQ(100u, lookup(gone)) << "modified stayed 1, so the row was deletable by it";

    // The opposite case: flags go from 5 to 6, modify stamps the row, and the delete filtered on
    // modified = 1 no longer matches it.
    Record b = sample();
    ASSERT_EQ(0u, create(b));
    sql("UPDATE APP_Orvane SET modified = 1 WHERE id = " + std::to_string(b.id));
    b.flags = 6;
    ASSERT_EQ(0u, modify(b));
    sql("DELETE FROM APP_Orvane WHERE modified = 1 AND id = " + std::to_string(b.id));
    Record kept;
    kept.id = b.id;
    EXPECT_EQ(0u, lookup(kept)) << "a change stamps modified";
    EXPECT_EQ(6, kept.flags);
}

TEST_F(OrvaneInterfaceTest, remove_of_a_missing_id_gives_100_with_the_text) {
    Record a = sample();
    ASSERT_EQ(0u, create(a));
    EXPECT_EQ(0u, orvanes->remove(a.id, err, nullptr));
    EXPECT_EQ(100u, orvanes->remove(a.id, err, nullptr));
    EXPECT_EQ("No data found", err);
}

TEST_F(OrvaneInterfaceTest, a_callers_transaction_is_not_committed_and_a_failure_writes_nothing) {
    Record a = sample();
    // a is captured by reference, so the id assigned inside the transaction is still known
    // afterwards and can be used to show that the row is gone.
    expectCallersTransactionKept(path(), {{"create", [&](DBtran* t) { return create(a, t); }}});
    Record r;
    r.id = a.id;
    EXPECT_EQ(100u, lookup(r));

    DBfault::failNth(DBfault::Commit, 1, DB_ERR_INJECTED, "commit failed");
    Record b = sample();
    EXPECT_NE(0u, create(b));
    DBfault::reset();
    // Searches by number, since a create that failed leaves no id to rely on.
    Record c;
    c.number = 4711;
    EXPECT_EQ(100u, lookup(c));
}

TEST_F(OrvaneInterfaceTest, the_password_never_reaches_the_log) {
    platform::EvLogCapture cap(10);
    Record a = sample();
    ASSERT_EQ(0u, create(a));
    Record changed = a;
    changed.password = "Zx9-secret";
    ASSERT_EQ(0u, modify(changed));
    // The failing update covers the error path as well, where a statement could be logged along
    // with the error.
    DBfault::failNth(DBfault::Update, 1, DB_ERR_INJECTED, "update failed");
    changed.password = "Qy8-secret";
    EXPECT_EQ(static_cast<unsigned>(DB_ERR_INJECTED), modify(changed));
    Record r;
    r.id = a.id;
    ASSERT_EQ(0u, lookup(r));
    // Without captured lines the loop below would pass without checking anything.
    ASSERT_FALSE(cap.lines().empty());
    for (const auto& line : cap.lines()) {
        // Looks for the doubled apostrophe first, the form the password has inside an SQL text,
        // and then for the plain form.
        EXPECT_EQ(std::string::npos, line.text.find("pa''ss")) << line.text;
        EXPECT_EQ(std::string::npos, line.text.find("pa'ss")) << line.text;
        EXPECT_EQ(std::string::npos, line.text.find("Zx9-secret")) << line.text;
        EXPECT_EQ(std::string::npos, line.text.find("Qy8-secret")) << line.text;
    }
    // Shows that the column does appear in the log with its value masked, so the checks above did
    // not pass merely because statements went unlogged.
    EXPECT_TRUE(cap.contains("userPassword = ******"));
}

}  // namespace
