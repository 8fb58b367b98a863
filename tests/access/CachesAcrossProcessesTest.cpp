// Caches that another process (standing for another host) makes stale: a
// granted access revoked there, a cached global parameter changed there.
// The change is made by the test program started again as a child
// (support/AnotherProcess.h); this process waits for the new answer with a
// generous bound, never timing it. With a short check interval on every
// engine; with an interval far beyond the bound on an engine that notifies,
// where only the notification can bring the new answer in time.
#include "AccessTestSupport.h"

#include "../support/AnotherProcess.h"

#include "db/layer/DBchanges.h"
#include "entities/clients/GlobalParamInterfaceDB.h"
#include "util/Settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

extern "C" void* getLibraryInterface(int code);

namespace {

using accesstest::AccessDatabase;

// Asks until the answer is the one wanted, for at most a minute; the last answer.
template <class T>
T waitFor(const T& wanted, const std::function<T()>& ask) {
    T got = ask();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(got == wanted) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        got = ask();
    }
    return got;
}

class CachesAcrossProcesses : public AccessDatabase {
protected:
    void SetUp() override {
        AccessDatabase::SetUp();
        if (HasFatalFailure()) return;
        releaseChangeEpoch();
        // The access procedure as the schema made it, without the fixture's recording wrapper.
        sql("UPDATE krdb_procedure SET body = (SELECT body FROM krdb_procedure WHERE name = 'AccessTestInner')"
            " WHERE name = 'App_GetClientAccessControlV2'");
        checkEvery("100");
    }
    void TearDown() override {
        platform::Settings::unset("Database", "dCacheCheckMs");
        globalparam::resetCacheForTests();
        AccessDatabase::TearDown();
    }
    static void checkEvery(const char* ms) { platform::Settings::set("Database", "dCacheCheckMs", ms); }
    // Far beyond waitFor's bound: only a notification makes the change seen.
    static void checkOnlyWhenNotified() { checkEvery("86400000"); }
    // Whether this engine tells listening connections of a change.
    static bool notifies() {
        std::unique_ptr<krdb::engine::DriverConnection> c = owndb::open(krdb::databasePath());
        return c && c->listen(krdb::kChangeChannel) == krdb::engine::code::kOk;
    }
    void inAnotherProcess(const std::string& statement) {
        ASSERT_EQ(0, testproc::inAnotherProcess(path(), statement)) << statement;
    }
};

TEST_F(CachesAcrossProcesses, access_revoked_by_another_process_is_refused_after_the_interval) {
    auto ac = loaded();
    ASSERT_EQ(1, ac->canAccess(3, 4, kConnection, 1));
    ASSERT_EQ(1, ac->canAccess(3, 4, kConnection, 1));
    inAnotherProcess("UPDATE AppAccessRule SET accessType = 0 WHERE remoteClientId = 3 AND clientId = 4");
    EXPECT_EQ(0, waitFor<int>(0, [&] { return ac->canAccess(3, 4, kConnection, 1); }));
}

// The sets and the switch are read again too: a server package and a
// sensitive name added elsewhere count, and the switch turned off.
TEST_F(CachesAcrossProcesses, sets_and_switch_are_read_again_after_another_process_changed_them) {
    auto ac = loaded();
    bool password = false, custom = false;
    ASSERT_FALSE(ac->isServer(9));
    ASSERT_FALSE(ac->isSensitiveProperty(21, "Elsewhere Password", password, custom));
    inAnotherProcess("INSERT INTO simInstalledPackages (ClientId, simPackageID) VALUES (9, 1174)");
    EXPECT_TRUE(waitFor<bool>(true, [&] { return ac->isServer(9); }));
    inAnotherProcess("INSERT INTO APP_CredProps (tableId, attrUserName, attrPwdName, flags)"
                     " VALUES (21, '', 'Elsewhere Password', 16)");
    EXPECT_TRUE(
        waitFor<bool>(true, [&] { return ac->isSensitiveProperty(21, "Elsewhere Password", password, custom); }));
    EXPECT_TRUE(password);
    ASSERT_EQ(0, ac->canAccess(3, 7, kConnection, 1));
    inAnotherProcess("INSERT INTO QVGlobalParam (name, value, created, modified)"
                     " VALUES ('bEnableAppMgrSecurityCheck', '0', 1, 0)");
    EXPECT_FALSE(waitFor<bool>(false, [&] { return ac->isAppMgrSecurityCheckEnabled(); }));
    EXPECT_EQ(1, ac->canAccess(3, 7, kConnection, 1));
}

// A server client's standing (the exemption from every check) withdrawn elsewhere.
TEST_F(CachesAcrossProcesses, server_package_removed_by_another_process_counts_at_once_when_notified) {
    if (!notifies()) GTEST_SKIP() << "this engine has no notifications: its caches rely on the interval";
    auto ac = loaded();
    ASSERT_TRUE(ac->isServer(6));
    checkOnlyWhenNotified();
    ASSERT_TRUE(ac->isServer(6));
    inAnotherProcess("DELETE FROM simInstalledPackages WHERE ClientId = 6");
    EXPECT_FALSE(waitFor<bool>(false, [&] { return ac->isServer(6); }));
}

// A change made while the listening connection was away (its session ended
// by the server, as on a restart or a failover) sent its notification to
// nobody: once the listener is back the version is read again, so the
// change counts without waiting for the interval. The test's database takes
// no new session until the change has committed, so the listener cannot be
// back before it.
TEST_F(CachesAcrossProcesses, a_change_made_while_the_listener_was_away_counts_once_it_is_back) {
    if (!notifies()) GTEST_SKIP() << "this engine has no notifications: its caches rely on the interval";
    auto ac = loaded();
    ASSERT_FALSE(ac->isServer(9));
    checkOnlyWhenNotified();
    std::unique_ptr<krdb::engine::DriverConnection> other = owndb::open(path());
    ASSERT_TRUE(other);
    const std::string listener =
        "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND query LIKE 'LISTEN %'";
    const std::string pid = waitFor<std::string>("listening", [&]() -> std::string {
        const owndb::Result r = owndb::query(*other, listener);
        return r.ok && r.rows.size() == 1 ? "listening" : "";
    });
    ASSERT_EQ("listening", pid);
    const std::string database = *owndb::first(owndb::query(*other, "SELECT current_database()"));
    const std::string closed = "REVOKE CONNECT ON DATABASE \"" + database + "\" FROM PUBLIC, CURRENT_USER";
    const std::string open = "GRANT CONNECT ON DATABASE \"" + database + "\" TO PUBLIC, CURRENT_USER";
    ASSERT_EQ(krdb::engine::code::kOk, other->exec(closed)) << other->lastError();
    const int ended = other->exec("SELECT pg_terminate_backend(pid, 60000) FROM (" + listener + ") l");
    const int changed = other->exec("INSERT INTO simInstalledPackages (ClientId, simPackageID) VALUES (9, 1174)");
    ASSERT_EQ(krdb::engine::code::kOk, other->exec(open)) << other->lastError();
    ASSERT_EQ(krdb::engine::code::kOk, ended) << other->lastError();
    ASSERT_EQ(krdb::engine::code::kOk, changed);
    EXPECT_TRUE(waitFor<bool>(true, [&] { return ac->isServer(9); }));
}

TEST_F(CachesAcrossProcesses, global_parameter_changed_by_another_process_is_read_fresh) {
    for (bool notified : {false, true}) {
        SCOPED_TRACE(notified ? "notified" : "after the interval");
        if (notified && !notifies()) continue;
        checkEvery("100");
        globalparam::resetCacheForTests();
        std::unique_ptr<GlobalParamInterface> params(static_cast<GlobalParamInterface*>(getLibraryInterface(9)));
        auto read = [&] {
            std::string value, err;
            params->getProperty("DisableGeoLocation", value, err, 0, nullptr);
            return value;
        };
        const std::string before = read();
        if (notified) checkOnlyWhenNotified();
        ASSERT_EQ(before, read()) << "served from the cache";
        const std::string after = before + "1";
        inAnotherProcess("UPDATE QVGlobalParam SET modified = 5 WHERE name = 'DisableGeoLocation' AND modified = 0;"
                         "INSERT INTO QVGlobalParam (name, value, created, modified) VALUES ('DisableGeoLocation', '" +
                         after + "', 5, 0)");
        EXPECT_EQ(after, waitFor<std::string>(after, read));
    }
}

}  // namespace
