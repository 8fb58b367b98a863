// The defaults a resolution gives the entities it created, read back row by
// row from a real database: default backup set and subclient, the
// system-state parameter, stream counts, pre-created subclients, the
// release-based settings and the pruning procedure; the pseudo-client test;
// and the rename, reinstatement and backup-set stamp of deleted subclients.
#include "../../support/TestDatabase.h"

#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_BackupSetName.h"
#include "Db/Tbl/APP_SubClientProp.h"
#include "applib/Subclient.h"
#include "db/layer/DBtran.h"
#include "entities/appids/AppIdInterfaceDB.h"
#include "entities/appids/DBException.h"

#include <ctime>
#include <functional>
#include <string>

namespace {

// Checks what createApplicationId adds to the entities it creates, and how deleted subclients are
// renamed, brought back and stamped. Most tests first set facts on client 5 or a global parameter,
// then let createChain() build a new instance, backup set and subclient, since the defaults are
// given at creation. The results are read back with setting() and status(). The tests for deleted
// subclients use the same seeded rows but call the individual methods on ids they choose.
class AppIdDefaults : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_Client (id, name, status, releaseId) VALUES (5, 'c5', 0, 0)");
        sql("INSERT INTO APP_wLAType (type, name) VALUES (1, 'fs'), (106, 'vs'), (1030, 'ibmi'), (620, 'db')");
        sql("INSERT INTO APP_WLAName (clientId, appTypeId, status, ccpId) VALUES (5, 1, 0, 0), (5, 106, 0, 0), "
            "(5, 1030, 0, 0), (5, 620, 0, 0)");
        sql("INSERT INTO APP_InstanceName (id, name) VALUES (9, 'inst9')");
        sql("INSERT INTO APP_BackupSetName (id, name, status, modified) VALUES (22, 'bs22', 0, 5), "
            "(30, 'other', 0, 5)");
        // Ties instance 9 and backup set 22 to agent type 1030, while backup set 30 stays unused
        // by it. The later tests also use this row as an ordinary live subclient.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, "
            "subclientStatus) VALUES (120, 5, 1030, 9, 22, 'lib', 0)");
    }

    // A new instance, backup set and subclient of the agent type.
    AppIdInfo createChain(uint64_t type, const std::string& inst) {
        // The three ids are left unset so that every level is created from its name. Callers pass
        // a new instance name for each chain.
        AppIdInfo a;
        a.orvaneId = 2;
        a.clientId = 5;
        a.appTypeId = type;
        a.instanceName = inst;
        a.backupSetName = "bs";
        a.subclientName = "sc";
        std::string err;
        // EXPECT and not ASSERT, because gtest's fatal assertions cannot be used in a function
        // that returns a value. After a failure the test goes on with an incomplete record.
        EXPECT_EQ(0u, db.createApplicationId(a, err, nullptr, nullptr)) << err;
        return a;
    }

    std::string setting(uint64_t subclientId, const char* name) {
        APP_SubClientProp p(nullptr);
        // modified = 0 marks the current row; replaced values keep a non-zero time. An absent
        // setting and an empty value both come back as "", so "" in the tables below means that no
        // value was given.
        p.setWhere("componentNameId = %d AND attrName = '%s' AND modified = 0", static_cast<int>(subclientId), name);
        return getOneRow(&p, false, -1, 0) == 0 ? std::string(p.getDataPtr()->attrVal) : std::string();
    }
    long long status(uint64_t subclientId) {
        return queryNumber("SELECT subclientStatus FROM APP_Application WHERE id = " + std::to_string(subclientId));
    }
    // Written with modified = 0, so the property counts as current. The values are pasted into the
    // SQL text and must not contain quotes.
    void clientProp(const char* name, const char* value) {
        sql(std::string("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) "
                        "VALUES (5, '") + name + "', 2, '" + value + "', 1, 0)");
    }

    AppIdInterfaceDB db;
};

// Only the value "false" turns the full-only setting on. An absent or empty parameter behaves like
// "true" and gives "0".
TEST_F(AppIdDefaults, a_new_chain_gets_the_default_flags_and_the_system_state_setting) {
    const struct {
        const char* param;  // null: absent
        const char* onFullOnly;
    } cases[] = {{nullptr, "0"}, {"false", "1"}, {"true", "0"}, {"", "0"}};
    int round = 0;
    for (const auto& c : cases) {
        // Removes the previous round's row, so that the absent case is really absent and the
        // others find one value.
        sql("DELETE FROM QVGlobalParam WHERE name = 'DefaultTosystemstateWitheveryBackup'");
        if (c.param)
            sql(std::string("INSERT INTO QVGlobalParam (name, value, created, modified) VALUES "
                            "('DefaultTosystemstateWitheveryBackup', '") + c.param + "', 1, 0)");
        AppIdInfo a = createChain(1, "inst" + std::to_string(round++));
        // Masked with 8 because only the default flag matters here; other status bits may be set
        // as well.
        EXPECT_EQ(8, queryNumber("SELECT status & 8 FROM APP_BackupSetName WHERE id = " +
                                 std::to_string(a.backupSetId)));
        EXPECT_EQ(8, status(a.subclientId) & 8);
        EXPECT_EQ(c.onFullOnly, setting(a.subclientId, Subclient::kSystemStateOnFullOnly))
            << (c.param ? c.param : "(absent)");
        EXPECT_EQ("1", setting(a.subclientId, "Pruning Option"));  // the pruning procedure ran
    }
}

// The stream count is written twice. The second write makes 5 current and leaves the 20 as a
// history row with a non-zero modified time, so the order of the two writes is visible.
TEST_F(AppIdDefaults, agent_type_106_gets_20_streams_then_5) {
    AppIdInfo a = createChain(106, "vsInst");
    EXPECT_EQ("5", setting(a.subclientId, Subclient::kStreams));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_SubClientProp WHERE componentNameId = " +
                             std::to_string(a.subclientId) + " AND attrName = 'sys:nStreams' AND attrVal = '20' "
                             "AND modified <> 0"));
    EXPECT_EQ("", setting(a.subclientId, "Pruning Option"));  // not a pruning type
}

// For the two starred names bit 0x20 takes the place of the default bit 8; an ordinary name keeps
// 8. The mask 0x28 looks at both bits together, so a subclient carrying both would fail.
TEST_F(AppIdDefaults, a_precreated_name_of_agent_type_1030_loses_the_default_flag) {
    const struct {
        const char* name;
        long long bits;  // default 8, pre-created 0x20
    } cases[] = {{"*ALLUSR", 0x20}, {"*HST log", 0x20}, {"plain", 8}};
    // Each round needs a backup set the agent does not use yet, because the round before has put a
    // subclient into its own. Ids 30, 31 and 32 serve the three cases.
    sql("INSERT INTO APP_BackupSetName (id, name, status, modified) VALUES (31, 'other', 0, 5), (32, 'other', 0, 5)");
    int otherId = 30;
    for (const auto& c : cases) {
        AppIdInfo a;
        a.orvaneId = 2;
        a.clientId = 5;
        a.appTypeId = 1030;
        a.instanceId = 9;
        a.backupSetId = otherId++;  // not one of the agent's: the backup-set step runs (and inserts nothing)
        a.backupSetName = "other";
        a.subclientName = c.name;
        std::string err;
        ASSERT_EQ(0u, db.createApplicationId(a, err, nullptr, nullptr)) << c.name << ": " << err;
        EXPECT_EQ(c.bits, status(a.subclientId) & 0x28) << c.name;
        EXPECT_EQ("", setting(a.subclientId, Subclient::kEncryption)) << c.name;
    }
    // Backup sets 22, 30, 31 and 32: the seeded ones and no more.
    EXPECT_EQ(4, queryNumber("SELECT COUNT(*) FROM APP_BackupSetName"));
}

// Single instancing is given when no previous release is recorded or when it is 12, but not for 13
// or 20. Redundancy appears in both cases with release 16. The ACL setting and 730 days appear
// only in the case with client status 0x1000; the other release 16 case gets 0 days. Encryption
// and read buffer size are the same throughout.
TEST_F(AppIdDefaults, release_based_and_archiving_settings) {
    const struct {
        const char* previousRelease;  // null: none recorded
        int clientStatus;
        int release;
        const char* singleInstancing;
        const char* redundancy;
        const char* acl;
        const char* days;
    } cases[] = {
        {nullptr, 0, 0, "1", "", "", ""},
        {"13", 0, 0, "", "", "", ""},
        {"12", 0, 16, "1", "1", "", "0"},
        {"20", 0x1000, 16, "", "1", "1", "730"},
    };
    int round = 0;
    for (const auto& c : cases) {
        // Clears the previous release left by the round before; the first case needs none at all.
        sql("DELETE FROM APP_ClientProp");
        if (c.previousRelease) clientProp("Previous Release Id", c.previousRelease);
        sql("UPDATE APP_Client SET status = " + std::to_string(c.clientStatus) +
            ", releaseId = " + std::to_string(c.release) + " WHERE id = 5");
        AppIdInfo a = createChain(1, "rel" + std::to_string(round++));
        // round has already been incremented by createChain's argument, so a failure in the first
        // case prints 1.
        EXPECT_EQ(c.singleInstancing, setting(a.subclientId, Subclient::kSingleInstancing)) << round;
        EXPECT_EQ("2", setting(a.subclientId, Subclient::kEncryption)) << round;
        EXPECT_EQ("512", setting(a.subclientId, Subclient::kReadBufferSizeKB)) << round;
        EXPECT_EQ(c.redundancy, setting(a.subclientId, Subclient::kRedundancy)) << round;
        EXPECT_EQ(c.acl, setting(a.subclientId, Subclient::kACLCollection)) << round;
        EXPECT_EQ(c.days, setting(a.subclientId, Subclient::kDaysPastExpiry)) << round;
        // Turbo is expected exactly where the ACL setting is, so the two share a column.
        EXPECT_EQ(c.acl, setting(a.subclientId, Subclient::kTurbo)) << round;
    }
}

// All the client facts are in place before either chain is created, and both chains belong to the
// same client. The difference between them therefore comes from the agent type: type 78 is hidden
// with bit 0x10, while type 1 stays visible and gets 0 streams.
TEST_F(AppIdDefaults, client_facts_hide_or_stop_the_streams) {
    sql("INSERT INTO APP_wLAType (type, name) VALUES (78, 'sp')");
    sql("INSERT INTO APP_WLAName (clientId, appTypeId, status, ccpId) VALUES (5, 78, 0, 0)");
    clientProp("SharePoint Farm Client", "1");
    clientProp("IndexingV2", "1");
    sql("UPDATE APP_Client SET status = 128 WHERE id = 5");
    AppIdInfo farm = createChain(78, "farm");
    EXPECT_EQ(0x10, status(farm.subclientId) & 0x10);  // hidden
    AppIdInfo fs = createChain(1, "fs");
    EXPECT_EQ(0, status(fs.subclientId) & 0x10);
    EXPECT_EQ("0", setting(fs.subclientId, Subclient::kStreams));
    EXPECT_EQ("1", setting(fs.subclientId, Subclient::kMultipleStreamsWithinDrive));
    EXPECT_EQ("1", setting(fs.subclientId, Subclient::kTrueUpForFS));
}

TEST_F(AppIdDefaults, a_failing_pruning_procedure_is_only_logged) {
    // Replaces the procedure with one that reads a table that does not exist, so running it fails.
    // createChain still expects 0, and the default flag set during the same creation must remain.
    procedure("SetSubclientPruneProperty", "@text varchar(max), @option int, @subclientId int",
              "SET NOCOUNT ON\nSELECT x FROM no_such_table\nSET NOCOUNT OFF");
    AppIdInfo a = createChain(1, "pr");
    EXPECT_NE(0u, a.subclientId);
    EXPECT_EQ("", setting(a.subclientId, "Pruning Option"));
    EXPECT_EQ(8, status(a.subclientId) & 8);
}

// The answer depends on the client and agent type together. Client 7 has both properties and a
// live agent 106, so it is pseudo for types 137, 106 and 1, yet not for 38, which looks at the
// operating system. Clients 8 and 9 qualify by status bit alone.
TEST_F(AppIdDefaults, pseudo_clients_by_status_bit_and_agent_type) {
    sql("INSERT INTO APP_Client (id, name, status, simOperatingSystemId) VALUES (6, 'c6', 0, 38), "
        "(7, 'c7', 0, 0), (8, 'c8', 64, 0), (9, 'c9', 268435456, 0), (10, 'c10', 4096, 0)");
    // Status 2 marks client 10's agent as deleted, the counterpart to client 7's live one.
    sql("INSERT INTO APP_WLAName (clientId, appTypeId, status) VALUES (7, 106, 0), (10, 106, 2)");
    sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
        "(7, 'Exchange Quorrel Client', 2, '1', 1, 0), (7, 'Active Physical Node', 2, 'n1', 1, 0)");
    const struct {
        uint64_t client, type;
        bool pseudo;
    } cases[] = {
        {8, 1, true},     {9, 1, true},     {10, 1, false},   // status bits 0x40, 0x10000000; 0x1000 is not one
        {6, 38, true},    {7, 38, false},                     // operating system 38
        {7, 137, true},   {6, 137, false},                    // quorum client
        {7, 106, true},   {10, 106, false}, {6, 106, false},  // a live agent 106 (a deleted one is not)
        {7, 1, true},     {6, 1, false},                      // virtual client
        {99, 1, false},                                       // no such client
    };
    for (const auto& c : cases) {
        AppIdInfo a;
        a.clientId = c.client;
        a.appTypeId = c.type;
        EXPECT_EQ(c.pseudo, db.isPseudoClient(a, nullptr)) << c.client << "/" << c.type;
    }
}

// ---- deleted subclients

class DeletedSubclients : public AppIdDefaults {
protected:
    // Gives type and code only, for example "12298/100"; the message is not compared in these
    // tests.
    static std::string thrown(const std::function<void()>& f) {
        try {
            f();
        } catch (Exception& e) {
            return std::to_string(e.getType()) + "/" + std::to_string(e.getErrorCode());
        }
        return "";
    }
    // Both ids are set to the same subclient, and the backup set is the seeded 22. The name is
    // needed only by the undelete, which stores it.
    static AppIdInfo row(uint64_t id, const std::string& name = "") {
        AppIdInfo a;
        a.appId = a.subclientId = id;
        a.backupSetId = 22;
        a.subclientName = name;
        return a;
    }
    std::string name(uint64_t id) {
        APP_Application t(nullptr);
        t.setWhere("id = %d", static_cast<int>(id));
        // "?" stands for a missing row, so a lost subclient cannot pass for one with an empty
        // name.
        return getOneRow(&t, false, -1, 0) == 0 ? std::string(t.getDataPtr()->subclientName) : std::string("?");
    }
};

// The time is appended to the name stored in the row: the record passed in has no name, yet the
// result is "data_17". A second rename builds on that and gives "data_17_1800000000". An unknown
// id throws with code 100.
TEST_F(DeletedSubclients, rename_appends_the_time_each_time) {
    sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, subclientStatus) "
        "VALUES (130, 5, 1, 9, 22, 'data', 4)");
    AppIdInfo a = row(130);
    std::string err;
    EXPECT_EQ(0, db.renameSubclient(a, err, 17, nullptr));
    EXPECT_EQ("data_17", name(130));
    EXPECT_EQ(0, db.renameSubclient(a, err, 1800000000, nullptr));
    EXPECT_EQ("data_17_1800000000", name(130));
    AppIdInfo missing = row(999);
    EXPECT_EQ("12298/100", thrown([&] { db.renameSubclient(missing, err, 18, nullptr); }));
}

TEST_F(DeletedSubclients, undelete_clears_only_the_deleted_bit_and_refuses_a_long_name) {
    // Status 6 is the deleted bit 4 plus bit 2, so a correct undelete leaves 2.
    sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, subclientStatus, "
        "modified) VALUES (131, 5, 620, 9, 22, 'old', 6, 3)");
    std::string err;
    AppIdInfo tooLong = row(131, std::string(257, 'x'));
    // The 257-character name is refused before anything is written: status and old name are
    // unchanged afterwards. At 256 characters the call succeeds, stores the record's name and sets
    // modified to the passed time 50.
    EXPECT_EQ("12293/1000", thrown([&] { db.unDeleteSubClient(tooLong, err, 50, nullptr); }));
    EXPECT_EQ(6, status(131));
    EXPECT_EQ("old", name(131));

    AppIdInfo fits = row(131, std::string(256, 'y'));
    EXPECT_EQ(0, db.unDeleteSubClient(fits, err, 50, nullptr));
    EXPECT_EQ(2, status(131));
    EXPECT_EQ(std::string(256, 'y'), name(131));
    EXPECT_EQ(50, queryNumber("SELECT modified FROM APP_Application WHERE id = 131"));

    AppIdInfo missing = row(999, "n");
    // An unknown id has its own exception type, 12294, unlike the 12293 of a refused name.
    EXPECT_EQ("12294/100", thrown([&] { db.unDeleteSubClient(missing, err, 50, nullptr); }));
}

// The time argument 7 is not what gets stored. Had it been, modified would be far below the clock
// value taken just before the call. The comparison is "at least" because both can fall in the same
// second.
TEST_F(DeletedSubclients, the_backup_set_stamp_is_the_clock_of_the_call) {
    AppIdInfo a = row(120);
    std::string err;
    const long long before = static_cast<long long>(std::time(nullptr));
    EXPECT_EQ(0, db.markBsetModified(a, err, 7, nullptr));
    EXPECT_GE(queryNumber("SELECT modified FROM APP_BackupSetName WHERE id = 22"), before);
    AppIdInfo missing = row(120);
    missing.backupSetId = 999;
    EXPECT_EQ("12293/100", thrown([&] { db.markBsetModified(missing, err, 7, nullptr); }));
}

TEST_F(DeletedSubclients, reinstall_and_backup_set_undelete_change_nothing) {
    // Gives the backup set the deleted-looking status 2, so that an undelete that did something
    // would show. modified keeps its seeded 5.
    sql("UPDATE APP_BackupSetName SET status = 2 WHERE id = 22");
    // Tried with an empty record and with one naming existing rows: both calls return 0 and leave
    // err alone, so success here does not mean that anything was restored.
    for (AppIdInfo a : {AppIdInfo(), row(120)}) {
        std::string err = "kept";
        EXPECT_EQ(0, db.reinstallSubclient(a, err, nullptr));
        EXPECT_EQ(0, db.undeleteBackupSet(a, err, nullptr));
        EXPECT_EQ("kept", err);
    }
    EXPECT_EQ(2, queryNumber("SELECT status FROM APP_BackupSetName WHERE id = 22"));
    EXPECT_EQ(5, queryNumber("SELECT modified FROM APP_BackupSetName WHERE id = 22"));
    EXPECT_EQ(0, status(120));
}

}  // namespace
