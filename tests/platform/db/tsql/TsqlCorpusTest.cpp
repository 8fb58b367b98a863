// The library's own batch texts (cursor and procedure-like batches, with
// their printf placeholders filled) run against a small fixture database.
#include "TsqlTestUtil.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using tsqltest::Db;
using tsqltest::rowsText;
using tsql::Value;

int64_t unixOf(const std::string& dt) {
    std::tm tm{};
    strptime(dt.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
    return static_cast<int64_t>(timegm(&tm));
}

std::string dateOf(int64_t unixTime) {
    time_t t = static_cast<time_t>(unixTime);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S.000", &tm);
    return buf;
}

// Stand-ins for the database's own scalar functions that the batches call.
void registerDatabaseFunctions() {
    tsql::registerScalarFunction("GetUnixTime", 1, [](const std::vector<Value>& a) {
        return a[0].isNull() ? Value::null() : Value::integer(unixOf(a[0].s));
    });
    tsql::registerScalarFunction("GetDateTime", 1, [](const std::vector<Value>& a) {
        return Value::text(dateOf(a[0].i));
    });
    tsql::registerScalarFunction("UTCToClientLocalTime", 2, [](const std::vector<Value>& a) {
        return Value::text(dateOf(unixOf(a[0].s) + 3600 * a[1].i));  // client id = offset in hours
    });
    tsql::registerScalarFunction("GetUnixEndDateForCalendar", 2, [](const std::vector<Value>& a) {
        return Value::integer(a[0].i + a[1].i * 86400 - 1);
    });
    tsql::registerScalarFunction("GetStartDay", 3, [](const std::vector<Value>& a) {
        int64_t y = a[0].i, m = a[1].i;
        while (m > 12) { m -= 12; ++y; }
        while (m < 1) { m += 12; --y; }
        char buf[40];
        snprintf(buf, sizeof buf, "%04d-%02d-01 00:00:00.000", static_cast<int>(y), static_cast<int>(m));
        return Value::text(buf);
    });
}

class TsqlCorpus : public ::testing::Test {
protected:
    void SetUp() override {
        registerDatabaseFunctions();
        const char* schema[] = {
            "CREATE TABLE APP_Client (id INTEGER PRIMARY KEY, name TEXT COLLATE KRNOCASE, "
            "net_hostname TEXT COLLATE KRNOCASE, simOperatingSystemid INTEGER, status INTEGER)",
            "CREATE TABLE APP_Platform (clientId INTEGER, platformType INTEGER)",
            "CREATE TABLE APP_ClientProp (componentNameId INTEGER, attrName TEXT COLLATE KRNOCASE, "
            "attrVal TEXT COLLATE KRNOCASE, modified INTEGER)",
            "CREATE TABLE APP_Application (id INTEGER PRIMARY KEY, clientId INTEGER, appTypeId INTEGER, "
            "instance INTEGER, backupSet INTEGER, subclientName TEXT COLLATE KRNOCASE, subclientStatus INTEGER, "
            "dataArchGrpID INTEGER)",
            "CREATE TABLE APP_SubClientProp (componentNameId INTEGER, attrName TEXT COLLATE KRNOCASE, "
            "attrType INTEGER, attrVal TEXT COLLATE KRNOCASE, created INTEGER, modified INTEGER, ccpId INTEGER, "
            "cs_attrName INTEGER GENERATED ALWAYS AS (tsql_checksum(attrName)))",
            "CREATE TABLE APP_BackupSetName (id INTEGER PRIMARY KEY, name TEXT COLLATE KRNOCASE, status INTEGER)",
            "CREATE TABLE APP_InstanceName (id INTEGER PRIMARY KEY, name TEXT COLLATE KRNOCASE, status INTEGER)",
            "CREATE TABLE APP_VMBackupSet (ParentBackupSetId INTEGER, VMClientId INTEGER, ChildBackupSetId INTEGER)",
            "CREATE TABLE APP_CustomCalendar (id INTEGER PRIMARY KEY, calType INTEGER, beginMonth INTEGER)",
            "CREATE TABLE APP_CustomCalendarMonths (calendarId INTEGER, startDate TEXT, endDate TEXT, "
            "year INTEGER, month INTEGER)",
            "CREATE TABLE vm_marks (clientId INTEGER, backupSetId INTEGER)",
            "INSERT INTO APP_Client VALUES (1, 'hub', 'hub.example', 1, 0), (2, 'alpha', 'alpha.example', 2, 0), "
            "(3, 'beta', 'beta.example', 2, 1)",
            "INSERT INTO APP_Platform VALUES (1, 3), (2, 3), (3, 4)",
            "INSERT INTO APP_ClientProp VALUES (2, 'Encrypt: encryption', '1', 0), (3, 'Encrypt: encryption', '1', 5), "
            "(3, 'Encrypt: encryption', '0', 0)",
            "INSERT INTO APP_InstanceName VALUES (1, 'default', 0), (7, 'inst7', 0)",
            "INSERT INTO APP_BackupSetName VALUES (10, 'bsA', 0), (11, 'BSB', 0), (12, 'policy', 128)",
            "INSERT INTO APP_Application VALUES (100, 2, 33, 1, 10, 'default', 8, 5), (101, 2, 33, 1, 10, 'sc1', 0, 5), "
            "(102, 3, 33, 7, 11, 'sc2', 4, 6), (103, 3, 33, 7, 11, 'sc3', 0, 6)",
            "INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId) "
            "VALUES (101, 'sys:nStreams', 1, '4', 0, 0, 0), (102, 'sys:nStreams', 1, '3', 0, 0, 0), "
            "(103, 'Proxy Host', 1, 'ALPHA.example', 0, 0, 0), (101, 'Mailbox Archival Time', 1, '100', 0, 0, 0)",
            "INSERT INTO APP_VMBackupSet VALUES (10, 3, 11), (99, 2, 12)",
            "INSERT INTO APP_CustomCalendar VALUES (1, 1, 4), (2, 3, 1)",
            "INSERT INTO APP_CustomCalendarMonths VALUES (2, '2024-01-28 00:00:00.000', '2024-02-24 23:59:59.000', "
            "2024, 2)",
        };
        for (const char* s : schema) db.exec(s);
        tsql::defineProcedure(db.get(), "ConfigureOrDeConfigureVMBackupsets", "@configure int",
                              "INSERT INTO vm_marks SELECT vmClientId, vmBackupSetId "
                              "FROM #ConfigureOrDeConfigureVMBackupsets_vmClientIdList");
    }

    std::string run(const std::string& batch) {
        tsql::ResultSet rs;
        std::string err;
        int rc = tsql::runBatch(db.get(), batch, {}, rs, err);
        if (rc) return "ERR" + std::to_string(rc) + ": " + err;
        return rowsText(rs);
    }

    Db db;
};

struct CorpusCase {
    const char* name;
    const char* batch;
    const char* rows;
};

const CorpusCase kCorpus[] = {
    {"AppPlatTypeClientList",
     "SET NOCOUNT ON \n\tselect APP_Client.id, APP_Client.name \n\t  from APP_Client, APP_Platform \n\t    where "
     "APP_Client.id = APP_Platform.clientId and \n\t\tplatformType = 3 \n\tSET NOCOUNT OFF",
     "1,hub;2,alpha"},
    {"AppGetClientListWithOS",
     "SET NOCOUNT ON \nselect CL.id, CL.name,  CL.simOperatingSystemid , CL.status from APP_Client AS CL \nwhere "
     "CL.id > 1 \n\tSET NOCOUNT OFF",
     "2,alpha,2,0;3,beta,2,1"},
    {"AppGetEncryptedClient",
     "SET NOCOUNT ON\nset nocount on\nDECLARE @count integer\nset @count = (select count(*) from APP_ClientProp "
     "where attrName = N'Encrypt: encryption' AND modified = 0 and attrVal = N'1')\nselect @count\nset nocount "
     "off\nSET NOCOUNT OFF",
     "1"},
    {"AppGetMultiStreamSubClient",
     "SET NOCOUNT ON\nset nocount on\nDECLARE @count integer\nset @count = (select count(*) from APP_SubClientProp "
     "where attrName = N'sys:nStreams' AND modified = 0 and attrVal > N'1' and componentnameid in (select id from "
     "APP_Application where subclientstatus & 4 <> 4))\nselect @count\nset nocount off\nSET NOCOUNT OFF",
     "1"},
    {"AppBackupsetList",
     "SET NOCOUNT ON\nset nocount on\nDECLARE @clId integer\nDECLARE @atId integer\nDECLARE @instId integer\n"
     "SET @clId = 3\nSET @atId = 33\nSET @instId = 0\n"
     "IF @atId = 1030\n SELECT DISTINCT BS.id, BS.name, BS.status FROM APP_BackupSetName as BS WITH(NOLOCK) where "
     "((status & 128) = 128)\n"
     "ELSE IF @instId = 0 AND @clId = 0\n SELECT DISTINCT BS.id, BS.name, BS.status FROM APP_BackupSetName AS BS "
     "WITH(NOLOCK), APP_Application AS AP WITH(NOLOCK) WHERE AP.appTypeId = @atId AND AP.instance = 1 AND BS.id = "
     "AP.backupset\n"
     "ELSE IF @instId = 0\n SELECT DISTINCT BS.id, BS.name, BS.status FROM APP_BackupSetName AS BS WITH(NOLOCK), "
     "APP_Application AS AP WITH(NOLOCK) WHERE AP.clientId = @clId AND AP.appTypeId = @atId AND AP.instance = 1 "
     "AND BS.id = AP.backupset\n"
     "ELSE\n SELECT DISTINCT BS.id, BS.name, BS.status FROM APP_BackupSetName AS BS WITH(NOLOCK), APP_Application "
     "AS AP WITH(NOLOCK) WHERE AP.clientId = @clId AND AP.appTypeId = @atId AND AP.instance = @instId AND BS.id = "
     "AP.backupset\nset nocount off\nSET NOCOUNT OFF",
     ""},
    {"AppGetAllSCs",
     "SET NOCOUNT ON\nset nocount on\nDECLARE @clientId integer\nDECLARE @appTypeId integer\nDECLARE @instanceId "
     "integer\nDECLARE @backupSetId integer\nSET @clientId = 2\nSET @appTypeId = 33\nSET @instanceId = 1\nSET "
     "@backupSetId = 10\n"
     "IF @clientId <> 0 AND @appTypeId <> 0 AND @instanceId <> 0 AND @backupSetId <> 0\nBEGIN\n SELECT DISTINCT "
     "APP_Application.id, APP_Application.subclientName , APP_Application.subclientStatus FROM APP_Application "
     "WHERE APP_Application.backupSet = @backupsetId\nEND\n"
     "ELSE IF @clientId <> 0\nBEGIN\n SELECT DISTINCT APP_Application.id, APP_Application.subclientName , "
     "APP_Application.subclientStatus FROM APP_Application WHERE APP_Application.clientId = @clientId\nEND\n"
     "ELSE\nBEGIN\n SELECT DISTINCT APP_Application.id, APP_Application.subclientName , "
     "APP_Application.subclientStatus FROM APP_Application\nEND\nset nocount off\nSET NOCOUNT OFF",
     "100,default,8;101,sc1,0"},
    {"AppFetchBS case-sensitive name",
     "SET NOCOUNT ON\nset nocount on\nDECLARE @clId integer\nDECLARE @aType integer\nDECLARE @inst_Id integer\n"
     "DECLARE @bs_Id integer\nDECLARE @bs_Name nvarchar(128)\nDECLARE @case_sens integer\nSET @clId = 3\nSET "
     "@aType = 33\nSET @inst_Id = 7\nSET @bs_Id = 0\nSET @bs_Name = N'bsb'\nSET @case_sens = 1\n"
     "IF @bs_Id <> 0\n SELECT AP.backupset, BS.status FROM APP_Application AS AP WITH(NOLOCK), APP_BackupSetName AS "
     "BS WITH(NOLOCK) WHERE AP.clientId = @clId AND AP.appTypeId = @aType AND AP.instance = @inst_Id AND "
     "AP.backupset = BS.id AND BS.id = @bs_Id\n"
     "ELSE IF @case_sens = 0\n SELECT AP.backupset, BS.status FROM APP_Application AS AP WITH(NOLOCK), "
     "APP_BackupSetName AS BS WITH(NOLOCK) WHERE AP.clientId = @clId AND AP.appTypeId = @aType AND AP.instance = "
     "@inst_Id AND AP.backupset = BS.id AND BS.name = @bs_Name\n"
     "ELSE\n SELECT AP.backupset, BS.status FROM APP_Application AS AP WITH(NOLOCK), APP_BackupSetName AS BS "
     "WITH(NOLOCK) WHERE AP.clientId = @clId AND AP.appTypeId = @aType AND AP.instance = @inst_Id AND "
     "AP.backupset = BS.id AND (CAST(BS.name AS varbinary(1024)) = CAST( @bs_Name AS varbinary(1024)))\n"
     "set nocount off\nSET NOCOUNT OFF",
     ""},
    {"AppFetchSC default subclient",
     "SET NOCOUNT ON\nset nocount on\nDECLARE @clId integer\nDECLARE @aType integer\nDECLARE @inst_Id integer\n"
     "DECLARE @bs_Id integer\nDECLARE @sc_Id integer\nDECLARE @sc_Name nchar(128)\nDECLARE @defaultName nchar(128)\n"
     "SET @defaultName = N'default'\nSET @clId = 2\nSET @aType = 33\nSET @inst_Id = 1\nSET @bs_Id = 10\nSET "
     "@sc_Id = 0\nSET @sc_Name = N'DEFAULT'\n"
     "IF NOT @sc_Id = 0\n SELECT AP.id, AP.id, AP.dataArchGrpId, AP.subclientStatus FROM APP_Application AS AP "
     "WITH(NOLOCK) WHERE AP.clientId = @clId AND AP.appTypeId = @aType AND AP.instance = @inst_Id AND "
     "AP.backupset = @bs_Id AND AP.id = @sc_Id\n"
     "ELSE IF (@sc_Name = @defaultName)\n SELECT AP.id, AP.id, AP.dataArchGrpId, AP.subclientStatus FROM "
     "APP_Application AS AP WITH(NOLOCK) WHERE AP.clientId = @clId AND AP.appTypeId = @aType AND AP.instance = "
     "@inst_Id AND AP.backupset = @bs_Id AND (AP.subclientStatus & 8) = 8\n"
     "ELSE\n SELECT AP.id, AP.id, AP.dataArchGrpId, AP.subclientStatus FROM APP_Application AS AP WITH(NOLOCK) "
     "WHERE AP.clientId = @clId AND AP.appTypeId = @aType AND AP.instance = @inst_Id AND AP.backupset = @bs_Id AND "
     "AP.subclientName = @sc_Name\nset nocount off\nSET NOCOUNT OFF",
     "100,100,5,8"},
    {"AppGetBackupHost",
     "SET NOCOUNT ON\nDECLARE @clientId integer\nDECLARE @appId integer\nSET @appId = 103\n"
     "IF EXISTS (SELECT * FROM APP_SubClientProp WHERE modified = 0 AND attrName = N'Proxy Host' AND "
     "componentnameId = @appId)\n SELECT r_clientId = id FROM APP_Client WHERE net_hostname = (SELECT attrVal FROM "
     "APP_SubClientProp WHERE modified = 0 AND attrName = N'Proxy Host' AND componentnameId = @appId)\n"
     "ELSE\n SELECT r_clientId = clientid FROM APP_Application WHERE id = @appId\nSET NOCOUNT OFF",
     "2"},
    {"AppVerifyRetTimesForSP",
     "SET NOCOUNT ON\nDECLARE @spId integer\nDECLARE @retTime integer\nSET @spId = 5\nSET @retTime = 99\n"
     "SELECT AP.id, CL.name AS ClientName, INST.name AS InstName, BSET.name AS BSetName, AP.subclientName AS SCName "
     "FROM APP_Application AP INNER JOIN APP_SubClientProp SCP ON AP.id = SCP.componentNameId INNER JOIN "
     "APP_Client CL ON AP.clientId = CL.id INNER JOIN APP_InstanceName INST ON AP.instance = INST.id INNER JOIN "
     "APP_BackupSetName BSET ON AP.backupSet = BSET.id WHERE AP.dataArchGrpID = @spId AND SCP.attrName = "
     "'Mailbox Archival Time' AND SCP.modified = 0 AND SCP.attrVal > @retTime\nSET NOCOUNT OFF",
     "101,alpha,default,bsA,sc1"},
    {"AppGetUTCToClientLocal",
     "SET NOCOUNT ON \nDECLARE @localTime DATETIME \nDECLARE @UTCTime   DATETIME \nDECLARE @UTCTimeInt   integer "
     "\nDECLARE @ClientId   integer \nDECLARE @month       integer \nDECLARE @weekday     integer \nDECLARE @hour   "
     "  integer \nDECLARE @minute     integer \nDECLARE @second     integer \nDECLARE @year     integer \nDECLARE "
     "@day     integer \nSET @UTCTimeInt = 1708300800 \nSET @ClientId = 2 \nSET @UTCTime =  "
     "dbo.GetDateTime(@UTCTimeInt) \nSET @localTime = dbo.UTCToClientLocalTime( @UTCTime, @ClientId) \nSET @year = "
     "DATEPART(year, @localTime) \nSET @month = DATEPART(month, @localTime) \nSET @day = DATEPART(day, @localTime) "
     "\nSET @weekday = DATEPART(weekday, @localTime) \nSET @hour = DATEPART(hour, @localTime) \nSET @minute = "
     "DATEPART(minute, @localTime) \nSET @second = DATEPART(second, @localTime) \nSELECT @year, @month, @day, "
     "@weekday, @hour, @minute , @second \n\tSET NOCOUNT OFF",
     "2024,2,19,2,2,0,0"},
    {"AppGetUnixEndDateForCalendar",
     "SET NOCOUNT ON \ndeclare @startUnixTime\t\t\tINT \ndeclare @numDays\t\t\t\tINT \nset @startUnixTime = "
     "1700000000 \nset @numDays\t= 2 \ndeclare @endDataUnixVal integer = 0 \nset @endDataUnixVal = "
     "dbo.GetUnixEndDateForCalendar(@startUnixTime,@numDays) \nselect @endDataUnixVal \n\tSET NOCOUNT OFF",
     "1700172799"},
    {"AppGetStartDay", "SET NOCOUNT ON \nSELECT dbo.GetUnixTime(dbo.GetStartDay(2024, 2, 0)) \n\tSET NOCOUNT OFF",
     "1706745600"},
};

TEST_F(TsqlCorpus, LibraryBatchesGiveTheExpectedRows) {
    for (const auto& c : kCorpus) EXPECT_EQ(c.rows, run(c.batch)) << c.name;
}

// The fiscal-period batch: variables of several types, DATEPART, STR,
// month/day/year text read back as a datetime, IF/ELSE with blocks, a
// SELECT assigning several variables and database functions.
TEST_F(TsqlCorpus, FiscalPeriodStarts) {
    const std::string batch =
        "SET NOCOUNT ON\nDECLARE @stdCalDay DATETIME\nDECLARE @strStdCalDay varchar(128)\nDECLARE @calendarId int\n"
        "SET @stdCalDay = dbo.GetDateTime(%STD%)\nSET @calendarId = %CAL%\n"
        "DECLARE @startDate DATETIME, @startDateYear DATETIME, @startDateQtr DATETIME, @startDateHalfYr DATETIME\n"
        "DECLARE @diffMonth int, @yearStartMonth int, @year int, @month int, @day int, @monthOffset int, @calType int\n"
        "SET @startDate = 0 SET @yearStartMonth = 0 SET @startDateYear = 0 SET @startDateQtr = 0 "
        "SET @startDateHalfYr = 0 SET @monthOffset = 0\n"
        "SET @year = DATEPART(year, @stdCalDay) SET @month = DATEPART(month, @stdCalDay) "
        "SET @day = DATEPART(day, @stdCalDay)\n"
        "SET @strStdCalDay = (LTRIM(STR(@month)) + '/' + LTRIM(STR(@day)) + '/' + LTRIM(STR(@year)))\n"
        "set @stdCalDay = CAST(@strStdCalDay AS datetime)\n"
        "set @calType = (Select calType from APP_CustomCalendar where id = @calendarId)\n"
        "IF @calType > 2\n select @startDate = startDate , @year = year, @month = month from   "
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
        "dbo.GetUnixTime(@startDateQtr), @month , @year\nEND\nELSE\n SELECT 0 , 0,0, 0, 0 ,0\nSET NOCOUNT OFF";
    auto fill = [&](int64_t std, int cal) {
        std::string b = batch;
        b.replace(b.find("%STD%"), 5, std::to_string(std));
        b.replace(b.find("%CAL%"), 5, std::to_string(cal));
        return b;
    };
    auto u = [](const char* d) { return std::to_string(unixOf(d)); };
    // Calendar 1 (type 1, fiscal year from April), a day in February 2024.
    EXPECT_EQ(u("2024-02-01 00:00:00") + "," + u("2023-04-01 00:00:00") + "," + u("2023-10-01 00:00:00") + "," +
                  u("2024-01-01 00:00:00") + ",2,2024",
              run(fill(unixOf("2024-02-15 13:30:00"), 1)));
    // Calendar 2 (type 3): the fiscal month holding the day gives the start.
    EXPECT_EQ(u("2024-01-28 00:00:00") + "," + u("2024-01-01 00:00:00") + "," + u("2024-01-01 00:00:00") + "," +
                  u("2024-01-01 00:00:00") + ",2,2024",
              run(fill(unixOf("2024-02-10 08:00:00"), 2)));
}

// Deleting subclients: a MERGE inserting a property for each newly marked
// subclient, with a database function of the current time.
TEST_F(TsqlCorpus, SubclientDeleteStepMerge) {
    const char* batch =
        "DECLARE @unixTimeNow BIGINT\nSET @unixTimeNow = dbo.getUnixTime(GetUTCDate())\n"
        "UPDATE APP_Application SET subclientStatus = subclientStatus | 0x2 WHERE id IN (SELECT id FROM "
        "APP_Application WHERE clientId = 3)\n"
        "MERGE APP_SubClientProp AS target\nUSING (SELECT DISTINCT id FROM APP_Application WHERE clientId = 3 AND "
        "(subclientStatus & 0x2) = 0x2) AS source\nON target.componentNameId = source.id AND target.cs_attrName = "
        "checksum(N'Subclient Deconfigured Time') AND target.modified = 0\nWHEN NOT MATCHED THEN\n INSERT "
        "(componentNameId, attrName, attrType, attrVal, created, modified, ccpId) VALUES (source.id, N'Subclient "
        "Deconfigured Time', 10, @unixTimeNow, @unixTimeNow, 0, 0);";
    EXPECT_EQ("", run(batch));
    EXPECT_EQ("", run(batch));  // matched the second time: nothing new
    EXPECT_EQ("102,10;103,10", run("SELECT componentNameId, attrType FROM APP_SubClientProp WHERE attrName = "
                                   "N'subclient deconfigured time' ORDER BY 1"));
    EXPECT_EQ("1", run("SELECT COUNT(*) FROM APP_SubClientProp WHERE attrName = N'Subclient Deconfigured Time' "
                       "AND CAST(attrVal AS bigint) > 1700000000 AND componentNameId = 102"));
}

// Deleting backup sets: a table variable filled through OUTPUT, a temporary
// table re-created after an OBJECT_ID test and read by a procedure.
TEST_F(TsqlCorpus, BackupSetDeleteStepWithTempTableAndProcedure) {
    const char* batch =
        "DECLARE @BackupSetIdListTable TABLE (backupsetid int)\n"
        "UPDATE APP_BackupSetName SET status = status | 0x2 OUTPUT inserted.id INTO @BackupSetIdListTable WHERE id "
        "IN (SELECT backupset FROM APP_Application WITH(NOLOCK) WHERE clientId = 2)\n"
        "IF OBJECT_ID('tempdb.dbo.#ConfigureOrDeConfigureVMBackupsets_vmClientIdList') IS NOT NULL DROP TABLE "
        "#ConfigureOrDeConfigureVMBackupsets_vmClientIdList\n"
        "CREATE TABLE #ConfigureOrDeConfigureVMBackupsets_vmClientIdList (vmClientId INT, vmBackupSetId INT, "
        "PRIMARY KEY (vmClientId, vmBackupSetId))\n"
        "INSERT INTO #ConfigureOrDeConfigureVMBackupsets_vmClientIdList (vmClientId, vmBackupSetId) SELECT "
        "VMClientId, ChildBackupSetId FROM APP_VMBackupSet WITH(READUNCOMMITTED) WHERE ParentBackupSetId IN (SELECT "
        "backupsetid FROM @BackupSetIdListTable)\n"
        "IF EXISTS (SELECT 1 FROM #ConfigureOrDeConfigureVMBackupsets_vmClientIdList)\n EXEC "
        "ConfigureOrDeConfigureVMBackupsets 0";
    EXPECT_EQ("", run(batch));
    EXPECT_EQ("3,11", run("SELECT clientId, backupSetId FROM vm_marks"));
    EXPECT_EQ("10,2", run("SELECT id, status FROM APP_BackupSetName WHERE status & 2 = 2"));
    EXPECT_EQ("", run(batch));  // the temporary table was dropped with the first batch
}

}  // namespace
