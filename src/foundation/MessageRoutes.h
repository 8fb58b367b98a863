// The one way a message type is routed to its handler: a table of rows, each
// a message type (compared as a full 64-bit number) with its handler and
// what else its dispatcher needs of it (a log name, a request class, a step
// after the handler). Rows are added when the library loads, by
// namespace-scope registrations next to their handlers (a table may take
// rows from several files, and a test may add its own); afterwards the table
// is only read. What a dispatcher answers for a type without a row is its
// own. Any thread.
#pragma once
#include <initializer_list>
#include <map>
#include <mutex>

template <class Handler, class Detail>
struct MessageRoute {
    unsigned long long type;
    Handler handler;
    Detail detail;
};

template <class Route>
class MessageRouteTable {
public:
    // Adds the rows; false when a type already has a row (the first row
    // stays, and the other rows are still added).
    bool add(std::initializer_list<Route> rows) {
        std::lock_guard<std::mutex> hold(m_lock);
        bool all = true;
        for (const Route& row : rows) all = m_rows.emplace(row.type, row).second && all;
        return all;
    }
    // A copy of the type's row into `out`; false (`out` untouched) without one.
    bool find(unsigned long long type, Route& out) const {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_rows.find(type);
        if (it == m_rows.end()) return false;
        out = it->second;
        return true;
    }

private:
    mutable std::mutex m_lock;
    std::map<unsigned long long, Route> m_rows;
};
