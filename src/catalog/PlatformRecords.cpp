// Small records about a client kept by the main facade: the platform record
// (install directory and reference time per client and platform type), the
// client's stored files, and mailbox add-in sessions. The platform and
// client-file operations answer through their result code and the debug
// log only.
#include "catalog/AdaptersInterfaceDB.h"
#include "foundation/RecordTextFit.h"
#include "foundation/OperationFrame.h"
#include "foundation/SprocWrapper.h"
#include "foundation/SqlSafe.h"
#include "foundation/TableWrapper.h"
#include "foundation/Unicode.h"

#include "Db/Proc/AppFetchClientFile.h"
#include "Db/Proc/AppStoreClientFile.h"
#include "Db/Tbl/APP_Platform.h"
#include "Db/Tbl/AddInSessionInfo.h"

#include <cstring>
#include <ctime>

namespace {

// Levelled traces at 5; the success line keeps its period.
FrameOptions platformOptions() { return FrameOptions().trace(FrameTrace::Debug); }

// Deleting, writing and reading a platform record all select through this one filter, so they
// agree on which row belongs to a client and platform type. Both keys are cast to int because %d
// reads an int from the argument list, and an unsigned long there would not match it. As plain
// numbers they need no quote doubling.
void setPlatformFilter(TableWrapper<APP_Platform, APP_Platform_t>& t, unsigned long clientId,
                       unsigned long platformType) {
    t.setWhere("clientId = %d AND platformType = %d", static_cast<int>(clientId), static_cast<int>(platformType));
}

}  // namespace

// Filters on both keys and deletes what matches, so the client's records for other platform types
// stay. A failed begin, a missing row and a failed delete each return their own code early, and
// only a delete that gave 0 reaches f.end.
unsigned int AdaptersInterfaceDB::deletePlatformInfo(unsigned long clientId, unsigned long platformType, void* tran) {
    std::string err;
    return OperationFrame::run("AdaptersInterfaceDB::deletePlatformInfo", tran, err, platformOptions().writes(),
                               [&](OperationFrame& f) -> unsigned int {
        if (int rc = f.begin()) return rc;
        TableWrapper<APP_Platform, APP_Platform_t> t(f.name(), f.tran());
        setPlatformFilter(t, clientId, platformType);
        // 100 (no such row) is returned as it is, without commit.
        if (int rc = t.rowDelete(nullptr)) return rc;
        return f.end(0);
    });
}

// Inserts the record when the client has none for this platform type, and otherwise changes only
// its directory. The reference time is therefore that of the insert: if a first call at time 1000
// stores /opt/a and a later one passes /opt/b, the row ends with /opt/b and still 1000.
unsigned int AdaptersInterfaceDB::setPlatformInfo(unsigned long clientId, unsigned long platformType,
                                                  const std::string& installDir, long /*unused*/, void* tran) {
    std::string err;
    return OperationFrame::run("AdaptersInterfaceDB::setPlatformInfo", tran, err, platformOptions().writes(),
                               [&](OperationFrame& f) -> unsigned int {
        // A longer directory would be cut in the row buffer and stored wrong.
        if (!recordTextsFit(f, {{"install directory", &installDir, sizeof(APP_Platform_t::install_dir)}}))
            return kRecordTextTooLong;
        if (int rc = f.begin()) return rc;
        TableWrapper<APP_Platform, APP_Platform_t> t(f.name(), f.tran());
        setPlatformFilter(t, clientId, platformType);
        // The row's content is not needed, hence the empty callback. The code alone chooses the
        // branch: 0 means update, DB_NO_DATA means insert, and anything else ends the call before
        // a write.
        int rc = f.getOneRow(t, [](const APP_Platform_t&) {});
        if (rc != 0 && rc != DB_NO_DATA) {
            f.trace("ErrorCode [%d] - [%s]", rc, f.err().c_str());
            return rc;
        }
        if (rc == DB_NO_DATA) {
            APP_Platform_t* row = t.getDataPtr();
            row->clientId = static_cast<int>(clientId);
            row->platformType = static_cast<int>(platformType);
            row->refTime = static_cast<long long>(std::time(nullptr));
            // memcpy has no bound of its own and relies on the length check made before begin, so
            // the two must stay together. Clearing the whole field first means that no older bytes
            // follow a shorter directory.
            std::memset(row->install_dir, 0, sizeof row->install_dir);
            std::memcpy(row->install_dir, installDir.data(), installDir.size());
            rc = t.rowInsert(true, nullptr);
        } else {
            // The filter set before the read still applies, so the update reaches the same row
            // that was found. Quotes are doubled for the literal: /opt/o'x goes in as /opt/o''x,
            // where a single quote would end the text early.
            rc = t.rowUpdate("install_dir = N'%s'", krdb::sqlText(installDir).c_str());
        }
        // Insert and update meet here, so a failure of either is traced and returned without
        // reaching f.end(0).
        if (rc != 0) {
            f.traceVia(FrameTrace::DebugUnlevelled, 0, "Error while inserting row. ErrorCode [%d] - [%s].", rc,
                       t.getErrorString().c_str());
            return rc;
        }
        return f.end(0);
    });
}

// Both keys are references but are only read here. The directory and reference time are assigned
// in the row callback alone, so a caller must look at the result code before using them. A missing
// record comes back as the non-zero code of getOneRow, not as an empty directory.
unsigned int AdaptersInterfaceDB::getPlatformInfo(unsigned long& clientId, unsigned long& platformType,
                                                  std::string& installDir, long& refTime, void* tran) {
    std::string err;
    OperationFrame f("AdaptersInterfaceDB::getPlatformInfo", tran, err, platformOptions());
    if (int rc = f.begin()) return rc;
    TableWrapper<APP_Platform, APP_Platform_t> t(f.name(), f.tran());
    setPlatformFilter(t, clientId, platformType);
    int rc = f.getOneRow(t, [&](const APP_Platform_t& r) {
        installDir = r.install_dir;
        refTime = static_cast<long>(r.refTime);
    });
    if (rc != 0) {
        f.trace("ErrorCode [%d] - [%s]", rc, t.getCursor()->getErrorStr(rc));
        return rc;
    }
    return f.end(0);
}

// Failure can come from two levels: getOneRow reports that the call itself went wrong, while
// o_errorCode in the row read carries the procedure's own verdict. Both have to be 0 before
// f.end(0) is reached.
unsigned int AdaptersInterfaceDB::getClientFileContent(unsigned long clientId, const std::string& clientFileName,
                                                       const std::string& clientFileContent, void* tran) {
    // These copies are declared before the cursor and so outlive it, which keeps the c_str
    // pointers given to setValues valid while the procedure runs.
    const std::string name = clientFileName, content = clientFileContent;
    std::string err;
    OperationFrame f("AdaptersInterfaceDB::getClientFileContent", tran, err,
                     FrameOptions().level(4).success(kCompletedNoPeriod));
    if (int rc = f.begin()) return rc;
    AppFetchClientFile p(f.tran());
    p.setValues(static_cast<int>(clientId), name.c_str(), content.c_str());
    int errorCode = 0;
    int rc = f.getOneRow(p, [&](const AppFetchClientFile_t& r) { errorCode = r.o_errorCode; });
    if (rc != 0) {
        f.traceVia(FrameTrace::DebugUnlevelled, 0, "Failed with errorCode [%d] -[%s]", rc, p.getErrorStr(rc));
        return rc;
    }
    // The call succeeded but the procedure refused: with rc 0 and o_errorCode 5 the caller gets 5.
    // Without this test such a refusal would pass for success.
    if (errorCode != 0) {
        f.traceVia(FrameTrace::DebugUnlevelled, 0, "Failed with error [%d]", errorCode);
        return static_cast<unsigned int>(errorCode);
    }
    return f.end(0);
}

// Unlike the fetch, this procedure is run through runNoRows, so there is no error column to read
// and rc is the only sign of failure.
unsigned int AdaptersInterfaceDB::setClientFileContent(unsigned long clientId, const std::string& clientFileName,
                                                       const std::string& clientFileContent, void* tran) {
    const std::string name = clientFileName, content = clientFileContent;
    std::string err;
    return OperationFrame::run("AdaptersInterfaceDB::setClientFileContent", tran, err, FrameOptions().writes().level(4).success(kCompletedSuccessfully),
                               [&](OperationFrame& f) -> unsigned int {
        if (int rc = f.begin()) return rc;
        SprocWrapper<AppStoreClientFile, AppStoreClientFile_t> p(f.name(), f.tran());
        p.getCursor()->setValues(static_cast<int>(clientId), name.c_str(), content.c_str());
        if (int rc = f.runNoRows(p)) {
            f.traceVia(FrameTrace::DebugUnlevelled, 0, "Failed with error [%d] -[%s]", rc, err.c_str());
            return rc;
        }
        return f.end(0);
    });
}

// Adds a session row without first looking for one with the same GUID, so a repeated call attempts
// another insert rather than an update.
unsigned int AdaptersInterfaceDB::setAddInSessionInfo(const std::string& guid, const std::wstring& pid,
                                                      unsigned long type, std::string& err, void* tran) {
    return OperationFrame::run("AdaptersInterfaceDB::setAddInSessionInfo", tran, err, FrameOptions().writes().trace(FrameTrace::DebugUnlevelled).successTrace(FrameTrace::DebugLvl) .success(kCompletedNoPeriod),
                               [&](OperationFrame& f) -> unsigned int {
        // The wide pid is stored (and traced) as UTF-8; an ill-formed one as empty text.
        std::string path;
        unicodeToUtf8(pid, path);
        f.enter("guid[%s], pid[%s], type[%d]", guid.c_str(), path.c_str(), static_cast<int>(type));
        if (int rc = f.begin()) return rc;
        TableWrapper<AddInSessionInfo, AddInSessionInfo_t> t(f.name(), f.tran());
        AddInSessionInfo_t* row = t.getDataPtr();
        // The creation time is the moment of this call; the caller has no say in it.
        DBodbcDate(static_cast<long>(std::time(nullptr)), row->createtime, true);
        row->source = static_cast<int>(type);
        // One byte is kept back for the closing zero: in a field of 40 bytes, a GUID of 39 bytes
        // would pass and one of 40 would be refused. The copy below depends on this test, as
        // memcpy checks nothing.
        if (guid.size() > sizeof row->guid - 1) {
            err = "Too many characters in GUID";
            return 1026;
        }
        std::memset(row->guid, 0, sizeof row->guid);
        std::memcpy(row->guid, guid.data(), guid.size());
        // The row refers to the caller's text only for the insert and never frees it.
        row->mailboxPath = const_cast<char*>(path.c_str());
        int rc = t.rowInsert(true, nullptr);
        // Cleared before rc is looked at, so that success and failure alike leave the row without
        // a pointer into path, whose memory belongs to the local string.
        row->mailboxPath = nullptr;
        if (rc != 0) return rc;
        return f.end(0);
    });
}
