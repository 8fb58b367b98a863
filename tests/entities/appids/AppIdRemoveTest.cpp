// Removing application ids on a seeded entity tree: which rows go and which
// stay for each kind of application id, the last-entity answers, the index
// clean-up's answers, the inventory's logical delete, and transactions:
// a failure at any delete is returned, a caller's transaction is never
// committed, and an own transaction is committed or rolled back whole.
#include "../../support/TestDatabase.h"

#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_BackupSetName.h"
#include "Db/Tbl/APP_BackupSetProp.h"
#include "Db/Tbl/APP_ClientProp.h"
#include "Db/Tbl/APP_InstFilterFile.h"
#include "Db/Tbl/APP_InstanceName.h"
#include "Db/Tbl/APP_InstanceProp.h"
#include "Db/Tbl/APP_RefCopyRefTime.h"
#include "Db/Tbl/APP_ScFilterFile.h"
#include "Db/Tbl/APP_SubClientProp.h"
#include "db/layer/DBtran.h"
#include "entities/appids/AppIdInterfaceDB.h"
#include "entities/appids/AppTypeInterface.h"


#include <string>

namespace {

using krdb::DBfault;

// Instances: 1 the default instance, 7 with backup sets 20 (default: only
// subclient 100) and 21 (subclients 101, 102), 8 an instance of virtual
// machines (backup set 23, subclient 104), 9 of agent type 106 (default
// backup set 22, subclient 103), 10 (backup set 26 without properties,
// subclient 106). Reference-copy links: 102 and 106 follow 101, 101 follows
// 100, 106 follows 100.
class AppIdRemove : public TestDatabase {
protected:
    // The case loops call TearDown and SetUp by hand to get a new tree for the next case, so this
    // must be able to run repeatedly within one test. The row counts in kFullTree follow from
    // these inserts; change both together.
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_Client (id, name) VALUES (5, 'c5'), (6, 'c6')");
        sql("INSERT INTO APP_InstanceName (id, name) VALUES (1, 'default'), (7, 'inst7'), (8, 'vms'), (9, 'vs'), "
            "(10, 'inst10')");
        // The 'VM Instance' property is what keeps instance 8 in place when its last subclient
        // goes. Instance 9 has two rows for the same attribute, with different created and
        // modified values, and a removal must take both.
        sql("INSERT INTO APP_InstanceProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
            "(8, 'VM Instance', 2, '1', 1, 0), (9, 'p', 7, '1', 1, 0), (9, 'p', 7, '0', 0, 1), (10, 'p', 7, '1', 1, 0)");
        sql("INSERT INTO APP_InstFilterFile (componentNameId, type, fileName, created, modified) VALUES "
            "(9, 1, '/a', 1, 0), (10, 1, '/b', 1, 0)");
        sql("INSERT INTO APP_BackupSetName (id, name, status, GUID) VALUES (20, 'bsDef', 8, 'G20'), "
            "(21, 'bs21', 0, 'G21'), (22, 'vsDef', 8, 'G22'), (23, 'bsVm', 0, 'G23'), (26, 'bs26', 0, 'G26')");
        // Backup set 22 has two rows and 20 has one, so removing 22 takes the count from 3 to 1.
        // Backup set 26 has none, which must not stop its removal.
        sql("INSERT INTO APP_BackupSetProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
            "(20, 'p', 7, '1', 1, 0), (22, 'p', 7, '1', 1, 0), (22, 'p', 7, '2', 0, 1)");
        // Status 8 marks 100 and 103 as default subclients. 106 is the last subclient of both its
        // backup set and its instance without being a default one, so its removal climbs the whole
        // tree without meeting the default backup set rule.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, "
            "subclientStatus) VALUES (100, 5, 33, 7, 20, 'def', 8), (101, 5, 33, 7, 21, 'sib1', 0), "
            "(102, 5, 33, 7, 21, 'sib2', 0), (103, 5, 106, 9, 22, 'vm', 8), (104, 5, 33, 8, 23, 'vmsc', 0), "
            "(106, 5, 33, 10, 26, 'alone', 0)");
        sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
            "(100, 'p', 7, '1', 1, 0), (101, 'p', 7, '1', 1, 0), (101, 'p', 7, '0', 0, 1), (103, 'p', 7, '1', 1, 0), "
            "(106, 'p', 7, '1', 1, 0)");
        sql("INSERT INTO APP_ScFilterFile (componentNameId, type, fileName, created, modified) VALUES "
            "(101, 1, '/x', 1, 0), (103, 1, '/y', 1, 0), (106, 1, '/z', 1, 0)");
        sql("INSERT INTO APP_RefCopyRefTime (RefCopyAppId, SourceAppId, RefTime) VALUES (102, 101, 0), "
            "(106, 101, 0), (101, 100, 0), (106, 100, 0)");
        // The clean-up records the GUIDs it was given and answers from a table.
        sql("CREATE TABLE cleanup_calls (guid TEXT, flags INTEGER)");
        sql("CREATE TABLE cleanup_answer (retVal INTEGER, retStr TEXT)");
        sql("INSERT INTO cleanup_answer VALUES (0, 'cleaned')");
        // The procedure first records its call and then answers from cleanup_answer, so a test can
        // change the outcome by updating that table, or make the call fail by dropping it.
        procedure("archDeleteIndexingAFOnDeletingBackupSet", "@guid nvarchar(max), @flags int",
                  "SET NOCOUNT ON\nINSERT INTO cleanup_calls VALUES (@guid, @flags)\n"
                  "SELECT retVal, retStr FROM cleanup_answer\nSET NOCOUNT OFF");
        sql("CREATE TABLE inventory_calls (since INTEGER, reserved INTEGER, instanceId INTEGER, jobId INTEGER, "
            "text TEXT, mask INTEGER)");
        procedure("VMP_LogicalDeleteEntity",
                  "@since int, @reserved int, @instanceId int, @jobId int, @text nvarchar(max), @mask int",
                  "SET NOCOUNT ON\nINSERT INTO inventory_calls VALUES (@since, @reserved, @instanceId, @jobId, @text, "
                  "@mask)\nSELECT N'Success'\nSET NOCOUNT OFF");
    }

    // The subclient id and the application id are the same number, so one argument sets both. Pass
    // 0 when a test works on a higher level only.
    static AppIdInfo appId(uint64_t sc, uint64_t type, uint64_t inst, uint64_t bs, uint64_t client = 5) {
        AppIdInfo a;
        a.orvaneId = 2;
        a.appId = a.subclientId = sc;
        a.appTypeId = type;
        a.instanceId = inst;
        a.backupSetId = bs;
        a.clientId = client;
        return a;
    }

    // The rows of a query on the database file, as "a,b;c,d" (committed data).
    std::string query(const std::string& text) {
        const owndb::Result r = owndb::query(path(), text);
        // An error becomes part of the text, so a comparison fails and shows the reason.
        if (!r.ok) return "error: " + r.error;
        std::string out;
        for (const owndb::Row& row : r.rows) out += (out.empty() ? "" : ";") + owndb::joined(row, ",");
        return out;
    }

    // X is a table class, and the null argument makes the count run outside a caller's
    // transaction. The condition is handed over as an argument to "%s" so that a percent sign in
    // it is not read as a format.
    template <class X>
    int count(const std::string& condition) {
        X t(nullptr);
        t.setWhere("%s", condition.c_str());
        int code = 0;
        return t.getRowsInTable(&code, true);
    }

    int rows(const char* table) {
        std::string t = table;
        if (t == "app") return count<APP_Application>("1 = 1");
        if (t == "scprop") return count<APP_SubClientProp>("1 = 1");
        if (t == "scfilter") return count<APP_ScFilterFile>("1 = 1");
        if (t == "refcopy") return count<APP_RefCopyRefTime>("1 = 1");
        if (t == "bs") return count<APP_BackupSetName>("1 = 1");
        if (t == "bsprop") return count<APP_BackupSetProp>("1 = 1");
        if (t == "inst") return count<APP_InstanceName>("1 = 1");
        if (t == "instprop") return count<APP_InstanceProp>("1 = 1");
        if (t == "instfilter") return count<APP_InstFilterFile>("1 = 1");
        // An unknown short name shows up as -1 in the text of tree() and so fails the comparison.
        return -1;
    }

    // Row counts of every table of the tree, in one text.
    std::string tree() {
        std::string out;
        // The order of the names and the blank after each count are part of the expected texts,
        // which therefore end in a blank too.
        for (const char* t : {"app", "scprop", "scfilter", "refcopy", "bs", "bsprop", "inst", "instprop", "instfilter"})
            out += std::string(t) + "=" + std::to_string(rows(t)) + " ";
        return out;
    }

    AppIdInterfaceDB db;
};

// This is the text of tree() straight after SetUp. Comparing with it shows that a removal changed
// nothing or was rolled back whole.
const char* const kFullTree = "app=6 scprop=5 scfilter=3 refcopy=4 bs=5 bsprop=3 inst=5 instprop=4 instfilter=2 ";

TEST_F(AppIdRemove, removal_of_each_kind_of_application_id) {
    // For subclient 101 the properties fall from 5 to 3 and the links from 4 to 1, since three of
    // the four links name it; its backup set stays because 102 is still there. Subclient 106 is
    // the last one, so backup set 26 and instance 10 go as well. A refusal for the default backup
    // set, 0x60003, or a failing clean-up leaves the full tree, including the subclient's own
    // rows.
    const struct {
        const char* what;
        AppIdInfo info;
        // 0 lets the removal go on. -1000 is turned into result 20134 with a fixed text, and
        // another value, such as 7, into 0x23000BB7 with the procedure's retStr in brackets.
        int answer;  // the clean-up's retVal
        unsigned rc;
        const char* tree;
        const char* err;  // "*": not checked
    } cases[] = {
        {"agent type 1000 removes nothing", appId(101, 1000, 7, 21), 0, 0, kFullTree, ""},
        {"a subclient with siblings", appId(101, 33, 7, 21), 0, 0,
         "app=5 scprop=3 scfilter=2 refcopy=1 bs=5 bsprop=3 inst=5 instprop=4 instfilter=2 ", ""},
        {"the last subclient of a default backup set with siblings in use", appId(100, 33, 7, 20), 0, 0x60003,
         kFullTree, "Default BackupSet cannot be deleted when other non-default backupsets are still around."},
        {"the last subclient: backup set without properties and instance go", appId(106, 33, 10, 26), 0, 0,
         "app=5 scprop=4 scfilter=2 refcopy=2 bs=4 bsprop=3 inst=4 instprop=3 instfilter=1 ", "*"},
        {"clean-up answers -1000", appId(106, 33, 10, 26), -1000, 20134, kFullTree,
         "Failed ArchDeleteIndexingAFOnDeletingBackupSet proc. Data Aging activity is disabled."},
        {"clean-up answers another failure", appId(106, 33, 10, 26), 7, 0x23000BB7, kFullTree,
         "Failed ArchDeleteIndexingAFOnDeletingBackupSet proc. Error string [cleaned]."},
        {"an instance of virtual machines stays", appId(104, 33, 8, 23), 0, 0,
         "app=5 scprop=5 scfilter=3 refcopy=4 bs=4 bsprop=3 inst=5 instprop=4 instfilter=2 ", "*"},
        {"virtual-server agent: the whole chain", appId(103, 106, 9, 22), 0, 0,
         "app=5 scprop=4 scfilter=2 refcopy=4 bs=4 bsprop=1 inst=4 instprop=2 instfilter=1 ", "*"},
    };
    for (const auto& c : cases) {
        // Successful removals are committed, so the next case needs a new tree.
        TearDown();
        SetUp();
        // This must come after SetUp, which puts the answer back to 0.
        sql("UPDATE cleanup_answer SET retVal = " + std::to_string(c.answer));
        AppIdInfo a = c.info;
        std::string err;
        EXPECT_EQ(c.rc, db.removeApplicationId(a, err, nullptr)) << c.what << ": " << err;
        EXPECT_EQ(c.tree, tree()) << c.what;
        if (std::string(c.err) != "*") {
            EXPECT_EQ(c.err, err) << c.what;
        }
    }
}

TEST_F(AppIdRemove, clean_up_runs_once_with_the_backup_sets_guid_after_its_rows_are_gone) {
    // This body replaces the one from SetUp and stores in the flags column how many backup sets
    // still carry the GUID at the moment of the call.
    procedure("archDeleteIndexingAFOnDeletingBackupSet", "@guid nvarchar(max), @flags int",
              "SET NOCOUNT ON\nINSERT INTO cleanup_calls SELECT @guid, COUNT(*) FROM APP_BackupSetName WHERE "
              "GUID = @guid\nSELECT retVal, retStr FROM cleanup_answer\nSET NOCOUNT OFF");
    AppIdInfo a = appId(106, 33, 10, 26);
    std::string err;
    ASSERT_EQ(0u, db.removeApplicationId(a, err, nullptr)) << err;
    // One row means one call. G26 shows that the GUID was read before the backup set was deleted,
    // and 0 shows that the row was already gone for the procedure. The order is therefore: read
    // the GUID, delete the rows, call the clean-up.
    EXPECT_EQ("G26,0", query("SELECT guid, flags FROM cleanup_calls"));
}

TEST_F(AppIdRemove, a_backup_set_without_a_readable_guid_gives_0x230006EC) {
    AppIdInfo a = appId(0, 33, 7, 99);  // no row to read the GUID from
    std::string err;
    // Without a GUID the step ends before the clean-up call, so cleanup_calls stays empty.
    EXPECT_EQ(0x230006ECu, db.removeBackupset(a, err, nullptr));
    EXPECT_EQ("Failed to fetch backupset GUID for backupset with ID [99]", err);
    EXPECT_EQ("", query("SELECT * FROM cleanup_calls"));
}

// A clean-up call that fails (its answer table is gone here) answers
// 0x230006EC with the layer's text, and nothing of the removal stays.
TEST_F(AppIdRemove, a_failing_clean_up_call_names_its_failure) {
    // The procedure itself remains and fails at its SELECT, after its INSERT has run.
    sql("DROP TABLE cleanup_answer");
    AppIdInfo a = appId(106, 33, 10, 26);
    std::string err;
    EXPECT_EQ(0x230006ECu, db.removeApplicationId(a, err, nullptr));
    // A result of 0 from rfind with start position 0 means that the text begins with this prefix.
    // The next check wants something after it, without tying the test to the database's wording.
    EXPECT_EQ(0u, err.rfind("Failed ArchDeleteIndexingAFOnDeletingBackupSet proc: ", 0)) << err;
    EXPECT_GT(err.size(), std::string("Failed ArchDeleteIndexingAFOnDeletingBackupSet proc: ").size());
    EXPECT_EQ(kFullTree, tree()) << "nothing of the removal stays";
}


TEST_F(AppIdRemove, reference_copy_links_on_either_side_go) {
    // Subclient 101 is the source in the links of 102 and 106 and the copy in its own link to 100,
    // so both columns have to be searched. The link from 106 to 100 does not name it and must
    // survive.
    AppIdInfo a = appId(101, 33, 7, 21);
    std::string err;
    ASSERT_EQ(0u, db.removeSubclient(a, err, nullptr)) << err;
    EXPECT_EQ(0, count<APP_RefCopyRefTime>("RefCopyAppId = 101 OR SourceAppId = 101"));
    EXPECT_EQ(1, count<APP_RefCopyRefTime>("RefCopyAppId = 106 AND SourceAppId = 100"));
    EXPECT_EQ(1, count<APP_Application>("id = 101"));  // the row itself is not this step's
}

TEST_F(AppIdRemove, inventory_logical_delete_is_asked_for_with_its_arguments_and_never_fails_the_removal) {
    // The removal has to return 0 whatever the inventory procedure does: report success, give
    // another text, or fail. In all three bodies the call is recorded before the answer, so the
    // record is expected even after the failure.
    const struct {
        const char* what;
        const char* answer;
        bool recorded;
    } bodies[] = {
        {"success", "SELECT N'Success'", true},
        {"another answer", "SELECT N'Could not retire'", true},
        {"a failing procedure", "SELECT * FROM no_such_table", true},
    };
    for (const auto& b : bodies) {
        TearDown();
        SetUp();
        // The body must be set after SetUp, which installs the one that answers 'Success'.
        procedure("VMP_LogicalDeleteEntity",
                  "@since int, @reserved int, @instanceId int, @jobId int, @text nvarchar(max), @mask int",
                  std::string("SET NOCOUNT ON\nINSERT INTO inventory_calls VALUES (@since, @reserved, @instanceId, "
                              "@jobId, @text, @mask)\n") + b.answer + "\nSET NOCOUNT OFF");
        // Taken before the removal, so that the time passed as @since can't be smaller. The query
        // then yields 1 for that column instead of a number that changes with the clock.
        const long long before = static_cast<long long>(time(nullptr));
        AppIdInfo a = appId(103, 106, 9, 22);
        std::string err;
        EXPECT_EQ(0u, db.removeApplicationId(a, err, nullptr)) << b.what << ": " << err;
        EXPECT_EQ(0, count<APP_InstanceName>("id = 9")) << b.what;
        std::string calls = query("SELECT since >= " + std::to_string(before) +
                                  ", reserved, instanceId, jobId, text, mask FROM inventory_calls");
        // The expected text reads: time not before the start, reserved -1, instance 9, job 0, an
        // empty text and mask 32.
        EXPECT_EQ(b.recorded ? "1,-1,9,0,,32" : "", calls) << b.what;
    }
}

TEST_F(AppIdRemove, last_entity_checks) {
    // Backup set 31 has the default bit but no application ids, so it is unused wherever it is
    // asked about. Backup set 32 exists through its two subclients alone: status 6 is deleted and
    // uninstalled, status 8 is default.
    sql("INSERT INTO APP_BackupSetName (id, name, status) VALUES (30, 'defaultInstDef', 8), (31, 'empty', 8)");
    sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, subclientStatus) "
        "VALUES (110, 6, 61, 1, 30, 'x', 0), (111, 6, 61, 1, 32, 'y', 6), (112, 6, 61, 1, 32, 'z', 8)");
    // An entity that does not exist counts as unused and gives 0. A default backup set is refused
    // with 0x60003 while its instance still has application ids. For instance 1 the agent type
    // matters too: type 61 has rows there and is refused, type 62 has none and passes. For a
    // subclient, a sibling blocks when it has none of the deleted, uninstalled and default bits,
    // as 101 and 102 do in backup set 21.
    const struct {
        const char* what;
        int check;  // 0 instance, 1 backup set, 2 subclient
        AppIdInfo info;
        unsigned rc;
        const char* err;
    } cases[] = {
        {"instance in use", 0, appId(0, 33, 7, 0), 0x50004, "Instance still in use by other appIds."},
        {"instance unused", 0, appId(0, 33, 11, 0), 0, ""},
        {"backup set in use", 1, appId(0, 33, 7, 21), 0x60004, "BackupSet still in use by other appIds."},
        {"unknown backup set", 1, appId(0, 33, 7, 99), 0, ""},
        {"unused default backup set, instance in use", 1, appId(0, 33, 7, 31), 0x60003,
         "Default BackupSet cannot be deleted when other non-default backupsets are still around."},
        {"unused default backup set, empty instance", 1, appId(0, 33, 11, 31), 0, ""},
        {"default instance: siblings of the agent count", 1, appId(0, 61, 1, 31, 6), 0x60003,
         "Default BackupSet cannot be deleted when other non-default backupsets are still around."},
        {"default instance, agent without application ids", 1, appId(0, 62, 1, 31, 6), 0, ""},
        {"live non-default subclient blocks", 2, appId(0, 33, 7, 21), 0x70004,
         "Default Subclient cannot be deleted when other non-default subclients are still around."},
        {"only the default one", 2, appId(0, 33, 7, 20), 0, ""},
        {"deleted, uninstalled and default ones do not block", 2, appId(0, 61, 1, 32, 6), 0, ""},
    };
    for (const auto& c : cases) {
        AppIdInfo a = c.info;
        std::string err;
        unsigned rc = c.check == 0   ? db.isLastInstance(a, err, nullptr)
                      : c.check == 1 ? db.isLastBackupset(a, err, nullptr)
                                     : db.isLastSubclient(a, err, nullptr);
        EXPECT_EQ(c.rc, rc) << c.what;
        EXPECT_EQ(c.err, err) << c.what;
    }
}

TEST_F(AppIdRemove, agent_type_settings_go_only_when_the_client_has_no_application_id_of_that_type) {
    // The names come from the same builder that the agent type settings use, so the test does not
    // depend on their format. Type 34 provides a neighbour that must not be caught by the removal
    // for type 33.
    const std::string mine = AppTypeInterface::buildAppTypePropName(33, "Streams");
    const std::string other = AppTypeInterface::buildAppTypePropName(34, "Streams");
    sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
        "(5, '" + mine + "', 7, '1', 1, 0), (6, '" + mine + "', 7, '1', 1, 0), (6, '" + mine + "', 7, '2', 0, 1), "
        "(6, '" + other + "', 7, '1', 1, 0), (6, 'Streams', 7, '1', 1, 0)");
    AppIdInfo stillUsed = appId(0, 33, 0, 0, 5);
    // A leftover text shows that the call empties err on success instead of just leaving it alone.
    std::string err = "x";
    EXPECT_EQ(0u, db.removeAppTypeProperties(stillUsed, err, nullptr));
    EXPECT_EQ("", err);
    // Client 5 still has subclients of type 33, so the call succeeds without deleting a row.
    EXPECT_EQ(5, count<APP_ClientProp>("1 = 1"));
    AppIdInfo gone = appId(0, 33, 0, 0, 6);
    EXPECT_EQ(0u, db.removeAppTypeProperties(gone, err, nullptr)) << err;
    // Both rows of client 6 for type 33 go, the current and the earlier one. The row for client 5,
    // the one for type 34 and the plain 'Streams', which carries no agent type, remain.
    EXPECT_EQ("5;6;6", query("SELECT componentNameId FROM APP_ClientProp ORDER BY 1"));
    EXPECT_EQ(1, count<APP_ClientProp>("componentNameId = 6 AND attrName = '" + other + "'"));
}

// A failure injected at each delete of a whole removal: its code comes back,
// an own transaction leaves the tree whole, a caller's stays open and
// uncommitted.
TEST_F(AppIdRemove, a_failure_at_any_delete_is_returned_and_nothing_is_committed) {
    // Removing subclient 103 clears its rows from the whole chain up to instance 9, and the tree
    // has nine tables. If the removal made fewer than nine deletes, the fault would never strike
    // for the last numbers and the expected code would not come back. A new delete in the chain
    // calls for a higher limit here.
    for (int nth = 1; nth <= 9; ++nth) {
        for (bool callers : {false, true}) {
            TearDown();
            SetUp();
            AppIdInfo a = appId(103, 106, 9, 22);
            std::string err;
            // Armed after SetUp, so that the count starts with the removal's own deletes.
            DBfault::failNth(DBfault::Delete, nth, 2000099, "delete refused");
            if (callers) {
                DBtran tran(true);
                EXPECT_EQ(2000099u, db.removeApplicationId(a, err, &tran)) << nth;
                EXPECT_TRUE(tran.isStarted()) << nth;
                // tree() reads outside the caller's transaction, so the deletes made before the
                // fault are not visible unless they were committed.
                EXPECT_EQ(kFullTree, tree()) << nth << ": the caller's transaction was committed";
                // The rollback belongs to the caller, as the removal leaves the transaction open
                // even when it fails.
                tran.rollbackTran();
            } else {
                EXPECT_EQ(2000099u, db.removeApplicationId(a, err, nullptr)) << nth;
            }
            // The fault is cleared before tree() uses the database again.
            DBfault::reset();
            // The database's text comes back as it is, without a prefix, unlike in the lookups.
            EXPECT_EQ("delete refused", err) << nth;
            EXPECT_EQ(kFullTree, tree()) << nth << (callers ? " (caller's)" : " (own)");
        }
    }
}

TEST_F(AppIdRemove, each_step_commits_its_own_transaction_and_never_a_callers) {
    AppIdInfo a = appId(101, 33, 7, 21);
    std::string err;
    {
        // Both steps succeed inside the caller's transaction, and the rollback then undoes them
        // together. Had one of them committed, the full tree would not be back.
        DBtran tran(true);
        ASSERT_EQ(0u, db.removeSubclient(a, err, &tran));
        ASSERT_EQ(0u, db.removeAppIdDefinition(a, err, &tran));
        tran.rollbackTran();
    }
    EXPECT_EQ(kFullTree, tree());
    // Without a transaction the same steps must last, each through its own commit, so the rows are
    // gone when the counts below look for them.
    ASSERT_EQ(0u, db.removeSubclient(a, err, nullptr));
    ASSERT_EQ(0u, db.removeAppIdDefinition(a, err, nullptr));
    EXPECT_EQ(0, count<APP_Application>("id = 101"));
    EXPECT_EQ(0, count<APP_SubClientProp>("componentNameId = 101"));
    // Here the single steps are called in order from the application row up to the backup set and
    // the instance, which is the way up the tree that removeApplicationId takes on its own for a
    // last subclient. Every call gets a null transaction and commits by itself, so a failure
    // half-way would not bring back what the earlier steps removed.
    AppIdInfo b = appId(106, 33, 10, 26);
    ASSERT_EQ(0u, db.removeAppIdDefinition(b, err, nullptr));
    ASSERT_EQ(0u, db.removeBackupset(b, err, nullptr)) << err;
    ASSERT_EQ(0u, db.removeInstance(b, err, nullptr)) << err;
    EXPECT_EQ(0, count<APP_BackupSetName>("id = 26"));
    EXPECT_EQ(0, count<APP_InstanceName>("id = 10"));
}

}  // namespace
