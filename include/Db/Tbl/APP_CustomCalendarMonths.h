// The fiscal months of a custom calendar: first day (a date at 00:00:00),
// length in days, last day, and the offset in days from the first day of the
// standard month of the same year and number.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_CustomCalendarMonths_COLUMNS(COL)                                                         \
    COL(calendarId, i) COL(year, i) COL(month, i) COL(offset, i) COL(daysCount, i) COL(startDate, t)  \
    COL(endDate, t)
#define APP_CustomCalendarMonths_KEYS(K) K("calendarId") K(" year ") K(" month")
#define APP_CustomCalendarMonths_FKEYS(F) F("APP_CustomCalendar", "calendarId", "id")

KRDB_TABLE(APP_CustomCalendarMonths, "APP_CustomCalendarMonths", "1.2.304.1", "calendarId, year, month", "")
