// Stand-in for the platform's socket class, as far as the library holds one:
// a socket object embedded in the event-manager library's request record,
// built and destroyed with it and never connected here. It owns no
// descriptor. The number of live objects is kept so that callers can check
// that every object built was destroyed exactly once.
#pragma once
#include <atomic>

class CZuSocket {
public:
    CZuSocket() { s_live.fetch_add(1, std::memory_order_relaxed); }
    ~CZuSocket() { s_live.fetch_sub(1, std::memory_order_relaxed); }
    CZuSocket(const CZuSocket&) = delete;
    CZuSocket& operator=(const CZuSocket&) = delete;

    // -1: not connected (the stand-in never connects).
    int descriptor() const { return m_descriptor; }
    // Socket objects alive in the process.
    static long live() { return s_live.load(std::memory_order_relaxed); }

private:
    int m_descriptor = -1;
    int m_family = 0;
    long long m_timeoutMs = 0;
    static inline std::atomic<long> s_live{0};
};
