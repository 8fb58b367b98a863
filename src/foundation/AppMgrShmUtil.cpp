// Request-id hand-off through a per-thread shared-memory segment.
#include "foundation/AppMgrShmUtil.h"

#include "util/Settings.h"
#include "util/SettingsCatalog.h"
#include "event/EvDebug.h"
#include "event/EvEvent.h"
#include "util/KrThread.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/ipc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ftok uses only the low 8 bits of this number, here 0xFA, and they must not all be zero. Writer
// and reader must pass the same value, or they get different keys.
constexpr int kProjectId = 0xFEFA;
constexpr int kCreateAttempts = 10;
constexpr size_t kSegmentSize = sizeof(AppMgrShmWrapper);

// The name is built from the process id and the thread id, so a later call on the same thread
// arrives at the same name with nothing passed along, while two threads running side by side never
// share one.
std::string segmentName() {
    char name[1024];
    std::memset(name, 0, sizeof name);
    std::snprintf(name, sizeof name, "%s_%d_%u", "APPMGR_CLOUD_COMM_SHARED_MEMORY",
                  static_cast<int>(getpid()), KrThread::getCurrentThreadID());
    return name;
}

// Never the root of the file system: without the setting the key file goes
// to the system temporary directory.
std::string tempDirectory() {
    std::string dir;
    // A setting that is present but empty counts as missing, and the lookup goes on to the system
    // directory.
    if (platform::Settings::getString(platform::settings::kTempDirectory.section, platform::settings::kTempDirectory.name, dir) &&
        !dir.empty())
        return dir;
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    return ec || tmp.empty() ? std::string("/tmp") : tmp.string();
}

// The key file names the segment: one planted by another user (a link, a
// file of theirs, a wider mode) would lead to a segment of their choosing.
bool keyFileIsOurs(const std::string& path) {
    struct stat st;
    // lstat looks at the path itself, so a symbolic link fails the regular-file test even when its
    // target would pass. The mode must match exactly: 0640 fails, and so does the narrower 0400.
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 0777) == 0600;
}

void refusedLine(const char* source, const std::string& what) {
    EvDebug::Error(source, "%s is not the process owner's with mode 0600: refused", what.c_str());
}

// The id is cut to its low 32 bits to fit the segment: 0x100000005 is stored as 5.
void writeId(void* segment, unsigned long requestId) {
    AppMgrShmWrapper content;
    content.requestId = static_cast<uint32_t>(requestId);
    std::memset(segment, 0, kSegmentSize);
    std::memcpy(segment, &content, kSegmentSize);
}

}  // namespace

std::string AppMgrShmUtil::keyFilePath() {
    std::string dir = tempDirectory();
    // One trailing slash goes, so "/var/tmp/" and "/var/tmp" lead to the same path.
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir + "/" + segmentName();
}

// The order is fixed: the key file must exist and pass the ownership test before ftok may derive a
// key from it, and only that key leads to the segment. An id that has not been read yet is
// overwritten, so the reader gets the last one set.
bool AppMgrShmUtil::setAPIRequest(unsigned long requestId) {
    static const char* kSource = "AppMgrShmUtil::setAPIRequest";
    EvEvent event;
    const std::string name = segmentName();
    const std::string path = keyFilePath();

    int fd = -1;
    int attemptsLeft = kCreateAttempts;
    int lastErrno = 0;
    while (attemptsLeft > 0) {
        --attemptsLeft;
        // O_EXCL makes open fail with EEXIST when anything is already at the path, a link
        // included, so this call never opens a file it did not create. Other errors are retried at
        // once, up to ten times in all.
        fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd != -1) break;
        lastErrno = errno;
        if (lastErrno == EEXIST) break;  // there from an earlier call
    }
    if (fd != -1) {
        // The umask may have taken bits from the mode given to open; with 0277 the file would
        // start as 0400 and fail the exact test below.
        fchmod(fd, 0600);
        close(fd);
    } else if (lastErrno != EEXIST) {
        EvDebug::Error(kSource, "Shared memory key creation failed. %d, %d, %d", fd, lastErrno,
                       attemptsLeft);
        return false;
    }
    // Both ways lead through this test: the file just created and the one found in place.
    if (!keyFileIsOurs(path)) {
        refusedLine(kSource, "Shared memory key file [" + path + "]");
        return false;
    }

    // The key comes from the file's inode and device, not from its text path, so the file has to
    // stay until the id is read. A file deleted and created again may give another key.
    m_key = ftok(path.c_str(), kProjectId);
    if (m_key == -1) {
        EvDebug::Error(kSource, "Failed to generate ftok key. %s, %d", path.c_str(), errno);
        unlink(path.c_str());
        return false;
    }

    int errorCode = 0;
    m_segment = createSharedMemory(m_key, m_handle, kSegmentSize, errorCode);
    if (m_segment) {
        writeId(m_segment, requestId);
        return true;
    }
    // An earlier call on this thread has left its segment, so that one is opened and written
    // instead.
    if (errorCode == KRSharedMemUtil::kAlreadyExists) {
        m_segment = getSharedMemory(m_key, errorCode, kSegmentSize);
        if (m_segment) {
            writeId(m_segment, requestId);
            return true;
        }
        if (errorCode == KRSharedMemUtil::kNotOwnedSafely) {
            refusedLine(kSource, "Shared memory segment [" + name + "]");
            return false;
        }
        // The id was not handed over: that is a failure, not a success.
        EvDebug::Error(kSource,
                       "Failed to open shared memory [%s][%u] to read the AppMgr request id. Error Code = %d",
                       name.c_str(), static_cast<unsigned>(m_key), errorCode);
        return false;
    }
    EvDebug::Error(kSource, "Failed to connect to shared memory, %d", errorCode);
    // Without a segment the key file serves nothing, so it goes too.
    unlink(path.c_str());
    return false;
}

// Path and key are worked out afresh, not taken from the last setAPIRequest, so the id can be read
// through another object on the same thread. A stored id of 0 looks the same to the caller as
// none.
unsigned long AppMgrShmUtil::getAPIRequest() {
    static const char* kSource = "AppMgrShmUtil::getAPIRequest";
    EvEvent event;
    AppMgrShmWrapper content;
    int errorCode = 0;
    const std::string name = segmentName();
    const std::string path = keyFilePath();

    struct stat st;
    // A missing file passes here; ftok then fails, and its errno is the code logged below.
    if (lstat(path.c_str(), &st) == 0 && !keyFileIsOurs(path)) {
        refusedLine(kSource, "Shared memory key file [" + path + "]");
        return 0;
    }
    m_key = ftok(path.c_str(), kProjectId);
    // Without a key file there is no segment of ours; a key of -1 must not
    // attach whatever segment happens to carry it.
    void* segment = nullptr;
    if (m_key == -1) errorCode = errno;
    else segment = getSharedMemory(m_key, errorCode, kSegmentSize);
    if (errorCode == KRSharedMemUtil::kNotOwnedSafely) {
        refusedLine(kSource, "Shared memory segment [" + name + "]");
        unlink(path.c_str());
        return 0;
    }
    if (!segment) {
        EvDebug::Error(kSource,
                       "Failed to open shared memory [%s][%u] to read the AppMgr request id. Error Code = %d",
                       name.c_str(), static_cast<unsigned>(m_key), errorCode);
        if (m_key != -1) unlink(path.c_str());
        return 0;
    }
    // The id must be copied out before the segment is removed, as the pointer is not to be used
    // afterwards. A failed removal is only logged, and the id is still returned.
    std::memcpy(&content, segment, kSegmentSize);
    errorCode = 0;
    if (!deleteSharedMemory(segment, errorCode, m_handle))
        EvDebug::Error(kSource, "deleteSharedMemory failed, handle=%d, Ptr=%p returnCode = %d", m_handle,
                       segment, errorCode);
    m_handle = 0;
    if (segment == m_segment) m_segment = nullptr;
    // With the key file gone, a second read finds no key and returns 0.
    unlink(path.c_str());
    return content.requestId;
}

int setAppMgrCloudReqID(unsigned long /*requestId*/) {
    return 1;
}

unsigned long getAppMgrCloudReqID() {
    return 0;
}
