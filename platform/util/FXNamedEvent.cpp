#include "util/FXNamedEvent.h"

#include "util/KrNamedMutex.h"

#include <cerrno>
#include <cctype>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string eventPath(const std::string& name) {
    std::string s = platform::namedObjectDirectory() + "/krnamedevent_";
    for (char c : name) s += (isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.') ? c : '_';
    return s + ".key";
}

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " [" + path + "]: " + std::strerror(errno));
}

// The semaphore named by the key file, created (value 0) when missing.
int semaphoreOf(const std::string& path, bool create) {
    int fd = open(path.c_str(), O_RDONLY | (create ? O_CREAT : 0) | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) fail("cannot open the event's key file", path);
    struct stat st;
    bool own = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
    ::close(fd);
    if (!own) {
        errno = EPERM;
        fail("the event's key file is not a regular file of this process's owner", path);
    }
    key_t key = ftok(path.c_str(), 'E');
    if (key == -1) fail("cannot make the event's key", path);
    int sem = semget(key, 1, create ? (IPC_CREAT | 0600) : 0600);
    if (sem < 0) fail("cannot open the event", path);
    return sem;
}

}  // namespace

FXNamedEvent::FXNamedEvent(const std::string& name, int) : m_path(eventPath(name)), m_sem(semaphoreOf(m_path, true)) {}

FXNamedEvent::~FXNamedEvent() { close(); }

void FXNamedEvent::set() {
    if (m_sem < 0) throw std::runtime_error("the event [" + m_path + "] is closed");
    // Already set: it stays set once, as an event does.
    int value = semctl(m_sem, 0, GETVAL);
    if (value < 0) fail("cannot read the event", m_path);
    if (value > 0) return;
    struct sembuf up = {0, 1, 0};
    if (semop(m_sem, &up, 1) != 0) fail("cannot set the event", m_path);
}

bool FXNamedEvent::wait(long milliseconds) {
    if (m_sem < 0) return false;
    struct sembuf down = {0, -1, 0};
    for (;;) {
        int rc;
        if (milliseconds < 0) {
            rc = semop(m_sem, &down, 1);
        } else {
            struct timespec limit = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
            rc = semtimedop(m_sem, &down, 1, &limit);
        }
        if (rc == 0) return true;
        if (errno != EINTR) return false;
    }
}

void FXNamedEvent::close() { m_sem = -1; }

void FXNamedEvent::remove(const std::string& name) {
    const std::string path = eventPath(name);
    try {
        int sem = semaphoreOf(path, false);
        semctl(sem, 0, IPC_RMID);
    } catch (const std::exception&) {
        // Nothing to remove.
    }
    unlink(path.c_str());
}
