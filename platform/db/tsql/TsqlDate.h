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
    int frac7 = -1;  // fraction of the second in 100 ns units when the text gave more than milliseconds
};

// Days since 1970-01-01 for a civil date, and back.
int64_t daysFromCivil(int y, int m, int d);
void civilFromDays(int64_t z, int& y, int& m, int& d);

// Milliseconds since 1970-01-01 00:00:00, and back.
int64_t toEpochMillis(const DateTime& t);
DateTime fromEpochMillis(int64_t ms);

// The order of month, day and year in a date written as three numbers
// ("1/2/2026", "01.02.26", "1-2-2026"). The server reads month first unless
// a CONVERT style says otherwise; a first number of four digits is the year
// whatever the order.
enum class DateOrder { MonthDayYear, DayMonthYear, YearMonthDay };

// Parses the text forms the server accepts: "YYYY-MM-DD[ T]HH:MM[:SS[.fff]]",
// "YYYYMMDD" and "YYMMDD" [HH:MM...], three numbers separated by '/', '-' or
// '.' in the given order [HH:MM...] (a year of one or two digits is in
// 1950-2049), "Mon DD YYYY [HH:MM[:SS][AM|PM]]" and a bare time
// "HH:MM[:SS[.fff]]" (on 1900-01-01). Returns false when it is none of them.
bool parseDateTime(const std::string& text, DateTime& out, DateOrder order = DateOrder::MonthDayYear);
// A number as the server's datetime: days since 1900-01-01, fraction = time.
DateTime fromServerDays(double days);
std::string formatDateTime(const DateTime& t);
// The server's datetime precision: milliseconds rounded to 1/300 s, so that
// they end in 0, 3 or 7 (.998 -> .997, .999 -> the next second).
DateTime roundToDatetime(const DateTime& t);
// smalldatetime: rounded to the minute (29.998 s down, 29.999 s up).
DateTime roundToMinute(const DateTime& t);
// The time of day as TIME(scale) prints it: "HH:MM:SS[.f...]".
std::string formatTime(const DateTime& t, int scale);
// CONVERT(char type, datetime, style): the server's date and time styles.
// Throws Error naming a style it does not know.
std::string formatStyle(const DateTime& t, int style);
// CONVERT(char type, date, style): the styles' day, month and year alone (a
// date has no time of day to write). Throws Error naming a style that is
// none, and one that writes a time of day alone (not converted here).
std::string formatDateStyle(const DateTime& t, int style);
// Current local or UTC time.
DateTime now(bool utc);

}  // namespace detail
}  // namespace tsql
