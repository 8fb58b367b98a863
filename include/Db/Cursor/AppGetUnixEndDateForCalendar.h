// The end of a span of days as the database's calendar function gives it:
// start time (Unix) and number of days in, the end time (Unix) out.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetUnixEndDateForCalendar_COLUMNS(COL) COL(endDateUnix, i)

KRDB_CURSOR(AppGetUnixEndDateForCalendar, "AppGetUnixEndDateForCalendar", "ii",
            "SET NOCOUNT ON \n"
            "declare @startUnixTime\t\t\tINT \n"
            "declare @numDays\t\t\t\tINT \n"
            "set @startUnixTime = %d \n"
            "set @numDays\t= %d \n"
            "declare @endDataUnixVal integer = 0 \n"
            "set @endDataUnixVal = dbo.GetUnixEndDateForCalendar(@startUnixTime,@numDays) \n"
            "select @endDataUnixVal \n"
            "\tSET NOCOUNT OFF")
