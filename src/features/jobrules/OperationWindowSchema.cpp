// The database side of operation windows: the time functions the local-time
// batch calls (dbo.GetDateTime, dbo.UTCToClientLocalTime, registered when
// the library loads, since every process that opens a database runs the
// batch) and the bodies of the two rule procedures, stored with every
// configuration database.
#include "foundation/AppConstants.h"
#include "db/layer/DBschema.h"
#include "db/tsql/Tsql.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back.
int64_t daysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The server's datetime text of seconds since 1970.
std::string dateTimeText(int64_t seconds) {
    int64_t days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int y, m, d;
    civilFromDays(days, y, m, d);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.000", y, m, d, static_cast<int>(rest / 3600),
                  static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
    return buf;
}

// Seconds since 1970 of a datetime text ("YYYY-MM-DD HH:MM[:SS[.fff]]");
// false for another text.
bool secondsOf(const std::string& text, int64_t& out) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    int n = std::sscanf(text.c_str(), "%d-%d-%d%*[ T]%d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    if (n != 3 && n < 5) return false;
    out = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

// dbo.GetDateTime(seconds): the UTC datetime of seconds since 1970.
tsql::Value getDateTime(const std::vector<tsql::Value>& a) {
    if (a[0].type == tsql::Value::Type::Integer) return tsql::Value::text(dateTimeText(a[0].i));
    if (a[0].type == tsql::Value::Type::Real) return tsql::Value::text(dateTimeText(static_cast<int64_t>(a[0].r)));
    return tsql::Value::null();
}

// A zone's change of clock in a year: the week-th (5: last) day-of-week
// (0 Sunday) of the month, at `seconds` after that day's midnight, as
// seconds since 1970 of the local clock in force before the change.
int64_t transition(int year, int month, int dayOfWeek, int week, int seconds) {
    const int64_t first = daysFromCivil(year, month, 1);
    const int firstDow = static_cast<int>(((first % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    int64_t day = first + ((dayOfWeek - firstDow + 7) % 7) + 7 * (week - 1);
    const int64_t next = daysFromCivil(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1, 1);
    while (day >= next) day -= 7;
    return day * 86400 + seconds;
}

struct Zone {
    int64_t bias, stdBias, dstBias;
    int64_t dstFlag, stdMonth, stdDow, stdDay, stdSeconds, dstMonth, dstDow, dstDay, dstSeconds;
};

// The local time of a UTC time in a zone: bias and the two extra biases in
// minutes (UTC = local + bias + extra bias); daylight saving time applies
// between its start (on the standard clock) and its end (on the daylight
// clock) when the zone observes it.
int64_t localSeconds(int64_t utc, const Zone& z) {
    const int64_t standard = utc - (z.bias + z.stdBias) * 60;
    if (z.dstFlag == 0 || z.dstMonth == 0 || z.stdMonth == 0) return standard;
    const int64_t daylight = utc - (z.bias + z.dstBias) * 60;
    int y, m, d;
    civilFromDays(standard >= 0 ? standard / 86400 : (standard - 86399) / 86400, y, m, d);
    const int64_t dstStart = transition(y, static_cast<int>(z.dstMonth), static_cast<int>(z.dstDow),
                                        static_cast<int>(z.dstDay), static_cast<int>(z.dstSeconds));
    const int64_t dstEnd = transition(y, static_cast<int>(z.stdMonth), static_cast<int>(z.stdDow),
                                      static_cast<int>(z.stdDay), static_cast<int>(z.stdSeconds));
    const bool inDst = dstStart < dstEnd ? (standard >= dstStart && daylight < dstEnd)
                                         : (standard >= dstStart || daylight < dstEnd);
    return inDst ? daylight : standard;
}

// dbo.UTCToClientLocalTime(datetime, clientId): the client's local time,
// from the zone its current "timezone Id" property names in SchedTimeZone;
// null for an unknown client, a client without a zone, or a null time.
// Reads on the calling statement's connection, inside its transaction.
tsql::Value utcToClientLocalTime(tsql::FunctionContext db, const std::vector<tsql::Value>& a) {
    int64_t utc = 0;
    if (a[0].type != tsql::Value::Type::Text || !secondsOf(a[0].s, utc)) return tsql::Value::null();
    if (a[1].type != tsql::Value::Type::Integer) return tsql::Value::null();
    tsql::ResultSet rs;
    std::string err;
    int rc = db.runBatch(
        "SELECT TOP 1 z.Bias, z.STDBias, z.DSTBias, z.DSTFlag, z.STDMonth, z.STDDayOfWeek, z.STDDay, z.STDSeconds,"
        " z.DSTMonth, z.DSTDayOfWeek, z.DSTDay, z.DSTSeconds"
        " FROM APP_ClientProp p JOIN SchedTimeZone z ON z.TimeZoneID = CAST(p.attrVal AS int)"
        " WHERE p.componentNameId = @clientId AND p.attrName = N'timezone Id' AND p.modified = 0"
        " AND ISNUMERIC(p.attrVal) = 1 ORDER BY p.id DESC",
        {{"@clientId", tsql::Value::integer(a[1].i)}}, rs, err);
    if (rc != 0) throw tsql::Error("dbo.UTCToClientLocalTime: " + err);
    if (rs.rows.empty()) return tsql::Value::null();
    const auto& r = rs.rows.front();
    auto n = [&](size_t i) { return r[i].type == tsql::Value::Type::Integer ? r[i].i : 0; };
    const Zone z{n(0), n(1), n(2), n(3), n(4), n(5), n(6), n(7), n(8), n(9), n(10), n(11)};
    return tsql::Value::text(dateTimeText(localSeconds(utc, z)));
}

const bool s_getDateTime = (tsql::registerScalarFunction("GetDateTime", 1, getDateTime), true);
const bool s_utcToClientLocal =
    (tsql::registerScalarFunction("UTCToClientLocalTime", 2, utcToClientLocalTime), true);

// The rules of the level the inputs select (the first non-zero of
// subclient, backup set, instance, client group, agent type, schedule
// policy; else the client's own rules), each with the level its owner
// columns give and the names of its entities. Inputs 8 and 9 are accepted
// for callers and select nothing; rules carry no company.
const bool s_rulesList = krdb::registerProcedureBody(
    "AppGetOpWindowRulesList",
    "@clientId int, @appTypeId int, @instanceId int, @backupsetId int, @subclientId int, @schedulePolicyId int, "
    "@clientGroupId int, @input8 int, @input9 int",
    R"(
SET NOCOUNT ON
DECLARE @pick int
SET @pick = CASE WHEN @subclientId <> 0 THEN 6 WHEN @backupsetId <> 0 THEN 5 WHEN @instanceId <> 0 THEN 4
                 WHEN @clientGroupId <> 0 THEN 1 WHEN @appTypeId <> 0 THEN 3 WHEN @schedulePolicyId <> 0 THEN 7
                 ELSE 2 END
SELECT r.id, r.opType, r.daysOfWeek, r.startDate, r.endDate, r.startTime, r.endTime, r.enable, r.utilization,
       CASE WHEN r.subclientId <> 0 THEN 6 WHEN r.backupsetId <> 0 THEN 5 WHEN r.instanceId <> 0 THEN 4
            WHEN r.schedulePolicyId <> 0 THEN 7 WHEN r.clientGroupId <> 0 THEN 1 WHEN r.appTypeId <> 0 THEN 3
            ELSE 2 END AS level,
       r.description, r.clientGroupId, r.clientId, r.appTypeId, r.instanceId, r.backupsetId, r.subclientId,
       r.schedulePolicyId,
       ISNULL((SELECT aliasName FROM APP_Orvane WHERE id = 2), N'') AS orvaneName,
       ISNULL((SELECT name FROM APP_ClientGroup WHERE id = r.clientGroupId), N'') AS clientGroupName,
       ISNULL((SELECT name FROM APP_Client WHERE id = r.clientId), N'') AS clientName,
       ISNULL((SELECT name FROM APP_wLAType WHERE type = r.appTypeId AND r.appTypeId <> 0), N'') AS wlaName,
       ISNULL((SELECT name FROM APP_InstanceName WHERE id = r.instanceId AND r.instanceId <> 0), N'') AS instanceName,
       ISNULL((SELECT name FROM APP_BackupSetName WHERE id = r.backupsetId AND r.backupsetId <> 0), N'')
           AS backupsetName,
       ISNULL((SELECT subclientName FROM APP_Application WHERE id = r.subclientId AND r.subclientId <> 0), N'')
           AS subclientName,
       N'' AS schedulePolicyName, 0 AS companyId, N'' AS companyName, r.weekOfTheMonth, r.doNotSubmitJob
  FROM APP_OpWindowRule r
 WHERE (@pick = 6 AND r.subclientId = @subclientId)
    OR (@pick = 5 AND r.backupsetId = @backupsetId AND r.subclientId = 0)
    OR (@pick = 4 AND r.instanceId = @instanceId AND r.backupsetId = 0 AND r.subclientId = 0)
    OR (@pick = 1 AND r.clientGroupId = @clientGroupId)
    OR (@pick = 3 AND r.clientId = @clientId AND r.appTypeId = @appTypeId AND r.instanceId = 0
        AND r.backupsetId = 0 AND r.subclientId = 0)
    OR (@pick = 7 AND r.schedulePolicyId = @schedulePolicyId)
    OR (@pick = 2 AND r.clientId = @clientId AND r.appTypeId = 0)
 ORDER BY r.id
SET NOCOUNT OFF)");

// A rule of the level that matches now (the server's local day and time of
// day, the UTC seconds for the first and last days). The day mask has bit
// 0 for Sunday up to bit 6 for Saturday.
#define KR_OPW_MATCH                                                                                          \
    " ((opType & @opType) = @opType) AND ((daysOfWeek & @day) = @day) AND (startTime <= @tod)"                 \
    " AND (endTime >= @tod) AND ((startDate = 0) OR (startDate <= @now)) AND ((endDate = 0) OR"                \
    " (endDate + 86400 > @now)) AND enable = 1"
#define KR_OPW_LEVEL(LEVEL, OWNER)                                                                            \
    "    SELECT TOP 1 @level = " LEVEL ", @util = utilization FROM APP_OpWindowRule WHERE " OWNER " AND"       \
    KR_OPW_MATCH " ORDER BY utilization\n"

const std::string s_ignoreName = KR_PROP_IGNORE_ORVANE_OP_RULES;

// Decides as the library's own walk does, at the database's current time:
// the most specific level first, each level's matching rule with the
// smallest utilization, stopping below an entity that ignores the Orvane's
// rules (its current property set to 1); agent type 1000 asks only its own
// rules. One row (not allowed, level, utilization) when a rule forbids the
// operation, none otherwise. @flag is accepted for callers.
const std::string s_checkBody =
    "SET NOCOUNT ON\n"
    "DECLARE @localNow datetime\n"
    "SET @localNow = GETDATE()\n"
    "DECLARE @tod int\n"
    "SET @tod = DATEPART(hour, @localNow) * 3600 + DATEPART(minute, @localNow) * 60 + DATEPART(second, @localNow)\n"
    "DECLARE @day int\n"
    "SET @day = POWER(2, DATEPART(weekday, @localNow) - 1)\n"
    "DECLARE @now int\n"
    "SET @now = DATEDIFF(second, '1970-01-01', GETUTCDATE())\n"
    "DECLARE @level int\n"
    "DECLARE @util int\n"
    "DECLARE @ignore int\n"
    "SET @ignore = 0\n"
    "IF @appTypeId = 1000\n"
    "BEGIN\n" KR_OPW_LEVEL("0", "clientId = @clientId AND appTypeId = @appTypeId AND instanceId = 0 AND "
                                "backupsetId = 0 AND subclientId = 0") "END\n"
    "ELSE\n"
    "BEGIN\n"
    "    IF @subclientId <> 0\n" KR_OPW_LEVEL("6", "subclientId = @subclientId")
    "    IF EXISTS (SELECT 1 FROM APP_SubClientProp WHERE componentNameId = @subclientId AND attrName = N'" +
    s_ignoreName + "' AND attrVal = N'1' AND modified = 0) SET @ignore = 1\n"
    "    IF @level IS NULL AND @ignore = 0 AND @backupsetId <> 0\n" KR_OPW_LEVEL(
        "5", "backupsetId = @backupsetId AND subclientId = 0")
    "    IF @ignore = 0 AND EXISTS (SELECT 1 FROM APP_BackupSetProp WHERE componentNameId = @backupsetId AND "
    "attrName = N'" + s_ignoreName + "' AND attrVal = N'1' AND modified = 0) SET @ignore = 1\n"
    "    IF @level IS NULL AND @ignore = 0 AND @instanceId <> 0\n" KR_OPW_LEVEL(
        "4", "clientId = @clientId AND appTypeId = @appTypeId AND instanceId = @instanceId AND backupsetId = 0 AND "
             "subclientId = 0")
    "    IF @ignore = 0 AND EXISTS (SELECT 1 FROM APP_InstanceProp WHERE componentNameId = @instanceId AND "
    "attrName = N'" + s_ignoreName + "' AND attrVal = N'1' AND modified = 0) SET @ignore = 1\n"
    "    IF @level IS NULL AND @ignore = 0 AND @appTypeId <> 0\n" KR_OPW_LEVEL(
        "3", "clientId = @clientId AND appTypeId = @appTypeId AND instanceId = 0 AND backupsetId = 0 AND "
             "subclientId = 0")
    "    IF @ignore = 0 AND EXISTS (SELECT 1 FROM APP_WLAProp WHERE componentNameId IN (SELECT id FROM APP_WLAName "
    "WHERE clientId = @clientId AND appTypeId = @appTypeId) AND attrName = N'" + s_ignoreName +
    "' AND attrVal = N'1' AND modified = 0) SET @ignore = 1\n"
    "    IF @level IS NULL AND @ignore = 0 AND @clientId <> 0\n" KR_OPW_LEVEL("2", "clientId = @clientId AND appTypeId = 0")
    "    IF @ignore = 0 AND EXISTS (SELECT 1 FROM APP_ClientProp WHERE componentNameId = @clientId AND attrName = N'" +
    s_ignoreName + "' AND attrVal = N'1' AND modified = 0) SET @ignore = 1\n"
    "    IF @level IS NULL AND @ignore = 0 AND @clientId <> 0\n" KR_OPW_LEVEL(
        "1", "clientGroupId IN (SELECT clientGroupId FROM APP_ClientGroupAssoc WHERE clientId = @clientId) AND "
             "appTypeId = 0")
    "    IF @level IS NULL AND @ignore = 0 AND @schedulePolicyId > 0\n" KR_OPW_LEVEL(
        "7", "schedulePolicyId = @schedulePolicyId AND instanceId = 0 AND backupsetId = 0 AND subclientId = 0")
    "END\n"
    "IF @level IS NOT NULL\n"
    "    SELECT 0 AS isOperationAllowed, @level AS OperationmatchLevel, @util AS util\n"
    "SET NOCOUNT OFF";
const bool s_check = krdb::registerProcedureBody(
    "CheckIfOperationAllowed",
    "@opType int, @flag int, @clientId int, @appTypeId int, @instanceId int, @backupsetId int, @subclientId int, "
    "@schedulePolicyId int",
    s_checkBody.c_str());

}  // namespace
