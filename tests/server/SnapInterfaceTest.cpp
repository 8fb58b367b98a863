// Snapshot control hosts through the object the factory hands out (code 11),
// on a real database: lookups by each key with the password in clear,
// stored passwords (ciphertext, "3" for an empty one), 32-bit columns,
// update and remove, the insert-or-update with its refusals and password
// rule, writes without a password key, lists read and written, apostrophes
// in names, and no password in any log line even at trace level 10.
#include "../support/TestDatabase.h"
#include "../support/TestPasswordKey.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "event/EvLog.h"
#include "server/SnapInterfaceDB.h"

#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <vector>

// Stores, finds, changes and lists snapshot control hosts through the SnapInterface that
// getLibraryInterface(11) returns, and compares the answers with the SMControlHost rows read by
// plain SQL. Each test starts with a password key in place, because writing a host encrypts its
// password and looking it up decrypts it; one test drops the key to see the writes fail. Most
// calls pass a null transaction, so the interface commits or rolls back by itself, and the last
// test passes its own. Faults armed with DBfault::failNth stand for refused or failing statements.
extern "C" void* getLibraryInterface(int code);

namespace {

using krdb::DBfault;

// Holds an apostrophe, a printf conversion and blanks, so a value pasted into SQL or used as a
// format string would come back changed or fail.
const char* const kClear = "pa'ss %s w0rd";

class SnapInterfaceTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // The factory returns void*, so the static_cast is unchecked; the dynamic_cast after it
        // confirms the concrete class. The fixture owns the object and deletes it.
        snaps.reset(static_cast<SnapInterface*>(getLibraryInterface(11)));
        ASSERT_NE(nullptr, dynamic_cast<SnapInterfaceDB*>(snaps.get()));
        key.reset(new TestPasswordKey());
    }
    void TearDown() override {
        // Releases the key before the base class tears down, the reverse of SetUp. A test that has
        // already dropped the key is no problem, since resetting an empty unique_ptr does nothing.
        key.reset();
        TestDatabase::TearDown();
    }
    // Leaves controlId, portNumber, flags and updatePassword at the defaults of _AppSnapInfo. The
    // description is built from the name, so "h" gives "h desc", which a later test compares.
    static _AppSnapInfo host(const std::string& name, const std::string& user, const std::string& password,
                             unsigned long long snapId = 0, const std::string& arrayId = "") {
        _AppSnapInfo h;
        h.hostName = name;
        h.userName = user;
        h.password = password;
        h.snapId = snapId;
        h.arrayId = arrayId;
        h.hostIP = "10.0.0.1";
        h.description = name + " desc";
        h.snapEngineName = "engine";
        h.deviceGroupName = "group";
        return h;
    }
    // Works on a copy and returns it, because create writes the new row's controlId into the
    // record it is given.
    _AppSnapInfo created(_AppSnapInfo h) {
        EXPECT_EQ(0u, snaps->create(h, err, nullptr)) << err;
        EXPECT_GT(h.controlId, 0u);
        return h;
    }
    // Reads the stored value past the interface, which is how the tests see ciphertext. col is
    // pasted into the SQL and has to be a plain column name.
    std::string column(unsigned long long id, const std::string& col) {
        auto rows = queryRows("SELECT " + col + " FROM SMControlHost WHERE ControlHostId = " + std::to_string(id));
        return rows.empty() ? "<none>" : rows[0];
    }
    long long hostCount() { return queryNumber("SELECT COUNT(*) FROM SMControlHost"); }
    std::list<_AppSnapInfo> listed() {
        std::list<_AppSnapInfo> out;
        EXPECT_EQ(0u, snaps->getSnapInfoList(out, err, nullptr)) << err;
        return out;
    }

    std::unique_ptr<SnapInterface> snaps;
    std::unique_ptr<TestPasswordKey> key;
    std::string err = "untouched";
};

TEST_F(SnapInterfaceTest, lookup_by_each_key_gives_the_password_in_clear) {
    // Host a has an engine id, a user and an array id, with apostrophes in its texts; host b has
    // engine 0 and an empty user. The two share no key, so a look-up that used the wrong one would
    // return the other host.
    _AppSnapInfo a = created(host("O'Brien", "admin'1", kClear, 7, "arr'1"));
    _AppSnapInfo b = created(host("b-host", "", ""));

    const std::string stored = column(a.controlId, "SMHostPassword");
    EXPECT_NE(kClear, stored);
    EXPECT_EQ(kClear, TestPasswordKey::clear(stored)) << "the row holds the password's ciphertext";
    EXPECT_EQ("3", column(b.controlId, "SMHostPassword")) << "an empty password is stored as 3";

    // The keys are tried in the order id, engine, name, user, and the first one filled decides.
    // The second case gives b's id along with a's other keys and finds b; the third gives engine 7
    // with b's name and finds a. With all of them empty the search is for an empty user, which is
    // b.
    struct Case {
        const char* what;
        unsigned long long controlId, snapId;
        const char* name;
        const char* user;
        unsigned long long found;
    } cases[] = {
        {"id", a.controlId, 0, "", "", a.controlId},
        {"id before every other key", b.controlId, 7, "O'Brien", "admin'1", b.controlId},
        {"engine", 0, 7, "b-host", "", a.controlId},
        {"name", 0, 0, "O'Brien", "x", a.controlId},
        {"user", 0, 0, "", "admin'1", a.controlId},
        {"empty user", 0, 0, "", "", b.controlId},
    };
    for (const Case& c : cases) {
        _AppSnapInfo r;
        r.controlId = c.controlId;
        r.snapId = c.snapId;
        r.hostName = c.name;
        r.userName = c.user;
        ASSERT_EQ(0u, snaps->lookup(r, err, nullptr)) << c.what << ": " << err;
        EXPECT_EQ(c.found, r.controlId) << c.what;
        // Compares with the record that was created, so the password expected here is the clear
        // one, not the column's content.
        const _AppSnapInfo& want = c.found == a.controlId ? a : b;
        EXPECT_EQ(want.password, r.password) << c.what;
        EXPECT_EQ(want.hostName, r.hostName) << c.what;
        EXPECT_EQ(want.userName, r.userName) << c.what;
        EXPECT_EQ(want.arrayId, r.arrayId) << c.what;
        EXPECT_EQ(want.snapId, r.snapId) << c.what;
        EXPECT_EQ(want.description, r.description) << c.what;
        EXPECT_EQ("engine", r.snapEngineName) << c.what;
        EXPECT_EQ("group", r.deviceGroupName) << c.what;
        EXPECT_EQ("10.0.0.1", r.hostIP) << c.what;
    }

    _AppSnapInfo missing;
    missing.controlId = 9999;
    missing.hostName = "kept";
    EXPECT_EQ(100u, snaps->lookup(missing, err, nullptr));
    EXPECT_NE("untouched", err);
    EXPECT_EQ("kept", missing.hostName) << "a host not found leaves the record as it was";
}

TEST_F(SnapInterfaceTest, a_password_that_does_not_decrypt_fails_the_lookup) {
    _AppSnapInfo a = created(host("h", "u", kClear));
    // Written by SQL because the interface would encrypt the text, and the row would then decrypt
    // without error.
    sql("UPDATE SMControlHost SET SMHostPassword = 'not a ciphertext' WHERE ControlHostId = " +
        std::to_string(a.controlId));
    _AppSnapInfo r;
    r.controlId = a.controlId;
    EXPECT_EQ(0xA0002u, snaps->lookup(r, err, nullptr));
    EXPECT_EQ("Error decrypting password", err);
    // A failed look-up can leave a partly filled record, so callers must go by the return code and
    // not by the fields.
    EXPECT_EQ("h", r.hostName) << "the fields read before the password stay filled";
}

TEST_F(SnapInterfaceTest, numbers_keep_their_low_32_bits_and_read_back_sign_extended) {
    _AppSnapInfo h = host("n", "u", "");
    // 2^32 + 5 has 5 in its low 32 bits, which is all the column keeps.
    h.portNumber = (1LL << 32) + 5;
    // As a signed 32-bit number 0xFFFFFFFF is -1; widened to 64 bits again it has every bit set.
    h.options = 0xFFFFFFFFull;
    _AppSnapInfo a = created(h);
    _AppSnapInfo r;
    r.controlId = a.controlId;
    ASSERT_EQ(0u, snaps->lookup(r, err, nullptr)) << err;
    EXPECT_EQ(5, r.portNumber);
    EXPECT_EQ(0xFFFFFFFFFFFFFFFFull, r.options) << "-1 in the column reads back sign-extended";

    // The copy carries the controlId from the look-up, so setSnapInfo updates this row instead of
    // adding one. Of flags, 3 * 2^32 + 9, only the 9 survives, while small negative numbers come
    // back unchanged.
    _AppSnapInfo s = r;
    s.portNumber = -7;
    s.flags = (3LL << 32) + 9;
    s.status = -2;
    ASSERT_EQ(0u, snaps->setSnapInfo(s, err, nullptr)) << err;
    ASSERT_EQ(0u, snaps->lookup(r, err, nullptr)) << err;
    EXPECT_EQ(-7, r.portNumber);
    EXPECT_EQ(9, r.flags);
    EXPECT_EQ(-2, r.status);
}

TEST_F(SnapInterfaceTest, update_rewrites_the_host_and_its_password_remove_deletes_it) {
    _AppSnapInfo a = created(host("h", "u", kClear));
    const std::string first = column(a.controlId, "SMHostPassword");

    // Starts from a new record and takes over only the id, so the values read back must come from
    // this update and not from the creation.
    _AppSnapInfo changed = host("h2'x", "u2", "new pass", 12, "arr");
    changed.controlId = a.controlId;
    changed.portNumber = 443;
    ASSERT_EQ(0u, snaps->update(changed, err, nullptr)) << err;
    _AppSnapInfo r;
    r.controlId = a.controlId;
    ASSERT_EQ(0u, snaps->lookup(r, err, nullptr)) << err;
    EXPECT_EQ("h2'x", r.hostName);
    EXPECT_EQ("new pass", r.password);
    EXPECT_EQ(12u, r.snapId);
    EXPECT_EQ(443, r.portNumber);
    EXPECT_EQ("arr", r.arrayId);
    EXPECT_NE(first, column(a.controlId, "SMHostPassword"));

    // An empty password is written too: update replaces the stored one with "3" instead of keeping
    // it.
    changed.password = "";
    ASSERT_EQ(0u, snaps->update(changed, err, nullptr)) << err;
    EXPECT_EQ("3", column(a.controlId, "SMHostPassword"));
    ASSERT_EQ(0u, snaps->lookup(r, err, nullptr)) << err;
    EXPECT_EQ("", r.password) << "the stored 3 reads back as the empty password";

    // Everything but the id is valid, so the 100 can only mean that no row has it.
    _AppSnapInfo missing = changed;
    missing.controlId = 9999;
    EXPECT_EQ(100u, snaps->update(missing, err, nullptr));

    // Id 0 gives the same 100 as an unknown id but leaves the error text alone, so a caller cannot
    // count on finding a message with that code.
    err = "as passed";
    EXPECT_EQ(100u, snaps->remove(0, err, nullptr));
    EXPECT_EQ("as passed", err);
    EXPECT_EQ(100u, snaps->remove(9999, err, nullptr));
    EXPECT_EQ(0u, snaps->remove(a.controlId, err, nullptr)) << err;
    EXPECT_EQ(0, hostCount());
}

TEST_F(SnapInterfaceTest, setSnapInfo_refuses_a_second_host_of_a_stored_name_or_array) {
    ASSERT_EQ(0u, snaps->setSnapInfo(host("O'Brien", "u", "p"), err, nullptr)) << err;
    ASSERT_EQ(0u, snaps->setSnapInfo(host("arrayed", "u", "p", 0, "arr'2"), err, nullptr)) << err;
    // Without an array id the name must be new. With one, the name is not compared, so the second
    // case stores another O'Brien and names are not unique in the table.
    struct Case {
        const char* name;
        const char* arrayId;
        unsigned int rc;
    } cases[] = {
        {"O'Brien", "", 101},       // the name is stored
        {"O'Brien", "arr-new", 0},  // with an array id only the array id is compared
        {"other", "arr'2", 101},    // the array id is stored
        {"fresh", "", 0},
    };
    for (const Case& c : cases) {
        err = "untouched";
        // Counted anew in each pass, because the accepted cases add a row for the next one.
        const long long before = hostCount();
        EXPECT_EQ(c.rc, snaps->setSnapInfo(host(c.name, "u", "p", 0, c.arrayId), err, nullptr))
            << c.name << "/" << c.arrayId;
        if (c.rc) {
            EXPECT_EQ("Error, host name already exists", err);
            EXPECT_EQ(before, hostCount()) << "a refused host writes nothing";
        } else {
            EXPECT_EQ(before + 1, hostCount());
        }
    }
    // ClientId is set by setSnapInfo itself; a new host stored through setSnapInfoList gets 0
    // instead.
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM SMControlHost WHERE ClientId <> 1"))
        << "every host setSnapInfo stores belongs to client 1";
}

TEST_F(SnapInterfaceTest, setSnapInfo_rewrites_the_password_only_when_asked) {
    _AppSnapInfo h = host("h", "u", kClear, 3);
    ASSERT_EQ(0u, snaps->setSnapInfo(h, err, nullptr)) << err;
    _AppSnapInfo r;
    r.hostName = "h";
    ASSERT_EQ(0u, snaps->lookup(r, err, nullptr)) << err;
    ASSERT_EQ(kClear, r.password) << "a new host gets its password";

    // Copied from the look-up, so it holds the stored host's id and is not refused for its own
    // name.
    _AppSnapInfo again = r;
    again.password = "other";
    again.description = "changed";
    again.updatePassword = 0;
    ASSERT_EQ(0u, snaps->setSnapInfo(again, err, nullptr)) << err;
    ASSERT_EQ(0u, snaps->lookup(r, err, nullptr)) << err;
    EXPECT_EQ("changed", r.description);
    EXPECT_EQ(kClear, r.password) << "updatePassword 0 keeps the stored password";

    // The same record as before, with only the flag changed, so the new password can be put down
    // to updatePassword.
    again.updatePassword = 1;
    ASSERT_EQ(0u, snaps->setSnapInfo(again, err, nullptr)) << err;
    ASSERT_EQ(0u, snaps->lookup(r, err, nullptr)) << err;
    EXPECT_EQ("other", r.password);
    EXPECT_EQ(1, hostCount());
}

TEST_F(SnapInterfaceTest, without_the_password_key_writes_fail_and_write_nothing) {
    _AppSnapInfo a = created(host("h", "u", kClear));
    const std::string stored = column(a.controlId, "SMHostPassword");
    // Dropped only after one host is stored, so there is a row whose ciphertext and description
    // must survive the failed calls.
    key.reset();

    _AppSnapInfo changed = a;
    changed.description = "changed";
    _AppSnapInfo fresh = host("fresh", "u", "p");
    _AppSnapInfo keptPassword = a;
    keptPassword.updatePassword = 0;  // encrypted first all the same
    keptPassword.description = "changed";
    // The lambdas capture by reference and run in the loop below, after err has been set back to
    // its marker.
    struct Case {
        const char* what;
        std::function<unsigned int()> call;
    } cases[] = {
        {"create", [&] { return snaps->create(fresh, err, nullptr); }},
        {"update", [&] { return snaps->update(changed, err, nullptr); }},
        {"setSnapInfo new", [&] { return snaps->setSnapInfo(fresh, err, nullptr); }},
        {"setSnapInfo stored", [&] { return snaps->setSnapInfo(keptPassword, err, nullptr); }},
    };
    for (const Case& c : cases) {
        err = "untouched";
        // Update and remove also return 100 for a host that does not exist; here only the error
        // text tells the two apart.
        EXPECT_EQ(100u, c.call()) << c.what;
        EXPECT_EQ("Error encrypting password", err) << c.what;
    }
    EXPECT_EQ(1, hostCount());
    EXPECT_EQ(stored, column(a.controlId, "SMHostPassword"));
    EXPECT_EQ("h desc", column(a.controlId, "SMHostDescription"));
}

TEST_F(SnapInterfaceTest, getSnapInfoList_appends_every_host_without_passwords) {
    // The single default element shows that the call appends and does not clear the list first.
    std::list<_AppSnapInfo> out(1);
    ASSERT_EQ(0u, snaps->getSnapInfoList(out, err, nullptr));
    EXPECT_EQ(1u, out.size()) << "an empty table leaves the list as it was";

    _AppSnapInfo a = created(host("a", "u", kClear, 4));
    _AppSnapInfo b = created(host("b", "u", ""));
    ASSERT_EQ(0u, snaps->getSnapInfoList(out, err, nullptr)) << err;
    ASSERT_EQ(3u, out.size());
    // Steps over that element; the stored hosts follow in the order they were created.
    auto it = std::next(out.begin());
    EXPECT_EQ(a.controlId, it->controlId);
    EXPECT_EQ(4u, it->snapId);
    EXPECT_EQ("a", it->hostName);
    // Host a does have a password, but the list leaves it empty. With updatePassword at 0, passing
    // such an entry on to setSnapInfo keeps the stored password instead of blanking it.
    EXPECT_EQ("", it->password);
    EXPECT_EQ(0, it->updatePassword);
    ++it;
    EXPECT_EQ(b.controlId, it->controlId);
}

TEST_F(SnapInterfaceTest, setSnapInfoList_updates_stored_hosts_and_inserts_new_ones_from_row_defaults) {
    _AppSnapInfo a = host("stored", "u", kClear, 9);
    ASSERT_EQ(0u, snaps->setSnapInfo(a, err, nullptr)) << err;
    _AppSnapInfo r;
    r.hostName = "stored";
    ASSERT_EQ(0u, snaps->lookup(r, err, nullptr)) << err;

    // Has the stored host's id, so the list updates it. Of the changes made here only the
    // description arrives: the engine stays 9, not 77, and the password stays kClear.
    _AppSnapInfo stored = r;
    stored.description = "listed";
    stored.password = "ignored";
    stored.snapId = 77;
    _AppSnapInfo fresh = host("fresh", "u2", "ignored too", 55);
    fresh.flags = 6;
    ASSERT_EQ(0u, snaps->setSnapInfoList({stored, fresh}, err, nullptr)) << err;

    _AppSnapInfo back;
    back.controlId = r.controlId;
    ASSERT_EQ(0u, snaps->lookup(back, err, nullptr)) << err;
    EXPECT_EQ("listed", back.description);
    EXPECT_EQ(9u, back.snapId) << "the list leaves the engine of a stored host";
    EXPECT_EQ(kClear, back.password) << "the list leaves the password of a stored host";
    EXPECT_EQ("1", column(r.controlId, "ClientId"));

    // Read by SQL to see the columns as stored, including the ones the list did not take from the
    // record.
    auto rows = queryRows("SELECT SnapShotEngineId, ClientId, SMHostPassword, SMHostFlags FROM SMControlHost "
                          "WHERE SMHostName = 'fresh'");
    ASSERT_EQ(1u, rows.size());
    // Engine 0 although 55 was given, client 0, an empty password between the two blanks, and
    // flags 6. If values carried over from the element before it, the stored host's engine 9 or
    // client 1 would show up here.
    EXPECT_EQ("0 0  6", rows[0]) << "a new host takes nothing from the host before it";

    std::list<_AppSnapInfo> none;
    EXPECT_EQ(0u, snaps->setSnapInfoList(none, err, nullptr));
}

TEST_F(SnapInterfaceTest, an_insert_refused_as_a_duplicate_updates_only_that_hosts_own_row) {
    _AppSnapInfo a = created(host("a", "u", ""));
    _AppSnapInfo b = created(host("b", "u", ""));

    // The first element updates a; the second, new to the list, is refused
    // on insert and rewrites the stored host of its name, b, and nothing else.
    _AppSnapInfo first = a;
    first.description = "first";
    _AppSnapInfo second = host("b", "u", "");
    second.description = "second";
    // Armed after both hosts exist, so the first insert it counts is the one for second; the first
    // element is an update and does not use it up. Code 101 is what a duplicate looks like to the
    // interface.
    DBfault::failNth(DBfault::Insert, 1, 101);
    ASSERT_EQ(0u, snaps->setSnapInfoList({first, second}, err, nullptr)) << err;
    EXPECT_EQ("first", column(a.controlId, "SMHostDescription"));
    EXPECT_EQ("second", column(b.controlId, "SMHostDescription"));
    // The refused insert turned into an update of b, so no third row appears.
    EXPECT_EQ(2, hostCount());

    // Nothing stored under that name: the refusal stands.
    DBfault::failNth(DBfault::Insert, 1, 101);
    EXPECT_EQ(101u, snaps->setSnapInfoList({host("nowhere", "u", "")}, err, nullptr));
    EXPECT_EQ(2, hostCount());
    EXPECT_EQ("first", column(a.controlId, "SMHostDescription"));
}

TEST_F(SnapInterfaceTest, a_failure_on_the_third_element_leaves_none_of_the_list_stored) {
    // The two inserts before it succeed inside the call's own transaction, and the third one's
    // failure has to take them back.
    DBfault::failNth(DBfault::Insert, 3, DB_ERR_INJECTED, "third insert failed");
    EXPECT_EQ(static_cast<unsigned int>(DB_ERR_INJECTED),
              snaps->setSnapInfoList({host("1", "u", ""), host("2", "u", ""), host("3", "u", "")}, err, nullptr));
    // Looks for the injected text inside the message rather than comparing the whole, so other
    // text around it is allowed.
    EXPECT_NE(std::string::npos, err.find("third insert failed")) << err;
    EXPECT_EQ(0, hostCount());
}

TEST_F(SnapInterfaceTest, a_text_longer_than_its_column_is_refused_before_anything_is_written) {
    _AppSnapInfo fits = host(std::string(4096, 'n'), "u", "");
    // host() would make the description 4096 + 5 = 4101 characters long; a short one leaves the
    // name as the only text at the limit.
    fits.description = "d";
    _AppSnapInfo a = created(fits);
    _AppSnapInfo tooLong = host(std::string(4097, 'n'), "u", "");
    tooLong.description = "d";
    EXPECT_NE(0u, snaps->create(tooLong, err, nullptr));
    // Gives update an existing row, so its failure comes from the length and not from a missing
    // host.
    tooLong.controlId = a.controlId;
    EXPECT_NE(0u, snaps->update(tooLong, err, nullptr));
    EXPECT_NE(0u, snaps->setSnapInfo(tooLong, err, nullptr));
    // The host "ok" goes first and would fit, yet it must not be stored either, as the count below
    // shows.
    EXPECT_NE(0u, snaps->setSnapInfoList({host("ok", "u", ""), tooLong}, err, nullptr));
    EXPECT_EQ(1, hostCount());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both long texts.
    EXPECT_TRUE(std::string(4096, 'n') == column(a.controlId, "SMHostName")) << "a text of 4096 characters fits";
}

TEST_F(SnapInterfaceTest, no_log_line_holds_a_password_or_its_ciphertext) {
    // Starts before the first write, so the lines of every call below are captured.
    platform::EvLogCapture cap(10);
    std::vector<std::string> stored;
    _AppSnapInfo a = created(host("O'Brien", "u", kClear));
    // Taken after each write, because the next one replaces the ciphertext in the row.
    stored.push_back(column(a.controlId, "SMHostPassword"));
    _AppSnapInfo changed = a;
    changed.password = "second secret";
    ASSERT_EQ(0u, snaps->update(changed, err, nullptr)) << err;
    stored.push_back(column(a.controlId, "SMHostPassword"));
    changed.password = "third secret";
    changed.updatePassword = 1;
    ASSERT_EQ(0u, snaps->setSnapInfo(changed, err, nullptr)) << err;
    stored.push_back(column(a.controlId, "SMHostPassword"));
    _AppSnapInfo r;
    r.hostName = "O'Brien";
    ASSERT_EQ(0u, snaps->lookup(r, err, nullptr)) << err;
    // Brings the error path into the capture as well. This password is never stored, so there is
    // no ciphertext to collect and only its clear text is searched for.
    DBfault::failNth(DBfault::Update, 1, DB_ERR_INJECTED, "update failed");
    changed.password = "fourth secret";
    EXPECT_EQ(static_cast<unsigned int>(DB_ERR_INJECTED), snaps->update(changed, err, nullptr));

    // Without captured lines the search below would pass while checking nothing; the masked text
    // shows that lines about a password were among them.
    ASSERT_FALSE(cap.lines().empty());
    EXPECT_TRUE(cap.contains("******"));
    for (const auto& line : cap.lines()) {
        for (const std::string& s : stored) EXPECT_EQ(std::string::npos, line.text.find(s)) << line.text;
        // For kClear only the part before its %s is searched, so a line in which the conversion
        // was expanded would still match.
        for (const char* clear : {"pa'ss", "second secret", "third secret", "fourth secret"})
            EXPECT_EQ(std::string::npos, line.text.find(clear)) << line.text;
    }
}

TEST_F(SnapInterfaceTest, a_callers_transaction_is_never_committed) {
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    _AppSnapInfo a = host("h", "u", kClear);
    ASSERT_EQ(0u, snaps->create(a, err, &tran)) << err;
    ASSERT_EQ(0u, snaps->setSnapInfoList({host("l", "u", "")}, err, &tran)) << err;
    // The count does not see the caller's open transaction, so 0 means that neither call
    // committed.
    EXPECT_EQ(0, hostCount());
    // Success here shows the transaction was still open after both calls; the empty list then
    // shows that their rows went with it.
    ASSERT_EQ(0, tran.rollbackTran());
    EXPECT_TRUE(listed().empty());
}

}  // namespace
