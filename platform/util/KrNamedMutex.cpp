#include "util/KrNamedMutex.h"

#include "util/Md5Digest.h"
#include "util/SettingsCatalog.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

std::string platform::namedObjectDirectory() {
    std::string dir = platform::Settings::text(platform::settings::kTempDirectory);
    if (dir.empty()) {
        const char* t = std::getenv("TMPDIR");
        dir = t && *t ? t : "/tmp";
    }
    return dir;
}

namespace {
platform::NamedLockSource g_source;
}  // namespace

void platform::setNamedLockSource(const NamedLockSource& source) { g_source = source; }

bool platform::namedLocksElsewhere() { return g_source.inUse && g_source.take && g_source.inUse(); }

namespace {

// Longest readable part of a lock file's name: with the prefix, the
// digest and the ending the name stays far below the file-name limit (255).
constexpr size_t kReadablePart = 100;

// A readable part of the name (characters unsafe in a file name shown as
// '_', cut to kReadablePart) and the digest of the exact name: "a/b" and
// "a_b" read alike but lock apart, and a name of any length makes a file
// name that can be created.
std::string fileName(const std::string& name) {
    std::string s = "krnamedmutex_";
    for (size_t i = 0; i < name.size() && i < kReadablePart; ++i) {
        const char c = name[i];
        s += (isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.') ? c : '_';
    }
    char digest[33] = {};
    build_MD5_msg(name.c_str(), digest, sizeof digest);
    return s + "_" + digest + ".lock";
}
}  // namespace

KrNamedMutex::KrNamedMutex(const std::string& name) : m_name(name), m_path(platform::namedObjectDirectory() + "/" + fileName(name)) {}

KrNamedMutex::~KrNamedMutex() {
    m_held.reset();
    if (m_fd >= 0) close(m_fd);
}

bool KrNamedMutex::acquireFile(long milliseconds) {
    if (m_fd < 0) {
        // The lock file lives in a shared directory: a link planted under its
        // name is not followed (so nothing is created where it points), and
        // a file that is not a regular file of this process's owner is not used.
        int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) {
            m_error = "cannot open the lock file [" + m_path + "]: " + std::strerror(errno);
            return false;
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
            close(fd);
            m_error = "the lock file [" + m_path + "] is not a regular file of this process's owner";
            return false;
        }
        m_fd = fd;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
    for (;;) {
        if (flock(m_fd, milliseconds < 0 ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (milliseconds >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool KrNamedMutex::acquireElsewhere(long milliseconds) {
    std::string err;
    m_held = g_source.take("krnamedmutex:" + m_name, milliseconds, err);
    if (m_held) return true;
    m_error = "cannot take the lock [" + m_name + "] in the database: " + err;
    return false;
}

bool KrNamedMutex::lock() { return lock(-1); }

bool KrNamedMutex::lock(long milliseconds) {
    if (milliseconds < 0)
        m_threads.lock();
    else if (!m_threads.try_lock_for(std::chrono::milliseconds(milliseconds)))
        return false;
    if (m_count == 0) {
        m_error.clear();
        if (!(platform::namedLocksElsewhere() ? acquireElsewhere(milliseconds) : acquireFile(milliseconds))) {
            m_threads.unlock();
            return false;
        }
    }
    ++m_count;
    return true;
}

void KrNamedMutex::unlock() {
    if (m_count <= 0) return;
    if (--m_count == 0) {
        if (m_held) m_held.reset();  // dropping it gives the name's lock back
        else flock(m_fd, LOCK_UN);
    }
    m_threads.unlock();
}

int KrNamedMutex::getLockCnt() const { return m_count; }
