// The last weekend day of a month of a calendar (year, month, calendar id), as a Unix time.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetLastWeekend_COLUMNS(COL) COL(desireDay, i)

KRDB_CURSOR(AppGetLastWeekend, "AppGetLastWeekend", "iii",
            "SET NOCOUNT ON \n"
            "SELECT dbo.GetUnixTime(dbo.GetLastWeekend(%d, %d, %d)) \n"
            "\tSET NOCOUNT OFF")
