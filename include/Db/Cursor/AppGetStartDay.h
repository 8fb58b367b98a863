// The first day of a month of a calendar (year, month, calendar id), as a Unix time.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetStartDay_COLUMNS(COL) COL(startDay, i)

KRDB_CURSOR(AppGetStartDay, "AppGetStartDay", "iii",
            "SET NOCOUNT ON \n"
            "SELECT dbo.GetUnixTime(dbo.GetStartDay(%d, %d, %d)) \n"
            "\tSET NOCOUNT OFF")
