// The last day of a month of the kind a selector names (selector, year, month, calendar id), as a Unix time.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetLastWeekDayOfMonth_COLUMNS(COL) COL(desireDay, i)

KRDB_CURSOR(AppGetLastWeekDayOfMonth, "AppGetLastWeekDayOfMonth", "iiii",
            "SET NOCOUNT ON \n"
            "SELECT dbo.GetUnixTime(dbo.GetLastWeekDayOfMonth(%d, %d, %d, %d)) \n"
            "\tSET NOCOUNT OFF")
