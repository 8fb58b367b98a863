// The file-replication questions on a real database: replication sets are
// backup sets of agent type 33, pairs their subclients, whose facts are
// subclient properties; the procedures answer from those rows.
//
//   set 30 "RepSet A" (client 4 -> 5): pairs 100 (C:\data -> D:\copy, log L1,
//       guids S1/D1, xfer 500), 101 (C:\O'Brien -> D:\ob, guids S2/D2, xfer 900)
//   set 31 "RepSet B" (client 4 -> 5): pair 102 (C:\other -> D:\copy, guid S3, xfer -5)
//   set 32 "Empty" : no pairs
#include "../../support/CallersTransaction.h"
#include "BackupSetTestSupport.h"

#include "entities/appids/AppTypeInterfaceDB.h"
#include "entities/instances/SCInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "event/EvLog.h"

#include <cstring>

namespace {

using krdb::DBfault;

// Builds on the backup-set fixture: its database, clients, instances and interface object stay,
// while its sets and applications are replaced by three replication sets and three pairs. The
// tests read those rows through the interfaces, so the ids, paths and GUIDs set here are the
// numbers expected further down.
class FileReplication : public BackupSetTest {
protected:
    void SetUp() override {
        // This has to come first, since it creates the database, the clients 4 and 5 and the
        // instance that the statements below update or refer to.
        BackupSetTest::SetUp();
        sql("UPDATE APP_Client SET net_hostname = 'c4.example' WHERE id = 4;"
            "UPDATE APP_Client SET net_hostname = 'c5.example' WHERE id = 5;"
            "DELETE FROM APP_Application; DELETE FROM APP_BackupSetName;"
            "INSERT INTO APP_BackupSetName (id, name, refTime, modified, status, ccpId, ccpTime, origOVId, GUID)"
            " VALUES (30, 'RepSet A', 0, 0, 0, 0, 0, 0, ''), (31, 'RepSet B', 0, 0, 0, 0, 0, 0, ''),"
            " (32, 'Empty', 0, 0, 0, 0, 0, 0, '');"
            "INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName,"
            " subclientStatus, modified) VALUES (100, 4, 33, 1, 30, 'pair1', 0, 0), (101, 4, 33, 1, 30, 'pair2', 0, 0),"
            " (102, 4, 33, 1, 31, 'pair3', 0, 0);");
        pairProps(100, "C:\\data", "D:\\copy", "S1", "D1", "L1", "500");
        // The apostrophe is doubled because pairProps puts the value straight into an SQL literal;
        // the stored path is C:\O'Brien with one.
        pairProps(101, "C:\\O''Brien", "D:\\ob", "S2", "D2", "", "900");
        // No destination GUID and no log GUID are stored for this pair, and its transfer time is
        // negative, which the greatest-time test relies on.
        pairProps(102, "C:\\other", "D:\\copy", "S3", "", "", "-5");
        // Pair 100's row written again: on the server it is then stored after
        // the others, so an answer that took rows as stored, not in pair
        // order, shows.
        sql("UPDATE APP_Application SET subclientName = subclientName WHERE id = 100");
    }
    // Collects the properties of one pair as value rows and inserts them with a single statement.
    // Values are not escaped here, so a caller must double any apostrophe. Calling it again for
    // the same pair adds rows and does not replace the earlier ones.
    void pairProps(int pair, const std::string& src, const std::string& dest, const std::string& srcGuid,
                   const std::string& destGuid, const std::string& log, const std::string& xfer) {
        std::string v;
        auto add = [&](const char* name, const std::string& value) {
            // An empty value means that the property has no row at all, not a row with empty text.
            if (value.empty()) return;
            // The comma goes before every row but the first. For pair 100 the text begins (100,
            // 'FR Source Path', 1, 'C:\data', 1, 0), where the last two numbers are created and
            // modified.
            v += std::string(v.empty() ? "" : ",") + "(" + std::to_string(pair) + ", '" + name + "', 1, '" + value +
                 "', 1, 0)";
        };
        add("FR Source Path", src);
        add("FR Destination Path", dest);
        // Destination client and system path are the same for all pairs and never empty, so the
        // statement always has rows to insert.
        add("FR Destination Client", "5");
        add("FR Source GUID", srcGuid);
        add("FR Destination GUID", destGuid);
        add("FR Log GUID", log);
        add("FR Last Transfer UTC", xfer);
        add("FR System Path", "C:\\Windows");
        sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES " +
            v);
    }
    static DataPairConflict untouched() {
        DataPairConflict c;
        // Fills the record with a byte pattern that no answer contains. A 64-bit field nobody
        // wrote then reads 0x5A5A5A5A5A5A5A5A, which tells an untouched field from one set to 0.
        std::memset(&c, 0x5A, sizeof c);
        return c;
    }
};

// Source and destination are checked separately: type 1 marks a source conflict, 2 a destination
// conflict and 0 none. D:\copy is used by pairs 100 and 102, and the later one is reported
// although it belongs to set 31 while the question names set 30.
TEST_F(FileReplication, new_pair_conflicts_by_side) {
    struct Case {
        const char* what;
        const char* src;
        const char* dest;
        bool found;
        long long srcType, srcPair, destType, destPair;
        const char* closing;
    } cases[] = {
        {"no conflict", "C:\\new", "E:\\new", false, 0, -1, 0, -1, "[No]Conflict found"},
        {"source side, apostrophe in the path", "C:\\O'Brien", "E:\\new", true, 1, 101, 0, -1, "[]Conflict found"},
        {"destination side: the last of two rows", "C:\\new", "D:\\copy", true, 0, -1, 2, 102, "[]Conflict found"},
        {"both sides", "C:\\data", "D:\\ob", true, 1, 100, 2, 101, "[]Conflict found"},
    };
    for (const Case& c : cases) {
        DataPairConflict src = untouched(), dest = untouched();
        // Starts as the opposite of the expected answer, so a call that never wrote it would fail
        // in both directions.
        bool found = !c.found;
        // Created before the call, because the closing line checked at the end of the case is
        // logged during it.
        platform::EvLogCapture log(7);
        EXPECT_EQ(0u, sets->doesNewPairConflict(30, found, c.src, c.dest, src, dest, nullptr)) << c.what;
        EXPECT_EQ(c.found, found) << c.what;
        EXPECT_EQ(c.srcType, src.conflictType) << c.what;
        // The type is written even for a side without a conflict: it has to turn from the fill
        // pattern into 0, while clientId on that side keeps the pattern.
        EXPECT_EQ(c.destType, dest.conflictType) << c.what;
        if (c.srcPair >= 0) {
            EXPECT_EQ(c.srcPair, src.subClientId) << c.what;
            EXPECT_EQ(100, src.conflictCode) << c.what;
            EXPECT_STREQ("c4", src.clientName) << c.what;
        } else {
            EXPECT_EQ(0x5A5A5A5A5A5A5A5ALL, src.clientId) << c.what << ": other fields as the caller gave them";
        }
        if (c.destPair >= 0) {
            EXPECT_EQ(c.destPair, dest.subClientId) << c.what;
            EXPECT_STREQ(c.dest, dest.conflictName) << c.what;
        }
        EXPECT_TRUE(log.contains(c.closing)) << c.what;
    }
}

TEST_F(FileReplication, source_rows_of_side_1_keep_the_last_one) {
    // Two pairs of client 4 with the same source path: two rows of side 1, one of side 2.
    pairProps(102, "C:\\data", "", "", "", "", "");
    // The property rows are inserted with modified 0. Giving the old path another value retires
    // it, so pair 102 now counts with C:\data, the same source path as pair 100.
    sql("UPDATE APP_SubClientProp SET modified = 7 WHERE componentNameId = 102 AND attrName = 'FR Source Path'"
        " AND attrVal = 'C:\\other'");
    DataPairConflict src = untouched(), dest = untouched();
    bool found = false;
    // C:\data matches pairs 100 and 102, and one record can hold a single pair, so the second
    // overwrites the first. D:\ob belongs to pair 101 alone.
    ASSERT_EQ(0u, sets->doesNewPairConflict(30, found, "C:\\data", "D:\\ob", src, dest, nullptr));
    EXPECT_TRUE(found);
    EXPECT_EQ(102, src.subClientId) << "the second row of side 1";
    EXPECT_EQ(101, dest.subClientId);
    EXPECT_EQ(100, src.conflictCode);
    EXPECT_EQ(100, dest.conflictCode);
}

// Set 30 holds 500 and 900, so 900 is the answer. Set 31 has just -5 and set 32 no pairs; both
// give 0, so a negative time never comes out.
TEST_F(FileReplication, last_transfer_time_is_the_greatest) {
    struct Case {
        unsigned long set;
        int expected;
    } cases[] = {{30, 900}, {31, 0}, {32, 0}};
    for (const Case& c : cases) {
        // The 77 shows that the 0 for an empty set is really written.
        int t = 77;
        EXPECT_EQ(0u, sets->getLastSetXferUTC(c.set, t, nullptr)) << c.set;
        EXPECT_EQ(c.expected, t) << c.set;
    }
}

TEST_F(FileReplication, data_interfaces_round_robin_swapped_and_host_name_fallback) {
    std::string unusedErr = "untouched";
    // Returns the two names as "source>destination". Once interface pairs are stored, a call also
    // moves the rotation on, so the order of the checks below is part of the test and an extra
    // call would shift the later answers.
    auto ask = [&](unsigned long src, unsigned long dest, unsigned int rc = 0) {
        std::string s, d;
        EXPECT_EQ(rc, sets->getFRdataInterfacePair(src, 0, dest, s, d, unusedErr, nullptr));
        return s + ">" + d;
    };
    EXPECT_EQ("c4.example>c5.example", ask(4, 5)) << "no pair: host names";
    // Two rows for the same two clients, stored in opposite directions. Asked from 4 to 5, the
    // second must come back as nic-b4>nic-b5, so that the first name still belongs to the source
    // client.
    sql("INSERT INTO AppFRInterfacePair (srcClientId, destClientId, srcInterface, destInterface) VALUES"
        " (4, 5, 'nic-a4', 'nic-a5'), (5, 4, 'nic-b5', 'nic-b4')");
    EXPECT_EQ("nic-a4>nic-a5", ask(4, 5));
    EXPECT_EQ("nic-b4>nic-b5", ask(4, 5)) << "the next pair, stored the other way round, swapped into place";
    EXPECT_EQ("nic-a4>nic-a5", ask(4, 5)) << "round and round";
    // Asked in the direction in which the second row is stored, its names come back without a
    // swap.
    EXPECT_EQ("nic-b5>nic-b4", ask(5, 4));
    // "c4.example" has ten characters, so the cut leaves the separator and the destination, which
    // is empty. The result is then 100 and not 0.
    EXPECT_EQ(">", ask(4, 99, 100).substr(10)) << "no host name for client 99";
    // Without its table the procedure must fail. The caller still gets host names and result 0, so
    // the failure shows in the log alone and the error text stays untouched.
    sql("DROP TABLE AppFRInterfacePair");
    platform::EvLogCapture log;
    EXPECT_EQ("c4.example>c5.example", ask(4, 5)) << "a failing procedure: host names, result 0";
    EXPECT_TRUE(log.contains("Error retrieving interface pairs for Src [4] Dest [5]:ErrorString"));
    EXPECT_EQ("untouched", unusedErr);
}

TEST_F(FileReplication, guid_conflicts_and_duplicate_log_guids) {
    // Starts with one element, so the size of 2 below shows that the old content was dropped and
    // not added to.
    std::list<DataPairConflict> conflicts(1);
    // S9 belongs to no pair, and the blank after the comma must not spoil the match of S2. S2 is
    // the source GUID of pair 101, giving code 1; D1 is the destination GUID of pair 100, giving
    // code 2. The source match comes first although its pair id is higher.
    ASSERT_EQ(0u, sets->getFLRconflictGUIDS(0, 30, L"S9, S2", L"D1", conflicts, err, nullptr)) << err;
    ASSERT_EQ(2u, conflicts.size());
    EXPECT_EQ(101, conflicts.front().subClientId);
    EXPECT_STREQ("S2", conflicts.front().conflictName);
    EXPECT_EQ(1, conflicts.front().conflictCode);
    EXPECT_EQ(100, conflicts.back().subClientId);
    EXPECT_EQ(2, conflicts.back().conflictCode);
    EXPECT_EQ(0, conflicts.back().conflictType);
    EXPECT_STREQ("RepSet A", conflicts.back().backupSetName);

    EXPECT_EQ(0u, sets->getFLRconflictGUIDS(0, 30, L"none", L"", conflicts, err, nullptr));
    EXPECT_TRUE(conflicts.empty()) << "an empty answer is 0 with an empty list";

    // The factory returns an untyped pointer, so the cast has to fit the code asked for; the
    // unique_ptr then owns the object.
    std::unique_ptr<AppTypeInterface> agents(static_cast<AppTypeInterface*>(getLibraryInterface(5)));
    std::string guid = "L1";
    ASSERT_EQ(0u, agents->checkForDuplLogGUID(33, 0, guid, conflicts, err, nullptr)) << err;
    ASSERT_EQ(1u, conflicts.size());
    EXPECT_EQ(100, conflicts.front().subClientId);
    EXPECT_STREQ("L1", conflicts.front().conflictName);
    EXPECT_EQ(1, conflicts.front().conflictCode);
    guid = "L2";
    // Finding nothing is reported differently here: this call returns 100, while
    // getFLRconflictGUIDS returns 0 with an empty list. The list is emptied in both.
    EXPECT_EQ(100u, agents->checkForDuplLogGUID(33, 0, guid, conflicts, err, nullptr)) << "no duplicate";
    EXPECT_TRUE(conflicts.empty());
    guid = "L1";
    EXPECT_EQ(100u, agents->checkForDuplLogGUID(34, 0, guid, conflicts, err, nullptr)) << "another agent type";
}

// The subclient interface asks with its id and empty lists: the conflicts
// are the other pairs that use the subclient's own source or destination GUID.
TEST_F(FileReplication, a_subclient_is_asked_about_its_own_guids) {
    // Pair 103 will share S1 with pair 100 and D2 with pair 101. Pair 104 has status 2 and shares
    // S3 with pair 102 and D1 with pair 100, so it would show up in both answers if deleted pairs
    // counted.
    sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName, subclientStatus,"
        " modified) VALUES (103, 4, 33, 1, 31, 'pair4', 0, 0), (104, 4, 33, 1, 31, 'gone', 2, 0);");
    pairProps(103, "C:\\x", "D:\\x", "S1", "D2", "", "1");
    pairProps(104, "C:\\y", "D:\\y", "S3", "D1", "", "1");  // deleted: never a conflict
    std::unique_ptr<SCInterface> sc(static_cast<SCInterface*>(getLibraryInterface(8)));
    // Pair 103 collides on both sides and lists the source match first. Pair 102 shares its GUID
    // with the deleted pair alone, and 999 does not exist; both give an empty list with result 0.
    // A pair never appears in its own answer.
    struct Case {
        unsigned long subclient;
        const char* want;  // "pair:code:GUID" per conflict
    } cases[] = {{100, "103:1:S1|"}, {101, "103:2:D2|"}, {103, "100:1:S1|101:2:D2|"}, {102, ""}, {999, ""}};
    for (const Case& c : cases) {
        std::list<DataPairConflict> conflicts(1);
        ASSERT_EQ(0u, sc->getFLRconflictGUIDS(0, c.subclient, conflicts, err, nullptr)) << err;
        std::string got;
        for (const DataPairConflict& k : conflicts)
            got += std::to_string(k.subClientId) + ":" + std::to_string(k.conflictCode) + ":" + k.conflictName + "|";
        EXPECT_EQ(c.want, got) << "subclient " << c.subclient;
    }
}

TEST_F(FileReplication, system_state_groups_the_rows_of_each_set) {
    // Moves pairs 100 and 101 to set 37 and pair 102 to set 39. Two rows must therefore merge into
    // one entry with two pairs, while the third starts an entry of its own.
    sql("UPDATE APP_Application SET backupSet = 37 WHERE id = 101;"
        "INSERT INTO APP_BackupSetName (id, name) VALUES (37, 'Seven'), (39, 'Nine');"
        "UPDATE APP_Application SET backupSet = 37 WHERE id = 100;"
        "UPDATE APP_Application SET backupSet = 39 WHERE id = 102;");
    std::list<FLRSystemStateInfo> out(1);
    // The first argument is the destination client: all three pairs replicate to client 5, while
    // the entries name client 4, the source. Asking for client 6 further down finds nothing,
    // although S1 exists.
    ASSERT_EQ(0u, sets->getFLRSystemStateInfo(5, "S1,S2,S3", out, nullptr));
    ASSERT_EQ(2u, out.size());
    // A reference into the list, valid only until the next call replaces the content, so all
    // checks on this entry stand before that call.
    const FLRSystemStateInfo& seven = out.front();
    EXPECT_EQ(37, seven.repSetId);
    EXPECT_EQ(4, seven.clientId);
    EXPECT_EQ("c4", seven.clientName);
    EXPECT_EQ("C:\\Windows", seven.sysPath);
    ASSERT_EQ(2u, seven.pairs.size());
    EXPECT_EQ(100, seven.pairs.front().pairId);
    EXPECT_EQ("D:\\copy", seven.pairs.front().destPath);
    EXPECT_EQ(101, seven.pairs.back().pairId);
    EXPECT_EQ(39, out.back().repSetId);
    EXPECT_EQ(1u, out.back().pairs.size());

    ASSERT_EQ(0u, sets->getFLRSystemStateInfo(5, "S3", out, nullptr));
    EXPECT_EQ(1u, out.size());
    ASSERT_EQ(0u, sets->getFLRSystemStateInfo(6, "S1", out, nullptr));
    EXPECT_TRUE(out.empty());
}

TEST_F(FileReplication, names_are_cut_to_their_fields_and_terminated) {
    const std::string longClient(300, 'c'), longSet(200, 's');
    sql("UPDATE APP_Client SET name = '" + longClient + "' WHERE id = 4;"
        "UPDATE APP_BackupSetName SET name = '" + longSet + "' WHERE id = 30;");
    std::string guid = "L1";
    std::list<DataPairConflict> conflicts;
    std::unique_ptr<AppTypeInterface> agents(static_cast<AppTypeInterface*>(getLibraryInterface(5)));
    ASSERT_EQ(0u, agents->checkForDuplLogGUID(33, 0, guid, conflicts, err, nullptr)) << err;
    ASSERT_EQ(1u, conflicts.size());
    // Names of 300 and 200 characters are cut to 254 and 127. Reading the fields as plain strings
    // also shows that a terminator follows the cut text.
    EXPECT_EQ(longClient.substr(0, 254), std::string(conflicts.front().clientName));
    EXPECT_EQ(longSet.substr(0, 127), std::string(conflicts.front().backupSetName));

    // A multi-byte character is never split.
    char field[5];
    // Five bytes leave room for four of text. After "abc" one byte is free, but the next character
    // needs two, so it is left out whole and its first byte is not stored alone.
    DataPairConflict::setText(field, sizeof field, "abc\xC3\xA9z");
    EXPECT_STREQ("abc", field);
    DataPairConflict::setText(field, sizeof field, "ab");
    // The field still held "abc", so comparing all five bytes shows that the leftover c is cleared
    // too and not merely hidden behind a terminator.
    EXPECT_EQ(0, std::memcmp(field, "ab\0\0\0", 5)) << "zero-padded";
}

// A failed start must not look like an empty answer: the error code is returned and the caller's
// list keeps its content.
TEST_F(FileReplication, lists_are_left_untouched_when_no_transaction_can_be_had) {
    std::unique_ptr<AppTypeInterface> agents(static_cast<AppTypeInterface*>(getLibraryInterface(5)));
    struct Case {
        const char* what;
        // Runs one call on a fresh list of three elements and hands back the size afterwards, so
        // that lists of different types fit into one table.
        std::function<unsigned int(size_t&)> call;
    } cases[] = {
        {"conflict GUIDs",
         [&](size_t& n) {
             std::list<DataPairConflict> l(3);
             unsigned int rc = sets->getFLRconflictGUIDS(0, 30, L"S1", L"", l, err, nullptr);
             n = l.size();
             return rc;
         }},
        {"system state",
         [&](size_t& n) {
             std::list<FLRSystemStateInfo> l(3);
             unsigned int rc = sets->getFLRSystemStateInfo(5, "S1", l, nullptr);
             n = l.size();
             return rc;
         }},
        {"duplicate log GUID",
         [&](size_t& n) {
             std::list<DataPairConflict> l(3);
             std::string g = "L1";
             unsigned int rc = agents->checkForDuplLogGUID(33, 0, g, l, err, nullptr);
             n = l.size();
             return rc;
         }},
    };
    for (const Case& c : cases) {
        // The calls pass nullptr as transaction and must start their own; this makes the first
        // start fail. It is set up again for each case, because the reset at the end of the loop
        // body clears it.
        DBfault::failNth(DBfault::Start, 1, DB_ERR_INJECTED, "no transaction");
        size_t n = 0;
        EXPECT_EQ(static_cast<unsigned int>(DB_ERR_INJECTED), c.call(n)) << c.what;
        // Three means the list was not cleared before the transaction was obtained; n starts at 0,
        // so the number comes from the call itself.
        EXPECT_EQ(3u, n) << c.what;
        DBfault::reset();
    }
}

TEST_F(FileReplication, guarded_reads_commit_nothing_of_a_callers_transaction) {
    std::list<DataPairConflict> l;
    // The read is given the caller's transaction t in place of nullptr. It may use it but must
    // leave ending it to the caller, or earlier changes of that caller would become permanent too
    // soon.
    expectCallersTransactionKept(path(), {
        {"getFLRconflictGUIDS", [&](DBtran* t) { return sets->getFLRconflictGUIDS(0, 30, L"S1", L"", l, err, t); },
         kReads},
    });
}

}  // namespace
