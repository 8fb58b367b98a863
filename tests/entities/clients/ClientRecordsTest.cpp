// Client records through the object the factory hands out (code 4), on a
// real database with a password key: lookup by each key, create with its
// defaults, modify over release and status (writing only what changed),
// remove with everything hanging on the client id, texts with apostrophes,
// refused passwords and a caller's transaction.
#include "../../support/CallersTransaction.h"
#include "ClientTestSupport.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"

#include <ctime>

namespace {

using krdb::DBfault;

// Takes client records through create, lookup, modify and remove, and checks the stored rows with
// SQL of its own rather than trusting what the calls hand back. types prepares the three-entry
// platform array that create, lookup and modify take; its directory text "caller's" marks entries
// the call did not fill. ClientModify keeps one stored client and a marker that tells whether its
// row was written, and ClientRemove attaches rows to a client id and counts them. Creating and
// modifying need the password key, so a test that drops the key must create its client first.
ClientPlatformInfo* types(ClientPlatformInfo (&p)[3], long a = 1, long b = 2, long c = 3) {
    p[0].platformType = a, p[1].platformType = b, p[2].platformType = c;
    for (auto& e : p) e.installDir = "caller's";
    return p;
}

TEST_F(ClientTest, lookup_by_the_first_key_given) {
    _AppClientInfo a = record("O'Brien");
    a.displayName = "Disp'A";
    a.GUID = "G'1";
    const unsigned long idA = create(a, "/opt/a'1", "", "/opt/a3");
    _AppClientInfo b = record("second");
    // Client b shares a's host name, so only the port tells them apart; without one the lower id,
    // a's, is expected.
    b.clientNetHostName = a.clientNetHostName;  // the same host, another port
    b.krdPort = 8500;
    const unsigned long idB = create(b);

    // The keys rank as id, host name, name, display name, GUID, and the first one given decides
    // alone. Several cases fill a lower key with a value of the other client, so a wrong order
    // would return the wrong id. With no key at all the expected id is 2, a client that was there
    // before these two were created.
    struct Case {
        const char* what;
        unsigned long id;
        const char *host, *name, *display, *guid;
        long port;
        unsigned rc;
        unsigned long want;
    } cases[] = {
        {"id wins over every other key", idB, "", "O'Brien", "", "", 0, 0, idB},
        {"host name and port", 0, "O'Brien.host'net", "second", "", "", 8500, 0, idB},
        {"host name alone with port 0", 0, "o'brien.HOST'net", "second", "", "", 0, 0, idA},
        {"name, case-blind", 0, "", "o'BRIEN", "second", "", 0, 0, idA},
        {"display name", 0, "", "", "Disp'A", "G2", 0, 0, idA},
        {"GUID", 0, "", "", "", "G'1", 0, 0, idA},
        {"no key: the lowest id", 0, "", "", "", "", 0, 0, 2},
        {"a name no client has", 0, "", "x' OR '1'='1", "", "", 0, 100, 0},
        {"an id no client has", 9999, "", "", "", "", 0, 100, 0},
    };
    for (const Case& c : cases) {
        _AppClientInfo r;
        r.clientId = c.id;
        r.clientNetHostName = c.host;
        r.clientName = c.name;
        r.displayName = c.display;
        r.GUID = c.guid;
        r.krdPort = c.port;
        // Set to a wrong number so that the expected 2 can only come from the call.
        r.orvaneId = 77;
        ClientPlatformInfo p[3];
        err = "untouched";
        ASSERT_EQ(c.rc, clients->lookup(r, types(p), err, nullptr)) << c.what << ": " << err;
        if (c.rc != 0) {
            // A lookup that finds nothing must explain itself in err, while a successful one
            // leaves err alone. The record is not examined after a failure.
            EXPECT_NE("untouched", err) << c.what;
            continue;
        }
        EXPECT_EQ("untouched", err) << c.what;
        EXPECT_EQ(c.want, r.clientId) << c.what;
        EXPECT_EQ(2u, r.orvaneId) << c.what;
    }
}

TEST_F(ClientTest, lookup_fills_the_record_in_clear_with_its_platforms) {
    _AppClientInfo a = record("O'Brien");
    const unsigned long id = create(a, "/opt/a'1");
    // Set directly in the table to a distinctive value, so that lookup is seen to read the column.
    sql("UPDATE APP_Client SET specialClientFlags = 12 WHERE id = " + std::to_string(id));
    _AppClientInfo r;
    r.clientId = id;
    ClientPlatformInfo p[3];
    types(p, 1, 2, 1);  // two entries of one type both get its directory
    ASSERT_EQ(0u, clients->lookup(r, p, err, nullptr)) << err;
    EXPECT_EQ("O'Brien", r.clientName);
    EXPECT_EQ("O'Brien.host'net", r.clientNetHostName);
    EXPECT_EQ("cs'host", r.hbHostname);
    // The column holds the password encrypted, and lookup hands it back in clear.
    EXPECT_EQ("pa's'word", r.clientPassword);
    EXPECT_EQ("it's O'Brien", r.clientDescription);
    EXPECT_EQ("/jobs/O'Brien", r.jobResultDir);
    EXPECT_EQ(31, r.operatingSystemId);
    EXPECT_EQ(31, r.simSystemOSId);
    EXPECT_EQ(8400, r.krdPort);
    EXPECT_EQ(8401, r.evtmgrPort);
    EXPECT_EQ(14, r.releaseId);
    EXPECT_EQ(1, r.spaceCheckFlags);
    EXPECT_EQ(2, r.origOVId);
    EXPECT_EQ("guid-O'Brien", r.GUID);
    EXPECT_EQ(12, r.specialClientFlags);
    EXPECT_EQ("O'Brien", r.displayName);
    EXPECT_EQ("/opt/a'1", p[0].installDir);
    EXPECT_EQ("caller's", p[1].installDir);  // no row of type 2
    EXPECT_EQ("/opt/a'1", p[2].installDir);
}

TEST_F(ClientTest, lookup_platform_rows_by_status_bit_and_type) {
    const unsigned long id = create(record("c"), "/opt/1", "/opt/2");
    const std::string where = " WHERE id = " + std::to_string(id);
    // The client has platform rows of types 1 and 2. With entries 1, 3 and 4 the row of type 2
    // finds no place and the lookup fails with -1 read as unsigned. With entries 5, 6 and 7
    // neither row would fit, yet bit 0x10000 in the status keeps them from being read, so the call
    // succeeds and the directories stay as the caller set them.
    struct Case {
        const char* what;
        long status;
        long types[3];
        unsigned rc;
        const char* first;
    } cases[] = {
        {"every row has an entry", 0, {1, 2, 3}, 0, "/opt/1"},
        {"a row of a type no entry has", 0, {1, 3, 4}, 0xFFFFFFFFu, nullptr},
        {"bit 0x10000 skips the platform rows", 0x10001, {5, 6, 7}, 0, "caller's"},
    };
    for (const Case& c : cases) {
        sql("UPDATE APP_Client SET status = " + std::to_string(c.status) + where);
        _AppClientInfo r;
        r.clientId = id;
        ClientPlatformInfo p[3];
        types(p, c.types[0], c.types[1], c.types[2]);
        ASSERT_EQ(c.rc, clients->lookup(r, p, err, nullptr)) << c.what;
        if (c.first) {
            EXPECT_EQ(c.first, p[0].installDir) << c.what;
        }
    }
}

TEST_F(ClientTest, lookup_of_a_password_that_cannot_be_decrypted) {
    const unsigned long id = create(record("c"));
    // The display name is set along with the broken password so that finding it empty in the
    // result means something.
    sql("UPDATE APP_Client SET client_password = 'not-a-stored-form', displayName = 'd' WHERE id = " +
        std::to_string(id));
    _AppClientInfo r;
    r.clientId = id;
    ClientPlatformInfo p[3];
    EXPECT_EQ(0xa0002u, clients->lookup(r, types(p), err, nullptr));
    EXPECT_EQ("Error decrypting password", err);
    // The failed call leaves the record partly filled: the password field holds the stored text as
    // it is, and the display name has not been reached.
    EXPECT_EQ("not-a-stored-form", r.clientPassword);
    EXPECT_EQ("", r.displayName);
}

TEST_F(ClientTest, create_stores_defaults_and_the_password_encrypted) {
    // Taken before the first create, so the stored refTime cannot be earlier.
    const long now = static_cast<long>(time(nullptr));
    struct Case {
        const char* what;
        long release, status, skew;
        int origOVId;
        const char *display, *guid;
        long wantRelease, wantStatus;
        int wantOrig;
        const char* wantDisplay;
    } cases[] = {
        {"release 0, status -1, origin 0, no display name", 0, -1, 1000000, 0, "", "", 16, 0, 2, "name'0"},
        {"values given are kept", 13, 5, 30, 7, "shown'", "g'", 13, 5, 7, "shown'"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The counter keeps the names distinct and is part of the first expectation, "name'0", so
        // that case has to stay first.
        _AppClientInfo info = record("name'" + std::to_string(n++));
        info.releaseId = c.release;
        info.status = c.status;
        info.clientSkewTime = c.skew;
        info.origOVId = c.origOVId;
        info.displayName = c.display;
        info.GUID = c.guid;
        ClientPlatformInfo p[3];
        types(p);
        // Only the middle entry has a directory. Empty ones get no row, which is why one platform
        // row is expected below.
        p[0].installDir = "", p[1].installDir = "/opt/two", p[2].installDir = "";
        ASSERT_EQ(0u, clients->create(info, p, err, nullptr)) << c.what << ": " << err;
        const std::string where = " FROM APP_Client WHERE id = " + std::to_string(info.clientId);
        EXPECT_EQ(c.wantRelease, number("SELECT releaseId" + where)) << c.what;
        EXPECT_EQ(c.wantStatus, number("SELECT status" + where)) << c.what;
        EXPECT_EQ(c.wantOrig, number("SELECT origOVId" + where)) << c.what;
        EXPECT_EQ(c.wantDisplay, value("SELECT displayName" + where)) << c.what;
        EXPECT_EQ(c.guid, value("SELECT GUID" + where)) << c.what;
        EXPECT_EQ(c.skew, number("SELECT clientSkewTime" + where)) << c.what;
        // The comparison is made inside SQL and yields 1 only if both times are equal and not
        // before the start of the test.
        EXPECT_EQ(1, number("SELECT refTime = modified AND refTime >= " + std::to_string(now) + where)) << c.what;
        // The stored form must differ from the clear password and also turn back into it, which
        // rules out both plain storage and a text that cannot be recovered.
        const std::string stored = value("SELECT client_password" + where);
        EXPECT_NE("pa's'word", stored) << c.what;
        EXPECT_EQ("pa's'word", TestPasswordKey::clear(stored)) << c.what;
        EXPECT_EQ("/opt/two", value("SELECT install_dir FROM APP_Platform WHERE platformType = 2 AND refTime = 0 "
                                    "AND clientId = " + std::to_string(info.clientId)));
        EXPECT_EQ(1, number("SELECT COUNT(*) FROM APP_Platform WHERE clientId = " + std::to_string(info.clientId)));
    }
}

// One more than the 1000000 that the test above sees stored unchanged is already taken as a point
// in time. With a clock at 1700000000 the result is 1000001 - 1700000000 = -1698999999.
TEST_F(ClientTest, an_absolute_skew_is_stored_as_its_distance_from_now) {
    _AppClientInfo info = record("c");
    info.clientSkewTime = 1000001;
    ClientPlatformInfo p[3];
    ASSERT_EQ(0u, clients->create(info, types(p), err, nullptr)) << err;
    const long now = static_cast<long>(time(nullptr));
    // The clock is read again after the call, so two seconds of difference are allowed either way.
    EXPECT_LE(1000001 - now - 2, info.clientSkewTime);
    EXPECT_GE(1000001 - now + 2, info.clientSkewTime);
    // The converted value is also written back into the caller's record, and the two must agree.
    EXPECT_EQ(info.clientSkewTime,
              number("SELECT clientSkewTime FROM APP_Client WHERE id = " + std::to_string(info.clientId)));
}

TEST_F(ClientTest, without_a_password_key_create_and_modify_write_nothing) {
    const unsigned long id = create(record("kept"));
    // The key goes only after the first client is stored, since creating that client needed it.
    key.reset();
    const long long before = number("SELECT COUNT(*) FROM APP_Client");
    _AppClientInfo info = record("new");
    ClientPlatformInfo p[3];
    types(p);
    EXPECT_EQ(0xa0002u, clients->create(info, p, err, nullptr));
    EXPECT_EQ("Error encrypting password", err);
    EXPECT_EQ(before, number("SELECT COUNT(*) FROM APP_Client"));
    info = record("kept");
    // Modify gets an existing id and a changed name, so the missing key is what stops it and not
    // an unknown client or a lack of changes.
    info.clientId = id;
    info.clientName = "renamed";
    err = "untouched";
    EXPECT_EQ(0xa0002u, clients->modify(info, p, err, nullptr));
    EXPECT_EQ("Error encrypting password", err);
    EXPECT_EQ("kept", value("SELECT name FROM APP_Client WHERE id = " + std::to_string(id)));
}

class ClientModify : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        id = create(record("Stored'"), "/opt/1", "/opt/2");
        where = " FROM APP_Client WHERE id = " + std::to_string(id);
        // The value 1 in modified is a marker that a write by modify replaces. The substr cuts "
        // FROM APP_Client" off the shared text and leaves " WHERE id = ...", which an UPDATE can
        // use.
        sql("UPDATE APP_Client SET modified = 1, releaseId = 13, status = 4, displayName = 'Shown'" +
            where.substr(std::string(" FROM APP_Client").size()));
    }
    // The stored record as lookup gives it.
    _AppClientInfo stored() {
        // Uses an error text of its own, so the content of err that a test wants to examine is not
        // disturbed.
        _AppClientInfo r;
        r.clientId = id;
        ClientPlatformInfo p[3];
        std::string e;
        EXPECT_EQ(0u, clients->lookup(r, types(p), e, nullptr)) << e;
        return r;
    }
    // True once the marker 1 set by the test is gone. It speaks for the client row only, not for
    // the platform rows.
    bool written() { return number("SELECT modified" + where) != 1; }
    // The default directories are those the client was created with, so a call without them leaves
    // the platform rows as they are. types first fills in the platform numbers, and its marker
    // directories are then replaced.
    unsigned int modify(_AppClientInfo& r, const char* d0 = "/opt/1", const char* d1 = "/opt/2",
                        const char* d2 = "") {
        ClientPlatformInfo p[3];
        types(p);
        p[0].installDir = d0, p[1].installDir = d1, p[2].installDir = d2;
        return clients->modify(r, p, err, nullptr);
    }
    unsigned long id = 0;
    std::string where;
};

TEST_F(ClientModify, release_and_status_choose_what_is_compared_and_written) {
    // With status -1 the stored status, release and display name are kept; release 14 then still
    // writes the operating system, while release 13 does not compare it. With a real status and a
    // release other than 0, status, release and display name are written too. Release 0 holds back
    // both: status 9 leaves the row at 4 and 13. The expected columns show the row afterwards,
    // whether or not it was written.
    struct Case {
        const char* what;
        long release, status, os;
        const char* display;
        bool written;
        long wantStatus, wantRelease, wantOs;
        const char* wantDisplay;
    } cases[] = {
        {"release 13, status -1: the operating system is not compared", 13, -1, 32, "Shown", false, 4, 13, 31,
         "Shown"},
        {"release 14, status -1: the operating system is written, status kept", 14, -1, 32, "other", true, 4, 13, 32,
         "Shown"},
        {"release 13: only the status changed", 13, 5, 31, "Shown", true, 5, 13, 31, "Shown"},
        {"only the release changed", 14, 4, 31, "Shown", true, 4, 14, 31, "Shown"},
        {"release 0: status and release are not written", 0, 9, 31, "Shown", false, 4, 13, 31, "Shown"},
        {"release 14 with a status: the empty display name becomes the name", 14, 4, 31, "", true, 4, 14, 31,
         "Stored'"},
        {"release 13 with a status: the display name differs in case only", 13, 4, 31, "SHOWN", true, 4, 13, 31,
         "SHOWN"},
    };
    for (const Case& c : cases) {
        // Every column a case may change is put back, and only then does stored() read the record,
        // so a case differs from the row in nothing but its own fields.
        sql("UPDATE APP_Client SET modified = 1, releaseId = 13, status = 4, displayName = 'Shown', "
            "simOperatingSystemId = 31" + where.substr(std::string(" FROM APP_Client").size()));
        _AppClientInfo r = stored();
        r.releaseId = c.release;
        r.status = c.status;
        r.operatingSystemId = c.os;
        r.displayName = c.display;
        ASSERT_EQ(0u, modify(r)) << c.what << ": " << err;
        EXPECT_EQ(c.written, written()) << c.what;
        EXPECT_EQ(c.wantStatus, number("SELECT status" + where)) << c.what;
        EXPECT_EQ(c.wantRelease, number("SELECT releaseId" + where)) << c.what;
        EXPECT_EQ(c.wantOs, number("SELECT simOperatingSystemId" + where)) << c.what;
        EXPECT_EQ(c.wantDisplay, value("SELECT displayName" + where)) << c.what;
    }
}

TEST_F(ClientModify, an_unchanged_record_writes_nothing_and_still_syncs_the_platforms) {
    _AppClientInfo r = stored();
    const std::string password = value("SELECT client_password" + where);
    // The platform rows follow the array even though the client row does not change: an equal
    // directory stays, an empty one deletes the row of its type and a new one adds a row.
    ASSERT_EQ(0u, modify(r, "/opt/1", "", "/opt/new'3")) << err;
    EXPECT_FALSE(written());
    // The encrypted text itself is compared, so encrypting the same password again and storing it
    // would show up here.
    EXPECT_EQ(password, value("SELECT client_password" + where));
    const std::string platforms = " FROM APP_Platform WHERE clientId = " + std::to_string(id);
    EXPECT_EQ("/opt/1", value("SELECT install_dir" + platforms + " AND platformType = 1"));
    EXPECT_EQ("<none>", value("SELECT install_dir" + platforms + " AND platformType = 2"));
    EXPECT_EQ("/opt/new'3", value("SELECT install_dir" + platforms + " AND platformType = 3"));

    ASSERT_EQ(0u, modify(r, "/opt/changed", "", "")) << err;
    EXPECT_EQ("/opt/changed", value("SELECT install_dir" + platforms + " AND platformType = 1"));
    // With no directory left the client ends up without platform rows, and its own row is still
    // not written.
    ASSERT_EQ(0u, modify(r, "", "", "")) << err;
    EXPECT_EQ(0, number("SELECT COUNT(*)" + platforms));
    EXPECT_FALSE(written());
}

TEST_F(ClientModify, changed_texts_are_written_with_their_apostrophes) {
    struct Case {
        const char* what;
        // A plain function pointer; the lambdas below convert to it because they capture nothing.
        void (*change)(_AppClientInfo&);
        const char* column;
        const char* want;
    } cases[] = {
        {"a name differing in case only", [](_AppClientInfo& r) { r.clientName = "STORED'"; }, "name", "STORED'"},
        {"a description", [](_AppClientInfo& r) { r.clientDescription = "x' OR '1'='1"; }, "clientDescription",
         "x' OR '1'='1"},
        {"a host name", [](_AppClientInfo& r) { r.clientNetHostName = "h'2"; }, "net_hostname", "h'2"},
        {"a skew", [](_AppClientInfo& r) { r.clientSkewTime = 45; }, "clientSkewTime", "45"},
    };
    for (const Case& c : cases) {
        // Only the marker is reset. Changes of earlier cases stay in the row, and stored() picks
        // them up, so each case still differs from the row in one field.
        sql("UPDATE APP_Client SET modified = 1" + where.substr(std::string(" FROM APP_Client").size()));
        _AppClientInfo r = stored();
        c.change(r);
        ASSERT_EQ(0u, modify(r)) << c.what << ": " << err;
        EXPECT_TRUE(written()) << c.what;
        EXPECT_EQ(c.want, value(std::string("SELECT ") + c.column + where)) << c.what;
    }
    // The password is handled apart from the table because its column can only be compared after
    // decryption.
    _AppClientInfo r = stored();
    r.clientPassword = "new'pass";
    ASSERT_EQ(0u, modify(r)) << err;
    EXPECT_EQ("new'pass", TestPasswordKey::clear(value("SELECT client_password" + where)));
}

// A central-server name that is stored must not be emptied, and the refusal covers the whole
// request, including the name changed along with it.
TEST_F(ClientModify, refusals_write_nothing) {
    _AppClientInfo r = stored();
    r.hbHostname = "";
    r.clientName = "changed";
    // The three empty directories would delete both platform rows, so finding two rows afterwards
    // shows that the refusal comes before the platform sync.
    EXPECT_EQ(0x30003u, modify(r, "", "", ""));
    EXPECT_EQ("Bad Client Update Request: Attempting to erase client properties", err);
    EXPECT_FALSE(written());
    EXPECT_EQ(2, number("SELECT COUNT(*) FROM APP_Platform WHERE clientId = " + std::to_string(id)));

    sql("UPDATE APP_Client SET hbHostName = ''" + where.substr(std::string(" FROM APP_Client").size()));
    err = "untouched";
    EXPECT_EQ(0u, modify(r)) << "an empty stored central-server name may stay empty: " << err;
    EXPECT_EQ("changed", value("SELECT name" + where));

    // An id without a client row gives 100, the code lookup returns when it finds nothing.
    r.clientId = 9999;
    EXPECT_EQ(100u, modify(r));
}

class ClientRemove : public ClientTest {
protected:
    // Rows on the client in every table the removal clears, plus an
    // application id that stays.
    void hang(unsigned long id) {
        const std::string c = std::to_string(id);
        // Nine rows are added that the removal must clear: one in each of seven tables and two in
        // APP_Firewall, where the client can stand in either column. The APP_Application row is
        // the one that stays and is not among the nine.
        sql("INSERT INTO APP_ExtendedProperties (clientId, attrName, created, modified) VALUES (" + c + ", 'x', 1, 0);"
            "INSERT INTO APP_OpWindowRule (clientId) VALUES (" + c + ");"
            "INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (4, " + c + ");"
            "INSERT INTO UMSearchstring (clientId, appTypeId, userId, searchStr) VALUES (" + c + ", 33, 1, 'it''s');"
            "INSERT INTO APP_ClientProp (componentNameId, attrName, attrVal) VALUES (" + c + ", 'p', 'v');"
            "INSERT INTO APP_Platform (clientId, platformType, install_dir) VALUES (" + c + ", 1, '/d');"
            "INSERT INTO APP_Firewall (clientId, forClientId) VALUES (" + c + ", 0), (0, " + c + ");"
            "INSERT INTO App_FWTrivialConfig (clientId) VALUES (" + c + ");"
            "INSERT INTO APP_Application (clientId, appTypeId) VALUES (" + c + ", 33);");
    }
    long long rowsOf(unsigned long id) {
        const std::string c = std::to_string(id);
        // Sums the same tables that hang fills, leaving out APP_Application. A table added to one
        // has to be added to the other, and the expected 9 in the tests changes with it.
        return number("SELECT (SELECT COUNT(*) FROM APP_ExtendedProperties WHERE clientId = " + c +
                      ") + (SELECT COUNT(*) FROM APP_OpWindowRule WHERE clientId = " + c +
                      ") + (SELECT COUNT(*) FROM APP_ClientGroupAssoc WHERE clientId = " + c +
                      ") + (SELECT COUNT(*) FROM UMSearchstring WHERE clientId = " + c +
                      ") + (SELECT COUNT(*) FROM APP_ClientProp WHERE componentNameId = " + c +
                      ") + (SELECT COUNT(*) FROM APP_Platform WHERE clientId = " + c +
                      ") + (SELECT COUNT(*) FROM APP_Firewall WHERE clientId = " + c + " OR forClientId = " + c +
                      ") + (SELECT COUNT(*) FROM App_FWTrivialConfig WHERE clientId = " + c + ")");
    }
};

TEST_F(ClientRemove, a_bare_client_and_a_full_one) {
    const unsigned long bare = create(record("bare"));
    // Nothing hangs on this client, so deletes that find no rows must not count as failures.
    ASSERT_EQ(0u, clients->remove(bare, err, nullptr)) << err;
    EXPECT_EQ("<none>", value("SELECT id FROM APP_Client WHERE id = " + std::to_string(bare)));

    const unsigned long full = create(record("full"));
    const unsigned long other = create(record("other"));
    hang(full);
    hang(other);
    ASSERT_EQ(9, rowsOf(full));
    ASSERT_EQ(0u, clients->remove(full, err, nullptr)) << err;
    EXPECT_EQ("<none>", value("SELECT id FROM APP_Client WHERE id = " + std::to_string(full)));
    EXPECT_EQ(0, rowsOf(full));
    EXPECT_EQ(1, number("SELECT COUNT(*) FROM APP_Application WHERE clientId = " + std::to_string(full)));
    // The second client carries the same set of rows and must keep them all, which shows that each
    // delete is limited to the id given.
    EXPECT_EQ(9, rowsOf(other));
}

TEST_F(ClientRemove, a_missing_client_commits_nothing) {
    hang(77);  // rows on an id without a client row
    // The missing client row makes the whole call fail with 100, and the rows hanging on the id
    // are still there afterwards, so no partial clearing is kept.
    EXPECT_EQ(100u, clients->remove(77, err, nullptr));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(9, rowsOf(77));
}

TEST_F(ClientRemove, a_failing_step_stops_the_removal_with_its_code) {
    const unsigned long id = create(record("c"));
    hang(id);
    // The faults strike in an early delete, in the procedure call and at the client row, which is
    // the seventh delete. The one client serves all three cases, because each failed removal has
    // to leave it complete for the next.
    struct Case {
        const char* what;
        DBfault::Op op;
        int nth;
    } cases[] = {
        {"the third delete", DBfault::Delete, 3},
        {"the network-information procedure", DBfault::Open, 1},
        {"the client row", DBfault::Delete, 7},
    };
    for (const Case& c : cases) {
        DBfault::reset();
        DBfault::failNth(c.op, c.nth);
        err = "untouched";
        EXPECT_EQ(static_cast<unsigned>(DB_ERR_INJECTED), clients->remove(id, err, nullptr)) << c.what;
        EXPECT_NE("untouched", err) << c.what;
        // Disarmed before the checks, since they run queries of their own.
        DBfault::reset();
        EXPECT_EQ(9, rowsOf(id)) << c.what;
        EXPECT_EQ(std::to_string(id), value("SELECT id FROM APP_Client WHERE id = " + std::to_string(id))) << c.what;
    }
}

TEST_F(ClientTest, a_callers_transaction_is_never_committed) {
    _AppClientInfo info = record("in'tran");
    ClientPlatformInfo p[3];
    types(p);
    p[0].installDir = "/d";
    _AppClientInfo r;
    // The order of the calls matters: create puts the new id into info, modify writes to that id
    // and lookup reads it back. Each lambda passes the helper's transaction on, and lookup, which
    // writes nothing, is marked with kReads.
    expectCallersTransactionKept(path(), {
        {"create", [&](DBtran* t) { return clients->create(info, p, err, t); }},
        {"modify", [&](DBtran* t) {
             info.clientDescription = "changed";
             return clients->modify(info, p, err, t);
         }},
        {"lookup", [&](DBtran* t) {
             r.clientId = info.clientId;
             return clients->lookup(r, types(p), err, t);
         }, kReads},
    });
    EXPECT_EQ("changed", r.clientDescription) << "read in the transaction";
}

}  // namespace
