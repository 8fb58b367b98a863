// The fiscal period starts of one moment in one custom calendar: the first
// days (Unix times) of the fiscal month, year, half-year and quarter that
// hold the moment, and the fiscal month and year; zeros when no start is
// found, or when the calendar id (other than 0, the standard calendar) names
// no calendar. Parameters: the moment (Unix time) and the calendar id.
#pragma once
#include "foundation/KRDBBinding.h"

// Reduces the moment to its calendar day, finds the month start that holds it, then counts back
// from the calendar's first month to the year, half-year and quarter starts. A @startDate of 0 is
// the signal for "nothing found" and leads to the row of zeros. Both final SELECTs must give six
// values in this order, with the half-year before the quarter. Month and year are the table's own
// for calType above 2, otherwise the plain calendar ones.
#define AppGetCustomCalDay_COLUMNS(COL)                                                              \
    COL(startMonthDay, i) COL(startYearDay, i) COL(startHalfYrDay, i) COL(startQtrDay, i) COL(month, i) \
    COL(year, i)

// Dropping the time of day lets a moment on a period's last day still satisfy endDate >=
// @stdCalDay when endDate is held at midnight. Calendar 0 without a row leaves @calType NULL, so
// the test > 2 fails and the standard month start is used. The divisions by 6 and 3 are integer
// ones. With beginMonth 4 and February 2024, @diffMonth is -2 + 12 = 10: the year starts in April
// 2023, the half-year at 4 + 6 = October 2023, and the quarter at 4 + 9 = 13, which wraps to
// January 2024.
KRDB_CURSOR(AppGetCustomCalDay, "AppGetCustomCalDay", "ii",
        "SET NOCOUNT ON\nDECLARE @stdCalDay DATETIME\nDECLARE @strStdCalDay varchar(128)\nDECLARE @calendarId int\n"
        "SET @stdCalDay = dbo.GetDateTime(%d)\nSET @calendarId = %d\n"
        "DECLARE @startDate DATETIME, @startDateYear DATETIME, @startDateQtr DATETIME, @startDateHalfYr DATETIME\n"
        "DECLARE @diffMonth int, @yearStartMonth int, @year int, @month int, @day int, @monthOffset int, @calType int\n"
        "SET @startDate = 0 SET @yearStartMonth = 0 SET @startDateYear = 0 SET @startDateQtr = 0 "
        "SET @startDateHalfYr = 0 SET @monthOffset = 0\n"
        "SET @year = DATEPART(year, @stdCalDay) SET @month = DATEPART(month, @stdCalDay) "
        "SET @day = DATEPART(day, @stdCalDay)\n"
        "SET @strStdCalDay = (LTRIM(STR(@month)) + '/' + LTRIM(STR(@day)) + '/' + LTRIM(STR(@year)))\n"
        "set @stdCalDay = CAST(@strStdCalDay AS datetime)\n"
        "set @calType = (Select calType from APP_CustomCalendar where id = @calendarId)\n"
        "IF @calendarId <> 0 AND NOT EXISTS (SELECT 1 FROM APP_CustomCalendar WHERE id = @calendarId)\n"
        " set @startDate = 0\n"
        "ELSE IF @calType > 2\n select @startDate = startDate , @year = year, @month = month from   "
        "APP_CustomCalendarMonths where (startDate  <= @stdCalDay) AND (endDate >= @stdCalDay) and calendarId = "
        "@calendarId\nELSE\n set @startDate =  dbo.getstartday( @year , @month , 0)\n"
        "IF @startDate <> 0\nBEGIN\n"
        " SELECT @yearStartMonth = beginMonth from APP_CustomCalendar where id = @calendarId\n"
        " SET @diffMonth = @month - @yearStartMonth\n"
        " IF @diffMonth < 0\n BEGIN\n  SET @diffMonth = @diffMonth + 12\n"
        "  SET @startDateYear = dbo.getstartday(@year - 1, @yearStartMonth, @calendarId)\n"
        "  SET @monthOffset = @yearStartMonth + (@diffMonth / 6)*6\n"
        "  IF @monthOffset > 12 SET @startDateHalfYr = dbo.getstartday(@year, @yearStartMonth - 12 + (@diffMonth / "
        "6)*6, @calendarId)\n"
        "  ELSE SET @startDateHalfYr = dbo.getstartday(@year - 1, @yearStartMonth + (@diffMonth / 6)*6, @calendarId)\n"
        "  SET @monthOffset = @yearStartMonth + (@diffMonth / 3)*3\n"
        "  IF @monthOffset > 12 SET @startDateQtr = dbo.getstartday(@year, @yearStartMonth - 12 + (@diffMonth / "
        "3)*3, @calendarId)\n"
        "  ELSE SET @startDateQtr = dbo.getstartday(@year - 1, @yearStartMonth + (@diffMonth / 3)*3, @calendarId)\n"
        " END\n ELSE\n BEGIN\n"
        "  SET @startDateYear = dbo.getstartday(@year, @yearStartMonth, @calendarId)\n"
        "  SET @startDateHalfYr = dbo.getstartday(@year, @yearStartMonth + (@diffMonth / 6)*6, @calendarId)\n"
        "  SET @startDateQtr = dbo.getstartday(@year, @yearStartMonth + (@diffMonth / 3)*3, @calendarId)\n"
        " END\n"
        " SELECT dbo.GetUnixTime(@startDate) , dbo.GetUnixTime(@startDateYear), dbo.GetUnixTime(@startDateHalfYr), "
        "dbo.GetUnixTime(@startDateQtr), @month , @year\nEND\nELSE\n SELECT 0 , 0,0, 0, 0 ,0\nSET NOCOUNT OFF")
