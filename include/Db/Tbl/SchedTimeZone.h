// The catalogue of time zones, each with its standard-time and daylight-saving rules.
#pragma once
#include "foundation/KRDBBinding.h"

#define SchedTimeZone_COLUMNS(COL)                                                                   \
    COL(TimeZoneID, i) COL(TimeZoneName, u1021) COL(TimeZoneStdName, s256) COL(DSTFlag, i) COL(Bias, i) \
    COL(STDBias, i) COL(STDMonth, i) COL(STDDayOfWeek, i) COL(STDDay, i) COL(STDSeconds, i)            \
    COL(DSTBias, i) COL(DSTMonth, i) COL(DSTDayOfWeek, i) COL(DSTDay, i) COL(DSTSeconds, i)            \
    COL(Flags, i) COL(WindowsTimeZoneStdName, s256)
#define SchedTimeZone_KEYS(K) K("TimeZoneID")
#define SchedTimeZone_FKEYS(F)

KRDB_TABLE(SchedTimeZone, "SchedTimeZone", "1.11.210.3", "TimeZoneID", "")
