// Stand-in for the platform's cross-process named mutex resource: an
// FXLockableResource over one KrNamedMutex made from the name, so that
// auto_lock holds it for a scope. Runs of different processes that use the
// same name exclude each other; different names do not.
#pragma once
#include "util/FXLockableResource.h"
#include "util/KrNamedMutex.h"

#include <string>

class FXNamedMutex : public FXLockableResource {
public:
    explicit FXNamedMutex(const std::string& name) : m_mutex(name) {}
    ~FXNamedMutex() override = default;

    // Waits 1 millisecond; true (the calling thread recorded as owner) when held.
    bool TryLock() override { return TryLock(CTimeInterval::FromMilliseconds(1)); }
    // Waits at most the interval (100-nanosecond ticks, taken in milliseconds).
    bool TryLock(CTimeInterval timeout) override {
        if (!m_mutex.lock(static_cast<long>(timeout.AsMilliseconds()))) return false;
        SetLockOwner();
        return true;
    }
    // Waits without limit. It returns nothing: a lock file that cannot be
    // used leaves the mutex not held (getLockCnt() 0, lastError() says why),
    // which a caller that must be serialised checks.
    void Lock() override {
        m_mutex.lock();
        SetLockOwner();
    }
    // The last release of the holding thread clears the owner.
    void Unlock() override {
        if (m_mutex.getLockCnt() == 1) ClearLockOwner();
        m_mutex.unlock();
    }

    int getLockCnt() const { return m_mutex.getLockCnt(); }
    const std::string& lastError() const { return m_mutex.lastError(); }

private:
    KrNamedMutex m_mutex;
};
