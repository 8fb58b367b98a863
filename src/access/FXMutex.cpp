// Bodies of the recursive mutex declared in FXMutex.h.
#include "access/FXMutex.h"

FXMutex::FXMutex() : m_lockCount(0) { Init(); }

FXMutex::~FXMutex() {
    while (m_lockCount > 0) Unlock();
    pthread_mutex_destroy(&m_mutex);
}

int FXMutex::Init() {
    ClearLockOwner();
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return rc;
}

void FXMutex::Lock() {
    if (pthread_mutex_lock(&m_mutex) != 0) return;
    // Count and owner change only once the mutex is held, so the mutex itself guards them; a
    // nested Lock() by the same thread takes the count from 1 to 2.
    ++m_lockCount;
    SetLockOwner();
}

bool FXMutex::TryLock() {
    if (pthread_mutex_trylock(&m_mutex) != 0) return false;
    ++m_lockCount;
    SetLockOwner();
    return true;
}

bool FXMutex::TryLock(CTimeInterval) { return TryLock(); }

void FXMutex::Unlock() {
    if (m_lockCount != 0) {
        // Must come before the unlock below: once the mutex is free, another thread may already be
        // writing the count and owner.
        --m_lockCount;
        if (m_lockCount <= 0) ClearLockOwner();
    }
    pthread_mutex_unlock(&m_mutex);
}
