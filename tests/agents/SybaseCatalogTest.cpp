// The Sybase backup catalogue on a real database, SybaseDBUtil called as the
// database-agent dispatcher calls it (requests that went through their XML
// form): recording log and database backups in one transaction, the inputs
// a backup is not recorded without, names longer than their columns, the
// create-time update of concurrent log backups, and the three questions.
#include "../support/TestDatabase.h"

#include "agents/DBUtil.h"
#include "catalog/AdaptersInterfaceDB.h"
#include "db/layer/DBcodes.h"
#include "db/layer/DBlongHalves.h"
#include "db/layer/DBtable.h"
#include "event/EvLog.h"
#include "xmlmsg/MessageCatalog.h"
#include "xmlmsg/Messages.h"
#include "util/Settings.h"

#include "Db/Proc/ArchFileCTimeUpdate.h"

#include <optional>
#include <string>
#include <vector>

namespace {

using krdb::DBfault;
using platform::EvLogCapture;

// Message fields are addressed by their number together with the hash of their name, so the calls
// below pass both.
uint32_t id(const char* name) { return xmlmsg::nameHash24(name); }

// The low half has its top bit set: stored as a signed 32-bit column, 0x80000005 reads back as
// -2147483643. The value therefore shows up both a dropped high half and a low half that is
// sign-extended when the two are joined again.
constexpr long long kBigJob = (7LL << 32) + 0x80000005LL;  // does not fit in 32 bits

// A stream without its own start or finish leaves that field out of the request, and the recorded
// time span then takes the backup's time instead.
struct Stream {
    long long archFile, number;
    std::optional<long long> start, finish;
};
struct Usage {
    long long segMap, lstart, vstart, size;
};
// Just the values that tests vary are kept here; size, status, controller type and page range are
// constants in backupRequest.
struct Device {
    std::string logical, physical;
    long long number;
    std::vector<Usage> usages;
};

// A backup record as an agent sends it; every field set unless a test
// changes it. Devices: none (a log backup) unless given.
struct Backup {
    std::string dbName = "sales";
    std::vector<Stream> streams = {{11, 0, {}, {}}};
    // Absent and empty differ: absent leaves field 3 unset, while an empty vector sets the field
    // to a list with nothing in it. Both are recorded as a log backup, but only the absent one
    // logs that the devices are missing.
    std::optional<std::vector<Device>> devices;
    // The defaults fit the rows that SetUp inserts: Orvane 2 owns the archive files and client 3
    // has a skew of 5. A backup with default times is thus recorded as 1005 to 2005.
    long long orvaneId = 2, appId = 40, instanceId = 30, jobId = 900, dbId = 4, start = 1000, end = 2000,
              clientId = 3;
    std::optional<long long> concurrent;
    // Works for fields 1, 2 and 4 to 11. Fields 3 and 12 are left out through their own optionals,
    // so naming them here has no effect.
    std::vector<int> unset;  // field numbers left out
};

void setIfWanted(CNMessageBase& m, const Backup& b, int no, const char* name, long long v) {
    for (int u : b.unset)
        if (u == no) return;
    m.setint64(no, no, v, m.getTagID(), id(name));
}

// The request, in memory (an empty list stays set only there).
Wla::WlaBackupInfo backupRequest(const Backup& b) {
    Wla::WlaBackupInfo req;
    CNMessageBase& r = req.getObjectAccessor(true, true, 1, 1, req.getTagID(), id("sybaseBackupInfo"), 22, 204);
    const unsigned long c = r.getTagID();
    // The same test as in setIfWanted, for the two fields that are not plain numbers: the name and
    // the stream list.
    auto wanted = [&](int no) {
        for (int u : b.unset)
            if (u == no) return false;
        return true;
    };
    if (wanted(1)) r.setstring(1, 1, b.dbName, c, id("dbName"));
    if (wanted(2)) {
        // Asking for the list is what sets the field, even when the loop below adds nothing. The
        // test with no streams depends on this to tell an empty list from a missing one.
        std::vector<CNMessageBase>& list = r.getlistobject(2, 2, c, id("streams"), true);
        for (const Stream& s : b.streams) {
            Wla::SybaseStream m;
            const unsigned long sc = m.getTagID();
            m.setint64(2, 2, s.archFile, sc, id("archFileId"));
            m.setint64(3, 3, s.number, sc, id("streamNumber"));
            if (s.start) m.setint64(4, 4, *s.start, sc, id("startTime"));
            if (s.finish) m.setint64(5, 5, *s.finish, sc, id("finishTime"));
            // The list holds its elements by value, so this stores a copy; the message has to be
            // complete before it is pushed.
            list.push_back(m);
        }
    }
    if (b.devices) {
        std::vector<CNMessageBase>& list = r.getlistobject(3, 3, c, id("devices"), true);
        for (const Device& d : *b.devices) {
            Wla::SybaseSystemDevices m;
            const unsigned long dc = m.getTagID();
            m.setstring(1, 1, d.logical, dc, id("logicalName"));
            m.setstring(2, 2, d.physical, dc, id("physicalName"));
            // These constants come back in the database backup test as the columns "2048 2 0 99
            // 1"; change both together.
            m.setint64(3, 3, 2048, dc, id("size"));
            m.setint64(4, 4, 2, dc, id("status"));
            m.setint64(5, 5, 0, dc, id("controllerType"));
            m.setint64(6, 6, 99, dc, id("highPage"));
            m.setint64(7, 7, 1, dc, id("lowPage"));
            m.setint64(8, 8, d.number, dc, id("deviceNumber"));
            // A reference into m, so the usages must be added before m itself is copied into the
            // device list at the end of the loop. A device without usages still gets the list
            // field, set and empty.
            std::vector<CNMessageBase>& usages = m.getlistobject(9, 9, dc, id("usages"), true);
            for (const Usage& u : d.usages) {
                Wla::SybaseSystemUsages um;
                const unsigned long uc = um.getTagID();
                um.setint64(1, 1, u.segMap, uc, id("segmentMap"));
                um.setint64(2, 2, u.lstart, uc, id("logicalStart"));
                um.setint64(3, 3, u.vstart, uc, id("virtualStart"));
                um.setint64(4, 4, u.size, uc, id("size"));
                usages.push_back(um);
            }
            list.push_back(m);
        }
    }
    setIfWanted(r, b, 4, "orvaneId", b.orvaneId);
    setIfWanted(r, b, 5, "appId", b.appId);
    setIfWanted(r, b, 6, "instanceId", b.instanceId);
    setIfWanted(r, b, 7, "jobId", b.jobId);
    setIfWanted(r, b, 8, "dbId", b.dbId);
    setIfWanted(r, b, 9, "backupStartTime", b.start);
    setIfWanted(r, b, 10, "backupEndTime", b.end);
    setIfWanted(r, b, 11, "clientId", b.clientId);
    // Sent only when a test gives it; its value matters as well as its presence, since a flag of 2
    // does not start the create-time update.
    if (b.concurrent) r.setint64(12, 12, *b.concurrent, c, id("concurrentLogBackup"));
    return req;
}

// The request as the dispatcher hands it over: read from its XML text.
Wla::WlaBackupInfo viaXml(const Wla::WlaBackupInfo& m) {
    // Both directions must report success, and the XML is printed if reading it back fails. An
    // empty list does not survive the trip as a set field, so tests that need one pass the result
    // of backupRequest straight to the call.
    std::string xml;
    EXPECT_EQ(0, m.serialize(xml, false));
    Wla::WlaBackupInfo back;
    EXPECT_EQ(0, back.unserialize(xml)) << xml;
    return back;
}

int record(const Backup& b) {
    // The request is local and the failure text is not asked for. Tests that look at either one
    // make the call themselves.
    Wla::WlaBackupInfo req = viaXml(backupRequest(b));
    return SybaseDBUtil().MakeBackupCatalogEntries(req);
}

// A question: operation inputs by field number (text field 5 by name).
struct Query {
    // May also hold answer fields: a test presets field 8 this way to see whether a refused
    // question leaves it alone.
    std::vector<std::pair<int, long long>> numbers;
    std::optional<std::string> dbName;
};

Wla::WlaBackupInfo queryRequest(const Query& q) {
    Wla::WlaBackupInfo req;
    CNMessageBase& m = req.getObjectAccessor(true, true, 2, 2, req.getTagID(), id("sybaseDBBackupInfo"), 22, 205);
    const xmlmsg::ClassDecl* decl = m.getClassDecl();
    for (auto [no, v] : q.numbers) {
        // The name hash is taken from the class declaration, so a query can list bare numbers. A
        // number that the declaration does not have is skipped without a word, and the field then
        // stays unset.
        for (const xmlmsg::FieldDecl& fd : decl->fields)
            if (fd.number == no) m.setint64(no, no, v, m.getTagID(), fd.id);
    }
    if (q.dbName) m.setstring(5, 5, *q.dbName, m.getTagID(), id("dbName"));
    return viaXml(req);
}

// The answer fields of a question after the call (absent: not set).
struct Answer {
    // Points into the request that was asked with, because the answers are written beside the
    // inputs in the same sub-message. The request must outlive the Answer.
    CNMessageBase* m;
    bool has(int no, const char* name) const { return m->isSet(no, m->getTagID(), id(name)); }
    long long num(int no, const char* name) const { return m->getint64(no, m->getTagID(), id(name)); }
    std::string text(int no, const char* name) const { return m->getstring(no, no, m->getTagID(), id(name)); }
};
Answer answerOf(Wla::WlaBackupInfo& req) {
    return {&req.getObjectAccessor(false, false, 2, 2, req.getTagID(), id("sybaseDBBackupInfo"), 22, 205)};
}

class SybaseCatalogTest : public TestDatabase {
protected:
    void SetUp() override {
        TestDatabase::SetUp();
        // The skew of 5 seen throughout the expected times comes from this row; a backup by a
        // client id without a row gets no skew.
        sql("INSERT INTO APP_Client (id, name, net_hostname, clientSkewTime) VALUES (3, 'syb1', 'syb1.net', 5)");
        // Files 11, 12 and 13 are in group 7 and file 15 in group 8, all under Orvane 2. File 11
        // exists a second time under Orvane 9, so an id alone does not identify a file. Create
        // times start at 0, which makes an update visible.
        sql("INSERT INTO archFile (id, orvaneId, archGroupId, createTime) VALUES (11, 2, 7, 0), (12, 2, 7, 0),"
            " (13, 2, 7, 0), (15, 2, 8, 0), (11, 9, 7, 0)");
    }
    void setGlobal(const char* value) {
        // A plain insert, so a test that tries several values has to delete the old row first.
        sql(std::string("INSERT INTO QVGlobalParam (name, value, created, modified) VALUES "
                        "('JMSybaseConcurrentLogBackupsEnabled', '") +
            value + "', 1, 0)");
    }
    long long rows(const char* table) { return queryNumber(std::string("SELECT COUNT(*) FROM ") + table); }
    long long catalogueRows() {
        // Counts are not negative, so a sum of 0 proves that all four tables are empty.
        return rows("sybArchFileInfo") + rows("sybTransLog") + rows("sybSystemDevices") + rows("sybSystemUsages");
    }
    // One string per file, id and create time parted by a space, such as "12 905". Orvane 9's file
    // 11 is left out by the condition.
    std::vector<std::string> createTimes() { return queryRows("SELECT id, createTime FROM archFile WHERE orvaneId = 2 ORDER BY id"); }
};

Device device(const char* logical, const char* physical, long long number, std::vector<Usage> usages) {
    return Device{logical, physical, number, std::move(usages)};
}

// ---- recording a backup

TEST_F(SybaseCatalogTest, a_log_backup_records_an_archive_file_and_a_time_span_per_stream) {
    // Traced with the skew of 5: stream 0 has its own 100 and 200 and gives 105 and 205; stream 1
    // has neither and gives 1005 and 2005; stream 2 has only its finish, 250, and gives 1005 and
    // 255. Each of the three archive-file rows carries the stream count 3.
    Backup b;
    b.jobId = kBigJob;
    // The first stream has its own times; the others take the backup's. The
    // client's skew (5) is added once to each.
    b.streams = {{11, 0, 100, 200}, {12, 1, {}, {}}, {13, 2, {}, 250}};
    EvLogCapture log;
    ASSERT_EQ(0, record(b));
    int high = 0, low = 0;
    // The expected column values come from the split function itself, which the LongHalves test at
    // the end checks on its own.
    dLongToLongDB(kBigJob, high, low);
    const std::string job = std::to_string(high) + " " + std::to_string(low);
    EXPECT_EQ((std::vector<std::string>{"2 11 30 40 4 sales " + job + " 0 3", "2 12 30 40 4 sales " + job + " 1 3",
                                        "2 13 30 40 4 sales " + job + " 2 3"}),
              queryRows("SELECT orvaneId, archFileId, sybInstanceId, sybSubclientId, sybDatabaseId, sybDatabaseName,"
                        " sybBackupJobId_h, sybBackupJobId_l, stream, maxStream FROM sybArchFileInfo ORDER BY id"));
    // Each time span names its own archive-file row.
    EXPECT_EQ((std::vector<std::string>{"11 105 205", "12 1005 2005", "13 1005 255"}),
              queryRows("SELECT A.archFileId, T.startTime, T.finishTime FROM sybTransLog T"
                        " JOIN sybArchFileInfo A ON A.id = T.sybArchFileId ORDER BY T.id"));
    EXPECT_EQ(0, rows("sybSystemDevices") + rows("sybSystemUsages"));
    EXPECT_TRUE(log.contains("JobId [" + std::to_string(kBigJob) + "] SybaseDevices is not set must be a transaction log job",
                             "SrvSybBackup::MakeBackupCatalogEntries"));
    EXPECT_TRUE(log.contains("Comitted transaction"));
    // Nothing is written into the request.
    Wla::WlaBackupInfo req = viaXml(backupRequest(b));
    std::string before, after;
    req.serialize(before);
    // This records the backup a second time and adds rows, so it has to come after the row checks
    // above. Only the request's text before and after is compared.
    SybaseDBUtil().MakeBackupCatalogEntries(req);
    req.serialize(after);
    EXPECT_EQ(before, after);
}

// Client 77 has no row in APP_Client, so the times stay 1000 and 2000 instead of becoming 1005 and
// 2005. Stream -1 gets -1 as its count too, while stream 1 of the same backup still gets 2.
TEST_F(SybaseCatalogTest, stream_minus_one_has_no_stream_count_and_an_unknown_client_adds_no_skew) {
    Backup b;
    b.clientId = 77;
    b.streams = {{11, -1, {}, {}}, {12, 1, {}, {}}};
    ASSERT_EQ(0, record(b));
    EXPECT_EQ((std::vector<std::string>{"-1 -1 1000 2000", "1 2 1000 2000"}),
              queryRows("SELECT A.stream, A.maxStream, T.startTime, T.finishTime FROM sybArchFileInfo A"
                        " JOIN sybTransLog T ON T.sybArchFileId = A.id ORDER BY A.id"));
}

TEST_F(SybaseCatalogTest, a_database_backup_records_its_devices_and_their_usages) {
    Backup b;
    b.streams = {{11, 0, {}, {}}, {12, 1, {}, {}}};
    // Two usages on the first device and one on the second: the uneven split makes the join below
    // fail if a usage were tied to the wrong device row.
    b.devices = std::vector<Device>{device("master", "/dev/m.dat", 0, {{3, 0, 16777216, 512}, {4, 512, 16777728, 256}}),
                                    device("data1", "/dev/d1.dat", 1, {{3, 768, 33554432, 1024}})};
    ASSERT_EQ(0, record(b));
    EXPECT_EQ(2, rows("sybArchFileInfo"));
    // Giving devices makes it a database backup, and that kind writes no time spans, though it
    // still has one archive-file row per stream.
    EXPECT_EQ(0, rows("sybTransLog"));
    EXPECT_EQ((std::vector<std::string>{"0 master /dev/m.dat 2048 2 0 99 1 sales 30 40 4",
                                        "1 data1 /dev/d1.dat 2048 2 0 99 1 sales 30 40 4"}),
              queryRows("SELECT sybDevNumber, sybDevLogicalName, sybDevPhyName, sybDevSize, sybDevStatus,"
                        " sybDevCtrlType, sybDevHigh, sybDevLow, sybDatabaseName, sybInstanceId, sybSubclientId,"
                        " sybDatabaseId FROM sybSystemDevices ORDER BY id"));
    // Each usage names its own device's row.
    EXPECT_EQ((std::vector<std::string>{"master 0 16777216 512 3 900", "master 512 16777728 256 4 900",
                                        "data1 768 33554432 1024 3 900"}),
              queryRows("SELECT D.sybDevLogicalName, U.sysSysLstart, U.sybSysVstart, U.sybSysVsize, U.sybSysSegMap,"
                        " U.sybBackupJobId_l FROM sybSystemUsages U JOIN sybSystemDevices D ON D.id = U.sybDevId"
                        " ORDER BY U.id"));
}

TEST_F(SybaseCatalogTest, an_empty_device_list_is_a_log_backup_without_the_missing_devices_line) {
    Backup b;
    b.devices = std::vector<Device>{};
    // Sending this through viaXml would lose the set but empty device list and turn the case into
    // the one where the line is logged.
    Wla::WlaBackupInfo req = backupRequest(b);  // in memory: the empty list stays set
    EvLogCapture log;
    ASSERT_EQ(0, SybaseDBUtil().MakeBackupCatalogEntries(req));
    EXPECT_EQ(1, rows("sybTransLog"));
    EXPECT_FALSE(log.contains("SybaseDevices is not set"));
}

// A failed insert comes back as the code of its step, -9, -10, -11 or -13, with the table and the
// layer's message in the text. A failed start or commit has no step code, so the layer's own
// 2000099 comes back.
TEST_F(SybaseCatalogTest, a_failure_anywhere_leaves_none_of_the_backups_rows) {
    const Backup logBackup;
    Backup dbBackup;
    dbBackup.devices = std::vector<Device>{device("master", "/dev/m.dat", 0, {{3, 0, 1, 2}})};
    struct Case {
        const char* what;
        const Backup* backup;
        DBfault::Op op;
        // Counts operations of the given kind within one call. The log backup inserts its
        // archive-file row first and its time span second; the database backup inserts archive
        // file, device and usage, so its usage is insert 3.
        int nth;
        int expected;
        const char* line;
        // What the failure's text holds: the table named and the layer's text.
        const char* text;
    };
    const Case cases[] = {
        {"archive-file insert", &logBackup, DBfault::Insert, 1, -9, "Failed to insert row into sybArchFileInfo table, retVal=",
         "Failed to insert row into sybArchFileInfo table: refused by the test"},
        {"log-time insert", &logBackup, DBfault::Insert, 2, -10, "Failed to insert row into sybTransLog table, retVal=",
         "Failed to insert row into sybTransLog table: refused by the test"},
        {"device insert", &dbBackup, DBfault::Insert, 2, -11, "Failed to insert row into sybSystemDevices table, retVal=",
         "Failed to insert row into sybSystemDevices table: refused by the test"},
        {"usage insert", &dbBackup, DBfault::Insert, 3, -13, "Failed to insert row into sybSystemUsages table,retVal=",
         "Failed to insert row into sybSystemUsages table: refused by the test"},
        {"start", &logBackup, DBfault::Start, 1, 2000099, "Error starting transaction", "refused by the test"},
        {"commit", &dbBackup, DBfault::Commit, 1, 2000099, "Error committing transaction", "refused by the test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Wla::WlaBackupInfo req = viaXml(backupRequest(*c.backup));
        EvLogCapture log;
        // Armed after the request is built and directly before the call, so that the count starts
        // with the record's own operations.
        DBfault::failNth(c.op, c.nth, 2000099, "refused by the test");
        std::string text;
        EXPECT_EQ(c.expected, SybaseDBUtil().MakeBackupCatalogEntries(req, text));
        // Disarmed before the checks, which use the database themselves, and before the next case.
        DBfault::reset();
        EXPECT_NE(std::string::npos, text.find(c.text)) << text;
        // For the later inserts and the commit, rows had already been written when the failure
        // came, so 0 here shows that the transaction was rolled back.
        EXPECT_EQ(0, catalogueRows());
        EXPECT_TRUE(log.contains(c.line));
        EXPECT_FALSE(log.contains("Comitted transaction"));
    }
}

// An insert that loses a conflict to another writer (or its connection)
// keeps the layer's code: the record runs again on a new transaction and
// is written whole; once the runs again are spent, the busy code comes back
// with its text, never a step's own code, and no row stays.
TEST_F(SybaseCatalogTest, an_insert_that_loses_a_conflict_runs_the_record_again_or_answers_busy) {
    Backup b;
    // Two streams, so that work remains after the failing insert. The second insert is the first
    // stream's time span, as the text checked at the end shows; one archive-file row is already
    // written by then.
    b.streams = {{11, 0, {}, {}}, {12, 1, {}, {}}};
    for (const int code : {int(DB_ERR_BUSY), int(DB_ERR_CONNECTION_LOST)}) {
        SCOPED_TRACE(code);
        // The counts below are exact, so the rows of the previous round must go first.
        sql("DELETE FROM sybTransLog");
        sql("DELETE FROM sybArchFileInfo");
        Wla::WlaBackupInfo req = viaXml(backupRequest(b));
        DBfault::failNth(DBfault::Insert, 2, code, "lost to another writer");
        std::string text;
        EXPECT_EQ(0, SybaseDBUtil().MakeBackupCatalogEntries(req, text)) << text;
        DBfault::reset();
        // Exactly two: a run again that kept the first attempt's row would leave three
        // archive-file rows.
        EXPECT_EQ(2, rows("sybArchFileInfo"));
        EXPECT_EQ(2, rows("sybTransLog"));
    }
    // With no runs again allowed, the first conflict is final. The setting is removed again below
    // so that other tests run with the usual number.
    platform::Settings::set("Database", "dConflictRetries", "0");
    sql("DELETE FROM sybTransLog");
    sql("DELETE FROM sybArchFileInfo");
    Wla::WlaBackupInfo req = viaXml(backupRequest(b));
    DBfault::failNth(DBfault::Insert, 2, DB_ERR_BUSY, "lost to another writer");
    std::string text;
    // A plain insert failure at this same step gives -10; a conflict keeps the busy code so that a
    // caller can tell that trying again may help.
    EXPECT_EQ(int(DB_ERR_BUSY), SybaseDBUtil().MakeBackupCatalogEntries(req, text));
    DBfault::reset();
    platform::Settings::unset("Database", "dConflictRetries");
    EXPECT_EQ("Failed to insert row into sybTransLog table: lost to another writer", text);
    EXPECT_EQ(0, catalogueRows());
}

TEST_F(SybaseCatalogTest, a_device_without_usages_fails_and_takes_the_first_device_with_it) {
    Backup b;
    // The first device is complete and its rows are inserted before the second one fails, so the
    // empty tables below show that the whole backup is undone and not just the bad device.
    b.devices = std::vector<Device>{device("master", "/dev/m.dat", 0, {{3, 0, 1, 2}}), device("data1", "/dev/d1.dat", 1, {})};
    EvLogCapture log;
    EXPECT_EQ(-12, record(b));
    EXPECT_EQ(0, catalogueRows());
    EXPECT_TRUE(log.contains("JobId [900] Internal error: SysUsages is empty "));
}

TEST_F(SybaseCatalogTest, missing_inputs_are_refused_in_their_order_before_anything_is_written) {
    // Leaving out a field and every field checked after it gives that
    // field's code: the earlier check wins.
    const std::vector<std::pair<int, int>> order = {{7, -2}, {5, -3}, {6, -4}, {4, -5}, {1, -6}, {8, -7},
                                                    {2, -8}, {11, -9}, {9, -10}, {10, -11}};
    for (size_t i = 0; i < order.size(); ++i) {
        Backup b;
        // For i = 3 this leaves out fields 4, 1, 8, 2, 11, 9 and 10, and the answer must be field
        // 4's code, -5. The second backup below lacks just field 4 and must give the same.
        for (size_t j = i; j < order.size(); ++j) b.unset.push_back(order[j].first);
        SCOPED_TRACE(order[i].first);
        EXPECT_EQ(order[i].second, record(b));
        Backup one;
        one.unset = {order[i].first};
        EXPECT_EQ(order[i].second, record(one));
    }
    // Not even the backup sub-message is there, which is refused with -1 ahead of the checks on
    // single fields.
    Wla::WlaBackupInfo empty;
    EvLogCapture log;
    EXPECT_EQ(-1, SybaseDBUtil().MakeBackupCatalogEntries(empty));
    EXPECT_TRUE(log.contains("Internal Error: SybaseBackupInfo object is empty"));
    EXPECT_EQ(0, catalogueRows());

    // A stream list that is there but empty is not missing: nothing to record.
    Backup noStreams;
    noStreams.streams.clear();
    // Kept in memory, because through XML the empty list would arrive as missing and give -8.
    Wla::WlaBackupInfo req = backupRequest(noStreams);
    EXPECT_EQ(0, SybaseDBUtil().MakeBackupCatalogEntries(req));
    EXPECT_EQ(0, catalogueRows());
}

TEST_F(SybaseCatalogTest, names_fill_their_columns_whole_and_a_longer_one_is_refused) {
    struct Case {
        size_t dbName, logical, physical;
        int expected;
    };
    // The first case fills all three columns exactly: 64, 32 and 127 characters. Each other case
    // is one character over in a single name, so the refusal can be put down to that name.
    const Case cases[] = {
        {64, 32, 127, 0},
        {65, 32, 127, static_cast<int>(kRecordTextTooLong)},
        {64, 33, 127, static_cast<int>(kRecordTextTooLong)},
        {64, 32, 128, static_cast<int>(kRecordTextTooLong)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dbName) + "/" + std::to_string(c.logical) + "/" + std::to_string(c.physical));
        // The case that succeeds leaves rows behind. sybTransLog needs no clearing, since these
        // backups have devices and write no time spans.
        sql("DELETE FROM sybArchFileInfo; DELETE FROM sybSystemDevices; DELETE FROM sybSystemUsages");
        Backup b;
        b.dbName = std::string(c.dbName, 'd');
        // The long names are on the second device, so a refusal must also leave no row of the
        // valid first one.
        b.devices = std::vector<Device>{device("m", "p", 0, {{1, 0, 1, 2}}),
                                        device(std::string(c.logical, 'l').c_str(), std::string(c.physical, 'p').c_str(),
                                               1, {{1, 0, 1, 2}})};
        EXPECT_EQ(c.expected, record(b));
        if (c.expected != 0) {
            EXPECT_EQ(0, catalogueRows());
            continue;
        }
        EXPECT_EQ((std::vector<std::string>{std::string(c.dbName, 'd')}),
                  queryRows("SELECT DISTINCT sybDatabaseName FROM sybArchFileInfo"));
        EXPECT_EQ((std::vector<std::string>{std::string(c.logical, 'l') + " " + std::string(c.physical, 'p')}),
                  queryRows("SELECT sybDevLogicalName, sybDevPhyName FROM sybSystemDevices WHERE sybDevNumber = 1"));
    }
}

// ---- the create time of concurrent log backups

TEST_F(SybaseCatalogTest, concurrent_log_backups_set_the_earliest_finish_plus_skew_when_enabled) {
    // Traced for the enabled case: the streams finish at 1000 and 900, the earliest is 900, and
    // with the skew of 5 both files 12 and 15 get 905. Files 11 and 13 are not in the backup and
    // keep 0.
    struct Case {
        const char* what;
        const char* parameter;  // null: absent
        long long flag;
        std::vector<Stream> streams;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> untouched = {"11 0", "12 0", "13 0", "15 0"};
    // The update needs the parameter at 1, the flag at 1 and a finish time on each stream. Each
    // later case breaks one of these, and a missing finish is not filled in from the backup's end
    // time here.
    const Case cases[] = {
        {"enabled", "1", 1, {{12, 0, {}, 1000}, {15, 1, {}, 900}}, {"11 0", "12 905", "13 0", "15 905"}},
        {"parameter absent", nullptr, 1, {{12, 0, {}, 1000}, {15, 1, {}, 900}}, untouched},
        {"parameter 2", "2", 1, {{12, 0, {}, 1000}, {15, 1, {}, 900}}, untouched},
        {"flag 2", "1", 2, {{12, 0, {}, 1000}, {15, 1, {}, 900}}, untouched},
        {"a stream without finish", "1", 1, {{12, 0, {}, 1000}, {15, 1, {}, {}}}, untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // setGlobal only inserts, and the create times of the enabled case would otherwise still
        // be there when the untouched cases are compared.
        sql("DELETE FROM QVGlobalParam WHERE name = 'JMSybaseConcurrentLogBackupsEnabled';"
            " UPDATE archFile SET createTime = 0");
        if (c.parameter) setGlobal(c.parameter);
        Backup b;
        b.streams = c.streams;
        b.concurrent = c.flag;
        // Skipping the update is not a failure: the backup is recorded with 0 in all five cases.
        EXPECT_EQ(0, record(b));
        EXPECT_EQ(c.expected, createTimes());
    }
}

TEST_F(SybaseCatalogTest, a_failed_create_time_update_fails_the_backup_and_leaves_no_rows) {
    setGlobal("1");
    Backup b;
    // File 12 alone could be updated; the unknown file 99 must make the whole list fail, so 12
    // keeps its create time of 0 as well.
    b.streams = {{12, 0, {}, 1000}, {99, 1, {}, 900}};  // file 99 is not one of the Orvane's
    b.concurrent = 1;
    EvLogCapture log;
    Wla::WlaBackupInfo req = viaXml(backupRequest(b));
    std::string text;
    EXPECT_EQ(-14, SybaseDBUtil().MakeBackupCatalogEntries(req, text));
    // A prefix check: rfind from position 0 gives 0 only if the text starts with this. What
    // follows the colon is left open.
    EXPECT_EQ(0u, text.rfind("ArchFileCTimeUpdate failed to update the archive files' create time: ", 0)) << text;
    EXPECT_EQ(0, catalogueRows());
    EXPECT_EQ((std::vector<std::string>{"11 0", "12 0", "13 0", "15 0"}), createTimes());
    // The list has the files in stream order, and the time is the earliest finish, 900, plus the
    // skew of 5.
    EXPECT_TRUE(log.contains("Archive File List [12,99], Time [905], RetVal ["));
    EXPECT_TRUE(log.contains("UpdateCTimeForConcurrentBkps module failed."));
    // Called with null for both pointers, it reports success and not the failure code of the
    // backup.
    EXPECT_EQ(0, SybaseDBUtil().UpdateCTimeForConcurrentBkps(nullptr, 2, 0, nullptr));
}

TEST_F(SybaseCatalogTest, the_create_time_procedure_takes_only_a_list_of_known_files) {
    struct Case {
        const char* list;
        bool set;
    };
    // A list is file ids parted by single commas, each one known to the Orvane. An empty list, an
    // empty part at either end or other characters refuse it, and one unknown id such as 99
    // refuses the known ones with it.
    const Case cases[] = {
        {"12,15", true}, {"13", true}, {"12,99", false}, {"12,", false}, {",12", false},
        {"", false}, {"12;15", false}, {"12 OR 1=1", false}, {"12,15'--", false},
    };
    // The procedure is run with both values of the database layer's switch. The switch is a static
    // shared by the whole test program, so the old value is put back after each round.
    for (int path : {0, 1}) {
        const int saved = DBtable::b_newDBBase;
        DBtable::b_newDBBase = path;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.list) + " path " + std::to_string(path));
            sql("UPDATE archFile SET createTime = 0");
            ArchFileCTimeUpdate proc(nullptr);
            proc.setValues(c.list, 2, 4242);
            ASSERT_EQ(0, getOneRow(&proc, false, -1, 0));
            // A refused list is no error of the call, which returns 0 for it too; the outcome is
            // in the row's retVal.
            EXPECT_EQ(c.set, proc.getDataPtr()->retVal == 0);
            const long long changed = queryNumber("SELECT COUNT(*) FROM archFile WHERE createTime = 4242");
            // The accepted lists are "12,15", longer than two characters and naming two files, and
            // "13", naming one. A refused list must change none.
            EXPECT_EQ(c.set ? static_cast<long long>(std::string(c.list).size() > 2 ? 2 : 1) : 0, changed);
            // Another Orvane's file of the same id is never touched.
            EXPECT_EQ(0, queryNumber("SELECT createTime FROM archFile WHERE orvaneId = 9"));
        }
        DBtable::b_newDBBase = saved;
    }
}

// ---- the three questions

class SybaseQuestionsTest : public SybaseCatalogTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        SybaseCatalogTest::SetUp();
        // Saved and switched after the base set-up, so the base inserts run with the usual value;
        // TearDown restores it before the base cleans up.
        m_saved = DBtable::b_newDBBase;
        DBtable::b_newDBBase = GetParam();
    }
    void TearDown() override {
        DBtable::b_newDBBase = m_saved;
        SybaseCatalogTest::TearDown();
    }
    // A database backup of "it's" by job `job`, streams over `files`.
    void databaseBackup(long long job, std::vector<long long> files, long long appId = 40) {
        Backup b;
        // The apostrophe makes each question compare a name that needs quoting in SQL text, in
        // both input paths.
        b.dbName = "it's";
        b.jobId = job;
        b.appId = appId;
        // Removes the default stream over file 11, which would otherwise be recorded besides the
        // files asked for. Stream numbers follow the order of the files, from 0.
        b.streams.clear();
        for (size_t i = 0; i < files.size(); ++i) b.streams.push_back({files[i], static_cast<long long>(i), {}, {}});
        b.devices = std::vector<Device>{device("master", "/dev/m.dat", 0, {{3, 0, 1, 2}})};
        // A failed ASSERT in a helper ends the helper only; the calling test goes on and its own
        // checks then fail.
        ASSERT_EQ(0, record(b));
    }
    int m_saved = 1;
};

TEST_P(SybaseQuestionsTest, already_backed_up_answers_with_another_jobs_backup) {
    sql("UPDATE archFile SET createTime = 1234 WHERE id = 12 AND orvaneId = 2");
    // Asked by job 901 about the same instance, subclient and database that databaseBackup
    // records. The job id must stay the last entry, because the own-job query below replaces it
    // through back().
    const Query ask{{{1, 2}, {2, 30}, {3, 40}, {4, 4}, {6, 0}, {7, 901}}, std::string("it's")};

    Wla::WlaBackupInfo before = queryRequest(ask);
    EXPECT_EQ(0, SybaseDBUtil().CheckIfDatabaseAlreadyBackedUp(before));
    EXPECT_EQ(0, answerOf(before).num(8, "backupFound"));

    databaseBackup(900, {12, 13});
    Wla::WlaBackupInfo after = queryRequest(ask);
    EXPECT_EQ(0, SybaseDBUtil().CheckIfDatabaseAlreadyBackedUp(after));
    Answer a = answerOf(after);
    EXPECT_EQ(1, a.num(8, "backupFound"));
    // The backup has streams over 12 and 13, and the answer describes its stream 0: file 12 with
    // its group 7, its create time 1234 and a stream count of 2.
    EXPECT_EQ(12, a.num(10, "archFileId"));
    EXPECT_EQ(7, a.num(9, "archGroupId"));
    EXPECT_EQ(1234, a.num(11, "archFileCTime"));
    EXPECT_EQ(2, a.num(12, "maxStream"));
    EXPECT_EQ(0, a.num(13, "stream"));

    // The asking job's own backup does not count.
    Query own = ask;
    // Same question, now asked by job 900, which made the only backup there is; so nothing is
    // found.
    own.numbers.back() = {7, 900};
    Wla::WlaBackupInfo self = queryRequest(own);
    EXPECT_EQ(0, SybaseDBUtil().CheckIfDatabaseAlreadyBackedUp(self));
    EXPECT_EQ(0, answerOf(self).num(8, "backupFound"));

    // Without the name: -1 and the answer flag as it came.
    Query noName{{{1, 2}, {2, 30}, {3, 40}, {4, 4}, {6, 0}, {7, 901}, {8, 5}}, std::nullopt};
    Wla::WlaBackupInfo missing = queryRequest(noName);
    EvLogCapture log;
    EXPECT_EQ(-1, SybaseDBUtil().CheckIfDatabaseAlreadyBackedUp(missing));
    EXPECT_EQ(5, answerOf(missing).num(8, "backupFound"));
    EXPECT_FALSE(answerOf(missing).has(10, "archFileId"));
    EXPECT_TRUE(log.contains("JobId [901] Required input missing"));
}

TEST_P(SybaseQuestionsTest, the_latest_full_backup_is_the_newest_one_that_saved_devices) {
    // Field 3, the subclient, is not asked for but answered: the backup found below was made under
    // 41, not the default 40.
    const Query ask{{{1, 2}, {2, 30}, {4, 4}, {7, 950}}, std::string("it's")};
    Wla::WlaBackupInfo none = queryRequest(ask);
    EXPECT_EQ(0, SybaseDBUtil().DoesDBHaveFullBackup(none));
    EXPECT_EQ(0, answerOf(none).num(8, "backupFound"));

    databaseBackup(900, {11});
    // The newer of two full backups, with its own subclient, file and job, so an answer that mixed
    // the two or took the older one would show.
    databaseBackup(910, {12, 13}, 41);
    Backup logBackup;  // newer, but a log backup
    logBackup.dbName = "it's";
    logBackup.jobId = 920;
    logBackup.streams = {{15, 0, {}, {}}};
    // Recorded last, but without devices, so it must not hide the full backup of job 910.
    ASSERT_EQ(0, record(logBackup));
    sql("UPDATE archFile SET createTime = 777 WHERE id = 12 AND orvaneId = 2");

    Wla::WlaBackupInfo found = queryRequest(ask);
    EXPECT_EQ(0, SybaseDBUtil().DoesDBHaveFullBackup(found));
    Answer a = answerOf(found);
    EXPECT_EQ(1, a.num(8, "backupFound"));
    EXPECT_EQ(41, a.num(3, "appId"));
    EXPECT_EQ(12, a.num(10, "archFileId"));
    EXPECT_EQ(777, a.num(11, "archFileCTime"));
    EXPECT_EQ(2, a.num(12, "maxStream"));
    EXPECT_EQ(910, a.num(14, "backupJobId"));
    // This question gives back the stream count but, unlike the already-backed-up one, no stream
    // number.
    EXPECT_FALSE(a.has(13, "stream"));

    // The database id, field 4, is left out. The call gives -1 and does not set the found flag, so
    // a caller has to look at the return value first.
    Wla::WlaBackupInfo missing = queryRequest({{{1, 2}, {2, 30}, {7, 950}}, std::string("it's")});
    EXPECT_EQ(-1, SybaseDBUtil().DoesDBHaveFullBackup(missing));
    EXPECT_FALSE(answerOf(missing).has(8, "backupFound"));
}

// The catalogue keeps a job id as two halves; the latest full backup's job
// comes back whole, not as its low half (5 for 2^32 + 5).
TEST_P(SybaseQuestionsTest, the_latest_full_backup_gives_back_the_whole_job_id) {
    databaseBackup(4294967301LL, {12});
    Wla::WlaBackupInfo req = queryRequest({{{1, 2}, {2, 30}, {4, 4}, {7, 950}}, std::string("it's")});
    EXPECT_EQ(0, SybaseDBUtil().DoesDBHaveFullBackup(req));
    Answer a = answerOf(req);
    EXPECT_EQ(1, a.num(8, "backupFound"));
    EXPECT_EQ(4294967301LL, a.num(14, "backupJobId"));
}

TEST_P(SybaseQuestionsTest, an_archive_files_record_gives_back_the_whole_job_id) {
    Backup b;
    b.dbName = "it's";
    b.jobId = kBigJob;
    b.streams = {{11, 0, {}, {}}, {13, 1, {}, {}}};
    ASSERT_EQ(0, record(b));

    // Field 7 is the asking job, here 5, which must be there but need not be the job that made the
    // backup; that one comes back in field 14. File 13 is the second stream, hence stream 1 of 2.
    Wla::WlaBackupInfo req = queryRequest({{{1, 2}, {10, 13}, {7, 5}}, std::nullopt});
    EXPECT_EQ(0, SybaseDBUtil().getArchFileInfo(req));
    Answer a = answerOf(req);
    EXPECT_EQ(kBigJob, a.num(14, "backupJobId"));
    EXPECT_EQ(30, a.num(2, "instanceId"));
    EXPECT_EQ(40, a.num(3, "appId"));
    EXPECT_EQ(4, a.num(4, "dbId"));
    EXPECT_EQ("it's", a.text(5, "dbName"));
    EXPECT_EQ(1, a.num(13, "stream"));
    EXPECT_EQ(2, a.num(12, "maxStream"));
    EXPECT_FALSE(a.has(8, "backupFound"));

    struct Case {
        const char* what;
        Query query;
        int expected;
        const char* line;
    };
    // File 12 exists in archFile but no backup was recorded for it, and file 13 is not known under
    // Orvane 9; both find no row. Without the file or the asking job the request is refused. All
    // four give -1, so the log line tells them apart.
    const Case cases[] = {
        {"unknown file", {{{1, 2}, {10, 12}, {7, 5}}, std::nullopt}, -1, "returned empty rows. Please check the inputs"},
        {"other Orvane", {{{1, 9}, {10, 13}, {7, 5}}, std::nullopt}, -1, "returned empty rows"},
        {"no file", {{{1, 2}, {7, 5}}, std::nullopt}, -1, "Required input missing"},
        {"no job", {{{1, 2}, {10, 13}}, std::nullopt}, -1, "Required input missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Wla::WlaBackupInfo q = queryRequest(c.query);
        EvLogCapture log;
        EXPECT_EQ(c.expected, SybaseDBUtil().getArchFileInfo(q));
        EXPECT_TRUE(log.contains(c.line));
        // A failed question leaves the job id unset instead of answering with 0.
        EXPECT_FALSE(answerOf(q).has(14, "backupJobId"));
    }
}

INSTANTIATE_TEST_SUITE_P(BothInputPaths, SybaseQuestionsTest, ::testing::Values(0, 1));

// ---- the halves of a 64-bit id

TEST(LongHalves, a_64_bit_id_survives_its_two_halves) {
    // The values sit where the halves meet or change sign: 0x7FFFFFFF and 0x80000000 around the
    // low half's top bit, 0xFFFFFFFF and 2^32 around the carry into the high half, then the
    // smallest and the largest 64-bit number.
    for (long long v : {0LL, 1LL, -1LL, 0x7FFFFFFFLL, 0x80000000LL, 0xFFFFFFFFLL, 1LL << 32, kBigJob,
                        static_cast<long long>(0x8000000000000000ULL), 0x7FFFFFFFFFFFFFFFLL}) {
        int high = 0, low = 0;
        dLongToLongDB(v, high, low);
        EXPECT_EQ(v, longToDlongDB(high, low)) << v;
        // Pins the low half to the exact lower 32 bits, so for 2^32 it is 0. The high half is
        // checked only through the value joined again above.
        EXPECT_EQ(static_cast<uint32_t>(static_cast<uint64_t>(v)), static_cast<uint32_t>(low)) << v;
    }
}

}  // namespace
