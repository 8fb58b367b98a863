/*
 * Builds a counting semaphore and a recursive lock on POSIX objects kept in heap handles. A
 * constructor either ends with an initialized handle or throws, so waiting, entering and releasing
 * use it without a null check. The destructors destroy the POSIX object before freeing its memory.
 */
#include "util/KrSync.h"

#include <cerrno>
#include <new>
#include <pthread.h>
#include <semaphore.h>

struct KrSemaphoreH {
    sem_t sem;
};
struct KrCriticalSectionH {
    pthread_mutex_t mutex;
};

KrSemaphore::KrSemaphore(int initialCount) : m_handle(new (std::nothrow) KrSemaphoreH) {
    // No destructor runs after a throwing constructor, so the handle is freed here; deleting null
    // is harmless when the allocation failed.
    if (!m_handle || sem_init(&m_handle->sem, 0, static_cast<unsigned>(initialCount)) != 0) {
        delete m_handle;
        m_handle = nullptr;
        throw "Not enough memory to initialize KrSemaphore";
    }
}

KrSemaphore::~KrSemaphore() {
    if (m_handle) {
        sem_destroy(&m_handle->sem);
        delete m_handle;
        m_handle = nullptr;
    }
}

int KrSemaphore::wait() {
    while (sem_wait(&m_handle->sem) != 0) {
        // retry on signal interruption
    }
    return 0;
}

bool KrSemaphore::tryWait() {
    while (sem_trywait(&m_handle->sem) != 0) {
        // Only an interrupted call is repeated; a count of zero (EAGAIN) answers false.
        if (errno != EINTR) return false;
    }
    return true;
}

int KrSemaphore::release(int count) {
    // Posts made before a failure stay; a count of 0 or less posts nothing and returns 0.
    for (int i = 0; i < count; ++i)
        if (sem_post(&m_handle->sem) != 0) return -1;
    return 0;
}

KrCriticalSection::KrCriticalSection() : m_handle(new (std::nothrow) KrCriticalSectionH) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (!m_handle || pthread_mutex_init(&m_handle->mutex, &attr) != 0) {
        // The throw below skips the later destroy, so the attributes are released here too.
        pthread_mutexattr_destroy(&attr);
        delete m_handle;
        m_handle = nullptr;
        throw "Not enough memory to initialize KrCriticalSection";
    }
    pthread_mutexattr_destroy(&attr);
}

KrCriticalSection::~KrCriticalSection() {
    if (m_handle) {
        pthread_mutex_destroy(&m_handle->mutex);
        delete m_handle;
        m_handle = nullptr;
    }
}

bool KrCriticalSection::enter(bool wait) {
    return wait ? pthread_mutex_lock(&m_handle->mutex) == 0
                : pthread_mutex_trylock(&m_handle->mutex) == 0;
}

void KrCriticalSection::leave() { pthread_mutex_unlock(&m_handle->mutex); }
