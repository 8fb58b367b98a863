// Stand-in for the platform's time interval: a signed count of 100-nanosecond
// units, as the lockable resources take for their timed tries.
#pragma once
#include <cstdint>

class CTimeInterval {
public:
    explicit CTimeInterval(int64_t units100ns = 0) : m_units(units100ns) {}
    static CTimeInterval FromMilliseconds(int64_t ms) { return CTimeInterval(ms * 10000); }
    // Truncated toward zero.
    int64_t AsMilliseconds() const { return m_units / 10000; }
    int64_t Units() const { return m_units; }

private:
    int64_t m_units;
};
