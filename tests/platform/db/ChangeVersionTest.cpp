// The change version the caches watch: which writes move it (those of the
// tables a cache reads, made by another process), which do not, and a
// database made before the version existed getting it from the in-place
// upgrade. Read on every call here (check interval 0).
#include "../../support/AnotherProcess.h"
#include "../../support/TestDatabase.h"

#include "db/layer/DBchanges.h"
#include "db/layer/DBschema.h"
#include "util/Settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ChangeVersion : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        platform::Settings::set("Database", "dCacheCheckMs", "0");
    }
    void TearDown() override {
        platform::Settings::unset("Database", "dCacheCheckMs");
        TestDatabase::TearDown();
    }
    // The epoch once it has settled on this database (the first read after
    // another database was read moves it).
    uint64_t settled() {
        krdb::changeEpoch();
        return krdb::changeEpoch();
    }
};

TEST_F(ChangeVersion, writes_of_another_process_move_it_only_for_the_tables_caches_read) {
    const struct {
        const char* what;
        const char* sql;
        bool moves;
    } cases[] = {
        {"access rule", "INSERT INTO AppAccessRule (remoteClientId, clientId, accessType) VALUES (3, 4, 1)", true},
        {"client", "INSERT INTO APP_Client (id, name) VALUES (40, 'c40')", true},
        {"client renamed", "UPDATE APP_Client SET name = 'c41' WHERE id = 40", true},
        {"application id", "INSERT INTO APP_Application (id, clientId, instance, backupSet) VALUES (90, 40, 1, 1)",
         true},
        {"server package", "INSERT INTO simInstalledPackages (ClientId, simPackageID) VALUES (40, 272)", true},
        {"package removed", "DELETE FROM simInstalledPackages WHERE ClientId = 40", true},
        {"sensitive name", "INSERT INTO APP_CredProps (tableId, attrUserName, attrPwdName, flags) VALUES (21, '', 'p', 16)",
         true},
        {"global parameter", "INSERT INTO QVGlobalParam (name, value, created, modified) VALUES ('x', '1', 1, 0)", true},
        {"a table no cache reads", "INSERT INTO APP_ClientProp (componentNameId, attrName, attrType, attrVal, created,"
                                   " modified) VALUES (40, 'n', 1, 'v', 1, 0)",
         false},
        // A server may count a transaction's writes once: the write undone
        // with its savepoint takes its count along, and the later one counts.
        {"a write undone to its savepoint, then another",
         "BEGIN; SAVEPOINT a; INSERT INTO APP_Client (id, name) VALUES (42, 'c42'); ROLLBACK TO SAVEPOINT a;"
         " UPDATE APP_Client SET name = 'c43' WHERE id = 40; COMMIT",
         true},
        {"a transaction rolled back", "BEGIN; INSERT INTO APP_Client (id, name) VALUES (44, 'c44'); ROLLBACK", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t before = settled();
        ASSERT_EQ(0, testproc::inAnotherProcess(path(), c.sql));
        const uint64_t after = krdb::changeEpoch();
        EXPECT_EQ(c.moves, after != before);
        EXPECT_LE(before, after) << "never goes back";
    }
}

TEST_F(ChangeVersion, a_database_made_before_it_gets_it_from_the_upgrade) {
    if (testdb::onServer()) GTEST_SKIP() << "drops objects of the template the process's copy is put back from";
    const owndb::Result triggers = owndb::query(
        path(), "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE '%_counted_%'"
                " AND tbl_name NOT LIKE 'krdb_%'");
    ASSERT_TRUE(triggers.ok) << triggers.error;
    ASSERT_FALSE(triggers.rows.empty());
    std::string drop = "DROP TABLE krdb_change_version;";
    for (const owndb::Row& r : triggers.rows) drop += "DROP TRIGGER \"" + owndb::joined(r) + "\";";
    ASSERT_EQ(0, testproc::inAnotherProcess(path(), drop));
    // Without it every read moves the epoch: nothing is cached beyond one interval.
    const uint64_t without = settled();
    EXPECT_NE(without, krdb::changeEpoch());

    std::string err;
    ASSERT_TRUE(krdb::createDatabase(path(), err)) << err;
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM krdb_change_version"));
    const uint64_t before = settled();
    EXPECT_EQ(before, krdb::changeEpoch());
    ASSERT_EQ(0, testproc::inAnotherProcess(path(), "INSERT INTO AppAccessRule (remoteClientId, clientId, accessType) VALUES (3, 4, 1)"));
    EXPECT_NE(before, krdb::changeEpoch());
}

}  // namespace
