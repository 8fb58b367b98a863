// The facade's calendar day questions about one month of one calendar (0:
// the standard calendar): start and end day, last weekday, last weekend
// day, the last day a selector names, the n-th weekday or weekend day, and a
// day three offsets pick. Each sends its one-statement batch (a database day
// function, turned into Unix seconds by dbo.GetUnixTime) and hands the one
// integer back in `day`; the day arithmetic is the database's
// (CalendarSchema.cpp). One query, eight bindings: only the binding, the
// arguments and the entry line differ. The fiscal period starts of a moment
// (getStartDayTime) come from one batch of their own.
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/CursorWrapper.h"
#include "foundation/Low32.h"
#include "foundation/OperationFrame.h"

#include "features/calendars/CustomCalendars.h"

#include "Db/Cursor/AppGetCustomCalDay.h"
#include "Db/Cursor/AppGetDay.h"
#include "Db/Cursor/AppGetEndDay.h"
#include "Db/Cursor/AppGetLastWeekDay.h"
#include "Db/Cursor/AppGetLastWeekDayOfMonth.h"
#include "Db/Cursor/AppGetLastWeekend.h"
#include "Db/Cursor/AppGetNthWeekDay.h"
#include "Db/Cursor/AppGetNthWeekendDay.h"
#include "Db/Cursor/AppGetStartDay.h"

namespace {

// Runs binding X with the arguments; `day` takes the row's value widened
// with its sign, and keeps the caller's value when no row comes.
template <class X, class X_t, class Value, class... A>
unsigned int dayQuery(OperationFrame& f, Value value, unsigned long& day, A... args) {
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    CursorWrapper<X, X_t> c(f.name(), f.tran(), CURSOR);
    if constexpr (std::is_same<X, AppGetDay>::value)
        c.setQueryParams("dayStartOffset = %lu AND weekOffset = %lu AND dayOfweekOffset = %lu AND year = %lu AND "
                         "month = %lu AND calendarId = %lu",
                         static_cast<unsigned long>(args)...);
    c.getCursor()->setValues(low32(args)...);
    int rc = f.fetchOnce(c, [&](const X_t& r) { day = static_cast<unsigned long>(static_cast<long>(value(r))); });
    if (rc == DB_NO_DATA) rc = DB_SUCCESS;
    return static_cast<unsigned int>(f.end(rc));
}

FrameOptions dayFrame() { return FrameOptions().level(8).success(kCompletedNoPeriod); }

constexpr const char* kMonthEntry = "called with year [%d], month [%d], calendarId [%d], day [%d]";
constexpr const char* kNthEntry = "called with offset [%d], year [%d], month [%d], calendarId [%d], day [%d]";

template <class X, class X_t, class Value>
unsigned int monthQuery(const char* name, Value value, unsigned long year, unsigned long month,
                        unsigned long calendarId, unsigned long& day, std::string& err, void* tran) {
    OperationFrame f(name, tran, err, dayFrame());
    f.enter(kMonthEntry, static_cast<int>(year), static_cast<int>(month), static_cast<int>(calendarId),
            static_cast<int>(day));
    return dayQuery<X, X_t>(f, value, day, year, month, calendarId);
}

template <class X, class X_t>
unsigned int nthQuery(const char* name, long offset, unsigned long year, unsigned long month,
                      unsigned long calendarId, unsigned long& day, std::string& err, void* tran) {
    OperationFrame f(name, tran, err, dayFrame());
    f.enter(kNthEntry, static_cast<int>(offset), static_cast<int>(year), static_cast<int>(month),
            static_cast<int>(calendarId), static_cast<int>(day));
    return dayQuery<X, X_t>(f, [](const X_t& r) { return r.desireDay; }, day, offset, year, month, calendarId);
}

}  // namespace

unsigned int AdaptersInterfaceDB::getStartDay(unsigned long year, unsigned long month, unsigned long calendarId,
                                              unsigned long& day, std::string& err, void* tran) {
    return monthQuery<AppGetStartDay, AppGetStartDay_t>(
        "AdaptersInterfaceDB::getStartDay", [](const AppGetStartDay_t& r) { return r.startDay; }, year, month,
        calendarId, day, err, tran);
}

unsigned int AdaptersInterfaceDB::getEndDay(unsigned long year, unsigned long month, unsigned long calendarId,
                                            unsigned long& day, std::string& err, void* tran) {
    return monthQuery<AppGetEndDay, AppGetEndDay_t>(
        "AdaptersInterfaceDB::getEndDay", [](const AppGetEndDay_t& r) { return r.endDay; }, year, month, calendarId,
        day, err, tran);
}

unsigned int AdaptersInterfaceDB::getDay(long dayStartOffset, long weekOffset, long dayOfweekOffset,
                                         unsigned long year, unsigned long month, unsigned long calendarId,
                                         unsigned long& day, std::string& err, void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getDay", tran, err, dayFrame());
    f.enter("called with dayStartOffset [%d], weekOffset [%d], dayOfweekOffset [%d], year [%d], month [%d], "
            "calendarId [%d], day [%d]",
            static_cast<int>(dayStartOffset), static_cast<int>(weekOffset), static_cast<int>(dayOfweekOffset),
            static_cast<int>(year), static_cast<int>(month), static_cast<int>(calendarId), static_cast<int>(day));
    return dayQuery<AppGetDay, AppGetDay_t>(
        f, [](const AppGetDay_t& r) { return r.desireDay; }, day, dayStartOffset, weekOffset, dayOfweekOffset, year,
        month, calendarId);
}

unsigned int AdaptersInterfaceDB::getLastWeekDay(unsigned long year, unsigned long month, unsigned long calendarId,
                                                 unsigned long& day, std::string& err, void* tran) {
    return monthQuery<AppGetLastWeekDay, AppGetLastWeekDay_t>(
        "AdaptersInterfaceDB::getLastWeekDay", [](const AppGetLastWeekDay_t& r) { return r.desireDay; }, year,
        month, calendarId, day, err, tran);
}

unsigned int AdaptersInterfaceDB::getLastWeekDayOfMonth(long selector, unsigned long year, unsigned long month,
                                                        unsigned long calendarId, unsigned long& day,
                                                        std::string& err, void* tran) {
    // The selector is passed on, never logged.
    OperationFrame f("AdaptersInterfaceDB::getLastWeekDayOfMonth", tran, err, dayFrame());
    f.enter(kMonthEntry, static_cast<int>(year), static_cast<int>(month), static_cast<int>(calendarId),
            static_cast<int>(day));
    return dayQuery<AppGetLastWeekDayOfMonth, AppGetLastWeekDayOfMonth_t>(
        f, [](const AppGetLastWeekDayOfMonth_t& r) { return r.desireDay; }, day, selector, year, month, calendarId);
}

unsigned int AdaptersInterfaceDB::getLastWeekend(unsigned long year, unsigned long month, unsigned long calendarId,
                                                 unsigned long& day, std::string& err, void* tran) {
    return monthQuery<AppGetLastWeekend, AppGetLastWeekend_t>(
        "AdaptersInterfaceDB::getLastWeekend", [](const AppGetLastWeekend_t& r) { return r.desireDay; }, year,
        month, calendarId, day, err, tran);
}

unsigned int AdaptersInterfaceDB::getNthWeekDay(long offset, unsigned long year, unsigned long month,
                                                unsigned long calendarId, unsigned long& day, std::string& err,
                                                void* tran) {
    return nthQuery<AppGetNthWeekDay, AppGetNthWeekDay_t>("AdaptersInterfaceDB::getNthWeekDay", offset, year, month,
                                                          calendarId, day, err, tran);
}

unsigned int AdaptersInterfaceDB::getNthWeekendDay(long offset, unsigned long year, unsigned long month,
                                                   unsigned long calendarId, unsigned long& day, std::string& err,
                                                   void* tran) {
    return nthQuery<AppGetNthWeekendDay, AppGetNthWeekendDay_t>("AdaptersInterfaceDB::getNthWeekendDay", offset,
                                                                year, month, calendarId, day, err, tran);
}

unsigned int AdaptersInterfaceDB::getStartDayTime(long stdCalTime, unsigned long calendarId,
                                                  unsigned long& startMonthDay, unsigned long& startYearDay,
                                                  unsigned long& startHalfYrDay, unsigned long& startQtrDay,
                                                  unsigned long& month, unsigned long& year, std::string& err,
                                                  void* tran) {
    OperationFrame f("AdaptersInterfaceDB::getStartDayTime", tran, err, dayFrame());
    f.enter("called with stdCalTime [%d], calendarId [%d], startMonthDay [%d], startYearDay [%d], startHalfYrDay "
            "[%d], startQtrDay [%d], month [%d], year [%d]",
            static_cast<int>(stdCalTime), static_cast<int>(calendarId), static_cast<int>(startMonthDay),
            static_cast<int>(startYearDay), static_cast<int>(startHalfYrDay), static_cast<int>(startQtrDay),
            static_cast<int>(month), static_cast<int>(year));
    if (int rc = f.begin()) return static_cast<unsigned int>(rc);
    CursorWrapper<AppGetCustomCalDay, AppGetCustomCalDay_t> c(f.name(), f.tran(), CURSOR);
    c.setQueryParams("stdCalDay = %d, calendarId = %d", static_cast<int>(stdCalTime), static_cast<int>(calendarId));
    c.getCursor()->setValues(low32(stdCalTime), low32(calendarId));
    auto widen = [](int v) { return static_cast<unsigned long>(static_cast<long>(v)); };
    const int rc = f.fetchOnce(c, [&](const AppGetCustomCalDay_t& r) {
        startMonthDay = widen(r.startMonthDay);
        startYearDay = widen(r.startYearDay);
        startHalfYrDay = widen(r.startHalfYrDay);
        startQtrDay = widen(r.startQtrDay);
        month = widen(r.month);
        year = widen(r.year);
    });
    if (rc != DB_SUCCESS && rc != DB_NO_DATA) return static_cast<unsigned int>(rc);
    const int committed = f.commit();
    f.traceSuccess();
    // No start found: reported after the commit, which stands.
    if (year == 0) {
        err = "Failed to get the custom calendar date";
        return kNoCalendarStart;
    }
    return static_cast<unsigned int>(committed);
}
