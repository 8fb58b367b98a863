// Settings an operator gets wrong: each refuses every open of the
// configuration database with a text naming the setting or the settings
// file, in the log too, and makes nothing (no database file appears where
// the default would have put one). An operation through the factory's
// interface object answers the same text.
#include "db/layer/DBcodes.h"
#include "db/layer/DBconnection.h"
#include "db/layer/DBtran.h"
#include "entities/clients/ClientGroupInterfacedb.h"
#include "event/EvLog.h"
#include "util/Settings.h"
#include "util/SettingsFile.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A working directory of its own (where the default database file would be
// made), APPMGR_SETTINGS as the case sets it, the database path and the
// engine from the settings alone; all as before once it ends.
class Mistake {
public:
    Mistake() {
        if (const char* old = std::getenv(platform::Settings::kEnvVar)) m_oldEnv = old;
        m_oldCwd = fs::current_path();
        m_dir = fs::temp_directory_path() / ("settings-mistake-" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        fs::current_path(m_dir);
        krdb::setDatabasePath("");
    }
    ~Mistake() {
        for (auto& e : m_oldVars) {
            if (e.second) setenv(e.first.c_str(), e.second->c_str(), 1);
            else unsetenv(e.first.c_str());
        }
        fs::current_path(m_oldCwd);
        if (m_oldEnv) setenv(platform::Settings::kEnvVar, m_oldEnv->c_str(), 1);
        else unsetenv(platform::Settings::kEnvVar);
        platform::Settings::unset("Database", "sEngine");
        platform::Settings::unset("Database", "sPgConnInfo");
        platform::Settings::reload();
        krdb::resetEngineForTests();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    const fs::path& dir() const { return m_dir; }
    // A settings file in the directory with that text and mode, named by APPMGR_SETTINGS.
    std::string settingsFile(const std::string& text, mode_t mode) {
        const std::string path = (m_dir / "appmgr.ini").string();
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        point(path);
        return path;
    }
    // An environment variable set for the case alone.
    void environment(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        m_oldVars.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void point(const std::string& path) {
        setenv(platform::Settings::kEnvVar, path.c_str(), 1);
        platform::Settings::reload();
        krdb::resetEngineForTests();
    }
    // Everything the directory holds but the settings file.
    std::string made() const {
        std::string names;
        for (const auto& e : fs::directory_iterator(m_dir))
            if (e.path().filename() != "appmgr.ini") names += e.path().filename().string() + " ";
        return names;
    }

private:
    std::optional<std::string> m_oldEnv;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_oldVars;
    fs::path m_oldCwd;
    fs::path m_dir;
};

// A server that takes connections and never answers (listening on 127.0.0.1;
// the kernel completes each connection).
class SilentServer {
public:
    SilentServer() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(m_fd, 8) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~SilentServer() { close(m_fd); }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

TEST(SettingsMistakes, each_refuses_every_open_with_a_text_naming_it_and_makes_nothing) {
    SilentServer silent;
    ASSERT_NE(0, silent.port());
    const std::string silentServer =
        "host=127.0.0.1 port=" + std::to_string(silent.port()) + " dbname=appmgr user=appmgr";
    const std::string silentSettings = "[Database]\nsEngine=postgresql\nsPgConnInfo=" + silentServer;
    // Where the case cannot be made here (another owner needs root), why.
    std::string notHere;
    struct Case {
        const char* what;
        std::function<void(Mistake&)> make;
        std::string named;  // in the failure's text
        bool logged;        // also written to the log, whatever the level (and asked of an operation)
        // The open gives up within this: never waits for ever (the default
        // connect bound is 10 s), and a bound the operator set is kept.
        std::chrono::seconds within = std::chrono::seconds(60);
    } cases[] = {
        {"APPMGR_SETTINGS names a file that does not exist",
         [](Mistake& m) { m.point((m.dir() / "missing.ini").string()); }, "missing.ini] named by APPMGR_SETTINGS",
         true},
        {"a settings file anyone may write (0666)",
         [](Mistake& m) { m.settingsFile("[Logging]\ndDebugLevel=1\n", 0666); }, "may be changed by another user (mode 0666",
         true},
        {"a settings file its group may write (0620)",
         [](Mistake& m) { m.settingsFile("[Logging]\ndDebugLevel=1\n", 0620); }, "may be changed by another user (mode 0620",
         true},
        {"a settings file of 0600 in a directory anyone may write (0777, no sticky bit)",
         [](Mistake& m) {
             fs::permissions(m.dir(), fs::perms(0777));
             m.settingsFile("[Logging]\ndDebugLevel=1\n", 0600);
         },
         "lies in a directory another user may change: [" + fs::temp_directory_path().string() + "/settings-mistake-" +
             std::to_string(getpid()) + "] anyone may write it",
         true},
        // Not a file to read: opened as one, a FIFO reads as empty and a
        // directory as nothing, and every open would run on the defaults.
        {"APPMGR_SETTINGS names a FIFO",
         [](Mistake& m) {
             const std::string path = (m.dir() / "appmgr.ini").string();
             ASSERT_EQ(0, mkfifo(path.c_str(), 0600)) << std::strerror(errno);
             m.point(path);
         },
         "appmgr.ini] named by APPMGR_SETTINGS is not a regular file", true},
        {"APPMGR_SETTINGS names a directory",
         [](Mistake& m) {
             fs::create_directory(m.dir() / "appmgr.ini");
             m.point((m.dir() / "appmgr.ini").string());
         },
         "appmgr.ini] named by APPMGR_SETTINGS is not a regular file", true},
        {"a settings file of another owner, writable by its owner only (0600)",
         [&](Mistake& m) {
             const std::string path = m.settingsFile("[Logging]\ndDebugLevel=1\n", 0600);
             if (chown(path.c_str(), 4242, static_cast<gid_t>(-1)) != 0)
                 notHere += std::string(" another owner (") + std::strerror(errno) + ")";
         },
         "may be changed by another user (mode 0600, owner 4242", true},
        {"sPgConnInfo without connect_timeout, against a server that never answers",
         [&](Mistake& m) { m.settingsFile(silentSettings + "\n", 0600); }, "port " + std::to_string(silent.port()),
         false},
        // libpq's least bound is 2 s; the default would wait 10.
        {"connect_timeout in sPgConnInfo, against a server that never answers",
         [&](Mistake& m) { m.settingsFile(silentSettings + " connect_timeout=2\n", 0600); },
         "port " + std::to_string(silent.port()), false, std::chrono::seconds(8)},
        {"PGCONNECT_TIMEOUT in the environment, against a server that never answers",
         [&](Mistake& m) {
             m.environment("PGCONNECT_TIMEOUT", "2");
             m.settingsFile(silentSettings + "\n", 0600);
         },
         "port " + std::to_string(silent.port()), false, std::chrono::seconds(8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mistake m;
        const std::string before = notHere;
        c.make(m);
        if (::testing::Test::HasFatalFailure()) return;
        if (notHere != before) continue;
        platform::EvLogCapture log(0);
        const auto start = std::chrono::steady_clock::now();
        DBtran t;
        const int rc = t.startTran();
        const std::string text = rc ? t.getErrorStr(rc) : "";
        EXPECT_LT(std::chrono::steady_clock::now() - start, c.within);
        EXPECT_NE(DB_SUCCESS, rc);
        EXPECT_NE(std::string::npos, text.find(c.named)) << text;
        EXPECT_EQ("", m.made());
        if (!c.logged) continue;
        EXPECT_TRUE(log.contains(c.named)) << "no line in the log";
        // An operation answers the same text.
        ClientGroupInterfaceDB groups;
        _AppClientGroupInfo g;
        g.clientGroupName = "g";
        std::string err;
        EXPECT_NE(0u, groups.create(g, err, nullptr));
        EXPECT_NE(std::string::npos, err.find(c.named)) << err;
        EXPECT_EQ("", m.made());
    }
    if (!notHere.empty()) GTEST_SKIP() << "cases not made here:" << notHere;
}

// Whether the file is read decides on the directory holding it as on the
// file: a directory its group or anyone may write refuses it, unless the
// sticky bit keeps others from replacing what is not theirs (as in /tmp).
TEST(SettingsMistakes, a_directory_above_the_settings_file_is_trusted_as_the_file_is) {
    const struct {
        unsigned mode;
        const char* refusedWith;  // null: read
    } cases[] = {
        {0700, nullptr},
        {01777, nullptr},
        {0777, "anyone may write it"},
        {0770, "its group may write it"},
        {01770, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Mistake m;
        const fs::path inner = m.dir() / "conf";
        fs::create_directories(inner);
        fs::permissions(inner, fs::perms(c.mode & 07777));
        const std::string path = (inner / "appmgr.ini").string();
        std::ofstream(path) << "[Logging]\ndDebugLevel=3\n";
        chmod(path.c_str(), 0600);
        m.point(path);
        const std::string refused = platform::settingsFileRefused();
        if (!c.refusedWith) {
            EXPECT_EQ("", refused);
            EXPECT_EQ("3", platform::Settings::text("Logging", "dDebugLevel", ""));
        } else {
            EXPECT_NE(std::string::npos, refused.find("[" + inner.string() + "] " + c.refusedWith)) << refused;
        }
    }
}

}  // namespace
