// Keeping a snapshot subclient's replication set in step, on a real database
// through a facade object, on a caller's transaction that is never
// committed: the first creation (a hidden default companion, linked, the
// next backup full), the option flags, the folders of Unix and Windows
// clients, an unchanged set, a set recreated for a new destination or
// folder, and the failures the caller's message container reports.
#include "../../support/CallersTransaction.h"
#include "../../support/TestDatabase.h"

#include "applib/ArchBaseError.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBtran.h"
#include "event/EvMessageContainer.h"


#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::string>;

// Client 3 (Unix) with the file-system agent (33) and the replication agent
// (84): subclient 100 'snap' in instance 7 'inst7', backup set 20 "Q'set",
// storage policy 40 (data path: destination client 5, folder "/data/rep"),
// with hash, verification, encryption and full-backup-time properties.
// Client 8 (Windows) has both agents: subclient 101, policy 41. Client 9
// lacks the replication agent: subclient 102. Client 10 has an operating
// system with no row: subclient 103, policy 43.
class ReplicationSetConfig : public TestDatabase {
protected:
    // The base class goes first because the inserts need its database. The calls recorded by
    // ArchBaseError are static and outlive a fixture object, so they are cleared for each test.
    void SetUp() override {
        TestDatabase::SetUp();
        ArchBaseError::clearRecordedCalls();
        sql("INSERT INTO simOperatingSystem (id, Name, Type) VALUES (31, 'Linux', 'Unix'), (32, 'Server', 'Windows')");
        // Client 10 refers to operating system 99, which has no row above. That is how the tests
        // provoke an operating system that cannot be read.
        sql("INSERT INTO APP_Client (id, name, status, releaseId, simOperatingSystemId) VALUES (3, 'src3', 0, 0, 31),"
            " (5, 'dest5', 0, 0, 31), (6, 'dest6', 0, 0, 31), (8, 'win8', 0, 0, 32), (9, 'plain9', 0, 0, 31),"
            " (10, 'odd10', 0, 0, 99)");
        sql("INSERT INTO APP_wLAType (type, name) VALUES (33, 'File System'), (84, 'Snap Replication')");
        sql("INSERT INTO APP_WLAName (clientId, appTypeId, status, ccpId) VALUES (3, 33, 0, 0), (3, 84, 0, 0),"
            " (8, 33, 0, 0), (8, 84, 0, 0), (9, 33, 0, 0), (10, 33, 0, 0), (10, 84, 0, 0)");
        sql("INSERT INTO APP_InstanceName (id, name) VALUES (1, 'default'), (7, 'inst7')");
        sql("INSERT INTO APP_BackupSetName (id, name, status, modified, GUID) VALUES (20, 'Q''set', 8, 5, 'g20')");
        // Subclients 100 and 102 share storage policy 40 and its data path, so what sets 102 apart
        // is that its client lacks the replication agent.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, subclientStatus,"
            " dataArchGrpID, logArchGrpID) VALUES (100, 3, 33, 7, 20, 'snap', 0, 40, 40),"
            " (101, 8, 33, 7, 20, 'win', 0, 41, 41), (102, 9, 33, 7, 20, 'plain', 0, 40, 40),"
            " (103, 10, 33, 7, 20, 'odd', 0, 43, 43)");
        // These are the source values that a configuration copies into the set. The name can
        // change on the way: 'FLR Data Verification Before Sync' here becomes 'Data Verification
        // Before Sync' on the set.
        sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (100, 'Hash Min File Size', 7, '4096', 1, 0), (100, 'Hash Block Size', 7, '128', 1, 0),"
            " (100, 'FLR Data Verification Before Sync', 2, '1', 1, 0), (100, 'Encryption Flag', 7, '2', 1, 0),"
            " (100, 'Full Backup Reference Time', 7, '1700000000', 1, 0)");
        // Policy 43 has an empty folder, which needs no operating system to be read and so suits
        // client 10.
        sql("INSERT INTO AppReplicationDataPath (storagePolicyId, flag, destHostId, commonBaseFolder) VALUES"
            " (40, 0, 5, '/data/rep'), (41, 0, 5, 'C:/rep'), (43, 0, 5, '')");
    }

    // The first column of each row of a query, as the caller's transaction sees it.
    static Rows in(DBtran& tran, const std::string& query) {
        Rows rows;
        // The query goes through the transaction's own connection because the work under test is
        // not committed. A connection of its own would not see those rows.
        const owndb::Result r = owndb::query(*tran.connection()->handle(), query);
        EXPECT_TRUE(r.ok || !r.rows.empty()) << r.error;
        // An SQL null is returned as the text NULL, so it stays distinct from an empty value.
        for (const owndb::Row& row : r.rows) rows.push_back(row.at(0).value_or("NULL"));
        return rows;
    }
    // Executes a statement inside the caller's transaction, so the change is visible to the facade
    // call that follows and disappears with the rollback.
    static void run(DBtran& tran, const std::string& statement) {
        krdb::engine::DriverConnection* db = tran.connection()->handle();
        EXPECT_EQ(krdb::engine::code::kOk, db->exec(statement)) << db->lastError() << "\n" << statement;
    }
    // The current value of a property of a subclient or backup set.
    static std::string current(DBtran& tran, const char* table, unsigned long owner, const std::string& name) {
        // Current means modified = 0. Any number of rows other than one is returned as a text such
        // as "<0 rows>" or "<2 rows>", so a missing or doubled property fails the comparison and
        // shows the count in the message.
        Rows r = in(tran, std::string("SELECT attrVal FROM ") + table + " WHERE componentNameId = " +
                              std::to_string(owner) + " AND attrName = '" + name + "' AND modified = 0");
        return r.size() == 1 ? r[0] : "<" + std::to_string(r.size()) + " rows>";
    }
    static std::string setting(DBtran& tran, unsigned long set, const std::string& name) {
        return current(tran, "APP_BackupSetProp", set, name);
    }
    // The subclient's property is the link to its set. If it is missing, current() answers "<0
    // rows>" and std::stoul throws, which ends the test as failed.
    static unsigned long linkedSet(DBtran& tran, unsigned long subclient) {
        return std::stoul(current(tran, "APP_SubClientProp", subclient, "DDR Replication Set Id"));
    }
    // The replication agent's application ids on a client: "id name status backupSet".
    static Rows companions(DBtran& tran, int clientId) {
        return in(tran, "SELECT id || ' ' || subclientName || ' ' || subclientStatus || ' ' || backupSet FROM "
                        "APP_Application WHERE appTypeId = 84 AND clientId = " + std::to_string(clientId));
    }
    static Rows texts(const EvMessageContainer& box) {
        Rows r;
        for (const auto& a : box.arguments().arguments()) r.push_back(a.text);
        return r;
    }

    // The concrete class is held by value here, not obtained from the factory.
    AdaptersInterfaceDB facade;
    // Shared by all the calls of one test. Each reported failure replaces the previous one, so
    // texts(box) holds the latest call's texts and not a growing list.
    EvMessageContainer box;
};

// Id 0 is refused with a return of 1 and a text, and this works without a transaction. Message
// 0x13000359 is the one that carries a text; a missing data path is reported under 0x13000645
// without any.
TEST_F(ReplicationSetConfig, an_invalid_subclient_id_is_reported) {
    EXPECT_EQ(1, facade.configRepsetForDDRSnapSubclient(0, box, nullptr));
    EXPECT_EQ(0x13000359, box.GetMessageID());
    EXPECT_EQ((Rows{"Subclient Id passed is invalid"}), texts(box));
}

TEST_F(ReplicationSetConfig, a_first_configuration_creates_a_hidden_default_companion_and_links_it) {
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    ASSERT_EQ(0, facade.configRepsetForDDRSnapSubclient(100, box, &tran)) << (texts(box).empty() ? "" : texts(box)[0]);
    const Rows made = companions(tran, 3);
    ASSERT_EQ(1u, made.size());
    // The id of the set is not known beforehand, so it is read back through the link and used for
    // the remaining checks.
    const unsigned long set = linkedSet(tran, 100);
    EXPECT_NE(0u, set);
    // Ties three records together: the companion row, its status 24 (8 + 16), and its backup set,
    // which must be the very set the subclient links to. Reading element 0 is in range because
    // exactly one companion was asserted above.
    EXPECT_EQ(Rows{in(tran, "SELECT id FROM APP_Application WHERE appTypeId = 84")[0] + " default 24 " +
                   std::to_string(set)},
              made)
        << "default (8) and hidden (16)";
    // The name keeps the stored quote; blanks of the agent name become '_'.
    EXPECT_EQ(Rows{"File_System_inst7_Q'set_snap"},
              in(tran, "SELECT name FROM APP_BackupSetName WHERE id = " + std::to_string(set)));
    // The reference time is retired, not deleted: the old value stays with a nonzero modified time
    // and no current row takes its place.
    EXPECT_EQ((Rows{"1700000000 retired"}),
              in(tran, "SELECT attrVal || CASE WHEN modified = 0 THEN ' current' ELSE ' retired' END FROM "
                       "APP_SubClientProp WHERE componentNameId = 100 AND attrName = 'Full Backup Reference Time'"));
    // The reason tells the cases apart: 22 for a first creation, 23 for a new destination and 24
    // for a new folder.
    EXPECT_EQ("22", current(tran, "APP_SubClientProp", 100, "Reason For Clear Backup Time"));
    // The host id and the folder come from the data path of policy 40, the hash and verification
    // values from subclient 100. The flags are decimal here: 65540 is 0x10004, the same value as
    // in the first case of the flags test, and 786432 is 0xC0000.
    const struct {
        const char* name;
        const char* value;
    } settings[] = {
        {"DDR Snap Subclient Id", "100"},
        {"Replication Destination Host Id", "5"},
        {"Replication Option Flags", "65540"},
        {"Replication Resync Option Flags", "786432"},
        {"Replication Common Base Folder", "/data/rep/KR_Replication"},
        {"Hash Min File Size", "4096"},
        {"Hash Block Size", "128"},
        {"Data Verification Before Sync", "1"},
        {"Generate Data Verification", "0"},
        {"DDR Snap Engine Association Valid", "1"},
    };
    for (const auto& s : settings) EXPECT_EQ(s.value, setting(tran, set, s.name)) << s.name;
    ASSERT_EQ(0, tran.rollbackTran());
}

// 0x10000 is set in all six cases. A data path flag of 1 adds 0x800000. 0x8 needs client
// encryption together with an encryption flag of 2 or 3; the case with flag 1 lacks it, and so do
// the cases without client encryption. 0x4 is set for an archive value of 0 and absent for 7. So
// encryption with flag 2 and value 0 gives 0x10000 + 0x8 + 0x4 = 0x1000C.
TEST_F(ReplicationSetConfig, the_option_flags_follow_the_data_path_encryption_and_archive_configuration) {
    const struct {
        int dataPathFlag;
        bool clientEncryption;
        int encryptionFlag;
        long long archiveValue;
        unsigned long long flags;
    } cases[] = {
        {0, false, 2, 0, 0x10004},  {1, false, 2, 0, 0x810004}, {0, true, 2, 0, 0x1000C},
        {0, true, 3, 7, 0x10008},   {0, true, 1, 7, 0x10000},   {0, false, 3, 7, 0x10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dataPathFlag) + " " + std::to_string(c.clientEncryption) + " " +
                     std::to_string(c.encryptionFlag) + " " + std::to_string(c.archiveValue));
        // Each case works in a transaction of its own that is rolled back at the end, so the
        // changed flags and the inserted rows do not reach the next case.
        DBtran tran;
        ASSERT_EQ(0, tran.startTran());
        run(tran, "UPDATE AppReplicationDataPath SET flag = " + std::to_string(c.dataPathFlag));
        if (c.clientEncryption)
            run(tran, "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified)"
                      " VALUES (3, 'Client Encryption Enabled', 2, '1', 1, 0)");
        run(tran, "UPDATE APP_SubClientProp SET attrVal = '" + std::to_string(c.encryptionFlag) +
                      "' WHERE componentNameId = 100 AND attrName = 'Encryption Flag'");
        run(tran, "INSERT INTO AppArchConfig (appId, firstValue) VALUES (100, " + std::to_string(c.archiveValue) + ")");
        std::string err;
        // Calls the property step directly on the existing set 20, so no companion has to be
        // created first. It answers true on success, unlike configRepsetForDDRSnapSubclient, where
        // 0 is success.
        ASSERT_TRUE(facade.updateDDRRepsetProperties(100, 20, err, &tran)) << err;
        EXPECT_EQ(std::to_string(c.flags), setting(tran, 20, "Replication Option Flags"));
        ASSERT_EQ(0, tran.rollbackTran());
    }
}

// The separators are made uniform for the operating system of the subclient's client and the leaf
// KR_Replication is appended, so /data\rep becomes /data/rep/KR_Replication. The destination does
// not decide this: host 5 is a Unix one, and client 8 still gets backslashes. Subclient 103
// appears twice to show that its unreadable operating system matters only when the folder is not
// empty.
TEST_F(ReplicationSetConfig, the_base_folder_follows_the_client_operating_system) {
    const struct {
        const char* what;
        unsigned long subclient;
        const char* dataPath;
        bool written;
        const char* folder;
    } cases[] = {
        {"Unix", 100, "/data\\rep", true, "/data/rep/KR_Replication"},
        {"Windows", 101, "C:/rep", true, "C:\\rep\\KR_Replication"},
        {"empty: stored empty, no operating system read", 103, "", true, ""},
        {"an operating system that cannot be read", 103, "/x", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DBtran tran;
        ASSERT_EQ(0, tran.startTran());
        run(tran, std::string("UPDATE AppReplicationDataPath SET commonBaseFolder = '") + c.dataPath + "'");
        std::string err = "kept";
        EXPECT_EQ(c.written, facade.updateDDRRepsetProperties(c.subclient, 20, err, &tran)) << err;
        if (c.written) EXPECT_EQ(c.folder, setting(tran, 20, "Replication Common Base Folder"));
        else EXPECT_EQ("kept", err) << "a failed operating-system check leaves the text";
        ASSERT_EQ(0, tran.rollbackTran());
    }
}

// The second call finds the same destination and folder, so it keeps the set and the companion.
// The changed hash size proves that the properties are nevertheless copied again.
TEST_F(ReplicationSetConfig, an_unchanged_set_only_has_its_properties_rewritten) {
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    ASSERT_EQ(0, facade.configRepsetForDDRSnapSubclient(100, box, &tran));
    const unsigned long set = linkedSet(tran, 100);
    const Rows made = companions(tran, 3);
    run(tran, "UPDATE APP_SubClientProp SET attrVal = '8192' WHERE componentNameId = 100 AND "
              "attrName = 'Hash Min File Size'");
    ASSERT_EQ(0, facade.configRepsetForDDRSnapSubclient(100, box, &tran));
    EXPECT_EQ(set, linkedSet(tran, 100));
    EXPECT_EQ(made, companions(tran, 3));
    EXPECT_EQ("8192", setting(tran, set, "Hash Min File Size"));
    // The query has no condition on modified, so superseded rows count too. A second clearing that
    // added a row would show here.
    EXPECT_EQ((Rows{"1"}), in(tran, "SELECT COUNT(*) FROM APP_SubClientProp WHERE componentNameId = 100 AND "
                                    "attrName = 'Reason For Clear Backup Time'"))
        << "the backup time is cleared only for a new set";
    ASSERT_EQ(0, tran.rollbackTran());
}

// Starts from a set for destination 5 and /data/rep, changes the data path, and configures again.
// When both values change, the destination decides the reason: 23, not 24.
TEST_F(ReplicationSetConfig, a_new_destination_or_folder_recreates_the_set) {
    const struct {
        const char* what;
        int destination;
        const char* folder;
        const char* reason;
    } cases[] = {
        {"new destination", 6, "/data/rep", "23"},
        {"new folder alone", 5, "/data/other", "24"},
        {"both", 6, "/data/other", "23"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DBtran tran;
        ASSERT_EQ(0, tran.startTran());
        ASSERT_EQ(0, facade.configRepsetForDDRSnapSubclient(100, box, &tran));
        const unsigned long old = linkedSet(tran, 100);
        run(tran, "UPDATE AppReplicationDataPath SET destHostId = " + std::to_string(c.destination) +
                      ", commonBaseFolder = '" + c.folder + "' WHERE storagePolicyId = 40");
        ASSERT_EQ(0, facade.configRepsetForDDRSnapSubclient(100, box, &tran));
        const unsigned long set = linkedSet(tran, 100);
        EXPECT_NE(old, set);
        // The old set is removed outright, not marked as deleted. With a single companion left on
        // the client, the old companion must be gone as well.
        EXPECT_EQ((Rows{}), in(tran, "SELECT id FROM APP_BackupSetName WHERE id = " + std::to_string(old)));
        EXPECT_EQ(1u, companions(tran, 3).size());
        EXPECT_EQ(c.reason, current(tran, "APP_SubClientProp", 100, "Reason For Clear Backup Time"));
        EXPECT_EQ(std::to_string(c.destination), setting(tran, set, "Replication Destination Host Id"));
        EXPECT_EQ(std::string(c.folder) + "/KR_Replication", setting(tran, set, "Replication Common Base Folder"));
        ASSERT_EQ(0, tran.rollbackTran());
    }
}

TEST_F(ReplicationSetConfig, an_existing_companion_counts_as_created) {
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    ASSERT_EQ(0, facade.configRepsetForDDRSnapSubclient(100, box, &tran));
    const unsigned long set = linkedSet(tran, 100);
    // A link of 0 counts as no set, so the next call takes the creation path although the
    // companion still exists. It must find that companion and restore the link to the same set
    // instead of making a second one.
    run(tran, "UPDATE APP_SubClientProp SET attrVal = '0' WHERE componentNameId = 100 AND "
              "attrName = 'DDR Replication Set Id'");
    ASSERT_EQ(0, facade.configRepsetForDDRSnapSubclient(100, box, &tran));
    EXPECT_EQ(set, linkedSet(tran, 100));
    EXPECT_EQ(1u, companions(tran, 3).size());
    ASSERT_EQ(0, tran.rollbackTran());
}

// The failures share one transaction, and the successful configuration further down shows that a
// failed call leaves it usable.
TEST_F(ReplicationSetConfig, failures_are_reported_into_the_callers_container) {
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    EXPECT_EQ(1, facade.configRepsetForDDRSnapSubclient(102, box, &tran));
    EXPECT_EQ(0x13000359, box.GetMessageID());
    EXPECT_EQ((Rows{"CDR Agent is not installed on the client"}), texts(box));
    EXPECT_EQ(0u, companions(tran, 9).size());

    EXPECT_NE(0, facade.configRepsetForDDRSnapSubclient(999, box, &tran)) << "no subclient 999";
    EXPECT_EQ((Rows{"Failed to get the repset id"}), texts(box));

    ASSERT_EQ(0, facade.configRepsetForDDRSnapSubclient(100, box, &tran));
    run(tran, "DELETE FROM AppReplicationDataPath WHERE storagePolicyId = 40");
    // The 100 on the left is the returned code, not the subclient id that happens to equal it.
    // This failure has its own message id.
    EXPECT_EQ(100, facade.configRepsetForDDRSnapSubclient(100, box, &tran));
    EXPECT_EQ(0x13000645, box.GetMessageID());
    EXPECT_EQ((Rows{}), texts(box)) << "the data-path failure carries no text";
    ASSERT_EQ(0, tran.rollbackTran());
}

// The replication agent counts as installed only by a row of the client's
// that is not deleted (status bit 0x2); a deleted row answers as no row.
TEST_F(ReplicationSetConfig, only_a_live_replication_agent_row_counts_as_installed) {
    // The agent status is applied to client 3 in every case. For the first case it has no bearing,
    // since subclient 102 belongs to client 9, which has no agent row.
    const struct {
        const char* what;
        unsigned long subclient;
        int client;
        int agentStatus;  // of client 3's replication agent row
        int result;
    } cases[] = {
        {"no agent row", 102, 9, 0, 1},
        {"a deleted agent row", 100, 3, 0x2, 1},
        {"a row with another status bit", 100, 3, 0x10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DBtran tran;
        ASSERT_EQ(0, tran.startTran());
        run(tran, "UPDATE APP_WLAName SET status = " + std::to_string(c.agentStatus) +
                      " WHERE clientId = 3 AND appTypeId = 84");
        // A new container for each case, so a message left by an earlier one cannot satisfy the
        // checks.
        EvMessageContainer container;
        EXPECT_EQ(c.result, facade.configRepsetForDDRSnapSubclient(c.subclient, container, &tran));
        if (c.result != 0) {
            EXPECT_EQ(0x13000359, container.GetMessageID());
            EXPECT_EQ((Rows{"CDR Agent is not installed on the client"}), texts(container));
            EXPECT_EQ(0u, companions(tran, c.client).size());
            // The link property must not have been written at all; a row holding 0 would read "0"
            // and fail here.
            EXPECT_EQ("<0 rows>", current(tran, "APP_SubClientProp", c.subclient, "DDR Replication Set Id"));
        } else {
            EXPECT_EQ(1u, companions(tran, c.client).size());
        }
        ASSERT_EQ(0, tran.rollbackTran());
    }
}

// When the old set cannot be deleted (or its client not read), nothing new
// is made or linked, and the failure is reported instead of a success.
TEST_F(ReplicationSetConfig, a_failed_deletion_during_a_recreation_creates_nothing) {
    const struct {
        const char* what;
        const char* statement;
        const char* failingCall;
        const char* text;
    } cases[] = {
        {"the old set cannot be deleted", "", "deleteArchStuffForAppId", "Unable to delete the old repset"},
        {"the client cannot be read", "DELETE FROM APP_Client WHERE id = 3", "",
         "Unable to retrieve client id of the old repset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ArchBaseError::clearRecordedCalls();
        DBtran tran;
        ASSERT_EQ(0, tran.startTran());
        ASSERT_EQ(0, facade.configRepsetForDDRSnapSubclient(100, box, &tran));
        const unsigned long old = linkedSet(tran, 100);
        const Rows made = companions(tran, 3);
        // The changed destination forces the second call to recreate the set, which begins with
        // the deletion that is made to fail.
        run(tran, "UPDATE AppReplicationDataPath SET destHostId = 6");
        if (*c.statement) run(tran, c.statement);
        // Makes the named call answer 9. The configuration still returns 1: the inner code is not
        // handed on, and the text identifies the step that failed.
        if (*c.failingCall) ArchBaseError::setCallResult(c.failingCall, 9);
        EXPECT_EQ(1, facade.configRepsetForDDRSnapSubclient(100, box, &tran));
        EXPECT_EQ(0x13000359, box.GetMessageID());
        EXPECT_EQ((Rows{c.text}), texts(box));
        EXPECT_EQ(old, linkedSet(tran, 100));
        EXPECT_EQ(made, companions(tran, 3));
        // The old set still names destination 5, so its properties were not rewritten for the new
        // one either.
        EXPECT_EQ("5", setting(tran, old, "Replication Destination Host Id"));
        ASSERT_EQ(0, tran.rollbackTran());
    }
}

// A stored folder that is the leaf alone stands for the empty folder: it
// matches an empty data-path folder, and the set is kept.
TEST_F(ReplicationSetConfig, a_stored_folder_of_the_leaf_alone_matches_the_empty_folder) {
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    // With an empty data-path folder the first configuration stores an empty folder, without the
    // leaf. The stored value is then replaced by the leaf alone to set up the comparison.
    run(tran, "UPDATE AppReplicationDataPath SET commonBaseFolder = '' WHERE storagePolicyId = 40");
    ASSERT_EQ(0, facade.configRepsetForDDRSnapSubclient(100, box, &tran));
    const unsigned long set = linkedSet(tran, 100);
    run(tran, "UPDATE APP_BackupSetProp SET attrVal = 'KR_Replication' WHERE componentNameId = " +
                  std::to_string(set) + " AND attrName = 'Replication Common Base Folder' AND modified = 0");
    ASSERT_EQ(0, facade.configRepsetForDDRSnapSubclient(100, box, &tran));
    EXPECT_EQ(set, linkedSet(tran, 100));
    // The reason is still 22 from the first creation. A recreation for a changed folder would have
    // made it 24.
    EXPECT_EQ("22", current(tran, "APP_SubClientProp", 100, "Reason For Clear Backup Time"));
    ASSERT_EQ(0, tran.rollbackTran());
}

// A set id that reads 0 right after the creation is a failure, not a success.
TEST_F(ReplicationSetConfig, a_set_id_of_zero_after_the_creation_is_a_failure) {
    // The trigger turns the link to 0 as soon as it is inserted, so the creation itself succeeds
    // and the id read back afterwards is 0. It is created before the transaction starts and is
    // therefore not part of it.
    sql("CREATE TRIGGER tst_lose_link AFTER INSERT ON APP_SubClientProp WHEN NEW.attrName = 'DDR Replication Set Id'"
        " BEGIN UPDATE APP_SubClientProp SET attrVal = '0' WHERE id = NEW.id; END");
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    EXPECT_EQ(1, facade.configRepsetForDDRSnapSubclient(100, box, &tran));
    EXPECT_EQ(0x13000359, box.GetMessageID());
    EXPECT_EQ((Rows{"Failed to get the repset id"}), texts(box));
    ASSERT_EQ(0, tran.rollbackTran());
}

TEST_F(ReplicationSetConfig, the_callers_transaction_holds_all_the_work) {
    // Each entry is an operation that takes the transaction and returns 0 on success.
    // updateDDRRepsetProperties answers with a bool, so its lambda turns true into 0 and false
    // into 1. The lambdas capture the fixture by reference and use its facade and container.
    expectCallersTransactionKept(path(), {
        {"first configuration", [&](DBtran* t) { return facade.configRepsetForDDRSnapSubclient(100, box, t); }},
        {"settings rewritten", [&](DBtran* t) {
             std::string err;
             return facade.updateDDRRepsetProperties(101, 20, err, t) ? 0 : 1;
         }},
    });
}

}  // namespace
