// Tests of the request-id hand-off through real System V segments.
#include "event/EvLog.h"
#include "foundation/AppMgrShmUtil.h"
#include "util/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

class AppMgrShmUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/appmgr_shmXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        m_dir = dir;
        platform::Settings::set("Base", "dTESSARTEMPDIR", m_dir);
    }
    void TearDown() override {
        AppMgrShmUtil().getAPIRequest();  // leaves nothing behind if a test failed midway
        platform::Settings::unset("Base", "dTESSARTEMPDIR");
        rmdir(m_dir.c_str());
    }
    static bool exists(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
    std::string m_dir;
};

}  // namespace

TEST_F(AppMgrShmUtilTest, id_is_handed_to_a_later_call_once) {
    {
        AppMgrShmUtil setter;
        ASSERT_TRUE(setter.setAPIRequest(42));
    }
    const std::string keyFile = AppMgrShmUtil::keyFilePath();
    EXPECT_EQ(0u, keyFile.rfind(m_dir + "/APPMGR_CLOUD_COMM_SHARED_MEMORY_", 0)) << keyFile;
    struct stat st;
    ASSERT_EQ(0, stat(keyFile.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    key_t key = ftok(keyFile.c_str(), 0xFEFA);

    AppMgrShmUtil getter;
    EXPECT_EQ(42u, getter.getAPIRequest());
    // Segment and key file are gone.
    EXPECT_EQ(-1, shmget(key, 0, 0));
    EXPECT_FALSE(exists(keyFile));

    platform::EvLogCapture cap;
    EXPECT_EQ(0u, getter.getAPIRequest());
    EXPECT_TRUE(cap.contains("Failed to open shared memory [APPMGR_CLOUD_COMM_SHARED_MEMORY_",
                             "AppMgrShmUtil::getAPIRequest"));
}

TEST_F(AppMgrShmUtilTest, read_without_a_set_gives_0) {
    platform::EvLogCapture cap;
    EXPECT_EQ(0u, AppMgrShmUtil().getAPIRequest());
    EXPECT_EQ(1u, cap.count("Failed to open shared memory"));
}

TEST_F(AppMgrShmUtilTest, second_set_overwrites_and_ids_keep_their_low_32_bits) {
    AppMgrShmUtil u;
    ASSERT_TRUE(u.setAPIRequest(7));
    ASSERT_TRUE(AppMgrShmUtil().setAPIRequest((1ul << 32) + 5));
    EXPECT_EQ(5u, u.getAPIRequest());
}

TEST_F(AppMgrShmUtilTest, threads_keep_separate_segments) {
    unsigned long got[2] = {0, 0};
    std::string keys[2];
    auto worker = [&](int i, unsigned long id) {
        AppMgrShmUtil u;
        if (!u.setAPIRequest(id)) return;
        keys[i] = AppMgrShmUtil::keyFilePath();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // both segments live at once
        got[i] = AppMgrShmUtil().getAPIRequest();
    };
    std::thread a(worker, 0, 1001), b(worker, 1, 2002);
    a.join();
    b.join();
    EXPECT_EQ(1001u, got[0]);
    EXPECT_EQ(2002u, got[1]);
    EXPECT_NE(keys[0], keys[1]);
    // A thread that set nothing finds nothing.
    EXPECT_EQ(0u, AppMgrShmUtil().getAPIRequest());
}

TEST_F(AppMgrShmUtilTest, key_file_goes_to_the_system_temp_dir_without_the_setting) {
    platform::Settings::unset("Base", "dTESSARTEMPDIR");
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string saved = oldTmp ? oldTmp : "";
    setenv("TMPDIR", m_dir.c_str(), 1);
    const std::string path = AppMgrShmUtil::keyFilePath();
    EXPECT_EQ(0u, path.rfind(m_dir + "/APPMGR_CLOUD_COMM_SHARED_MEMORY_", 0)) << path;
    EXPECT_TRUE(AppMgrShmUtil().setAPIRequest(9));
    EXPECT_TRUE(exists(path));
    EXPECT_EQ(9u, AppMgrShmUtil().getAPIRequest());
    EXPECT_FALSE(exists(path));
    if (oldTmp) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
}

TEST_F(AppMgrShmUtilTest, unusable_temp_dir_fails_with_the_key_creation_line) {
    platform::Settings::set("Base", "dTESSARTEMPDIR", m_dir + "/missing");
    platform::EvLogCapture cap;
    EXPECT_FALSE(AppMgrShmUtil().setAPIRequest(1));
    EXPECT_TRUE(cap.contains("Shared memory key creation failed. -1, 2, 0", "AppMgrShmUtil::setAPIRequest"));
}

TEST(AppMgrCloudReqID, in_process_counterparts_keep_nothing) {
    EXPECT_EQ(1, setAppMgrCloudReqID(7));
    EXPECT_EQ(0u, getAppMgrCloudReqID());
}
