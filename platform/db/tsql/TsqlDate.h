// The server's datetime values as this layer stores them: text
// "YYYY-MM-DD HH:MM:SS.mmm", which sorts and compares in time order.
// Internal.
#pragma once
#include <cstdint>
#include <string>

namespace tsql {
namespace detail {

struct DateTime {
    int year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0, millis = 0;
};

// Days since 1970-01-01 for a civil date, and back.
int64_t daysFromCivil(int y, int m, int d);
void civilFromDays(int64_t z, int& y, int& m, int& d);

// Milliseconds since 1970-01-01 00:00:00, and back.
int64_t toEpochMillis(const DateTime& t);
DateTime fromEpochMillis(int64_t ms);

// Parses the text forms the server accepts: "YYYY-MM-DD[ T]HH:MM[:SS[.fff]]",
// "YYYYMMDD [HH:MM...]", "MM/DD/YYYY [HH:MM...]" (month first) and
// "Mon DD YYYY [HH:MM[:SS][AM|PM]]". Returns false when it is none of them.
bool parseDateTime(const std::string& text, DateTime& out);
// A number as the server's datetime: days since 1900-01-01, fraction = time.
DateTime fromServerDays(double days);
std::string formatDateTime(const DateTime& t);
// Current local or UTC time.
DateTime now(bool utc);

}  // namespace detail
}  // namespace tsql
