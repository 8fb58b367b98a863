// The builtins on dates and times: GETDATE, DATEPART, DATENAME, YEAR, MONTH,
// DAY, the ...FROMPARTS constructors, DATEADD and DATEDIFF.
#include "db/tsql/TsqlFunctionsInternal.h"

#include <cmath>
#include <map>

namespace tsql {
namespace builtins {

// GETDATE, or GETUTCDATE with the variant set.
void fnNow(const Call& c, Value& r) {
    // The clock reading is rounded to what a datetime holds before it becomes text, as fnDateAdd
    // and the datetime form of fnFromParts do with their results.
    setText(r, detail::formatDateTime(detail::roundToDatetime(detail::now(c.variant != 0))));
}

namespace {

// Looks the name up in lower case, so case does not matter, while the error quotes it as written.
// The short forms are easy to mix up: "y" is the day of the year, "m" the month, and "mi" or "n"
// the minute.
Part partOf(const std::string& raw) {
    static const std::map<std::string, Part> m = {
        {"year", Part::Year},     {"yy", Part::Year},          {"yyyy", Part::Year},
        {"quarter", Part::Quarter}, {"qq", Part::Quarter},     {"q", Part::Quarter},
        {"month", Part::Month},   {"mm", Part::Month},         {"m", Part::Month},
        {"dayofyear", Part::DayOfYear}, {"dy", Part::DayOfYear}, {"y", Part::DayOfYear},
        {"day", Part::Day},       {"dd", Part::Day},           {"d", Part::Day},
        {"week", Part::Week},     {"wk", Part::Week},          {"ww", Part::Week},
        {"weekday", Part::Weekday}, {"dw", Part::Weekday},     {"w", Part::Weekday},
        {"hour", Part::Hour},     {"hh", Part::Hour},
        {"minute", Part::Minute}, {"mi", Part::Minute},        {"n", Part::Minute},
        {"second", Part::Second}, {"ss", Part::Second},        {"s", Part::Second},
        {"millisecond", Part::Millisecond}, {"ms", Part::Millisecond},
    };
    auto it = m.find(lowerAscii(raw));
    if (it == m.end()) throw Error("'" + raw + "' is not a recognized datepart option.");
    return it->second;
}

// Callers rule out NULL first. A value that is no date raises a plain Error, which ends the call.
DateTime dateArg(const Value& v) {
    DateTime t;
    if (!detail::toDate(v, t))
        throw Error("Conversion failed when converting date and/or time from character string.");
    return t;
}

// Consecutive days with 1970-01-01 as 0. The time of day plays no part, so a difference of two day
// numbers counts midnights crossed.
int64_t dayNumber(const DateTime& t) { return detail::daysFromCivil(t.year, t.month, t.day); }

// Weekday with Sunday = 1 (the server's default first day of the week).
int weekday(const DateTime& t) {
    // Day 0 gives 4 + 1 = 5, a Thursday when Sunday is 1. The second "+ 7) % 7" is for dates
    // before 1970, where % gives a negative remainder: day -5 goes to -1, then 6, and answers 7,
    // Saturday.
    int64_t d = dayNumber(t);  // 1970-01-01 was a Thursday
    return static_cast<int>(((d + 4) % 7 + 7) % 7) + 1;
}

int64_t datePart(Part p, const DateTime& t) {
    switch (p) {
    case Part::Year: return t.year;
    case Part::Quarter: return (t.month - 1) / 3 + 1;
    case Part::Month: return t.month;
    case Part::DayOfYear: return dayNumber(t) - detail::daysFromCivil(t.year, 1, 1) + 1;
    case Part::Day: return t.day;
    case Part::Week: {
        // Only the year is set here, so the week count relies on a new DateTime standing at month
        // 1, day 1.
        DateTime jan1;
        jan1.year = t.year;
        int64_t doy = dayNumber(t) - detail::daysFromCivil(t.year, 1, 1);
        // Week 1 holds January 1st and a new week starts each Sunday. If January 1st is a Saturday
        // (7), it gives (0 + 6) / 7 + 1 = 1, and the next day (1 + 6) / 7 + 1 = 2.
        return (doy + weekday(jan1) - 1) / 7 + 1;
    }
    case Part::Weekday: return weekday(t);
    case Part::Hour: return t.hour;
    case Part::Minute: return t.minute;
    case Part::Second: return t.second;
    case Part::Millisecond: return t.millis;
    }
    return 0;
}

}  // namespace

void fnDatePart(const Call& c, Value& r) {
    // NULL is answered before the part's name is looked up, so an unknown name beside a NULL date
    // raises no error.
    if (anyNull(c)) return setNull(r);
    Part p = partOf(toText(c.args[0]));
    setInt(r, datePart(p, dateArg(c.args[1])));
}

void fnDateName(const Call& c, Value& r) {
    if (anyNull(c)) return setNull(r);
    static const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
    static const char* days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    Part p = partOf(toText(c.args[0]));
    DateTime t = dateArg(c.args[1]);
    // Only month and weekday have names; the other parts give datePart's number as text. Both
    // tables start at 0 while the numbers start at 1.
    std::string s = p == Part::Month ? months[t.month - 1]
                    : p == Part::Weekday ? days[weekday(t) - 1]
                                         : std::to_string(datePart(p, t));
    setText(r, std::move(s));
}

// YEAR, MONTH, DAY: the variant is the Part.
void fnYmd(const Call& c, Value& r) {
    if (anyNull(c)) return setNull(r);
    // The variant is cast unchecked, so whoever registers these builtins must pass a value of
    // Part.
    setInt(r, datePart(static_cast<Part>(c.variant), dateArg(c.args[0])));
}

// DATEFROMPARTS (variant 0: year, month, day), DATETIMEFROMPARTS (1: and
// hour, minute, second, millisecond) and TIMEFROMPARTS (2: hour, minute,
// second, fraction, precision): each part an int, the translator's
// conversion of what was written. A part out of its range is the server's
// error; the precision (a constant the translator checked) is never NULL.
void fnFromParts(const Call& c, Value& r) {
    const intptr_t which = c.variant;
    for (int i = 0; i < (which == 2 ? c.argc - 1 : c.argc); ++i)
        if (c.args[i].isNull()) return setNull(r);
    auto part = [&](int i) { return intOf(c.args[i]); };
    // Ranges are tested on the 64-bit value, before a part is narrowed to int, so a huge argument
    // is refused and not wrapped into range.
    auto in = [&](int i, int64_t low, int64_t high) { return part(i) >= low && part(i) <= high; };
    static const char* const types[] = {"date", "datetime", "time"};
    auto invalid = [&]() {
        throw Error(std::string("Cannot construct data type ") + types[which] +
                    ", some of the arguments have values which are not valid.");
    };
    DateTime t;
    if (which != 2) {
        // A datetime starts at year 1753, a date at year 1.
        if (!in(0, which == 1 ? 1753 : 1, 9999) || !in(1, 1, 12)) invalid();
        if (!in(2, 1, 31)) invalid();
        t.year = static_cast<int>(part(0));
        t.month = static_cast<int>(part(1));
        int y, m, d;  // a day past the month's last is in the next month
        // For 30 February 2020, 1 February plus 29 days is 1 March, and month 3 is not 2, so it is
        // refused. Comparing months is enough: with the day at most 31, the sum reaches no further
        // than the following month.
        detail::civilFromDays(detail::daysFromCivil(t.year, t.month, 1) + part(2) - 1, y, m, d);
        if (m != t.month) invalid();
        t.day = d;
        if (which == 0) return setText(r, detail::formatDateTime(t).substr(0, 10));
    }
    // Index of the hour argument: the time form starts with it, the datetime form has year, month
    // and day before it.
    const int h = which == 2 ? 0 : 3;
    if (!in(h, 0, 23) || !in(h + 1, 0, 59) || !in(h + 2, 0, 59)) invalid();
    t.hour = static_cast<int>(part(h));
    t.minute = static_cast<int>(part(h + 1));
    t.second = static_cast<int>(part(h + 2));
    if (which == 1) {
        if (!in(6, 0, 999)) invalid();
        t.millis = static_cast<int>(part(6));
        t = detail::roundToDatetime(t);
        // Checked again because rounding can carry upward: the last millisecond of 9999 may land
        // in the year 10000.
        if (t.year > 9999) invalid();
        return setText(r, detail::formatDateTime(t));
    }
    const int precision = static_cast<int>(part(4));
    // units is 10 to the power of the precision, and the fraction must be below it: at most 999
    // for precision 3, only 0 for precision 0. It is then scaled to ten-millionths of a second, so
    // 5 at precision 3 becomes 5 * 10000 = 50000. The scaling holds for precisions 0 to 7.
    int64_t units = 1;
    for (int k = 0; k < precision; ++k) units *= 10;
    if (!in(3, 0, units - 1)) invalid();
    t.frac7 = static_cast<int>(part(3) * (10000000 / units));
    setText(r, detail::formatTime(t, precision));
}

void fnDateAdd(const Call& c, Value& r) {
    if (anyNull(c)) return setNull(r);
    Part p = partOf(toText(c.args[0]));
    // A fractional count loses its fraction toward zero: 1.9 adds 1 and -1.9 takes away 1.
    int64_t n = static_cast<int64_t>(std::trunc(asDouble(c.args[1])));
    DateTime t = dateArg(c.args[2]);
    if (p == Part::Year || p == Part::Quarter || p == Part::Month) {
        int64_t months = p == Part::Year ? n * 12 : p == Part::Quarter ? n * 3 : n;
        // Months are counted from year 0 so that a carry into another year needs no special case.
        // 2020-01-31 plus one month is 24240 + 0 + 1 = 24241, which splits into year 2020 and
        // month 2; the day is then cut to that month's last, giving 2020-02-29.
        int64_t total = static_cast<int64_t>(t.year) * 12 + (t.month - 1) + months;
        t.year = static_cast<int>(total / 12);
        t.month = static_cast<int>(total % 12) + 1;
        static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        int md = mdays[t.month - 1];
        if (t.month == 2 && ((t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0)) md = 29;
        if (t.day > md) t.day = md;
    } else {
        int64_t unit = 0;
        switch (p) {
        case Part::DayOfYear:
        case Part::Day:
        case Part::Weekday: unit = 86400000; break;
        case Part::Week: unit = 7 * 86400000LL; break;
        case Part::Hour: unit = 3600000; break;
        case Part::Minute: unit = 60000; break;
        case Part::Second: unit = 1000; break;
        // Only milliseconds get here, since partOf yields no other part that is not handled above.
        default: unit = 1; break;
        }
        t = detail::fromEpochMillis(detail::toEpochMillis(t) + n * unit);
    }
    t = detail::roundToDatetime(t);
    // Tested after rounding, so a result that rounding carries past 9999 is refused too.
    if (t.year < 1753 || t.year > 9999) throw Error("Adding a value to a 'datetime' column caused an overflow.");
    setText(r, detail::formatDateTime(t));
}

namespace {

// Rounds down for negative a too, with b positive: -1 by 7 gives -1, where plain division gives 0.
// Without it the units on either side of 1970 would merge, and 23:30 to 00:30 across that midnight
// would count 0 hours.
int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

void fnDateDiff(const Call& c, Value& r) {
    if (anyNull(c)) return setNull(r);
    Part p = partOf(toText(c.args[0]));
    DateTime a = dateArg(c.args[1]), b = dateArg(c.args[2]);
    int64_t d = 0;
    int64_t ma = detail::toEpochMillis(a), mb = detail::toEpochMillis(b);
    // Counts the boundaries crossed, not the time elapsed: from 31 December to 1 January is one
    // year, one quarter, one month and one day. The result is negative when the second date is the
    // earlier.
    switch (p) {
    case Part::Year: d = b.year - a.year; break;
    case Part::Quarter: d = (b.year * 4 + (b.month - 1) / 3) - (a.year * 4 + (a.month - 1) / 3); break;
    case Part::Month: d = (b.year * 12 + b.month) - (a.year * 12 + a.month); break;
    case Part::DayOfYear:
    case Part::Day:
    case Part::Weekday: d = dayNumber(b) - dayNumber(a); break;
    // Day 3, 1970-01-04, was a Sunday, so taking away 3 makes weeks turn on Sundays: Saturday, day
    // 2, falls in week -1 and day 3 in week 0.
    case Part::Week: d = floorDiv(dayNumber(b) - 3, 7) - floorDiv(dayNumber(a) - 3, 7); break;
    case Part::Hour: d = floorDiv(mb, 3600000) - floorDiv(ma, 3600000); break;
    case Part::Minute: d = floorDiv(mb, 60000) - floorDiv(ma, 60000); break;
    case Part::Second: d = floorDiv(mb, 1000) - floorDiv(ma, 1000); break;
    case Part::Millisecond: d = mb - ma; break;
    }
    // The result is an int: a count that does not fit is the server's overflow error.
    if (d < INT32_MIN || d > INT32_MAX)
        throw Error("The datediff function resulted in an overflow. The number of dateparts separating two "
                    "date/time instances is too large. Try to use datediff with a less precise datepart.");
    setInt(r, d);
}

}  // namespace builtins
}  // namespace tsql
