// Custom calendars (CustomCalendars.cpp): the end date of a span of days,
// exported for other components; the result codes of their removal
// (kCalendarUsedBySchedule, kCalendarUsedByCopy) are in ResultCodes.h.
#pragma once

#include "foundation/Export.h"
#include "foundation/ResultCodes.h"

// The end of numDays days from startUnixTime as the database's
// dbo.GetUnixEndDateForCalendar gives it, read on no transaction: 0 with
// endDateUnix set, or the database layer's code (endDateUnix untouched, a
// line under "GetEndTimeForCalendar" written).
APPMGR_EXPORT int GetUnixEndTimeForCalendar(int startUnixTime, int numDays,
                                                                     long& endDateUnix);
