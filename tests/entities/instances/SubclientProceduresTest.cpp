// The subclient procedures on a real database: AppUpdateSubclient by mask,
// SetSubclientPruneProperty through the row reader, and the text inputs of
// both parameter paths with an apostrophe.
#include "../../support/TestDatabase.h"

#include "Db/Proc/AppUpdateSubclient.h"
#include "Db/Proc/SetSubclientPruneProperty.h"
#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_SubClientProp.h"
#include "foundation/SprocWrapper.h"

#include <string>

namespace {

// Runs the whole suite twice, with DBtable::b_newDBBase at 0 and at 1, so both ways of passing
// parameters must give the same results.
class SubclientProcedures : public TestDatabase, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // The flag is static and outlives the test, so its value is kept here and put back in
        // TearDown before the base class cleans up.
        m_saved = DBtable::b_newDBBase;
        DBtable::b_newDBBase = GetParam();
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, "
            "subclientStatus, dataArchGrpID, logArchGrpID, modified) VALUES (100, 5, 33, 7, 22, 'sc', 6, 3, 4, 1)");
    }
    void TearDown() override {
        DBtable::b_newDBBase = m_saved;
        TestDatabase::TearDown();
    }

    // Reads through a new cursor, so the checks see what is stored in the table and not what the
    // procedure answered.
    APP_Application_t row(int id) {
        APP_Application a(nullptr);
        a.setWhere("id = %d", id);
        EXPECT_EQ(0, getOneRow(&a, false, -1, 0));
        return *a.getDataPtr();
    }

    int m_saved = 1;
};

TEST_P(SubclientProcedures, update_changes_what_the_mask_names) {
    // The cases build on one another, since row 100 is not reset between them. Bit 1 writes the
    // name, 2 the status and 4 both storage policies; 3 is name and status together. Mask 2 with
    // status 0 turns 8 into 0, so a zero named by the mask is written, while zeros outside it
    // leave the row alone.
    const struct {
        int mask;
        const char* name;
        int status, data, log;
        const char* wantName;
        int wantStatus, wantData, wantLog;
    } cases[] = {
        {1, "renamed", 0, 0, 0, "renamed", 6, 3, 4},
        {3, "O'Brien", 8, 0, 0, "O'Brien", 8, 3, 4},
        {4, "", 0, 11, 12, "O'Brien", 8, 11, 12},  // the storage-policy change
        {2, "", 0, 0, 0, "O'Brien", 0, 11, 12},
    };
    // Rises before each call, giving 501 to 504, so a case that failed to stamp the row would show
    // the previous time.
    int time = 500;
    for (const auto& c : cases) {
        SprocWrapper<AppUpdateSubclient, AppUpdateSubclient_t> w("test", nullptr);
        w.getCursor()->setValues(100, c.mask, c.name, c.status, c.data, c.log, ++time);
        ASSERT_EQ(0, getOneRow(w.getCursor(), false, -1, 0)) << c.mask;
        EXPECT_EQ(0, w.getDataPtr()->errCode) << w.getDataPtr()->errString;
        APP_Application_t r = row(100);
        EXPECT_EQ(std::string(c.wantName), r.subclientName) << c.mask;
        EXPECT_EQ(c.wantStatus, r.subclientStatus) << c.mask;
        EXPECT_EQ(c.wantData, r.dataArchGrpID) << c.mask;
        EXPECT_EQ(c.wantLog, r.logArchGrpID) << c.mask;
        EXPECT_EQ(time, r.modified) << c.mask;
    }
    // For an id without a row the fetch still succeeds; the refusal arrives in errCode and
    // errString of the answer row.
    SprocWrapper<AppUpdateSubclient, AppUpdateSubclient_t> unknown("test", nullptr);
    unknown.getCursor()->setValues(999, 1, "x", 0, 0, 0, 1);
    ASSERT_EQ(0, getOneRow(unknown.getCursor(), false, -1, 0));
    EXPECT_NE(0, unknown.getDataPtr()->errCode);
    EXPECT_NE(std::string(""), unknown.getDataPtr()->errString);
}

TEST_P(SubclientProcedures, prune_options_are_set_without_a_result_row) {
    // The second round sets the same option again, which must retire the first row and insert a
    // new one.
    for (int round = 0; round < 2; ++round) {
        SetSubclientPruneProperty p(nullptr);
        p.setValues("", 1, 100);
        int count = 0;
        EXPECT_EQ(100, getNextRow(&p, &count, -1, 0));
        EXPECT_EQ(0, count);
    }
    APP_SubClientProp prop(nullptr);
    prop.setWhere("componentNameId = 100 AND attrName = 'Pruning Option' AND modified = 0");
    ASSERT_EQ(0, getOneRow(&prop, false, -1, 0));
    EXPECT_EQ(std::string("1"), prop.getDataPtr()->attrVal);
    // Without the modified condition both rounds count: one current row and one retired.
    prop.setWhere("componentNameId = 100 AND attrName = 'Pruning Option'");
    int code = 0;
    EXPECT_EQ(2, prop.getRowsInTable(&code, true));  // the first one retired
}

INSTANTIATE_TEST_SUITE_P(TypedAndTextInputs, SubclientProcedures, ::testing::Values(0, 1));

}  // namespace
