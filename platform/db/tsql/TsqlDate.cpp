/*
 * Converts date and time values between text, calendar fields, a millisecond count and numbered
 * output styles. Shifting and rounding a date go through one integer, milliseconds since 1970,
 * which fromEpochMillis unpacks again, so a carry into the next day, month or year needs no code
 * of its own. Parsing picks a date form, hands the rest of the text to the time parser and checks
 * the ranges before the caller's value is written. The finer fraction in frac7 stays outside that
 * path: the millisecond count does not hold it, so a round trip leaves it at -1.
 */
#include "db/tsql/TsqlDate.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "db/tsql/Tsql.h"

namespace tsql {
namespace detail {

// Counts years from March, so that the leap day is the last day of its year and month lengths
// follow one formula. Years are grouped in eras of 400, each 146097 days long. For 1970-01-01 the
// shifted year is 1969: era 4, year of era 369, day of year 306, day of era 135080, and 4 * 146097
// + 135080 - 719468 = 0.
int64_t daysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is first moved down by 399 to get the
    // floor; yoe then stays in 0-399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, through the same March-based eras; the two must keep the same
// constants.
void civilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far before dividing by 365. The last term matters on the
    // era's final day: 146096 - 100 + 4 - 1 = 145999, which gives year 399 and not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the previous March-based year, so the year goes up by one for
    // them; m must be set before this line.
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

int64_t toEpochMillis(const DateTime& t) {
    return ((daysFromCivil(t.year, t.month, t.day) * 24 + t.hour) * 60 + t.minute) * 60000 +
           static_cast<int64_t>(t.second) * 1000 + t.millis;
}

DateTime fromEpochMillis(int64_t ms) {
    // Floors instead of truncating, so that the rest is never negative: -1 ms gives day -1 and
    // rest 86399999, which is 1969-12-31 23:59:59.999.
    int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    int64_t rest = ms - days * 86400000;
    DateTime t;
    civilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600000);
    t.minute = static_cast<int>(rest / 60000 % 60);
    t.second = static_cast<int>(rest / 1000 % 60);
    t.millis = static_cast<int>(rest % 1000);
    return t;
}

namespace {

bool validDate(const DateTime& t) {
    // February has 29 here; the leap year test below takes the 29th away from common years.
    static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before it indexes mdays.
    if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1) return false;
    if (t.day > mdays[t.month - 1]) return false;
    bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    if (t.month == 2 && t.day == 29 && !leap) return false;
    return t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second < 60;
}

// Parses "HH:MM[:SS[.fff]][ ]?[AM|PM]" from p; returns false on junk.
bool parseTime(const char* p, DateTime& t) {
    while (*p == ' ' || *p == 'T') ++p;
    // A date with no time after it keeps the time t came with, which is midnight for a fresh
    // DateTime.
    if (!*p) return true;
    int h = 0, mi = 0, s = 0, ms = 0, n = 0;
    // %n does not count in the result of sscanf, so 2 means that both hour and minute were read.
    // Their ranges are left to validDate, which callers run afterwards.
    if (std::sscanf(p, "%d:%d%n", &h, &mi, &n) < 2) return false;
    p += n;
    if (*p == ':') {
        ++p;
        if (std::sscanf(p, "%d%n", &s, &n) < 1) return false;
        p += n;
        if (*p == '.' || *p == ':') {
            ++p;
            int digits = 0;
            double frac = 0, scale = 0.1;
            while (std::isdigit(static_cast<unsigned char>(*p))) {
                frac += (*p - '0') * scale;
                scale /= 10;
                ++p;
                ++digits;
            }
            ms = static_cast<int>(std::lround(frac * 1000));
            // A fraction such as .9996 rounds to 1000; it is held at 999 because nothing here
            // carries into the seconds.
            if (ms >= 1000) ms = 999;
            // With three digits or fewer frac7 stays -1 and readers use millis. ".1234567" sets
            // millis to 123 and frac7 to 1234567.
            if (digits > 3) {
                t.frac7 = static_cast<int>(std::lround(frac * 1e7));
                if (t.frac7 >= 10000000) t.frac7 = 9999999;
            }
        }
    }
    while (*p == ' ') ++p;
    if ((p[0] == 'A' || p[0] == 'a' || p[0] == 'P' || p[0] == 'p') && (p[1] == 'M' || p[1] == 'm')) {
        bool pm = p[0] == 'P' || p[0] == 'p';
        if (h < 1 || h > 12) return false;
        // The remainder turns 12 into 0 first, so 12 AM is hour 0 and 12 PM is hour 12.
        h = h % 12 + (pm ? 12 : 0);
        p += 2;
    }
    while (*p == ' ') ++p;
    // A closing Z is accepted but shifts nothing: the time is kept as written.
    if (*p && *p != 'Z') return false;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    t.millis = ms;
    return true;
}

// Reads digits from p; the count of digits read goes to digits.
int readNumber(const char*& p, int& digits) {
    int v = 0;
    digits = 0;
    // Nine digits at most, so that v cannot overflow an int. A tenth digit stays unread at p, and
    // callers then see it where they expect a separator or reject the digit count.
    while (std::isdigit(static_cast<unsigned char>(*p)) && digits < 9) {
        v = v * 10 + (*p - '0');
        ++p;
        ++digits;
    }
    return v;
}

// A year written with one or two digits: the server's cut-off puts it in
// 1950-2049.
int fullYear(int y, int digits) { return digits <= 2 ? (y < 50 ? 2000 + y : 1900 + y) : y; }

// "n<sep>n<sep>n" with one separator ('/', '-' or '.') used twice; false
// when the text does not start so. n is how many characters were read.
bool parseThreeNumbers(const char* p, DateOrder order, DateTime& t, int& n) {
    // Works on a copy of the pointer; t and n are set only once the digit counts fit. Whether
    // month and day are in range is for validDate to say.
    const char* q = p;
    int d1 = 0, d2 = 0, d3 = 0;
    int a = readNumber(q, d1);
    char sep = *q;
    if (!d1 || (sep != '/' && sep != '-' && sep != '.')) return false;
    ++q;
    int b = readNumber(q, d2);
    if (!d2 || d2 > 2 || *q != sep) return false;
    ++q;
    int c = readNumber(q, d3);
    if (!d3) return false;
    // Four digits in front can only be a year, so "2026/1/2" is read year first even when the
    // caller asked for month first.
    if (d1 == 4) {
        order = DateOrder::YearMonthDay;
    } else if (d1 > 2 || (order != DateOrder::YearMonthDay && d3 == 3) || d3 > 4) {
        return false;
    }
    switch (order) {
    case DateOrder::MonthDayYear: t.month = a; t.day = b; t.year = fullYear(c, d3); break;
    case DateOrder::DayMonthYear: t.day = a; t.month = b; t.year = fullYear(c, d3); break;
    case DateOrder::YearMonthDay:
        // With the year in front the last number is the day, so "12/06/2026" fails in this order.
        if (d3 > 2) return false;
        t.year = fullYear(a, d1); t.month = b; t.day = c;
        break;
    }
    n = static_cast<int>(q - p);
    return true;
}

}  // namespace

// Tries the forms one after another, the first match deciding, and leaves in n where the date ends
// so that the time is read from there. Work is done on a local value: when the result is false,
// out is unchanged.
bool parseDateTime(const std::string& text, DateTime& out, DateOrder order) {
    std::string s = text;
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (s.empty()) {  // the server reads '' as 1900-01-01
        out = DateTime();
        return true;
    }
    DateTime t;
    const char* p = s.c_str();
    int a = 0, b = 0, c = 0, n = 0;
    size_t digits = s.find_first_not_of("0123456789");
    // A colon after one or two leading digits tells a bare time such as "9:30" from every date
    // form below.
    if (digits != std::string::npos && digits > 0 && digits <= 2 && s[digits] == ':') {
        // A bare time: 1900-01-01 at that time.
        if (!parseTime(p, t) || !validDate(t)) return false;
        out = t;
        return true;
    }
    // The size test comes first because it makes s[4] a valid read. This branch ignores the order
    // argument.
    if (s.size() >= 8 && s[4] == '-' && std::sscanf(p, "%4d-%2d-%2d%n", &a, &b, &c, &n) == 3 && n >= 8 &&
        std::isdigit(static_cast<unsigned char>(p[n - 1]))) {
        // Year first: month and day with one or two digits.
        t.year = a; t.month = b; t.day = c;
    } else if (parseThreeNumbers(p, order, t, n)) {
    } else if (s.size() >= 8 && std::isdigit(static_cast<unsigned char>(p[0])) &&
               std::sscanf(p, "%4d%2d%2d%n", &a, &b, &c, &n) == 3 && n == 8) {
        // The field widths do the splitting: "20260102" gives 2026, 1 and 2.
        t.year = a; t.month = b; t.day = c;
    } else if (std::isdigit(static_cast<unsigned char>(p[0])) && s.find_first_not_of("0123456789") ==
                                                                      (s.size() == 6 ? std::string::npos : 6) &&
               std::sscanf(p, "%2d%2d%2d%n", &a, &b, &c, &n) == 3 && n == 6) {
        // Six digits: YYMMDD.
        t.year = fullYear(a, 2); t.month = b; t.day = c;
    } else {
        static const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                       "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
        int m = 0;
        // Only the first three letters are compared, in either case, and the scan below resumes at
        // the first blank, so "January 5 2026" is read like "Jan 5 2026".
        for (int i = 0; i < 12; ++i)
            if (s.size() >= 3 && std::toupper(static_cast<unsigned char>(p[0])) == months[i][0] &&
                std::toupper(static_cast<unsigned char>(p[1])) == months[i][1] &&
                std::toupper(static_cast<unsigned char>(p[2])) == months[i][2])
                m = i + 1;
        if (!m) return false;
        const char* q = p;
        while (*q && *q != ' ') ++q;
        if (std::sscanf(q, "%d %d%n", &b, &c, &n) != 2) return false;
        t.month = m; t.day = b; t.year = c;
        // sscanf counted from q, while parseTime needs an offset from p. In "Jan 5 2026 10:00" q
        // is at 3 and 7 characters were read, so n becomes 10.
        n += static_cast<int>(q - p);
    }
    if (!parseTime(p + n, t)) return false;
    if (!validDate(t)) return false;
    out = t;
    return true;
}

DateTime fromServerDays(double days) {
    int64_t base = daysFromCivil(1900, 1, 1) * 86400000LL;
    // Rounds to the nearest millisecond, since a day fraction is rarely exact in a double; 1.5
    // gives 129600000 ms, which is 1900-01-02 12:00.
    int64_t ms = static_cast<int64_t>(std::llround(days * 86400000.0));
    return fromEpochMillis(base + ms);
}

// For years up to 9999 the text is 23 characters with the date in the first 10; formatDateStyle
// cuts by that position.
std::string formatDateTime(const DateTime& t) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millis);
    return buf;
}

DateTime roundToDatetime(const DateTime& t) {
    int64_t day = daysFromCivil(t.year, t.month, t.day) * 86400000LL;
    int64_t ms = ((static_cast<int64_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 1000 + t.millis;
    // Integer steps only: 5 ms gives (15 + 5) / 10 = 2 ticks, and the next line turns 2 ticks into
    // 21 / 3 = 7 ms. Near midnight the sum can reach the next day, which fromEpochMillis resolves.
    int64_t ticks = (ms * 3 + 5) / 10;  // 1/300 s, half up
    return fromEpochMillis(day + (ticks * 10 + 1) / 3);
}

DateTime roundToMinute(const DateTime& t) {
    int64_t ms = toEpochMillis(roundToDatetime(t));
    // The second remainder keeps the offset in 0-59999 for times before 1970, where ms is
    // negative.
    int64_t inMinute = ((ms % 60000) + 60000) % 60000;
    ms -= inMinute;
    if (inMinute >= 29999) ms += 60000;
    return fromEpochMillis(ms);
}

std::string formatTime(const DateTime& t, int scale) {
    if (scale < 0) scale = 0;
    if (scale > 7) scale = 7;
    // The time of day in 100 ns units, rounded to the scale (within the day).
    int64_t f = t.frac7 >= 0 ? t.frac7 : static_cast<int64_t>(t.millis) * 10000;
    int64_t ticks = ((static_cast<int64_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 10000000 + f;
    int64_t unit = 1;
    for (int i = scale; i < 7; ++i) unit *= 10;
    ticks = (ticks + unit / 2) / unit * unit;
    // Rounding up at the end of the day would print 24:00:00; the last unit of the day is used
    // instead, so 23:59:59.9999999 at scale 0 stays 23:59:59.
    if (ticks >= 864000000000LL) ticks = 864000000000LL - unit;
    int64_t secs = ticks / 10000000;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                  static_cast<int>(secs % 60));
    std::string s = buf;
    if (scale == 0) return s;
    // The scale is also the zero-padded width, so 7 ms at scale 3 prints ".007" and not ".7".
    std::snprintf(buf, sizeof buf, ".%0*lld", scale, static_cast<long long>(ticks % 10000000 / unit));
    return s + buf;
}

std::string formatStyle(const DateTime& t, int style) {
    static const char* mon[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Styles below 100 write a two-digit year; the same style + 100 a
    // four-digit one.
    int base = style >= 100 && style < 200 ? style - 100 : style;
    bool century = style >= 100 || style == 0 || style == 9 || style == 13 || style == 20 || style == 21 ||
                   style == 23 || style == 25;
    char y[8];
    if (century) std::snprintf(y, sizeof y, "%04d", t.year);
    else std::snprintf(y, sizeof y, "%02d", t.year % 100);
    int h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    const char* ampm = t.hour < 12 ? "AM" : "PM";
    char b[80];
    // Styles with a layout of their own are handled by their full number here; the others fall
    // through to the switch on base, where 1 and 101 share a line and differ only in y.
    switch (style) {
    case 0: case 100:
        std::snprintf(b, sizeof b, "%s %2d %04d %2d:%02d%s", mon[t.month - 1], t.day, t.year, h12, t.minute, ampm);
        return b;
    case 9: case 109:
        std::snprintf(b, sizeof b, "%s %2d %04d %2d:%02d:%02d:%03d%s", mon[t.month - 1], t.day, t.year, h12, t.minute,
                      t.second, t.millis, ampm);
        return b;
    case 13: case 113:
        std::snprintf(b, sizeof b, "%02d %s %04d %02d:%02d:%02d:%03d", t.day, mon[t.month - 1], t.year, t.hour,
                      t.minute, t.second, t.millis);
        return b;
    case 20: case 120:
        std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
        return b;
    case 21: case 25: case 121: return formatDateTime(t);
    case 22:
        std::snprintf(b, sizeof b, "%02d/%02d/%02d %2d:%02d:%02d %s", t.month, t.day, t.year % 100, h12, t.minute,
                      t.second, ampm);
        return b;
    case 23: std::snprintf(b, sizeof b, "%04d-%02d-%02d", t.year, t.month, t.day); return b;
    case 126: case 127:
        std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
        // The text so far is 19 characters long, so this writes over its terminator. Zero
        // milliseconds add nothing.
        if (t.millis) std::snprintf(b + 19, sizeof b - 19, ".%03d", t.millis);
        return b;
    default: break;
    }
    switch (base) {
    case 1: std::snprintf(b, sizeof b, "%02d/%02d/%s", t.month, t.day, y); return b;
    case 2: std::snprintf(b, sizeof b, "%s.%02d.%02d", y, t.month, t.day); return b;
    case 3: std::snprintf(b, sizeof b, "%02d/%02d/%s", t.day, t.month, y); return b;
    case 4: std::snprintf(b, sizeof b, "%02d.%02d.%s", t.day, t.month, y); return b;
    case 5: std::snprintf(b, sizeof b, "%02d-%02d-%s", t.day, t.month, y); return b;
    case 6: std::snprintf(b, sizeof b, "%02d %s %s", t.day, mon[t.month - 1], y); return b;
    case 7: std::snprintf(b, sizeof b, "%s %02d, %s", mon[t.month - 1], t.day, y); return b;
    case 8: case 24: std::snprintf(b, sizeof b, "%02d:%02d:%02d", t.hour, t.minute, t.second); return b;
    case 10: std::snprintf(b, sizeof b, "%02d-%02d-%s", t.month, t.day, y); return b;
    case 11: std::snprintf(b, sizeof b, "%s/%02d/%02d", y, t.month, t.day); return b;
    case 12: std::snprintf(b, sizeof b, "%s%02d%02d", y, t.month, t.day); return b;
    case 14:
        std::snprintf(b, sizeof b, "%02d:%02d:%02d:%03d", t.hour, t.minute, t.second, t.millis);
        return b;
    default: break;
    }
    throw Error(std::to_string(style) + " is not a valid style number when converting from datetime to a character string.");
}

std::string formatDateStyle(const DateTime& t, int style) {
    // How much of the style's date and time text is the date.
    size_t keep = std::string::npos;
    switch (style) {
    // The day is padded to two places, so these dates are 11 characters, as in "Jan  5 2026". A
    // change to such a layout in formatStyle must be matched here.
    case 0: case 100: case 9: case 109: case 13: case 113: keep = 11; break;
    case 20: case 120: case 21: case 121: case 25: case 126: case 127: keep = 10; break;
    case 22: keep = 8; break;
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 10: case 11: case 12: case 23:
    case 101: case 102: case 103: case 104: case 105: case 106: case 107: case 110: case 111: case 112: break;
    case 8: case 108: case 24: case 14: case 114:
        throw Error("CONVERT of a date value with style " + std::to_string(style) + " is not supported.");
    default:
        throw Error(std::to_string(style) + " is not a valid style number when converting from date to a character string.");
    }
    // Styles that write a date alone leave keep at npos, and substr then returns the whole text.
    return formatStyle(t, style).substr(0, keep);
}

DateTime now(bool utc) {
    using namespace std::chrono;
    auto tp = system_clock::now();
    int64_t ms = duration_cast<milliseconds>(tp.time_since_epoch()).count();
    if (!utc) {
        std::time_t secs = static_cast<std::time_t>(ms / 1000);
        std::tm lt{};
        localtime_r(&secs, &lt);
        // Adds the zone's offset at this very moment, so that fromEpochMillis, which knows no
        // zones, yields local clock fields.
        ms += static_cast<int64_t>(lt.tm_gmtoff) * 1000;
    }
    return fromEpochMillis(ms);
}

}  // namespace detail
}  // namespace tsql
