// The Sybase backup catalogue: a finished backup recorded in one transaction
// (its archive files, the time span of each stream of a log backup, the
// devices and usages of a database backup), and the agent's three questions
// about what is recorded. Lines about one backup carry its job id.
#include "agents/DBUtil.h"

#include "applib/KRClient.h"
#include "applib/KRGlobalParam.h"
#include "foundation/RecordTextFit.h"
#include "db/layer/DBlongHalves.h"
#include "event/EvDebug.h"
#include "foundation/OperationFrame.h"
#include "xmlmsg/Messages.h"

#include "Db/Proc/ArchFileCTimeUpdate.h"
#include "Db/Proc/SybFindLatestFullBackup.h"
#include "Db/Proc/SybIsBackedUp.h"
#include "Db/Tbl/SybArchFileInfo.h"
#include "Db/Tbl/SybSystemDevices.h"
#include "Db/Tbl/SybSystemUsages.h"
#include "Db/Tbl/SybTransLog.h"

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// These names label the log lines and the operation frames. Not all of them match the method that
// uses them, so a search of the logs has to go by the string here rather than by the C++ name.
constexpr const char* kEntries = "SrvSybBackup::MakeBackupCatalogEntries";
constexpr const char* kCTime = "SybaseDBUtil::UpdateCTimeForConcurrentBkps";
constexpr const char* kBackedUp = "SybBackupCatalog::CheckIfDatabaseAlreadyBackedUp";
constexpr const char* kFullBackup = "SybaseDBUtil::DoesDBHaveFullBackup";
constexpr const char* kArchFile = "SybaseDBUtil::getArchFileInfo";
constexpr const char* kConcurrentLogParam = "JMSybaseConcurrentLogBackupsEnabled";

// Field ids of the messages (the hashes of their declared names).
const uint32_t kRecord = xmlmsg::nameHash24("sybaseBackupInfo");
// An id goes with a name, not with a position. The same id is therefore passed with different
// field numbers depending on the message: dbId is field 8 of the record but field 4 of a question,
// and size is field 3 of a device but field 4 of a usage. Copying a call from one message to
// another means checking the number again.
const uint32_t kQuery = xmlmsg::nameHash24("sybaseDBBackupInfo");
const uint32_t kDbName = xmlmsg::nameHash24("dbName");
const uint32_t kStreams = xmlmsg::nameHash24("streams");
const uint32_t kDevices = xmlmsg::nameHash24("devices");
const uint32_t kOrvaneId = xmlmsg::nameHash24("orvaneId");
const uint32_t kAppId = xmlmsg::nameHash24("appId");
const uint32_t kInstanceId = xmlmsg::nameHash24("instanceId");
const uint32_t kJobId = xmlmsg::nameHash24("jobId");
const uint32_t kDbId = xmlmsg::nameHash24("dbId");
const uint32_t kStartTime = xmlmsg::nameHash24("backupStartTime");
const uint32_t kEndTime = xmlmsg::nameHash24("backupEndTime");
const uint32_t kClientId = xmlmsg::nameHash24("clientId");
const uint32_t kConcurrent = xmlmsg::nameHash24("concurrentLogBackup");
const uint32_t kArchFileId = xmlmsg::nameHash24("archFileId");
const uint32_t kStreamNumber = xmlmsg::nameHash24("streamNumber");
const uint32_t kStreamStart = xmlmsg::nameHash24("startTime");
const uint32_t kStreamFinish = xmlmsg::nameHash24("finishTime");
const uint32_t kLogicalName = xmlmsg::nameHash24("logicalName");
const uint32_t kPhysicalName = xmlmsg::nameHash24("physicalName");
const uint32_t kSize = xmlmsg::nameHash24("size");
const uint32_t kStatus = xmlmsg::nameHash24("status");
const uint32_t kControllerType = xmlmsg::nameHash24("controllerType");
const uint32_t kHighPage = xmlmsg::nameHash24("highPage");
const uint32_t kLowPage = xmlmsg::nameHash24("lowPage");
const uint32_t kDeviceNumber = xmlmsg::nameHash24("deviceNumber");
const uint32_t kUsages = xmlmsg::nameHash24("usages");
const uint32_t kSegmentMap = xmlmsg::nameHash24("segmentMap");
const uint32_t kLogicalStart = xmlmsg::nameHash24("logicalStart");
const uint32_t kVirtualStart = xmlmsg::nameHash24("virtualStart");
const uint32_t kQueryOption = xmlmsg::nameHash24("queryOption");
const uint32_t kFound = xmlmsg::nameHash24("backupFound");
const uint32_t kArchGroupId = xmlmsg::nameHash24("archGroupId");
const uint32_t kArchFileCTime = xmlmsg::nameHash24("archFileCTime");
const uint32_t kMaxStream = xmlmsg::nameHash24("maxStream");
const uint32_t kStream = xmlmsg::nameHash24("stream");
const uint32_t kBackupJobId = xmlmsg::nameHash24("backupJobId");

// One message's fields read and written by number, its class id and the
// field id, as every caller of the message layer addresses them.
struct Fields {
    // This is a reference, so a Fields must not outlive the message it wraps, and every set()
    // changes that message itself. The class id is read once in the constructor and reused by each
    // access.
    CNMessageBase& m;
    unsigned long cls;
    explicit Fields(CNMessageBase& msg) : m(msg), cls(msg.getTagID()) {}
    bool has(int no, uint32_t id) const { return m.isSet(no, cls, id); }
    int64_t num(int no, uint32_t id) const { return m.getint64(no, cls, id); }
    // The value is narrowed to 32 bits, which suits the integer columns it feeds. The job id is
    // read with num() instead, because its full 64 bits are later split into two halves.
    int i32(int no, uint32_t id) const { return static_cast<int>(num(no, id)); }
    std::string text(int no, uint32_t id) const { return m.getstring(no, no, cls, id); }
    void set(int no, uint32_t id, int64_t v) { m.setint64(no, no, v, cls, id); }
    void set(int no, uint32_t id, const std::string& v) { m.setstring(no, no, v, cls, id); }
    std::vector<CNMessageBase>& list(int no, uint32_t id) { return m.getlistobject(no, no, cls, id); }
};

// The nested record (field 1) or question (field 2) of a request; null when not set.
CNMessageBase* nested(Wla::WlaBackupInfo& request, int no, uint32_t id, int cls) {
    // The accessor returns a reference and so cannot report an absent field; presence is tested
    // first and absence becomes null. The pointer leads into the request, which is how answers
    // written to a question reach the caller without being copied back.
    const unsigned long rcls = request.getTagID();
    if (!request.isSet(no, rcls, id)) return nullptr;
    return &request.getObjectAccessor(false, false, no, no, rcls, id, Wla::SybaseBackupInfo::kNamespaceNo, cls);
}

// The fields of the record a backup is not recorded without, in the order
// they are checked, with the code and the line of each.
struct RequiredField {
    int no;
    uint32_t id;
    int code;
    const char* line;
};

// What every row of one backup repeats.
struct BackupKeys {
    // The job id is kept as two int halves because the tables store it in two columns.
    // dLongToLongDB makes the split, and longToDlongDB joins the halves again when a question is
    // answered.
    int orvaneId, instanceId, subclientId, databaseId, jobHigh, jobLow;
    std::string databaseName;
};

// Works for any row type that has these member names; here those are the archive file, device and
// usage rows. A sybTransLog row has no such keys and points to its archive file row instead. Call
// this after the row buffer is reset, since the reset would wipe the keys.
template <class Row>
void fillKeys(Row& r, const BackupKeys& k) {
    r.orvaneId = k.orvaneId;
    r.sybInstanceId = k.instanceId;
    r.sybSubclientId = k.subclientId;
    r.sybDatabaseId = k.databaseId;
    copyText(r.sybDatabaseName, k.databaseName);
    r.sybBackupJobId_h = k.jobHigh;
    r.sybBackupJobId_l = k.jobLow;
}

// A field of a question that must be set.
struct Needed {
    int no;
    uint32_t id;
};

// The question (field 2) of a request when it carries every field `needed`
// names; else the operation's "Required input missing" line and null.
// jobId: the question's job id (0 without a question).
CNMessageBase* questionOf(Wla::WlaBackupInfo& request, const char* op, std::initializer_list<Needed> needed,
                          long long& jobId) {
    // Cleared first, so that a request without a question leaves the caller a defined job id. Once
    // the question is found, its job id is read before the required fields are checked, so that
    // the line about a missing field can carry it.
    jobId = 0;
    CNMessageBase* msg = nested(request, 2, kQuery, Wla::SybaseDBBackupInfo::kClassNo);
    if (!msg) {
        EvDebug::DebugJob(op, 0LL, "Required input missing");
        return nullptr;
    }
    Fields q(*msg);
    jobId = q.num(7, kJobId);
    // Checking stops at the first missing field, and the log line does not say which one it was.
    // Each caller passes its own list, so a field that a procedure takes but the list leaves out
    // is not enforced here.
    for (const Needed& n : needed) {
        if (!q.has(n.no, n.id)) {
            EvDebug::DebugJob(op, jobId, "Required input missing");
            return nullptr;
        }
    }
    return msg;
}

// The answer of a catalogue procedure to "is there such a backup": its one
// row sets backupFound 1 and the fields `fill` copies; no row, or a read
// that fails, sets backupFound 0 with a line naming the procedure.
template <class Proc, class Fill>
void answerFound(OperationFrame& f, Proc& proc, const char* procName, long long jobId, Fields& q, Fill fill) {
    // The lambda takes its row as auto because each procedure has its own row type. Nothing is
    // returned: callers answer 0 whether or not a backup was found, so the agent has to read
    // backupFound. When it is 0, the other answer fields were not filled from a row.
    const int rc = f.getOneRow(proc, [&](const auto& r) {
        q.set(8, kFound, 1);
        fill(r);
    });
    // No row is an ordinary answer and is logged at level 10, while a failed read is logged with
    // the code and the layer's text. Both set backupFound to 0, so only the log tells them apart.
    if (rc == DB_NO_DATA) {
        EvDebug::DebugJob(f.name(), 10, jobId, "%s::getNextRow returned empty rows", procName);
        q.set(8, kFound, 0);
    } else if (rc != 0) {
        EvDebug::DebugJob(f.name(), jobId, "%s::getNextRow failed, retVal=%d, error=%s", procName, rc,
                          proc.getErrorStr(rc));
        q.set(8, kFound, 0);
    }
}

}  // namespace

// For callers that need only the code. The work and the return values are those of the other
// overload, and the error text is dropped.
int SybaseDBUtil::MakeBackupCatalogEntries(Wla::WlaBackupInfo& request) {
    std::string err;
    return MakeBackupCatalogEntries(request, err);
}

int SybaseDBUtil::MakeBackupCatalogEntries(Wla::WlaBackupInfo& request, std::string& err) {
    // The body runs as a lambda that can be run again from the top after a retryable failure.
    // Everything it builds up, such as the keys, the skew and the result, is therefore local to it
    // and starts fresh each time. Returns made before f.begin() leave no transaction to undo.
    return OperationFrame::run(kEntries, nullptr, err,
                               FrameOptions()
                                   .trace(FrameTrace::EvDebugLvl)
                                   .level(10)
                                   .success(nullptr)
                                   .writes()
                                   .end(FrameEnd::CommitOrRollback),
                               [&](OperationFrame& f) -> int {
        f.enter("Entering MakeBackupCatalogEntries");

        CNMessageBase* recordMsg = nested(request, 1, kRecord, Wla::SybaseBackupInfo::kClassNo);
        if (!recordMsg) {
            f.err() = "Internal Error: SybaseBackupInfo object is empty";
            EvDebug::Debug(kEntries, "%s", f.err().c_str());
            return -1;
        }
        Fields rec(*recordMsg);
        // Tested apart from the table below because the lines logged for the other fields carry
        // the job id, which has to be known by then.
        if (!rec.has(7, kJobId)) {
            f.err() = "Internal Error: jobId is not set";
            EvDebug::Error(kEntries, "%s", f.err().c_str());
            return -2;
        }
        const long long jobId = rec.num(7, kJobId);
        static const RequiredField kRequired[] = {
            {5, kAppId, -3, "Internal Error: appId is not set"},
            {6, kInstanceId, -4, "Internal Error: instanceId is not set"},
            {4, kOrvaneId, -5, "Internal Error: orvaneIdSet is not set"},
            {1, kDbName, -6, "Internal Error: Sybase DB Name is not set"},
            {8, kDbId, -7, "Internal Error: Sybase DB ID is not set"},
            {2, kStreams, -8, "Internal Error: Sybasestream info is empty"},
            {11, kClientId, -9, "Internal Error: clientId is empty"},
            {9, kStartTime, -10, "Internal Error: backupStartTime is empty"},
            {10, kEndTime, -11, "Internal Error: backupEndTime is empty"},
        };
        // The first missing field in table order decides the answer. A record lacking both
        // instanceId and streams answers -4, and the missing streams are not mentioned. Devices
        // are left out of the table on purpose of the logic below: their absence means a log
        // backup, not an error.
        for (const RequiredField& r : kRequired) {
            if (rec.has(r.no, r.id)) continue;
            EvDebug::DebugJob(kEntries, jobId, "%s", r.line);
            f.err() = r.line;
            return r.code;
        }

        BackupKeys keys;
        keys.orvaneId = rec.i32(4, kOrvaneId);
        keys.instanceId = rec.i32(6, kInstanceId);
        keys.subclientId = rec.i32(5, kAppId);
        keys.databaseId = rec.i32(8, kDbId);
        keys.databaseName = rec.text(1, kDbName);
        dLongToLongDB(jobId, keys.jobHigh, keys.jobLow);
        // A reference to the list inside the message, not a copy, so the request must stay
        // unchanged while the rows are written.
        std::vector<CNMessageBase>& streams = rec.list(2, kStreams);
        const bool devicesSet = rec.has(3, kDevices);
        // Null stands for a field that was not set. An empty list is a different state here, but
        // both are treated as a log backup further down; only the unset field gets its own log
        // line.
        std::vector<CNMessageBase>* devices = devicesSet ? &rec.list(3, kDevices) : nullptr;

        // Names longer than their columns would be cut in the catalogue, where a
        // later question by that name would not find them: refused before any row.
        if (!recordTextsFit(f, {{"sybDatabaseName", &keys.databaseName, sizeof(SybArchFileInfo_t::sybDatabaseName)}}))
            return static_cast<int>(kRecordTextTooLong);
        // Every device name is checked before the transaction begins, so that one long name on the
        // last device refuses the backup without any insert having been made. The same two names
        // are read again when the device rows are written.
        if (devices) {
            for (CNMessageBase& d : *devices) {
                Fields dev(d);
                const std::string logical = dev.text(1, kLogicalName), physical = dev.text(2, kPhysicalName);
                if (!recordTextsFit(f, {{"sybDevLogicalName", &logical, sizeof(SybSystemDevices_t::sybDevLogicalName)},
                                        {"sybDevPhyName", &physical, sizeof(SybSystemDevices_t::sybDevPhyName)}}))
                    return static_cast<int>(kRecordTextTooLong);
            }
        }

        // The times in the record come from the client, and the skew is added to each of them
        // before it is stored. It starts at 0, which leaves the times as sent. With a start time
        // of 1000 and a skew of 60, the stored start is 1060.
        long skew = 0;
        KRClient(static_cast<unsigned long>(rec.num(11, kClientId))).getClientSkewTime(skew, nullptr);
        const long long startTime = rec.num(9, kStartTime) + skew;
        const long long endTime = rec.num(10, kEndTime) + skew;

        if (!devicesSet)
            EvDebug::DebugJob(kEntries, jobId, "SybaseDevices is not set must be a transaction log job");
        // This flag picks which tables are written. A log backup gets a sybTransLog row for each
        // stream; a database backup gets device and usage rows instead. Past this point, code
        // guarded by !logBackup may dereference devices, because the flag is false only when the
        // list exists and has entries.
        const bool logBackup = !devices || devices->empty();

        // A transaction that cannot start or commit leaves no row, and its code
        // is the answer: the agent must never take a backup for recorded when
        // it is not.
        if (int rc = f.begin()) {
            EvDebug::DebugJob(kEntries, jobId, "Failed to start the catalogue transaction, retVal=%d, errorString = %s",
                              rc, f.err().c_str());
            return rc;
        }
        // A failed insert answers the code of its step with the layer's text
        // naming the table; a conflict lost to another writer or a lost
        // connection keeps the layer's code, so that the whole record runs
        // again on a new transaction (the rollback undid every row of it).
        int result = 0;
        // Records the failure but does not leave the loop, so each caller has to break after it. A
        // failed device insert, for example, sets result to -11, unless the layer's code is
        // retryable, in which case that code itself becomes the result. A non-zero result then
        // skips the remaining steps and leads to the rollback.
        auto insertFailed = [&](int rc, int stepCode, const char* table, const std::string& text) {
            f.err() = std::string("Failed to insert row into ") + table + " table: " + text;
            EvDebug::Error(kEntries, "%s", f.err().c_str());
            result = OperationFrame::retryable(rc) ? rc : stepCode;
        };
        // All four tables are bound to the frame's transaction, so their rows are committed or
        // rolled back together. Each object has one row buffer that the loops below reuse.
        SybArchFileInfo archFiles(f.tran());
        SybTransLog logTimes(f.tran());
        SybSystemDevices deviceRows(f.tran());
        SybSystemUsages usageRows(f.tran());

        const int streamCount = static_cast<int>(streams.size());
        for (CNMessageBase& s : streams) {
            Fields stream(s);
            SybArchFileInfo_t& a = *archFiles.getDataPtr();
            // The buffer still holds the previous stream's row, including the id read after its
            // insert. Resetting it keeps old values out of the new row, and it must come before
            // the keys are filled.
            a = SybArchFileInfo_t();
            fillKeys(a, keys);
            a.archFileId = stream.i32(2, kArchFileId);
            a.stream = stream.i32(3, kStreamNumber);
            // A stream number of -1 is carried over to maxStream; otherwise maxStream is the
            // number of streams in the record. Three streams numbered 1, 2 and 3 each get
            // maxStream 3, while a stream numbered -1 gets -1.
            a.maxStream = a.stream == -1 ? -1 : streamCount;
            if (int rc = archFiles.rowInsert(true)) {
                EvDebug::DebugJob(kEntries, jobId, "Failed to insert row into sybArchFileInfo table, retVal=%d", rc);
                insertFailed(rc, -9, "sybArchFileInfo", archFiles.getErrorStr(rc));
                break;
            }
            // A database backup stops here for each stream, so sybTransLog holds time spans for
            // log backups only.
            if (!logBackup) continue;
            SybTransLog_t& t = *logTimes.getDataPtr();
            t = SybTransLog_t();
            // Links the time span to the archive file row just inserted, by that row's own id and
            // not by archFileId. It must be read after the insert and before the next pass resets
            // the buffer.
            t.sybArchFileId = archFiles.getDataPtr()->id;
            // The stream's own start has the skew added here. The fallback, the start of the whole
            // backup, already includes it, so adding it outside the condition would shift the
            // fallback twice. The finish time below follows the same pattern.
            t.startTime =
                static_cast<int>(stream.has(4, kStreamStart) ? stream.num(4, kStreamStart) + skew : startTime);
            t.finishTime =
                static_cast<int>(stream.has(5, kStreamFinish) ? stream.num(5, kStreamFinish) + skew : endTime);
            const int rc = logTimes.rowInsert(true);
            EvDebug::DebugLvl(kEntries, 10, "Finished inserting SybArchFileInfo table");
            if (rc != 0) {
                EvDebug::DebugJob(kEntries, jobId, "Failed to insert row into sybTransLog table, retVal=%d", rc);
                insertFailed(rc, -10, "sybTransLog", logTimes.getErrorStr(rc));
                break;
            }
        }
        EvDebug::DebugJob(kEntries, 2, jobId, "Finished inserting SybArchFileInfo, SybTransLog   tables");

        // Skipped when a stream failed, because the rollback would undo these rows anyway and a
        // later failure would overwrite the first error.
        if (result == 0 && !logBackup) {
            for (CNMessageBase& d : *devices) {
                Fields dev(d);
                SybSystemDevices_t& r = *deviceRows.getDataPtr();
                r = SybSystemDevices_t();
                fillKeys(r, keys);
                r.sybDevNumber = dev.i32(8, kDeviceNumber);
                copyText(r.sybDevLogicalName, dev.text(1, kLogicalName));
                copyText(r.sybDevPhyName, dev.text(2, kPhysicalName));
                r.sybDevSize = dev.i32(3, kSize);
                r.sybDevStatus = dev.i32(4, kStatus);
                r.sybDevCtrlType = dev.i32(5, kControllerType);
                r.sybDevHigh = dev.i32(6, kHighPage);
                r.sybDevLow = dev.i32(7, kLowPage);
                if (int rc = deviceRows.rowInsert(true)) {
                    EvDebug::Debug(kEntries,
                                   "Failed to insert row into sybSystemDevices table, retVal=%d, errorString = %s",
                                   rc, deviceRows.getErrorStr(rc));
                    insertFailed(rc, -11, "sybSystemDevices", deviceRows.getErrorStr(rc));
                    break;
                }
                // Each usage row refers to its device by this id, so the device has to be inserted
                // before its usages. The id is copied out to stay the same through the inner loop.
                const int deviceRowId = deviceRows.getDataPtr()->id;
                std::vector<CNMessageBase>* usages = dev.has(9, kUsages) ? &dev.list(9, kUsages) : nullptr;
                // A device without usages fails the whole backup with -12, whether the list is
                // unset or empty. Its own row and those of earlier devices are already inserted by
                // now, and the rollback removes them.
                if (!usages || usages->empty()) {
                    EvDebug::DebugJob(kEntries, jobId, "Internal error: SysUsages is empty ");
                    f.err() = "Internal error: SysUsages is empty";
                    result = -12;
                    break;
                }
                for (CNMessageBase& u : *usages) {
                    Fields usage(u);
                    SybSystemUsages_t& ur = *usageRows.getDataPtr();
                    ur = SybSystemUsages_t();
                    fillKeys(ur, keys);
                    // The device row's generated id goes here, not the device number sent by the
                    // agent, which is stored as sybDevNumber on the device row.
                    ur.sybDevId = deviceRowId;
                    ur.sysSysLstart = usage.i32(2, kLogicalStart);
                    ur.sybSysVstart = usage.i32(3, kVirtualStart);
                    ur.sybSysVsize = usage.i32(4, kSize);
                    ur.sybSysSegMap = usage.i32(1, kSegmentMap);
                    EvDebug::DebugJob(kEntries, 2, jobId,
                                      "Adding usage: lstart =%d, vstart=%d, segmap=%d, vsize = %d, devid: %d",
                                      ur.sysSysLstart, ur.sybSysVstart, ur.sybSysSegMap, ur.sybSysVsize, deviceRowId);
                    if (int rc = usageRows.rowInsert(true)) {
                        EvDebug::Debug(kEntries,
                                       "Failed to insert row into sybSystemUsages table,retVal=%d, errorString =%s",
                                       rc, usageRows.getErrorStr(rc));
                        insertFailed(rc, -13, "sybSystemUsages", usageRows.getErrorStr(rc));
                        break;
                    }
                }
                // The break in the usage loop leaves only that loop. This one carries the failure
                // out of the device loop, so that no further device is inserted.
                if (result != 0) break;
            }
            if (result == 0) EvDebug::DebugJob(kEntries, 2, jobId, "Finished inserting SybDevices   table");
        }

        // Runs before the commit and on the same transaction, so a failure here also removes the
        // archive file rows written above. A flag that is unset, or set to a value other than 1,
        // skips the step.
        if (result == 0 && rec.has(12, kConcurrent) && rec.num(12, kConcurrent) == 1) {
            int layerCode = 0;
            if (updateCreateTimes(f.tran(), keys.orvaneId, skew, &streams, f.err(), layerCode) != 0) {
                EvDebug::DebugJob(kEntries, jobId, "UpdateCTimeForConcurrentBkps module failed.");
                // layerCode is kept apart from the return value so that a lost conflict or
                // connection can still cause another run. Other failures answer -14.
                result = OperationFrame::retryable(layerCode) ? layerCode : -14;
            }
        }

        if (result != 0) return f.end(result);  // rolled back: none of the backup's rows stay
        // The backup counts as recorded only once this has returned 0. Success of all the inserts
        // is not enough, since the commit itself can still fail.
        if (int rc = f.end(0)) {
            EvDebug::DebugJob(kEntries, jobId,
                              "Failed to commit the catalogue transaction, retVal=%d, errorString = %s",
                              rc, f.err().c_str());
            return rc;
        }
        EvDebug::DebugJob(kEntries, jobId, "Comitted transaction");
        return 0;
    });
}

// Answers 0 or -1 only: the error text and the layer's code are dropped. A caller that has to
// decide whether to run again needs updateCreateTimes.
int SybaseDBUtil::UpdateCTimeForConcurrentBkps(DBtran* tran, int orvaneId, long skew,
                                               std::vector<CNMessageBase>* streams) {
    std::string err;
    int layerCode = 0;
    return updateCreateTimes(tran, orvaneId, skew, streams, err, layerCode);
}

int SybaseDBUtil::updateCreateTimes(DBtran* tran, int orvaneId, long skew, std::vector<CNMessageBase>* streams,
                                    std::string& err, int& layerCode) {
    // The frame works on the caller's transaction. Nothing here begins or ends it, so the update
    // takes effect with the caller's commit, and after a -1 the rollback is the caller's task.
    OperationFrame f(kCTime, tran, err, FrameOptions().noGuard().success(nullptr));
    if (!streams) {
        EvDebug::Debug(kCTime, "Sybase streams object is NULL");
        return 0;
    }
    // Starts at 0, so the update stays off unless the parameter is read as exactly 1. Being
    // switched off is not a failure and answers 0.
    int enabled = 0;
    KRGlobalParam().get(kConcurrentLogParam, enabled, tran);
    if (enabled != 1) return 0;
    EvDebug::DebugLvl(kCTime, 2, "Sybase conurrent log backups is enabled. Registry key [%s] value [%d]",
                      kConcurrentLogParam, enabled);

    std::string list;
    uint64_t earliest = 0;
    for (CNMessageBase& s : *streams) {
        Fields stream(s);
        // One stream without a finish time drops the update for all of them, including those
        // already in the list, because the earliest finish can't be known. The answer is 0, so the
        // backup is still recorded, with its archive files' create times left alone.
        if (!stream.has(5, kStreamFinish)) {
            EvDebug::DebugLvl(kCTime, 10, "Sybase stream finish is not set.Stop processing further entires.");
            return 0;
        }
        // Builds the comma-separated text the procedure takes: ids 12, 15 and 19 give "12,15,19",
        // with no comma at either end.
        if (!list.empty()) list += ',';
        list += std::to_string(stream.i32(2, kArchFileId));
        const uint64_t finish = static_cast<uint64_t>(stream.num(5, kStreamFinish));
        // Here 0 means that no finish has been taken yet. Finishes of 500, 300 and 400 leave 300,
        // and every archive file in the list is then given that one time.
        if (earliest == 0 || finish < earliest) earliest = finish;
    }
    if (earliest == 0 || list.empty()) return 0;

    const time_t asTime = static_cast<time_t>(earliest);
    struct tm parts;
    // Only a check that the value fits time_t and can be turned into a calendar date. The
    // broken-down parts are not used afterwards; the procedure receives seconds.
    if (static_cast<uint64_t>(asTime) != earliest || !localtime_r(&asTime, &parts)) {
        EvDebug::Debug(kCTime, "Invalid time value [%ld]", static_cast<long>(earliest));
        err = "Invalid time value [" + std::to_string(static_cast<long>(earliest)) + "] of a stream's finish time";
        return -1;
    }
    // The finishes were compared as sent, and the skew is added once, to the earliest. A negative
    // skew works too, because unsigned addition wraps: 300 with a skew of -20 gives 280.
    const int when = static_cast<int>(earliest + static_cast<uint64_t>(skew));
    ArchFileCTimeUpdate update(tran);
    update.setValues(list.c_str(), orvaneId, when);
    EvDebug::Debug(kCTime, "Execute ArchFileCTimeUpdate SQL stored procedure with inputs Archive File List [%s], Time [%d]",
                   list.c_str(), when);
    int retVal = 0;
    // Two results have to be checked: rc says whether the call and the read worked, and retVal is
    // the procedure's own answer. Either one being non-zero is a failure.
    const int rc = f.getOneRow(update, [&](const ArchFileCTimeUpdate_t& r) { retVal = r.retVal; });
    if (rc != 0 || retVal != 0) {
        EvDebug::Debug(kCTime,
                       "ArchFileCTimeUpdate SQL stored procedure failed to update archive file create time. Inputs "
                       "Archive File List [%s], Time [%d], RetVal [%d]",
                       list.c_str(), when, rc != 0 ? rc : retVal);
        // The frame's read put the layer's text into err on a failed call.
        err = "ArchFileCTimeUpdate failed to update the archive files' create time: " +
              (rc != 0 ? err : "it answered " + std::to_string(retVal));
        // When the call worked but the procedure answered non-zero, rc is 0 and so is layerCode.
        // The caller then sees a failure without a layer code to judge for retrying.
        layerCode = rc;
        return -1;
    }
    return 0;
}

int SybaseDBUtil::CheckIfDatabaseAlreadyBackedUp(Wla::WlaBackupInfo& request) {
    long long jobId = 0;
    // A return of -1 means the question was incomplete and nothing was written to it. Once past
    // this check the method answers 0, and the result is in backupFound.
    CNMessageBase* queryMsg = questionOf(request, kBackedUp,
                                         {{7, kJobId}, {3, kAppId}, {6, kQueryOption}, {4, kDbId}, {5, kDbName},
                                          {2, kInstanceId}},
                                         jobId);
    if (!queryMsg) return -1;
    Fields q(*queryMsg);
    DBtran tran(false);  // never started: the question reads committed rows
    std::string err;
    OperationFrame f(kBackedUp, &tran, err, FrameOptions().noGuard().success(nullptr));
    SybIsBackedUp proc(&tran);
    try {
        const std::string name = q.text(5, kDbName);
        proc.setValues(q.i32(2, kInstanceId), q.i32(1, kOrvaneId), q.i32(3, kAppId), q.i32(4, kDbId), name.c_str(),
                       static_cast<int>(jobId), q.i32(6, kQueryOption));
        // The row's values go back into the same question message. Field 10 is the archive file's
        // id and field 9 its group, while the fields the agent sent, such as the names and ids,
        // stay as they were.
        answerFound(f, proc, "SybIsBackedUp", jobId, q, [&](const SybIsBackedUp_t& r) {
            q.set(11, kArchFileCTime, r.archFileCTime);
            q.set(9, kArchGroupId, r.archGroupId);
            q.set(10, kArchFileId, r.archFileId);
            q.set(12, kMaxStream, r.maxStream);
            q.set(13, kStream, r.stream);
        });
    } catch (...) {
        // A throw while reading the question or running the procedure becomes "not found". It also
        // overrides a backupFound of 1 that was set before a later field failed to copy.
        EvDebug::DebugJob(kBackedUp, jobId, "Threw an Exception");
        q.set(8, kFound, 0);
    }
    return 0;
}

int SybaseDBUtil::DoesDBHaveFullBackup(Wla::WlaBackupInfo& request) {
    long long jobId = 0;
    CNMessageBase* queryMsg =
        questionOf(request, kFullBackup, {{7, kJobId}, {4, kDbId}, {5, kDbName}, {2, kInstanceId}}, jobId);
    if (!queryMsg) return -1;
    Fields q(*queryMsg);
    // The transaction, the frame and the procedure object are built inside the try, so a throw
    // from any of them also ends as backupFound 0.
    try {
        DBtran tran(false);  // never started: the question reads committed rows
        std::string err;
        OperationFrame f(kFullBackup, &tran, err, FrameOptions().noGuard().success(nullptr));
        SybFindLatestFullBackup proc(&tran);
        const std::string name = q.text(5, kDbName);
        proc.setValues(q.i32(2, kInstanceId), q.i32(1, kOrvaneId), name.c_str(), q.i32(4, kDbId), 1);
        answerFound(f, proc, "SybFindLatestFullBackup", jobId, q, [&](const SybFindLatestFullBackup_t& r) {
            q.set(11, kArchFileCTime, r.archFileCTime);
            q.set(10, kArchFileId, r.archFileId);
            // The found backup's job id goes into its own field, 14, and field 7 keeps the job
            // that asked. The row holds it as two halves, which are joined here.
            q.set(14, kBackupJobId, longToDlongDB(r.jobid_h, r.jobid));
            q.set(12, kMaxStream, r.maxStream);
            // This replaces the appId in the question with the subclient of the backup found, so a
            // caller that still needs the value it sent must keep a copy.
            q.set(3, kAppId, r.subclientId);
        });
    } catch (...) {
        EvDebug::Debug(kFullBackup, "Threw an Exception");
        q.set(8, kFound, 0);
    }
    return 0;
}

int SybaseDBUtil::getArchFileInfo(Wla::WlaBackupInfo& request) {
    long long jobId = 0;
    CNMessageBase* queryMsg = questionOf(request, kArchFile, {{7, kJobId}, {1, kOrvaneId}, {10, kArchFileId}}, jobId);
    if (!queryMsg) return -1;
    Fields q(*queryMsg);
    // Both values are copied out of the question before any answer is written to it, and they
    // serve the filter and all the log lines.
    const int orvaneId = q.i32(1, kOrvaneId), archFileId = q.i32(10, kArchFileId);
    DBtran tran(false);  // never started: the question reads committed rows
    std::string err;
    OperationFrame f(kArchFile, &tran, err, FrameOptions().noGuard().success(nullptr));
    SybArchFileInfo rows(&tran);
    rows.setWhere("orvaneId = %d and archFileId = %d ", orvaneId, archFileId);

    int code = 0;
    // Counting first separates three cases: a negative count is a failed read and answers the
    // layer's code, zero answers -1, and one or more goes on to the fetch.
    const int count = rows.getRowsInTable(&code, true);
    if (count < 0) {
        EvDebug::DebugJob(kArchFile, jobId,
                          "select * from sybArchFileInfo where orvaneId = %d and archFileId = %d failed with error [%d]",
                          orvaneId, archFileId, code);
        return code;
    }
    if (count < 1) {
        EvDebug::DebugJob(kArchFile, jobId,
                          "select * from sybArchFileInfo where orvaneId = %d and archFileId = %d returned empty rows. "
                          "Please check the inputs",
                          orvaneId, archFileId);
        return -1;
    }
    // Unlike the other two questions, this one does not touch backupFound. The caller learns from
    // the return code whether the fields were filled: 0 means they were.
    const int rc = f.getOneRow(rows, [&](const SybArchFileInfo_t& r) {
        q.set(2, kInstanceId, r.sybInstanceId);
        q.set(3, kAppId, r.sybSubclientId);
        q.set(4, kDbId, r.sybDatabaseId);
        q.set(5, kDbName, std::string(r.sybDatabaseName));
        q.set(14, kBackupJobId, longToDlongDB(r.sybBackupJobId_h, r.sybBackupJobId_l));
        q.set(13, kStream, r.stream);
        q.set(12, kMaxStream, r.maxStream);
    });
    if (rc != 0) {
        EvDebug::DebugJob(kArchFile, jobId,
                          " Fetch one row for (select * from sybArchFileInfo where orvaneId = %d and archFileId = %d) "
                          "failed with error [%d]",
                          orvaneId, archFileId, rc);
        return rc;
    }
    return 0;
}
