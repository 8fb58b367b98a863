// The two sets of the access-control object on a real fixture database:
// server clients (with refreshes racing readers) and sensitive property
// names with their flags; and the one process-wide instance.
#include "AccessTestSupport.h"

#include "event/EvLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using accesstest::AccessDatabase;

namespace {

class ServerClients : public AccessDatabase {};

TEST_F(ServerClients, only_a_server_package_makes_a_server_client) {
    auto ac = loaded();
    struct {
        unsigned long id;
        bool server;
        const char* text;
    } cases[] = {
        {6, true, "Remote client [6] is Webserver"},
        {2, true, "Remote client [2] is HB"},
        {7, false, "Remote client [7] is not HB or Webserver"},
        {8, false, "Remote client [8] is not HB or Webserver"},
        {0, false, "Remote client [0] is not HB or Webserver"},
    };
    for (const auto& c : cases) {
        platform::EvLogCapture log;
        EXPECT_EQ(c.server, ac->isServer(c.id)) << c.id;
        EXPECT_TRUE(log.contains(c.text, "AppMgrAccessControl::isServer")) << c.id;
    }
}

TEST_F(ServerClients, package_changes_count_only_after_a_refresh) {
    auto ac = loaded();
    sql("INSERT INTO simInstalledPackages (ClientId, simPackageID) VALUES (9, 1174);"
        "DELETE FROM simInstalledPackages WHERE ClientId = 6;");
    EXPECT_TRUE(ac->isServer(6));
    EXPECT_FALSE(ac->isServer(9));
    EXPECT_EQ(0, ac->canAccess(9, 7, kConnection, 1));
    platform::EvLogCapture log;
    EXPECT_TRUE(ac->refreshServerClientSet());
    EXPECT_TRUE(log.contains("Refreshed server clients set successfully.",
                             "AppMgrAccessControl::refreshServerClientSet()"));
    EXPECT_FALSE(ac->isServer(6));
    EXPECT_TRUE(ac->isServer(9));
    EXPECT_EQ(1, ac->canAccess(9, 7, kConnection, 1));
}

TEST_F(ServerClients, every_server_package_id_counts) {
    sql("DELETE FROM simInstalledPackages;"
        "INSERT INTO simInstalledPackages (ClientId, simPackageID) VALUES"
        " (3, 272), (4, 1172), (5, 25), (7, 252), (8, 1174), (9, 273), (11, 0);");
    auto ac = loaded();
    for (unsigned long id : {3ul, 4ul, 5ul, 7ul, 8ul}) EXPECT_TRUE(ac->isServer(id)) << id;
    for (unsigned long id : {9ul, 11ul}) EXPECT_FALSE(ac->isServer(id)) << id;
}

TEST_F(ServerClients, failed_load_is_traced_and_the_object_still_made) {
    struct {
        krdb::DBfault::Op op;
        const char* what;
    } cases[] = {{krdb::DBfault::Open, "open"}, {krdb::DBfault::Fetch, "fetch"}, {krdb::DBfault::Close, "close"}};
    for (const auto& c : cases) {
        AppMgrAccessControl ac;
        krdb::DBfault::reset();
        krdb::DBfault::failNth(c.op, 1);
        platform::EvLogCapture log;
        EXPECT_FALSE(ac.populateSeverClientSet()) << c.what;
        EXPECT_TRUE(log.contains("Failed to populate server clients from SimInstalledPackages table ErrorCode: [2000099]",
                                 "AppMgrAccessControl::populateSeverClientSet"))
            << c.what;
        // A failed refresh still answers true; the server's own client passes.
        krdb::DBfault::failNth(c.op, 1);
        EXPECT_TRUE(ac.refreshServerClientSet()) << c.what;
        EXPECT_TRUE(ac.isServer(2));
    }
    krdb::DBfault::reset();
}

TEST_F(ServerClients, refreshes_never_show_readers_a_set_being_built) {
    auto ac = loaded();
    std::atomic<bool> stop{false};
    std::atomic<long> misses{0}, reads{0};
    std::atomic<int> started{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            ++started;
            while (!stop.load()) {
                if (!ac->isServer(6)) ++misses;
                if (ac->canAccess(6, 9, kConnection, 1) != 1) ++misses;
                ++reads;
            }
        });
    while (started.load() < 4) std::this_thread::yield();
    // Refresh until the readers have read through many refreshes.
    for (int i = 0; i < 40 || reads.load() < 2000; ++i) ac->refreshServerClientSet();
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(0, misses.load());
    EXPECT_GT(reads.load(), 0);
}

class SensitiveProps : public AccessDatabase {};

struct PropCase {
    unsigned long tableId;
    const char* name;
    bool sensitive;
    bool isPassword;
    bool isCustom;
};

TEST_F(SensitiveProps, names_are_loaded_per_table_with_their_flags) {
    sql("INSERT INTO APP_CredProps (id, tableId, attrUserName, attrPwdName, flags) VALUES"
        " (1, 21, 'UserName', 'Password', 16),"       // user name and password
        " (2, 31, '', 'AgentPwd', 48),"               // password only, custom value
        " (3, 41, '', 'InstPwd', 20),"                // 0x4: no password attribute, no user name
        " (4, 51, 'bsUser', 'bsPwd', 36),"            // no 0x10: nothing
        " (5, 61, 'Same', 'SAME', 16),"               // same name twice: the user-name entry
        " (6, 21, 'Other', 'password', 48),"          // a later row keeps the first flags
        " (7, 41, 'InstUser', 'Ignored', 20);");      // 0x4 with a user name: the user name only
    platform::EvLogCapture loadLog;
    auto ac = loaded();
    EXPECT_TRUE(loadLog.contains("Populated Sensitive Property from APP_CredProps table successfully."));
    const PropCase cases[] = {
        {21, "UserName", true, false, false}, {21, "username", true, false, false},
        {21, "PASSWORD", true, true, false},  {31, "Password", false, false, false},
        {31, "agentpwd", true, true, true},   {31, "", false, false, false},
        {41, "InstPwd", false, false, false}, {41, "", false, false, false},
        {41, "instuser", true, false, false}, {41, "Ignored", false, false, false},
        {51, "bsUser", false, false, false},  {51, "bsPwd", false, false, false},
        {61, "same", true, false, false},     {21, "Other", true, false, false},
        // Another spelling the property tables take for a listed name is
        // that name (the database compares: trailing blanks on both engines),
        // for the table that lists it only: asked first for another table.
        {31, "Password ", false, false, false},
        {21, "Password ", true, true, false},
        {21, "USERNAME  ", true, false, false},
    };
    for (const PropCase& c : cases) {
        bool isPassword = true, isCustom = true;
        EXPECT_EQ(c.sensitive, ac->isSensitiveProperty(c.tableId, c.name, isPassword, isCustom))
            << c.tableId << " " << c.name;
        EXPECT_EQ(c.isPassword, isPassword) << c.tableId << " " << c.name;
        EXPECT_EQ(c.isCustom, isCustom) << c.tableId << " " << c.name;
    }
    platform::EvLogCapture log;
    bool p = false, v = false;
    ac->isSensitiveProperty(31, "AgentPwd", p, v);
    ac->isSensitiveProperty(31, "Nothing", p, v);
    EXPECT_TRUE(log.contains("property [AgentPwd] is sensitive property. bIsPassword [1] bIsValueCustom [1]",
                             "AppMgrAccessControl::isSensitiveProperty"));
    EXPECT_TRUE(log.contains("property [Nothing] is not sensitive property"));
}

TEST_F(SensitiveProps, answer_is_the_same_with_the_security_check_off) {
    sql("INSERT INTO APP_CredProps (id, tableId, attrUserName, attrPwdName, flags) VALUES (1, 21, 'u', 'p', 16);"
        "INSERT INTO QVGlobalParam (name, value, created, modified) VALUES ('bEnableAppMgrSecurityCheck', '0', 1, 0)");
    auto ac = loaded();
    ASSERT_FALSE(ac->isAppMgrSecurityCheckEnabled());
    bool p = false, v = false;
    EXPECT_TRUE(ac->isSensitiveProperty(21, "P", p, v));
    EXPECT_TRUE(p);
}

TEST_F(SensitiveProps, a_row_with_an_empty_password_name_registers_the_empty_name) {
    sql("INSERT INTO APP_CredProps (id, tableId, attrUserName, attrPwdName, flags) VALUES (1, 21, '', '', 16)");
    auto ac = loaded();
    bool p = false, v = false;
    EXPECT_TRUE(ac->isSensitiveProperty(21, "", p, v));
    EXPECT_TRUE(p);
}

TEST_F(SensitiveProps, failed_load_keeps_the_rows_read_before_it) {
    sql("INSERT INTO APP_CredProps (id, tableId, attrUserName, attrPwdName, flags) VALUES"
        " (1, 21, 'u1', '', 20), (2, 21, 'u2', '', 20), (3, 21, 'u3', '', 20)");
    AppMgrAccessControl ac;
    krdb::DBfault::failNth(krdb::DBfault::Fetch, 3);
    platform::EvLogCapture log;
    EXPECT_FALSE(ac.populateSensitivePropSet());
    EXPECT_TRUE(log.contains("Failed to populate Sensitive Property from APP_CredProps table ErrorCode: [2000099]"));
    bool p = false, v = false;
    EXPECT_TRUE(ac.isSensitiveProperty(21, "u1", p, v));
    EXPECT_TRUE(ac.isSensitiveProperty(21, "u2", p, v));
    EXPECT_FALSE(ac.isSensitiveProperty(21, "u3", p, v));
}

// The one instance: threads racing the first getInstance all get the same,
// complete object. Run in a process of its own, where no instance exists yet.
class AccessInstance : public AccessDatabase {};

TEST_F(AccessInstance, threads_racing_the_first_get_instance_get_one_complete_object) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool fresh = AppMgrAccessControl::m_instance.load() == nullptr;
            std::atomic<bool> go{false};
            std::atomic<int> bad{0};
            std::vector<AppMgrAccessControl*> seen(8, nullptr);
            std::vector<std::thread> threads;
            for (int t = 0; t < 8; ++t)
                threads.emplace_back([&, t] {
                    while (!go.load()) {
                    }
                    AppMgrAccessControl* ac = AppMgrAccessControl::getInstance();
                    seen[t] = ac;
                    // Complete: the caches' parameters and the sets are there.
                    if (!ac || ac->grantedAccessCache().capacity() != 200000 ||
                        ac->deniedAccessCache().timeout() != 120 || !ac->isServer(6))
                        ++bad;
                });
            go = true;
            for (auto& th : threads) th.join();
            for (AppMgrAccessControl* p : seen)
                if (p != seen[0]) ++bad;
            if (AppMgrAccessControl::getInstance() != seen[0]) ++bad;
            // The child ends here, without the fixture's tear-down: remove its database.
            const std::string dir = path().substr(0, path().rfind('/'));
            const bool removed = std::system(("rm -rf '" + dir + "'").c_str()) == 0;
            std::exit(fresh && removed && bad.load() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
