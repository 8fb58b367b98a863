// Stand-in for the platform's lockable-resource family: the abstract resource
// that records which thread took it, and auto_lock, its scoped holder.
#pragma once
#include "util/CTimeInterval.h"
#include "util/WinCompat.h"

#include <cstdint>

class FXLockableResource {
public:
    FXLockableResource() : m_ownerThreadId(0) {}
    virtual ~FXLockableResource() = default;
    virtual bool TryLock() = 0;
    virtual bool TryLock(CTimeInterval timeout) = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

    void SetLockOwner() { m_ownerThreadId = GetCurrentThreadId(); }
    void ClearLockOwner() { m_ownerThreadId = 0; }
    // The thread that last took the lock, 0 when none is recorded.
    uint64_t GetLockOwner() const { return m_ownerThreadId; }

    FXLockableResource(const FXLockableResource&) = delete;
    FXLockableResource& operator=(const FXLockableResource&) = delete;

private:
    uint64_t m_ownerThreadId;
};

// Holds a resource for the length of a scope. Lock and Unlock are idempotent:
// a second Lock without an Unlock between makes no further call.
class auto_lock {
public:
    explicit auto_lock(FXLockableResource* resource, bool lockNow = true)
        : m_resource(resource), m_held(false) {
        if (lockNow) Lock();
    }
    ~auto_lock() { Unlock(); }
    void Lock() {
        if (m_resource && !m_held) {
            m_resource->Lock();
            m_held = true;
        }
    }
    void Unlock() {
        if (m_resource && m_held) {
            m_resource->Unlock();
            m_held = false;
        }
    }
    bool IsHeld() const { return m_held; }

    auto_lock(const auto_lock&) = delete;
    auto_lock& operator=(const auto_lock&) = delete;

private:
    FXLockableResource* m_resource;
    bool m_held;
};
