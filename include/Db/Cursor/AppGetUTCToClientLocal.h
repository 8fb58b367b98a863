// A client's local date and time for a UTC time (seconds since 1970): one
// row of seven date parts; year 0 when the database knows no zone for it.
#pragma once
#include "foundation/KRDBBinding.h"

#define AppGetUTCToClientLocal_COLUMNS(COL) \
    COL(year, i) COL(month, i) COL(day, i) COL(weekday, i) COL(hour, i) COL(minute, i) COL(second, i)

KRDB_CURSOR(AppGetUTCToClientLocal, "AppGetUTCToClientLocal", "ii",
            "SET NOCOUNT ON \nDECLARE @localTime DATETIME \nDECLARE @UTCTime   DATETIME \nDECLARE @UTCTimeInt   "
            "integer \nDECLARE @ClientId   integer \nDECLARE @month       integer \nDECLARE @weekday     integer "
            "\nDECLARE @hour     integer \nDECLARE @minute     integer \nDECLARE @second     integer \nDECLARE @year  "
            "   integer \nDECLARE @day     integer \nSET @UTCTimeInt = %d \nSET @ClientId = %d \nSET @UTCTime =  "
            "dbo.GetDateTime(@UTCTimeInt) \nSET @localTime = dbo.UTCToClientLocalTime( @UTCTime, @ClientId) \nSET "
            "@year = DATEPART(year, @localTime) \nSET @month = DATEPART(month, @localTime) \nSET @day = "
            "DATEPART(day, @localTime) \nSET @weekday = DATEPART(weekday, @localTime) \nSET @hour = DATEPART(hour, "
            "@localTime) \nSET @minute = DATEPART(minute, @localTime) \nSET @second = DATEPART(second, @localTime) "
            "\nSELECT @year, @month, @day, @weekday, @hour, @minute , @second \n\tSET NOCOUNT OFF")
