// Resolving application ids the way a host does, on a seeded entity tree:
// by number and by names, get against create, deleted subclients reinstated
// or moved aside, the undo of a partial creation (with a caller's
// transaction, where the undo alone decides what is left), failures after
// the creation, and the defaults the new entities receive.
#include "../../support/TestDatabase.h"

#include "Db/Tbl/APP_Application.h"
#include "Db/Tbl/APP_BackupSetName.h"
#include "Db/Tbl/APP_BackupSetProp.h"
#include "Db/Tbl/APP_InstanceName.h"
#include "Db/Tbl/APP_ScFilterFile.h"
#include "Db/Tbl/APP_SubClientProp.h"
#include "foundation/AppConstants.h"
#include "applib/Subclient.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "event/EvLog.h"
#include "entities/appids/AppIdInterfaceDB.h"
#include "entities/appids/DBException.h"

#include <cctype>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

using krdb::DBfault;

// Records what the resolution told it; answers with `answer`.
class RecordingCallBack : public AppIdCallBack {
public:
    // An answer of 0 lets the creation go on. A non-zero answer comes back as the result of
    // createApplicationId, as the tests with 4711 show.
    explicit RecordingCallBack(int answer = 0) : m_answer(answer) {}
    // Notes the level and whether a transaction came along. The pointer itself is not kept, since
    // the transaction may be gone by the time the test looks.
    int appIdResolvedCallback(int, std::string, DBtran* tran, unsigned long createLevel) override {
        levels.push_back(createLevel);
        sawTran = tran != nullptr;
        return m_answer;
    }
    // One entry per call, in call order. Comparing with {5} therefore checks the level and that
    // the host was told exactly once, and an empty vector means it was never told.
    std::vector<unsigned long> levels;
    bool sawTran = false;

private:
    int m_answer;
};

// Client 5. Agent type 1: instance 7 / backup set 20 with subclients 100
// 'live', 101 'gone' (deleted, with a property and content) and 102
// 'uninst' (uninstalled). Agent type 620: instance 8 / backup set 21 with
// 110 'gone620' (deleted, with a property and content). Agent type 1030:
// instance 9 / backup set 22 with 120 'lib'; backup set 30 'unrelated' is
// used by nobody and has a property. Agent type 33 is a CCP (ccpId 44).
class AppIdResolve : public TestDatabase {
protected:
    // The tests count whole tables against these seeds: 5 subclients, 4 instances and 4 backup
    // sets. A row added to one of those tables here changes the expected totals in nearly every
    // test below.
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_Client (id, name, status, releaseId) VALUES (5, 'c5', 0, 0)");
        sql("INSERT INTO APP_wLAType (type, name) VALUES (1, 'fs'), (33, 'winfs'), (106, 'vs'), (620, 'db'), "
            "(1030, 'ibmi'), (13, 'x')");
        // Agent type 33 carries status bit 65536 along with ccpId 44. The test of the new chain
        // expects both on the entities created below it.
        sql("INSERT INTO APP_WLAName (clientId, appTypeId, status, ccpId) VALUES (5, 1, 0, 0), (5, 33, 65536, 44), "
            "(5, 620, 0, 0), (5, 1030, 0, 0), (5, 106, 0, 0)");
        // Instance 1 is the row that the default-instance test expects to be used. It must be
        // here, because that test also checks that no instance is added.
        sql("INSERT INTO APP_InstanceName (id, name) VALUES (1, 'default'), (7, 'inst7'), (8, 'inst8'), (9, 'inst9')");
        // The modified time 5 lies far in the past, so a later check for a value at or above the
        // current time proves that the backup set was stamped.
        sql("INSERT INTO APP_BackupSetName (id, name, status, modified) VALUES (20, 'bs20', 0, 5), "
            "(21, 'bs21', 0, 5), (22, 'bs22', 0, 5), (30, 'unrelated', 0, 5)");
        sql("INSERT INTO APP_BackupSetProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
            "(30, 'p', 7, '1', 1, 0)");
        // Status 4 marks a deleted subclient and 2 an uninstalled one. Subclient 100 has two
        // different archive groups, 3 and 4, so a resolution that mixed them up would show.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, "
            "subclientStatus, dataArchGrpID, logArchGrpID) VALUES (100, 5, 1, 7, 20, 'live', 0, 3, 4), "
            "(101, 5, 1, 7, 20, 'gone', 4, 1, 1), (102, 5, 1, 7, 20, 'uninst', 2, 1, 1), "
            "(110, 5, 620, 8, 21, 'gone620', 4, 1, 1), (120, 5, 1030, 9, 22, 'lib', 0, 1, 1)");
        // The deleted subclients own a property and a content row so that tests can see whether
        // reinstating, renaming or undoing loses them.
        sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES "
            "(101, 'p', 7, '1', 1, 0), (110, 'p', 7, '1', 1, 0)");
        sql("INSERT INTO APP_ScFilterFile (componentNameId, type, fileName, created, modified) VALUES "
            "(101, 1, '/x', 1, 0), (110, 1, '/y', 1, 0)");
    }

    // Names the seeded client 5 and leaves the ids at their initial values. Tests that resolve by
    // id set those fields afterwards.
    static AppIdInfo byNames(uint64_t type, const std::string& inst, const std::string& bs, const std::string& sc) {
        AppIdInfo a;
        a.orvaneId = 2;
        a.clientId = 5;
        a.appTypeId = type;
        a.instanceName = inst;
        a.backupSetName = bs;
        a.subclientName = sc;
        return a;
    }

    // Rows matching `where` in table X, read on tran (null: committed data).
    template <class X>
    int count(const std::string& where, DBtran* tran = nullptr) {
        X t(tran);
        // The condition goes in as an argument, not as the format itself, because some conditions
        // contain a percent sign, such as the LIKE pattern for the renamed subclient.
        t.setWhere("%s", where.c_str());
        int code = 0;
        return t.getRowsInTable(&code, true);
    }
    int apps(const std::string& where, DBtran* tran = nullptr) { return count<APP_Application>(where, tran); }

    // The current value of a subclient setting ("" when it has none).
    std::string setting(uint64_t subclientId, const char* name) {
        APP_SubClientProp p(nullptr);
        // The condition modified = 0 picks the current version of the setting and skips retired
        // ones. The id is narrowed to int because that is what %d reads.
        p.setWhere("componentNameId = %d AND attrName = '%s' AND modified = 0", static_cast<int>(subclientId), name);
        return getOneRow(&p, false, -1, 0) == 0 ? std::string(p.getDataPtr()->attrVal) : std::string();
    }

    AppIdInterfaceDB db;
};

TEST_F(AppIdResolve, by_number_fills_every_id_and_sets_the_orvane_to_2) {
    AppIdInfo a;
    // Starts at 9, unlike the expected 2, so the check below proves that the resolution overwrites
    // the field and does not just leave it alone.
    a.orvaneId = 9;
    a.appId = 100;
    std::string err;
    ASSERT_EQ(0u, db.getApplicationId(a, err, nullptr)) << err;
    EXPECT_EQ(2u, a.orvaneId);
    EXPECT_EQ(5u, a.clientId);
    EXPECT_EQ(1u, a.appTypeId);
    EXPECT_EQ(7u, a.instanceId);
    EXPECT_EQ(20u, a.backupSetId);
    EXPECT_EQ(100u, a.subclientId);
    EXPECT_EQ(3u, a.dataArchGrpId);
    EXPECT_EQ(4u, a.logArchGrpId);
}

// All three ids exist, but not together: subclient 110 belongs to instance 8 and backup set 21,
// while the record asks for 7 and 20. Even the creating call must answer 100 here, without telling
// the host.
TEST_F(AppIdResolve, ids_of_different_rows_are_not_found_and_nothing_is_created) {
    AppIdInfo a = byNames(1, "", "", "");
    a.instanceId = 7;
    a.backupSetId = 20;
    a.subclientId = 110;  // a subclient of another backup set
    std::string err;
    RecordingCallBack cb;
    EXPECT_EQ(100u, db.createApplicationId(a, err, &cb, nullptr));
    // A find result of 0 means the text starts with this prefix. The size check after it makes
    // sure that a reason follows the prefix.
    EXPECT_EQ(0u, err.find("ApplicationId Fetch Exception:")) << err;
    EXPECT_GT(err.size(), std::string("ApplicationId Fetch Exception:").size());
    EXPECT_TRUE(cb.levels.empty());
    EXPECT_EQ(5, apps("1 = 1"));
}

// A refusal says which argument it refused, in the error text and in a
// level-5 trace (an unknown mode has no argument to name).
TEST_F(AppIdResolve, bad_arguments_are_refused_before_any_lookup) {
    // The first row has no subclient name and no ids, so no mode fits and the plain message is
    // expected. In the others one argument at a time is wrong: Orvane 3, client 6 or agent type
    // 999.
    const struct {
        uint64_t orvane, client, type;
        std::string sc;
        std::string refused;
    } cases[] = {{2, 5, 1, "", ""},
                 {3, 5, 1, "x", "Orvane id [3] names no Orvane"},
                 {2, 6, 1, "x", "client id [6] names no client"},
                 {2, 5, 999, "x", "agent type [999] has no APP_wLAType row"}};
    const std::string bad = "Bad Arguments used for constructing ApplicationId object.";
    for (const auto& c : cases) {
        AppIdInfo a = byNames(c.type, "inst7", "bs20", c.sc);
        a.orvaneId = c.orvane;
        a.clientId = c.client;
        std::string err;
        // Captures up to level 5, where the refusal is traced. A new capture per case keeps the
        // text of one refusal from satisfying the check of the next.
        platform::EvLogCapture log(5);
        EXPECT_EQ(0x10002u, db.createApplicationId(a, err, nullptr, nullptr)) << c.orvane << c.client << c.type;
        // For Orvane 3 the expected text is the plain message followed by " Refused: Orvane id [3]
        // names no Orvane." with the closing full stop added here.
        EXPECT_EQ(c.refused.empty() ? bad : bad + " Refused: " + c.refused + ".", err);
        if (!c.refused.empty()) {
            EXPECT_TRUE(log.contains("Refused: " + c.refused)) << c.refused;
        }
    }
    EXPECT_EQ(5, apps("1 = 1"));
}

// Ids are stored in 32 bits: an id above that range is refused in every
// mode before any lookup, so none can resolve to the entity its low bits
// name (2^32 + 7 is instance 7, 2^32 + 100 subclient 100), and the caller's
// record is left exactly as it was given.
TEST_F(AppIdResolve, ids_wider_than_the_stored_columns_are_refused_in_every_mode) {
    const uint64_t wide = uint64_t(1) << 32;
    // Turns a record into text so that two states can be compared at once. The mode, the
    // application id and the archive groups are added to what dump writes, so a change to one of
    // them is noticed as well.
    auto record = [](AppIdInfo a) {
        std::string text;
        a.dump(text);
        return text + " mode " + std::to_string(a.accessMode) + " app " + std::to_string(a.appId) + " groups " +
               std::to_string(a.dataArchGrpId) + "/" + std::to_string(a.logArchGrpId);
    };
    auto rec = [](uint64_t orvane, uint64_t client, uint64_t type, uint64_t instance, uint64_t backupSet,
                  uint64_t subclient, const char* instName, const char* bsName, const char* scName,
                  uint64_t app = 0) {
        AppIdInfo a;
        a.orvaneId = orvane, a.clientId = client, a.appTypeId = type, a.appId = app;
        a.instanceId = instance, a.backupSetId = backupSet, a.subclientId = subclient;
        a.instanceName = instName, a.backupSetName = bsName, a.subclientName = scName;
        return a;
    };
    // Cut to 32 bits, the rows before the last would name seeded entities: wide + 5 would become
    // client 5 and wide + 20 backup set 20. A lookup that dropped the high bits would thus
    // succeed, and the test would fail. The last row gives a subclient id alone, which selects no
    // mode.
    const struct {
        const char* what;
        AppIdInfo info;
    } cases[] = {
        {"by number (mode 2)", rec(2, 0, 0, 0, 0, 0, "", "", "", wide + 100)},
        {"by names, wide Orvane (mode 3)", rec(wide + 2, 5, 1, 0, 0, 0, "inst7", "bs20", "live")},
        {"by names, wide client (mode 3)", rec(2, wide + 5, 1, 0, 0, 0, "inst7", "bs20", "live")},
        {"by names, wide agent type (mode 3)", rec(2, 5, wide + 1, 0, 0, 0, "inst7", "bs20", "live")},
        {"by instance id (mode 4)", rec(2, 5, 1, wide + 7, 0, 0, "", "bs20", "live")},
        {"by instance id, wide backup set (mode 4)", rec(2, 5, 1, 7, wide + 20, 0, "", "bs20", "live")},
        {"by backup-set id (mode 5)", rec(2, 5, 1, 7, wide + 20, 0, "", "", "live")},
        {"by every id (mode 6)", rec(2, 5, 1, 7, 20, wide + 100, "", "", "")},
        {"by every id, wide instance (mode 6)", rec(2, 5, 1, wide + 7, 20, 100, "", "", "")},
        {"nothing else given (mode 0)", rec(0, 0, 0, 0, 0, wide + 100, "", "", "")},
    };
    for (const auto& c : cases) {
        // Runs both calls on a fresh copy of the case, so whatever one call did to its record
        // cannot affect the other.
        for (bool create : {false, true}) {
            AppIdInfo a = c.info;
            const std::string given = record(a);
            std::string err;
            RecordingCallBack cb;
            const unsigned rc =
                create ? db.createApplicationId(a, err, &cb, nullptr) : db.getApplicationId(a, err, nullptr);
            EXPECT_EQ(0x10002u, rc) << c.what << (create ? " (create)" : "");
            EXPECT_EQ("Bad Arguments used for constructing ApplicationId object.", err) << c.what;
            EXPECT_EQ(given, record(a)) << c.what;
            EXPECT_TRUE(cb.levels.empty()) << c.what;
        }
    }
    // Ten cases with two calls each have run by now, and half of them were allowed to create. The
    // totals must still be the seeded ones.
    EXPECT_EQ(5, apps("1 = 1"));
    EXPECT_EQ(4, count<APP_InstanceName>("1 = 1"));

    // The level lookups and the subclient creation, called on their own,
    // refuse the same records with the same code.
    const AppIdInfo inst = rec(2, 5, 1, wide + 7, 0, 0, "", "bs20", "live");
    // These members are also callable without going through createApplicationId, so each needs the
    // range check itself. The record's instance id is too wide, while its names and other ids are
    // usable.
    const struct {
        const char* what;
        std::function<void(AppIdInfo&, std::string&)> call;
    } members[] = {
        {"fetchInstance", [&](AppIdInfo& a, std::string& e) { db.fetchInstance(a, e, nullptr); }},
        {"fetchBackupset", [&](AppIdInfo& a, std::string& e) {
             bool deleted = false;
             db.fetchBackupset(a, deleted, e, nullptr);
         }},
        {"fetchSubclient", [&](AppIdInfo& a, std::string& e) {
             bool deleted = false, uninstalled = false;
             db.fetchSubclient(a, deleted, uninstalled, e, nullptr);
         }},
        {"createAppIdDefinition",
         [&](AppIdInfo& a, std::string& e) { db.createAppIdDefinition(a, e, 1, 0, nullptr); }},
    };
    for (const auto& m : members) {
        AppIdInfo a = inst;
        std::string err;
        // Stays 0 when nothing is thrown, so a member that accepts the record fails the comparison
        // below. These members report a refusal by exception, not by a return value.
        int code = 0;
        try {
            m.call(a, err);
        } catch (Exception& e) {
            code = e.getErrorCode();
        }
        EXPECT_EQ(0x10002, code) << m.what;
        // The id must still be the wide one: neither the check nor the exception path may write
        // back a shortened 7.
        EXPECT_EQ(wide + 7, a.instanceId) << m.what;
    }
    std::string err;
    // verifyArgs returns its code directly, so no exception handling is needed. The wide value
    // sits in the client this time.
    EXPECT_EQ(0x10002u, db.verifyArgs(2, wide + 5, 1, err, nullptr));
    EXPECT_EQ(5, apps("1 = 1"));
}

// The same record is used for both calls, so this also shows that a get which finds nothing leaves
// the record fit for a later create.
TEST_F(AppIdResolve, get_creates_nothing_and_create_reports_level_5) {
    AppIdInfo a = byNames(1, "inst7", "bs20", "newSc");
    std::string err;
    EXPECT_EQ(100u, db.getApplicationId(a, err, nullptr));
    EXPECT_EQ(0, apps("subclientName = 'newSc'"));

    RecordingCallBack cb;
    ASSERT_EQ(0u, db.createApplicationId(a, err, &cb, nullptr)) << err;
    // Level 5 means that the instance and the backup set were already there and just the subclient
    // was settled. The tests below see 4 when the backup set is new too, and 3 when the chain
    // starts with a new instance.
    EXPECT_EQ(std::vector<unsigned long>{5}, cb.levels);
    // The caller passed no transaction, yet the callback receives one: the one that
    // createApplicationId opened for itself and has not committed yet.
    EXPECT_TRUE(cb.sawTran);
    EXPECT_EQ(1, apps("subclientName = 'newSc' AND instance = 7 AND backupSet = 20 AND id = " +
                      std::to_string(a.appId)));
    // A subclient's id is the application id, so both fields must hold the same new number.
    EXPECT_EQ(a.appId, a.subclientId);
    // Found again by getApplicationId, now by its names.
    AppIdInfo again = byNames(1, "inst7", "bs20", "newSc");
    EXPECT_EQ(0u, db.getApplicationId(again, err, nullptr));
    EXPECT_EQ(a.appId, again.appId);
}

// An uninstalled subclient (status 2) counts as existing, just like a live one. Only the deleted
// state, status 4, opens the paths of the next two tests.
TEST_F(AppIdResolve, a_subclient_that_exists_is_50209_without_a_callback) {
    for (const char* name : {"live", "uninst"}) {
        AppIdInfo a = byNames(1, "inst7", "bs20", name);
        // The marker text proves that this answer leaves the error string alone. Callers must go
        // by the code 50209, not by the text.
        std::string err = "before";
        RecordingCallBack cb;
        EXPECT_EQ(50209u, db.createApplicationId(a, err, &cb, nullptr)) << name;
        EXPECT_EQ("before", err);
        EXPECT_TRUE(cb.levels.empty());
    }
    EXPECT_EQ(5, apps("1 = 1"));
}

// Agent type 620 lies in the range whose deleted subclients come back under their old id. Row 110
// goes from status 4 to 0 and keeps its name, property and content, and the total stays at 5.
TEST_F(AppIdResolve, a_deleted_subclient_of_the_undelete_range_is_reinstated) {
    AppIdInfo a = byNames(620, "inst8", "bs21", "gone620");
    std::string err;
    RecordingCallBack cb;
    // Taken before the call and compared with >=, because times are whole seconds and the stamp
    // may fall in the same second.
    const long before = static_cast<long>(std::time(nullptr));
    ASSERT_EQ(0u, db.createApplicationId(a, err, &cb, nullptr)) << err;
    EXPECT_EQ(110u, a.appId);
    EXPECT_EQ(std::vector<unsigned long>{5}, cb.levels);
    EXPECT_EQ(1, apps("id = 110 AND subclientStatus = 0 AND subclientName = 'gone620' AND modified >= " +
                      std::to_string(before)));
    EXPECT_EQ(1, count<APP_SubClientProp>("componentNameId = 110 AND attrName = 'p'"));
    EXPECT_EQ(1, count<APP_ScFilterFile>("componentNameId = 110"));
    // The backup set is stamped as well, which the seeded value 5 makes visible.
    EXPECT_EQ(1, count<APP_BackupSetName>("id = 21 AND modified >= " + std::to_string(before)));
    EXPECT_EQ(5, apps("1 = 1"));
}

// Agent type 1 is outside the undelete range. The deleted row 101 gives up its name and stays
// deleted, so that a new row with a new id can be called 'gone'.
TEST_F(AppIdResolve, a_deleted_subclient_of_another_type_is_moved_aside_and_created_anew) {
    AppIdInfo a = byNames(1, "inst7", "bs20", "gone");
    std::string err;
    RecordingCallBack cb;
    ASSERT_EQ(0u, db.createApplicationId(a, err, &cb, nullptr)) << err;
    EXPECT_NE(101u, a.appId);
    EXPECT_EQ(std::vector<unsigned long>{5}, cb.levels);
    // In a LIKE pattern a bare underscore matches any single character, so [_] is needed to demand
    // a real one. The pattern accepts whatever suffix follows 'gone_'.
    EXPECT_EQ(1, apps("id = 101 AND subclientStatus = 4 AND subclientName LIKE 'gone[_]%'"));
    EXPECT_EQ(1, apps("subclientName = 'gone' AND subclientStatus & 4 = 0 AND id = " + std::to_string(a.appId)));
    // The old property stays with row 101 and is not handed to the new subclient.
    EXPECT_EQ(1, count<APP_SubClientProp>("componentNameId = 101 AND attrName = 'p'"));
}

// The instance is given by id and already exists, so creation starts at the backup set. That is
// why the host hears level 4 and the number of instances stays at 4.
TEST_F(AppIdResolve, the_default_instance_is_never_created) {
    AppIdInfo a = byNames(1, "", "newBs", "newSc");
    a.instanceId = KR_DEFAULT_INSTANCE_ID;
    std::string err;
    RecordingCallBack cb;
    ASSERT_EQ(0u, db.createApplicationId(a, err, &cb, nullptr)) << err;
    EXPECT_EQ(std::vector<unsigned long>{4}, cb.levels);
    EXPECT_EQ(4, count<APP_InstanceName>("1 = 1"));
    EXPECT_EQ(1, apps("instance = 1 AND subclientName = 'newSc' AND backupSet = " + std::to_string(a.backupSetId)));
}

TEST_F(AppIdResolve, a_new_chain_reports_level_3_and_carries_the_ccp_stamp) {
    AppIdInfo a = byNames(33, "newInst", "newBs", "newSc");
    std::string err;
    RecordingCallBack cb;
    ASSERT_EQ(0u, db.createApplicationId(a, err, &cb, nullptr)) << err;
    EXPECT_EQ(std::vector<unsigned long>{3}, cb.levels);
    // Shared by the instance and backup-set checks. The subclient check writes its own condition
    // because its column is called subclientStatus. The bit test allows other status bits to be
    // set as well.
    const std::string ccp = " AND ccpId = 44 AND status & 65536 <> 0";
    EXPECT_EQ(1, count<APP_InstanceName>("id = " + std::to_string(a.instanceId) + ccp));
    EXPECT_EQ(1, count<APP_BackupSetName>("id = " + std::to_string(a.backupSetId) + ccp));
    EXPECT_EQ(1, apps("id = " + std::to_string(a.appId) + " AND ccpId = 44 AND subclientStatus & 65536 <> 0"));
}

// The undo of a partial creation, seen in a caller's transaction (an own
// transaction would roll everything back anyway).
TEST_F(AppIdResolve, the_undo_removes_what_this_call_created_bottom_up) {
    // A name of 300 characters makes the creation fail at the level it is given to, and so decides
    // how much has been built before the undo starts.
    const std::string longName(300, 'n');
    // The result tells which level refused: 0x60002 comes from the backup set and 1000 from the
    // subclient. It must survive the undo, which may not replace it with a code of its own.
    const struct {
        const char* what;
        AppIdInfo info;
        int instances, backupSets;  // left afterwards, seeded 4 and 4
        unsigned int result;
    } cases[] = {
        // createBackupset refuses: the new instance goes.
        {"backup set fails", byNames(1, "newInst", longName, "sc"), 4, 4, 0x60002},
        // createAppIdDefinition refuses: the backup set, then the instance go.
        {"subclient fails", byNames(1, "newInst", "newBs", longName), 4, 4, 1000},
        // An existing instance stays; the new backup set goes.
        {"instance exists", byNames(1, "inst7", "newBs", longName), 4, 4, 1000},
    };
    for (const auto& c : cases) {
        DBtran tran(true);
        AppIdInfo a = c.info;
        std::string err;
        RecordingCallBack cb;
        EXPECT_EQ(c.result, db.createApplicationId(a, err, &cb, &tran)) << c.what << ": " << err;
        // Read on the caller's transaction, which has not been rolled back yet, so these counts
        // show the work of the undo itself.
        EXPECT_EQ(c.instances, count<APP_InstanceName>("1 = 1", &tran)) << c.what;
        EXPECT_EQ(c.backupSets, count<APP_BackupSetName>("1 = 1", &tran)) << c.what;
        EXPECT_EQ(5, apps("1 = 1", &tran)) << c.what;
        EXPECT_EQ(1, count<APP_InstanceName>("id = 7", &tran));
        EXPECT_TRUE(cb.levels.empty());
        // Drops whatever the case did, so that the next one starts from the seeded rows again.
        tran.rollbackTran();
    }
}

TEST_F(AppIdResolve, an_injected_insert_failure_is_undone_too) {
    DBtran tran(true);
    AppIdInfo a = byNames(1, "newInst", "newBs", "sc");
    std::string err;
    // The first insert, the new instance, goes through and the second fails. The undo then has one
    // finished level to remove.
    DBfault::failNth(DBfault::Insert, 2, 2000099, "no room");  // the backup set's row
    EXPECT_EQ(2000099u, db.createApplicationId(a, err, nullptr, &tran));
    // The text joins the prefix of the failing level to the message of the injected fault, so the
    // cause is not lost on the way through the undo.
    EXPECT_EQ("Backupset Create Exception:no room", err);
    EXPECT_EQ(4, count<APP_InstanceName>("1 = 1", &tran));
    EXPECT_EQ(4, count<APP_BackupSetName>("1 = 1", &tran));
    tran.rollbackTran();
}

TEST_F(AppIdResolve, the_undo_never_removes_a_subclient_that_existed_before) {
    DBtran tran(true);
    AppIdInfo a = byNames(620, "inst8", "bs21", "gone620");
    std::string err;
    // Reinstating row 110 is the first update and stamping its backup set is the second. The
    // failure therefore comes when the subclient has already been changed but not created by this
    // call.
    DBfault::failNth(DBfault::Update, 2, 2000099, "stamp refused");  // markBsetModified
    EXPECT_EQ(2000099u, db.createApplicationId(a, err, nullptr, &tran));
    EXPECT_EQ(0u, err.find("ApplicationId Create Exception:")) << err;
    // The undo may delete rows that the call inserted. Row 110 was there before, so it must
    // remain, together with its property, its content and backup set 21.
    EXPECT_EQ(1, apps("id = 110", &tran));
    EXPECT_EQ(1, count<APP_SubClientProp>("componentNameId = 110", &tran));
    EXPECT_EQ(1, count<APP_ScFilterFile>("componentNameId = 110", &tran));
    EXPECT_EQ(1, count<APP_BackupSetName>("id = 21", &tran));
    tran.rollbackTran();
}

TEST_F(AppIdResolve, the_undo_of_the_rename_path_leaves_no_orphan_subclient_row) {
    DBtran tran(true);
    AppIdInfo a = byNames(1, "inst7", "bs20", "gone");
    std::string err;
    // By the second update, row 101 has been renamed and a new 'gone' inserted. The undo has to
    // find and delete that new row without touching the old one.
    DBfault::failNth(DBfault::Update, 2, 2000099, "stamp refused");  // markBsetModified after the rename
    EXPECT_EQ(2000099u, db.createApplicationId(a, err, nullptr, &tran));
    // Zero shows two things: the new row is gone, and row 101 still carries its moved-aside name
    // within this transaction. Getting the old name back is left to the rollback.
    EXPECT_EQ(0, apps("subclientName = 'gone'", &tran));
    EXPECT_EQ(5, apps("1 = 1", &tran));
    EXPECT_EQ(1, apps("id = 101", &tran));
    EXPECT_EQ(1, count<APP_SubClientProp>("componentNameId = 101", &tran));
    EXPECT_EQ(1, count<APP_BackupSetName>("id = 20", &tran));
    tran.rollbackTran();
}

TEST_F(AppIdResolve, agent_type_1030_never_removes_a_backup_set_it_did_not_create) {
    DBtran tran(true);
    // The long subclient name forces a failure after the backup-set step, which is the point where
    // the undo decides whether set 30 is its own to remove.
    AppIdInfo a = byNames(1030, "", "", std::string(300, 's'));
    a.instanceId = 9;
    a.backupSetId = 30;  // not used by the agent: not found, and not created either
    a.backupSetName = "unrelated";
    std::string err;
    EXPECT_EQ(1000u, db.createApplicationId(a, err, nullptr, &tran)) << err;
    EXPECT_EQ(1, count<APP_BackupSetName>("id = 30", &tran));
    // The property is checked too, because removing a backup set could take its properties along
    // even if the set's own row were kept.
    EXPECT_EQ(1, count<APP_BackupSetProp>("componentNameId = 30", &tran));
    EXPECT_EQ(1, count<APP_InstanceName>("id = 9", &tran));
    tran.rollbackTran();
}

// Both blocks fail at a late point in the call's own transaction, the first in the callback and
// the second before it. The counts at the end read committed data and so cover both.
TEST_F(AppIdResolve, a_failure_after_the_creation_commits_nothing) {
    {
        AppIdInfo a = byNames(1, "newInst", "newBs", "newSc");
        std::string err;
        // The host refuses with 4711. That number must come back unchanged, and the new instance,
        // backup set and subclient must vanish with the transaction.
        RecordingCallBack cb(4711);
        EXPECT_EQ(4711u, db.createApplicationId(a, err, &cb, nullptr));
        EXPECT_EQ(std::vector<unsigned long>{3}, cb.levels);
    }
    {
        // getSimOSType reads the client's operating system: its open fails.
        AppIdInfo a = byNames(1, "inst7", "bs20", "newSc");
        std::string err;
        RecordingCallBack cb;
        sql("INSERT INTO simOperatingSystem (id, name) VALUES (3, 'os')");
        // The client has to point at an operating system, so that the creation needs the table
        // which the next statement drops.
        sql("UPDATE APP_Client SET simOperatingSystemId = 3 WHERE id = 5");
        sql("DROP TABLE simOperatingSystem");
        EXPECT_NE(0u, db.createApplicationId(a, err, &cb, nullptr));
        // The table is named as the engine spells it (folded to lower case on the server).
        std::string lowered = err;
        for (auto& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_NE(std::string::npos, lowered.find("simoperatingsystem")) << err;
        // The failure comes before the host is informed, so the callback has nothing to report,
        // unlike in the first block.
        EXPECT_TRUE(cb.levels.empty());
    }
    EXPECT_EQ(5, apps("1 = 1"));
    EXPECT_EQ(4, count<APP_InstanceName>("1 = 1"));
    EXPECT_EQ(4, count<APP_BackupSetName>("1 = 1"));
}

// A creation whose commit loses a conflict (busy once) runs again from its
// start, unless the host's callback has already been told: then the
// failure goes back as it is, the host told once and nothing created.
TEST_F(AppIdResolve, a_creation_that_loses_a_conflict_runs_again_unless_the_host_was_told) {
    // The callback is called before the commit. Running again after that would tell the host twice
    // about one creation, hence the different outcome of the second row.
    const struct {
        const char* subclient;
        bool withCallback;
        unsigned result;
        int created;
    } cases[] = {{"quiet", false, 0u, 1}, {"told", true, DB_ERR_BUSY, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subclient);
        AppIdInfo a = byNames(1, "inst7", "bs20", c.subclient);
        std::string err;
        RecordingCallBack cb;
        // Fails the first commit only. The quiet case starts over and its second commit succeeds,
        // while the told case gives DB_ERR_BUSY back.
        DBfault::failNth(DBfault::Commit, 1, DB_ERR_BUSY);
        EXPECT_EQ(c.result, db.createApplicationId(a, err, c.withCallback ? &cb : nullptr, nullptr)) << err;
        // Clears the fault before the checks and the next case, so that an unused one cannot hit
        // them.
        DBfault::reset();
        EXPECT_EQ(c.withCallback ? std::vector<unsigned long>{5} : std::vector<unsigned long>{}, cb.levels);
        // Exactly 1 in the quiet case shows that the rows of the lost first attempt did not stay
        // beside those of the second.
        EXPECT_EQ(c.created, apps(std::string("subclientName = '") + c.subclient + "'"));
    }
}

// A failing callback comes after the levels were created: with a caller's
// transaction they stay in it, uncommitted, until the caller (told by the
// non-zero result) rolls back.
TEST_F(AppIdResolve, a_failing_callback_leaves_the_new_rows_to_the_callers_rollback) {
    DBtran tran(true);
    AppIdInfo a = byNames(1, "newInst", "newBs", "newSc");
    std::string err;
    RecordingCallBack cb(4711);
    EXPECT_EQ(4711u, db.createApplicationId(a, err, &cb, &tran));
    EXPECT_EQ(std::vector<unsigned long>{3}, cb.levels);
    EXPECT_EQ(1, count<APP_InstanceName>("name = 'newInst'", &tran));
    EXPECT_EQ(1, count<APP_BackupSetName>("name = 'newBs'", &tran));
    EXPECT_EQ(1, apps("subclientName = 'newSc'", &tran));
    // Without a transaction argument the helper reads committed data, so the row just seen through
    // the caller's transaction is invisible here.
    EXPECT_EQ(0, apps("subclientName = 'newSc'")) << "nothing is committed";
    tran.rollbackTran();
    EXPECT_EQ(0, count<APP_InstanceName>("name = 'newInst'"));
    EXPECT_EQ(0, count<APP_BackupSetName>("name = 'newBs'"));
    EXPECT_EQ(5, apps("1 = 1"));
}

}  // namespace
