// The application library's stand-ins that registering SQL Server instances
// uses, on real tables: the global-parameter number read, the SQL Server
// instance and subclient settings (versioned like every setting), the
// application-id object, the hidden backup-set mark and the archive manager's
// requests.
#include "../support/ArchiveRequestRecorder.h"
#include "../support/TestDatabase.h"

#include "applib/ApplicationId.h"
#include "applib/ArchiveManagerHB.h"
#include "applib/KRGlobalParam.h"
#include "applib/KRSimDb.h"
#include "applib/MsSqlInstance.h"
#include "applib/MsSqlSubclient.h"
#include "db/layer/DBtran.h"

#include <climits>
#include <string>

namespace {

using krdb::DBfault;

class SqlServerStandIns : public TestDatabase {
protected:
    // Application 11 ties client 5, agent type 81, instance 7 and backup set 9 together. The
    // backup set starts with status 2 and the subclient with status 0, and the expected 0x12 and 8
    // further down depend on those starting values.
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_Client (id, name, status, releaseId) VALUES (5, 'c5', 0, 0)");
        sql("INSERT INTO APP_wLAType (type, name) VALUES (81, 'sql'), (33, 'fs')");
        sql("INSERT INTO APP_InstanceName (id, name) VALUES (7, 'inst')");
        sql("INSERT INTO APP_BackupSetName (id, name, status) VALUES (9, 'bs', 2)");
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, "
            "subclientStatus, dataArchGrpID, logArchGrpID) VALUES (11, 5, 81, 7, 9, 'sc', 0, 1, 1)");
    }
    // The argument is pasted after FROM, so it is a table name with an optional WHERE clause, not
    // a whole statement.
    long long count(const std::string& query) { return queryNumber("SELECT COUNT(*) FROM " + query); }
    // A record by names: Orvane 2, the client and agent type, the instance,
    // backup set "defaultBackupSet" and subclient "default".
    static AppIdInfo byNames(uint64_t client, uint64_t agentType, const std::string& instance) {
        // The instance, backup-set and subclient ids are not filled in, so createApplicationId has
        // to find or make those entities from their names.
        AppIdInfo info;
        info.orvaneId = 2;
        info.clientId = client;
        info.appTypeId = agentType;
        info.instanceName = instance;
        info.backupSetName = "defaultBackupSet";
        info.subclientName = "default";
        return info;
    }
};

TEST_F(SqlServerStandIns, global_parameter_read_as_a_number) {
    struct Case {
        const char* stored;  // null: no current row
        int rc;
        int value;  // 99 = left as it was
    };
    const Case cases[] = {
        {nullptr, KRGlobalParam::kAbsent, 99},
        {"6", 0, 6},
        {" -3\t", 0, -3},
        {"", KRGlobalParam::kNotANumber, 99},
        {"4x", KRGlobalParam::kNotANumber, 99},
        {"99999999999", KRGlobalParam::kNotANumber, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(absent)");
        // The table is emptied for each case, then given the retired row again. In the absent case
        // that row is the only one, so a read that ignored the modified column would return 12
        // instead of kAbsent.
        sql("DELETE FROM QVGlobalParam");
        // A retired row never counts.
        sql("INSERT INTO QVGlobalParam (name, value, created, modified) VALUES ('N''s', '12', 1, 5)");
        if (c.stored)
            sql(std::string("INSERT INTO QVGlobalParam (name, value, created, modified) VALUES ('N''s', '") +
                c.stored + "', 1, 0)");
        int value = 99;
        // The parameter name contains a quote, doubled in the SQL above but single here, so the
        // read must quote the name itself to find the row.
        EXPECT_EQ(c.rc, KRGlobalParam().get("N's", value, nullptr));
        EXPECT_EQ(c.value, value);
    }
    // The last case left a current row that is not a number, so an undisturbed read would answer
    // kNotANumber. Getting 2000055 shows that a failed open is passed on as its own code, with the
    // value left alone.
    DBfault::failNth(DBfault::Open, 1, 2000055);
    int value = 99;
    EXPECT_EQ(2000055, KRGlobalParam().get("N's", value, nullptr));
    EXPECT_EQ(99, value);
}

TEST_F(SqlServerStandIns, settings_are_versioned_and_an_unchanged_value_writes_nothing) {
    MsSqlInstance inst(7);
    EXPECT_EQ(0, inst.setSQLVersion("15.0", nullptr));
    EXPECT_EQ(0, inst.setSQLVersion("15.0", nullptr));
    EXPECT_EQ(1, count("APP_InstanceProp WHERE componentNameId = 7"));
    // A changed value keeps the old row as history: "15.0" stays with a non-zero modified time and
    // "16.0" becomes the one row with modified = 0, two rows in all.
    EXPECT_EQ(0, inst.setSQLVersion("16.0", nullptr));
    EXPECT_EQ(2, count("APP_InstanceProp WHERE componentNameId = 7"));
    EXPECT_EQ(std::vector<std::string>{"16.0 1"},
              queryRows("SELECT attrVal, attrType FROM APP_InstanceProp WHERE componentNameId = 7 AND modified = 0"));
    // The second column of the expected rows is the attribute type stored with the value: 1 for
    // the version text above, 2 for this flag and 7 for the transfer size below.
    EXPECT_EQ(0, inst.setEnableTLStaging(true, nullptr));
    EXPECT_EQ(std::vector<std::string>{"1 2"},
              queryRows("SELECT attrVal, attrType FROM APP_InstanceProp WHERE attrName = 'Enable Transaction Log "
                        "Staging'"));

    MsSqlSubclient sc(11);
    EXPECT_EQ(0, sc.lookup(nullptr));
    // 0x200000 is 2 * 1048576 = 2097152, and the property table holds it as decimal text.
    EXPECT_EQ(0, sc.SetTunable_MaxTransferSize(0x200000, nullptr));
    EXPECT_EQ(std::vector<std::string>{"2097152 7"},
              queryRows("SELECT attrVal, attrType FROM APP_SubClientProp WHERE componentNameId = 11"));
    // This changes the application row itself, not a property: subclientStatus goes from 0 to 8.
    // Subclient 12 has no row, so the same call there answers 100.
    EXPECT_EQ(0, sc.setDefaultSubclient(nullptr));
    EXPECT_EQ(8, queryNumber("SELECT subclientStatus FROM APP_Application WHERE id = 11"));
    EXPECT_EQ(100, MsSqlSubclient(12).setDefaultSubclient(nullptr));
    // Subclient 11 has no stream setting yet, so the write must insert a row, and the code of the
    // failed insert comes back to the caller.
    DBfault::failNth(DBfault::Insert, 1, 2000066);
    EXPECT_EQ(2000066, sc.setLogBkpStream(3, nullptr));
}

TEST_F(SqlServerStandIns, a_write_on_no_transaction_sees_the_threads_open_one) {
    // Two writes of the same setting inside one open transaction leave one
    // current row: the second write's read looks where the first one wrote.
    DBtran tran(true);
    MsSqlInstance inst(7);
    EXPECT_EQ(0, inst.setVDITimeout(300, nullptr));
    EXPECT_EQ(0, inst.setVDITimeout(300, nullptr));
    EXPECT_EQ(0, inst.setVDITimeout(200, nullptr));
    ASSERT_EQ(0, tran.commitTran());
    // The values 300, 300, 200 give two rows, the retired 300 and the current 200. If the second
    // write did not see the uncommitted 300, it would add a row of its own and these counts would
    // be off.
    EXPECT_EQ(1, count("APP_InstanceProp WHERE componentNameId = 7 AND modified = 0"));
    EXPECT_EQ(2, count("APP_InstanceProp WHERE componentNameId = 7"));
}

TEST_F(SqlServerStandIns, application_id_created_reached_and_given_archive_groups) {
    sql("INSERT INTO APP_WLAName (clientId, appTypeId, status, ccpId) VALUES (5, 81, 0, 0), (5, 33, 0, 0)");
    ApplicationId appId;
    EXPECT_EQ(nullptr, appId.getInstance(nullptr)) << "nothing before creation";
    struct Case {
        uint64_t agentType;
        bool sqlServerClasses;
    };
    // One ApplicationId object serves both passes. Setting a new record must drop the objects made
    // for the previous one, or the pass for type 33 would still find the SQL Server instance of
    // type 81.
    for (const Case& c : {Case{81, true}, Case{33, false}}) {
        appId.setAppIdInfo(byNames(5, c.agentType, "I" + std::to_string(c.agentType)));
        ASSERT_EQ(0, appId.createApplicationId(nullptr)) << appId.getErrorString();
        const AppIdInfo& made = appId.getAppIdInfo();
        EXPECT_GT(made.instanceId, 0u);
        // The subclient id and the application id are the same number, the id of the
        // APP_Application row.
        EXPECT_EQ(made.appId, made.subclientId);
        // dynamic_cast of a null pointer gives null, so for type 33 this accepts either no
        // instance object or one of another class.
        EXPECT_EQ(c.sqlServerClasses, dynamic_cast<MsSqlInstance*>(appId.getInstance(nullptr)) != nullptr);
        EXPECT_EQ(c.sqlServerClasses, dynamic_cast<MsSqlSubclient*>(appId.getSubclient(nullptr)) != nullptr);
        EXPECT_EQ(made.subclientId, appId.getSubclient(nullptr)->getSubclientId());
        EXPECT_EQ(0, appId.updateArchiveGroups(4, 6, nullptr, nullptr));
        EXPECT_EQ(std::vector<std::string>{"4 6"},
                  queryRows("SELECT dataArchGrpID, logArchGrpID FROM APP_Application WHERE id = " +
                            std::to_string(made.appId)));
    }
    // Nothing missing: the existing record, not a failure.
    appId.setAppIdInfo(byNames(5, 81, "I81"));
    ASSERT_EQ(0, appId.createApplicationId(nullptr)) << appId.getErrorString();
    EXPECT_EQ(1, count("APP_InstanceName WHERE name = 'I81'"));
    EXPECT_EQ(static_cast<long long>(appId.getAppIdInfo().instanceId),
              queryNumber("SELECT id FROM APP_InstanceName WHERE name = 'I81'"));
    EXPECT_EQ(static_cast<long long>(appId.getAppIdInfo().appId),
              queryNumber("SELECT A.id FROM APP_Application A JOIN APP_InstanceName I ON I.id = A.instance "
                          "WHERE I.name = 'I81'"));

    appId.setAppIdInfo(byNames(77, 81, "x"));  // no such client
    EXPECT_NE(0, appId.createApplicationId(nullptr));
    EXPECT_FALSE(appId.getErrorString().empty());
    // After the failed creation no subclient object is handed out, not even the one belonging to
    // the record that was set before.
    EXPECT_EQ(nullptr, appId.getSubclient(nullptr));
}

TEST_F(SqlServerStandIns, hidden_backup_set_mark_keeps_the_other_bits) {
    ApplicationId appId;
    AppIdInfo info;
    info.backupSetId = 9;
    appId.setAppIdInfo(info);
    ApplicationId* p = &appId;
    // The mark is or-ed into the status: 2 | 0x10 = 0x12. Writing 0x10 alone would lose the bit
    // that was already there.
    EXPECT_EQ(0, KRSimDb().setHiddenBackupset(p, nullptr));
    EXPECT_EQ(0x12, queryNumber("SELECT status FROM APP_BackupSetName WHERE id = 9"));
    info.backupSetId = 10;
    appId.setAppIdInfo(info);
    // A backup set without a row and a null application id both answer 100, and neither is treated
    // as a database error.
    EXPECT_EQ(100, KRSimDb().setHiddenBackupset(p, nullptr));
    ApplicationId* none = nullptr;
    EXPECT_EQ(100, KRSimDb().setHiddenBackupset(none, nullptr));
}

TEST_F(SqlServerStandIns, archive_manager_hands_each_request_to_the_observer_installed) {
    CreateArchConfigArgs_t args;
    EXPECT_EQ(-1, args.fourth);
    // The id is 2^32 + 1, so a path that narrowed it to 32 bits would record 1.
    args.subclientId = 0x100000001ULL;
    CreateArchConfigRet_t ret;
    ArchiveManagerHB manager(nullptr);
    EXPECT_EQ(0, manager.createArchConfig(&args, &ret)) << "with no observer the request is answered";
    {
        ArchiveRequestRecorder recorder;
        EXPECT_EQ(0, manager.createArchConfig(&args, &ret));
        // Null arguments are answered with 0 but not passed on, so together with the request made
        // before the recorder existed they leave exactly one recorded request.
        EXPECT_EQ(0, manager.createArchConfig(nullptr, &ret));
        const auto recorded = recorder.requests();
        ASSERT_EQ(1u, recorded.size());
        EXPECT_EQ(0x100000001ULL, recorded[0].subclientId);
    }
    ArchiveRequestRecorder later;
    EXPECT_TRUE(later.requests().empty()) << "a request is heard only by the observer installed at the time";
}

}  // namespace
