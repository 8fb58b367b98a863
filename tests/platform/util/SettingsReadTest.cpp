// Reads of listed settings after every kind of change: each thread keeps what
// it last read (and the log keeps the level it last read), so a change made on
// any thread (in memory or in the file, after a reload) must reach every
// thread's next read.
#include "event/EvLog.h"
#include "util/Settings.h"
#include "util/SettingsCatalog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using platform::EvLog;
using platform::Settings;
using platform::settings::kBusyTimeoutMs;
using platform::settings::kDebugLogFile;

// A thread that reads the two settings whenever asked, so that its own
// remembered values are the ones put to the test.
class Reader {
public:
    Reader() : m_thread([this] { run(); }) {}
    ~Reader() {
        {
            // The flag changes under the mutex, so the thread cannot miss it between testing its
            // condition and going to sleep. The lock is released before join, because the thread
            // needs it to wake up and leave.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    // The member order matters: run fills this from a brace list in the same order.
    struct Answer {
        int64_t timeout;
        std::string logFile;
        int level;
    };
    // Hands the request to the other thread and blocks until it has answered. The wait releases
    // the mutex, which lets run take it, and m_asked turning false again marks the answer as
    // ready. Meant for one caller at a time.
    Answer read() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_asked = true;
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return !m_asked; });
        return m_answer;
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // The condition is tested before sleeping, so a request made before the thread got
            // this far is not lost.
            m_cv.wait(lock, [this] { return m_asked || m_stop; });
            if (m_stop) return;
            // Runs on this thread and not on the caller's, so the values come from what this
            // thread remembers.
            m_answer = {Settings::number(kBusyTimeoutMs), Settings::text(kDebugLogFile), EvLog::level()};
            m_asked = false;
            // One condition variable serves both directions, with the caller and this thread
            // waiting for different conditions.
            m_cv.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_asked = false, m_stop = false;
    Answer m_answer;
    // Declared last because members are constructed in this order: the thread starts running at
    // once and uses the mutex, the condition variable and the flags above.
    std::thread m_thread;
};

class SettingsRead : public ::testing::Test {
protected:
    void SetUp() override {
        const char* env = std::getenv(Settings::kEnvVar);
        m_hadEnv = env != nullptr;
        // Copied into a string, since the pointer from getenv may no longer be valid after the
        // variable is changed.
        if (env) m_env = env;
        m_file = std::filesystem::temp_directory_path() / ("appmgr-settings-read-" + std::to_string(getpid()) + ".ini");
        Settings::clearOverrides();
    }
    // The environment variable is restored before the reload, so that later tests read the
    // original file again and not the temporary one.
    void TearDown() override {
        if (m_hadEnv) setenv(Settings::kEnvVar, m_env.c_str(), 1);
        else unsetenv(Settings::kEnvVar);
        Settings::clearOverrides();
        Settings::reload();
        std::filesystem::remove(m_file);
    }
    // Derives three settings from one text, so that a stale value of any of them shows: "777"
    // gives the timeout 777, the log file /f/777 and the level 7. The temporary stream closes at
    // the end of the statement, so the file is complete before any reload.
    void writeFile(const std::string& timeout) {
        std::ofstream(m_file) << "[Database]\ndBusyTimeoutMs = " << timeout << "\n[Logging]\nsDebugLogFile = /f/" << timeout
                              << "\ndDebugLevel = " << timeout.substr(0, 1) << "\n";
    }

    std::filesystem::path m_file;
    bool m_hadEnv = false;
    std::string m_env;
};

TEST_F(SettingsRead, every_thread_reads_a_listed_setting_anew_after_each_change) {
    // Lives through all the steps, so that each read starts from the values this thread remembered
    // in the step before.
    Reader other;
    // The steps build on each other and their order matters: each row states all the values
    // expected after its change, including those left from earlier rows. Names match whatever
    // their case, "0x20" is read as 32, and "soon" falls back to 5000.
    struct Step {
        const char* change;
        std::function<void()> make;
        int64_t timeout;
        std::string logFile;
        int level;
    } steps[] = {
        {"nothing set", [] {}, 5000, "", 1},
        {"set in memory", [] { Settings::set("database", "DBUSYTIMEOUTMS", "250"); }, 250, "", 1},
        {"set again", [] { Settings::set("Database", "dBusyTimeoutMs", "0x20"); }, 32, "", 1},
        {"not a number: the default", [] { Settings::set("Database", "dBusyTimeoutMs", "soon"); }, 5000, "", 1},
        {"a text setting", [] { Settings::set("Logging", "sDebugLogFile", "/var/log/x"); }, 5000, "/var/log/x", 1},
        {"the log level", [] { Settings::set("Logging", "dDebugLevel", "4"); }, 5000, "/var/log/x", 4},
        {"unset", [] { Settings::unset("Database", "dBusyTimeoutMs"); }, 5000, "/var/log/x", 4},
        {"all overrides cleared", [] { Settings::clearOverrides(); }, 5000, "", 1},
        {"a file, reloaded",
         [this] {
             // The file is written and named in the environment before the reload that is to read
             // it.
             writeFile("777");
             setenv(Settings::kEnvVar, m_file.c_str(), 1);
             Settings::reload();
         },
         777, "/f/777", 7},
        // The file is read once: a change of it counts after a reload only.
        {"the file changed, not reloaded", [this] { writeFile("888"); }, 777, "/f/777", 7},
        {"reloaded", [] { Settings::reload(); }, 888, "/f/888", 8},
        {"memory over the file", [] { Settings::set("Database", "dBusyTimeoutMs", "5"); }, 5, "/f/888", 8},
        {"the level in memory over the file", [] { Settings::set("Logging", "dDebugLevel", "0"); }, 5, "/f/888", 0},
    };
    for (const Step& s : steps) {
        s.make();
        EXPECT_EQ(s.timeout, Settings::number(kBusyTimeoutMs)) << s.change;
        EXPECT_EQ(s.logFile, Settings::text(kDebugLogFile)) << s.change;
        // With no log file set, getString has to return false and leave the text as it was, so a
        // value written by mistake would be seen.
        std::string text = "untouched";
        EXPECT_EQ(!s.logFile.empty(), Settings::getString(kDebugLogFile, text)) << s.change;
        EXPECT_EQ(s.logFile.empty() ? "untouched" : s.logFile, text) << s.change;
        EXPECT_EQ(s.level, EvLog::level()) << s.change;
        // A message of level 4 is admitted from level 4 upwards: the steps with 4, 7 and 8 let it
        // through, those with 0 and 1 do not.
        EXPECT_EQ(s.level >= 4, EvLog::admits(4)) << s.change;
        // Asked after the change was made on the main thread, so the new values have to cross over
        // to a thread that made no change itself.
        auto seen = other.read();
        EXPECT_EQ(s.timeout, seen.timeout) << s.change << " (another thread)";
        EXPECT_EQ(s.logFile, seen.logFile) << s.change << " (another thread)";
        EXPECT_EQ(s.level, seen.level) << s.change << " (another thread)";
    }
}

}  // namespace
