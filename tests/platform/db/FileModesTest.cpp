// Files the library creates hold the configuration and the debug log: they
// are created readable and writable by their owner only, whatever the umask,
// and a file that already exists keeps the mode its owner gave it.
#include "../../support/TestDatabase.h"

#include "db/layer/DBtran.h"
#include "event/EvDebug.h"
#include "util/Settings.h"

#include <sys/stat.h>

#include <fstream>

namespace {

class FileModesTest : public TestDatabase {
protected:
    void SetUp() override {
        m_oldMask = umask(022);
        TestDatabase::SetUp();
    }
    void TearDown() override {
        platform::Settings::unset("Logging", "sDebugLogFile");
        TestDatabase::TearDown();
        umask(m_oldMask);
    }
    static int modeOf(const std::string& file) {
        struct stat st;
        return stat(file.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    }
    mode_t m_oldMask = 0;
};

TEST_F(FileModesTest, database_wal_shm_and_log_are_owner_only_under_umask_022) {
    DBtran t;
    ASSERT_EQ(0, t.startTran());  // a write transaction: the -wal and -shm exist while it lives
    ASSERT_EQ(0, t.commitTran());
    DBtran open;
    ASSERT_EQ(0, open.startTran());
    const std::string log = sideFile(".log");
    platform::Settings::set("Logging", "sDebugLogFile", log.c_str());
    EvDebug::debug("first line");
    struct {
        std::string file;
        int mode;
    } cases[] = {{log, 0600}, {path(), 0600}, {path() + "-wal", 0600}, {path() + "-shm", 0600}};
    // On a server the database is no file of this process: its log only.
    for (const auto& c : cases) {
        if (!testdb::onServer() || c.file == log) { EXPECT_EQ(c.mode, modeOf(c.file)) << c.file; }
    }
    ASSERT_EQ(0, open.commitTran());
}

TEST_F(FileModesTest, an_existing_log_keeps_its_mode) {
    const std::string log = sideFile(".shared.log");
    { std::ofstream(log) << "kept\n"; }
    ASSERT_EQ(0, chmod(log.c_str(), 0640));
    platform::Settings::set("Logging", "sDebugLogFile", log.c_str());
    EvDebug::debug("appended");
    EXPECT_EQ(0640, modeOf(log));
    std::ifstream in(log);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ("kept", first);
    EXPECT_NE(std::string::npos, second.find("appended"));
}

}  // namespace
