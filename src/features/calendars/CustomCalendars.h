// Custom calendars (CustomCalendars.cpp): the result codes of their removal
// and the end date of a span of days, exported for other components.
#pragma once

#include "foundation/Export.h"

// A schedule pattern, or a storage-policy copy, names a calendar to remove.
constexpr unsigned int kCalendarUsedBySchedule = 0xC0001;
constexpr unsigned int kCalendarUsedByCopy = 0xC0002;
// getStartDayTime found no start for the moment in the calendar.
constexpr unsigned int kNoCalendarStart = 0xC0003;

// The end of numDays days from startUnixTime as the database's
// dbo.GetUnixEndDateForCalendar gives it, read on no transaction: 0 with
// endDateUnix set, or the database layer's code (endDateUnix untouched, a
// line under "GetEndTimeForCalendar" written).
APPMGR_EXPORT int GetUnixEndTimeForCalendar(int startUnixTime, int numDays,
                                                                     long& endDateUnix);
