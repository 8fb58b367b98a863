// Backup-set records on a real database: lookup, update with its four
// assignment forms and the sibling-name rule, the owning client, and the
// cascaded delete and undelete at the backup-set level.
#include "../../support/CallersTransaction.h"
#include "BackupSetTestSupport.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "event/EvLog.h"

#include <ctime>

namespace {

using krdb::DBfault;

// The outputs start with values row 30 does not hold (-7 against a stored 8, 9 against 1, 2, 3 and
// 11), so a match below can only come from the call writing them.
TEST_F(BackupSetTest, lookup_reads_the_row_and_leaves_the_outputs_for_a_missing_id) {
    std::string name = "n", guid = "g";
    long status = -7;
    unsigned long ccpId = 9, ccpTime = 9, orig = 9, modified = 9;
    ASSERT_EQ(0u, sets->lookup(30, name, status, ccpId, ccpTime, orig, guid, modified, err, nullptr)) << err;
    EXPECT_EQ("Set A", name);
    EXPECT_EQ(8, status);
    EXPECT_EQ(1u, ccpId);
    EXPECT_EQ(2u, ccpTime);
    EXPECT_EQ(3u, orig);
    EXPECT_EQ("g-30", guid);
    EXPECT_EQ(11u, modified);

    // A stored -1 has to arrive as the largest unsigned long. Where long has 64 bits, reading the
    // column as an unsigned 32-bit number would give 4294967295 instead and fail the comparison.
    sql("UPDATE APP_BackupSetName SET ccpId = -1 WHERE id = 31");
    ASSERT_EQ(0u, sets->lookup(31, name, status, ccpId, ccpTime, orig, guid, modified, err, nullptr)) << err;
    EXPECT_EQ(static_cast<unsigned long>(-1L), ccpId) << "widened with its sign";

    // The two lookups above filled these variables, so the start values are set again. Without
    // this the checks below would compare against row 31's data rather than show that a missing id
    // writes nothing.
    name = "n", guid = "g", status = -7, ccpId = ccpTime = orig = modified = 9;
    EXPECT_EQ(100u, sets->lookup(999, name, status, ccpId, ccpTime, orig, guid, modified, err, nullptr));
    EXPECT_EQ("n", name);
    EXPECT_EQ("g", guid);
    EXPECT_EQ(-7, status);
    EXPECT_EQ(9u, ccpId);
    EXPECT_EQ(9u, ccpTime);
    EXPECT_EQ(9u, orig);
    EXPECT_EQ(9u, modified);
}

// Status -1 keeps the stored status and another value, 0 included, replaces it. The flag decides
// whether ccpId, ccpTime, origOVId and GUID are written together or kept together. Name and
// modified are written in all four forms.
TEST_F(BackupSetTest, update_writes_one_of_four_assignment_forms) {
    struct Case {
        const char* what;
        long status;
        bool withOrigin;
        const char* row;  // status ccpId ccpTime origOVId GUID after the call
    } cases[] = {
        {"status -1, no origin: name and time only", -1, false, "8 1 2 3 g-30"},
        {"status -1, origin", -1, true, "8 71 72 73 g-new"},
        {"status 0 overwrites, no origin", 0, false, "0 1 2 3 g-30"},
        {"status 5 and origin", 5, true, "5 71 72 73 g-new"},
    };
    for (const Case& c : cases) {
        // The row goes back to its start before each case. Otherwise the third case, which expects
        // the old origin 1 2 3 g-30, would find 71 72 73 g-new left by the second.
        sql("UPDATE APP_BackupSetName SET name = 'Set A', status = 8, ccpId = 1, ccpTime = 2, origOVId = 3,"
            " GUID = 'g-30', modified = 11 WHERE id = 30");
        long status = c.status;
        // Taken before the call, so the stored time must be equal or later. Equality is allowed
        // because both may fall in the same second, and the reset to 11 above means an unwritten
        // time would fail.
        const long long before = time(nullptr);
        ASSERT_EQ(0u, sets->update(30, "Set A2", status, c.withOrigin, 71, 72, 73, "g-new", err, nullptr))
            << c.what << ": " << err;
        EXPECT_EQ(c.status, status) << c.what << ": status is an input only";
        EXPECT_EQ(c.row, scalar("SELECT status || ' ' || ccpId || ' ' || ccpTime || ' ' || origOVId || ' ' || GUID"
                                " FROM APP_BackupSetName WHERE id = 30"))
            << c.what;
        EXPECT_EQ("Set A2", scalar("SELECT name FROM APP_BackupSetName WHERE id = 30")) << c.what;
        EXPECT_LE(before, std::stoll(scalar("SELECT modified FROM APP_BackupSetName WHERE id = 30"))) << c.what;
    }
}

// Sets 30 and 31 are siblings because applications 100 and 101 both belong to client 4 and
// instance 1. Set 33 has no application row, so nothing places it beside set 30 and its name is
// free.
TEST_F(BackupSetTest, update_to_a_siblings_name_is_refused_and_changes_nothing) {
    const std::string row = "SELECT name || '|' || status || '|' || modified || '|' || GUID FROM APP_BackupSetName"
                            " WHERE id = 30";
    const std::string before = scalar(row);
    struct Case {
        const char* what;
        const char* name;
        unsigned int rc;
    } cases[] = {
        {"a sibling's name", "Set B", 0x60005},
        {"equal by the database's comparison", "set b ", 0x60005},
        {"a backup set without application ids is no sibling", "Lone", 0},
    };
    // The order of the cases matters: the two refusals come first and are compared with the row as
    // it was before the loop. The last case succeeds and renames set 30 to "Lone", after which
    // that comparison would no longer hold.
    for (const Case& c : cases) {
        // Reset for each case, so the refusal text found afterwards was written by this call and
        // not by the one before.
        err = "untouched";
        long status = 1;
        platform::EvLogCapture log;
        EXPECT_EQ(c.rc, sets->update(30, c.name, status, true, 1, 1, 1, "g", err, nullptr)) << c.what;
        if (c.rc != 0) {
            EXPECT_EQ("Backupset update denied. A sibling backupset with same name already exists.", err) << c.what;
            EXPECT_EQ(before, scalar(row)) << c.what;
        }
    }
    long status = -1;
    EXPECT_EQ(0u, sets->update(32, "Set A", status, false, 0, 0, 0, "", err, nullptr))
        << "instance 2 holds no Set A: " << err;
    // Set 31 already has this name, so the sibling check must leave out the row being updated;
    // otherwise saving a set under its unchanged name would be refused.
    EXPECT_EQ(0u, sets->update(31, "Set B", status, false, 0, 0, 0, "", err, nullptr))
        << "its own name is no sibling's: " << err;
}

TEST_F(BackupSetTest, update_keeps_apostrophes_in_name_and_guid) {
    long status = -1;
    // Pasted unescaped into a statement, the GUID's apostrophes would end the literal early and
    // its two dashes would comment out the rest.
    ASSERT_EQ(0u, sets->update(30, "O'Brien's set", status, true, 1, 2, 3, "g'1'--", err, nullptr)) << err;
    EXPECT_EQ("O'Brien's set|g'1'--", scalar("SELECT name || '|' || GUID FROM APP_BackupSetName WHERE id = 30"));
    // The sibling check has to cope with the apostrophe as well. Set 31 shares client and instance
    // with set 30, and the name differs from the stored one in case alone, so it is refused.
    EXPECT_EQ(0x60005u, sets->update(31, "o'brien's SET", status, false, 0, 0, 0, "", err, nullptr));
    // The fixture inserts six sets, so the count shows that no row was added or lost.
    EXPECT_EQ("6", scalar("SELECT COUNT(*) FROM APP_BackupSetName"));
}

TEST_F(BackupSetTest, update_of_a_missing_id_returns_100) {
    long status = 3;
    EXPECT_EQ(100u, sets->update(999, "New", status, true, 1, 2, 3, "g", err, nullptr));
    EXPECT_EQ(3, status);
    // An update that finds no row must not turn into an insert.
    EXPECT_EQ("0", scalar("SELECT COUNT(*) FROM APP_BackupSetName WHERE name = 'New'"));
}

TEST_F(BackupSetTest, update_in_a_callers_transaction_is_not_committed) {
    long status = -1;
    // The call runs on the transaction t it is handed, where the other update tests pass nullptr,
    // so ending that transaction stays with its owner.
    expectCallersTransactionKept(path(), {
        {"update", [&](DBtran* t) { return sets->update(30, "Renamed", status, false, 0, 0, 0, "", err, t); }},
    });
}

// Set 31 has application 98 of client 8 and 101 of client 4; the lower id wins, giving 8. Set 33
// exists without applications and 999 does not exist, yet both answer 100.
TEST_F(BackupSetTest, client_of_a_backup_set_is_that_of_its_lowest_application_id) {
    struct Case {
        unsigned long backupSet;
        unsigned int rc;
        unsigned long clientId;
    } cases[] = {{30, 0, 4}, {31, 0, 8}, {33, 100, 0}, {999, 100, 0}};
    for (const Case& c : cases) {
        // The 77 shows that the output is written even when nothing is found: it becomes 0, unlike
        // lookup, which leaves its outputs alone.
        unsigned long clientId = 77;
        EXPECT_EQ(c.rc, sets->getClientIdForBackupSet(c.backupSet, clientId, err, nullptr)) << c.backupSet;
        EXPECT_EQ(c.clientId, clientId) << c.backupSet;
    }
}

TEST_F(BackupSetTest, delete_all_and_undelete_all_work_at_the_backup_set_level_for_any_client) {
    // "id:status" of each row in id order, read as another process reads them.
    auto column = [&](const std::string& query) {
        std::string s;
        for (const owndb::Row& r : owndb::query(path(), query).rows)
            s += (s.empty() ? "" : " ") + owndb::joined(r, ":");
        return s;
    };
    // Both tables go into one string with their ids, so a status changed on the wrong row shows up
    // as well as one that was missed.
    auto marks = [&] {
        return column("SELECT id, status FROM APP_BackupSetName ORDER BY id") + " / " +
               column("SELECT id, subclientStatus FROM APP_Application ORDER BY id");
    };
    const std::string before = marks();
    // Deleting sets status 2 on set 40 and on its application 103 but keeps both rows, which is
    // what lets undeleteAll bring them back to 0.
    ASSERT_EQ(0u, sets->deleteAll(40, err, nullptr)) << err;
    EXPECT_EQ("30:8 31:0 32:0 33:0 40:2 41:0 / 98:0 100:0 101:0 102:0 103:2 104:0", marks())
        << "backup set 40 of client 5 and its subclient, nothing else";
    ASSERT_EQ(0u, sets->undeleteAll(40, err, nullptr)) << err;
    EXPECT_EQ(before, marks());

    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    // The delete runs inside the test's own transaction. Had deleteAll committed it, the rollback
    // below would come too late and set 41 and application 104 would still show 2.
    ASSERT_EQ(0u, sets->deleteAll(41, err, &tran)) << err;
    ASSERT_EQ(0, tran.rollbackTran());
    EXPECT_EQ(before, marks()) << "a caller's transaction is never committed";
}

}  // namespace
