// Stand-in for the platform's cross-process named mutex: an advisory lock on
// a file named after the mutex in the temporary directory ([Base]
// dTESSARTEMPDIR, else the system's), plus an in-process mutex so threads of
// one process exclude each other too. Recursive for the owning thread.
#pragma once
#include <mutex>
#include <string>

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
    KrNamedMutex(const KrNamedMutex&) = delete;
    KrNamedMutex& operator=(const KrNamedMutex&) = delete;

private:
    bool acquireFile(long milliseconds);
    std::string m_path;
    std::recursive_timed_mutex m_threads;
    int m_fd = -1;
    int m_count = 0;
};
