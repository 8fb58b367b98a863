// Creating the missing levels of an application id on a real database:
// access-mode and name checks, CCP stamping, the subclient procedure's
// refusals, the default archive groups, the quiesce setting of a new
// virtual-server subclient, names too long for their columns, and failures
// thrown without committing a caller's transaction.
#include "../../support/TestDatabase.h"

#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_BackupSetName.h"
#include "Db/Tbl/APP_InstanceName.h"
#include "Db/Tbl/APP_SubClientProp.h"
#include "foundation/AppConstants.h"
#include "applib/VirtualServerSubclientConfiguration.h"
#include "db/layer/DBtran.h"
#include "entities/appids/AppIdInterfaceDB.h"
#include "entities/appids/DBException.h"

#include <functional>
#include <string>

namespace {

using krdb::DBfault;

// Checks each level of an application id (instance, backup set, subclient) being created against a
// real database, by calling the create methods directly and reading the stored rows back. The
// fixture seeds one parent per level plus a live and a deleted subclient, and record() builds a
// request pointing at those parents. Failures surface as exceptions, which thrown() flattens into
// one comparable string, while count() tells what really stayed in a table. Faults armed through
// DBfault hit the next matching database operation, so they are armed right before the call under
// test.
class AppIdCreate : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_Client (id, name) VALUES (5, 'c5')");
        sql("INSERT INTO APP_InstanceName (id, name) VALUES (7, 'inst7')");
        sql("INSERT INTO APP_BackupSetName (id, name) VALUES (22, 'bs')");
        // Subclient 100 is live and 101 carries the deleted bit 4. Both sit in backup set 22, so
        // the name-clash cases can tell a blocking name from a free one.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, "
            "subclientStatus) VALUES (100, 5, 33, 7, 22, 'taken', 0), (101, 5, 33, 7, 22, 'was deleted', 4)");
    }

    // The ids name the seeded instance 7 and backup set 22, so a subclient can be created without
    // creating its parents first. The names differ from the seeded ones, and the subclient id is
    // left unset. Tests that create an instance or backup set zero its id when they need to see
    // that a new one was assigned.
    static AppIdInfo record(int mode) {
        AppIdInfo a;
        a.orvaneId = 2;
        a.clientId = 5;
        a.appTypeId = 33;
        a.instanceId = 7;
        a.backupSetId = 22;
        a.instanceName = "newInst";
        a.backupSetName = "newBs";
        a.subclientName = "newSc";
        a.accessMode = mode;
        return a;
    }

    // Runs f and returns the thrown exception's type, code and text ("" when
    // nothing was thrown).
    static std::string thrown(const std::function<void()>& f) {
        // Only Exception is turned into text; anything else thrown escapes and fails the test.
        try {
            f();
        } catch (Exception& e) {
            // Gives for example "12292/327682/Instance Create Exception:Empty Instance name
            // specified.", so one comparison covers type, code and message.
            return std::to_string(e.getType()) + "/" + std::to_string(e.getErrorCode()) + "/" + e.toString();
        }
        return "";
    }

    template <class X>
    int count(const char* where) {
        X t(nullptr);
        // The clause goes through "%s" because setWhere takes a format; a percent sign inside the
        // clause is then not read as a conversion.
        t.setWhere("%s", where);
        int code = 0;
        return t.getRowsInTable(&code, true);
    }

    AppIdInterfaceDB db;
};

// The mode is checked before the name: mode 4 with an empty name reports "not found", not "empty
// name". The length limit is tested on both sides, 1025 bytes refused and 1024 accepted.
TEST_F(AppIdCreate, instance_needs_mode_3_and_a_name_that_fits) {
    const struct {
        int mode;
        std::string name;
        std::string thrown;
    } cases[] = {
        {4, "", "12296/327681/Instance Fetch Exception:Instance not found."},
        {5, "x", "12296/327681/Instance Fetch Exception:Instance not found."},
        {6, "x", "12296/327681/Instance Fetch Exception:Instance not found."},
        {0, "x", "12296/327681/Instance Fetch Exception:Instance not found."},
        {3, "", "12292/327682/Instance Create Exception:Empty Instance name specified."},
        {3, std::string(1025, 'n'), "12292/327682/Instance Create Exception:Instance name is longer than 1024 bytes."},
        {3, std::string(1024, 'n'), ""},
    };
    for (const auto& c : cases) {
        AppIdInfo a = record(c.mode);
        a.instanceName = c.name;
        // Starting from 0 makes a non-zero id afterwards proof that the call assigned one.
        a.instanceId = 0;
        std::string err = "untouched";
        EXPECT_EQ(c.thrown, thrown([&] { db.createInstance(a, err, 1000, 0, nullptr); })) << c.mode;
        if (c.thrown.empty()) {
            EXPECT_NE(0u, a.instanceId);
            EXPECT_EQ(1, count<APP_InstanceName>(("id = " + std::to_string(a.instanceId) + " AND name = '" + c.name +
                                                  "'").c_str()));
        } else {
            // A refusal leaves both outputs alone: the reason travels only in the exception, and
            // err keeps its earlier text.
            EXPECT_EQ(0u, a.instanceId);
            EXPECT_EQ("untouched", err);
        }
    }
    // The seeded instance plus the single accepted case, the 1024-byte name.
    EXPECT_EQ(2, count<APP_InstanceName>("1 = 1"));
}

// Backup sets may also be created in mode 4, which instances refuse. The name limit here is 256
// bytes, so 257 is refused and 256 passes.
TEST_F(AppIdCreate, backup_set_needs_mode_3_or_4_and_a_name_that_fits) {
    const struct {
        int mode;
        std::string name;
        std::string thrown;
    } cases[] = {
        {3, "a", ""},
        {4, "b", ""},
        {2, "c", "12295/393217/Backupset Fetch Exception:Backupset not found."},
        {5, "c", "12295/393217/Backupset Fetch Exception:Backupset not found."},
        {6, "c", "12295/393217/Backupset Fetch Exception:Backupset not found."},
        {3, "", "12291/393218/Backupset Create Exception:Empty Backupset name specified."},
        {4, std::string(257, 'b'), "12291/393218/Backupset Create Exception:Backupset name is longer than 256 bytes."},
        {4, std::string(256, 'b'), ""},
    };
    for (const auto& c : cases) {
        AppIdInfo a = record(c.mode);
        a.backupSetName = c.name;
        a.backupSetId = 0;
        std::string err;
        EXPECT_EQ(c.thrown, thrown([&] { db.createBackupset(a, err, 1000, 0, nullptr); })) << c.mode << c.name;
        // The id is set exactly when nothing was thrown.
        EXPECT_EQ(c.thrown.empty(), a.backupSetId != 0) << c.mode;
    }
}

TEST_F(AppIdCreate, agent_type_1030_creates_no_backup_set_and_keeps_the_record) {
    AppIdInfo a = record(0);  // not even the mode is checked
    a.appTypeId = 1030;
    a.backupSetId = 77;
    a.backupSetName = "";
    std::string err;
    // The armed fault acts as a tripwire: if the call started a transaction, the start would fail
    // and the call could not return 0.
    DBfault::failNth(DBfault::Start, 1);  // no transaction is started either
    EXPECT_EQ(0, db.createBackupset(a, err, 1000, 0, nullptr));
    EXPECT_EQ(77u, a.backupSetId);
    // Only the seeded backup set 22 is there.
    EXPECT_EQ(1, count<APP_BackupSetName>("1 = 1"));
}

// The three levels are created in order because each call writes its new id into the record and
// the next one stores it as its parent. Without a CCP id the status, CCP id and CCP time stay 0;
// with CCP id 9 the row gets status bit 0x10000, id 9 and the call's time 1234.
TEST_F(AppIdCreate, ccp_stamping_of_every_level) {
    const struct {
        unsigned long ccpId;
        int status, ccp;
        long long ccpTime;
    } cases[] = {{0, 0, 0, 0}, {9, 0x10000, 9, 1234}};
    for (const auto& c : cases) {
        AppIdInfo a = record(3);
        // Only the subclient name changes between rounds. The instance and backup-set names
        // repeat, and createInstance still makes a second row with the same name.
        a.subclientName = "sc" + std::to_string(c.ccpId);
        std::string err;
        ASSERT_EQ(0, db.createInstance(a, err, 1234, c.ccpId, nullptr));
        ASSERT_EQ(0, db.createBackupset(a, err, 1234, c.ccpId, nullptr));
        ASSERT_EQ(0, db.createAppIdDefinition(a, err, 1234, c.ccpId, nullptr)) << err;

        APP_InstanceName inst(nullptr);
        inst.setWhere("id = %d", static_cast<int>(a.instanceId));
        // getOneRow returns 0 when it found a row, so a missing row stops the test before its data
        // is read.
        ASSERT_EQ(0, getOneRow(&inst, false, -1, 0));
        const auto& i = *inst.getDataPtr();
        EXPECT_EQ(std::string("newInst"), i.name);
        EXPECT_EQ(1234, i.refTime);
        EXPECT_EQ(1234, i.modified);
        EXPECT_EQ(c.status, i.status);
        EXPECT_EQ(c.ccp, i.ccpId);
        EXPECT_EQ(c.ccpTime, i.ccpTime);
        EXPECT_EQ(2, i.origOVId);

        APP_BackupSetName bs(nullptr);
        bs.setWhere("id = %d", static_cast<int>(a.backupSetId));
        ASSERT_EQ(0, getOneRow(&bs, false, -1, 0));
        EXPECT_EQ(c.status, bs.getDataPtr()->status);
        EXPECT_EQ(c.ccp, bs.getDataPtr()->ccpId);
        EXPECT_EQ(c.ccpTime, bs.getDataPtr()->ccpTime);
        EXPECT_EQ(2, bs.getDataPtr()->origOVId);

        APP_Application sc(nullptr);
        sc.setWhere("id = %d", static_cast<int>(a.subclientId));
        ASSERT_EQ(0, getOneRow(&sc, false, -1, 0));
        const auto& s = *sc.getDataPtr();
        // At the subclient level the two ids are the same number. The default archive groups must
        // show up both in the caller's record and in the row.
        EXPECT_EQ(a.appId, a.subclientId);
        EXPECT_EQ(KR_DEFAULT_ARCHIVE_GROUP, a.dataArchGrpId);
        EXPECT_EQ(KR_DEFAULT_ARCHIVE_GROUP, a.logArchGrpId);
        EXPECT_EQ(static_cast<int>(a.instanceId), s.instance);
        EXPECT_EQ(static_cast<int>(a.backupSetId), s.backupSet);
        EXPECT_EQ(5, s.clientId);
        EXPECT_EQ(33, s.appTypeId);
        EXPECT_EQ(static_cast<int>(KR_DEFAULT_ARCHIVE_GROUP), s.dataArchGrpID);
        EXPECT_EQ(static_cast<int>(KR_DEFAULT_ARCHIVE_GROUP), s.logArchGrpID);
        EXPECT_EQ(1234, s.refTime);
        EXPECT_EQ(1234, s.modified);
        EXPECT_EQ(c.status, s.subclientStatus);
        EXPECT_EQ(c.ccp, s.ccpId);
        EXPECT_EQ(c.ccpTime, s.ccpTime);
    }
}

// Names are compared only with live subclients of the backup set and without regard to case. A
// refusal has code 1000, and its message is the exception's prefix followed by the text put in
// err.
TEST_F(AppIdCreate, procedure_refusals_come_back_as_1000_with_its_text_and_the_ids_unchanged) {
    const struct {
        std::string name;
        bool refused;
    } cases[] = {
        {"taken", true},                     // a live subclient of the backup set has it
        {"TAKEN", true},                     // names compare without case
        {"was deleted", false},              // a deleted one does not block
        {std::string(257, 's'), true},       // longer than the column
        {std::string(256, 's'), false},
    };
    for (const auto& c : cases) {
        AppIdInfo a = record(5);
        a.subclientName = c.name;
        a.subclientId = a.appId = 0;
        // 99 is a marker: after a refusal it must still be there, which shows that the default
        // groups are filled in only on success.
        a.dataArchGrpId = a.logArchGrpId = 99;
        std::string err;
        // Kept as a statement of its own because the call fills err. Inside the comparison below,
        // err could be read before the call ran, as argument evaluation order is not fixed.
        std::string t = thrown([&] { db.createAppIdDefinition(a, err, 1000, 0, nullptr); });
        if (c.refused) {
            EXPECT_EQ("12293/1000/ApplicationId Create Exception:" + err, t) << c.name;
            EXPECT_FALSE(err.empty());
            EXPECT_EQ(0u, a.subclientId);
            EXPECT_EQ(0u, a.appId);
            EXPECT_EQ(99u, a.dataArchGrpId);
        } else {
            EXPECT_EQ("", t) << c.name << ": " << err;
            EXPECT_NE(0u, a.appId);
        }
    }
    // The two seeded rows plus the two accepted names, "was deleted" and the 256-character one.
    EXPECT_EQ(4, count<APP_Application>("1 = 1"));
}

class AppIdCreateBothPaths : public AppIdCreate, public ::testing::WithParamInterface<int> {
protected:
    // The switch is a static shared by every test of the process, so its value is saved here and
    // put back in TearDown. It is changed after the base SetUp, so seeding runs with the saved
    // value.
    void SetUp() override {
        AppIdCreate::SetUp();
        m_saved = DBtable::b_newDBBase;
        DBtable::b_newDBBase = GetParam();
    }
    void TearDown() override {
        // Restored before the base TearDown, so that the cleanup and later tests see the value
        // they started with.
        DBtable::b_newDBBase = m_saved;
        AppIdCreate::TearDown();
    }
    int m_saved = 1;
};

// An apostrophe pasted unescaped into SQL text would end the literal early, so the name must come
// back unchanged with either value of the switch. The row is looked up by id, which keeps quoting
// out of the check itself.
TEST_P(AppIdCreateBothPaths, a_subclient_name_with_an_apostrophe_is_stored_as_given) {
    AppIdInfo a = record(5);
    a.subclientName = "O'Neil's data";
    std::string err;
    ASSERT_EQ(0, db.createAppIdDefinition(a, err, 1000, 0, nullptr)) << err;
    APP_Application sc(nullptr);
    sc.setWhere("id = %d", static_cast<int>(a.subclientId));
    ASSERT_EQ(0, getOneRow(&sc, false, -1, 0));
    EXPECT_EQ(std::string("O'Neil's data"), sc.getDataPtr()->subclientName);
}

// Runs the test once with the switch at 0 and once at 1.
INSTANTIATE_TEST_SUITE_P(TypedAndTextInputs, AppIdCreateBothPaths, ::testing::Values(0, 1));

TEST_F(AppIdCreate, virtual_server_subclient_gets_its_quiesce_setting_on_the_callers_transaction) {
    auto quiesce = [&](uint64_t id) {
        APP_SubClientProp p(nullptr);
        p.setWhere("componentNameId = %d AND attrName = '%s' AND modified = 0", static_cast<int>(id),
                   VirtualServerSubclientConfiguration::kQuiesce);
        return getOneRow(&p, false, -1, 0) == 0 ? std::string(p.getDataPtr()->attrVal) : std::string("<none>");
    };
    AppIdInfo own = record(5);
    own.appTypeId = 106;
    std::string err;
    ASSERT_EQ(0, db.createAppIdDefinition(own, err, 1000, 0, nullptr));
    EXPECT_EQ("1", quiesce(own.subclientId));

    // Agent type 33 from record() serves as the counterexample: the setting belongs to type 106
    // only among the two tried here.
    AppIdInfo other = record(5);
    other.subclientName = "plain";
    ASSERT_EQ(0, db.createAppIdDefinition(other, err, 1000, 0, nullptr));
    EXPECT_EQ("<none>", quiesce(other.subclientId));

    AppIdInfo inTran = record(5);
    inTran.appTypeId = 106;
    inTran.subclientName = "in tran";
    {
        DBtran tran(true);
        ASSERT_EQ(0, db.createAppIdDefinition(inTran, err, 1000, 0, &tran));
        // The rollback must take away both the subclient and its setting. A setting written on
        // another transaction would survive and be found below.
        tran.rollbackTran();
    }
    EXPECT_EQ(0, count<APP_Application>("subclientName = 'in tran'"));
    EXPECT_EQ("<none>", quiesce(inTran.subclientId));

    AppIdInfo failing = record(5);
    failing.appTypeId = 106;
    failing.subclientName = "quiesce fails";
    DBfault::failNth(DBfault::Open, 2);  // the first open runs the procedure, the second reads the setting
    // The setting is secondary: when reading it fails, the create still returns 0 and the
    // subclient is committed without it.
    EXPECT_EQ(0, db.createAppIdDefinition(failing, err, 1000, 0, nullptr));
    EXPECT_EQ(1, count<APP_Application>("subclientName = 'quiesce fails'"));
    EXPECT_EQ("<none>", quiesce(failing.subclientId));
}

// Each round first creates a subclient in the caller's transaction, then makes a second create
// fail in it. If the failing call had committed or ended that transaction, the first subclient
// would outlive the rollback and the final count would be 1 instead of 0.
TEST_F(AppIdCreate, database_failures_are_thrown_and_never_commit_a_callers_transaction) {
    const struct {
        const char* what;
        DBfault::Op op;
        int level;
        int type;
    } cases[] = {
        {"instance insert", DBfault::Insert, 0, 12292},
        {"backup-set insert", DBfault::Insert, 1, 12291},
        {"subclient procedure", DBfault::Open, 2, 12293},
    };
    for (const auto& c : cases) {
        DBtran tran(true);
        AppIdInfo a = record(3);
        a.subclientName = std::string("made before ") + c.what;
        std::string err;
        ASSERT_EQ(0, db.createAppIdDefinition(a, err, 1000, 0, &tran));
        // A fresh record is needed because the successful create has already filled in ids and
        // groups.
        a = record(3);
        err = "before";
        DBfault::failNth(c.op, 1, 2000099, "injected create failure");
        std::string t = thrown([&] {
            if (c.level == 0) db.createInstance(a, err, 1000, 0, &tran);
            if (c.level == 1) db.createBackupset(a, err, 1000, 0, &tran);
            if (c.level == 2) db.createAppIdDefinition(a, err, 1000, 0, &tran);
        });
        // Disarms the fault before the rollback and the count, so neither can run into one that
        // was not used up.
        DBfault::reset();
        // The type has five digits, so its slash is at index 5 and the search from 6 finds the one
        // after the code, giving "12292/2000099/". If nothing was thrown, find gives npos, the
        // length wraps to 0 and the empty prefix fails the comparison.
        EXPECT_EQ(std::to_string(c.type) + "/2000099/", t.substr(0, t.find('/', 6) + 1)) << c.what;
        if (c.level == 2)
            EXPECT_EQ("before", err) << c.what << ": a failed read leaves err as it was";
        else
            EXPECT_EQ("injected create failure", err) << c.what;
        EXPECT_EQ(7u, a.instanceId) << c.what;
        EXPECT_EQ(22u, a.backupSetId) << c.what;
        EXPECT_TRUE(tran.isStarted()) << c.what;
        tran.rollbackTran();
        EXPECT_EQ(0, count<APP_Application>(("subclientName = 'made before " + std::string(c.what) + "'").c_str()))
            << c.what;
    }
}

// Without a caller's transaction the create methods start and commit their own. A failed start
// leaves the id as it was; a failed commit comes after the insert, so the record already holds a
// new id although its row is gone.
TEST_F(AppIdCreate, own_transaction_failures_are_thrown_with_the_guards_text) {
    const struct {
        const char* what;
        DBfault::Op op;
        int level;
        int type;
        bool idKept;
    } cases[] = {
        {"instance start", DBfault::Start, 0, 12292, false},
        {"backup-set start", DBfault::Start, 1, 12291, false},
        {"subclient start", DBfault::Start, 2, 12293, false},
        {"instance commit", DBfault::Commit, 0, 12292, true},
        {"backup-set commit", DBfault::Commit, 1, 12291, true},
        {"subclient commit", DBfault::Commit, 2, 12293, true},
    };
    for (const auto& c : cases) {
        AppIdInfo a = record(3);
        std::string err;
        DBfault::failNth(c.op, 1, 2000099, "refused");
        std::string t = thrown([&] {
            if (c.level == 0) db.createInstance(a, err, 1000, 0, nullptr);
            if (c.level == 1) db.createBackupset(a, err, 1000, 0, nullptr);
            if (c.level == 2) db.createAppIdDefinition(a, err, 1000, 0, nullptr);
        });
        DBfault::reset();
        EXPECT_EQ(std::to_string(c.type) + "/2000099/", t.substr(0, t.find('/', 6) + 1)) << c.what;
        EXPECT_NE(std::string::npos, err.find("refused")) << c.what;
        // The exception's message contains the whole text of err, so a caller can rely on either.
        EXPECT_NE(std::string::npos, t.find(err)) << c.what;
        uint64_t id = c.level == 0 ? a.instanceId : c.level == 1 ? a.backupSetId : a.subclientId;
        // The ids that record() starts with: instance 7, backup set 22 and no subclient.
        uint64_t before = c.level == 0 ? 7 : c.level == 1 ? 22 : 0;
        EXPECT_EQ(c.idKept, id != before) << c.what;
    }
    // Nothing of the failed commits stayed.
    EXPECT_EQ(1, count<APP_InstanceName>("1 = 1"));
    EXPECT_EQ(1, count<APP_BackupSetName>("1 = 1"));
    EXPECT_EQ(2, count<APP_Application>("1 = 1"));
}

// The types form a list and not a range: 18 and 20 are rejected although 17, 19 and 21 are
// accepted. The result is compared with exactly 1 and 0, and -106 shows that the sign counts.
TEST(IsIntegrated, the_integrated_agent_types) {
    for (int t : {106, 33, 34, 42, 43, 17, 19, 29, 21, 13}) EXPECT_EQ(1, isIntegrated(t)) << t;
    for (int t : {0, 1, 4, 18, 20, 1030, -106}) EXPECT_EQ(0, isIntegrated(t)) << t;
}

}  // namespace
