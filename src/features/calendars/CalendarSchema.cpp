// The database's calendar functions: registered when the library loads (not
// as schema steps), since every process that opens a database runs the
// batches that call them, whoever created the database.
#include "db/tsql/Tsql.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

long long numberOf(const tsql::Value& v) {
    if (v.type == tsql::Value::Type::Integer) return v.i;
    if (v.type == tsql::Value::Type::Real) return static_cast<long long>(v.r);
    return std::atoll(v.s.c_str());
}

// dbo.GetUnixEndDateForCalendar(start, n): local midnight n calendar days
// after the local date of the Unix time start (n may be negative); NULL for
// a NULL argument.
tsql::Value unixEndDateForCalendar(const std::vector<tsql::Value>& a) {
    if (a[0].isNull() || a[1].isNull()) return tsql::Value::null();
    const time_t start = static_cast<time_t>(numberOf(a[0]));
    std::tm local{};
    localtime_r(&start, &local);
    std::tm end{};
    end.tm_year = local.tm_year;
    end.tm_mon = local.tm_mon;
    end.tm_mday = local.tm_mday + static_cast<int>(numberOf(a[1]));
    end.tm_isdst = -1;
    return tsql::Value::integer(static_cast<int64_t>(mktime(&end)));
}

const bool s_endDate =
    (tsql::registerScalarFunction("GetUnixEndDateForCalendar", 2, unixEndDateForCalendar), true);

// ---- the day functions of the calendar day queries.
//
// One rule for the month (year, month) of calendar c: calendar 0, a
// calendar with no row, or one of type 2 or less has the standard month (a
// month outside 1..12 rolls into the neighbouring years); a calendar of type
// above 2 has its stored fiscal month from startDate to endDate, and none
// (NULL) when that month is not stored. Days are DATETIMEs at 00:00:00;
// weekdays are Monday to Friday; a selector is a DATEPART weekday (Sunday
// 1 ... Saturday 7). The tables are read on the calling statement's
// connection, inside the caller's transaction.

// A day as a count of days since 1970-01-01 (proleptic Gregorian).
long long daysFromCivil(long long y, long long m, long long d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::string dayText(long long days) {
    const time_t t = static_cast<time_t>(days * 86400);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    strftime(buf, sizeof buf, "%Y-%m-%d 00:00:00.000", &tm);
    return buf;
}

// DATEPART weekday of a day count: 1 Sunday ... 7 Saturday (1970-01-01 was a Thursday).
int weekdayOf(long long days) { return static_cast<int>(((days % 7) + 7 + 4) % 7) + 1; }
bool isWorkday(int weekday) { return weekday >= 2 && weekday <= 6; }

// The day count of a stored date text ("YYYY-MM-DD ...").
bool daysOfText(const std::string& text, long long& days) {
    int y = 0, m = 0, d = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d", &y, &m, &d) != 3) return false;
    days = daysFromCivil(y, m, d);
    return true;
}

struct MonthSpan {
    long long first = 0, last = 0;  // day counts, inclusive
};

// The month's span under the rule above; false for NULL.
bool monthSpan(tsql::FunctionContext db, long long year, long long month, long long calendarId, MonthSpan& span) {
    bool fiscal = false;
    if (calendarId != 0) {
        tsql::ResultSet rows;
        std::string err;
        if (db.runBatch("SELECT calType FROM APP_CustomCalendar WHERE id = @c",
                        {{"@c", tsql::Value::integer(calendarId)}}, rows, err) != 0)
            throw tsql::Error(err);
        fiscal = !rows.rows.empty() && numberOf(rows.rows[0][0]) > 2;
    }
    if (fiscal) {
        tsql::ResultSet rows;
        std::string err;
        if (db.runBatch("SELECT startDate, endDate FROM APP_CustomCalendarMonths "
                        "WHERE calendarId = @c AND year = @y AND month = @m",
                        {{"@c", tsql::Value::integer(calendarId)}, {"@y", tsql::Value::integer(year)},
                         {"@m", tsql::Value::integer(month)}},
                        rows, err) != 0)
            throw tsql::Error(err);
        if (rows.rows.empty() || rows.rows[0][0].isNull() || rows.rows[0][1].isNull()) return false;
        return daysOfText(rows.rows[0][0].s, span.first) && daysOfText(rows.rows[0][1].s, span.last) &&
               span.first <= span.last;
    }
    long long y = year, m = month;
    while (m > 12) { m -= 12; ++y; }
    while (m < 1) { m += 12; --y; }
    span.first = daysFromCivil(y, m, 1);
    span.last = daysFromCivil(m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1, 1) - 1;
    return true;
}

// The n-th day of the span (n > 0 from its start, n < 0 from its end) that
// `pick` accepts; NULL when there is none.
tsql::Value nthDay(const MonthSpan& s, long long n, const std::function<bool(int)>& pick) {
    if (n == 0) return tsql::Value::null();
    long long seen = 0;
    for (long long i = 0; i <= s.last - s.first; ++i) {
        const long long day = n > 0 ? s.first + i : s.last - i;
        if (pick(weekdayOf(day)) && ++seen == (n > 0 ? n : -n)) return tsql::Value::text(dayText(day));
    }
    return tsql::Value::null();
}

using DayRule = std::function<tsql::Value(const MonthSpan&, const std::vector<tsql::Value>&)>;

// A day function whose last three arguments are (year, month, calendarId).
void registerDayFunction(const char* name, int nArgs, DayRule rule) {
    tsql::registerScalarFunction(name, nArgs, [nArgs, rule](tsql::FunctionContext db, const std::vector<tsql::Value>& a) {
        for (const tsql::Value& v : a)
            if (v.isNull()) return tsql::Value::null();
        MonthSpan span;
        if (!monthSpan(db, numberOf(a[nArgs - 3]), numberOf(a[nArgs - 2]), numberOf(a[nArgs - 1]), span))
            return tsql::Value::null();
        return rule(span, a);
    });
}

const bool s_dayFunctions = [] {
    DayRule start = [](const MonthSpan& s, const std::vector<tsql::Value>&) { return tsql::Value::text(dayText(s.first)); };
    registerDayFunction("GetStartDay", 3, start);
    registerDayFunction("GetEndDay", 3, [](const MonthSpan& s, const std::vector<tsql::Value>&) {
        return tsql::Value::text(dayText(s.last));
    });
    registerDayFunction("GetLastWeekday", 3, [](const MonthSpan& s, const std::vector<tsql::Value>&) {
        return nthDay(s, -1, isWorkday);
    });
    registerDayFunction("GetLastWeekend", 3, [](const MonthSpan& s, const std::vector<tsql::Value>&) {
        return nthDay(s, -1, [](int wd) { return !isWorkday(wd); });
    });
    registerDayFunction("GetLastWeekDayOfMonth", 4, [](const MonthSpan& s, const std::vector<tsql::Value>& a) {
        const long long want = numberOf(a[0]);
        return nthDay(s, -1, [want](int wd) { return wd == want; });
    });
    registerDayFunction("GetNthweekDay", 4, [](const MonthSpan& s, const std::vector<tsql::Value>& a) {
        return nthDay(s, numberOf(a[0]), isWorkday);
    });
    registerDayFunction("GetNthweekendDay", 4, [](const MonthSpan& s, const std::vector<tsql::Value>& a) {
        return nthDay(s, numberOf(a[0]), [](int wd) { return !isWorkday(wd); });
    });
    // The first day moved by dayStartOffset days, weekOffset weeks and
    // dayOfweekOffset days; NULL outside the month.
    registerDayFunction("GetDay", 6, [](const MonthSpan& s, const std::vector<tsql::Value>& a) {
        const long long day = s.first + numberOf(a[0]) + 7 * numberOf(a[1]) + numberOf(a[2]);
        return day < s.first || day > s.last ? tsql::Value::null() : tsql::Value::text(dayText(day));
    });
    return true;
}();

}  // namespace
