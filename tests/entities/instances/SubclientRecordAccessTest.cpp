// The subclient interface's record access on a real database: the access
// templates over the subclient bindings driven the six ways the interface
// drives them (staging inserts, one-row procedures, procedures answering
// XML, table reads and writes, the backup-host cursor, the transaction hint),
// with the procedure and cursor bodies of the database acting on the real
// tables.
#include "../../support/TestDatabase.h"

#include "Db/Cursor/AppGetBackupHost.h"
#include "Db/Proc/APPGetSubclientProp.h"
#include "Db/Proc/AppAddContent.h"
#include "Db/Proc/AppAddProps.h"
#include "Db/Proc/AppGetCompanyGlobalFilter.h"
#include "Db/Proc/AppInsertSubClientContent.h"
#include "Db/Proc/AppInsertSubClientProp.h"
#include "Db/Proc/AppSetContentGroups.h"
#include "Db/Proc/DelSubclientContent.h"
#include "Db/Proc/DelSubclientContentByFilePath.h"
#include "Db/Proc/DelSubclientProp.h"
#include "Db/Proc/Sec_isUserAdminCheck.h"
#include "Db/Tbl/APP_AppToDataPath.h"
#include "Db/Tbl/APP_Client.h"
#include "Db/Tbl/APP_ScFilterFile.h"
#include "Db/Tbl/APP_ScFilterFileTemp.h"
#include "Db/Tbl/APP_ScReplicationPair.h"
#include "Db/Tbl/APP_SubClientProp.h"
#include "Db/Tbl/APP_SubClientPropTemp.h"
#include "Db/Tbl/App_FileTypeAndExtensions.h"
#include "Db/Tbl/UMUsers.h"
#include "foundation/CursorWrapper.h"
#include "foundation/SprocWrapper.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"
#include "foundation/TranWrapper.h"


#include <cstring>
#include <string>
#include <vector>

namespace {

using krdb::DBfault;

// Begins each XML answer the tests expect. The answers are compared whole, so a change in quoting
// or spacing of the declaration would break the comparisons even if the element after it were
// right.
const char* const kDecl = "<?xml version='1.0' encoding='utf-8' ?>";
// Its rows are made in SetUp. The replication-pair test also uses the number as a pair id, with no
// link to the subclient.
const int kSubclient = 10;     // of client 4 ("own.example")
const int kProxyClient = 3;    // "proxy.example"
const int kOwnClient = 4;

// Gives each test two clients and two subclients, plus helpers that stage rows, run one procedure
// or read a result back. A null transaction makes a helper read committed data, while passing the
// guard makes it see the uncommitted work of that transaction; many checks compare the two.
// Throughout, code 0 means success or a row, 100 means no row was found, and other codes are
// failures.
class SubclientRecordAccessTest : public TestDatabase {
protected:
    // The ownership is crossed on purpose: subclient 10 belongs to client 4 and subclient 11 to
    // client 3. The backup-host and company-filter tests rely on this to tell which subclient was
    // really looked up. Number 99 is left unused and stands for a subclient or user that does not
    // exist.
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_Client (id, name, net_hostname) VALUES (3, 'proxy', 'proxy.example'), "
            "(4, 'own', 'own.example');"
            "INSERT INTO APP_Application (id, clientId, appTypeId, subclientName) VALUES (10, 4, 33, 'default'), "
            "(11, 3, 33, 'other');");
    }

    // The first column of the first row of a query on the committed data.
    std::string scalarText(const std::string& query) {
        // Queries the database file directly, without the access templates, so it can check what
        // they wrote. A missing row gives "<no row>", but a null column and an empty text both
        // give an empty string.
        const owndb::Result r = owndb::query(path(), query);
        return r.rows.empty() ? "<no row>" : r.rows[0].at(0).value_or("");
    }

    // Rows of a table under a condition, read on `tran` (null: committed data).
    template <class X, class X_t>
    int count(DBtran* tran, const char* where) {
        // The condition is passed as an argument to "%s" and not as the format itself, so a
        // percent sign in it would be taken literally. Calls inside EXPECT_EQ need an extra pair
        // of parentheses, because the macro would otherwise split its arguments at the comma
        // between the template arguments.
        TableWrapper<X, X_t> t("Test::count", tran);
        t.setWhere("%s", where);
        int code = 0;
        return t.getRowsInTable(code, true, nullptr);
    }

    // Stages one property row through the template, as the bulk paths do.
    static void stageProperty(TableWrapper<APP_SubClientPropTemp, APP_SubClientPropTemp_t>& temp,
                              const char* name, int type, const char* value) {
        // Fills the row buffer of the wrapper in place, and the same buffer serves the next call.
        // strncpy pads with zeros up to the given length, so a short name staged after a long one
        // keeps no tail of it; the last byte is never written here, which leaves room for the
        // terminator.
        APP_SubClientPropTemp_t* row = temp.getDataPtr();
        row->attrType = type;
        std::strncpy(row->attrName, name, sizeof row->attrName - 1);
        std::strncpy(row->attrVal, value, sizeof row->attrVal - 1);
        // A failed ASSERT in a helper returns from the helper alone, so the calling test runs on
        // and is still marked as failed. Such a helper must return void.
        ASSERT_EQ(0, temp.rowInsert(true, nullptr)) << temp.getErrorString();
    }
    static void stagePath(TableWrapper<APP_ScFilterFileTemp, APP_ScFilterFileTemp_t>& temp, const char* path) {
        // Same buffer reuse and zero padding as in stageProperty; sizeof does not evaluate its
        // operand, so getDataPtr is really called just once, for the destination.
        std::strncpy(temp.getDataPtr()->fileName, path, sizeof temp.getDataPtr()->fileName - 1);
        ASSERT_EQ(0, temp.rowInsert(true, nullptr)) << temp.getErrorString();
    }

    // The current value of a property, or "<none>".
    std::string currentValue(const char* name) {
        // Reads outside any guard, so it shows what a commit left behind. The name goes through
        // sqlText because names such as "Owner's note" hold a quote that would otherwise end the
        // N'...' literal.
        TableWrapper<APP_SubClientProp, APP_SubClientProp_t> t("Test::read", nullptr);
        t.setWhere("componentNameId = %d AND modified = 0 AND attrName = N'%s'", kSubclient, krdb::sqlText(name).c_str());
        if (getOneRow(t.getCursor(), false, -1, 0) != 0) return "<none>";
        return t.getDataPtr()->attrVal ? t.getDataPtr()->attrVal : "";
    }

    // Runs the one-row property procedure as the interface does.
    int insertProperty(DBtran* tran, int subclient, int preservePIT, int time, const char* name, int type,
                       const char* value, AppInsertSubClientProp_t& out) {
        // Returns the call's own code, while the procedure's verdict travels in the row copied to
        // `out`; a caller has to look at both. The row is copied because the buffer belongs to the
        // wrapper, which ends with this function.
        SprocWrapper<AppInsertSubClientProp, AppInsertSubClientProp_t> p("SCInterfaceDB::setProperties", tran);
        p.getCursor()->setValues(subclient, preservePIT, time, name, type, value);
        int rc = getOneRow(p.getCursor(), false, -1, 0);
        out = *p.getDataPtr();
        // getOneRow is handed the inner cursor and so goes past the wrapper, whose error text
        // stays empty even on failure. Calls made on the wrapper itself, such as getXMLFromCursor
        // and rowInsert, do keep the text.
        EXPECT_EQ("", p.getErrorString()) << "a direct call keeps nothing in the access";
        return rc;
    }

    // The backup host the cursor answers, or -1 with no row.
    int backupHost(int subclient, unsigned long paramsShown) {
        // The subclient looked up comes from setValues alone; the text given to setQueryParams may
        // name another one, which lets the tests show that it has no effect. The host is read
        // before closeCursor, while the fetched row is current.
        CursorWrapper<AppGetBackupHost, AppGetBackupHost_t> c("SCInterfaceDB::getBackupHost", nullptr, CURSOR);
        c.setQueryParams("appId = %lu", paramsShown);
        c.getCursor()->setValues(subclient);
        std::string err;
        EXPECT_EQ(0, c.openCursor(&err)) << err;
        int rc = c.fetchCursor(true, &err);
        int host = rc == 0 ? c.getDataPtr()->r_clientId : -1;
        c.closeCursor(&err);
        return host;
    }
};

// ---- staging inserts and procedures answering XML --------------------------

TEST_F(SubclientRecordAccessTest, staged_properties_are_applied_in_the_transaction_and_leave_the_staging_empty) {
    // The same steps run twice and differ only in how the transaction ends. The property table is
    // emptied first, so values committed by the first pass cannot be mistaken for a result of the
    // second.
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "rolled back");
        sql("DELETE FROM APP_SubClientProp");
        // Made without an outer transaction, so the one ensureTran provides is the guard's own,
        // and commitIfOwnTran or rollbackIfOwnTran really ends it.
        TranWrapper guard(nullptr, "SCInterfaceDB::setProperties");
        std::string err;
        ASSERT_EQ(0, guard.ensureTran(&err)) << err;
        {
            // The staging wrapper is destroyed before the procedure runs. The staged rows belong
            // to the transaction and not to the wrapper, so the procedure still finds them.
            TableWrapper<APP_SubClientPropTemp, APP_SubClientPropTemp_t> temp("SCInterfaceDB::setProperties", guard);
            stageProperty(temp, "Backup Path", 1, "C:\\O'Brien's files");
            stageProperty(temp, "It's a name", 10, "42");
            // Repeats the first name with another value: three rows are staged but two names are
            // written, which is why the answer below says changed="2".
            stageProperty(temp, "Backup Path", 1, "C:\\later wins");
            EXPECT_EQ(3, (count<APP_SubClientPropTemp, APP_SubClientPropTemp_t>(guard, "1 = 1")));
            EXPECT_EQ(0, (count<APP_SubClientPropTemp, APP_SubClientPropTemp_t>(nullptr, "1 = 1")))
                << "staged rows are seen only inside their transaction";
        }
        SprocWrapper<AppAddProps, AppAddProps_t> add("SCInterfaceDB::setProperties", guard);
        // The values are the subclient, whether to keep history, and the time of the write.
        add.getCursor()->setValues(kSubclient, 0, 1000);
        // A non-empty answer replaces the caller's text and is not appended to it, so "untouched"
        // must be gone afterwards.
        std::string xml = "untouched";
        ASSERT_EQ(0, add.getXMLFromCursor(xml, nullptr, false, true)) << add.getErrorString();
        EXPECT_EQ(std::string(kDecl) + "<SubclientPropertiesChanged subclientId=\"10\" changed=\"2\"/>", xml);
        // Counted on the guard before it ends: the procedure itself empties the staging, and not
        // the commit or rollback that follows.
        EXPECT_EQ(0, (count<APP_SubClientPropTemp, APP_SubClientPropTemp_t>(guard, "1 = 1")));
        EXPECT_EQ(2, (count<APP_SubClientProp, APP_SubClientProp_t>(guard, "componentNameId = 10 AND modified = 0")));
        if (commit) ASSERT_EQ(0, guard.commitIfOwnTran(&err)) << err;
        else ASSERT_EQ(0, guard.rollbackIfOwnTran(&err)) << err;
        EXPECT_EQ(commit ? "C:\\later wins" : "<none>", currentValue("Backup Path"));
        EXPECT_EQ(commit ? "42" : "<none>", currentValue("It's a name"));
        EXPECT_EQ(0, (count<APP_SubClientPropTemp, APP_SubClientPropTemp_t>(nullptr, "1 = 1")));
    }
}

TEST_F(SubclientRecordAccessTest, bulk_property_write_retires_changed_rows_with_history_and_rewrites_them_without) {
    // 'Same' will be staged with an equal value, 'Case' with a value that differs, and 'Gone' not
    // at all. The last one must stay current, since a bulk write leaves alone what was not staged.
    sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
        "(10, 'Same', 1, 'v', 100, 0), (10, 'Case', 1, 'abc', 100, 0), (10, 'Gone', 1, 'x', 100, 0)");
    // Two names change, 'Case' and 'New'. Current rows afterwards are Same, Case, Gone and New, so
    // 4 either way. With history the old 'Case' row stays as a fifth, retired row; without it the
    // row is rewritten and the total is 4.
    struct Case {
        int preservePIT;
        int currentRows;  // after the write
        int allRows;
    } cases[] = {{1, 4, 5}, {0, 4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preservePIT);
        TranWrapper guard(nullptr, "SCInterfaceDB::setProperties");
        ASSERT_EQ(0, guard.ensureTran(nullptr));
        TableWrapper<APP_SubClientPropTemp, APP_SubClientPropTemp_t> temp("SCInterfaceDB::setProperties", guard);
        stageProperty(temp, "Same", 1, "v");
        stageProperty(temp, "Case", 1, "ABC");  // a change of case is a change
        stageProperty(temp, "New", 1, "n");
        SprocWrapper<AppAddProps, AppAddProps_t> add("SCInterfaceDB::setProperties", guard);
        add.getCursor()->setValues(kSubclient, c.preservePIT, 200);
        std::string xml;
        ASSERT_EQ(0, add.getXMLFromCursor(xml, nullptr, false, true));
        EXPECT_NE(std::string::npos, xml.find("changed=\"2\"")) << xml;
        EXPECT_EQ(c.currentRows,
                  (count<APP_SubClientProp, APP_SubClientProp_t>(guard, "componentNameId = 10 AND modified = 0")));
        EXPECT_EQ(c.allRows, (count<APP_SubClientProp, APP_SubClientProp_t>(guard, "componentNameId = 10")));
        if (c.preservePIT) {
            // The retired row keeps its old value and takes the time of the write, 200, as its
            // modified time. A current row has 0 there.
            EXPECT_EQ(1, (count<APP_SubClientProp, APP_SubClientProp_t>(
                             guard, "attrName = 'Case' AND attrVal = 'abc' AND modified = 200")));
        }
        // Puts the three original rows back, so the second case starts from the same state as the
        // first.
        ASSERT_EQ(0, guard.rollbackIfOwnTran(nullptr));
    }
}

// A name staged several times (also in another case) is one write of its
// last staged row, for a name the subclient has and for one it has not; the
// rows staged before it neither retire nor rewrite anything.
TEST_F(SubclientRecordAccessTest, bulk_property_write_takes_the_last_staged_row_of_each_name) {
    // 'Kept' will end with a new value, while 'Back' is staged away from its stored value and then
    // back to it. Only the last staged row may count, so 'Back' has to come out as unchanged.
    sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
        "(10, 'Kept', 1, 'old', 100, 0), (10, 'Back', 1, 'same', 100, 0)");
    // With history the rows are the old Kept, the new Kept, Back and Added, so 4. Without it Kept
    // is rewritten in place, which leaves 3. The answer counts 2 changes in both cases, Kept and
    // Added.
    struct Case {
        int preservePIT;
        int allRows;  // after the write: 'Kept' retired with history, 'Back' unchanged, 'Added' new
    } cases[] = {{1, 4}, {0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preservePIT);
        TranWrapper guard(nullptr, "SCInterfaceDB::setProperties");
        ASSERT_EQ(0, guard.ensureTran(nullptr));
        TableWrapper<APP_SubClientPropTemp, APP_SubClientPropTemp_t> temp("SCInterfaceDB::setProperties", guard);
        stageProperty(temp, "Kept", 1, "first");
        stageProperty(temp, "Back", 1, "changed, then back");
        stageProperty(temp, "added", 1, "first");
        // Changes the type as well as the value, from 1 to 7, so the check on attrType below shows
        // that the whole last row was taken and not just its text.
        stageProperty(temp, "KEPT", 7, "last");
        stageProperty(temp, "Back", 1, "same");
        stageProperty(temp, "Added", 1, "last");
        SprocWrapper<AppAddProps, AppAddProps_t> add("SCInterfaceDB::setProperties", guard);
        add.getCursor()->setValues(kSubclient, c.preservePIT, 200);
        std::string xml;
        ASSERT_EQ(0, add.getXMLFromCursor(xml, nullptr, false, true)) << add.getErrorString();
        EXPECT_NE(std::string::npos, xml.find("changed=\"2\"")) << xml;
        EXPECT_EQ(c.allRows, (count<APP_SubClientProp, APP_SubClientProp_t>(guard, "componentNameId = 10")));
        EXPECT_EQ(1, (count<APP_SubClientProp, APP_SubClientProp_t>(
                         guard, "attrName = 'Kept' AND attrType = 7 AND attrVal = 'last' AND modified = 0")));
        // The created time is still 100: had the first staged row for 'Back' been applied before
        // the second, the row would have been written anew at 200.
        EXPECT_EQ(1, (count<APP_SubClientProp, APP_SubClientProp_t>(
                         guard, "attrName = 'Back' AND attrVal = 'same' AND modified = 0 AND created = 100")));
        EXPECT_EQ(1, (count<APP_SubClientProp, APP_SubClientProp_t>(
                         guard, "attrName = 'Added' AND attrVal = 'last' AND modified = 0 AND created = 200")));
        // preservePIT doubles as the expected count: 1 retired row holding 'old' when history is
        // kept, 0 when it is not.
        EXPECT_EQ(c.preservePIT, (count<APP_SubClientProp, APP_SubClientProp_t>(
                                     guard, "attrName = 'Kept' AND attrVal = 'old' AND modified = 200")));
        ASSERT_EQ(0, guard.rollbackIfOwnTran(nullptr));
    }
}

TEST_F(SubclientRecordAccessTest, bulk_answer_that_is_empty_leaves_the_callers_text_and_a_removal_answers_xml) {
    // Subclient 11 holds a property of the same name, so a removal that failed to limit itself to
    // subclient 10 would show up in the count made for 11.
    sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
        "(10, 'O''Hare', 1, 'v', 100, 0), (11, 'O''Hare', 1, 'v', 100, 0)");
    // An unmatched name changes nothing and yields an empty answer. With history the matched row
    // is retired, so no current row is left but 1 remains in all. Without history the row is
    // deleted and both counts are 0; that case also stages the name in lower case and still
    // matches.
    struct Case {
        const char* staged;
        int preservePIT;
        const char* answer;  // after the declaration; null: the text stays as it was
        int currentLeft;     // current rows of subclient 10
        int allLeft;
    } cases[] = {
        {"Nothing here", 0, nullptr, 1, 1},
        {"O'Hare", 1, "<SubclientPropertiesRemoved subclientId=\"10\" removed=\"1\"/>", 0, 1},
        {"o'hare", 0, "<SubclientPropertiesRemoved subclientId=\"10\" removed=\"1\"/>", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.staged);
        TranWrapper guard(nullptr, "SCInterfaceDB::removeProperties");
        ASSERT_EQ(0, guard.ensureTran(nullptr));
        TableWrapper<APP_SubClientPropTemp, APP_SubClientPropTemp_t> temp("SCInterfaceDB::removeProperties", guard);
        // Staged with an empty value although the stored one is 'v': a removal goes by the name
        // and does not compare values.
        stageProperty(temp, c.staged, 1, "");
        SprocWrapper<DelSubclientProp, DelSubclientProp_t> del("SCInterfaceDB::removeProperties", guard);
        del.getCursor()->setValues(kSubclient, c.preservePIT, 300);
        std::string xml = "as it was";
        ASSERT_EQ(0, del.getXMLFromCursor(xml, nullptr, false, true));
        // With nothing removed the procedure gives no XML, and the caller's text must survive
        // unaltered, without even the declaration.
        EXPECT_EQ(c.answer ? std::string(kDecl) + c.answer : "as it was", xml);
        EXPECT_EQ(c.currentLeft,
                  (count<APP_SubClientProp, APP_SubClientProp_t>(guard, "componentNameId = 10 AND modified = 0")));
        EXPECT_EQ(c.allLeft, (count<APP_SubClientProp, APP_SubClientProp_t>(guard, "componentNameId = 10")));
        EXPECT_EQ(1, (count<APP_SubClientProp, APP_SubClientProp_t>(guard, "componentNameId = 11 AND modified = 0")));
        EXPECT_EQ(0, (count<APP_SubClientPropTemp, APP_SubClientPropTemp_t>(guard, "1 = 1")));
        // The rollback restores the removed row of subclient 10, which the next case needs in
        // order to have something to remove.
        ASSERT_EQ(0, guard.rollbackIfOwnTran(nullptr));
    }
}

TEST_F(SubclientRecordAccessTest, bulk_procedures_for_an_unknown_subclient_fail_write_nothing_and_empty_the_staging) {
    // All four procedures share one transaction and two staging tables. Each staging insert after
    // a refusal must succeed, which shows that a refusal leaves the transaction usable.
    TranWrapper guard(nullptr, "SCInterfaceDB::updateContent");
    ASSERT_EQ(0, guard.ensureTran(nullptr));
    TableWrapper<APP_SubClientPropTemp, APP_SubClientPropTemp_t> props("SCInterfaceDB::setProperties", guard);
    TableWrapper<APP_ScFilterFileTemp, APP_ScFilterFileTemp_t> paths("SCInterfaceDB::updateContent", guard);
    SprocWrapper<AppAddProps, AppAddProps_t> addProps("SCInterfaceDB::setProperties", guard);
    SprocWrapper<DelSubclientProp, DelSubclientProp_t> delProps("SCInterfaceDB::removeProperties", guard);
    SprocWrapper<AppAddContent, AppAddContent_t> addContent("SCInterfaceDB::updateContent", guard);
    SprocWrapper<DelSubclientContent, DelSubclientContent_t> delContent("SCInterfaceDB::updateContent", guard);
    // Inputs are set here for all four calls at once; each procedure object holds its own until it
    // runs. Subclient 99 does not exist.
    addProps.getCursor()->setValues(99, 0, 1);
    delProps.getCursor()->setValues(99, 0, 1);
    addContent.getCursor()->setValues(99, 1, 1);
    delContent.getCursor()->setValues(99, 1, 0, 1);
    std::string xml = "as it was";
    std::string err;
    stageProperty(props, "p", 1, "v");
    // A refusal by a bulk procedure comes back as -1 with its text, both in the caller's string
    // and in the wrapper. When the caller passes null for the string, the wrapper's text is the
    // one place left to read it.
    EXPECT_EQ(-1, addProps.getXMLFromCursor(xml, &err, false, true));
    EXPECT_EQ("Subclient [99] does not exist.", err);
    EXPECT_EQ(err, addProps.getErrorString());
    // Staged again because the refused call before it emptied the table. Without a fresh row the
    // final count of 0 would say nothing about this procedure.
    stageProperty(props, "p", 1, "v");
    EXPECT_EQ(-1, delProps.getXMLFromCursor(xml, nullptr, false, true));
    stagePath(paths, "C:\\a");
    EXPECT_EQ(-1, addContent.getXMLFromCursor(xml, nullptr, false, true));
    // As with the properties, the path has to be staged anew, or the delete would run on a staging
    // that was already empty.
    stagePath(paths, "C:\\a");
    EXPECT_EQ(-1, delContent.getXMLFromCursor(xml, nullptr, false, true));
    EXPECT_EQ("Subclient [99] does not exist.", delContent.getErrorString());
    EXPECT_EQ("as it was", xml);
    EXPECT_EQ(0, (count<APP_SubClientPropTemp, APP_SubClientPropTemp_t>(guard, "1 = 1")));
    EXPECT_EQ(0, (count<APP_ScFilterFileTemp, APP_ScFilterFileTemp_t>(guard, "1 = 1")));
    // SetUp puts no rows in the property or content tables, so counting without a condition is
    // enough to show that nothing was written for any subclient.
    EXPECT_EQ(0, (count<APP_SubClientProp, APP_SubClientProp_t>(guard, "1 = 1")));
    EXPECT_EQ(0, (count<APP_ScFilterFile, APP_ScFilterFile_t>(guard, "1 = 1")));
}

TEST_F(SubclientRecordAccessTest, bulk_content_delete_then_add_in_one_transaction) {
    // 'C:\old' exists under type 1 and type 2. The delete works on type 1, so the row of type 2
    // shows that the type is respected.
    sql("INSERT INTO APP_ScFilterFile (componentNameId, type, fileName, created, modified) VALUES "
        "(10, 1, 'C:\\old', 100, 0), (10, 1, 'C:\\keep', 100, 0), (10, 2, 'C:\\old', 100, 0)");
    TranWrapper guard(nullptr, "SCInterfaceDB::updateContent");
    ASSERT_EQ(0, guard.ensureTran(nullptr));
    TableWrapper<APP_ScFilterFileTemp, APP_ScFilterFileTemp_t> temp("SCInterfaceDB::updateContent", guard);
    // Differs from the stored path in case and must still match it. The second staged path matches
    // nothing and is passed over without an error, so the answer says removed="1".
    stagePath(temp, "c:\\OLD");
    stagePath(temp, "C:\\not there");
    SprocWrapper<DelSubclientContent, DelSubclientContent_t> del("SCInterfaceDB::updateContent", guard);
    // After the subclient come the content type, the flag for keeping history and the time. With
    // history kept, the row is not deleted but gets 500 as its modified time.
    del.getCursor()->setValues(kSubclient, 1, 1, 500);
    std::string xml;
    ASSERT_EQ(0, del.getXMLFromCursor(xml, nullptr, false, true));
    EXPECT_EQ(std::string(kDecl) + "<SubclientContentRemoved subclientId=\"10\" type=\"1\" removed=\"1\"/>", xml);
    EXPECT_EQ(1, (count<APP_ScFilterFile, APP_ScFilterFile_t>(guard, "type = 1 AND modified = 500")));

    // Staged only after the delete has run, because both procedures read the same staging table.
    // Had these paths been there earlier, the delete would have retired 'C:\keep'; they need the
    // table emptied by the delete for the same reason.
    stagePath(temp, "C:\\keep");            // already there: not added again
    stagePath(temp, "D:\\Team's share");
    stagePath(temp, "D:\\Team's share");    // staged twice: added once
    SprocWrapper<AppAddContent, AppAddContent_t> add("SCInterfaceDB::updateContent", guard);
    add.getCursor()->setValues(kSubclient, 1, 600);
    // An empty answer would leave the text as it was, so without this the removal's XML could
    // remain and be taken for the answer of the add.
    xml.clear();
    ASSERT_EQ(0, add.getXMLFromCursor(xml, nullptr, false, true));
    EXPECT_EQ(std::string(kDecl) + "<SubclientContentAdded subclientId=\"10\" type=\"1\" added=\"1\"/>", xml);
    EXPECT_EQ(1, (count<APP_ScFilterFile, APP_ScFilterFile_t>(
                     guard, "type = 1 AND modified = 0 AND fileName = N'D:\\Team''s share' AND created = 600")));
    // The two current rows of type 1 are 'C:\keep' and the new share; the old path is retired and
    // no longer counts.
    EXPECT_EQ(2, (count<APP_ScFilterFile, APP_ScFilterFile_t>(guard, "type = 1 AND modified = 0")));
    EXPECT_EQ(1, (count<APP_ScFilterFile, APP_ScFilterFile_t>(guard, "type = 2 AND modified = 0")));
    EXPECT_EQ(0, (count<APP_ScFilterFileTemp, APP_ScFilterFileTemp_t>(guard, "1 = 1")));
    ASSERT_EQ(0, guard.commitIfOwnTran(nullptr));
}

TEST_F(SubclientRecordAccessTest, staging_insert_failure_gives_the_code_and_keeps_the_text_in_the_access) {
    TableWrapper<APP_ScFilterFileTemp, APP_ScFilterFileTemp_t> temp("SCInterfaceDB::updateContent", nullptr);
    std::strcpy(temp.getDataPtr()->fileName, "C:\\a");
    // Arms the next insert to fail, so it must come after any insert the test needs to succeed.
    DBfault::failNth(DBfault::Insert, 1, DB_ERR_INJECTED, "disk full");
    std::string err;
    // The wrapper passes the database's code through unchanged and puts the text in two places:
    // the caller's string and its own.
    EXPECT_EQ(DB_ERR_INJECTED, temp.rowInsert(true, &err));
    EXPECT_EQ("disk full", err);
    EXPECT_EQ("disk full", temp.getErrorString());
}

// ---- one-row procedures --------------------------------------------------------

TEST_F(SubclientRecordAccessTest, one_row_property_procedure_answers_its_row_on_both_input_paths) {
    // Both ways of handing inputs to the procedure must give the same rows and the same stored
    // text, quotes included.
    for (int newBase : {1, 0}) {
        SCOPED_TRACE(newBase ? "typed inputs" : "values clause");
        // A static member, so it switches the input path for every access object and not just for
        // one.
        DBtable::b_newDBBase = newBase;
        sql("DELETE FROM APP_SubClientProp");
        // Rows under the name grow 1, 1, 2, 2. The equal value at 150 adds none, the change at 200
        // keeps the old row beside the new one, and the write at 300 without history rewrites the
        // current row. The last value would, if it ever ran as SQL, empty the client table.
        struct Step {
            int preservePIT;
            int time;
            const char* value;
            int hasChanged;
            int rowsAfter;  // all rows of the name
        } steps[] = {
            {1, 100, "it's 'quoted'", 1, 1},
            {1, 150, "it's 'quoted'", 0, 1},   // same value: nothing changes
            {1, 200, "It's 'Quoted'", 1, 2},   // case differs: the old row is retired
            {0, 300, "x'); DELETE FROM APP_Client; --", 1, 2},  // rewritten in place
        };
        int lastPropId = 0;
        for (const Step& s : steps) {
            SCOPED_TRACE(s.value);
            AppInsertSubClientProp_t row;
            ASSERT_EQ(0, insertProperty(nullptr, kSubclient, s.preservePIT, s.time, "Owner's note", 1, s.value, row));
            EXPECT_EQ(0, row.errCode);
            EXPECT_EQ(s.hasChanged, row.hasChanged);
            EXPECT_STREQ("", row.errString);
            EXPECT_EQ(s.value, currentValue("Owner's note"));
            EXPECT_EQ(s.rowsAfter, (count<APP_SubClientProp, APP_SubClientProp_t>(nullptr, "attrName = N'Owner''s note'")));
            // The condition leaves out the name because the table was emptied at the start of the
            // pass and holds this one property. A single current row must exist, and the answered
            // propId has to be its id.
            TableWrapper<APP_SubClientProp, APP_SubClientProp_t> t("Test::read", nullptr);
            t.setWhere("componentNameId = 10 AND modified = 0");
            ASSERT_EQ(0, getOneRow(t.getCursor(), false, -1, 0));
            EXPECT_EQ(t.getDataPtr()->id, row.propId);
            // When nothing changed, the procedure must still name the existing row, so its id
            // equals that of the step before. The first step always changes something, so the
            // initial 0 is never compared.
            if (s.hasChanged == 0) {
                EXPECT_EQ(lastPropId, row.propId);
            }
            lastPropId = row.propId;
        }
        // Clients 3 and 4 are still there, so the value containing a DELETE was stored as text and
        // not executed.
        EXPECT_EQ(2, (count<APP_Client, APP_Client_t>(nullptr, "id IN (3, 4)")));
    }
    // The switch outlives this test, and the loop ends on 0, so it is set back to 1 for the tests
    // that follow.
    DBtable::b_newDBBase = 1;
}

TEST_F(SubclientRecordAccessTest, property_read_as_of_a_time_sees_the_value_then_in_force) {
    AppInsertSubClientProp_t row;
    ASSERT_EQ(0, insertProperty(nullptr, kSubclient, 1, 100, "Path", 1, "first", row));
    ASSERT_EQ(0, insertProperty(nullptr, kSubclient, 1, 200, "Path", 1, "second", row));
    // Time 0 asks for the current value. Any other time finds the row with created <= time <
    // modified: "first" runs from 100 up to but not including 200, so 199 gives "first" and 200
    // gives "second". Before 100 there was no value, hence no row.
    struct Case {
        int time;
        const char* value;  // null: no row
    } cases[] = {{0, "second"}, {99, nullptr}, {100, "first"}, {199, "first"}, {200, "second"}, {5000, "second"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        APPGetSubclientProp p(nullptr);
        p.setValues(kSubclient, c.time);
        ASSERT_EQ(0, p.openCursor());
        int rc = p.fetchCursor(true);
        if (!c.value) {
            EXPECT_EQ(100, rc);
            continue;
        }
        ASSERT_EQ(0, rc);
        EXPECT_STREQ("Path", p.getDataPtr()->o_attrName);
        EXPECT_STREQ(c.value, p.getDataPtr()->o_attrVal);
        // One row and no more: the retired and the current version must not both match, not even
        // at 200, where one ends and the other begins.
        EXPECT_EQ(100, p.fetchCursor(true));
        p.closeCursor();
    }
}

TEST_F(SubclientRecordAccessTest, one_row_procedure_failures_report_through_the_code_and_leave_the_access_text) {
    AppInsertSubClientProp_t row;
    // A refusal by the procedure is not a failure of the call: the code is 0, and errCode and
    // errString in the row tell what went wrong. The bulk procedures differ, as they return -1 for
    // the same unknown subclient.
    ASSERT_EQ(0, insertProperty(nullptr, 99, 0, 100, "p", 1, "v", row));
    EXPECT_EQ(1, row.errCode) << "the procedure's own refusal comes in the row";
    EXPECT_STREQ("Subclient [99] does not exist.", row.errString);

    SprocWrapper<AppInsertSubClientContent, AppInsertSubClientContent_t> p("SCInterfaceDB::updateContent", nullptr);
    p.getCursor()->setValues(kSubclient, 0, 1, "C:\\a", 100, 0);
    // Here the call itself fails on opening, so no row arrives. The text has to be asked from the
    // cursor with the code, since the wrapper was passed by and stays silent.
    DBfault::failNth(DBfault::Open, 1, DB_ERR_INJECTED, "connection lost");
    int rc = getOneRow(p.getCursor(), false, -1, 0);
    EXPECT_EQ(DB_ERR_INJECTED, rc);
    EXPECT_STREQ("connection lost", p.getCursor()->getErrorStr(rc));
    EXPECT_EQ("", p.getErrorString());
    EXPECT_EQ(0, (count<APP_ScFilterFile, APP_ScFilterFile_t>(nullptr, "1 = 1")));
}

TEST_F(SubclientRecordAccessTest, one_row_content_procedures_add_and_remove_one_path) {
    // The steps build on each other. The second path differs only in case and is refused while
    // case is ignored; the third is accepted because case counts, giving 2 rows. The delete then
    // removes both with one path. The hasChanged and errString entries of the delete step are not
    // checked.
    struct Step {
        const char* proc;  // "add" or "del"
        int caseSensitive;
        const char* path;
        int hasChanged;
        const char* errString;
        int currentRows;
    } steps[] = {
        {"add", 0, "C:\\O'Neil's \"docs\"", 1, "", 1},
        {"add", 0, "c:\\o'neil's \"DOCS\"", 0, "Path [c:\\o'neil's \"DOCS\"] is already in the content.", 1},
        {"add", 1, "C:\\O'NEIL's \"docs\"", 1, "", 2},
        // The path delete compares without case, as the server's collation does.
        {"del", 0, "C:\\O'Neil's \"docs\"", 0, nullptr, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.path);
        if (std::strcmp(s.proc, "add") == 0) {
            SprocWrapper<AppInsertSubClientContent, AppInsertSubClientContent_t> p("SCInterfaceDB::updateContent",
                                                                                    nullptr);
            p.getCursor()->setValues(kSubclient, s.caseSensitive, 1, s.path, 100, 0);
            ASSERT_EQ(0, getOneRow(p.getCursor(), false, -1, 0));
            EXPECT_EQ(0, p.getDataPtr()->errCode);
            EXPECT_EQ(s.hasChanged, p.getDataPtr()->hasChanged);
            EXPECT_STREQ(s.errString, p.getDataPtr()->errString);
        } else {
            SprocWrapper<DelSubclientContentByFilePath, DelSubclientContentByFilePath_t> p(
                "SCInterfaceDB::updateContent", nullptr);
            // The path comes first here and the subclient second, unlike the insert procedure
            // above.
            p.getCursor()->setValues(s.path, kSubclient, 1, 0, 200);
            ASSERT_EQ(0, getOneRow(p.getCursor(), false, -1, 0));
        }
        // Counts without a condition on modified, so 0 after the delete means the rows are gone
        // and not merely retired.
        EXPECT_EQ(s.currentRows, (count<APP_ScFilterFile, APP_ScFilterFile_t>(nullptr, "componentNameId = 10")));
    }
}

// ---- table reads and writes ----------------------------------------------------

TEST_F(SubclientRecordAccessTest, replication_pair_rows_are_read_retired_and_deleted) {
    {
        // A separate wrapper for the inserts, reached through getTable because the rows are
        // inserted on the table object itself. It ends with the block, before the reads begin.
        TableWrapper<APP_ScReplicationPair, APP_ScReplicationPair_t> w("SCInterfaceDB::setFRPairData", nullptr);
        APP_ScReplicationPair* t = w.getTable();
        // Pair 10 gets two current rows, of types 5 and 13, and one retired row of type 5. The row
        // for pair 11 must survive everything done to pair 10.
        struct Row {
            int pairId, propType;
            long long created, modified;
            int intVal;
            const char* text;
        } rows[] = {{10, 5, 100, 0, 7, "it's five"}, {10, 13, 100, 0, 100, ""}, {10, 5, 50, 100, 6, "old"},
                    {11, 5, 100, 0, 1, "other pair"}};
        for (const Row& r : rows) {
            APP_ScReplicationPair_t* d = t->getDataPtr();
            d->pairId = r.pairId;
            d->propType = r.propType;
            d->created = r.created;
            d->modified = r.modified;
            d->intVal = r.intVal;
            // The text is a heap array hanging on the row, so the former one is freed before the
            // pointer is replaced. It must be allocated with new[] to match the delete[], and
            // needs one byte more than its length for the terminator.
            delete[] d->stringVal;
            d->stringVal = new char[std::strlen(r.text) + 1];
            std::strcpy(d->stringVal, r.text);
            ASSERT_EQ(0, t->rowInsert(true));
        }
    }
    TableWrapper<APP_ScReplicationPair, APP_ScReplicationPair_t> w("SCInterfaceDB::getFRPairData", nullptr);
    // On a table wrapper this text is the real condition of the query, unlike on the backup-host
    // cursor, where it is only traced.
    w.setQueryParams("pairId = %d AND modified = 0", kSubclient);
    std::string err;
    ASSERT_EQ(0, w.openCursor(&err)) << err;
    std::vector<std::string> seen;
    // The loop ends with the first nonzero code, which is 100 after the last row but could also be
    // a failure; comparing the collected list shows that both rows were read.
    while (w.fetchCursor(true, &err) == 0)
        seen.push_back(std::to_string(w.getDataPtr()->propType) + ":" + w.getDataPtr()->stringVal);
    EXPECT_EQ((std::vector<std::string>{"5:it's five", "13:"}), seen);
    // Reading past the last row closed the result set, so the wrapper can take a new condition
    // without a call to closeCursor.
    EXPECT_FALSE(w.isOpen());

    w.setQueryParams("pairId = %d AND propType = %d AND modified = 0", kSubclient, 5);
    ASSERT_EQ(0, getOneRow(w.getCursor(), false, -1, 0));
    EXPECT_EQ(7, w.getDataPtr()->intVal);

    w.setQueryParams("pairId = %d AND modified = 0", kSubclient);
    // The update applies to the rows of the condition set just before, and retires both current
    // ones. They then no longer have modified = 0, so the second update finds nothing and returns
    // 100.
    EXPECT_EQ(0, w.rowUpdate("modified = %d", 900));
    EXPECT_EQ(100, w.rowUpdate("modified = %d", 901)) << "nothing current is left";
    // Three retired rows: the two just stamped 900 and the one that was already retired at 100.
    EXPECT_EQ(3, (count<APP_ScReplicationPair, APP_ScReplicationPair_t>(nullptr, "pairId = 10 AND modified > 0")));
    w.setQueryParams("pairId = %d", kSubclient);
    // The condition no longer looks at modified, so the delete takes the retired rows as well.
    // Repeating it gives 100, as no row of the pair is left.
    EXPECT_EQ(0, w.rowDelete(&err));
    EXPECT_EQ(100, w.rowDelete(&err));
    EXPECT_EQ(0, (count<APP_ScReplicationPair, APP_ScReplicationPair_t>(nullptr, "pairId = 10")));
    EXPECT_EQ(1, (count<APP_ScReplicationPair, APP_ScReplicationPair_t>(nullptr, "pairId = 11")));
}

TEST_F(SubclientRecordAccessTest, user_guid_is_read_by_id_and_a_missing_user_gives_100) {
    sql("INSERT INTO UMUsers (id, name, login, userGuid, enabled, flags) VALUES "
        "(7, 'drive user', 'drive', '6F9619FF-8B86-D011-B42D-00C04FC964FF', 1, 0)");
    struct Case {
        int id;
        int rc;
        const char* guid;
    } cases[] = {{7, 0, "6F9619FF-8B86-D011-B42D-00C04FC964FF"}, {8, 100, ""}};
    for (const Case& c : cases) {
        // A new wrapper for each case, so the GUID read for user 7 cannot linger in the buffer
        // when user 8 is not found.
        TableWrapper<UMUsers, UMUsers_t> users("SCInterfaceDB::getProperties", nullptr);
        users.setWhere("id = %d", c.id);
        int rc = getOneRow(users.getCursor(), false, -1, 0);
        EXPECT_EQ(c.rc, rc);
        EXPECT_STREQ(c.guid, users.getDataPtr()->userGuid);
        // Not finding a row leaves no text in the wrapper; the message for code 100 comes from the
        // table object instead.
        EXPECT_EQ("", users.getErrorString());
        if (rc) {
            EXPECT_STREQ("No data found", users.getCursor()->getErrorStr(rc));
        }
    }
}

TEST_F(SubclientRecordAccessTest, an_access_destroyed_with_its_result_set_open_closes_it_first) {
    // Capturing has to start before the wrapper is destroyed, because the destructor has no caller
    // to return an error to and the log is where its failure shows.
    platform::EvLogCapture cap(0);
    // Two rows are needed: after one fetch a second is still waiting, so the result set stays open
    // until the wrapper goes away.
    sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
        "(10, 'a', 1, 'v', 1, 0), (10, 'b', 1, 'v', 1, 0)");
    {
        TableWrapper<APP_SubClientProp, APP_SubClientProp_t> w("SCInterfaceDB::getProperties", nullptr);
        w.setWhere("componentNameId = %d", kSubclient);
        ASSERT_EQ(0, w.openCursor(nullptr));
        ASSERT_EQ(0, w.fetchCursor(true, nullptr));
        EXPECT_TRUE(w.isOpen());
        // Makes the close visible by letting it fail. It is armed as the last step of the block,
        // so the first close to meet it is the one in the destructor, and exactly one log entry
        // must follow.
        DBfault::failNth(DBfault::Close, 1, DB_ERR_INJECTED, "close seen");
    }
    EXPECT_EQ(1u, cap.count("Close Cursor on [APP_SubClientProp] Table failed. Error [close seen]"));
}

// ---- the backup-host cursor ------------------------------------------------------

TEST_F(SubclientRecordAccessTest, backup_host_is_the_proxy_host_client_else_the_subclients_own) {
    // Each setup adds to the database the earlier ones left. Without a property the host is client
    // 4; a current 'Proxy Host' gives client 3; once retired it no longer counts. A proxy name
    // that matches no client gives no row, -1, and does not fall back to the subclient's own
    // client.
    struct Case {
        const char* setup;
        int subclient;
        int host;
    } cases[] = {
        {"", kSubclient, kOwnClient},
        {"INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) "
         "VALUES (10, 'Proxy Host', 1, 'proxy.example', 1, 0)",
         kSubclient, kProxyClient},
        {"UPDATE APP_SubClientProp SET modified = 5 WHERE attrName = 'Proxy Host'", kSubclient, kOwnClient},
        {"INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) "
         "VALUES (10, 'Proxy Host', 1, 'nobody.example', 6, 0)",
         kSubclient, -1},
        {"", 99, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        if (*c.setup) sql(c.setup);
        EXPECT_EQ(c.host, backupHost(c.subclient, static_cast<unsigned long>(c.subclient)));
        // Subclient 11 belongs to client 3, so if the text steered the query, the first case would
        // answer 3 and not 4.
        EXPECT_EQ(c.host, backupHost(c.subclient, 11ul)) << "the traced parameter text changes nothing";
    }
}

TEST_F(SubclientRecordAccessTest, backup_host_parameter_text_is_only_traced) {
    platform::EvLogCapture cap(10);
    CursorWrapper<AppGetBackupHost, AppGetBackupHost_t> c("SCInterfaceDB::getBackupHost", nullptr, CURSOR);
    // The text says 11 while setValues below passes 10. The trace must show the first and the
    // query the second, with no condition added to the cursor.
    c.setQueryParams("appId = %lu", 11ul);
    EXPECT_EQ("", c.getCursor()->getWhere());
    EXPECT_TRUE(cap.contains("CURSOR -> AppGetBackupHost {appId = 11}", "SCInterfaceDB::getBackupHost"));
    c.getCursor()->setValues(kSubclient);
    EXPECT_NE(std::string::npos, c.getCursor()->getQuery().find("SET @appId = 10 "));
}

// ---- the transaction hint ---------------------------------------------------------

TEST_F(SubclientRecordAccessTest, hint_2_is_on_the_transaction_during_the_read_and_the_previous_one_after) {
    sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
        "(10, 'Use Local Content', 1, '1', 1, 0)");
    TranWrapper guard(nullptr, "IsLocalContentEnabled");
    // Gives the transaction a hint of its own that differs from 2, so the last check can tell
    // restoring the earlier hint from merely clearing it.
    guard.setHint(6);
    TableWrapper<APP_SubClientProp, APP_SubClientProp_t> w("IsLocalContentEnabled", guard);
    DBtran* tran = w.getTable()->getTran();
    // The table and the guard hold the very same transaction object, so a hint set through one is
    // seen through the other.
    ASSERT_EQ(static_cast<DBtran*>(guard), tran);
    // Saved before the change and put back only after the cursor is closed, so the hint covers
    // open, fetch and close, and later work on the transaction does not inherit it.
    DB_Hint saved = tran->getHint();
    tran->setHint(2);
    // The insert above gives no value for cs_attrName, yet the row is found by it, so the database
    // fills that column from the name. The name is still compared too, since different names can
    // share a checksum.
    w.setWhere("componentNameId = %d AND modified = 0 AND attrName = N'%s' AND cs_attrName = checksum(N'%s')",
               kSubclient, "Use Local Content", "Use Local Content");
    ASSERT_EQ(0, w.openCursor(nullptr));
    EXPECT_EQ(2, static_cast<int>(w.getTable()->getTran()->getHint()));
    ASSERT_EQ(0, w.fetchCursor(true, nullptr));
    EXPECT_STREQ("1", w.getDataPtr()->attrVal);
    ASSERT_EQ(0, w.closeCursor(nullptr));
    tran->setHint(saved);
    EXPECT_EQ(6, static_cast<int>(tran->getHint()));
}

// ---- the other procedures and tables of the family ------------------------------

TEST_F(SubclientRecordAccessTest, administrator_check_reads_the_user_table) {
    // The flag is tested as a bit: 64 and 65 (64 + 1) make an administrator and 1 does not. User 3
    // has the bit but is disabled and so does not count.
    sql("INSERT INTO UMUsers (id, name, enabled, flags) VALUES (1, 'admin', 1, 64), (2, 'plain', 1, 1), "
        "(3, 'disabled admin', 0, 64), (4, 'admin+', 1, 65)");
    struct Case {
        int user;
        int admin;
    } cases[] = {{1, 1}, {2, 0}, {3, 0}, {4, 1}, {99, 0}};
    for (const Case& c : cases) {
        Sec_isUserAdminCheck p(nullptr);
        p.setValues(c.user);
        // The call succeeds with a row for an unknown user too, answering 0, so a caller need not
        // treat a missing user as a failure.
        ASSERT_EQ(0, getOneRow(&p, false, -1, 0));
        EXPECT_EQ(c.admin, p.getDataPtr()->isUserAdmin) << c.user;
    }
}

TEST_F(SubclientRecordAccessTest, content_group_change_is_stored_with_quotes_intact_on_both_input_paths) {
    const std::string request = "<App_SetContentGroupsReq name=\"Finance's\"/>";
    for (int newBase : {1, 0}) {
        DBtable::b_newDBBase = newBase;
        AppSetContentGroups p(nullptr);
        p.setValues(1, request.c_str());
        ASSERT_EQ(0, getOneRow(&p, false, -1, 0));
        EXPECT_EQ(0, p.getDataPtr()->errorCode);
        // An empty request is refused in the row, with errorCode 1 and a message, while the call
        // itself still returns 0.
        AppSetContentGroups empty(nullptr);
        empty.setValues(1, "");
        ASSERT_EQ(0, getOneRow(&empty, false, -1, 0));
        EXPECT_EQ(1, empty.getDataPtr()->errorCode);
        EXPECT_STREQ("The content-group request is empty.", empty.getDataPtr()->errorMessage);
    }
    DBtable::b_newDBBase = 1;
    EXPECT_EQ(request, scalarText("SELECT definition FROM APP_ContentGroups WHERE modified = 0"));
    // Two rows after four calls, one from each input path: the refused empty requests stored
    // nothing.
    EXPECT_EQ("2", scalarText("SELECT COUNT(*) FROM APP_ContentGroups"));
}

TEST_F(SubclientRecordAccessTest, company_filter_follows_the_clients_company_and_the_agent_type) {
    // Company 5 has client 4, and so subclient 10, and its filter is for agent type 33 alone.
    sql("INSERT INTO APP_CompanyClientAssoc (companyId, clientId) VALUES (5, 4);"
        "INSERT INTO APP_CompanyGlobalFilter (companyId, appTypeId, filterStr, filterXml) VALUES "
        "(5, 33, '*.tmp|*.bak', '<f/>')");
    // No filter is not an error: another agent type or a client without a company gives null with
    // code 0. An unknown subclient gives code 1, and an entity type of 6 instead of 7 gives code
    // 2.
    struct Case {
        int subclient, entityType, appType;
        const char* filter;  // null: none
        int errorCode;
    } cases[] = {
        {kSubclient, 7, 33, "*.tmp|*.bak", 0},
        {kSubclient, 7, 34, nullptr, 0},
        {11, 7, 33, nullptr, 0},  // client 3 belongs to no company
        {99, 7, 33, nullptr, 1},
        {kSubclient, 6, 33, nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subclient);
        AppGetCompanyGlobalFilter p(nullptr);
        p.setValues(c.subclient, c.entityType, c.appType);
        ASSERT_EQ(0, p.openCursor());
        // A row arrives in every case, errors included. Absence shows as null pointers in it: a
        // null filter when there is none, and a null message exactly when the code is 0.
        ASSERT_EQ(0, p.fetchCursor(true));
        if (c.filter) EXPECT_STREQ(c.filter, p.getDataPtr()->o_filterStr);
        else EXPECT_EQ(nullptr, p.getDataPtr()->o_filterStr);
        EXPECT_EQ(c.errorCode, p.getDataPtr()->o_errorCode);
        EXPECT_EQ(c.errorCode != 0, p.getDataPtr()->o_errorMessage != nullptr);
        EXPECT_EQ(100, p.fetchCursor(true));
        p.closeCursor();
    }
}

TEST_F(SubclientRecordAccessTest, file_types_and_data_paths_are_plain_tables) {
    sql("INSERT INTO App_FileTypeAndExtensions (typeName, extension) VALUES ('Audio', 'mp3'), ('Audio', 'wav'), "
        "('Office', 'docx')");
    App_FileTypeAndExtensions types(nullptr);
    // Asks in lower case for rows stored as 'Audio'; the comparison ignores case, so both
    // extensions are found.
    types.setWhere("typeName='%s'", "audio");
    int counter = 0;
    std::vector<std::string> ext;
    while (getNextRow(&types, &counter, 0, 0) == 0) ext.push_back(types.getDataPtr()->extension);
    EXPECT_EQ((std::vector<std::string>{"mp3", "wav"}), ext);

    APP_AppToDataPath paths(nullptr);
    APP_AppToDataPath_t* d = paths.getDataPtr();
    d->componentNameId = kSubclient;
    d->dataType = 1;
    d->dataPathId = 12;
    d->precedence = 1;
    d->backupType = 0;
    ASSERT_EQ(0, paths.rowInsert(true));
    // The row buffer still holds the values of the first insert, so this repeats the same key, and
    // the duplicate is reported as code 101.
    EXPECT_EQ(101, paths.rowInsert(true)) << "the key refuses the same path twice";
    paths.setWhere("componentNameId = %d AND dataPathId = %d", kSubclient, 12);
    // Both columns change in one update. The condition stays set afterwards, so the read that
    // follows fetches the same row back.
    EXPECT_EQ(0, paths.rowUpdate("precedence = %d, flags = %d", 2, 8));
    ASSERT_EQ(0, getOneRow(&paths, false, -1, 0));
    EXPECT_EQ(2, paths.getDataPtr()->precedence);
    EXPECT_EQ(8, paths.getDataPtr()->flags);
}

}  // namespace
