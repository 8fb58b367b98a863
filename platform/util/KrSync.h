// Stand-in for the platform's counting semaphore and critical section, with
// the scoped lock. Handles are POSIX objects; the wrappers own them.
#pragma once

struct KrSemaphoreH;
struct KrCriticalSectionH;

class KrSemaphore {
public:
    // Throws "Not enough memory to initialize KrSemaphore" (const char*) without a handle.
    explicit KrSemaphore(int initialCount);
    ~KrSemaphore();
    int wait();               // 0 when taken
    bool tryWait();           // takes one without waiting; false when none is free
    int release(int count);   // 0 when released `count` times
    KrSemaphore(const KrSemaphore&) = delete;
    KrSemaphore& operator=(const KrSemaphore&) = delete;

private:
    KrSemaphoreH* m_handle;
};

class KrCriticalSection {
public:
    // Throws "Not enough memory to initialize KrCriticalSection" (const char*) without a handle.
    KrCriticalSection();
    ~KrCriticalSection();
    // Recursive for the owning thread; the flag asks to wait (true) or only try (false).
    // Returns true when entered.
    bool enter(bool wait = true);
    void leave();
    KrCriticalSection(const KrCriticalSection&) = delete;
    KrCriticalSection& operator=(const KrCriticalSection&) = delete;

private:
    KrCriticalSectionH* m_handle;
};

class KrCriticalSectionLock {
public:
    explicit KrCriticalSectionLock(KrCriticalSection* cs) : m_cs(cs) {
        if (m_cs) m_cs->enter(true);
    }
    ~KrCriticalSectionLock() {
        if (m_cs) m_cs->leave();
    }
    KrCriticalSectionLock(const KrCriticalSectionLock&) = delete;
    KrCriticalSectionLock& operator=(const KrCriticalSectionLock&) = delete;

private:
    KrCriticalSection* m_cs;
};
