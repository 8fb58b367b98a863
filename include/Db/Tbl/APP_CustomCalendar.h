// Custom (fiscal) calendars: one row per calendar; calendar id 0 is the
// standard calendar and has no row. A calendar whose type is above 2 keeps
// its months in APP_CustomCalendarMonths.
#pragma once
#include "foundation/KRDBBinding.h"

#define APP_CustomCalendar_COLUMNS(COL)                                                              \
    COL(id, i) COL(name, s2049) COL(beginYear, i) COL(beginMonth, i) COL(beginDate, i)               \
    COL(noOfyears, i) COL(isDefault, i) COL(calType, i) COL(createdTime, i) COL(modifiedTime, i)     \
    COL(origOVId, i) COL(GUID, s65)
#define APP_CustomCalendar_KEYS(K) K("id")
#define APP_CustomCalendar_FKEYS(F)

KRDB_TABLE(APP_CustomCalendar, "APP_CustomCalendar", "1.13.2.2", "id", "id")
