// Custom calendars and their months through getLibraryInterface(1) on a real
// database: saving (default flag, rewrite, names), listing, removal with its
// refusals, months with their offsets, end dates and change flags, and the
// end-date query on its own.
#include "../../support/TestDatabase.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBtran.h"
#include "features/calendars/CustomCalendars.h"

#include "Db/Cursor/AppGetUnixEndDateForCalendar.h"

#include <cstdlib>
#include <ctime>
#include <list>
#include <memory>
#include <string>

// Saves, lists and removes calendars and their months through the object from
// getLibraryInterface(1), then checks the stored rows with direct SQL. The CustomCalendars fixture
// owns that object, keeps the shared err text and builds input records with calendar() and
// month(). Months are written with local midnights, so expected dates come from localMidnight(),
// which follows the process's zone. ZoneForTest changes that zone for the length of a scope. The
// end-date query is also run without the facade, including under injected faults.
extern "C" void* getLibraryInterface(int code);

namespace {

// Local midnight of a date in the process's zone.
long localMidnight(int y, int m, int d) {
    // The result depends on the zone in force at the call, so a ZoneForTest has to exist before
    // the first call in a test. With tm_isdst at -1 mktime decides about summer time itself; a
    // fixed 0 would put summer dates an hour off.
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_isdst = -1;
    return static_cast<long>(mktime(&t));
}

// A time zone for one test; the process's zone comes back afterwards.
class ZoneForTest {
public:
    // The old value is copied into a string before setenv, because the pointer from getenv may not
    // survive a change of the variable. tzset makes the C library take up the new zone.
    explicit ZoneForTest(const char* tz) {
        const char* old = getenv("TZ");
        m_had = old != nullptr;
        if (old) m_old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    // An unset TZ is not the same as an empty one, so a variable that did not exist is removed
    // again instead of being set to an empty string.
    ~ZoneForTest() {
        if (m_had) setenv("TZ", m_old.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

class CustomCalendars : public TestDatabase {
protected:
    // The base SetUp comes first so that the database setup is done before the facade is fetched.
    // The unique_ptr owns the facade.
    void SetUp() override {
        TestDatabase::SetUp();
        facade.reset(static_cast<AdaptersInterface*>(getLibraryInterface(1)));
    }
    // Leaves id alone, so saving the result inserts a new calendar. A test that wants a rewrite
    // sets id afterwards.
    CustomCalendarInfo calendar(const std::string& name, long isDefault = 0, long calType = 3) {
        CustomCalendarInfo c;
        c.name = name;
        c.beginYear = 2024;
        c.beginMonth = 4;
        c.beginDate = 1;
        c.noOfyears = 5;
        c.isDefault = isDefault;
        c.calType = calType;
        return c;
    }
    // Takes the calendar by value: the id that the facade fills in lands in the copy and is
    // returned, while the caller's record stays as it was. A test that needs the id in its own
    // record calls setCustomCalList directly.
    long save(CustomCalendarInfo c, unsigned int want = 0) {
        EXPECT_EQ(want, facade->setCustomCalList(c, err, nullptr)) << err;
        return c.id;
    }
    // endDate is left unset because saving works it out from startDate and daysCount. The offset
    // of 999 would show up in the read-back checks if it were taken from the input.
    CustomCalendarMonthInfo month(long cal, long y, long m, long start, long days) {
        CustomCalendarMonthInfo x;
        x.calendarId = cal;
        x.year = y;
        x.month = m;
        x.startDate = start;
        x.daysCount = days;
        x.offset = 999;  // never stored
        return x;
    }
    std::unique_ptr<AdaptersInterface> facade;
    std::string err;
};

TEST_F(CustomCalendars, saving_inserts_rewrites_and_keeps_one_default) {
    // Taken before the save, so the stored createdTime can't be smaller if it is the current time.
    const long before = static_cast<long>(time(nullptr));
    CustomCalendarInfo first = calendar("Fiscal", 1);
    ASSERT_EQ(0u, facade->setCustomCalList(first, err, nullptr)) << err << " (first default on an empty table)";
    ASSERT_GT(first.id, 0);
    // The columns come back joined by blanks, so the empty GUID shows as two blanks in a row. The
    // leading 1 is the comparison createdTime = modifiedTime, which holds for a new row.
    const auto row = queryRows("SELECT createdTime = modifiedTime, origOVId, GUID, isDefault, calType, beginMonth "
                               "FROM APP_CustomCalendar WHERE id = " + std::to_string(first.id));
    EXPECT_EQ((std::vector<std::string>{"1 2  1 3 4"}), row);
    EXPECT_GE(queryNumber("SELECT createdTime FROM APP_CustomCalendar"), before);

    // Saving a second default must clear the flag on the first. The two checks below prove both
    // that the new one has it and that no other does.
    const long second = save(calendar("Retail", 1));
    EXPECT_EQ(second, queryNumber("SELECT id FROM APP_CustomCalendar WHERE isDefault <> 0"));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_CustomCalendar WHERE isDefault <> 0"));
    // Saving one without the flag leaves the others' alone.
    save(calendar("Plain", 0));
    EXPECT_EQ(second, queryNumber("SELECT id FROM APP_CustomCalendar WHERE isDefault <> 0"));

    // A rewrite keeps createdTime, origOVId and GUID.
    sql("UPDATE APP_CustomCalendar SET createdTime = 5, GUID = 'g-1' WHERE id = " + std::to_string(first.id));
    // The apostrophe and the percent sign check that the name reaches the column unaltered by SQL
    // quoting or text formatting.
    CustomCalendarInfo again = calendar("O'Brien 100%", 0, 1);
    again.id = first.id;
    again.beginMonth = 7;
    save(again);
    EXPECT_EQ((std::vector<std::string>{"O'Brien 100% 7 1 5 2 g-1"}),
              queryRows("SELECT name, beginMonth, calType, createdTime, origOVId, GUID FROM APP_CustomCalendar "
                        "WHERE id = " + std::to_string(first.id)));
    CustomCalendarInfo unknown = calendar("Nobody");
    // No row has this id, so there is nothing to rewrite and the expected result is 100 instead of
    // 0.
    unknown.id = 999;
    save(unknown, 100);
}

TEST_F(CustomCalendars, names_are_stored_whole_up_to_the_column_and_refused_beyond) {
    const std::string longest(2048, 'n');
    const long id = save(calendar(longest));
    EXPECT_EQ(2048, queryNumber("SELECT LENGTH(name) FROM APP_CustomCalendar WHERE id = " + std::to_string(id)));
    // Id 0 takes the insert path and the existing id takes the rewrite path. Both must refuse a
    // name of 2049 characters.
    for (long existing : {0L, id}) {
        // Flagged as default on purpose: if the text were checked only after writing had begun,
        // the count of defaults below could change.
        CustomCalendarInfo tooLong = calendar(longest + "x", 1);
        tooLong.id = existing;
        EXPECT_EQ(kRecordTextTooLong, facade->setCustomCalList(tooLong, err, nullptr));
        EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_CustomCalendar WHERE isDefault <> 0")) << "nothing written";
        EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_CustomCalendar"));
    }
}

TEST_F(CustomCalendars, listing_appends_and_never_shows_ids_of_zero_or_below) {
    // Saving does not hand out such ids, so the two rows are inserted directly.
    sql("INSERT INTO APP_CustomCalendar (id, name, beginYear, beginMonth, beginDate, noOfyears, isDefault, calType, "
        "createdTime, modifiedTime, origOVId, GUID) VALUES (0, 'standard', 0, 1, 1, 0, 0, 0, 0, 0, 2, ''), "
        "(-1, 'below', 0, 1, 1, 0, 0, 0, 0, 0, 2, '')");
    const long a = save(calendar("A"));
    const long b = save(calendar("B", 0, 5));
    // Starts with one element, so the expected size is 3: that element plus calendars A and B. An
    // implementation that cleared the list would give 2.
    std::list<CustomCalendarInfo> list(1);
    ASSERT_EQ(0u, facade->getCustomCalList(list, err, nullptr)) << err;
    ASSERT_EQ(3u, list.size());
    auto it = std::next(list.begin());
    EXPECT_EQ(a, it->id);
    EXPECT_EQ("A", it->name);
    ++it;
    EXPECT_EQ(b, it->id);
    EXPECT_EQ(5, it->calType);
    EXPECT_EQ(2024, it->beginYear);
}

TEST_F(CustomCalendars, removal_is_refused_for_calendars_in_use) {
    const struct {
        const char* what;
        // These flags say which rows are planted for the calendar. The first case plants both a
        // pattern and a copy and expects 0xC0001, so the pattern is the refusal reported when both
        // apply.
        bool pattern, copy, months;
        long listId;  // 0: the calendar's own id
        unsigned int result;
        bool deleted;
    } cases[] = {
        {"named by a schedule pattern", true, true, true, 0, 0xC0001, false},
        {"named only by a storage-policy copy", false, true, true, 0, 0xC0002, false},
        {"with months", false, false, true, 0, 0, true},
        {"without months", false, false, false, 0, 0, true},
        {"an unknown id", false, false, false, 4242, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one database, so each begins by emptying the four tables. The counts at
        // the end then concern this case's calendar only.
        sql("DELETE FROM APP_CustomCalendar; DELETE FROM APP_CustomCalendarMonths; DELETE FROM TM_Pattern; "
            "DELETE FROM archGroupCopy");
        const long id = save(calendar("C"));
        const std::string ids = std::to_string(id);
        if (c.pattern) sql("INSERT INTO TM_Pattern (name, calendarId) VALUES ('p', " + ids + ")");
        if (c.copy) sql("INSERT INTO archGroupCopy (archGroupId, copy, calendarId) VALUES (1, 1, " + ids + ")");
        if (c.months)
            sql("INSERT INTO APP_CustomCalendarMonths (calendarId, year, month, offset, daysCount, startDate, endDate) "
                "VALUES (" + ids + ", 2024, 1, 0, 31, '2024-01-01 00:00:00.000', '2024-01-31 00:00:00.000')");
        err = "before";
        std::list<CustomCalendarInfo> list(1);  // id 0: skipped
        list.push_back(calendar("C"));
        // With 4242 the call succeeds without deleting anything, and the saved calendar must still
        // be there.
        list.back().id = c.listId ? c.listId : id;
        EXPECT_EQ(c.result, facade->removeCustomCalList(list, err, nullptr));
        // A refusal is reported by its code alone; err keeps the text it had before the call.
        if (c.result != 0) {
            EXPECT_EQ("before", err);
        }
        EXPECT_EQ(c.deleted ? 0 : 1, queryNumber("SELECT COUNT(*) FROM APP_CustomCalendar"));
        // Months go together with their calendar. After a refusal the planted month must still be
        // there.
        EXPECT_EQ(c.months && !c.deleted ? 1 : 0, queryNumber("SELECT COUNT(*) FROM APP_CustomCalendarMonths"));
    }
}

// The calendar in use stands in the middle of the list: free1 is deleted before the refusal and
// free2 is never reached. What becomes of the first deletion depends on who owns the transaction.
TEST_F(CustomCalendars, a_refusal_mid_list_ends_the_call_in_its_transaction) {
    const long free1 = save(calendar("Free"));
    const long used = save(calendar("Used"));
    const long free2 = save(calendar("Later"));
    sql("INSERT INTO TM_Pattern (name, calendarId) VALUES ('p', " + std::to_string(used) + ")");
    std::list<CustomCalendarInfo> list(3);
    auto it = list.begin();
    (it++)->id = free1;
    (it++)->id = used;
    it->id = free2;
    // Own transaction: the first deletion is rolled back.
    EXPECT_EQ(0xC0001u, facade->removeCustomCalList(list, err, nullptr));
    EXPECT_EQ(3, queryNumber("SELECT COUNT(*) FROM APP_CustomCalendar"));
    // The caller's: the first deletion stays in it, uncommitted.
    DBtran tran;
    ASSERT_EQ(0, tran.startTran());
    EXPECT_EQ(0xC0001u, facade->removeCustomCalList(list, err, &tran));
    EXPECT_TRUE(tran.isStarted());
    // This count is not run through tran, so it does not see the pending deletion and still finds
    // all three calendars.
    EXPECT_EQ(3, queryNumber("SELECT COUNT(*) FROM APP_CustomCalendar"));
    // Committing after a refusal keeps the partial work: free1 is gone and free2 remains. A caller
    // that wants all or nothing has to roll back.
    ASSERT_EQ(0, tran.commitTran());
    EXPECT_EQ(0, queryNumber("SELECT COUNT(*) FROM APP_CustomCalendar WHERE id = " + std::to_string(free1)));
    EXPECT_EQ(1, queryNumber("SELECT COUNT(*) FROM APP_CustomCalendar WHERE id = " + std::to_string(free2)));
}

TEST_F(CustomCalendars, months_get_their_offset_end_date_and_change_bits) {
    const long cal = save(calendar("Fiscal"));
    // The offset is the start's distance in days from the first of the named month: 29 January is
    // 3 days before 1 February, hence -3. The end counts the start as day one, so 28 days from 29
    // January end on 25 February, and 35 days from 26 February on 31 March.
    const struct {
        const char* what;
        long y, m;
        long start;
        long days;
        long offset;
        long end;
    } cases[] = {
        {"February from 1 February", 2023, 2, localMidnight(2023, 2, 1), 28, 0, localMidnight(2023, 2, 28)},
        {"a fiscal February from 29 January", 2024, 2, localMidnight(2024, 1, 29), 28, -3,
         localMidnight(2024, 2, 25)},
        {"a fiscal March from 26 February", 2024, 3, localMidnight(2024, 2, 26), 35, -4, localMidnight(2024, 3, 31)},
    };
    std::list<CustomCalendarMonthInfo> months;
    for (const auto& c : cases) months.push_back(month(cal, c.y, c.m, c.start, c.days));
    long flags = 0;
    ASSERT_EQ(0u, facade->setCustomCalMonthList(months, flags, err, nullptr)) << err;
    // All three months are new, which sets only the bit with value 2. A changed month sets the bit
    // with value 1, as the later saves show.
    EXPECT_EQ(2, flags);
    std::list<CustomCalendarMonthInfo> read;
    ASSERT_EQ(0u, facade->getCustomCalMonthList(static_cast<unsigned long>(cal), read, err, nullptr)) << err;
    ASSERT_EQ(3u, read.size());
    auto it = read.begin();
    // Walks the cases and the result in step, so it relies on the months coming back in the order
    // of the cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.offset, it->offset);
        EXPECT_EQ(c.start, it->startDate);
        EXPECT_EQ(c.end, it->endDate) << "asks for daysCount - 1 days";
        EXPECT_EQ(c.days, it->daysCount);
        ++it;
    }
    // The same list again: nothing written, no bit.
    sql("UPDATE APP_CustomCalendarMonths SET offset = 77");
    flags = 0;
    ASSERT_EQ(0u, facade->setCustomCalMonthList(months, flags, err, nullptr)) << err;
    EXPECT_EQ(0, flags);
    EXPECT_EQ(3, queryNumber("SELECT COUNT(*) FROM APP_CustomCalendarMonths WHERE \"offset\" = 77"));
    // A start off local midnight is never unchanged: rewritten, bit 1, and
    // read back at local midnight. Bits are only ever set.
    std::list<CustomCalendarMonthInfo> shifted{month(cal, 2023, 2, localMidnight(2023, 2, 1) + 3600, 28)};
    // Starts with a bit that this call has no reason to set. The result 5 is 4 kept plus 1 for the
    // changed month.
    flags = 4;
    ASSERT_EQ(0u, facade->setCustomCalMonthList(shifted, flags, err, nullptr)) << err;
    EXPECT_EQ(5, flags);
    read.clear();
    ASSERT_EQ(0u, facade->getCustomCalMonthList(static_cast<unsigned long>(cal), read, err, nullptr));
    EXPECT_EQ(localMidnight(2023, 2, 1), read.front().startDate);
    // The planted 77 is gone, which proves that the row was rewritten, while the hour added to the
    // start left the day offset at 0.
    EXPECT_EQ(0, read.front().offset);
    // Removal skips calendar 0 and counts a missing month as done.
    std::list<CustomCalendarMonthInfo> gone{month(0, 2024, 2, 0, 0), month(cal, 2024, 2, 0, 0),
                                            month(cal, 2030, 1, 0, 0)};
    ASSERT_EQ(0u, facade->removeCustomCalMonthList(gone, err, nullptr)) << err;
    // Of the three stored months only February 2024 was removed, so two remain.
    EXPECT_EQ(2, queryNumber("SELECT COUNT(*) FROM APP_CustomCalendarMonths"));
}

// A stored month saved again with its start unchanged and another length
// is a changed month: rewritten with the new length and end, bit 1.
TEST_F(CustomCalendars, a_month_saved_again_with_another_length_is_changed) {
    const long cal = save(calendar("Fiscal"));
    const long start = localMidnight(2023, 2, 1);
    const struct {
        const char* what;
        long days;
        long end;
    } cases[] = {
        {"shorter", 21, localMidnight(2023, 2, 21)},
        {"longer", 29, localMidnight(2023, 3, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the table for each case, so that the first save is an insert and the second
        // meets a stored month of 28 days.
        sql("DELETE FROM APP_CustomCalendarMonths");
        std::list<CustomCalendarMonthInfo> first{month(cal, 2023, 2, start, 28)};
        long flags = 0;
        ASSERT_EQ(0u, facade->setCustomCalMonthList(first, flags, err, nullptr)) << err;
        std::list<CustomCalendarMonthInfo> again{month(cal, 2023, 2, start, c.days)};
        // The first save left the insert bit set and bits are never cleared by the call, so
        // without this the result would be 3 instead of 1.
        flags = 0;
        ASSERT_EQ(0u, facade->setCustomCalMonthList(again, flags, err, nullptr)) << err;
        EXPECT_EQ(1, flags);
        std::list<CustomCalendarMonthInfo> read;
        ASSERT_EQ(0u, facade->getCustomCalMonthList(static_cast<unsigned long>(cal), read, err, nullptr)) << err;
        ASSERT_EQ(1u, read.size());
        EXPECT_EQ(c.days, read.front().daysCount);
        EXPECT_EQ(start, read.front().startDate);
        EXPECT_EQ(c.end, read.front().endDate);
        EXPECT_EQ(0, read.front().offset);
    }
}

TEST_F(CustomCalendars, an_offset_across_a_daylight_saving_change_counts_whole_days) {
    // Summer time begins in this zone on 31 March 2024, between the month's start and 1 April. The
    // object comes first because the localMidnight() calls below must already use the zone.
    ZoneForTest zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const long cal = save(calendar("Fiscal"));
    std::list<CustomCalendarMonthInfo> months{month(cal, 2024, 4, localMidnight(2024, 3, 26), 30)};
    long flags = 0;
    ASSERT_EQ(0u, facade->setCustomCalMonthList(months, flags, err, nullptr)) << err;
    // From 26 March to 1 April are six calendar days but only 514800 seconds, an hour short of six
    // full days. Plain division by 86400 would give 5, so the offset must be counted in dates.
    EXPECT_EQ(-6, queryNumber("SELECT \"offset\" FROM APP_CustomCalendarMonths"));
    std::list<CustomCalendarMonthInfo> read;
    ASSERT_EQ(0u, facade->getCustomCalMonthList(static_cast<unsigned long>(cal), read, err, nullptr));
    EXPECT_EQ(localMidnight(2024, 3, 26), read.front().startDate);
    // 30 days counted from 26 March end on 24 April, again at local midnight, although the start
    // and the end have different distances from UTC.
    EXPECT_EQ(localMidnight(2024, 4, 24), read.front().endDate);
}

TEST_F(CustomCalendars, the_end_date_query) {
    // The batch text, byte for byte.
    AppGetUnixEndDateForCalendar cursor(nullptr);
    cursor.setValues(1700000000, 2);
    EXPECT_EQ("SET NOCOUNT ON \ndeclare @startUnixTime\t\t\tINT \ndeclare @numDays\t\t\t\tINT \n"
              "set @startUnixTime = 1700000000 \nset @numDays\t= 2 \ndeclare @endDataUnixVal integer = 0 \n"
              "set @endDataUnixVal = dbo.GetUnixEndDateForCalendar(@startUnixTime,@numDays) \n"
              "select @endDataUnixVal \n\tSET NOCOUNT OFF",
              cursor.getQuery());
    // 7 is a marker: the successful call must replace it, and the failing calls below must leave
    // it.
    long end = 7;
    // The second argument is the number of days to add, not the length of the month: 1 February
    // plus 27 is 28 February. This is why a month of daysCount days asks for daysCount - 1.
    ASSERT_EQ(0, GetUnixEndTimeForCalendar(static_cast<int>(localMidnight(2024, 2, 1)), 27, end));
    EXPECT_EQ(localMidnight(2024, 2, 28), end);
    // A failing read leaves the answer as it was.
    for (auto op : {krdb::DBfault::Open, krdb::DBfault::Fetch}) {
        // Each round starts from a clean fault state and a fresh marker, so the open and the fetch
        // failure are checked independently. In both, the injected code comes back as the result.
        krdb::DBfault::reset();
        krdb::DBfault::failNth(op, 1, 2000033);
        end = 7;
        EXPECT_EQ(2000033, GetUnixEndTimeForCalendar(1700000000, 2, end));
        EXPECT_EQ(7, end);
    }
}

}  // namespace
