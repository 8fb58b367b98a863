// Client groups through the object the factory hands out (code 10), on a
// real database: lookup, create under an unused name (also raced by two
// threads), rename, removal with memberships, component properties and
// firewall rows, names with apostrophes, failures, and a rename or removal
// that loses a conflict and runs again.
#include "../../support/CallersTransaction.h"
#include "../../support/TestDatabase.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBtran.h"
#include "entities/clients/ClientGroupInterfacedb.h"
#include "event/EvLog.h"
#include "util/Settings.h"

#include "Db/Proc/AppDeleteNetworkInformation.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// The result is untyped, so the tests cast it to ClientGroupInterface* and hand it to a
// unique_ptr. The caller therefore owns what a call with code 10 returns and deletes it through
// that interface.
extern "C" void* getLibraryInterface(int code);

namespace {

using krdb::DBfault;

// Builds on the database that TestDatabase::SetUp prepares, which is why the base runs first and
// the object under test is fetched after it.
class ClientGroupInterfaceTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        groups.reset(static_cast<ClientGroupInterface*>(getLibraryInterface(10)));
        // The static_cast from void* checks nothing. This dynamic_cast shows that the object is
        // the database implementation, and a null result fails here too, before a test can use it.
        ASSERT_NE(nullptr, dynamic_cast<ClientGroupInterfaceDB*>(groups.get()));
    }
    // Leaves clientGroupId and GUID unset; create fills in the id. The apostrophe in the
    // description puts quoting to the test wherever a group is written, and the lookup test
    // expects the same description, flag and userId back.
    static _AppClientGroupInfo named(const std::string& name) {
        _AppClientGroupInfo g;
        g.clientGroupName = name;
        g.description = "it's a group";
        g.flag = 3;
        g.status = 1;
        g.userId = 9;
        return g;
    }

    std::unique_ptr<ClientGroupInterface> groups;
    std::string err = "untouched";
};

TEST_F(ClientGroupInterfaceTest, create_then_lookup_by_id_and_by_name) {
    _AppClientGroupInfo g = named("O'Neil's servers");
    g.GUID = "G-'1'";
    ASSERT_EQ(0u, groups->create(g, err, nullptr)) << err;
    ASSERT_NE(0u, g.clientGroupId);
    // A new group carries one and the same nonzero time in refTime and modified.
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_ClientGroup WHERE refTime = modified AND refTime > 0"));

    // The four cases fix how the key is chosen: a nonzero id wins and the name "ignored" plays no
    // part; with id 0 the name decides, compared without regard to case; id 0 with an empty name,
    // or an id no row has, gives 100.
    struct Case {
        unsigned long id;
        const char* name;
        unsigned rc;
    } cases[] = {{g.clientGroupId, "ignored", 0}, {0, "o'neil's SERVERS", 0}, {0, "", 100}, {9999, "", 100}};
    for (const Case& c : cases) {
        _AppClientGroupInfo r;
        r.clientGroupId = c.id;
        r.clientGroupName = c.name;
        // Filled beforehand so that a successful lookup has to overwrite it: the check below
        // expects the stored description, not the caller's.
        r.description = "caller's";
        err = "untouched";
        ASSERT_EQ(c.rc, groups->lookup(r, err, nullptr)) << c.id << " " << c.name;
        if (c.rc) {
            EXPECT_EQ("No data found", err);
            continue;
        }
        EXPECT_EQ(g.clientGroupId, r.clientGroupId);
        EXPECT_EQ("O'Neil's servers", r.clientGroupName);
        EXPECT_EQ("it's a group", r.description);
        EXPECT_EQ("G-'1'", r.GUID);
        // This test assigns no orvaneId, so the 2 is a default and not an echo of its input.
        EXPECT_EQ(2, r.orvaneId);
        EXPECT_EQ(3, r.flag);
        EXPECT_EQ(9, r.userId);
    }
}

TEST_F(ClientGroupInterfaceTest, a_taken_name_is_refused_on_create_and_on_rename) {
    _AppClientGroupInfo a = named("alpha"), b = named("beta");
    ASSERT_EQ(0u, groups->create(a, err, nullptr));
    ASSERT_EQ(0u, groups->create(b, err, nullptr));
    // Differs from "alpha" only in case, so the refusal shows that uniqueness ignores case.
    _AppClientGroupInfo dup = named("ALPHA");
    EXPECT_EQ(50209u, groups->create(dup, err, nullptr));
    EXPECT_EQ("Data already exists", err);
    EXPECT_EQ(2, queryNumber("SELECT COUNT(*) FROM APP_ClientGroup"));

    b.clientGroupName = "alpha";
    EXPECT_EQ(50209u, groups->update(b, err, nullptr));
    EXPECT_EQ("Can not rename Client Group. Same name already exist in database.", err);
    // Back to the name the row already holds, with only the description changed: the clash check
    // has to leave out the group's own row, or no group could be updated under its present name.
    b.clientGroupName = "beta";
    b.description = "renamed's";
    EXPECT_EQ(0u, groups->update(b, err, nullptr)) << "its own name is no clash";
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_ClientGroup WHERE description = 'renamed''s' AND GUID = ''"));
    // "gamma" is a free name, so the clash check cannot answer first and the 100 comes from the id
    // that no row has.
    _AppClientGroupInfo missing = named("gamma");
    missing.clientGroupId = 999;
    EXPECT_EQ(100u, groups->update(missing, err, nullptr));
    EXPECT_EQ("No data found", err);
}

TEST_F(ClientGroupInterfaceTest, two_threads_creating_one_name_give_one_group_and_one_refusal) {
    unsigned results[2] = {1, 1};
    std::string errs[2];
    // Each thread has its own interface object, group and error string, so the two meet only in
    // the database. The checks hold whichever thread wins.
    auto run = [&](int i) {
        std::unique_ptr<ClientGroupInterface> own(static_cast<ClientGroupInterface*>(getLibraryInterface(10)));
        _AppClientGroupInfo g = named("raced");
        results[i] = own->create(g, errs[i], nullptr);
    };
    std::thread t1(run, 0), t2(run, 1);
    t1.join();
    t2.join();
    // One success and one refusal add up to 0 + 50209. Two successes give 0, two refusals 100418,
    // and a result left at its initial 1 spoils the sum as well.
    EXPECT_EQ(50209u, results[0] + results[1]) << results[0] << " " << results[1];
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_ClientGroup WHERE name = 'raced'"));
}

// A rename or removal of a group while another connection holds a write
// of its row: the operation loses (busy on the embedded engine, a
// serialisation failure on a server) while the other transaction is open,
// and succeeds on its next run once it has ended; its work is there once.
TEST_F(ClientGroupInterfaceTest, a_write_that_loses_a_conflict_runs_again_and_is_there_once) {
    // The removal's query subtracts the count from 1, so both cases read 1 when the write is
    // there. Only the first %s is replaced by the id, so a query may hold just one.
    struct Case {
        const char* what;
        std::function<unsigned(ClientGroupInterface&, _AppClientGroupInfo&, std::string&)> write;
        const char* done;  // counts 1 once the write is there (%s: the group's id)
    } cases[] = {
        {"rename",
         [](ClientGroupInterface& g, _AppClientGroupInfo& info, std::string& e) {
             // The info still carries the description from named(), so a rename that ran again
             // also overwrites the 'other' that the competing transaction committed; the query
             // checks both columns.
             info.clientGroupName = "renamed";
             return g.update(info, e, nullptr);
         },
         "SELECT COUNT(*) FROM APP_ClientGroup WHERE id = %s AND name = 'renamed' AND description = 'it''s a group'"},
        {"removal",
         [](ClientGroupInterface& g, _AppClientGroupInfo& info, std::string& e) {
             return g.remove(info.clientGroupId, e, nullptr);
         },
         "SELECT 1 - COUNT(*) FROM APP_ClientGroup WHERE id = %s"},
    };
    platform::Settings::set("Database", "dBusyTimeoutMs", testdb::onServer() ? "5000" : "200");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        _AppClientGroupInfo g = named(std::string("held for ") + c.what);
        ASSERT_EQ(0u, groups->create(g, err, nullptr)) << err;
        const std::string id = std::to_string(g.clientGroupId);
        std::unique_ptr<krdb::engine::DriverConnection> other = owndb::open(path());
        ASSERT_TRUE(other);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, so the competing write is already
        // shut out before the UPDATE below.
        ASSERT_EQ(0, other->exec(testdb::onServer() ? "BEGIN ISOLATION LEVEL SERIALIZABLE" : "BEGIN IMMEDIATE"));
        ASSERT_EQ(0, other->exec("UPDATE APP_ClientGroup SET description = 'other' WHERE id = " + id));
        // Declared ahead of the thread, which reads it by reference, and before the write, whose
        // messages it has to catch.
        platform::EvLogCapture log;
        // The other transaction ends once the write has met it: on a server
        // when the write waits for the row, on the embedded engine when it
        // has failed busy and is about to run again.
        std::thread ender([&] {
            // Bounded at 20000 polls with a pause of 1 ms between them, at least 20 seconds. After
            // that the COMMIT goes ahead regardless, so the test ends and the "runs again" check
            // reports that no conflict was met.
            for (int i = 0; i < 20000; ++i) {
                const bool met = testdb::onServer()
                                     ? owndb::number(path(), "SELECT COUNT(*) FROM pg_stat_activity WHERE "
                                                             "wait_event_type = 'Lock' AND datname = current_database()")
                                               .value_or(0) > 0
                                     : log.contains("runs again");
                if (met) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            other->exec("COMMIT");
        });
        std::string e;
        const unsigned rc = c.write(*groups, g, e);
        // The join comes before the checks because the thread uses locals by reference, and
        // because its COMMIT must be through before the final count is read.
        ender.join();
        EXPECT_EQ(0u, rc) << e;
        EXPECT_TRUE(log.contains("runs again")) << "the conflict was not met";
        std::string done = c.done;
        done.replace(done.find("%s"), 2, id);
        EXPECT_EQ(1, queryNumber(done));
    }
    platform::Settings::unset("Database", "dBusyTimeoutMs");
}

TEST_F(ClientGroupInterfaceTest, remove_takes_what_hangs_on_the_group_and_nothing_else) {
    _AppClientGroupInfo g = named("doomed"), other = named("kept");
    ASSERT_EQ(0u, groups->create(g, err, nullptr));
    ASSERT_EQ(0u, groups->create(other, err, nullptr));
    const std::string id = std::to_string(g.clientGroupId), keep = std::to_string(other.clientGroupId);
    // The doomed group appears in both group columns of APP_Firewall, so two of the four rows go.
    // Of the three property rows only (8, id) goes: type 8 with the group's id belongs to it,
    // while type 3 with the same number does not.
    sql("INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (" + id + ", 2), (" + keep + ", 2);"
        "INSERT INTO APP_ComponentProp (componentType, componentId, propertyTypeId, created, modified) VALUES "
        "(8, " + id + ", 1, 1, 0), (3, " + id + ", 1, 1, 0), (8, " + keep + ", 1, 1, 0);"
        "INSERT INTO APP_Firewall (clientId, clientGroupId, forClientId, forClientGroupId) VALUES "
        "(0, " + id + ", 2, 0), (2, 0, 0, " + id + "), (0, " + keep + ", 2, 0), (5, 0, 6, 0);"
        "INSERT INTO App_FWTrivialConfig (clientId, clientGroupId) VALUES (0, " + id + "), (0, " + keep + "), (5, 0)");
    ASSERT_EQ(0u, groups->remove(g.clientGroupId, err, nullptr)) << err;
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_ClientGroup WHERE id = " + id));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_ClientGroupAssoc"));
    EXPECT_EQ(2, queryNumber("SELECT COUNT(*) FROM APP_ComponentProp")) << "type 3 of the same number stays";
    EXPECT_EQ(2, queryNumber("SELECT COUNT(*) FROM APP_Firewall"));
    EXPECT_EQ(2, queryNumber("SELECT COUNT(*) FROM App_FWTrivialConfig")) << "a client's row is not a group's";
    EXPECT_EQ(100u, groups->remove(g.clientGroupId, err, nullptr));
    EXPECT_EQ("No data found", err);
}

TEST_F(ClientGroupInterfaceTest, a_network_removal_that_cannot_run_stops_the_removal_with_its_code) {
    _AppClientGroupInfo g = named("stays");
    ASSERT_EQ(0u, groups->create(g, err, nullptr));
    // Gives the removal a membership to delete before the procedure fails, so that the last check
    // can tell a rollback from a delete that stood.
    sql("INSERT INTO APP_ClientGroupAssoc (clientGroupId, clientId) VALUES (" + std::to_string(g.clientGroupId) +
        ", 2)");
    // The deletes before it open no result set: the first open is the procedure's.
    DBfault::failNth(DBfault::Open, 1, DB_ERR_INJECTED, "procedure unavailable");
    unsigned rc = groups->remove(g.clientGroupId, err, nullptr);
    EXPECT_EQ(static_cast<unsigned>(DB_ERR_INJECTED), rc);
    EXPECT_EQ("procedure unavailable", err);
    // Ends the fault injection before the counting queries, which read the database themselves.
    DBfault::reset();
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_ClientGroup"));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_ClientGroupAssoc")) << "the removal was rolled back whole";
}

TEST_F(ClientGroupInterfaceTest, the_network_procedure_refuses_two_zero_ids) {
    // Each row has a zero in one of the two columns, so a delete that took 0 as an id to match
    // would remove them.
    sql("INSERT INTO APP_Firewall (clientId, clientGroupId) VALUES (0, 4), (4, 0)");
    AppDeleteNetworkInformation p(nullptr);
    p.setValues(0, 0);
    // The call itself succeeds with 0; the refusal comes back as data, in o_errorCode.
    ASSERT_EQ(0, getOneRow(&p, false, -1, 0));
    EXPECT_EQ(1, p.getDataPtr()->o_errorCode);
    EXPECT_EQ(2, queryNumber("SELECT COUNT(*) FROM APP_Firewall"));
}

TEST_F(ClientGroupInterfaceTest, a_callers_transaction_is_never_committed) {
    _AppClientGroupInfo g = named("in tran");
    _AppClientGroupInfo seen;
    // The steps share g by reference: the lookup takes its id when it runs, so it depends on the
    // create step having stored one there.
    expectCallersTransactionKept(path(), {
        {"create", [&](DBtran* t) { return groups->create(g, err, t); }},
        {"lookup", [&](DBtran* t) {
             seen.clientGroupId = g.clientGroupId;
             return groups->lookup(seen, err, t);
         }, kReads},
    });
}

}  // namespace
