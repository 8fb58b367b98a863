// Tests of the shared-memory stand-in on real System V segments.
#include "util/KRSharedMemUtil.h"
#include "util/KrThread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <thread>
#include <unistd.h>

namespace {

// A key nobody else uses: derived from the pid and a per-test tag.
key_t testKey(int tag) {
    return static_cast<key_t>(0x5A000000 | ((getpid() & 0xFFFF) << 8) | (tag & 0xFF));
}

}  // namespace

TEST(KRSharedMemUtil, creates_private_segment_then_reports_183_when_it_exists) {
    KRSharedMemUtil shm;
    key_t key = testKey(1);
    int handle = -1, err = -1;
    void* p = shm.createSharedMemory(key, handle, 4, err);
    ASSERT_NE(nullptr, p) << err;
    EXPECT_EQ(0, err);
    shmid_ds ds;
    ASSERT_EQ(0, shmctl(handle, IPC_STAT, &ds));
    EXPECT_EQ(0600, ds.shm_perm.mode & 0777);
    EXPECT_GE(ds.shm_segsz, 4u);

    int handle2 = -1;
    EXPECT_EQ(nullptr, shm.createSharedMemory(key, handle2, 4, err));
    EXPECT_EQ(KRSharedMemUtil::kAlreadyExists, err);

    // A second attach sees what the first wrote.
    uint32_t v = 0xA5A5;
    std::memcpy(p, &v, 4);
    KRSharedMemUtil other;
    void* q = other.getSharedMemory(key, err);
    ASSERT_NE(nullptr, q);
    uint32_t read = 0;
    std::memcpy(&read, q, 4);
    EXPECT_EQ(v, read);

    EXPECT_TRUE(other.deleteSharedMemory(q, err, 0));
    EXPECT_EQ(-1, shmget(key, 0, 0));  // removed: the key is free again
    EXPECT_EQ(nullptr, shm.getSharedMemory(key, err));
    EXPECT_EQ(ENOENT, err);
}

TEST(KRSharedMemUtil, delete_of_an_unknown_address_fails) {
    KRSharedMemUtil shm;
    int err = 0;
    int dummy = 0;
    EXPECT_FALSE(shm.deleteSharedMemory(&dummy, err, -1));
    EXPECT_NE(0, err);
}

TEST(KrThread, ids_differ_between_live_threads) {
    unsigned int mine = KrThread::getCurrentThreadID();
    EXPECT_EQ(mine, KrThread::getCurrentThreadID());
    unsigned int other = 0;
    std::thread([&] { other = KrThread::getCurrentThreadID(); }).join();
    EXPECT_NE(mine, other);
    EXPECT_NE(0u, other);
}
