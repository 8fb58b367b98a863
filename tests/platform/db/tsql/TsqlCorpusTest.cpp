// T-SQL texts in the forms the server's operations send (cursor batches,
// step batches, a count query and the conditions it hands to the table
// layer, with their printf placeholders filled) run against a small fixture
// database.
#include "TsqlTestUtil.h"

#include "Db/Cursor/AppFetchBS.h"
#include "Db/Cursor/AppFetchInst.h"
#include "Db/Cursor/AppFetchSC.h"
#include "Db/Cursor/AppGetCustomCalDay.h"
#include "Db/Cursor/AppPlatTypeClientList.h"
#include "Db/Cursor/AppVerifyAppIdArgs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>

namespace {

using tsqltest::Db;
using tsqltest::rowsText;
using tsql::Value;

int64_t unixOf(const std::string& dt) {
    // Starts with every field zero, because strptime fills the fields its format names and timegm
    // reads the structure afterwards.
    std::tm tm{};
    strptime(dt.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
    // timegm takes the fields as UTC. mktime would read them in the process's time zone and shift
    // every expected number by its offset.
    return static_cast<int64_t>(timegm(&tm));
}

// Writes Unix seconds in the form the fixture stores its datetimes in, as in
// APP_CustomCalendarMonths: 1706745600 becomes "2024-02-01 00:00:00.000". The forms must agree
// because the embedded engine holds these values as text, and unixOf has to be able to read the
// result back.
std::string dateOf(int64_t unixTime) {
    time_t t = static_cast<time_t>(unixTime);
    std::tm tm{};
    // The counterpart of timegm in unixOf: the fields are broken out in UTC, so a value passed
    // through both functions comes back unchanged in any time zone.
    gmtime_r(&t, &tm);
    char buf[40];
    // The ".000" is plain text in the format, not a computed fraction, since the input holds whole
    // seconds. A four-digit year gives 23 characters and the terminator, which fits the 40 bytes.
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S.000", &tm);
    return buf;
}

// Stand-ins for the database's own scalar functions that the batches call.
void registerDatabaseFunctions() {
    // The batches write this name as GetUnixTime and also as getUnixTime, so the lookup of a
    // registered function has to ignore letter case. The calendar batches wrap their day functions
    // in it, which turns a datetime into one number that is easy to compare.
    tsql::registerScalarFunction("GetUnixTime", 1, [](const std::vector<Value>& a) {
        // A NULL datetime stays NULL instead of being parsed as an empty text. Any other value is
        // read from its text form, and its fraction of a second is dropped by unixOf.
        return a[0].isNull() ? Value::null() : Value::integer(unixOf(a[0].s));
    });
    tsql::registerScalarFunction("GetDateTime", 1, [](const std::vector<Value>& a) {
        // Takes the integer member without a NULL check. The batch that calls it sets its argument
        // to 1708300800 beforehand, which gives "2024-02-19 00:00:00.000".
        return Value::text(dateOf(a[0].i));
    });
    tsql::registerScalarFunction("UTCToClientLocalTime", 2, [](const std::vector<Value>& a) {
        // Adds an offset that can be checked by hand. Client 2 at 1708300800, midnight of 19
        // February 2024, becomes 02:00 on the same day, so the batch's parts are 2024, 2, 19,
        // weekday 2 (a Monday, counted from Sunday as 1), 2, 0, 0.
        return Value::text(dateOf(unixOf(a[0].s) + 3600 * a[1].i));  // client id = offset in hours
    });
    // dbo.GetUnixEndDateForCalendar is the library's own (registered when it
    // loads): no stand-in here, so one definition answers in this process.
    // The calendar day functions (GetStartDay ... GetDay) are the library's
    // own, registered when it loads: no stand-ins here, so one definition
    // answers in this process.
    // A stored skew is worth rewriting when the new one differs from it.
    tsql::registerScalarFunction("APPIsClientSkewTimeUpdatable", 2, [](const std::vector<Value>& a) {
        // A NULL skew counts as different from any new one. The stored skew of client 2 is 0, so
        // the conditions that pass 0 get 0 here and find no change, and the one that passes 30
        // gets 1 and selects the client.
        return Value::integer(a[0].isNull() || a[0].i != a[1].i ? 1 : 0);
    });
}

// Gives each test a database with the same known rows and two ways to ask it something: run()
// sends a complete T-SQL batch through the layer, and select() wraps a translated condition in a
// plain read. The test framework builds a new fixture object and calls SetUp before each test, so
// changes made by one test are not expected by the next. Within one test the rows are shared, and
// cases that write must undo their work.
class TsqlCorpus : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before every test, so the same names are registered again each time. It precedes
        // the schema so that the functions are known before any batch is run.
        registerDatabaseFunctions();
        // The statements run in this order, tables before their rows. Most inserts name no
        // columns, so adding or moving a column means changing its insert as well.
        // APP_SubClientProp's insert names its columns because cs_attrName is computed from
        // attrName. KRNOCASE makes a text column compare without regard to case. Many rows are
        // there to be left out: a nonzero modified marks a property that the batches skip, so of
        // three encryption rows one counts, client 2's '1' with modified 0.
        const char* schema[] = {
            "CREATE TABLE APP_Client (id INTEGER PRIMARY KEY, name TEXT COLLATE KRNOCASE, "
            "net_hostname TEXT COLLATE KRNOCASE, simOperatingSystemid INTEGER, status INTEGER, "
            "hbHostname TEXT COLLATE KRNOCASE, client_Password TEXT COLLATE KRNOCASE, "
            "clientDescription TEXT COLLATE KRNOCASE, jobResultDir TEXT COLLATE KRNOCASE, krdPort INTEGER, "
            "evtmgrPort INTEGER, clientSkewTime INTEGER, releaseId INTEGER, spaceCheckFlags INTEGER, "
            "displayName TEXT COLLATE KRNOCASE)",
            "CREATE TABLE APP_Platform (clientId INTEGER, platformType INTEGER)",
            "CREATE TABLE APP_ClientProp (componentNameId INTEGER, attrName TEXT COLLATE KRNOCASE, "
            "attrVal TEXT COLLATE KRNOCASE, modified INTEGER)",
            "CREATE TABLE APP_ClientCerts (certId INTEGER PRIMARY KEY, clientId INTEGER, authority INTEGER, "
            "status INTEGER)",
            "CREATE TABLE APP_Orvane (id INTEGER PRIMARY KEY)",
            "CREATE TABLE APP_wLAType (type INTEGER PRIMARY KEY, name TEXT COLLATE KRNOCASE)",
            "CREATE TABLE APP_WLAName (id INTEGER PRIMARY KEY, clientId INTEGER, appTypeId INTEGER, status INTEGER)",
            "CREATE TABLE APP_Application (id INTEGER PRIMARY KEY, clientId INTEGER, appTypeId INTEGER, "
            "instance INTEGER, backupSet INTEGER, subclientName TEXT COLLATE KRNOCASE, subclientStatus INTEGER, "
            "dataArchGrpID INTEGER, logArchGrpID INTEGER)",
            "CREATE TABLE APP_SubClientProp (componentNameId INTEGER, attrName TEXT COLLATE KRNOCASE, "
            "attrType INTEGER, attrVal TEXT COLLATE KRNOCASE, created INTEGER, modified INTEGER, ccpId INTEGER, "
            "cs_attrName INTEGER GENERATED ALWAYS AS (tsql_checksum(attrName)))",
            "CREATE TABLE APP_BackupSetName (id INTEGER PRIMARY KEY, name TEXT COLLATE KRNOCASE, status INTEGER)",
            "CREATE TABLE APP_InstanceName (id INTEGER PRIMARY KEY, name TEXT COLLATE KRNOCASE, status INTEGER)",
            "CREATE TABLE APP_InstanceProp (componentNameId INTEGER, attrName TEXT COLLATE KRNOCASE, "
            "attrVal TEXT COLLATE KRNOCASE, modified INTEGER)",
            "CREATE TABLE APP_VMBackupSet (ParentBackupSetId INTEGER, VMClientId INTEGER, ChildBackupSetId INTEGER)",
            "CREATE TABLE APP_CustomCalendar (id INTEGER PRIMARY KEY, calType INTEGER, beginMonth INTEGER)",
            "CREATE TABLE APP_CustomCalendarMonths (calendarId INTEGER, startDate TEXT, endDate TEXT, "
            "year INTEGER, month INTEGER)",
            "CREATE TABLE vm_marks (clientId INTEGER, backupSetId INTEGER)",
            "INSERT INTO APP_Client (id, name, net_hostname, simOperatingSystemid, status, hbHostname, "
            "client_Password, clientDescription, jobResultDir, krdPort, evtmgrPort, clientSkewTime, releaseId, "
            "spaceCheckFlags, displayName) VALUES (1, 'hub', 'hub.example', 1, 0, '', '', '', '', 0, 0, 0, 16, 0, "
            "'hub'), (2, 'alpha', 'alpha.example', 2, 0, 'hub.example', 'pw2', 'first', '/jr', 8400, 8401, 0, 16, "
            "0, 'Alpha'), (3, 'beta', 'beta.example', 2, 1, '', '', '', '', 0, 0, 0, 11, 0, 'beta')",
            "INSERT INTO APP_Platform VALUES (1, 3), (2, 3), (3, 4)",
            "INSERT INTO APP_ClientProp VALUES (2, 'Encrypt: encryption', '1', 0), (3, 'Encrypt: encryption', '1', 5), "
            "(3, 'Encrypt: encryption', '0', 0), (3, 'Active Physical Node', '2', 0), "
            "(1, 'Active Physical Node', '2', 9)",
            "INSERT INTO APP_ClientCerts VALUES (1, 2, 0, 0), (2, 2, 0, 1), (3, 2, 0, 10), (4, 3, 1, 0)",
            "INSERT INTO APP_Orvane VALUES (2)",
            "INSERT INTO APP_wLAType VALUES (33, 'Files'), (61, 'Mail')",
            "INSERT INTO APP_WLAName VALUES (500, 2, 33, 0), (501, 2, 61, 2), (502, 3, 33, 0)",
            "INSERT INTO APP_InstanceName VALUES (1, 'default', 0), (7, 'inst7', 0), (8, 'unused', 0)",
            // Stored with its trailing blank, as the product's seed stores it
            // and as the library's batch names it.
            "INSERT INTO APP_InstanceProp VALUES (1, 'DB2 Default Data SP ', '5', 0), "
            "(7, 'DB2 Default Index SP', '6', 0), (7, 'DB2 Default Command Line SP', '5', 9), "
            "(8, 'DB2 Default Data SP ', '5', 0)",
            "INSERT INTO APP_BackupSetName VALUES (10, 'bsA', 0), (11, 'BSB', 0), (12, 'policy', 128)",
            "INSERT INTO APP_Application VALUES (100, 2, 33, 1, 10, 'default', 8, 5, 15), "
            "(101, 2, 33, 1, 10, 'sc1', 0, 5, 15), (102, 3, 33, 7, 11, 'sc2', 4, 6, 16), "
            "(103, 3, 33, 7, 11, 'sc3', 0, 6, 16)",
            "INSERT INTO APP_SubClientProp (componentNameId, attrName, attrType, attrVal, created, modified, ccpId) "
            "VALUES (101, 'sys:nStreams', 1, '4', 0, 0, 0), (102, 'sys:nStreams', 1, '3', 0, 0, 0), "
            "(103, 'Proxy Host', 1, 'ALPHA.example', 0, 0, 0), (101, 'Mailbox Archival Time', 1, '100', 0, 0, 0), "
            "(103, 'DELETED', 1, '0', 0, 0, 0), (100, 'DELETED', 1, '1', 0, 0, 0)",
            "INSERT INTO APP_VMBackupSet VALUES (10, 3, 11), (99, 2, 12)",
            "INSERT INTO APP_CustomCalendar VALUES (1, 1, 4), (2, 3, 1)",
            // Calendar 2's fiscal January too: the library's day functions
            // take a type-3 calendar's months from this table.
            "INSERT INTO APP_CustomCalendarMonths VALUES (2, '2024-01-28 00:00:00.000', '2024-02-24 23:59:59.000', "
            "2024, 2), (2, '2024-01-01 00:00:00.000', '2024-01-27 00:00:00.000', 2024, 1)",
        };
        // Goes through db.exec, not through run(): this text is written for the engine, with its
        // own collation and generated-column syntax, and is not a T-SQL batch.
        for (const char* s : schema) db.exec(s);
        // The body reads a temporary table that it does not create: the calling batch must have
        // made and filled it before EXEC. It copies the pairs into vm_marks, an ordinary table,
        // where the backup set test can still read them after the temporary one is gone. The
        // @configure parameter has to be declared because the batch passes a value for it, though
        // the body does not use it.
        tsql::defineProcedure(db.get(), "ConfigureOrDeConfigureVMBackupsets", "@configure int",
                              "INSERT INTO vm_marks SELECT vmClientId, vmBackupSetId "
                              "FROM #ConfigureOrDeConfigureVMBackupsets_vmClientIdList");
    }

    // Runs one batch on the test's connection and gives back a single text: columns joined by ',',
    // rows by ';', NULL written out, and the rows of several SELECTs one after another. A batch
    // without rows gives "". An error gives "ERR", the result code and the message, which lets a
    // test expect an error in the same way as rows.
    std::string run(const std::string& batch) {
        tsql::ResultSet rs;
        std::string err;
        int rc = tsql::runBatch(db.get(), batch, {}, rs, err);
        // Rows produced before the error are dropped here. A test that needs both the rows and the
        // error, as the one on transactions does, has to call tsql::runBatch itself.
        if (rc) return "ERR" + std::to_string(rc) + ": " + err;
        return rowsText(rs);
    }

    // Rows of a condition as the table layer composes its read:
    // SELECT <column> FROM <table> WHERE <translated condition>.
    std::string select(const char* column, const char* table, const char* condition) {
        // Declared outside the try block because the prepared text is needed after it, while the
        // block covers the translation, which reports its errors by throwing.
        std::string sql;
        try {
            // The condition alone is translated from T-SQL. Column and table names are put in as
            // they stand, so they have to be names the engine accepts directly.
            sql = std::string("SELECT ") + column + " FROM " + table + " WHERE " + tsql::translateFragment(condition);
        } catch (const tsql::Error& e) {
            // A refused translation comes back as text that starts with "ERR", as in run() but
            // without a code, so the case fails with a readable message and the loop over the
            // other conditions goes on.
            return std::string("ERR: ") + e.what();
        }
        std::string rows;
        std::unique_ptr<krdb::engine::Statement> st;
        // The result code and the pointer are both tested, since stepping an empty statement
        // pointer in the loop below would crash the test program. A condition that translates but
        // is not valid for the engine ends here with the engine's own message.
        if (db.get()->prepare(sql, st) != krdb::engine::code::kOk || !st)
            return std::string("ERR: ") + db.get()->lastError();
        int rc;
        // The last return code is kept in rc beyond the loop, because leaving the loop may mean
        // that the rows are finished or that a step failed.
        while ((rc = st->step()) == krdb::engine::code::kRow) {
            if (!rows.empty()) rows += ";";
            size_t n = 0;
            // Reads the first column, which is enough because the statement was built with a
            // single one. The length is received in n but not used: the text is appended up to its
            // terminator.
            const char* t = st->columnText(0, n);
            // A null pointer stands for SQL NULL and is written as the word, in the manner of the
            // texts that run() returns. Appending the null pointer itself would be undefined.
            rows += t ? t : "NULL";
        }
        // A failure part of the way through replaces the rows gathered so far, so a partial result
        // cannot be taken for a complete one.
        if (rc != krdb::engine::code::kDone) rows = std::string("ERR: ") + db.get()->lastError();
        return rows;
    }

    // One connection serves a whole test, through run(), select() and the direct calls. What a
    // batch leaves on its session, such as an open transaction, is seen by the next batch until
    // tsql::endSession is called, which is why the loops with writing cases call it after every
    // case.
    Db db;
};

// None of the texts orders its rows, so rows compare as a sorted list.
std::string sortedRows(const std::string& rows) {
    // An error is one message and not a list of rows. Cutting it at a ';' inside its wording and
    // sorting the pieces would garble it, so it is returned untouched. Applied to both sides of a
    // comparison, this still lets an expected error match.
    if (rows.compare(0, 3, "ERR") == 0) return rows;
    std::vector<std::string> parts;
    size_t start = 0;
    // The text is not changed inside the loop, so the condition serves to skip an empty one, which
    // then gives "" again. For any other text the loop ends at the break, after the last part.
    while (!rows.empty()) {
        size_t end = rows.find(';', start);
        // At the last part end is npos, and end - start is then a very large count. substr cuts it
        // back to what is left of the text, so the last row needs no case of its own.
        parts.push_back(rows.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // Sorts as text, so "100" comes before "20". That does no harm, because the expected and the
    // actual rows go through the same function and need only end up in the same order.
    std::sort(parts.begin(), parts.end());
    std::string out;
    // Joins the parts again with ';', leaving it out before the first: "3,beta,2,1;2,alpha,2,0"
    // becomes "2,alpha,2,0;3,beta,2,1". Rows that occur twice are kept twice, so a wrong number of
    // duplicates still shows.
    for (const auto& p : parts) out += (out.empty() ? "" : ";") + p;
    return out;
}

// One batch with the rows it must give on the fixture as SetUp leaves it. The expected rows depend
// on the inserted data, so a change to a fixture row has to be followed through these tables.
struct CorpusCase {
    // Printed when the comparison fails. All cases run in one loop of one test, so this text is
    // what tells which of them went wrong.
    const char* name;
    const char* batch;
    // Written in the form run() returns, in any row order. For the day functions it is a Unix time
    // at midnight: the third weekday of February 2024 is 1707091200, the 5th, because the month's
    // weekdays begin with Thursday the 1st, Friday the 2nd and Monday the 5th. The second weekend
    // day is 1707004800, Sunday the 4th.
    const char* rows;
};

// The batches keep the case, spacing, tabs and line breaks of the forms sent, since the layer has
// to read them as they are. Some answers hang on T-SQL's typing: in AppVerifyRetTimesForSP the
// stored text '100' is compared with the integer 99 and must count as larger, while a comparison
// as texts would put '100' before '99' and lose the row. In AppGetMultiStreamSubClient two
// subclients have more than one stream, but 102 has status 4 and is masked out by the bit test,
// which leaves 1.
const CorpusCase kCorpus[] = {
    {"AppGetClientListWithOS",
     "SET NOCOUNT ON \nselect CL.id, CL.name,  CL.simOperatingSystemid , CL.status from APP_Client AS CL \nwhere "
     "CL.id > 1 \n\tSET NOCOUNT OFF",
     "2,alpha,2,0;3,beta,2,1"},
    {"AppAppTypeList",
     "SET NOCOUNT ON\nDECLARE @client_id integer\nSET @client_id = 2\nSELECT APP_WLAName.appTypeId , "
     "APP_wLAType.name , APP_WLAName.status FROM APP_WLAName , APP_wLAType WHERE (APP_WLAName.appTypeId = "
     "APP_wLAType.type) AND (APP_WLAName.clientId = @client_id)\nSET NOCOUNT OFF",
     "33,Files,0;61,Mail,2"},
    {"AppInstList",
     "SET NOCOUNT ON\nDECLARE @client_id integer\nDECLARE @apptype integer\nSET @client_id = 3\nSET @apptype = 33\n"
     "SELECT DISTINCT APP_InstanceName.id, APP_InstanceName.name, APP_InstanceName.status FROM APP_Application "
     "WITH(NOLOCK), APP_InstanceName WITH(NOLOCK) WHERE APP_Application.clientId = @client_id AND "
     "APP_Application.appTypeId = @apptype AND APP_Application.instance = APP_InstanceName.id\nSET NOCOUNT OFF",
     "7,inst7,0"},
    {"AppInstanceList",
     "SET NOCOUNT ON\nSET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED\nDECLARE @clId integer\nDECLARE @atId "
     "integer\nSET @clId = 2\nSET @atId = 33\nSELECT DISTINCT INST.id, INST.name, INST.status FROM "
     "APP_InstanceName AS INST, APP_Application AS AP WHERE AP.clientId = @clId AND AP.appTypeId = @atId AND "
     "INST.id = AP.instance\nSET NOCOUNT OFF",
     "1,default,0"},
    {"AppInstListFromAppType",
     "SET NOCOUNT ON\nselect distinct APP_InstanceName.id, APP_InstanceName.name , APP_InstanceName.status from "
     "APP_InstanceName, APP_Application where APP_Application.appTypeId = 33 AND APP_Application.instance = "
     "APP_InstanceName.id\nSET NOCOUNT OFF",
     "1,default,0;7,inst7,0"},
    {"AppBackupsetList, any client of one instance",
     "SET NOCOUNT ON\nset nocount on\nDECLARE @clId integer\nDECLARE @atId integer\nDECLARE @instId integer\n"
     "SET @clId = 0\nSET @atId = 33\nSET @instId = 7\n"
     "IF @atId = 1030\n SELECT DISTINCT BS.id, BS.name, BS.status FROM APP_BackupSetName as BS WITH(NOLOCK) where "
     "((status & 128) = 128)\n"
     "ELSE IF @instId = 0 and @clId = 0\n SELECT DISTINCT BS.id, BS.name, BS.status FROM APP_BackupSetName AS BS "
     "WITH(NOLOCK), APP_Application AS AP WITH(NOLOCK) WHERE AP.appTypeId = @atId AND AP.instance = 1 AND BS.id = "
     "AP.backupset\n"
     "ELSE IF @instId = 0\n SELECT DISTINCT BS.id, BS.name, BS.status FROM APP_BackupSetName AS BS WITH(NOLOCK), "
     "APP_Application AS AP WITH(NOLOCK) WHERE AP.clientId = @clId AND AP.appTypeId = @atId AND AP.instance = 1 "
     "AND BS.id = AP.backupset\n"
     "ELSE IF @clId = 0\n SELECT DISTINCT BS.id, BS.name, BS.status FROM APP_BackupSetName AS BS WITH(NOLOCK), "
     "APP_Application AS AP WITH(NOLOCK) WHERE AP.appTypeId = @atId AND AP.instance = @instId AND BS.id = "
     "AP.backupset\n"
     "ELSE\n SELECT DISTINCT BS.id, BS.name, BS.status FROM APP_BackupSetName AS BS WITH(NOLOCK), APP_Application "
     "AS AP WITH(NOLOCK) WHERE AP.clientId = @clId AND AP.appTypeId = @atId AND AP.instance = @instId AND BS.id = "
     "AP.backupset\nset nocount off\nSET NOCOUNT OFF",
     "11,BSB,0"},
    {"AppInstanceListSP",
     "SET NOCOUNT ON\nset nocount on\nDECLARE @spID integer\nSET @spID = 5\nSELECT DISTINCT componentNameId FROM "
     "APP_InstanceProp WHERE (attrName = 'DB2 Default Data SP ' OR attrName = 'DB2 Default Index SP' OR attrName = "
     "'DB2 Default Command Line SP') AND (modified = 0) AND componentNameId IN (SELECT DISTINCT instance FROM "
     "APP_Application) AND (attrVal = CAST(@spID AS nvarchar(20)))\nset nocount off\nSET NOCOUNT OFF",
     "1"},
    {"AppScList",
     "SET NOCOUNT ON\nSET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED\nset nocount on\nDECLARE @backupset_id "
     "integer\nSET @backupset_id = 11\nSELECT DISTINCT APP_Application.id, APP_Application.subclientName , "
     "APP_Application.subclientStatus FROM APP_Application WHERE APP_Application.backupSet = @backupset_id\n"
     "set nocount off\nSET NOCOUNT OFF",
     "102,sc2,4;103,sc3,0"},
    {"AppGetAllSCs, client, agent type and instance",
     "SET NOCOUNT ON\nset nocount on\nDECLARE @clientId integer\nDECLARE @appTypeId integer\nDECLARE @instanceId "
     "integer\nDECLARE @backupSetId integer\nSET @clientId = 3\nSET @appTypeId = 33\nSET @instanceId = 7\nSET "
     "@backupSetId = 0\n"
     "IF @clientId <> 0 AND @appTypeId <> 0 AND @instanceId <> 0 AND @backupSetId <> 0\nBEGIN\n SELECT DISTINCT "
     "APP_Application.id, APP_Application.subclientName , APP_Application.subclientStatus FROM APP_Application "
     "WHERE APP_Application.backupSet = @backupsetId\nEND\n"
     "ELSE IF @clientId <> 0 AND @appTypeId <> 0 AND @instanceId <> 0\nBEGIN\n SELECT DISTINCT "
     "APP_Application.id, APP_Application.subclientName , APP_Application.subclientStatus FROM APP_Application "
     "WHERE APP_Application.clientId = @clientId AND APP_Application.appTypeId = @appTypeId AND "
     "APP_Application.instance = @instanceId\nEND\n"
     "ELSE IF @clientId <> 0 AND @appTypeId <> 0\nBEGIN\n SELECT DISTINCT APP_Application.id, "
     "APP_Application.subclientName , APP_Application.subclientStatus FROM APP_Application WHERE "
     "APP_Application.clientId = @clientId AND APP_Application.appTypeId = @appTypeId\nEND\n"
     "ELSE IF @clientId <> 0\nBEGIN\n SELECT DISTINCT APP_Application.id, APP_Application.subclientName , "
     "APP_Application.subclientStatus FROM APP_Application WHERE APP_Application.clientId = @clientId\nEND\n"
     "ELSE\nBEGIN\n SELECT DISTINCT APP_Application.id, APP_Application.subclientName , "
     "APP_Application.subclientStatus FROM APP_Application\nEND\nset nocount off\nSET NOCOUNT OFF",
     "102,sc2,4;103,sc3,0"},
    {"AppSibSCList",
     "SET NOCOUNT ON\nset nocount on\nDECLARE @scId integer\nSET @scId = 102\nSELECT DISTINCT AP.id, "
     "AP.subclientName, SC.subclientStatus, AP.clientId, AP.appTypeId, AP.instance, AP.backupSet FROM "
     "APP_Application AS AP, APP_Application AS SC WHERE AP.backupSet = (SELECT backupset FROM APP_Application "
     "WHERE id = @scId) AND (AP.id = SC.id) AND (AP.id <> @scId) AND (NOT EXISTS (SELECT * FROM APP_SubClientProp "
     "scp WHERE scp.componentNameId = SC.id AND scp.attrname IN ('DEFAULT', 'DELETED', 'UNINSTALLED')) OR AP.id = "
     "(SELECT componentNameId FROM APP_SubClientProp WHERE componentNameId = SC.id AND attrName IN ('DEFAULT', "
     "'DELETED', 'UNINSTALLED') AND APP_SubClientProp.modified = 0 AND APP_SubClientProp.attrVal = '0'))\n"
     "set nocount off\nSET NOCOUNT OFF",
     "103,sc3,0,3,33,7,11"},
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
    {"AppGetBackupHost",
     "SET NOCOUNT ON\nDECLARE @clientId integer\nDECLARE @appId integer\nSET @appId = 103\n"
     "IF EXISTS (SELECT * FROM APP_SubClientProp WHERE modified = 0 AND attrName = N'Proxy Host' AND "
     "componentnameId = @appId)\n SELECT r_clientId = id FROM APP_Client WHERE net_hostname = (SELECT attrVal FROM "
     "APP_SubClientProp WHERE modified = 0 AND attrName = N'Proxy Host' AND componentnameId = @appId)\n"
     "ELSE\n SELECT r_clientId = clientid FROM APP_Application WHERE id = @appId\nSET NOCOUNT OFF",
     "2"},
    {"AppVerifyRetTimesForSP",
     "SET NOCOUNT ON\nDECLARE @spId integer\nDECLARE @retTime integer\nSET @spId = 5\nSET @retTime = 99\n"
     "SELECT AP.id, CL.name AS ClientName, AT.name AS ATName, INST.name AS InstName, BSET.name AS BSetName, "
     "AP.subclientName AS SCName FROM APP_Application AP INNER JOIN APP_SubClientProp SCP ON AP.id = "
     "SCP.componentNameId INNER JOIN APP_Client CL ON AP.clientId = CL.id INNER JOIN APP_wLAType [AT] ON "
     "AP.appTypeId = [AT].type INNER JOIN APP_InstanceName INST ON AP.instance = INST.id INNER JOIN "
     "APP_BackupSetName BSET ON AP.backupSet = BSET.id WHERE AP.dataArchGrpID = @spId AND SCP.attrName = "
     "'Mailbox Archival Time' AND SCP.modified = 0 AND SCP.attrVal > @retTime\nSET NOCOUNT OFF",
     "101,alpha,Files,default,bsA,sc1"},
    {"active certificates of a client",
     "SELECT COUNT(*) FROM APP_ClientCerts WHERE status!=1 AND status!=10 AND clientId=2", "1"},
    {"active certificates of an authority",
     "SELECT COUNT(*) FROM APP_ClientCerts WHERE status!=1 AND status!=10 AND authority=1", "1"},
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
     "1700092800"},  // local midnight two days after the local date (the tests run in UTC)
    // February 2024 begins on a Thursday and ends on Thursday the 29th.
    {"AppGetStartDay", "SET NOCOUNT ON \nSELECT dbo.GetUnixTime(dbo.GetStartDay(2024, 2, 0)) \n\tSET NOCOUNT OFF",
     "1706745600"},
    {"AppGetEndDay", "SET NOCOUNT ON \nSELECT dbo.GetUnixTime(dbo.GetEndDay(2024, 2, 0)) \n\tSET NOCOUNT OFF",
     "1709164800"},
    {"AppGetLastWeekDay",
     "SET NOCOUNT ON \nSELECT dbo.GetUnixTime(dbo.GetLastWeekday(2024, 2, 0)) \n\tSET NOCOUNT OFF", "1709164800"},
    {"AppGetLastWeekend",
     "SET NOCOUNT ON \nSELECT dbo.GetUnixTime(dbo.GetLastWeekend(2024, 2, 0)) \n\tSET NOCOUNT OFF", "1708819200"},
    {"AppGetLastWeekDayOfMonth",
     "SET NOCOUNT ON \nSELECT dbo.GetUnixTime(dbo.GetLastWeekDayOfMonth(2, 2024, 2, 0)) \n\tSET NOCOUNT OFF",
     "1708905600"},
    {"AppGetNthWeekDay",
     "SET NOCOUNT ON \nSELECT dbo.GetUnixTime(dbo.GetNthweekDay(3, 2024, 2, 0)) \n\tSET NOCOUNT OFF", "1707091200"},
    {"AppGetNthWeekendDay",
     "SET NOCOUNT ON \nSELECT dbo.GetUnixTime(dbo.GetNthweekendDay(2, 2024, 2, 0)) \n\tSET NOCOUNT OFF",
     "1707004800"},
    {"AppGetDay", "SET NOCOUNT ON \nSELECT dbo.GetUnixTime(dbo.GetDay(0, 1, 2, 2024, 2, 0)) \n\tSET NOCOUNT OFF",
     "1707523200"},
};

// Two cases show how the fixture's extra rows work. For storage policy 5, instance 1 is found;
// instance 7 has '6' in one property and a nonzero modified in the other, and instance 8 has the
// right value but no application uses it. For the siblings of subclient 102, backup set 11 holds
// 102 and 103: the first is the one asked about, and the second stays because its DELETED property
// is '0'.
TEST_F(TsqlCorpus, LibraryBatchesGiveTheExpectedRows) {
    // These batches read and do not write, so they can follow one another without a transaction
    // around each. EXPECT_EQ notes a difference and goes on, so one wrong answer does not hide the
    // cases after it.
    for (const auto& c : kCorpus) EXPECT_EQ(sortedRows(c.rows), sortedRows(run(c.batch))) << c.name;
}

// A cursor binding's own batch, formatted by its setValues as the library
// formats it.
template <class Binding, class... A>
std::string cursorText(A... args) {
    // The binding is built without a connection, since it is used here to format text and not to
    // run it; run() executes the result on the fixture's database. Call nothing on it that would
    // need a connection. The arguments arrive by value, so a string literal is passed on as a
    // pointer to its characters.
    Binding b(nullptr);
    // Must come before getQuery, because the values are what fills the placeholders of the batch.
    // Their number, order and types are those of the given binding's own setValues, and a mismatch
    // shows when the test is compiled.
    b.setValues(args...);
    // Returned as a std::string, so the text outlives the binding, which is destroyed when this
    // function ends.
    return b.getQuery();
}

TEST_F(TsqlCorpus, CursorBindingBatchesGiveTheExpectedRows) {
    // The expected rows also test how names compare. "INST7  " must find the stored 'inst7', so
    // neither case nor trailing blanks count there. For AppFetchBS the last argument is 1 and
    // "bsb" must not find the stored 'BSB', so the answer is empty. "DEFAULT" finds the subclient
    // stored as 'default', with its id, its two policies 5 and 15 and its status 8.
    const struct {
        const char* name;
        // Holds its own text, unlike the batch of CorpusCase: the batch is formatted while the
        // array is being built, and a pointer into it would be left dangling.
        std::string batch;
        const char* rows;
    } cases[] = {
        {"AppPlatTypeClientList", cursorText<AppPlatTypeClientList>(3), "1,hub;2,alpha"},
        {"AppFetchInst by a blank-padded name", cursorText<AppFetchInst>(3, 33, 0, "INST7  "), "7"},
        {"AppFetchBS case-sensitive name", cursorText<AppFetchBS>(3, 33, 7, 0, "bsb", 1), ""},
        {"AppFetchSC default subclient", cursorText<AppFetchSC>(2, 33, 1, 10, 0, "DEFAULT"), "100,100,5,15,8"},
        {"AppVerifyAppIdArgs", cursorText<AppVerifyAppIdArgs>(2, 3, 33), "2,3,33"},
    };
    // The batches of the bindings come without a guaranteed row order, so both sides are sorted as
    // for the fixed texts. An empty expectation passes when the batch ran and found nothing; an
    // error would give a text that starts with "ERR".
    for (const auto& c : cases) EXPECT_EQ(sortedRows(c.rows), sortedRows(run(c.batch))) << c.name;
}

// Conditions the library hands to the table layer, with their printf
// placeholders filled, read as the table layer composes them. Client 2 is
// stored as name 'alpha', host 'alpha.example', central host 'hub.example',
// password 'pw2', description 'first', results '/jr', ports 8400/8401, skew
// 0, status 0, release 16, space flags 0, display name 'Alpha'.
struct ConditionCase {
    const char* name;
    // A single column, since select() reads the first one and no more. Here it is the key that
    // tells which row the condition found.
    const char* column;
    const char* table;
    // The text after WHERE, without the keyword, still in T-SQL. It goes through
    // tsql::translateFragment, so it must be a condition and not a whole statement.
    const char* condition;
    // The keys that the condition must find, or "" when it must find none. In the client cases an
    // empty answer means that the stored row already equals the new values.
    const char* rows;
};

// The client conditions ask whether client 2 differs from a set of new values. A host given as
// 'ALPHA.EXAMPLE' is no difference, because the column ignores case, but the name and the display
// name are compared under a case-sensitive collation, so 'Alpha' against the stored 'alpha'
// selects the row. In the last case STR(2) is padded on the left with blanks and LTRIM leaves '2';
// client 3 has that value with modified 0, while client 1 has it with modified 9 and is left out.
const ConditionCase kConditions[] = {
    {"client unchanged (release 14 or more, status -1)", "id", "APP_Client",
     "id = 2 AND ( \t\t\t( name COLLATE SQL_Latin1_General_CP1_CS_AS <> N'alpha' COLLATE "
     "SQL_Latin1_General_CP1_CS_AS ) OR simOperatingSystemId <> 2 OR net_hostname <> N'ALPHA.EXAMPLE'  \t\t\tOR "
     "hbHostname <> N'hub.example' OR client_Password <> N'pw2' OR clientDescription <> N'first' \t\t\tOR "
     "jobResultDir <> N'/jr' OR krdPort <> 8400 OR evtmgrPort <> 8401 \t\t\tOR "
     "dbo.APPIsClientSkewTimeUpdatable(clientSkewTime, 0) = 1 \t\t) ",
     ""},
    {"client name changed in case only", "id", "APP_Client",
     "id = 2 AND ( \t\t\t( name COLLATE SQL_Latin1_General_CP1_CS_AS <> N'Alpha' COLLATE "
     "SQL_Latin1_General_CP1_CS_AS ) OR simOperatingSystemId <> 2 OR net_hostname <> N'alpha.example'  \t\t\tOR "
     "hbHostname <> N'hub.example' OR client_Password <> N'pw2' OR clientDescription <> N'first' \t\t\tOR "
     "jobResultDir <> N'/jr' OR krdPort <> 8400 OR evtmgrPort <> 8401 \t\t\tOR "
     "dbo.APPIsClientSkewTimeUpdatable(clientSkewTime, 0) = 1 \t\t) ",
     "2"},
    {"client display name changed in case only", "id", "APP_Client",
     "id = 2 AND ( \t\t\t( name COLLATE SQL_Latin1_General_CP1_CS_AS <> N'alpha' COLLATE "
     "SQL_Latin1_General_CP1_CS_AS ) OR simOperatingSystemId <> 2 OR net_hostname <> N'alpha.example'  \t\t\tOR "
     "hbHostname <> N'hub.example' OR client_Password <> N'pw2' OR clientDescription <> N'first' \t\t\tOR "
     "jobResultDir <> N'/jr' OR krdPort <> 8400 OR evtmgrPort <> 8401 \t\t\tOR "
     "dbo.APPIsClientSkewTimeUpdatable(clientSkewTime, 0) = 1 \t\t\tOR status <> 0 OR releaseId <> 16 OR "
     "spaceCheckFlags <> 0 OR displayName COLLATE SQL_Latin1_General_CP1_CS_AS <> N'alpha' COLLATE "
     "SQL_Latin1_General_CP1_CS_AS \t\t) ",
     "2"},
    {"client skew changed (release 0)", "id", "APP_Client",
     " id = 2 AND ( \t\t\t( name COLLATE SQL_Latin1_General_CP1_CS_AS <> N'alpha' COLLATE "
     "SQL_Latin1_General_CP1_CS_AS ) OR net_hostname <> N'alpha.example' OR hbHostname <> N'hub.example' \t\t\tOR "
     "client_Password <> N'pw2' OR clientDescription <> N'first' OR jobResultDir <> N'/jr' \t\t\tOR krdPort <> "
     "8400 OR evtmgrPort <> 8401 \t\t\tOR dbo.APPIsClientSkewTimeUpdatable(clientSkewTime, 30) = 1 \t\t) ",
     "2"},
    {"client unchanged (release 13 or less, with status)", "id", "APP_Client",
     "id = 2 AND ( \t\t\t( name COLLATE SQL_Latin1_General_CP1_CS_AS <> N'alpha' COLLATE "
     "SQL_Latin1_General_CP1_CS_AS ) OR net_hostname <> N'alpha.example' OR hbHostname <> N'hub.example' \t\t\tOR "
     "client_Password <> N'pw2' OR clientDescription <> N'first' OR jobResultDir <> N'/jr' \t\t\tOR krdPort <> "
     "8400 OR evtmgrPort <> 8401 \t\t\tOR dbo.APPIsClientSkewTimeUpdatable(clientSkewTime, 0) = 1 \t\t\tOR status "
     "<> 0 \t\t\tOR releaseId <> 16 OR spaceCheckFlags <> 0 OR displayName COLLATE SQL_Latin1_General_CP1_CS_AS <> "
     "N'Alpha' COLLATE SQL_Latin1_General_CP1_CS_AS \t\t) ",
     ""},
    {"virtual clients of a physical client", "componentNameId", "APP_ClientProp",
     "attrName = N'Active Physical Node' and attrVal = LTRIM(STR(2)) and modified = 0", "3"},
};

TEST_F(TsqlCorpus, LibraryConditionsSelectTheExpectedRows) {
    // A condition that cannot be translated, prepared or stepped gives a text starting with "ERR",
    // which no expectation here does, so each of these failures shows up as a difference with its
    // message.
    for (const auto& c : kConditions)
        EXPECT_EQ(sortedRows(c.rows), sortedRows(select(c.column, c.table, c.condition))) << c.name;
}

// Statements where the layer once answered otherwise than the server, each
// with the server's answer or its error. Every case runs in a transaction
// rolled back after it, so each reads the fixture as set up.
TEST_F(TsqlCorpus, AnswersAsTheServerDoes) {
    // In the self-join that works, the target is the reference without an alias. Subclient 103
    // takes the status of its sibling in backup set 11, which is 102 with status 4, so 103 changes
    // from 0 to 4 and the other three rows keep theirs. If the layer joined the target once more
    // to the whole clause, other rows could be changed too, and for that reason the batch lists
    // the complete table afterwards.
    const struct {
        const char* name;
        // Often two statements with nothing between them: a change and then a SELECT that shows
        // its effect. The layer has to find where the first ends without a semicolon.
        const char* batch;
        // Compared as it stands, without sorting, so a batch here that returns several rows orders
        // them. Examples: ']%' finds all 3 clients once ']' is put before their names, while
        // '[]]%' finds 0 because its empty class matches nothing; STR of 2.25 in a width of 6 with
        // 2 decimals gives two leading blanks, "  2.25", and STR of 1e300 in a width of 5 gives
        // five asterisks. Where testdb::onServer() chooses between two texts, the engines differ
        // and each is held to its own.
        const char* rows;
    } cases[] = {
        // The target named once in FROM, under an alias and after another
        // table: that reference is the target.
        {"UPDATE target named once under an alias",
         "UPDATE APP_Client SET status = 5 FROM APP_Platform AS p JOIN APP_Client AS c ON c.id = p.clientId "
         "WHERE p.platformType = 3 SELECT id, status FROM APP_Client ORDER BY id",
         "1,5;2,5;3,1"},
        {"DELETE target named once under an alias",
         "DELETE APP_ClientCerts FROM APP_Client AS cl JOIN APP_ClientCerts AS cc ON cc.clientId = cl.id "
         "WHERE cl.name = 'beta' SELECT certId FROM APP_ClientCerts ORDER BY certId",
         "1;2;3"},
        // A self-join: the one reference without an alias is the target;
        // every reference aliased, or two without one, the server refuses.
        {"self-join, target without an alias",
         "UPDATE APP_Application SET subclientStatus = b.subclientStatus FROM APP_Application JOIN APP_Application "
         "AS b ON b.backupSet = APP_Application.backupSet AND b.id <> APP_Application.id WHERE APP_Application.id = "
         "103 SELECT id, subclientStatus FROM APP_Application ORDER BY id",
         "100,8;101,0;102,4;103,4"},
        {"self-join, every reference aliased",
         "UPDATE APP_Application SET subclientStatus = 0 FROM APP_Application AS a JOIN APP_Application AS b ON "
         "b.backupSet = a.backupSet",
         "ERR1: The table 'APP_Application' is ambiguous."},
        {"self-join, two references without an alias",
         "DELETE APP_Application FROM APP_Application JOIN APP_Application ON APP_Application.id = 100",
         "ERR1: The objects \"APP_Application\" and \"APP_Application\" in the FROM clause have the same exposed "
         "names. Use correlation names to distinguish them."},
        // A class ends at the first ']': "[]" is an empty class, which no
        // character matches; a ']' outside a class is itself.
        {"LIKE with '[]'",
         "SELECT (SELECT COUNT(*) FROM APP_Client WHERE ']' + name LIKE '[]]%'), (SELECT COUNT(*) FROM APP_Client "
         "WHERE ']' + name LIKE ']%'), CASE WHEN ']bc' LIKE '[]]bc' THEN 1 ELSE 0 END, CASE WHEN 'bc' LIKE '[]]bc' "
         "THEN 1 ELSE 0 END, CASE WHEN ']]bc' LIKE '[]]bc' THEN 1 ELSE 0 END, CASE WHEN '[]bc' LIKE '[[]]bc' THEN 1 "
         "ELSE 0 END",
         "0,3,0,0,0,1"},
        // text and ntext convert to no number: refused as a start or length;
        // a character one is converted.
        {"SUBSTRING start of type text", "SELECT SUBSTRING(name, CAST('1' AS text), 2) FROM APP_Client",
         "ERR1: Argument data type text is invalid for argument 2 of substring function."},
        {"SUBSTRING length of type ntext", "SELECT SUBSTRING(name, 1, CAST('2' AS ntext)) FROM APP_Client",
         "ERR1: Argument data type ntext is invalid for argument 3 of substring function."},
        {"SUBSTRING start and length of a character type",
         "SELECT SUBSTRING(name, '2', CAST(2 AS varchar(5))) FROM APP_Client WHERE id = 2", "lp"},
        // A whole part longer than the length: the length's asterisks, also
        // for a value too large to be scaled by its decimals.
        {"STR of a whole part that does not fit",
         "SELECT STR(1e300, 5, 16), STR(1e308, 3, 1), STR(id + 123456.5, 4, 2), STR(id + 0.25, 6, 2) FROM "
         "APP_Client WHERE id = 2",
         "*****,***,****,  2.25"},
        // A date has no time part; beside a datetime it is that day's midnight.
        {"CAST and CONVERT of a datetime to date",
         "SELECT CAST(startDate AS date), CONVERT(date, endDate) FROM APP_CustomCalendarMonths WHERE calendarId = 2 "
         "ORDER BY 1",
         "2024-01-01,2024-01-27;2024-01-28,2024-02-24"},
        {"date compared with datetime columns",
         "DECLARE @d date = '2024-02-24 18:00' SELECT (SELECT COUNT(*) FROM APP_CustomCalendarMonths WHERE "
         "startDate = CAST(CAST('2024-01-28 10:00' AS datetime) AS date)), (SELECT COUNT(*) FROM "
         "APP_CustomCalendarMonths WHERE @d BETWEEN startDate AND endDate), @d",
         // The server compares a date and time column's stored text by its
         // bytes: a date, in another form than the stored one, finds nothing.
         testdb::onServer() ? "0,1,2024-02-24" : "1,1,2024-02-24"},
    };
    for (const auto& c : cases) {
        // Opened on the engine itself and not through the layer, so it encloses whatever the batch
        // does. Without it the first case would leave clients 1 and 2 with status 5 for the cases
        // that follow.
        db.exec("BEGIN");
        // Kept before the rollback. The result code stays in the text here, so an expected error
        // begins with "ERR1: " and also pins down the code with which the layer refuses the
        // statement.
        const std::string got = run(c.batch);
        // Comes before the comparison and before the end of the session, so the rows are back as
        // SetUp left them whether or not the case passes.
        db.exec("ROLLBACK");
        // Ends what the layer holds for this connection, so that session state from one case does
        // not reach the next. The rollback above deals with the engine's data; this deals with the
        // layer's side.
        tsql::endSession(db.get());
        // The expected text is taken literally, without sortedRows. Several SELECTs in one batch
        // give their rows in the order of the statements, and that order is part of what is
        // tested.
        EXPECT_EQ(c.rows, got) << c.name;
    }
}

// Expressions, functions, conversions, LIKE, literals, INSERT arity and
// joins where the layer once answered otherwise than the server, on either
// engine: each with the server's answer or its error. Every case runs in a
// transaction rolled back after it, so each reads the fixture as set up.
TEST_F(TsqlCorpus, ValuesAndJoinsAnswerAsTheServerDoes) {
    // Four overlapping columns of numbers, each with a NULL: what an outer
    // join leaves unmatched shows.
    const std::string t14 = "CREATE TABLE t1 (a int) INSERT t1 VALUES (1), (2), (3), (4), (NULL) "
                            "CREATE TABLE t2 (a int) INSERT t2 VALUES (2), (3), (4), (5), (NULL) "
                            "CREATE TABLE t3 (a int) INSERT t3 VALUES (3), (4), (5), (6), (NULL) "
                            "CREATE TABLE t4 (a int) INSERT t4 VALUES (4), (5), (6), (7), (NULL) ";
    // The join cases can be traced with t14, whose tables hold 1-4, 2-5, 3-6 and 4-7, each with a
    // NULL. In the UPDATE inside a group, t2 joined to t3 leaves 3, 4 and 5. The RIGHT JOIN finds
    // rows of t1 for 3 and 4 and none for 5, so two rows are set to 0, and t1 reads -1 (its NULL),
    // 0, 0, 1, 2. Counting the unmatched 5 as a row of the target would make @@ROWCOUNT 3.
    const struct {
        const char* name;
        // A std::string, since some cases put t14 in front of their own text. That text ends in a
        // blank so that the next statement can follow it directly.
        std::string batch;
        // Values traced by hand: 0x0101 written into an int column is 257, and 0x80000001 in
        // arithmetic is -2147483647, so 2147483647 divided by it is -1. A datetime counts in
        // three-hundredths of a second: 998 milliseconds become .997, 4 become .003, and 999 round
        // up into the next second, which carries the last moment of 2017 into 2018. Errors are
        // given as "ERR: " and the message, in the form the loop below reduces them to.
        const char* rows;
    } cases[] = {
        // Texts the collation calls equal are joined whatever their length
        // (the embedded engine's Bloom filter hashed their bytes).
        {"join of a table variable on names with a trailing blank",
         "DECLARE @names TABLE (n nvarchar(50)) INSERT @names VALUES ('alpha '), ('BETA') "
         "SELECT c.id FROM APP_Client c JOIN @names x ON c.name = x.n ORDER BY c.id",
         testdb::onServer() ? "3" : "2;3"},
        {"delete through a join with a temporary table of names",
         "CREATE TABLE #want (n nvarchar(50)) INSERT #want VALUES ('beta  '), ('alpha ') "
         "DELETE c FROM APP_ClientCerts c JOIN APP_Client cl ON cl.id = c.clientId JOIN #want w ON w.n = cl.name "
         "SELECT COUNT(*) FROM APP_ClientCerts",
         testdb::onServer() ? "4" : "0"},
        // A date written in each of the server's styles; a number that is
        // no style is refused.
        {"CONVERT of a date in its styles",
         "DECLARE @d date = '2017-08-25' SELECT CONVERT(varchar(30), CAST('2017-08-25' AS date), 102), "
         "CONVERT(varchar(30), @d, 101), CONVERT(varchar(30), @d, 103), CONVERT(varchar(30), @d, 104), "
         "CONVERT(varchar(30), @d, 110), CONVERT(varchar(30), @d, 111), CONVERT(varchar(30), @d, 112), "
         "CONVERT(varchar(30), @d, 2), CONVERT(varchar(30), @d, 1), CONVERT(varchar(30), @d, 106), "
         "CONVERT(varchar(30), @d, 107), CONVERT(varchar(30), @d, 23), CONVERT(varchar(30), @d, 120)",
         "2017.08.25,08/25/2017,25/08/2017,25.08.2017,08-25-2017,2017/08/25,20170825,17.08.25,08/25/17,"
         "25 Aug 2017,Aug 25, 2017,2017-08-25,2017-08-25"},
        {"CONVERT of a date in the styles with a time of day",
         "DECLARE @d date = '2017-08-05' SELECT CONVERT(varchar(30), @d, 100), CONVERT(varchar(30), @d, 109), "
         "CONVERT(varchar(30), @d, 0), CONVERT(varchar(30), @d, 113), CONVERT(varchar(30), @d, 121), "
         "CONVERT(varchar(30), @d, 126)",
         "Aug  5 2017,Aug  5 2017,Aug  5 2017,05 Aug 2017,2017-08-05,2017-08-05"},
        {"CONVERT of a date in a style that is none",
         "SELECT CONVERT(varchar(30), CAST('2017-08-25' AS date), 12345)",
         "ERR: 12345 is not a valid style number when converting from date to a character string."},
        {"CONVERT of a NULL date in a style", "SELECT CONVERT(varchar(30), CAST(NULL AS date), 102)", "NULL"},
        // Values fewer than the columns, with no column list.
        {"INSERT VALUES with fewer values than columns",
         "CREATE TABLE #t3 (a int, b int, c int) INSERT INTO #t3 VALUES (5)",
         "ERR: Column name or number of supplied values does not match table definition."},
        {"INSERT SELECT with fewer values than columns",
         "CREATE TABLE #t3 (a int, b int, c int) INSERT INTO #t3 SELECT id, status FROM APP_Client",
         "ERR: Column name or number of supplied values does not match table definition."},
        {"INSERT EXEC with fewer values than columns",
         "CREATE TABLE #t3 (a int, b int, c int) INSERT INTO #t3 EXEC two_values",
         "ERR: Column name or number of supplied values does not match table definition."},
        {"INSERT VALUES with as many values as columns",
         "CREATE TABLE #t3 (a int, b int, c int) INSERT INTO #t3 VALUES (5, 6, 7) SELECT a, b, c FROM #t3",
         "5,6,7"},
        // A variable's trailing blanks do not count, inside an expression too.
        {"trailing blanks of a variable inside an expression",
         "DECLARE @c nchar(30) = N'ab' DECLARE @v varchar(10) = 'ab  ' DECLARE @k nchar(10) = N'bsb' "
         "SELECT (SELECT COUNT(*) WHERE (@c) = N'ab'), (SELECT COUNT(*) WHERE upper(@v) = 'AB'), "
         "(SELECT COUNT(*) FROM APP_BackupSetName WHERE name = upper(@k)), "
         "(SELECT COUNT(*) WHERE @c + '' = N'ab'), (SELECT COUNT(*) WHERE rtrim(N'x ') + N'  ' = N'x')",
         "1,1,1,1,1"},
        // A class whose range runs downwards holds no character.
        {"LIKE with a descending class range",
         "SELECT CASE WHEN 'abc' LIKE '[c-a]bc' THEN 1 ELSE 0 END, CASE WHEN 'cbc' LIKE '[c-a]bc' THEN 1 ELSE 0 END, "
         "CASE WHEN 'bbc' LIKE '[a-c]bc' THEN 1 ELSE 0 END, (SELECT COUNT(*) FROM APP_Client WHERE name LIKE '[z-a]%')",
         "0,0,1,0"},
        // A 0x literal is binary: its bytes, not a number.
        {"binary literal held by a varbinary variable",
         "DECLARE @b varbinary(10) = 0x616263 SELECT DATALENGTH(@b), CAST(@b AS varchar(10)), "
         "substring(CAST(NULL AS varbinary), 2, 1), CAST(substring(@b, 2, 1) AS varchar(1))",
         "3,abc,NULL,b"},
        // A binary value assigned to a column converts to the column's
        // type: bytes as a whole number (the last ones it holds, the first
        // of them highest) or as characters; a binary column keeps them.
        {"binary values written into whole-number and character columns",
         "CREATE TABLE #b (i int, v varchar(10), b varbinary(4)) INSERT INTO #b VALUES (0x10, 0x616263, 0x0102) "
         "INSERT INTO #b (i) VALUES (0x00000100) INSERT INTO #b (v, i) SELECT 0x7A79, 0x12 "
         "INSERT INTO #b (i) VALUES (0x0000000000000200) UPDATE #b SET i = 0x11, b = 0x0A0B0C WHERE i = 16 "
         "DECLARE @x varbinary(4) = 0x0000002A UPDATE #b SET i = @x WHERE i = 18 "
         "SELECT i, v, DATALENGTH(b), CASE WHEN CAST(b AS varbinary(4)) = 0x0A0B0C THEN 1 ELSE 0 END FROM #b ORDER BY i",
         "17,abc,3,1;42,zy,NULL,0;256,NULL,NULL,0;512,NULL,NULL,0"},
        // Without a column list the values go to the columns in order,
        // the identity column (wherever it stands) left out.
        {"binary values in an INSERT without a column list, past an identity column",
         "CREATE TABLE #f (id int IDENTITY, v varchar(5), i int) INSERT INTO #f VALUES (0x6869, 0x10) "
         "CREATE TABLE #m (i int, id int IDENTITY(5, 1), v varchar(5)) INSERT INTO #m VALUES (0x0101, 0x6F6B) "
         "INSERT INTO #m SELECT 0x11, 0x78 "
         "SELECT id, v, i FROM #f UNION ALL SELECT id, v, i FROM #m ORDER BY id",
         "1,hi,16;5,ok,257;6,x,17"},
        {"binary values written into a table variable and through UPDATE ... FROM",
         "DECLARE @t TABLE (s smallint, n int) INSERT INTO @t VALUES (0x0102, 1), (0x00FF, 2) "
         "UPDATE APP_Client SET status = 0x05 FROM APP_Client c JOIN APP_Platform p ON p.clientId = c.id "
         "WHERE p.platformType = 4 SELECT s, n, (SELECT status FROM APP_Client WHERE id = 3) FROM @t ORDER BY n",
         "258,1,5;255,2,5"},
        {"binary value written by MERGE's UPDATE",
         "CREATE TABLE #g (id int, i int) INSERT INTO #g VALUES (1, 0), (2, 0) MERGE #g AS t USING (SELECT id FROM "
         "APP_Client) AS s ON t.id = s.id WHEN MATCHED AND s.id = 2 THEN UPDATE SET i = 0x0101 WHEN NOT MATCHED THEN "
         "INSERT (id, i) VALUES (s.id, 5); SELECT id, i FROM #g ORDER BY id",
         "1,0;2,257;3,5"},
        {"binary values written by MERGE's INSERT, alone and beside an UPDATE",
         "CREATE TABLE #g (id int, i int, v varchar(5)) MERGE #g AS t USING (SELECT id FROM APP_Client WHERE id < 3) "
         "AS s ON t.id = s.id WHEN NOT MATCHED THEN INSERT (v, id, i) VALUES (0x6869, s.id, 0x0110); "
         "MERGE #g AS t USING (SELECT id FROM APP_Client) AS s ON t.id = s.id WHEN MATCHED AND s.id = 1 THEN "
         "UPDATE SET v = 0x6F6B WHEN NOT MATCHED THEN INSERT VALUES (s.id, 0x11, 0x78); "
         "SELECT id, i, v FROM #g ORDER BY id",
         "1,272,ok;2,272,hi;3,17,x"},
        {"binary values written by every member of an INSERT's UNION",
         "CREATE TABLE #u (i int, v varchar(5)) INSERT INTO #u (v, i) SELECT 0x61, 0x10 UNION ALL SELECT 0x62, 0x11 "
         "UNION ALL SELECT 'c', 0x0100 INSERT INTO #u SELECT 0x12, 0x64 UNION SELECT 0x13, 0x65 "
         "SELECT i, v FROM #u ORDER BY i",
         "16,a;17,b;18,d;19,e;256,c"},
        {"binary value of a scalar subquery written into a column",
         "CREATE TABLE #q (i int, v varchar(5)) INSERT INTO #q VALUES (1, 'x') "
         "UPDATE #q SET i = (SELECT 0x10), v = (SELECT 0x6869) INSERT INTO #q (i) VALUES ((SELECT 0x0101)) "
         "INSERT INTO #q (i) SELECT (SELECT 0x0102) SELECT i, v FROM #q ORDER BY i",
         "16,hi;257,NULL;258,NULL"},
        // A float as text: six significant digits at most (CAST's style 0),
        // eight or sixteen in scientific notation (styles 1 and 2).
        {"float converted to text in its styles",
         "DECLARE @f float = 11234561231231.234 SELECT CONVERT(varchar(30), @f), CONVERT(varchar(30), @f, 1), "
         "CONVERT(varchar(30), @f, 2), CAST(CAST(123.456 AS float) AS varchar(20)), CONVERT(varchar(20), "
         "CAST(0.00001 AS float)), CAST(CAST(-1234567 AS float) AS nvarchar(20)), CONVERT(varchar(20), CAST(0 AS "
         "float), 1), CAST(1.5e0 AS varchar(10)), CONVERT(varchar(20), CAST(id AS float) / 3) FROM APP_Client "
         "WHERE id = 2",
         "1.12346e+013,1.1234561e+013,1.123456123123123e+013,123.456,1e-005,-1.23457e+006,0.0000000e+000,1.5,"
         "0.666667"},
        {"float converted to text in a style that is none", "SELECT CONVERT(varchar(30), CAST(1 AS float), 5)",
         "ERR: 5 is not a valid style number when converting from float to a character string."},
        {"float converted to text in style 3 refused by name", "SELECT CONVERT(varchar(30), CAST(1 AS float), 3)",
         "ERR: CONVERT of a float to a character string with style 3 is not supported."},
        {"STUFF",
         "SELECT STUFF('abcdef', 2, 3, 'xy'), STUFF('abc', 4, 1, 'x'), STUFF('abc', 0, 1, 'x'), STUFF('abc', 1, -1, "
         "'x'), STUFF('abc', 2, 10, NULL), STUFF(N'ab  ', 4, 1, N'z'), STUFF(name, 1, 1, 'A'), STUFF(NULL, 1, 1, 'x'), "
         "DATALENGTH(STUFF('abc', 1, 1, 'z')) FROM APP_Client WHERE id = 2",
         "axyef,NULL,NULL,NULL,a,ab z,Alpha,NULL,3"},
        {"smallmoney variable in a function", "SELECT dbo.PlusSmallMoney(id) FROM APP_Client ORDER BY id",
         "2.25;3.25;4.25"},
        // The server pads the shorter text with blanks before it compares:
        // a text with trailing blanks finds the rows stored with or without
        // them. On the server engine a compared value goes without its
        // blanks and a literal beside a column keeps them: a row stored with
        // them is found by such a literal alone, which finds no other
        // (listed among the differences: the server's meaning would take
        // rtrim of the column, which no index serves).
        {"trailing blanks compared with a column",
         "CREATE TABLE #v (v varchar(5)) INSERT #v VALUES ('a'), ('A'), ('a '), ('b') DECLARE @p varchar(5) = 'a ' "
         "SELECT (SELECT COUNT(*) FROM #v WHERE v = 'a '), (SELECT COUNT(*) FROM #v WHERE v = @p), "
         "(SELECT COUNT(*) FROM #v WHERE v = 'a'), (SELECT COUNT(*) FROM #v WHERE 'a ' = v)",
         testdb::onServer() ? "1,2,2,1" : "3,3,3,3"},
        // Bytes in arithmetic are a number: up to four an int (its first
        // bit the sign), a binary value's as CAST to int reads them.
        {"binary values in arithmetic",
         "DECLARE @b varbinary(4) = 0x0000000C SELECT 2147483647 / 0x80000001, 12345 / CAST(12 AS varbinary(4)), "
         "CAST(123456 AS varbinary(4)) / 1234, 0xFFFFFFFF + 1, 0x00000001FFFFFFFF - 1, id * @b, "
         "CAST(5 AS binary(4)) % 3 FROM APP_Client WHERE id = 2",
         "-1,1028,100,0,8589934590,24,2"},
        {"binary literal beside a number is that number",
         "SELECT id FROM APP_BackupSetName WHERE (status & 0x80) = 0x80 AND id + 0x01 = 13", "12"},
        // A text that is no number is named by its type: varchar for a
        // literal without N or a varchar variable, nvarchar for N'...' and
        // an nvarchar variable (and for a value whose type is not known).
        {"CAST of a varchar literal", "SELECT CAST('x' AS int)",
         "ERR: Conversion failed when converting the varchar value 'x' to data type int."},
        {"CONVERT of a varchar literal", "SELECT CONVERT(smallint, 'y')",
         "ERR: Conversion failed when converting the varchar value 'y' to data type smallint."},
        {"CAST of a varchar variable in a statement over rows",
         "DECLARE @v varchar(10) = 'q' SELECT id FROM APP_Client WHERE id = CAST(@v AS int)",
         "ERR: Conversion failed when converting the varchar value 'q' to data type int."},
        {"CAST of an nvarchar literal", "SELECT CAST(N'x' AS int)",
         "ERR: Conversion failed when converting the nvarchar value 'x' to data type int."},
        {"CAST of an nvarchar variable", "DECLARE @n nvarchar(10) = N'z' SELECT CAST(@n AS bigint)",
         "ERR: Conversion failed when converting the nvarchar value 'z' to data type bigint."},
        {"varchar variable assigned to an int variable", "DECLARE @x varchar(5) = 'x' DECLARE @i int SET @i = @x",
         "ERR: Conversion failed when converting the varchar value 'x' to data type int."},
        {"varchar literal declaring an int variable", "DECLARE @i int = 'y'",
         "ERR: Conversion failed when converting the varchar value 'y' to data type int."},
        {"nvarchar variable assigned to an int variable", "DECLARE @n nvarchar(5) = N'z' DECLARE @i int SET @i = @n",
         "ERR: Conversion failed when converting the nvarchar value 'z' to data type int."},
        {"nvarchar literal declaring a smallint variable", "DECLARE @i smallint = N'w'",
         "ERR: Conversion failed when converting the nvarchar value 'w' to data type smallint."},
        {"varchar values assigned to whole-number variables that convert",
         "DECLARE @x char(3) = '12' DECLARE @i int = @x DECLARE @b bigint = '7' SET @i = @i + @b SELECT @i", "19"},
        {"varchar values that convert, and TRY_CAST of one that does not",
         "DECLARE @v varchar(10) = '41' SELECT TRY_CAST('x' AS int), CAST('7' AS int) + 1, CAST(@v AS int) + id, "
         "TRY_CONVERT(int, 'x'), CONVERT(bit, '1') FROM APP_Client WHERE id = 1",
         "NULL,8,42,NULL,1"},
        // The length of LEFT is an int.
        {"LEFT with a length beyond an int",
         "SELECT LEFT('AbdefGhi', 2147483650)",
         "ERR: Arithmetic overflow error converting expression to data type int."},
        // STR picks the decimals that fit, then rounds: a value that no
        // longer fits is the length's asterisks.
        // Dates and times built from their parts: each part an int, NULL
        // giving NULL; a part out of its range is the server's error.
        {"DATEFROMPARTS, DATETIMEFROMPARTS and TIMEFROMPARTS",
         "SELECT DATEFROMPARTS(2017, 8, 25), DATEFROMPARTS(2016, 2, 29), DATEFROMPARTS(1, 1, 1), "
         "DATETIMEFROMPARTS(2017, 8, 25, 13, 5, 9, 998), DATETIMEFROMPARTS(2017, 12, 31, 23, 59, 59, 999), "
         "TIMEFROMPARTS(13, 5, 9, 5, 1), TIMEFROMPARTS(23, 59, 59, 1234567, 7), TIMEFROMPARTS(8, 0, 0, 0, 0), "
         "DATEFROMPARTS(NULL, 1, 1), DATETIMEFROMPARTS(2017, 1, 1, 0, 0, NULL, 0), DATEFROMPARTS('2017', '8', 25)",
         "2017-08-25,2016-02-29,0001-01-01,2017-08-25 13:05:09.997,2018-01-01 00:00:00.000,13:05:09.5,"
         "23:59:59.1234567,08:00:00,NULL,NULL,2017-08-25"},
        {"DATEFROMPARTS over columns",
         "SELECT DATEFROMPARTS(year, month, 1), DATETIMEFROMPARTS(year, month, calendarId, 1, 2, 3, 4) FROM "
         "APP_CustomCalendarMonths ORDER BY month",
         "2024-01-01,2024-01-02 01:02:03.003;2024-02-01,2024-02-02 01:02:03.003"},
        {"DATEFROMPARTS of a day the month does not have", "SELECT DATEFROMPARTS(2017, 2, 29)",
         "ERR: Cannot construct data type date, some of the arguments have values which are not valid."},
        {"DATEFROMPARTS of month 13", "SELECT DATEFROMPARTS(2017, 13, 1)",
         "ERR: Cannot construct data type date, some of the arguments have values which are not valid."},
        {"DATETIMEFROMPARTS before 1753", "SELECT DATETIMEFROMPARTS(1752, 12, 31, 0, 0, 0, 0)",
         "ERR: Cannot construct data type datetime, some of the arguments have values which are not valid."},
        {"DATETIMEFROMPARTS of 1000 milliseconds", "SELECT DATETIMEFROMPARTS(2017, 1, 1, 0, 0, 0, 1000)",
         "ERR: Cannot construct data type datetime, some of the arguments have values which are not valid."},
        {"DATETIMEFROMPARTS of hour 24", "SELECT DATETIMEFROMPARTS(2017, 1, 1, 24, 0, 0, 0)",
         "ERR: Cannot construct data type datetime, some of the arguments have values which are not valid."},
        // A part at its next unit is refused, never carried into it.
        {"DATETIMEFROMPARTS of minute 60", "SELECT DATETIMEFROMPARTS(2017, 1, 1, 0, 60, 0, 0)",
         "ERR: Cannot construct data type datetime, some of the arguments have values which are not valid."},
        {"DATETIMEFROMPARTS of second 60", "SELECT DATETIMEFROMPARTS(2017, 1, 1, 0, 0, 60, 0)",
         "ERR: Cannot construct data type datetime, some of the arguments have values which are not valid."},
        {"TIMEFROMPARTS of hour 24", "SELECT TIMEFROMPARTS(24, 0, 0, 0, 0)",
         "ERR: Cannot construct data type time, some of the arguments have values which are not valid."},
        {"TIMEFROMPARTS of minute 60", "SELECT TIMEFROMPARTS(10, 60, 0, 0, 0)",
         "ERR: Cannot construct data type time, some of the arguments have values which are not valid."},
        {"TIMEFROMPARTS of second 60", "SELECT TIMEFROMPARTS(10, 0, 60, 0, 0)",
         "ERR: Cannot construct data type time, some of the arguments have values which are not valid."},
        {"TIMEFROMPARTS with a fraction beyond its precision", "SELECT TIMEFROMPARTS(10, 0, 0, 10, 1)",
         "ERR: Cannot construct data type time, some of the arguments have values which are not valid."},
        {"TIMEFROMPARTS with a precision that is no constant",
         "DECLARE @p int = 1 SELECT TIMEFROMPARTS(10, 0, 0, 1, @p)",
         "ERR: Scale argument is not valid. Valid expressions for data type time scale argument are integer "
         "constants and constant expressions."},
        {"TIMEFROMPARTS with a precision beyond 7", "SELECT TIMEFROMPARTS(10, 0, 0, 1, 8)",
         "ERR: Specified scale 8 is invalid."},
        {"DATETIME2FROMPARTS refused by name", "SELECT DATETIME2FROMPARTS(2017, 8, 25, 0, 0, 0, 0, 0)",
         "ERR: DATETIME2FROMPARTS is not supported; build the value with DATETIMEFROMPARTS, or CONVERT of its text."},
        {"DATEFROMPARTS with two arguments", "SELECT DATEFROMPARTS(2017, 8)",
         "ERR: The datefromparts function requires 3 argument(s)."},
        {"DATEFROMPARTS of a part that is no number", "SELECT DATEFROMPARTS(2017, N'x', 1)",
         "ERR: Conversion failed when converting the nvarchar value 'x' to data type int."},
        // Joins grouped in parentheses, on either side of another join.
        {"join group before a join",
         "SELECT c.id, p.platformType, o.id FROM (APP_Client c RIGHT JOIN APP_Platform p ON p.clientId = c.id) "
         "JOIN APP_Orvane o ON o.id = c.id",
         "2,3,2"},
        {"join group after a join, its tables named after it",
         "SELECT DISTINCT c.name, b.name FROM APP_Client AS c LEFT JOIN (APP_Application a JOIN APP_BackupSetName b "
         "ON b.id = a.backupSet) ON a.clientId = c.id WHERE c.id > 1 ORDER BY c.name",
         "alpha,bsA;beta,BSB"},
        {"join groups nested",
         "SELECT COUNT(*) FROM ((APP_Client c JOIN APP_Platform p ON p.clientId = c.id) JOIN APP_WLAName w ON "
         "w.clientId = c.id) JOIN APP_wLAType t ON t.type = w.appTypeId WHERE t.name = 'Files'",
         "2"},
        {"UPDATE through a join group",
         "UPDATE c SET status = 7 FROM APP_Client c JOIN (APP_Platform p JOIN APP_Orvane o ON o.id = p.clientId) ON "
         "p.clientId = c.id SELECT id, status FROM APP_Client ORDER BY id",
         "1,0;2,7;3,1"},
        // The target inside a join group is that reference, not the table
        // joined once more to the whole clause; an outer join's missing side
        // is no row of it.
        {"UPDATE of a table inside a join group",
         t14 + "UPDATE t1 SET a = 0 FROM (t1 RIGHT JOIN t2 ON t1.a = t2.a) JOIN t3 ON t2.a = t3.a "
               "SELECT @@ROWCOUNT SELECT ISNULL(a, -1) FROM t1 ORDER BY 1",
         "2;-1;0;0;1;2"},
        {"DELETE of a table inside a join group on an outer join's inner side",
         t14 + "DELETE t1 FROM t3 LEFT JOIN (t1 JOIN t2 ON t1.a = t2.a) ON t3.a = t2.a JOIN t4 ON t3.a = t4.a "
               "SELECT @@ROWCOUNT SELECT ISNULL(a, -1) FROM t1 ORDER BY 1",
         "1;-1;1;2;3"},
        {"UPDATE of an alias inside a join group after a comma",
         t14 + "UPDATE x SET a = 100 FROM t3 y, (t2 z LEFT JOIN t1 x ON z.a = x.a) WHERE y.a = z.a "
               "SELECT @@ROWCOUNT SELECT ISNULL(a, -1) FROM t1 ORDER BY 1",
         "2;-1;1;2;100;100"},
        {"DELETE with OUTPUT through an outer join: the missing side is not deleted",
         t14 + "DELETE t1 OUTPUT deleted.a FROM t2 LEFT JOIN t1 ON t1.a = t2.a JOIN t3 ON t2.a = t3.a "
               "SELECT COUNT(*) FROM t1",
         "3;4;3"},
        {"DELETE with OUTPUT INTO through an outer join",
         t14 + "CREATE TABLE #gone (a int) DELETE t1 OUTPUT deleted.a INTO #gone FROM t2 LEFT JOIN t1 ON "
               "t1.a = t2.a JOIN t3 ON t2.a = t3.a SELECT a FROM #gone ORDER BY a",
         "3;4"},
        // IIF is a CASE of one condition: its result of the type of higher
        // precedence (a date beside a datetime is its midnight).
        {"IIF over rows and of a datetime and a date",
         "SELECT IIF(id > 1, 'big', 'small'), IIF(status = 1, 1, 0), IIF(2 < 1, CAST('2020-01-02 10:00' AS datetime), "
         "CAST('2020-01-01' AS date)), IIF(id = 2, CAST('2020-01-01' AS date), CAST('2020-01-03 10:00' AS datetime)) "
         "FROM APP_Client ORDER BY id",
         "small,0,2020-01-01 00:00:00.000,2020-01-03 10:00:00.000;big,0,2020-01-01 00:00:00.000,"
         "2020-01-01 00:00:00.000;big,1,2020-01-01 00:00:00.000,2020-01-03 10:00:00.000"},
        {"IIF with two arguments", "SELECT IIF(1 = 1, 2)", "ERR: The iif function requires 3 argument(s)."},
        // Money takes a currency sign before its number.
        {"money from a text with a currency sign",
         "DECLARE @m money = '$5.5' SELECT CAST('$123.123' AS money), CAST('-$2' AS money), CONVERT(money, N'\u20AC7'), "
         "@m, TRY_CAST('$x' AS money)",
         "123.123,-2,7,5.5,NULL"},
        // Bytes of a text function's result: its type's, one a character
        // for varchar, two for nvarchar.
        {"DATALENGTH of text functions' results",
         "SELECT DATALENGTH(SPACE(5)), DATALENGTH(REPLICATE('a', 5)), DATALENGTH(REPLICATE(N'a', 5)), "
         "DATALENGTH(UPPER('abc')), DATALENGTH(REPLACE('abc', 'b', N'x')), DATALENGTH(LEFT(N'abc', 2)), "
         "DATALENGTH(STR(12, 4)), DATALENGTH(SUBSTRING('abcdef', 2, 3)), DATALENGTH(RTRIM(N'ab  '))",
         "5,5,10,3,6,4,4,3,4"},
        {"table CHECK constraint broken by an UPDATE",
         "CREATE TABLE #c (a int, b int, CONSTRAINT ck_ab CHECK (b > a)) INSERT #c VALUES (1, 2) UPDATE #c SET b = 0",
         "ERR: The UPDATE statement conflicted with the CHECK constraint \"ck_ab\". The conflict occurred in database "
         "\"tempdb\", table \"dbo.#c\"."},
        {"named column CHECK constraint broken by an INSERT",
         "CREATE TABLE #c (a int CONSTRAINT ck_a CHECK (a > 0)) INSERT #c VALUES (0)",
         "ERR: The INSERT statement conflicted with the CHECK constraint \"ck_a\". The conflict occurred in database "
         "\"tempdb\", table \"dbo.#c\", column 'a'."},
        {"CHECK constraint of a table of the database, caught",
         "CREATE TABLE ck_t (a int CHECK (a BETWEEN 1 AND 9)) BEGIN TRY INSERT ck_t VALUES (10) END TRY BEGIN CATCH "
         "SELECT ERROR_NUMBER(), LEFT(ERROR_MESSAGE(), 57) END CATCH INSERT ck_t VALUES (9) SELECT a FROM ck_t",
         "547,The INSERT statement conflicted with the CHECK constraint;9"},
        // Division by zero is an error, not NULL.
        {"divide by zero", "SELECT 1 / 0", "ERR: Divide by zero error encountered."},
        {"modulo zero over a column", "SELECT id % (id - id) FROM APP_Client",
         "ERR: Divide by zero error encountered."},
        {"division and modulo", "SELECT 7 / 2, 7 % 3, 7.0 / 2, id / 2 FROM APP_Client WHERE id = 3", "3,1,3.5,1"},
        // A missing table is named as the statement writes it.
        {"missing table named as written", "SELECT id FROM No_Such_Table",
         "ERR: Invalid object name 'No_Such_Table'."},
        {"STR rounding into an overflow",
         "SELECT STR(9999.998, 7, 2), STR(99.998, 5, 2), STR(99.95, 4, 1), STR(99.94, 4, 1), STR(9.998, 5, 2), "
         "STR(123.456, 6, 2)",
         "*******,*****,****,99.9,10.00,123.46"},
        // A value of a type the translation cannot see (a scalar subquery,
        // a sum of columns, ISNULL of one) in IN is compared as a number
        // beside numbers: no text collation, which a typed engine refuses.
        {"scalar subquery IN a list of numbers",
         "SELECT id FROM APP_Client AS c WHERE (SELECT MIN(platformType) FROM APP_Platform WHERE clientId = c.id) "
         "IN (3, 5) ORDER BY id",
         "1;2"},
        {"scalar subquery NOT IN a list with a NULL",
         "SELECT COUNT(*) FROM APP_Client AS c WHERE (SELECT MIN(platformType) FROM APP_Platform WHERE clientId = "
         "c.id) NOT IN (1, NULL)",
         "0"},
        {"sum of columns IN a subquery",
         "SELECT id FROM APP_Client WHERE id + status IN (SELECT clientId FROM APP_Platform) ORDER BY id", "1;2"},
        {"ISNULL of a column NOT IN a subquery",
         "SELECT id FROM APP_Client WHERE ISNULL(krdPort, 0) NOT IN (SELECT platformType FROM APP_Platform) ORDER BY id",
         "1;2;3"},
        {"a date's text in a style compared with a text column",
         "CREATE TABLE #d (n nvarchar(30), d datetime) INSERT INTO #d VALUES ('2024-01-02 00:00:00.000', "
         "'2024-01-02'), ('x', '2024-01-03') SELECT COUNT(*) FROM #d WHERE n = CONVERT(varchar(23), d, 121) "
         "SELECT COUNT(*) FROM #d WHERE n < CONVERT(varchar(23), d, 121)",
         "1;0"},
        // Answered otherwise by one engine, kept out of the generated cases
        // (platform/db/tsql/README.md): the server's answer where it is had.
        {"two numbers of types the translation cannot see, compared",
         "SELECT COUNT(*) FROM APP_Client c WHERE NULLIF(c.status, 5) = (SELECT MAX(status) FROM APP_Client)",
         testdb::onServer() ? "ERR: collations are not supported by type bigint (SQLSTATE 42804)" : "1"},
        {"SIGN of a whole number is one", "SELECT SIGN(id) % 2 FROM APP_Client WHERE id = 2",
         testdb::onServer() ? "ERR: operator does not exist: double precision % integer (SQLSTATE 42883)" : "1"},
        {"RIGHT JOIN after an inner join whose ON holds for no row",
         "SELECT c.id FROM APP_Platform p JOIN APP_Orvane o ON 1 = 0 RIGHT JOIN APP_Client c ON c.id = p.clientId "
         "ORDER BY c.id",
         testdb::onServer() ? "1;2;3" : ""},
        {"a text beside a subquery's texts keeps the text collation",
         "SELECT id FROM APP_Client WHERE UPPER(name) IN (SELECT name FROM APP_Client WHERE id = 2) ORDER BY id", "2"},
    };
    // Answers one row of two values, for the case that inserts its result into a table of three
    // columns and must be refused for the mismatch. It is defined before the first BEGIN, so the
    // rollback of a case cannot take it away.
    tsql::defineProcedure(db.get(), "two_values", "", "SELECT 1, 2");
    // Adds 1.25 held in a smallmoney variable to its int argument and returns money, so the client
    // ids 1, 2 and 3 give 2.25, 3.25 and 4.25. The case would fail if the declared type lost the
    // decimals or were not known inside a function.
    tsql::defineFunction(db.get(), "PlusSmallMoney", "@a int", "money",
                         "BEGIN DECLARE @m smallmoney = 1.25 RETURN @a + @m END");
    for (const auto& c : cases) {
        // Many cases create tables, temporary or not, and several use the same names, such as t1
        // to t4 and #t3. The transaction lets each of them create its tables anew.
        db.exec("BEGIN");
        // The server's answer is its message: which step of the layer
        // refused the statement (the code after ERR) is the engine's.
        std::string got = run(c.batch);
        // Cuts out the code between "ERR" and the first colon: "ERR3: Divide by zero error
        // encountered." becomes "ERR: Divide by zero error encountered." run() puts that colon
        // straight after the code, so it is the first one in the text, and colons within the
        // message stay. The result is reduced here and not the expectation, so new cases must be
        // written without a code.
        if (got.compare(0, 3, "ERR") == 0) got = "ERR" + got.substr(got.find(':'));
        // Takes back the tables that the batch created and the rows it changed. It runs after an
        // error as well, because run() returns a text and does not throw for a refused batch.
        db.exec("ROLLBACK");
        // Follows the rollback, so that the next case also starts with a new session in the layer
        // and not just with the old rows.
        tsql::endSession(db.get());
        // Compared without sorting, so the cases order their rows where it matters. An OUTPUT
        // clause cannot be ordered: "3;4;3" lists the two deleted values and then the count of
        // rows left in t1, which had five.
        EXPECT_EQ(c.rows, got) << c.name;
    }
}

// The fiscal-period cursor's own batch: variables of several types, DATEPART, STR,
// month/day/year text read back as a datetime, IF/ELSE with blocks, a
// SELECT assigning several variables and database functions.
TEST_F(TsqlCorpus, FiscalPeriodStarts) {
    // Formats the batch for a moment and a calendar id. The binding takes the moment as an int,
    // hence the cast: the days used here lie in 2024, near 1.7 thousand million seconds, below the
    // 2147483647 that an int can hold.
    auto fill = [&](int64_t std, int cal) { return cursorText<AppGetCustomCalDay>(static_cast<int>(std), cal); };
    // Writes an expected moment as a date and turns it into the number the batch returns. For
    // calendar 1 and 15 February 2024 the row holds the first of that month, then April 2023,
    // where its fiscal year begins, then the October and the January six and nine months after
    // that April, and at the end month 2 and year 2024. For calendar 2 the month begins on 28
    // January, since 10 February lies between that day and 24 February in
    // APP_CustomCalendarMonths.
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
    // Client 3 owns subclients 102 and 103, with status 4 and 0. The UPDATE sets the bit 0x2,
    // giving 6 and 2, and the MERGE then picks the subclients with that bit, so the order of the
    // two statements matters. The ON clause looks for the property by the checksum of its name,
    // which the generated column cs_attrName supplies; both checksums have to be computed alike or
    // the property would never be found again. The semicolon at the end closes the MERGE.
    const char* batch =
        "DECLARE @unixTimeNow BIGINT\nSET @unixTimeNow = dbo.getUnixTime(GetUTCDate())\n"
        "UPDATE APP_Application SET subclientStatus = subclientStatus | 0x2 WHERE id IN (SELECT id FROM "
        "APP_Application WHERE clientId = 3)\n"
        "MERGE APP_SubClientProp AS target\nUSING (SELECT DISTINCT id FROM APP_Application WHERE clientId = 3 AND "
        "(subclientStatus & 0x2) = 0x2) AS source\nON target.componentNameId = source.id AND target.cs_attrName = "
        "checksum(N'Subclient Deconfigured Time') AND target.modified = 0\nWHEN NOT MATCHED THEN\n INSERT "
        "(componentNameId, attrName, attrType, attrVal, created, modified, ccpId) VALUES (source.id, N'Subclient "
        "Deconfigured Time', 10, @unixTimeNow, @unixTimeNow, 0, 0);";
    // The batch changes rows and selects none, so "" means that it ran to its end. An error in any
    // of its statements would give a text starting with "ERR".
    EXPECT_EQ("", run(batch));
    // Setting the bit again changes nothing, and both source rows now find their property with
    // modified 0, so the NOT MATCHED branch has nothing to insert. The query below proves it: a
    // second insertion would list 102 and 103 twice.
    EXPECT_EQ("", run(batch));  // matched the second time: nothing new
    // Written with a lower-case name on purpose or not, the lookup has to find the rows, because
    // the column ignores case. The rows are ordered in the query since run() does not sort them.
    EXPECT_EQ("102,10;103,10", run("SELECT componentNameId, attrType FROM APP_SubClientProp WHERE attrName = "
                                   "N'subclient deconfigured time' ORDER BY 1"));
    // The time was stored in a text column, so it is cast back to a number before it is compared.
    // 1700000000 falls in November 2023: a larger value shows that the current time went through
    // GetUTCDate and getUnixTime and was not lost as 0 or NULL.
    EXPECT_EQ("1", run("SELECT COUNT(*) FROM APP_SubClientProp WHERE attrName = N'Subclient Deconfigured Time' "
                       "AND CAST(attrVal AS bigint) > 1700000000 AND componentNameId = 102"));
}

// Deleting backup sets: a table variable filled through OUTPUT, a temporary
// table re-created after an OBJECT_ID test and read by a procedure.
TEST_F(TsqlCorpus, BackupSetDeleteStepWithTempTableAndProcedure) {
    // Client 2 has subclients 100 and 101, both in backup set 10, so the UPDATE marks that one set
    // and OUTPUT puts 10 into the table variable. In APP_VMBackupSet the parent 10 leads to client
    // 3 and child set 11, while the row with parent 99 is not reached. The pair 3 and 11 goes into
    // the temporary table, and because it is then not empty the procedure is called and copies the
    // pair to vm_marks. Each step reads what the one before it left.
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
    // No SELECT returns rows to the caller, so "" shows that every statement was accepted, among
    // them the OBJECT_ID test on a temporary table that does not exist yet.
    EXPECT_EQ("", run(batch));
    // Shows that the procedure saw the temporary table of the batch that called it. This has to be
    // read before the batch runs again, because the second run adds the same pair to vm_marks once
    // more.
    EXPECT_EQ("3,11", run("SELECT clientId, backupSetId FROM vm_marks"));
    // One set has the bit: 10, whose status went from 0 to 2. Set 11 belongs to client 3 and was
    // not touched, and the status 128 of set 12 does not contain the bit.
    EXPECT_EQ("10,2", run("SELECT id, status FROM APP_BackupSetName WHERE status & 2 = 2"));
    // The second run must be able to create the temporary table and fill it with the same key
    // again. A table left over with its row would make it fail, either at CREATE TABLE or at the
    // primary key.
    EXPECT_EQ("", run(batch));  // the temporary table was dropped with the first batch
}

// ---- Errors, TRY/CATCH and transactions: the server's control flow ----
//
// Each case runs its batches one after another on one session, each
// batch's rows joined by ';' and, where the batch reports an error, its
// result code and text after '!'; the batches' answers are joined by " | ".
// A transaction a case leaves open ends with the session after it.
TEST_F(TsqlCorpus, ErrorsAndTransactionsFlowAsTheServersDo) {
    // Opens a transaction and returns without closing it. The caller must get the error about the
    // mismatching count and still see the transaction: @@TRANCOUNT is 1, and the inserted row
    // makes 4 in APP_Platform.
    tsql::defineProcedure(db.get(), "LeavesTranOpen", "", "BEGIN TRAN INSERT INTO APP_Platform VALUES (7, 7)");
    // Ends with an UPDATE that reaches clients 2 and 3, so @@ROWCOUNT after EXEC must be 2 and not
    // the 0 of the SELECT before it. Writing status to itself leaves the data as it was, so the
    // cases that call this need no cleaning up.
    tsql::defineProcedure(db.get(), "TouchesTwo", "", "SELECT 1 WHERE 1 = 0\nUPDATE APP_Client SET status = status WHERE id > 1");
    // The line break is part of the test: it puts THROW on the second line of the body, and
    // ERROR_LINE() must report 2. The SELECT before it gives a row that stays in the answer ahead
    // of what CATCH reports.
    tsql::defineProcedure(db.get(), "RaisesInside", "", "SELECT 1\nTHROW 50001, N'from the procedure', 3");
    // The missing table is met when the procedure runs, one level below the caller's TRY, so the
    // caller's CATCH gets error 208 with this name. The same SELECT written directly inside the
    // TRY is not caught, and a second case holds that difference.
    tsql::defineProcedure(db.get(), "MissesATable", "", "SELECT id FROM no_such_table");
    // Changes a row first and answers the value 1 afterwards. Inserted into #k, which already
    // holds 1, the answer breaks the key after the UPDATE has been done, so the case can see
    // whether the failed INSERT ... EXEC also takes the UPDATE back and client 2 has status 0
    // again.
    tsql::defineProcedure(db.get(), "BumpsThenAnswers", "", "UPDATE APP_Client SET status = status + 1 WHERE id = 2 SELECT 1");
    // Does the same UPDATE of two rows as TouchesTwo but ends in RETURN, after which @@ROWCOUNT
    // must read 1 and not 2. The pair of procedures shows that the last statement of the body
    // decides, RETURN included.
    tsql::defineProcedure(db.get(), "TouchesTwoReturns", "", "UPDATE APP_Client SET status = status WHERE id > 1 RETURN 1");
    // Called with id - 1, so client 1 makes it divide by zero. The error arises inside the
    // function but must end the statement that called it, and the batch goes on with @@ERROR at
    // 8134 and its transaction open.
    tsql::defineFunction(db.get(), "Ratio", "@n int", "int", "BEGIN RETURN 10 / @n END");
    // Which step refused a division by zero (the code after ERR) is the
    // engine's: the embedded engine's divisor is the layer's function.
    const std::string byZero = std::string(testdb::onServer() ? "!ERR2: " : "!ERR3: ") +
                               "Divide by zero error encountered.";
    // The text of error 245. It says nvarchar because the cases that use it convert N'x' with the
    // prefix. A conversion error is of the kind that ends the whole batch and dooms or rolls back
    // the transaction, so it serves in the cases that need such an error.
    const char* const badInt = "Conversion failed when converting the nvarchar value 'x' to data type int.";
    // The text of error 2627, which breaks off its own statement and, unless XACT_ABORT is ON,
    // leaves the batch and the transaction alive. It names the table #k and its unnamed key, so it
    // fits the cases that start with the text k below.
    const char* const dup = "Violation of PRIMARY KEY constraint 'PK_#k'. Cannot insert duplicate key in object 'dbo.#k'.";
    // The text of error 3930, given for a write in a transaction that can no longer be committed.
    // Reads still work in that state, and so do writes to a table variable.
    const char* const doomed = "The current transaction cannot be committed and cannot support operations that write "
                               "to the log file. Roll back the transaction.";
    // Put before a case's own text, hence the blank at its end. The table starts with the id 1, so
    // inserting 1 is the way to cause a duplicate key. It is created before the case's BEGIN TRAN,
    // so that a ROLLBACK leaves the table in place and its rows can still be counted.
    const std::string k = "CREATE TABLE #k (id int PRIMARY KEY) INSERT INTO #k VALUES (1) ";
    // The cases sort errors by how far they reach. A division by zero or a duplicate key ends its
    // statement, and the transaction can still be committed: XACT_STATE() is 1 inside one. A
    // conversion error ends the batch, or, when caught, dooms the open transaction: XACT_STATE()
    // is -1, writes are refused with 3930, and the end of the batch rolls everything back. SET
    // XACT_ABORT ON moves the first kind into the second. Counts of APP_Platform start from its
    // three fixture rows.
    const struct {
        const char* name;
        // Run in turn on one session without anything between them. A second batch is there where
        // the state after the first is the point, such as a transaction that must still be open or
        // must already be gone. Cases that switch XACT_ABORT on switch it off again themselves.
        std::vector<std::string> batches;
        // For "division by zero in a transaction keeps it" the first batch gives the row 1 and the
        // error, and the second gives 1,4, which reads "1!ERR3: Divide by zero error encountered.
        // | 1,4" on the embedded engine. The rows stand before the error even where they came
        // after it. A batch without rows or error leaves nothing, so a text may begin with " | ".
        std::string answers;
    } cases[] = {
        // A transaction left open at a batch's end stays for the next one.
        {"transaction kept between batches",
         {"BEGIN TRAN INSERT INTO APP_Platform VALUES (9, 9)", "SELECT COUNT(*), @@TRANCOUNT FROM APP_Platform",
          "ROLLBACK SELECT COUNT(*), @@TRANCOUNT FROM APP_Platform"},
         " | 4,1 | 3,0"},
        {"procedure ending with its transaction open: error 266, transaction kept",
         {"EXEC LeavesTranOpen SELECT @@TRANCOUNT, COUNT(*) FROM APP_Platform"},
         "1,4!ERR3: Transaction count after EXECUTE indicates a mismatching number of BEGIN and COMMIT statements. "
         "Previous count = 0, current count = 1."},
        {"@@TRANCOUNT nests",
         {"BEGIN TRAN BEGIN TRAN SELECT @@TRANCOUNT COMMIT SELECT @@TRANCOUNT COMMIT SELECT @@TRANCOUNT"},
         "2;1;0"},
        {"@@ROWCOUNT after EXEC is the body's last statement's", {"EXEC TouchesTwo SELECT @@ROWCOUNT"}, "2"},
        {"@@ROWCOUNT after EXEC of a body ending in RETURN is RETURN's",
         {"EXEC TouchesTwoReturns SELECT @@ROWCOUNT"}, "1"},
        {"@@ROWCOUNT after PRINT", {"SELECT id FROM APP_Client PRINT 'x' SELECT @@ROWCOUNT"}, "1;2;3;0"},
        // A division by zero ends its statement alone (ANSI_WARNINGS ON):
        // the batch goes on, an open transaction stays open.
        {"division by zero ends the statement, not the batch",
         {"SELECT 1 SELECT 1 / 0 SELECT -1 SELECT @@ERROR"}, "1;-1;0" + byZero},
        {"division by zero in a transaction keeps it",
         {"BEGIN TRAN INSERT INTO APP_Platform VALUES (9, 9) SELECT 1 / 0 SELECT @@TRANCOUNT",
          "SELECT @@TRANCOUNT, COUNT(*) FROM APP_Platform"},
         "1" + byZero + " | 1,4"},
        {"division by zero in a function ends the calling statement",
         {"BEGIN TRAN SELECT dbo.Ratio(id - 1) FROM APP_Client SELECT @@ERROR, @@TRANCOUNT ROLLBACK"},
         "8134,1" + byZero},
        {"arithmetic overflow ends the statement",
         {"SELECT CAST(3000000000 AS int) SELECT 2"},
         "2!ERR3: Arithmetic overflow error converting expression to data type int."},
        {"division by zero in TRY leaves the transaction committable",
         {"BEGIN TRAN BEGIN TRY SELECT 1 / 0 END TRY BEGIN CATCH SELECT ERROR_NUMBER(), XACT_STATE() END CATCH "
          "ROLLBACK"},
         "8134,1"},
        {"XACT_ABORT ON: a division by zero ends the batch and its transaction",
         {"SET XACT_ABORT ON BEGIN TRAN INSERT INTO APP_Platform VALUES (9, 9) SELECT 1 / 0 SELECT 'not reached'",
          "SELECT @@TRANCOUNT, COUNT(*) FROM APP_Platform SET XACT_ABORT OFF"},
         byZero + " | 0,3"},
        // CHECK constraints of a column and of the table, named or not: a
        // row that breaks one is refused (547, the statement alone); NULL
        // breaks none.
        {"CHECK constraints kept",
         {"CREATE TABLE #c (a int CHECK (a > 0), b int NOT NULL, n varchar(10) CONSTRAINT ck_n CHECK (LEN(n) > 1), "
          "CONSTRAINT ck_ab CHECK (b > a), CHECK (n <> 'zz')) INSERT #c VALUES (1, 2, 'ab') INSERT #c VALUES (NULL, "
          "0, NULL) INSERT #c VALUES (3, 3, 'xy') SELECT @@ERROR INSERT #c (a, b) VALUES (0, 5) SELECT @@ERROR "
          "INSERT #c VALUES (4, 5, 'x') SELECT @@ERROR INSERT #c VALUES (4, 5, 'zz') SELECT @@ERROR "
          "UPDATE #c SET a = -1 WHERE b = 2 SELECT @@ERROR SELECT ISNULL(a, -1), b, n FROM #c ORDER BY b"},
         "547;547;547;547;547;-1,0,NULL;1,2,ab!ERR2: The INSERT statement conflicted with the CHECK constraint "
         "\"ck_ab\". The conflict occurred in database \"tempdb\", table \"dbo.#c\"."},
        // PRINT works its value out.
        {"PRINT of a division by zero", {"PRINT 100 / 0 SELECT 2"}, "2" + byZero},
        {"PRINT of a division by zero in TRY",
         {"DECLARE @z int = 0 BEGIN TRY PRINT 100 / @z END TRY BEGIN CATCH SELECT ERROR_NUMBER() END CATCH"}, "8134"},
        // A duplicate key ends its statement alone; @@ERROR tells it.
        {"duplicate key ends the statement only",
         {k + "INSERT INTO #k VALUES (1) IF @@ERROR <> 0 INSERT INTO #k VALUES (2) SELECT COUNT(*), @@ERROR FROM #k"},
         std::string("2,0!ERR2: ") + dup},
        {"@@ERROR is the last statement's number",
         {k + "INSERT INTO #k VALUES (1) SELECT @@ERROR SELECT @@ERROR"}, std::string("2627;0!ERR2: ") + dup},
        {"duplicate key inside a transaction keeps it",
         {k + "BEGIN TRAN INSERT INTO #k VALUES (2) INSERT INTO #k VALUES (1) SELECT @@TRANCOUNT, COUNT(*) FROM #k COMMIT"},
         std::string("1,2!ERR2: ") + dup},
        // A conversion error ends the batch and rolls its transaction back.
        {"conversion error ends the batch and its transaction",
         {"BEGIN TRAN INSERT INTO APP_Platform VALUES (9, 9) SELECT CAST(N'x' AS int) SELECT 2",
          "SELECT @@TRANCOUNT, COUNT(*) FROM APP_Platform"},
         std::string("!ERR3: ") + badInt + " | 0,3"},
        // TRY/CATCH.
        {"error in TRY reaches CATCH with its number and text",
         {k + "\nBEGIN TRY\n INSERT INTO #k VALUES (1)\n SELECT 'not reached'\nEND TRY\nBEGIN CATCH\n SELECT "
              "ERROR_NUMBER(), ERROR_MESSAGE(), ERROR_SEVERITY(), ERROR_STATE(), ERROR_LINE(), ERROR_PROCEDURE(), "
              "XACT_STATE()\nEND CATCH"},
         std::string("2627,") + dup + ",14,1,3,NULL,0"},
        {"ERROR_NUMBER() outside CATCH", {"SELECT ERROR_NUMBER(), ERROR_MESSAGE()"}, "NULL,NULL"},
        {"error in CATCH ends the batch",
         {"BEGIN TRY SELECT CAST(N'y' AS int) END TRY BEGIN CATCH SELECT CAST(N'x' AS int) END CATCH SELECT 'after'"},
         std::string("!ERR3: ") + badInt},
        {"statement error in CATCH goes on",
         {k + "BEGIN TRY SELECT CAST(N'x' AS int) END TRY BEGIN CATCH INSERT INTO #k VALUES (1) SELECT ERROR_NUMBER() "
              "END CATCH SELECT 'after'"},
         std::string("245;after!ERR2: ") + dup},
        {"doomed transaction: XACT_STATE() -1, rolled back at the batch's end",
         {"BEGIN TRAN INSERT INTO APP_Platform VALUES (9, 9) BEGIN TRY SELECT CAST(N'x' AS int) END TRY BEGIN CATCH SELECT "
          "XACT_STATE(), @@TRANCOUNT END CATCH",
          "SELECT @@TRANCOUNT, COUNT(*) FROM APP_Platform"},
         "-1,1!ERR3: Uncommittable transaction is detected at the end of the batch. The transaction is rolled back. "
         "| 0,3"},
        {"doomed transaction rolled back in CATCH",
         {"BEGIN TRAN BEGIN TRY SELECT CAST(N'x' AS int) END TRY BEGIN CATCH IF XACT_STATE() = -1 ROLLBACK END CATCH "
          "SELECT @@TRANCOUNT, XACT_STATE()"},
         "0,0"},
        {"a duplicate key leaves the transaction committable",
         {k + "BEGIN TRAN BEGIN TRY INSERT INTO #k VALUES (1) END TRY BEGIN CATCH SELECT XACT_STATE() END CATCH COMMIT "
              "SELECT @@TRANCOUNT"},
         "1;0"},
        {"nested TRY, THROW rethrowing to the outer CATCH",
         {"BEGIN TRY BEGIN TRY SELECT CAST(N'x' AS int) END TRY BEGIN CATCH SELECT 'inner', ERROR_NUMBER(); THROW END "
          "CATCH END TRY BEGIN CATCH SELECT 'outer', ERROR_NUMBER(), ERROR_MESSAGE() END CATCH"},
         std::string("inner,245;outer,245,") + badInt},
        {"THROW rethrowing outside any TRY ends the batch",
         {k + "BEGIN TRY INSERT INTO #k VALUES (1) END TRY BEGIN CATCH THROW END CATCH SELECT 'after'"},
         std::string("!ERR2: ") + dup},
        {"procedure called in TRY raising",
         {"BEGIN TRY EXEC RaisesInside SELECT 'not reached' END TRY BEGIN CATCH SELECT ERROR_NUMBER(), ERROR_MESSAGE(), "
          "ERROR_STATE(), ERROR_LINE(), ERROR_PROCEDURE() END CATCH"},
         "1;50001,from the procedure,3,2,RaisesInside"},
        {"RAISERROR in CATCH goes on",
         {"BEGIN TRY SELECT CAST(N'x' AS int) END TRY BEGIN CATCH DECLARE @m nvarchar(200) = ERROR_MESSAGE(), "
          "@n int = ERROR_NUMBER() RAISERROR('caught: %s (%d)', 16, 1, @m, @n) SELECT @@ERROR END CATCH SELECT 'after'"},
         std::string("50000;after!ERR3: caught: ") + badInt + " (245)"},
        {"RAISERROR in TRY reaches CATCH",
         {"BEGIN TRY RAISERROR(N'low %s', 11, 7, N'water') END TRY BEGIN CATCH SELECT ERROR_NUMBER(), ERROR_MESSAGE(), "
          "ERROR_SEVERITY(), ERROR_STATE() END CATCH"},
         "50000,low water,11,7"},
        {"a missing table in the scope's own statement is not caught",
         {"BEGIN TRY SELECT id FROM no_such_table END TRY BEGIN CATCH SELECT 'caught' END CATCH"},
         "!ERR2: Invalid object name 'no_such_table'."},
        {"a called procedure's missing table is caught",
         {"BEGIN TRY EXEC MissesATable END TRY BEGIN CATCH SELECT ERROR_NUMBER(), ERROR_PROCEDURE() END CATCH"},
         "208,MissesATable"},
        // SET XACT_ABORT ON: every error ends the batch and its transaction.
        {"XACT_ABORT ON: a duplicate key ends the batch and its transaction",
         {k + "SET XACT_ABORT ON BEGIN TRAN INSERT INTO APP_Platform VALUES (9, 9) INSERT INTO #k VALUES (1) SELECT 'not "
              "reached'",
          "SELECT @@TRANCOUNT, COUNT(*) FROM APP_Platform SET XACT_ABORT OFF"},
         std::string("!ERR2: ") + dup + " | 0,3"},
        {"XACT_ABORT ON: a duplicate key in TRY dooms the transaction",
         {k + "SET XACT_ABORT ON BEGIN TRAN BEGIN TRY INSERT INTO #k VALUES (1) END TRY BEGIN CATCH SELECT XACT_STATE() "
              "ROLLBACK END CATCH SET XACT_ABORT OFF"},
         "-1"},
        // SAVE TRANSACTION.
        {"rollback to a savepoint keeps the earlier work; SAVE leaves @@TRANCOUNT",
         {"BEGIN TRAN INSERT INTO APP_Platform VALUES (5, 5) SAVE TRANSACTION s1 SELECT @@TRANCOUNT INSERT INTO "
          "APP_Platform VALUES (6, 6) ROLLBACK TRANSACTION s1 SELECT @@TRANCOUNT, COUNT(*) FROM APP_Platform",
          "SELECT COUNT(*) FROM APP_Platform WHERE clientId = 5"},
         "1;1,4 | 1"},
        {"savepoint and TRY/CATCH: the failed part undone",
         {k + "BEGIN TRAN INSERT INTO APP_Platform VALUES (5, 5) SAVE TRAN p BEGIN TRY INSERT INTO APP_Platform "
              "VALUES (6, 6) INSERT INTO #k VALUES (1) END TRY BEGIN CATCH ROLLBACK TRAN p END CATCH SELECT "
              "XACT_STATE(), COUNT(*) FROM APP_Platform"},
         "1,4"},
        // A name saved twice: the rollback goes to the later savepoint.
        {"rollback to a savepoint name saved twice goes to the latest",
         {"BEGIN TRAN INSERT INTO APP_Platform VALUES (5, 5) SAVE TRAN s INSERT INTO APP_Platform VALUES (6, 6) "
          "SAVE TRAN s INSERT INTO APP_Platform VALUES (7, 7) ROLLBACK TRAN s SELECT @@TRANCOUNT, COUNT(*) FROM "
          "APP_Platform"},
         "1,5"},
        {"savepoint of no such name",
         {"BEGIN TRAN ROLLBACK TRAN nosuch SELECT @@TRANCOUNT"},
         "1!ERR3: Cannot roll back nosuch. No transaction or savepoint of that name was found."},
        {"SAVE without a transaction", {"SAVE TRAN s SELECT 'after'"},
         "after!ERR3: Cannot issue SAVE TRANSACTION when there is no active transaction."},
        // Functions and joins procedure authors use.
        {"ISDATE",
         {"SELECT ISDATE('2017-08-25'), ISDATE('2017-02-30'), ISDATE('abc'), ISDATE(NULL), ISDATE('20170825 10:30'), "
          "ISDATE(name) FROM APP_Client WHERE id = 2"},
         "1,0,0,0,1,0"},
        // A doomed transaction takes reads only: every write fails with 3930
        // and the batch goes on; a table variable's rows are no transaction's.
        {"doomed transaction refuses writes, reads go on",
         {"BEGIN TRAN BEGIN TRY SELECT CAST(N'x' AS int) END TRY BEGIN CATCH INSERT INTO APP_Platform VALUES (8, 8) "
          "SELECT @@ERROR UPDATE APP_Client SET status = 9 SELECT @@ERROR DELETE FROM APP_Platform SELECT @@ERROR "
          "CREATE TABLE #d (i int) SELECT @@ERROR SELECT id INTO #e FROM APP_Client SELECT @@ERROR "
          "SELECT XACT_STATE(), COUNT(*) FROM APP_Platform END CATCH",
          "SELECT @@TRANCOUNT, COUNT(*) FROM APP_Platform"},
         std::string("3930;3930;3930;3930;3930;-1,3!ERR3: ") + doomed + " | 0,3"},
        {"doomed transaction: MERGE, INSERT ... EXEC and SAVE refused",
         {k + "BEGIN TRAN BEGIN TRY SELECT CAST(N'x' AS int) END TRY BEGIN CATCH MERGE #k AS t USING (SELECT 5 AS id) "
              "AS s ON t.id = s.id WHEN MATCHED THEN DELETE WHEN NOT MATCHED THEN INSERT (id) VALUES (s.id); SELECT "
              "@@ERROR INSERT INTO #k EXEC TouchesTwo SELECT @@ERROR SAVE TRAN s1 SELECT @@ERROR ROLLBACK END CATCH "
              "SELECT COUNT(*) FROM #k"},
         std::string("3930;3930;3931;1!ERR3: ") + doomed},
        {"doomed transaction: a table variable is written, then the rollback",
         {"DECLARE @log TABLE (m nvarchar(200)) BEGIN TRAN INSERT INTO APP_Platform VALUES (8, 8) BEGIN TRY SELECT "
          "CAST(N'x' AS int) END TRY BEGIN CATCH INSERT INTO @log VALUES (ERROR_MESSAGE()) UPDATE @log SET m = "
          "LEFT(m, 10) ROLLBACK INSERT INTO APP_Platform VALUES (9, 9) END CATCH SELECT m, @@TRANCOUNT FROM @log "
          "SELECT COUNT(*) FROM APP_Platform WHERE clientId IN (8, 9) DELETE FROM APP_Platform WHERE clientId = 9"},
         "Conversion,0;1"},
        // A statement the layer runs as several steps is all or nothing.
        {"MERGE failing in its insert keeps none of its update",
         {"CREATE TABLE #m (id int PRIMARY KEY, v int) INSERT INTO #m VALUES (1, 0) MERGE #m AS t USING (SELECT id "
          "FROM APP_Client) AS s ON t.id = s.id WHEN MATCHED THEN UPDATE SET v = 5 WHEN NOT MATCHED THEN INSERT (id, "
          "v) VALUES (1, 0); SELECT id, v FROM #m"},
         "1,0!ERR2: Violation of PRIMARY KEY constraint 'PK_#m'. Cannot insert duplicate key in object 'dbo.#m'."},
        {"INSERT ... EXEC failing keeps none of the procedure's changes",
         {k + "INSERT INTO #k EXEC BumpsThenAnswers SELECT status FROM APP_Client WHERE id = 2"},
         std::string("0!ERR2: ") + dup},
        {"INSERT ... EXEC inside a transaction: the failed statement alone undone",
         {k + "BEGIN TRAN UPDATE APP_Client SET status = 3 WHERE id = 1 INSERT INTO #k EXEC BumpsThenAnswers SELECT "
              "@@TRANCOUNT, status FROM APP_Client WHERE id IN (1, 2) ORDER BY id ROLLBACK"},
         std::string("1,3;1,0!ERR2: ") + dup},
        {"UPDATE with OUTPUT INTO failing keeps none of its update",
         {k + "UPDATE APP_Client SET status = 4 OUTPUT inserted.id INTO #k WHERE id IN (1, 2) SELECT COUNT(*) FROM "
              "APP_Client WHERE status = 4"},
         std::string("0!ERR2: ") + dup},
        {"INSERT ... EXEC that works keeps the procedure's changes and its rows",
         {"CREATE TABLE #n (id int) INSERT INTO #n EXEC BumpsThenAnswers SELECT (SELECT status FROM APP_Client WHERE "
          "id = 2), (SELECT COUNT(*) FROM #n), @@TRANCOUNT UPDATE APP_Client SET status = 0 WHERE id = 2"},
         "1,1,0"},
        // A transaction or savepoint name is of 32 characters at most: a
        // longer one refuses the batch before it runs.
        {"transaction name of 32 characters",
         {"BEGIN TRAN t2345678901234567890123456789012 SAVE TRAN s2345678901234567890123456789012 SELECT @@TRANCOUNT "
          "ROLLBACK TRAN t2345678901234567890123456789012 SELECT @@TRANCOUNT"},
         "1;0"},
        {"transaction name over 32 characters",
         {"SELECT 1 BEGIN TRAN t23456789012345678901234567890123 SELECT @@TRANCOUNT", "SELECT @@TRANCOUNT"},
         "!ERR1: The identifier that starts with 't2345678901234567890123456789012' is too long. Maximum length is "
         "32. | 0"},
        {"savepoint name over 32 characters",
         {"BEGIN TRAN SAVE TRANSACTION s23456789012345678901234567890123 SELECT @@TRANCOUNT", "SELECT @@TRANCOUNT"},
         "!ERR1: The identifier that starts with 's2345678901234567890123456789012' is too long. Maximum length is "
         "32. | 0"},
        {"ROLLBACK naming the transaction ends it",
         {"BEGIN TRAN outer1 INSERT INTO APP_Platform VALUES (9, 9) ROLLBACK TRAN outer1 SELECT @@TRANCOUNT, "
          "COUNT(*) FROM APP_Platform"},
         "0,3"},
    };
    // There is no transaction around a case here, unlike in the other loops: it would add to
    // @@TRANCOUNT and change what a ROLLBACK reaches. A case that commits a change must therefore
    // undo it in its own text, as the ones do that set client 2's status back to 0 or delete the
    // platform row of client 9.
    for (const auto& c : cases) {
        std::string got;
        for (size_t i = 0; i < c.batches.size(); ++i) {
            // New for every batch, so that neither rows nor an error text from the one before can
            // appear in this batch's part of the answer.
            tsql::ResultSet rs;
            std::string err;
            // Called directly because run() gives up the rows as soon as there is an error. Here a
            // batch may go on after a failed statement, and the rows it returned belong to the
            // answer along with the error.
            const int rc = tsql::runBatch(db.get(), c.batches[i], {}, rs, err);
            // Puts the separator before every batch but the first, then the rows, then the error
            // if the code is not 0. The code is written between "!ERR" and the colon and is not
            // cut out in this test, so a change in which step reports an error shows as a failure.
            got += (i ? " | " : "") + rowsText(rs) + (rc ? "!ERR" + std::to_string(rc) + ": " + err : std::string());
        }
        // Rolls back a transaction that the case left open, which the case with the procedure
        // LeavesTranOpen depends on. It comes before the comparison, and before the query below,
        // which starts a session of its own.
        tsql::endSession(db.get());
        // The rows are not sorted, since the order in which the statements answered is what shows
        // the control flow: in "nested TRY" the inner CATCH must report before the outer one.
        EXPECT_EQ(c.answers, got) << c.name;
        // Checks that no inserted platform row outlived the case, because the counts of the
        // following cases start from three. It looks at this one table: a case that leaves a
        // change in APP_Client is not noticed here and would show up in a later case instead.
        EXPECT_EQ("3", run("SELECT COUNT(*) FROM APP_Platform")) << c.name << ": the session's end rolled it back";
    }
}

}  // namespace
