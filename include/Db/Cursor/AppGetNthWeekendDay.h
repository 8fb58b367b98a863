// The n-th weekend day of a month (n, year, month, calendar id), as a Unix time.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetNthWeekendDay_COLUMNS(COL) COL(desireDay, i)

KRDB_CURSOR(AppGetNthWeekendDay, "AppGetNthWeekendDay", "iiii",
            "SET NOCOUNT ON \n"
            "SELECT dbo.GetUnixTime(dbo.GetNthweekendDay(%d, %d, %d, %d)) \n"
            "\tSET NOCOUNT OFF")
