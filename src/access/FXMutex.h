// A recursive POSIX mutex as a lockable resource: the lock that serialises
// the creation of the access-control object. One thread may take it again
// while holding it; every Lock() needs its Unlock(). Any thread may use it.
#pragma once

#include "foundation/Export.h"
#include "util/CTimeInterval.h"
#include "util/FXLockableResource.h"

#include <pthread.h>

class APPMGR_EXPORT FXMutex : public FXLockableResource {
public:
    FXMutex();
    // Releases the holds still counted, then destroys the mutex.
    ~FXMutex() override;

    // Makes the mutex recursive; the POSIX initialisation result (0 on success).
    int Init();
    // One attempt without waiting: true when taken (the hold is counted).
    bool TryLock() override;
    // One attempt through TryLock(); the interval is not waited for.
    bool TryLock(CTimeInterval timeout) override;
    // Waits for the mutex; a failure changes nothing and is not reported.
    void Lock() override;
    // Gives back one hold; the owner is cleared when none is left.
    void Unlock() override;

    int lockCount() const { return m_lockCount; }

private:
    pthread_mutex_t m_mutex;
    int m_lockCount;
};
