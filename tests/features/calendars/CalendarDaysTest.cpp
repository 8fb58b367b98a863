// The calendar day questions through getLibraryInterface(1) on a real
// database: February 2024 of the standard calendar, a fiscal month of a
// type-3 calendar (also inside a host transaction), 32-bit arguments and
// results, and the frame's paths under injected faults.
#include "../../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBtran.h"
#include "event/EvLog.h"

#include "Db/Cursor/AppGetDay.h"
#include "Db/Cursor/AppGetEndDay.h"
#include "Db/Cursor/AppGetLastWeekDay.h"
#include "Db/Cursor/AppGetLastWeekDayOfMonth.h"
#include "Db/Cursor/AppGetLastWeekend.h"
#include "Db/Cursor/AppGetNthWeekDay.h"
#include "Db/Cursor/AppGetNthWeekendDay.h"
#include "Db/Cursor/AppGetStartDay.h"

#include <cstring>
#include <ostream>
#include <functional>
#include <memory>
#include <string>

// Each test asks the AdaptersInterface object from getLibraryInterface(1) for a day and checks
// both the result code and the value written to the output argument. The CalendarDays fixture owns
// that object and the shared err text. Its tests wrap a question as a Query and pass it to ask(),
// which supplies a marked day variable and checks the code. FiscalPeriodStarts builds on the same
// fixture, adds three calendars and compares six outputs at once as a Starts value. Expected dates
// are computed as UTC midnights, independent of the process's time zone.
extern "C" void* getLibraryInterface(int code);

namespace {

// UTC midnight of a date.
unsigned long utc(int y, int m, int d) {
    // The zeroed struct leaves hour, minute and second at 0, and timegm ignores the process's
    // zone. So utc(2024, 2, 1) is 1706745600 wherever the test runs.
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    return static_cast<unsigned long>(timegm(&t));
}

// Marker for a day the call did not write. It is not a multiple of 86400, so it can't be mistaken
// for a midnight.
constexpr unsigned long kUntouched = 123456;

class CalendarDays : public TestDatabase {
protected:
    // The base SetUp runs first, so the database setup is done before the facade is fetched. The
    // unique_ptr takes ownership and deletes the object through AdaptersInterface.
    void SetUp() override {
        TestDatabase::SetUp();
        facade.reset(static_cast<AdaptersInterface*>(getLibraryInterface(1)));
    }
    using Query = std::function<unsigned int(AdaptersInterface&, unsigned long& day, void* tran)>;
    // Runs one question and returns whatever it left in day: kUntouched if nothing was written.
    // The code is checked with EXPECT, not ASSERT, so a mismatch is recorded and the caller still
    // gets the day to compare. Tests that inject a fault pass the expected error code as want.
    unsigned long ask(const Query& q, void* tran = nullptr, unsigned int want = 0) {
        unsigned long day = kUntouched;
        EXPECT_EQ(want, q(*facade, day, tran)) << err;
        return day;
    }
    // The capture copies the three numbers but reaches err through the fixture's this pointer. A
    // Query must therefore not outlive the test object that made it.
    Query startDay(unsigned long y, unsigned long m, unsigned long cal) {
        return [=](AdaptersInterface& a, unsigned long& d, void* t) { return a.getStartDay(y, m, cal, d, err, t); };
    }
    Query endDay(unsigned long y, unsigned long m, unsigned long cal) {
        return [=](AdaptersInterface& a, unsigned long& d, void* t) { return a.getEndDay(y, m, cal, d, err, t); };
    }
    std::unique_ptr<AdaptersInterface> facade;
    std::string err;
};

// The expected lengths are written out as numbers, so a dropped or added character in a batch text
// fails here, even a blank or a tab that is hard to see when reading it.
TEST_F(CalendarDays, the_batches_are_the_declared_texts) {
    const struct {
        std::string text;
        size_t length;
    } cases[] = {
        {AppGetStartDay_decl.query, 85},      {AppGetEndDay_decl.query, 83},
        {AppGetLastWeekDay_decl.query, 88},   {AppGetLastWeekend_decl.query, 88},
        {AppGetLastWeekDayOfMonth_decl.query, 99}, {AppGetNthWeekDay_decl.query, 91},
        {AppGetNthWeekendDay_decl.query, 94}, {AppGetDay_decl.query, 92},
    };
    for (const auto& c : cases) EXPECT_EQ(c.length, c.text.size()) << c.text;
    // Arguments reach the batch as their low 32 bits.
    AppGetDay day(nullptr);
    // 4294967295 has all of its low 32 bits set, which as a signed int is -1. The expected text
    // below therefore shows -1 as the second argument of GetDay.
    day.setValues(0, static_cast<int>(4294967295UL), 2, 2024, 2, 0);
    EXPECT_EQ("SET NOCOUNT ON \nSELECT dbo.GetUnixTime(dbo.GetDay(0, -1, 2, 2024, 2, 0)) \n\tSET NOCOUNT OFF",
              day.getQuery());
}

// 1 February 2024 is a Thursday and the month has 29 days: 21 weekdays and 8 weekend days. The 3rd
// weekday is Monday the 5th (1, 2, 5), and a 30th weekday or 9th weekend day does not exist. The
// getDay rows agree with 1 + first + 7 * second + third: 0, 1, 2 gives 10, 28, 0, 0 gives 29, and
// 0, 5, 0 gives 36, past the month's end.
TEST_F(CalendarDays, february_2024_of_the_standard_calendar) {
    const struct {
        const char* what;
        Query q;
        unsigned long want;
    } cases[] = {
        {"start", startDay(2024, 2, 0), utc(2024, 2, 1)},
        {"end", endDay(2024, 2, 0), utc(2024, 2, 29)},
        {"last weekday",
         [&](AdaptersInterface& a, unsigned long& d, void* t) { return a.getLastWeekDay(2024, 2, 0, d, err, t); },
         utc(2024, 2, 29)},
        {"last weekend day",
         [&](AdaptersInterface& a, unsigned long& d, void* t) { return a.getLastWeekend(2024, 2, 0, d, err, t); },
         utc(2024, 2, 25)},
        {"last Monday (selector 2)",
         [&](AdaptersInterface& a, unsigned long& d, void* t) {
             return a.getLastWeekDayOfMonth(2, 2024, 2, 0, d, err, t);
         },
         utc(2024, 2, 26)},
        {"3rd weekday",
         [&](AdaptersInterface& a, unsigned long& d, void* t) { return a.getNthWeekDay(3, 2024, 2, 0, d, err, t); },
         utc(2024, 2, 5)},
        {"last-but-one weekday (n = -2)",
         [&](AdaptersInterface& a, unsigned long& d, void* t) { return a.getNthWeekDay(-2, 2024, 2, 0, d, err, t); },
         utc(2024, 2, 28)},
        {"2nd weekend day",
         [&](AdaptersInterface& a, unsigned long& d, void* t) { return a.getNthWeekendDay(2, 2024, 2, 0, d, err, t); },
         utc(2024, 2, 4)},
        {"getDay 0, 1, 2: the 10th",
         [&](AdaptersInterface& a, unsigned long& d, void* t) { return a.getDay(0, 1, 2, 2024, 2, 0, d, err, t); },
         utc(2024, 2, 10)},
        {"getDay 28, 0, 0: the 29th",
         [&](AdaptersInterface& a, unsigned long& d, void* t) { return a.getDay(28, 0, 0, 2024, 2, 0, d, err, t); },
         utc(2024, 2, 29)},
        // A day that does not exist is NULL: day takes what the NULL leaves in the row.
        {"30th weekday",
         [&](AdaptersInterface& a, unsigned long& d, void* t) { return a.getNthWeekDay(30, 2024, 2, 0, d, err, t); },
         0},
        {"9th weekend day",
         [&](AdaptersInterface& a, unsigned long& d, void* t) { return a.getNthWeekendDay(9, 2024, 2, 0, d, err, t); },
         0},
        {"getDay past the month",
         [&](AdaptersInterface& a, unsigned long& d, void* t) { return a.getDay(0, 5, 0, 2024, 2, 0, d, err, t); },
         0},
    };
    // The trace adds the row's name to a failure message. The rows with a wanted 0 also prove that
    // day was written, because ask() starts it at kUntouched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.want, ask(c.q));
    }
}

// Four lookups separate the cases: only the type-3 calendar with a stored row answers with its own
// dates. A type-2 calendar and an unknown id both fall back to the standard month, while a type-3
// calendar without the month gives 0 rather than falling back.
TEST_F(CalendarDays, a_fiscal_calendar_takes_its_stored_months_also_inside_a_host_transaction) {
    sql("INSERT INTO APP_CustomCalendar (id, name, beginYear, beginMonth, beginDate, noOfyears, isDefault, calType, "
        "createdTime, modifiedTime, origOVId, GUID) VALUES (7, 'fiscal', 2024, 1, 1, 1, 0, 3, 0, 0, 2, ''), "
        "(8, 'plain', 2024, 1, 1, 1, 0, 2, 0, 0, 2, '')");
    // 28 January is four days before 1 February, hence offset -4. Counting the first day, 28 days
    // from there end on 24 February.
    sql("INSERT INTO APP_CustomCalendarMonths (calendarId, year, month, offset, daysCount, startDate, endDate) VALUES "
        "(7, 2024, 2, -4, 28, '2024-01-28 00:00:00.000', '2024-02-24 00:00:00.000')");
    EXPECT_EQ(utc(2024, 1, 28), ask(startDay(2024, 2, 7)));
    EXPECT_EQ(utc(2024, 2, 24), ask(endDay(2024, 2, 7)));
    EXPECT_EQ(utc(2024, 2, 1), ask(startDay(2024, 2, 8))) << "type 2: the standard month";
    EXPECT_EQ(utc(2024, 2, 1), ask(startDay(2024, 2, 99))) << "no such calendar: the standard month";
    EXPECT_EQ(0ul, ask(startDay(2024, 3, 7))) << "a fiscal month not stored is NULL";

    // The transaction is opened by the test, not by the facade, so the month saved below stays
    // uncommitted. The later questions must be given the same tran to see it.
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    std::string err2;
    std::list<CustomCalendarMonthInfo> months(1);
    CustomCalendarMonthInfo& m = months.front();
    m.calendarId = 7;
    m.year = 2024;
    m.month = 3;
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 1;
    t.tm_mday = 25;
    // -1 lets mktime work out whether daylight saving applies. The month is saved with a local
    // midnight, yet the questions below answer with the UTC midnight of the same date.
    t.tm_isdst = -1;
    m.startDate = static_cast<long>(mktime(&t));
    // 35 days counted from 25 February cover 5 days of February and 30 of March, so the end day
    // asked for below is 30 March.
    m.daysCount = 35;
    long flags = 0;
    ASSERT_EQ(0u, facade->setCustomCalMonthList(months, flags, err2, &tran)) << err2;
    EXPECT_EQ(utc(2024, 2, 25), ask(startDay(2024, 3, 7), &tran)) << "the host's uncommitted month";
    EXPECT_EQ(utc(2024, 3, 30), ask(endDay(2024, 3, 7), &tran));
    // Reading through the caller's transaction must leave it open, so that the rollback is still
    // the caller's to make.
    EXPECT_TRUE(tran.isStarted());
    ASSERT_EQ(0, tran.rollbackTran());
}

TEST_F(CalendarDays, the_frame_under_faults) {
    // A caller's transaction is never started, committed or rolled back.
    DBtran tran;
    // This tran was never started. The question is still answered, and afterwards the object must
    // still be unstarted.
    EXPECT_EQ(utc(2024, 2, 1), ask(startDay(2024, 2, 0), &tran));
    EXPECT_FALSE(tran.isStarted());

    platform::EvLogCapture log(10);
    // When the open fails no row is read, so day keeps its marker, and the injected code comes
    // back unchanged as the result.
    krdb::DBfault::failNth(krdb::DBfault::Open, 1, 2000011);
    EXPECT_EQ(kUntouched, ask(startDay(2024, 2, 0), nullptr, 2000011));
    EXPECT_TRUE(log.contains("Open Cursor on"));

    krdb::DBfault::reset();
    // By the time the close fails the value has been read, so day holds the right answer although
    // the call returns the error code. err is preset to show that this path writes no text to it.
    krdb::DBfault::failNth(krdb::DBfault::Close, 1, 2000012);
    err = "kept";
    EXPECT_EQ(utc(2024, 2, 1), ask(startDay(2024, 2, 0), nullptr, 2000012));
    EXPECT_EQ("kept", err);

    krdb::DBfault::reset();
    krdb::DBfault::failNth(krdb::DBfault::Commit, 1, 2000013);
    // Cleared so that the success line looked for below can only come from the next call, not from
    // the earlier ones.
    log.clear();
    // A failing commit comes after the read: day is set, the log still reports completion, and the
    // failure shows in the result code and in err. Callers can't treat a filled day as proof of
    // success.
    EXPECT_EQ(utc(2024, 2, 29), ask(endDay(2024, 2, 0), nullptr, 2000013));
    EXPECT_TRUE(log.contains("completed successfully", "AdaptersInterfaceDB::getEndDay"));
    EXPECT_NE(std::string::npos, err.find("Error committing transaction")) << err;
}


TEST_F(CalendarDays, results_are_widened_with_their_sign) {
    // A calendar whose stored month starts one second before 1970 (-1).
    sql("INSERT INTO APP_CustomCalendar (id, name, beginYear, beginMonth, beginDate, noOfyears, isDefault, calType, "
        "createdTime, modifiedTime, origOVId, GUID) VALUES (9, 'old', 1969, 1, 1, 1, 0, 3, 0, 0, 2, '')");
    sql("INSERT INTO APP_CustomCalendarMonths (calendarId, year, month, offset, daysCount, startDate, endDate) VALUES "
        "(9, 1969, 12, 0, 1, '1969-12-31 00:00:00.000', '1969-12-31 00:00:00.000')");
    // Midnight of 31 December 1969 is -86400, which widened with its sign becomes
    // 18446744073709465216. Widened as an unsigned 32-bit number it would be 4294880896 and fail
    // here.
    EXPECT_EQ(static_cast<unsigned long>(-86400L), ask(startDay(1969, 12, 9)));
    // A day function answering one second before 1970: -1, the largest
    // unsigned 64-bit value in day.
    std::string e;
    // A direct connection to the same database file, used only to define a GetEndDay that ignores
    // its arguments and returns a fixed moment. It is closed before the facade is asked.
    std::unique_ptr<krdb::engine::DriverConnection> db = owndb::open(path(), &e);
    ASSERT_TRUE(db) << e;
    tsql::ResultSet rows;
    EXPECT_EQ(0, tsql::runBatch(db.get(),
                                "CREATE FUNCTION dbo.GetEndDay (@y int, @m int, @c int) RETURNS datetime AS BEGIN "
                                "RETURN '1969-12-31 23:59:59' END",
                                {}, rows, e))
        << e;
    db.reset();
    EXPECT_EQ(~0UL, ask(endDay(2024, 2, 0)));
    // 4294967295 is calendar -1: no such calendar, the standard month.
    EXPECT_EQ(utc(2024, 2, 1), ask(startDay(2024, 2, 4294967295UL)));
}

TEST_F(CalendarDays, get_last_weekday_of_month_never_logs_its_selector) {
    platform::EvLogCapture log(10);
    // A start value other than 0 lets the log check below show that the line records day as it was
    // on entry, before the answer replaces it.
    unsigned long day = 5;
    ASSERT_EQ(0u, facade->getLastWeekDayOfMonth(987654, 2024, 2, 0, day, err, nullptr));
    // Alone, this loop would also pass on an empty log. The check after it proves that the call's
    // line was captured.
    for (const auto& line : log.lines()) EXPECT_EQ(std::string::npos, line.text.find("987654")) << line.text;
    EXPECT_TRUE(log.contains("called with year [2024], month [2], calendarId [0], day [5]"));
}

// ---- fiscal period starts

struct Starts {
    // Six different start values, so that an output left unwritten or swapped with another shows
    // in the comparison. The order here is also the order of the braced values in the tests.
    unsigned long month = 11, year = 22, halfYear = 33, quarter = 44, fiscalMonth = 55, fiscalYear = 66;
    bool operator==(const Starts& o) const {
        return month == o.month && year == o.year && halfYear == o.halfYear && quarter == o.quarter &&
               fiscalMonth == o.fiscalMonth && fiscalYear == o.fiscalYear;
    }
};
// Lets the test library print the six numbers when two Starts differ. It sits in the same
// namespace as Starts so that it is found by argument lookup.
std::ostream& operator<<(std::ostream& os, const Starts& s) {
    return os << s.month << "," << s.year << "," << s.halfYear << "," << s.quarter << "," << s.fiscalMonth << ","
              << s.fiscalYear;
}

class FiscalPeriodStarts : public CalendarDays {
protected:
    void SetUp() override {
        CalendarDays::SetUp();
        // Calendars 1 and 2 are type 1 and differ in their first month, April against January.
        // Calendar 3 is type 3 and takes its months from the rows inserted next.
        sql("INSERT INTO APP_CustomCalendar (id, name, beginYear, beginMonth, beginDate, noOfyears, isDefault, "
            "calType, createdTime, modifiedTime, origOVId, GUID) VALUES (1, 'april', 2023, 4, 1, 5, 0, 1, 0, 0, 2, ''), "
            "(2, 'january', 2024, 1, 1, 5, 0, 1, 0, 0, 2, ''), (3, 'fiscal', 2024, 1, 1, 1, 0, 3, 0, 0, 2, '')");
        // The two months meet without a gap, 27 January and then 28 January, which lets the tests
        // probe both sides of the boundary. Nothing is stored after 24 February.
        sql("INSERT INTO APP_CustomCalendarMonths (calendarId, year, month, offset, daysCount, startDate, endDate) "
            "VALUES (3, 2024, 1, 0, 27, '2024-01-01 00:00:00.000', '2024-01-27 00:00:00.000'), "
            "(3, 2024, 2, -4, 28, '2024-01-28 00:00:00.000', '2024-02-24 00:00:00.000')");
    }
    // Passes the members of s as the six outputs, so the order here must match the parameters of
    // getStartDayTime. On failure s shows what the call left in them.
    unsigned int starts(long moment, unsigned long calendarId, Starts& s, void* tran = nullptr) {
        return facade->getStartDayTime(moment, calendarId, s.month, s.year, s.halfYear, s.quarter, s.fiscalMonth,
                                       s.fiscalYear, err, tran);
    }
    // Like utc(), but with a time of day and a signed result, because it builds the moment passed
    // in rather than an expected start.
    static long at(int y, int m, int d, int h = 0, int min = 0) {
        std::tm t{};
        t.tm_year = y - 1900;
        t.tm_mon = m - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_min = min;
        return static_cast<long>(timegm(&t));
    }
};

// With a year starting in April 2023, February 2024 lies in its second half, from October, and its
// fourth quarter, from January. The fiscal month number stays the calendar's own, 2. In the last
// row, adding 2^32 leaves the low 32 bits as they were, so the answer equals that of the first
// row.
TEST_F(FiscalPeriodStarts, the_starts_of_a_moment_by_calendar) {
    const struct {
        const char* what;
        long moment;
        unsigned long calendarId;
        Starts want;
    } cases[] = {
        {"fiscal year from April, February 2024", at(2024, 2, 15, 13, 30), 1,
         {utc(2024, 2, 1), utc(2023, 4, 1), utc(2023, 10, 1), utc(2024, 1, 1), 2, 2024}},
        {"fiscal year from April, August 2024", at(2024, 8, 10), 1,
         {utc(2024, 8, 1), utc(2024, 4, 1), utc(2024, 4, 1), utc(2024, 7, 1), 8, 2024}},
        {"fiscal year from January keeps the day's year", at(2024, 2, 15), 2,
         {utc(2024, 2, 1), utc(2024, 1, 1), utc(2024, 1, 1), utc(2024, 1, 1), 2, 2024}},
        {"a type-3 calendar: the covering fiscal month", at(2024, 1, 30, 8), 3,
         {utc(2024, 1, 28), utc(2024, 1, 1), utc(2024, 1, 1), utc(2024, 1, 1), 2, 2024}},
        // The covering month's first and last days both belong to it.
        {"a type-3 calendar: the last day of a fiscal month", at(2024, 1, 27, 23), 3,
         {utc(2024, 1, 1), utc(2024, 1, 1), utc(2024, 1, 1), utc(2024, 1, 1), 1, 2024}},
        {"a type-3 calendar: the first day of a fiscal month", at(2024, 1, 28), 3,
         {utc(2024, 1, 28), utc(2024, 1, 1), utc(2024, 1, 1), utc(2024, 1, 1), 2, 2024}},
        {"a moment beyond 32 bits is cut", at(2024, 2, 15, 13, 30) + (1L << 32), 1,
         {utc(2024, 2, 1), utc(2023, 4, 1), utc(2023, 10, 1), utc(2024, 1, 1), 2, 2024}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop so that one row's results can't make the next row pass.
        Starts got;
        ASSERT_EQ(0u, starts(c.moment, c.calendarId, got)) << err;
        EXPECT_EQ(c.want, got);
    }
}

// A calendar id that names no calendar has no fiscal year to count from: it
// is reported as no start found, while calendar 0 (the standard calendar,
// which has no row) still answers.
TEST_F(FiscalPeriodStarts, a_calendar_id_naming_no_calendar_finds_no_start) {
    // Starts from ones, so the zeros expected below must have been written by the failing call.
    Starts got{1, 1, 1, 1, 1, 1};
    EXPECT_EQ(0xC0003u, starts(at(2024, 2, 15), 4242, got));
    EXPECT_EQ("Failed to get the custom calendar date", err);
    EXPECT_EQ((Starts{0, 0, 0, 0, 0, 0}), got);

    err.clear();
    // The expected year, half-year and quarter starts are all 1 December 2023, the date that month
    // 0 of 2024 works out to.
    Starts standard;
    EXPECT_EQ(0u, starts(at(2024, 2, 15), 0, standard)) << err;
    // Its answer as before: the day's month, and the starts that month 0 gives.
    EXPECT_EQ((Starts{utc(2024, 2, 1), utc(2023, 12, 1), utc(2023, 12, 1), utc(2023, 12, 1), 2, 2024}), standard);
}

TEST_F(FiscalPeriodStarts, no_covering_month_is_reported_after_the_commit) {
    platform::EvLogCapture log(10);
    // The commit is made to fail: its code gives way to 0xC0003.
    krdb::DBfault::failNth(krdb::DBfault::Commit, 1, 2000021);
    // 1 May 2024 lies after the last stored month of calendar 3. The default values 11 to 66 must
    // all be replaced by 0, and err must hold the missing-month text rather than the commit's.
    Starts got;
    EXPECT_EQ(0xC0003u, starts(at(2024, 5, 1), 3, got));
    EXPECT_EQ("Failed to get the custom calendar date", err);
    EXPECT_EQ((Starts{0, 0, 0, 0, 0, 0}), got);
    EXPECT_TRUE(log.contains("completed successfully", "AdaptersInterfaceDB::getStartDayTime"));
    EXPECT_TRUE(log.contains("called with stdCalTime ["));
}

}  // namespace
