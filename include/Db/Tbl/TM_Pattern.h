// Schedule patterns: frequency, active dates and times, time zone and the
// calendar a schedule follows (calendarId).
#pragma once
#include "foundation/KRDBBinding.h"

#define TM_Pattern_COLUMNS(COL)                                                                              \
    COL(patternId, i) COL(name, s511) COL(ownerId, i) COL(status, i) COL(flags, i) COL(freq_type, i)         \
    COL(freq_interval, i) COL(freq_relative_interval, i) COL(freq_recurrence_factor, i)                      \
    COL(freq_subday_interval, i) COL(skipOccurence, i) COL(skipDayNumber, i) COL(active_start_date, t)       \
    COL(active_start_time, i) COL(active_end_date, t) COL(active_end_time, i) COL(active_end_occurence, i)   \
    COL(created, i) COL(modified, i) COL(tzId, i) COL(calendarId, i) COL(description, s4097)                 \
    COL(local_start_date, i) COL(local_end_date, i) COL(disabled, i) COL(deleted, i) COL(scheduling, i)      \
    COL(freq_restart_interval, i)
#define TM_Pattern_KEYS(K) K("patternId ")
#define TM_Pattern_FKEYS(F) F("UMUsers", "ownerId", "id") F("APP_CustomCalendar", "calendarId", "id")

KRDB_TABLE(TM_Pattern, "TM_Pattern", "1.8.276.2", "patternId", "patternId")
