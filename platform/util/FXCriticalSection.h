// Stand-in for the platform's recursive critical section, a lockable resource
// over the interprocess recursive mutex of Boost (used in-process here).
#pragma once
#include "util/FXLockableResource.h"

#include <boost/interprocess/sync/interprocess_recursive_mutex.hpp>

class FXCriticalSection : public FXLockableResource {
public:
    FXCriticalSection() = default;
    ~FXCriticalSection() override = default;
    bool TryLock() override;
    bool TryLock(CTimeInterval timeout) override;
    // A failure to take the mutex is written to the debug log and otherwise
    // swallowed: the caller continues and no owner is recorded.
    void Lock() override;
    void Unlock() override;

private:
    boost::interprocess::interprocess_recursive_mutex m_mutex;
};
