// Subclient policies on a real database: creating one under the unique-name
// rule, removing one, associating a backup set, cloning, and the choice
// between the propagation procedure and batch, on the seeded policy of
// SubclientPolicyTestSupport.h.
#include "SubclientPolicyTestSupport.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBfault.h"
#include "db/layer/DBtran.h"

#include "Db/Cursor/AppCloneSCP.h"
#include "Db/Proc/AppAssocSubClientPolicy.h"
#include "Db/Proc/AppDeleteSubclientPolicies.h"
#include "Db/Proc/AppUpdateAssocBsetSP.h"

#include <ctime>

namespace {

using krdb::DBfault;

// Bit 128 of status marks a policy, so the ordinary backup set 22, also named Gold, is not
// counted. The seeded database gives 1.
const char* const kPolicyRows = "SELECT count(*) FROM APP_BackupSetName WHERE (status & 128) = 128";

// The cases share one database and run in order: each "again" case needs the row that an earlier
// case wrote, so reordering them changes the expected codes.
TEST_F(SubclientPolicyTest, create_refuses_a_name_a_policy_holds_and_nothing_else) {
    // The name column keeps 256 bytes: a longer name is stored cut, and the
    // check compares what is stored.
    const std::string longName(300, 'P');
    // Differs from longName only after byte 256. Both are stored as 256 times P, so the second
    // must collide although the full strings differ.
    const std::string otherTail = std::string(256, 'P') + "other tail";
    struct Case {
        const char* what;
        std::string name;
        unsigned int rc;
    } cases[] = {
        {"a policy's name", "Gold", 0x23000e4b},
        {"a policy's name, other case", "GOLD", 0x23000e4b},
        {"only an ordinary backup set's name", "DeskSet", 0},
        {"a name with an apostrophe", "O'Brien's", 0},
        {"the same name again", "O'Brien's", 0x23000e4b},
        {"a name longer than the column", longName, 0},
        {"the same long name again", longName, 0x23000e4b},
        {"a long name whose stored part a policy holds", otherTail, 0x23000e4b},
    };
    for (const Case& c : cases) {
        const std::string before = scalar(kPolicyRows);
        // 77 is a marker no call should return on refusal: create sets the id on success and must
        // leave it alone otherwise. The text in err works the other way round, untouched on
        // success.
        unsigned long id = 77;
        err = "untouched";
        EXPECT_EQ(c.rc, sets->create(c.name, id, 0, 0, 2, "", err, nullptr)) << c.what << ": " << err;
        if (c.rc == 0) {
            // For a name shorter than 256 characters substr returns all of it, so one check serves
            // short and cut names alike.
            EXPECT_EQ(c.name.substr(0, 256), scalar("SELECT name FROM APP_BackupSetName WHERE id = " +
                                                     std::to_string(id))) << c.what;
            EXPECT_EQ("untouched", err) << c.what;
        } else {
            EXPECT_EQ(77u, id) << c.what;
            EXPECT_EQ("Subclient Policy with same name already exists.", err) << c.what;
            // The count is taken anew before each case, because the accepted cases before it have
            // added policies.
            EXPECT_EQ(before, scalar(kPolicyRows)) << c.what << ": nothing written";
        }
    }
}

TEST_F(SubclientPolicyTest, create_writes_the_row_with_one_stamp_and_the_guid_only_when_given) {
    unsigned long id = 0, id2 = 0;
    // The two clock readings bracket both calls, so the stamp can be checked by range without
    // fixing the time.
    const long long before = std::time(nullptr);
    // The four values differ so that a swapped column shows in the row read back. 4000000000 is
    // above 2147483647, so a passage through a signed 32-bit integer would change it.
    ASSERT_EQ(0u, sets->create("Silver", id, 7, 4000000000UL, 9, "guid-1", err, nullptr)) << err;
    ASSERT_EQ(0u, sets->create("Bronze", id2, 0, 0, 2, "", err, nullptr)) << err;
    const long long after = std::time(nullptr);
    EXPECT_EQ("Silver 128 7 4000000000 9 guid-1",
              scalar("SELECT name || ' ' || status || ' ' || ccpId || ' ' || ccpTime || ' ' || origOVId || ' ' || GUID"
                     " FROM APP_BackupSetName WHERE id = " + std::to_string(id)));
    EXPECT_EQ("", scalar("SELECT GUID FROM APP_BackupSetName WHERE id = " + std::to_string(id2)));
    // The comparison is done in the database and yields 1 when both columns hold the same stamp;
    // two separate clock readings could differ by a second.
    EXPECT_EQ("1", scalar("SELECT refTime = modified FROM APP_BackupSetName WHERE id = " + std::to_string(id)));
    const long long stamp = std::stoll(scalar("SELECT refTime FROM APP_BackupSetName WHERE id = " + std::to_string(id)));
    EXPECT_LE(before, stamp);
    EXPECT_GE(after, stamp);
}

// Going on after a failed look could give two policies one name.
TEST_F(SubclientPolicyTest, create_returns_a_failure_of_the_name_check_and_writes_nothing) {
    const std::string before = scalar(kPolicyRows);
    unsigned long id = 77;
    DBfault::failNth(DBfault::Open, 1);
    // Gold is held by policy 10, so a check that worked would give 0x23000e4b. Getting 2000099
    // shows that the failure itself is handed back and not read as either answer about the name.
    EXPECT_EQ(2000099u, sets->create("Gold", id, 0, 0, 2, "", err, nullptr));
    EXPECT_NE("untouched", err);
    EXPECT_EQ(77u, id);
    EXPECT_EQ(before, scalar(kPolicyRows));
}

TEST_F(SubclientPolicyTest, association_needs_a_live_subclient_and_renames_the_deleted_ones) {
    // Every subclient deleted: 100, nothing renamed or written.
    sql("UPDATE APP_Application SET subclientStatus = subclientStatus | 4 WHERE backupSet = 21");
    // Set 21 has the single subclient 310. Its status 8 becomes 12 with the deleted bit 4, which
    // leaves no live one.
    EXPECT_EQ(100u, sets->setSubclientPolicyId(21, 10, err, nullptr));
    EXPECT_NE("untouched", err);
    EXPECT_EQ("310 default", rows("SELECT id, subclientName FROM APP_Application WHERE backupSet = 21"));
    EXPECT_EQ("0", scalar("SELECT count(*) FROM APP_BackupSetProp WHERE componentNameId = 21"));

    // A live subclient: the deleted one takes the suffix of the stamp, the
    // association names the policy; a later association retires the earlier.
    err = "untouched";
    const long long before = std::time(nullptr);
    ASSERT_EQ(0u, sets->setSubclientPolicyId(20, 10, err, nullptr)) << err;
    EXPECT_EQ("untouched", err);
    // Set 20 has just one property row at this point, so the query needs no filter on modified.
    // The same stamp is expected in the renamed subclient below.
    const std::string stamp = scalar("SELECT created FROM APP_BackupSetProp WHERE componentNameId = 20");
    EXPECT_LE(before, std::stoll(stamp));
    // 301 is seeded with status 4, deleted, and is renamed; the live 300 keeps its name.
    EXPECT_EQ("300 default;301 Old_" + stamp,
              rows("SELECT id, subclientName FROM APP_Application WHERE backupSet = 20 ORDER BY id"));
    EXPECT_EQ("Associated subclient Policy 10 0",
              rows("SELECT attrName, attrVal, modified FROM APP_BackupSetProp WHERE componentNameId = 20"));
    // Any existing row is accepted, an ordinary backup set's as well.
    ASSERT_EQ(0u, sets->setSubclientPolicyId(20, 22, err, nullptr)) << err;
    // A row with modified 0 is the current one. Retiring a row puts a nonzero value there and
    // keeps it as history, so policy 10 is still found by the next query.
    EXPECT_EQ("22", rows("SELECT attrVal FROM APP_BackupSetProp WHERE componentNameId = 20 AND modified = 0"));
    EXPECT_EQ("10", rows("SELECT attrVal FROM APP_BackupSetProp WHERE componentNameId = 20 AND modified <> 0"));
    const std::string renamed = scalar("SELECT subclientName FROM APP_Application WHERE id = 301");
    // Position 0 means the name starts with the first suffixed name and goes on: Old, first stamp,
    // then another suffix. The second stamp is not compared.
    EXPECT_EQ(0u, renamed.find("Old_" + stamp + "_")) << renamed << ": one suffix per association";

    // A policy id without a row (one whose low 32 bits name policy 10
    // included) is refused with the database's 100: nothing is stored and
    // nothing renamed, so no association can point at nothing.
    for (unsigned long missing : {99ul, (1ul << 32) + 10}) {
        err = "untouched";
        // The second id is 4294967306. Cut to 32 bits it would be 10, an existing policy, and the
        // call would wrongly succeed.
        EXPECT_EQ(100u, sets->setSubclientPolicyId(20, missing, err, nullptr)) << missing;
        EXPECT_NE("untouched", err) << missing;
        EXPECT_EQ("22", rows("SELECT attrVal FROM APP_BackupSetProp WHERE componentNameId = 20 AND modified = 0"));
        // The two rows are the retired one for policy 10 and the current one for 22; a third would
        // mean the refused call had written.
        EXPECT_EQ("2", scalar("SELECT count(*) FROM APP_BackupSetProp WHERE componentNameId = 20"));
        EXPECT_EQ(renamed, scalar("SELECT subclientName FROM APP_Application WHERE id = 301"));
    }
}

TEST_F(SubclientPolicyTest, remove_deletes_the_policy_with_its_subclients_and_retires_associations) {
    associate(20);
    // The value 1 selects the batch, which writes the links on the subclients. Without them the
    // later check for current links in APP_SubClientProp would pass on nothing.
    setGlobalParam("1");
    ASSERT_EQ(0u, sets->UpdateAssocBackupset(10, err, nullptr)) << err;
    ASSERT_EQ(0u, sets->remove(10, err, nullptr)) << err;
    EXPECT_EQ("", rows("SELECT id FROM APP_BackupSetName WHERE id = 10"));
    EXPECT_EQ("", rows("SELECT id FROM APP_Application WHERE backupSet = 10"));
    EXPECT_EQ("", rows("SELECT id FROM APP_SubClientProp WHERE componentNameId IN (200, 201, 202)"));
    EXPECT_EQ("", rows("SELECT id FROM APP_ScFilterFile WHERE componentNameId = 200"));
    EXPECT_EQ("", rows("SELECT appNumber FROM archpipeconfig WHERE appNumber = 200"));
    // Retired associations may stay as history, so the check is limited to rows with modified 0.
    EXPECT_EQ("", rows("SELECT id FROM APP_BackupSetProp WHERE modified = 0 AND attrName = 'Associated subclient Policy'"));
    EXPECT_EQ("", rows("SELECT id FROM APP_SubClientProp WHERE modified = 0 AND attrName = 'Associated subclient Policy'"));
    // Two are seeded, 300 and 301. The batch added two more: the policy has three subclients, and
    // the set already had its default.
    EXPECT_EQ("4", scalar("SELECT count(*) FROM APP_Application WHERE backupSet = 20"))
        << "the backup set keeps its subclients";

    // An ordinary backup set's id removes nothing.
    ASSERT_EQ(0u, sets->remove(22, err, nullptr)) << err;
    // The call reports success all the same, so a return of 0 does not prove that a row went away.
    EXPECT_EQ("Gold", scalar("SELECT name FROM APP_BackupSetName WHERE id = 22"));
}

// The extra rows give each copying rule something to leave out or keep: a plan association, a
// retired property, a deleted subclient and a retired content path.
TEST_F(SubclientPolicyTest, clone_copies_the_policy_with_new_stamps_but_not_its_plan) {
    sql("INSERT INTO APP_BackupSetProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId) VALUES"
        " (10, 'Associated Plan', 10, '5', 2, 0, 0), (10, 'Level', 1, 'x', 2, 0, 0), (10, 'Gone', 1, 'y', 2, 3, 0);"
        "UPDATE APP_Application SET subclientStatus = 4 WHERE id = 202;"
        "INSERT INTO APP_ScFilterFile (componentNameId, type, fileName, created, modified, ccpId)"
        " VALUES (200, 1, '/old', 2, 4, 0);");
    std::string name = "Silver";
    unsigned long id = 0;
    const long long before = std::time(nullptr);
    ASSERT_EQ(0u, sets->cloneSubclientPolicy(10, name, id, err, nullptr)) << err;
    ASSERT_NE(0u, id);
    const std::string copy = std::to_string(id);
    const std::string stamp = scalar("SELECT refTime FROM APP_BackupSetName WHERE id = " + copy);
    EXPECT_LE(before, std::stoll(stamp));
    // The last value is modified, expected to equal refTime: the clone is stamped as a new policy
    // and does not keep the 1 of its source.
    EXPECT_EQ("Silver 128 0 0 2 " + stamp, rows("SELECT name, status, ccpId, ccpTime, origOVId, modified"
                                                " FROM APP_BackupSetName WHERE id = " + copy));
    // A GUID in text form has 32 hexadecimal digits and 4 hyphens, 36 characters. The value is new
    // each time, so its length is checked.
    EXPECT_EQ(36u, scalar("SELECT GUID FROM APP_BackupSetName WHERE id = " + copy).size());
    // Of the three properties added above one remains: the plan is left out by name, and Gone is
    // history because its modified is 3.
    EXPECT_EQ("Level x " + stamp + " 0", rows("SELECT attrName, attrVal, created, modified FROM APP_BackupSetProp"
                                               " WHERE componentNameId = " + copy));
    // Deleted subclients too, with their status; the clone's stamps.
    EXPECT_EQ("default 8 11 12 " + stamp + " " + stamp + ";Office 131072 13 14 " + stamp + " " + stamp +
                  ";Archive 4 15 16 " + stamp + " " + stamp,
              rows("SELECT subclientName, subclientStatus, dataArchGrpID, logArchGrpID, refTime, modified"
                   " FROM APP_Application WHERE backupSet = " + copy + " ORDER BY id"));
    const std::string newDefault = scalar("SELECT id FROM APP_Application WHERE subclientName = 'default'"
                                          " AND backupSet = " + copy);
    // The retired path /old of subclient 200 must not come back as current content of the clone.
    EXPECT_EQ("/data " + stamp + " 0", rows("SELECT fileName, created, modified FROM APP_ScFilterFile"
                                             " WHERE componentNameId = " + newDefault));
    EXPECT_EQ("Plain=p1", currentProps(std::stoi(newDefault)));
    // The pipeline row is keyed by the subclient's id, so the copy must carry the new id with the
    // old settings 1, 2, 3.
    EXPECT_EQ(newDefault + " 1 2 3", rows("SELECT * FROM archpipeconfig WHERE appNumber = " + newDefault));
    const std::string newArchive = scalar("SELECT id FROM APP_Application WHERE subclientName = 'Archive'"
                                          " AND backupSet = " + copy);
    // currentProps sorts by attribute name, which fixes the order of this text.
    EXPECT_EQ("Is Turbo Subclient=1;Keep older Synth Full Versions=5;Subclient Policy Has Retention=1",
              currentProps(std::stoi(newArchive)));

    // A name a policy holds: nothing copied, 0 with id 0.
    const std::string policies = scalar(kPolicyRows);
    for (const char* taken : {"Silver", "Gold"}) {
        std::string again = taken;
        // Unlike create, which leaves the id alone on refusal, the clone must set it to 0. The
        // return code is 0 too, so a caller has to look at the id to learn that nothing was
        // copied.
        id = 99;
        ASSERT_EQ(0u, sets->cloneSubclientPolicy(10, again, id, err, nullptr)) << err;
        EXPECT_EQ(0u, id) << taken;
        EXPECT_EQ(policies, scalar(kPolicyRows)) << taken;
    }
    // An apostrophe stays part of the name; an ordinary backup set's name is free.
    for (const char* fresh : {"O'Brien's", "DeskSet"}) {
        std::string n = fresh;
        ASSERT_EQ(0u, sets->cloneSubclientPolicy(10, n, id, err, nullptr)) << err;
        ASSERT_NE(0u, id) << fresh;
        EXPECT_EQ(fresh, scalar("SELECT name FROM APP_BackupSetName WHERE id = " + std::to_string(id)));
    }
}

// Which way UpdateAssocBackupset propagates: the test's procedure records
// that it ran (and propagates nothing); the batch links subclients.
TEST_F(SubclientPolicyTest, update_assoc_backupset_runs_the_batch_only_for_a_nonzero_number) {
    // Only set 21 is associated, so a batch run gives a fixed number of links to count.
    associate(21);
    // The marker row tells whether the procedure ran. The closing SELECT returns the code and text
    // that the caller reads; 0 means success.
    procedure("AppUpdateAssocBsetSP", "@scpId int",
              "INSERT INTO APP_BackupSetProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId)"
              " VALUES (@scpId, N'ran', 1, N'sp', 1, 0, 0)\nSELECT 0, N''");
    struct Case {
        const char* value;  // nullptr: no row
        bool batch;
        const char* superseded = nullptr;  // an earlier version of the parameter, kept as history
    } cases[] = {{nullptr, false}, {"0", false}, {"abc", false}, {"1", true}, {"7", true}, {"-2", true},
                 {"0", false, "1"}, {nullptr, false, "1"}, {"1", true, "0"}};
    for (const Case& c : cases) {
        // Removes the marker, the links and the parameter of the case before. Subclients that an
        // earlier batch added stay, and a later batch must still end with three links.
        sql("DELETE FROM APP_BackupSetProp WHERE attrName = 'ran';"
            "DELETE FROM APP_SubClientProp WHERE attrName = 'Associated subclient Policy';"
            "DELETE FROM QVGlobalParam;");
        if (c.value) setGlobalParam(c.value);
        // The old version has modified 2 and the current one 0. With current 0 and old 1 the
        // procedure must run, so a lookup that ignored modified could choose wrongly.
        if (c.superseded)
            sql(std::string("INSERT INTO QVGlobalParam (name, value, created, modified)"
                            " VALUES ('DisableAppUpdateAssocBsetSP', '") + c.superseded + "', 1, 2);");
        err = "untouched";
        ASSERT_EQ(0u, sets->UpdateAssocBackupset(10, err, nullptr)) << (c.value ? c.value : "absent") << ": " << err;
        EXPECT_EQ("untouched", err);
        // Together with the next check this proves that exactly one way ran: the marker without
        // links, or links without the marker.
        EXPECT_EQ(c.batch ? "0" : "1", scalar("SELECT count(*) FROM APP_BackupSetProp WHERE attrName = 'ran'"))
            << (c.value ? c.value : "absent");
        // One link for each policy subclient: default, Office and Archive.
        EXPECT_EQ(c.batch ? "3" : "0",
                  scalar("SELECT count(*) FROM APP_SubClientProp WHERE attrName = 'Associated subclient Policy'"))
            << (c.value ? c.value : "absent");
    }
}

TEST_F(SubclientPolicyTest, update_assoc_backupset_fails_with_the_procedures_error_and_commits_nothing) {
    // No parameter row is set here, so the procedure is chosen and not the batch.
    associate(21);
    struct Case {
        // Both bodies change the policy's name first, so that there is something to undo. The
        // first then reports code 5, which is passed on; the second returns no row at all, which
        // gives 100.
        const char* body;
        unsigned int rc;
        const char* err;  // nullptr: the database layer's text, not checked here
    } cases[] = {
        {"UPDATE APP_BackupSetName SET name = N'changed' WHERE id = @scpId\nSELECT 5, N'<report/>'", 5,
         "Check log files for AppUpdateAssocBsetSP failure."},
        {"UPDATE APP_BackupSetName SET name = N'changed' WHERE id = @scpId", 100, nullptr},
    };
    for (const Case& c : cases) {
        procedure("AppUpdateAssocBsetSP", "@scpId int", c.body);
        err = "untouched";
        EXPECT_EQ(c.rc, sets->UpdateAssocBackupset(10, err, nullptr)) << c.body;
        if (c.err) EXPECT_EQ(c.err, err);
        else EXPECT_NE("untouched", err);
        // The query reads the committed database, so a name changed and then committed despite the
        // error would show here.
        EXPECT_EQ("Gold", scalar("SELECT name FROM APP_BackupSetName WHERE id = 10")) << "nothing committed";
    }
}

}  // namespace

namespace {

// A statement of the batch that fails after the batch has written
// subclients: an own transaction is rolled back, a caller's is left to the
// caller, uncommitted.
TEST_F(SubclientPolicyTest, a_failing_batch_rolls_back_its_own_transaction_and_never_commits_a_callers) {
    associate(20);
    setGlobalParam("1");
    // Policy subclient 200 has a pipeline row, so the batch must reach this insert. ABORT undoes
    // the failing statement alone and keeps the transaction open, so undoing the earlier writes is
    // left to the code under test.
    sql("CREATE TRIGGER failPipeline BEFORE INSERT ON archpipeconfig BEGIN SELECT RAISE(ABORT, 'injected'); END;");
    const std::string count = "SELECT count(*) FROM APP_Application";
    const std::string before = scalar(count);
    // The pipeline row of the first policy subclient cannot be written.
    EXPECT_NE(0u, sets->UpdateAssocBackupset(10, err, nullptr));
    EXPECT_NE(std::string::npos, err.find("injected")) << err;
    // Subclients the batch had already added would raise the count if its own transaction had been
    // committed.
    EXPECT_EQ(before, scalar(count));
    EXPECT_EQ("", rows("SELECT id FROM APP_SubClientProp WHERE attrName = 'Associated subclient Policy'"));

    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    err = "untouched";
    // Takes the backup set's id, not the policy's; the association made at the start of the test
    // supplies policy 10.
    EXPECT_NE(0u, sets->reassociateSubclientPolicy(20, err, &tran));
    EXPECT_NE(std::string::npos, err.find("injected")) << err;
    EXPECT_EQ(before, scalar(count)) << "not committed";
    // Success here shows that the failed operation did not end the transaction it was lent.
    EXPECT_EQ(0, tran.rollbackTran());

    // A caller's transaction that succeeds is still the caller's to commit.
    sql("DROP TRIGGER failPipeline");
    DBtran ok;
    ASSERT_EQ(0, ok.startTran());
    ASSERT_EQ(0u, sets->reassociateSubclientPolicy(20, err, &ok)) << err;
    ASSERT_EQ(0u, sets->setSubclientPolicyId(21, 10, err, &ok)) << err;
    // The count comes from the committed database, so the pending rows of both calls stay out of
    // it until commitTran.
    EXPECT_EQ(before, scalar(count)) << "not committed by the operation";
    EXPECT_EQ(0, ok.commitTran());
    EXPECT_NE(before, scalar(count));
    EXPECT_EQ("10", scalar("SELECT attrVal FROM APP_BackupSetProp WHERE componentNameId = 21 AND modified = 0"));
}

}  // namespace

namespace {

TEST(SubclientPolicyBindings, values_clauses_and_the_clone_name_literal) {
    // The flag is static and shared with the other tests of the process, so it must be put back.
    // The checks before that are EXPECT and not ASSERT, which would return early on failure and
    // leave it changed.
    const int saved = DBtable::b_newDBBase;
    DBtable::b_newDBBase = 0;
    // A null database handle is enough, as these checks build text and run nothing.
    AppDeleteSubclientPolicies remove(nullptr);
    remove.setValues(7, 17, "");
    EXPECT_EQ("7,17,''", remove.getValuesClause());
    AppAssocSubClientPolicy assoc(nullptr);
    assoc.setValues(20, 10, 17);
    EXPECT_EQ("20,10,17", assoc.getValuesClause());
    AppUpdateAssocBsetSP propagate(nullptr);
    propagate.setValues(10);
    EXPECT_EQ("10", propagate.getValuesClause());
    DBtable::b_newDBBase = saved;

    // The new name stays one literal of the batch, whatever it holds.
    AppCloneSCP clone(nullptr);
    clone.setValues(10, 17, "O'Brien's");
    // Each apostrophe is doubled inside the literal. The line break after the closing quote shows
    // that nothing of the name falls outside it.
    EXPECT_NE(std::string::npos, clone.getQuery().find("SET @bs_Name = N'O''Brien''s'\n")) << clone.getQuery();
    EXPECT_NE(std::string::npos, clone.getQuery().find("SET @scpId = 10\nSET @timeStamp = 17\n"));
}

}  // namespace
