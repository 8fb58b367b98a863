// The facade's custom (fiscal) calendars: listing, saving and removing
// calendars (APP_CustomCalendar) and their months (APP_CustomCalendarMonths),
// and the end date of a span of days asked of the database
// (GetUnixEndTimeForCalendar). Dates are stored as local dates at 00:00:00
// and read back as local midnight. Every operation runs in its own frame, on
// the caller's transaction or one of its own.
#include "features/calendars/CustomCalendars.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/RecordTextFit.h"
#include "foundation/OperationFrame.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"
#include "foundation/utilities.h"

#include "Db/Cursor/AppGetUnixEndDateForCalendar.h"
#include "Db/Tbl/APP_CustomCalendar.h"
#include "Db/Tbl/APP_CustomCalendarMonths.h"
#include "Db/Tbl/TM_Pattern.h"
#include "Db/Tbl/archGroupCopy.h"

#include <ctime>

namespace {

// Bits of the change-flags word of a month save.
constexpr long kMonthChanged = 1;
constexpr long kMonthAdded = 2;

FrameOptions calendarFrame(const char* success = kCompletedNoPeriod) {
    return FrameOptions().level(8).success(success);
}

CustomCalendarInfo calendarOf(const APP_CustomCalendar_t& r) {
    CustomCalendarInfo c;
    c.id = r.id;
    c.beginYear = r.beginYear;
    c.beginMonth = r.beginMonth;
    c.beginDate = r.beginDate;
    c.noOfyears = r.noOfyears;
    c.isDefault = r.isDefault;
    c.calType = r.calType;
    c.name = r.name;
    return c;
}

// Local midnight of a stored date.
long midnightOf(const DB_DATETIME& d) {
    TIMESTAMP_STRUCT t{};
    t.year = d.year;
    t.month = d.month;
    t.day = d.day;
    return static_cast<long>(AppTimeStampTotime_t(&t));
}

// The local date of a Unix time, at 00:00:00.
void setLocalDate(DB_DATETIME& d, long unixTime) {
    const time_t t = static_cast<time_t>(unixTime);
    std::tm local{};
    localtime_r(&t, &local);
    d.clear();
    d.year = static_cast<int16_t>(local.tm_year + 1900);
    d.month = static_cast<uint16_t>(local.tm_mon + 1);
    d.day = static_cast<uint16_t>(local.tm_mday);
}

// Whole calendar days from local day 1 of (year, month) to the local date of
// startDate; counted on dates, so a daylight-saving change on the way does
// not take a day off.
long offsetDays(long year, long month, long startDate) {
    const time_t t = static_cast<time_t>(startDate);
    std::tm local{};
    localtime_r(&t, &local);
    std::tm first{};
    first.tm_year = static_cast<int>(year) - 1900;
    first.tm_mon = static_cast<int>(month) - 1;
    first.tm_mday = 1;
    first.tm_hour = 12;
    std::tm start{};
    start.tm_year = local.tm_year;
    start.tm_mon = local.tm_mon;
    start.tm_mday = local.tm_mday;
    start.tm_hour = 12;
    // Noon in UTC terms for both dates: the difference is whole days.
    const time_t a = timegm(&first);
    const time_t b = timegm(&start);
    return static_cast<long>((b - a) / 86400);
}

}  // namespace

int GetUnixEndTimeForCalendar(int startUnixTime, int numDays, long& endDateUnix) {
    std::string err;
    OperationFrame f("GetEndTimeForCalendar", nullptr, err, FrameOptions().noGuard().success(nullptr));
    AppGetUnixEndDateForCalendar cursor(nullptr);
    cursor.setValues(startUnixTime, numDays);
    long answer = 0;
    const int rc = f.getOneRow(cursor, [&](const AppGetUnixEndDateForCalendar_t& r) { answer = r.endDateUnix; });
    if (rc != DB_SUCCESS) {
        f.traceVia(FrameTrace::DebugUnlevelled, 0,
                   "Error [%d] retrieving next run time for start date [%d] and no of days [%d] ", rc, startUnixTime,
                   numDays);
        return rc;
    }
    endDateUnix = answer;
    return DB_SUCCESS;
}

unsigned int AdaptersInterfaceDB::getCustomCalList(std::list<CustomCalendarInfo>& calendars, std::string& err,
                                                   void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getCustomCalList", tran, err, calendarFrame());
    f.enter("call started");
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    TableWrapper<APP_CustomCalendar, APP_CustomCalendar_t> t(f.name(), f.tran());
    t.setWhere("id > 0");
    const int rc = f.fetchAll(t, [&](const APP_CustomCalendar_t& r) { calendars.push_back(calendarOf(r)); });
    return static_cast<unsigned int>(f.end(rc));
}

unsigned int AdaptersInterfaceDB::setCustomCalList(const CustomCalendarInfo& calendar, std::string& err, void* tran) {
    // A run again starts from the id given, not one a rolled-back insert
    // wrote back (into the caller's record, as the insert always has).
    return OperationFrame::run("AdaptersInterfaceDB::setCustomCalList", tran, err,
                               calendarFrame().restores(const_cast<CustomCalendarInfo&>(calendar).id),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("call started");
        // A name longer than its column is refused before anything is written.
        if (!recordTextsFit(f, {{"name", &calendar.name, sizeof(APP_CustomCalendar_t::name)}}))
            return kRecordTextTooLong;
        if (int rc = f.begin()) return static_cast<unsigned int>(rc);
        TableWrapper<APP_CustomCalendar, APP_CustomCalendar_t> t(f.name(), f.tran());
        const unsigned long now = static_cast<unsigned long>(time(nullptr));
        if (calendar.isDefault != 0) {
            t.setWhere("id > 0");
            const int rc = t.rowUpdate("isDefault = 0");
            // On an empty table the clearing update finds no row: nothing to clear.
            if (rc != DB_SUCCESS && rc != DB_NO_DATA) {
                err = t.getErrorString();
                return static_cast<unsigned int>(rc);
            }
        }
        if (calendar.id != 0) {
            t.setWhere("id = %lu", static_cast<unsigned long>(calendar.id));
            const int rc = t.rowUpdate(
                "name = N'%s', beginYear = %lu ,  beginMonth = %lu , beginDate = %lu , noOfyears = %lu, "
                "isDefault = %lu, calType = %lu, modifiedTime = %lu",
                krdb::sqlText(calendar.name).c_str(), static_cast<unsigned long>(calendar.beginYear),
                static_cast<unsigned long>(calendar.beginMonth), static_cast<unsigned long>(calendar.beginDate),
                static_cast<unsigned long>(calendar.noOfyears), static_cast<unsigned long>(calendar.isDefault),
                static_cast<unsigned long>(calendar.calType), now);
            if (rc != DB_SUCCESS) {
                err = t.getErrorString();
                return static_cast<unsigned int>(rc);
            }
        } else {
            APP_CustomCalendar_t* row = t.getDataPtr();
            row->id = 0;
            copyText(row->name, calendar.name);
            row->beginYear = static_cast<int>(calendar.beginYear);
            row->beginMonth = static_cast<int>(calendar.beginMonth);
            row->beginDate = static_cast<int>(calendar.beginDate);
            row->noOfyears = static_cast<int>(calendar.noOfyears);
            row->isDefault = static_cast<int>(calendar.isDefault);
            row->calType = static_cast<int>(calendar.calType);
            row->createdTime = static_cast<int>(now);
            row->modifiedTime = static_cast<int>(now);
            row->origOVId = 2;
            row->GUID[0] = '\0';
            if (int rc = t.rowInsert(false, &err)) return static_cast<unsigned int>(rc);
            // The record is the caller's read-only argument, yet the new id is
            // part of the answer: it is written back into it.
            const_cast<CustomCalendarInfo&>(calendar).id = t.getDataPtr()->id;
        }
        return static_cast<unsigned int>(f.end(DB_SUCCESS));
    });
}

unsigned int AdaptersInterfaceDB::removeCustomCalList(const std::list<CustomCalendarInfo>& calendars,
                                                      std::string& err, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::removeCustomCalList", tran, err, calendarFrame(),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("call started");
        if (int rc = f.begin()) return static_cast<unsigned int>(rc);
        TableWrapper<APP_CustomCalendar, APP_CustomCalendar_t> calendarRows(f.name(), f.tran());
        TableWrapper<APP_CustomCalendarMonths, APP_CustomCalendarMonths_t> monthRows(f.name(), f.tran());
        TableWrapper<TM_Pattern, TM_Pattern_t> patterns(f.name(), f.tran());
        TableWrapper<ArchGroupCopy, ArchGroupCopy_t> copies(f.name(), f.tran());
        for (const CustomCalendarInfo& c : calendars) {
            if (c.id == 0) continue;
            const unsigned long id = static_cast<unsigned long>(c.id);
            int code = 0;
            patterns.setWhere("calendarId = %lu", id);
            int count = patterns.getRowsInTable(code, true, &err);
            if (count == -1) return static_cast<unsigned int>(code);
            if (count > 0) return kCalendarUsedBySchedule;
            copies.setWhere("calendarId = %lu", id);
            count = copies.getRowsInTable(code, true, &err);
            if (count == -1) return static_cast<unsigned int>(code);
            if (count > 0) return kCalendarUsedByCopy;
            monthRows.setWhere("calendarId = %lu", id);
            int rc = monthRows.rowDelete(nullptr);
            if (rc != DB_SUCCESS && rc != DB_NO_DATA) {
                err = monthRows.getErrorString();
                return static_cast<unsigned int>(rc);
            }
            calendarRows.setWhere("id = %lu", id);
            rc = calendarRows.rowDelete(nullptr);
            if (rc != DB_SUCCESS && rc != DB_NO_DATA) {
                err = calendarRows.getErrorString();
                return static_cast<unsigned int>(rc);
            }
        }
        return static_cast<unsigned int>(f.end(DB_SUCCESS));
    });
}

unsigned int AdaptersInterfaceDB::getCustomCalMonthList(unsigned long calendarId,
                                                        std::list<CustomCalendarMonthInfo>& months, std::string& err,
                                                        void* tran) {
    OperationFrame f("AdaptersInterfaceDB::CustomCalendarMonthInfo", tran, err, calendarFrame());
    f.enter("called with calendarId [%d]", static_cast<int>(calendarId));
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    TableWrapper<APP_CustomCalendarMonths, APP_CustomCalendarMonths_t> t(f.name(), f.tran());
    t.setWhere("calendarId = %lu", calendarId);
    const int rc = f.fetchAll(t, [&](const APP_CustomCalendarMonths_t& r) {
        CustomCalendarMonthInfo m;
        m.calendarId = r.calendarId;
        m.year = r.year;
        m.month = r.month;
        m.offset = r.offset;
        m.daysCount = r.daysCount;
        m.startDate = midnightOf(r.startDate);
        m.endDate = midnightOf(r.endDate);
        f.trace("Found calendarId [%d], year [%d], month [%d], offset [%d], daysCount [%d], startDate [%d], "
                "endDate [%d]",
                static_cast<int>(m.calendarId), static_cast<int>(m.year), static_cast<int>(m.month),
                static_cast<int>(m.offset), static_cast<int>(m.daysCount), static_cast<int>(m.startDate),
                static_cast<int>(m.endDate));
        months.push_back(m);
    });
    return static_cast<unsigned int>(f.end(rc));
}

unsigned int AdaptersInterfaceDB::setCustomCalMonthList(const std::list<CustomCalendarMonthInfo>& months,
                                                        long& changeFlags, std::string& err, void* tran) {
    // A run again adds its own changes to the flags the caller passed.
    return OperationFrame::run("AdaptersInterfaceDB::CustomCalendarMonthInfo", tran, err,
                               calendarFrame("copmpleted successfully").restores(changeFlags),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("call started");
        if (int rc = f.begin()) return static_cast<unsigned int>(rc);
        TableWrapper<APP_CustomCalendarMonths, APP_CustomCalendarMonths_t> t(f.name(), f.tran());
        for (const CustomCalendarMonthInfo& m : months) {
            t.setWhere("calendarId = %lu AND year = %lu AND month = %lu", static_cast<unsigned long>(m.calendarId),
                       static_cast<unsigned long>(m.year), static_cast<unsigned long>(m.month));
            bool stored = false;
            APP_CustomCalendarMonths_t row;
            int rc = f.fetchOnce(t, [&](const APP_CustomCalendarMonths_t& r) {
                row = r;
                stored = true;
            });
            if (rc != DB_SUCCESS && rc != DB_NO_DATA) return static_cast<unsigned int>(rc);
            if (stored && m.startDate == midnightOf(row.startDate) && m.daysCount == row.daysCount) continue;

            changeFlags |= stored ? kMonthChanged : kMonthAdded;
            long endDate = 0;
            rc = GetUnixEndTimeForCalendar(static_cast<int>(m.startDate), static_cast<int>(m.daysCount - 1), endDate);
            if (rc != DB_SUCCESS) return static_cast<unsigned int>(rc);
            APP_CustomCalendarMonths_t* out = t.getDataPtr();
            if (stored) {
                *out = row;
            } else {
                *out = APP_CustomCalendarMonths_t();
                out->calendarId = static_cast<int>(m.calendarId);
                out->year = static_cast<int>(m.year);
                out->month = static_cast<int>(m.month);
            }
            out->daysCount = static_cast<int>(m.daysCount);
            setLocalDate(out->startDate, m.startDate);
            setLocalDate(out->endDate, endDate);
            out->offset = static_cast<int>(offsetDays(m.year, m.month, m.startDate));
            if (!stored) {
                if (int ins = t.rowInsert(false, &err)) return static_cast<unsigned int>(ins);
            } else if (int upd = t.getCursor()->rowUpdate()) {
                // The binding's own update by key: the text of its failure.
                err = t.getCursor()->getErrorStr(upd);
                return static_cast<unsigned int>(upd);
            }
        }
        return static_cast<unsigned int>(f.end(DB_SUCCESS));
    });
}

unsigned int AdaptersInterfaceDB::removeCustomCalMonthList(const std::list<CustomCalendarMonthInfo>& months,
                                                           std::string& err, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::removeCustomCalMonthList", tran, err, calendarFrame(),
                               [&](OperationFrame& f) -> unsigned int {
        f.enter("call started");
        if (int rc = f.begin()) return static_cast<unsigned int>(rc);
        TableWrapper<APP_CustomCalendarMonths, APP_CustomCalendarMonths_t> t(f.name(), f.tran());
        for (const CustomCalendarMonthInfo& m : months) {
            if (m.calendarId == 0) continue;
            t.setWhere("calendarId = %lu AND year = %lu AND month = %lu", static_cast<unsigned long>(m.calendarId),
                       static_cast<unsigned long>(m.year), static_cast<unsigned long>(m.month));
            const int rc = t.rowDelete(nullptr);
            if (rc != DB_SUCCESS && rc != DB_NO_DATA) {
                err = t.getErrorString();
                return static_cast<unsigned int>(rc);
            }
            f.trace("deleted  calendarId [%d], year [%d], month [%d]", static_cast<int>(m.calendarId),
                    static_cast<int>(m.year), static_cast<int>(m.month));
        }
        return static_cast<unsigned int>(f.end(DB_SUCCESS));
    });
}
