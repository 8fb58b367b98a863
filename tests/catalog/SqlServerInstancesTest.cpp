// Registering a client's SQL Server instances through the main facade on a
// real database file: which instances are created, what the new instance,
// subclient, archive groups and backup set look like in the database, the
// stream count from the global parameter, and what a failure or a caller's
// transaction leaves.
#include "../support/ArchiveRequestRecorder.h"
#include "../support/TestDatabase.h"

#include "foundation/AppConstants.h"
#include "applib/MsSqlInstance.h"
#include "applib/MsSqlSubclient.h"
#include "applib/Subclient.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"

#include <algorithm>
#include <list>
#include <string>
#include <vector>

using krdb::DBfault;
using platform::EvLogCapture;

namespace {

constexpr int kFsArchGroup = 7;

// The server type later shapes the display name: "Analysis Services" is appended to the instance
// name in parentheses, while an empty type or "Database Engine" leaves the name bare.
MSSQLInstanceInfo90 found(const std::string& name, const std::string& version, const std::string& type) {
    MSSQLInstanceInfo90 i;
    i.instanceName = name;
    i.sqlVersion = version;
    i.serverType = type;
    return i;
}

// Client 3 has a file-system default subclient (agent type 33) in storage
// policy 7 and one SQL Server instance "SQL1" (instance 40). Client 4 has no
// file-system default subclient.
class SqlServerInstancesTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        sql("INSERT INTO APP_Client (id, name, status, releaseId) VALUES (3, 'c3', 0, 0), (4, 'c4', 0, 0)");
        sql("INSERT INTO APP_wLAType (type, name) VALUES (33, 'winfs'), (81, 'sql')");
        // Client 4 gets agent type 81 only, so it lacks the file-system agent that a new instance
        // takes its archive groups from.
        sql("INSERT INTO APP_WLAName (clientId, appTypeId, status, ccpId) VALUES (3, 33, 0, 0), (3, 81, 0, 0), "
            "(4, 81, 0, 0)");
        sql("INSERT INTO APP_InstanceName (id, name) VALUES (30, 'fsinst'), (40, 'SQL1')");
        // Status 8 leaves bit 16 clear, which later shows that the backup set of a skipped
        // instance was not changed.
        sql("INSERT INTO APP_BackupSetName (id, name, status) VALUES (31, 'defaultBackupSet', 8), "
            "(41, 'defaultBackupSet', 8)");
        // The two subclients have different archive groups on purpose, 7 for the file system and 1
        // for SQL Server, so a new subclient's groups show which one they were copied from.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, "
            "subclientStatus, dataArchGrpID, logArchGrpID, modified) VALUES "
            "(32, 3, 33, 30, 31, 'default', 8, 7, 7, 0), (42, 3, 81, 40, 41, 'default', 8, 1, 1, 0)");
    }
    void TearDown() override {
        TestDatabase::TearDown();
    }

    // Names of the client's SQL Server instances, in id order (committed data).
    std::vector<std::string> sqlInstances(int client = 3) {
        // Each name once, in the order the instances were made: grouped, as
        // a DISTINCT list may be ordered only by what it selects.
        return queryRows("SELECT I.name FROM APP_InstanceName I JOIN APP_Application A ON A.instance = I.id "
                         "WHERE A.clientId = " + std::to_string(client) + " AND A.appTypeId = 81 "
                         "GROUP BY I.name ORDER BY MIN(I.id)");
    }
    // Gives -1 when no such instance is committed; the tests use that as their sign of absence.
    long long instanceId(const std::string& name) {
        return queryNumber("SELECT id FROM APP_InstanceName WHERE name = '" + name + "'");
    }
    // Relies on an instance having a single subclient, as the instances made in these tests do.
    long long subclientOf(long long instance) {
        return queryNumber("SELECT id FROM APP_Application WHERE instance = " + std::to_string(instance));
    }
    // Rows with modified = 0 are the current values. When there is not exactly one, the answer is
    // a text such as "<0 rows>" or "<2 rows>", so a missing or doubled property fails a comparison
    // with a readable message.
    std::string currentProp(const char* table, long long owner, const char* name) {
        auto rows = queryRows(std::string("SELECT attrVal FROM ") + table + " WHERE componentNameId = " +
                              std::to_string(owner) + " AND attrName = '" + name + "' AND modified = 0");
        if (rows.size() != 1) return "<" + std::to_string(rows.size()) + " rows>";
        return rows[0];
    }
    std::string instanceProp(long long instance, const char* name) {
        return currentProp("APP_InstanceProp", instance, name);
    }
    std::string subclientProp(long long subclient, const char* name) {
        return currentProp("APP_SubClientProp", subclient, name);
    }

    // Takes the list by value, so tests can pass a braced list and keep their own data apart from
    // the call. Without further arguments the call runs for client 3 in its own transaction.
    unsigned int run(std::list<MSSQLInstanceInfo90> list, std::string& err, void* tran = nullptr,
                     unsigned long client = 3) {
        return facade.setMSSQLInstanceList(list, client, err, tran);
    }

    AdaptersInterfaceDB facade;
    ArchiveRequestRecorder archive;  // the archive-configuration requests of the test
};

TEST_F(SqlServerInstancesTest, empty_list_commits_and_returns_0) {
    std::string err;
    EXPECT_EQ(0u, run({}, err));
    EXPECT_EQ(std::vector<std::string>{"SQL1"}, sqlInstances());
    EXPECT_TRUE(archive.requests().empty());
}

TEST_F(SqlServerInstancesTest, client_without_file_system_default_subclient_returns_100_and_creates_nothing) {
    std::string err;
    // The archive groups of a new subclient come from the client's file-system default subclient;
    // without one the call ends with 100 before it creates an instance.
    EXPECT_EQ(100u, run({found("NEW", "15.0", "")}, err, nullptr, 4));
    EXPECT_TRUE(sqlInstances(4).empty());
    EXPECT_EQ(-1, instanceId("NEW"));
}

TEST_F(SqlServerInstancesTest, existing_display_names_are_skipped_and_new_ones_created) {
    EvLogCapture log;
    std::string err;
    // Existing instances are matched by display name. The first entry is skipped, but the second
    // has the display name "SQL1(Analysis Services)" and counts as new although its instance name
    // is the same.
    EXPECT_EQ(0u, run({found("SQL1", "15.0", ""), found("SQL1", "15.0", "Analysis Services"),
                       found("NEW", "16.0", "Database Engine")},
                      err));
    EXPECT_TRUE(err.empty()) << err;
    EXPECT_EQ((std::vector<std::string>{"SQL1", "SQL1(Analysis Services)", "NEW"}), sqlInstances());
    EXPECT_TRUE(log.contains("found sql instance [SQL1], skipping appid creation"));
    EXPECT_TRUE(log.contains("Sql instance [SQL1] is not found and display instance name [SQL1(Analysis Services)]."));
    EXPECT_TRUE(log.contains("Sql instance [NEW] is not found and display instance name [NEW]."));
    // The logged number is the length of the list passed in, including the skipped entry; only two
    // instances are created.
    EXPECT_TRUE(log.contains("called to create [3] new instances"));
    EXPECT_TRUE(log.contains("completed successfully"));
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_InstanceProp WHERE componentNameId = 40"))
        << "the skipped instance is not touched";
    // One archive request goes out for each created instance and none for the skipped one.
    EXPECT_EQ(2u, archive.requests().size());
}

TEST_F(SqlServerInstancesTest, a_new_instance_and_its_default_subclient_get_the_sql_server_settings) {
    std::string err;
    // The two entries differ in whether they carry a server type, so the test covers both the
    // stored and the omitted property.
    ASSERT_EQ(0u, run({found("NEW", "16.0.1", "Database Engine"), found("BARE", "14.0", "")}, err)) << err;
    const long long inst = instanceId("NEW");
    ASSERT_GT(inst, 0);
    const long long sc = subclientOf(inst);
    ASSERT_GT(sc, 0);

    // The new instance gets a backup set and a subclient of its own, both with the default names,
    // under client 3 and agent type 81.
    EXPECT_EQ(std::vector<std::string>{"defaultBackupSet default 3 81"},
              queryRows("SELECT B.name, A.subclientName, A.clientId, A.appTypeId FROM APP_Application A "
                        "JOIN APP_BackupSetName B ON B.id = A.backupSet WHERE A.id = " + std::to_string(sc)));
    struct Expected {
        const char* name;
        std::string value;
    };
    // Only the version and the server type come from the entry; the other values are fixed
    // defaults, stored as text.
    for (const Expected& e : std::vector<Expected>{{MsSqlInstance::kSQLVersion, "16.0.1"},
                                                   {KR_PROP_VDI_TIMEOUT.c_str(), "300"},
                                                   {MsSqlInstance::kServerType, "Database Engine"},
                                                   {MsSqlInstance::kTLStaging, "0"},
                                                   {MsSqlInstance::kProtectingSPDBs, "0"}})
        EXPECT_EQ(e.value, instanceProp(inst, e.name)) << e.name;
    EXPECT_EQ("<0 rows>", instanceProp(instanceId("BARE"), MsSqlInstance::kServerType))
        << "an empty server type is not stored";
    EXPECT_EQ("14.0", instanceProp(instanceId("BARE"), MsSqlInstance::kSQLVersion));

    // Both stream counts are 2 because no global parameter is stored in this test; the streams
    // test below covers the other values.
    for (const Expected& e : std::vector<Expected>{{MsSqlSubclient::kLogStreams, "2"},
                                                   {MsSqlSubclient::kDataStreams, "2"},
                                                   {MsSqlSubclient::kSubclientType, "1"},
                                                   {MsSqlSubclient::kBackupConversion, "3"},
                                                   {MsSqlSubclient::kBufferCount, "20"},
                                                   {MsSqlSubclient::kMaxTransferSize, "2097152"},
                                                   {Subclient::kReadBufferSizeKB, "2048"}})
        EXPECT_EQ(e.value, subclientProp(sc, e.name)) << e.name;

    // Masking with 8 checks the default-subclient bit alone, so other status bits may be set
    // without failing the test.
    EXPECT_EQ(8, queryNumber("SELECT subclientStatus & 8 FROM APP_Application WHERE id = " + std::to_string(sc)));
    // 7 is the group of file-system subclient 32. A 1 here would mean the groups were taken from
    // the existing SQL Server subclient 42.
    EXPECT_EQ(std::vector<std::string>{"7 7"},
              queryRows("SELECT dataArchGrpID, logArchGrpID FROM APP_Application WHERE id = " + std::to_string(sc)));
    // Bit 16 is set on the backup set of the new instance; the visibility test that follows shows
    // how such a set is listed.
    EXPECT_EQ(0x10, queryNumber("SELECT B.status & 16 FROM APP_BackupSetName B JOIN APP_Application A ON "
                                "A.backupSet = B.id WHERE A.id = " + std::to_string(sc)));
    EXPECT_EQ(0, queryNumber("SELECT status & 16 FROM APP_BackupSetName WHERE id = 41"))
        << "backup sets of skipped instances keep their status";

    const auto requests = archive.requests();
    // Requests arrive in list order, so the first belongs to "NEW" and the second to "BARE".
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(static_cast<uint64_t>(sc), requests[0].subclientId);
    EXPECT_EQ(0, requests[0].second);
    EXPECT_EQ(0, requests[0].third);
    EXPECT_EQ(-1, requests[0].fourth);
    // With no caller's transaction the request carries a null one.
    EXPECT_EQ(nullptr, requests[0].tran);
}

TEST_F(SqlServerInstancesTest, the_new_backup_set_is_hidden_from_lists_that_hide) {
    std::string err;
    ASSERT_EQ(0u, run({found("NEW", "16.0", "")}, err)) << err;
    const unsigned long inst = static_cast<unsigned long>(instanceId("NEW"));
    std::list<unsigned long> ids;
    std::list<std::string> names;
    std::list<bool> defaults;
    // The two calls differ only in the last argument: 1 leaves the new backup set out, 0 returns
    // it. The first call leaves the lists empty, so they can be used again.
    EXPECT_EQ(0u, facade.getBackupSetList(ids, names, defaults, err, 3, 81, inst, nullptr, 1));
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(0u, facade.getBackupSetList(ids, names, defaults, err, 3, 81, inst, nullptr, 0));
    EXPECT_EQ(std::list<std::string>{"defaultBackupSet"}, names);
}

TEST_F(SqlServerInstancesTest, the_same_new_name_twice_is_attempted_twice_and_stored_once) {
    EvLogCapture log;
    std::string err;
    ASSERT_EQ(0u, run({found("TWICE", "15.0", ""), found("TWICE", "15.0", "")}, err)) << err;
    // The second entry is also reported as not found, although the first has just created the
    // instance: entries are not compared with what earlier ones in the same list made.
    EXPECT_EQ(2u, log.count("Sql instance [TWICE] is not found"));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_InstanceName WHERE name = 'TWICE'"));
    const long long inst = instanceId("TWICE");
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_Application WHERE instance = " + std::to_string(inst)));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_InstanceProp WHERE modified = 0 AND attrName = '" +
                             std::string(MsSqlInstance::kSQLVersion) + "' AND componentNameId = " +
                             std::to_string(inst)))
        << "the second pass finds the settings already stored";
    EXPECT_EQ("15.0", instanceProp(inst, MsSqlInstance::kSQLVersion));
    // The repeated entry still sends its own archive request, even though it adds no rows.
    EXPECT_EQ(2u, archive.requests().size());
}

TEST_F(SqlServerInstancesTest, backup_streams_come_from_the_global_parameter) {
    struct Case {
        const char* stored;  // null: no parameter
        const char* streams;
        bool fetchLine;
    };
    // Blanks around a number are ignored, so " 4 " gives 4. Text that is not a number falls back
    // to 2 and logs a fetch error, while a missing parameter falls back to 2 without one.
    const Case cases[] = {
        {nullptr, "2", false},
        {"6", "6", false},
        {" 4 ", "4", false},
        {"many", "2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(absent)");
        // Removes the parameter of the previous pass, so at most one row is ever stored.
        sql("DELETE FROM QVGlobalParam");
        if (c.stored) sql(std::string("INSERT INTO QVGlobalParam (name, value, created, modified) VALUES "
                                      "('SQL Backup streams', '") + c.stored + "', 1, 0)");
        // Each pass needs a new instance name, such as "S6" or "Snone", because an existing
        // instance would be skipped and receive no settings.
        const std::string name = std::string("S") + (c.stored ? c.stored : "none");
        EvLogCapture log;
        std::string err;
        ASSERT_EQ(0u, run({found(name, "15.0", "")}, err)) << err;
        const long long sc = subclientOf(instanceId(name));
        EXPECT_EQ(c.streams, subclientProp(sc, MsSqlSubclient::kLogStreams));
        EXPECT_EQ(c.streams, subclientProp(sc, MsSqlSubclient::kDataStreams));
        EXPECT_TRUE(log.contains(std::string("Setting data and log backup streams as ") + c.streams,
                                 "setMSSQLInstanceList"));
        // Compares in both directions, so an unexpected fetch line fails the test just as a
        // missing one does.
        EXPECT_EQ(c.fetchLine, log.contains("Fetching the property SQL Backup streams returned errorCode"));
    }
}

TEST_F(SqlServerInstancesTest, a_failing_creation_stops_the_list_and_leaves_nothing_of_an_own_transaction) {
    // An instance name longer than its column refuses the creation.
    std::string err;
    // The good entry comes first, so there is finished work to roll back, and the last entry shows
    // whether the loop went on after the failure.
    const unsigned int rc = run({found("FIRST", "15.0", ""), found(std::string(1100, 'x'), "15.0", ""),
                                 found("THIRD", "15.0", "")},
                                err);
    EXPECT_EQ(0x50002u, rc);
    EXPECT_TRUE(err.empty()) << "a failing step writes no text: " << err;
    EXPECT_EQ(std::vector<std::string>{"SQL1"}, sqlInstances());
    EXPECT_EQ(-1, instanceId("FIRST")) << "the own transaction is rolled back whole";
    // The one request belongs to "FIRST". It stays recorded although the rows it refers to were
    // rolled back, because a request that was handed on is not withdrawn.
    EXPECT_EQ(1u, archive.requests().size()) << "the third element is not looked at";
}

TEST_F(SqlServerInstancesTest, in_a_caller_transaction_nothing_is_committed_and_the_work_is_the_callers) {
    {
        // A failure partway leaves the earlier elements' work in the caller's transaction.
        DBtran tran(true);
        std::string err;
        EXPECT_EQ(0x50002u, run({found("FIRST", "15.0", ""), found(std::string(1100, 'x'), "15.0", "")}, err, &tran));
        // The failure leaves the caller's transaction open; ending it is up to the caller.
        EXPECT_TRUE(tran.isStarted());
        std::list<unsigned long> ids;
        std::list<std::string> names;
        // Reading through the same transaction shows the uncommitted "FIRST", whereas instanceId()
        // looks from outside it and finds nothing.
        ASSERT_EQ(0u, facade.getInstanceList(ids, names, err, 2, 3, 81, &tran, 0));
        EXPECT_EQ((std::list<std::string>{"SQL1", "FIRST"}), names);
        EXPECT_EQ(-1, instanceId("FIRST")) << "not committed";
        const auto requests = archive.requests();
        ASSERT_EQ(1u, requests.size());
        EXPECT_EQ(&tran, requests[0].tran) << "the archive configuration gets the caller's transaction";
        EXPECT_EQ(0, tran.rollbackTran());
    }
    EXPECT_EQ(std::vector<std::string>{"SQL1"}, sqlInstances());
    {
        DBtran tran(true);
        std::string err;
        ASSERT_EQ(0u, run({found("KEPT", "15.0", "")}, err, &tran)) << err;
        EXPECT_TRUE(tran.isStarted());
        EXPECT_EQ(-1, instanceId("KEPT")) << "the caller commits";
        ASSERT_EQ(0, tran.commitTran());
    }
    // After the caller's commit the instance, its settings and the backup set status are all
    // there, so every step ran in that one transaction.
    const long long sc = subclientOf(instanceId("KEPT"));
    EXPECT_EQ("20", subclientProp(sc, MsSqlSubclient::kBufferCount));
    EXPECT_EQ("2048", subclientProp(sc, Subclient::kReadBufferSizeKB));
    EXPECT_EQ(0x10, queryNumber("SELECT B.status & 16 FROM APP_BackupSetName B JOIN APP_Application A ON "
                                "A.backupSet = B.id WHERE A.id = " + std::to_string(sc)));
}

// A list whose commits lose a conflict (each in turn busy once) runs again
// from its start while nothing has left the process; once a new instance's
// request has been handed to the archive manager, a failure goes back as it
// is. Either way the request is made once.
TEST_F(SqlServerInstancesTest, a_list_that_loses_a_conflict_runs_again_unless_a_request_was_handed_on) {
    int failed = 0;
    // Pass n makes the nth commit fail once. When n exceeds the number of commits, the fault never
    // fires and the loop ends; 50 is only an upper bound.
    for (int n = 1; n <= 50; ++n) {
        // A new name for each pass keeps an instance left by an earlier pass from being skipped,
        // which would change the number of commits.
        const std::string name = "NEW" + std::to_string(n);
        SCOPED_TRACE(name);
        archive.clear();
        std::string err;
        DBfault::failNth(DBfault::Commit, n, DB_ERR_BUSY);
        const unsigned rc = run({found(name, "15.0", "")}, err);
        // Must be read before the reset, which disarms the fault whether it fired or not.
        const bool fired = !DBfault::armed(DBfault::Commit);
        DBfault::reset();
        if (!fired) break;  // the list makes fewer commits
        ++failed;
        EXPECT_EQ(1u, archive.requests().size()) << "the request is made once";
        // A return of 0 means the list was run again and the instance is stored. Otherwise the
        // busy code comes back unchanged and no instance is left.
        if (rc == 0) EXPECT_NE(-1, instanceId(name));
        else {
            EXPECT_EQ(DB_ERR_BUSY, rc) << err;
            EXPECT_EQ(-1, instanceId(name));
        }
    }
    // Without this the test would pass even if no commit had failed and the checks in the loop had
    // never run.
    EXPECT_GE(failed, 1);
}

TEST_F(SqlServerInstancesTest, instance_list_failure_is_logged_and_returned) {
    EvLogCapture log;
    std::string err;
    // The first open is the default archive-group procedure, the second the instance list.
    DBfault::failNth(DBfault::Open, 2, 2000077);
    // The code comes back unchanged and nothing is created. The fault is placed by counting opens,
    // so adding or moving a query ahead of the instance list means adjusting that count.
    EXPECT_EQ(2000077u, run({found("NEW", "15.0", "")}, err));
    EXPECT_TRUE(log.contains("failed to get existing instance list with errorcode = [2000077]"));
    EXPECT_EQ(-1, instanceId("NEW"));
}

}  // namespace
