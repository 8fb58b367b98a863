// The level lookups of AppIdInterfaceDB and the argument check cursor on a
// seeded database: found ids written back with their flags, "not found"
// leaving the record alone, ids over names, the default subclient, case
// rules of backup-set names, quoted and long names, and failures thrown as
// the level's exception without ending a caller's transaction.
#include "../../support/TestDatabase.h"

#include "Db/Cursor/AppVerifyAppIdArgs.h"
#include "Db/Tbl/APP_GUID.h"
#include "db/layer/DBtran.h"
#include "entities/appids/AppIdInterfaceDB.h"
#include "entities/appids/DBException.h"
#include "foundation/CursorWrapper.h"

#include <cstring>
#include <string>

namespace {

using krdb::DBfault;

// The name is 203 characters long, and instance 12 is stored under it in full. A lookup that cut
// the name short on its way into the statement would find nothing and answer 100.
const std::string kLongName = std::string(200, 'i') + "nst";

class AppIdFetch : public TestDatabase {
protected:
    // The base SetUp runs first because the inserts below need its database. Ids are written out
    // by hand so that the case tables can name the row they expect.
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_Client (id, name) VALUES (5, 'c5'), (6, 'c6')");
        // OR IGNORE keeps the seeding from failing when a type is already present in the base
        // data.
        sql("INSERT OR IGNORE INTO APP_wLAType (type, name) VALUES (4, 'db4'), (16, 'db16'), (70, 'db70'), "
            "(33, 'fs'), (61, 'mail')");
        // Instance 8 has no row in APP_Application and instance 14 has one under client 6 only;
        // both serve the not-found cases for client 5. The doubled apostrophe is SQL quoting, so
        // the stored name is O'Brien.
        sql("INSERT INTO APP_InstanceName (id, name, status) VALUES (7, 'inst7', 0), (8, 'lonely', 0), "
            "(12, '" + kLongName + "', 0), (13, 'O''Brien', 0), (14, 'other', 0)");
        // Bit 2 of a backup set's status is what the lookup reports as deleted, so 21 and 22 are
        // deleted and 20, 23 and 24 are not. 20 and 21 differ only in case. 22 and 24 share the
        // name 'Main' but sit under different instances, so a lookup that ignored the instance
        // could pick the wrong one.
        sql("INSERT INTO APP_BackupSetName (id, name, status) VALUES (20, 'BsCase', 0), (21, 'bscase', 2), "
            "(22, 'Main', 2), (23, 'it''s', 0), (24, 'Main', 0), (25, 'x', 8)");
        // In subclientStatus 8 marks the default subclient, 4 deleted and 2 uninstalled, so 105
        // with 6 is both. This differs from the backup-set status, where 2 means deleted. Row 100
        // carries the default bit under another name, while row 101 is merely called 'default'.
        // Row 100 alone has the groups 3 and 4.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, "
            "subclientStatus, dataArchGrpID, logArchGrpID) VALUES "
            "(100, 5, 33, 7, 22, 'sc_def', 8, 3, 4), "
            "(101, 5, 33, 7, 22, 'default', 0, 1, 1), "
            "(102, 5, 33, 7, 22, 'gone', 4, 1, 1), "
            "(103, 5, 33, 7, 22, 'uninst', 2, 1, 1), "
            "(104, 5, 33, 7, 23, 'O''Neil', 0, 1, 1), "
            "(105, 5, 33, 7, 23, 'second', 6, 1, 1), "
            "(110, 5, 4, 7, 20, 'a', 0, 1, 1), (111, 5, 4, 7, 21, 'b', 0, 1, 1), "
            "(112, 5, 16, 7, 20, 'a', 0, 1, 1), (113, 5, 70, 7, 21, 'b', 0, 1, 1), "
            "(114, 5, 61, 7, 20, 'a', 0, 1, 1), (115, 5, 61, 7, 21, 'b', 0, 1, 1), "
            "(120, 5, 33, 12, 24, 'sc', 0, 1, 1), (121, 5, 33, 13, 24, 'sc', 0, 1, 1), "
            "(122, 6, 33, 14, 25, 'sc', 0, 1, 1)");
    }

    // Fills the levels down to the instance and leaves the rest as AppIdInfo initialises it. The
    // tests count on appId starting at 0, because the subclient test expects 0 there after a
    // failed lookup.
    static AppIdInfo record(uint64_t client, uint64_t type, uint64_t inst, const std::string& instName) {
        AppIdInfo a;
        a.orvaneId = 2;
        a.clientId = client;
        a.appTypeId = type;
        a.instanceId = inst;
        a.instanceName = instName;
        return a;
    }

    AppIdInterfaceDB db;
};

TEST_F(AppIdFetch, instance_by_id_or_name) {
    // Result 100 means not found. An instance counts as found when an application id links it to
    // the given client and agent type, so 'lonely' is not found although APP_InstanceName has it.
    // With id 7 and the name 'other' the result is 7, since a given id makes the name irrelevant.
    const struct {
        const char* what;
        uint64_t client, type, inst;
        std::string name;
        unsigned rc;
        uint64_t found;
    } cases[] = {
        {"by name", 5, 33, 0, "inst7", 0, 7},
        {"by name in another case", 5, 33, 0, "INST7", 0, 7},
        {"trailing blanks ignored", 5, 33, 0, "inst7   ", 0, 7},
        {"id wins over the name", 5, 33, 7, "other", 0, 7},
        {"id of an instance without application ids of the client", 5, 33, 14, "", 100, 0},
        {"known only in the instance table", 5, 33, 0, "lonely", 100, 0},
        {"another agent type", 5, 1, 0, "inst7", 100, 0},
        {"another client", 6, 33, 0, "inst7", 100, 0},
        {"name with an apostrophe", 5, 33, 0, "O'Brien", 0, 13},
        {"a 200-character name", 5, 33, 0, kLongName, 0, 12},
        {"a name that would end the literal", 5, 33, 0, "x' OR 1=1 --", 100, 0},
    };
    for (const auto& c : cases) {
        AppIdInfo a = record(c.client, c.type, c.inst, c.name);
        std::string err;
        // The null transaction makes the lookup start and commit one of its own.
        EXPECT_EQ(c.rc, db.fetchInstance(a, err, nullptr)) << c.what << ": " << err;
        // After a failure the id must be what went in: 14 stays 14 in the case by id, and 0 stays
        // 0 in the cases by name.
        EXPECT_EQ(c.rc == 0 ? c.found : c.inst, a.instanceId) << c.what;
        EXPECT_EQ(c.rc == 0, err.empty()) << c.what;
    }
}

TEST_F(AppIdFetch, backup_set_by_id_or_name_with_the_case_rules_of_its_agent_type) {
    // Agent types 4, 16 and 70 compare names byte for byte, while 33 and 61 ignore case and
    // trailing blanks. For type 4 'bscase' gives 21 and 'BsCase' gives 20, but 'BSCASE' gives
    // nothing. For type 61 'BSCASE' matches both 20 and 21, and the expected answer is 20.
    const struct {
        const char* what;
        uint64_t type, bs;
        std::string name;
        unsigned rc;
        uint64_t found;
        bool deleted;
    } cases[] = {
        {"by name", 33, 0, "Main", 0, 22, true},
        {"by name in another case", 33, 0, "MAIN", 0, 22, true},
        {"id wins over the name", 33, 23, "Main", 0, 23, false},
        {"name with an apostrophe", 33, 0, "it's", 0, 23, false},
        {"id under another instance", 33, 24, "", 100, 24, false},
        {"agent type 4, exact", 4, 0, "bscase", 0, 21, true},
        {"agent type 4, exact other", 4, 0, "BsCase", 0, 20, false},
        {"agent type 4, case differs", 4, 0, "BSCASE", 100, 0, false},
        {"agent type 16, case differs", 16, 0, "bscase", 100, 0, false},
        {"agent type 70, case differs", 70, 0, "BsCase", 100, 0, false},
        {"agent type 70, exact", 70, 0, "bscase", 0, 21, true},
        {"agent type 4, byte for byte: trailing blanks count", 4, 0, "bscase  ", 100, 0, false},
        {"other agent types ignore trailing blanks", 33, 0, "Main  ", 0, 22, true},
        {"other agent types compare without case", 61, 0, "BSCASE", 0, 20, false},
    };
    for (const auto& c : cases) {
        // Instance 7 is fixed for all cases; backup set 24 hangs under instances 12 and 13, so
        // asking for it here must give 100.
        AppIdInfo a = record(5, c.type, 7, "");
        a.backupSetId = c.bs;
        a.backupSetName = c.name;
        // The flag starts as the opposite of the expected value. On success it therefore has to be
        // written, and on failure it has to keep this starting value.
        bool deleted = !c.deleted;
        std::string err;
        unsigned rc = db.fetchBackupset(a, deleted, err, nullptr);
        EXPECT_EQ(c.rc, rc) << c.what << ": " << err;
        if (rc == 0) {
            EXPECT_EQ(c.found, a.backupSetId) << c.what;
            EXPECT_EQ(c.deleted, deleted) << c.what;
        } else {
            EXPECT_EQ(c.bs, a.backupSetId) << c.what;
            EXPECT_EQ(!c.deleted, deleted) << c.what << ": flag untouched";
        }
    }
}

TEST_F(AppIdFetch, subclient_by_id_default_bit_or_name) {
    // The name "default", in whatever case, is not compared with subclientName but selects the row
    // with status bit 8. In backup set 22 that is row 100, named 'sc_def', and row 101 can be
    // reached by its id alone. Backup set 23 has no row with the bit, so the same name gives 100.
    const struct {
        const char* what;
        uint64_t bs, sc;
        std::string name;
        unsigned rc;
        uint64_t found;
        bool deleted, uninstalled;
    } cases[] = {
        {"by name", 22, 0, "gone", 0, 102, true, false},
        {"uninstalled", 22, 0, "uninst", 0, 103, false, true},
        {"both bits", 23, 0, "second", 0, 105, true, true},
        {"\"default\" selects the default bit", 22, 0, "default", 0, 100, false, false},
        {"\"DEFAULT\" too", 22, 0, "DEFAULT", 0, 100, false, false},
        {"a subclient named default only by id", 22, 101, "default", 0, 101, false, false},
        {"id wins over the name", 22, 103, "gone", 0, 103, false, true},
        {"name with an apostrophe", 23, 0, "O'Neil", 0, 104, false, false},
        {"no default subclient", 23, 0, "default", 100, 0, false, false},
        {"id under another backup set", 23, 100, "", 100, 100, false, false},
        {"unknown name", 22, 0, "nothing", 100, 0, false, false},
    };
    for (const auto& c : cases) {
        AppIdInfo a = record(5, 33, 7, "");
        a.backupSetId = c.bs;
        a.subclientId = c.sc;
        a.subclientName = c.name;
        // No seeded row uses 99, so a value written by a failed lookup would show.
        a.dataArchGrpId = a.logArchGrpId = 99;
        bool deleted = true, uninstalled = true;
        // Both assignments belong to the if, as the comma joins them into one statement. For
        // 'gone', expected deleted and not uninstalled, the flags start as false and true, so both
        // must change. In the not-found cases both stay true.
        if (c.rc == 0) deleted = !c.deleted, uninstalled = !c.uninstalled;
        std::string err;
        unsigned rc = db.fetchSubclient(a, deleted, uninstalled, err, nullptr);
        EXPECT_EQ(c.rc, rc) << c.what << ": " << err;
        if (rc == 0) {
            EXPECT_EQ(c.found, a.subclientId) << c.what;
            // A found subclient also settles the application id, because both are the id of the
            // same APP_Application row.
            EXPECT_EQ(c.found, a.appId) << c.what;
            EXPECT_EQ(c.deleted, deleted) << c.what;
            EXPECT_EQ(c.uninstalled, uninstalled) << c.what;
        } else {
            EXPECT_EQ(c.sc, a.subclientId) << c.what;
            EXPECT_EQ(0u, a.appId) << c.what;
            EXPECT_EQ(99u, a.dataArchGrpId) << c.what;
            EXPECT_TRUE(deleted && uninstalled) << c.what << ": flags untouched";
        }
    }
    // Row 100 holds different numbers for its two groups, 3 and 4, so swapping the columns would
    // be noticed.
    AppIdInfo a = record(5, 33, 7, "");
    a.backupSetId = 22;
    a.subclientName = "default";
    bool deleted = true, uninstalled = true;
    std::string err;
    ASSERT_EQ(0u, db.fetchSubclient(a, deleted, uninstalled, err, nullptr));
    EXPECT_EQ(3u, a.dataArchGrpId);
    EXPECT_EQ(4u, a.logArchGrpId);
}

// One fault case per level and operation: the exception's class, code and
// text, and the caller's transaction still open and uncommitted.
TEST_F(AppIdFetch, failures_throw_the_level_exception_and_leave_the_callers_transaction_open) {
    const struct {
        const char* what;
        DBfault::Op op;
        int level;  // 0 instance, 1 backup set, 2 subclient
        int type;
        const char* prefix;
    } cases[] = {
        {"instance open", DBfault::Open, 0, 12296, "Instance Fetch Exception:"},
        {"instance fetch", DBfault::Fetch, 0, 12296, "Instance Fetch Exception:"},
        {"backup-set open", DBfault::Open, 1, 12295, "Backupset Fetch Exception:"},
        {"backup-set fetch", DBfault::Fetch, 1, 12295, "Backupset Fetch Exception:"},
        {"subclient open", DBfault::Open, 2, 12294, "Subclient Fetch Exception:"},
        {"subclient fetch", DBfault::Fetch, 2, 12294, "Subclient Fetch Exception:"},
    };
    for (const auto& c : cases) {
        DBtran tran(true);
        {
            // The inner block ends the table object's life before the lookup runs, while its
            // inserted row stays pending in the transaction.
            APP_GUID g(&tran);
            std::strcpy(g.getDataPtr()->GUID, "uncommitted");
            ASSERT_EQ(0, g.rowInsert(true));
        }
        AppIdInfo a = record(5, 33, 7, "inst7");
        a.backupSetId = 22;
        a.subclientName = "gone";
        bool deleted = false, uninstalled = false;
        std::string err;
        // The fault is armed after the insert so that the first matching operation it meets
        // belongs to the lookup.
        DBfault::failNth(c.op, 1, 2000099, "injected lookup failure");
        try {
            if (c.level == 0) db.fetchInstance(a, err, &tran);
            if (c.level == 1) db.fetchBackupset(a, deleted, err, &tran);
            if (c.level == 2) db.fetchSubclient(a, deleted, uninstalled, err, &tran);
            ADD_FAILURE() << c.what << ": nothing thrown";
        } catch (Exception& e) {
            EXPECT_EQ(c.type, e.getType()) << c.what;
            EXPECT_EQ(2000099, e.getErrorCode()) << c.what;
            // The prefix and the database's text are joined without a blank between them.
            EXPECT_EQ(std::string(c.prefix) + "injected lookup failure", e.toString()) << c.what;
        }
        // Clearing the fault first keeps it away from the rollback and the count below.
        DBfault::reset();
        EXPECT_TRUE(tran.isStarted()) << c.what;
        tran.rollbackTran();
        // The rollback removes the row unless the lookup had already committed it, so a count of 0
        // proves that the caller's transaction was left alone.
        APP_GUID check(nullptr);
        check.setWhere("GUID = 'uncommitted'");
        int code = 0;
        EXPECT_EQ(0, check.getRowsInTable(&code, true)) << c.what << ": the caller's work was committed";
    }
}

// With its own transaction a lookup reports failures in two ways. A failing start throws the
// level's exception, whereas a failing commit comes back as the return value, when the record has
// already been filled in. A caller therefore can't take a changed id as proof of success.
TEST_F(AppIdFetch, a_failing_start_throws_and_a_failing_commit_is_the_result) {
    AppIdInfo a = record(5, 33, 0, "inst7");
    std::string err;
    DBfault::failNth(DBfault::Start, 1, 2000099, "no transaction");
    try {
        db.fetchInstance(a, err, nullptr);
        ADD_FAILURE() << "nothing thrown";
    } catch (Exception& e) {
        EXPECT_EQ(12296, e.getType());
        EXPECT_EQ(2000099, e.getErrorCode());
    }
    DBfault::failNth(DBfault::Commit, 1, 2000099, "commit refused");
    EXPECT_EQ(2000099u, db.fetchInstance(a, err, nullptr));
    EXPECT_EQ(7u, a.instanceId);
}

TEST_F(AppIdFetch, argument_check_has_a_row_exactly_when_all_three_exist) {
    // The second to fourth cases each break one of the three ids, which shows that one missing
    // entity is enough to leave no row. Client 2 in the last case is not inserted by SetUp and
    // comes from the base data.
    const struct {
        int orvane, client, type;
        bool row;
    } cases[] = {{2, 5, 33, true}, {3, 5, 33, false}, {2, 9, 33, false}, {2, 5, 999, false}, {2, 2, 4, true}};
    for (const auto& c : cases) {
        CursorWrapper<AppVerifyAppIdArgs, AppVerifyAppIdArgs_t> w("test", nullptr, CURSOR);
        // The values have to be set before the cursor is opened, as the query runs with them.
        w.getCursor()->setValues(c.orvane, c.client, c.type);
        ASSERT_EQ(0, w.openCursor(nullptr));
        int rc = w.fetchCursor(true, nullptr);
        EXPECT_EQ(c.row ? 0 : 100, rc) << c.orvane << "/" << c.client << "/" << c.type;
        if (rc == 0) {
            EXPECT_EQ(c.orvane, w.getDataPtr()->ov_id);
            EXPECT_EQ(c.client, w.getDataPtr()->cl_id);
            EXPECT_EQ(c.type, w.getDataPtr()->at_id);
        }
        w.closeCursor(nullptr);
    }
}

}  // namespace
