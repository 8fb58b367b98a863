// Replication sets made from a policy and client releases, on a real
// database: the one-set check of agent type 107 and its failing read, the
// operating-system kind given or looked up, a policy that does not exist,
// quoted names on both input paths, the rollback of an own transaction;
// build names by release, failures part-way through a release, and the
// caller's transaction never committed.
#include "../support/CallersTransaction.h"
#include "../support/TestDatabase.h"

#include "db/layer/DBcodes.h"
#include "db/layer/DBtable.h"
#include "server/ServerInterfaceDB.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

using krdb::DBfault;

// Calls replication-set creation and client-release changes on ServerInterfaceDB and checks the
// result in the tables themselves. Both fixtures run the base SetUp, build the server object and
// insert known rows. Their tests make a call, then read back with queryRows or queryNumber. Output
// arguments and error texts start at marker values, so a test can tell what a call wrote from what
// it left alone. Failures are armed with DBfault::failNth, which counts opens or fetches, so those
// tests depend on the order of reads inside the server code.
class ServerReplicationTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        server.reset(new ServerInterfaceDB());
        // Clients 3 and 5 are Windows and clients 4 and 9 Unix; the operating-system look-up test
        // relies on this split.
        sql("INSERT INTO simOperatingSystem (id, Name, Type) VALUES (1, 'Win', 'Windows'), (2, 'Linux', 'Unix')");
        sql("INSERT INTO APP_Client (id, name, simOperatingSystemId) VALUES (3, 'win', 1), (4, 'lin', 2),"
            " (5, 'busy', 1), (9, 'destination', 2)");
        // Policy 50 with two subclients (one deleted); client 3 has only its
        // default backup set under 107, client 5 another one too.
        sql("INSERT INTO APP_BackupSetName (id, name, status) VALUES (50, 'policy', 128), (51, 'gone policy', 130),"
            " (30, 'default', 8), (31, 'default', 8), (32, 'second', 0)");
        // Set 50 has two live rows, pairA and pairB, and pairGone with subclientStatus 2. They
        // belong to client 2, type 1030, instance 1, so a copy under another client and type is
        // easy to tell from its source.
        sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName,"
            " subclientStatus) VALUES (500, 2, 1030, 1, 50, 'pairA', 0), (501, 2, 1030, 1, 50, 'pairGone', 2),"
            " (502, 2, 1030, 1, 50, 'pairB', 0),"
            " (300, 3, 107, 6, 30, 'default', 8), (310, 5, 107, 6, 31, 'default', 8), (320, 5, 107, 6, 32, 'x', 0)");
        // The 'old' source path has modified = 1, a superseded value that must not reach a new
        // set. Subclient 502 has no destination path, so a copied pairB has two properties where
        // pairA has three.
        sql("INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified) VALUES"
            " (500, 'FR Source Path', 1, 'C:\\data\\a', 1, 0), (500, 'FR Destination Path', 1, '/dst/a', 1, 0),"
            " (500, 'FR Destination Client', 1, '9', 1, 0), (500, 'FR Source Path', 1, 'old', 1, 1),"
            " (502, 'FR Source Path', 1, 'D:\\b', 1, 0), (502, 'FR Destination Client', 1, '9', 1, 0)");
    }
    // The defaults describe a call that succeeds. repset and dest are outputs: 77 and 88 match no
    // seeded id, so finding them afterwards means the call left them alone.
    struct Call {
        unsigned long wbp = 50, client = 3, type = 107, repset = 77, dest = 88, isType = 0;
        std::string name = "rep";
    };
    // Takes the Call by reference because the new set's id and the destination client come back in
    // it. A null tran makes the server use a transaction of its own.
    unsigned int create(Call& c, std::string& e, void* tran = nullptr) {
        return server->createRepsetFromPolicy(c.wbp, c.client, c.type, c.name, c.repset, c.dest, e, tran, c.isType);
    }
    long long sets() { return queryNumber("SELECT COUNT(*) FROM APP_BackupSetName"); }
    // The inner join gives one row per property, so a subclient without properties does not show
    // up. Sorting by id and attribute name keeps the order fixed for whole-list comparison.
    std::vector<std::string> pairs(unsigned long repset) {
        return queryRows("SELECT A.clientId, A.appTypeId, A.instance, A.subclientName, P.attrName, P.attrVal"
                         " FROM APP_Application A JOIN APP_SubClientProp P ON P.componentNameId = A.id"
                         " WHERE A.backupSet = " + std::to_string(repset) + " ORDER BY A.id, P.attrName");
    }

    std::unique_ptr<ServerInterfaceDB> server;
    // A successful call leaves this marker in place, whereas the refusal under type 107 empties
    // the text.
    std::string err = "untouched";
};

TEST_F(ServerReplicationTest, a_set_is_made_from_the_policys_live_subclients) {
    Call c;
    EXPECT_EQ(0u, create(c, err)) << err;
    EXPECT_GT(c.repset, 51u);
    // The 9 comes from the policy's 'FR Destination Client' property and replaces the 88 passed
    // in.
    EXPECT_EQ(9u, c.dest);
    EXPECT_EQ("rep 0", queryRows("SELECT name, status FROM APP_BackupSetName WHERE id = " + std::to_string(c.repset))[0]);
    // The copies move to client 3, type 107, instance 6. Neither pairGone nor the superseded path
    // 'old' may appear.
    EXPECT_EQ((std::vector<std::string>{"3 107 6 pairA FR Destination Client 9", "3 107 6 pairA FR Destination Path /dst/a",
                                        "3 107 6 pairA FR Source Path C:\\data\\a", "3 107 6 pairB FR Destination Client 9",
                                        "3 107 6 pairB FR Source Path D:\\b"}),
              pairs(c.repset));
    EXPECT_EQ("untouched", err);
}

TEST_F(ServerReplicationTest, agent_type_107_refuses_a_client_with_a_set_beside_its_default_one_whatever_the_name) {
    // Client 5 already has set 32, 'second', beside its default one. A new name, that very name, a
    // quoted one and an empty one all get the same refusal, so the name plays no part in it.
    for (const char* name : {"rep", "second", "O'Brien", ""}) {
        SCOPED_TRACE(name);
        Call c;
        c.client = 5;
        c.name = name;
        std::string e = "untouched";
        const long long before = sets();
        EXPECT_EQ(0x60006u, create(c, e));
        EXPECT_EQ("", e);
        EXPECT_EQ(77u, c.repset);
        EXPECT_EQ(88u, c.dest);
        EXPECT_EQ(before, sets());
    }
    // A set made under 107 is one beside the default set: the next one is refused.
    Call first;
    EXPECT_EQ(0u, create(first, err)) << err;
    Call second;
    EXPECT_EQ(0x60006u, create(second, err));
}

TEST_F(ServerReplicationTest, other_agent_types_go_without_the_check) {
    // Gives client 5 a non-default set under type 33 as well, the situation that is refused under
    // 107.
    sql("INSERT INTO APP_Application (id, clientId, appTypeId, instance, backupSet, subclientName) VALUES"
        " (330, 5, 33, 6, 32, 'fs')");
    Call c;
    c.client = 5;
    c.type = 33;
    EXPECT_EQ(0u, create(c, err)) << err;
    EXPECT_GT(c.repset, 51u);
}

TEST_F(ServerReplicationTest, a_failing_check_gives_the_reads_own_code_and_text) {
    // For type 107 the check is the first open, ahead of the operating-system look-up, so this
    // fault hits the check.
    DBfault::failNth(DBfault::Open, 1, 2000321, "the check could not read");
    Call c;
    EXPECT_EQ(2000321u, create(c, err));
    EXPECT_EQ("the check could not read", err);
    EXPECT_EQ(77u, c.repset);
}

TEST_F(ServerReplicationTest, the_unix_flag_comes_from_the_given_kind_or_from_the_clients_operating_system) {
    // The first two cases give a kind that contradicts the stored one: client 3 is Windows but is
    // given 2, client 4 is Unix but is given 5. The given value wins, and only 0 leads to a
    // look-up. For Unix the backslashes of the source path become slashes.
    struct Case {
        unsigned long client, isType;
        const char* sourcePath;
    } cases[] = {
        {3, 2, "C:/data/a"},   // given as Unix: no look-up
        {4, 5, "C:\\data\\a"}, // given as another kind: no look-up
        {4, 0, "C:/data/a"},   // looked up: Unix
        {3, 0, "C:\\data\\a"}, // looked up: Windows
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.client) + " " + std::to_string(k.isType));
        Call c;
        c.client = k.client;
        // Client 3 gets a set in two of the cases; under 107 the second would be refused.
        c.type = 33;
        c.isType = k.isType;
        EXPECT_EQ(0u, create(c, err)) << err;
        auto rows = queryRows("SELECT P.attrVal FROM APP_Application A JOIN APP_SubClientProp P ON P.componentNameId = A.id"
                              " WHERE A.backupSet = " + std::to_string(c.repset) +
                              " AND A.subclientName = 'pairA' AND P.attrName = 'FR Source Path'");
        ASSERT_EQ(1u, rows.size());
        EXPECT_EQ(k.sourcePath, rows[0]);
    }
}

TEST_F(ServerReplicationTest, a_policy_that_does_not_exist_makes_no_set_and_keeps_the_destination) {
    for (unsigned long wbp : {999ul, 51ul, 30ul}) {  // no row, a deleted policy, a backup set that is no policy
        SCOPED_TRACE(wbp);
        Call c;
        c.wbp = wbp;
        const long long before = sets();
        // The return code is 0 although no set was made; a caller has to look at repset, which is
        // 0 here, to notice.
        EXPECT_EQ(0u, create(c, err)) << err;
        EXPECT_EQ(0u, c.repset);
        EXPECT_EQ(88u, c.dest);
        EXPECT_EQ(before, sets());
    }
}

TEST_F(ServerReplicationTest, a_quoted_name_is_stored_as_given_on_both_input_paths) {
    // The switch is static and outlives this test, so its value is put back at the end. The checks
    // in the loop are EXPECTs, which do not return early past that line.
    const int saved = DBtable::b_newDBBase;
    for (int typed : {0, 1}) {
        SCOPED_TRACE(typed);
        DBtable::b_newDBBase = typed;
        Call c;
        c.type = 33;
        c.name = "O'Brien's set";
        EXPECT_EQ(0u, create(c, err)) << err;
        EXPECT_EQ("O'Brien's set", queryRows("SELECT name FROM APP_BackupSetName WHERE id = " + std::to_string(c.repset))[0]);
    }
    DBtable::b_newDBBase = saved;
}

TEST_F(ServerReplicationTest, a_failing_procedure_read_leaves_nothing_of_an_own_transaction) {
    const long long before = sets();
    DBfault::failNth(DBfault::Fetch, 1, 2000456);
    Call c;
    // Type 33 skips the one-set check, which would otherwise read first and take the fault.
    c.type = 33;
    c.isType = 1;  // no look-up: the procedure's read is the first fetch
    EXPECT_EQ(2000456u, create(c, err));
    EXPECT_NE("untouched", err);
    EXPECT_EQ(77u, c.repset);
    EXPECT_EQ(before, sets());
}

TEST_F(ServerReplicationTest, a_callers_transaction_is_left_to_the_caller) {
    Call a, b;
    // Policy 999 does not exist, so this call writes nothing and is listed with kReads. Type 33
    // keeps the 107 check from refusing it because of a set made by the other call.
    b.wbp = 999;
    b.type = 33;
    expectCallersTransactionKept(path(), {
        {"createRepsetFromPolicy", [&](DBtran* t) { return create(a, err, t); }},
        {"createRepsetFromPolicy without a policy", [&](DBtran* t) { return create(b, err, t); }, kReads},
    });
}

// Works on one client, number 3, whose release starts at 9. The tests below never set 9, so
// reading it back means the release was not changed.
class ClientReleaseTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        server.reset(new ServerInterfaceDB());
        sql("INSERT INTO APP_Client (id, name, releaseId) VALUES (3, 'client', 9)");
    }
    long long release() { return queryNumber("SELECT releaseId FROM APP_Client WHERE id = 3"); }
    // Only rows with modified = 0 count as current. "<several>" exposes a store that adds a new
    // value without retiring the old one. The name goes into the SQL as it is, so it must not hold
    // an apostrophe.
    std::string current(const std::string& name) {
        auto rows = queryRows("SELECT attrVal FROM APP_ClientProp WHERE componentNameId = 3 AND modified = 0 AND attrName = '" +
                              name + "'");
        return rows.empty() ? "<none>" : rows.size() == 1 ? rows[0] : "<several>";
    }

    std::unique_ptr<ServerInterfaceDB> server;
};

TEST_F(ClientReleaseTest, each_release_gets_its_build_name_and_a_refreshed_version) {
    struct Case {
        unsigned int release;
        const char* build;
    } cases[] = {{12, "Build76"}, {13, "Build68"}, {14, "Build84"}, {15, "Build116"},
                 {0, "BUILD80"},  {11, "BUILD80"}, {16, "BUILD80"}, {4000, "BUILD80"}};
    // The passes share one client without a reset, so each must replace the values of the one
    // before. Releases 12 to 15 have names of their own; 11 and 16, just outside that range,
    // already get BUILD80. Release 14, for example, ends as "Release 14 Build84".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release);
        EXPECT_EQ(0u, server->SetClientRelease(3, c.release, nullptr));
        EXPECT_EQ(static_cast<long long>(c.release), release());
        EXPECT_EQ(c.build, current("Tessar Build"));
        EXPECT_EQ("Release " + std::to_string(c.release) + " " + c.build, current("Client Version"));
    }
}

// The opens mark the steps: the client look-up, the build-name store, then the version refresh,
// with the release written after the first. Failing the second open therefore leaves release 14
// without a build name, and failing the third leaves both but no version.
TEST_F(ClientReleaseTest, a_failure_part_way_keeps_the_steps_done_before_it) {
    struct Case {
        const char* what;
        unsigned int client;
        int failOpen;  // which open fails (0: none)
        unsigned int rc;
        long long release;
        const char* build;
    } cases[] = {
        {"a client that does not exist", 99, 0, 100, 9, "<none>"},
        {"a failing client look-up", 3, 1, 2000777, 9, "<none>"},
        {"a failing build-name store", 3, 2, 2000777, 14, "<none>"},
        {"a failing version refresh", 3, 3, 2000777, 14, "Build84"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts back release 9 and removes the properties, so that what a case finds is its own
        // work.
        sql("UPDATE APP_Client SET releaseId = 9");
        sql("DELETE FROM APP_ClientProp");
        if (c.failOpen) DBfault::failNth(DBfault::Open, c.failOpen, 2000777);
        EXPECT_EQ(c.rc, server->SetClientRelease(c.client, 14, nullptr));
        // Disarms the fault before the checks read the database themselves.
        DBfault::reset();
        EXPECT_EQ(c.release, release());
        EXPECT_EQ(c.build, current("Tessar Build"));
        EXPECT_EQ("<none>", current("Client Version"));
    }
}

TEST_F(ClientReleaseTest, a_callers_transaction_is_never_committed) {
    expectCallersTransactionKept(path(), {
        {"SetClientRelease", [&](DBtran* t) { return server->SetClientRelease(3, 13, t); }},
        {"SetClientRelease of a client that does not exist", [&](DBtran* t) { return server->SetClientRelease(99, 13, t); },
         kReads, 100},
    });
}

}  // namespace
