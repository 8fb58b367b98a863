// Stand-in for the application library's date object: one point in time, in
// seconds since 1970 (0: no particular time, i.e. "now"). Configuration
// objects are given one to answer as of that time.
#pragma once

class KRDate {
public:
    explicit KRDate(const long& when = 0) : m_time(when) {}
    long getTime() const { return m_time; }

private:
    long m_time;
};
