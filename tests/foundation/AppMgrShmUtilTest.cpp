// Tests of the request-id hand-off through real System V segments.
#include "event/EvLog.h"
#include "foundation/AppMgrShmUtil.h"
#include "util/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Passes a request id from one AppMgrShmUtil object to another through a shared memory segment
// whose key comes from a key file in the temp directory. Setting creates both, and the first
// successful read removes both, so a second read gives 0. The fixture points the temp directory
// setting at a fresh directory for each test. The path differs between threads, so an id has to be
// read on the thread that set it.
class AppMgrShmUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/appmgr_shmXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        m_dir = dir;
        platform::Settings::set("Base", "dTESSARTEMPDIR", m_dir);
    }
    void TearDown() override {
        // This has to run while the setting still names the test's directory, because the key file
        // is looked up there.
        AppMgrShmUtil().getAPIRequest();  // leaves nothing behind if a test failed midway
        platform::Settings::unset("Base", "dTESSARTEMPDIR");
        // rmdir removes only an empty directory, so a key file left behind would keep it on disk.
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
        // The setter is destroyed before the read, which shows that the id lives in the segment
        // and not in the object.
        AppMgrShmUtil setter;
        ASSERT_TRUE(setter.setAPIRequest(42));
    }
    const std::string keyFile = AppMgrShmUtil::keyFilePath();
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    EXPECT_EQ(0u, keyFile.rfind(m_dir + "/APPMGR_CLOUD_COMM_SHARED_MEMORY_", 0)) << keyFile;
    struct stat st;
    ASSERT_EQ(0, stat(keyFile.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    // ftok needs an existing file, so the key is taken before the read deletes it; afterwards it
    // serves to show that the segment is gone too.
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
    // 2^32 + 5 is 4294967301, whose low 32 bits are 5. The read through the first object also
    // shows that the second set replaced the 7.
    ASSERT_TRUE(AppMgrShmUtil().setAPIRequest((1ul << 32) + 5));
    EXPECT_EQ(5u, u.getAPIRequest());
}

TEST_F(AppMgrShmUtilTest, threads_keep_separate_segments) {
    unsigned long got[2] = {0, 0};
    std::string keys[2];
    auto worker = [&](int i, unsigned long id) {
        AppMgrShmUtil u;
        // A failed set leaves got[i] at 0, so the checks after the joins report it on the main
        // thread.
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
    // The value is copied because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string saved = oldTmp ? oldTmp : "";
    setenv("TMPDIR", m_dir.c_str(), 1);
    const std::string path = AppMgrShmUtil::keyFilePath();
    EXPECT_EQ(0u, path.rfind(m_dir + "/APPMGR_CLOUD_COMM_SHARED_MEMORY_", 0)) << path;
    EXPECT_TRUE(AppMgrShmUtil().setAPIRequest(9));
    EXPECT_TRUE(exists(path));
    EXPECT_EQ(9u, AppMgrShmUtil().getAPIRequest());
    EXPECT_FALSE(exists(path));
    // An originally unset variable is removed again rather than left as an empty string, which is
    // a different state for later tests.
    if (oldTmp) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
}

TEST_F(AppMgrShmUtilTest, unusable_temp_dir_fails_with_the_key_creation_line) {
    // The subdirectory is never created, so no key file can be made in it.
    platform::Settings::set("Base", "dTESSARTEMPDIR", m_dir + "/missing");
    platform::EvLogCapture cap;
    EXPECT_FALSE(AppMgrShmUtil().setAPIRequest(1));
    EXPECT_TRUE(cap.contains("Shared memory key creation failed. -1, 2, 0", "AppMgrShmUtil::setAPIRequest"));
}

TEST(AppMgrCloudReqID, in_process_counterparts_keep_nothing) {
    EXPECT_EQ(1, setAppMgrCloudReqID(7));
    EXPECT_EQ(0u, getAppMgrCloudReqID());
}

// A segment or key file planted under the predictable names is never used.
TEST_F(AppMgrShmUtilTest, planted_segment_or_key_file_is_refused_with_a_clear_error) {
    // The path is taken on the thread that later sets and reads, so what is planted lies exactly
    // where those calls look.
    const std::string keyFile = AppMgrShmUtil::keyFilePath();
    struct Case {
        const char* what;
        int keyMode;        // mode of the planted key file, 0: a link instead
        int segmentMode;    // mode of the planted segment, 0: none
        int segmentOwner;   // owner to give the planted segment, -1: ours
        size_t segmentSize;
        const char* line;
    } cases[] = {
        {"key file readable by others", 0644, 0, -1, 0, "Shared memory key file ["},
        {"key file as a link", 0, 0, -1, 0, "Shared memory key file ["},
        {"segment with a wider mode", 0600, 0666, -1, 64, "Shared memory segment ["},
        {"segment too small", 0600, 0600, -1, 1, "Shared memory segment ["},
        {"segment of another owner", 0600, 0600, 4242, 64, "Shared memory segment ["},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Skipping before anything is planted means there is nothing to clean up for this case.
        if (c.segmentOwner >= 0 && geteuid() != 0) continue;  // needs root to plant
        std::string other = m_dir + "/elsewhere";
        if (c.keyMode) {
            int fd = open(keyFile.c_str(), O_CREAT | O_WRONLY, 0600);
            ASSERT_GE(fd, 0);
            // The mode given to open is reduced by the umask; fchmod sets exactly the mode the
            // case asks for.
            ASSERT_EQ(0, fchmod(fd, c.keyMode));
            close(fd);
        } else {
            int fd = open(other.c_str(), O_CREAT | O_WRONLY, 0600);
            ASSERT_GE(fd, 0);
            close(fd);
            ASSERT_EQ(0, symlink(other.c_str(), keyFile.c_str()));
        }
        int planted = -1;
        if (c.segmentMode) {
            // IPC_EXCL makes this fail if a segment with the key already exists, so the one tested
            // has the size and mode of the case.
            planted = shmget(ftok(keyFile.c_str(), 0xFEFA), c.segmentSize, IPC_CREAT | IPC_EXCL | c.segmentMode);
            ASSERT_GE(planted, 0);
            if (c.segmentOwner >= 0) {
                struct shmid_ds ds;
                // IPC_SET writes owner, group and mode together, so the current values are read
                // first and only the owner is changed.
                ASSERT_EQ(0, shmctl(planted, IPC_STAT, &ds));
                ds.shm_perm.uid = static_cast<uid_t>(c.segmentOwner);
                ASSERT_EQ(0, shmctl(planted, IPC_SET, &ds));
            }
        }
        {
            platform::EvLogCapture cap;
            AppMgrShmUtil setter;
            EXPECT_FALSE(setter.setAPIRequest(7));
            EXPECT_TRUE(cap.contains(c.line, "AppMgrShmUtil::setAPIRequest"));
            EXPECT_TRUE(cap.contains("is not the process owner's with mode 0600: refused"));
        }
        {
            platform::EvLogCapture cap;
            AppMgrShmUtil getter;
            EXPECT_EQ(0u, getter.getAPIRequest());
            EXPECT_TRUE(cap.contains(c.line, "AppMgrShmUtil::getAPIRequest"));
        }
        if (planted >= 0) {
            struct shmid_ds ds;
            ASSERT_EQ(0, shmctl(planted, IPC_STAT, &ds));
            // The kernel counts current attachments, so 0 shows that neither call still holds the
            // segment.
            EXPECT_EQ(0u, ds.shm_nattch) << "the planted segment was attached";
            // System V segments outlive the process, so the planted one has to be removed
            // explicitly.
            shmctl(planted, IPC_RMID, nullptr);
        }
        // The next case plants under the same path. For the link case this removes the link
        // itself, and the following line removes its target.
        unlink(keyFile.c_str());
        unlink(other.c_str());
    }
}
