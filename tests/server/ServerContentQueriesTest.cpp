// Content and client questions of the server interface on a real database:
// the staging clean-up and its failure, virtual clients of a physical node,
// a user's Exchange archive clients, the content comparison of a backup set
// between two times, the low 32 bits of 64-bit arguments, and the caller's
// transaction left to the caller.
#include "../support/CallersTransaction.h"
#include "../support/TestDatabase.h"

#include "db/layer/DBcodes.h"
#include "event/EvLog.h"
#include "server/ServerInterfaceDB.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

using krdb::DBfault;

constexpr unsigned long kHigh = 1ul << 32;  // a bit the 32-bit inputs drop

class ServerContentQueriesTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        server.reset(new ServerInterfaceDB());
    }
    long long count(const std::string& table) { return queryNumber("SELECT COUNT(*) FROM " + table); }
    void stageRows() {
        sql("INSERT INTO APP_ScFilterFileTemp (fileName) VALUES ('/left/a'), ('/left/b')");
        sql("INSERT INTO APP_SubClientPropTemp (id, attrName, attrType, attrVal) VALUES (1, 'p', 1, 'v')");
    }
    // Backup set 10 (subclients 100 and 101) and 11 (subclient 110), with
    // entries of subclient content in force over time.
    void seedContent() {
        sql("INSERT INTO APP_BackupSetName (id, name, status) VALUES (10, 'bs10', 0), (11, 'bs11', 0), (12, 'empty', 0)");
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet) VALUES"
            " (100, 3, 33, 1, 10), (101, 3, 33, 1, 10), (110, 3, 33, 1, 11)");
        sql("INSERT INTO APP_ScFilterFile (componentNameId, type, fileName, created, modified) VALUES"
            " (100, 1, '/a', 50, 0),"
            " (100, 1, '/b', 50, 150),"   // retired at 150
            " (101, 1, '/c', 180, 0),"    // added at 180
            " (101, 2, '/e', 10, 120), (101, 2, '/e', 120, 0),"  // rewritten, the same entry throughout
            " (110, 1, '/other', 160, 0)");
    }

    std::unique_ptr<ServerInterfaceDB> server;
    std::string err = "untouched";
};

TEST_F(ServerContentQueriesTest, the_clean_up_empties_the_staging_rows_left_behind) {
    stageRows();
    EXPECT_EQ(0u, server->sanitizeSubclientContent(err, nullptr)) << err;
    EXPECT_EQ(0, count("APP_ScFilterFileTemp"));
    EXPECT_EQ(0, count("APP_SubClientPropTemp"));
    EXPECT_EQ("untouched", err);
}

TEST_F(ServerContentQueriesTest, a_failing_clean_up_gives_all_bits_set_with_the_failures_text_and_logs_its_line) {
    stageRows();
    platform::EvLogCapture log;
    DBfault::failNth(DBfault::Xml, 1);
    EXPECT_EQ(0xFFFFFFFFu, server->sanitizeSubclientContent(err, nullptr));
    EXPECT_NE(std::string::npos, err.find("injected failure")) << err;
    EXPECT_TRUE(log.contains("Subclient content cleanup failed", "AdaptersInterfaceDB::sanitizeSubclientContent"));
    EXPECT_EQ(2, count("APP_ScFilterFileTemp"));  // the own transaction was rolled back
    EXPECT_EQ(1, count("APP_SubClientPropTemp"));
}

TEST_F(ServerContentQueriesTest, virtual_clients_are_the_current_active_physical_node_rows_naming_the_node) {
    sql("INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
        " (5, 'Active Physical Node', 1, '3', 10, 0),"
        " (6, 'Active Physical Node', 1, '3', 10, 20),"   // no longer current
        " (7, 'Active Physical Node', 1, '4', 10, 0),"
        " (8, 'Passive Physical Node', 1, '3', 10, 0),"
        " (9, 'Active Physical Node', 1, '33', 10, 0)");
    struct Case {
        unsigned long node;
        std::list<unsigned long> expected;
    } cases[] = {{3, {42, 5}}, {4, {42, 7}}, {33, {42, 9}}, {12, {42}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        std::list<unsigned long> ids = {42};
        EXPECT_EQ(0u, server->getVirtualClientIds(c.node, ids, err, nullptr)) << err;
        EXPECT_EQ(c.expected, ids);
    }
    EXPECT_EQ("untouched", err);
}

TEST_F(ServerContentQueriesTest, exchange_archive_clients_are_the_users_live_archive_backup_sets_in_aligned_lists) {
    sql("INSERT INTO APP_Client (id, name, status) VALUES (3, 'mail-a', 0), (4, 'O''Brien', 0), (5, 'gone', 2),"
        " (6, 'other user''s', 0)");
    sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientStatus) VALUES"
        " (1, 3, 54, 7, 20, 0), (2, 3, 54, 7, 20, 8),"   // two subclients of one backup set: one entry
        " (3, 3, 56, 8, 21, 0), (4, 3, 33, 1, 22, 0),"   // a file-system set is no archive
        " (5, 4, 54, 9, 23, 0), (6, 4, 56, 9, 24, 2),"   // a deleted subclient
        " (7, 5, 54, 1, 25, 0), (8, 6, 54, 1, 26, 0)");
    sql("INSERT INTO AppSecurityAssociation (entityType, entityId, userId) VALUES"
        " (3, 3, 5), (3, 4, 5), (3, 5, 5), (173, 6, 5), (3, 6, 8)");
    std::list<unsigned long> clients = {1}, types = {1}, instances = {1}, sets = {1};
    std::list<std::string> names = {"first"};
    EXPECT_EQ(0u, server->getExchangeArchiveClients(kHigh + 5, clients, names, types, instances, sets, err, nullptr))
        << err;
    EXPECT_EQ((std::list<unsigned long>{1, 3, 3, 4}), clients);
    EXPECT_EQ((std::list<std::string>{"first", "mail-a", "mail-a", "O'Brien"}), names);
    EXPECT_EQ((std::list<unsigned long>{1, 54, 56, 54}), types);
    EXPECT_EQ((std::list<unsigned long>{1, 7, 8, 9}), instances);
    EXPECT_EQ((std::list<unsigned long>{1, 20, 21, 23}), sets);
    EXPECT_EQ("untouched", err);
}

TEST_F(ServerContentQueriesTest, content_changes_between_two_times_count_only_entries_in_force_at_one_of_them) {
    seedContent();
    struct Case {
        unsigned long backupSet, time1, time2;
        bool changed;
    } cases[] = {
        {10, 100, 100, false},          // the same time
        {10, 100, 140, false},          // nothing happened in between; the rewritten entry is the same one
        {10, 100, 160, true},           // /b retired
        {10, 160, 170, false},
        {10, 170, 200, true},           // /c added
        // An entry retired at a time is gone at that time; one created at a
        // time is there at that time; in both orders of the two times.
        {10, 100, 150, true},
        {10, 150, 100, true},
        {10, 150, 160, false},
        {10, 160, 150, false},
        {10, 170, 180, true},
        {10, 180, 170, true},
        {10, 180, 200, false},
        {10, 200, 180, false},
        {10, 100, 120, false},          // at its rewrite the entry is there in its new version
        {11, 100, 150, false},          // another backup set's changes do not count
        {11, 100, 170, true},
        {12, 0, 500, false},            // a backup set without content
        {99, 100, 100, true},           // no such backup set: no answer, so changed
        {kHigh + 10, kHigh + 100, kHigh + 140, false},  // each input's low 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.backupSet) + ": " + std::to_string(c.time1) + " - " + std::to_string(c.time2));
        bool changed = !c.changed;
        EXPECT_EQ(0u, server->IsBackupsetContentMatches(c.backupSet, c.time1, c.time2, changed, err, nullptr)) << err;
        EXPECT_EQ(c.changed, changed);
    }
    EXPECT_EQ("untouched", err);
}

TEST_F(ServerContentQueriesTest, the_last_answer_row_decides_whether_content_changed) {
    struct Case {
        const char* rows;
        bool changed;
    } cases[] = {{"SELECT 3 AS diffcount UNION ALL SELECT 0", false}, {"SELECT 0 AS diffcount UNION ALL SELECT 2", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        procedure("AppIsBackupsetContentMatch", "@backupSetId int, @time1 int, @time2 int", c.rows);
        bool changed = !c.changed;
        EXPECT_EQ(0u, server->IsBackupsetContentMatches(1, 2, 3, changed, err, nullptr)) << err;
        EXPECT_EQ(c.changed, changed);
    }
}

TEST_F(ServerContentQueriesTest, a_failing_read_gives_its_code_and_text) {
    seedContent();
    struct Case {
        const char* what;
        DBfault::Op op;
    } cases[] = {{"open", DBfault::Open}, {"fetch", DBfault::Fetch}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DBfault::failNth(c.op, 1, 2000123);
        std::string e = "untouched";
        bool changed = false;
        EXPECT_EQ(2000123u, server->IsBackupsetContentMatches(10, 100, 100, changed, e, nullptr));
        EXPECT_TRUE(changed);
        EXPECT_NE(std::string::npos, e.find("injected")) << e;
        DBfault::failNth(c.op, 1, 2000123);
        std::list<unsigned long> ids = {42};
        e = "untouched";
        EXPECT_EQ(2000123u, server->getVirtualClientIds(3, ids, e, nullptr));
        EXPECT_EQ(std::list<unsigned long>{42}, ids);
        EXPECT_NE(std::string::npos, e.find("injected")) << e;
        DBfault::reset();
    }
}

TEST_F(ServerContentQueriesTest, a_callers_transaction_is_left_to_the_caller) {
    seedContent();
    stageRows();
    std::list<unsigned long> a, b, c, d;
    std::list<std::string> names;
    bool changed = false;
    expectCallersTransactionKept(path(), {
        {"sanitizeSubclientContent", [&](DBtran* t) { return server->sanitizeSubclientContent(err, t); }},
        {"getVirtualClientIds", [&](DBtran* t) { return server->getVirtualClientIds(3, a, err, t); }, kReads},
        {"getExchangeArchiveClients",
         [&](DBtran* t) { return server->getExchangeArchiveClients(5, a, names, b, c, d, err, t); }, kReads},
        {"IsBackupsetContentMatches",
         [&](DBtran* t) { return server->IsBackupsetContentMatches(10, 100, 200, changed, err, t); }, kReads},
    });
}

}  // namespace
