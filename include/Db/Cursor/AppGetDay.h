// The day of a month that three offsets pick (day-start, week and weekday offsets, year, month, calendar id), as a Unix time.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetDay_COLUMNS(COL) COL(desireDay, i)

KRDB_CURSOR(AppGetDay, "AppGetDay", "iiiiii",
            "SET NOCOUNT ON \n"
            "SELECT dbo.GetUnixTime(dbo.GetDay(%d, %d, %d, %d, %d, %d)) \n"
            "\tSET NOCOUNT OFF")
