// Subclient content writes through the factory's code-8 object: path by path
// or staged in bulk by list length, agent type and content type, long paths,
// the dirty mark as the change time, the release check, pseudo entries,
// failures reported and rolled back, two threads staging at once, a
// caller's transaction left open, and the exchanges a warmed update costs
// on a server.
#include "../../support/CallersTransaction.h"
#include "../../support/LayerSql.h"
#include "../../support/SubclientContentFixture.h"

#include "db/engine/Engine.h"
#include "db/layer/DBtran.h"
#include "event/EvLog.h"

#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const long long kDirty = 1500000000;

// Owns path texts and hands out the pointer list the operation takes.
struct Paths {
    std::vector<std::unique_ptr<std::string>> owned;
    std::list<std::string*> list;
    Paths() = default;
    Paths(std::initializer_list<std::string> texts) {
        for (const auto& t : texts) add(t);
    }
    static Paths numbered(int n, const std::string& prefix) {
        Paths p;
        for (int i = 0; i < n; ++i) p.add(prefix + std::to_string(i));
        return p;
    }
    void add(const std::string& t) {
        owned.emplace_back(new std::string(t));
        list.push_back(owned.back().get());
    }
};

class SubclientContentWrite : public SubclientContentFixture {
protected:
    void SetUp() override {
        SubclientContentFixture::SetUp();
        // Clients of release 13, 11 and 12; backup set 22 carries a dirty mark.
        clientsByRelease();
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName) VALUES"
            " (10, 5, 33, 1, 22, 'win'), (11, 5, 17, 1, 22, 'unix'), (12, 5, 81, 1, 22, 'a81'),"
            " (13, 5, 1030, 1, 25, 'wla3'), (14, 6, 14, 1, 23, 'r11'), (15, 7, 14, 1, 23, 'r12');"
            "INSERT INTO APP_BackupSetProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (22, 'Subclient Dirty', 1, '1500000000', 1, 0),"
            " (25, 'Associated subclient Policy Wla Type', 1, '3', 1, 0)");
    }
    // Current entries of one type of a subclient.
    long long current(int id, int type = 1) {
        return queryNumber("SELECT COUNT(*) FROM APP_ScFilterFile WHERE modified = 0 AND componentNameId = " +
                           std::to_string(id) + " AND type = " + std::to_string(type));
    }
    void seed(int id, const Paths& p, int type = 1) {
        for (const std::string* path : p.list)
            sql("INSERT INTO APP_ScFilterFile (componentNameId, type, fileName, created, modified) VALUES (" +
                std::to_string(id) + "," + std::to_string(type) + ",'" + *path + "', 10, 0)");
    }
    unsigned int update(unsigned long id, int type, const Paths& add, const Paths& del, bool preservePIT = true,
                        void* tran = nullptr) {
        err.clear();
        flags = -1;
        return sc->updateContent(id, type, add.list, del.list, false, preservePIT, false, err, tran, &flags);
    }
    std::string err;
    int flags = -1;
};

TEST_F(SubclientContentWrite, bulk_or_one_by_one_by_count_agent_type_and_content_type) {
    const struct {
        unsigned long id;
        int type, deletions, additions;
        bool bulkDelete, bulkAdd;
    } cases[] = {
        {10, 1, 9, 999, false, false},  {10, 1, 10, 1000, true, true},  {11, 1, 10, 1000, false, false},
        {11, 22, 3, 3, true, true},     {12, 1, 10, 1000, true, true},  {13, 1, 10, 1000, false, false},
        {10, 21, 1, 1, true, true},     {10, 23, 0, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " type " + std::to_string(c.type) + " " + std::to_string(c.deletions) +
                     "/" + std::to_string(c.additions));
        sql("DELETE FROM APP_ScFilterFile");
        Paths del = Paths::numbered(c.deletions, "/old/");
        seed(static_cast<int>(c.id), del, c.type);
        Paths add = Paths::numbered(c.additions, "/new/");
        platform::EvLogCapture log(2);
        ASSERT_EQ(0u, update(c.id, c.type, add, del)) << err;
        EXPECT_EQ(0x6000, flags);
        EXPECT_EQ(c.bulkDelete ? 1u : 0u, log.count("Del content SP started"));
        EXPECT_EQ(c.bulkAdd ? 1u : 0u, log.count("Add content SP started"));
        EXPECT_EQ(c.bulkDelete ? 0u : static_cast<size_t>(c.deletions), log.count("Updated : [/old/"));
        EXPECT_EQ(c.additions, current(static_cast<int>(c.id), c.type));
        EXPECT_EQ(c.deletions, queryNumber(testdb::layerSql("SELECT COUNT(*) FROM APP_ScFilterFile WHERE modified <> 0 AND "
                                                           "fileName LIKE '/old/%'")));
        if (c.id != 13) {  // its backup set has no dirty mark
            EXPECT_EQ(c.deletions, queryNumber(testdb::layerSql("SELECT COUNT(*) FROM APP_ScFilterFile WHERE modified = " +
                                                               std::to_string(kDirty) + " AND fileName LIKE '/old/%'")));
        }
        EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_ScFilterFileTemp"));
    }
}

TEST_F(SubclientContentWrite, the_dirty_mark_is_the_change_time_of_every_write) {
    seed(10, {"C:\\gone", "C:\\kept"});
    ASSERT_EQ(0u, update(10, 1, {"C:\\new"}, {"C:\\gone"})) << err;
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_ScFilterFile WHERE fileName = 'C:\\new' AND created = " +
                             std::to_string(kDirty)));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_ScFilterFile WHERE fileName = 'C:\\gone' AND modified = " +
                             std::to_string(kDirty)));
    // Without preservePIT the entry goes, and the log says "Deleted".
    platform::EvLogCapture log(2);
    ASSERT_EQ(0u, update(10, 1, {}, {"C:\\kept"}, false)) << err;
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_ScFilterFile WHERE fileName = 'C:\\kept'"));
    EXPECT_TRUE(log.contains("Deleted : [C:\\kept]"));
    // A subclient whose backup set has no mark writes at the present time.
    sql("UPDATE APP_Application SET backupSet = 30 WHERE id = 10");
    ASSERT_EQ(0u, update(10, 1, {"C:\\now"}, {})) << err;
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_ScFilterFile WHERE fileName = 'C:\\now' AND created > " +
                             std::to_string(kDirty)));
}

// The exchanges with a database server a content update costs once its
// plans are kept, two updates warming the connection (none on the embedded
// engine): the figures of today's layer, so that a change that adds one
// shows here. The subclient's row with the BEGIN and the backup set's dirty
// mark; one path: the procedure run on the server as its routine (its
// owner check, the path's lookup and its insert) with the COMMIT behind
// it, its answer's errCode deciding; bulk: the rows staged (one statement)
// in front of the procedure run on the server as its routine with the
// COMMIT behind it, the call ending the work.
TEST_F(SubclientContentWrite, a_warmed_update_costs_the_exchanges_counted_here) {
    const krdb::engine::Engine& engine = krdb::engine::current();
    const bool server = std::string(engine.name()) != "sqlite";
    const struct {
        const char* what;
        int additions;
        unsigned long long exchanges;  // on a server
    } cases[] = {
        {"one path added", 1, 2},
        {"1000 paths added in bulk", 1000, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* prefix : {"/warm/", "/warmer/", "/counted/"}) {
            const unsigned long long before = engine.roundTrips();
            ASSERT_EQ(0u, update(10, 1, Paths::numbered(c.additions, std::string(prefix) + c.what), {})) << err;
            if (std::string(prefix) == "/counted/") {
                EXPECT_EQ(server ? c.exchanges : 0u, engine.roundTrips() - before);
            }
        }
        EXPECT_EQ(3 * c.additions, queryNumber(testdb::layerSql("SELECT COUNT(*) FROM APP_ScFilterFile WHERE "
                                                               "created = " + std::to_string(kDirty))));
        sql("DELETE FROM APP_ScFilterFile");
    }
}

TEST_F(SubclientContentWrite, long_paths_are_never_cut) {
    // Bulk deletion: 1023 characters are staged, 1024 go on their own.
    const std::string p1023(1023, 'd'), p1024(1024, 'e');
    Paths del = Paths::numbered(8, "/old/");
    del.add(p1023);
    del.add(p1024);
    seed(10, del);
    platform::EvLogCapture log(2);
    ASSERT_EQ(0u, update(10, 1, {}, del)) << err;
    EXPECT_EQ(0, current(10));
    EXPECT_EQ(1u, log.count("Updated : ["));
    EXPECT_TRUE(log.contains("Updated : [" + p1024 + "]"));

    // Bulk addition: a path of 3000 characters is added whole.
    Paths add = Paths::numbered(999, "/new/");
    add.add(std::string(3000, 'x'));
    ASSERT_EQ(0u, update(10, 1, add, {})) << err;
    EXPECT_EQ(1000, current(10));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_ScFilterFile WHERE length(fileName) = 3000 AND created = " +
                             std::to_string(kDirty)));
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_ScFilterFileTemp"));
}

TEST_F(SubclientContentWrite, pseudo_entries_are_skipped_one_by_one_and_staged_in_bulk) {
    ASSERT_EQ(0u, update(10, 1, {"[System State]", "[System State BCD]", "[OCS]", "C:\\x"}, {})) << err;
    EXPECT_EQ(1, current(10));
    Paths bulk = Paths::numbered(999, "/p/");
    bulk.add("[OCS]");
    ASSERT_EQ(0u, update(10, 1, bulk, {})) << err;
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_ScFilterFile WHERE fileName = '[OCS]'"));
}

TEST_F(SubclientContentWrite, case_flag_of_the_one_by_one_addition) {
    seed(10, {"C:\\Dir"});
    seed(11, {"/Dir"});
    platform::EvLogCapture log(1);
    ASSERT_EQ(0u, update(10, 1, {"c:\\dir"}, {})) << err;  // Windows: the same path
    EXPECT_EQ(1, current(10));
    EXPECT_TRUE(log.contains("Info: Path [c:\\dir] is already in the content."));
    ASSERT_EQ(0u, update(11, 1, {"/dir"}, {})) << err;  // Unix: another path
    EXPECT_EQ(2, current(11));
}

TEST_F(SubclientContentWrite, empty_lists_and_the_release_check) {
    ASSERT_EQ(0u, update(10, 1, {}, {})) << err;
    EXPECT_EQ(0x6000, flags);
    // Agent type 14 on a client of release 11: nothing changes.
    ASSERT_EQ(0u, update(14, 1, {"m1"}, {})) << err;
    EXPECT_EQ(0, flags);
    EXPECT_EQ(0, current(14));
    ASSERT_EQ(0u, update(15, 1, {"m1"}, {})) << err;
    EXPECT_EQ(0x6000, flags);
    EXPECT_EQ(1, current(15));
}

TEST_F(SubclientContentWrite, the_first_failure_is_reported_and_nothing_is_committed) {
    procedure("DelSubclientContentByFilePath",
              "@fileName nvarchar(max), @subclientId int, @type int, @preservePIT int, @time int",
              "IF @fileName = N'bad' THROW 50000, N'cannot delete bad', 1\n"
              "UPDATE APP_ScFilterFile SET modified = @time WHERE componentNameId = @subclientId AND type = @type\n"
              "   AND modified = 0 AND fileName = @fileName\n"
              "SELECT 0 AS errorCode");
    seed(10, {"bad", "good"});
    EXPECT_NE(0u, update(10, 1, {"added"}, {"bad", "good"}));
    EXPECT_NE(std::string::npos, err.find("cannot delete bad")) << err;
    EXPECT_EQ(2, current(10));  // rolled back: both still there, nothing added
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_ScFilterFile WHERE fileName = 'added'"));

    // An addition the procedure refuses ends the call with its code and text.
    EXPECT_EQ(1u, update(99, 1, {"x"}, {}));
    EXPECT_EQ("Subclient [99] does not exist.", err);
    // A failing bulk addition answers -1 and commits nothing.
    EXPECT_EQ(static_cast<unsigned int>(-1), update(99, 1, Paths::numbered(1000, "/p/"), {}));
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_ScFilterFileTemp"));
}

TEST_F(SubclientContentWrite, two_threads_staging_at_once_keep_their_paths_apart) {
    sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName) VALUES"
        " (20, 5, 33, 1, 22, 'b')");
    unsigned int rc[2] = {1, 1};
    std::string errs[2];
    std::thread threads[2];
    const unsigned long ids[2] = {10, 20};
    for (int t = 0; t < 2; ++t)
        threads[t] = std::thread([&, t] {
            Paths add = Paths::numbered(1500, "/t" + std::to_string(t) + "/");
            std::unique_ptr<SCInterface> own(static_cast<SCInterface*>(getLibraryInterface(8)));
            int f = 0;
            rc[t] = own->updateContent(ids[t], 1, add.list, {}, false, true, false, errs[t], nullptr, &f);
        });
    for (auto& t : threads) t.join();
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(0u, rc[t]) << errs[t];
        EXPECT_EQ(1500, current(static_cast<int>(ids[t])));
        EXPECT_EQ(0, queryNumber(testdb::layerSql("SELECT COUNT(*) FROM APP_ScFilterFile WHERE componentNameId = " +
                                                 std::to_string(ids[t]) + " AND fileName NOT LIKE '/t" +
                                                 std::to_string(t) + "/%'")));
    }
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_ScFilterFileTemp"));
}

TEST_F(SubclientContentWrite, a_caller_transaction_is_never_committed) {
    expectCallersTransactionKept(path(), {
        {"updateContent", [&](DBtran* t) { return update(10, 1, Paths::numbered(1000, "/p/"), {"x"}, true, t); }},
    });
}

}  // namespace
