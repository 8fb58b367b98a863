// The database's calendar functions: registered when the library loads (not
// as schema steps), since every process that opens a database runs the
// batches that call them, whoever created the database.
#include "db/tsql/Tsql.h"

#include <ctime>
#include <string>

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

}  // namespace
