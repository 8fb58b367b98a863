// The last day of a month of a calendar (year, month, calendar id), as a Unix time.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetEndDay_COLUMNS(COL) COL(endDay, i)

KRDB_CURSOR(AppGetEndDay, "AppGetEndDay", "iii",
            "SET NOCOUNT ON \n"
            "SELECT dbo.GetUnixTime(dbo.GetEndDay(%d, %d, %d)) \n"
            "\tSET NOCOUNT OFF")
