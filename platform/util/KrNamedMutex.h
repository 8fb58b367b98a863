// Stand-in for the platform's cross-process named mutex: an advisory lock on
// a file named after the mutex in the temporary directory ([Base]
// dTESSARTEMPDIR, else the system's; a readable part of the name and the
// digest of the exact name, so names that differ lock apart), plus an in-process mutex so threads of
// one process exclude each other too. Recursive for the owning thread. The
// lock file is never reached through a link and must be a regular file of
// the process's owner.
//
// Where the database engine has locks by name that a transaction holds
// (a database server that processes on several machines share), the first
// lock takes the name's lock there instead of the file: in a transaction of
// the mutex's own, apart from the thread's (whose work goes on committing as
// it would), held until the last unlock ends it. A process that dies gives it
// back with its connection. This folder knows nothing of the database: the
// database layer registers that lock as a NamedLockSource when the library
// loads.
#pragma once
#include <memory>
#include <mutex>
#include <string>

namespace platform {
// The directory of the files that name cross-process objects (named mutexes
// and events): [Base] dTESSARTEMPDIR, else $TMPDIR, else /tmp.
std::string namedObjectDirectory();

// A lock by name held elsewhere than in a file; dropping it gives it back.
class HeldNamedLock {
public:
    virtual ~HeldNamedLock() = default;
};

// Where names lock when not in files. Plain function pointers, set once at
// load by the layer that provides them (zero until then: files).
struct NamedLockSource {
    // Whether names lock there now (asked at each first lock of a mutex).
    bool (*inUse)() = nullptr;
    // Takes name's lock, waiting at most waitMs (< 0: without limit). Null,
    // with err naming why, when not held.
    std::unique_ptr<HeldNamedLock> (*take)(const std::string& name, long waitMs, std::string& err) = nullptr;
};
void setNamedLockSource(const NamedLockSource& source);
// Whether a mutex's first lock now goes to the registered source.
bool namedLocksElsewhere();
}  // namespace platform

class KrNamedMutex {
public:
    explicit KrNamedMutex(const std::string& name);
    ~KrNamedMutex();
    // Waits without limit; true when held.
    bool lock();
    // Waits at most `milliseconds`; true when held.
    bool lock(long milliseconds);
    void unlock();
    // How many times the owning thread holds it (0 when free or held by another).
    int getLockCnt() const;
    const std::string& path() const { return m_path; }
    // Why the last lock failed to reach the lock file (a link or a file of
    // another owner under its name, or the system's error); empty otherwise.
    const std::string& lastError() const { return m_error; }
    KrNamedMutex(const KrNamedMutex&) = delete;
    KrNamedMutex& operator=(const KrNamedMutex&) = delete;

private:
    bool acquireFile(long milliseconds);
    bool acquireElsewhere(long milliseconds);
    std::string m_name;
    std::unique_ptr<platform::HeldNamedLock> m_held;  // the name's lock from the registered source
    std::string m_path;
    std::recursive_timed_mutex m_threads;
    int m_fd = -1;
    int m_count = 0;
    std::string m_error;
};
