// The n-th weekday of a month (n, year, month, calendar id), as a Unix time.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetNthWeekDay_COLUMNS(COL) COL(desireDay, i)

KRDB_CURSOR(AppGetNthWeekDay, "AppGetNthWeekDay", "iiii",
            "SET NOCOUNT ON \n"
            "SELECT dbo.GetUnixTime(dbo.GetNthweekDay(%d, %d, %d, %d)) \n"
            "\tSET NOCOUNT OFF")
