// The last weekday of a month of a calendar (year, month, calendar id), as a Unix time.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetLastWeekDay_COLUMNS(COL) COL(desireDay, i)

KRDB_CURSOR(AppGetLastWeekDay, "AppGetLastWeekDay", "iii",
            "SET NOCOUNT ON \n"
            "SELECT dbo.GetUnixTime(dbo.GetLastWeekday(%d, %d, %d)) \n"
            "\tSET NOCOUNT OFF")
