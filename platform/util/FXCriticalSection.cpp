// Bodies of the recursive critical section stand-in declared in FXCriticalSection.h.
#include "util/FXCriticalSection.h"

#include "event/EvDebug.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/exceptions.hpp>

bool FXCriticalSection::TryLock() {
    try {
        if (!m_mutex.try_lock()) return false;
    } catch (const boost::interprocess::interprocess_exception&) {
        return false;
    }
    SetLockOwner();
    return true;
}

bool FXCriticalSection::TryLock(CTimeInterval timeout) {
    try {
        auto until = boost::posix_time::microsec_clock::universal_time() +
                     boost::posix_time::microseconds(timeout.Units() / 10);
        if (!m_mutex.timed_lock(until)) return false;
    } catch (const boost::interprocess::interprocess_exception&) {
        return false;
    }
    SetLockOwner();
    return true;
}

void FXCriticalSection::Lock() {
    try {
        m_mutex.lock();
    } catch (const boost::interprocess::interprocess_exception& e) {
        EvDebug::Error("FXCriticalSection::Lock", "Cannot take the critical section: %s", e.what());
        return;
    }
    SetLockOwner();
}

void FXCriticalSection::Unlock() {
    ClearLockOwner();
    m_mutex.unlock();
}
